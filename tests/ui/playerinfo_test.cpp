// The player status display on a real device (offscreen window, software OpenGL, 1024 x 768 so
// layout units are pixels) with an injected clock: the aim rules, the steps the display takes
// or skips, the debug lines, the bars' shader constants and what reaches the screen (health
// pulse, breath bar fill, the charge ring's arcs). Texts are read from ScreenTexts' queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "items/items.h"
#include "physics/physics.h"
#include "platform/gfx/gfx.h"
#include "platform/shader/shader.h"
#include "platform/system/system.h"
#include "player/player.h"
#include "render/render.h"
#include "render/shaders.h"
#include "render/texturemanager.h"
#include "script/proptypes.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/texttable.h"
#include "shell/window.h"
#include "support/gfxsupport.h"
#include "support/testsupport.h"
#include "ui/playerinfo.h"
#include "ui/text.h"
#include "ui/ui.h"
#include "world/objmanager.h"

namespace {

// The fixed coordinates in the tests come from this size. The centre is 512, 384, so a 64 x 64
// picture centred there starts at 480, 352.
constexpr int kW = 1024;
constexpr int kH = 768;

// Milliseconds handed out by Clock(). Time stands still unless a test moves it, which makes the
// expected level steps exact.
uint64_t g_Clock = 0;
uint64_t Clock() { return g_Clock; }

struct Rgb {
  int r, g, b;
};
// Two steps per channel are allowed for rounding in the blend and in the capture.
bool Near(Rgb a, Rgb b) { return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2; }
// The largest change in a single channel, used to find edges and lit pixels whatever their colour.
int MaxDiff(Rgb a, Rgb b) { return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}); }

// A middle grey, so that both brighter and darker drawing shows against it.
const Rgb kBackground = {100, 100, 100};

// An item whose type decides whether the glove may use it.
class TypedItem : public cItem_class {
public:
  // Sets the type directly, without an item definition. The aim cases use 11 for an item that
  // raises U and 10 for one that raises C.
  explicit TypedItem(int type) { m_ItemType = type; }
};

// Window, device, textures and texts are made once for the suite. The globals the display reads
// are reset before each test, and body and glove give the tests direct access to its inputs.
class PlayerInfoTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    s_OldWorkDir = WorkDir;
    // Changed before the device starts and the loads run, and put back in TearDownTestSuite for
    // later suites in the same process.
    WorkDir = vmtest::SourceDir();
    g_UseShader = -1;  // the two bar shaders are registered by hand below
    s_Device = vmtest::StartGameWindowAndDevice(kW, kH);
    // Leaving here keeps s_Device false. The assertion in SetUp then reports it for each test, and
    // TearDownTestSuite releases nothing.
    if (!s_Device) return;
    LoadMenuTextures();
    snprintf(g_subtitleLanguage, sizeof g_subtitleLanguage, "English");
    LoadTextTable();
  }
  static void TearDownTestSuite() {
    if (s_Device) {
      // Shaders and textures are released while the device still exists; the window and device go
      // last.
      ShaderRegistry::ReleaseAll();
      FreeMenuTextures();
      vmtest::StopGameWindowAndDevice();
    }
    // Outside the device check, because WorkDir was changed before the device could fail to start.
    WorkDir = s_OldWorkDir;
  }

  void SetUp() override {
    ASSERT_TRUE(s_Device);
    m_OldUserDir = UserDir;
    UserDir = m_Home.path();
    // Log() reads the log from m_Home, so a file left open from before must not go on taking
    // lines.
    LogCloseFile();
    m_OldMakeLog = g_MakeLogFile;
    g_MakeLogFile = 1;
    // Done before each test because one test empties the registry.
    RegisterBarShaders();
    // Well above 0, so that a test can set lastAimTime 100 or 200 ms back without the unsigned
    // value wrapping.
    g_Clock = 100000;
    SysSetTickSource(Clock);
    g_Paused = 0;
    g_PausedTotalMs = 0;
    // The whole record is copied, so tests may change whichever field they like; TearDown writes
    // it back.
    m_SavedViewer = g_Viewer;
    g_Viewer.m_Dead = 0;
    g_Viewer.m_Health = kPlayerFullHealth;
    g_Viewer.m_HeldObject = nullptr;
    g_Viewer.m_WaterState = 0;
    g_Viewer.m_CutsceneMode = 0;
    g_Viewer.m_ScriptControl = 0;
    g_Viewer.m_HitIndicator = 0.0f;
    g_ShowUI = 1;
    g_GameMode = 1;
    g_sdt = 0;
    P = GetPhysics();
    // Owned by the fixture: TearDown deletes it and clears the pointer. body and glove are taken
    // from it and are valid for this one test.
    P->m_ViewerCapsule = new cItemViewerCapsule();  // no world: no character body is built
    P->m_WorldActive = 1;
    body = P->m_ViewerCapsule;
    glove = body->m_Sleeve;
    glove->m_Releasing = 0;
    body->m_AimResult.m_HitObject = nullptr;
    // Far beyond the distance of 55 at which the aim rules stop, to go with the empty hit object.
    body->m_AimResult.m_Distance = 1e10f;
    // lastAimTime equals the clock, so an update before the clock moves sees no elapsed time and
    // leaves the levels as they were set.
    g_AimDisplay = {{0, 0, 0, 0, 0}, 1.0f, g_Clock};
    ScreenTexts.count = 0;
  }
  void TearDown() override {
    P->m_WorldActive = 0;
    delete P->m_ViewerCapsule;
    P->m_ViewerCapsule = nullptr;
    // Also drops pointers a test may have left in the record, such as a held object on its stack.
    g_Viewer = m_SavedViewer;
    g_sdt = 0;
    ScreenTexts.count = 0;
    SysSetTickSource(nullptr);
    // Closed before UserDir goes back and before m_Home is destroyed with the fixture.
    LogCloseFile();
    g_MakeLogFile = m_OldMakeLog;
    UserDir = m_OldUserDir;
  }

  static void RegisterBarShaders() {
    // Starting from an empty registry lets this run before each test, whatever the last one left
    // registered.
    ShaderRegistry::ReleaseAll();
    ShaderRegistry::CompilePixelShader("aim_energy.hlsl", "aim_energy_PS", -1, 2);
    ShaderRegistry::CompilePixelShader("progressbar.hlsl", "progressbar_PS", -1, 2);
  }

  std::string Log() {
    // Closing first makes sure that what was written so far is in the file when it is read.
    LogCloseFile();
    return vmtest::ReadFile(m_Home / "Vellmoor Logfile.txt");
  }

  // Draw calls that reach OpenGL while fn runs.
  template <class Fn>
  uint64_t DrawCalls(Fn fn) {
    // The counter is read on both sides of fn and subtracted, so draws made earlier in the process
    // do not matter.
    GfxStats before = {}, after = {};
    GfxGetStats(&before);
    fn();
    GfxGetStats(&after);
    return after.drawCalls - before.drawCalls;
  }

  // A frame over the known background with fn's drawing, presented and captured.
  template <class Fn>
  void Frame(Fn fn) {
    RenderClass* r = GetRender();
    r->BeginFrame();
    // Packed as alpha, red, green, blue from the top byte down: 100, 100, 100 becomes 0xFF646464.
    const uint32_t grey = 0xFF000000u | (uint32_t)kBackground.r << 16 | (uint32_t)kBackground.g << 8 |
                          (uint32_t)kBackground.b;
    // The quad is placed by its bottom edge: y of 768 with a height of 768 covers rows 0 to 767.
    // It is drawn before fn so that fn blends over a known colour.
    r->Draw2DQuad(nullptr, 0, (float)kH, kW, kH, false, &grey, 1000.0f);
    fn();
    r->EndFrame();
    int w = 0, h = 0;
    // A fatal gtest assertion needs a function returning void, so the picture is left in m_Frame
    // for At() instead of being returned.
    ASSERT_TRUE(GfxCaptureFrame(&m_Frame, &w, &h));
    ASSERT_EQ(w, kW);
    ASSERT_EQ(h, kH);
  }
  Rgb At(int x, int y) const {
    // Three bytes per pixel, rows from the top: At(2, 2) starts at byte (2 x 1024 + 2) x 3 = 6150.
    // The coordinates are not checked, and Frame must have run first.
    const uint8_t* p = m_Frame.data() + ((size_t)y * kW + (size_t)x) * 3;
    return {p[0], p[1], p[2]};
  }

  // Reads pixel register c of the pixel shader constants.
  static float PixelRegister(int c) {
    // A register holds four floats. The bars' values are compared through the first one.
    float v[4] = {};
    GfxGetPixelShaderConstantF((uint32_t)c, v, 1);
    return v[0];
  }

  // A body-owning prop in aim at the distance.
  void AimAt(ObjectRecord* object, float distance) {
    // Writes the aim result straight into the capsule, so no aim ray is needed.
    body->m_AimResult.m_HitObject = object;
    body->m_AimResult.m_Distance = distance;
  }

  static bool s_Device;
  static std::string s_OldWorkDir;
  PhysicsThreadClass* P = nullptr;
  cItemViewerCapsule* body = nullptr;
  cItemSleeve* glove = nullptr;
  std::vector<uint8_t> m_Frame;
  // gtest builds a new fixture for each test, so each has its own directory and log.
  vmtest::TempDir m_Home;

private:
  std::string m_OldUserDir;
  uint32_t m_OldMakeLog = 0;
  ActorRecord m_SavedViewer;
};

bool PlayerInfoTest::s_Device = false;
std::string PlayerInfoTest::s_OldWorkDir;

// ---- Aim rules ----

TEST_F(PlayerInfoTest, AimRulesDecideWhichOverlaysRise) {
  enum Target { kNoTarget, kProp, kUsableItem, kOtherItem };
  // The rows step across the borders. Mass 1000 at 9.9 is carried, while mass 1001 or a distance
  // of 10 turns that into pull and push, which end at 55. Holding something, being under water or
  // a busy glove overrides what the aim alone would raise.
  const struct Case {
    const char* what;
    Target target;
    float mass, distance;
    bool holding, underWater, busy;
    int breakMs;
    const char* rising;  // letters C, L (pull), P (push), T, U of the overlays that rise
    bool highlight;
  } cases[] = {
      {"mass 1000 at 9.9", kProp, 1000, 9.9f, false, false, false, 100, "C", false},
      {"mass 1001 at 9.9", kProp, 1001, 9.9f, false, false, false, 100, "LP", false},
      {"distance 10", kProp, 1000, 10.0f, false, false, false, 100, "LP", true},
      {"54.9 highlights", kProp, 100, 54.9f, false, false, false, 100, "LP", true},
      {"55", kProp, 100, 55.0f, false, false, false, 100, "", false},
      {"nothing in aim", kNoTarget, 0, 1e10f, false, false, false, 100, "", false},
      {"an item the glove may use", kUsableItem, 100, 5.0f, false, false, false, 100, "U", false},
      {"an item it may not use", kOtherItem, 100, 5.0f, false, false, false, 100, "C", false},
      {"throw while holding", kUsableItem, 100, 5.0f, true, false, false, 100, "T", false},
      {"under water while holding", kProp, 100, 5.0f, true, true, false, 100, "", false},
      {"busy glove", kProp, 100, 5.0f, false, false, true, 100, "", false},
      {"a 0.4 s break", kProp, 1000, 9.9f, false, false, false, 400, "C", false},
  };
  // Index i must name the same overlay as levels[i], since the loop below looks up each letter by
  // that index.
  const char kLetters[kAimOverlays] = {'C', 'L', 'P', 'T', 'U'};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, so a highlight set by one case cannot leak into the next.
    ObjectRecord target;
    ActorRecord targetActor;
    target.view = &targetActor;
    target.HasBody = 1;
    target.m_Mass = c.mass;
    TypedItem usable(11), other(10);
    if (c.target == kUsableItem) target.item = &usable;
    if (c.target == kOtherItem) target.item = &other;
    // Left at its defaults: the case needs only a held object that is not null.
    ObjectRecord carried;
    AimAt(c.target == kNoTarget ? nullptr : &target, c.distance);
    g_Viewer.m_HeldObject = c.holding ? &carried : nullptr;
    g_Viewer.m_WaterState = c.underWater ? 2 : 0;
    glove->m_Releasing = c.busy ? 1 : 0;
    // Starting halfway lets a level show movement in both directions, and a step of 0.3 reaches
    // neither end.
    for (float& l : g_AimDisplay.levels) l = 0.5f;
    // Taken before the clock moves on, so the update sees exactly breakMs of elapsed time.
    g_AimDisplay.lastAimTime = g_Clock;
    g_Clock += (uint64_t)c.breakMs;

    DrawAimDisplay();

    // d = 3 x the time since the last update: 0.3 after 100 ms, all the way after 400 ms.
    const float step = c.breakMs >= 400 ? 0.5f : 0.3f;
    for (int i = 0; i < kAimOverlays; i++) {
      const bool rises = strchr(c.rising, kLetters[i]) != nullptr;
      // After 100 ms a level must be at 0.8 or 0.2. After 400 ms the raw step would be 1.2, so the
      // level stops at 1 or 0, which is 0.5 from the start.
      EXPECT_NEAR(g_AimDisplay.levels[i], 0.5f + (rises ? step : -step), 1e-4f) << kLetters[i];
    }
    EXPECT_EQ(target.glowSwitch == 1.0f, c.highlight);
    // The time is recorded even in the cases where no overlay rises.
    EXPECT_EQ(g_AimDisplay.lastAimTime, g_Clock);
    // Locals are destroyed in reverse order, so the items go before target. Clearing the pointer
    // keeps target from holding a destroyed item.
    target.item = nullptr;
  }
  // The held object was a local of the loop and no longer exists.
  g_Viewer.m_HeldObject = nullptr;
}

TEST_F(PlayerInfoTest, AimLevelsStandStillWithoutAnActiveWorld) {
  P->m_WorldActive = 0;
  g_AimDisplay.levels[kAimCarry] = 0.5f;
  // With a running update and nothing in aim, 200 ms would take the level from 0.5 down to 0.
  g_Clock += 200;
  EXPECT_EQ(DrawCalls([] { DrawAimDisplay(); }), 0u);
  EXPECT_EQ(g_AimDisplay.levels[kAimCarry], 0.5f);
  // The update time stays behind too, so the skipped update leaves no trace in the state.
  EXPECT_EQ(g_AimDisplay.lastAimTime, g_Clock - 200);
}

// ---- The steps of the display ----

TEST_F(PlayerInfoTest, DeadNoticeShowsInTheEditorAndNothingElseRuns) {
  g_Viewer.m_Dead = 1;
  g_GameMode = 0;
  g_Clock += 200;
  // No draw calls, because the notice is only queued in ScreenTexts here.
  EXPECT_EQ(DrawCalls([] { DisplayPlayerInfos(); }), 0u);
  ASSERT_EQ(ScreenTexts.count, 1);
  const TextItem& t = ScreenTexts.items[0];
  const char* text = GetText(41);
  EXPECT_STREQ(t.text, text);
  // Pins the wording, so the comparison above cannot pass on two equally wrong or empty texts.
  EXPECT_STREQ(text, "You were neutralized. Restarting at last checkpoint.");
  // Centred on the screen: half the measured width to the left of 512.
  EXPECT_FLOAT_EQ(t.x, 512.0f - MeasureText(text, 0) / 2.0f);
  EXPECT_FLOAT_EQ(t.y, 364.0f);
  EXPECT_EQ(t.fontType, 0);
  const uint8_t colour[4] = {240, 240, 240, 255};
  EXPECT_EQ(memcmp(t.colour, colour, 4), 0);
  // The aim update did not run.
  EXPECT_EQ(g_AimDisplay.lastAimTime, g_Clock - 200);
}

TEST_F(PlayerInfoTest, DisplayStopsBeforeTheOverlaysInCutScenesAndScriptControlAndWithoutUi) {
  const struct Case {
    const char* what;
    int showUi, cutscene, scriptControl;
    bool draws;
  } cases[] = {
      {"playing", 1, 0, 0, true},
      {"scripted camera", 1, 1, 0, false},
      {"script control", 1, 0, 1, false},
      {"no UI", 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_ShowUI = c.showUi;
    g_Viewer.m_CutsceneMode = c.cutscene;
    g_Viewer.m_ScriptControl = c.scriptControl;
    // The dead notice serves as a marker: it shows that the display started even in the cases
    // where it stops before the overlays.
    g_Viewer.m_Dead = 1;
    ScreenTexts.count = 0;
    // Set 100 ms back so that an aim update, which writes the current time, can be told from none.
    g_AimDisplay.lastAimTime = g_Clock - 100;
    const uint64_t calls = DrawCalls([] { DisplayPlayerInfos(); });
    EXPECT_EQ(calls > 0, c.draws);
    EXPECT_EQ(g_AimDisplay.lastAimTime == g_Clock, c.draws);
    EXPECT_EQ(ScreenTexts.count, c.showUi);  // the dead notice comes before the stop
  }
}

TEST_F(PlayerInfoTest, HitDirectionIsNormalisedInPlaceAndAZeroOneStaysFinite) {
  const struct Case {
    // The first row has length 5, so 3 and 4 become 0.6 and 0.8.
    float in[3], out[3];
  } cases[] = {
      {{3, 0, 4}, {0.6f, 0, 0.8f}},
      {{0, -2, 0}, {0, -1, 0}},
      {{0, 0, 0}, {0, 0, 0}},  // no hit yet: no division by zero
      {{1e-6f, 0, 0}, {1e-19f, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.in[0]) + " " + std::to_string(c.in[1]) + " " + std::to_string(c.in[2]));
    memcpy(g_Viewer.m_HitDirection, c.in, sizeof c.in);
    g_Viewer.m_HitIndicator = 1.0f;
    DisplayPlayerInfos();
    // For the tiny last row this tells a result near 0 from the length 1 that a plain division
    // would give. A NaN fails the comparison too.
    for (int i = 0; i < 3; i++) EXPECT_NEAR(g_Viewer.m_HitDirection[i], c.out[i], 1e-6f);
    EXPECT_EQ(g_Viewer.m_HitIndicator, 1.0f) << "nothing here lowers the strength";
  }
}

TEST_F(PlayerInfoTest, AimValuesAreDebugLinesShownOnlyWithSdt) {
  for (int sdt : {0, 1}) {
    SCOPED_TRACE(sdt);
    g_sdt = sdt;
    ScreenTexts.count = 0;
    g_Viewer.m_Health = 355.0f;
    // No time has passed since lastAimTime, so the 0.25 reaches the debug line unchanged.
    g_AimDisplay = {{0.25f, 0, 0, 0, 0}, 1.0f, g_Clock};
    DrawAimDisplay();
    if (!sdt) {
      EXPECT_EQ(ScreenTexts.count, 0);
      continue;
    }
    ASSERT_EQ(ScreenTexts.count, 2);
    // The first number is the 1.0 that follows the levels in g_AimDisplay; the five levels come
    // after it.
    EXPECT_STREQ(ScreenTexts.items[0].text, "aim vals : 1.000 0.250 0.000 0.000 0.000 0.000 ");
    EXPECT_EQ(ScreenTexts.items[0].x, 50.0f);
    EXPECT_EQ(ScreenTexts.items[0].y, 678.0f);
    EXPECT_EQ(ScreenTexts.items[0].fontType, 1);
    EXPECT_STREQ(ScreenTexts.items[1].text, "Player Health : 355.000 ");
    EXPECT_EQ(ScreenTexts.items[1].y, 608.0f);
  }
}

// ---- The bars ----

TEST_F(PlayerInfoTest, BreathBarShowsFromNinetyNinePerCentWithItsConstants) {
  body->m_Breath = 0.995f;
  EXPECT_EQ(DrawCalls([] { DrawBreathBar(); }), 0u);
  body->m_Breath = 0.99f;
  EXPECT_EQ(DrawCalls([] { DrawBreathBar(); }), 1u);
  // progress c0, r c1, g c2, b c3, a c4
  EXPECT_NEAR(PixelRegister(0), 0.01f, 1e-6f);
  // Red equals the used-up share, 1 - 0.99 = 0.01, and blue the breath that is left, 0.99.
  EXPECT_NEAR(PixelRegister(1), 0.01f, 1e-6f);
  EXPECT_EQ(PixelRegister(2), 0.0f);
  EXPECT_NEAR(PixelRegister(3), 0.99f, 1e-6f);
  EXPECT_NEAR(PixelRegister(4), 0.1f, 1e-4f);
  // The bar must unbind its shader, or the next 2D drawing would run through it.
  EXPECT_EQ(ShaderGetPixelShader(), nullptr);
  // Without the player's body there is no bar.
  cItemViewerCapsule* kept = P->m_ViewerCapsule;
  // Only set aside, not deleted. It has to come back, because TearDown deletes the capsule through
  // this pointer.
  P->m_ViewerCapsule = nullptr;
  EXPECT_EQ(DrawCalls([] { DrawBreathBar(); }), 0u);
  P->m_ViewerCapsule = kept;
}

TEST_F(PlayerInfoTest, GasBottleBarFollowsTheHeldBottlesHealth) {
  // The last entry of the prop table is borrowed for the bottle and restored from saved at the
  // end.
  const int type = kMaxPropTypes - 1;
  const PropType saved = g_PropTypes[type];
  const struct Case {
    const char* name;
    int healthDest;
    float health;
    bool drawn;
  } cases[] = {
      {"DYN_GasBottleRed_DEST", 200, 50.0f, true},
      {"dyn_gasbottlered_dest", 200, 0.0f, true},  // the name in any case; health 0 still shows
      {"DYN_GasBottleRed_DEST", 200, -1.0f, false},
      {"DYN_GasBottleRed_DEST", 0, 50.0f, false},  // no HealthDest: no bar, no division by zero
      {"DYN_GasBottleRed", 200, 50.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.healthDest) + " " + std::to_string(c.health));
    snprintf(g_PropTypes[type].Name, sizeof g_PropTypes[type].Name, "%s", c.name);
    g_PropTypes[type].Health = c.healthDest;
    ObjectRecord bottle;
    ActorRecord bottleActor;
    bottle.view = &bottleActor;
    // Ties the held bottle to the borrowed entry, which supplies the name and the full health.
    bottle.propIndex = type;
    bottleActor.m_Health = c.health;
    // Points at a local of this pass, so it is replaced in the next one and cleared after the
    // loop.
    g_Viewer.m_HeldObject = &bottle;
    EXPECT_EQ(DrawCalls([] { DrawGasBottleBar(); }), c.drawn ? 1u : 0u);
    if (c.drawn) {
      // The bar shows what is lost: health 50 of 200 gives 0.75, and health 0 gives 1.
      EXPECT_NEAR(PixelRegister(0), 1.0f - c.health / (float)c.healthDest, 1e-6f);
      EXPECT_EQ(PixelRegister(1), 1.0f);
      EXPECT_EQ(PixelRegister(3), 0.0f);
      EXPECT_EQ(PixelRegister(4), 1.0f);
    }
  }
  g_Viewer.m_HeldObject = nullptr;
  g_PropTypes[type] = saved;
}

TEST_F(PlayerInfoTest, BarsWithoutTheirShaderAreSkippedAndLoggedOnce) {
  ShaderRegistry::ReleaseAll();
  // Half the breath and a full pull charge would draw both bars if their shaders were registered.
  body->m_Breath = 0.5f;
  glove->m_PullCharge = 1.0f;
  // The breath bar is drawn twice to show that the second miss adds no further log line.
  EXPECT_EQ(DrawCalls([] {
              DrawBreathBar();
              DrawBreathBar();
              DrawAimEnergyBar();
            }),
            0u);
  const std::string log = Log();
  const std::string line = "Shader progressbar_PS is not in the shader registry";
  const size_t first = log.find(line);
  EXPECT_NE(first, std::string::npos);
  // Searching again from just after the first hit finds a second copy of the line, if there is
  // one.
  EXPECT_EQ(log.find(line, first + 1), std::string::npos);
  EXPECT_NE(log.find("Shader aim_energy_PS is not in the shader registry"), std::string::npos);
}

// ---- On the screen ----

TEST_F(PlayerInfoTest, HealthPulseFollowsHealth) {
  TextureSlot* pulse = GetMenuTextureSlot(26);
  ASSERT_NE(pulse->texture, nullptr);
  // The corner texel of the picture (BGRA bytes).
  GfxLockedRect locked = {};
  // The expected colours are computed from the picture's own texel, so the test holds no colour of
  // its own for it.
  ASSERT_EQ(GfxLockRect(pulse->texture, 0, &locked, nullptr, kGfxLockReadOnly), kGfxOk);
  uint8_t texel[4];
  memcpy(texel, locked.bits, 4);
  GfxUnlockRect(pulse->texture, 0);
  // A faint corner would move the background too little to tell the cases apart.
  ASSERT_GT(texel[3], 100) << "the picture is strongest at its corners";

  g_Clock = 0;  // |sin(t / 250)| is 0
  // Moved back together with the clock. Left at 100000, the unsigned elapsed time would wrap to a
  // huge value.
  g_AimDisplay.lastAimTime = 0;
  const struct Case {
    float health;
    // Nothing is drawn at 532.5, three quarters of 710. The pulse grows as health falls further,
    // and below 0 it stays at the value for 0.
    int alpha;  // of the quad; -1 none drawn
  } cases[] = {{710.0f, -1}, {532.5f, -1}, {355.0f, 22}, {0.0f, 116}, {-50.0f, 116}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.health);
    g_Viewer.m_Health = c.health;
    Frame([] { DisplayPlayerInfos(); });
    Rgb want = kBackground;
    if (c.alpha >= 0) {
      // Texel alpha times quad alpha. With 255 and 116 this is 0.455, and a channel of 200 over
      // the background's 100 comes out as 145.
      const float a = (float)texel[3] / 255.0f * (float)c.alpha / 255.0f;
      auto mix = [a](int bg, int fg) { return (int)std::lround(bg * (1.0f - a) + fg * a); };
      // The texel bytes are in the order blue, green, red, so red is taken from index 2 and blue
      // from index 0.
      want = {mix(kBackground.r, texel[2]), mix(kBackground.g, texel[1]), mix(kBackground.b, texel[0])};
    }
    const Rgb got = At(2, 2);
    EXPECT_TRUE(Near(got, want)) << got.r << "," << got.g << "," << got.b << " want " << want.r << "," << want.g
                                 << "," << want.b;
  }
}

TEST_F(PlayerInfoTest, EmptyHudSlotsAreNotDrawn) {
  TextureSlot* pulse = GetMenuTextureSlot(26);
  GfxTexture* kept = pulse->texture;
  pulse->texture = nullptr;  // a deleted HealthPulse.tga would otherwise whiten the screen
  // Health 0 asks for the strongest pulse, so a quad drawn without its texture would be plain to
  // see.
  g_Viewer.m_Health = 0.0f;
  Frame([] { DisplayPlayerInfos(); });
  // The slot is shared by the suite, so the texture goes back before the checks.
  pulse->texture = kept;
  EXPECT_TRUE(Near(At(2, 2), kBackground));
  EXPECT_TRUE(Near(At(kW / 2, 20), kBackground));
}

TEST_F(PlayerInfoTest, OverlaysShowAtTheirLevelInTheCrosshairsRectangle) {
  // Crosshair and charge ring always; an overlay only when trunc(level x 180) is above 0.
  const struct Case {
    // 0.005 x 180 is 0.9 and truncates to 0, so there is no third call; 0.006 x 180 is 1.08 and
    // gives 1.
    float carry;
    uint64_t calls;
  } cases[] = {{0.0f, 2}, {0.005f, 2}, {0.006f, 3}, {1.0f, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.carry);
    // With lastAimTime at the current time the level stays as set while it is drawn.
    g_AimDisplay = {{c.carry, 0, 0, 0, 0}, 1.0f, g_Clock};
    EXPECT_EQ(DrawCalls([] { DrawAimDisplay(); }), c.calls);
  }
  // The CARRY picture's upper-left corner mark, 14 texels in, drawn in the crosshair's
  // 64 x 64 rectangle around the screen centre.
  g_AimDisplay = {{1.0f, 0, 0, 0, 0}, 1.0f, g_Clock};
  Frame([] { DrawAimDisplay(); });
  // The rectangle starts at 512 - 32 = 480 and 384 - 32 = 352.
  const Rgb mark = At(480 + 14, 352 + 14);
  EXPECT_GT(mark.r, 180);
  EXPECT_GT(mark.b, 180);
  // The same pixel without the overlay must be bare background, which proves that the mark came
  // from the CARRY picture and not from the crosshair or the ring.
  g_AimDisplay = {{0, 0, 0, 0, 0}, 1.0f, g_Clock};
  Frame([] { DrawAimDisplay(); });
  EXPECT_TRUE(Near(At(480 + 14, 352 + 14), kBackground));
}

TEST_F(PlayerInfoTest, BreathBarFillEndsWhereTheBreathSays) {
  // The bar's bottom edge is at 95 and it is 25 high, so this is row 83, its middle.
  const int row = 95 - 25 / 2;  // the bar covers rows 70 .. 94
  for (float b : {0.75f, 0.5f, 0.25f}) {
    SCOPED_TRACE(b);
    body->m_Breath = b;
    Frame([] { DrawBreathBar(); });
    // The bar starts at 412, is 200 wide and fills as breath is lost: 0.75 ends at 462, 0.5 at 512
    // and 0.25 at 562.
    const int end = 412 + (int)std::lround(200.0f * (1.0f - b));
    // The step from the filled part to the dimmed rest: the largest change along the row.
    int step = -1, largest = 0;
    // Stays inside the bar's ends at 412 and 612, where the change to the background could be
    // mistaken for the end of the fill.
    for (int x = 420; x < 604; x++) {
      const int d = MaxDiff(At(x, row), At(x + 1, row));
      if (d > largest) largest = d, step = x;
    }
    EXPECT_GT(largest, 8);
    // end is the first column past the fill, so the step is seen between end - 1 and end, give or
    // take one for rounding.
    EXPECT_NEAR(step, end - 1, 1) << "the last filled column";
    // Either side of the step the bar is even.
    EXPECT_TRUE(Near(At(end - 3, row), At(end - 8, row)));
    // Starts two columns past the end, to stay clear of a blended column at the border.
    EXPECT_TRUE(Near(At(end + 2, row), At(end + 8, row)));
    EXPECT_FALSE(Near(At(end + 2, row), kBackground)) << "the dimmed rest is still drawn";
    EXPECT_TRUE(Near(At(end, 60), kBackground)) << "above the bar";
  }
}

TEST_F(PlayerInfoTest, EachChargeLevelLightsOnlyItsOwnArc) {
  // The ring's picture holds three arcs about its centre (angles in radians, y down): left
  // 2.0 .. 4.2, right 5.2 .. 1.0 (through 0), middle 1.25 .. 1.9 (below).
  struct Arc {
    const char* name;
    // to may pass a full turn: the right arc ends at 1.0 + 2 pi, about 7.28, so that to - from is
    // still its true width.
    float from, to;
    float* charge;
  } arcs[] = {
      {"left (pull)", 2.0f, 4.2f, &glove->m_PullCharge},
      {"right (push)", 5.2f, 1.0f + 6.2831853f, &glove->m_PushCharge},
      {"middle (GO)", 1.25f, 1.9f, &glove->m_GoCharge},
  };
  const TextureSlot* ring = GetMenuTextureSlot(24);
  ASSERT_NE(ring->texture, nullptr);
  // A width of 64 is what makes one texel one pixel in the rectangle scanned below.
  ASSERT_EQ(ring->width, 64);
  // The ring is drawn 1:1 around the screen centre. A lit pixel must lie nearer to the lit
  // arc than to any other, give or take less than a pixel at the arcs' radius (0.03 rad).
  const float cx = 512.0f, cy = 384.0f;
  const float kBorder = 0.03f;
  // Gives 0 inside the arc, otherwise the shorter way round the circle to one of its ends.
  auto angularDistance = [](float a, const Arc& arc) {
    const float twoPi = 6.2831853f;
    // The two added turns keep the argument of fmod positive: at the lowest angle, -3.14, and the
    // highest from, 5.2, it is still about 4.2.
    float rel = std::fmod(a - arc.from + 2 * twoPi, twoPi);
    const float span = arc.to - arc.from;
    if (rel <= span) return 0.0f;
    // An angle of 4.5 against the left arc has rel 2.5 and span 2.2, so it lies 0.3 past the end;
    // the other way to the start is 3.78.
    return std::min(rel - span, twoPi - rel);
  };
  for (const Arc& lit : arcs) {
    SCOPED_TRACE(lit.name);
    // Clears the charge lit in the pass before, so that a single arc is charged in this frame.
    for (const Arc& a : arcs) *a.charge = 0.0f;
    *lit.charge = 1.0f;
    Frame([] { DrawAimEnergyBar(); });
    int litPixels = 0, strays = 0;
    std::string firstStray;
    for (int y = 352; y < 416; y++)
      for (int x = 480; x < 544; x++) {
        if (MaxDiff(At(x, y), kBackground) <= 8) continue;
        // Measured at the pixel's centre. Rows grow downwards, which matches the y-down angles in
        // the table.
        const float angle = std::atan2((float)y + 0.5f - cy, (float)x + 0.5f - cx);
        const float own = angularDistance(angle, lit);
        float nearest = 1e9f;
        for (const Arc& other : arcs)
          if (&other != &lit) nearest = std::min(nearest, angularDistance(angle, other));
        ++litPixels;
        // The counter goes up only for a stray pixel, and the place is kept for the first one
        // alone, to name it in the failure message.
        if (own > nearest + kBorder && strays++ == 0) firstStray = std::to_string(x) + ", " + std::to_string(y);
      }
    // Without this an empty frame would pass, since it has no strays either.
    EXPECT_GT(litPixels, 60) << "the arc shows";
    EXPECT_EQ(strays, 0) << "pixels of another arc lit, the first at " << firstStray;
  }
  for (const Arc& a : arcs) *a.charge = 0.0f;
  Frame([] { DrawAimEnergyBar(); });
  int lit = 0;
  for (int y = 352; y < 416; y++)
    for (int x = 480; x < 544; x++) lit += MaxDiff(At(x, y), kBackground) > 8;
  EXPECT_EQ(lit, 0) << "no charge, no arc";
}

}  // namespace
