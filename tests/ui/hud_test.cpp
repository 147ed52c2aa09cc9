// The HUD without a device: the message queue and its fading, the screen fade and the info box
// stepped by the overlay, the info box wait with the key handler, the cinema bars' hold, the
// info picture's names, and the sequence commands that drive them. The game clock is injected;
// texts are read from ScreenTexts' queue before any flush, sounds from the sound manager's
// instances.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/sound/sound.h"
#include "platform/system/system.h"
#include "player/player.h"
#include "render/texturemanager.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/input.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "support/testsupport.h"
#include "ui/hud.h"
#include "ui/screenfade.h"
#include "ui/text.h"
#include "ui/ui.h"

namespace {

// Game time in these tests moves only when a test adds to this value; SetUp installs FakeTick as
// the tick source, so every age and fade step below is exact.
uint64_t g_Tick = 0;
uint64_t FakeTick() { return g_Tick; }

// A copy of one queued text. It owns its string, so it stays readable after the queue is emptied
// and filled again.
struct Queued {
  std::string text;
  float x, y;
  int alpha;
  int dark;  // 1 for the black shadow
};

class HudTest : public ::testing::Test {
protected:
  // The tick source goes in first because GameTimeMs is read further down for g_FadeStepTime. Both
  // directories point into the temporary home, so the log the tests search is their own.
  void SetUp() override {
    g_Tick = 5000000;
    SysSetTickSource(FakeTick);
    g_Paused = 0;
    g_PausedTotalMs = 0;
    m_OldUserDir = UserDir;
    m_OldWorkDir = WorkDir;
    UserDir = m_Home.path();
    WorkDir = m_Home.path();
    m_OldMakeLog = g_MakeLogFile;
    g_MakeLogFile = 1;
    LogCloseFile();
    ClearHudMessages();
    ScreenTexts.count = 0;
    g_ShowUI = 1;
    g_MenuState = 0;
    g_UiScaleX = g_UiScaleY = 1.0f;
    g_InfoBox = InfoBox{};
    ScreenFade = {0.0f, 1000.0f, 0.0f, 0.0f};
    // The overlay measures its next step from this time. Setting it to now makes the first
    // Step(ms) of a test count exactly ms.
    g_FadeStepTime = (int32_t)GameTimeMs();
    g_CinemaBars = CinemaBarsState{};
    g_InfoFlags[0] = g_InfoFlags[1] = 0;
    g_Viewer.m_LookMode = 0;
    g_Viewer.m_CutsceneMode = 0;
  }
  // The log is closed while the directories still point at the temporary home; only then do the
  // saved ones come back.
  void TearDown() override {
    ClearHudMessages();
    ScreenTexts.count = 0;
    g_InfoBox = InfoBox{};
    ScreenFade = {0.0f, 1000.0f, 0.0f, 0.0f};
    g_InfoFlags[0] = g_InfoFlags[1] = 0;
    g_Viewer.m_LookMode = 0;
    g_Viewer.m_CutsceneMode = 0;
    g_Paused = 0;
    g_PausedTotalMs = 0;
    SysSetTickSource(nullptr);
    LogCloseFile();
    g_MakeLogFile = m_OldMakeLog;
    UserDir = m_OldUserDir;
    WorkDir = m_OldWorkDir;
  }

  // The texts queued since the last call.
  static std::vector<Queued> Take() {
    // Reads the queue directly and empties it by setting the count to 0, so each call returns only
    // what was drawn since the one before. No flush may come in between.
    std::vector<Queued> out;
    for (int i = 0; i < ScreenTexts.count; ++i) {
      const TextItem& t = ScreenTexts.items[i];
      // A text counts as a shadow when its first colour component is 0. The fourth component is
      // the opacity.
      out.push_back({t.text, t.x, t.y, t.colour[3], t.colour[0] == 0 ? 1 : 0});
    }
    ScreenTexts.count = 0;
    return out;
  }
  // One overlay step ms after the last.
  static void Step(uint64_t ms) {
    // The clock moves before the overlay runs, so the overlay sees the whole of ms as elapsed. It
    // takes at most 100 ms from one call, which is why longer spans are made of several steps.
    g_Tick += ms;
    DrawHudOverlay();
  }
  // The log file is closed before it is read, so that lines still buffered reach the disk.
  std::string Log() {
    LogCloseFile();
    return vmtest::ReadFile(LogFilePath());
  }

  vmtest::TempDir m_Home;

private:
  std::string m_OldUserDir, m_OldWorkDir;
  int m_OldMakeLog = 0;
};

// ---- Messages ----

TEST_F(HudTest, QueueTakes99MessagesAndCutsTexts) {
  // Posts m0 to m99. Slots 0 to 98 take the first 99, so m98 is the last one kept and m99 finds no
  // room.
  for (int i = 0; i < 100; ++i) AddInfoText(5000, ("m" + std::to_string(i)).c_str(), 100.0f, 200.0f, kFontMenu);
  EXPECT_STREQ(g_HudMessages[98].text, "m98");
  ShowInfoTexts();
  const std::vector<Queued> q = Take();
  // Each message queues two texts, the shadow and then the text itself, so a count of drawn texts
  // is twice the number of messages.
  ASSERT_EQ(q.size(), 2u * 99) << "the 100th is dropped";
  EXPECT_EQ(q.back().text, "m98");

  ClearHudMessages();
  AddInfoText(5000, nullptr, 5.0f, 73.0f, 3);
  EXPECT_EQ(g_HudMessages[0].text[0], 0) << "a null text posts nothing";
  const std::string longText(300, 'x');
  // The null text above used no slot, so this message lands in slot 0. The text is cut to 127
  // characters and the position is truncated, not rounded: 10.7 becomes 10 and 20.9 becomes 20.
  AddInfoText(1234, longText.c_str(), 10.7f, 20.9f, 2);
  EXPECT_EQ(std::string(g_HudMessages[0].text), std::string(127, 'x'));
  EXPECT_EQ(g_HudMessages[0].x, 10);
  EXPECT_EQ(g_HudMessages[0].y, 20);
  EXPECT_EQ(g_HudMessages[0].durationMs, 1234);
  EXPECT_EQ(g_HudMessages[0].startGameMs, (int)(uint32_t)GameTimeMs());
  EXPECT_EQ(g_HudMessages[0].fontType, 2);
  EXPECT_NE(Log().find("InfoText 1234 ms: xxx"), std::string::npos);
}

// At 200 ms A and B are both past their 100 ms. Removing A moves B into slot 0 and C into slot 1,
// and the pass draws both. The second pass removes B and draws C from slot 0, so two neighbours
// that expire together leave one pass apart.
TEST_F(HudTest, ExpiredMessageLeavesTheOrderAndTheOneMovingUpIsDrawnOnceMore) {
  AddInfoText(100, "A", 50.0f, 100.0f, 3);
  AddInfoText(100, "B", 50.0f, 200.0f, 3);
  AddInfoText(5000, "C", 50.0f, 300.0f, 3);
  g_Tick += 200;
  ShowInfoTexts();
  std::vector<Queued> q = Take();
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ(q[1].text, "B") << "expired too, but moved up in this frame";
  EXPECT_EQ(q[3].text, "C");
  EXPECT_STREQ(g_HudMessages[0].text, "B");
  ShowInfoTexts();
  q = Take();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[1].text, "C");
  EXPECT_EQ(g_HudMessages[1].text[0], 0);
  // C was posted at the start, so its age is now 5200 ms against a duration of 5000.
  g_Tick += 5000;
  ShowInfoTexts();
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(g_HudMessages[0].text[0], 0);
}

TEST_F(HudTest, MessageFadesInHoldsAndFadesOut) {
  AddInfoText(3000, "Hello", 50.0f, 100.0f, 3);
  const uint64_t start = g_Tick;
  // The opacity rises over the first 400 ms and falls over the last 1000. At 200 ms it is 255 *
  // 200 / 400 = 127.5, cut to 127; at 2500 of 3000 ms, 500 ms are left and 255 * 500 / 1000 gives
  // 127 again.
  const struct Case {
    int age;
    int alpha;  // -1: gone
  } cases[] = {{0, 0}, {200, 127}, {400, 255}, {2000, 255}, {2500, 127}, {3001, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.age);
    // The tick is set from the start and not added to, so each case has its own age whatever the
    // case before it was.
    g_Tick = start + (uint64_t)c.age;
    ShowInfoTexts();
    const std::vector<Queued> q = Take();
    if (c.alpha < 0) {
      EXPECT_TRUE(q.empty());
      continue;
    }
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].alpha, c.alpha);
    EXPECT_EQ(q[1].alpha, c.alpha);
  }
}

TEST_F(HudTest, MessagesAtTheDefaultPlaceStackAndShadowsSitOnePixelOff) {
  // Only messages posted at exactly 5, 73 stack: the second goes 19 units further down, to 92. One
  // unit off in x or y is an ordinary position and stays where it was asked for. Drawn heights
  // count from the bottom, hence 768 minus y.
  const struct Case {
    float x, y;
    float textY;  // from the bottom
  } cases[] = {{5.0f, 73.0f, 768 - 73}, {5.0f, 73.0f, 768 - 92}, {5.0f, 74.0f, 768 - 74}, {6.0f, 73.0f, 768 - 73}};
  for (const Case& c : cases) AddInfoText(5000, "line", c.x, c.y, 3);
  g_Tick += 1000;
  ShowInfoTexts();
  const std::vector<Queued> q = Take();
  ASSERT_EQ(q.size(), 8u);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const Queued& shadow = q[2 * i];
    const Queued& text = q[2 * i + 1];
    EXPECT_EQ(shadow.dark, 1);
    EXPECT_EQ(text.dark, 0);
    EXPECT_FLOAT_EQ(text.x, cases[i].x);
    EXPECT_FLOAT_EQ(text.y, cases[i].textY);
    EXPECT_FLOAT_EQ(shadow.x, cases[i].x + 1);
    // Because y counts from the bottom, minus 1 puts the shadow below the text, and plus 1 in x
    // puts it to the right.
    EXPECT_FLOAT_EQ(shadow.y, cases[i].textY - 1);
  }
}

TEST_F(HudTest, HiddenUiNeitherDrawsNorExpiresMessages) {
  AddInfoText(100, "A", 50.0f, 100.0f, 3);
  g_ShowUI = 0;
  // The message is 900 ms past its end here but keeps its slot, since a pass with the UI hidden
  // leaves the queue alone. The first pass with the UI shown removes it.
  g_Tick += 1000;
  ShowInfoTexts();
  EXPECT_TRUE(Take().empty());
  EXPECT_STREQ(g_HudMessages[0].text, "A");
  g_ShowUI = 1;
  ShowInfoTexts();
  EXPECT_EQ(g_HudMessages[0].text[0], 0);
}

// ---- Fade and box ----

TEST_F(HudTest, BoxLinesAndBottom) {
  // A scale other than 1 shows which part of the height it touches: three lines of 32 stay
  // unscaled, only the 20 is multiplied, and the bottom is 96 + 25 + 50 = 171.
  g_UiScaleY = 1.25f;
  SetInfoText("A/B/1C", 10.0f);
  EXPECT_FLOAT_EQ(g_InfoBox.bottom, 32.0f * 3 + 20.0f * 1.25f + 50.0f);
  EXPECT_FLOAT_EQ(g_InfoBox.left, 256.0f);
  EXPECT_FLOAT_EQ(g_InfoBox.right, 768.0f);
  EXPECT_FLOAT_EQ(g_InfoBox.top, 50.0f);
  Step(100);
  const std::vector<Queued> q = Take();
  ASSERT_EQ(q.size(), 3u);
  // The slashes split the text into lines, and the digit that opens the last segment is not drawn,
  // so "1C" shows as "C".
  const char* lines[] = {"A", "B", "C"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(q[i].text, lines[i]);
    EXPECT_FLOAT_EQ(q[i].x, 266.0f);
    EXPECT_FLOAT_EQ(q[i].y, 708.0f - 32.0f * (float)(i + 1));
    // One 100 ms step raises the box opacity by 0.2, and the texts have 200 as their full opacity,
    // so they are queued with 40.
    EXPECT_EQ(q[i].alpha, (int)(200.0f * 0.2f));
  }

  // A segment longer than the line buffer is cut to it; nothing is drawn past its end.
  const std::string huge = "xx/" + std::string(5000, 'y');
  SetInfoText(huge.c_str(), 10.0f);
  Step(100);
  const std::vector<Queued> cut = Take();
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[1].text, std::string(kTextItemChars - 1, 'y'));
}

TEST_F(HudTest, OneCharacterTextClearsTheBoxButNotTheFlags) {
  SetInfoText("Read this", 10.0f);
  Step(100);
  // Both flags are set to show that a one-character text leaves them as they are, while a longer
  // text clears both.
  g_InfoFlags[0] = g_InfoFlags[1] = 1;
  SetInfoText("x", 10.0f);
  EXPECT_TRUE(g_InfoBox.text.empty());
  EXPECT_EQ(g_InfoBox.alpha, 0.0f);
  EXPECT_EQ(g_InfoBox.direction, 0.0f);
  EXPECT_EQ(g_InfoBox.displaySeconds, 0.0f);
  EXPECT_EQ(g_InfoFlags[0], 1);
  EXPECT_EQ(g_InfoFlags[1], 1);
  SetInfoText(nullptr, 1.0f);
  EXPECT_TRUE(g_InfoBox.text.empty());
}

TEST_F(HudTest, LongFramesStepOnly100MsAndTheMenuFreezesEverything) {
  StartScreenFade(1.0f, 1000.0f, 1.0f);
  SetInfoText("Read this", 10.0f);
  // The 500 ms count as 100: the fade moves 100 / 1000 = 0.1 and the box loses 0.1 of its 10
  // seconds. The box opacity moves by 0.2 twice, once for itself and once for the running fade.
  Step(500);
  EXPECT_FLOAT_EQ(ScreenFade.value, 0.1f);
  EXPECT_FLOAT_EQ(g_InfoBox.displaySeconds, 9.9f);
  EXPECT_FLOAT_EQ(g_InfoBox.alpha, 0.4f) << "the running fade moves the box too";

  g_MenuState = 2;
  Step(300);
  Step(300);
  EXPECT_FLOAT_EQ(ScreenFade.value, 0.1f);
  // The step time keeps up with the clock while the menu is shown. If it stood still, the 50 ms
  // step after the menu would count the 600 ms as well and move the fade by the full 0.1 instead
  // of 0.05.
  EXPECT_EQ(g_FadeStepTime, (int32_t)(uint32_t)GameTimeMs());
  g_MenuState = 0;
  Step(50);
  EXPECT_FLOAT_EQ(ScreenFade.value, 0.15f) << "no jump after the menu";

  // A fade of no duration ends at its target in the first step that takes time.
  StartScreenFade(1.0f, 0.0f, 0.6f);
  Step(0);
  EXPECT_FLOAT_EQ(ScreenFade.value, 0.15f);
  Step(1);
  EXPECT_EQ(ScreenFade.value, 0.6f);
  EXPECT_EQ(ScreenFade.direction, 0.0f);
}

TEST_F(HudTest, BoxFadesOutWhenItsTimeIsUpAndEmpties) {
  SetInfoText("Read this", 0.5f);
  // Five steps use up the half second and bring the opacity to 1 at 0.2 a step. The sixth finds no
  // time left and turns the box to fading out.
  for (int i = 0; i < 5; ++i) Step(100);
  EXPECT_FLOAT_EQ(g_InfoBox.alpha, 1.0f);
  Step(100);
  EXPECT_EQ(g_InfoBox.direction, -1.0f);
  for (int i = 0; i < 10; ++i) Step(100);
  EXPECT_TRUE(g_InfoBox.text.empty());
  // Drops the texts queued while the box faded out, so the last check sees only what an emptied
  // box draws.
  Take();
  Step(100);
  EXPECT_TRUE(Take().empty());
}

// g_InfoFlags[1] is the request that a WaitButton line makes, and g_InfoFlags[0] is the wait on
// which the key handler pauses. The overlay step turns the first into the second once the screen
// is ready for a click.
TEST_F(HudTest, RequestBecomesTheWaitWhenADarkeningFadeEndsOrTheBoxIsShown) {
  // A darkening fade to 0.5 over 100 ms a unit: the wait comes when it stops.
  g_InfoFlags[1] = 1;
  StartScreenFade(1.0f, 100.0f, 0.5f);
  Step(40);
  EXPECT_EQ(g_InfoFlags[1], 1);
  EXPECT_EQ(g_InfoFlags[0], 0);
  // The first 40 ms brought the fade to 0.4, short of its target. These would take it to 0.8, so
  // it stops at 0.5 and the request is granted in the same step.
  Step(40);
  EXPECT_EQ(ScreenFade.direction, 0.0f);
  EXPECT_FLOAT_EQ(ScreenFade.value, 0.5f);
  EXPECT_EQ(g_InfoFlags[1], 0);
  EXPECT_EQ(g_InfoFlags[0], 1);

  // A clearing fade never grants it (with no box nothing would: the request is let go, so
  // the waiting sequence goes on), and it drops the box picture.
  static TextureSlot picture;
  g_InfoFlags[0] = 0;
  g_InfoFlags[1] = 1;
  g_InfoBox.texture = &picture;
  g_InfoBox.alpha = 0.0f;
  StartScreenFade(-1.0f, 100.0f, 0.0f);
  for (int i = 0; i < 10; ++i) Step(20);
  EXPECT_EQ(ScreenFade.direction, 0.0f);
  EXPECT_FLOAT_EQ(ScreenFade.value, 0.0f);
  EXPECT_EQ(g_InfoBox.texture, nullptr);
  EXPECT_EQ(g_InfoFlags[1], 0);
  EXPECT_EQ(g_InfoFlags[0], 0);

  // The box: the wait comes once its opacity passes 0.99.
  SetInfoText("Read this/1", 10.0f);
  g_InfoFlags[1] = 1;
  // Four steps give an opacity of 0.8, not yet enough; the fifth reaches 1 and grants the wait.
  for (int i = 0; i < 4; ++i) Step(100);
  EXPECT_EQ(g_InfoFlags[1], 1);
  Step(100);
  EXPECT_EQ(g_InfoFlags[1], 0);
  EXPECT_EQ(g_InfoFlags[0], 1);
}

// A wait request that nothing on the screen can grant (no darkening fade, no box coming in) is
// let go in the step, so that no sequence waits for good: a WaitButton of a loaded game whose
// box was not in the savegame, or one after a box whose time has run out. A request that the
// screen will grant stays until it does, and the menu freezes the question with the rest.
TEST_F(HudTest, ARequestNothingCanGrantIsLetGoAndOneThatWillBeGrantedStays) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas can't capture and work on the globals alone. The
    // pictures in them are static because the box keeps a pointer to them after the lambda has
    // returned.
    void (*setUp)();
    int steps;       // 20 ms steps before the look
    int request, wait;
  };
  // Each step is 20 ms. The short darkening fade covers 0.2 a step and needs about three of its
  // four steps to reach 0.6; a box gains 0.04 a step and is full after 25, well within the 30
  // given.
  const Case cases[] = {
      {"no box, no fade", [] {}, 1, 0, 0},
      {"the menu shown", [] { g_MenuState = 2; }, 3, 1, 0},
      {"a clearing fade", [] { StartScreenFade(-1.0f, 1000.0f, 0.0f); }, 1, 0, 0},
      {"a box fading out", [] {
         // The 0.01 seconds run out in the first 20 ms step, and the opacity set by hand leaves a
         // half-visible box that can only fade out.
         SetInfoText("Read this", 0.01f);
         g_InfoBox.alpha = 0.5f;
       }, 1, 0, 0},
      {"a box emptied", [] { SetInfoText("", 0.0f); }, 1, 0, 0},
      {"a picture alone", [] {
         static TextureSlot picture;
         g_InfoBox.texture = &picture;
       }, 1, 0, 0},
      {"a darkening fade under way", [] { StartScreenFade(1.0f, 1000.0f, 0.6f); }, 3, 1, 0},
      {"a darkening fade ended", [] { StartScreenFade(1.0f, 100.0f, 0.6f); }, 4, 0, 1},
      {"a box coming in", [] { SetInfoText("Read this", 8.0f); }, 3, 1, 0},
      {"a box come in", [] { SetInfoText("Read this", 8.0f); }, 30, 0, 1},
      {"a box held back by a clearing fade", [] {
         SetInfoText("Read this", 8.0f);
         // Going from 0 to -1 at 1000 ms a unit, three steps cover only 0.06, so this fade is
         // still running when the flags are looked at.
         StartScreenFade(-1.0f, 1000.0f, -1.0f);
       }, 3, 1, 0},
  };
  for (const Case& c : cases) {
    g_InfoBox = InfoBox{};
    ScreenFade = {0.0f, 1000.0f, 0.0f, 0.0f};
    g_MenuState = 0;
    c.setUp();
    // The flags are set after setUp because SetInfoText clears both; a request made earlier would
    // be gone before the first step.
    g_InfoFlags[0] = 0;
    g_InfoFlags[1] = 1;
    for (int i = 0; i < c.steps; ++i) Step(20);
    EXPECT_EQ(g_InfoFlags[1], c.request) << c.what;
    EXPECT_EQ(g_InfoFlags[0], c.wait) << c.what;
  }
  g_MenuState = 0;
  EXPECT_NE(Log().find("nothing on the screen grants"), std::string::npos);
}

// The level load clears the box, its picture and the wait with its request: nothing of the
// game before holds a sequence of the loaded one. What a load keeps of the screen (the box,
// its picture's name, the wait and the fade) comes back whole when the load is refused.
TEST_F(HudTest, TheLevelLoadClearsTheBoxAndTheWaitAndARefusedLoadPutsThemBack) {
  static TextureSlot picture;
  SetInfoText("Read this/Click", 8.0f);
  StartScreenFade(1.0f, 400.0f, 0.6f);
  // One step gives the fade a value of 100 / 400 = 0.25 and the box some opacity, so the state put
  // back later can't be mistaken for a freshly reset one.
  Step(100);
  g_InfoFlags[1] = 1;
  const InfoBox box = g_InfoBox;
  const ScreenFadeState fade = ScreenFade;
  const InfoScreenState kept = KeepInfoScreen();

  // The picture is set after the state was kept, so it must not come back: the texture is expected
  // to be null after PutBackInfoScreen too.
  g_InfoBox.texture = &picture;
  ClearInfoBoxAndWait();
  EXPECT_TRUE(g_InfoBox.text.empty());
  EXPECT_EQ(g_InfoBox.alpha, 0.0f);
  EXPECT_EQ(g_InfoBox.direction, 0.0f);
  EXPECT_EQ(g_InfoBox.displaySeconds, 0.0f);
  EXPECT_EQ(g_InfoBox.texture, nullptr);
  EXPECT_EQ(g_InfoFlags[0] + g_InfoFlags[1], 0);

  // Overwrites the fade so that the comparisons below can pass only if PutBackInfoScreen restores
  // it.
  ScreenFade = {-1.0f, 1.0f, 0.0f, 0.0f};
  PutBackInfoScreen(kept);
  EXPECT_EQ(g_InfoBox.text, box.text);
  EXPECT_EQ(g_InfoBox.alpha, box.alpha);
  EXPECT_EQ(g_InfoBox.direction, box.direction);
  EXPECT_EQ(g_InfoBox.displaySeconds, box.displaySeconds);
  EXPECT_EQ(g_InfoBox.bottom, box.bottom);
  EXPECT_EQ(g_InfoBox.texture, nullptr);
  EXPECT_EQ(g_InfoFlags[1], 1);
  EXPECT_EQ(g_InfoFlags[0], 0);
  EXPECT_EQ(ScreenFade.direction, fade.direction);
  EXPECT_EQ(ScreenFade.value, fade.value);
  EXPECT_EQ(ScreenFade.target, fade.target);
  EXPECT_EQ(ScreenFade.durationMs, fade.durationMs);
}

TEST_F(HudTest, KeyHandlerPausesForTheWaitOnlyAndClearsBothAfterTheClick) {
  KeyBindings bindings{};
  KeyBindings* saved = g_KeyBindings;
  // The global points at a local object until the end of the test. The checks in between are all
  // EXPECT, which go on after a failure, so the line that restores the pointer is always reached.
  g_KeyBindings = &bindings;
  SetDefaultGameKeys(&bindings);
  g_Viewer.m_Dead = 1;  // no game actions behind the wait
  // One frame of input: all key states are cleared, the pull key is set if clicked, and the
  // handler runs. A whole click therefore takes two calls, frame(true) for the press and
  // frame(false) for the release.
  auto frame = [&](bool click) {
    for (auto& e : bindings.entry) e.state = 0;
    if (click) bindings.entry[kBindPull].state = 1;
    HandleKeyActions();
  };
  g_InfoFlags[1] = 1;
  frame(false);
  EXPECT_EQ(g_Paused, 0) << "a request alone does not pause";
  frame(true);
  frame(false);
  EXPECT_EQ(g_InfoFlags[1], 1) << "nor does a click clear it";

  g_InfoFlags[0] = 1;
  frame(false);
  EXPECT_EQ(g_Paused, 1);
  frame(true);
  EXPECT_EQ(g_Paused, 1);
  EXPECT_EQ(g_InfoFlags[0], 1) << "held, not yet released";
  frame(false);
  EXPECT_EQ(g_Paused, 0);
  EXPECT_EQ(g_InfoFlags[0], 0);
  EXPECT_EQ(g_InfoFlags[1], 0);
  g_Viewer.m_Dead = 0;
  g_KeyBindings = saved;
}

TEST_F(HudTest, CinemaBarsRiseWithLookModeAndHoldTenFramesAfter) {
  // The bars take up the current time in this call, so the next one counts just the 400 ms added
  // below. A full rise takes 1000 ms.
  DrawCinemaBars();
  EXPECT_EQ(g_CinemaBars.value, 0.0f);
  g_Viewer.m_LookMode = 1;
  g_Tick += 400;
  DrawCinemaBars();
  EXPECT_FLOAT_EQ(g_CinemaBars.value, 0.4f);
  g_Tick += 2000;
  DrawCinemaBars();
  EXPECT_EQ(g_CinemaBars.value, 1.0f) << "no cap on the step, the value stops at 1";

  // Ten frames off and back on: nothing moves.
  g_Viewer.m_LookMode = 0;
  for (int i = 0; i < 10; ++i) {
    g_Tick += 50;
    DrawCinemaBars();
  }
  EXPECT_EQ(g_CinemaBars.value, 1.0f);
  // A single cutscene frame starts the count of idle frames again. Without it the ten frames above
  // would count too, and the bars would begin to fall inside the loop below.
  g_Viewer.m_CutsceneMode = 1;
  g_Tick += 50;
  DrawCinemaBars();
  g_Viewer.m_CutsceneMode = 0;
  for (int i = 0; i < 11; ++i) {
    g_Tick += 50;
    DrawCinemaBars();
  }
  EXPECT_EQ(g_CinemaBars.value, 1.0f) << "the counter holds them while it is at most 10";
  // The twelfth idle frame moves the bars, and by its own 300 ms only: the 550 ms of the held
  // frames are not made up, so 1 becomes 0.7.
  g_Tick += 300;
  DrawCinemaBars();
  EXPECT_FLOAT_EQ(g_CinemaBars.value, 0.7f);
  g_Tick += 1000;
  DrawCinemaBars();
  EXPECT_EQ(g_CinemaBars.value, 0.0f);
}

// ---- The picture and the sequence commands ----

class HudSoundTest : public HudTest {
protected:
  void SetUp() override {
    HudTest::SetUp();
    vmtest::WriteFile(m_Home / "blip.wav", vmtest::ShortWav());
    SndHoldDevice(true);
    m_Sound = std::make_unique<cSoundManager>();
    // The sample is registered under the name the picture code plays, so a started sound can be
    // traced back to it through its instance.
    ASSERT_GE(m_Sound->LoadWav((m_Home / "blip.wav").c_str(), "Item_BlipChange"), 0);
    m_OldSound = g_SoundManager;
    g_SoundManager = m_Sound.get();
    g_AnimScriptCount = 0;
  }
  void TearDown() override {
    g_AnimScriptCount = 0;
    // The global is set back before the manager is destroyed, so it never points at a dead object.
    // The device hold set before the manager was made ends after it is gone.
    g_SoundManager = m_OldSound;
    m_Sound.reset();
    SndHoldDevice(false);
    HudTest::TearDown();
  }
  // The names of the sounds started since the last call.
  std::vector<std::string> TakeSounds() {
    std::vector<std::string> names;
    for (int i = m_SoundsSeen; i < kSoundInstanceSlots; ++i) {
      const SoundInstance& in = m_Sound->instances[i];
      // A negative sample marks an unused instance and ends the scan. This relies on new sounds
      // taking the slots in order, so that m_SoundsSeen is where the next one appears.
      if (in.sample < 0) break;
      names.push_back(m_Sound->samples[in.sample].name);
      EXPECT_EQ(in.flags, 10);
      EXPECT_EQ(in.range, 150.0f);
      m_SoundsSeen = i + 1;
    }
    return names;
  }
  // Counts from slot 1, leaving slot 0 out. Comparing the count before and after a load shows
  // whether a failed one kept its slot.
  static int UsedTextureSlots() {
    int n = 0;
    for (int i = 1; i < kTextureManagerSlots; ++i) n += GetTextureManager()->m_Slots[i].used != 0;
    return n;
  }
  // Takes the next record of the global script table and fills it from lists: the first string of
  // each line is the command, the others its parameters in order. Every line needs at least the
  // command, since line[0] is read unchecked.
  AnimScriptRecord* Add(const char* name, std::initializer_list<std::vector<std::string>> lines) {
    AnimScriptRecord* s = &g_AnimScripts[g_AnimScriptCount++];
    memset(static_cast<void*>(s), 0, sizeof *s);
    snprintf(s->name, sizeof s->name, "%s", name);
    s->voiceInstance = -1;
    int i = 0;
    for (const auto& line : lines) {
      snprintf(s->lines[i].command, sizeof s->lines[i].command, "%s", line[0].c_str());
      for (size_t p = 1; p < line.size(); ++p)
        snprintf(s->lines[i].params[p - 1], kScriptParamSize, "%s", line[p].c_str());
      ++i;
    }
    return s;
  }

  std::unique_ptr<cSoundManager> m_Sound;
  cSoundManager* m_OldSound = nullptr;
  int m_SoundsSeen = 0;
};

TEST_F(HudSoundTest, BothSetRoutinesClearTheFlagsAndThePictureBlips) {
  g_InfoFlags[0] = g_InfoFlags[1] = 1;
  SetInfoText("Read this", 5.0f);
  EXPECT_EQ(g_InfoFlags[0] + g_InfoFlags[1], 0);
  EXPECT_TRUE(TakeSounds().empty());
  g_InfoFlags[0] = g_InfoFlags[1] = 1;
  // The blip comes with the call and not with a loaded picture: this file does not exist and the
  // sound still starts.
  SetInfoTexture("Missing.tga");
  EXPECT_EQ(g_InfoFlags[0] + g_InfoFlags[1], 0);
  EXPECT_EQ(TakeSounds(), std::vector<std::string>{"Item_BlipChange"});
}

TEST_F(HudSoundTest, PictureNamesThatLeaveTheFolderAreRefusedWithoutASlot) {
  const std::string tooLong(600, 'a');
  const struct Case {
    std::string name;
    const char* logged;
  } cases[] = {
      {"C:\\Windows\\x.tga", "C:\\Windows\\x.tga"},
      {"..\\..\\secret.tga", "secret.tga"},
      {"sub/../../x.tga", "x.tga"},
      {tooLong, "refused"},
      {"Missing.tga", "Missing"},  // a picture that does not load: untextured, slot free again
  };
  const int before = UsedTextureSlots();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 40));
    // A picture is already in the box before each call, so the null pointer afterwards shows that
    // a refused or failed name also removes the old one.
    static TextureSlot old;
    g_InfoBox.texture = &old;
    SetInfoTexture(c.name.c_str());
    EXPECT_EQ(g_InfoBox.texture, nullptr);
    EXPECT_EQ(UsedTextureSlots(), before);
    EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
  }
  EXPECT_EQ(TakeSounds().size(), std::size(cases));
}

TEST_F(HudSoundTest, SequenceCommandsFadeInPictureAndLookMode) {
  AnimScriptRecord* on = Add("Anim_On", {{"LookMode", "on"}, {"FadeIn", "400", "0.25"}, {"SetInfoTexture", "None.tga"},
                                         {"Subtitle", "end"}});
  g_InfoFlags[0] = 0;
  RunAnimScript(on);
  EXPECT_EQ(on->running, 0) << "all three go on to the next line";
  EXPECT_EQ(g_Viewer.m_LookMode, 1);
  EXPECT_EQ(ScreenFade.direction, -1.0f);
  EXPECT_EQ(ScreenFade.durationMs, 400.0f);
  EXPECT_EQ(ScreenFade.target, 0.25f);
  EXPECT_EQ(TakeSounds(), std::vector<std::string>{"Item_BlipChange"});
  // The word need not be exactly "off" for look mode to be switched off.
  AnimScriptRecord* off = Add("Anim_Off", {{"LookMode", "OFFISH"}});
  RunAnimScript(off);
  EXPECT_EQ(g_Viewer.m_LookMode, 0);
  const std::string log = Log();
  EXPECT_NE(log.find("Activate Lookmode"), std::string::npos);
  EXPECT_NE(log.find("Deactivate Lookmode"), std::string::npos);
  EXPECT_EQ(log.find("is not built yet"), std::string::npos) << log;

  // FadeOutEndCM and BlackScreen restart the overlay's step time: the next step counts from them.
  ScreenFade = {0.0f, 1000.0f, 1.0f, 0.0f};
  AnimScriptRecord* end = Add("Anim_End", {{"FadeOutEndCM", "700"}});
  g_Tick += 5000;
  RunAnimScript(end);
  // 70 of 700 ms give 0.1. Had the 5000 ms before the command counted, the step would have been
  // capped at 100 ms and given about 0.14.
  Step(70);
  EXPECT_FLOAT_EQ(ScreenFade.value, 0.1f);
  AnimScriptRecord* black = Add("Anim_Black", {{"BlackScreen", "100000"}});
  ScreenFade = {0.0f, 1000.0f, 1.0f, 0.0f};
  g_Tick += 5000;
  RunAnimScript(black);
  // The parameter of 100000 does not slow the fade: two milliseconds are enough to reach full
  // black.
  Step(2);
  EXPECT_EQ(ScreenFade.value, 1.0f) << "one millisecond a unit";
  EXPECT_EQ(ScreenFade.direction, 0.0f);
  g_Viewer.m_ScriptControl = 0;
}

TEST_F(HudSoundTest, WaitButtonHoldsTheSequenceUntilTheClickClearsTheWait) {
  AnimScriptRecord* s = Add("Anim_Wait", {{"SetInfoText", "10", "One/Two/1"}, {"WaitButton"}, {"FadeIn", "400", "0"},
                                          {"Subtitle", "end"}});
  RunAnimScript(s);
  EXPECT_EQ(s->currentLine, 1) << "SetInfoText yields";
  g_Tick += 100;
  RunAnimScript(s);
  EXPECT_EQ(s->currentLine, 2);
  EXPECT_EQ(g_InfoFlags[1], 1);
  // Five steps of 0.2 bring the box to full opacity. The 100 ms added before the second run don't
  // shorten this, because the first step is capped at 100 ms.
  for (int i = 0; i < 5; ++i) Step(100);
  EXPECT_EQ(g_InfoFlags[0], 1) << "the shown box turns the request into the wait";
  RunAnimScript(s);
  EXPECT_EQ(s->currentLine, 2);
  // Clears the wait by hand, as the key handler does when the click is released. The next run then
  // goes through FadeIn to the end.
  g_InfoFlags[0] = 0;
  RunAnimScript(s);
  EXPECT_EQ(s->running, 0);
  EXPECT_EQ(ScreenFade.direction, -1.0f);
}

}  // namespace
