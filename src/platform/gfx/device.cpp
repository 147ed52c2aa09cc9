// The device's life (context, back buffer, reset, loss, release), the frame (scene brackets,
// clear, present with the gamma lookup), frame capture, capabilities and adapter questions.
#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "platform/gfx/gfx_local.h"
#include "platform/window/window.h"
#include "platform/system/log.h"

namespace gfx {

// The one device, null before GfxCreateDevice and after GfxDestroyDevice. GfxCreateDevice sets it
// before the OpenGL objects are made, so that GfxDestroyDevice can also clear up after a creation
// that stopped half way.
Device* g_Device = nullptr;
// Read only while a device is being made; the answer is kept in the device's clipControl, so a
// change through GfxAllowClipControl waits for the next device.
static bool s_AllowClipControl = true;
// Tested in GfxCreateDevice only: a device that already exists goes on working when this is set.
static bool s_RefuseDevices = false;

// insert().second is false for a key already in the set, which drops the repeat. The set belongs
// to the device, so a new device logs the same key once more, and without a device nothing is
// logged.
void LogOnce(const std::string& key, const char* text) {
  if (!g_Device || !g_Device->loggedOnce.insert(key).second) return;
  LogDebug("%s", text);
}

namespace {

// Streaming buffers of the draws from memory; they grow when a draw needs more.
constexpr uint32_t kScratchVertexBytes = 4u << 20;
// Both sizes are in bytes: 1u << 20 is 1048576, and the vertex buffer starts at four times that.
constexpr uint32_t kScratchIndexBytes = 1u << 20;

// One triangle covers the window without a vertex buffer: vertices 0, 1 and 2 lie at (-1,-1),
// (3,-1) and (-1,3), and what hangs over the edges is clipped. At the bottom p.y = -1 gives uv.y =
// 1, at the top p.y = 1 gives uv.y = 0.
const char kPresentVertex[] = R"(#version 330 core
out vec2 uv;
void main() {
  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
  // The window's bottom row shows the back buffer's last row: the picture is kept top row first.
  uv = vec2((p.x + 1.0) * 0.5, 1.0 - (p.y + 1.0) * 0.5);
  gl_Position = vec4(p, 0.0, 1.0);
}
)";
// Sends each channel through the gamma table by itself. Adding 0.5 before the cut to an integer
// rounds to the nearest entry: 0.5 * 255 + 0.5 = 128. The clamp keeps the index within 0..255, and
// texelFetch reads that entry without filtering.
const char kPresentPixel[] = R"(#version 330 core
in vec2 uv;
out vec4 color;
uniform sampler2D vm_Source;
uniform sampler2D vm_Lut;
void main() {
  vec3 c = clamp(texture(vm_Source, uv).rgb, 0.0, 1.0);
  ivec3 i = ivec3(c * 255.0 + 0.5);
  color = vec4(texelFetch(vm_Lut, ivec2(i.r, 0), 0).r, texelFetch(vm_Lut, ivec2(i.g, 0), 0).g,
               texelFetch(vm_Lut, ivec2(i.b, 0), 0).b, 1.0);
}
)";

// A core profile has no single extension string to search, so the names are asked for one by one.
// The context must be current.
bool HasExtension(const char* name) {
  GLint n = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &n);
  for (GLint i = 0; i < n; i++) {
    const char* e = (const char*)glGetStringi(GL_EXTENSIONS, (GLuint)i);
    if (e && strcmp(e, name) == 0) return true;
  }
  return false;
}

// Decides what GfxCreateDevice and GfxResetDevice accept. An unknown back-buffer format passes
// because FillBackBufferSize replaces it.
bool ValidParams(const GfxPresentParams& p) {
  if (p.multiSampleType != 0 || p.multiSampleQuality != 0) return false;
  if (p.backBufferFormat != kGfxFmtX8R8G8B8 && p.backBufferFormat != kGfxFmtA8R8G8B8 &&
      p.backBufferFormat != kGfxFmtUnknown)
    return false;
  // The depth format matters only when the automatic surface is wanted. MakeBackBuffers uses the
  // result of FindFormat without a test and relies on this check.
  if (p.enableAutoDepthStencil) {
    const FormatInfo* f = FindFormat(p.autoDepthStencilFormat);
    if (!f || !f->depth) return false;
  }
  return true;
}

// The back-buffer size: as asked, or the window's drawable size.
void FillBackBufferSize(Device& d, GfxPresentParams* p) {
  if (p->backBufferFormat == kGfxFmtUnknown) p->backBufferFormat = kGfxFmtX8R8G8B8;
  // Width and height are filled in separately: 800 by 0 keeps the 800 and takes only the height
  // from the window. The lower bound of 1 below avoids a texture without size while the window has
  // no area.
  if (p->backBufferWidth && p->backBufferHeight) return;
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize((SDL_Window*)d.window, &w, &h);
  if (!p->backBufferWidth) p->backBufferWidth = (uint32_t)std::max(w, 1);
  if (!p->backBufferHeight) p->backBufferHeight = (uint32_t)std::max(h, 1);
}

// Allocates storage without contents and leaves the texture bound, so the caller must choose the
// texture unit first. Present swaps this texture with the back buffer's, which is why both are
// made in the same size.
GLuint MakeFrontTexture(uint32_t w, uint32_t h) {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  // There is one level only; with OpenGL's default mipmap filter and level range the texture would
  // be incomplete and could not be sampled.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, (GLsizei)w, (GLsizei)h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  return name;
}

// Makes (or re-sizes) the back buffer, the presented-frame texture and the automatic depth
// surface for the present parameters. The handles stay the same across re-sizes.
bool MakeBackBuffers(Device& d) {
  const GfxPresentParams& p = d.params;
  uint32_t w = p.backBufferWidth, h = p.backBufferHeight;
  if (!d.backBuffer) {
    d.backBuffer = MakeInternalTexture(w, h, p.backBufferFormat, kGfxUsageRenderTarget);
    if (!d.backBuffer) return false;
  } else if (d.backBuffer->width != w || d.backBuffer->height != h || d.backBuffer->format != p.backBufferFormat) {
    // Only the OpenGL texture is dropped here. The GfxTexture object lives on with new sizes and
    // storage, so pointers to it stay good.
    DeleteTexture(d.backBuffer);
    d.backBuffer->width = w;
    d.backBuffer->height = h;
    d.backBuffer->format = p.backBufferFormat;
    d.backBuffer->info = FindFormat(p.backBufferFormat);
    if (!MakeTextureStorage(d.backBuffer)) return false;
    // The level surface carries its own copy of size and format, and GfxClear and
    // GfxSetRenderTarget read the size from there; it has to change together with the texture.
    if (d.backBuffer->surfaces[0]) {
      d.backBuffer->surfaces[0]->width = w;
      d.backBuffer->surfaces[0]->height = h;
      d.backBuffer->surfaces[0]->format = p.backBufferFormat;
    }
  }
  // The front texture is made anew even when the size is unchanged. It holds no frame yet, so
  // presentedOnce goes back to false and GfxCaptureFrame refuses until the next present.
  if (d.frontName) glDeleteTextures(1, &d.frontName);
  ActiveUnit(d, kUploadUnit);
  d.frontName = MakeFrontTexture(w, h);
  d.presentedOnce = false;
  // d.depthTarget may still point at the surface deleted here, so the caller has to go on to
  // BindDefaultTargets before anything draws or clears.
  if (!p.enableAutoDepthStencil) {
    if (d.autoDepth && d.autoDepth->renderbuffer) glDeleteRenderbuffers(1, &d.autoDepth->renderbuffer);
    delete d.autoDepth;
    d.autoDepth = nullptr;
    return true;
  }
  if (!d.autoDepth) {
    d.autoDepth = new GfxSurface;
    d.autoDepth->kind = GfxSurface::kDepth;
    d.autoDepth->usage = kGfxUsageDepthStencil;
    glGenRenderbuffers(1, &d.autoDepth->renderbuffer);
  }
  GfxFormat format = p.autoDepthStencilFormat;
  // Clears errors left by earlier calls, so that the test after glRenderbufferStorage speaks of
  // that call alone.
  while (glGetError() != GL_NO_ERROR) {
  }
  glBindRenderbuffer(GL_RENDERBUFFER, d.autoDepth->renderbuffer);
  glRenderbufferStorage(GL_RENDERBUFFER, FindFormat(format)->internalFormat, (GLsizei)w, (GLsizei)h);
  // Reading the error also clears it, so after this fallback the final return reports on the D24X8
  // attempt only.
  if (glGetError() != GL_NO_ERROR && format == kGfxFmtD24S8) {
    LogDebug("gfx: no D24S8 depth buffer; using D24X8");
    format = kGfxFmtD24X8;
    glRenderbufferStorage(GL_RENDERBUFFER, FindFormat(format)->internalFormat, (GLsizei)w, (GLsizei)h);
  }
  // Records the format really made, not the one asked for: GfxClear looks it up to decide whether
  // there is a stencil part to clear.
  d.autoDepth->format = format;
  d.autoDepth->width = w;
  d.autoDepth->height = h;
  d.fboDirty = true;
  // A re-size gives the renderbuffer new storage under its old name, so comparing names would show
  // no change. The recorded attachment is therefore set to a value that does not match.
  d.glDepth = Device::Attachment{~0u, 0, false};
  return glGetError() == GL_NO_ERROR;
}

// Weaves the three ramps into one row of 256 RGB texels for the present shader. The table's unit
// stays active with the table bound, and GfxCreateDevice relies on that when it sets the filters
// straight after.
void UploadGamma(Device& d) {
  uint16_t rgb[256 * 3];
  for (int i = 0; i < 256; i++) {
    rgb[i * 3] = d.gamma.red[i];
    rgb[i * 3 + 1] = d.gamma.green[i];
    rgb[i * 3 + 2] = d.gamma.blue[i];
  }
  ActiveUnit(d, kPresentLutUnit);
  glBindTexture(GL_TEXTURE_2D, d.gammaLut);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB16, 256, 1, 0, GL_RGB, GL_UNSIGNED_SHORT, rgb);
}

// Needs the current context and leaves the new program in use. Both shaders are compiled before
// either is tested, so one log can carry the messages of both.
bool MakePresentProgram(Device& d) {
  std::string log;
  GLuint vs = CompileShader(GL_VERTEX_SHADER, kPresentVertex, &log);
  GLuint fs = CompileShader(GL_FRAGMENT_SHADER, kPresentPixel, &log);
  if (!vs || !fs) {
    LogDebug("gfx: present program: %s", log.c_str());
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    return false;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  glLinkProgram(p);
  // A shader attached to a program is only marked for deletion and goes away with the program, so
  // these calls come before the link test and serve both outcomes.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    glDeleteProgram(p);
    return false;
  }
  // glUniform1i writes to the program in use, so it is selected first. The units never change
  // afterwards, and a program keeps its uniforms, so setting them once is enough.
  UseGlProgram(d, p);
  glUniform1i(glGetUniformLocation(p, "vm_Source"), (GLint)kPresentSourceUnit);
  glUniform1i(glGetUniformLocation(p, "vm_Lut"), (GLint)kPresentLutUnit);
  d.presentProgram = p;
  return true;
}

// Bound targets, viewport and scissor as after device creation or reset.
void BindDefaultTargets(Device& d) {
  // Runs after MakeBackBuffers, because it takes the surfaces made there and the sizes already
  // filled in. Without an automatic depth surface the depth target becomes null.
  for (auto& t : d.colorTargets) t = nullptr;
  d.colorTargets[0] = GfxGetSurfaceLevel(d.backBuffer, 0);
  d.depthTarget = d.autoDepth;
  d.fboDirty = true;
  d.viewport = GfxViewport{0, 0, d.params.backBufferWidth, d.params.backBufferHeight, 0.0f, 1.0f};
  d.scissor = GfxRect{0, 0, (int32_t)d.params.backBufferWidth, (int32_t)d.params.backBufferHeight};
}

void ApplySwapInterval(Device& d) {
  // Immediate presentation gives 0; any other interval waits for one vertical sync. A refusal is
  // logged only when waiting was asked for, and the device goes on without it.
  int interval = d.params.presentationInterval == kGfxPresentIntervalImmediate ? 0 : 1;
  if (SDL_GL_SetSwapInterval(interval) != 0 && interval)
    LogDebug("gfx: the display cannot wait for vertical sync: %s", SDL_GetError());
}

// Stands in for Direct3D's lost device. A minimised window that is not full screen does not count.
bool FullScreenMinimised(Device& d) {
  if (!d.window) return false;
  Uint32 f = SDL_GetWindowFlags((SDL_Window*)d.window);
  return (f & SDL_WINDOW_FULLSCREEN) && (f & SDL_WINDOW_MINIMIZED);
}

// What a present leaves changed of the drawing state, put back.
void RestoreAfterPresent(Device& d) {
  glBindVertexArray(d.vao);
  glBindFramebuffer(GL_FRAMEBUFFER, d.drawFbo);
  // GfxPresent has switched these tests off, so only those that the render states want need
  // switching on; the others are already right.
  if (d.rs[kGfxRsScissorTestEnable]) glEnable(GL_SCISSOR_TEST);
  if (d.rs[kGfxRsZEnable]) glEnable(GL_DEPTH_TEST);
  if (d.rs[kGfxRsStencilEnable]) glEnable(GL_STENCIL_TEST);
  if (d.rs[kGfxRsAlphaBlendEnable]) glEnable(GL_BLEND);
  // Culling is on for the two winding modes only; any other value leaves it off, as GfxPresent
  // left it.
  uint32_t cull = d.rs[kGfxRsCullMode];
  if (cull == kGfxCullCw || cull == kGfxCullCcw) glEnable(GL_CULL_FACE);
  uint32_t fill = d.rs[kGfxRsFillMode];
  glPolygonMode(GL_FRONT_AND_BACK, fill == kGfxFillWireframe ? GL_LINE : fill == kGfxFillPoint ? GL_POINT : GL_FILL);
  // GfxPresent opened the colour mask of target 0 and set the viewport to the window's size, so
  // both are sent again from the device's own values.
  ApplyColorMasks(d);
  ApplyViewport(d);
}

// Wants the device's context current, and comes after the objects the game holds have been dealt
// with. The Device itself is left for GfxDestroyDevice to delete.
void DeleteDeviceObjects(Device& d) {
  ReleaseFixedFunction(d);
  for (auto& kv : d.fvfDecls) delete kv.second;
  d.fvfDecls.clear();
  if (d.backBuffer) {
    DeleteTexture(d.backBuffer);
    delete d.backBuffer;
    d.backBuffer = nullptr;
  }
  if (d.autoDepth) {
    if (d.autoDepth->renderbuffer) glDeleteRenderbuffers(1, &d.autoDepth->renderbuffer);
    delete d.autoDepth;
    d.autoDepth = nullptr;
  }
  // OpenGL ignores the name 0 in these delete calls, so an object that was never made needs no
  // test of its own.
  GLuint textures[] = {d.frontName, d.gammaLut};
  glDeleteTextures(2, textures);
  GLuint buffers[] = {d.vsConstUbo, d.psConstUbo, d.scratchVb, d.scratchIb};
  glDeleteBuffers(4, buffers);
  GLuint fbos[] = {d.drawFbo, d.readFbo, d.blitFbo};
  glDeleteFramebuffers(3, fbos);
  GLuint vaos[] = {d.vao, d.presentVao};
  glDeleteVertexArrays(2, vaos);
  glDeleteSamplers(kUnitCount, d.samplers);
  if (d.presentProgram) glDeleteProgram(d.presentProgram);
}

}  // namespace

}  // namespace gfx

using gfx::g_Device;

GfxResult GfxCreateDevice(void* window, const GfxPresentParams& params) {
  // There is one device at a time. The old one goes before the new parameters are even looked at,
  // so a refused call still leaves no device.
  if (g_Device) GfxDestroyDevice();
  if (!window) window = PlatWindowNativeHandle();
  if (!window || !gfx::ValidParams(params)) return kGfxErrInvalidCall;
  if (gfx::s_RefuseDevices) {
    LogDebug("gfx: devices are refused");
    return kGfxErrNotAvailable;
  }
  SDL_GLContext context = SDL_GL_CreateContext((SDL_Window*)window);
  if (!context) {
    LogDebug("gfx: cannot make an OpenGL 3.3 core context: %s", SDL_GetError());
    return kGfxErrNotAvailable;
  }
  SDL_GL_MakeCurrent((SDL_Window*)window, context);
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  // Version 3.3 becomes 33 and 4.1 becomes 41, so one comparison covers both parts. Up to here a
  // failure has to delete the context itself; once g_Device is set, GfxDestroyDevice does it.
  if (major * 10 + minor < 33) {
    LogDebug("gfx: OpenGL %d.%d is below 3.3", major, minor);
    SDL_GL_DeleteContext(context);
    return kGfxErrNotAvailable;
  }
  auto* dev = new gfx::Device;
  g_Device = dev;
  gfx::Device& d = *dev;
  d.window = window;
  d.context = context;
  d.params = params;
  // The sizes and format found here are stored in the device, so GfxGetPresentParams later gives
  // real numbers where the caller passed 0.
  gfx::FillBackBufferSize(d, &d.params);
  LogDebug("gfx: OpenGL %s on %s", (const char*)glGetString(GL_VERSION), (const char*)glGetString(GL_RENDERER));

  // Clip control is part of OpenGL from 4.5 on; an older context may offer it as an extension.
  d.clipControl = gfx::s_AllowClipControl && (major * 10 + minor >= 45 || gfx::HasExtension("GL_ARB_clip_control"));
  d.anisotropic = gfx::HasExtension("GL_EXT_texture_filter_anisotropic") ||
                  gfx::HasExtension("GL_ARB_texture_filter_anisotropic");
  d.s3tc = gfx::HasExtension("GL_EXT_texture_compression_s3tc");
  GLint maxTex = 0, max3d = 0, maxDraw = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTex);
  glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &max3d);
  glGetIntegerv(GL_MAX_DRAW_BUFFERS, &maxDraw);
  if (d.anisotropic) glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &d.maxAnisotropy);
  d.caps = GfxCaps{};
  d.caps.pixelShaderVersion = 0xFFFF0200;
  d.caps.vertexShaderVersion = 0xFFFE0200;
  d.caps.maxPixelShader30InstructionSlots = 0;
  // The driver's count is held between 1 and kMaxColorTargets, the length to which
  // GfxSetRenderTarget checks its index.
  d.caps.numSimultaneousRTs = (uint32_t)std::min<GLint>(std::max<GLint>(maxDraw, 1), (GLint)gfx::kMaxColorTargets);
  d.caps.maxTextureWidth = d.caps.maxTextureHeight = (uint32_t)maxTex;
  d.caps.maxVolumeExtent = (uint32_t)max3d;
  d.caps.maxAnisotropy = d.anisotropic ? (uint32_t)d.maxAnisotropy : 0;
  d.caps.textureCaps = 0;
  d.caps.primitiveMiscCaps = kGfxPmiscCapsMrtPostPixelShaderBlending;
  d.caps.maxVertexShaderConst = kGfxVertexConstantRegisters;
  d.caps.maxSimultaneousTextures = 8;
  d.caps.maxTextureBlendStages = 8;

  // Upper-left origin keeps every colour buffer top row first; depth 0..1 as Direct3D's.
  if (d.clipControl) glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  // Direct3D's front face is clockwise on screen. Without clip control the vertex epilogue
  // turns y over, which turns the winding seen by OpenGL over too; with it OpenGL itself
  // accounts for the upper-left origin.
  glFrontFace(d.clipControl ? GL_CW : GL_CCW);
  glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);

  // A core profile draws nothing without a vertex array object, even when the shader reads only
  // gl_VertexID. Present has an empty one of its own, so it leaves the vertex setup of ordinary
  // draws alone.
  glGenVertexArrays(1, &d.vao);
  glGenVertexArrays(1, &d.presentVao);
  glBindVertexArray(d.vao);
  // A vertex without a colour is white; without a second colour black.
  glVertexAttrib4f(2, 1, 1, 1, 1);
  glVertexAttrib4f(3, 0, 0, 0, 0);
  glGenSamplers(gfx::kUnitCount, d.samplers);
  // While a sampler object is bound to a unit, its filter and wrap settings replace those of the
  // texture on that unit.
  for (GLuint u = 0; u < gfx::kUnitCount; u++) glBindSampler(u, d.samplers[u]);
  glGenFramebuffers(1, &d.drawFbo);
  glGenFramebuffers(1, &d.readFbo);
  glGenFramebuffers(1, &d.blitFbo);
  glBindFramebuffer(GL_FRAMEBUFFER, d.drawFbo);
  gfx::ResetDrawCaches(d);
  glGenBuffers(1, &d.vsConstUbo);
  glGenBuffers(1, &d.psConstUbo);
  glBindBuffer(GL_UNIFORM_BUFFER, d.vsConstUbo);
  glBufferData(GL_UNIFORM_BUFFER, sizeof(d.vsConst), d.vsConst, GL_DYNAMIC_DRAW);
  glBindBuffer(GL_UNIFORM_BUFFER, d.psConstUbo);
  glBufferData(GL_UNIFORM_BUFFER, sizeof(d.psConst), d.psConst, GL_DYNAMIC_DRAW);
  // Binding point 0 carries the vertex constants and 1 the pixel constants; the uniform blocks of
  // the shaders have to use the same numbers.
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, d.vsConstUbo);
  glBindBufferBase(GL_UNIFORM_BUFFER, 1, d.psConstUbo);
  glGenBuffers(1, &d.scratchVb);
  glGenBuffers(1, &d.scratchIb);
  d.scratchVbSize = gfx::kScratchVertexBytes;
  d.scratchIbSize = gfx::kScratchIndexBytes;
  // The copy target is used for its neutrality: binding an index buffer to GL_ELEMENT_ARRAY_BUFFER
  // would change the vertex array object bound at the time.
  glBindBuffer(GL_COPY_WRITE_BUFFER, d.scratchVb);
  glBufferData(GL_COPY_WRITE_BUFFER, d.scratchVbSize, nullptr, GL_STREAM_DRAW);
  glBindBuffer(GL_COPY_WRITE_BUFFER, d.scratchIb);
  glBufferData(GL_COPY_WRITE_BUFFER, d.scratchIbSize, nullptr, GL_STREAM_DRAW);

  glGenTextures(1, &d.gammaLut);
  // A ramp that changes nothing: 257 spreads 0..255 over the full 16 bits, since 255 * 257 = 65535
  // and 128 * 257 = 32896.
  for (int i = 0; i < 256; i++) d.gamma.red[i] = d.gamma.green[i] = d.gamma.blue[i] = (uint16_t)(i * 257);
  gfx::UploadGamma(d);
  // These calls act on the table that UploadGamma has just left bound. Later uploads replace the
  // texels and keep the settings.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);

  if (!gfx::MakePresentProgram(d) || !gfx::MakeBackBuffers(d)) {
    // Logged before the clean-up, because GfxDestroyDevice frees the device that d refers to.
    LogDebug("gfx: cannot make the back buffer (%ux%u)", d.params.backBufferWidth, d.params.backBufferHeight);
    GfxDestroyDevice();
    return kGfxErrNotAvailable;
  }
  gfx::BindDefaultTargets(d);
  gfx::SetDefaultStates(d);
  gfx::ApplyAllStates(d);
  gfx::ApplySwapInterval(d);
  return kGfxOk;
}

void GfxDestroyDevice() {
  if (!g_Device) return;
  gfx::Device& d = *g_Device;
  // The window may be gone already; then the context is made current without it (OpenGL
  // calls without a current context do nothing, which leaves the objects to the context's end).
  if (d.window == PlatWindowNativeHandle()) SDL_GL_MakeCurrent((SDL_Window*)d.window, d.context);
  // Objects still held are counted and logged, but they do not stop the release.
  size_t alive = gfx::g_Textures.size() + gfx::g_Surfaces.size() + gfx::g_VertexBuffers.size() +
                 gfx::g_IndexBuffers.size() + gfx::g_Programs.size();
  if (alive)
    LogDebug("gfx: device released with %zu textures, %zu surfaces, %zu vertex buffers, %zu index buffers and %zu "
             "programs still held",
             gfx::g_Textures.size(), gfx::g_Surfaces.size(), gfx::g_VertexBuffers.size(), gfx::g_IndexBuffers.size(),
             gfx::g_Programs.size());
  // What the game still holds loses its OpenGL objects; the handles stay valid to release.
  for (GfxTexture* t : gfx::g_Textures) gfx::DeleteTexture(t);
  // Names are set to 0 once deleted. The game may release the handle later, under another context,
  // where the old number could belong to a different object.
  for (GfxSurface* s : gfx::g_Surfaces) {
    if (s->renderbuffer) glDeleteRenderbuffers(1, &s->renderbuffer);
    s->renderbuffer = 0;
    if (s->ownsTexture && s->texture) gfx::DeleteTexture(s->texture);
  }
  for (GfxVertexBuffer* b : gfx::g_VertexBuffers) {
    if (b->name) glDeleteBuffers(1, &b->name);
    b->name = 0;
    // A lock does not outlive the buffer's storage, so the handle is left unlocked.
    b->locked = false;
  }
  for (GfxIndexBuffer* b : gfx::g_IndexBuffers) {
    if (b->name) glDeleteBuffers(1, &b->name);
    b->name = 0;
    b->locked = false;
  }
  for (GfxProgram* p : gfx::g_Programs) gfx::DeleteProgramObjects(p);
  gfx::DeleteDeviceObjects(d);
  // The context is let go before it is deleted, and only if its window is still the platform's
  // window.
  if (d.window == PlatWindowNativeHandle()) SDL_GL_MakeCurrent((SDL_Window*)d.window, nullptr);
  SDL_GL_DeleteContext((SDL_GLContext)d.context);
  delete g_Device;
  g_Device = nullptr;
}

bool GfxHasDevice() { return g_Device != nullptr; }

// Keeps the context, the programs and the textures; what is made anew is the back buffer, the
// front texture and the depth storage. State that the game set must be set again afterwards.
GfxResult GfxResetDevice(const GfxPresentParams& params) {
  if (!g_Device || !gfx::ValidParams(params)) return kGfxErrInvalidCall;
  gfx::Device& d = *g_Device;
  // A full-screen window that is still minimised cannot be reset; the caller tries again once
  // GfxTestCooperativeLevel answers kGfxErrDeviceNotReset.
  if (gfx::FullScreenMinimised(d)) return kGfxErrDeviceLost;
  d.params = params;
  gfx::FillBackBufferSize(d, &d.params);
  if (!gfx::MakeBackBuffers(d)) return kGfxErrOutOfVideoMemory;
  // Direct3D's reset puts every state back and unbinds everything.
  for (uint32_t u = 0; u < gfx::kUnitCount; u++) {
    // The device's record and the binding in OpenGL are cleared together, so that neither claims a
    // texture the other has dropped.
    d.textures[u] = nullptr;
    gfx::BindUnitTexture(d, u, nullptr);
  }
  d.userProgram = nullptr;
  d.decl = nullptr;
  d.stream = nullptr;
  d.indices = nullptr;
  // A reset in the middle of a scene ends it, so the next GfxBeginScene is accepted.
  d.inScene = false;
  gfx::BindDefaultTargets(d);
  gfx::SetDefaultStates(d);
  gfx::ApplyAllStates(d);
  gfx::ResetDrawCaches(d);
  glBindFramebuffer(GL_FRAMEBUFFER, d.drawFbo);
  gfx::ApplySwapInterval(d);
  // Comes last: a reset that failed above leaves a lost device lost.
  d.lost = gfx::LostState::kOk;
  return kGfxOk;
}

void GfxGetPresentParams(GfxPresentParams* params) {
  if (params) *params = g_Device ? g_Device->params : GfxPresentParams{};
}

void GfxGetDeviceCaps(GfxCaps* caps) {
  if (caps) *caps = g_Device ? g_Device->caps : GfxCaps{};
}

// The way back from a loss has three steps: kGfxErrDeviceLost while the window is minimised,
// kGfxErrDeviceNotReset once it is back, and kGfxOk after GfxResetDevice. Restoring the window
// alone is not enough, because the lost mark stays.
GfxResult GfxTestCooperativeLevel() {
  if (!g_Device) return kGfxErrInvalidCall;
  gfx::Device& d = *g_Device;
  if (gfx::FullScreenMinimised(d)) {
    d.lost = gfx::LostState::kLost;
    return kGfxErrDeviceLost;
  }
  return d.lost == gfx::LostState::kOk ? kGfxOk : kGfxErrDeviceNotReset;
}

// Marks a loss without touching the window: GfxPresent then fails, and GfxTestCooperativeLevel
// asks for a reset unless a full-screen window is minimised.
void GfxForceDeviceLoss() {
  if (g_Device) g_Device->lost = gfx::LostState::kLost;
}

// Only type 0, no multisampling, is offered, with one quality level. This agrees with ValidParams,
// which refuses anything else.
bool GfxCheckDeviceMultiSampleType(GfxFormat, bool, uint32_t type, uint32_t* qualityLevels) {
  if (qualityLevels) *qualityLevels = type == 0 ? 1 : 0;
  return type == 0;
}

// Counts with the same 32-bit filter as GfxEnumAdapterModes, so the indices below this count are
// the ones that function accepts.
uint32_t GfxGetAdapterModeCount() {
  uint32_t n = 0;
  PlatDisplayMode m;
  for (int i = 0; PlatGetDisplayMode(i, &m); i++)
    if (m.bitsPerPixel == 32) n++;
  return n;
}

bool GfxEnumAdapterModes(uint32_t index, GfxDisplayMode* mode) {
  PlatDisplayMode m;
  uint32_t n = 0;
  for (int i = 0; PlatGetDisplayMode(i, &m); i++) {
    if (m.bitsPerPixel != 32) continue;
    // n counts only the modes that pass the filter. With depths 32, 16, 32 and index 1, the first
    // mode raises n to 1, the second is passed over and the third is the match.
    if (n++ != index) continue;
    if (mode) *mode = GfxDisplayMode{(uint32_t)m.width, (uint32_t)m.height, (uint32_t)m.refreshRate, kGfxFmtX8R8G8B8};
    return true;
  }
  return false;
}

bool GfxGetAdapterDisplayMode(GfxDisplayMode* mode) {
  int w = 0, h = 0;
  PlatGetDesktopSize(&w, &h);
  if (w <= 0 || h <= 0) return false;
  // PlatGetDesktopSize gives a size only, so the refresh rate is reported as 0.
  if (mode) *mode = GfxDisplayMode{(uint32_t)w, (uint32_t)h, 0, kGfxFmtX8R8G8B8};
  return true;
}

// ---- Frame ----

GfxResult GfxBeginScene() {
  // The scene is a flag that checks the pairing of begin and end; no OpenGL work is done in
  // either.
  if (!g_Device || g_Device->inScene) return kGfxErrInvalidCall;
  g_Device->inScene = true;
  return kGfxOk;
}

GfxResult GfxEndScene() {
  if (!g_Device || !g_Device->inScene) return kGfxErrInvalidCall;
  g_Device->inScene = false;
  return kGfxOk;
}

GfxResult GfxClear(uint32_t flags, uint32_t color, float z, uint32_t stencil) {
  if (!g_Device) return kGfxErrInvalidCall;
  gfx::Device& d = *g_Device;
  if (!gfx::EnsureDrawFramebuffer(d)) return kGfxOk;
  GLbitfield mask = 0;
  bool anyColor = false;
  for (GfxSurface* s : d.colorTargets) anyColor |= s != nullptr;
  if ((flags & kGfxClearTarget) && anyColor) {
    float c[4];
    gfx::FloatColor(color, c);
    glClearColor(c[0], c[1], c[2], c[3]);
    // glClear obeys the write masks, so the colour, depth and stencil masks are opened for
    // whatever is cleared and put back from the render states at the end.
    for (GLuint i = 0; i < gfx::kMaxColorTargets; i++) glColorMaski(i, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  const gfx::FormatInfo* depth = d.depthTarget ? gfx::FindFormat(d.depthTarget->format) : nullptr;
  if ((flags & kGfxClearZBuffer) && depth) {
    // Depth is stored as 0..1, so a value outside that range is cleared as the nearer end.
    glClearDepth(std::clamp(z, 0.0f, 1.0f));
    glDepthMask(GL_TRUE);
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  if ((flags & kGfxClearStencil) && depth && depth->stencil) {
    glClearStencil((GLint)(stencil & 0xFF));
    glStencilMask(0xFF);
    mask |= GL_STENCIL_BUFFER_BIT;
  }
  if (!mask) return kGfxOk;
  // Direct3D clears the viewport (within the scissor rectangle while the test is on).
  const GfxViewport& v = d.viewport;
  // Edges instead of sizes make the overlap simple. A viewport at (100,50) of 200 by 100 gives
  // 100, 50, 300, 150; a scissor rectangle from 150 to 250 across narrows that to 150 and 250.
  int32_t l = (int32_t)v.x, t = (int32_t)v.y, r = (int32_t)(v.x + v.width), b = (int32_t)(v.y + v.height);
  if (d.rs[kGfxRsScissorTestEnable]) {
    l = std::max(l, d.scissor.left);
    t = std::max(t, d.scissor.top);
    r = std::min(r, d.scissor.right);
    b = std::min(b, d.scissor.bottom);
  }
  GfxSurface* target = d.colorTargets[0] ? d.colorTargets[0] : d.depthTarget;
  // Compared with colour target 0, or with the depth surface when there is no such target. Edges
  // beyond the surface also count as covering it.
  bool whole = target && l <= 0 && t <= 0 && r >= (int32_t)target->width && b >= (int32_t)target->height;
  if (whole) {
    glDisable(GL_SCISSOR_TEST);  // lets the driver clear the whole surface at once
    glClear(mask);
  } else if (r > l && b > t) {
    // An empty overlap never gets here, so nothing is cleared and glScissor is not given a
    // negative size. The top edge is passed as it is, since rows are kept top first.
    glEnable(GL_SCISSOR_TEST);
    glScissor(l, t, r - l, b - t);
    glClear(mask);
  }
  // The scissor test and rectangle were borrowed for the clear and now return to what the render
  // state and the device's rectangle say.
  if (d.rs[kGfxRsScissorTestEnable])
    glEnable(GL_SCISSOR_TEST);
  else
    glDisable(GL_SCISSOR_TEST);
  gfx::ApplyScissor(d);
  gfx::ApplyColorMasks(d);
  glDepthMask(d.rs[kGfxRsZWriteEnable] ? GL_TRUE : GL_FALSE);
  glStencilMask(d.rs[kGfxRsStencilWriteMask]);
  return kGfxOk;
}

GfxResult GfxPresent() {
  if (!g_Device) return kGfxErrInvalidCall;
  gfx::Device& d = *g_Device;
  // The loss is recorded, not just reported: later presents fail too, even with the window
  // restored, until GfxResetDevice succeeds.
  if (gfx::FullScreenMinimised(d)) d.lost = gfx::LostState::kLost;
  if (d.lost != gfx::LostState::kOk) return kGfxErrDeviceLost;
  int ww = 0, wh = 0;
  SDL_GL_GetDrawableSize((SDL_Window*)d.window, &ww, &wh);
  // Without a usable window size the picture is drawn in the back buffer's own size.
  if (ww <= 0 || wh <= 0) {
    ww = (int)d.params.backBufferWidth;
    wh = (int)d.params.backBufferHeight;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, ww, wh);
  // Draw state left on would cut, blend or hide the full-window triangle; RestoreAfterPresent
  // switches it back on.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glBindVertexArray(d.presentVao);
  gfx::UseGlProgram(d, d.presentProgram);
  gfx::ActiveUnit(d, gfx::kPresentSourceUnit);
  glBindTexture(GL_TEXTURE_2D, d.backBuffer->name);
  // At equal sizes nearest sampling copies each pixel unchanged; otherwise linear sampling scales
  // the picture. The filter is set at each present because the swap below alternates between two
  // textures.
  bool sameSize = (uint32_t)ww == d.backBuffer->width && (uint32_t)wh == d.backBuffer->height;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, sameSize ? GL_NEAREST : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, sameSize ? GL_NEAREST : GL_LINEAR);
  gfx::ActiveUnit(d, gfx::kPresentLutUnit);
  glBindTexture(GL_TEXTURE_2D, d.gammaLut);
  // The window's own framebuffer keeps OpenGL's bottom-up rows: draw the blit with the
  // ordinary origin, whatever origin the device draws its off-screen images with.
  if (d.clipControl) glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  if (d.clipControl) glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  // Must happen before the swap, after which the contents of the window's back buffer are
  // undefined.
  if (d.keepWindow) {
    std::vector<uint8_t> rows((size_t)ww * wh * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, ww, wh, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
    // The window's rows come bottom first.
    d.windowPicture.resize(rows.size());
    size_t stride = (size_t)ww * 3;
    // Turns the rows over: with wh = 3, picture row 0 comes from read row 2, row 1 from row 1 and
    // row 2 from row 0.
    for (int y = 0; y < wh; y++) memcpy(&d.windowPicture[(size_t)y * stride], &rows[(size_t)(wh - 1 - y) * stride], stride);
    d.windowPictureW = ww;
    d.windowPictureH = wh;
  }
  SDL_GL_SwapWindow((SDL_Window*)d.window);
  // The frame just shown is kept for capture; the other texture becomes the back buffer.
  std::swap(d.backBuffer->name, d.frontName);
  // The back buffer now has another texture name, so the framebuffer must be attached again. Its
  // contents are not the frame just shown but an older picture, undefined after the first present,
  // so a new frame cannot build on the last one.
  d.fboDirty = true;
  d.frontWidth = d.backBuffer->width;
  d.frontHeight = d.backBuffer->height;
  d.presentedOnce = true;
  gfx::RestoreAfterPresent(d);
  return kGfxOk;
}

// The ramp is applied by the present shader, so it shows from the next present on and does not
// alter the back buffer's pixels.
void GfxSetGammaRamp(const GfxGammaRamp& ramp) {
  if (!g_Device) return;
  g_Device->gamma = ramp;
  gfx::UploadGamma(*g_Device);
}

void GfxGetGammaRamp(GfxGammaRamp* ramp) {
  if (!ramp) return;
  if (g_Device) {
    *ramp = g_Device->gamma;
    return;
  }
  for (int i = 0; i < 256; i++) ramp->red[i] = ramp->green[i] = ramp->blue[i] = (uint16_t)(i * 257);
}

// Gives the last presented frame in the back buffer's size and before the gamma table, unlike
// GfxReadPresentedWindow. False until a frame has been presented since the device was made or
// reset.
bool GfxCaptureFrame(std::vector<uint8_t>* rgb, int* width, int* height) {
  if (!g_Device || !rgb || !g_Device->presentedOnce) return false;
  gfx::Device& d = *g_Device;
  rgb->resize((size_t)d.frontWidth * d.frontHeight * 3);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, d.readFbo);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, d.frontName, 0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  // Stored top row first: OpenGL's row 0 is the picture's top row.
  glReadPixels(0, 0, (GLsizei)d.frontWidth, (GLsizei)d.frontHeight, GL_RGB, GL_UNSIGNED_BYTE, rgb->data());
  // Binding GL_FRAMEBUFFER sets the read and the draw side together, so reading no longer points
  // at the front texture.
  glBindFramebuffer(GL_FRAMEBUFFER, d.drawFbo);
  if (width) *width = (int)d.frontWidth;
  if (height) *height = (int)d.frontHeight;
  return true;
}

void GfxKeepPresentedWindow(bool keep) {
  if (!g_Device) return;
  g_Device->keepWindow = keep;
  // Swapping with an empty vector gives the memory back, where clear() would keep it.
  // GfxReadPresentedWindow then returns false.
  if (!keep) std::vector<uint8_t>().swap(g_Device->windowPicture);
}

// Gives the window's pixels in the window's size, scaled and with gamma applied. It needs
// GfxKeepPresentedWindow(true) and a present after it.
bool GfxReadPresentedWindow(std::vector<uint8_t>* rgb, int* width, int* height) {
  if (!g_Device || !rgb || g_Device->windowPicture.empty()) return false;
  *rgb = g_Device->windowPicture;
  if (width) *width = g_Device->windowPictureW;
  if (height) *height = g_Device->windowPictureH;
  return true;
}

void GfxGetStats(GfxStats* stats) {
  if (!stats) return;
  *stats = g_Device ? g_Device->stats : GfxStats{};
  // The live counts come from the global sets, so they are filled in even without a device and
  // GfxResetStats does not change them.
  stats->liveTextures = gfx::g_Textures.size();
  stats->liveSurfaces = gfx::g_Surfaces.size();
}

void GfxAllowClipControl(bool allow) { gfx::s_AllowClipControl = allow; }

void GfxRefuseDevices(bool refuse) { gfx::s_RefuseDevices = refuse; }

void GfxResetStats() {
  if (g_Device) g_Device->stats = GfxStats{};
}

// ---- Render targets ----

GfxResult GfxSetRenderTarget(uint32_t index, GfxSurface* surface) {
  if (!g_Device || index >= gfx::kMaxColorTargets) return kGfxErrInvalidCall;
  // A target must be a level of a texture that still exists, has a colour format and was made for
  // rendering.
  if (surface && (surface->kind != GfxSurface::kLevel || !surface->texture || surface->texture->info->depth ||
                  !(surface->texture->usage & kGfxUsageRenderTarget)))
    return kGfxErrInvalidCall;
  // Target 0 has to be present because its size sets the viewport below; the other targets may be
  // unbound with null.
  if (index == 0 && !surface) return kGfxErrInvalidCall;
  gfx::Device& d = *g_Device;
  if (d.colorTargets[index] != surface) {
    d.colorTargets[index] = surface;
    d.fboDirty = true;
  }
  // Done even when the surface is the one already bound, so a viewport or scissor rectangle of the
  // caller's own must be set after this call.
  if (index == 0) {
    // As Direct3D: the viewport and scissor rectangle become the whole target.
    d.viewport = GfxViewport{0, 0, surface->width, surface->height, 0.0f, 1.0f};
    gfx::ApplyViewport(d);
    d.scissor = GfxRect{0, 0, (int32_t)surface->width, (int32_t)surface->height};
    gfx::ApplyScissor(d);
  }
  return kGfxOk;
}

// Null unbinds the depth surface, and GfxClear then skips depth and stencil. The viewport is left
// alone, unlike with colour target 0.
GfxResult GfxSetDepthStencilSurface(GfxSurface* surface) {
  if (!g_Device) return kGfxErrInvalidCall;
  if (surface) {
    const gfx::FormatInfo* f = gfx::FindFormat(surface->format);
    if (!f || !f->depth || surface->kind == GfxSurface::kPlain) return kGfxErrInvalidCall;
  }
  if (g_Device->depthTarget != surface) {
    g_Device->depthTarget = surface;
    g_Device->fboDirty = true;
  }
  return kGfxOk;
}
