#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "anim/anim.h"
#include "physics/physics.h"
#include "platform/system/system.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/console.h"
#include "shell/gameclock.h"
#include "shell/input.h"
#include "shell/loadguard.h"
#include "shell/settings.h"
#include "shell/window.h"
#include "ui/ui.h"

namespace {

// ---- Call recording ----
//
// The input code reaches the routines it calls out to (player movement, the sleeve, saving,
// the screenshot) through g_InputCalls. The fixture points every entry at a recorder below, so
// each test sees exactly what a frame asked for, and no save, load or screenshot really runs.

struct Move {
  float x, z;
};
struct Rotation {
  int index;
  float delta;
};
std::vector<Move> g_Moves;
std::string g_Actions;  // the move-action characters, in call order
std::vector<Rotation> g_Rotations;
std::vector<std::string> g_Calls;  // saving, loading, screenshots, sleeve and physics calls

void RecordMoveViewer(float x, float y, float z, int flag) {
  EXPECT_EQ(y, 0.0f);
  EXPECT_EQ(flag, 0);
  g_Moves.push_back({x, z});
}
void RecordSetMoveAction(ActorRecord* actor, char action) {
  EXPECT_EQ(actor, &g_Viewer);
  g_Actions += action;
}
void RecordAddRotationInput(ActorRecord* actor, int index, float delta) {
  EXPECT_EQ(actor, &g_Viewer);
  g_Rotations.push_back({index, delta});
}
int RecordSaveGame(const char* name) {
  g_Calls.push_back(std::string("save ") + name);
  return 1;
}
bool RecordLoadGame(const char* name) {
  g_Calls.push_back(std::string("load ") + name);
  return true;
}
void RecordTakeScreenshot() { g_Calls.push_back("screenshot"); }
// The sleeve of the player's body: the one the tool's calls must go to.
cItemSleeve* BodySleeve() {
  cItemViewerCapsule* body = GetPhysics()->m_ViewerCapsule;
  return body ? body->m_Sleeve : nullptr;
}
void RecordSleeveUse(cItemSleeve* sleeve, int push, int go) {
  EXPECT_NE(sleeve, nullptr);
  EXPECT_EQ(sleeve, BodySleeve());
  g_Calls.push_back("use " + std::to_string(push) + " " + std::to_string(go));
}
void RecordUseObject(PhysicsThreadClass* physics, ActorRecord* actor, ObjectRecord* object) {
  EXPECT_EQ(physics, GetPhysics());
  EXPECT_EQ(actor, &g_Viewer);
  g_Calls.push_back(object ? "useobject ?" : "useobject aim");
}
void RecordSetHoldState(PhysicsThreadClass* physics, ActorRecord* actor, int state) {
  EXPECT_EQ(physics, GetPhysics());
  EXPECT_EQ(actor, &g_Viewer);
  g_Calls.push_back("hold " + std::to_string(state));
}

const InputCalls kRecorders = {
    .moveViewer = RecordMoveViewer,
    .setMoveAction = RecordSetMoveAction,
    .addRotationInput = RecordAddRotationInput,
    .saveGame = RecordSaveGame,
    .loadGame = RecordLoadGame,
    .takeScreenshot = RecordTakeScreenshot,
    .sleeveUse = RecordSleeveUse,
    .useObject = RecordUseObject,
    .setHoldState = RecordSetHoldState,
};

uint64_t g_FakeTick = 0;
uint64_t FakeTick() { return g_FakeTick; }

// The game set of bindings, a clean player, a running clock and every call recorded.
class InputTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_SavedSettings = SavedSettings::Take();
    g_FakeTick = 50000;
    SysSetTickSource(&FakeTick);
    m_SavedBindings = g_KeyBindings;
    m_Bindings = KeyBindings{};
    g_KeyBindings = &m_Bindings;
    g_GameMode = 1;
    SetDefaultGameKeys(&m_Bindings);
    ReleaseAllKeys();
    g_Viewer = ActorRecord{};
    g_Paused = 0;
    g_PausedTotalMs = 0;
    g_InfoFlags[0] = g_InfoFlags[1] = 0;
    g_MenuRequest = 0;
    g_SkipSequenceRequest = 0;
    g_MenuLevelActive = 0;
    g_Hardcore = 0;
    g_MouseLook = 0;
    g_MouseButtonInvert = 0;
    g_WheelDelta = 0.0f;
    g_Console.state = 0;
    g_Console.toggleRequest = 0;
    g_Console.viewRequest = 0;

    m_SavedCalls = g_InputCalls;
    g_InputCalls = kRecorders;

    // One frame with nothing pressed (and something carried) clears the action latches.
    static int carried;
    g_Viewer.m_HeldObject = reinterpret_cast<ObjectRecord*>(&carried);
    Frame({});
    g_Viewer = ActorRecord{};
    ClearRecords();
  }

  void TearDown() override {
    g_InputCalls = m_SavedCalls;
    GetPhysics()->m_ViewerCapsule = nullptr;
    g_KeyBindings = m_SavedBindings;
    g_Paused = 0;
    SysSetTickSource(nullptr);
    m_SavedSettings.Restore();
  }

  static void ClearRecords() {
    g_Moves.clear();
    g_Actions.clear();
    g_Rotations.clear();
    g_Calls.clear();
  }

  // One HandleKeyActions frame with exactly these binding entries active.
  void Frame(std::initializer_list<int> active) {
    for (auto& e : m_Bindings.entry) e.state = 0;
    for (int i : active) m_Bindings.entry[i].state = 1;
    HandleKeyActions();
  }

  // The settings the tests change, put back afterwards.
  struct SavedSettings {
    uint32_t gameMode, windowMode, mouseSense, mouseInvert, mouseButtonInvert, width, height;
    int32_t posX, posY, mouseLook, godMode;
    int renderPassMode;
    static SavedSettings Take() {
      return {g_GameMode, g_WindowMode, g_MouseSense, g_MouseInvert, g_MouseButtonInvert, Screen_Width,
              Screen_Height, g_WindowPosX, g_WindowPosY, g_MouseLook, g_GodMode, g_RenderPassMode};
    }
    void Restore() const {
      g_GameMode = gameMode;
      g_WindowMode = windowMode;
      g_MouseSense = mouseSense;
      g_MouseInvert = mouseInvert;
      g_MouseButtonInvert = mouseButtonInvert;
      Screen_Width = width;
      Screen_Height = height;
      g_WindowPosX = posX;
      g_WindowPosY = posY;
      g_MouseLook = mouseLook;
      g_GodMode = godMode;
      g_RenderPassMode = renderPassMode;
    }
  };

  KeyBindings m_Bindings{};
  KeyBindings* m_SavedBindings = nullptr;
  SavedSettings m_SavedSettings{};
  InputCalls m_SavedCalls{};
};

// ---- Default keys, key names, key states ----

constexpr int kKept = 0x5A5A;  // marks an entry the default set leaves as it was

struct DefaultKeyRow {
  int entry;
  int key;
};
// Entries not listed are -1.
const DefaultKeyRow kGameDefaults[] = {
    {1, 87}, {2, 83}, {3, 65}, {4, 68}, {8, 16}, {9, 17}, {10, 32}, {23, 80},
    {28, 0}, {29, 0}, {30, kKept}, {32, 27},
};
const DefaultKeyRow kEditorDefaults[] = {
    {0, 9}, {1, 38}, {2, 40}, {5, 37}, {6, 39}, {7, kKept}, {21, kKept}, {23, kKept},
    {24, 65}, {25, 89}, {26, 34}, {27, 33}, {28, 0}, {29, 0}, {30, kKept}, {31, kKept},
    {32, 27}, {33, kKept}, {34, kKept}, {35, kKept},
};

void ExpectDefaults(const KeyBindings& bindings, const DefaultKeyRow* rows, size_t count, const char* set) {
  for (int entry = 0; entry < kKeyBindingCount; ++entry) {
    int expected = -1;
    for (size_t r = 0; r < count; ++r)
      if (rows[r].entry == entry) expected = rows[r].key;
    EXPECT_EQ(bindings.entry[entry].key, expected) << set << " set, entry " << entry;
  }
}

TEST_F(InputTest, DefaultKeySetsFollowTheModeAndKeepUnnamedEntries) {
  struct Case {
    const char* name;
    uint32_t gameMode;
    void (*fill)(KeyBindings*);
    const DefaultKeyRow* rows;
    size_t count;
  };
  const Case cases[] = {
      {"game", 1, InitKeyBindings, kGameDefaults, std::size(kGameDefaults)},
      {"editor", 0, InitKeyBindings, kEditorDefaults, std::size(kEditorDefaults)},
      {"default-keys button in the editor", 0, SetDefaultGameKeys, kGameDefaults, std::size(kGameDefaults)},
  };
  for (const Case& c : cases) {
    KeyBindings bindings{};
    for (auto& e : bindings.entry) e.key = kKept;
    g_GameMode = c.gameMode;
    c.fill(&bindings);
    ExpectDefaults(bindings, c.rows, c.count, c.name);
  }
}

TEST(KeyNames, NameOfTheBindingsKey) {
  struct Case {
    int key;
    const char* name;
  };
  const Case cases[] = {
      {8, "Back"},      {21, "Kana"},          {25, "Hanja"},     {31, "Moce Change"},
      {48, "0"},        {64, ""},              {65, "a"},         {90, "z"},
      {105, "Numpad 9"}, {108, "Seperator"},   {135, "F24"},      {165, "R Menu"},
      {-1, "Undefined!"}, {0, "Undefined!"},   {94, "Undefined!"}, {166, "Undefined!"},
      {0xFFFF, "Undefined!"},
  };
  for (const Case& c : cases) {
    KeyBinding binding{0, c.key};
    EXPECT_STREQ(GetKeyName(&binding), c.name) << "key " << c.key;
  }
  // One shared buffer: the next call overwrites the text.
  KeyBinding w{0, 87}, esc{0, 27};
  const char* first = GetKeyName(&w);
  EXPECT_EQ(GetKeyName(&esc), first);
  EXPECT_STREQ(first, "Escape");
}

TEST_F(InputTest, KeyStatesAndBindingStates) {
  g_Keys[87] = 1;
  EXPECT_EQ(IsKeyDown(87), 1);
  EXPECT_EQ(ConsumeKeyPress(87), 1);
  EXPECT_EQ(ConsumeKeyPress(87), 0) << "a press counts once";
  EXPECT_EQ(IsKeyDown(87), 0);

  // Codes from a preferences file may be anything; none outside the table is ever down.
  for (int key : {-1, -2, 1024, 5000, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(IsKeyDown(key), 0) << key;
    EXPECT_EQ(ConsumeKeyPress(key), 0) << key;
    KeyBinding binding{0, key};
    UpdateBindingState(&binding);
    EXPECT_EQ(binding.state, 0) << key;
  }

  // Unbound: never active, and asking clears a stale state.
  KeyBinding unbound{1, -1};
  EXPECT_EQ(IsBindingActive(&unbound), 0);
  EXPECT_EQ(unbound.state, 0);
  unbound.state = 1;
  UpdateBindingState(&unbound);
  EXPECT_EQ(unbound.state, 0);

  // A bound key that is up leaves the state as it is.
  KeyBinding jump{1, 32};
  UpdateBindingState(&jump);
  EXPECT_EQ(IsBindingActive(&jump), 1);
  jump.state = 0;
  g_Keys[32] = 1;
  UpdateBindingState(&jump);
  EXPECT_EQ(IsBindingActive(&jump), 1);

  g_LastKeyPressed = 87;
  EXPECT_EQ(GetLastKeyPressed(), 87);
  ResetLastKeyPressed();
  EXPECT_EQ(GetLastKeyPressed(), -1);
  EXPECT_EQ(CreateInput(), -1);
}

// ---- HandleKeyActions ----

TEST_F(InputTest, PauseTogglesOncePerPress) {
  for (int frame = 0; frame < 4; ++frame) Frame({kBindPause});
  EXPECT_EQ(g_Paused, 1);
  Frame({});
  Frame({kBindPause});
  Frame({kBindPause});
  EXPECT_EQ(g_Paused, 0);
}

TEST_F(InputTest, EscapeOpensTheMenuUnlessTheMenuLevelIsLoaded) {
  Frame({kBindEscape});
  EXPECT_EQ(g_MenuRequest, 1);
  g_MenuRequest = 0;
  g_MenuLevelActive = 1;
  Frame({kBindEscape});
  EXPECT_EQ(g_MenuRequest, 0);
}

TEST_F(InputTest, EscapeInASequenceSkipsItOrOpensTheMenu) {
  struct Case {
    int cutScene, scriptControl, noSkip, skip, menu;
  };
  const Case cases[] = {{1, 0, 0, 1, 0}, {0, 1, 0, 1, 0}, {1, 0, 1, 0, 1}};
  for (const Case& c : cases) {
    g_Viewer.m_CutsceneMode = c.cutScene;
    g_Viewer.m_ScriptControl = c.scriptControl;
    g_Viewer.m_ScriptFlag = c.noSkip;
    g_SkipSequenceRequest = g_MenuRequest = 0;
    Frame({kBindEscape, kBindForward, kBindPause});
    EXPECT_EQ(g_SkipSequenceRequest, c.skip) << c.noSkip;
    EXPECT_EQ(g_MenuRequest, c.menu) << c.noSkip;
  }
  EXPECT_TRUE(g_Moves.empty()) << "no movement during a sequence";
  EXPECT_EQ(g_Paused, 0);
}

TEST_F(InputTest, InfoBoxHoldsTheClockUntilEscapeIsPressedAndReleased) {
  g_InfoFlags[0] = 1;
  g_InfoFlags[1] = 1;
  Frame({});
  EXPECT_EQ(g_Paused, 1);
  Frame({kBindEscape});
  Frame({kBindEscape});
  EXPECT_EQ(g_Paused, 1);
  EXPECT_EQ(g_MenuRequest, 0) << "Escape only closes the box";
  Frame({});
  EXPECT_EQ(g_Paused, 0);
  EXPECT_EQ(g_InfoFlags[0], 0);
  EXPECT_EQ(g_InfoFlags[1], 0);
}

TEST_F(InputTest, MovementStepsAndActions) {
  struct Case {
    const char* name;
    std::vector<int> active;
    int crouch, waterState;
    const char* actions;
    float x, z;  // the one expected move
  };
  const float c3 = 3.0f, c6 = 6.0f, c81 = 8.1f;
  const Case cases[] = {
      {"forward", {kBindForward}, 0, 0, "hF", 0, -1 / c3},
      {"backward", {kBindBackward}, 0, 0, "hF", 0, 1 / (3.5f * c3)},
      {"forward and backward", {kBindForward, kBindBackward}, 0, 0, "hF", 0, -1 / c3},
      {"walking forward", {kBindWalk, kBindForward}, 0, 0, "h.", 0, -1 / c6},
      {"crouched forward", {kBindForward}, 1, 0, "&&", 0, -1 / c81},
      {"crouched backward", {kBindBackward}, 1, 0, "&&", 0, 1 / (3.5f * c81)},
      {"forward in water", {kBindForward}, 0, 1, "hF", 0, -1 / (c6 * 1.15f)},
      {"crouched forward under water", {kBindForward}, 1, 2, "&&", 0, -1 / (c81 * 1.25f)},
      {"step left", {kBindStepLeft}, 0, 0, "h.", -1 / (1.95f * c3), 0},
      {"walking step right", {kBindWalk, kBindStepRight}, 0, 0, "h.", 1 / (1.95f * c6), 0},
      {"crouched step right", {kBindStepRight}, 1, 0, "&&", 1 / (1.95f * c81), 0},
  };
  for (const Case& c : cases) {
    g_Viewer.m_CrouchKey = c.crouch;
    g_Viewer.m_WaterState = c.waterState;
    ClearRecords();
    for (auto& e : m_Bindings.entry) e.state = 0;
    for (int i : c.active) m_Bindings.entry[i].state = 1;
    HandleKeyActions();
    EXPECT_EQ(g_Actions, c.actions) << c.name;
    ASSERT_EQ(g_Moves.size(), 1u) << c.name;
    EXPECT_FLOAT_EQ(g_Moves[0].x, c.x) << c.name;
    EXPECT_FLOAT_EQ(g_Moves[0].z, c.z) << c.name;
  }
}

TEST_F(InputTest, BackwardAndCrouchedStepsAreShorter) {
  Frame({kBindForward});
  Frame({kBindBackward});
  Frame({kBindCrouch, kBindForward});
  ASSERT_EQ(g_Moves.size(), 3u);
  EXPECT_FLOAT_EQ(g_Moves[0].z / g_Moves[1].z, -3.5f);
  EXPECT_FLOAT_EQ(g_Moves[0].z / g_Moves[2].z, 2.7f);
}

TEST_F(InputTest, TurnAndLookKeys) {
  // Unbound in the game set; an unbound entry never acts.
  Frame({kBindTurnLeft, kBindTurnRight, kBindLookUp, kBindLookDown});
  EXPECT_TRUE(g_Rotations.empty());
  m_Bindings.entry[kBindTurnLeft].key = 37;
  m_Bindings.entry[kBindTurnRight].key = 39;
  m_Bindings.entry[kBindLookUp].key = 65;
  m_Bindings.entry[kBindLookDown].key = 89;
  Frame({kBindTurnLeft, kBindTurnRight, kBindLookUp, kBindLookDown});
  ASSERT_EQ(g_Rotations.size(), 4u);
  EXPECT_EQ(g_Rotations[0].index, 1);
  EXPECT_EQ(g_Rotations[0].delta, 1.0f);
  EXPECT_EQ(g_Rotations[1].index, 1);
  EXPECT_EQ(g_Rotations[1].delta, -1.0f);
  EXPECT_EQ(g_Rotations[2].index, 9);
  EXPECT_EQ(g_Rotations[2].delta, -1.0f);
  EXPECT_EQ(g_Rotations[3].index, 9);
  EXPECT_EQ(g_Rotations[3].delta, 1.0f);
  EXPECT_TRUE(g_Moves.empty());

  // In mouse-look mode the turn keys step sideways instead.
  ClearRecords();
  g_MouseLook = 1;
  Frame({kBindTurnLeft, kBindTurnRight});
  EXPECT_TRUE(g_Rotations.empty());
  ASSERT_EQ(g_Moves.size(), 2u);
  EXPECT_FLOAT_EQ(g_Moves[0].x, -0.04f);
  EXPECT_FLOAT_EQ(g_Moves[1].x, 0.04f);
}

TEST_F(InputTest, CrouchAndJumpActOnThePressOnly) {
  for (int frame = 0; frame < 3; ++frame) Frame({kBindCrouch});
  EXPECT_EQ(g_Viewer.m_CrouchKey, 1);
  Frame({});
  Frame({kBindCrouch});
  EXPECT_EQ(g_Viewer.m_CrouchKey, 0);

  g_FakeTick = 61000;
  Frame({kBindJump});
  EXPECT_FLOAT_EQ(g_Viewer.m_JumpRequest, 0.55f);
  EXPECT_EQ(g_Viewer.m_JumpTime, (int32_t)GameTimeMs());
  // Held: no second jump even when the first one is over.
  g_Viewer.m_JumpRequest = 0.0f;
  Frame({kBindJump});
  EXPECT_EQ(g_Viewer.m_JumpRequest, 0.0f);
  // Airborne: the jump keeps its start time.
  Frame({});
  g_Viewer.m_Jumped = 1;
  g_Viewer.m_JumpTime = 7;
  Frame({kBindJump});
  EXPECT_FLOAT_EQ(g_Viewer.m_JumpRequest, 0.55f);
  EXPECT_EQ(g_Viewer.m_JumpTime, 7);
  // Still rising: no new jump.
  Frame({});
  g_Viewer.m_JumpRequest = 0.3f;
  Frame({kBindJump});
  EXPECT_FLOAT_EQ(g_Viewer.m_JumpRequest, 0.3f);
}

TEST_F(InputTest, NothingMovesWhilePausedOrDead) {
  g_Viewer.m_Dead = 1;
  Frame({kBindForward, kBindCrouch});
  g_Viewer.m_Dead = 0;
  Frame({kBindPause});
  Frame({kBindForward, kBindCrouch});
  EXPECT_EQ(g_Paused, 1);
  EXPECT_TRUE(g_Moves.empty());
  EXPECT_EQ(g_Viewer.m_CrouchKey, 0);
}

TEST_F(InputTest, CarriedObjectFlipsOnceAndTurnsWithTheWheel) {
  static int object;
  g_Viewer.m_HeldObject = reinterpret_cast<ObjectRecord*>(&object);
  g_Viewer.m_HeldRotation[0] = 30.0f;
  Frame({kBindFlip});
  Frame({kBindFlip});
  EXPECT_FLOAT_EQ(g_Viewer.m_HeldRotation[0], 60.0f);
  Frame({});
  Frame({kBindFlip});
  EXPECT_FLOAT_EQ(g_Viewer.m_HeldRotation[0], 30.0f);

  struct Case {
    float wheel, turn, left;
  };
  const Case cases[] = {{-120.0f, -10.0f, 0.0f}, {240.0f, 10.0f, 0.0f}, {1.0f, 0.0f, 1.0f}, {-0.5f, 0.0f, -0.5f}};
  for (const Case& c : cases) {
    g_Viewer.m_HeldRotation[1] = 0.0f;
    g_WheelDelta = c.wheel;
    Frame({});
    EXPECT_EQ(g_Viewer.m_HeldRotation[1], c.turn) << c.wheel;
    EXPECT_EQ(g_WheelDelta, c.left) << c.wheel;
  }
}

TEST_F(InputTest, SleevePullAndPush) {
  cItemViewerCapsule body;
  cItemSleeve& sleeve = *body.m_Sleeve;
  GetPhysics()->m_ViewerCapsule = &body;
  static int object;

  // Pull press with nothing carried uses the object in aim; held, it pulls.
  sleeve.m_PullCharge = 0.7f;
  Frame({kBindPull});
  Frame({kBindPull});
  EXPECT_EQ(g_Calls, (std::vector<std::string>{"useobject aim", "hold 0", "use 0 0", "use 0 0"}));
  // Released: the pull charge stays for the glove's next update, which releases it.
  Frame({});
  EXPECT_EQ(sleeve.m_PullCharge, 0.7f);

  // Pull press with something carried drops it.
  ClearRecords();
  g_Viewer.m_HeldObject = reinterpret_cast<ObjectRecord*>(&object);
  g_Viewer.m_CarryMode = 5;
  Frame({kBindPull});
  EXPECT_EQ(g_Viewer.m_HeldObject, nullptr);
  EXPECT_EQ(g_Viewer.m_CarryMode, 0);
  EXPECT_EQ(g_Calls, (std::vector<std::string>{"use 0 0"}));

  // Push: hold state on the press, push while held, the release flag when let go.
  Frame({});
  ClearRecords();
  Frame({kBindPush});
  Frame({kBindPush});
  EXPECT_EQ(sleeve.m_DropRequest, 0);
  Frame({});
  EXPECT_EQ(sleeve.m_DropRequest, 1);
  EXPECT_EQ(g_Calls, (std::vector<std::string>{"hold 1", "use 1 0", "use 1 0"}));

  // Both held: GO charges only once it was granted.
  struct Case {
    unsigned char holdFlag;
    std::vector<std::string> calls;
  };
  const Case cases[] = {{1, {"use 0 1", "hold 1"}}, {0, {"hold 1"}}};
  for (const Case& c : cases) {
    Frame({});
    sleeve.m_GoEnabled = c.holdFlag;
    g_Viewer.m_HeldObject = reinterpret_cast<ObjectRecord*>(&object);  // so the pull press only drops
    ClearRecords();
    Frame({kBindPull, kBindPush});
    EXPECT_EQ(g_Calls, c.calls) << (int)c.holdFlag;
  }
}

// ---- ProcessInput, driven through real SDL events (offscreen driver) ----

// A window made by the window layer, an empty message queue and a clean console.
class ProcessInputTest : public InputTest {
protected:
  static void SetUpTestSuite() {
    uint32_t windowMode = g_WindowMode;
    int32_t posX = g_WindowPosX, posY = g_WindowPosY;
    g_WindowMode = 1;
    g_WindowPosX = g_WindowPosY = 0;
    g_Window.width = 640;
    g_Window.height = 480;
    g_Window.fullScreen = 0;
    g_Window.xOffset = g_Window.yOffset = 0;
    RegisterWindowClass();
    s_HaveWindow = CreateWindowGL(&g_Window) == 1;
    g_WindowMode = windowMode;
    g_WindowPosX = posX;
    g_WindowPosY = posY;
  }
  static void TearDownTestSuite() {
    if (s_HaveWindow) DestroyWindowGL(&g_Window);
    PlatDiscardMessages();
  }

  void SetUp() override {
    InputTest::SetUp();
    if (!s_HaveWindow) GTEST_SKIP() << "the window layer could not make a window";
    PlatDiscardMessages();  // the activation of a new window, among others
    g_LastChar = g_LastSpecialKey = 0;
    g_LastKeyDown = -1;
    g_LeftButtonRaw = g_RightButtonRaw = g_MiddleButtonRaw = 0;
    g_LeftButtonPressUnread = g_RightButtonPressUnread = g_MiddleButtonPressUnread = 0;
    g_LastKeyPressed = -1;
    g_MouseLook = 0;
    g_RenderPassMode = 0;
    g_MenuLastKey = 0;
    g_WindowMode = 1;
    g_WindowPosX = g_WindowPosY = 0;
    Screen_Width = 640;
    Screen_Height = 480;
    m_SavedConsole = g_Console;
    InitConsole(&g_Console, 640, 480);
    ReleaseAllKeys();
  }
  void TearDown() override {
    PlatDiscardMessages();
    // The console goes back as it was (a test here opens it).
    g_Console = m_SavedConsole;
    InputTest::TearDown();
  }
  ConsoleRecord m_SavedConsole{};

  static void Press(int vk, const char* text = nullptr) {
    ASSERT_TRUE(PlatPushVirtualKey(vk, true)) << vk;
    if (text) PlatPushText(text);
  }
  static void Release(int vk) { PlatPushVirtualKey(vk, false); }
  static void Type(int vk, const char* text) {
    Press(vk, text);
    Release(vk);
  }
  static void InputFrame() {
    ProcessInput();
    HandleKeyActions();
  }
  std::vector<int> ActiveEntries() const {
    std::vector<int> active;
    for (int i = 0; i < kKeyBindingCount; ++i)
      if (m_Bindings.entry[i].state) active.push_back(i);
    return active;
  }

  static bool s_HaveWindow;
};
bool ProcessInputTest::s_HaveWindow = false;

constexpr int kVkW = 87, kVkA = 65, kVkF5 = 116, kVkF7 = 118, kVkF9 = 120;
constexpr int kVkPageUp = 33, kVkPageDown = 34, kVkHome = 36, kVkUp = 38;
constexpr int kVkTilde = 192, kVkMultiply = 106, kVkP = 80;

TEST_F(ProcessInputTest, HoldingEscapeOpensTheMenuOnce) {
  Press(kVkEscape);
  int requests = 0;
  for (int frame = 0; frame < 4; ++frame) {
    InputFrame();
    requests += g_MenuRequest;
    g_MenuRequest = 0;
  }
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(GetLastKeyPressed(), kVkEscape);
}

TEST_F(ProcessInputTest, MouseButtonsPullPushAndFlip) {
  struct Case {
    uint32_t invert;
    int button, entry, lastKey;
  };
  const Case cases[] = {
      {0, kPlatMouseLeft, kBindPull, 1},  {0, kPlatMouseRight, kBindPush, 2},
      {1, kPlatMouseLeft, kBindPush, 1},  {1, kPlatMouseRight, kBindPull, 2},
      {0, kPlatMouseMiddle, kBindFlip, -1},
  };
  for (const Case& c : cases) {
    g_MouseButtonInvert = c.invert;
    ResetLastKeyPressed();
    PlatPushMouseButton(c.button, true, 10, 10);
    ProcessInput();  // the pump records the button
    ProcessInput();  // the next frame acts on it
    EXPECT_EQ(ActiveEntries(), std::vector<int>{c.entry}) << c.button << " inverted " << c.invert;
    EXPECT_EQ(GetLastKeyPressed(), c.lastKey);
    PlatPushMouseButton(c.button, false, 10, 10);
    ProcessInput();
    ProcessInput();
    EXPECT_TRUE(ActiveEntries().empty());
  }
}

// F5 and F9 save and load once a press, in the game only, outside Hardcore and the pause; inside
// a load (its loading screen reads the keys) they are dropped, not kept for after it, whatever
// the game mode flag says (the console can change it meanwhile).
TEST_F(ProcessInputTest, QuickSaveAndLoadOncePerPressOutsideHardcorePauseAndLoads) {
  struct Case {
    int hardcore, paused, gameMode, loading, vk;
    const char* call;  // "" none
  };
  const Case cases[] = {
      {0, 0, 1, 0, kVkF5, "save QuickSave.vmg"}, {0, 0, 1, 0, kVkF9, "load QuickSave.vmg"},
      {1, 0, 1, 0, kVkF5, ""}, {1, 0, 1, 0, kVkF9, ""}, {0, 1, 1, 0, kVkF5, ""}, {0, 1, 1, 0, kVkF9, ""},
      {0, 0, 0, 0, kVkF5, ""}, {0, 0, 0, 0, kVkF9, ""},  // the editor reads its own F5
      {0, 0, 1, 1, kVkF5, ""}, {0, 0, 1, 1, kVkF9, ""}, {0, 0, 0, 1, kVkF5, ""}, {0, 0, 0, 1, kVkF9, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.vk << " hardcore " << c.hardcore << " paused " << c.paused << " mode "
                                    << c.gameMode << " loading " << c.loading);
    g_Hardcore = c.hardcore;
    g_Paused = (uint8_t)c.paused;
    g_GameMode = c.gameMode;
    ClearRecords();
    {
      std::optional<LoadSaveScope> load;
      if (c.loading) load.emplace("LoadGame Checkpoint.vmg");
      Press(c.vk);
      ProcessInput();
      ProcessInput();  // still held
    }
    // The load has ended, in the game: a key dropped inside it does not come back.
    if (c.loading) g_GameMode = 1;
    ProcessInput();
    std::vector<std::string> expected;
    if (*c.call) expected.push_back(c.call);
    EXPECT_EQ(g_Calls, expected);
    Release(c.vk);
    ProcessInput();
  }
  g_Hardcore = 0;
  g_Paused = 0;
  g_GameMode = 1;
}

// ---- Keys that act once a press, however short or long ----

// A key that acts once a press: the state it acts in, and how many times it acted in the
// frame just run (which also makes ready for the next frame).
struct OnceKey {
  const char* name;
  int vk;
  const char* text;  // what the key types, or null
  void (*setUp)();
  int (*acted)();
};
int g_PausedBefore = 0;
int g_ToggleBefore = 0;
int CallsActed() {
  const int n = (int)g_Calls.size();
  g_Calls.clear();
  return n;
}
const OnceKey kOnceKeys[] = {
    {"Escape opens the menu", kVkEscape, nullptr, [] {},
     [] { return std::exchange(g_MenuRequest, 0); }},
    {"Escape skips a sequence", kVkEscape, nullptr, [] { g_Viewer.m_CutsceneMode = 1; },
     [] { return std::exchange(g_SkipSequenceRequest, 0); }},
    {"Escape closes the info box", kVkEscape, nullptr, [] { g_InfoFlags[0] = 1; },
     [] { return g_InfoFlags[0] == 0 ? (g_InfoFlags[0] = 1) : 0; }},
    {"F5 saves", kVkF5, nullptr, [] {}, CallsActed},
    {"F7 takes a screenshot", kVkF7, nullptr, [] {}, CallsActed},
    {"F9 loads", kVkF9, nullptr, [] {}, CallsActed},
    {"P pauses", kVkP, nullptr, [] { g_PausedBefore = g_Paused; },
     [] { return g_Paused != std::exchange(g_PausedBefore, g_Paused) ? 1 : 0; }},
    {"~ opens the console", kVkTilde, "~", [] { g_ToggleBefore = g_Console.toggleRequest; },
     [] { return g_Console.toggleRequest != std::exchange(g_ToggleBefore, g_Console.toggleRequest) ? 1 : 0; }},
};

class OnceKeyTest : public ProcessInputTest {
protected:
  // What a case changed goes back, and the pause latch sees a frame without the key.
  void PutBack() {
    g_Viewer = ActorRecord{};
    g_InfoFlags[0] = g_InfoFlags[1] = 0;
    g_Paused = 0;
    g_MenuRequest = 0;
    g_SkipSequenceRequest = 0;
    g_Console.toggleRequest = 0;
    Frame({});
    ClearRecords();
  }
};

// A press and its release that come between two frames' reads (a tap during a slow frame:
// the pump takes both at once) count as one press.
TEST_F(OnceKeyTest, ATapBetweenTwoReadsActsOnce) {
  for (const OnceKey& c : kOnceKeys) {
    SCOPED_TRACE(c.name);
    c.setUp();
    Type(c.vk, c.text);
    int acted = 0;
    for (int frame = 0; frame < 4; ++frame) {
      InputFrame();
      acted += c.acted();
    }
    EXPECT_EQ(acted, 1);
    EXPECT_EQ(g_Keys[c.vk], 0) << "the key is up once the press has been read";
    PutBack();
  }
}

// Held over many frames while the keyboard repeats it, the key acts once; a second press after
// the release acts again.
TEST_F(OnceKeyTest, AHeldKeyActsOnceThroughTheKeyboardsRepeats) {
  for (const OnceKey& c : kOnceKeys) {
    SCOPED_TRACE(c.name);
    c.setUp();
    Press(c.vk, c.text);
    int acted = 0;
    for (int frame = 0; frame < 6; ++frame) {
      InputFrame();
      acted += c.acted();
      Press(c.vk, c.text);  // the keyboard's repeat: a key-down of a key that is down
    }
    Release(c.vk);
    for (int frame = 0; frame < 2; ++frame) {
      InputFrame();
      acted += c.acted();
    }
    EXPECT_EQ(acted, 1);
    Type(c.vk, c.text);
    int again = 0;
    for (int frame = 0; frame < 2; ++frame) {
      InputFrame();
      again += c.acted();
    }
    EXPECT_EQ(again, 1) << "the next press";
    PutBack();
  }
}

// The movement keys act in each frame they are down at the read, repeats or not; a step
// tapped between two reads is not taken.
TEST_F(OnceKeyTest, MovementFollowsTheKeysDownAtTheRead) {
  Press(kVkW, "w");
  for (int frame = 0; frame < 4; ++frame) {
    InputFrame();
    Press(kVkW, "w");
  }
  EXPECT_EQ(g_Moves.size(), 4u);
  Release(kVkW);
  InputFrame();
  EXPECT_EQ(g_Moves.size(), 4u);
  Type(kVkW, "w");
  InputFrame();
  InputFrame();
  EXPECT_EQ(g_Moves.size(), 4u);
}

// ---- Mouse clicks, however short ----

// A mouse button's action: the state it acts in, the binding entry the button drives, and how
// many times it acted in the frame just run (which also makes ready for the next frame).
struct ClickCase {
  const char* name;
  int button;
  uint32_t invert;
  int entry;
  void (*setUp)();
  int (*acted)();
};
int g_Carried = 0;
ObjectRecord* CarriedObject() { return reinterpret_cast<ObjectRecord*>(&g_Carried); }
int CountCalls(const char* call) {
  int n = 0;
  for (const std::string& c : g_Calls) n += c == call;
  g_Calls.clear();
  return n;
}
float g_TiltBefore = 0.0f;
const ClickCase kClicks[] = {
    {"left uses or picks up what is in aim", kPlatMouseLeft, 0, kBindPull, [] {},
     [] { return CountCalls("useobject aim"); }},
    {"left drops the carried object", kPlatMouseLeft, 0, kBindPull, [] { g_Viewer.m_HeldObject = CarriedObject(); },
     [] { return g_Viewer.m_HeldObject ? 0 : (g_Viewer.m_HeldObject = CarriedObject(), 1); }},
    {"right pushes", kPlatMouseRight, 0, kBindPush, [] {}, [] { return CountCalls("hold 1"); }},
    {"inverted, right picks up", kPlatMouseRight, 1, kBindPull, [] {}, [] { return CountCalls("useobject aim"); }},
    {"inverted, left pushes", kPlatMouseLeft, 1, kBindPush, [] {}, [] { return CountCalls("hold 1"); }},
    {"middle flips the carried object", kPlatMouseMiddle, 0, kBindFlip,
     [] {
       g_Viewer.m_HeldObject = CarriedObject();
       g_TiltBefore = g_Viewer.m_HeldRotation[0] = 30.0f;
     },
     [] { return g_Viewer.m_HeldRotation[0] != std::exchange(g_TiltBefore, g_Viewer.m_HeldRotation[0]) ? 1 : 0; }},
    {"left closes the info box", kPlatMouseLeft, 0, kBindPull, [] { g_InfoFlags[0] = 1; },
     [] { return g_InfoFlags[0] == 0 ? (g_InfoFlags[0] = 1) : 0; }},
};

class ClickTest : public ProcessInputTest {
protected:
  // What a case changed goes back, and the latches see a frame without the button.
  void PutBack() {
    g_Viewer = ActorRecord{};
    g_InfoFlags[0] = g_InfoFlags[1] = 0;
    g_Paused = 0;
    g_MouseButtonInvert = 0;
    Frame({});
    ClearRecords();
  }
  static void Button(int button, bool down) { PlatPushMouseButton(button, down, 10, 10); }
  static int MouseDown(int button) {
    return button == kPlatMouseLeft ? g_MouseLeftDown : button == kPlatMouseRight ? g_MouseRightDown : g_MouseMiddleDown;
  }
};

// A click whose press and release come between two frames' reads (during a slow frame the
// pump takes both at once) acts once, as a press held over one read does.
TEST_F(ClickTest, AClickBetweenTwoReadsActsOnce) {
  for (const ClickCase& c : kClicks) {
    SCOPED_TRACE(c.name);
    g_MouseButtonInvert = c.invert;
    c.setUp();
    Button(c.button, true);
    Button(c.button, false);
    int acted = 0, readDown = 0;
    for (int frame = 0; frame < 4; ++frame) {
      InputFrame();
      acted += c.acted();
      readDown += m_Bindings.entry[c.entry].state;
    }
    EXPECT_EQ(acted, 1);
    EXPECT_EQ(readDown, 1) << "down for the one read after the click";
    EXPECT_EQ(MouseDown(c.button), 0) << "the button is up once the click has been read";
    PutBack();
  }
}

// Held over many frames, the button is down from the read after its press up to the read
// after its release, and acts once; the next click acts again.
TEST_F(ClickTest, AHeldButtonIsDownFromTheReadAfterItsPressToTheReadAfterItsRelease) {
  for (const ClickCase& c : kClicks) {
    SCOPED_TRACE(c.name);
    g_MouseButtonInvert = c.invert;
    c.setUp();
    Button(c.button, true);
    std::string downs;  // per frame: the entry's state at that frame's read
    int acted = 0;
    for (int frame = 0; frame < 6; ++frame) {
      InputFrame();
      acted += c.acted();
      downs += m_Bindings.entry[c.entry].state ? '1' : '0';
    }
    Button(c.button, false);
    for (int frame = 0; frame < 2; ++frame) {
      InputFrame();
      acted += c.acted();
      downs += m_Bindings.entry[c.entry].state ? '1' : '0';
    }
    EXPECT_EQ(downs, "01111110");
    EXPECT_EQ(acted, 1);
    Button(c.button, true);
    Button(c.button, false);
    int again = 0;
    for (int frame = 0; frame < 3; ++frame) {
      InputFrame();
      again += c.acted();
    }
    EXPECT_EQ(again, 1) << "the next click";
    PutBack();
  }
}

TEST_F(ProcessInputTest, OpenConsoleTakesTheTypingFromTheGame) {
  for (int state : {0, 1}) {
    g_Console.state = state;
    ClearRecords();
    Press(kVkW, "w");
    Press(kVkF7);
    InputFrame();
    bool open = state == 1;
    EXPECT_EQ(m_Bindings.entry[kBindForward].state, open ? 0 : 1) << state;
    EXPECT_EQ(g_Moves.size(), open ? 0u : 1u) << state;
    EXPECT_EQ(g_Calls, open ? std::vector<std::string>{} : std::vector<std::string>{"screenshot"}) << state;
    EXPECT_STREQ(g_Console.input, open ? "w" : "");
    if (open) {
      int held = 0;
      for (int32_t k : g_Keys) held += k != 0;
      EXPECT_EQ(held, 0) << "no key stays down for the game while typing";
    }
    Release(kVkW);
    Release(kVkF7);
    ProcessInput();
  }
}

TEST_F(ProcessInputTest, TildeTogglesTheConsoleAndIsNotTyped) {
  g_Console.state = 1;
  Type(kVkA, "a");
  Type(kVkTilde, "~");
  ProcessInput();
  EXPECT_STREQ(g_Console.input, "a");
  EXPECT_EQ(g_Console.toggleRequest, 1);
  EXPECT_EQ(g_Keys[kVkTilde], 0);

  // In any state "~" toggles the request; it does not type.
  g_Console.state = 0;
  Type(kVkTilde, "~");
  ProcessInput();
  EXPECT_EQ(g_Console.toggleRequest, 0);
  Type(kVkTilde, "~");
  ProcessInput();
  EXPECT_EQ(g_Console.toggleRequest, 1);

  // "*" asks for the output view while the console is not open, and is typed while it is.
  Press(kVkShift);
  Type(kVkMultiply, "*");
  ProcessInput();
  EXPECT_EQ(g_Console.viewRequest, 1);
  EXPECT_EQ(g_Keys[kVkShift], 0);
  g_Console.viewRequest = 0;
  g_Console.state = 1;
  Type(kVkMultiply, "*");
  ProcessInput();
  EXPECT_EQ(g_Console.viewRequest, 0);
  EXPECT_STREQ(g_Console.input, "a*");
}

TEST_F(ProcessInputTest, ConsoleScrollAndHistoryKeys) {
  g_Console.state = 1;
  strcpy(g_Console.history[0], "g_33fps 0");
  for (int vk : {kVkPageUp, kVkPageUp, kVkPageDown}) Type(vk, nullptr);
  ProcessInput();
  EXPECT_EQ(g_Console.scroll, 2);
  Type(kVkHome, nullptr);
  Type(kVkUp, nullptr);
  ProcessInput();
  EXPECT_EQ(g_Console.scroll, 1);
  EXPECT_STREQ(g_Console.input, "g_33fps 0");
}

TEST_F(ProcessInputTest, MenuPageTakesTheTypedCharacter) {
  g_RenderPassMode = 1;
  g_Console.state = 1;
  Type(kVkA, "x");
  ProcessInput();
  EXPECT_EQ(g_MenuLastKey, 'x');
  EXPECT_STREQ(g_Console.input, "");
  Type(kVkEscape, nullptr);
  ProcessInput();
  EXPECT_EQ(g_MenuLastKey, kVkEscape);
}

TEST_F(ProcessInputTest, QuitMessageActsLikeEscapeUntilAPumpTakesIt) {
  PlatPostMessage(kWmQuit, 0, 0);
  InputFrame();
  EXPECT_EQ(g_MenuRequest, 1);
  PlatMessage msg;
  ASSERT_TRUE(PlatPeekMessage(&msg));
  EXPECT_EQ(msg.message, kWmQuit);
  // The menus pump one message at a time; that takes it.
  PumpMessages();
  EXPECT_FALSE(PlatPeekMessage(&msg));
  g_MenuRequest = 0;
  InputFrame();
  EXPECT_EQ(g_MenuRequest, 0);

  // The editor's second pump empties the queue, the quit message included.
  g_GameMode = 0;
  PlatPostMessage(kWmQuit, 0, 0);
  Press(kVkW);
  ProcessInput();
  EXPECT_EQ(m_Bindings.entry[kBindEscape].state, 1);
  EXPECT_FALSE(PlatPeekMessage(&msg));
  EXPECT_EQ(g_Keys[kVkW], 1);
}

TEST_F(ProcessInputTest, EditorEntriesWithKeyZeroNeverActivate) {
  g_GameMode = 0;
  m_Bindings = KeyBindings{};
  InitKeyBindings(&m_Bindings);
  // Entries 12, 13 and 22 are never refreshed, even when a key is given to them.
  for (int entry : {12, 13, 22}) m_Bindings.entry[entry].key = kVkA;
  for (int k = 1; k < 256; ++k) g_Keys[k] = 1;
  ProcessInput();
  // Only the entries with a real key: never those with key 0 or -1, nor 12, 13 and 22.
  EXPECT_EQ(ActiveEntries(), (std::vector<int>{0, 1, 2, 5, 6, 24, 25, 26, 27, 32}));
}

TEST_F(ProcessInputTest, MouseLookTurnsByTheDistanceFromTheCentre) {
  struct Case {
    const char* name;
    uint32_t invert;
    int divider, cutScene, lookMode, paused;
    std::vector<Rotation> rotations;
  };
  // Centre (420, 290), cursor (440, 280), sensitivity 10.
  const Case cases[] = {
      {"plain", 0, 0, 0, 0, 0, {{4, -2.0f}, {6, -1.0f}}},
      {"inverted", 1, 0, 0, 0, 0, {{4, -2.0f}, {6, 1.0f}}},
      {"slowed", 0, 1, 0, 0, 0, {{4, -1.0f}, {6, -0.5f}}},
      {"cut-scene", 0, 0, 1, 0, 0, {}},
      {"cut-scene in look mode", 0, 0, 1, 1, 0, {{4, -2.0f}, {6, -1.0f}}},
      {"paused", 0, 0, 0, 0, 1, {}},
  };
  int savedDivider = g_MouseLookDivider;
  g_MouseSense = 10;
  g_WindowPosX = 100;
  g_WindowPosY = 50;
  for (const Case& c : cases) {
    g_MouseLook = 1;
    g_MouseInvert = c.invert;
    g_MouseLookDivider = c.divider;
    g_Viewer.m_CutsceneMode = c.cutScene;
    g_Viewer.m_LookMode = c.lookMode;
    g_Paused = (uint8_t)c.paused;
    ClearRecords();
    PlatSetCursorPos(440, 280);
    ProcessInput();
    ASSERT_EQ(g_Rotations.size(), c.rotations.size()) << c.name;
    for (size_t i = 0; i < c.rotations.size(); ++i) {
      EXPECT_EQ(g_Rotations[i].index, c.rotations[i].index) << c.name;
      EXPECT_FLOAT_EQ(g_Rotations[i].delta, c.rotations[i].delta) << c.name;
    }
    int x, y;
    PlatGetCursorPos(&x, &y);
    if (c.paused) {
      EXPECT_EQ(x, 440) << "the cursor stays where it is while paused";
    } else {
      EXPECT_EQ(x, 420) << c.name;
      EXPECT_EQ(y, 290) << c.name;
    }
  }
  g_MouseLookDivider = savedDivider;
}

}  // namespace
