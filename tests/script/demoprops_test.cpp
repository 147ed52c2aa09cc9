// The demo game's props as the game reads them: the generated data/Props.txt, the scenes and
// objects of data/Objects/Props and the prop textures go through LoadPropScript and LoadProp
// on the headless device, and what comes out must match the one description the generator
// wrote them from (tools/demoprops/demoprops.h) and the table of definitions the game needs.
#include <gtest/gtest.h>
#include <strings.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "anim/lws.h"
#include "anim/propmodels.h"
#include "anim/vorsk.h"
#include "demolevel/demolevel.h"
#include "demoprops/demoprops.h"
#include "render/texturemanager.h"
#include "script/proptypes.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "support/gfxsupport.h"
#include "support/testsupport.h"
#include "world/levelload.h"
#include "world/lwoimport.h"
#include "world/objmanager.h"
#include "world/world.h"

namespace {

namespace dp = demoprops;

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

std::vector<const dp::Prop*> Definitions() {
  std::vector<const dp::Prop*> out;
  for (const dp::Prop& p : dp::kProps)
    if (p.defined) out.push_back(&p);
  return out;
}

class DemoPropsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    const std::string oldWorkDir = WorkDir;
    WorkDir = vmtest::SourceDir();
    g_UseShader = -1;
    ASSERT_TRUE(vmtest::StartGameWindowAndDevice(64, 64));
    WorkDir = oldWorkDir;
  }
  static void TearDownTestSuite() { vmtest::StopGameWindowAndDevice(); }

  void SetUp() override {
    m_OldWorkDir = WorkDir;
    m_OldUserDir = UserDir;
    m_OldTextures = TexturesDir;
    m_OldMake = g_MakeLogFile;
    WorkDir = vmtest::SourceDir();
    TexturesDir = WorkDir + "/Data/Textures/";
    UserDir = m_Home.path();
    g_MakeLogFile = 1;
    LogCloseFile();
    FreeAllProps(0);
    ResetPropScript();
  }
  void TearDown() override {
    ResetPropScript();
    memset(static_cast<void*>(g_PropTypes), 0, sizeof g_PropTypes);
    FreeAllProps(0);
    GetTextureManager()->ReleaseAll(false);
    LogCloseFile();
    g_MakeLogFile = m_OldMake;
    TexturesDir = m_OldTextures;
    UserDir = m_OldUserDir;
    WorkDir = m_OldWorkDir;
  }
  // Reads the generated Props.txt as a level start in game mode does.
  void LoadDemoProps() {
    LogDebug("Load Props.txt");
    LoadPropScript((WorkDir + "\\Data\\Props.txt").c_str());
  }
  std::string Log() {
    LogCloseFile();
    return vmtest::ReadFile(m_Home / "Vellmoor Logfile.txt");
  }
  static const PropType* Type(const char* name) {
    for (int i = 1; i < kMaxPropTypes && g_PropTypes[i].Name[0]; ++i)
      if (!strcmp(g_PropTypes[i].Name, name)) return &g_PropTypes[i];
    return nullptr;
  }

  vmtest::TempDir m_Home;
  std::string m_OldWorkDir, m_OldUserDir, m_OldTextures;
  uint32_t m_OldMake = 0;
};

// Every definition in description order, one "Prop %s  Num %d" line each, and nothing the level
// start would report as wrong: no unknown key, no model or texture error.
TEST_F(DemoPropsTest, TheLevelStartReadsEveryDefinitionWithoutAnError) {
  LoadDemoProps();
  const std::vector<const dp::Prop*> defined = Definitions();
  const std::string log = Log();
  ASSERT_GE(defined.size(), 21u);
  for (size_t i = 0; i < defined.size(); ++i) {
    SCOPED_TRACE(defined[i]->name);
    const PropType& t = g_PropTypes[i + 1];
    EXPECT_STREQ(t.Name, defined[i]->name);
    EXPECT_STREQ(t.DisplayName, defined[i]->displayName);
    EXPECT_EQ(Count(log, "Prop " + std::string(defined[i]->name) + "  Num " + std::to_string(i + 1) + "\n"), 1);
  }
  EXPECT_EQ(g_PropTypes[defined.size() + 1].Name[0], 0);
  EXPECT_EQ(Count(log, "Load Props.txt\n"), 1);
  EXPECT_EQ(Count(log, "--------------------\n"), (int)defined.size());
  for (const char* bad : {"Unknown Propcommand", "Unknown Item", "MessageBox", "ERROR VorskManager",
                          "Can not load texture", "Can not find", "Can not load Propscript", "LoadProp :",
                          "WARNING", "Lwo::Load", "cut to"})
    EXPECT_EQ(Count(log, bad), 0) << bad << "\n" << log;
}

// The definitions hold the keys the game's props need.
TEST_F(DemoPropsTest, EachDefinitionHasItsKeys) {
  LoadDemoProps();
  const struct {
    const char* name;
    float mass, friction;
    int shape, material, itemType, itemStatic;
  } rows[] = {
      {"DYN_Crate", 20, 0.5f, 0, 4, 0, 0},        {"DYN_FloatCrate", 20, 0, 0, 4, 0, 0},
      {"DYN_Barrel", 1200, 0.8f, 2, 2, 0, 0},
      {"DYN_Ball", 8, 0, 4, 3, 0, 0},             {"DYN_Medkit", 4, 0, 0, 1, 0, 0},
      {"DYN_AmmoBox", 6, 0, 0, 1, 0, 0},          {"DYN_Vest", 5, 0, 3, 1, 0, 0},
      {"STAT_Pipe", 2000, 0, 0, 1, 0, 0},         {"GlassScreen", 0, 0, 0, 1, 0, 0},
      {"FanBlades", 0, 0, 0, 1, 26, 1},           {"ButtonRest", 0, 0, 0, 1, 11, 1},
      {"ButtonLit", 0, 0, 0, 1, 11, 1},           {"DoorSlide", 0, 0, 0, 1, 1, 1},
      {"BlastDoor", 0, 0, 0, 1, 3, 1},            {"DYN_BlastPartA", 300, 0.8f, 0, 1, 0, 0},
      {"DYN_BlastPartB", 300, 0.8f, 0, 1, 0, 0},     {"DYN_ElevatorLift", 0, 0, 0, 1, 20, 1},
      {"HatchFloor", 0, 0, 0, 1, 20, 1},          {"KeyCard", 0, 0, 0, 1, 17, 1},
      {"PowerFuse", 0, 0, 0, 1, 16, 1},           {"FuseBoxDark", 0, 0, 0, 1, 15, 1},
      {"FuseBoxLit", 0, 0, 0, 1, 15, 1},         {"STAT_Beam", 3000, 0, 0, 1, 0, 0},
      // The anti-gravity hall's plate and pad.
      {"AntiGravPlate", 0, 0, 0, 1, 22, 1},      {"JumpPad", 0, 0, 0, 1, 21, 1},
      // The room 4 cut-scene's figure.
      {"CS_Figure", 80, 0, 0, 1, 0, 0},
      // The generator burst's debris.
      {"DYN_Debris", 4, 0.7f, 0, 1, 0, 0},
      // The second mission's pump controls.
      {"HoldButtonRest", 0, 0, 0, 1, 12, 1},     {"HoldButtonLit", 0, 0, 0, 1, 12, 1},
      {"GOButton", 0, 0, 0, 1, 13, 1},           {"BrokenButton", 0, 0, 0, 1, 14, 1},
      {"PumpWheel", 0, 0, 0, 1, 26, 1},
      // The hazard hall: the orb's two looks and halves, the drone and its scrap, the laser and
      // the steel crate.
      {"DYN_OrbCalm", 40, 0, 4, 1, 10, 0},       {"DYN_OrbAlarm", 40, 0, 4, 1, 10, 0},
      {"DYN_OrbShellA", 5, 0.6f, 0, 1, 0, 0},    {"DYN_OrbShellB", 5, 0.6f, 0, 1, 0, 0},
      {"DYN_HoverDrone", 60, 0, 4, 1, 9, 0},     {"DYN_DroneScrapA", 15, 0.7f, 0, 1, 0, 0},
      {"DYN_DroneScrapB", 15, 0.7f, 0, 1, 0, 0}, {"LaserEmitter", 0, 0, 0, 1, 27, 1},
      {"DYN_SteelCrate", 150, 0.6f, 0, 1, 0, 0},
      // The turret gallery: the turret (simulated), its scrap and bullet, the three crates and
      // their planks, the panes and their shards, the timer.
      {"DYN_TurretBase", 4000, 0, 0, 1, 24, 0},  {"DYN_TurretScrapA", 300, 0.8f, 0, 1, 0, 0},
      {"DYN_TurretScrapB", 300, 0.8f, 0, 1, 0, 0}, {"DYN_TurretAutoBullet_INIT", 2, 0, 4, 1, 25, 0},
      {"DYN_BoxBreakable", 20, 0.5f, 0, 4, 5, 0}, {"DYN_BoxShielded", 20, 0.5f, 0, 4, 6, 0},
      {"DYN_BoxTarget", 20, 0.5f, 0, 4, 8, 0},   {"DYN_BoxPlankA", 4, 0.6f, 0, 4, 0, 0},
      {"DYN_BoxPlankB", 4, 0.6f, 0, 4, 0, 0},    {"GlassPane", 0, 0, 0, 5, 18, 1},
      {"DYN_GlassShardA", 3, 0.4f, 0, 5, 0, 0},  {"DYN_GlassShardB", 3, 0.4f, 0, 5, 0, 0},
      {"ArmouredPane", 0, 0, 0, 5, 19, 1},       {"WallTimer", 0, 0, 0, 1, 23, 1},
  };
  ASSERT_EQ(std::size(rows), Definitions().size());
  // The health of the props that break into destruction props; 1 for the others.
  const std::map<std::string, int> health = {
      {"BlastDoor", 300},      {"DYN_OrbCalm", 100},     {"DYN_OrbAlarm", 100},     {"DYN_HoverDrone", 250},
      {"DYN_TurretBase", 200}, {"DYN_BoxBreakable", 60}, {"DYN_BoxShielded", 150}, {"DYN_BoxTarget", 60},
      {"GlassPane", 300}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const PropType* t = Type(r.name);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Mass, r.mass);
    EXPECT_EQ(t->Friction, r.friction);
    EXPECT_EQ(t->Shape, r.shape);
    EXPECT_EQ(t->ImpactMaterial, r.material);
    EXPECT_EQ(t->ItemType, r.itemType);
    EXPECT_EQ(t->ItemStatic, r.itemStatic);
    EXPECT_EQ(t->Health, health.count(r.name) ? health.at(r.name) : 1);
  }
  EXPECT_EQ(Type("DYN_Medkit")->FullHealth, -1);
  EXPECT_EQ(Type("DYN_AmmoBox")->AddAmmo, 30);
  EXPECT_STREQ(Type("DYN_AmmoBox")->AttachSound, "reload_in");
  EXPECT_EQ(Type("DYN_AmmoBox")->AttachSoundRadius, 20.0f);
  EXPECT_EQ(Type("DYN_Vest")->SetVest, 100);
  EXPECT_EQ(Type("GlassScreen")->RenderStageAlpha, 1);
  EXPECT_EQ(Type("FanBlades")->Animated, 1);
  for (const char* name : {"ButtonRest", "ButtonLit"}) {
    EXPECT_STREQ(Type(name)->ShowPropOnActivate, "ButtonLit");
    EXPECT_STREQ(Type(name)->ShowPropOnDeActivate, "ButtonRest");
  }
  for (const char* name : {"FuseBoxDark", "FuseBoxLit"}) {
    EXPECT_STREQ(Type(name)->ShowPropOnActivate, "FuseBoxLit");
    EXPECT_STREQ(Type(name)->ShowPropOnDeActivate, "FuseBoxDark");
  }
  const PropType* blast = Type("BlastDoor");
  EXPECT_STREQ(blast->DestroyedProps[0], "DYN_BlastPartA");
  EXPECT_STREQ(blast->DestroyedProps[1], "DYN_BlastPartB");
  EXPECT_EQ(blast->DamageMassThreshold, 200.0f);
  EXPECT_EQ(blast->DamageVelocityThreshold, 15.0f);
  EXPECT_STREQ(Type("DYN_ElevatorLift")->SoundSample, "Item_Platform");
  EXPECT_EQ(Type("DYN_ElevatorLift")->SoundSampleRange, 60.0f);
  // The halves take their places beside the door's middle.
  EXPECT_FLOAT_EQ(Type("DYN_BlastPartA")->CenterOffset[0], -3.0f);
  EXPECT_FLOAT_EQ(Type("DYN_BlastPartB")->CenterOffset[0], 3.0f);
  EXPECT_FLOAT_EQ(Type("DYN_Crate")->CenterOffset[0], 0.0f);
}

// The demo level started in game mode reads the definitions after "Load Props.txt", one
// "Prop %s  Num %d" line each in file order, without an unknown key or a model or texture error.
TEST_F(DemoPropsTest, AGameModeLevelStartLogsEveryDefinition) {
  const uint32_t oldGameMode = g_GameMode;
  const std::string oldTempDir = TempDir;
  g_GameMode = 1;
  TempDir = m_Home.path();
  AllocImportBuffers();
  ClearImportWorkArea();
  EXPECT_EQ(LoadLevelByName((WorkDir + "/Data/LevelData/Mission001_Blackouts/level.brk").c_str(), 0), 1);
  const std::string log = Log();
  g_ObjManager.RemoveObject(-1, 0);
  vmtest::ReleaseLevelTables();
  ClearImportWorkArea();
  TempDir = oldTempDir;
  g_GameMode = oldGameMode;

  size_t at = log.find("Load Props.txt\n");
  ASSERT_NE(at, std::string::npos) << log;
  const std::vector<const dp::Prop*> defined = Definitions();
  for (size_t i = 0; i < defined.size(); ++i) {
    const std::string line = "\nProp " + std::string(defined[i]->name) + "  Num " + std::to_string(i + 1) + "\n";
    const size_t next = log.find(line, at);
    ASSERT_NE(next, std::string::npos) << line;
    at = next + 1;
  }
  EXPECT_EQ(Count(log, "\nProp "), (int)defined.size());
  for (const char* bad : {"Unknown Propcommand", "Unknown Item", "ERROR VorskManager", "Can not load texture",
                          "Can not find", "Can not load Propscript", "LoadProp :"})
    EXPECT_EQ(Count(log, bad), 0) << bad;
}

// The pipe's steam point; the GO button's ready glow and the damaged panel's sparks, which
// run by their own timing (no time after the name); no other prop with one.
TEST_F(DemoPropsTest, ThePipeHasTwoLevelsOfDetailAndSteamAfterTwoSeconds) {
  LoadDemoProps();
  const PropType* pipe = Type("STAT_Pipe");
  ASSERT_NE(pipe, nullptr);
  EXPECT_STREQ(pipe->Effects[0].Name, "steam");
  EXPECT_EQ(pipe->Effects[0].TimeMs, 2000);
  EXPECT_EQ(pipe->Effects[1].Name[0], 0);
  const struct {
    const char* prop;
    const char* effect;
    int timeMs;
  } own[] = {{"GOButton", "GoReady", -1},
             {"BrokenButton", "ButtonSparks", -1},
             {"DYN_OrbShellA", "OrbBlast", 0},
             {"DYN_HoverDrone", "dronemove", 0}};
  for (const auto& o : own) {
    const PropType* t = Type(o.prop);
    ASSERT_NE(t, nullptr) << o.prop;
    EXPECT_STREQ(t->Effects[0].Name, o.effect);
    EXPECT_EQ(t->Effects[0].TimeMs, o.timeMs);
    EXPECT_EQ(t->Effects[1].Name[0], 0);
  }
  for (int i = 1; g_PropTypes[i].Name[0]; ++i) {
    bool hasOwn = &g_PropTypes[i] == pipe;
    for (const auto& o : own) hasOwn = hasOwn || &g_PropTypes[i] == Type(o.prop);
    if (!hasOwn) EXPECT_EQ(g_PropTypes[i].Effects[0].Name[0], 0) << g_PropTypes[i].Name;
  }

  const int slot = LoadProp("STAT_Pipe", nullptr);
  ASSERT_GE(slot, kFirstLoadedPropSlot);
  EXPECT_EQ(g_PropModels[slot].failed, 0);
  EXPECT_EQ(g_PropModels[slot].lodCount, 2);
}

// Every prop's model, the lift's cable too, loads into a slot of its own: its first object is
// <name>_LOD1.lwo, every surface has its colour image (the barrel its specular map as well),
// and the sizes fit the level.
TEST_F(DemoPropsTest, EveryModelLoadsWithItsTextures) {
  for (const dp::Prop& p : dp::kProps) {
    SCOPED_TRACE(p.name);
    float root[3] = {9, 9, 9};
    const int slot = LoadProp(p.name, root);
    ASSERT_GE(slot, kFirstLoadedPropSlot);
    const PropModel& m = g_PropModels[slot];
    EXPECT_EQ(m.failed, 0);
    EXPECT_STREQ(m.name, p.name);
    EXPECT_EQ(m.lodCount, std::string(p.name) == "STAT_Pipe" ? 2 : 1);
    ASSERT_NE(m.meshes[0], nullptr);
    ASSERT_NE(m.meshes[0]->object, nullptr);
    EXPECT_EQ(std::string(m.meshes[0]->object->fileName), std::string(p.name) + "_LOD1.lwo");
    const dp::Vec lw = dp::ToLightWave(p.origin);
    EXPECT_FLOAT_EQ(root[0], lw.x);
    EXPECT_FLOAT_EQ(root[1], lw.y);
    EXPECT_FLOAT_EQ(root[2], lw.z);
    int surfaces = 0;
    for (const VorskSurface* s : m.meshes[0]->surfaces) {
      if (!s) break;
      ++surfaces;
      EXPECT_GT(s->textures[0], 0) << s->name;
      EXPECT_GT(s->vertexCount, 0) << s->name;
      bool described = false;
      for (const dp::Surface& d : dp::kSurfaces)
        if (!strcmp(d.prop, p.name) && !strcmp(d.name, s->name)) {
          described = true;
          EXPECT_STREQ(s->textureNames[0], d.texture);
          EXPECT_STREQ(s->textureNames[1], d.specular);
          if (d.specular[0]) {
            EXPECT_GT(s->textures[1], 0);
          }
        }
      EXPECT_TRUE(described) << s->name;
    }
    EXPECT_GT(surfaces, 0);
  }
  const std::string log = Log();
  for (const char* bad : {"ERROR VorskManager", "Can not load texture", "Can not find", "LoadProp :", "Lwo::Load"})
    EXPECT_EQ(Count(log, bad), 0) << bad << "\n" << log;

  // Sizes in world units: the doors fill exits of the demo level, the carried and picked-up
  // props stay below a standing player (6.92).
  auto size = [](const char* name, int axis) {
    const int slot = LoadProp(name, nullptr);
    return 2.0f * g_WorldScale * g_PropModels[slot].extent[axis];
  };
  auto fitsAnExit = [](float width, float height) {
    for (const demolevel::Exit& e : demolevel::kExits)
      if (std::fabs(e.width - width) < 0.01f && std::fabs(e.height - height) < 0.01f) return true;
    return false;
  };
  EXPECT_TRUE(fitsAnExit(size("DoorSlide", 0), size("DoorSlide", 1)));
  EXPECT_TRUE(fitsAnExit(size("BlastDoor", 0), size("BlastDoor", 1)));
  EXPECT_FLOAT_EQ(size("DYN_BlastPartA", 0) + size("DYN_BlastPartB", 0), size("BlastDoor", 0));
  for (const char* name : {"DYN_Crate", "DYN_Barrel", "DYN_Ball", "DYN_Medkit", "DYN_AmmoBox", "DYN_Vest", "KeyCard",
                           "PowerFuse"})
    EXPECT_LT(size(name, 1), 6.92f / 2) << name;
  // The barrel lies along z: its cylinder's radius across, its length along z.
  EXPECT_FLOAT_EQ(size("DYN_Barrel", 0), size("DYN_Barrel", 1));
  EXPECT_GT(size("DYN_Barrel", 2), size("DYN_Barrel", 0));
}

// The fan's first object turns about y once a second.
TEST_F(DemoPropsTest, TheFanTurnsOnceASecond) {
  const int slot = LoadProp("FanBlades", nullptr);
  ASSERT_GE(slot, kFirstLoadedPropSlot);
  const LwsMotion* motion = g_PropModels[slot].meshes[0]->object->motion.get();
  ASSERT_NE(motion, nullptr);
  const float turn = 2.0f * 3.14159265f;
  EXPECT_NEAR(EvalEnvelope(0.0f, &motion->channels[3]), 0.0f, 1e-5f);
  EXPECT_NEAR(EvalEnvelope(0.25f, &motion->channels[3]), turn / 4, 1e-4f);
  EXPECT_NEAR(EvalEnvelope(1.75f, &motion->channels[3]), 3 * turn / 4, 1e-4f) << "it repeats";
  bool blades = false;
  for (const VorskSurface* s : g_PropModels[slot].meshes[0]->surfaces)
    if (s && !strncmp(s->name, "a01_", 4)) blades = true;
  EXPECT_TRUE(blades);
}

// No definition or model name begins another: the game finds both by the beginning of a name.
TEST_F(DemoPropsTest, NamesArePrefixFree) {
  LoadDemoProps();
  std::vector<const char*> names;
  for (int i = 1; g_PropTypes[i].Name[0]; ++i) names.push_back(g_PropTypes[i].Name);
  for (const dp::Prop& p : dp::kProps)
    if (!p.defined) names.push_back(p.name);
  std::string clash;
  EXPECT_FALSE(dp::FindPrefixClash(names.data(), names.size(), &clash)) << clash;
  // Each definition is the one a lookup of its own name finds.
  for (int i = 1; g_PropTypes[i].Name[0]; ++i)
    for (int j = 1; j < i; ++j) EXPECT_NE(strncasecmp(g_PropTypes[i].Name, g_PropTypes[j].Name, strlen(g_PropTypes[j].Name)), 0);

  // The check the generator makes refuses a name that begins another, in any letter case.
  const struct {
    std::vector<const char*> names;
    bool clash;
  } cases[] = {
      {{"DYN_Crate", "DYN_CrateFloat"}, true},
      {{"DYN_CrateFloat", "dyn_crate"}, true},
      {{"Button", "ButtonLit"}, true},
      {{"KeyCard", "KeyCard"}, true},
      {{"ButtonRest", "ButtonLit", "DYN_Ball", "DYN_Barrel"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(dp::FindPrefixClash(c.names.data(), c.names.size(), nullptr), c.clash) << c.names[0];
}

// Props.txt has CR LF line ends throughout; the samples its keys name are in data/sound and load.
TEST_F(DemoPropsTest, TheFileIsCrLfAndItsSoundsExist) {
  const std::string text = vmtest::ReadFile(vmtest::DataDir() + "/Props.txt");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.rfind("//", 0), 0u);
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
    ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << "a bare line feed at byte " << at;

  auto manager = std::make_unique<cSoundManager>();
  cSoundManager* old = g_SoundManager;
  g_SoundManager = manager.get();
  LoadDemoProps();
  g_SoundManager = old;
  int named = 0;
  for (int i = 1; g_PropTypes[i].Name[0]; ++i)
    for (const char* sound : {g_PropTypes[i].AttachSound, g_PropTypes[i].SoundSample}) {
      if (!sound[0]) continue;
      ++named;
      EXPECT_TRUE(vmtest::FileExists(vmtest::DataDir() + "/sound/" + sound + ".wav")) << sound;
      EXPECT_GE(manager->FindSample(sound), 0) << sound;
    }
  EXPECT_EQ(named, 2);
  EXPECT_GE(manager->FindSample("reload_in"), 0);
}

#ifdef VM_GENPROPS
// The generator writes only what is missing or older than itself, the same bytes every time.
TEST(DemoPropsGenerator, WritesOnlyWhatIsMissingAndTheSameBytes) {
  vmtest::TempDir dir;
  const std::string command = std::string(VM_GENPROPS) + " " + dir.path() + " > /dev/null";
  ASSERT_EQ(system(command.c_str()), 0);
  const std::string repo = vmtest::DataDir();
  for (const char* file : {"Props.txt", "Objects/Props/STAT_PipeSetup.lws", "Objects/Props/STAT_Pipe_LOD2.lwo",
                           "Objects/Props/DYN_Barrel_LOD1.lwo", "Textures/prop_barrel_s.tga"})
    EXPECT_EQ(vmtest::ReadFile(dir / file), vmtest::ReadFile(repo + "/" + file)) << file;

  const std::string object = dir / "Objects/Props/DYN_Crate_LOD1.lwo", text = dir / "Props.txt";
  const std::string bytes = vmtest::ReadFile(object);
  vmtest::WriteFile(text, "kept");  // newer than the tool: left alone
  ASSERT_EQ(remove(object.c_str()), 0);
  ASSERT_EQ(system(command.c_str()), 0);
  EXPECT_EQ(vmtest::ReadFile(object), bytes);
  EXPECT_EQ(vmtest::ReadFile(text), "kept");
}
#endif

}  // namespace

