// The prop models: scenes of a temporary data/Objects/Props folder written through the LWO2
// and LWS writers, loaded into the slot table on the headless device.
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "anim/propmodels.h"
#include "fx/fx.h"
#include "platform/gfx/gfx.h"
#include "render/imageio.h"
#include "render/render.h"
#include "render/texturemanager.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "support/gfxsupport.h"
#include "vorsk_testkit.h"
#include "world/keptmodels.h"

using namespace skintest;

namespace {

constexpr const char* kProps = "Data/Objects/Props/";

class PropModelTest : public SkinTest {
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
    for (PropModel& c : g_PropModels) c.name[0] = 0, c.failed = 0, c.lodCount = 0;
  }
  void TearDown() override {
    for (int s = kFirstLoadedPropSlot; s <= kLastLoadedPropSlot; ++s)
      if (g_PropModels[s].meshes[0] == &m_Stand) g_PropModels[s].meshes[0] = nullptr;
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
  // A scene in the props folder (sceneName, e.g. "CrateSetup.lws", may lead into a folder)
  // of these objects, written beside it; the first object stands at first, the others at the
  // origin.
  void Scene(const std::string& sceneName, const std::vector<std::string>& objects,
             lws::FullMotion first = Still()) {
    const std::string relative = std::string(kProps) + sceneName;
    const std::filesystem::path folder = std::filesystem::path(m_Dir / relative).parent_path();
    std::filesystem::create_directories(folder);
    lws::Writer w;
    for (size_t i = 0; i < objects.size(); ++i) {
      ObjectSpec o;
      const float x = (float)i;
      o.points = {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}};
      o.polygons = {{0, 1, 2}};
      vmtest::WriteFile((folder / objects[i]).string(), ObjectBytes(o));
      w.ObjectLayer(objects[i]);
      w.MotionBlock("ObjectMotion", i == 0 ? first : Still());
    }
    WriteScene(w, relative);
  }
  const char* FileNameOfFirstMesh(int slot) { return g_PropModels[slot].meshes[0]->object->fileName; }
  // The posed position of the first vertex of mesh m of slot.
  const float* Posed(int slot, int m) { return g_PropModels[slot].meshes[m]->surfaces[0]->vertices[0].position; }

  vmtest::TempDir m_Home;
  std::string m_OldUserDir;
  uint32_t m_OldMake = 0;
  VorskLib m_Stand;  // a stand-in first mesh for slots that only need to look loaded
};

TEST_F(PropModelTest, ALoadedModelIsReusedByItsWholeNameWithoutTouchingTheDisk) {
  Scene("BarrelBigSetup.lws", {"BarrelBig_LOD1.lwo"}, Still(1, 2, 3));
  Scene("BarrelSetup.lws", {"Barrel_LOD1.lwo", "Barrel_Lid.lwo"});
  float root[3] = {-9, -9, -9};
  const int slot = LoadProp("BarrelBig", root);
  ASSERT_EQ(slot, kFirstLoadedPropSlot) << Log();
  const PropModel& c = g_PropModels[slot];
  ASSERT_NE(c.meshes[0], nullptr);
  EXPECT_EQ(c.failed, 0);
  EXPECT_STREQ(c.name, "BarrelBig");
  EXPECT_EQ(c.lodCount, 1);
  EXPECT_EQ(root[0], 1.0f);
  EXPECT_EQ(root[1], 2.0f);
  EXPECT_EQ(root[2], 3.0f);
  // A name that only begins the loaded prop's name is another prop, with its own model.
  const int barrel = LoadProp("Barrel", nullptr);
  ASSERT_EQ(barrel, slot + 1) << Log();
  EXPECT_STREQ(FileNameOfFirstMesh(barrel), "Barrel_LOD1.lwo");
  EXPECT_EQ(g_PropModels[barrel].meshCount, 2);
  // Gone from disk: the very name, in any case, gets the loaded slot and leaves the
  // out-parameter alone.
  std::filesystem::remove_all(m_Dir / kProps);
  for (const char* name : {"BarrelBig", "barrelbig"}) {
    SCOPED_TRACE(name);
    float again[3] = {-9, -9, -9};
    EXPECT_EQ(LoadProp(name, again), slot);
    EXPECT_EQ(again[0], -9.0f);
    EXPECT_EQ(again[2], -9.0f);
  }
  EXPECT_EQ(LoadProp("BARREL", nullptr), barrel);
  EXPECT_STREQ(c.name, "BarrelBig");
  for (const char* name : {"BarrelBigger", "BarrelBig_LOD"}) {
    const int other = LoadProp(name, nullptr);
    EXPECT_NE(other, slot) << name << ": not the loaded prop's name";
    EXPECT_NE(other, barrel) << name;
  }
}

TEST_F(PropModelTest, TheRootTranslationIsReportedThenZeroed) {
  Scene("OffsetSetup.lws", {"Offset_LOD1.lwo", "Offset_Lid.lwo"}, Still(4, -5, 6));
  Scene("PlainSetup.lws", {"Plain_LOD1.lwo", "Plain_Lid.lwo"});
  float root[3] = {};
  const int offset = LoadProp("Offset", root);
  const int plain = LoadProp("Plain", nullptr);
  ASSERT_GE(offset, 0);
  ASSERT_GE(plain, 0);
  EXPECT_EQ(root[0], 4.0f);
  EXPECT_EQ(root[1], -5.0f);
  EXPECT_EQ(root[2], 6.0f);
  const LwsMotion* motion = g_PropModels[offset].meshes[0]->object->motion.get();
  for (int a = 0; a < 3; ++a) EXPECT_EQ(motion->channels[a].keys[0].value, 0.0f);
  // Posed around its own origin: the same points as the scene that stands there.
  for (int m = 0; m < 2; ++m)
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(Posed(offset, m)[a], Posed(plain, m)[a], 1e-5f) << m << " " << a;

  // Every key of a moving root loses the first key's value: x keys 5 and 7 move the origin
  // from 0 to 2.
  lws::FullMotion moving = Still();
  Keys(moving, 0, {{5.0f, 0.0f}, {7.0f, 1.0f}});
  Scene("SlideSetup.lws", {"Slide_LOD1.lwo"}, moving);
  float slideRoot[3] = {};
  const int slide = LoadProp("Slide", slideRoot);
  ASSERT_GE(slide, 0);
  EXPECT_EQ(slideRoot[0], 5.0f);
  for (float t : {0.0f, 0.5f, 1.0f}) {
    g_PropModels[slide].meshes[0]->set_time(t, g_PropModels[slide].meshes, -1.0f, 0);
    EXPECT_NEAR(Posed(slide, 0)[0], 2.0f * t, 1e-5f) << t;
  }
}

TEST_F(PropModelTest, AChannelWithoutKeysOrAnObjectWithoutMotionGivesZero) {
  // Only the y channel: x and z have no keys.
  lws::FullMotion onlyY = Still(7, 8, 9);
  onlyY.channels = {onlyY.channels[1]};
  Scene("KeylessSetup.lws", {"Keyless_LOD1.lwo"}, onlyY);
  float root[3] = {-1, -1, -1};
  int slot = LoadProp("Keyless", root);
  ASSERT_GE(slot, 0);
  ASSERT_EQ(g_PropModels[slot].failed, 0) << Log();
  EXPECT_EQ(root[0], 0.0f);
  EXPECT_EQ(root[1], 8.0f);
  EXPECT_EQ(root[2], 0.0f);
  // A first object without a motion block.
  lws::Writer w;
  w.ObjectLayer("Still_LOD1.lwo");
  ObjectSpec o;
  o.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  o.polygons = {{0, 1, 2}};
  WriteObject(std::string(kProps) + "Still_LOD1.lwo", o);
  WriteScene(w, std::string(kProps) + "StillSetup.lws");
  float still[3] = {-1, -1, -1};
  slot = LoadProp("Still", still);
  ASSERT_GE(slot, 0);
  ASSERT_EQ(g_PropModels[slot].failed, 0) << Log();
  ASSERT_EQ(g_PropModels[slot].meshes[0]->object->motion, nullptr);
  for (float v : still) EXPECT_EQ(v, 0.0f);
}

TEST_F(PropModelTest, TheLevelOfDetailCountIsTheHighestVariant) {
  struct Case {
    const char* prop;
    std::vector<std::string> objects;
    int lodCount;
  } cases[] = {
      {"Pipe", {"Pipe_LOD1.lwo", "Pipe_LOD2.lwo", "Pipe_LOD4.lwo", "Pipe_steam.lwo"}, 4},
      {"Box", {"Box.lwo", "Box_lid.lwo"}, 1},
      {"Tower", {"Tower_LOD10.lwo"}, 10},
      {"Mast", {"Mast_LOD1.lwo", "Mast_LOD12.lwo", "Mast_LOD20.lwo"}, 1},  // 12 and 20 are not 2
      {"Lamp", {"Lamp_lod3.lwo", "Lamp_LOD1.lwo"}, 1},  // the tag is case-sensitive
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prop);
    Scene(std::string(c.prop) + "Setup.lws", c.objects);
    const int slot = LoadProp(c.prop, nullptr);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(g_PropModels[slot].failed, 0);
    EXPECT_EQ(g_PropModels[slot].lodCount, c.lodCount);
    EXPECT_EQ(CountPropLods(slot), c.lodCount > 1 ? slot : 0);
  }
  EXPECT_EQ(CountPropLods(-1), 0);
  EXPECT_EQ(CountPropLods(kPropModelSlots), 0);
}

TEST_F(PropModelTest, RenderObjWithATagPosesItsVariantAndTheSharedMeshes) {
  Scene("TagSetup.lws", {"Tag_LOD1.lwo", "Tag_LOD10.lwo", "Tag_LOD2.lwo", "Tag_base.lwo"});
  const int slot = LoadProp("Tag", nullptr);
  ASSERT_GE(slot, 0);
  PropModel& c = g_PropModels[slot];
  float before[4];
  for (int m = 0; m < 4; ++m) {
    before[m] = Posed(slot, m)[1];
    c.meshes[m]->object->motion->channels[1].keys[0].value = 10.0f;  // every object moves up
  }
  RenderObj(&c, "LOD1");
  // Levels compare as whole numbers: "LOD10" and "LOD2" stay where they were.
  const bool moved[4] = {true, false, false, true};
  for (int m = 0; m < 4; ++m) EXPECT_EQ(Posed(slot, m)[1] != before[m], moved[m]) << m;
  RenderObj(&c, nullptr);
  EXPECT_NE(Posed(slot, 2)[1], before[2]);
  RenderObj(nullptr, "LOD1");
}

TEST_F(PropModelTest, TheUnderscoreSceneIsTheFallback) {
  Scene("Fall_Setup.lws", {"Fall_LOD1.lwo"});
  const int slot = LoadProp("Fall", nullptr);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(g_PropModels[slot].failed, 0);
  EXPECT_NE(g_PropModels[slot].meshes[0], nullptr);
  EXPECT_STREQ(g_PropModels[slot].name, "Fall");
}

TEST_F(PropModelTest, AFailedSlotKeepsItsNameAndIsHandedOutAgain) {
  const int slot = LoadProp("Missing", nullptr);
  ASSERT_EQ(slot, kFirstLoadedPropSlot);
  EXPECT_EQ(g_PropModels[slot].failed, 1);
  EXPECT_EQ(g_PropModels[slot].meshes[0], nullptr);
  EXPECT_EQ(g_PropModels[slot].scene, nullptr);
  EXPECT_EQ(g_PropModels[slot].lodCount, 1);
  EXPECT_STREQ(g_PropModels[slot].name, "Missing");
  EXPECT_NE(Log().find("ERROR VorskManager"), std::string::npos);
  // A scene without an object that has a file fails the same way.
  lws::Writer w;
  w.Null("holder", {});
  std::filesystem::create_directories(m_Dir / kProps);
  WriteScene(w, std::string(kProps) + "HollowSetup.lws");
  EXPECT_EQ(LoadProp("Hollow", nullptr), slot);
  EXPECT_EQ(g_PropModels[slot].failed, 1);
  EXPECT_EQ(g_PropModels[slot].meshes[0], nullptr);
  EXPECT_STREQ(g_PropModels[slot].name, "Hollow");
  // The next load takes the slot.
  Scene("CrateSetup.lws", {"Crate_LOD1.lwo"});
  EXPECT_EQ(LoadProp("Crate", nullptr), slot);
  EXPECT_EQ(g_PropModels[slot].failed, 0);
  EXPECT_STREQ(g_PropModels[slot].name, "Crate");
}

TEST_F(PropModelTest, WithEverySlotInUseANewNameGetsMinusOne) {
  Scene("CrateSetup.lws", {"Crate_LOD1.lwo"});
  for (int s = kFirstLoadedPropSlot; s <= kLastLoadedPropSlot; ++s) g_PropModels[s].meshes[0] = &m_Stand;
  EXPECT_EQ(LoadProp("Crate", nullptr), -1);
  EXPECT_EQ(g_PropModels[kPropModelSlots - 1].meshes[0], nullptr) << "slot 500 is never handed out";
  for (int s = 0; s < kFirstLoadedPropSlot; ++s) EXPECT_EQ(g_PropModels[s].meshes[0], nullptr) << s;
  // One free slot is enough.
  g_PropModels[kLastLoadedPropSlot].meshes[0] = nullptr;
  EXPECT_EQ(LoadProp("Crate", nullptr), kLastLoadedPropSlot);
}

TEST_F(PropModelTest, FreeingReleasesOnlyWithFlagZero) {
  Scene("CrateSetup.lws", {"Crate_LOD1.lwo"});
  const int slot = LoadProp("Crate", nullptr);
  ASSERT_GE(slot, 0);
  const std::string path = m_Dir / (std::string(kProps) + "CrateSetup.lws");
  VorskManager::LoadCharacter(&g_PropModels[5], path.c_str(), nullptr);
  VorskManager::LoadCharacter(&g_PropModels[kPropModelSlots - 1], path.c_str(), nullptr);
  ASSERT_NE(g_PropModels[5].meshes[0], nullptr);
  FreeAllProps(1);
  FreeReservedProps(1);
  EXPECT_NE(g_PropModels[slot].meshes[0], nullptr);
  EXPECT_NE(g_PropModels[5].meshes[0], nullptr);
  FreeReservedProps(0);
  EXPECT_EQ(g_PropModels[5].meshes[0], nullptr);
  EXPECT_NE(g_PropModels[slot].meshes[0], nullptr);
  FreeAllProps(0);
  EXPECT_EQ(g_PropModels[slot].meshes[0], nullptr);
  EXPECT_EQ(g_PropModels[kPropModelSlots - 1].meshes[0], nullptr);
}

TEST_F(PropModelTest, ReleasingVertexBuffersKeepsTheModels) {
  Scene("CrateSetup.lws", {"Crate_LOD1.lwo"});
  const int slot = LoadProp("Crate", nullptr);
  ASSERT_GE(slot, 0);
  PropModel& c = g_PropModels[slot];
  for (auto [m, s] : {std::pair{0, 0}, {3, 9}, {kVorskBufferMeshes - 1, 2}})
    ASSERT_EQ(GfxCreateVertexBuffer(64, 0, 0, kGfxPoolDefault, &c.vertexBuffers[m][s]), kGfxOk);
  ReleasePropVertexBuffers();
  for (auto& row : c.vertexBuffers)
    for (GfxVertexBuffer* buffer : row) EXPECT_EQ(buffer, nullptr);
  EXPECT_NE(c.meshes[0], nullptr);
  EXPECT_EQ(c.failed, 0);
  EXPECT_EQ(LoadProp("Crate", nullptr), slot);
}

// Prop names come from props.txt, items and savegames: they name a scene only inside the props
// folder, and an empty name matches nothing.
TEST_F(PropModelTest, PropNamesStayInsideThePropsFolder) {
  Scene("CrateSetup.lws", {"Crate_LOD1.lwo"});
  ASSERT_EQ(LoadProp("Crate", nullptr), kFirstLoadedPropSlot);
  // Scenes that exist outside the folder.
  Scene("../OutsideSetup.lws", {"Outside_LOD1.lwo"});
  Scene("Sub/InnerSetup.lws", {"Inner_LOD1.lwo"});
  ASSERT_TRUE(std::filesystem::exists(m_Dir / "Data/Objects/OutsideSetup.lws"));
  struct Case {
    const char* name;
    bool loads;
  } cases[] = {
      {"", false},                      // would match every loaded model
      {"../Outside", false},            // climbs out of the folder
      {"..\\Outside", false},
      {"Sub/../../Outside", false},
      {"C:Outside", false},
      {"Sub\\Inner", true},             // a folder inside is fine
      {"\\Sub/Inner", true},            // from the folder's root
  };
  int next = kFirstLoadedPropSlot + 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCloseFile();
    std::filesystem::remove(m_Home / "Vellmoor Logfile.txt");
    const int slot = LoadProp(c.name, nullptr);
    ASSERT_EQ(slot, next);
    EXPECT_EQ(g_PropModels[slot].failed, c.loads ? 0 : 1);
    EXPECT_EQ(g_PropModels[slot].meshes[0] != nullptr, c.loads);
    EXPECT_STREQ(g_PropModels[slot].name, c.name);
    if (c.loads) {
      ++next;
    } else {
      EXPECT_NE(Log().find("LoadProp"), std::string::npos);
    }
  }
  // A long name is cut to the slot's room.
  const std::string longName(300, 'x');
  const int slot = LoadProp(longName.c_str(), nullptr);
  ASSERT_EQ(slot, next);
  EXPECT_EQ(g_PropModels[slot].failed, 1);
  EXPECT_EQ(std::string(g_PropModels[slot].name), longName.substr(0, kPropNameLength));
  EXPECT_EQ(LoadProp(nullptr, nullptr), next);
  EXPECT_EQ(g_PropModels[next].failed, 1);
}

// ---- Models kept over a level load ----

class KeptPropTest : public PropModelTest {
protected:
  void SetUp() override {
    PropModelTest::SetUp();
    // The effect textures in their slots, as the game keeps them.
    const std::filesystem::path effects = m_Dir / "Data/effects/Textures";
    std::filesystem::create_directories(effects);
    for (const auto& e : std::filesystem::directory_iterator(vmtest::DataDir() + "/effects/Textures"))
      std::filesystem::create_symlink(e.path(), effects / e.path().filename());
    GetTextureManager()->ReleaseAll(false);
    GetTextureManager()->LoadStaticTextures();
    ASSERT_STREQ(GetTextureManager()->m_Slots[kStaticTextureCount].name, "Test256.tga");
  }
  std::string Path(const std::string& relative) { return m_Dir / relative; }
  void Image(const std::string& relative, int size = 4) {
    std::filesystem::create_directories(std::filesystem::path(Path(relative)).parent_path());
    const std::vector<uint8_t> pixels((size_t)size * size * 4, 200);
    ASSERT_TRUE(WriteTga(Path(relative).c_str(), pixels.data(), size, size, 32));
  }
  // A prop of one object of one triangle showing its image from Data/Textures ("<prop>.tga"),
  // its scene named sceneSuffix ("Setup.lws" or "_Setup.lws").
  void TexturedProp(const std::string& prop, lws::FullMotion first = Still(),
                    const std::string& sceneSuffix = "Setup.lws", float x = 0.0f) {
    ObjectSpec o;
    o.points = {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, -2}};
    o.polygons = {{0, 1, 2}};
    o.uvs = {{0, 0}, {1, 0}, {0, 1}};
    o.clips = {prop + ".tga"};
    lwo2::Surface s;
    s.name = "S";
    lwo2::Block b;
    b.image = 1;
    b.uvMap = "uv";
    s.blocks = {b};
    o.surfaces = {s};
    WriteObject(std::string(kProps) + prop + "_LOD1.lwo", o);
    lws::Writer w;
    w.ObjectLayer(prop + "_LOD1.lwo");
    w.MotionBlock("ObjectMotion", first);
    WriteScene(w, std::string(kProps) + prop + sceneSuffix);
    Image("Data/Textures/" + prop + ".tga");
  }
  // Every position, normal, base and initial position of the model's vertices.
  static std::vector<float> Vertices(const VorskCharacter& c) {
    std::vector<float> out;
    for (int m = 0; m < kVorskMaxMeshes && c.meshes[m]; ++m)
      for (const VorskSurface* s : c.meshes[m]->surfaces) {
        if (!s) break;
        for (int v = 0; v < s->vertexCount; ++v)
          for (const float* f : {s->vertices[v].position, s->vertices[v].normal, s->vertices[v].basePosition,
                                 s->vertices[v].initialPosition})
            out.insert(out.end(), f, f + 3);
      }
    return out;
  }
  // What the physics does to a model it gives bodies: every position scaled to world units.
  static void WorldScale(PropModel& c) {
    for (int m = 0; m < kVorskMaxMeshes && c.meshes[m]; ++m)
      for (VorskSurface* s : c.meshes[m]->surfaces) {
        if (!s) break;
        for (int v = 0; v < s->vertexCount; ++v)
          for (float* f : {s->vertices[v].position, s->vertices[v].basePosition, s->vertices[v].initialPosition})
            for (int k = 0; k < 3; ++k) f[k] *= 6.0f;
      }
    c.worldScaled = 1;
  }
  // What a model's record holds besides its meshes and vertices, as text.
  static std::string Record(const PropModel& c) {
    std::string out;
    auto add = [&](const char* what, double value) { out += std::string(what) + "=" + std::to_string(value) + " "; };
    for (int a = 0; a < 3; ++a) {
      add("min", c.boundsMin[a]);
      add("max", c.boundsMax[a]);
      add("extent", c.extent[a]);
      add("root", c.loadedRoot[a]);
    }
    add("meshCount", c.meshCount);
    add("lodCount", c.lodCount);
    add("built", c.vertexBuffersBuilt);
    add("failed", c.failed);
    add("scale", c.scale);
    add("noScale", c.noScale);
    add("effectOnly", c.effectOnly);
    add("loadNumber", c.loadNumber);
    add("keptLoad", c.keptLoad);
    add("positions", (double)c.loadedPositions.size());
    add("scene", c.scene != nullptr);
    for (const VorskSourceFile& f : c.sources) out += f.path + " ";
    return out + c.name + "|" + c.loadedFor + "|" + c.loadedScene;
  }
  // The two releases of a level load.
  static void LevelLoadRelease() {
    for (int twice = 0; twice < 2; ++twice) {
      KeepModelsOverLevelLoad();
      ReleaseTexturesButKeptModels();
    }
  }
  void Later(const std::string& relative) {
    const std::filesystem::path p = Path(relative);
    std::filesystem::last_write_time(p, std::filesystem::last_write_time(p) + std::chrono::seconds(2));
  }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

// The next level gets the very model the last one had (no new load), in the first free slot as
// a fresh load would, with the root translation and vertices its load gave and its texture;
// what the level did not ask for goes at the next level load, and every model at an explicit
// free.
TEST_F(KeptPropTest, ALevelLoadKeepsTheModelsAsTheirLoadLeftThem) {
  lws::FullMotion moving = Still(1, 2, 3);
  Keys(moving, 0, {{1, 0}, {4, 1}});
  TexturedProp("Crate", moving);
  TexturedProp("Barrel");
  float root[3] = {};
  ASSERT_EQ(LoadProp("Barrel", nullptr), kFirstLoadedPropSlot);
  ASSERT_EQ(LoadProp("Crate", root), kFirstLoadedPropSlot + 1);
  PropModel& first = g_PropModels[kFirstLoadedPropSlot];
  PropModel& second = g_PropModels[kFirstLoadedPropSlot + 1];
  const VorskLib* crateMesh = second.meshes[0];
  const uint32_t crateLoad = second.loadNumber;
  const std::vector<float> loaded = Vertices(second);
  second.scale = 0.5f;
  second.noScale = 1;
  second.effectOnly = 1;
  const std::string record = Record(second);
  const int texture = second.meshes[0]->surfaces[0]->textures[0];
  ASSERT_GT(texture, kStaticTextureCount);
  TextureSlot& slot = GetTextureManager()->m_Slots[texture];
  GfxTexture* const image = slot.texture;
  ASSERT_NE(image, nullptr);
  // What a level does to it: scaled by the physics, posed at another time.
  WorldScale(second);
  second.meshes[0]->set_time(1.0f, second.meshes, -1.0f, 0);
  ASSERT_NE(Vertices(second), loaded);

  LevelLoadRelease();
  EXPECT_EQ(KeptPropModelCount(), 2);
  // The kept load still counts as held (the physics keeps its shapes by it).
  const std::vector<uint32_t> held = HeldPropModelLoads();
  EXPECT_NE(std::find(held.begin(), held.end(), crateLoad), held.end());
  EXPECT_EQ(first.meshes[0], nullptr);
  EXPECT_EQ(second.meshes[0], nullptr);
  EXPECT_EQ(Record(second), Record(PropModel{}));
  EXPECT_EQ(slot.texture, image);

  float again[3] = {-9, -9, -9};
  ASSERT_EQ(LoadProp("Crate", again), kFirstLoadedPropSlot);
  EXPECT_EQ(first.meshes[0], crateMesh);
  EXPECT_EQ(first.loadNumber, crateLoad) << "no new load";
  EXPECT_EQ(std::vector<float>(again, again + 3), std::vector<float>(root, root + 3));
  EXPECT_EQ(first.worldScaled, 0);
  EXPECT_EQ(Vertices(first), loaded);
  EXPECT_EQ(Record(first), record);
  EXPECT_STREQ(first.name, "Crate");
  EXPECT_EQ(first.meshes[0]->surfaces[0]->textures[0], texture);
  EXPECT_EQ(LoadProp("Crate", nullptr), kFirstLoadedPropSlot) << "now a loaded model";
  EXPECT_EQ(KeptPropModelCount(), 1);

  // The barrel was not asked for: it goes at this level's end.
  LevelLoadRelease();
  EXPECT_EQ(KeptPropModelCount(), 1);
  FreeAllProps(0);
  EXPECT_EQ(KeptPropModelCount(), 0);
  EXPECT_TRUE(HeldPropModelLoads().empty());

  // Without the effect textures in their slots every texture goes, and the kept models too.
  ASSERT_EQ(LoadProp("Crate", nullptr), kFirstLoadedPropSlot);
  GetTextureManager()->ReleaseAll(false);
  LevelLoadRelease();
  EXPECT_EQ(KeptPropModelCount(), 0);
}

// A model is loaded again when one of its files changed, went away or appeared where the load
// looked first. A file appearing in a folder, or going, changes the stamp of every model that
// looked there for a file that was missing (here every image's DDS in Data/Textures; the image
// writer writes through a temporary file, so a rewritten image counts as one).
TEST_F(KeptPropTest, AModelWhoseFilesChangedIsLoadedAgain) {
  const std::string props = kProps;
  struct Case {
    const char* what;
    const char* sceneSuffix;
    std::function<void()> change;
    bool othersKept;
  } cases[] = {
      {"scene touched", "Setup.lws", [&] { Later(props + "ChangedSetup.lws"); }, true},
      {"object touched", "Setup.lws", [&] { Later(props + "Changed_LOD1.lwo"); }, true},
      {"image rewritten larger", "Setup.lws", [&] { Image("Data/Textures/Changed.tga", 8); }, false},
      {"image gone", "Setup.lws", [&] { std::filesystem::remove(Path("Data/Textures/Changed.tga")); }, false},
      {"a DDS of the image appears", "Setup.lws", [&] { vmtest::WriteFile(Path("Data/Textures/Changed.dds"), "DDS"); },
       false},
      {"the first scene appears", "_Setup.lws",
       [&] {
         lws::Writer w;
         w.ObjectLayer("Changed_LOD1.lwo");
         w.MotionBlock("ObjectMotion", Still());
         WriteScene(w, props + "ChangedSetup.lws");
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreeAllProps(0);
    std::filesystem::remove_all(Path("Data/Objects"));
    std::filesystem::remove_all(Path("Data/Textures"));
    TexturedProp("Other");
    TexturedProp("Changed", Still(), c.sceneSuffix);
    ASSERT_EQ(LoadProp("Other", nullptr), kFirstLoadedPropSlot);
    ASSERT_EQ(LoadProp("Changed", nullptr), kFirstLoadedPropSlot + 1);
    const uint32_t otherLoad = g_PropModels[kFirstLoadedPropSlot].loadNumber;
    const uint32_t changedLoad = g_PropModels[kFirstLoadedPropSlot + 1].loadNumber;
    ASSERT_EQ(g_PropModels[kFirstLoadedPropSlot + 1].failed, 0) << Log();
    c.change();
    LevelLoadRelease();
    EXPECT_EQ(KeptPropModelCount(), c.othersKept ? 1 : 0);
    ASSERT_EQ(LoadProp("Changed", nullptr), kFirstLoadedPropSlot);
    ASSERT_EQ(LoadProp("Other", nullptr), kFirstLoadedPropSlot + 1);
    EXPECT_NE(g_PropModels[kFirstLoadedPropSlot].loadNumber, changedLoad);
    EXPECT_EQ(g_PropModels[kFirstLoadedPropSlot + 1].loadNumber == otherLoad, c.othersKept);
  }
  // The larger image was read again.
  FreeAllProps(0);
  TexturedProp("Changed");
  ASSERT_EQ(LoadProp("Changed", nullptr), kFirstLoadedPropSlot);
  Image("Data/Textures/Changed.tga", 8);
  LevelLoadRelease();
  ASSERT_EQ(LoadProp("Changed", nullptr), kFirstLoadedPropSlot);
  const int texture = g_PropModels[kFirstLoadedPropSlot].meshes[0]->surfaces[0]->textures[0];
  EXPECT_EQ(GetTextureManager()->m_Slots[texture].width, 8);
}

// A kept model answers only the name it was loaded for: a name it merely begins with loads its
// own scene, as it would with nothing kept. A missing model is looked for, and logged, at every
// level load.
TEST_F(KeptPropTest, AKeptModelAnswersOnlyItsOwnNameAndAMissingOneIsLookedForAgain) {
  TexturedProp("BarrelBig");
  TexturedProp("Barrel");
  ASSERT_EQ(LoadProp("BarrelBig", nullptr), kFirstLoadedPropSlot);
  const VorskLib* big = g_PropModels[kFirstLoadedPropSlot].meshes[0];
  LevelLoadRelease();
  ASSERT_EQ(LoadProp("Barrel", nullptr), kFirstLoadedPropSlot);
  EXPECT_STREQ(g_PropModels[kFirstLoadedPropSlot].meshes[0]->object->fileName, "Barrel_LOD1.lwo");
  ASSERT_EQ(LoadProp("BarrelBig", nullptr), kFirstLoadedPropSlot + 1);
  EXPECT_EQ(g_PropModels[kFirstLoadedPropSlot + 1].meshes[0], big);

  // (Reading the log starts it afresh.)
  int logged = 0;
  for (int level = 1; level <= 3; ++level) {
    const int slot = LoadProp("Missing", nullptr);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(g_PropModels[slot].failed, 1);
    const int now = Count(Log(), "ERROR VorskManager");
    if (level == 1) logged = now;
    EXPECT_GT(logged, 0);
    EXPECT_EQ(now, logged) << level;
    LevelLoadRelease();
  }

  // With the data folder moved the name names another scene, which is not there.
  vmtest::TempDir elsewhere;
  WorkDir = elsewhere.path();
  const int slot = LoadProp("Barrel", nullptr);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(g_PropModels[slot].failed, 1);
  WorkDir = m_Dir.path();
}

// The effects' own textures stay over a level load while their files are unchanged: the next
// level's effects find them loaded.
TEST_F(KeptPropTest, EffectTexturesStayWhileTheirFilesAreUnchanged) {
  Image("Data/effects/Textures/Spark.tga");
  TextureSlot* slot = LoadEffectTexture("Spark.tga");
  ASSERT_NE(slot, nullptr);
  GfxTexture* const image = slot->texture;
  LevelLoadRelease();
  EXPECT_EQ(slot->texture, image);
  EXPECT_EQ(LoadEffectTexture("Spark.tga"), slot);
  EXPECT_EQ(slot->texture, image);
  Later("Data/effects/Textures/Spark.tga");
  LevelLoadRelease();
  EXPECT_EQ(slot->used, 0) << "released";
  TextureSlot* again = LoadEffectTexture("Spark.tga");
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again->texture, nullptr);
}

// The slot LoadProp hands out follows one rule that placed objects and savegames rely on: the
// lowest slot loaded for that very name (any letter case; a slot filled without a prop name
// answers by its first mesh's file name less the extension, and a slot below 97 with a name
// never does), else the first slot from 97 to 499 without a model. A long run of loads, slot
// releases, level loads, reserved-slot frees and models put straight into low slots is checked
// step by step against that rule read off the slots themselves.
TEST_F(KeptPropTest, TheSlotOfAPropFollowsTheTableRuleThroughAnyRunOfChanges) {
  const std::string longName = "Long" + std::string(140, 'x');
  for (const char* prop : {"Crate", "Barrel", "BarrelBig", "Lamp"}) TexturedProp(prop);
  TexturedProp(longName);
  const std::string lampScene = Path(std::string(kProps) + "LampSetup.lws");
  const std::vector<std::string> names = {"Crate", "crate",    "Barrel",  "BARREL", "BarrelBig", "Lamp",
                                          "Lamp_LOD1", "Missing", longName, "long" + std::string(140, 'X')};
  auto loadedFor = [](int s, const std::string& name) {
    const PropModel& c = g_PropModels[s];
    if (s < kFirstLoadedPropSlot && c.name[0]) return false;
    if (!c.name[0]) {
      std::string file = c.meshes[0]->object ? c.meshes[0]->object->fileName : "";
      file = file.substr(0, file.rfind('.'));
      return strcasecmp(file.c_str(), name.c_str()) == 0;
    }
    if (name.size() <= (size_t)kPropNameLength) return strcasecmp(c.name, name.c_str()) == 0;
    return strcasecmp(c.loadedFor.c_str(), name.c_str()) == 0;
  };
  auto ruleSlot = [&](const std::string& name) {
    for (int s = 0; s <= kLastLoadedPropSlot; ++s)
      if (g_PropModels[s].meshes[0] && loadedFor(s, name)) return s;
    for (int s = kFirstLoadedPropSlot; s <= kLastLoadedPropSlot; ++s)
      if (!g_PropModels[s].meshes[0]) return s;
    return -1;
  };
  uint32_t seed = 68;
  auto random = [&](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  int loads = 0, found = 0;
  for (int step = 0; step < 400; ++step) {
    const uint32_t op = random(100);
    if (op < 70) {
      const std::string& name = names[random((uint32_t)names.size())];
      const int expected = ruleSlot(name);
      const bool loaded = expected >= 0 && g_PropModels[expected].meshes[0];
      ASSERT_EQ(LoadProp(name.c_str(), nullptr), expected) << "step " << step << " " << name.substr(0, 20);
      ++loads;
      found += loaded;
    } else if (op < 85) {
      const int s = kFirstLoadedPropSlot + (int)random(12);
      g_PropModels[s].Release();
    } else if (op < 90) {
      LevelLoadRelease();
    } else if (op < 94) {
      FreeReservedProps(0);
    } else if (op < 97) {
      // A model put straight into a low slot, with or without a name.
      PropModel& c = g_PropModels[5 + random(90)];
      c.Release();
      VorskManager::LoadCharacter(&c, lampScene.c_str(), nullptr);
      snprintf(c.name, sizeof c.name, "%s", random(2) ? "" : "Lamp");
    } else {
      // A model put straight into a prop slot without a name.
      PropModel& c = g_PropModels[kFirstLoadedPropSlot + random(12)];
      c.Release();
      VorskManager::LoadCharacter(&c, lampScene.c_str(), nullptr);
      c.name[0] = 0;
    }
  }
  EXPECT_GT(loads, 200);
  EXPECT_GT(found, 100);
}

TEST(PropModelTables, SequenceCharactersAndInitialisation) {
  InitAnimManager();
  for (const VorskCharacter& c : g_Characters) EXPECT_EQ(c.meshes[0], nullptr);
  EXPECT_EQ(sizeof g_Characters / sizeof g_Characters[0], 100u);
  EXPECT_EQ(sizeof g_PropModels / sizeof g_PropModels[0], 501u);
}

}  // namespace
