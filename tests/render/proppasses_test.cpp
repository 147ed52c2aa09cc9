// The model instance lists and the props pass driver, headless with shaders on: what the
// queue writes into the lists and the instanced buffers, the driver's draws as the device sees
// them at each draw call, and the pictures of lit, fogged and instanced props.
#include "render/instancelists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "anim/propmodels.h"
#include "anim/vorsk.h"
#include "platform/gfx/gfx.h"
#include "player/player.h"
#include "render/materialtags.h"
#include "render/render.h"
#include "render/roomrender.h"
#include "render/surfaceeffect.h"
#include "render/texturemanager.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "ui/ui.h"
#include "shell/window.h"
#include "support/gfxsupport.h"
#include "support/testsupport.h"
#include "world/lwoimport.h"
#include "world/objmanager.h"
#include "world/records.h"
#include "world/world.h"

// Every draw call of the program passes through here; while recording, the device's state at
// the draw is kept.
struct DrawRecord {
  uint32_t primitives;
  uint32_t alphaBlend, srcBlend, destBlend, zWrite, fog, cull;
  GfxTexture* stage0;
  float lightPos0[4];  // the vertex constant lightPos[0]
  float nl;            // the light pass
  float amb;           // the pixel constant amb
};
static bool s_Recording = false;
static std::vector<DrawRecord> s_Draws;
// Other test files of the program see every draw call through this (null: none).
void (*g_DrawObserver)(GfxPrimitiveType type, uint32_t start, uint32_t count) = nullptr;

extern "C" GfxResult __real__Z16GfxDrawPrimitive16GfxPrimitiveTypejj(GfxPrimitiveType, uint32_t, uint32_t);
extern "C" GfxResult __wrap__Z16GfxDrawPrimitive16GfxPrimitiveTypejj(GfxPrimitiveType type, uint32_t start,
                                                                      uint32_t count) {
  if (g_DrawObserver) g_DrawObserver(type, start, count);
  if (s_Recording) {
    DrawRecord r{};
    r.primitives = count;
    r.alphaBlend = GfxGetRenderState(kGfxRsAlphaBlendEnable);
    r.srcBlend = GfxGetRenderState(kGfxRsSrcBlend);
    r.destBlend = GfxGetRenderState(kGfxRsDestBlend);
    r.zWrite = GfxGetRenderState(kGfxRsZWriteEnable);
    r.fog = GfxGetRenderState(kGfxRsFogEnable);
    r.cull = GfxGetRenderState(kGfxRsCullMode);
    r.stage0 = GfxGetTexture(0);
    GfxGetVertexShaderConstantF(80, r.lightPos0, 1);
    float v[4];
    GfxGetVertexShaderConstantF(161, v, 1);
    r.nl = v[0];
    GfxGetPixelShaderConstantF(174, v, 1);
    r.amb = v[0];
    s_Draws.push_back(r);
  }
  return __real__Z16GfxDrawPrimitive16GfxPrimitiveTypejj(type, start, count);
}

namespace {

constexpr int kW = 160, kH = 120;
constexpr int kSlot = 120;  // the prop-model slot the tests queue into
constexpr uint32_t kBackground = 0xFF202040;

// One cube of half size h around the origin, 12 triangles with outward normals, every vertex
// white with texture coordinates (0.5, 0.5).
MeshSurface* NewCube(const char* name, float h) {
  static const float n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  auto* s = new MeshSurface();
  std::memset(s, 0, sizeof *s);
  std::snprintf(s->name, sizeof s->name, "%s", name);
  s->triangleCount = 12;
  s->vertexCount = 36;
  s->vertices = new Vertex[36];
  s->indices = new uint32_t[36];
  int v = 0;
  for (int f = 0; f < 6; ++f) {
    // Two axes across the face with a x b = n; the triangles turn clockwise seen from outside.
    const float a[3] = {n[f][1], n[f][2], n[f][0]};
    const float b[3] = {n[f][1] * a[2] - n[f][2] * a[1], n[f][2] * a[0] - n[f][0] * a[2],
                        n[f][0] * a[1] - n[f][1] * a[0]};
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int k : order) {
      Vertex& x = s->vertices[v];
      for (int c = 0; c < 3; ++c) {
        x.position[c] = h * (n[f][c] + corners[k][0] * a[c] + corners[k][1] * b[c]);
        x.normal[c] = n[f][c];
        x.basePosition[c] = x.position[c];
      }
      x.colour[0] = x.colour[1] = x.colour[2] = x.colour[3] = 255;
      x.uv[0] = x.uv[1] = 0.5f;
      x.uv[2] = 7.0f;
      s->indices[v] = static_cast<uint32_t>(v);
      ++v;
    }
  }
  s->material = nullptr;
  return s;
}

void DeleteCube(MeshSurface* s) {
  delete[] s->vertices;
  delete[] s->indices;
  s->vertices = nullptr;
  s->indices = nullptr;
  delete s;
}

LightRecord Light(float x, float y, float z, float radius, int r, int g, int b, int type = 0) {
  LightRecord l{};
  l.x = x;
  l.y = y;
  l.z = z;
  l.radius = radius;
  l.colour[0] = static_cast<int16_t>(r);
  l.colour[1] = static_cast<int16_t>(g);
  l.colour[2] = static_cast<int16_t>(b);
  l.type = type;
  l.state = 1;
  return l;
}

void SetLights(LightRecord* table, const std::vector<LightRecord>& lights) {
  for (size_t i = 0; i < lights.size(); ++i) table[i] = lights[i];
  table[lights.size()] = LightRecord{};
  table[lights.size()].radius = -1.0f;
}

class PropPassTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    const std::string oldWorkDir = WorkDir;
    WorkDir = vmtest::SourceDir();
    g_UseShader = 1;
    g_PixelShaderVersion = 0x200;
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
    ClearModelRenderLists();
    g_PropBatchSize = 20;
    g_UseShader = 1;
    g_UseBloom = 0;
    g_softp = 0;
    g_UseDepthBlur = 0;
    g_useao = 0;
    g_RenderShadow = 0;
    g_RedAmbient = g_GreenAmbient = g_BlueAmbient = 50;
    m_OldFog = g_Fog;
    g_Fog.type = 0;
    g_Viewer.m_Position[0] = g_Viewer.m_Position[1] = g_Viewer.m_Position[2] = 0.0f;
    g_Viewer.m_CutsceneMode = 1;
    g_Viewer.m_ViewAngles[0] = g_Viewer.m_ViewAngles[1] = 0.0f;
    SetLights(g_DynamicLights, {});
    SetLights(g_StaticLights, {});
    g_ObjManager.SetCurrent(0, -1);
    m_White = GetRender()->m_StaticTextures[kStaticWhite];
    ASSERT_NE(m_White, nullptr);
    ASSERT_NE(m_White->texture, nullptr);
    s_Draws.clear();
  }
  void TearDown() override {
    s_Recording = false;
    ClearModelRenderLists();
    g_ObjManager.RemoveObject(-1, 0);
    g_ObjManager.SetCurrent(0, -1);
    for (MeshSurface* s : m_Surfaces) DeleteCube(s);
    for (GfxVertexBuffer*& b : m_Buffers)
      if (b) GfxReleaseVertexBuffer(b), b = nullptr;
    g_Fog = m_OldFog;
    g_PropBatchSize = 20;
    WorkDir = m_OldWorkDir;
  }

  // A model of cubes (null-ended list) textured white; textures[0] is the colour map.
  MeshSurface** Model(const std::vector<const char*>& names, float h = 1.0f) {
    m_List.clear();
    for (const char* name : names) {
      MeshSurface* s = NewCube(name, h);
      s->textures[0] = m_White->slotNumber;
      m_Surfaces.push_back(s);
      m_List.push_back(s);
    }
    m_List.push_back(nullptr);
    return m_List.data();
  }
  // An object of the test slot at actor position (x, y, z); it becomes current.
  ObjectRecord* Object(float x, float y, float z, int type = kSlot) {
    const int index = g_ObjManager.AddObject(0, type, x, y, z, -1, 0);
    EXPECT_GE(index, 0);
    ObjectRecord* o = g_ObjManager.Record(index);
    o->type = type;
    if (o->view) {
      o->view->m_Position[0] = x;
      o->view->m_Position[1] = y;
      o->view->m_Position[2] = z;
    }
    return o;
  }
  // The scene's perspective, as the rooms leave it before the objects are queued.
  static void Perspective() { GetRender()->SetPerspectiveProjection(0.3f, 500.0f, true); }
  // Queues an instance of the object at its actor position, in world units.
  void Queue(ObjectRecord* o, MeshSurface** model, float heading = 0.0f, bool buffers = true) {
    Perspective();
    const int index = static_cast<int>(o - g_ObjManager.Record(0));
    g_ObjManager.SetCurrent(0, index);
    const float s = 1.0f / g_WorldScale;
    const float* p = o->view->m_Position;
    QueueModelInstance(o, model, p[0], p[1], p[2], 0.0f, heading, 0.0f, s, s, s, 255, 255, 255,
                       buffers ? m_Buffers : nullptr);
  }
  // One frame of the queued instances over the background colour, read back.
  std::vector<uint8_t> Frame() {
    RenderClass* render = GetRender();
    render->BeginFrame();
    GfxClear(kGfxClearTarget | kGfxClearZBuffer, kBackground, 1.0f, 0);
    g_RenderPassMode = 2;
    RenderAnimatedPropPasses();
    g_RenderPassMode = 0;
    render->EndFrame();
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    EXPECT_TRUE(GfxCaptureFrame(&rgb, &w, &h));
    return rgb;
  }
  static const uint8_t* Pixel(const std::vector<uint8_t>& rgb, int x, int y) {
    return &rgb[(static_cast<size_t>(y) * kW + x) * 3];
  }
  static int Brightness(const std::vector<uint8_t>& rgb, int x, int y) {
    const uint8_t* p = Pixel(rgb, x, y);
    return p[0] + p[1] + p[2];
  }
  static bool IsBackground(const std::vector<uint8_t>& rgb, int x, int y) {
    const uint8_t* p = Pixel(rgb, x, y);
    return std::abs(p[0] - 0x20) <= 2 && std::abs(p[1] - 0x20) <= 2 && std::abs(p[2] - 0x40) <= 2;
  }
  // Screen position of a point at actor coordinates (x, y, z) seen from the origin (heading 0).
  static void Project(float x, float y, float z, int* sx, int* sy) {
    D3DXMATRIX projection;
    GfxGetTransform(kGfxTsProjection, projection.Floats());
    D3DXVECTOR3 v = {-x, y, -z};
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &v, &projection);
    *sx = static_cast<int>((out.x * 0.5f + 0.5f) * kW);
    *sy = static_cast<int>((0.5f - out.y * 0.5f) * kH);
  }

  TextureSlot* m_White = nullptr;
  std::vector<MeshSurface*> m_Surfaces;
  std::vector<MeshSurface*> m_List;
  GfxVertexBuffer* m_Buffers[kVorskBufferSurfaces] = {};
  FogRecord m_OldFog{};
  std::string m_OldWorkDir;
};

// ---- Instance lists ----

TEST_F(PropPassTest, ASecondInstanceAddsItsEntriesButNoSurfaces) {
  SetLights(g_StaticLights, {Light(0, 0, 10, 50, 200, 100, 50), Light(3, 0, 10, 50, 10, 20, 30)});
  MeshSurface** model = Model({"body", "lid"});
  ObjectRecord* a = Object(0, 0, -10);
  ObjectRecord* b = Object(-2, 0, -10);
  a->glowIntensity = 0.5f;
  a->glowSwitch = 1.0f;
  Queue(a, model);
  Queue(b, model);
  const ModelRenderList& l = g_ModelRenderLists[kSlot];
  EXPECT_EQ(l.InstanceCount(), 2);
  ASSERT_EQ(l.surfaces.size(), 2u);
  EXPECT_EQ(l.surfaces[0], model[0]);
  EXPECT_EQ(l.surfaces[1], model[1]);
  ASSERT_EQ(l.buffers.size(), 2u);
  EXPECT_EQ(l.buffers[0], m_Buffers[0]);
  EXPECT_NE(m_Buffers[1], nullptr);
  EXPECT_EQ(l.position.size(), 6u);
  EXPECT_FLOAT_EQ(l.position[3], -2.0f);
  EXPECT_EQ(l.angles.size(), 6u);
  EXPECT_EQ(l.viewers.size(), 6u);
  EXPECT_EQ(l.rotations.size(), 32u);
  ASSERT_EQ(l.highlights.size(), 2u);
  EXPECT_FLOAT_EQ(l.highlights[0], 0.5f);
  EXPECT_FLOAT_EQ(a->glowSwitch, 0.0f) << "the highlight request is taken back";
  // Eight light entries per instance: the two lights, then radius -1.
  ASSERT_EQ(l.lightSpheres.size(), 2u * 8 * 4);
  ASSERT_EQ(l.lightColours.size(), 2u * 8 * 3);
  for (int inst = 0; inst < 2; ++inst) {
    for (int k = 0; k < 8; ++k) {
      const float radius = l.lightSpheres[(inst * 8 + k) * 4 + 3];
      if (k < 2)
        EXPECT_FLOAT_EQ(radius, 50.0f) << inst << " " << k;
      else
        EXPECT_FLOAT_EQ(radius, -1.0f) << inst << " " << k;
    }
  }
  // The second instance (room x 2) is nearer the second light (room x 3): it comes first there.
  EXPECT_FLOAT_EQ(l.lightColours[8 * 3 + 0], 10.0f);
  EXPECT_FLOAT_EQ(l.lightColours[0], 200.0f);
}

TEST_F(PropPassTest, ASurfaceTooLargeForAVertexBufferIsLeftOutWithALogLine) {
  // 1,193,047 triangles x 20 copies x 3 vertices x 60 bytes is just over 4 GiB: in 32 bits it
  // wrapped to 1,904 bytes, which the copies then overran. 1,431,655,766 x 3 vertices wraps a
  // 32-bit vertex count to 2. Such surfaces are refused before any buffer is made or filled.
  vmtest::TempDir home;
  const std::string oldUserDir = UserDir;
  const uint32_t oldMakeLog = g_MakeLogFile;
  UserDir = home.path();
  g_MakeLogFile = 1;
  LogCloseFile();
  const struct {
    const char* what;
    int32_t triangles;
    bool oneCopyFits;  // the model renderer's own buffers (one copy) would take it
  } cases[] = {{"an instanced buffer over 4 GiB", 1193047, true},
               {"a vertex count over 32 bits", 1431655766, false},
               {"a buffer over 2 GiB", 11930465, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClearModelRenderLists();
    for (GfxVertexBuffer*& b : m_Buffers)
      if (b) GfxReleaseVertexBuffer(b), b = nullptr;
    MeshSurface** model = Model({"body", "huge"});
    model[1]->triangleCount = c.triangles;  // its arrays stay those of 12 triangles
    ObjectRecord* o = Object(0, 0, -10);
    Queue(o, model);
    const ModelRenderList& l = g_ModelRenderLists[kSlot];
    ASSERT_EQ(l.surfaces.size(), 1u);
    EXPECT_EQ(l.surfaces[0], model[0]);
    ASSERT_EQ(l.buffers.size(), 1u);
    EXPECT_NE(m_Buffers[0], nullptr);
    EXPECT_EQ(m_Buffers[1], nullptr);

    // The model renderer's slot buffers and its pooled vertex space refuse it the same way:
    // only the first surface's 12 triangles are drawn. (A surface whose single copy fits is
    // drawn there: its arrays here are too short for that.)
    if (c.oneCopyFits) {
      g_ObjManager.RemoveObject(-1, 0);
      continue;
    }
    for (bool slots : {true, false}) {
      GfxVertexBuffer* own[3] = {};
      RenderPropsRequest r{};
      r.surfaces = model;
      r.eye[2] = 0.0f;
      r.scale[0] = r.scale[1] = r.scale[2] = 1.0f;
      r.ids[0] = r.ids[1] = r.ids[2] = 255;
      r.bufferSlots = slots ? own : nullptr;
      Perspective();
      GetRender()->BeginFrame();
      g_ModelPassTriangles = 0;
      RenderAnimatedProps(r);
      GetRender()->EndFrame();
      EXPECT_EQ(g_ModelPassTriangles, 12) << slots;
      EXPECT_EQ(own[1], nullptr);
      for (GfxVertexBuffer* b : own)
        if (b) GfxReleaseVertexBuffer(b);
    }
    g_ObjManager.RemoveObject(-1, 0);
  }
  const std::string log = vmtest::ReadFile(LogFilePath());
  EXPECT_NE(log.find("The surface \"huge\" of 1193047 triangles does not fit a vertex buffer"), std::string::npos)
      << log;
  EXPECT_NE(log.find("of 1431655766 triangles does not fit"), std::string::npos) << log;
  LogCloseFile();
  g_MakeLogFile = oldMakeLog;
  UserDir = oldUserDir;
}

TEST_F(PropPassTest, WithoutABufferArrayTheListGetsNullBuffers) {
  MeshSurface** model = Model({"body", "lid"});
  ObjectRecord* a = Object(0, 0, -10);
  Queue(a, model, 0.0f, false);
  const ModelRenderList& l = g_ModelRenderLists[kSlot];
  ASSERT_EQ(l.buffers.size(), 2u);
  EXPECT_EQ(l.buffers[0], nullptr);
  EXPECT_EQ(l.buffers[1], nullptr);
  EXPECT_EQ(m_Buffers[0], nullptr);
}

TEST_F(PropPassTest, WithoutACurrentObjectSlotZeroHoldsAStaticLightThatIsNotMoved) {
  SetLights(g_StaticLights, {Light(5, 6, 7, 40, 1, 2, 3), Light(8, 9, 10, 30, 4, 5, 6, 9), Light(1, 1, 1, 20, 7, 8, 9)});
  // A light left in a later slot by an instance set up before.
  g_ModelLights[3] = Light(1, 2, 3, 99, 1, 1, 1);
  MeshSurface** model = Model({"body"});
  ObjectRecord carrier;
  carrier.type = kSlot;
  g_ObjManager.SetCurrent(0, -1);
  const float one[3] = {1, 1, 1};
  QueueModelInstance(&carrier, model, 4, 0, -10, 0, 30, 0, one[0], one[1], one[2], 255, 255, 255, nullptr);
  const ModelRenderList& l = g_ModelRenderLists[kSlot];
  ASSERT_EQ(l.lightSpheres.size(), 32u);
  // The first enabled light of type 9 ends the search, as it stands in the table.
  EXPECT_FLOAT_EQ(l.lightSpheres[0], 8.0f);
  EXPECT_FLOAT_EQ(l.lightSpheres[1], 9.0f);
  EXPECT_FLOAT_EQ(l.lightSpheres[2], 10.0f);
  EXPECT_FLOAT_EQ(l.lightSpheres[3], 30.0f);
  for (int k = 1; k < 8; ++k) EXPECT_FLOAT_EQ(l.lightSpheres[k * 4 + 3], -1.0f) << k;
  // No enabled light at all: the default light far away.
  ClearModelRenderLists();
  SetLights(g_StaticLights, {});
  QueueModelInstance(&carrier, model, 4, 0, -10, 0, 30, 0, 1, 1, 1, 255, 255, 255, nullptr);
  EXPECT_FLOAT_EQ(g_ModelRenderLists[kSlot].lightSpheres[0], 1000.0f);
  EXPECT_FLOAT_EQ(g_ModelRenderLists[kSlot].lightSpheres[1], -1000.0f);
  EXPECT_FLOAT_EQ(g_ModelRenderLists[kSlot].lightSpheres[3], 100000.0f);
}

TEST_F(PropPassTest, TwoDynamicLightsThenStaticsUpToEightSorted) {
  std::vector<LightRecord> dynamic, statics;
  for (int i = 0; i < 4; ++i) dynamic.push_back(Light(0, 0, 10.0f + i, 50, 100 + i, 0, 0, 1));
  for (int i = 0; i < 10; ++i) statics.push_back(Light(0, 0, 20.0f - i, 50, i, 0, 0, i == 7 ? 3 : 0));
  statics[2].state = 0;  // switched off: not offered
  SetLights(g_DynamicLights, dynamic);
  SetLights(g_StaticLights, statics);
  MeshSurface** model = Model({"body"});
  Queue(Object(0, 0, -10), model);
  const ModelRenderList& l = g_ModelRenderLists[kSlot];
  std::vector<int> reds;
  for (int k = 0; k < 8; ++k) reds.push_back(static_cast<int>(l.lightColours[k * 3]));
  // Taken: dynamic 0 and 1, statics 0, 1, 3, 4, 5, 6 (2 is off). Sorted: type 3 none taken
  // (static 7 is the ninth light), type 1 the dynamics, nearer first, then the statics by distance.
  EXPECT_EQ(reds, (std::vector<int>{100, 101, 6, 5, 4, 3, 1, 0}));
  float last = 0.0f;
  for (int k = 2; k < 8; ++k) {
    const float* p = &l.lightSpheres[k * 4];
    const float d = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    EXPECT_GE(d, last) << k;
    last = d;
  }
}

TEST_F(PropPassTest, ALightAndTheEyeInTheFrameOfAnInstanceAtHeading90) {
  SetLights(g_StaticLights, {Light(-10, 0, 12, 50, 255, 255, 255)});
  g_Viewer.m_Position[0] = 1.0f;
  g_Viewer.m_Position[1] = 2.0f;
  g_Viewer.m_Position[2] = 3.0f;
  MeshSurface** model = Model({"body"});
  ObjectRecord* o = Object(10, 0, -10);
  const int index = static_cast<int>(o - g_ObjManager.Record(0));
  g_ObjManager.SetCurrent(0, index);
  QueueModelInstance(o, model, 10, 0, -10, 0, 90, 0, 1, 1, 1, 255, 255, 255, nullptr);
  const ModelRenderList& l = g_ModelRenderLists[kSlot];
  // The light: (-x - lx, y + ly, -z - lz) = (0, 0, -2), turned about y by -90: x' = cos x +
  // sin z with the angle -90 gives (2, 0, 0).
  EXPECT_NEAR(l.lightSpheres[0], 2.0f, 1e-4);
  EXPECT_NEAR(l.lightSpheres[1], 0.0f, 1e-4);
  EXPECT_NEAR(l.lightSpheres[2], 0.0f, 1e-4);
  // The eye: (1 - 10, 2 - 0, 3 + 10) = (-9, 2, 13), turned about y by -90: (-13, 2, -9).
  EXPECT_NEAR(l.viewers[0], -13.0f, 1e-4);
  EXPECT_NEAR(l.viewers[1], 2.0f, 1e-4);
  EXPECT_NEAR(l.viewers[2], -9.0f, 1e-4);
}

TEST_F(PropPassTest, RotationCasesAgainstIndependentMatrices) {
  const float pitch = 20, heading = 35, bank = -50;
  auto axis = [](float x, float y, float z, float degrees) {
    D3DXMATRIX m;
    D3DXVECTOR3 a = {x, y, z};
    D3DXMatrixRotationAxis(&m, &a, degrees * 3.14159265358979f / 180.0f);
    return m;
  };
  auto product = [](std::initializer_list<D3DXMATRIX> ms) {
    D3DXMATRIX r;
    D3DXMatrixIdentity(&r);
    for (const D3DXMATRIX& m : ms) {
      D3DXMATRIX t;
      D3DXMatrixMultiply(&t, &r, &m);
      r = t;
    }
    return r;
  };
  const D3DXMATRIX X = axis(1, 0, 0, pitch), Xm = axis(1, 0, 0, -pitch), Y = axis(0, 1, 0, heading),
                   Z = axis(0, 0, 1, bank);
  // A body turned 90 degrees about y, as the physics stores it (rows of the column-vector basis).
  static float body[12] = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0};
  const struct {
    const char* name;
    int type, physics, special;
    bool hasBody;
    D3DXMATRIX rotation;  // the rotation output
    D3DXMATRIX model;     // the model's part of the world matrix
    int flag;
    int matrixOnly = 0;  // 1: a rotation without a body; 2: and an item turns the object by it
  } cases[] = {
      {"a physics rule", kSlot, 1, 0, false, product({X, Y, Z}), product({X, Y, Z}), 1},
      {"b special rule", kSlot, 0, 1, false, product({X, Z, Y}), product({X, Z, Y}), 1},
      {"c object type", 50, 0, 0, false, product({Y, Xm, Z}), product({Y, Xm, Z}), 0},
      {"d prop", kSlot, 0, 0, false, product({Z, X, Y}), product({Z, X, Y}), 0},
      {"d prop with a body", kSlot, 0, 0, true, product({Z, X, Y}), axis(0, 1, 0, 90), 0},
      {"d prop with a stale rotation", kSlot, 0, 0, false, product({Z, X, Y}), product({Z, X, Y}), 0, 1},
      {"d prop turned by an item", kSlot, 0, 0, false, product({Z, X, Y}), axis(0, 1, 0, 90), 0, 2},
  };
  for (const auto& c : cases) {
    ObjectRecord* o = Object(0, 0, -10, c.type);
    o->m_PhysicsRotation = c.physics;
    o->m_SpecialRotation = c.special;
    o->HasBody = c.hasBody ? 1 : 0;
    o->m_RotationMatrix = c.hasBody || c.matrixOnly ? body : nullptr;
    o->m_ItemTurned = c.matrixOnly == 2 ? 1 : 0;
    g_ObjManager.SetCurrent(0, static_cast<int>(o - g_ObjManager.Record(0)));
    const float scale[3] = {1.0f / g_WorldScale, 1.0f / g_WorldScale, 1.0f / g_WorldScale};
    D3DXMATRIX world, rotation;
    SetupInstanceTransform(0, 0, -10, bank, heading, pitch, scale, &world, &rotation);
    o->m_RotationMatrix = nullptr;
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(rotation.m[r][k], c.rotation.m[r][k], 1e-5) << c.name << r << k;
    // The viewer stands at the origin with no view angles: the world matrix is the model's
    // rotation and the translation (0, 0, 10).
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(world.m[r][k], c.model.m[r][k], 1e-5) << c.name << r << k;
    EXPECT_NEAR(world.m[3][2], 10.0f, 1e-5) << c.name;
    EXPECT_EQ(g_InstancePlacement.flag, c.flag) << c.name;
    g_ObjManager.RemoveObject(-1, 0);
  }
}

TEST_F(PropPassTest, ADyingViewersRollTurnsTheInstanceAboutTheViewAxis) {
  // The instance's world matrix ends with the view's roll about z, the same turn the rooms
  // and the shot trails take: a point of the model lands where the unrolled matrix puts it,
  // turned about the view axis by the roll.
  ObjectRecord* o = Object(3, 2, -10);
  g_ObjManager.SetCurrent(0, static_cast<int>(o - g_ObjManager.Record(0)));
  const float scale[3] = {1.0f, 1.0f, 1.0f};
  const ActorRecord saved = g_Viewer;
  g_Viewer.m_Action = 101;
  g_Viewer.m_SwayPhase = 0.0f;
  g_Viewer.m_DeathAmount = 0.0f;
  D3DXMATRIX level, rolled, rotation;
  SetupInstanceTransform(3, 2, -10, 0, 30, 0, scale, &level, &rotation);
  g_Viewer.m_DeathAmount = 20.0f;  // (1 - life) x 20 when the life has run out
  SetupInstanceTransform(3, 2, -10, 0, 30, 0, scale, &rolled, &rotation);
  g_Viewer = saved;
  D3DXMATRIX roll, want;
  D3DXMatrixRotationZ(&roll, 20.0f * 3.14159265358979f / 180.0f);
  D3DXMatrixMultiply(&want, &level, &roll);
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(rolled.m[r][k], want.m[r][k], 1e-4) << r << k;
  // The model's origin, off the view axis, really moves.
  EXPECT_GT(std::fabs(rolled.m[3][0] - level.m[3][0]), 0.1f);
  g_ObjManager.RemoveObject(-1, 0);
}

TEST_F(PropPassTest, TheInstancedBufferHoldsTwentyCopiesFilledOnce) {
  MeshSurface** model = Model({"body"});
  ObjectRecord* o = Object(0, 0, -10);
  const int index = static_cast<int>(o - g_ObjManager.Record(0));
  g_ObjManager.SetCurrent(0, index);
  QueueModelInstance(o, model, 0, 0, -10, 0, 0, 0, 1, 1, 1, 300, 128, -5, m_Buffers);
  GfxVertexBuffer* buffer = m_Buffers[0];
  ASSERT_NE(buffer, nullptr);
  ASSERT_EQ(GfxVertexBufferSize(buffer), 12u * 3 * 20 * sizeof(SVertexT));
  auto read = [&](std::vector<SVertexT>* out) {
    void* data = nullptr;
    ASSERT_EQ(GfxLockVertexBuffer(buffer, 0, 0, &data, 0), kGfxOk);
    const SVertexT* v = static_cast<const SVertexT*>(data);
    out->assign(v, v + 12 * 3 * 20);
    GfxUnlockVertexBuffer(buffer);
  };
  std::vector<SVertexT> first;
  read(&first);
  for (int c = 0; c < 20; ++c)
    for (int v = 0; v < 36; ++v) {
      const SVertexT& x = first[static_cast<size_t>(c * 36 + v)];
      ASSERT_FLOAT_EQ(x.w, static_cast<float>(c)) << c << " " << v;
      ASSERT_EQ(x.color, 0xFFFF8000u) << "colour clamped, alpha 255";
      ASSERT_FLOAT_EQ(x.x, model[0]->vertices[v].position[0]);
      ASSERT_FLOAT_EQ(x.nz, model[0]->vertices[v].normal[2]);
    }
  // The next frame: the model has moved, the buffer keeps the first pose.
  ClearModelRenderLists();
  for (int v = 0; v < 36; ++v) model[0]->vertices[v].position[0] += 5.0f;
  QueueModelInstance(o, model, 0, 0, -10, 0, 0, 0, 1, 1, 1, 0, 0, 0, m_Buffers);
  EXPECT_EQ(m_Buffers[0], buffer);
  std::vector<SVertexT> second;
  read(&second);
  EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(SVertexT)), 0);
}

TEST_F(PropPassTest, TheTextureTestsReplaceTheBaseOfSpecialMaterialsAndLitProps) {
  // g_Max256 before g_Max512 before g_ShowMipMaps: the chosen test texture is what the glass
  // material and the props lighting get as the colour texture; with the tests off, the
  // surface's own.
  RenderClass* render = GetRender();
  for (StaticTextureId id : {kStaticTest256, kStaticTest512, kStaticTestMip})
    ASSERT_NE(render->m_StaticTextures[id], nullptr) << id;
  GfxTexture* own = m_White->texture;
  SurfaceMaterial glass{4, 0};
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  LightRecord lights[kInstanceCopies] = {};
  float viewers[kInstanceCopies * 3] = {}, highlights[kInstanceCopies] = {};
  const int32_t saved[3] = {g_Max256, g_Max512, g_ShowMipMaps};
  const struct {
    int32_t max256, max512, mip;
    GfxTexture* want;
  } modes[] = {{1, 1, 1, render->m_StaticTextures[kStaticTest256]->texture},
               {0, 1, 1, render->m_StaticTextures[kStaticTest512]->texture},
               {0, 0, 1, render->m_StaticTextures[kStaticTestMip]->texture},
               {0, 0, 0, own}};
  for (const auto& mode : modes) {
    g_Max256 = mode.max256, g_Max512 = mode.max512, g_ShowMipMaps = mode.mip;
    for (bool props : {false, true}) {
      SCOPED_TRACE(props ? "props lighting" : "glass");
      ShaderEffect* effect = nullptr;
      GetMaterialShaders()->Textures[3] = nullptr;
      SetupSurfaceShader(props ? nullptr : &glass, nullptr, nullptr, own, nullptr, nullptr, false, 0, 1, nullptr,
                         &effect, nullptr, m.Floats(), 1, props, lights, 1, viewers, highlights);
      EXPECT_EQ(GetMaterialShaders()->Textures[3], mode.want) << mode.max256 << mode.max512 << mode.mip;
      GetMaterialShaders()->UnbindShaders();
      if (effect) EndSurfaceEffect(effect);
    }
  }
  g_Max256 = saved[0], g_Max512 = saved[1], g_ShowMipMaps = saved[2];
}

// ---- Driver ----

TEST_F(PropPassTest, DriverBatchesOfTwentyAndTheLightPasses) {
  MeshSurface** model = Model({"body"});
  // 45 instances, one light each.
  SetLights(g_StaticLights, {Light(0, 0, 10, 1000, 100, 100, 100)});
  std::vector<ObjectRecord*> objects;
  for (int i = 0; i < 45; ++i) objects.push_back(Object(static_cast<float>(i % 9) - 4, 0, -20.0f - i / 9));
  for (ObjectRecord* o : objects) Queue(o, model);
  s_Recording = true;
  Frame();
  s_Recording = false;
  std::vector<uint32_t> counts;
  for (const DrawRecord& d : s_Draws) counts.push_back(d.primitives / 12);
  EXPECT_EQ(counts, (std::vector<uint32_t>{20, 20, 5})) << "one light: pass 0 only, batches of 20, 20 and 5";
  for (const ModelRenderList& l : g_ModelRenderLists) {
    ASSERT_TRUE(l.matrices.empty() && l.surfaces.empty() && l.buffers.empty() && l.lightSpheres.empty());
  }

  // Five instances where only instance 3 has a second light; instance 0 has none at all.
  for (int i = 0; i < 5; ++i) Queue(objects[static_cast<size_t>(i)], model);
  ModelRenderList& l = g_ModelRenderLists[kSlot];
  l.lightSpheres[(3 * 8 + 1) * 4 + 3] = 40.0f;
  l.lightSpheres[(3 * 8 + 1) * 4 + 0] = 7.0f;
  l.lightColours[(3 * 8 + 1) * 3 + 0] = 99.7f;
  l.lightSpheres[(0 * 8 + 0) * 4 + 3] = -1.0f;
  s_Draws.clear();
  s_Recording = true;
  Frame();
  s_Recording = false;
  ASSERT_EQ(s_Draws.size(), 2u) << "pass 0 and pass 1; pass 2 finds no light";
  EXPECT_EQ(s_Draws[0].primitives, 5u * 12);
  EXPECT_FLOAT_EQ(s_Draws[0].lightPos0[3], 0.0f) << "a negative radius is drawn with radius 0";
  EXPECT_FLOAT_EQ(s_Draws[0].nl, 0.0f);
  EXPECT_NEAR(s_Draws[0].amb, 50.0f / 255.0f, 1e-6);
  EXPECT_EQ(s_Draws[0].alphaBlend, 0u);
  EXPECT_EQ(s_Draws[0].cull, static_cast<uint32_t>(kGfxCullCcw));
  EXPECT_EQ(s_Draws[1].primitives, 1u * 12);
  EXPECT_FLOAT_EQ(s_Draws[1].lightPos0[0], 7.0f) << "instance 3's second light is copy 0's";
  EXPECT_FLOAT_EQ(s_Draws[1].lightPos0[3], 40.0f);
  EXPECT_FLOAT_EQ(s_Draws[1].nl, 1.0f);
  EXPECT_FLOAT_EQ(s_Draws[1].amb, 0.0f) << "the additive pass adds no second ambient";
  EXPECT_EQ(g_RedAmbient, 50) << "and the ambient is put back";
  EXPECT_EQ(s_Draws[1].alphaBlend, 1u);
  EXPECT_EQ(s_Draws[1].srcBlend, static_cast<uint32_t>(kGfxBlendOne));
  EXPECT_EQ(s_Draws[1].destBlend, static_cast<uint32_t>(kGfxBlendOne));
}

TEST_F(PropPassTest, DriverEmptySlotGlowStageFogAndTheDepthPass) {
  // A slot with instances and no surfaces draws nothing; its lists are emptied.
  ObjectRecord* o = Object(0, 0, -10, kSlot + 1);
  const int index = static_cast<int>(o - g_ObjManager.Record(0));
  g_ObjManager.SetCurrent(0, index);
  QueueModelInstance(o, nullptr, 0, 0, -10, 0, 0, 0, 1, 1, 1, 255, 255, 255, nullptr);
  ASSERT_EQ(g_ModelRenderLists[kSlot + 1].InstanceCount(), 1);
  GfxSetSamplerState(2, kGfxSampAddressU, kGfxTaddressClamp);
  s_Recording = true;
  Frame();
  s_Recording = false;
  EXPECT_TRUE(s_Draws.empty());
  EXPECT_EQ(g_ModelRenderLists[kSlot + 1].InstanceCount(), 0);
  EXPECT_EQ(GfxGetSamplerState(2, kGfxSampAddressU), static_cast<uint32_t>(kGfxTaddressWrap));

  // A mesh with a glow map: bound in pass 0, black in pass 1. Fog is on for pass 0 only.
  MeshSurface** model = Model({"glowing", "plain"});
  model[0]->textures[3] = m_White->slotNumber;
  SetLights(g_StaticLights, {Light(0, 0, 10, 1000, 100, 100, 100), Light(1, 0, 10, 1000, 100, 100, 100)});
  g_Fog = {10.0f, 100.0f, 1.0f, 1, 10, 20, 30};
  g_useao = 1;
  auto zbufferCalls = [] {
    for (int i = 0; i < g_ProfileTimerList.Count(); ++i)
      if (std::strcmp(g_ProfileTimerList.At(i)->name, "g_TimeAnimatePropsRenderZbuffer") == 0)
        return g_ProfileTimerList.At(i)->calls;
    return 0;
  };
  const int callsBefore = zbufferCalls();
  std::vector<ObjectRecord*> objects;
  for (int i = 0; i < 25; ++i) objects.push_back(Object(static_cast<float>(i % 5) - 2, 0, -20));
  for (ObjectRecord* x : objects) Queue(x, model);
  s_Draws.clear();
  s_Recording = true;
  Frame();
  s_Recording = false;
  // Batch 1: pass 0 both meshes, the depth and normal passes both, pass 1 both; batch 2
  // likewise.
  ASSERT_EQ(s_Draws.size(), 16u);
  GfxTexture* black = GetRender()->m_StaticTextures[kStaticBlack]->texture;
  EXPECT_EQ(s_Draws[0].stage0, m_White->texture) << "glow map in pass 0";
  EXPECT_EQ(s_Draws[1].stage0, black) << "no glow map: black";
  EXPECT_EQ(s_Draws[6].stage0, black) << "pass 1: black";
  EXPECT_EQ(s_Draws[0].fog, 1u);
  EXPECT_EQ(s_Draws[2].fog, 0u) << "the depth pass draws without fog";
  EXPECT_EQ(s_Draws[6].fog, 0u) << "fog goes off after pass 0";
  EXPECT_EQ(s_Draws[8].fog, 0u) << "and stays off for the slot's later batches";
  EXPECT_EQ(s_Draws[8].primitives, 5u * 12);
  EXPECT_EQ(zbufferCalls() - callsBefore, 2) << "the depth pass runs after pass 0 of each batch";
  g_useao = 0;
}

// In passes 1 to 7 a blended or flat mesh gets no further light, and only that mesh: the
// meshes after it still get theirs.
TEST_F(PropPassTest, DriverSkipsOnlyABlendedOrFlatMeshInTheLaterPasses) {
  for (const char* middle : {"pa00_glass", "f_flat"}) {
    ClearModelRenderLists();
    MeshSurface** model = Model({"first", middle, "last"});
    SetLights(g_StaticLights, {Light(0, 0, 10, 1000, 100, 100, 100), Light(1, 0, 10, 1000, 100, 100, 100)});
    Queue(Object(0, 0, -20), model);
    s_Draws.clear();
    s_Recording = true;
    Frame();
    s_Recording = false;
    ASSERT_EQ(s_Draws.size(), 5u) << middle << ": three meshes in pass 0, the first and the last in pass 1";
    for (size_t d = 3; d < 5; ++d) {
      EXPECT_FLOAT_EQ(s_Draws[d].nl, 1.0f) << middle;
      EXPECT_EQ(s_Draws[d].srcBlend, static_cast<uint32_t>(kGfxBlendOne)) << middle << ": the additive pass";
    }
    g_ObjManager.RemoveObject(-1, 0);
  }
}

// ---- Pictures ----

TEST_F(PropPassTest, TwentyThreeInstancesEqualTheSamePlacementsDrawnOneByOne) {
  MeshSurface** model = Model({"crate"}, 0.8f);
  SetLights(g_StaticLights, {Light(0, -3, 14, 30, 255, 200, 150), Light(-4, 2, 16, 30, 50, 80, 255)});
  std::vector<ObjectRecord*> objects;
  for (int i = 0; i < 23; ++i)
    objects.push_back(Object(static_cast<float>(i % 6) * 2.5f - 6.25f, static_cast<float>(i / 6) * 2.5f - 3.5f, -16));
  auto draw = [&](int batch) {
    g_PropBatchSize = batch;
    for (ObjectRecord* o : objects) Queue(o, model, 30.0f);
    return Frame();
  };
  const std::vector<uint8_t> instanced = draw(20);
  const std::vector<uint8_t> single = draw(1);
  ASSERT_EQ(instanced.size(), single.size());
  int worst = 0;
  for (size_t i = 0; i < instanced.size(); ++i) worst = std::max(worst, std::abs(instanced[i] - single[i]));
  EXPECT_LE(worst, 2);
  for (ObjectRecord* o : objects) {
    int x, y;
    Project(o->view->m_Position[0], o->view->m_Position[1], o->view->m_Position[2], &x, &y);
    ASSERT_TRUE(x >= 0 && x < kW && y >= 0 && y < kH);
    EXPECT_FALSE(IsBackground(instanced, x, y)) << "instance at " << x << ", " << y;
  }
}

TEST_F(PropPassTest, AFaceTowardALightIsBrighterAndASecondLightAdds) {
  MeshSurface** model = Model({"crate"}, 2.0f);
  ObjectRecord* o = Object(0, 0, -12);
  // Heading 45: the cube shows two faces, one to the left and one to the right of its centre.
  // A light to the right of the view (room x 6; an actor's x is the room's negated).
  SetLights(g_StaticLights, {Light(6, 0, 12, 12, 255, 255, 255)});
  Queue(o, model, 45.0f);
  const std::vector<uint8_t> one = Frame();
  int cx, cy;
  Project(0, 0, -12, &cx, &cy);
  const int left = cx - 6, right = cx + 6;
  const int lit = std::max(Brightness(one, left, cy), Brightness(one, right, cy));
  const int dark = std::min(Brightness(one, left, cy), Brightness(one, right, cy));
  EXPECT_GT(lit, dark + 60) << "the face toward the light is brighter";
  const bool rightLit = Brightness(one, right, cy) > Brightness(one, left, cy);

  // The same light and a second one on the other side: the dark face brightens (pass 1),
  // the lit face stays.
  SetLights(g_StaticLights, {Light(6, 0, 12, 12, 255, 255, 255), Light(-6, 0, 12, 12, 255, 255, 255)});
  Queue(o, model, 45.0f);
  const std::vector<uint8_t> two = Frame();
  const int darkX = rightLit ? left : right, litX = rightLit ? right : left;
  EXPECT_GT(Brightness(two, darkX, cy), Brightness(one, darkX, cy) + 60);
  EXPECT_NEAR(Brightness(two, litX, cy), Brightness(one, litX, cy), 12);
  // The light at room x = 6 is on the right of the view (room x grows to the right).
  EXPECT_TRUE(rightLit);
}

TEST_F(PropPassTest, ADynamicLightLightsTheSideOfThePropItIsOn) {
  // A cube below the eye shows its top face above its front face on the screen. A dynamic
  // light above it lights the top face; the same light below it leaves the top face dark
  // (the light's y is the axis the level stores mirrored). To the right or left of it, only
  // the side face toward the light brightens (the cube turned 45 degrees shows both).
  MeshSurface** model = Model({"crate"}, 2.0f);
  struct Case {
    const char* what;
    float heading;
    float light[3];        // level coordinates: the actor's negated
    float lit[3], dark[3];  // actor points on the two faces (lit y 0: no face seen is lit)
  };
  // The cube's centre: actor (0, -4, -12), level (0, 4, 12).
  const Case cases[] = {
      {"above", 0.0f, {0, -4, 12}, {0, -2, -12.5f}, {0, -4, -10}},
      {"below: the bottom face, unseen, is lit", 0.0f, {0, 12, 12}, {0, 0, 0}, {0, -2, -12.5f}},
      {"level x +7 (actor x -7)", 45.0f, {7, 4, 12}, {-1.41f, -4, -10.59f}, {1.41f, -4, -10.59f}},
      {"level x -7 (actor x +7)", 45.0f, {-7, 4, 12}, {1.41f, -4, -10.59f}, {-1.41f, -4, -10.59f}},
  };
  int topAbove = 0, topBelow = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearModelRenderLists();
    g_ObjManager.RemoveObject(-1, 0);
    ObjectRecord* o = Object(0, -4, -12);
    SetLights(g_DynamicLights, {Light(c.light[0], c.light[1], c.light[2], 9, 255, 255, 255, 2)});
    Queue(o, model, c.heading);
    const std::vector<uint8_t> rgb = Frame();
    int lx, ly, dx, dy;
    Project(c.dark[0], c.dark[1], c.dark[2], &dx, &dy);
    ASSERT_FALSE(IsBackground(rgb, dx, dy)) << dx << "," << dy;
    if (c.lit[2] != 0.0f) {
      Project(c.lit[0], c.lit[1], c.lit[2], &lx, &ly);
      ASSERT_FALSE(IsBackground(rgb, lx, ly)) << lx << "," << ly;
      EXPECT_GT(Brightness(rgb, lx, ly), Brightness(rgb, dx, dy) + 60)
          << "lit " << Brightness(rgb, lx, ly) << " dark " << Brightness(rgb, dx, dy);
    }
    if (c.heading == 0.0f) {
      int tx, ty;
      Project(0, -2, -12.5f, &tx, &ty);
      (c.light[1] < 4 ? topAbove : topBelow) = Brightness(rgb, tx, ty);
    }
  }
  EXPECT_GT(topAbove, topBelow + 60) << "the top face is lit from above only";
  SetLights(g_DynamicLights, {});
}

TEST_F(PropPassTest, AFarInstanceWithoutALightTakesTheFogColour) {
  MeshSurface** model = Model({"crate"}, 10.0f);
  SetLights(g_StaticLights, {Light(0, 0, 10, 5, 255, 255, 255)});
  g_Fog = {10.0f, 60.0f, 1.0f, 1, 0, 200, 0};
  Queue(Object(0, 0, -150), model);
  const std::vector<uint8_t> rgb = Frame();
  const uint8_t* p = Pixel(rgb, kW / 2, kH / 2);
  EXPECT_NEAR(p[0], 0, 2);
  EXPECT_NEAR(p[1], 200, 2);
  EXPECT_NEAR(p[2], 0, 2);
  EXPECT_TRUE(IsBackground(rgb, 2, 2)) << "the fog is the instance's, not the background's";
}

TEST_F(PropPassTest, AForcedDeviceLossLeavesThePictureAsItWas) {
  // The model's buffers live in its prop-model slot, which the rebuild releases.
  PropModel& slot = g_PropModels[kSlot];
  slot.meshes[0] = new VorskLib();
  MeshSurface** model = Model({"crate"}, 1.5f);
  SetLights(g_StaticLights, {Light(3, -2, 12, 20, 255, 180, 120)});
  ObjectRecord* o = Object(0, 0, -10);
  auto draw = [&] {
    Perspective();
    g_ObjManager.SetCurrent(0, static_cast<int>(o - g_ObjManager.Record(0)));
    const float s = 1.0f / g_WorldScale;
    QueueModelInstance(o, model, 0, 0, -10, 0, 30, 10, s, s, s, 255, 255, 255, slot.vertexBuffers[0]);
    return Frame();
  };
  const std::vector<uint8_t> before = draw();
  EXPECT_FALSE(IsBackground(before, kW / 2, kH / 2));
  GfxForceDeviceLoss();
  g_AppActive = 1;
  RenderClass* render = GetRender();
  render->EndFrame();  // rebuilds everything; the rebuild leaves a frame begun
  ASSERT_TRUE(render->TestCooperativeLevel());
  render->EndFrame();
  EXPECT_EQ(slot.vertexBuffers[0][0], nullptr) << "the rebuild released the model's buffers";
  const std::vector<uint8_t> after = draw();
  ASSERT_EQ(before.size(), after.size());
  int worst = 0;
  size_t at = 0;
  for (size_t i = 0; i < before.size(); ++i)
    if (std::abs(before[i] - after[i]) > worst) worst = std::abs(before[i] - after[i]), at = i;
  EXPECT_LE(worst, 2) << "pixel " << at / 3 % kW << ", " << at / 3 / kW << ": " << int(before[at]) << " then "
                      << int(after[at]);
  int differing = 0;
  for (size_t i = 0; i < before.size(); ++i) differing += std::abs(before[i] - after[i]) > 2;
  EXPECT_EQ(differing, 0);
  slot.Release();
}

}  // namespace
