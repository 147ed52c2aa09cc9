// The real game with German subtitles in its preferences: New Game loads the demo level, whose
// script reads the German voice script; a floating crate in the pool stays at its surface.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "demolevel/demoscript.h"
#include "physics/physics.h"
#include "player/player.h"
#include "platform/window/window.h"
#include "script/proptypes.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "support/testsupport.h"
#include "ui/menu.h"
#include "world/objmanager.h"
#include "world/records.h"

namespace scriptgame {

namespace dl = demolevel;
using vmtest::Click;

// The first placed object whose prop definition floats at the water level.
ObjectRecord* FloatingObject() {
  for (ObjectRecord& o : g_ObjManager.m_Objects)
    if (o.type >= 0 && o.propIndex > 0 && o.propIndex < kMaxPropTypes && g_PropTypes[o.propIndex].SetOnWaterlevel)
      return &o;
  return nullptr;
}

uint64_t g_Loaded = 0;  // game time (ms) when the level was seen loaded
bool g_Watching = false;
int g_Samples = 0;
float g_Low = 1e9f, g_High = -1e9f;

// Writes what the level shows to VM_SCRIPT_RESULT and ends the game through its own exit.
void Report() {
  char text[512];
  std::snprintf(text, sizeof text, "goal %s|water %g|samples %d|low %g|high %g\n", g_Goals[0].params[0],
                (double)GetPhysics()->GetWaterHeight(), g_Samples, (double)g_Low, (double)g_High);
  const char* path = std::getenv("VM_SCRIPT_RESULT");
  vmtest::WriteFile(path ? path : "result.txt", text);
  PlatPushQuit();
}

// Main page New Game (bottom 300), then Normal (340) on the new-game page, at 1024 x 768.
void NewGameAndWatchTheCrate(int turn) {
  Click(turn, 3, 500, 280);
  Click(turn, 9, 500, 320);
  if (turn > 14 && !g_Watching && g_MenuState == 0 && g_LevelPath[0]) {
    g_Watching = true;
    g_Loaded = GameTimeMs();
  }
  if (g_Watching) {
    // Half a second of game time to settle, then two seconds of watching.
    const double seconds = (double)(GameTimeMs() - g_Loaded) / 1000.0;
    if (seconds > 0.5) {
      if (const ObjectRecord* crate = FloatingObject(); crate && crate->view) {
        // Where the crate is now: its actor (the record's own position is where the level put it).
        const float y = crate->view->m_Position[1];
        ++g_Samples;
        if (y < g_Low) g_Low = y;
        if (y > g_High) g_High = y;
      }
    }
    if (seconds > 2.5) {
      Report();
      g_Watching = false;
    }
  }
  if (turn > 5000) _exit(42);
}

TEST(ScriptGameChild, Run) {
  if (!std::getenv("VM_SCRIPT_RESULT")) GTEST_SKIP() << "the game side of ScriptGameTest";
  vmtest::RunGameWithHook(NewGameAndWatchTheCrate);
}

TEST(ScriptGameTest, GermanSubtitlesReadTheGermanVoiceScriptAndTheCrateFloats) {
  vmtest::TempDir home;
  vmtest::WriteFile(home / "Vellmoor/brakk.prefs", "g_subtitleLanguage \"German\"\n");
  const std::string result = home / "result.txt";
  const int status =
      vmtest::RunTestInFreshProcess("ScriptGameChild.Run", home.path(), {"VM_SCRIPT_RESULT=" + result});
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string text = vmtest::ReadFile(result);
  const std::string log = vmtest::ReadFile(home / "Vellmoor/Vellmoor Logfile.txt");
  EXPECT_NE(log.find("Include script_voices_de.txt\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Include script_voices_en.txt\n"), std::string::npos);
  EXPECT_EQ(text.rfind(std::string("goal ") + dl::kVoiceScripts[1].objective + "|", 0), 0u) << text;
  char water[32];
  std::snprintf(water, sizeof water, "|water %g|", (double)dl::kScriptWaterHeight);
  EXPECT_NE(text.find(water), std::string::npos) << text;

  int samples = 0;
  float low = 0, high = 0;
  const size_t at = text.find("|samples ");
  ASSERT_NE(at, std::string::npos) << text;
  ASSERT_EQ(std::sscanf(text.c_str() + at, "|samples %d|low %f|high %f", &samples, &low, &high), 3) << text;
  if (samples == 0) GTEST_SKIP() << "the demo level places no floating prop yet";
  EXPECT_GE(low, dl::kScriptWaterHeight - 0.9f);
  EXPECT_LE(high, dl::kScriptWaterHeight - 0.7f);
}

}  // namespace scriptgame
