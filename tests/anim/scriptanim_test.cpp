// Script and ambience animations: scenes written through the LWO2 and LWS writers into a
// temporary data folder, the game clock driven from a fake tick, texts captured on ScreenTexts.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "anim/propmodels.h"
#include "platform/sound/sound.h"
#include "platform/system/system.h"
#include "player/player.h"
#include "script/script.h"
#include "script/scripttables.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "ui/text.h"
#include "ui/ui.h"
#include "vorsk_testkit.h"
#include "world/objmanager.h"
#include "world/objrender.h"

using namespace skintest;

namespace {

uint64_t g_Tick = 0;
uint64_t FakeTick() { return g_Tick; }

constexpr float kRad = 0.017453292f;  // one degree

// One item of a fixture scene: a null object (or a camera) with one key per channel, or
// linear keys along x, optionally parented to the item numbered parent.
struct Item {
  std::string name;
  float x = 0, y = 0, z = 0, h = 0, p = 0, b = 0;  // angles in radians
  int parent = -1;
  bool camera = false;
  bool noMotion = false;
};

// A sound manager on the held dummy device with one generated sample, as g_SoundManager for
// the scope.
struct Sound {
  Sound() {
    SndHoldDevice(true);
    manager = std::make_unique<cSoundManager>();
    EXPECT_GE(manager->LoadWav((vmtest::DataDir() + "/sound/Amb_GeneratorHum.wav").c_str(), "Amb_GeneratorHum"), 0);
    old = g_SoundManager;
    g_SoundManager = manager.get();
  }
  ~Sound() {
    g_SoundManager = old;
    manager.reset();
    SndHoldDevice(false);
  }
  std::unique_ptr<cSoundManager> manager;
  cSoundManager* old = nullptr;
};

class ScriptAnimTest : public SkinTest {
protected:
  void SetUp() override {
    SkinTest::SetUp();
    m_OldUserDir = UserDir;
    m_OldMake = g_MakeLogFile;
    g_MakeLogFile = 1;
    UserDir = m_Home.path();
    LogCloseFile();
    g_Tick = 100000;
    SysSetTickSource(&FakeTick);
    g_Paused = 0;
    g_PausedTotalMs = 0;
    GameTimeMs();
    g_ScriptLoaded = 0;
    m_SavedViewer = g_Viewer;
    ScreenTexts.count = 0;
    ResetTables();
  }
  void TearDown() override {
    ResetTables();
    ScreenTexts.count = 0;
    g_Viewer = m_SavedViewer;
    SysSetTickSource(nullptr);
    LogCloseFile();
    UserDir = m_OldUserDir;
    g_MakeLogFile = m_OldMake;
    SkinTest::TearDown();
  }
  // Releases and clears both tables (the first-call rule spent).
  static void ResetTables() {
    ScriptAnimsFirstFree = 0;
    FreeScriptAnims(0);
    g_SkipSequenceRequest = 0;
    g_CutsceneSoundInstance = -1;
  }
  std::string Log() {
    LogCloseFile();
    return vmtest::ReadFile(m_Home / "Vellmoor Logfile.txt");
  }
  // A scene of the items at relative (under the temporary folder), with a small object
  // "Marker.lwo" first unless noObject, its preview range first..last at fps.
  std::string Scene(const std::string& relative, const std::vector<Item>& items, bool noObject = false,
                    int first = 0, int last = 60, int fps = 30) {
    const std::filesystem::path path = m_Dir / relative;
    std::filesystem::create_directories(path.parent_path());
    lws::Writer w(false, false);
    w.Key("FirstFrame", std::to_string(first));
    w.Key("LastFrame", std::to_string(last));
    w.Key("PreviewFirstFrame", std::to_string(first));
    w.Key("PreviewLastFrame", std::to_string(last));
    w.Key("FramesPerSecond", std::to_string(fps));
    if (!noObject) {
      ObjectSpec o;
      o.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
      o.polygons = {{0, 1, 2}};
      vmtest::WriteFile((path.parent_path() / "Marker.lwo").string(), ObjectBytes(o));
      w.ObjectLayer("Marker.lwo");
      w.MotionBlock("ObjectMotion", Still());
    }
    for (const Item& i : items) {
      const lws::FullMotion m = Still(i.x, i.y, i.z, i.h, i.p, i.b);
      if (i.camera) {
        w.Camera(i.name, m);
      } else {
        w.Line("AddNullObject " + i.name);
        if (!i.noMotion) w.MotionBlock("ObjectMotion", m);
      }
      if (i.parent >= 0) w.ParentItem(1, 0, i.parent);
    }
    vmtest::WriteFile(path.string(), w.Text());
    return path.string();
  }
  // The scene read into character without meshes (the evaluation needs only the scene).
  void ReadScene(VorskCharacter& c, const std::vector<Item>& items) {
    const std::string path = Scene("eval.lws", items, true);
    c.scene = new LwsScene();
    c.scene->Load(path.c_str(), (m_Dir.path() + "/").c_str());
    ASSERT_EQ(g_LwError, 0) << g_LwErrorText;
  }
  void Advance(uint64_t ms) {
    g_Tick += ms;
    UpdateScriptAnims();
  }

  vmtest::TempDir m_Home;
  std::string m_OldUserDir;
  uint32_t m_OldMake = 0;
  ActorRecord m_SavedViewer;
};

// The column-major matrix Ry(heading) x Rx(pitch) x Rz(bank) of angles (pitch, heading, bank
// in degrees).
std::vector<float> Turn(const float angles[3]) {
  const float p = angles[0] * kRad, h = angles[1] * kRad, b = angles[2] * kRad;
  const float rx[3][3] = {{1, 0, 0}, {0, std::cos(p), -std::sin(p)}, {0, std::sin(p), std::cos(p)}};
  const float ry[3][3] = {{std::cos(h), 0, std::sin(h)}, {0, 1, 0}, {-std::sin(h), 0, std::cos(h)}};
  const float rz[3][3] = {{std::cos(b), -std::sin(b), 0}, {std::sin(b), std::cos(b), 0}, {0, 0, 1}};
  float yx[3][3] = {}, m[3][3] = {};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) yx[r][c] += ry[r][k] * rx[k][c];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) m[r][c] += yx[r][k] * rz[k][c];
  std::vector<float> out(16, 0.0f);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[4 * c + r] = m[r][c];
  out[15] = 1.0f;
  return out;
}

void ExpectFloats(const float* actual, const std::vector<float>& expected, float tolerance) {
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

TEST_F(ScriptAnimTest, ItemsGiveWorldPositionsDegreesAndTheirMatrix) {
  // Items 0 and 1 are parents: item numbers count null objects and cameras alike.
  VorskCharacter c;
  ReadScene(c, {{"ParentTurned", 1, 0, 0, 90 * kRad},
                {"ParentMixed", 0, 0, 0, 30 * kRad},
                {"Plain", 1, 2, 3, 0.5f, 0.25f, -0.75f},
                {"Heading90", 0, 0, 0, 90 * kRad},
                {"Child", 0, 0, 1, 0, 0, 0, 0},
                {"ChildPitched", 0, 0, 0, 0, 20 * kRad, 0, 1},
                {"FlightCam", 2, -1, 4, 0, 0, 0, -1, true},
                {"Bare", 0, 0, 0, 0, 0, 0, -1, false, true},
                {"Orphan", 1, 0, 0, 0, 0, 0, 250},
                {"ParentSteep", 0, 0, 0, 170 * kRad, -85 * kRad, -90 * kRad},
                {"ChildSteep", 0, 0, 0, 85 * kRad, 80 * kRad, -90 * kRad, 9},
                {"Banked", 0, 0, 0, 90 * kRad, 0, 90 * kRad},
                {"UnderBanked", 0, 0, 1, 0, 0, 0, 11},
                {"Grand", 10, 0, 0},
                {"Middle", 0, 0, 0, 0, 0, 0, 13},
                {"Grandchild", 0, 0, 1, 0, 0, 0, 14},
                {"LoopA", 1, 0, 0, 0, 0, 0, 17},
                {"LoopB", 0, 0, 1, 0, 0, 0, 16}});
  const float d = 57.29578f;
  struct Case {
    const char* name;
    float position[3], angles[3];
    std::vector<float> matrix;  // empty: not checked
  } cases[] = {
      {"Plain", {-6, 12, -18}, {0.25f * d, 0.5f * d, -0.75f * d}, {}},
      {"pLaIn", {-6, 12, -18}, {0.25f * d, 0.5f * d, -0.75f * d}, {}},
      {"Heading90", {0, 0, 0}, {0, 90, 0}, {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}},
      // Turned about y to (1, 0, 0), moved by the parent to (2, 0, 0); the parent's turn.
      {"Child", {-12, 0, 0}, {0, 90, 0}, {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}},
      // The parent's own matrix turns (0, 0, 1) by its bank, then its heading: to (1, 0, 0).
      {"UnderBanked", {-6, 0, 0}, {0, 90, 90}, {}},
      // Every level of parents applies: the grandparent stands at x 10.
      {"Grandchild", {-60, 0, -6}, {0, 0, 0}, {}},
      {"ChildPitched", {0, 0, 0}, {20, 30, 0}, {}},
      {"FlightCam", {-12, -6, -24}, {0, 0, 0}, {}},
      {"Bare", {0, 0, 0}, {0, 0, 0}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
      {"Orphan", {-6, 0, 0}, {0, 0, 0}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    float position[3] = {9, 9, 9}, angles[3] = {9, 9, 9}, matrix[16] = {};
    EvalScriptAnimObject(&c, k.name, 0.0f, position, angles, matrix);
    ExpectFloats(position, {k.position[0], k.position[1], k.position[2]}, 1e-4f);
    ExpectFloats(angles, {k.angles[0], k.angles[1], k.angles[2]}, 1e-3f);
    ExpectFloats(matrix, k.matrix, 1e-6f);
  }

  // The angles of an item under parents rebuild its matrix in the item's own convention, also
  // for turns that meet near a pitch of 90 degrees.
  for (const char* name : {"Child", "ChildPitched", "UnderBanked", "ChildSteep", "Grandchild"}) {
    SCOPED_TRACE(name);
    float origin[3], angles[3] = {}, matrix[16] = {};
    EvalScriptAnimObject(&c, name, 0.0f, origin, angles, matrix);
    for (float a : angles) EXPECT_TRUE(std::isfinite(a));
    ExpectFloats(matrix, Turn(angles), 2e-3f);
  }
  // Parents that name each other end the chain where it returns.
  float loop[3] = {};
  EvalScriptAnimObject(&c, "LoopA", 0.0f, loop, nullptr, nullptr);
  for (float v : loop) EXPECT_TRUE(std::isfinite(v));

  // An unknown name leaves every output as it was, and is logged on every query.
  float position[3] = {7, 8, 9}, angles[3] = {1, 2, 3}, matrix[16];
  for (float& m : matrix) m = 5.0f;
  EvalScriptAnimObject(&c, "Nobody", 0.0f, position, angles, matrix);
  EvalScriptAnimObject(&c, "Nobody", 0.0f, position, angles, matrix);
  ExpectFloats(position, {7, 8, 9}, 0.0f);
  ExpectFloats(angles, {1, 2, 3}, 0.0f);
  for (float m : matrix) EXPECT_EQ(m, 5.0f);
  const std::string log = Log();
  size_t n = 0;
  for (size_t at = log.find("GetDatFrom Scriptanim: NULL Nobody not found"); at != std::string::npos;
       at = log.find("GetDatFrom Scriptanim: NULL Nobody not found", at + 1))
    ++n;
  EXPECT_EQ(n, 2u) << log;
}

TEST_F(ScriptAnimTest, TheChannelsAreEvaluatedAtTheRecordsTime) {
  lws::Writer w(false, false);
  w.Key("PreviewFirstFrame", "0");
  w.Key("PreviewLastFrame", "60");
  w.Key("FramesPerSecond", "30");
  lws::FullMotion m = Still();
  Keys(m, 0, {{0.0f, 0.0f}, {2.0f, 2.0f}});            // x: 1 unit a second
  Keys(m, 3, {{0.0f, 0.0f}, {90.0f * kRad, 2.0f}});   // heading: 45 degrees a second
  w.Line("AddNullObject Dolly");
  w.MotionBlock("ObjectMotion", m);
  const std::string path = WriteScene(w, "dolly.lws");
  ScriptAnimRecord& r = g_ScriptAnims[3];
  r.character.scene = new LwsScene();
  r.character.scene->Load(path.c_str(), "");
  r.time = 1.0f;
  r.finished = 0;
  float position[3], angles[3], matrix[16];
  EXPECT_EQ(GetScriptAnimData(3, "Dolly", position, angles, matrix), 0);
  ExpectFloats(position, {-6, 0, 0}, 1e-4f);
  EXPECT_NEAR(angles[1], 45.0f, 1e-3f);
  r.finished = 1;
  EXPECT_EQ(GetScriptAnimData(3, "Dolly", position, angles, matrix), 1);

  // A record number outside the table: finished, outputs untouched, logged once.
  for (int slot : {-1, kScriptAnimSlots, 1 << 30}) {
    float p[3] = {4, 4, 4};
    EXPECT_EQ(GetScriptAnimData(slot, "Dolly", p, angles, matrix), 1) << slot;
    ExpectFloats(p, {4, 4, 4}, 0.0f);
  }
}

TEST_F(ScriptAnimTest, LoadsTakeTheHundredRecordsInTurnAndTheHundredAndFirstIsRefused) {
  const std::string good = Scene("ScriptAnim/Good.lws", {{"Dolly", 1, 0, 0}});
  const std::string other = Scene("ScriptAnim/Other/Other.lws", {{"Dolly", 2, 0, 0}});
  // A missing scene still takes a record, logged.
  EXPECT_EQ(LoadScriptAnim((m_Dir / "ScriptAnim/Missing.lws").c_str()), 0);
  EXPECT_EQ(g_ScriptAnimNext, 1);
  EXPECT_EQ(g_ScriptAnims[0].character.meshes[0], nullptr);
  float untouched[3] = {3, 3, 3};
  EXPECT_EQ(GetScriptAnimData(0, "Dolly", untouched, nullptr, nullptr), 0);
  ExpectFloats(untouched, {3, 3, 3}, 0.0f);
  for (int i = 1; i < kScriptAnimSlots; ++i) ASSERT_EQ(LoadScriptAnim(good.c_str()), i);
  EXPECT_EQ(g_ScriptAnimNext, kScriptAnimSlots);
  ASSERT_NE(g_ScriptAnims[1].character.meshes[0], nullptr);
  g_ScriptAnims[1].time = 5.0f;
  // The 101st load is refused: the records a running sequence may read stay as they are.
  EXPECT_EQ(LoadScriptAnim(other.c_str()), -1);
  EXPECT_EQ(g_ScriptAnimNext, kScriptAnimSlots);
  EXPECT_EQ(g_ScriptAnims[1].time, 5.0f);
  float position[3] = {};
  GetScriptAnimData(1, "Dolly", position, nullptr, nullptr);
  EXPECT_NEAR(position[0], -6.0f, 1e-5f);
  const std::string log = Log();
  EXPECT_NE(log.find("Loadscriptanim : Error loading " + (m_Dir / "ScriptAnim/Missing.lws")), std::string::npos) << log;
  EXPECT_EQ(log.find("Loadscriptanim : Error loading " + good), std::string::npos) << log;
  EXPECT_NE(log.find("Loadscriptanim : all 100 script animations are in use; " + other + " is not loaded"),
            std::string::npos)
      << log;
  // The level release frees the records: loads start again at record 0.
  FreeScriptAnims(0);
  EXPECT_EQ(LoadScriptAnim(other.c_str()), 0);
}

TEST_F(ScriptAnimTest, TheFirstFreeOnlyClearsLaterOnesReleaseAndAFlagDoesNothing) {
  const std::string path = Scene("ScriptAnim/Good.lws", {{"Dolly", 1, 0, 0}});
  ASSERT_EQ(LoadScriptAnim(path.c_str()), 0);
  // The first call clears without releasing: the copy still owns the scene and meshes and
  // releases them here (a release inside would make this a double free under ASan).
  VorskCharacter kept = g_ScriptAnims[0].character;
  g_ScriptAnims[0].finished = 1;
  g_ScriptAnims[0].texts[0] = {"Hello", 10, 20};
  g_AmbienceAnims[4].time = 2.0f;
  ScriptAnimsFirstFree = 1;
  FreeScriptAnims(0);
  EXPECT_EQ(ScriptAnimsFirstFree, 0);
  EXPECT_EQ(g_ScriptAnims[0].character.scene, nullptr);
  EXPECT_EQ(g_ScriptAnims[0].character.meshes[0], nullptr);
  EXPECT_EQ(g_ScriptAnims[0].finished, 0);
  EXPECT_EQ(g_ScriptAnims[0].texts[0].duration, 0);
  EXPECT_EQ(g_AmbienceAnims[4].time, 0.0f);
  EXPECT_EQ(g_ScriptAnimNext, 1);
  kept.Release();

  // A non-zero flag leaves everything as it is.
  ASSERT_EQ(LoadScriptAnim(path.c_str()), 1);
  FreeScriptAnims(1);
  EXPECT_NE(g_ScriptAnims[1].character.meshes[0], nullptr);
  EXPECT_EQ(g_ScriptAnimNext, 2);

  // Later calls with 0 release (ASan sees what is not), clear and restart the rotation.
  FreeScriptAnims(0);
  EXPECT_EQ(g_ScriptAnims[1].character.meshes[0], nullptr);
  EXPECT_EQ(g_ScriptAnimNext, 0);
}

TEST_F(ScriptAnimTest, UpdatesAdvanceByTheGameClockAndEndPastTheLastPreviewFrame) {
  const std::string path = Scene("ScriptAnim/Good.lws", {{"Dolly"}}, false, 15, 75, 30);  // 0.5 s to 2.5 s
  const std::string still = Scene("ScriptAnim/Still.lws", {{"Dolly"}}, false, 10, 10, 30);
  const std::string noRate = Scene("ScriptAnim/NoRate.lws", {{"Dolly"}}, false, 0, 60, 0);
  for (const std::string& p : {path, path, still, noRate}) LoadScriptAnim(p.c_str());
  for (int i = 0; i < 4; ++i) g_ScriptAnims[i].finished = 0, g_ScriptAnims[i].lastUpdateMs = -1;
  g_ScriptAnims[1].finished = 1;  // a finished record stands still
  g_ScriptAnims[0].time = 0.5f;   // the sequence's start time

  UpdateScriptAnims();  // the first advance only starts the clock
  EXPECT_EQ(g_ScriptAnims[0].time, 0.5f);
  EXPECT_EQ(g_ScriptAnims[0].lastUpdateMs, (int32_t)GameTimeMs());
  // Scenes without a length end at their first advance.
  for (int i : {2, 3}) {
    EXPECT_EQ(g_ScriptAnims[i].finished, 1) << i;
    EXPECT_EQ(g_ScriptAnims[i].time, 0.0f) << i;
  }
  Advance(500);
  EXPECT_NEAR(g_ScriptAnims[0].time, 1.0f, 1e-6f);
  EXPECT_NEAR(g_ScriptAnims[0].setupTime, 0.5f, 1e-6f);
  EXPECT_NEAR(g_ScriptAnims[0].timeCopy, 1.0f, 1e-6f);
  EXPECT_NEAR(g_ScriptAnims[0].length, 2.0f, 1e-6f);
  EXPECT_EQ(g_ScriptAnims[0].finished, 0);
  EXPECT_EQ(g_ScriptAnims[1].time, 0.0f);
  Advance(1500);  // at 2.5 s: the last frame, not beyond it
  EXPECT_EQ(g_ScriptAnims[0].finished, 0);
  Advance(10);
  EXPECT_EQ(g_ScriptAnims[0].finished, 1);
  EXPECT_NEAR(g_ScriptAnims[0].time, 2.5f, 1e-6f);  // held at the last preview frame
  EXPECT_NEAR(g_ScriptAnims[0].timeCopy, 2.51f, 1e-5f);
  Advance(1000);
  EXPECT_NEAR(g_ScriptAnims[0].time, 2.5f, 1e-6f);
  const std::string log = Log();
  for (const std::string& p : {still, noRate}) EXPECT_NE(log.find(p + " has no length"), std::string::npos) << log;
  EXPECT_EQ(log.find(path + " has no length"), std::string::npos) << log;
}

TEST_F(ScriptAnimTest, TheSkipEndsTheAnimationsAndTheScriptControlUnlessSkippingIsBarred) {
  const std::string path = Scene("ScriptAnim/Good.lws", {{"Dolly"}});
  Sound sound;
  for (bool barred : {false, true}) {
    SCOPED_TRACE(barred);
    ResetTables();
    LoadScriptAnim(path.c_str());
    ScriptAnimRecord& r = g_ScriptAnims[0];
    r.finished = 0, r.lastUpdateMs = -1;
    g_AnimScriptCount = 2;
    g_AnimScripts[0].running = g_AnimScripts[1].running = 1;
    g_Viewer.m_ScriptFlag = barred;
    g_Viewer.m_ScriptControl = 1;
    g_Viewer.m_LookMode = 1;
    g_CutsceneSoundInstance = g_SoundManager->PlaySound("Amb_GeneratorHum", 0, 2, 1.0f, 0, 0, 0, 50000.0f);
    ASSERT_GE(g_CutsceneSoundInstance, 0);
    const int voice = g_CutsceneSoundInstance;
    g_SkipSequenceRequest = 1;
    UpdateScriptAnims();
    EXPECT_EQ(r.finished, 1);  // the request ends the animations either way
    EXPECT_EQ(r.time, 2.0f);
    EXPECT_EQ(g_SkipSequenceRequest, barred ? 1 : 0);
    EXPECT_EQ(g_Viewer.m_ScriptControl, barred ? 1 : 0);
    EXPECT_EQ(g_Viewer.m_LookMode, barred ? 1 : 0);
    EXPECT_EQ(g_CutsceneSoundInstance, barred ? voice : -1);
    EXPECT_EQ(g_SoundManager->instances[voice].stopRequest, barred ? 0 : 1);
    EXPECT_EQ(g_AnimScripts[0].running + g_AnimScripts[1].running, barred ? 2 : 0);
  }
  g_AnimScriptCount = 0;
  g_AnimScripts[0].running = g_AnimScripts[1].running = 0;
}

// The texts of a record at animation time ms, as queued: text, alpha, x, y.
struct Shown {
  std::string text;
  int alpha;
  float x, y;
};
std::vector<Shown> TextsAt(ScriptAnimRecord& r, int ms) {
  ScreenTexts.count = 0;
  r.time = ((float)ms + 0.5f) / 1000.0f;
  DrawScriptAnimTexts(&r);
  std::vector<Shown> out;
  for (int i = 0; i < ScreenTexts.count; ++i) {
    const TextItem& t = ScreenTexts.items[i];
    EXPECT_EQ(t.colour[0], 255);
    EXPECT_EQ(t.colour[1], 255);
    EXPECT_EQ(t.colour[2], 255);
    EXPECT_EQ(t.fontType, kFontNormal);
    EXPECT_EQ(t.scaleX, g_UiScaleX);
    EXPECT_EQ(t.scaleY, g_UiScaleY);
    out.push_back({t.text, t.colour[3], t.x, t.y});
  }
  ScreenTexts.count = 0;
  return out;
}

TEST_F(ScriptAnimTest, TextsFadeInAndOutOverThreeHundredMilliseconds) {
  ScriptAnimRecord& r = g_ScriptAnims[0];
  r.texts[0] = {"Hello", 1000, 2000};
  r.texts[1] = {"Short", 1000, 500};
  r.texts[2] = {"After", 1400, 0};  // ends the list
  r.texts[3] = {"Never", 0, 100000};
  struct Case {
    int ms;
    std::vector<std::pair<std::string, int>> shown;
  } cases[] = {
      {1000, {}},                                // start < t is strict
      {1150, {{"Hello", 127}, {"Short", 127}}},  // half way in
      {1300, {{"Hello", 255}, {"Short", 170}}},  // fading out from d = 200 already
      {1499, {{"Hello", 255}, {"Short", 0}}},
      {1500, {{"Hello", 255}}},
      {2850, {{"Hello", 127}}},
      {3000, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.ms);
    const std::vector<Shown> shown = TextsAt(r, k.ms);
    ASSERT_EQ(shown.size(), k.shown.size());
    for (size_t i = 0; i < shown.size(); ++i) {
      EXPECT_EQ(shown[i].text, k.shown[i].first);
      EXPECT_EQ(shown[i].alpha, k.shown[i].second);
      EXPECT_EQ(shown[i].y, 65.0f - 18.0f * (float)i);
      EXPECT_EQ(shown[i].x, 512.0f - MeasureText(k.shown[i].first.c_str(), kFontNormal) / 2.0f);
    }
  }
  // A line shorter than 600 ms is never opaque; a longer one is, from 300 ms on.
  for (int ms = 1001; ms < 1500; ++ms) {
    const std::vector<Shown> shown = TextsAt(r, ms);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_LT(shown[1].alpha, 255) << ms;
    EXPECT_EQ(shown[0].alpha == 255, ms >= 1300) << ms;
  }

  // A text filling its 64 bytes without a terminator is shown cut to 63 characters.
  std::memset(r.texts[0].text, 'A', sizeof r.texts[0].text);
  const std::vector<Shown> shown = TextsAt(r, 2000);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0].text, std::string(63, 'A'));
}

TEST_F(ScriptAnimTest, ObjectsFollowTheItemNamedInTheirState) {
  const std::string path = Scene("ScriptAnim/Good.lws", {{"AVeryLongItemNameOfThirtyTwoByte", 1, 2, 3}});
  ASSERT_EQ(LoadScriptAnim(path.c_str()), 0);
  g_ObjManager.RemoveObject(-1, 0);
  const int slot = g_ObjManager.AddObject(0, 0, 0.0f, 0.0f, 0.0f, -1, 0);
  ASSERT_GE(slot, 0);
  ObjectRecord* o = g_ObjManager.Record(slot);
  ASSERT_NE(o->view, nullptr);
  // 32 bytes of name, no terminator, and something after them in the record.
  std::memcpy(o->scriptAnimState, "AVeryLongItemNameOfThirtyTwoByte", sizeof o->scriptAnimState);
  o->scriptAnimSlot = 0;
  o->scriptAnimRunning = 1;
  g_ScriptAnims[0].finished = 0;
  g_ObjManager.SetCurrent(0, slot);
  AnimateObjects();
  ExpectFloats(o->view->m_Position, {-6, 12, -18}, 1e-4f);
  EXPECT_EQ(o->scriptAnimRunning, 1);
  g_ScriptAnims[0].finished = 1;
  AnimateObjects();
  EXPECT_EQ(o->scriptAnimRunning, 0);
  g_ObjManager.RemoveObject(-1, 0);
}

TEST_F(ScriptAnimTest, AmbienceFoldersLoadUntilASetupSceneIsMissingAndLoop) {
  // Anim1 and Anim2 are whole; Anim3 has no Setup scene and ends the list; Anim4 is not read.
  const std::string folder = m_Dir.path() + "/Level/";
  for (int n : {1, 2, 3, 4}) {
    const std::string base = "Level/Ambience/Anim" + std::to_string(n) + "/";
    // The Anim scene: an object, then "Door" moving along x by 10 units in 2 s, "Lamp" and a
    // second "Door".
    {
      Scene(base + "Anim.lws", {});  // writes Marker.lwo beside it
      lws::Writer w(false, false);
      w.Key("PreviewFirstFrame", "0");
      w.Key("PreviewLastFrame", "60");
      w.Key("FramesPerSecond", "30");
      w.ObjectLayer("Marker.lwo");
      w.MotionBlock("ObjectMotion", Still());
      lws::FullMotion m = Still();
      Keys(m, 0, {{0.0f, 0.0f}, {10.0f, 2.0f}});
      for (const char* name : {"Door", "Lamp", "Door"}) {
        w.Line(std::string("AddNullObject ") + name);
        w.MotionBlock("ObjectMotion", m);
      }
      if (n == 1) w.Light("Amb_GeneratorHum", lws::Motion{}, lws::Colour{}, 10.0f);
      WriteScene(w, base + "Anim.lws");
    }
    if (n == 3) continue;
    // The Setup model: an object "DoorPanel.lwo" standing still.
    ObjectSpec o;
    o.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    o.polygons = {{0, 1, 2}};
    vmtest::WriteFile(m_Dir / (base + "DoorPanel.lwo"), ObjectBytes(o));
    lws::Writer w(false, false);
    w.Key("PreviewFirstFrame", "0");
    w.Key("PreviewLastFrame", "60");
    w.Key("FramesPerSecond", "30");
    w.ObjectLayer("DoorPanel.lwo");
    w.MotionBlock("ObjectMotion", Still());
    WriteScene(w, base + "Setup.lws");
  }
  Sound sound;
  LoadAmbienceAnims(folder.c_str());
  for (int i : {0, 1, 2}) ASSERT_NE(g_AmbienceAnims[i].character.meshes[0], nullptr) << i << Log();
  for (int i : {0, 1}) ASSERT_NE(g_AmbienceAnims[i].setupCharacter.meshes[0], nullptr) << i;
  EXPECT_EQ(g_AmbienceAnims[2].setupCharacter.meshes[0], nullptr);
  EXPECT_EQ(g_AmbienceAnims[3].character.meshes[0], nullptr);
  // The sound light plays; a scene without one leaves no instance to move.
  const int hum = g_AmbienceAnims[0].soundHandle;
  ASSERT_GE(hum, 0);
  EXPECT_EQ(g_AmbienceAnims[1].soundHandle, -1);
  // The first item named as a Setup mesh's file begins is linked to the Setup model.
  ScriptAnimRecord& a = g_AmbienceAnims[0];
  const LwsScene* scene = a.character.scene;
  EXPECT_EQ(scene->objects[1]->attachedMeshes, a.setupCharacter.meshes);  // Door
  EXPECT_EQ(scene->objects[1]->attachedMeshCount, a.setupCharacter.meshCount);
  EXPECT_EQ(scene->objects[2]->attachedMeshes, nullptr);  // Lamp
  EXPECT_EQ(scene->objects[3]->attachedMeshes, nullptr);  // the second Door
  EXPECT_EQ(scene->objects[0]->attachedMeshes, nullptr);  // the object layer has no name

  // Records play until the first without meshes, wrapping in their scenes' ranges; poses
  // follow g_AnimQuality; the Setup model moves with the Anim item linked to it; the render
  // pass mode comes back.
  g_AnimQuality = 40.0f;
  g_RenderPassMode = 0;
  for (int i : {0, 1, 2}) g_AmbienceAnims[i].lastUpdateMs = -1, g_AmbienceAnims[i].lastPoseMs = 0;
  UpdateAmbienceAnims();
  EXPECT_EQ(g_RenderPassMode, 0);
  auto x = [](int i) { return g_AmbienceAnims[i].setupCharacter.meshes[0]->surfaces[0]->vertices[0].position[0]; };
  EXPECT_NEAR(x(0), 0.0f, 1e-5f);
  g_Tick += 500;
  UpdateAmbienceAnims();
  EXPECT_NEAR(g_AmbienceAnims[0].setupTime, 0.5f, 1e-6f);
  EXPECT_NEAR(x(0), 2.5f, 1e-4f);
  // The sound sits on the first vertex of the Setup model, in world units, no axis negated.
  const float* v = g_AmbienceAnims[0].setupCharacter.meshes[0]->surfaces[0]->vertices[0].position;
  const SoundInstance& instance = g_SoundManager->instances[hum];
  ExpectFloats(&instance.x, {v[0] * 6, v[1] * 6, v[2] * 6}, 1e-4f);
  g_Tick += 20;  // no pose due within 40 ms
  UpdateAmbienceAnims();
  EXPECT_NEAR(g_AmbienceAnims[0].setupTime, 0.52f, 1e-6f);
  EXPECT_NEAR(x(0), 2.5f, 1e-4f);
  g_Tick += 2000;  // 2.52 s wraps to 0.52 s
  UpdateAmbienceAnims();
  EXPECT_NEAR(g_AmbienceAnims[0].setupTime, 0.52f, 1e-4f);
  EXPECT_NEAR(x(0), 2.6f, 1e-3f);
  EXPECT_NEAR(g_AmbienceAnims[2].time, 0.52f, 1e-4f);
}

}  // namespace
