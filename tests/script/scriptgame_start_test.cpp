// The real game from New Game on: the level-start sequence speaks its welcome in the voice
// language with the subtitle on screen, the pool's drain trigger lowers the water at the
// script's pace, and the puzzle room's checkpoint saves once per entry and moves the respawn
// point to its trigger.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demolevel/demolevel.h"
#include "demolevel/demoscript.h"
#include "physics/physics.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "support/testsupport.h"
#include "ui/menu.h"

namespace {

namespace dl = demolevel;

enum Phase { kMenu, kSettle, kWatch, kOut, kBackIn, kDone };
Phase g_Phase = kMenu;
uint64_t g_PhaseStart = 0;
std::string g_Run;

void Enter(Phase phase) {
  g_Phase = phase;
  g_PhaseStart = GameTimeMs();
}
uint64_t Elapsed() { return GameTimeMs() - g_PhaseStart; }
void Quit() {
  Enter(kDone);
  PlatPushQuit();
}

// White pixels (every channel 245 or more) of the last presented frame in the bottom centre
// band where subtitles stand: the middle half of the width, 40 to 140 layout rows above the
// bottom of 768. -1 when no frame can be read.
int WhiteInSubtitleBand() {
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  if (!GfxCaptureFrame(&rgb, &w, &h)) return -1;
  const int top = h - 140 * h / 768, bottom = h - 40 * h / 768;
  int count = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = w / 4; x < 3 * w / 4; ++x) {
      const uint8_t* p = &rgb[((size_t)y * w + x) * 3];
      count += p[0] >= 245 && p[1] >= 245 && p[2] >= 245;
    }
  return count;
}

// Whether the sample's PCM bytes stand in the WAV file at data/sound/<folder>/<name>.
bool SampleFrom(const SoundSample& sample, const char* folder) {
  const std::string file = vmtest::ReadFile(vmtest::DataDir() + "/sound/" + folder + "/" + sample.name);
  return sample.data && sample.size > 0 && !file.empty() &&
         memmem(file.data(), file.size(), sample.data, (size_t)sample.size) != nullptr;
}

// ---- The level-start sequence ----

bool g_VoiceSeen = false;
int g_GlyphsWhileSpeaking = -1;
int g_SubtitleTurns = 0;

void WatchLevelStart() {
  AnimScriptRecord* start = FindAnimScriptByName(dl::kAnimLevelStart);
  if (!start) {
    vmtest::Note("no level-start sequence");
    Quit();
    return;
  }
  if (!g_VoiceSeen && g_SoundManager) {
    for (int i = 0; i < kSoundInstanceSlots; ++i) {
      const SoundInstance& in = g_SoundManager->instances[i];
      if (in.sample < 0 || strcasecmp(g_SoundManager->samples[in.sample].name, dl::kScriptWelcomeSample) != 0) continue;
      const SoundSample& sample = g_SoundManager->samples[in.sample];
      g_VoiceSeen = true;
      vmtest::Note("voice after %d ms flags %d held %d english %d german %d", (int)Elapsed(), (int)in.flags,
                   start->voiceInstance == i ? 1 : 0, SampleFrom(sample, "English") ? 1 : 0,
                   SampleFrom(sample, "German") ? 1 : 0);
      break;
    }
  }
  // While the welcome speaks its subtitle is on screen: the frames of two turns have been
  // presented since the sequence set it.
  int language = -1;
  for (int l = 0; l < 2; ++l)
    if (std::strcmp(start->subtitle, dl::kVoiceScripts[l].welcome) == 0) language = l;
  // The frames read below are drawn whole: while the subtitle waits to be read, and at the end.
  vmtest::DrawFrames((g_GlyphsWhileSpeaking < 0 && language >= 0) || Elapsed() > (uint64_t)dl::kScriptTitleMarkMs + 500);
  if (g_GlyphsWhileSpeaking < 0 && language >= 0 && ++g_SubtitleTurns == 3) {
    g_GlyphsWhileSpeaking = WhiteInSubtitleBand();
    vmtest::Note("speaking glyphs %d subtitle language %d", g_GlyphsWhileSpeaking, language);
  }
  // The goal's subtitle ends at the title's mark; the frame after that shows no subtitle.
  if (Elapsed() > (uint64_t)dl::kScriptTitleMarkMs + 700) {
    vmtest::Note("after glyphs %d countdown %d voice %d", WhiteInSubtitleBand(), (int)start->subtitleCountdown,
                 (int)start->voiceInstance);
    Quit();
  }
}

// ---- The pool's drain ----

float g_DrainStartHeight = 0;
uint64_t g_DrainStart = 0;

void WatchDrain() {
  PhysicsThreadClass* physics = GetPhysics();
  const float height = physics->GetWaterHeight();
  if (g_DrainStart == 0) {
    // The first turn the level has left its start: the reference.
    if (height < dl::kScriptWaterHeight) {
      g_DrainStart = GameTimeMs();
      g_DrainStartHeight = height;
    } else if (Elapsed() > 1000) {
      vmtest::Note("water never sank: %g target %g", (double)height, (double)physics->m_WaterTarget);
      Quit();
    }
    return;
  }
  const uint64_t span = GameTimeMs() - g_DrainStart;
  if (span >= 2000) {
    vmtest::Note("rate %.4f target %g", (double)(g_DrainStartHeight - height) * 1000.0 / (double)span,
                 (double)physics->m_WaterTarget);
    Quit();
  }
}

// ---- The checkpoint ----

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}
constexpr const char* kCheckpointSave = "Game saved Checkpoint.vmg\n";
// The level's start saves a checkpoint of its own; the trigger's come after these.
size_t g_StartSaves = 0;
size_t Saves() { return Count(vmtest::ReadFile(UserDir + "/Vellmoor Logfile.txt"), kCheckpointSave); }

void NoteRespawn(const char* when) {
  const float* at = g_Viewer.m_RespawnPos;
  const TriggerRecord* trigger = FindTriggerByName(dl::kCheckpointTrigger);
  vmtest::Note("%s saves %d respawn %d at trigger %d %.2f %.2f %.2f", when, (int)(Saves() - g_StartSaves), at ? 1 : 0,
               at && trigger && at == trigger->centre ? 1 : 0, at ? at[0] : NAN, at ? at[1] : NAN, at ? at[2] : NAN);
}

void Player(int turn) {
  if (turn > 8000) {
    vmtest::Note("timeout in phase %d", (int)g_Phase);
    _exit(42);
  }
  vmtest::Click(turn, 3, 500, 280);  // New Game
  vmtest::Click(turn, 9, 500, 320);  // Normal
  switch (g_Phase) {
    case kMenu:
      if (turn > 20 && g_MenuState == 0 && GetPhysics() && GetPhysics()->m_ViewerCapsule)
        Enter(g_Run == "drain" || g_Run == "checkpoint" ? kSettle : kWatch);
      break;
    case kSettle:
      if (Elapsed() > 500) {
        g_StartSaves = Saves();
        vmtest::Note("start saves %d", (int)g_StartSaves);
        MovePlayerToMarker(g_Run == "drain" ? dl::kPoolDrainTrigger : dl::kCheckpointTrigger);
        Enter(kWatch);
      }
      break;
    case kWatch:
      if (g_Run == "drain") {
        WatchDrain();
      } else if (g_Run == "checkpoint") {
        if (Elapsed() > 2000) {
          NoteRespawn("first");
          // Out of its reach, into the room before it.
          MovePlayerToMarker("Trigger_Room7");
          Enter(kOut);
        }
      } else {
        WatchLevelStart();
      }
      break;
    case kOut:
      if (Elapsed() > 500) {
        MovePlayerToMarker(dl::kCheckpointTrigger);
        Enter(kBackIn);
      }
      break;
    case kBackIn:
      if (Elapsed() > 1000) {
        NoteRespawn("second");
        Quit();
      }
      break;
    case kDone:
      break;
  }
}

TEST(ScriptGameStart, DISABLED_GameProcess) {
  const char* report = getenv("VM_START_REPORT");
  if (!report) GTEST_SKIP() << "started by the tests below";
  const char* run = getenv("VM_START_RUN");
  g_Run = run ? run : "";
  vmtest::SetReportPath(report);
  vmtest::RunGameWithHook(Player);
}

// The index-th number on the report's line after key (words between numbers skipped), NAN
// when missing.
float Value(const std::string& report, const char* key, int index = 0) {
  size_t at = report.find(key);
  if (at == std::string::npos) return NAN;
  at += strlen(key);
  const std::string line = report.substr(at, report.find('\n', at) - at);
  char* p = const_cast<char*>(line.c_str());
  while (*p) {
    char* end = nullptr;
    const float v = std::strtof(p, &end);
    if (end != p && (*end == ' ' || *end == 0)) {
      if (index-- == 0) return v;
      p = end;
    } else {
      while (*p && *p != ' ') ++p;
    }
    while (*p == ' ') ++p;
  }
  return NAN;
}

struct GameRun {
  int status = -1;
  std::string report, log;
};
GameRun RunStartGame(const char* run, const std::string& prefs = "") {
  vmtest::TempDir home;
  vmtest::WriteFile(home / "Vellmoor/brakk.prefs", "// Zelkran9 Prefsfile\ng_MakeLogFile 1.000\n" + prefs);
  const std::string reportPath = home / "report.txt";
  GameRun r;
  r.status = vmtest::RunTestInFreshProcess("ScriptGameStart.DISABLED_GameProcess", home.path(),
                                           {"VM_START_REPORT=" + reportPath, std::string("VM_START_RUN=") + run});
  r.report = vmtest::ReadFile(reportPath);
  r.log = vmtest::ReadFile(home / "Vellmoor/Vellmoor Logfile.txt");
  return r;
}

void ExpectCleanExit(const GameRun& r) {
  ASSERT_TRUE(WIFEXITED(r.status)) << "signal " << (WIFSIGNALED(r.status) ? WTERMSIG(r.status) : 0) << "\n"
                                   << r.report;
  EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.report;
}

TEST(ScriptGameStart, TheWelcomeSpeaksInTheVoiceLanguageWithItsSubtitleOnScreen) {
  struct Case {
    const char* name;
    const char* prefs;
    int language;  // entry of the voice scripts and sound folder: 0 English, 1 German
  };
  const Case cases[] = {
      {"defaults", "", 0},
      {"German", "g_voicesLanguage \"German\"\ng_subtitleLanguage \"German\"\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GameRun r = RunStartGame("welcome", c.prefs);
    ExpectCleanExit(r);
    // Within a second of the level's start, held in the sequence's voice field, unattenuated,
    // loaded from the language's folder.
    EXPECT_LE(Value(r.report, "voice after"), 1000.0f) << r.report;
    EXPECT_EQ(Value(r.report, "voice after", 1), (float)kSoundFlagNoAttenuation) << r.report;
    EXPECT_EQ(Value(r.report, "voice after", 2), 1.0f) << r.report;
    EXPECT_EQ(Value(r.report, "voice after", 3), c.language == 0 ? 1.0f : 0.0f) << r.report;
    EXPECT_EQ(Value(r.report, "voice after", 4), c.language == 1 ? 1.0f : 0.0f) << r.report;
    // Its text in white in the bottom centre while it speaks; none there once the goal's
    // subtitle has run out.
    EXPECT_GT(Value(r.report, "speaking glyphs"), 50.0f) << r.report;
    EXPECT_EQ(Value(r.report, "speaking glyphs", 1), (float)c.language) << r.report;
    EXPECT_EQ(Value(r.report, "after glyphs"), 0.0f) << r.report;
  }
}

TEST(ScriptGameStart, TheDrainTriggerLowersTheWaterHalfAUnitASecondTowardItsHeight) {
  const GameRun r = RunStartGame("drain");
  ExpectCleanExit(r);
  EXPECT_NEAR(Value(r.report, "rate"), 1000.0f / dl::kScriptDrainTime, 0.05f) << r.report;
  EXPECT_FLOAT_EQ(Value(r.report, "rate", 1), dl::kScriptDrainHeight) << r.report;
  EXPECT_NE(r.log.find(std::string("InfoText 15000 ms: ") + dl::kScriptDrainObjective + "\n"), std::string::npos)
      << r.log;
}

TEST(ScriptGameStart, TheCheckpointSavesOncePerEntryAndRespawnsAtItsTrigger) {
  const GameRun r = RunStartGame("checkpoint");
  ExpectCleanExit(r);
  // Two seconds in the trigger: one save; out and in again: a second.
  EXPECT_EQ(Value(r.report, "first saves"), 1.0f) << r.report;
  EXPECT_EQ(Value(r.report, "second saves"), 2.0f) << r.report;
  EXPECT_EQ(Count(r.log, kCheckpointSave), Value(r.report, "start saves") + 2) << r.log;
  const dl::Marker* marker = nullptr;
  for (const dl::Marker& m : dl::kMarkers)
    if (std::strcmp(m.name, dl::kCheckpointTrigger) == 0) marker = &m;
  ASSERT_NE(marker, nullptr);
  for (const char* when : {"first saves", "second saves"}) {
    SCOPED_TRACE(when);
    EXPECT_EQ(Value(r.report, when, 1), 1.0f) << r.report;
    EXPECT_EQ(Value(r.report, when, 2), 1.0f) << r.report;
    EXPECT_NEAR(Value(r.report, when, 3), marker->position.x, 0.01f) << r.report;
    EXPECT_NEAR(Value(r.report, when, 4), marker->position.y, 0.01f) << r.report;
    EXPECT_NEAR(Value(r.report, when, 5), marker->position.z, 0.01f) << r.report;
  }
}

}  // namespace
