// Frames nobody looks at (vmtest::DrawFrames, testsupport.h). Every test program is linked with
// a few calls wrapped (tests/CMakeLists.txt): the OpenGL calls of the graphics layer that fill
// pixels (its draws, its clears and its blit), which do nothing while frames are not drawn, and
// the graphics layer's present and its two read-backs of the frame shown. Everything else the
// game and the graphics layer do for a frame runs as always: states, buffers, textures,
// programs, the present. A read-back of a frame that was not drawn whole is refused and fails
// the running test, saying so (on standard error and in the report), whatever the test does
// with the answer: a test that forgot to ask for whole frames never measures an empty picture,
// nor passes on a comparison of two refused reads.
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/gfx/gfx.h"
#include "support/testsupport.h"

namespace {
bool s_DrawFrames = true;
bool s_LeftOut = false;     // a call was left out since the last present
bool s_ShownWhole = true;  // the frame shown was drawn whole

// False, with a failure of the running test, when the frame shown was not drawn whole.
bool ShownWhole(const char* reader) {
  if (s_ShownWhole) return true;
  char line[256];
  snprintf(line, sizeof line,
           "vmtest: %s read a frame that was not drawn: call vmtest::DrawFrames(true) a few turns before (or "
           "vmtest::WholeFrames() before the run)",
           reader);
  fprintf(stderr, "%s\n", line);
  vmtest::Note("%s", line);
  ADD_FAILURE() << line;
  return false;
}
}  // namespace

namespace vmtest {
void DrawFrames(bool whole) { s_DrawFrames = whole; }
}  // namespace vmtest

extern "C" {
void __real_glDrawArrays(GLenum mode, GLint first, GLsizei count);
void __real_glDrawElementsBaseVertex(GLenum mode, GLsizei count, GLenum type, const void* indices, GLint baseVertex);
void __real_glClear(GLbitfield mask);
void __real_glBlitFramebuffer(GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0, GLint dstY0,
                              GLint dstX1, GLint dstY1, GLbitfield mask, GLenum filter);

void __wrap_glDrawArrays(GLenum mode, GLint first, GLsizei count) {
  if (s_DrawFrames)
    __real_glDrawArrays(mode, first, count);
  else
    s_LeftOut = true;
}
void __wrap_glDrawElementsBaseVertex(GLenum mode, GLsizei count, GLenum type, const void* indices, GLint baseVertex) {
  if (s_DrawFrames)
    __real_glDrawElementsBaseVertex(mode, count, type, indices, baseVertex);
  else
    s_LeftOut = true;
}
void __wrap_glClear(GLbitfield mask) {
  if (s_DrawFrames)
    __real_glClear(mask);
  else
    s_LeftOut = true;
}
void __wrap_glBlitFramebuffer(GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0, GLint dstY0, GLint dstX1,
                              GLint dstY1, GLbitfield mask, GLenum filter) {
  if (s_DrawFrames)
    __real_glBlitFramebuffer(srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask, filter);
  else
    s_LeftOut = true;
}
}

// The graphics layer's own functions, by the names the compiler gives them: GfxPresent(),
// GfxCaptureFrame(std::vector<uint8_t>*, int*, int*), GfxGetFrontBufferData(GfxSurface*).
extern "C" {
GfxResult __real__Z10GfxPresentv();
bool __real__Z15GfxCaptureFramePSt6vectorIhSaIhEEPiS3_(std::vector<uint8_t>* rgb, int* width, int* height);
GfxResult __real__Z21GfxGetFrontBufferDataP10GfxSurface(GfxSurface* dest);

GfxResult __wrap__Z10GfxPresentv() {
  const bool whole = !s_LeftOut;  // the present's own draw into the window does not count
  const GfxResult result = __real__Z10GfxPresentv();
  s_ShownWhole = whole;
  s_LeftOut = false;
  return result;
}
bool __wrap__Z15GfxCaptureFramePSt6vectorIhSaIhEEPiS3_(std::vector<uint8_t>* rgb, int* width, int* height) {
  return ShownWhole("GfxCaptureFrame") && __real__Z15GfxCaptureFramePSt6vectorIhSaIhEEPiS3_(rgb, width, height);
}
GfxResult __wrap__Z21GfxGetFrontBufferDataP10GfxSurface(GfxSurface* dest) {
  return ShownWhole("GfxGetFrontBufferData") ? __real__Z21GfxGetFrontBufferDataP10GfxSurface(dest) : kGfxErrInvalidCall;
}
}
