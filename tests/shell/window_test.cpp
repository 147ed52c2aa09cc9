// The game's window code: the window procedure's effects, the screen geometry, the full-screen
// refresh rule, window creation under the offscreen driver, questions and file dialogs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "editor/editorinput.h"
#include "platform/system/system.h"
#include "platform/window/window.h"
#include "shell/gameclock.h"
#include "shell/input.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/window.h"
#include "support/testsupport.h"

namespace {

// A clock that stands still, so the creation time stored in the window equals a GameTimeMs() read
// later in the test.
uint64_t FixedTicks() { return 123456; }

// Saves and restores the globals the window code writes, points the log at a fresh folder.
class WindowTest : public ::testing::Test {
protected:
  // The globals are saved before anything below changes them. Key state, button state and
  // g_AppActive are not part of that snapshot; they are only reset here, so each test starts from
  // the same values.
  void SetUp() override {
    m_OldUserDir = UserDir;
    UserDir = m_Dir.path();
    // Closed after UserDir has changed, so that the next log line opens a file in this test's
    // folder and not in the previous one.
    LogCloseFile();
    m_Saved = Globals::Take();
    memset(g_Keys, 0, sizeof g_Keys);
    // A kind of -1 stands for no event. Tests compare against (-1, 0) to show that a message
    // posted nothing.
    g_EditorInputEvent = {-1, 0, -1, 0, -1, 0, 0};
    g_LastSpecialKey = 0;
    g_LastChar = 0;
    g_LastKeyDown = -1;
    g_LeftButtonRaw = g_RightButtonRaw = g_MiddleButtonRaw = 0;
    g_LeftButtonPressUnread = g_RightButtonPressUnread = g_MiddleButtonPressUnread = 0;
    g_WheelDelta = 0.0f;
    g_MouseLook = 0;
    g_GameMode = 1;
    g_AppActive = 0;
    PlatRegisterWindowProc(WndProc);
    // Messages left in the queue by an earlier test would otherwise be pumped in this one.
    PlatDiscardMessages();
  }
  void TearDown() override {
    // The window goes first, while its procedure is still registered; what that leaves in the
    // queue is discarded before the procedure is taken away.
    PlatDestroyWindow();
    g_Window.hwnd = g_Window.hdc = nullptr;
    // g_hWnd is not in the saved snapshot, so it is cleared by hand to keep no handle of the
    // destroyed window.
    g_hWnd = nullptr;
    PlatDiscardMessages();
    PlatRegisterWindowProc(nullptr);
    PlatSetDefWindowProcObserver(nullptr);
    PlatSetFileDialogProgram(nullptr);
    SysSetTickSource(nullptr);
    // No press the messages sent here left waits for a later test's input step.
    g_LeftButtonPressUnread = g_RightButtonPressUnread = g_MiddleButtonPressUnread = 0;
    // Comes after the window is gone, so nothing written during its teardown outlasts the restored
    // values.
    m_Saved.Restore();
    LogCloseFile();
    UserDir = m_OldUserDir;
  }
  std::string Log() { return vmtest::ReadFile(m_Dir / "Vellmoor Logfile.txt"); }

  // A copy by value of the globals that the tests change through the window code. The float screen
  // size needs no member of its own, because g_ScreenWidthF is a field of the geometry.
  struct Globals {
    WindowDescriptor window;
    uint32_t windowMode, gameMode, screenW, screenH;
    int32_t posX, posY, force, mouseLook;
    ScreenGeometry geometry;
    static Globals Take() {
      // The values are matched to members by position. Several neighbours share a type, so a
      // swapped pair would compile and restore the wrong globals.
      return Globals{g_Window, g_WindowMode, g_GameMode, Screen_Width, Screen_Height, g_WindowPosX,
                     g_WindowPosY, g_forceFrequency, g_MouseLook, g_ScreenGeometry};
    }
    void Restore() {
      g_Window = window;
      g_WindowMode = windowMode;
      g_GameMode = gameMode;
      Screen_Width = screenW;
      Screen_Height = screenH;
      g_WindowPosX = posX;
      g_WindowPosY = posY;
      g_forceFrequency = force;
      g_MouseLook = mouseLook;
      g_ScreenGeometry = geometry;
    }
  };

  // Calls the procedure directly and not through the queue, so its effects can be checked as soon
  // as this returns. The result is the procedure's own return value.
  static intptr_t Send(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0) {
    return WndProc(PlatWindowHandle(), message, wParam, lParam);
  }
  // The first pair of the editor event as (kind, code), in a form that can be compared with one
  // expectation.
  static std::pair<int32_t, int32_t> MainEvent() { return {g_EditorInputEvent.mainKind, g_EditorInputEvent.mainCode}; }

  // A windowed descriptor of the given size at g_WindowPosX/Y.
  void Windowed(int w, int h) {
    // Mode and float sizes are the inputs of MakeScreenSize, which derives the integer sizes and
    // the descriptor from them, so they must be set before the call.
    g_WindowMode = 1;
    g_ScreenWidthF = (float)w;
    g_ScreenHeightF = (float)h;
    MakeScreenSize(0);
  }

  vmtest::TempDir m_Dir;
  std::string m_OldUserDir;
  Globals m_Saved{};
};

// ---- WndProc ----

TEST_F(WindowTest, KeyDownSetsStateLastKeyAndSpecialKeys) {
  struct Case {
    uintptr_t key;
    int32_t special;  // g_LastSpecialKey afterwards (starts 0)
  };
  // Only 16, 33, 34, 36 and 38 are kept as special keys. Neighbours such as 37 and 17 leave the
  // value alone, and 255 is the last code that still has its state stored.
  const Case cases[] = {{65, 0}, {16, 16}, {33, 33}, {34, 34}, {36, 36}, {38, 38}, {37, 0}, {17, 0}, {255, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Reset for each case, since an ordinary key leaves the previous special key in place.
    g_LastSpecialKey = 0;
    EXPECT_EQ(Send(kWmKeyDown, c.key), 0);
    EXPECT_EQ(g_Keys[c.key], 1);
    EXPECT_EQ(g_LastKeyDown, (int32_t)c.key);
    EXPECT_EQ(g_LastSpecialKey, c.special);
  }
  // Codes above 255 are remembered as the last key but never stored.
  Send(kWmKeyDown, 300);
  EXPECT_EQ(g_LastKeyDown, 300);
  EXPECT_EQ(g_Keys[300], 0);
}

TEST_F(WindowTest, KeyUpClearsStateAndPostsEditorEvent) {
  // Set to pressed beforehand, so that a cleared entry proves the release was handled.
  g_Keys[70] = g_Keys[13] = 1;
  Send(kWmKeyUp, 70);
  EXPECT_EQ(g_Keys[70], 0);
  EXPECT_EQ(MainEvent(), std::make_pair(7, 70));
  Send(kWmKeyUp, 112);  // F1
  EXPECT_EQ(MainEvent(), std::make_pair(7, 112));
  // Key 13 is posted with kind 8, the kind used for characters, while the other releases here use
  // kind 7.
  Send(kWmKeyUp, 13);
  EXPECT_EQ(g_Keys[13], 0);
  EXPECT_EQ(MainEvent(), std::make_pair(8, 13));
  g_Keys[256] = 1;
  Send(kWmKeyUp, 256);  // above 255: untouched, no event
  EXPECT_EQ(g_Keys[256], 1);
  // Still the event of key 13, which shows that code 256 posted nothing.
  EXPECT_EQ(MainEvent(), std::make_pair(8, 13));
}

TEST_F(WindowTest, CharactersReachingTheEditor) {
  struct Case {
    uintptr_t c;
    bool event;
    int32_t code;
  };
  // Digits, letters, the space and both square brackets pass, but the characters between and
  // around them do not. Code 167 passes as a signed byte: 167 - 256 = -89.
  const Case cases[] = {{'a', true, 'a'},  {'z', true, 'z'},  {' ', true, ' '},  {'0', true, '0'},
                        {'Z', true, 'Z'},  {'[', true, '['},  {']', true, ']'},  {167, true, -89},
                        {'\\', false, 0},  {'^', false, 0},   {'_', false, 0},   {'`', false, 0},
                        {'{', false, 0},   {'|', false, 0},   {'}', false, 0},   {'~', false, 0},
                        {31, false, 0},    {0xE9, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.c);
    g_EditorInputEvent.mainKind = -1;
    g_EditorInputEvent.mainCode = 0;
    EXPECT_EQ(Send(kWmChar, c.c), 0);
    // The last character is stored for every case, including those the editor never gets, and
    // without the sign change: 167 stays 167 here.
    EXPECT_EQ(g_LastChar, (int32_t)c.c);
    EXPECT_EQ(MainEvent(), c.event ? std::make_pair(8, c.code) : std::make_pair(-1, 0));
  }
  EXPECT_EQ((uint16_t)-89, 65447);  // what the editor reads for 167
}

TEST_F(WindowTest, MouseMessages) {
  // The low word holds x and the high word y: 0x0010 is 16 and 0xFFFF is read as 65535, not as -1.
  Send(kWmMouseMove, 0, (intptr_t)0xFFFF0010u);
  EXPECT_EQ(g_MouseCursor[0], 16);
  EXPECT_EQ(g_MouseCursor[1], 65535);  // unsigned words
  EXPECT_EQ(MainEvent(), std::make_pair(4, 0));

  g_MouseLook = 0;
  Send(kWmLButtonDown);
  EXPECT_EQ(g_LeftButtonRaw, 1);
  EXPECT_EQ(g_LastKeyDown, 1);
  // For the left button, kind 0 carries code 1 for the press and code 2 for the release.
  EXPECT_EQ(MainEvent(), std::make_pair(0, 1));
  EXPECT_EQ(g_EditorInputEvent.clickKind, 0);
  EXPECT_EQ(g_EditorInputEvent.clickCode, 1);
  Send(kWmLButtonUp);
  EXPECT_EQ(g_LeftButtonRaw, 0);
  EXPECT_EQ(g_LeftButtonPressUnread, 1) << "the press waits for the input step's read";
  EXPECT_EQ(MainEvent(), std::make_pair(0, 2));

  // With mouse look the first pair stays; the click pair is still set.
  g_MouseLook = 1;
  // Cleared so that the events of the first click cannot pass for new ones.
  g_EditorInputEvent = {-1, 0, -1, 0, -1, 0, 0};
  Send(kWmLButtonDown);
  Send(kWmLButtonUp);
  EXPECT_EQ(MainEvent(), std::make_pair(-1, 0));
  EXPECT_EQ(g_EditorInputEvent.clickKind, 0);

  Send(kWmRButtonDown);
  EXPECT_EQ(g_RightButtonRaw, 1);
  EXPECT_EQ(g_LastKeyDown, 2);
  EXPECT_EQ(g_EditorInputEvent.rightButton, 1);
  Send(kWmRButtonUp);
  EXPECT_EQ(g_RightButtonRaw, 0);
  // The raw state has already dropped to 0, yet the unread mark stays, so a click shorter than one
  // input step is not lost.
  EXPECT_EQ(g_RightButtonPressUnread, 1);
  Send(kWmMButtonDown);
  EXPECT_EQ(g_MiddleButtonRaw, 1);
  Send(kWmMButtonUp);
  EXPECT_EQ(g_MiddleButtonRaw, 0);
  EXPECT_EQ(g_MiddleButtonPressUnread, 1);

  // The wheel step is the high word read as signed: 0xFF88 is 65416, and 65416 - 65536 = -120.
  Send(kWmMouseWheel, (uintptr_t)0xFF88u << 16);
  EXPECT_EQ(g_WheelDelta, -120.0f);
  Send(kWmMouseWheel, (uintptr_t)240u << 16 | kMkLButton);
  // A new message replaces the old delta; a sum with the earlier -120 would give 120. The button
  // flag in the low word has no effect.
  EXPECT_EQ(g_WheelDelta, 240.0f);
}

TEST_F(WindowTest, ActivateReleasesKeysAndSetsMouseLookPerMode) {
  struct Case {
    const char* name;
    uint32_t gameMode;
    uintptr_t wParam;
    int32_t mouseLook, appActive;
    bool keysCleared;
  };
  // The low word of wParam tells active from inactive, the high word whether the window is
  // minimised. Mouse look needs an active window and game mode 1, g_AppActive needs active and not
  // minimised, and keys are released only when inactive. The last case shows that minimised alone
  // does not switch mouse look off.
  const Case cases[] = {
      {"active in game mode", 1, kWaActive, 1, 1, false},
      {"click-active in editor mode", 0, 2, 0, 1, false},
      {"inactive", 1, kWaInactive, 0, 0, true},
      {"minimised", 1, kWaInactive | (1u << 16), 0, 0, true},
      {"active while minimised", 1, kWaActive | (1u << 16), 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_GameMode = c.gameMode;
    // 7 is a value no case expects, so a match proves that the message wrote the variable.
    g_MouseLook = 7;
    g_AppActive = 7;
    // One ordinary key and a high entry, to show that clearing reaches well past the 256 codes
    // that key messages store.
    g_Keys[65] = g_Keys[1023] = 1;
    Send(kWmActivate, c.wParam);
    EXPECT_EQ(g_MouseLook, c.mouseLook);
    EXPECT_EQ(g_AppActive, c.appActive);
    EXPECT_EQ(g_Keys[65] == 0 && g_Keys[1023] == 0, c.keysCleared);
  }
}

TEST_F(WindowTest, MoveUpdatesPositionOnlyWindowedWithAWindow) {
  g_WindowPosX = g_WindowPosY = 5;
  g_WindowMode = 1;
  Send(kWmMove);  // no window yet
  EXPECT_EQ(g_WindowPosX, 5);

  ASSERT_TRUE(PlatCreateWindow(PlatWindowParams{"Vellmoor", 130, 90, 320, 200, PlatWindowStyle::Windowed, nullptr}));
  g_WindowMode = 0;
  // In full-screen mode the saved windowed position must survive, even though a window now exists.
  Send(kWmMove);
  EXPECT_EQ(g_WindowPosX, 5);
  g_WindowMode = 1;
  Send(kWmMove);
  // The message was sent with lParam 0, so 130 and 90 can only come from asking the window itself.
  EXPECT_EQ(g_WindowPosX, 130);
  EXPECT_EQ(g_WindowPosY, 90);
}

TEST_F(WindowTest, CreateStoresTheDescriptorAsUserData) {
  // lParam is the descriptor's address itself, not a structure that contains it.
  EXPECT_EQ(Send(kWmCreate, 0, (intptr_t)&g_Window), 0);
  EXPECT_EQ(PlatGetWindowUserData(), &g_Window);
}

// What reached the default processing, as (message, wParam).
std::vector<std::pair<uint32_t, uintptr_t>> g_DefaultProcessed;
void RecordDefaultProcessing(uint32_t message, uintptr_t wParam, intptr_t) { g_DefaultProcessed.push_back({message, wParam}); }

TEST_F(WindowTest, SystemKeysAndMenuCommandsAreSwallowed) {
  // The list is a global that outlives a test, so it is emptied before recording begins.
  g_DefaultProcessed.clear();
  PlatSetDefWindowProcObserver(RecordDefaultProcessing);
  // The key-menu command is swallowed whatever its four low bits (the system's own use).
  for (uintptr_t cmd : {kScKeyMenu, kScKeyMenu | 0xFu, kScMaximize, kScScreenSave, kScMonitorPower, kScContextHelp})
    EXPECT_EQ(Send(kWmSysCommand, cmd), 0) << cmd;
  // The release of a system key stops here, while its press is passed on, as the second half of
  // the test shows.
  EXPECT_EQ(Send(kWmSysKeyUp, 65), 0);
  EXPECT_EQ(Send(kWmSysChar, 'a'), 0);
  EXPECT_EQ(g_LastChar, 0);
  EXPECT_EQ(MainEvent(), std::make_pair(-1, 0));
  EXPECT_TRUE(g_DefaultProcessed.empty()) << g_DefaultProcessed.size() << " reached the default processing";

  // Other commands (minimise, restore, maximise with low bits) and system key-downs go on to
  // the default processing, and so do messages the procedure has no row for.
  const uintptr_t kScMinimize = 0xF020, kScRestore = 0xF120, kScMaximizeLowBits = kScMaximize | 2u;
  // Maximise is matched exactly: with a low bit set it is no longer swallowed, unlike the key-menu
  // command, whose low bits are ignored.
  for (uintptr_t cmd : {kScMinimize, kScRestore, kScMaximizeLowBits}) Send(kWmSysCommand, cmd);
  Send(kWmSysKeyDown, 65);
  Send(0x0400, 7);  // WM_USER
  const std::vector<std::pair<uint32_t, uintptr_t>> expected = {
      {kWmSysCommand, kScMinimize}, {kWmSysCommand, kScRestore}, {kWmSysCommand, kScMaximizeLowBits},
      {kWmSysKeyDown, 65}, {0x0400, 7}};
  // Compares order as well as content, so a message passed on twice or out of turn fails too.
  EXPECT_EQ(g_DefaultProcessed, expected);
}

// Real events through the real pump into WndProc, as the input step pumps them.
TEST_F(WindowTest, PumpedEventsReachTheRawState) {
  Windowed(320, 200);
  ASSERT_EQ(CreateWindowGL(&g_Window), 1);
  // Drops what creating the window queued, leaving only the events pushed below.
  PlatDiscardMessages();
  PlatPushScancode(26, true);  // W
  PlatPushText("w");
  PlatPushMouseMove(40, 30);
  // One notch down arrives as -120, the size of a standard wheel step.
  PlatPushWheel(-1);
  PlatPushScancode(226, true);  // Alt + D: a system key, never a game key
  PlatPushScancode(7, true);
  PlatMessage msg;
  // The peek only tests whether a message is waiting; PlatGetMessage then takes it out, so the
  // loop ends once the queue is empty.
  while (PlatPeekMessage(&msg)) {
    PlatGetMessage(&msg);
    PlatTranslateMessage(&msg);
    PlatDispatchMessage(&msg);
  }
  EXPECT_EQ(g_Keys[87], 1);
  EXPECT_EQ(g_LastChar, 'w');
  EXPECT_EQ(g_MouseCursor[0], 40);
  EXPECT_EQ(g_MouseCursor[1], 30);
  EXPECT_EQ(g_WheelDelta, -120.0f);
  // With Alt held, both keys arrive as system key messages, which go to the default processing and
  // never mark a game key as pressed.
  EXPECT_EQ(g_Keys[18], 0);
  EXPECT_EQ(g_Keys[68], 0);
}

// ---- Screen size ----

TEST_F(WindowTest, MakeScreenSizeDerivesGeometry) {
  g_WindowMode = 0;
  // Left over on purpose, to show that full-screen geometry resets the offsets to 0.
  g_Window.xOffset = g_Window.yOffset = 77;
  g_ScreenWidthF = 1024.0f;
  g_ScreenHeightF = 768.0f;
  MakeScreenSize(0);
  const ScreenGeometry& g = g_ScreenGeometry;
  EXPECT_EQ(Screen_Width, 1024u);
  EXPECT_EQ(Screen_Height, 768u);
  EXPECT_EQ(g_Window.width, 1024);
  EXPECT_EQ(g_Window.height, 768);
  EXPECT_EQ(g_Window.bitsPerPixel, 32);
  EXPECT_EQ(g_Window.fullScreen, 1);
  EXPECT_EQ(g_Window.xOffset, 0);
  EXPECT_EQ(g_Window.yOffset, 0);
  // Compares addresses: the global is another name for the field, so the two can never differ and
  // restoring the struct restores both.
  EXPECT_EQ(&g_ScreenWidthF, &g.screenWidthF);
  EXPECT_FLOAT_EQ(g.centerX, 512.0f);
  EXPECT_FLOAT_EQ(g.centerY, 384.0f);
  EXPECT_FLOAT_EQ(g.halfWidth, 512.0f);
  EXPECT_FLOAT_EQ(g.viewLeft, 0.0f);
  EXPECT_FLOAT_EQ(g.viewRight, 1024.0f);
  EXPECT_FLOAT_EQ(g.viewWidth, 1024.0f);
  EXPECT_FLOAT_EQ(g.viewHeight, 768.0f);
  EXPECT_FLOAT_EQ(g.viewHeightCopy, 768.0f);
  EXPECT_FLOAT_EQ(g.viewTop, 0.0f);
  EXPECT_FLOAT_EQ(g.halfViewHeight, 384.0f);
  EXPECT_FLOAT_EQ(g.unitScale, 1.0f);
  EXPECT_FLOAT_EQ(g.roomDepthConstant, 500.0f);

  // Fractional sizes truncate; a smaller viewport scale centres the view.
  g_WindowMode = 1;
  g_ScreenWidthF = 800.9f;
  g_ScreenHeightF = 600.0f;
  g_ViewportScale = 0.5f;
  ApplyScreenSize(0);
  // Put back as soon as the call has used it; the results checked below are already stored in the
  // geometry.
  g_ViewportScale = 1.0f;
  EXPECT_EQ(Screen_Width, 800u);
  EXPECT_EQ(g_Window.width, 800);
  EXPECT_EQ(g_Window.fullScreen, 0);
  // Half the width is 400.45, and half of that is the margin: 200.225 on the left and 800.9 -
  // 200.225 = 600.675 on the right.
  EXPECT_FLOAT_EQ(g.viewLeft, 0.5f * 800.9f / 2);
  EXPECT_FLOAT_EQ(g.viewRight, 800.9f - 0.5f * 800.9f / 2);
  EXPECT_FLOAT_EQ(g.viewWidth, 600.0f - 200.0f);  // trunc(600.675) - trunc(200.225)
  EXPECT_FLOAT_EQ(g.viewHeight, 300.0f);
  // The view is centred vertically as well: (600 - 300) / 2 = 150.
  EXPECT_FLOAT_EQ(g.viewTop, 150.0f);
  EXPECT_FLOAT_EQ(g.halfViewHeight, 150.0f);
}

// ---- Full-screen refresh rule ----

TEST_F(WindowTest, RefreshChoiceOverAModeList) {
  // The 100 Hz entry belongs to another size, so it must not count; the highest rate for 1024 x
  // 768 is 85.
  const std::vector<PlatDisplayMode> modes = {{800, 600, 32, 100},  {1024, 768, 32, 60}, {1024, 768, 32, 85},
                                              {1024, 768, 32, 75},  {1280, 1024, 32, 60}, {1024, 768, 16, 70}};
  struct Case {
    int force;
    int chosen;
    bool remapped;
  };
  // A forced rate is used only above 40 and below the highest rate found. So 41 and 84 are taken
  // although no mode lists them, while 40, 100 and -1 fall back to 85. Forcing 85 changes nothing
  // and is not reported as remapped.
  const Case cases[] = {{-1, 85, false}, {75, 75, true}, {100, 85, false}, {40, 85, false},
                        {41, 41, true},  {84, 84, true}, {85, 85, false},  {0, 85, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.force);
    RefreshChoice r = ChooseFullScreenRefresh(modes, 1024, 768, c.force);
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.highest, 85);
    EXPECT_EQ(r.chosen, c.chosen);
    EXPECT_EQ(r.remapped, c.remapped);
  }
  // Bit depth is not compared.
  EXPECT_EQ(ChooseFullScreenRefresh({{640, 480, 16, 90}, {640, 480, 32, 60}}, 640, 480, -1).chosen, 90);
  // Width 1024 and height 600 both occur in the list, but not in the same entry, so nothing is
  // found.
  EXPECT_FALSE(ChooseFullScreenRefresh(modes, 1024, 600, -1).found);
  EXPECT_FALSE(ChooseFullScreenRefresh({}, 1024, 768, 75).found);
}

// ---- Window creation ----

TEST_F(WindowTest, CreateWindowedAndRecreate) {
  SysSetTickSource(FixedTicks);
  g_WindowPosX = 40;
  g_WindowPosY = 30;
  Windowed(320, 200);
  g_Window.xOffset = 5;  // added to the position
  // A key held before creation must come out released.
  g_Keys[100] = 1;
  ASSERT_EQ(CreateWindowGL(&g_Window), 1);
  EXPECT_NE(g_Window.hwnd, nullptr);
  EXPECT_EQ(g_Window.hwnd, g_hWnd);
  EXPECT_EQ(g_Window.hwnd, PlatWindowHandle());
  EXPECT_EQ(g_Window.created, 1);
  EXPECT_EQ(g_Keys[100], 0);
  EXPECT_EQ(g_Window.createdTime, GameTimeMs());
  EXPECT_EQ(PlatGetWindowUserData(), &g_Window);
  int x, y, w, h;
  PlatGetWindowPosition(&x, &y);
  PlatGetClientSize(&w, &h);
  // Position plus offset: 40 + 5 = 45. The y offset was not set here, so y stays 30.
  EXPECT_EQ(x, 45);
  EXPECT_EQ(y, 30);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);

  // Again, as after a lost device: the old window goes, a new one comes.
  ASSERT_EQ(CreateWindowGL(&g_Window), 1);
  EXPECT_TRUE(PlatWindowExists());
  EXPECT_EQ(g_Window.hwnd, PlatWindowHandle());
  // The two lines must follow each other directly: the old window is destroyed before the new one
  // is created.
  EXPECT_NE(Log().find("DestroyWindowGL\nCreatewin 320 200 32\n"), std::string::npos) << Log();

  EXPECT_EQ(DestroyWindowGL(&g_Window), 1);
  EXPECT_EQ(g_Window.hwnd, nullptr);
  EXPECT_EQ(g_Window.hdc, nullptr);
  // The global handle is cleared along with the descriptor's, so neither keeps pointing to a
  // destroyed window.
  EXPECT_EQ(g_hWnd, nullptr);
  EXPECT_FALSE(PlatWindowExists());
}

TEST_F(WindowTest, CreateFullScreenAtTheDesktopMode) {
  PlatDisplayMode desktop;
  // The desktop's own size is used because full-screen creation ends the program when no mode has
  // the requested size.
  ASSERT_TRUE(PlatGetDisplayMode(0, &desktop));
  g_WindowMode = 0;
  // Values that creation must overwrite, since a full-screen window sits at 0, 0.
  g_WindowPosX = g_WindowPosY = 99;
  g_forceFrequency = -1;
  g_ScreenWidthF = (float)desktop.width;
  g_ScreenHeightF = (float)desktop.height;
  MakeScreenSize(0);
  ASSERT_EQ(CreateWindowGL(&g_Window), 1);
  EXPECT_EQ(g_WindowPosX, 0);
  EXPECT_EQ(g_WindowPosY, 0);
  EXPECT_EQ(g_Window.fullScreen, 1);
  EXPECT_EQ(g_WindowMode, 0u);
  char line[128];
  snprintf(line, sizeof line, "ChangeScreenResolution %d %d 32 frequency : %d\n", desktop.width, desktop.height,
           desktop.refreshRate);
  EXPECT_NE(Log().find(line), std::string::npos) << Log();

  // Destroying a full-screen window lowers the cursor counter once.
  int before = PlatShowCursor(true);
  PlatShowCursor(false);
  DestroyWindowGL(&g_Window);
  EXPECT_EQ(PlatShowCursor(true), before - 1);
  PlatShowCursor(true);
}

TEST_F(WindowTest, FullScreenWithoutAModeOfThatSizeIsFatal) {
  // This style starts the test program afresh for the child instead of continuing from a fork,
  // which matters when other threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  g_WindowMode = 0;
  g_ScreenWidthF = 123.0f;
  g_ScreenHeightF = 45.0f;
  MakeScreenSize(0);
  // The exit happens in the child process, so the tests after this one still run. The text is
  // matched against what the child writes to stderr.
  EXPECT_EXIT(CreateWindowGL(&g_Window), ::testing::ExitedWithCode(1),
              "Not enough informations found to change resolution with these settings!");
}

// ---- Questions and file dialogs ----

TEST_F(WindowTest, QuestionTextJoinsLines) {
  // Each given line becomes a blank line, the text and a line end. Null arguments are skipped
  // wherever they stand, so the second call gives the same text as the first.
  EXPECT_EQ(JoinQuestionLines("A", "B", nullptr, nullptr), " \nA \n \nB \n");
  EXPECT_EQ(JoinQuestionLines(nullptr, "A", nullptr, "B"), " \nA \n \nB \n");
  EXPECT_EQ(JoinQuestionLines("p1", "p2", "p3", "p4"), " \np1 \n \np2 \n \np3 \n \np4 \n");
  EXPECT_EQ(JoinQuestionLines(nullptr, nullptr, nullptr, nullptr), "");
  // Without a display the answer is Cancel and the question is logged.
  EXPECT_EQ(AskYesNoCancel("pReally SAVE ?"), 0);
  EXPECT_EQ(AskYesNoCancel2("pNew Room ?", "p1. Replace current", "p2. Add new", "p3. Cancel"), 0);
  // Two spaces follow the colon: one belongs to the log line, the other is the first character of
  // the joined text.
  EXPECT_NE(Log().find("MessageBox Vellmoor:  \npReally SAVE ? \n"), std::string::npos) << Log();
  EXPECT_NE(Log().find(" \npNew Room ? \n \np1. Replace current \n"), std::string::npos) << Log();
}

TEST_F(WindowTest, FileDialogWithoutDisplayAnswersEmpty) {
  char folder[kFileDialogPathSize] = "keep";
  EXPECT_STREQ(FileDialog(nullptr, 1, "level.lvl", folder, sizeof folder), "");
  // An empty answer leaves the caller's folder buffer untouched.
  EXPECT_STREQ(folder, "keep");
  EXPECT_STREQ(FileDialog(nullptr, 0, nullptr), "");
}

TEST_F(WindowTest, FileDialogKeepsItsTextAndCutsTheFolder) {
  std::string program = m_Dir / "zenity";
  vmtest::WriteFile(program,
                    "#!/bin/sh\n"
                    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$DIALOG_ARGS\"\n"
                    "printf '%s\\n' \"$DIALOG_ANSWER\"\n"
                    "exit ${DIALOG_CODE:-0}\n");
  // Without the execute permission the script could not be started as a program.
  chmod(program.c_str(), 0755);
  PlatSetFileDialogProgram(program.c_str());
  vmtest::ScopedEnv args("DIALOG_ARGS", (m_Dir / "args").c_str());
  // Gives the last argument of the latest run: the final line end is removed, then everything up
  // to the previous one. It needs a run to have happened, because pop_back on an empty string is
  // undefined.
  auto lastArg = [&] {
    std::string a = vmtest::ReadFile(m_Dir / "args");
    a.pop_back();
    return a.substr(a.rfind('\n') + 1);
  };

  {
    vmtest::ScopedEnv answer("DIALOG_ANSWER", "/data/levels/one.lvl");
    EXPECT_STREQ(FileDialog(nullptr, 1, "start.lvl"), "/data/levels/one.lvl");
    EXPECT_EQ(lastArg(), "--filename=start.lvl");
    // Without an initial name the dialog starts from the previous answer.
    EXPECT_STREQ(FileDialog(nullptr, 0, nullptr), "/data/levels/one.lvl");
    EXPECT_EQ(lastArg(), "--filename=/data/levels/one.lvl");
  }
  {
    vmtest::ScopedEnv answer("DIALOG_ANSWER", "/data/textures/wall.tga");
    char folder[kFileDialogPathSize];
    // Passing a folder buffer also changes the returned text: both are cut after the last slash.
    EXPECT_STREQ(FileDialog(nullptr, 0, nullptr, folder, sizeof folder), "/data/textures/");
    EXPECT_STREQ(folder, "/data/textures/");
    char small[8];
    // Only the copy is limited by the buffer: 8 bytes hold 7 characters and the terminator, while
    // the returned text stays whole.
    EXPECT_STREQ(FileDialog(nullptr, 0, nullptr, small, sizeof small), "/data/textures/");
    EXPECT_STREQ(small, "/data/t");
  }
  {
    vmtest::ScopedEnv code("DIALOG_CODE", "1");  // cancelled: "" and the text stays
    EXPECT_STREQ(FileDialog(nullptr, 0, nullptr), "");
    EXPECT_STREQ(FileDialog(nullptr, 0, nullptr), "");
    // The second call proves that the first cancellation did not wipe the remembered text: the
    // dialog still starts from the folder of the block before.
    EXPECT_EQ(lastArg(), "--filename=/data/textures/");
  }
  {
    std::string longPath = "/" + std::string(287, 'x');  // 288 characters do not fit
    vmtest::ScopedEnv answer("DIALOG_ANSWER", longPath.c_str());
    EXPECT_STREQ(FileDialog(nullptr, 0, nullptr), "");
    // One slash and 286 letters make 287 characters, the longest path accepted; one more is
    // answered with an empty text.
    std::string fits = "/" + std::string(286, 'y');
    vmtest::ScopedEnv answer2("DIALOG_ANSWER", fits.c_str());
    EXPECT_EQ(std::string(FileDialog(nullptr, 0, nullptr)), fits);
  }
}

// ---- Subfolders and posted messages ----

TEST_F(WindowTest, ListSubfolders) {
  vmtest::TempDir dir;
  // Created out of order, so the sorted result cannot come from the order of creation. The plain
  // file added next must not be listed.
  for (const char* name : {"b", "A", "c"}) mkdir((dir / name).c_str(), 0755);
  vmtest::WriteFile(dir / "file.txt", "x");
  char names[4][kSubfolderNameSize];
  // Filled without any terminator, so the empty row after the last name must have been written by
  // the call.
  memset(names, 'z', sizeof names);
  // Four rows hold the three names and the empty row that ends the list.
  EXPECT_EQ(ListSubfolders(dir.path().c_str(), names, 4), 1);
  EXPECT_STREQ(names[0], "A");
  EXPECT_STREQ(names[1], "b");
  EXPECT_STREQ(names[2], "c");
  EXPECT_STREQ(names[3], "");
  // A table with room for one name keeps the first and its empty end.
  EXPECT_EQ(ListSubfolders(dir.path().c_str(), names, 2), 1);
  EXPECT_STREQ(names[0], "A");
  EXPECT_STREQ(names[1], "");
  // A folder that cannot be read and a table with no rows both give 0; the latter has no room even
  // for the empty end.
  EXPECT_EQ(ListSubfolders((dir / "missing").c_str(), names, 4), 0);
  EXPECT_EQ(ListSubfolders(dir.path().c_str(), names, 0), 0);
}

TEST_F(WindowTest, PostedUserAndQuitMessages) {
  PostUserMessage();
  PostQuitToWindow();
  PlatMessage msg;
  // Messages come out in the order they were posted. An ordinary one returns 1, and the quit
  // message returns 0, which is what ends a message loop.
  ASSERT_EQ(PlatGetMessage(&msg), 1);
  EXPECT_EQ(msg.message, kWmUser + 1);
  EXPECT_EQ(PlatGetMessage(&msg), 0);
}

}  // namespace
