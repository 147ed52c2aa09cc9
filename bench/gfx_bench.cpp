// One frame of 10,000 textured triangles streamed through a dynamic vertex buffer (100 locks
// and draws of 100 triangles), drawn through the graphics layer and by a bare OpenGL loop in
// the same context doing the same work (same vertices, texture, off-screen target). The third
// benchmark alternates the two frame by frame, so that the load of the machine hits both
// alike, and reports the median frame-by-frame ratio layer / bare and the ratio of the best
// frames (goal: at most 1.3).
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "short.h"
#include "platform/gfx/gfx.h"
#include "render/d3dxmath.h"
#include "platform/window/window.h"

namespace {

// Both frame functions draw the same triangle list, built once in TheScene, into targets of this
// size. The graphics layer and the bare loop share one OpenGL context, so the bare side saves the
// bindings it changes and puts them back. WarmScene must come before any timing, since it sets up
// the scene and draws each kind of frame once. Each frame ends by waiting for the GPU, so its time
// covers the drawing as well as the calls.
constexpr int kSize = 256;
constexpr int kTriangles = 10000;
constexpr int kBatch = 100;  // triangles per lock and draw
// The division must be exact (10,000 / 100 = 100), or the triangles left over would never be
// drawn.
constexpr int kBatches = kTriangles / kBatch;

// The field order is a binary layout that three places rely on: position at byte 0, normal 12,
// colour 24, texture coordinates 28, tangent 40, binormal 52. Moving a field means changing the
// attribute pointers in MakeBareObjects and the element table in TheScene too.
struct Vertex {
  float x, y, z, nx, ny, nz;
  uint32_t color;
  float u, v, w, tx, ty, tz, bx, by;
};
static_assert(sizeof(Vertex) == 60, "the game's vertex");

// The locations 0, 2 and 4 must match the attribute calls in MakeBareObjects. The third texture
// coordinate is fetched but dropped.
const char kVs[] = R"(#version 330 core
layout(location = 0) in vec3 pos;
layout(location = 2) in vec4 color;
layout(location = 4) in vec3 uv;
uniform mat4 wvp;
out vec4 c;
out vec2 t;
void main() { gl_Position = wvp * vec4(pos, 1.0); c = color; t = uv.xy; }
)";
const char kFs[] = R"(#version 330 core
in vec4 c;
in vec2 t;
uniform sampler2D tex;
out vec4 o;
void main() { o = texture(tex, t) * c; }
)";

// ok turns true only at the end of TheScene, once both sides have their objects. Until then the
// pointers may be null, so callers test it before drawing.
struct Scene {
  bool ok = false;
  std::vector<Vertex> vertices;
  GfxTexture* texture = nullptr;
  GfxVertexBuffer* vb = nullptr;
  GfxVertexDecl* decl = nullptr;
  // The bare loop's own objects.
  GLuint prog = 0, vao = 0, vbo = 0, fbo = 0, target = 0, bareTexture = 0;
};

GLuint Compile(GLenum type, const char* src) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  return s;
}

// Builds the bare side's objects in the context that the layer already uses, then restores the
// vertex array, program, framebuffer and active texture unit it found.
void MakeBareObjects(Scene& s, const std::vector<uint32_t>& texels) {
  GLint oldVao = 0, oldProgram = 0, oldFbo = 0, oldUnit = 0;
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &oldVao);
  glGetIntegerv(GL_CURRENT_PROGRAM, &oldProgram);
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &oldFbo);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &oldUnit);
  s.prog = glCreateProgram();
  GLuint vs = Compile(GL_VERTEX_SHADER, kVs), fs = Compile(GL_FRAGMENT_SHADER, kFs);
  glAttachShader(s.prog, vs);
  glAttachShader(s.prog, fs);
  glLinkProgram(s.prog);
  // The program keeps attached shaders alive, so deleting them here only drops them along with the
  // program.
  glDeleteShader(vs);
  glDeleteShader(fs);
  glUseProgram(s.prog);
  D3DXMATRIX proj;
  // Bottom is kSize and top is 0, so y runs down the screen: pixel (0, 0) maps to clip (-1, 1) and
  // (256, 256) to (1, -1).
  D3DXMatrixOrthoOffCenterLH(&proj, 0, kSize, kSize, 0, 0, 1);
  glUniformMatrix4fv(glGetUniformLocation(s.prog, "wvp"), 1, GL_FALSE, proj.Floats());
  // Unit 27 must match the glActiveTexture call below. BareFrame binds no texture itself, so it
  // draws with whatever is still bound to that unit.
  glUniform1i(glGetUniformLocation(s.prog, "tex"), 27);
  glGenVertexArrays(1, &s.vao);
  glBindVertexArray(s.vao);
  glGenBuffers(1, &s.vbo);
  glBindBuffer(GL_ARRAY_BUFFER, s.vbo);
  glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(s.vertices.size() * sizeof(Vertex)), nullptr, GL_STREAM_DRAW);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), (void*)0);
  // A colour 0xAARRGGBB lies in little-endian memory as B, G, R, A. GL_BGRA puts the channels back
  // in order, and GL_TRUE scales 0..255 to 0..1.
  glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), (void*)24);
  glVertexAttribPointer(4, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), (void*)28);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(2);
  glEnableVertexAttribArray(4);
  glActiveTexture(GL_TEXTURE0 + 27);
  glGenTextures(1, &s.bareTexture);
  glBindTexture(GL_TEXTURE_2D, s.bareTexture);
  // The default minifying filter expects mipmaps. With level 0 alone the texture would be
  // incomplete and would not sample properly.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
  // A second unit, so that binding the target does not displace the texture on unit 27.
  glActiveTexture(GL_TEXTURE0 + 28);
  glGenTextures(1, &s.target);
  glBindTexture(GL_TEXTURE_2D, s.target);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSize, kSize, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &s.fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.target, 0);
  glBindVertexArray((GLuint)oldVao);
  glUseProgram((GLuint)oldProgram);
  glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)oldFbo);
  glActiveTexture((GLenum)oldUnit);
}

// Builds the scene on the first call and returns the same one afterwards. A failed attempt is not
// repeated: tried is set first, and later calls get the scene with ok still false.
Scene& TheScene() {
  static Scene s;
  static bool tried = false;
  if (tried) return s;
  tried = true;
  // The last argument 0 keeps a driver already chosen in the environment. This must run before the
  // window is created to have an effect.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  PlatWindowParams wp{"gfx bench", 0, 0, kSize, kSize, PlatWindowStyle::Windowed, nullptr};
  if (!PlatCreateWindow(wp)) return s;
  GfxPresentParams p;
  p.backBufferWidth = p.backBufferHeight = kSize;
  if (GfxCreateDevice(nullptr, p) != kGfxOk) return s;
  // Small triangles spread over the target, clockwise on screen.
  srand(7);
  for (int i = 0; i < kTriangles; i++) {
    // The corner is at most 243, so the far edge is at most 255 and each triangle lies wholly
    // inside the 256-pixel target.
    float x = (float)(rand() % (kSize - 12)), y = (float)(rand() % (kSize - 12));
    uint32_t c = 0xFF000000u | (uint32_t)(rand() & 0xFFFFFF);
    Vertex a{x, y, 0.5f, 0, 0, 1, c, 0, 0, 0, 0, 0, 0, 0, 0};
    Vertex b = a, d = a;
    b.x += 12, b.u = 1;
    d.y += 12, d.v = 1;
    s.vertices.push_back(a);
    s.vertices.push_back(b);
    s.vertices.push_back(d);
  }
  std::vector<uint32_t> texels(64 * 64);
  // Makes diagonal stripes eight texels wide: row 0 is grey for columns 0 to 7 and white for 8 to
  // 15, and each row shifts the pattern by one.
  for (int i = 0; i < 64 * 64; i++) texels[(size_t)i] = ((i / 64 + i) & 8) ? 0xFFFFFFFF : 0xFF808080;
  GfxCreateTexture(64, 64, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &s.texture);
  GfxLockedRect lr;
  GfxLockRect(s.texture, 0, &lr, nullptr, 0);
  // One copy for the whole picture, which relies on the locked rows following each other every 64
  // x 4 = 256 bytes.
  memcpy(lr.bits, texels.data(), texels.size() * 4);
  GfxUnlockRect(s.texture, 0);
  GfxCreateVertexBuffer((uint32_t)(s.vertices.size() * sizeof(Vertex)), kGfxUsageDynamic | kGfxUsageWriteOnly, 0,
                        kGfxPoolDefault, &s.vb);
  const GfxVertexElement e[] = {{0, 0, kGfxDeclFloat3, 0, kGfxDeclUsagePosition, 0},
                                {0, 12, kGfxDeclFloat3, 0, kGfxDeclUsageNormal, 0},
                                {0, 24, kGfxDeclColor, 0, kGfxDeclUsageColor, 0},
                                {0, 28, kGfxDeclFloat3, 0, kGfxDeclUsageTexCoord, 0},
                                {0, 40, kGfxDeclFloat3, 0, kGfxDeclUsageTangent, 0},
                                {0, 52, kGfxDeclFloat2, 0, kGfxDeclUsageBinormal, 0},
                                kGfxDeclEnd};
  s.decl = GfxCreateVertexDeclaration(e);
  MakeBareObjects(s, texels);
  // The layer's state for its frames; nothing in the bare frame changes it.
  D3DXMATRIX id;
  D3DXMatrixIdentity(&id);
  D3DXMATRIX proj;
  D3DXMatrixOrthoOffCenterLH(&proj, 0, kSize, kSize, 0, 0, 1);
  GfxSetTransform(kGfxTsWorld, id.Floats());
  GfxSetTransform(kGfxTsView, id.Floats());
  GfxSetTransform(kGfxTsProjection, proj.Floats());
  // Every triangle has depth 0.5 and the bare target has no depth buffer, so the layer draws
  // without depth testing as well.
  GfxSetRenderState(kGfxRsZEnable, 0);
  GfxSetSamplerState(0, kGfxSampMinFilter, kGfxTexfLinear);
  GfxSetSamplerState(0, kGfxSampMagFilter, kGfxTexfLinear);
  GfxSetTexture(0, s.texture);
  GfxSetVertexDeclaration(s.decl);
  GfxSetStreamSource(0, s.vb, 0, sizeof(Vertex));
  s.ok = s.texture && s.vb && s.decl && s.prog;
  return s;
}

void LayerFrame(Scene& s);
void BareFrame(Scene& s);

// The scene, with one frame of each drawn so that program builds and shader compilation
// at first use are not measured.
Scene& WarmScene() {
  static bool warm = false;
  Scene& s = TheScene();
  if (s.ok && !warm) {
    warm = true;
    LayerFrame(s);
    BareFrame(s);
  }
  return s;
}

void LayerFrame(Scene& s) {
  const uint32_t batchBytes = kBatch * 3 * sizeof(Vertex);
  GfxClear(kGfxClearTarget, 0xFF000000, 1.0f, 0);
  for (int b = 0; b < kBatches; b++) {
    void* p = nullptr;
    // Batch b starts at byte b * 18,000. Discard on the first lock lets the buffer get fresh
    // storage instead of waiting for the last frame's draws; the later locks promise not to touch
    // ranges already drawn, which holds because batches never overlap.
    GfxLockVertexBuffer(s.vb, b * batchBytes, batchBytes, &p, b == 0 ? kGfxLockDiscard : kGfxLockNoOverwrite);
    memcpy(p, &s.vertices[(size_t)b * kBatch * 3], batchBytes);
    GfxUnlockVertexBuffer(s.vb);
    GfxDrawPrimitive(kGfxPtTriangleList, (uint32_t)(b * kBatch * 3), kBatch);
  }
  // Without this wait the frame would time only the queueing, and its unfinished work would spill
  // into the bare frame measured next.
  glFinish();
}

void BareFrame(Scene& s) {
  GLint oldVao = 0, oldProgram = 0, oldFbo = 0;
  // These queries and the restoring calls at the end fall inside the timed frame, so they count
  // towards the bare side.
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &oldVao);
  glGetIntegerv(GL_CURRENT_PROGRAM, &oldProgram);
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &oldFbo);
  glUseProgram(s.prog);
  glBindVertexArray(s.vao);
  glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
  // The array buffer binding is not part of the vertex array object, and the uploads below go to
  // whatever is bound here.
  glBindBuffer(GL_ARRAY_BUFFER, s.vbo);
  const GLsizeiptr batchBytes = kBatch * 3 * sizeof(Vertex);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // Passing no data gives the buffer new storage, the counterpart of the layer's discard lock.
  glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(s.vertices.size() * sizeof(Vertex)), nullptr, GL_STREAM_DRAW);
  for (int b = 0; b < kBatches; b++) {
    glBufferSubData(GL_ARRAY_BUFFER, b * batchBytes, batchBytes, &s.vertices[(size_t)b * kBatch * 3]);
    // The count here is in vertices, 300 per batch, where the layer's draw call takes 100
    // triangles.
    glDrawArrays(GL_TRIANGLES, b * kBatch * 3, kBatch * 3);
  }
  glFinish();
  glBindVertexArray((GLuint)oldVao);
  glUseProgram((GLuint)oldProgram);
  glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)oldFbo);
}

void BM_GfxLayerFrame(benchmark::State& state) {
  Scene& s = WarmScene();
  if (!s.ok) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  for (auto _ : state) LayerFrame(s);
  state.SetItemsProcessed(state.iterations() * kTriangles);
}

void BM_BareOpenGLFrame(benchmark::State& state) {
  Scene& s = WarmScene();
  if (!s.ok) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  for (auto _ : state) BareFrame(s);
  state.SetItemsProcessed(state.iterations() * kTriangles);
}

// Times the two frames back to back in each iteration, so each ratio compares neighbours in time.
void BM_LayerOverBare(benchmark::State& state) {
  Scene& s = WarmScene();
  if (!s.ok) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  using Clock = std::chrono::steady_clock;
  std::vector<double> ratios;
  double layerTotal = 0, bareTotal = 0, layerBest = 1e30, bareBest = 1e30;
  for (auto _ : state) {
    auto t0 = Clock::now();
    LayerFrame(s);
    auto t1 = Clock::now();
    BareFrame(s);
    auto t2 = Clock::now();
    double layer = std::chrono::duration<double, std::milli>(t1 - t0).count();
    double bare = std::chrono::duration<double, std::milli>(t2 - t1).count();
    layerTotal += layer;
    bareTotal += bare;
    layerBest = std::min(layerBest, layer);
    bareBest = std::min(bareBest, bare);
    ratios.push_back(layer / bare);
  }
  // Sorting puts the median in the middle. For an even count, index size / 2 is the upper of the
  // two middle values: the third smallest of four.
  std::sort(ratios.begin(), ratios.end());
  // The two times are means over all frames, so dividing them need not give the reported ratio,
  // which is a median.
  state.counters["layer_ms"] = layerTotal / (double)state.iterations();
  state.counters["bare_ms"] = bareTotal / (double)state.iterations();
  // The median of the frame-by-frame ratios, and the ratio of the best frames (the least
  // disturbed by other load on the machine).
  state.counters["ratio"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
  state.counters["ratio_best"] = bareBest > 0 ? layerBest / bareBest : 0;
}

// Wall-clock time is used because a frame spends part of its time waiting for the GPU, which CPU
// time can miss.
BENCHMARK(BM_GfxLayerFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareOpenGLFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LayerOverBare)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(vmbench::Seconds(2.0));

}  // namespace
