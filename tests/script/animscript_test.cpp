// The sequence executor on sequences written straight into g_AnimScripts, with an injected
// game clock, the sound manager on the dummy driver (read through its instances) and the
// subtitle texts taken from ScreenTexts before any flush: the waits, the time base, the
// subtitle layout, the flow, time and voice commands, and what outside input may not do
// (nesting, unbroken subtitles, numbers out of range, saved line numbers, long fields).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "player/player.h"
#include "script/proptypes.h"
#include "script/script.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "support/testsupport.h"
#include "ui/hud.h"
#include "ui/screenfade.h"
#include "ui/text.h"
#include "ui/ui.h"
#include "world/objmanager.h"

// Loading a sample takes game time in the tests: the wrapper moves the clock on by
// g_SampleLoadMs and, when g_SampleMovesCursor is at least 0, moves the object manager's
// cursor there, as a lookup would.
extern "C" int __real__Z16PlayScriptSamplePKcS0_bS0_Pi(const char*, const char*, bool, const char*, int32_t*);
namespace animscript_test {
// The game clock in milliseconds. Every test counts from 1000000, so a time T in a test stands for
// g_Tick = 1000000 + T.
uint64_t g_Tick = 1000000;
uint64_t g_SampleLoadMs = 0;
int g_SampleMovesCursor = -1;
uint64_t FakeTick() { return g_Tick; }
}  // namespace animscript_test
// Relies on the GNU linker's --wrap: calls to PlayScriptSample land here and the __real_ name
// reaches the genuine function. Both names carry the mangled signature, so a change to that
// function's parameters changes the symbol, and these two declarations must then change with it.
extern "C" int __wrap__Z16PlayScriptSamplePKcS0_bS0_Pi(const char* sample, const char* source, bool loop,
                                                       const char* language, int32_t* owner) {
  using namespace animscript_test;
  // The clock moves before the genuine call, so an executor that reads the time before and after
  // PlaySample sees g_SampleLoadMs pass in between.
  g_Tick += g_SampleLoadMs;
  if (g_SampleMovesCursor >= 0) g_ObjManager.SetCurrent(0, g_SampleMovesCursor);
  return __real__Z16PlayScriptSamplePKcS0_bS0_Pi(sample, source, loop, language, owner);
}

namespace animscript_test {

using Line = std::vector<std::string>;  // command, P1, P2, ...

// Builds a silent mono 16-bit PCM file at 22050 Hz in memory. The RIFF size leaves out its own
// 8-byte header: 100 frames give 200 data bytes and a RIFF size of 236, while 22050 * 5 frames
// give five seconds and 220500 data bytes.
std::string Wav16(int frames) {
  auto u32 = [](uint32_t v) { return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)}; };
  auto u16 = [](uint32_t v) { return std::string{(char)v, (char)(v >> 8)}; };
  std::string fmt = u16(1) + u16(1) + u32(22050) + u32(44100) + u16(2) + u16(16);
  std::string data((size_t)frames * 2, '\0');
  std::string body = "WAVE" + std::string("fmt ") + u32(16) + fmt + "data" + u32((uint32_t)data.size()) + data;
  return "RIFF" + u32((uint32_t)body.size()) + body;
}

// A copy of one queued screen text, kept so that a test can look at it after the queue has been
// emptied.
struct Text {
  std::string text;
  float x, y;
};

// Gives each test its own folders, clock and sound manager, and puts the engine's globals into a
// known state. Tests write a sequence with Add, step it with RunAt, and then look at the record,
// the text queue or the log.
class AnimScriptTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldUserDir = UserDir;
    m_OldWorkDir = WorkDir;
    m_OldMake = g_MakeLogFile;
    UserDir = m_Home.path();
    WorkDir = m_Dir.path();
    g_MakeLogFile = 1;
    // The log is closed once UserDir points at the temporary folder, so that a file still open
    // under the old folder does not take this test's messages.
    LogCloseFile();
    g_Tick = 1000000;
    g_SampleLoadMs = 0;
    g_SampleMovesCursor = -1;
    SysSetTickSource(FakeTick);
    m_OldSound = g_SoundManager;
    g_SoundManager = m_Sound.get();
    // Two samples share one name but differ in length, 220500 data bytes in the language folder
    // against 200 outside it, so the size of the loaded sample tells which file was picked.
    vmtest::WriteFile(m_Dir / "data/sound/English/vo_line.wav", Wav16(22050 * 5));
    vmtest::WriteFile(m_Dir / "data/sound/vo_line.wav", Wav16(100));
    vmtest::WriteFile(m_Dir / "data/sound/Error.wav", Wav16(100));
    snprintf(g_voicesLanguage, sizeof g_voicesLanguage, "English");
    g_subtitle = 1;
    // With a scale of 1 the expected text positions can be written as plain layout coordinates.
    g_UiScaleX = g_UiScaleY = 1.0f;
    g_InfoFlags[0] = g_InfoFlags[1] = 0;
    g_Viewer.m_CutsceneTimeShift = 0;
    g_Viewer.m_ScriptControl = 0;
    g_Viewer.m_HeldObject = nullptr;
    // The order is direction, duration in milliseconds for a full unit, target, value: no fade
    // under way and a clear picture.
    ScreenFade = {0.0f, 1000.0f, 0.0f, 0.0f};
    ScreenTexts.count = 0;
    g_AnimScriptCount = 0;
  }
  void TearDown() override {
    // A playing instance keeps the address of its sequence's voiceInstance. The link is cut while
    // the test's sound manager is still the current one, since the records are global and live on
    // after the test.
    for (int i = 0; i < g_AnimScriptCount; ++i) ForgetSequenceVoice(&g_AnimScripts[i]);
    g_AnimScriptCount = 0;
    g_SoundManager = m_OldSound;
    SysSetTickSource(nullptr);
    g_InfoFlags[0] = g_InfoFlags[1] = 0;
    g_Viewer.m_CutsceneTimeShift = 0;
    g_Viewer.m_ScriptControl = 0;
    g_Viewer.m_HeldObject = nullptr;
    ScreenTexts.count = 0;
    LogCloseFile();
    g_MakeLogFile = m_OldMake;
    UserDir = m_OldUserDir;
    WorkDir = m_OldWorkDir;
  }

  // Appends a sequence with these lines, as the block parser leaves it.
  AnimScriptRecord* Add(const char* name, std::initializer_list<Line> lines) {
    // Records are handed out in call order, so the first Add after g_AnimScriptCount = 0 is index
    // 0. Tests that loop over cases reset the count to use the same record again.
    AnimScriptRecord* s = &g_AnimScripts[g_AnimScriptCount++];
    memset(static_cast<void*>(s), 0, sizeof *s);
    snprintf(s->name, sizeof s->name, "%s", name);
    int i = 0;
    for (const Line& line : lines) {
      snprintf(s->lines[i].command, sizeof s->lines[i].command, "%s", line[0].c_str());
      // Element 0 of a line is the command, so word p goes to params[p - 1]; snprintf cuts a word
      // that is longer than its field.
      for (size_t p = 1; p < line.size(); ++p)
        snprintf(s->lines[i].params[p - 1], kScriptParamSize, "%s", line[p].c_str());
      ++i;
    }
    return s;
  }
  // Moves the clock to ms after the start and runs the sequence once.
  static void RunAt(AnimScriptRecord* s, uint64_t ms) {
    // The clock is set, not advanced, so loading time added during an earlier call does not carry
    // over. After a start with 300 ms of loading the clock reads 1000300, and RunAt(s, 5300) still
    // means exactly 5300 ms after the start.
    g_Tick = 1000000 + ms;
    RunAnimScript(s);
  }
  // The texts queued since the last call.
  static std::vector<Text> TakeTexts() {
    std::vector<Text> texts;
    for (int i = 0; i < ScreenTexts.count; ++i)
      texts.push_back({ScreenTexts.items[i].text, ScreenTexts.items[i].x, ScreenTexts.items[i].y});
    // Nothing flushes the queue in these tests, so it is emptied here; otherwise the next call
    // would count the same texts again.
    ScreenTexts.count = 0;
    return texts;
  }
  std::string Log() { return vmtest::ReadFile(LogFilePath()); }
  // Counts matches that do not overlap. The text searched for must not be empty, because the
  // search moves on by its length.
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
  }
  // Ends a playing instance as the sound manager does when its sample has played out.
  void EndSound(int instance) {
    // Both calls are needed: after StopSound and the following Update, the tests expect the
    // owner's voiceInstance to be -1.
    m_Sound->StopSound(instance);
    m_Sound->Update();
  }

  vmtest::TempDir m_Home, m_Dir;
  std::string m_OldUserDir, m_OldWorkDir;
  uint32_t m_OldMake = 0;
  // A fresh manager for every test, so the first voice started gets instance 0, which the Kill
  // test depends on. Being declared after the folders, it is destroyed before they are.
  std::unique_ptr<cSoundManager> m_Sound = std::make_unique<cSoundManager>();
  cSoundManager* m_OldSound = nullptr;
  vmtest::LevelBuiltForPlayScope m_BuiltForPlay{true};  // a level loaded for play
};

// ---- Time base ----

TEST_F(AnimScriptTest, WaitUntilCountsFromTheStartPlusLoadingTimeAndTheCutsceneOffset) {
  struct Case {
    const char* what;
    uint64_t loadMs;
    int32_t cutsceneShift;
    uint64_t lastWait, firstPass;  // ms after the start
  };
  // The mark is the parameter plus loading time plus the cut-scene offset, and it must be
  // exceeded, not just reached: 5000 + 300 + 200 = 5500 still waits at 5500 and passes at 5501.
  const Case cases[] = {
      {"no loading", 0, 0, 5000, 5001},
      {"300 ms of loading shift the mark", 300, 0, 5300, 5301},
      {"and the player's cut-scene offset", 300, 200, 5500, 5501},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_AnimScriptCount = 0;
    g_SampleLoadMs = c.loadMs;
    g_Viewer.m_CutsceneTimeShift = c.cutsceneShift;
    // Nothing in this test ends the sample, yet WaitUntil passes, so a sample played with
    // Trigger_None does not hold the sequence as one played with NULL does.
    AnimScriptRecord* s = Add("Anim_Time", {{"PlaySample", "vo_line.wav", "Trigger_None"}, {"WaitUntil", "5000"}});
    RunAt(s, 0);
    ASSERT_EQ(s->currentLine, 1);
    EXPECT_EQ(s->accumulatedWait, (int32_t)c.loadMs);
    RunAt(s, c.lastWait);
    EXPECT_EQ(s->currentLine, 1);
    RunAt(s, c.firstPass);
    EXPECT_EQ(s->currentLine, 2) << "WaitUntil advances and ends the call";
    EXPECT_EQ(s->running, 1);
    RunAt(s, c.firstPass + 1);
    EXPECT_EQ(s->running, 0) << "the empty line ends the sequence";
    EXPECT_EQ(s->currentLine, 2);
  }
}

// A negative cut-scene offset can move a mark before the start: it has passed, at once.
TEST_F(AnimScriptTest, AMarkShiftedBeforeTheStartPassesAtOnce) {
  // The marks become 0 - 20 = -20 and 5 - 20 = -15. WaitUntil passes at T = 0 but still ends the
  // call; at T = 1 BlackScreen falls through without taking script control, and WaitButton runs in
  // that same call.
  g_Viewer.m_CutsceneTimeShift = -20;
  AnimScriptRecord* s = Add("Anim_Early", {{"WaitUntil", "0"}, {"BlackScreen", "5"}, {"WaitButton"}});
  RunAt(s, 0);
  EXPECT_EQ(s->currentLine, 1);
  RunAt(s, 1);
  EXPECT_EQ(s->currentLine, 3);
  EXPECT_EQ(g_Viewer.m_ScriptControl, 0);
}

// The parameters are mark, duration, x, y and text. With 700 ms of loading a shifted mark would be
// 1700, so passing at 1001 shows that Text ignores the shift. Text also ends the call: TextBig has
// mark 0 but runs only at 1002.
TEST_F(AnimScriptTest, TextWaitsForItsMarkUnshiftedAndIsCentredForANegativeX) {
  g_SampleLoadMs = 700;
  AnimScriptRecord* s = Add("Anim_Text", {{"PlaySample", "vo_line.wav", "Trigger_None"},
                                          {"Text", "1000", "3000", "-1", "200", "Find the exit"},
                                          {"TextBig", "0", "2500", "40.5", "300", "Big words"}});
  RunAt(s, 0);
  RunAt(s, 1000);
  EXPECT_EQ(s->currentLine, 1) << "not yet past the mark";
  RunAt(s, 1001);
  EXPECT_EQ(s->currentLine, 2) << "the loading time does not shift a Text mark";
  RunAt(s, 1002);
  const std::string log = Log();
  char centred[128];
  // A negative x centres the text: 512 less half its measured width. The expected number is
  // printed with %g from the same measurement, so the test does not depend on the font's actual
  // widths.
  snprintf(centred, sizeof centred, "InfoText 3000 ms: Find the exit\nInfoText at %g 200 font 3\n",
           (double)(512.0f - MeasureText("Find the exit", kFontMenu) * 0.5f));
  EXPECT_NE(log.find(centred), std::string::npos) << log;
  EXPECT_NE(log.find("InfoText 2500 ms: Big words\nInfoText at 40.5 300 font 2\n"), std::string::npos) << log;
}

// One round takes 1002 ms: the wait passes at 1001 and yields, and AnimationLoop runs at the next
// call, whose time becomes the new start. Round 1 thus starts at 1002, passes its wait at 2003 and
// restarts at 2004. The name is matched without regard to case.
TEST_F(AnimScriptTest, AnimationLoopWithItsOwnNameRestartsItsTimeBaseForEver) {
  AnimScriptRecord* s = Add("Anim_Loop", {{"WaitUntil", "1000"}, {"AnimationLoop", "anim_loop"}});
  RunAt(s, 0);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const uint64_t start = (uint64_t)round * 1002;
    RunAt(s, start + 1001);
    ASSERT_EQ(s->currentLine, 1);
    RunAt(s, start + 1002);
    EXPECT_EQ(s->currentLine, 0) << "started over";
    EXPECT_EQ(s->startTime, (int32_t)(1000000 + start + 1002));
    EXPECT_EQ(s->running, 1);
  }
}

// ---- Voices and subtitles ----

TEST_F(AnimScriptTest, AVoiceSampleHoldsTheSequenceInItsFieldUntilItEnds) {
  const int cursor = 7;
  g_ObjManager.m_Objects[3].type = 0;
  g_ObjManager.m_Objects[cursor].type = 0;
  g_ObjManager.SetCurrent(0, 3);
  // The wrapper moves the cursor from 3 to 7 during loading, and the executor has to put it back,
  // or later lines would act on another object.
  g_SampleMovesCursor = cursor;
  AnimScriptRecord* s = Add("Anim_Voice", {{"Subtitle", "Welcome aboard."}, {"PlaySample", "vo_line.wav", "null"},
                                           {"Subtitle", "Said."}});
  RunAt(s, 0);
  EXPECT_EQ(g_ObjManager.GetCurrentIndex(), 3) << "the current object comes back after PlaySample";
  g_ObjManager.m_Objects[3].type = -1;
  g_ObjManager.m_Objects[cursor].type = -1;
  // The link runs both ways: the record holds the instance number, and the instance holds the
  // address of that field, through which it becomes -1 when the sample ends.
  const int voice = s->voiceInstance;
  ASSERT_GE(voice, 0);
  const SoundInstance& in = m_Sound->instances[voice];
  EXPECT_EQ(in.flags, kSoundFlagNoAttenuation);
  EXPECT_EQ(in.ownerSlot1, &s->voiceInstance);
  EXPECT_EQ(m_Sound->samples[in.sample].size, 22050 * 5 * 2) << "the language folder's sample";
  // Each call draws the subtitle exactly once and runs no further line: currentLine already points
  // at the last Subtitle, but that line waits for the voice.
  for (uint64_t t : {16, 2000, 4900}) {
    RunAt(s, t);
    EXPECT_EQ(s->currentLine, 2);
    EXPECT_EQ(TakeTexts().size(), 1u) << "the subtitle is drawn while the voice plays";
  }
  EndSound(voice);
  EXPECT_EQ(s->voiceInstance, -1);
  // With the voice gone, the last Subtitle and the end of the list are handled in one call, so its
  // text is never drawn.
  RunAt(s, 5000);
  EXPECT_EQ(s->running, 0);
  EXPECT_TRUE(TakeTexts().empty());
}

TEST_F(AnimScriptTest, ASubtitleTimerDoesNotOutlastAVoiceThatFollowsIt) {
  // The countdown's wait ends before the next line starts the sample, and running lines
  // empties the subtitle: the text shows for the countdown, the sequence waits for the voice.
  for (uint64_t countdown : {3000, 8000}) {
    SCOPED_TRACE(countdown);
    g_AnimScriptCount = 0;
    AnimScriptRecord* s = Add("Anim_Timer", {{"SubtitleTimer", std::to_string(countdown), "The door is open."},
                                             {"PlaySample", "vo_line.wav", "NULL"}, {"Subtitle", "x"}});
    RunAt(s, 0);
    // The call that runs SubtitleTimer only sets the text and the countdown; drawing begins with
    // the next call. That is why the three calls below give three texts.
    EXPECT_TRUE(TakeTexts().empty());
    RunAt(s, 1000);
    RunAt(s, countdown - 1);
    RunAt(s, countdown);
    EXPECT_EQ(TakeTexts().size(), 3u) << "drawn at every call of the countdown, the one that ends it included";
    EXPECT_EQ(s->subtitleCountdown, 0);
    EXPECT_EQ(s->voiceInstance, -1);
    RunAt(s, countdown + 16);
    ASSERT_GE(s->voiceInstance, 0) << "the sample starts at the next call";
    RunAt(s, countdown + 2000);
    EXPECT_TRUE(TakeTexts().empty()) << "the subtitle went with the countdown";
    EXPECT_EQ(s->currentLine, 2) << "the sequence waits for the voice";
    // The next turn uses the same record again, so the instance has to let go of its voiceInstance
    // field first.
    EndSound(s->voiceInstance);
  }
}

TEST_F(AnimScriptTest, ASubtitleWithoutAWaitShowsNothing) {
  AnimScriptRecord* s = Add("Anim_Quiet", {{"Subtitle", "Nobody hears this."}, {"AnimNote"}});
  RunAt(s, 0);
  RunAt(s, 10);
  EXPECT_TRUE(TakeTexts().empty());
  EXPECT_EQ(Count(Log(), "Unknown!"), 0) << "a word beginning with Anim goes on without a message";
}

TEST_F(AnimScriptTest, SubtitleLinesBreakAtTheLastSpaceAndStackFromTheBottomBand) {
  const std::string x55(55, 'x'), y60(60, 'y');
  const std::string words = "one two three four five six seven eight nine ten eleven twelve thirteen";
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
    std::vector<float> ys;
  };
  // A line holds at most 55 characters and each following line sits 25 lower. In the words case
  // the first 55 characters end after "eleven", so the break falls on the space before it, at
  // index 48. Up to three lines here start at 80; five from there would end at -20, so they start
  // at 105 and end at 5.
  const std::vector<Case> cases = {
      {"one short line", "Hello there", {"Hello there"}, {80}},
      {"55 characters without a space stay one line", x55, {x55}, {80}},
      {"no space after the first character: cut at 55", " " + y60, {" " + y60.substr(0, 54), y60.substr(54)}, {80, 55}},
      {"the last space begins the next line",
       words,
       {"one two three four five six seven eight nine ten", " eleven twelve thirteen"},
       {80, 55}},
      {"three lines", std::string(54, 'a') + " " + std::string(54, 'b') + " " + "c", {}, {80, 55, 30}},
      {"five lines start higher", std::string(275, 'z'), {}, {105, 80, 55, 30, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_AnimScriptCount = 0;
    // The long wait keeps the sequence running without executing further lines. Running lines
    // empties the subtitle, so the test writes its own text only after this first call.
    AnimScriptRecord* s = Add("Anim_Sub", {{"WaitUntil", "100000"}});
    RunAt(s, 0);
    snprintf(s->subtitle, sizeof s->subtitle, "%s", c.text.c_str());
    s->subtitleCountdown = 500;
    RunAt(s, 100);
    const std::vector<Text> texts = TakeTexts();
    ASSERT_EQ(texts.size(), c.ys.size());
    std::string joined;
    for (size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(texts[i].y, c.ys[i]) << i;
      // The centred position is cut to a whole number, so the expectation must truncate in the
      // same way.
      EXPECT_EQ(texts[i].x, (float)(int)(512.0f - MeasureText(texts[i].text.c_str(), kFontNormal) * 0.5f));
      if (!c.lines.empty()) EXPECT_EQ(texts[i].text, c.lines[i]);
      EXPECT_LE(texts[i].text.size(), 55u);
      joined += texts[i].text;
    }
    EXPECT_EQ(joined, c.text) << "nothing is lost at the breaks";
    // The countdown drops by the time since the previous call: 500 - 100 = 400.
    EXPECT_EQ(s->subtitleCountdown, 400);
  }
}

// The setting governs only the drawing. The countdown goes 1000, 400, 0 as it would with subtitles
// on, and the line after it again has to wait for the next call, at 1001.
TEST_F(AnimScriptTest, WithSubtitlesOffTheWaitsAreTheSame) {
  g_subtitle = 0;
  AnimScriptRecord* s = Add("Anim_Off", {{"SubtitleTimer", "1000", "Hidden"}, {"Subtitle", "x"}});
  RunAt(s, 0);
  RunAt(s, 600);
  EXPECT_EQ(s->subtitleCountdown, 400);
  EXPECT_TRUE(TakeTexts().empty());
  RunAt(s, 1000);
  EXPECT_EQ(s->subtitleCountdown, 0);
  EXPECT_EQ(s->currentLine, 1);
  RunAt(s, 1001);
  EXPECT_EQ(s->running, 0);
}

// ---- Flow ----

TEST_F(AnimScriptTest, TwoSequencesOnWaitButtonBothHoldUntilTheFlagsAreCleared) {
  // g_InfoFlags[1] is the request that WaitButton makes, g_InfoFlags[0] the wait once it has been
  // granted. Either one holds every sequence, including one that has not run its first line yet.
  AnimScriptRecord* a = Add("Anim_A", {{"WaitButton"}, {"Subtitle", "a"}});
  AnimScriptRecord* b = Add("Anim_B", {{"WaitButton"}, {"Subtitle", "b"}});
  RunAt(a, 0);
  EXPECT_EQ(g_InfoFlags[1], 1);
  EXPECT_EQ(g_InfoFlags[0], 0);
  RunAt(b, 0);
  EXPECT_EQ(b->currentLine, 0) << "the request flag holds the second sequence before its first line";
  EXPECT_EQ(b->running, 1);
  // Does by hand what the HUD overlay does when it grants a request.
  g_InfoFlags[0] = 1;
  g_InfoFlags[1] = 0;
  RunAt(a, 10);
  EXPECT_EQ(a->currentLine, 1) << "the wait flag holds too";
  g_InfoFlags[0] = 0;
  // With both flags clear, whichever sequence runs first goes on. Here that is b, whose own
  // WaitButton raises the request again, so it must be cleared once more before the two can
  // finish.
  RunAt(b, 20);
  EXPECT_EQ(b->currentLine, 1);
  EXPECT_EQ(g_InfoFlags[1], 1);
  g_InfoFlags[1] = 0;
  RunAt(a, 30);
  RunAt(b, 30);
  EXPECT_EQ(a->running, 0);
  EXPECT_EQ(b->running, 0);
}

TEST_F(AnimScriptTest, OutcomesOfTheCommandsAsATable) {
  static ObjectRecord crate;
  crate.propIndex = 1;
  // The prop table is global, so the name is saved here and put back at the end of the test.
  char oldName[sizeof g_PropTypes[1].Name];
  memcpy(oldName, g_PropTypes[1].Name, sizeof oldName);
  snprintf(g_PropTypes[1].Name, sizeof g_PropTypes[1].Name, "Crate_Small");
  struct Case {
    const char* what;
    Line line;
    const ObjectRecord* held;
    int lineAfter;  // current line after one call at T = 10
    int running;
    const char* logged;
  };
  const Case cases[] = {
      {"MustCarry NULL without a held object waits", {"MustCarry", "NULL"}, nullptr, 0, 1, nullptr},
      {"MustCarry NULL with one goes on", {"MustCarry", "null"}, &crate, 2, 0, nullptr},
      {"MustCarry names the prop without regard to case", {"mustcarry", "CRATE_small"}, &crate, 2, 0, nullptr},
      {"MustCarry of another prop waits", {"MustCarry", "Barrel"}, &crate, 0, 1, nullptr},
      {"WaitUntil waits", {"WaitUntil", "10"}, nullptr, 0, 1, nullptr},
      {"WaitUntil passes and yields", {"WaitUntil", "9"}, nullptr, 1, 1, nullptr},
      {"a mark beyond the int range waits", {"WaitUntil", "99999999999"}, nullptr, 0, 1, nullptr},
      {"a mark before the start has passed", {"WaitUntil", "-1"}, nullptr, 1, 1, nullptr},
      {"BlackScreen to a mark before the start goes on", {"BlackScreen", "-1"}, nullptr, 2, 0, nullptr},
      {"SetInfoText yields", {"SetInfoText", "4.5", "Read this"}, nullptr, 1, 1, "InfoBox 4.5 s: Read this\n"},
      {"a number that is not finite counts as 0", {"SetInfoText", "1e999", "Huge"}, nullptr, 1, 1, "InfoBox 0 s: Huge\n"},
      {"PlayMovie yields", {"PlayMovie", "intro.bik"}, nullptr, 1, 1,
       "/data/Movies/English/intro.bik cannot be played"},
      {"PlayMovie refuses a name that leaves the folder", {"PlayMovie", "../../x.bik"}, nullptr, 1, 1,
       "Anim PlayMovie : ../../x.bik refused\n"},
      {"an unknown word is logged and the sequence goes on", {"Jump", "high"}, nullptr, 2, 0,
       "Script Error! Anim Jump Unknown!\n"},
      {"Animation of a missing sequence is logged", {"Animation", "Anim_Nowhere"}, nullptr, 2, 0,
       "Anim Animation : Can not find Anim_Nowhere in list\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_AnimScriptCount = 0;
    g_Viewer.m_HeldObject = const_cast<ObjectRecord*>(c.held);
    AnimScriptRecord* s = Add("Anim_Case", {c.line, {"Subtitle", "after"}});
    LogCloseFile();
    // Starting from an empty log makes sure that a message found below belongs to this case.
    std::remove(LogFilePath());
    RunAt(s, 0);
    // Only a line that is still waiting gets the second call. A line that yielded at T = 0 stays
    // as it is, since another call would run the Subtitle and blur the difference between yielding
    // and going on. WaitUntil 9 passes at this second call, WaitUntil 10 does not.
    if (s->currentLine == 0) RunAt(s, 10);
    EXPECT_EQ(s->currentLine, c.lineAfter);
    EXPECT_EQ(s->running, c.running);
    if (c.logged) EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
  }
  memcpy(g_PropTypes[1].Name, oldName, sizeof oldName);
}

TEST_F(AnimScriptTest, ScreenFadeCommands) {
  AnimScriptRecord* s = Add("Anim_Fade", {{"BlackScreen", "2000"}, {"FadeOut", "1500", "0.75"}, {"FadeOutEndCM", "700"}});
  g_SampleLoadMs = 0;
  s->accumulatedWait = 0;
  RunAt(s, 0);
  RunAt(s, 1500);
  EXPECT_EQ(s->currentLine, 0);
  EXPECT_EQ(ScreenFade.direction, 1.0f);
  // The duration is the time for a full unit, so 1 ms per unit with a step time 1 ms back makes
  // the very next overlay step cover the whole range.
  EXPECT_EQ(ScreenFade.durationMs, 1.0f);
  EXPECT_EQ(g_FadeStepTime, (int32_t)(1000000 + 1500 - 1)) << "a millisecond back: the next step darkens";
  EXPECT_EQ(g_Viewer.m_ScriptControl, 1);
  RunAt(s, 2001);
  EXPECT_EQ(s->currentLine, 2) << "BlackScreen goes on past its mark, FadeOut yields";
  EXPECT_NE(Log().find("BlackScreen 2000    Totaltime 2001     Delay 0"), std::string::npos);
  EXPECT_EQ(ScreenFade.direction, 1.0f);
  EXPECT_EQ(ScreenFade.durationMs, 1500.0f);
  EXPECT_EQ(ScreenFade.target, 0.75f);
  // Cleared by hand so that the check after the next call shows FadeOutEndCM setting the direction
  // itself, not FadeOut's leftover.
  ScreenFade.direction = 0.0f;
  RunAt(s, 2100);
  EXPECT_EQ(ScreenFade.direction, 1.0f);
  EXPECT_EQ(ScreenFade.durationMs, 700.0f);
  EXPECT_EQ(g_FadeStepTime, (int32_t)(1000000 + 2100));
  EXPECT_EQ(ScreenFade.target, 0.75f) << "FadeOutEndCM leaves the target";
}

TEST_F(AnimScriptTest, TheLevelCommandsContinueInTheSameCall) {
  // None of the first four lines ends the call, not even those whose target is not found, so a
  // single call reaches the countdown with currentLine at 5. The upper-case spelling shows that
  // commands are matched without regard to case.
  AnimScriptRecord* s = Add("Anim_World", {{"SetItemActive", "Door1"}, {"Kill", "Anim_X"}, {"SETITEMACTIVE", "Door2"},
                                           {"NoCMQuit"}, {"SubtitleTimer", "100", "Done"}});
  const uint8_t oldFlag = g_Viewer.m_ScriptFlag;
  RunAt(s, 0);
  EXPECT_EQ(s->currentLine, 5);
  EXPECT_EQ(g_Viewer.m_ScriptFlag, 1);
  g_Viewer.m_ScriptFlag = oldFlag;
  const std::string log = Log();
  EXPECT_EQ(Count(log, "Animation: SetItemActive Door1 not found!"), 1) << log;
  EXPECT_EQ(Count(log, "Kill Anim_X NOT FOUND! or not a Trigger!"), 1) << log;
}

TEST_F(AnimScriptTest, StartsRestartsAndTheLineLimit) {
  AnimScriptRecord* full = Add("Anim_Full", {});
  // All 64 lines are filled, which leaves no empty command to end the sequence.
  for (ScriptLine& line : full->lines) snprintf(line.command, sizeof line.command, "Subtitle");
  AnimScriptRecord* s = Add("Anim_Start", {{"Subtitle", "a"}, {"WaitUntil", "100000"}});
  RunAt(full, 0);
  EXPECT_EQ(full->currentLine, 64);
  EXPECT_EQ(full->running, 1) << "a sequence without an empty line stalls at the limit";
  RunAt(full, 10);
  EXPECT_EQ(full->currentLine, 64);

  // The arguments are the index and the run flag. Two sequences exist, so 2 is the first index
  // past the end.
  RunAnimScriptByIndex(1, 0);
  RunAnimScriptByIndex(2, 1);
  RunAnimScriptByIndex(-1, 1);
  EXPECT_EQ(s->running, 0) << "no run flag or no such index runs nothing";
  g_Tick = 1000000 + 50;
  RunAnimScriptByIndex(1, 1);
  EXPECT_EQ(s->currentLine, 1);
  g_Tick = 1000000 + 80;
  // The sequence is already running with its start at 50; the new start time of 80 shows that the
  // old run was dropped, not continued.
  StartAnimScript(s);
  EXPECT_EQ(s->startTime, 1000000 + 80) << "StartAnimScript starts afresh";
  EXPECT_EQ(s->currentLine, 1);
  EXPECT_NE(SequenceScratchActor(), nullptr);
}

// ---- What outside input may not do ----

TEST_F(AnimScriptTest, NestingStopsAfter32Calls) {
  // A chain of 33 sequences, each starting the next before it waits.
  std::vector<std::string> names;
  // There is one more name than there are sequences: the last sequence names Anim_Chain33, which
  // does not exist and would be looked up only if the depth limit did not hold.
  for (int i = 0; i < 34; ++i) names.push_back("Anim_Chain" + std::to_string(i));
  std::vector<AnimScriptRecord*> chain;
  for (int i = 0; i < 33; ++i) chain.push_back(Add(names[i].c_str(), {{"Animation", names[i + 1]}, {"WaitUntil", "1000"}}));
  // The call from here counts as the first, so chain[31] runs at depth 32 and chain[32] is the one
  // turned away, before it is marked as running.
  RunAt(chain[0], 0);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(chain[i]->running, 1) << i;
  EXPECT_EQ(chain[32]->running, 0) << "the 33rd nested call returns at once";
  EXPECT_EQ(Count(Log(), "Anim Anim_Chain32: sequences nested deeper than 32 calls"), 1) << Log();

  // Naming itself without a wait ends too.
  g_AnimScriptCount = 0;
  AnimScriptRecord* self = Add("Anim_Self", {{"Animation", "Anim_Self"}, {"AnimationLoop", "Anim_Self"}});
  RunAt(self, 100);
  RunAt(self, 200);
  EXPECT_EQ(Count(Log(), "Anim Anim_Self: sequences nested deeper"), 2);
}

TEST_F(AnimScriptTest, KillStopsAVoiceInInstanceZero) {
  AnimScriptRecord* s = Add("Anim_Kill", {{"PlaySample", "vo_line.wav", "NULL"}});
  AnimScriptRecord* idle = Add("Anim_Idle", {{"Subtitle", "x"}});
  RunAt(s, 0);
  // The number 0 is also what a zeroed record holds, so the number alone cannot tell a playing
  // voice from none; the idle sequence below checks that the two are told apart.
  ASSERT_EQ(s->voiceInstance, 0) << "the first instance of a fresh sound manager";
  EXPECT_FALSE(KillSequenceVoice(idle)) << "a parsed, never-run sequence holds 0 but plays nothing";
  EXPECT_TRUE(KillSequenceVoice(s));
  EXPECT_EQ(s->running, 0);
  EXPECT_EQ(s->voiceInstance, -1);
  // The link is cut by the kill itself, before the Update below releases the instance.
  EXPECT_EQ(m_Sound->instances[0].ownerSlot1, nullptr);
  m_Sound->Update();
  EXPECT_EQ(m_Sound->instances[0].sample, -1) << "the sample was stopped";
  EXPECT_FALSE(KillSequenceVoice(s));
}

TEST_F(AnimScriptTest, AForgottenVoiceFieldIsNotWrittenWhenItsSampleEnds) {
  AnimScriptRecord* s = Add("Anim_Forget", {{"PlaySample", "vo_line.wav", "NULL"}});
  RunAt(s, 0);
  const int voice = s->voiceInstance;
  ASSERT_GE(voice, 0);
  // Without this the instance would still hold the field's address and write -1 into it when the
  // sample ends.
  ForgetSequenceVoice(s);
  s->voiceInstance = 123;  // the record reused for another sequence
  EndSound(voice);
  EXPECT_EQ(s->voiceInstance, 123);
}

TEST_F(AnimScriptTest, SavedLineNumbersOutsideTheListEndTheSequence) {
  // Values just outside either end of the accepted range and one far beyond it. 64 itself is
  // accepted, being where a full list stops.
  for (int32_t line : {-1, 65, 1 << 30}) {
    SCOPED_TRACE(line);
    g_AnimScriptCount = 0;
    AnimScriptRecord* s = Add("Anim_Saved", {{"Subtitle", "x"}});
    s->running = 1;
    s->currentLine = line;
    // A zeroed record would name instance 0, so the state of no voice has to be set explicitly.
    s->voiceInstance = -1;
    RunAt(s, 0);
    EXPECT_EQ(s->running, 0);
    // The bad number is left as it was; only the running state changes.
    EXPECT_EQ(s->currentLine, line);
  }
  EXPECT_EQ(Count(Log(), "is outside 0 to 64; the sequence ends"), 3);
}

TEST_F(AnimScriptTest, HostileParametersNeverBreakTheExecutor) {
  const char* const keywords[] = {
      "SpawnPlayer", "Animation", "AnimationLoop", "Text", "TextBig", "WaitButton", "PlayMovie", "WaitUntil",
      "BlackScreen", "Subtitle", "SubtitleTimer", "SetInfoText", "FadeOut", "FadeOutEndCM", "MustCarry",
      "PlaySample", "PlaySampleLoop", "Kill", "SpawnBotGo", "Nonsense"};
  const std::string long63(63, 'w');
  const char* const values[] = {"", "nan", "1e999", "99999999999", "-99999999999", "..\\..\\x.wav", "C:\\x.wav",
                                "/etc/passwd", long63.c_str()};
  for (const char* keyword : keywords)
    for (const char* value : values) {
      SCOPED_TRACE(std::string(keyword) + " " + value);
      g_AnimScriptCount = 0;
      // The WaitButton cases raise the request flag, which would hold the next combination before
      // its first line.
      g_InfoFlags[0] = g_InfoFlags[1] = 0;
      AnimScriptRecord* s = Add("Anim_Hostile", {});
      // A full list whose fields are full to their last byte, no terminator anywhere; the
      // later lines begin with "Anim", so they run without a message.
      memset(static_cast<void*>(s->lines), 'q', sizeof s->lines);
      memset(s->subtitle, 'r', sizeof s->subtitle);
      for (ScriptLine& line : s->lines) memcpy(line.command, "Anim", 4);
      memset(s->lines[0].command, 0, sizeof s->lines[0].command);
      memcpy(s->lines[0].command, keyword, strlen(keyword));
      for (auto& param : s->lines[0].params) {
        // This compares the text, not the pointer. The long value fills the whole field, leaving
        // no terminator, which snprintf could not produce.
        if (value == long63) memset(param, 'w', sizeof param);
        else snprintf(param, sizeof param, "%s", value);
      }
      RunAt(s, 0);
      RunAt(s, 1);
      // Earlier calls may have changed or emptied the subtitle, so it is filled again. A countdown
      // of 1 and a call 1 ms later draw it exactly once.
      memset(s->subtitle, 'r', sizeof s->subtitle);
      s->subtitleCountdown = 1;
      ScreenTexts.count = 0;
      RunAt(s, 2);
      // The division rounds up: 1024 characters without a space at 55 to a line give 18 full lines
      // and a rest, 19 in all.
      EXPECT_EQ(ScreenTexts.count, (1024 + 54) / 55) << "an unterminated subtitle is read to the end of its field";
      ScreenTexts.count = 0;
      // The next combination uses this record again, so a voice still playing must first give up
      // its field.
      if (s->voiceInstance >= 0) EndSound(s->voiceInstance);
      EXPECT_LE(s->currentLine, 64);
    }
}

}  // namespace animscript_test

namespace animscript_test {

// BlackScreen and FadeOutEndCM darken only toward the target already set, stepped by the HUD
// overlay every 32 ms of game time.
class FadeDecisionTest : public AnimScriptTest {
protected:
  // Steps the overlay from ms to until (after the start) in 32 ms turns.
  static void StepOverlay(uint64_t from, uint64_t until) {
    // The end time is included, so a following call has to begin 32 ms after the last step, as 256
    // and then 288 do further down.
    for (uint64_t t = from; t <= until; t += 32) {
      g_Tick = 1000000 + t;
      DrawHudOverlay();
    }
  }
};

TEST_F(FadeDecisionTest, BlackScreenKeepsAClearPictureClearAndHoldsADarkOne) {
  g_FadeStepTime = (int32_t)1000000;
  AnimScriptRecord* clear = Add("Anim_Clear", {{"FadeIn", "600", "0"}, {"BlackScreen", "800"}});
  RunAt(clear, 0);
  StepOverlay(32, 640);
  EXPECT_EQ(ScreenFade.value, 0.0f) << "after FadeIn ... 0 the picture stays clear";
  EXPECT_EQ(clear->currentLine, 1);

  g_AnimScriptCount = 0;
  ScreenFade = {0.0f, 1000.0f, 0.0f, 0.0f};
  AnimScriptRecord* dark = Add("Anim_Dark", {{"FadeOut", "300", "1"}, {"BlackScreen", "800"}, {"NoCMQuit"}});
  RunAt(dark, 0);
  for (uint64_t t = 32; t <= 800; t += 32) {
    g_Tick = 1000000 + t;
    DrawHudOverlay();
    RunAnimScript(dark);
    // 320 is the first overlay step past the 300 ms that FadeOut asked for. From there the picture
    // has to stay black until BlackScreen's mark has passed.
    if (t >= 320) {
      ASSERT_EQ(ScreenFade.value, 1.0f) << t;
    }
    ASSERT_EQ(dark->currentLine, 1) << t;
  }
  RunAt(dark, 801);
  EXPECT_EQ(dark->currentLine, 3) << "past the mark the sequence goes on";
  g_Viewer.m_ScriptFlag = 0;

  // The game's order within a turn (the script, then the overlay on the same clock reading):
  // the picture still goes black.
  g_AnimScriptCount = 0;
  ScreenFade = {0.0f, 1000.0f, 0.0f, 0.0f};
  AnimScriptRecord* frame = Add("Anim_Frame", {{"FadeOut", "300", "1"}, {"BlackScreen", "800"}});
  RunAt(frame, 0);
  // Script and overlay read the same clock here, so a step time set to now would give the overlay
  // no elapsed time. Set 1 ms back, it gives 1 ms at 1 ms per unit, a full step to black.
  for (uint64_t t = 0; t <= 128; t += 32) {
    g_Tick = 1000000 + t;
    RunAnimScript(frame);
    DrawHudOverlay();
  }
  EXPECT_EQ(frame->currentLine, 1);
  EXPECT_EQ(ScreenFade.value, 1.0f);
  g_Viewer.m_ScriptControl = 0;
}

TEST_F(FadeDecisionTest, FadeOutEndCMRunsToTheTargetAlreadySet) {
  g_FadeStepTime = (int32_t)1000000;
  // From 0.2 to 0.8 at 500 ms per unit takes 300 ms. At 256 ms the value is about 0.71; the step
  // at 320 would give 0.84 and is stopped at the target, which also clears the direction.
  ScreenFade = {0.0f, 1000.0f, 0.8f, 0.2f};
  AnimScriptRecord* s = Add("Anim_End", {{"FadeOutEndCM", "500"}});
  RunAt(s, 0);
  StepOverlay(32, 256);
  EXPECT_LT(ScreenFade.value, 0.8f);
  StepOverlay(288, 320);
  EXPECT_EQ(ScreenFade.value, 0.8f) << "about 300 ms for 0.6 at 500 ms per unit";
  EXPECT_EQ(ScreenFade.direction, 0.0f);

  g_AnimScriptCount = 0;
  ScreenFade = {0.0f, 1000.0f, 0.0f, 0.0f};
  AnimScriptRecord* idle = Add("Anim_Idle", {{"FadeOutEndCM", "500"}});
  RunAt(idle, 400);
  StepOverlay(432, 1000);
  EXPECT_EQ(ScreenFade.value, 0.0f) << "with target 0 nothing darkens";
}

// The numbers of the fade and info-box lines are held to what cut-scenes use, one line each, so
// that every fade ends (a WaitButton is granted only when a fade or the box arrives) and the
// box goes away: a duration below 0 (-0 too), beyond a minute, or a target outside 0..1 left
// the fade running for good.
TEST_F(FadeDecisionTest, FadeAndInfoBoxNumbersAreHeldSoEveryFadeEnds) {
  struct Case {
    Line line;
    float startValue;
    float duration, target;  // the fade as the line leaves it (duration only for FadeOutEndCM)
    float boxSeconds;        // SetInfoText: the box's time; else -1
    const char* logged;      // nullptr: nothing held
  };
  // A value in range is kept without a message, both limits included. "-0" is not below 0, so
  // nothing is logged, but the stored duration must still come out as plain 0, which the sign
  // check below tests.
  const Case cases[] = {
      {{"FadeOut", "400", "0.6"}, 0.0f, 400.0f, 0.6f, -1, nullptr},  // the demo's lines
      {{"FadeIn", "600", "0"}, 1.0f, 600.0f, 0.0f, -1, nullptr},
      {{"FadeOut", "0", "1"}, 0.0f, 0.0f, 1.0f, -1, nullptr},
      {{"FadeOut", "60000", "1"}, 0.0f, 60000.0f, 1.0f, -1, nullptr},
      {{"FadeOut", "-300", "1"}, 0.0f, 0.0f, 1.0f, -1, "FadeOut: duration -300 is outside 0 to 60000; held at 0"},
      {{"FadeOut", "-0", "1"}, 0.0f, 0.0f, 1.0f, -1, nullptr},
      {{"FadeOut", "1e30", "1"}, 0.0f, 60000.0f, 1.0f, -1, "FadeOut: duration 1e30 is outside 0 to 60000; held at 60000"},
      {{"FadeOut", "300", "1e30"}, 0.0f, 300.0f, 1.0f, -1, "FadeOut: target 1e30 is outside 0 to 1; held at 1"},
      {{"FadeOut", "300", "-4"}, 0.5f, 300.0f, 0.0f, -1, "FadeOut: target -4 is outside 0 to 1; held at 0"},
      {{"FadeIn", "300", "-1e30"}, 1.0f, 300.0f, 0.0f, -1, "FadeIn: target -1e30 is outside 0 to 1; held at 0"},
      {{"FadeIn", "1e30", "0"}, 1.0f, 60000.0f, 0.0f, -1, "FadeIn: duration 1e30 is outside 0 to 60000; held at 60000"},
      {{"FadeIn", "-5", "0"}, 1.0f, 0.0f, 0.0f, -1, "FadeIn: duration -5 is outside 0 to 60000; held at 0"},
      {{"FadeOutEndCM", "-700"}, 0.2f, 0.0f, 0.8f, -1, "FadeOutEndCM: duration -700 is outside 0 to 60000; held at 0"},
      {{"FadeOutEndCM", "1e38"}, 0.2f, 60000.0f, 0.8f, -1, "FadeOutEndCM: duration 1e38 is outside 0 to 60000"},
      {{"SetInfoText", "8", "Read this"}, 0.0f, 1000.0f, 0.0f, 8.0f, nullptr},
      {{"SetInfoText", "1e30", "Read this"}, 0.0f, 1000.0f, 0.0f, 3600.0f,
       "SetInfoText: time 1e30 is outside 0 to 3600; held at 3600"},
      {{"SetInfoText", "-5", "Read this"}, 0.0f, 1000.0f, 0.0f, 0.0f, "SetInfoText: time -5 is outside 0 to 3600; held at 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line[0] + " " + c.line[1] + (c.line.size() > 2 ? " " + c.line[2] : ""));
    g_AnimScriptCount = 0;
    g_InfoFlags[0] = g_InfoFlags[1] = 0;
    // Removes the box left by an earlier SetInfoText case, whose flags and direction would
    // otherwise mix with this one's.
    SetInfoText("", 0.0f);
    // FadeOutEndCM takes no target of its own, so its cases start with 0.8 already set; the other
    // lines bring their own.
    ScreenFade = {0.0f, 1000.0f, c.line[0] == "FadeOutEndCM" ? 0.8f : 0.0f, c.startValue};
    g_FadeStepTime = (int32_t)1000000;
    LogCloseFile();
    std::remove(LogFilePath());
    AnimScriptRecord* s = Add("Anim_Case", {c.line, {"WaitButton"}});
    RunAt(s, 0);
    const bool box = c.boxSeconds >= 0.0f;
    if (box) {
      EXPECT_EQ(g_InfoBox.displaySeconds, c.boxSeconds);
    } else {
      EXPECT_EQ(ScreenFade.durationMs, c.duration);
      EXPECT_FALSE(std::signbit(ScreenFade.durationMs));
      EXPECT_EQ(ScreenFade.target, c.target);
    }
    const std::string log = Log();
    if (c.logged)
      EXPECT_EQ(Count(log, std::string("Anim_Case ") + c.logged), 1) << log;
    else
      EXPECT_EQ(log.find("is outside"), std::string::npos) << log;
    // The sequence asks for its wait; within a minute and a bit the fade has ended (the value at
    // its target) and the wait is granted.
    if (!box) RunAt(s, 1);
    // The longest fade allowed is 60000 ms for a full unit, so stepping to 61000 is enough to
    // finish each of them.
    StepOverlay(32, 61000);
    EXPECT_EQ(ScreenFade.direction, 0.0f);
    if (!box) {
      EXPECT_EQ(ScreenFade.value, c.target);
      // A darkening fade grants the wait when it arrives (a clearing one leaves that to the box).
      if (c.line[0] != "FadeIn") {
        EXPECT_EQ(g_InfoFlags[0], 1) << "the wait is granted";
      }
    } else {
      // After about 61 s a box of 0 or 8 seconds is on its way out, while one held at 3600 seconds
      // is still showing.
      EXPECT_EQ(g_InfoBox.direction, c.boxSeconds < 61.0f ? -1.0f : 1.0f);
    }
  }
  SetInfoText("", 0.0f);
  g_InfoFlags[0] = g_InfoFlags[1] = 0;
}

}  // namespace animscript_test
