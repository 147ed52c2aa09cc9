// The prop animation: a placed prop's clock, the pose of its model and the hand-over of its
// meshes to the cached path (the instance lists) or the dynamic path (drawn at once), on
// scenes of a temporary props folder written through the LWO2 and LWS writers.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "anim/propmodels.h"
#include "platform/gfx/gfx.h"
#include "render/instancelists.h"
#include "render/render.h"
#include "render/roomrender.h"
#include "render/texturemanager.h"
#include "script/proptypes.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "support/gfxsupport.h"
#include "ui/ui.h"
#include "vorsk_testkit.h"
#include "world/lwoimport.h"
#include "world/objmanager.h"
#include "world/objrender.h"

using namespace skintest;

namespace {

constexpr const char* kProps = "Data/Objects/Props/";
constexpr int kAnimatedType = 7;  // the prop definition marked "Animated" here

// Scene frame keys: preview range first..last at fps frames per second.
struct Frames {
  int first = 0, last = 60, fps = 30;
};

class PropAnimTest : public SkinTest {
protected:
  void SetUp() override {
    SkinTest::SetUp();
    m_OldUserDir = UserDir;
    m_OldMake = g_MakeLogFile;
    g_MakeLogFile = 1;
    UserDir = m_Home.path();
    LogCloseFile();
    g_UseShader = -1;
    ASSERT_TRUE(vmtest::StartGameWindowAndDevice(64, 64));
    FreeAllProps(0);
    ClearModelRenderLists();
    m_SavedType = g_PropTypes[kAnimatedType];
    g_PropTypes[kAnimatedType].Animated = 1;
    g_RenderPassMode = 0;
    TurnOnPause();
    m_Now = GameTimeMsFloat();
  }
  void TearDown() override {
    TurnOffPause();
    g_PropTypes[kAnimatedType] = m_SavedType;
    ClearModelRenderLists();
    FreeAllProps(0);
    GetTextureManager()->ReleaseAll(false);
    vmtest::StopGameWindowAndDevice();
    LogCloseFile();
    UserDir = m_OldUserDir;
    g_MakeLogFile = m_OldMake;
    SkinTest::TearDown();
  }
  std::string Log() {
    LogCloseFile();
    return vmtest::ReadFile(m_Home / "Vellmoor Logfile.txt");
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // Loads the prop name from a scene of these objects (each one triangle at the origin, with
  // surfaces triangles when given), every object moving along x from 0 at 0 s to 10 at 2 s.
  int Load(const std::string& name, const std::vector<std::string>& objects, Frames frames = {}, int surfaces = 1) {
    const std::string relative = std::string(kProps) + name + "Setup.lws";
    const std::filesystem::path folder = std::filesystem::path(m_Dir / relative).parent_path();
    std::filesystem::create_directories(folder);
    lws::Writer w(false, false);
    w.Key("FirstFrame", std::to_string(frames.first));
    w.Key("LastFrame", std::to_string(frames.last));
    w.Key("PreviewFirstFrame", std::to_string(frames.first));
    w.Key("PreviewLastFrame", std::to_string(frames.last));
    w.Key("FramesPerSecond", std::to_string(frames.fps));
    for (const std::string& object : objects) {
      ObjectSpec o;
      for (int s = 0; s < surfaces; ++s) {
        const float z = (float)s;
        o.points.insert(o.points.end(), {{0, 0, z}, {1, 0, z}, {0, 1, z}});
        o.polygons.push_back({3u * s, 3u * s + 1, 3u * s + 2});
        lwo2::Surface surface;
        surface.name = "S" + std::to_string(s);
        o.surfaces.push_back(surface);
        o.tags.push_back((uint16_t)s);
      }
      vmtest::WriteFile((folder / object).string(), ObjectBytes(o));
      w.ObjectLayer(object);
      lws::FullMotion m = Still();
      Keys(m, 0, {{0.0f, 0.0f}, {10.0f, 2.0f}});
      w.MotionBlock("ObjectMotion", m);
    }
    WriteScene(w, relative);
    const int slot = LoadProp(name.c_str(), nullptr);
    EXPECT_GE(slot, kFirstLoadedPropSlot) << Log();
    EXPECT_EQ(g_PropModels[slot].failed, 0) << Log();
    return slot;
  }
  // Gives every surface of the slot's model a white colour texture, so the dynamic path draws.
  void Texture(int slot) {
    TextureSlot* t = GetTextureManager()->GetTexture("white.tga", "", false);
    ASSERT_NE(t, nullptr);
    if (!t->texture) t->texture = vmtest::SolidTexture(0xFFFFFFFFu);
    t->used = 1;
    for (int m = 0; g_PropModels[slot].meshes[m]; ++m)
      for (VorskSurface* s : g_PropModels[slot].meshes[m]->surfaces)
        if (s) s->textures[0] = t->slotNumber;
  }
  // A placed object of the slot without an actor, its clock elapsedMs behind the game's.
  std::unique_ptr<ObjectRecord> Place(int slot, float phase, float elapsedMs = 0) {
    auto o = std::make_unique<ObjectRecord>();
    o->type = slot;
    o->position[2] = 10.0f;
    o->randomPhase1 = phase;
    o->lastAnimTick = (int32_t)(m_Now - elapsedMs);
    return o;
  }
  static void Animate(ObjectRecord* o, float elapsedMs) {
    o->lastAnimTick = (int32_t)(GameTimeMsFloat() - elapsedMs);
    AnimateObjectProp(o, false);
  }
  // x of the first posed vertex of mesh m.
  static float X(int slot, int m) { return g_PropModels[slot].meshes[m]->surfaces[0]->vertices[0].position[0]; }

  vmtest::TempDir m_Home;
  std::string m_OldUserDir;
  uint32_t m_OldMake = 0;
  PropType m_SavedType{};
  float m_Now = 0;
};

TEST_F(PropAnimTest, APausedFrameKeepsTheTickAndALargePhaseWrapsIntoThePreviewRange) {
  const int slot = Load("Wrap", {"Wrap_LOD1.lwo"});
  Texture(slot);
  auto o = Place(slot, 4700.25f, 500);
  o->propIndex = kAnimatedType;
  o->scriptAnimRunning = 1;
  o->scriptAnimSlot = -1;
  AnimateObjectProp(o.get(), false);
  // 4700.75 s into a range of 0 to 2 s: 2349 lengths off.
  EXPECT_NEAR(o->randomPhase1, 0.75f, 2e-3f);
  EXPECT_EQ(o->lastAnimTick, (int32_t)m_Now);
  EXPECT_NEAR(X(slot, 0), 3.75f, 2e-2f);
  // The game stands still: no time passes, the tick is not written and the pose repeats.
  o->lastAnimTick = (int32_t)m_Now;
  const float phase = o->randomPhase1;
  AnimateObjectProp(o.get(), false);
  EXPECT_EQ(o->randomPhase1, phase);
  EXPECT_EQ(o->lastAnimTick, (int32_t)m_Now);
  EXPECT_NEAR(X(slot, 0), 3.75f, 2e-2f);
  // Exactly at the end of the range stays there; a step past it lands at the start.
  o->randomPhase1 = 2.0f;
  AnimateObjectProp(o.get(), false);
  EXPECT_FLOAT_EQ(o->randomPhase1, 2.0f);
  o->randomPhase1 = 4.0f;
  AnimateObjectProp(o.get(), false);
  EXPECT_FLOAT_EQ(o->randomPhase1, 2.0f);
}

TEST_F(PropAnimTest, ACachedPropFreezesWhileAScriptDrivenAnimatedPropMovesEveryFrame) {
  const int cached = Load("Still", {"Still_LOD1.lwo"});
  const int animated = Load("Moving", {"Moving_LOD1.lwo"});
  Texture(animated);
  auto still = Place(cached, 0.25f);
  auto moving = Place(animated, 0.25f);
  moving->propIndex = kAnimatedType;

  Animate(still.get(), 250);
  EXPECT_FLOAT_EQ(still->randomPhase1, 0.5f);
  EXPECT_NEAR(X(cached, 0), 2.5f, 1e-4f);
  EXPECT_EQ(g_PropModels[cached].vertexBuffersBuilt, 1);
  EXPECT_EQ(g_ModelRenderLists[cached].InstanceCount(), 1);
  ASSERT_EQ(g_ModelRenderLists[cached].buffers.size(), 1u);
  EXPECT_EQ(g_ModelRenderLists[cached].buffers[0], g_PropModels[cached].vertexBuffers[0][0]);
  EXPECT_NE(g_PropModels[cached].vertexBuffers[0][0], nullptr);
  for (int frame = 0; frame < 3; ++frame) {
    Animate(still.get(), 250);
    EXPECT_FLOAT_EQ(still->randomPhase1, 0.5f) << "its clock is not advanced either";
    EXPECT_NEAR(X(cached, 0), 2.5f, 1e-4f);
  }
  EXPECT_EQ(g_ModelRenderLists[cached].InstanceCount(), 4);

  // "Animated" alone is not enough: the script animation must drive the object.
  Animate(moving.get(), 250);
  EXPECT_EQ(g_ModelRenderLists[animated].InstanceCount(), 1);
  EXPECT_NEAR(X(animated, 0), 2.5f, 1e-4f);
  ClearModelRenderLists();
  g_PropModels[animated].vertexBuffersBuilt = 0;
  moving->scriptAnimRunning = 1;
  moving->scriptAnimSlot = -1;  // as the sequence executor sets it
  float last = X(animated, 0);
  for (int frame = 0; frame < 3; ++frame) {
    g_PolygonCount = 0;
    Animate(moving.get(), 100);
    EXPECT_NEAR(X(animated, 0), last + 0.5f, 1e-3f);
    last = X(animated, 0);
    EXPECT_EQ(g_PolygonCount, 1) << "drawn at once";
  }
  EXPECT_EQ(g_ModelRenderLists[animated].InstanceCount(), 0) << "nothing queued";
  EXPECT_EQ(g_PropModels[animated].vertexBuffersBuilt, 0);
}

TEST_F(PropAnimTest, AnObjectPlayingASequenceCharacterShowsItAtItsOwnClock) {
  const int slot = Load("Figure", {"Figure_LOD1.lwo"});
  Texture(slot);
  // The character: the same scene, loaded into the first sequence slot as PlayBotAnim does.
  VorskCharacter& character = g_Characters[90];
  VorskManager::LoadCharacter(&character, (m_Dir / (std::string(kProps) + "FigureSetup.lws")).c_str(), nullptr);
  ASSERT_NE(character.meshes[0], nullptr) << Log();
  for (VorskSurface* s : character.meshes[0]->surfaces)
    if (s) s->textures[0] = g_PropModels[slot].meshes[0]->surfaces[0]->textures[0];
  auto o = Place(slot, 0.0f);
  o->m_CharAnimPlaying = 1;
  o->m_CharAnim = 90;
  o->m_CharAnimTime = 0.5f;
  auto x = [&character] { return character.meshes[0]->surfaces[0]->vertices[0].position[0]; };
  g_PolygonCount = 0;
  Animate(o.get(), 250);
  EXPECT_FLOAT_EQ(o->m_CharAnimTime, 0.75f);
  EXPECT_NEAR(x(), 3.75f, 1e-3f);
  EXPECT_EQ(g_PolygonCount, 1) << "drawn at once, every frame";
  EXPECT_EQ(g_ModelRenderLists[slot].InstanceCount(), 0);
  EXPECT_EQ(g_PropModels[slot].vertexBuffersBuilt, 0) << "the prop model is left alone";
  EXPECT_FLOAT_EQ(o->randomPhase1, 0.0f);
  // The clock wraps in the preview range.
  o->m_CharAnimTime = 1.9f;
  Animate(o.get(), 250);
  EXPECT_NEAR(o->m_CharAnimTime, 0.15f, 1e-4f);
  EXPECT_NEAR(x(), 0.75f, 1e-3f);
  // A stopped character, an empty slot or one outside the sequences' 90 to 99: the prop model.
  for (auto [playing, index] : {std::pair{0, 90}, std::pair{1, 91}, std::pair{1, 12}}) {
    ClearModelRenderLists();
    o->m_CharAnimPlaying = playing;
    o->m_CharAnim = index;
    Animate(o.get(), 0);
    EXPECT_EQ(g_ModelRenderLists[slot].InstanceCount(), 1) << playing << " " << index;
  }
  character.Release();
}

TEST_F(PropAnimTest, GunFlashKeepsTheTimeZeroPoseAndOtherLevelsOfDetailAreNeitherPosedNorDrawn) {
  const std::vector<std::string> objects = {"Gun_LOD1.lwo", "Gun_LOD2.lwo", "GUNFLASH_LOD1.lwo", "Gun_Stock.lwo",
                                            "Gun_LOD10.lwo", "Gun_LOD3.lwo"};
  const int slot = Load("Gun", objects);
  Texture(slot);
  // Every object's keys move by 100: any pose from now on shows it.
  for (int m = 0; m < 6; ++m) {
    LwsEnvelope& x = g_PropModels[slot].meshes[m]->object->motion->channels[0];
    for (int k = 0; k < x.keyCount; ++k) x.keys[k].value += 100.0f;
  }
  auto o = Place(slot, 0.5f);
  o->propIndex = kAnimatedType;
  o->scriptAnimRunning = 1;
  o->scriptAnimSlot = -1;
  g_PolygonCount = 0;
  Animate(o.get(), 500);
  EXPECT_NEAR(X(slot, 0), 105.0f, 1e-3f);  // posed at 1 s
  EXPECT_NEAR(X(slot, 1), 0.0f, 1e-3f);    // LOD2: not posed
  EXPECT_NEAR(X(slot, 2), 100.0f, 1e-3f);  // GunFlash: the time-0 pose
  EXPECT_NEAR(X(slot, 3), 105.0f, 1e-3f);  // no level of detail: posed
  EXPECT_NEAR(X(slot, 4), 0.0f, 1e-3f);    // "LOD10" is level 10, not 1
  EXPECT_NEAR(X(slot, 5), 0.0f, 1e-3f);
  EXPECT_EQ(g_PolygonCount, 3) << "LOD1, GunFlash and the stock";

  // The cached path takes the same meshes: three instances of the model.
  o->scriptAnimRunning = 0;
  Animate(o.get(), 0);
  EXPECT_EQ(g_ModelRenderLists[slot].InstanceCount(), 3);
  EXPECT_EQ(g_ModelRenderLists[slot].surfaces.size(), 1u) << "the first mesh's surfaces";
  EXPECT_NE(Log().find("AnimateObjectProp : Gun draws several meshes"), std::string::npos);
}

TEST_F(PropAnimTest, AWorldScaledModelIsDrawnAtASixth) {
  const int plain = Load("Plain", {"Plain_LOD1.lwo"});
  const int scaled = Load("Scaled", {"Scaled_LOD1.lwo"});
  // As the physics leaves a model it made a static collision mesh of: the posed vertex and the
  // two positions posing starts from in world units.
  g_PropModels[scaled].worldScaled = 1;
  for (VorskSurface* s : g_PropModels[scaled].meshes[0]->surfaces)
    for (int v = 0; s && v < s->vertexCount; ++v)
      for (int k = 0; k < 3; ++k) {
        s->vertices[v].position[k] *= g_WorldScale;
        s->vertices[v].basePosition[k] *= g_WorldScale;
        s->vertices[v].initialPosition[k] *= g_WorldScale;
      }
  auto a = Place(plain, 0.0f);
  auto b = Place(scaled, 0.0f);
  a->angles[1] = b->angles[1] = 30.0f;
  Animate(a.get(), 0);
  Animate(b.get(), 0);
  // Posed again before the first draw, the model keeps its world units.
  const Vertex* va = g_PropModels[plain].meshes[0]->surfaces[0]->vertices;
  const Vertex* vb = g_PropModels[scaled].meshes[0]->surfaces[0]->vertices;
  for (int v = 0; v < 3; ++v)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(vb[v].position[k], va[v].position[k] * g_WorldScale, 1e-4f) << v;
  const std::vector<float>& ma = g_ModelRenderLists[plain].matrices;
  const std::vector<float>& mb = g_ModelRenderLists[scaled].matrices;
  ASSERT_EQ(ma.size(), 16u);
  ASSERT_EQ(mb.size(), 16u);
  // The scale is applied first: the rows that take the vertex's x, y and z shrink by 6.
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(mb[i] * g_WorldScale, ma[i], 1e-4f * (1.0f + std::fabs(ma[i]))) << i;
  for (int i = 12; i < 16; ++i) EXPECT_NEAR(mb[i], ma[i], 1e-4f * (1.0f + std::fabs(ma[i]))) << i;
}

TEST_F(PropAnimTest, AWorldScaledSkinnedMeshKeepsItsSize) {
  // Posing rebuilds a skinned mesh's points from its bones in the model's own units: the
  // physics' scaling of the points does not last, so the mesh is drawn unscaled.
  const int plain = Load("Plain", {"Plain_LOD1.lwo"});
  const std::string folder = m_Dir / kProps;
  ObjectSpec o;
  o.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  o.polygons = {{0, 1, 2}};
  o.weights = {{"w", {1, 1, 1}}};
  vmtest::WriteFile(folder + "Skin_LOD1.lwo", ObjectBytes(o));
  lws::Writer w;
  w.ObjectLayer("Skin_LOD1.lwo");
  w.MotionBlock("ObjectMotion", Still());
  w.AddBone(MakeBone("b", 0, 0, 0, "w"));
  WriteScene(w, std::string(kProps) + "SkinSetup.lws");
  const int skinned = LoadProp("Skin", nullptr);
  ASSERT_GE(skinned, kFirstLoadedPropSlot) << Log();
  ASSERT_EQ(g_PropModels[skinned].meshes[0]->boneCount, 1);
  g_PropModels[skinned].worldScaled = 1;
  for (VorskSurface* s : g_PropModels[skinned].meshes[0]->surfaces)
    for (int v = 0; s && v < s->vertexCount; ++v)
      for (int k = 0; k < 3; ++k) s->vertices[v].initialPosition[k] *= g_WorldScale;
  auto a = Place(plain, 0.0f);
  auto b = Place(skinned, 0.0f);
  Animate(a.get(), 0);
  Animate(b.get(), 0);
  float widest = 0.0f;
  const VorskSurface* surface = g_PropModels[skinned].meshes[0]->surfaces[0];
  for (int v = 0; v < surface->vertexCount; ++v) widest = std::max(widest, std::fabs(surface->vertices[v].position[0]));
  EXPECT_NEAR(widest, 1.0f, 1e-5f) << "posed from the bone in the model's own units";
  const std::vector<float>& ma = g_ModelRenderLists[plain].matrices;
  const std::vector<float>& mb = g_ModelRenderLists[skinned].matrices;
  ASSERT_EQ(ma.size(), 16u);
  ASSERT_EQ(mb.size(), 16u);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(mb[i], ma[i], 1e-4f * (1.0f + std::fabs(ma[i]))) << i;
}

TEST_F(PropAnimTest, WithoutAUsableRateOrRangeThereIsNoWrap) {
  struct Case {
    Frames frames;
    float phase;
  } cases[] = {
      {{0, 60, 0}, 0.0f},     // no rate: time 0
      {{30, 30, 30}, 1.0f},   // empty range: its first frame
      {{40, 20, 30}, 40.0f / 30.0f},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    const int slot = Load("Rate" + std::to_string(n++), {"Rate_LOD1.lwo"}, c.frames);
    auto o = Place(slot, 4700.0f);
    Animate(o.get(), 16);
    EXPECT_NEAR(o->randomPhase1, c.phase, 1e-5f);
    EXPECT_NEAR(X(slot, 0), 5.0f * c.phase, 1e-3f);
  }
}

TEST_F(PropAnimTest, ThePassModeIsRestoredAndAnEmptySlotDrawsNothing) {
  const int slot = Load("Mode", {"Mode_LOD1.lwo"});
  for (int mode : {0, 1}) {
    for (int type : {-1, 50, kFirstLoadedPropSlot + 50, 500, 1000, slot}) {
      SCOPED_TRACE(type);
      g_RenderPassMode = mode;
      auto o = Place(type, 0.0f);
      Animate(o.get(), 10);
      EXPECT_EQ(g_RenderPassMode, mode);
    }
  }
  int queued = 0;
  for (const ModelRenderList& list : g_ModelRenderLists) queued += list.InstanceCount();
  EXPECT_EQ(queued, g_ModelRenderLists[slot].InstanceCount());
  EXPECT_EQ(queued, 2);
  // Shadow pass: the prop is queued for the shadow map too; the pass mode is put back as well.
  g_RenderPassMode = 0;
  auto o = Place(slot, 0.0f);
  AnimateObjectProp(o.get(), true);
  EXPECT_EQ(g_RenderPassMode, 0);
  EXPECT_EQ(g_ModelRenderLists[slot].InstanceCount(), 3);
}

TEST_F(PropAnimTest, MeshesAndSurfacesBeyondTheBufferCacheAreLeftOutAndLoggedOnce) {
  std::vector<std::string> many;
  for (int m = 0; m < kVorskBufferMeshes + 2; ++m) many.push_back("Many" + std::to_string(m) + ".lwo");
  const int wide = Load("Wide", {"Wide_LOD1.lwo"}, {}, kVorskBufferSurfaces + 2);
  ClearModelRenderLists();
  auto o = Place(wide, 0.0f);
  Animate(o.get(), 0);
  Animate(o.get(), 0);
  ASSERT_EQ(g_ModelRenderLists[wide].surfaces.size(), (size_t)kVorskBufferSurfaces);
  for (int j = 0; j < kVorskBufferSurfaces; ++j)
    EXPECT_EQ(g_ModelRenderLists[wide].buffers[j], g_PropModels[wide].vertexBuffers[0][j]) << j;

  const int tall = Load("Tall", many);
  auto t = Place(tall, 0.0f);
  Animate(t.get(), 0);
  Animate(t.get(), 0);
  EXPECT_EQ(g_ModelRenderLists[tall].InstanceCount(), 2 * kVorskBufferMeshes);
  const std::string log = Log();
  EXPECT_EQ(Count(log, "a mesh of Wide has more than 10 surfaces"), 1u) << log;
  EXPECT_EQ(Count(log, "Tall has more than 50 meshes"), 1u) << log;
  EXPECT_EQ(Count(log, "Tall draws several meshes"), 1u) << log;
}

}  // namespace
