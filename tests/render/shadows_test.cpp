// Shadows and the model passes, headless with shaders on: the shadow targets and the light's
// camera, props in the shadow map, the instanced shadow pass, the depth, normal-map, glow and
// screen-space shadow passes read back from their targets, the plain surface draw, the
// full-screen quad and the shadow-add pass.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "platform/gfx/gfx.h"
#include "platform/shader/shader.h"
#include "player/player.h"
#include "render/instancelists.h"
#include "render/materialtags.h"
#include "render/propshadow.h"
#include "render/render.h"
#include "render/roomrender.h"
#include "render/shaders.h"
#include "render/shadows.h"
#include "render/texturemanager.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/window.h"
#include "support/gfxsupport.h"
#include "support/testsupport.h"
#include "ui/ui.h"
#include "world/lwoimport.h"
#include "world/objmanager.h"
#include "world/records.h"

// Every draw call of the test program (tests/render/proppasses_test.cpp wraps the device's).
extern void (*g_DrawObserver)(GfxPrimitiveType type, uint32_t start, uint32_t count);

namespace {

// The suite opens its window at this size and passes it to InitShadowMaps, so the depth, normal
// and screen shadow targets read back below are indexed as y * kW + x. The light's own map does
// not follow it.
constexpr int kW = 160, kH = 120;
// The batch test also queues into kSlot + 1 and kSlot + 2, so those two have to stay below
// kModelRenderSlots as well.
constexpr int kSlot = 150;  // the prop-model slot the tests queue into

// ---- Independent matrices (row-vector convention, written out here) ----

struct M4 {
  float m[4][4];
};
M4 Identity() {
  M4 r{};
  for (int i = 0; i < 4; ++i) r.m[i][i] = 1.0f;
  return r;
}
// With row vectors the left factor acts first. Mul(ScaleM(2, 2, 2), Translate(1, 0, 0)) takes x =
// 3 to 3 * 2 + 1 = 7, while the factors swapped give (3 + 1) * 2 = 8. The expected products below
// therefore read from left to right in the order the steps are applied.
M4 Mul(const M4& a, const M4& b) {
  M4 r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
  return r;
}
M4 Translate(float x, float y, float z) {
  M4 r = Identity();
  // The move sits in the last row, not the last column, because points are rows multiplied from
  // the left.
  r.m[3][0] = x, r.m[3][1] = y, r.m[3][2] = z;
  return r;
}
M4 ScaleM(float x, float y, float z) {
  M4 r = Identity();
  r.m[0][0] = x, r.m[1][1] = y, r.m[2][2] = z;
  return r;
}
// Turning about an axis by degrees, clockwise looking along the axis towards the origin.
M4 Rot(char axis, float degrees) {
  const float a = degrees * 0.017453292f, c = std::cos(a), s = std::sin(a);
  M4 r = Identity();
  // The pair (i, j) holds the two other axes in cyclic order: y and z for 'x', z and x for 'y', x
  // and y for 'z'. A positive angle turns axis i towards axis j, so Rot('y', 90) takes (0, 0, 1)
  // to (1, 0, 0), as D3DXMatrixRotationY does.
  const int i = axis == 'x' ? 1 : axis == 'y' ? 2 : 0, j = axis == 'x' ? 2 : axis == 'y' ? 0 : 1;
  r.m[i][i] = c, r.m[i][j] = s, r.m[j][i] = -s, r.m[j][j] = c;
  return r;
}
// The tolerance is absolute for wanted entries up to 1 in size and relative above that, since a
// float's error grows with its value. With 1e-4, an entry of 0.5 may be off by 0.0001 and one of
// 50 by 0.005.
void ExpectNear(const D3DXMATRIX& got, const M4& want, float tolerance, const char* what) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_NEAR(got.m[i][j], want.m[i][j], tolerance * std::max(1.0f, std::fabs(want.m[i][j])))
          << what << " [" << i << "][" << j << "]";
}
// The light's camera written out: look-at and orthographic projection, left-handed.
M4 LookAt(const float eye[3], const float at[3]) {
  // Left-handed: the view's z axis runs from the eye to the target, so things in front of the eye
  // get positive depth.
  float z[3] = {at[0] - eye[0], at[1] - eye[1], at[2] - eye[2]};
  float n = std::sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
  for (float& v : z) v /= n;
  // The up vector is fixed, so the line from eye to target must not be vertical: the cross product
  // below would be zero and the division by its length would fill the matrix with NaN.
  const float up[3] = {0, 1, 0};
  float x[3] = {up[1] * z[2] - up[2] * z[1], up[2] * z[0] - up[0] * z[2], up[0] * z[1] - up[1] * z[0]};
  n = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
  for (float& v : x) v /= n;
  const float y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
  M4 r = Identity();
  for (int i = 0; i < 3; ++i) r.m[i][0] = x[i], r.m[i][1] = y[i], r.m[i][2] = z[i];
  // The last row is the eye's position measured along the three axes and negated, which puts the
  // eye itself at the origin of view space.
  r.m[3][0] = -(x[0] * eye[0] + x[1] * eye[1] + x[2] * eye[2]);
  r.m[3][1] = -(y[0] * eye[0] + y[1] * eye[1] + y[2] * eye[2]);
  r.m[3][2] = -(z[0] * eye[0] + z[1] * eye[1] + z[2] * eye[2]);
  return r;
}
M4 Ortho(float w, float h, float zn, float zf) {
  M4 r = Identity();
  // Depth runs from 0 at zn to 1 at zf in a straight line. For the light's 20 and 3000, a point
  // 1510 away gets (1510 - 20) / 2980 = 0.5. Sideways, half the width maps to 1.
  r.m[0][0] = 2 / w, r.m[1][1] = 2 / h, r.m[2][2] = 1 / (zf - zn), r.m[3][2] = -zn / (zf - zn);
  return r;
}

// ---- Meshes ----

// A square of half size h in the plane z = 0 facing -z (normal (0, 0, -1)), two triangles.
MeshSurface* NewSquare(const char* name, float h, float x0 = 0.0f) {
  auto* s = new MeshSurface();
  // Zeroing gives defined values to the fields not set here, and the tests lean on them: no
  // material, no textures in either texture array, and a triangle count that only this helper
  // fills. MeshSurface must stay a type whose bytes may be cleared like this.
  std::memset(static_cast<void*>(s), 0, sizeof *s);
  std::snprintf(s->name, sizeof s->name, "%s", name);
  s->triangleCount = 2;
  s->vertexCount = 6;
  s->vertices = new Vertex[6];
  s->indices = new uint32_t[6];
  // The corners are written out per triangle, two of them twice, so the indices are just 0 to 5.
  // x0 is added to the vertices themselves, so a shifted square keeps its model origin at 0 while
  // its middle lies at x0.
  const float c[6][2] = {{-1, -1}, {-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {1, -1}};
  for (int v = 0; v < 6; ++v) {
    Vertex& x = s->vertices[v];
    x.position[0] = x0 + h * c[v][0];
    x.position[1] = h * c[v][1];
    x.position[2] = 0.0f;
    x.normal[2] = -1.0f;
    x.colour[0] = x.colour[1] = x.colour[2] = x.colour[3] = 255;
    x.uv[0] = x.uv[1] = 0.5f;
    s->indices[v] = static_cast<uint32_t>(v);
  }
  s->doubleSided = 1;
  return s;
}
// A mesh of n triangles (all the same small triangle).
MeshSurface* NewTriangles(int n) {
  // Starts from a square to get a cleared surface, then swaps in its own arrays. The indices
  // repeat 0, 1, 2, so 6000 triangles need 18000 indices but only 3 vertices; a pass that sized
  // its request by vertexCount would ask for far too little.
  MeshSurface* s = NewSquare("many", 1.0f);
  delete[] s->vertices;
  delete[] s->indices;
  s->triangleCount = n;
  s->vertexCount = 3;
  s->vertices = new Vertex[3];
  s->indices = new uint32_t[static_cast<size_t>(n) * 3];
  for (int i = 0; i < n * 3; ++i) s->indices[i] = static_cast<uint32_t>(i % 3);
  s->vertices[1].position[0] = 1.0f;
  s->vertices[2].position[1] = 1.0f;
  return s;
}
// Frees what NewSquare and NewTriangles allocated. Textures and material are only referred to, not
// owned: the glow shader test, for instance, points a mesh at a material on its stack.
void DeleteMesh(MeshSurface* s) {
  delete[] s->vertices;
  delete[] s->indices;
  delete s;
}

// An instanced buffer: the mesh's triangles `copies` times, copy k carrying k in w.
GfxVertexBuffer* InstancedBuffer(const MeshSurface* s, int copies) {
  // The indices are resolved here, so the buffer is drawn without an index list. A square has 6
  // corners, so 20 copies take 120 vertices, and corner v of copy k lies at k * 6 + v.
  const uint32_t n = static_cast<uint32_t>(s->triangleCount) * 3;
  GfxVertexBuffer* b = nullptr;
  EXPECT_EQ(GfxCreateVertexBuffer(n * copies * sizeof(SVertexT), 0, 0, kGfxPoolDefault, &b), kGfxOk);
  void* data = nullptr;
  EXPECT_EQ(GfxLockVertexBuffer(b, 0, 0, &data, 0), kGfxOk);
  auto* out = static_cast<SVertexT*>(data);
  for (int k = 0; k < copies; ++k)
    for (uint32_t v = 0; v < n; ++v) {
      SVertexT& o = out[k * n + v];
      // Copies the first bytes of a Vertex straight into an SVertexT, which requires both to begin
      // with the same fields in the same order. The w is overwritten afterwards with the copy's
      // number, the one thing that tells the copies apart.
      std::memcpy(&o, &s->vertices[s->indices[v]], sizeof o);
      o.w = static_cast<float>(k);
    }
  GfxUnlockVertexBuffer(b);
  return b;
}

// ---- Draw observation ----

struct Seen {
  // Primitives in the draw, not vertices: a batch of 20 squares shows up as 40.
  uint32_t count;
  uint32_t alphaBlend, alphaTest, alphaRef, alphaFunc, zWrite, cull;
  GfxTexture* stage0;
  GfxTexture* stage1;
  std::string pixelShader;
  float sfactor;
};
// One entry per draw call, in order. SetUp empties it, and tests clear it again between steps so
// that their counts start from zero.
std::vector<Seen> s_Seen;
// Runs within the draw call and copies the device's state at that moment, because the passes go on
// to change it. Reading it after the pass would show only what the last surface left behind.
void Observe(GfxPrimitiveType, uint32_t, uint32_t count) {
  Seen s{};
  s.count = count;
  s.alphaBlend = GfxGetRenderState(kGfxRsAlphaBlendEnable);
  s.alphaTest = GfxGetRenderState(kGfxRsAlphaTestEnable);
  s.alphaRef = GfxGetRenderState(kGfxRsAlphaRef);
  s.alphaFunc = GfxGetRenderState(kGfxRsAlphaFunc);
  s.zWrite = GfxGetRenderState(kGfxRsZWriteEnable);
  s.cull = GfxGetRenderState(kGfxRsCullMode);
  s.stage0 = GfxGetTexture(0);
  s.stage1 = GfxGetTexture(1);
  HlslShader* ps = ShaderGetPixelShader();
  // An empty name stands for a draw without a pixel shader, which is what the plain surface draw
  // is expected to show.
  s.pixelShader = ps ? ShaderGetEntry(ps) : "";
  float v[4];
  // Constants are read in whole registers of four floats, hence the array for a single wanted
  // value.
  GfxGetVertexShaderConstantF(93, v, 1);
  s.sfactor = v[0];
  s_Seen.push_back(s);
}

// ---- Reading targets ----

std::vector<float> ReadFloatTarget(const RenderTarget& t) {
  // A render target cannot be locked directly, so it is copied into a system-memory surface, which
  // must have the target's own size and format. On failure the result is empty, so callers check
  // its size before indexing.
  std::vector<float> out;
  GfxSurface* plain = nullptr;
  if (GfxCreateOffscreenPlainSurface(t.desc.width, t.desc.height, kGfxFmtR32F, kGfxPoolSystemMem, &plain) != kGfxOk)
    return out;
  if (GfxGetRenderTargetData(t.surface, plain) == kGfxOk) {
    GfxLockedRect r{};
    if (GfxLockSurface(plain, &r, nullptr, 0) == kGfxOk) {
      // Rows are stepped by the locked pitch, which may be larger than the width in bytes, and are
      // packed tightly in the result.
      for (int y = 0; y < t.desc.height; ++y) {
        const float* row = reinterpret_cast<const float*>(static_cast<const uint8_t*>(r.bits) + y * r.pitch);
        out.insert(out.end(), row, row + t.desc.width);
      }
      GfxUnlockSurface(plain);
    }
  }
  GfxReleaseSurface(plain);
  return out;
}
// Bytes blue, green, red, x per pixel.
std::vector<uint8_t> ReadColourTarget(const RenderTarget& t) {
  // Works like ReadFloatTarget, with four bytes per pixel: the red of pixel (x, y) is at (y *
  // width + x) * 4 + 2.
  std::vector<uint8_t> out;
  GfxSurface* plain = nullptr;
  if (GfxCreateOffscreenPlainSurface(t.desc.width, t.desc.height, kGfxFmtX8R8G8B8, kGfxPoolSystemMem, &plain) !=
      kGfxOk)
    return out;
  if (GfxGetRenderTargetData(t.surface, plain) == kGfxOk) {
    GfxLockedRect r{};
    if (GfxLockSurface(plain, &r, nullptr, 0) == kGfxOk) {
      for (int y = 0; y < t.desc.height; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(r.bits) + y * r.pitch;
        out.insert(out.end(), row, row + t.desc.width * 4);
      }
      GfxUnlockSurface(plain);
    }
  }
  GfxReleaseSurface(plain);
  return out;
}

// The device is shared by the whole suite, while the shadow targets and global settings are set up
// afresh for each test. Meshes, buffers and textures made through the helpers belong to the
// fixture and live until TearDown, so the render lists may hold bare pointers to them during a
// test.
class ShadowPassTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    const std::string oldWorkDir = WorkDir;
    WorkDir = vmtest::SourceDir();
    g_UseShader = 1;
    g_PixelShaderVersion = 0x200;
    // The device starts with shadows off; SetUp creates the targets for each test.
    g_RenderShadow = 0;
    ASSERT_TRUE(vmtest::StartGameWindowAndDevice(kW, kH));
    if (!GetRender()->m_StaticTextures[kStaticWhite]) GetTextureManager()->LoadStaticTextures();
    WorkDir = oldWorkDir;
  }
  static void TearDownTestSuite() {
    GetTextureManager()->ReleaseAll(false);
    vmtest::StopGameWindowAndDevice();
  }

  void SetUp() override {
    m_OldWorkDir = WorkDir;
    WorkDir = vmtest::SourceDir();
    // The lists are global, and an instance left over from another test would be drawn and counted
    // here.
    ClearModelRenderLists();
    g_UseShader = 1;
    g_UseBloom = 0;
    g_softp = g_UseDepthBlur = g_useao = 0;
    g_RenderPassMode = 0;
    g_Viewer.m_Position[0] = g_Viewer.m_Position[1] = g_Viewer.m_Position[2] = 0.0f;
    g_Viewer.m_CutsceneMode = 1;
    // No object is current at the start. This matters to PropShadowWorldMatrix, which chooses its
    // rotation order by the current object and falls back to y, -x, z without one.
    g_ObjManager.SetCurrent(0, -1);
    // The size test lowers this device limit, so it is kept for TearDown to put back.
    m_MaxWidth = GetRender()->g_DeviceCaps.maxTextureWidth;
    g_RenderShadow = 4;
    GetRender()->InitShadowMaps(kW, kH);
    // With an identity here the light's clip space is the same as the space the props are placed
    // in. Matrix tests can then compare scale, rotation and move alone, and the receiver test can
    // give positions directly in the light's space.
    D3DXMatrixIdentity(&GetRender()->m_ShadowMatrix);
    m_White = GetRender()->m_StaticTextures[kStaticWhite];
    ASSERT_NE(m_White, nullptr);
    s_Seen.clear();
    // Installed after the rest of the setup and removed first in TearDown, so only draws made by
    // the test body are recorded.
    g_DrawObserver = Observe;
  }
  void TearDown() override {
    g_DrawObserver = nullptr;
    RenderClass* r = GetRender();
    r->g_DeviceCaps.maxTextureWidth = m_MaxWidth;
    // Setting 0 followed by InitShadowMaps drops both shadow targets, so the next test begins
    // without them.
    g_RenderShadow = 0;
    r->InitShadowMaps(kW, kH);
    // The lists point at the fixture's surfaces and buffers, so they are emptied before those are
    // freed below.
    ClearModelRenderLists();
    g_ObjManager.RemoveObject(-1, 0);
    g_ObjManager.SetCurrent(0, -1);
    g_RenderPassMode = 0;
    for (MeshSurface* s : m_Meshes) DeleteMesh(s);
    for (GfxVertexBuffer* b : m_Buffers) GfxReleaseVertexBuffer(b);
    for (GfxTexture* t : m_Textures) GfxReleaseTexture(t);
    delete m_Room;
    WorkDir = m_OldWorkDir;
  }

  MeshSurface* Square(const char* name, float h, float x0 = 0.0f, bool textured = true) {
    MeshSurface* s = NewSquare(name, h, x0);
    // This array holds slot numbers of the texture manager. Room surfaces go by deviceTextures
    // instead, which the tests fill in themselves, so a Square passed together with a room needs
    // both.
    if (textured) s->textures[0] = m_White->slotNumber;
    m_Meshes.push_back(s);
    return s;
  }
  GfxVertexBuffer* Buffer(const MeshSurface* s, int copies) {
    GfxVertexBuffer* b = InstancedBuffer(s, copies);
    m_Buffers.push_back(b);
    return b;
  }
  GfxTexture* Solid(uint32_t argb) {
    GfxTexture* t = vmtest::SolidTexture(argb);
    m_Textures.push_back(t);
    return t;
  }
  RoomRecord* Room() {
    // Made on first use and shared by later calls in the same test. The cleared bytes mean render
    // mode 0 for its surfaces until a test sets one.
    if (!m_Room) {
      m_Room = new RoomRecord();
      std::memset(static_cast<void*>(m_Room), 0, sizeof *m_Room);
    }
    return m_Room;
  }
  ObjectRecord* Object(int type, float x, float y, float z) {
    const int index = g_ObjManager.AddObject(0, type, x, y, z, -1, 0);
    EXPECT_GE(index, 0);
    ObjectRecord* o = g_ObjManager.Record(index);
    // Type and position are written again after adding, so the record carries the test's values
    // whatever AddObject made of them.
    o->type = type;
    if (o->view) o->view->m_Position[0] = x, o->view->m_Position[1] = y, o->view->m_Position[2] = z;
    return o;
  }
  // Pointer subtraction works because the manager's records lie in one array starting at record 0.
  static int IndexOf(ObjectRecord* o) { return static_cast<int>(o - g_ObjManager.Record(0)); }
  // WORLD x the scene's PROJECTION for a point moved by (x, y, z).
  static D3DXMATRIX PlacedAt(float x, float y, float z) {
    // Sets the device's projection as a side effect and reads it back, so the result matches what
    // the passes use. There is no view matrix: the eye is at the origin looking along +z, and (0,
    // 0, 8) is 8 units straight ahead.
    GetRender()->SetPerspectiveProjection(0.3f, 500.0f, true);
    D3DXMATRIX t, p, m;
    D3DXMatrixTranslation(&t, x, y, z);
    GfxGetTransform(kGfxTsProjection, p.Floats());
    D3DXMatrixMultiply(&m, &t, &p);
    return m;
  }
  // Also turns culling off: the passes keep the cull mode they find.
  static void Place(float x, float y, float z) {
    // For passes called with null matrices, which take WORLD and PROJECTION from the device.
    // Passes given their own matrices use PlacedAt instead.
    GetRender()->SetPerspectiveProjection(0.3f, 500.0f, true);
    GetRender()->SetRenderState(kGfxRsCullMode, kGfxCullNone);
    D3DXMATRIX t;
    D3DXMatrixTranslation(&t, x, y, z);
    GfxSetTransform(kGfxTsWorld, t.Floats());
  }
  // The vertex colours of the last pooled draw.
  static std::vector<uint32_t> PooledColours(int vertices) {
    // Reads the front of the pool's current buffer, so it has to be called before another pooled
    // draw replaces the contents. Without a buffer, or when the lock fails, the result is empty.
    std::vector<uint32_t> out;
    void* data = nullptr;
    GfxVertexBuffer* b = GetRender()->m_CurrentVertexBuffer;
    if (!b || GfxLockVertexBuffer(b, 0, 0, &data, 0) != kGfxOk) return out;
    for (int i = 0; i < vertices; ++i) out.push_back(static_cast<SVertexT*>(data)[i].color);
    GfxUnlockVertexBuffer(b);
    return out;
  }
  static std::string Log() { return vmtest::ReadFile(LogFilePath()); }

  TextureSlot* m_White = nullptr;
  std::vector<MeshSurface*> m_Meshes;
  std::vector<GfxVertexBuffer*> m_Buffers;
  std::vector<GfxTexture*> m_Textures;
  RoomRecord* m_Room = nullptr;
  uint32_t m_MaxWidth = 0;
  std::string m_OldWorkDir;
};

}  // namespace

// ---- The shadow map's size and camera ----

TEST(ShadowSettings, TheSettingIsClampedByTheDeviceAndRoundedDownToAPowerOfTwo) {
  // In these cases the setting times 256 is the map's side, held to half the device's largest
  // texture: 16 at 4096 becomes 8, a map of 2048. The value is also rounded down to a power of two
  // (7 gives 4, 15 gives 8), a negative one becomes 0, and 1000 stops at 16 even where the device
  // would take more.
  struct Case {
    int value, maxWidth, expected;
  } cases[] = {{3, 8192, 2},  {16, 4096, 8}, {16, 2048, 4}, {-5, 8192, 0}, {16, 8192, 16}, {7, 8192, 4},
               {15, 8192, 8}, {1, 1024, 1},  {0, 8192, 0},  {1000, 16384, 16}};
  for (const Case& c : cases)
    EXPECT_EQ(ClampShadowSetting(c.value, c.maxWidth), c.expected) << c.value << " at " << c.maxWidth;
}

// The bias turns clip coordinates from -1..1 into texture coordinates from 0..1, plus half a texel
// so that samples hit texel centres. At 1024 the offset is 0.5 + 0.5 / 1024 = 0.50048828125. The y
// factor is negative because texture rows run downwards; depth passes through unchanged.
TEST(ShadowSettings, TheBiasMovesByHalfATexel) {
  const D3DXMATRIX b = ShadowBiasMatrix(1024);
  EXPECT_EQ(b.m[3][0], 0.50048828125f);
  EXPECT_EQ(b.m[3][1], 0.50048828125f);
  EXPECT_EQ(b.m[1][1], -0.5f);
  // Clip (-1, 1) is the texture's upper-left corner, (1, -1) its lower-right.
  D3DXVECTOR3 corner = {-1, 1, 0.3f}, out;
  D3DXVec3TransformCoord(&out, &corner, &b);
  EXPECT_NEAR(out.x, 0.00048828125f, 1e-7f);
  EXPECT_NEAR(out.y, 0.00048828125f, 1e-7f);
  EXPECT_FLOAT_EQ(out.z, 0.3f);
}

TEST(ShadowSettings, TheModulesOtherHelpers) {
  // View and perspective: the look-at and a 90-degree field.
  D3DXMATRIX view, projection;
  BuildViewAndPerspective({0, 0, -10}, {0, 0, 0}, {0, 1, 0}, 90.0f, 1.0f, 1.0f, 100.0f, &view, &projection);
  const float eye[3] = {0, 0, -10}, at[3] = {0, 0, 0};
  ExpectNear(view, LookAt(eye, at), 1e-5f, "view");
  // A 90-degree field at aspect 1 gives 1 / tan(45) = 1, and planes at 1 and 100 give 100 / (100 -
  // 1).
  EXPECT_NEAR(projection.m[0][0], 1.0f, 1e-5f);
  EXPECT_NEAR(projection.m[2][2], 100.0f / 99.0f, 1e-5f);

  // Extents of a point set, and of none.
  const D3DXVECTOR3 points[3] = {{1, -2, 3}, {-4, 5, 0}, {2, 0, -6}};
  D3DXVECTOR3 lo, hi;
  // Each axis is taken on its own, so the corners need not be points of the set: the lowest x
  // comes from the second point, the lowest y from the first and the lowest z from the third.
  PointSetExtents(points, 3, &lo, &hi);
  EXPECT_EQ(lo.x, -4);
  EXPECT_EQ(lo.y, -2);
  EXPECT_EQ(lo.z, -6);
  EXPECT_EQ(hi.x, 2);
  EXPECT_EQ(hi.y, 5);
  EXPECT_EQ(hi.z, 3);
  // An empty set gives zeros, not an inside-out box of extreme values.
  PointSetExtents(points, 0, &lo, &hi);
  EXPECT_EQ(lo.x, 0);
  EXPECT_EQ(hi.z, 0);

  // The fitted frustum: a point on the light's axis lands in the middle of its clip space, a
  // point at the near plane at depth 0, one at the far plane at 1.
  const D3DXVECTOR3 onAxis[2] = {{0, 90, 0}, {0, -300, 0}};
  // The light is 100 up looking down, so the points lie 10 and 400 in front of it. The near and
  // far planes are fitted to those distances, and the extents come back in clip space: depth 0 for
  // the first, 1 for the second.
  FitLightFrustum({0, 100, 0}, {0, 0, 0}, onAxis, 2, &view, &projection, &lo, &hi);
  EXPECT_NEAR(lo.x, 0.0f, 1e-4f);
  EXPECT_NEAR(hi.x, 0.0f, 1e-4f);
  EXPECT_NEAR(lo.z, 0.0f, 1e-4f);
  EXPECT_NEAR(hi.z, 1.0f, 1e-4f);

  // The far corner of a box along a direction.
  const float bmin[3] = {-1, -1, -1}, bmax[3] = {1, 2, 3};
  // From z -10 looking along +z the farthest face of the box is at 3, which makes 13. The
  // direction's length of 5 does not count, so it is normalised first; a zero direction gives 0
  // instead of a division by zero.
  EXPECT_FLOAT_EQ(BoxDepthExtent(bmin, bmax, {0, 0, -10}, {0, 0, 5}), 13.0f);
  EXPECT_FLOAT_EQ(BoxDepthExtent(bmin, bmax, {0, 0, 0}, {0, 0, 0}), 0.0f);

  // Corners pushed out from their centre.
  D3DXVECTOR3 in[8], out[8];
  // Bits 0, 1 and 2 of the index choose the x, y and z side. The box's centre is (2, 0, 5), and a
  // factor of 2 doubles each corner's distance from it: x 1 becomes 2 - 2 = 0, x 3 becomes 4, z 10
  // becomes 15 and y -1 becomes -2.
  for (int i = 0; i < 8; ++i) in[i] = {(i & 1) ? 3.0f : 1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 10.0f : 0.0f};
  PushCornersOutward(in, 2.0f, out);
  EXPECT_FLOAT_EQ(out[0].x, 0.0f);
  EXPECT_FLOAT_EQ(out[7].x, 4.0f);
  EXPECT_FLOAT_EQ(out[7].z, 15.0f);
  EXPECT_FLOAT_EQ(out[0].y, -2.0f);
}

TEST_F(ShadowPassTest, MapSizesAndFormatsFollowTheSettingAndTheDevice) {
  RenderClass* r = GetRender();
  struct Case {
    int value;
    uint32_t maxWidth;
    int setting;
  } cases[] = {{3, 8192, 2}, {16, 4096, 8}, {16, 2048, 4}, {-5, 8192, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    LogCloseFile();
    g_RenderShadow = c.value;
    r->g_DeviceCaps.maxTextureWidth = c.maxWidth;
    r->InitShadowMaps(kW, kH);
    EXPECT_EQ(g_RenderShadow, c.setting) << "the lowered value is kept for the preferences";
    // The size follows the lowered setting, not the requested one: 3 becomes 2 and so 512, 16 on a
    // 4096 device becomes 8 and so 2048.
    EXPECT_EQ(r->m_ShadowMapSize, c.setting * 256);
    if (c.setting == 0) {
      EXPECT_EQ(r->ShadowMap.texture, nullptr);
      EXPECT_EQ(r->ShadowMapFS.texture, nullptr);
      EXPECT_NE(Log().find("Shadows disabled by prefs"), std::string::npos);
      continue;
    }
    ASSERT_NE(r->ShadowMap.surface, nullptr);
    ASSERT_NE(r->ShadowMapFS.surface, nullptr);
    GfxSurfaceDesc d{};
    ASSERT_EQ(GfxGetSurfaceDesc(r->ShadowMap.surface, &d), kGfxOk);
    EXPECT_EQ(static_cast<int>(d.width), c.setting * 256);
    EXPECT_EQ(static_cast<int>(d.height), c.setting * 256);
    EXPECT_EQ(d.format, kGfxFmtR32F);
    // The screen-space target takes the window's size, whatever the quality setting.
    ASSERT_EQ(GfxGetSurfaceDesc(r->ShadowMapFS.surface, &d), kGfxOk);
    EXPECT_EQ(static_cast<int>(d.width), kW);
    EXPECT_EQ(static_cast<int>(d.height), kH);
    EXPECT_EQ(d.format, kGfxFmtX8R8G8B8);
    const std::string log = Log();
    EXPECT_NE(log.find("ShadowMap succesfully initialized"), std::string::npos);
    EXPECT_NE(log.find("ShadowMapFS succesfully initialized"), std::string::npos);
  }
}

TEST_F(ShadowPassTest, TheLightsCameraFollowsTheViewerOverTheGround) {
  RenderClass* r = GetRender();
  const float viewers[3][3] = {{0, 0, 0}, {10, 3, -20}, {-150, 50, 300}};
  const float light[3] = {150, 1350, 115}, origin[3] = {0, 0, 0};
  for (const auto& v : viewers) {
    SCOPED_TRACE(v[0]);
    g_Viewer.m_Position[0] = v[0], g_Viewer.m_Position[1] = v[1], g_Viewer.m_Position[2] = v[2];
    r->RenderShadowMap();
    // Props are drawn at (-x, y, -z), so moving by the viewer's +x and +z brings the viewer's
    // ground point to the origin, where the light looks. Viewer (10, 3, -20) draws at (-10, 0, 20)
    // on the ground, and the move (10, 0, -20) cancels that. Height is left out. The scale of 9
    // makes the 1024-wide window cover about 114 level units.
    const M4 want = Mul(Mul(Mul(Translate(v[0], 0, v[2]), ScaleM(9, 9, 9)), LookAt(light, origin)),
                        Ortho(1024, 1024, 20, 3000));
    ExpectNear(r->m_ShadowMatrix, want, 1e-4f, "shadow matrix");
    EXPECT_EQ(r->m_ShadowMatrixCopy, r->m_ShadowMatrix);
    // The viewer's ground point is the middle of the light's window.
    D3DXVECTOR3 ground = {-v[0], 0, -v[2]}, clip;
    D3DXVec3TransformCoord(&clip, &ground, &r->m_ShadowMatrix);
    EXPECT_NEAR(clip.x, 0.0f, 1e-4f);
    EXPECT_NEAR(clip.y, 0.0f, 1e-4f);
  }
  const float* d = r->m_LightDirection;
  EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1.0f, 1e-6f);
  // The light stands at (150, 1350, 115), about 1363.2 from the origin, so the downward part of
  // the unit direction is -1350 / 1363.2, roughly -0.990.
  EXPECT_LT(d[1], -0.98f);
  EXPECT_EQ(d[3], 0.0f);
  EXPECT_EQ(g_ShadowLightPos[1], 1350.0f);
}

TEST_F(ShadowPassTest, ThePerspectiveIsSetAndTheObjectCursorAndPassModeComeBack) {
  RenderClass* r = GetRender();
  ObjectRecord* a = Object(kSlot, 5, 0, 5);
  Object(kSlot, 7, 0, 5);
  for (int shadows : {0, 4}) {
    SCOPED_TRACE(shadows);
    g_RenderShadow = shadows;
    r->InitShadowMaps(kW, kH);
    // Starts from the 2D projection, so the perspective found afterwards can only have been set by
    // RenderShadowMap. It is expected with shadows off too, since the scene drawn next relies on
    // it.
    r->SetOrthoProjection2D();
    g_ObjManager.SetCurrent(0, IndexOf(a));
    g_RenderPassMode = 1;
    r->RenderShadowMap();
    D3DXMATRIX p, want;
    GfxGetTransform(kGfxTsProjection, p.Floats());
    D3DXMatrixPerspectiveFovLH(&want, 0.9250245f, r->m_AspectRatio, 0.3f, 500.0f);
    EXPECT_EQ(p, want);
    EXPECT_EQ(g_ObjManager.GetCurrentIndex(), IndexOf(a));
    // With shadows on, the call ends in pass mode 0; with them off it leaves the mode as it was,
    // here 1. The object cursor is the same afterwards in both cases.
    EXPECT_EQ(g_RenderPassMode, shadows ? 0 : 1);
  }
}

TEST_F(ShadowPassTest, OnlyVisibleShownPropsWithin65UnitsAcrossTheGroundCast) {
  ObjectRecord* o = Object(kSlot, 0, 0, 0);
  // A nonzero propIndex makes the object a prop, for which ShadowCastKind answers 1. Objects
  // without one answer 2 when close enough, and 0 means no shadow.
  o->propIndex = 1;
  // The limit is strict, so exactly 65 is already out. The diagonal case has legs of 38.94 and
  // 51.92, which make 64.9 together, so the distance is a true one and not taken per axis. An
  // object 5000 up still casts.
  struct Case {
    const char* what;
    float x, y, z;
    bool visible;
    int hidden;
    int expected;
  } cases[] = {
      {"64.9 away", 64.9f, 0, 0, true, 0, 1},
      {"65 away", 65.0f, 0, 0, true, 0, 0},
      {"64.9 diagonally", 64.9f * 0.6f, 0, 64.9f * 0.8f, true, 0, 1},
      {"height does not count", 10.0f, 5000.0f, 0, true, 0, 1},
      {"not seen", 10.0f, 0, 0, false, 0, 0},
      {"hidden", 10.0f, 0, 0, true, 1, 0},
  };
  for (const Case& c : cases) {
    o->view->m_Position[0] = c.x, o->view->m_Position[1] = c.y, o->view->m_Position[2] = c.z;
    o->Hidden = c.hidden;
    EXPECT_EQ(ShadowCastKind(o, c.visible, 0.0f, 0.0f), c.expected) << c.what;
  }
  o->Hidden = 0;
  // Object types (no prop) go to the extras within 50.
  ObjectRecord* bot = Object(20, 0, 0, 0);
  bot->propIndex = 0;
  bot->view->m_Position[0] = 49.9f;
  EXPECT_EQ(ShadowCastKind(bot, true, 0, 0), 2);
  bot->view->m_Position[0] = 50.0f;
  EXPECT_EQ(ShadowCastKind(bot, true, 0, 0), 0);
  // Measured from the viewer, not the origin.
  o->view->m_Position[0] = 100.0f;
  // The last two arguments are the viewer's x and z: 100 - 40 = 60 is within the limit, although
  // the prop is 100 from the origin.
  EXPECT_EQ(ShadowCastKind(o, true, 40.0f, 0.0f), 1);
}

// ---- Props in the shadow map ----

TEST_F(ShadowPassTest, ThePropsMatrixTakesTheRotationOrderOfItsObject) {
  const float x = 3, y = 4, z = -5, ax = 20, ay = 35, az = -50, s = 0.5f;
  ObjectRecord* o = Object(kSlot, 0, 0, 0);
  g_ObjManager.SetCurrent(0, IndexOf(o));
  // Prop scales are multiplied by 6, so 0.5 becomes 3, and the position (3, 4, -5) becomes (-3, 4,
  // 5).
  const M4 scale = ScaleM(s * 6, s * 6, s * 6), move = Translate(-x, y, -z);
  struct Case {
    const char* what;
    int type;
    int body;
    bool current;
    M4 rotation;
  } cases[] = {
      {"with a body: x, y, z", kSlot, 1, true, Mul(Mul(Rot('x', ax), Rot('y', ay)), Rot('z', az))},
      {"a prop model: z, x, y", kSlot, 0, true, Mul(Mul(Rot('z', az), Rot('x', ax)), Rot('y', ay))},
      {"an object type: y, -x, z", 40, 0, true, Mul(Mul(Rot('y', ay), Rot('x', -ax)), Rot('z', az))},
      {"no current object: y, -x, z", kSlot, 1, false, Mul(Mul(Rot('y', ay), Rot('x', -ax)), Rot('z', az))},
  };
  for (const Case& c : cases) {
    o->type = c.type;
    o->HasBody = static_cast<int16_t>(c.body);
    // The body flag is looked at before the type, but both only count through the current object.
    // The last case has a body and still gets the fallback order, because no object is current.
    g_ObjManager.SetCurrent(0, c.current ? IndexOf(o) : -1);
    D3DXMATRIX got;
    PropShadowWorldMatrix(x, y, z, ax, ay, az, s, s, s, &got);
    ExpectNear(got, Mul(Mul(scale, c.rotation), move), 1e-5f, c.what);
  }
  // The shadow matrix comes last.
  g_ObjManager.SetCurrent(0, -1);
  // Multiplied last, so it acts on the move as well: the translation's x of -3 comes out as -6.
  D3DXMatrixScaling(&GetRender()->m_ShadowMatrix, 2, 3, 4);
  D3DXMATRIX got;
  PropShadowWorldMatrix(x, y, z, ax, ay, az, s, s, s, &got);
  ExpectNear(got, Mul(Mul(Mul(scale, Mul(Mul(Rot('y', ay), Rot('x', -ax)), Rot('z', az))), move), ScaleM(2, 3, 4)),
             1e-5f, "times the shadow matrix");
}

TEST_F(ShadowPassTest, ThreeInstancesGiveOneMeshListAndThreeMatrices) {
  MeshSurface* list[] = {Square("a", 1), Square("b", 1), nullptr};
  GfxVertexBuffer* buffers[] = {Buffer(list[0], 1), Buffer(list[1], 1)};
  ObjectRecord* o = Object(kSlot, 0, 0, 0);
  g_ObjManager.SetCurrent(0, IndexOf(o));
  // The first call for a slot records its surfaces and buffers; the following ones only add their
  // 16 matrix floats. Adding the surfaces again would draw the whole mesh several times per
  // instance.
  for (int i = 0; i < 3; ++i) BuildPropVisibleList(o, list, static_cast<float>(i), 0, 0, 0, 0, 0, 1, 1, 1, buffers);
  const ModelRenderList& l = g_ModelRenderLists[kSlot];
  ASSERT_EQ(l.surfaces.size(), 2u);
  EXPECT_EQ(l.surfaces[1], list[1]);
  ASSERT_EQ(l.buffers.size(), 2u);
  EXPECT_EQ(l.buffers[1], buffers[1]);
  ASSERT_EQ(l.matrices.size(), 48u);
  EXPECT_FLOAT_EQ(l.matrices[16 + 12], -1.0f) << "the second instance's x, moved to -x";
  // Nothing without surfaces or buffers, and nothing for a model index outside the lists.
  MeshSurface* none[] = {nullptr};
  BuildPropVisibleList(o, none, 0, 0, 0, 0, 0, 0, 1, 1, 1, buffers);
  BuildPropVisibleList(o, list, 0, 0, 0, 0, 0, 0, 1, 1, 1, nullptr);
  // kModelRenderSlots is one past the last list, so the index must be turned away before the lists
  // are touched.
  o->type = kModelRenderSlots;
  BuildPropVisibleList(o, list, 0, 0, 0, 0, 0, 0, 1, 1, 1, buffers);
  EXPECT_EQ(l.matrices.size(), 48u);
}

TEST_F(ShadowPassTest, PropMeshesAreWhiteWhenTexturedElseTheirTruncatedColour) {
  RenderClass* r = GetRender();
  r->BeginFrame();
  // RenderPropsShadowMap draws into whatever target is current, so the map has to be begun before
  // and ended after it.
  r->ShadowMap.Begin(0);
  MeshSurface* textured = Square("t", 1);
  MeshSurface* plain = Square("p", 1, 0, false);
  // Colours are scaled by 255 and cut off, not rounded: 0.5 gives 127.5 and so 127 (7F), 0.25
  // gives 63.75 and so 63 (3F).
  plain->colour[0] = 0.5f, plain->colour[1] = 0.25f, plain->colour[2] = 1.0f;
  MeshSurface* one[] = {textured, nullptr};
  RenderPropsShadowMap(one, 0, 0, 0, 0, 0, 0, 1, 1, 1);
  for (uint32_t c : PooledColours(6)) EXPECT_EQ(c, 0xFFFFFFFFu);
  one[0] = plain;
  RenderPropsShadowMap(one, 0, 0, 0, 0, 0, 0, 1, 1, 1);
  for (uint32_t c : PooledColours(6)) EXPECT_EQ(c, 0xFF7F3FFFu);  // (127, 63, 255, 255)
  // The count starts again with each call: two calls of two triangles leave 2, not 4.
  EXPECT_EQ(g_PropTrianglesDrawn, 2);
  ASSERT_EQ(s_Seen.size(), 2u);
  EXPECT_EQ(s_Seen[0].pixelShader, "RenderShadowMap_PS");
  // Dropping the clockwise triangles leaves the faces turned away from the light, so the map holds
  // the far side of a caster.
  EXPECT_EQ(s_Seen[0].cull, static_cast<uint32_t>(kGfxCullCw));

  // An empty list draws nothing and leaves the count at 0.
  MeshSurface* empty[] = {nullptr};
  RenderPropsShadowMap(empty, 0, 0, 0, 0, 0, 0, 1, 1, 1);
  EXPECT_EQ(g_PropTrianglesDrawn, 0);
  EXPECT_EQ(s_Seen.size(), 2u);
  r->ShadowMap.End();
  r->EndFrame();
}

TEST_F(ShadowPassTest, ThePoolIsAskedForThreeVerticesPerTriangleAndLargeMeshesDrawInPieces) {
  RenderClass* r = GetRender();
  r->BeginFrame();
  r->ShadowMap.Begin(0);
  MeshSurface* small = NewTriangles(100);
  MeshSurface* large = NewTriangles(6000);
  m_Meshes.push_back(small);
  m_Meshes.push_back(large);
  // This global keeps the largest request made of the pool; zeroing it makes the next draw's
  // request visible. The 2000 at the end puts a working value back for later tests.
  g_MaxVertexRequest = 0;
  MeshSurface* list[] = {small, nullptr};
  RenderPropsShadowMap(list, 0, 0, 0, 0, 0, 0, 1, 1, 1);
  EXPECT_EQ(g_MaxVertexRequest, 300);
  s_Seen.clear();
  list[0] = large;
  RenderPropsShadowMap(list, 0, 0, 0, 0, 0, 0, 1, 1, 1);
  ASSERT_EQ(s_Seen.size(), 2u);
  // A piece holds at most 4999 triangles, so 6000 split into 4999 and 1001 and nothing is lost at
  // the seam.
  EXPECT_EQ(s_Seen[0].count, 4999u);
  EXPECT_EQ(s_Seen[1].count, 1001u);
  EXPECT_EQ(g_PropTrianglesDrawn, 6000);
  r->ShadowMap.End();
  r->EndFrame();
  g_MaxVertexRequest = 2000;
}

TEST_F(ShadowPassTest, AlphaBoostedInstancesTestAt63) {
  RenderClass* r = GetRender();
  r->BeginFrame();
  MeshSurface* list[] = {Square("leaf", 1), nullptr};
  // Four floats per instance, the first three being the position. The two instances are drawn
  // separately, which gives two draws and 2 * 2 = 4 triangles.
  const float instances[8] = {0, 0, 10, 0, 2, 0, 10, 0};
  RenderAlphaBoostInstances(list, instances, 1, 1, 1, 2);
  r->EndFrame();
  ASSERT_EQ(s_Seen.size(), 2u);
  for (const Seen& s : s_Seen) {
    EXPECT_EQ(s.alphaTest, 1u);
    EXPECT_EQ(s.alphaRef, 63u);
    EXPECT_EQ(s.alphaFunc, static_cast<uint32_t>(kGfxCmpGreater));
    EXPECT_EQ(s.alphaBlend, 1u);
  }
  EXPECT_EQ(g_PropTrianglesDrawn, 4);
}

// ---- The instanced shadow pass ----

TEST_F(ShadowPassTest, QueuedInstancesDrawInBatchesOfTwentyAndTheListsEndEmpty) {
  MeshSurface* s = Square("crate", 1);
  ModelRenderList& l = g_ModelRenderLists[kSlot];
  l.surfaces.push_back(s);
  l.buffers.push_back(Buffer(s, 20));
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  // A batch is as long as the buffer's 20 copies. The 45 instances go out as 20, 20 and 5, and at
  // two triangles each that is 40, 40 and 10.
  for (int i = 0; i < 45; ++i) l.matrices.insert(l.matrices.end(), m.Floats(), m.Floats() + 16);
  // Matrices without surfaces, and a surface whose buffer is not made yet.
  ModelRenderList& bare = g_ModelRenderLists[kSlot + 1];
  bare.matrices.insert(bare.matrices.end(), m.Floats(), m.Floats() + 16);
  ModelRenderList& unbuilt = g_ModelRenderLists[kSlot + 2];
  unbuilt.surfaces.push_back(s);
  unbuilt.buffers.push_back(nullptr);
  unbuilt.matrices.insert(unbuilt.matrices.end(), m.Floats(), m.Floats() + 16);
  GetRender()->BeginFrame();
  GetRender()->ShadowMap.Begin(0);
  RenderObjectsShadowMap();
  GetRender()->ShadowMap.End();
  GetRender()->EndFrame();
  ASSERT_EQ(s_Seen.size(), 3u);
  EXPECT_EQ(s_Seen[0].count, 40u);
  EXPECT_EQ(s_Seen[1].count, 40u);
  EXPECT_EQ(s_Seen[2].count, 10u);
  EXPECT_EQ(s_Seen[0].pixelShader, "RenderShadowMap_PS");
  // Drawing also empties the lists, including those that could not be drawn. Otherwise each
  // frame's instances would pile up on those of the frame before.
  for (const ModelRenderList& list : g_ModelRenderLists) {
    EXPECT_TRUE(list.matrices.empty());
    EXPECT_TRUE(list.surfaces.empty());
    EXPECT_TRUE(list.buffers.empty());
  }
}

// ---- The four model passes ----

TEST_F(ShadowPassTest, TheDepthPassWritesLinearDepth) {
  RenderClass* r = GetRender();
  MeshSurface* s = Square("wall", 1);
  MeshSurface* bare = Square("bare", 1, 0, false);
  GfxVertexBuffer* b = Buffer(s, 1);
  r->BeginFrame();
  for (float depth : {50.0f, 200.0f}) {
    Place(0, 0, depth);
    MeshSurface* list[] = {s, nullptr};
    GfxVertexBuffer* buffers[] = {b};
    // The draw's parts are the surfaces, the room, the buffers, the matrices, the number of
    // instances and the number of surfaces. The null matrices select the transforms left by Place.
    ZBufferRender({list, nullptr, buffers, nullptr, 1, 1});
    r->EndFrame();
    const std::vector<float> z = ReadFloatTarget(r->zbuffertex);
    ASSERT_EQ(z.size(), static_cast<size_t>(kW * kH));
    // Depth is linear between the planes at 0.3 and 500: a wall at 50 gives 49.7 / 499.7 = 0.0995
    // and one at 200 gives 0.3996. The hyperbolic depth of an ordinary z-buffer would be close to
    // 1 for both.
    EXPECT_NEAR(z[(kH / 2) * kW + kW / 2], (depth - 0.3f) / 499.7f, 2e-4f) << depth;
    EXPECT_EQ(z[0], 0.0f) << "outside the quad the frame's clear";
    // The target is read with the frame ended, so a new one is opened here for the next pass of
    // the loop and, after the last, for the check below it.
    r->BeginFrame();
  }
  // A mesh without textures writes nothing.
  s_Seen.clear();
  MeshSurface* list[] = {bare, nullptr};
  GfxVertexBuffer* buffers[] = {b};
  ZBufferRender({list, nullptr, buffers, nullptr, 1, 1});
  EXPECT_TRUE(s_Seen.empty());
  r->EndFrame();
}

TEST_F(ShadowPassTest, EachInstancesNormalLandsInTheNormalBufferTurnedByItsRotation) {
  RenderClass* r = GetRender();
  g_useao = 1;
  MeshSurface* s = Square("wall", 1);
  GfxVertexBuffer* b = Buffer(s, 3);
  const float xs[3] = {-4, 0, 4};
  const float headings[3] = {0, 60, 150};
  float matrices[48], rotations[48];
  for (int k = 0; k < 3; ++k) {
    // The placement holds no rotation: the squares stay facing the eye, and only their normals are
    // turned, through the separate rotations array. That keeps all three in view whatever their
    // heading.
    const D3DXMATRIX m = PlacedAt(xs[k], 0, 12);
    std::memcpy(&matrices[k * 16], m.Floats(), sizeof m);
    D3DXMATRIX rot;
    D3DXMatrixRotationY(&rot, headings[k] * 0.017453292f);
    std::memcpy(&rotations[k * 16], rot.Floats(), sizeof rot);
  }
  r->BeginFrame();
  MeshSurface* list[] = {s, nullptr};
  GfxVertexBuffer* buffers[] = {b};
  GetRender()->SetRenderState(kGfxRsCullMode, kGfxCullNone);
  NormalMapRender({list, nullptr, buffers, matrices, 3, 1}, rotations);
  r->EndFrame();
  const std::vector<uint8_t> n = ReadColourTarget(r->pNormalMapBuffer);
  ASSERT_EQ(n.size(), static_cast<size_t>(kW * kH * 4));
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    D3DXVECTOR3 normal = {0, 0, -1}, turned;
    D3DXMATRIX rot;
    D3DXMatrixRotationY(&rot, headings[k] * 0.017453292f);
    D3DXVec3TransformNormal(&turned, &normal, &rot);
    // The instance's middle on the screen.
    D3DXVECTOR3 centre = {0, 0, 0}, clip;
    D3DXMATRIX m;
    std::memcpy(m.Floats(), &matrices[k * 16], sizeof m);
    D3DXVec3TransformCoord(&clip, &centre, &m);
    const int x = static_cast<int>((clip.x * 0.5f + 0.5f) * kW), y = static_cast<int>((0.5f - clip.y * 0.5f) * kH);
    const uint8_t* p = &n[(static_cast<size_t>(y) * kW + x) * 4];
    // A normal is stored as n * 0.5 + 0.5 in red, green and blue for x, y and z. At heading 60,
    // (0, 0, -1) becomes (-0.866, 0, -0.5), which is about 17, 127.5 and 64.
    EXPECT_NEAR(p[2], (turned.x * 0.5f + 0.5f) * 255, 2.5f);
    EXPECT_NEAR(p[1], (turned.y * 0.5f + 0.5f) * 255, 2.5f);
    EXPECT_NEAR(p[0], (turned.z * 0.5f + 0.5f) * 255, 2.5f);
  }
  g_useao = 0;
}

TEST_F(ShadowPassTest, GlowIsTheColourTimesTheGlowMapAndBlackWithoutOne) {
  RenderClass* r = GetRender();
  ASSERT_NE(r->g_pTexBloomScreen.surface, nullptr);
  RoomRecord* room = Room();
  MeshSurface* glowing = Square("lamp", 1, -2.5f);
  MeshSurface* dull = Square("wall", 1, 2.5f);
  // The colour is (255, 128, 64) and the glow map 128 / 255, about half, so the product is near
  // (128, 64, 32).
  glowing->deviceTextures[0] = dull->deviceTextures[0] = Solid(0xFFFF8040);
  glowing->deviceTextures[3] = Solid(0xFF808080);
  MeshSurface* list[] = {glowing, dull, nullptr};
  GfxVertexBuffer* buffers[] = {Buffer(glowing, 1), Buffer(dull, 1)};
  g_UseBloom = 1;  // the frame clears the glow target (and its depth) only then
  r->BeginFrame();
  Place(0, 0, 8);
  GlowRender({list, room, buffers, nullptr, 1, 2});
  r->EndFrame();
  ASSERT_EQ(s_Seen.size(), 2u);
  EXPECT_EQ(s_Seen[0].pixelShader, "Glow_PS");
  // A surface without a glow map gets the static black texture bound in its place, which makes the
  // product 0 instead of sampling whatever was bound before.
  EXPECT_EQ(s_Seen[1].stage1, r->m_StaticTextures[kStaticBlack]->texture);
  const std::vector<uint8_t> g = ReadColourTarget(r->g_pTexBloomScreen);
  // The glow target has its own size, so pixels are worked out from its description and not from
  // kW and kH.
  const int w = r->g_pTexBloomScreen.desc.width, h = r->g_pTexBloomScreen.desc.height;
  auto at = [&](float worldX) {
    D3DXMATRIX m = PlacedAt(worldX, 0, 8);
    D3DXVECTOR3 c = {0, 0, 0}, clip;
    D3DXVec3TransformCoord(&clip, &c, &m);
    const int x = static_cast<int>((clip.x * 0.5f + 0.5f) * w), y = static_cast<int>((0.5f - clip.y * 0.5f) * h);
    return &g[(static_cast<size_t>(y) * w + x) * 4];
  };
  const uint8_t* lit = at(-2.5f);
  EXPECT_NEAR(lit[2], 128, 2);
  EXPECT_NEAR(lit[1], 64, 2);
  EXPECT_NEAR(lit[0], 32, 2);
  const uint8_t* dark = at(2.5f);
  EXPECT_LE(dark[0] + dark[1] + dark[2], 2);
}

TEST_F(ShadowPassTest, TheGlowShaderGoesByTheMaterialKindAndThePrefixInTheObjectStage) {
  RenderClass* r = GetRender();
  MeshSurface* s = Square("wall", 1);
  GfxVertexBuffer* buffers[] = {Buffer(s, 1)};
  MeshSurface* list[] = {s, nullptr};
  SurfaceMaterial material{};
  s->material = &material;
  r->BeginFrame();
  Place(0, 0, 8);
  struct Case {
    int kind;
    const char* shader;
  } cases[] = {{7, "ForceField_PS"}, {4, "GlowNone_PS"}, {5, "GlowNone_PS"}, {-1, "GlowNone_PS"}};
  for (const Case& c : cases) {
    material.SpecialShader = c.kind;
    s_Seen.clear();
    GlowRender({list, nullptr, buffers, nullptr, 1, 1});
    ASSERT_EQ(s_Seen.size(), 1u) << c.kind;
    // Kind 7 takes its shader from the material shaders' registry entry, so the expected name is
    // looked up there and the table's string is not used.
    if (c.kind == 7) {
      ShaderEntry* e = ShaderRegistry::Entry(GetMaterialShaders()->ShaderIndex);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(s_Seen[0].pixelShader, e->pixelName);
      EXPECT_NE(s_Seen[0].pixelShader, "Glow_PS");
    } else {
      // The wall has no glow map: the black glow shader, without the texture reads.
      EXPECT_EQ(s_Seen[0].pixelShader, c.shader) << c.kind;
    }
  }
  // "pa00_" in the object stage: the translucent states of the prefix rule.
  s->material = nullptr;
  std::snprintf(s->name, sizeof s->name, "pa00_Glass");
  g_RenderPassMode = 2;
  s_Seen.clear();
  GlowRender({list, nullptr, buffers, nullptr, 1, 1});
  ASSERT_EQ(s_Seen.size(), 1u);
  EXPECT_EQ(s_Seen[0].alphaBlend, 1u);
  EXPECT_EQ(s_Seen[0].zWrite, 0u);
  g_RenderPassMode = 0;
  r->EndFrame();
}

TEST_F(ShadowPassTest, TheScreenShadowPassPicksItsModeAndSkipsWhatCastsNoShadow) {
  RenderClass* r = GetRender();
  RoomRecord* room = Room();
  MeshSurface* a = Square("wall", 1);
  MeshSurface* b = Square("PA10_Glass", 1);
  MeshSurface* c = Square("window", 1);
  MeshSurface* d = Square("grate", 1);
  MeshSurface* e = Square("bare", 1, 0, false);
  GfxVertexBuffer* buf = Buffer(a, 1);
  // Surfaces and buffers run in parallel by index. The same square geometry serves for all five,
  // so one buffer is enough.
  MeshSurface* list[] = {a, b, c, d, e, nullptr};
  GfxVertexBuffer* buffers[] = {buf, buf, buf, buf, buf};
  r->BeginFrame();
  Place(0, 0, 8);
  // Models in the object stage: the white mode whatever the flag.
  g_RenderPassMode = 2;
  RenderShadowFS({list, nullptr, buffers, nullptr, 1, 5}, 0);
  ASSERT_EQ(s_Seen.size(), 3u) << "\"PA10_\" and the mesh without textures are left out";
  EXPECT_EQ(s_Seen[0].pixelShader, "JustWhite_PS");
  EXPECT_EQ(s_Seen[0].stage0, m_White->texture);
  // Rooms (their surfaces carry device textures): render mode 3 writes nothing, mode 5 is
  // alpha-tested at 30; the shadow mode, its sense of y by the pass mode.
  for (MeshSurface* m : {a, b, c, d}) m->deviceTextures[0] = m_White->texture;
  // The render modes are indexed by the surface's place in the list: 2 is the window and 3 the
  // grate. With the glass and the bare mesh left out too, the wall and the grate remain, in that
  // order, as the two draws.
  room->SurfaceRenderMode[2] = 3;
  room->SurfaceRenderMode[3] = 5;
  for (int mode : {0, 1}) {
    g_RenderPassMode = mode;
    s_Seen.clear();
    RenderShadowFS({list, room, buffers, nullptr, 1, 5}, 0);
    ASSERT_EQ(s_Seen.size(), 2u) << "mode 3, \"PA10_\" and the bare one write nothing";
    for (const Seen& seen : s_Seen) {
      EXPECT_EQ(seen.pixelShader, "Shadowed_PS");
      // The factor in vertex constant 93 flips y between the pass modes, -1 in mode 0 and 1 in
      // mode 1.
      EXPECT_EQ(seen.sfactor, mode == 0 ? -1.0f : 1.0f);
      // In the shadow mode stage 0 carries the light's map, whereas the white mode binds the white
      // texture there.
      EXPECT_EQ(seen.stage0, r->ShadowMap.texture);
    }
    EXPECT_EQ(s_Seen[0].alphaTest, 0u);
    EXPECT_EQ(s_Seen[1].alphaTest, 1u);
    EXPECT_EQ(s_Seen[1].alphaRef, 30u);
    EXPECT_EQ(s_Seen[1].alphaFunc, static_cast<uint32_t>(kGfxCmpGreater));
  }
  // The white flag asks for the white mode outside the object stage too.
  s_Seen.clear();
  RenderShadowFS({list, room, buffers, nullptr, 1, 5}, 1);
  ASSERT_EQ(s_Seen.size(), 2u);
  EXPECT_EQ(s_Seen[0].pixelShader, "JustWhite_PS");
  g_RenderPassMode = 0;
  r->EndFrame();
}

TEST_F(ShadowPassTest, AReceiverInsideTheMapIsShadedAndOneOutsideItsWindowStaysLit) {
  RenderClass* r = GetRender();
  RoomRecord* room = Room();
  // The light's clip space is the receivers' own space: one square inside the window, one
  // beyond it; the map holds depth 0 everywhere, in front of both.
  MeshSurface* inside = Square("floor", 0.5f, 0.0f);
  MeshSurface* outside = Square("floor", 0.5f, 3.5f);
  inside->deviceTextures[0] = outside->deviceTextures[0] = m_White->texture;
  // The vertices must be moved before Buffer is called below, because it copies them. Depth 0.5
  // lies behind the 0 that the map is cleared to, so both squares would count as shadowed if the
  // map reached them.
  for (MeshSurface* m : {inside, outside})
    for (int v = 0; v < 6; ++v) m->vertices[v].position[2] = 0.5f;
  GfxVertexBuffer* buffers[] = {Buffer(inside, 1)};
  GfxVertexBuffer* outBuffers[] = {Buffer(outside, 1)};
  g_RenderShadow = 4;
  r->BeginFrame();
  r->ShadowMap.Begin(0);
  GfxClear(kGfxClearTarget | kGfxClearZBuffer, 0, 1.0f, 0);
  r->ShadowMap.End();
  g_RenderPassMode = 1;
  // The second square's vertices are centred on x 3.5, so it is placed at 2 - 3.5 = -1.5 to appear
  // at 2. In the light's space it stays at 3.5, which the bias turns into a texture coordinate
  // near 2.25, well outside 0..1.
  const D3DXMATRIX left = PlacedAt(-2, 0, 8), right = PlacedAt(2 - 3.5f, 0, 8);
  MeshSurface* one[] = {inside, nullptr};
  RenderShadowFS({one, room, buffers, left.Floats(), 1, 1}, 0);
  one[0] = outside;
  RenderShadowFS({one, room, outBuffers, right.Floats(), 1, 1}, 0);
  r->EndFrame();
  g_RenderPassMode = 0;
  const std::vector<uint8_t> fs = ReadColourTarget(r->ShadowMapFS);
  auto at = [&](const D3DXMATRIX& m, float x0) {
    D3DXVECTOR3 c = {x0, 0, 0.5f}, clip;
    D3DXVec3TransformCoord(&clip, &c, &m);
    const int x = static_cast<int>((clip.x * 0.5f + 0.5f) * kW), y = static_cast<int>((0.5f - clip.y * 0.5f) * kH);
    return fs[(static_cast<size_t>(y) * kW + x) * 4 + 2];
  };
  EXPECT_NEAR(at(left, 0.0f), 140, 3) << "shaded";
  EXPECT_NEAR(at(right, 3.5f), 255, 2) << "lit: the border is white";
}

// ---- The plain surface draw ----

TEST_F(ShadowPassTest, PlainSurfacesAreWhiteTexturedInMode0AndPlainWhiteOtherwise) {
  RenderClass* r = GetRender();
  MeshSurface* textured = Square("t", 1);
  MeshSurface* coloured = Square("c", 1, 0, false);
  // Here the colours are rounded, 127.5 to 128 and 63.75 to 64, unlike the shadow map's draw,
  // which cuts them off.
  coloured->colour[0] = 0.5f, coloured->colour[1] = 0.25f, coloured->colour[2] = 1.0f;
  r->BeginFrame();
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    MeshSurface* list[] = {textured, nullptr};
    s_Seen.clear();
    RenderSurfacesPlain(list, 0, 0, 10, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, mode);
    ASSERT_EQ(s_Seen.size(), 1u);
    EXPECT_EQ(s_Seen[0].stage0, mode == 0 ? m_White->texture : nullptr);
    EXPECT_EQ(s_Seen[0].pixelShader, "");
    for (uint32_t c : PooledColours(6)) EXPECT_EQ(c, 0xFFFFFFFFu);
    list[0] = coloured;
    RenderSurfacesPlain(list, 0, 0, 10, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, mode);
    for (uint32_t c : PooledColours(6)) EXPECT_EQ(c, 0xFF8040FFu);  // rounded: (128, 64, 255)
  }
  // The draw leaves depth testing and writing off, so whatever is drawn next has to set its own
  // states.
  EXPECT_EQ(GfxGetRenderState(kGfxRsZEnable), 0u);
  EXPECT_EQ(GfxGetRenderState(kGfxRsZWriteEnable), 0u);
  EXPECT_EQ(g_ModelPassTriangles, 2);
  // A surface of 5,000 triangles is refused by the pool and left out.
  MeshSurface* big = NewTriangles(5000);
  m_Meshes.push_back(big);
  MeshSurface* list[] = {big, nullptr};
  s_Seen.clear();
  RenderSurfacesPlain(list, 0, 0, 10, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1);
  EXPECT_TRUE(s_Seen.empty());
  r->EndFrame();
}

TEST_F(ShadowPassTest, ThePlainDrawsThreeWorldMatrices) {
  const float x = 2, y = 3, z = -4, p = 10, h = 40, b = -25, sx = 1.5f, sy = 2, sz = 0.5f;
  const float ox = 0.5f, oy = -1, oz = 2, vp = 5, vh = -30, vb = 3;
  ObjectRecord* o = Object(kSlot, 0, 0, 0);
  MeshSurface* list[] = {Square("t", 1), nullptr};
  GetRender()->BeginFrame();
  // Mode 1 is decided first, then the object stage, where the rotation order depends on the
  // object's type and the scale is not used. In the last case the scale comes after the move and
  // acts on it as well: x becomes 2 * 1.5 * 6 = 18.
  struct Case {
    const char* what;
    int mode, passMode, type;
    M4 expected;
  } cases[] = {
      {"mode 1", 1, 0, kSlot,
       Mul(Mul(Mul(Mul(ScaleM(sx, -sy, sz), Translate(x, -y, z)), Rot('y', h)), Rot('x', -p)), Rot('z', b))},
      {"object stage, object type", 0, 2, 40,
       Mul(Mul(Mul(Mul(Mul(Mul(Mul(Rot('y', h), Rot('x', -p)), Rot('z', b)), Translate(-x, y, -z)),
                       Translate(ox, -oy, oz)),
                   Rot('y', vh)),
               Rot('x', -vp)),
           Rot('z', vb))},
      {"object stage, prop model", 0, 2, kSlot,
       Mul(Mul(Mul(Mul(Mul(Mul(Mul(Rot('z', b), Rot('x', p)), Rot('y', h)), Translate(-x, y, -z)),
                       Translate(ox, -oy, oz)),
                   Rot('y', vh)),
               Rot('x', -vp)),
           Rot('z', vb))},
      {"otherwise", 0, 0, kSlot,
       Mul(Mul(Mul(Mul(Rot('z', b), Rot('y', h)), Rot('x', -p)), Translate(x, y, z)), ScaleM(sx * 6, sy * 6, sz * 6))},
  };
  for (const Case& c : cases) {
    o->type = c.type;
    g_ObjManager.SetCurrent(0, IndexOf(o));
    g_RenderPassMode = c.passMode;
    RenderSurfacesPlain(list, x, y, z, p, h, b, sx, sy, sz, ox, oy, oz, vp, vh, vb, c.mode);
    D3DXMATRIX world;
    // The matrix is read back from the device, where the draw leaves it in WORLD.
    GfxGetTransform(kGfxTsWorld, world.Floats());
    ExpectNear(world, c.expected, 1e-4f, c.what);
  }
  g_RenderPassMode = 0;
  GetRender()->EndFrame();
}

// ---- The full-screen quad and the shadow-add pass ----

namespace {

std::vector<uint8_t> Capture() {
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  EXPECT_TRUE(GfxCaptureFrame(&rgb, &w, &h));
  return rgb;
}
// Counts colour bytes, not pixels, that differ by more than 2, a margin for rounding. Pictures of
// different size give -1, which can never pass for a match.
int Differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return -1;
  int n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])) > 2;
  return n;
}

}  // namespace

// A picture of a different colour at every pixel, the size of the back buffer.
class QuadTest : public ::testing::TestWithParam<std::pair<int, int>> {
protected:
  void SetUp() override {
    m_OldWorkDir = WorkDir;
    WorkDir = vmtest::SourceDir();
    g_UseShader = 1;
    g_PixelShaderVersion = 0x200;
    // Set before the device starts, since these tests do not call InitShadowMaps themselves and
    // the shadow-add test needs its screen target to exist.
    g_RenderShadow = 4;
    const auto [w, h] = GetParam();
    ASSERT_TRUE(vmtest::StartGameWindowAndDevice(w, h));
    m_W = w, m_H = h;
    ASSERT_EQ(GfxCreateTexture(w, h, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &m_Pattern), kGfxOk);
    GfxLockedRect r{};
    ASSERT_EQ(GfxLockRect(m_Pattern, 0, &r, nullptr, 0), kGfxOk);
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = static_cast<uint8_t*>(r.bits) + y * r.pitch + x * 4;
        for (int c = 0; c < 3; ++c) {
          // A fixed seed gives the same picture on every run. Neighbouring texels come out
          // unrelated, so a quad off by a fraction of a pixel would blend them and show up at
          // once. The top byte is taken because the low bits of such a generator repeat quickly.
          seed = seed * 1664525u + 1013904223u;
          p[c] = static_cast<uint8_t>(seed >> 24);
        }
        p[3] = 255;
      }
    GfxUnlockRect(m_Pattern, 0);
  }
  void TearDown() override {
    GfxReleaseTexture(m_Pattern);
    g_RenderShadow = 0;
    vmtest::StopGameWindowAndDevice();
    WorkDir = m_OldWorkDir;
  }
  // The pattern texel for texel over the back buffer.
  void DrawPattern() {
    GfxClear(kGfxClearTarget | kGfxClearZBuffer, 0xFF000000u, 1.0f, 0);
    ShaderSetShaders(nullptr, nullptr);
    GfxSetTexture(0, m_Pattern);
    GetRender()->DrawFullScreenQuad();
  }
  int m_W = 0, m_H = 0;
  GfxTexture* m_Pattern = nullptr;
  std::string m_OldWorkDir;
};

TEST_P(QuadTest, TheSceneCopyDrawnBackThroughTheQuadEqualsItself) {
  RenderClass* r = GetRender();
  r->BeginFrame();
  DrawPattern();
  r->EndFrame();
  const std::vector<uint8_t> before = Capture();
  ASSERT_EQ(before.size(), static_cast<size_t>(m_W * m_H * 3));
  r->BeginFrame();
  DrawPattern();
  r->CopyBackBufferToScene();
  // Blackens the back buffer after the copy, so the picture can only come back through the copied
  // scene.
  GfxClear(kGfxClearTarget, 0xFF000000u, 1.0f, 0);
  GfxSetTexture(0, r->g_pTexScene.texture);
  r->DrawFullScreenQuad();
  r->EndFrame();
  const std::vector<uint8_t> after = Capture();
  EXPECT_EQ(Differing(after, before), 0);
}

TEST_P(QuadTest, TheCornerQuadCoversTheLowerLeftQuarter) {
  RenderClass* r = GetRender();
  r->BeginFrame();
  GfxClear(kGfxClearTarget, 0xFF000000u, 1.0f, 0);
  ShaderSetShaders(nullptr, nullptr);
  GfxSetTexture(0, r->m_StaticTextures[kStaticWhite] ? r->m_StaticTextures[kStaticWhite]->texture : nullptr);
  r->DrawFullScreenQuadCorner();
  r->EndFrame();
  const std::vector<uint8_t> p = Capture();
  int wrong = 0;
  for (int y = 0; y < m_H; ++y)
    for (int x = 0; x < m_W; ++x) {
      // A quarter of the width and of the height, so a sixteenth of the area: at 1024 x 768 that
      // is x below 256 and y from 576.
      const bool inside = x < m_W / 4 && y >= m_H - m_H / 4;
      // A pixel on either side of the border is left out, because 1023 / 4 is 255.75 and the
      // border then falls inside a pixel.
      const bool edge = std::abs(x - m_W / 4) <= 1 || std::abs(y - (m_H - m_H / 4)) <= 1;
      if (edge) continue;
      const uint8_t v = p[(static_cast<size_t>(y) * m_W + x) * 3];
      wrong += inside ? v < 253 : v > 2;
    }
  EXPECT_EQ(wrong, 0);
}

TEST_P(QuadTest, AGreyPatchOfTheShadowTermDarkensExactlyThatPatch) {
  RenderClass* r = GetRender();
  ASSERT_NE(r->ShadowMapFS.surface, nullptr);
  GfxTexture* grey = vmtest::SolidTexture(0xFF808080);
  auto frame = [&] {
    r->BeginFrame();
    r->ShadowMapFS.Begin(0);
    // White in the shadow term leaves the picture alone, so only the grey corner drawn next can
    // darken anything.
    GfxClear(kGfxClearTarget, 0xFFFFFFFFu, 1.0f, 0);
    ShaderSetShaders(nullptr, nullptr);
    GfxSetTexture(0, grey);
    r->DrawFullScreenQuadCorner();
    r->ShadowMapFS.End();
    // After End the clears go to the back buffer again; C8 is a grey of 200. The pass multiplies
    // it by the shadow term: 200 * 128 / 255 is about 100 in the patch and 200 elsewhere.
    GfxClear(kGfxClearTarget, 0xFFC8C8C8u, 1.0f, 0);
    r->AddShadowPass();
    r->EndFrame();
    return Capture();
  };
  const std::vector<uint8_t> p = frame();
  int wrong = 0;
  for (int y = 0; y < m_H; ++y)
    for (int x = 0; x < m_W; ++x) {
      if (std::abs(x - m_W / 4) <= 1 || std::abs(y - (m_H - m_H / 4)) <= 1) continue;
      const bool patch = x < m_W / 4 && y >= m_H - m_H / 4;
      const int v = p[(static_cast<size_t>(y) * m_W + x) * 3];
      wrong += std::abs(v - (patch ? 100 : 200)) > 2;
    }
  EXPECT_EQ(wrong, 0);
  // Without shaders or without shadows the picture stays as drawn.
  for (int which = 0; which < 2; ++which) {
    // First shaders off, then shadows off. Either must make AddShadowPass do nothing, although the
    // term still holds its grey patch. Both are turned on again at the end of each round, so the
    // second switch is tried alone.
    if (which == 0) g_UseShader = 0; else g_RenderShadow = 0;
    const std::vector<uint8_t> q = frame();
    int changed = 0;
    for (size_t i = 0; i < q.size(); ++i) changed += std::abs(q[i] - 200) > 2;
    EXPECT_EQ(changed, 0) << which;
    g_UseShader = 1, g_RenderShadow = 4;
  }
  GfxReleaseTexture(grey);
}

// The second size is odd both ways, so halves and quarters of it are not whole pixels.
INSTANTIATE_TEST_SUITE_P(Sizes, QuadTest, ::testing::Values(std::make_pair(1024, 768), std::make_pair(1023, 767)));
