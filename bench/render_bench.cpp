// One frame of 10,000 textured triangles streamed through the renderer's vertex pools, and
// the same triangles drawn by a bare OpenGL loop in a context of its own on the same window,
// in the same run. BM_PoolsToBareRatio reports the ratio of the two (goal: at most 1.3).
//
// Both draw 60-byte SVertexT records in batches of 100 triangles (the size of a particle or
// text batch), each batch written into the next buffer of a ring and drawn at once, with a
// texture modulated by the vertex colour, into an off-screen 1024 x 768 colour buffer, and
// both wait for the GPU (glFinish) at the end of the frame.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include "short.h"
#include "headless.h"
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/window/window.h"
#include "render/render.h"
#include "shell/input.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/window.h"

namespace {

constexpr int kW = 1024, kH = 768;
constexpr int kTriangles = 10000;
constexpr int kBatchTriangles = 100;
constexpr int kBatches = kTriangles / kBatchTriangles;
constexpr int kBatchVertices = kBatchTriangles * 3;

struct Scene {
  bool ready = false;
  std::vector<SVertexT> vertices;  // kTriangles x 3, screen layer coordinates
  GfxTexture* texture = nullptr;
  TextureSlot slot = {};
  SDL_GLContext layerContext = nullptr;
  // The bare loop's own objects.
  SDL_GLContext bareContext = nullptr;
  GLuint program = 0, fbo = 0, colour = 0, bareTexture = 0;
  GLuint vao[55] = {}, vbo[55] = {};
  GLint matrixLocation = -1;
};
Scene g_Scene;

// Small triangles scattered over the screen, each with its own colour and texture corner.
void MakeTriangles(std::vector<SVertexT>* out) {
  std::mt19937 random(724);
  std::uniform_real_distribution<float> px(0.0f, (float)kW - 16.0f), py(0.0f, (float)kH - 16.0f);
  out->resize((size_t)kTriangles * 3);
  for (int t = 0; t < kTriangles; t++) {
    const float x = px(random), y = py(random);
    const float corners[3][4] = {{x, y + 14, 0, 0}, {x + 14, y + 14, 1, 0}, {x + 14, y, 1, 1}};
    for (int k = 0; k < 3; k++) {
      SVertexT& v = (*out)[(size_t)t * 3 + k];
      v = SVertexT{};
      v.x = corners[k][0];
      v.y = corners[k][1];
      v.u = corners[k][2];
      v.v = corners[k][3];
      v.color = 0xFF000000u | ((uint32_t)random() & 0x00FFFFFFu);
    }
  }
}

GLuint Compile(GLenum type, const char* source) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024];
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    fprintf(stderr, "bench shader: %s\n", log);
  }
  return s;
}

// The bare OpenGL objects: a program doing what the fixed-function path does for these
// draws (position x matrix, texture x colour), an FBO of the screen size, a ring of buffers.
void MakeBareObjects(const uint8_t* rgba) {
  Scene& s = g_Scene;
  const char* vs =
      "#version 330 core\n"
      "layout(location = 0) in vec3 a_pos; layout(location = 1) in vec4 a_col; layout(location = 2) in vec2 a_uv;\n"
      "uniform mat4 u_m; out vec4 v_col; out vec2 v_uv;\n"
      "void main() { gl_Position = u_m * vec4(a_pos, 1.0); v_col = a_col; v_uv = a_uv; }\n";
  const char* fs =
      "#version 330 core\n"
      "uniform sampler2D u_t; in vec4 v_col; in vec2 v_uv; out vec4 o;\n"
      "void main() { o = texture(u_t, v_uv) * v_col; }\n";
  s.program = glCreateProgram();
  glAttachShader(s.program, Compile(GL_VERTEX_SHADER, vs));
  glAttachShader(s.program, Compile(GL_FRAGMENT_SHADER, fs));
  glLinkProgram(s.program);
  s.matrixLocation = glGetUniformLocation(s.program, "u_m");

  glGenTextures(1, &s.colour);
  glBindTexture(GL_TEXTURE_2D, s.colour);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &s.fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.colour, 0);

  glGenTextures(1, &s.bareTexture);
  glBindTexture(GL_TEXTURE_2D, s.bareTexture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glGenerateMipmap(GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

  glGenVertexArrays(55, s.vao);
  glGenBuffers(55, s.vbo);
  for (int i = 0; i < 55; i++) {
    glBindVertexArray(s.vao[i]);
    glBindBuffer(GL_ARRAY_BUFFER, s.vbo[i]);
    glBufferData(GL_ARRAY_BUFFER, 3000 * sizeof(SVertexT), nullptr, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(SVertexT), (void*)offsetof(SVertexT, x));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(SVertexT), (void*)offsetof(SVertexT, color));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(SVertexT), (void*)offsetof(SVertexT, u));
  }
}

void DrawFramePools();

bool SetUpScene() {
  Scene& s = g_Scene;
  if (s.ready) return true;
  if (!getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  // The log goes to a folder of its own, removed at exit.
  static char folder[] = "/tmp/vm-render-bench-XXXXXX";
  if (!mkdtemp(folder)) return false;
  UserDir = folder;
  atexit([] {
    LogCloseFile();
    std::remove((std::string(folder) + "/Vellmoor Logfile.txt").c_str());
    rmdir(folder);
  });

  g_UseShader = -1;  // the pools and the fixed-function path need no shaders
  if (!benchheadless::OpenDevice(kW, kH)) return false;
  s.layerContext = SDL_GL_GetCurrentContext();

  std::vector<uint8_t> rgba(64 * 64 * 4);
  for (size_t i = 0; i < rgba.size(); i++) rgba[i] = (uint8_t)(i * 7 + (i >> 8));
  if (GetRender()->SetTexturD3D(rgba.data(), 64, 64, 4, &s.texture) != 0) return false;
  s.slot.texture = s.texture;
  s.slot.width = s.slot.height = 64;
  MakeTriangles(&s.vertices);

  SDL_Window* window = static_cast<SDL_Window*>(PlatWindowNativeHandle());
  s.bareContext = SDL_GL_CreateContext(window);
  if (!s.bareContext) return false;
  MakeBareObjects(rgba.data());
  SDL_GL_MakeCurrent(window, s.layerContext);
  s.ready = true;

  // Every batch of the renderer's frame must reach OpenGL, or the comparison means nothing.
  GfxResetStats();
  DrawFramePools();
  GfxStats stats = {};
  GfxGetStats(&stats);
  if (stats.drawCalls != kBatches) {
    fprintf(stderr, "render_bench: %llu of %d batches drawn\n", (unsigned long long)stats.drawCalls, kBatches);
    return false;
  }
  return true;
}

// One frame through the renderer: the screen layer, one texture, 100 pool batches.
void DrawFramePools() {
  RenderClass* r = GetRender();
  r->SetOrthoProjection2D();
  r->SetRenderState(kGfxRsZEnable, 0);
  r->SetRenderState(kGfxRsAlphaBlendEnable, 0);
  r->SetRenderState(kGfxRsCullMode, kGfxCullNone);
  GfxSetTexture(0, g_Scene.slot.texture);
  GfxClear(kGfxClearTarget, 0, 1.0f, 0);
  for (int b = 0; b < kBatches; b++) {
    SVertexT* v = r->D3D_GetVertexBuffer(kBatchVertices);
    if (!v) continue;
    memcpy(v, g_Scene.vertices.data() + (size_t)b * kBatchVertices, kBatchVertices * sizeof(SVertexT));
    r->UnlockVertexBuffer();
    GfxDrawPrimitive(kGfxPtTriangleList, 0, kBatchTriangles);
  }
  for (int& p : g_VertexPools.position) p = 0;
  glFinish();
}

// The same frame in the bare context (current while this runs).
void DrawFrameBare() {
  Scene& s = g_Scene;
  // The screen layer's mapping: pixels from the bottom-left onto clip space (column-major).
  static const float m[16] = {2.0f / kW, 0, 0, 0, 0, 2.0f / kH, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
  glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
  glViewport(0, 0, kW, kH);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glUseProgram(s.program);
  glUniformMatrix4fv(s.matrixLocation, 1, GL_FALSE, m);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, s.bareTexture);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  for (int b = 0; b < kBatches; b++) {
    const int ring = b % 55;
    glBindVertexArray(s.vao[ring]);
    glBindBuffer(GL_ARRAY_BUFFER, s.vbo[ring]);
    // New storage for each batch, so a buffer still being drawn from never makes it wait.
    glBufferData(GL_ARRAY_BUFFER, 3000 * sizeof(SVertexT), nullptr, GL_STREAM_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, kBatchVertices * sizeof(SVertexT),
                    s.vertices.data() + (size_t)b * kBatchVertices);
    glDrawArrays(GL_TRIANGLES, 0, kBatchVertices);
  }
  glFinish();
}

void UseBareContext(bool bare) {
  SDL_GL_MakeCurrent(static_cast<SDL_Window*>(PlatWindowNativeHandle()),
                     bare ? g_Scene.bareContext : g_Scene.layerContext);
}

void BM_TrianglesThroughPools(benchmark::State& state) {
  if (!SetUpScene()) {
    state.SkipWithError("no device");
    return;
  }
  for (auto _ : state) DrawFramePools();
  state.counters["triangles"] = benchmark::Counter(kTriangles, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_TrianglesBareOpenGL(benchmark::State& state) {
  if (!SetUpScene()) {
    state.SkipWithError("no device");
    return;
  }
  UseBareContext(true);
  for (auto _ : state) DrawFrameBare();
  UseBareContext(false);
  state.counters["triangles"] = benchmark::Counter(kTriangles, benchmark::Counter::kIsIterationInvariantRate);
}

// Both loops over the same frames, alternating, and pools / bare (goal <= 1.3).
void BM_PoolsToBareRatio(benchmark::State& state) {
  if (!SetUpScene()) {
    state.SkipWithError("no device");
    return;
  }
  double pools = 0.0, bare = 0.0;
  for (auto _ : state) {
    // Frame by frame in turn, so a change of machine load falls on both alike.
    for (int f = 0; f < 20; f++) {
      const uint64_t t0 = SDL_GetPerformanceCounter();
      DrawFramePools();
      const uint64_t t1 = SDL_GetPerformanceCounter();
      UseBareContext(true);
      const uint64_t t2 = SDL_GetPerformanceCounter();
      DrawFrameBare();
      const uint64_t t3 = SDL_GetPerformanceCounter();
      UseBareContext(false);
      pools += (double)(t1 - t0);
      bare += (double)(t3 - t2);
    }
  }
  const double ratio = bare > 0.0 ? pools / bare : 0.0;
  state.counters["ratio"] = ratio;
  printf("render_bench: 10,000 triangles a frame, pools / bare OpenGL = %.3f (goal <= 1.3)\n", ratio);
}

}  // namespace

BENCHMARK(BM_TrianglesThroughPools)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrianglesBareOpenGL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PoolsToBareRatio)->Unit(benchmark::kMillisecond)->Iterations(vmbench::Runs(5));
