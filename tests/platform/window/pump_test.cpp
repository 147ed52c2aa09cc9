// The message pump under the offscreen video driver: injected SDL events must come out as the
// Windows messages the game's window procedure reads.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sound/sound.h"
#include "platform/window/window.h"
#include "support/testsupport.h"

namespace {

std::vector<PlatMessage> g_Seen;  // messages the test window procedure received

intptr_t RecordingProc(void*, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  g_Seen.push_back(PlatMessage{message, wParam, lParam});
  return 0;
}

// The game's default behaviour: everything unhandled goes to the default procedure.
intptr_t DefaultingProc(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  g_Seen.push_back(PlatMessage{message, wParam, lParam});
  return PlatDefWindowProc(window, message, wParam, lParam);
}

class PumpTest : public ::testing::Test {
protected:
  void SetUp() override {
    g_Seen.clear();
    PlatRegisterWindowProc(RecordingProc);
    ASSERT_TRUE(PlatCreateWindow(PlatWindowParams{"Vellmoor", 100, 50, 640, 480, PlatWindowStyle::Windowed, nullptr}));
    PlatDiscardMessages();
    g_Seen.clear();
  }
  void TearDown() override {
    PlatDestroyWindow();
    PlatDiscardMessages();
    PlatRegisterWindowProc(nullptr);
  }

  // Windows' loop: get, translate, keep. With translate false, the editor's untranslated pump.
  static std::vector<PlatMessage> Drain(bool translate = true) {
    std::vector<PlatMessage> out;
    PlatMessage msg;
    while (PlatPeekMessage(&msg)) {
      PlatGetMessage(&msg);
      if (translate) PlatTranslateMessage(&msg);
      out.push_back(msg);
    }
    return out;
  }
  // Only message and wParam, for compact expectations.
  static std::vector<std::pair<uint32_t, uintptr_t>> Brief(const std::vector<PlatMessage>& msgs) {
    std::vector<std::pair<uint32_t, uintptr_t>> out;
    for (const PlatMessage& m : msgs) out.emplace_back(m.message, m.wParam);
    return out;
  }
  using Brief_t = std::vector<std::pair<uint32_t, uintptr_t>>;
};

// USB HID usage ids (the SDL scancodes) of the keys in the cases below.
struct KeyCase {
  const char* name;
  int scancode;
  int vk;
  bool system;     // delivered as WM_SYSKEYDOWN/UP
  int character;   // the WM_CHAR translation adds without any typed text, or -1
  bool extended;
};

const KeyCase kKeyCases[] = {
    {"A", 4, 65, false, -1, false},         {"Z", 29, 90, false, -1, false},
    {"1", 30, 49, false, -1, false},        {"9", 38, 57, false, -1, false},
    {"0", 39, 48, false, -1, false},        {"Return", 40, 13, false, 13, false},
    {"Escape", 41, 27, false, 27, false},   {"Backspace", 42, 8, false, 8, false},
    {"Tab", 43, 9, false, 9, false},        {"Space", 44, 32, false, -1, false},
    {"Grave", 53, 192, false, -1, false},   {"Minus", 45, 189, false, -1, false},
    {"F1", 58, 112, false, -1, false},      {"F5", 62, 116, false, -1, false},
    {"F7", 64, 118, false, -1, false},      {"F9", 66, 120, false, -1, false},
    {"F10", 67, 121, true, -1, false},      {"F12", 69, 123, false, -1, false},
    {"F13", 104, 124, false, -1, false},    {"F24", 115, 135, false, -1, false},
    {"Insert", 73, 45, false, -1, true},    {"Home", 74, 36, false, -1, true},
    {"PageUp", 75, 33, false, -1, true},    {"Delete", 76, 46, false, -1, true},
    {"End", 77, 35, false, -1, true},       {"PageDown", 78, 34, false, -1, true},
    {"Right", 79, 39, false, -1, true},     {"Left", 80, 37, false, -1, true},
    {"Down", 81, 40, false, -1, true},      {"Up", 82, 38, false, -1, true},
    {"KpDivide", 84, 111, false, -1, true}, {"KpMultiply", 85, 106, false, -1, false},
    {"KpMinus", 86, 109, false, -1, false}, {"KpPlus", 87, 107, false, -1, false},
    {"KpEnter", 88, 13, false, 13, true},   {"Kp1", 89, 97, false, -1, false},
    {"Kp9", 97, 105, false, -1, false},     {"Kp0", 98, 96, false, -1, false},
    {"KpPeriod", 99, 110, false, -1, false},
    {"LeftCtrl", 224, 17, false, -1, false}, {"LeftShift", 225, 16, false, -1, false},
    {"LeftAlt", 226, 18, true, -1, false},   {"RightCtrl", 228, 17, false, -1, true},
    {"RightShift", 229, 16, false, -1, false}, {"RightAlt", 230, 18, true, -1, true},
};

TEST_F(PumpTest, ScancodeTableDeliversVirtualKeys) {
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlatVirtualKeyFromScancode(c.scancode), c.vk);
    PlatPushScancode(c.scancode, true);
    PlatPushScancode(c.scancode, false);
    std::vector<PlatMessage> msgs = Drain();
    Brief_t expected;
    expected.emplace_back(c.system ? kWmSysKeyDown : kWmKeyDown, c.vk);
    if (c.character >= 0) expected.emplace_back(c.system ? kWmSysChar : kWmChar, c.character);
    expected.emplace_back(c.system ? kWmSysKeyUp : kWmKeyUp, c.vk);
    ASSERT_EQ(Brief(msgs), expected);
    uint32_t down = (uint32_t)msgs.front().lParam, up = (uint32_t)msgs.back().lParam;
    EXPECT_EQ(down & 0xFFFF, 1u);  // repeat count
    EXPECT_EQ((down & kKeyExtendedBit) != 0, c.extended);
    EXPECT_EQ(down & (kKeyPreviousBit | kKeyReleasedBit), 0u);
    EXPECT_EQ(up & (kKeyPreviousBit | kKeyReleasedBit), kKeyPreviousBit | kKeyReleasedBit);
  }
}

TEST_F(PumpTest, KeysWithoutCodeAndOutOfRangeScancodesAreDropped) {
  EXPECT_EQ(PlatVirtualKeyFromScancode(0), 0);
  EXPECT_EQ(PlatVirtualKeyFromScancode(102), 0);  // Power
  EXPECT_EQ(PlatVirtualKeyFromScancode(-5), 0);
  EXPECT_EQ(PlatVirtualKeyFromScancode(100000), 0);
  PlatPushScancode(102, true);
  PlatPushScancode(102, false);
  EXPECT_TRUE(Drain().empty());
}

TEST_F(PumpTest, RepeatSetsPreviousStateBit) {
  PlatPushScancode(4, true);
  PlatPushScancode(4, true, true);
  std::vector<PlatMessage> msgs = Drain();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ((uint32_t)msgs[0].lParam & kKeyPreviousBit, 0u);
  EXPECT_EQ((uint32_t)msgs[1].lParam & kKeyPreviousBit, kKeyPreviousBit);
}

TEST_F(PumpTest, TranslateTurnsTypedTextIntoWindows1252Characters) {
  PlatPushScancode(4, true);
  PlatPushText("a");
  PlatPushScancode(4, false);
  PlatPushScancode(225, true);  // Shift + grave types '~' (the console key)
  PlatPushScancode(53, true);
  PlatPushText("~");
  PlatPushScancode(53, false);
  PlatPushScancode(225, false);
  PlatPushScancode(8, true);  // E with a composed text: é and € are in Windows-1252, Ж is not
  PlatPushText("\xC3\xA9\xE2\x82\xAC\xD0\x96");
  PlatPushScancode(8, false);
  Brief_t expected = {{kWmKeyDown, 65},  {kWmChar, 'a'},    {kWmKeyUp, 65},    {kWmKeyDown, 16},
                      {kWmKeyDown, 192}, {kWmChar, '~'},    {kWmKeyUp, 192},   {kWmKeyUp, 16},
                      {kWmKeyDown, 69},  {kWmChar, 0xE9},   {kWmChar, 0x80},   {kWmKeyUp, 69}};
  EXPECT_EQ(Brief(Drain()), expected);
}

TEST_F(PumpTest, CharactersComeOnlyFromTranslation) {
  PlatPushScancode(4, true);
  PlatPushText("a");
  PlatPushScancode(40, true);  // Return
  EXPECT_EQ(Brief(Drain(false)), (Brief_t{{kWmKeyDown, 65}, {kWmKeyDown, 13}}));

  // Translating the same key-down twice types once.
  PlatPushScancode(5, true);
  PlatPushText("b");
  PlatMessage msg;
  ASSERT_EQ(PlatGetMessage(&msg), 1);
  EXPECT_TRUE(PlatTranslateMessage(&msg));
  EXPECT_TRUE(PlatTranslateMessage(&msg));
  EXPECT_EQ(Brief(Drain()), (Brief_t{{kWmChar, 'b'}}));

  // Text that follows no key-down arrives as characters by itself.
  PlatPushMouseMove(3, 4);
  PlatPushText("x");
  EXPECT_EQ(Brief(Drain(false)), (Brief_t{{kWmMouseMove, 0}, {kWmChar, 'x'}}));
}

TEST_F(PumpTest, AltMakesSystemKeysButAltGrTypes) {
  PlatPushScancode(226, true);  // left Alt
  PlatPushScancode(4, true);
  PlatPushText("a");
  PlatPushScancode(4, false);
  PlatPushScancode(226, false);
  std::vector<PlatMessage> msgs = Drain();
  EXPECT_EQ(Brief(msgs), (Brief_t{{kWmSysKeyDown, 18}, {kWmSysKeyDown, 65}, {kWmSysChar, 'a'}, {kWmSysKeyUp, 65},
                                  {kWmSysKeyUp, 18}}));
  EXPECT_NE((uint32_t)msgs[1].lParam & kKeyAltBit, 0u);

  // Right Alt (AltGr on many layouts) and Ctrl+Alt type characters as normal keys.
  PlatPushScancode(230, true);
  PlatPushScancode(20, true);  // Q
  PlatPushText("@");
  PlatPushScancode(20, false);
  PlatPushScancode(230, false);
  EXPECT_EQ(Brief(Drain()), (Brief_t{{kWmSysKeyDown, 18}, {kWmKeyDown, 81}, {kWmChar, '@'}, {kWmKeyUp, 81},
                                     {kWmSysKeyUp, 18}}));
  PlatPushScancode(224, true);
  PlatPushScancode(226, true);
  PlatPushScancode(46, true);  // '=' key
  PlatPushScancode(46, false);
  PlatPushScancode(226, false);
  PlatPushScancode(224, false);
  EXPECT_EQ(Brief(Drain()), (Brief_t{{kWmKeyDown, 17}, {kWmSysKeyDown, 18}, {kWmKeyDown, 187}, {kWmKeyUp, 187},
                                     {kWmSysKeyUp, 18}, {kWmKeyUp, 17}}));
}

TEST_F(PumpTest, AltF4ClosesThroughDefaultProcessing) {
  PlatRegisterWindowProc(DefaultingProc);
  PlatPushScancode(226, true);
  PlatPushScancode(61, true);  // F4
  PlatMessage msg;
  while (PlatPeekMessage(&msg)) {
    PlatGetMessage(&msg);
    PlatTranslateMessage(&msg);
    PlatDispatchMessage(&msg);
  }
  Brief_t expected = {{kWmSysKeyDown, 18}, {kWmSysKeyDown, 115}, {kWmSysCommand, kScClose}, {kWmClose, 0}};
  EXPECT_EQ(Brief(g_Seen), expected);
  EXPECT_FALSE(PlatWindowExists());  // the default WM_CLOSE destroys the window

  // F4 without Alt is an ordinary key.
  g_Seen.clear();
  PlatDiscardMessages();
  PlatPushScancode(61, true);
  while (PlatPeekMessage(&msg)) {
    PlatGetMessage(&msg);
    PlatDispatchMessage(&msg);
  }
  EXPECT_EQ(Brief(g_Seen), (Brief_t{{kWmKeyDown, 115}}));
}

TEST_F(PumpTest, KeyStateTableFollowsEvents) {
  PlatPushScancode(225, true);
  PlatPushScancode(229, true);
  Drain();
  EXPECT_TRUE(PlatIsKeyHeld(16));
  PlatPushScancode(225, false);
  Drain();
  EXPECT_TRUE(PlatIsKeyHeld(16));  // the right Shift is still down
  PlatPushScancode(229, false);
  PlatPushScancode(229, false);  // a second release changes nothing
  Drain();
  EXPECT_FALSE(PlatIsKeyHeld(16));
  EXPECT_FALSE(PlatIsKeyHeld(-1));
  EXPECT_FALSE(PlatIsKeyHeld(256));
  EXPECT_TRUE(PlatPushVirtualKey(65, true));
  EXPECT_FALSE(PlatPushVirtualKey(7, true));  // no key has code 7
  Drain();
  EXPECT_TRUE(PlatIsKeyHeld(65));
}

TEST_F(PumpTest, MouseMessagesCarryClientWordsAndButtonFlags) {
  PlatPushMouseMove(10, 20);
  PlatPushMouseButton(kPlatMouseLeft, true, 11, 21);
  PlatPushMouseMove(-3, 5);
  PlatPushMouseButton(kPlatMouseLeft, false, 12, 22);
  PlatPushMouseButton(kPlatMouseRight, true, 1, 2);
  PlatPushMouseButton(kPlatMouseRight, false, 1, 2);
  PlatPushMouseButton(kPlatMouseMiddle, true, 1, 2);
  PlatPushMouseButton(kPlatMouseMiddle, false, 1, 2);
  PlatPushMouseButton(4, true, 1, 2);  // an extra button: nothing
  std::vector<PlatMessage> msgs = Drain();
  Brief_t expected = {{kWmMouseMove, 0},       {kWmLButtonDown, kMkLButton}, {kWmMouseMove, kMkLButton},
                      {kWmLButtonUp, 0},       {kWmRButtonDown, kMkRButton}, {kWmRButtonUp, 0},
                      {kWmMButtonDown, kMkMButton}, {kWmMButtonUp, 0}};
  ASSERT_EQ(Brief(msgs), expected);
  EXPECT_EQ(msgs[0].lParam, (intptr_t)(10 | (20 << 16)));
  EXPECT_EQ(msgs[1].lParam, (intptr_t)(11 | (21 << 16)));
  EXPECT_EQ(msgs[2].lParam, (intptr_t)(0xFFFDu | (5u << 16)));  // negative x as an unsigned word
}

TEST_F(PumpTest, WheelNotchesAreSignedMultiplesOf120) {
  for (int notches : {1, -1, -2, 3}) {
    SCOPED_TRACE(notches);
    PlatPushWheel(notches);
    std::vector<PlatMessage> msgs = Drain();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].message, kWmMouseWheel);
    EXPECT_EQ((int16_t)PlatHighWord(msgs[0].wParam), notches * kWheelDelta);
  }
  PlatPushWheel(0);
  EXPECT_TRUE(Drain().empty());
}

TEST_F(PumpTest, QuitCloseAndPostedMessages) {
  PlatPushQuit();
  PlatPushWindowEvent(PlatWindowEvent::Close);
  EXPECT_EQ(Brief(Drain()), (Brief_t{{kWmClose, 0}, {kWmClose, 0}}));

  PlatPostMessage(kWmUser + 1, 7, 8);
  PlatPostMessage(kWmQuit, 0, 0);
  PlatMessage msg;
  ASSERT_TRUE(PlatPeekMessage(&msg));
  EXPECT_EQ(msg.message, kWmUser + 1);
  ASSERT_TRUE(PlatPeekMessage(&msg));  // peeking does not remove
  EXPECT_EQ(msg.message, kWmUser + 1);
  EXPECT_EQ(PlatGetMessage(&msg), 1);
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_EQ(msg.lParam, 8);
  EXPECT_EQ(PlatGetMessage(&msg), 0);
  EXPECT_EQ(msg.message, kWmQuit);
  EXPECT_FALSE(PlatPeekMessage(&msg));
}

TEST_F(PumpTest, WindowEventsBecomeMoveSizeAndActivate) {
  PlatPushWindowEvent(PlatWindowEvent::Moved, 300, 200);
  PlatPushWindowEvent(PlatWindowEvent::FocusGained);
  PlatPushWindowEvent(PlatWindowEvent::FocusLost);
  PlatPushWindowEvent(PlatWindowEvent::Minimized);
  PlatPushWindowEvent(PlatWindowEvent::Restored);
  std::vector<PlatMessage> msgs = Drain();
  Brief_t expected = {{kWmMove, 0},
                      {kWmActivate, kWaActive},
                      {kWmActivate, kWaInactive},
                      {kWmSize, kSizeMinimized},
                      {kWmActivate, kWaInactive | (1u << 16)},
                      {kWmSize, kSizeRestored},
                      {kWmActivate, kWaActive}};
  ASSERT_EQ(Brief(msgs), expected);
  EXPECT_EQ(msgs[0].lParam, (intptr_t)(300 | (200 << 16)));
  EXPECT_EQ(msgs[5].lParam, (intptr_t)(640 | (480 << 16)));
}

TEST_F(PumpTest, CreationSendsCreateAndShowingActivates) {
  int param = 0;
  ASSERT_TRUE(PlatCreateWindow(PlatWindowParams{"Vellmoor", 10, 20, 320, 200, PlatWindowStyle::Windowed, &param}));
  ASSERT_EQ(g_Seen.size(), 1u);  // sent during creation, not queued
  EXPECT_EQ(g_Seen[0].message, kWmCreate);
  EXPECT_EQ(g_Seen[0].lParam, (intptr_t)&param);
  EXPECT_TRUE(Drain().empty());
  PlatShowWindow();
  EXPECT_EQ(Brief(Drain()), (Brief_t{{kWmActivate, kWaActive}}));  // no focus events offscreen

  int x, y, w, h;
  PlatGetWindowPosition(&x, &y);
  PlatGetClientSize(&w, &h);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);
  EXPECT_NE(PlatWindowNativeHandle(), nullptr);
  EXPECT_EQ(PlatWindowHandle(), PlatWindowNativeHandle());

  // Dispatch hands the window handle to the procedure.
  PlatSetWindowUserData(&param);
  EXPECT_EQ(PlatGetWindowUserData(), &param);
  PlatDestroyWindow();
  EXPECT_FALSE(PlatWindowExists());
  EXPECT_EQ(PlatWindowNativeHandle(), nullptr);
  EXPECT_EQ(PlatGetWindowUserData(), nullptr);
  PlatGetWindowPosition(&x, &y);
  EXPECT_EQ(x, 0);
}

TEST_F(PumpTest, StaleEventsOfADestroyedWindowAreDropped) {
  PlatPushWindowEvent(PlatWindowEvent::Close);  // addressed to the window about to go
  ASSERT_TRUE(PlatCreateWindow(PlatWindowParams{"Vellmoor", 0, 0, 320, 200, PlatWindowStyle::Windowed, nullptr}));
  EXPECT_TRUE(Drain().empty());
}

TEST_F(PumpTest, CursorCounterAndVirtualPosition) {
  int start = PlatShowCursor(true) - 1;
  EXPECT_EQ(PlatShowCursor(false), start);
  EXPECT_EQ(PlatShowCursor(false), start - 1);
  EXPECT_EQ(PlatShowCursor(true), start);

  int x, y;
  PlatSetCursorPos(420, 290);
  PlatGetCursorPos(&x, &y);
  EXPECT_EQ(x, 420);
  EXPECT_EQ(y, 290);
  // The warp moves SDL's pointer too, which reports it as a move in client coordinates.
  std::vector<PlatMessage> msgs = Drain();
  ASSERT_FALSE(msgs.empty());
  EXPECT_EQ(msgs.back().message, kWmMouseMove);
  EXPECT_EQ(msgs.back().lParam, (intptr_t)(320 | (240 << 16)));

  // A mouse move puts the virtual pointer at window position + client coordinates.
  PlatPushMouseMove(10, 20);
  Drain();
  PlatGetCursorPos(&x, &y);
  EXPECT_EQ(x, 110);
  EXPECT_EQ(y, 70);

  // A move queued before the game puts the pointer back (mouse look centres it every frame)
  // is read after that warp: the warp's own report, queued behind the move, does not undo it.
  PlatPushMouseMove(30, 40);
  PlatSetCursorPos(420, 290);
  msgs = Drain();
  ASSERT_FALSE(msgs.empty());
  EXPECT_EQ(msgs.back().message, kWmMouseMove);
  PlatGetCursorPos(&x, &y);
  EXPECT_EQ(x, 130);
  EXPECT_EQ(y, 90);
}

TEST_F(PumpTest, DisplayModesAndFullScreen) {
  PlatDisplayMode first;
  ASSERT_TRUE(PlatGetDisplayMode(0, &first));  // offscreen offers its desktop mode
  EXPECT_GT(first.width, 0);
  EXPECT_GT(first.height, 0);
  EXPECT_EQ(first.bitsPerPixel, 32);
  int count = 1;
  PlatDisplayMode m;
  while (PlatGetDisplayMode(count, &m)) count++;
  EXPECT_FALSE(PlatGetDisplayMode(-1, &m));
  int dw, dh;
  PlatGetDesktopSize(&dw, &dh);
  EXPECT_GT(dw, 0);
  EXPECT_GT(dh, 0);

  EXPECT_FALSE(PlatSetFullScreenMode(PlatDisplayMode{123, 45, 32, 0}));
  ASSERT_TRUE(PlatSetFullScreenMode(PlatDisplayMode{first.width, first.height, 32, 0}));
  ASSERT_TRUE(PlatCreateWindow(
      PlatWindowParams{"Vellmoor", 50, 60, first.width, first.height, PlatWindowStyle::FullScreen, nullptr}));
  PlatShowWindow();
  int w, h;
  PlatGetClientSize(&w, &h);
  EXPECT_EQ(w, first.width);
  EXPECT_EQ(h, first.height);
  PlatRestoreDesktopMode();
  EXPECT_TRUE(PlatWindowExists());
}

TEST_F(PumpTest, GetMessageWaitsForAnEventFromAnotherSource) {
  PlatPushScancode(4, true);  // already in SDL's queue, not yet converted
  PlatMessage msg;
  EXPECT_EQ(PlatGetMessage(&msg), 1);
  EXPECT_EQ(msg.message, kWmKeyDown);
  EXPECT_EQ(msg.wParam, 65u);
}

// The game side of the test below, in a process of its own whose video system cannot start:
// after each signal, the number of WM_CLOSE messages the pump delivers goes to VM_PUMP_REPORT,
// one a line.
TEST(PumpChild, QuitSignalsWithoutVideo) {
  const char* report = getenv("VM_PUMP_REPORT");
  if (!report) GTEST_SKIP() << "the game side of PumpSignalTest.TermIntAndHupAreTheQuitRequestWithoutAVideoSystem";
  alarm(60);  // a safety net only
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) signal(sig, SIG_DFL);
  FILE* out = fopen(report, "w");
  if (!out) _exit(40);
  auto closes = [&](const char* what) {
    int count = 0;
    PlatMessage msg{};
    while (PlatPeekMessage(&msg)) {
      PlatGetMessage(&msg);
      count += msg.message == kWmClose;
    }
    fprintf(out, "%s %d\n", what, count);
    fflush(out);
  };
  PlatKeepEarlyQuitSignals();
  raise(SIGTERM);  // before the video system: kept for it
  closes("TERM before the video system");
  if (!PlatIsHeadless()) _exit(41);  // the video system was to fail
  // SDL's audio starts its event subsystem, which takes TERM and INT over where they have no
  // handler: they must stay the game's quit request.
  if (!SndOpenDevice()) _exit(42);
  raise(SIGINT);
  closes("INT");
  raise(SIGHUP);
  closes("HUP");
  raise(SIGTERM);
  closes("TERM");
  SndCloseDevice();
  fclose(out);
  _exit(0);
}

// TERM, INT and HUP are the game's quit request without a video system as with it: each comes
// out of the pump once as WM_CLOSE, also one that came before the video system failed to start
// and those after the sound device started; none ends the process.
TEST(PumpSignalTest, TermIntAndHupAreTheQuitRequestWithoutAVideoSystem) {
  vmtest::TempDir home;
  const pid_t pid =
      vmtest::StartTestInFreshProcess("PumpChild.QuitSignalsWithoutVideo", home.path(),
                                      {"SDL_VIDEODRIVER=x11", "DISPLAY=", "VM_PUMP_REPORT=" + (home / "report")},
                                      home / "stderr");
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << (WIFSIGNALED(status) ? "signal " : "exit ") << (WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status))
      << "\n" << vmtest::ReadFile(home / "stderr");
  EXPECT_EQ(vmtest::ReadFile(home / "report"), "TERM before the video system 1\nINT 1\nHUP 1\nTERM 1\n");
}

}  // namespace
