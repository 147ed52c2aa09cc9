// Savegames in the real game: the level start's checkpoint, a quick save, loads that reload
// the saved level (even the running one) and choose the mission from the file, and refused
// savegames that leave the running game, or the menu with no game behind it, as they were.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "physics/physics.h"
#include "platform/files/files.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/levelchange.h"
#include "shell/log.h"
#include "shell/startup.h"
#include "support/testsupport.h"
#include "ui/hud.h"
#include "ui/menu.h"
#include "ui/ui.h"
#include "world/records.h"

namespace {

const char kBadText[] = "InfoText 5000 ms: The savegame Quicksave.vmg could not be loaded.\n";

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}
std::string Log() { return vmtest::ReadFile(LogFilePath()); }
// Savegame names match without regard to case.
std::string SaveFile(const char* name) { return ResolvePath(SaveGameDir + "/" + name); }
bool Running() { return g_Physics && g_Physics->m_ViewerCapsule; }

// The quick save with its header's level path replaced.
std::string WithLevelPath(const std::string& save, const std::string& path) {
  int32_t n = 0;
  std::memcpy(&n, save.data() + 8, 4);
  const int32_t m = (int32_t)path.size() + 1;
  std::string out = save.substr(0, 8) + std::string(reinterpret_cast<const char*>(&m), 4) + path + '\0';
  return out + save.substr(12 + (size_t)n);
}

// Loads Quicksave.vmg holding bytes; notes the result, the loads, the refusals, whether a game
// runs, the pause, the missions and the level folder.
void NoteLoad(const char* what, const std::string& bytes) {
  vmtest::WriteFile(SaveFile("Quicksave.vmg"), bytes);
  const size_t loads = Count(Log(), "LoadGameBrakkLevel Done!"), refusals = Count(Log(), kBadText);
  const bool loaded = LoadGame("Quicksave.vmg");
  const std::string log = Log();
  vmtest::Note("%s: loaded %d reloads %d refusals %d running %d paused %d missions %d %d unchanged %d folder %s", what,
               loaded ? 1 : 0, (int)(Count(log, "LoadGameBrakkLevel Done!") - loads), (int)(Count(log, kBadText) - refusals),
               Running() ? 1 : 0, (int)g_Paused, g_currentLevel, g_continueLevel,
               vmtest::ReadFile(SaveFile("Quicksave.vmg")) == bytes ? 1 : 0, g_LevelPath);
}

// The script animations (each slot's scene, clock and subtitles, and the next slot) as text.
std::string ScriptAnims() {
  std::string out = "next " + std::to_string(g_ScriptAnimNext);
  for (int i = 0; i < kScriptAnimSlots; ++i) {
    const ScriptAnimRecord& r = g_ScriptAnims[i];
    if (!r.character.scene && !r.texts[0].text[0]) continue;
    out += " | " + std::to_string(i) + ": scene " + std::to_string(r.character.scene != nullptr) + " meshes " +
           std::to_string(r.character.meshCount) + " time " + std::to_string(r.time) + " finished " +
           std::to_string(r.finished) + " update " + std::to_string(r.lastUpdateMs);
    for (int k = 0; k < kScriptAnimTexts && r.texts[k].duration; ++k)
      out += " [" + std::to_string(r.texts[k].start) + " " + std::to_string(r.texts[k].duration) + " " + r.texts[k].text + "]";
  }
  return out;
}
// The HUD queue, one entry a message.
std::vector<std::string> Hud() {
  std::vector<std::string> out;
  for (int i = 0; i < kHudMessageSlots && g_HudMessages[i].text[0]; ++i)
    out.push_back(std::string(g_HudMessages[i].text) + " @" + std::to_string(g_HudMessages[i].startGameMs) + " for " +
                  std::to_string(g_HudMessages[i].durationMs));
  return out;
}

int g_Step = 0;
uint64_t g_Since = 0;
std::string g_Quick;

void Player(int turn) {
  if (turn > 6000) {
    vmtest::Note("timeout at step %d", g_Step);
    _exit(42);
  }
  if (turn == 1) {
    // From the menu, no game behind it: a savegame whose body is refused leaves the page open.
    vmtest::WriteFile(SaveFile("Quicksave.vmg"), std::string("VMSG\1\0\0\0\46\0\0\0\\data\\leveldata\\mission001_blackouts\\", 49) +
                                                     std::string(1, '\0') + "junk");
    g_MenuActive = 1;
    OnLoadQuicksave(nullptr);
    vmtest::Note("menu refusal: menu %d refusals %d paused %d", g_MenuActive, (int)Count(Log(), kBadText), (int)g_Paused);
    return;
  }
  vmtest::Click(turn, 3, 500, 280);  // New Game
  vmtest::Click(turn, 9, 500, 320);  // Normal
  if (g_Step == 0) {
    if (turn > 20 && g_MenuState == 0 && Running()) {
      g_Step = 1;
      g_Since = GameTimeMs();
    }
    return;
  }
  if (g_Step == 1 && GameTimeMs() - g_Since < 500) return;
  switch (g_Step++) {
    case 1:
      vmtest::Note("checkpoint %d", SavegameExists("Checkpoint.vmg") ? 1 : 0);
      vmtest::Note("quick save %d", SaveGame("QuickSave.vmg"));
      g_Quick = vmtest::ReadFile(SaveFile("QuickSave.vmg"));
      vmtest::Note("header %d", g_Quick.size() >= 12 ? (int)g_Quick[8] : -1);
      break;
    case 2: {
      // Refused while the level's script animations are loaded (a successful load frees them).
      const std::string anims = ScriptAnims();
      std::vector<std::string> hud = Hud();
      int scenes = 0;
      for (const ScriptAnimRecord& r : g_ScriptAnims) scenes += r.character.meshCount > 0 && r.texts[0].text[0];
      NoteLoad("trailing bytes", g_Quick + "x");
      const std::vector<std::string> after = Hud();
      const bool refusalLast = !after.empty() && after.back().find("could not be loaded") != std::string::npos;
      hud.push_back(refusalLast ? after.back() : "");
      vmtest::Note("kept: scenes with subtitles %d hud %d anims same %d hud same %d", scenes > 0, hud.size() > 1,
                   ScriptAnims() == anims ? 1 : 0, after == hud ? 1 : 0);
      if (ScriptAnims() != anims) vmtest::Note("anims before: %s\nanims after: %s", anims.c_str(), ScriptAnims().c_str());
      break;
    }
    case 3:
      NoteLoad("same level", g_Quick);
      break;
    case 4: {
      vmtest::WriteFile(SaveFile("Quicksave.vmg"), g_Quick + "x");
      g_MenuActive = 1;
      OnLoadQuicksave(nullptr);
      vmtest::Note("page refusal: menu %d running %d", g_MenuActive, Running() ? 1 : 0);
      break;
    }
    case 5:
      NoteLoad("lower-case magic", "vmsg" + g_Quick.substr(4));
      break;
    case 6:
      NoteLoad("second mission", WithLevelPath(g_Quick, "\\data\\leveldata\\mission002_inlinev2\\"));
      break;
    case 7:
      vmtest::Note("done");
      PlatPushQuit();
      break;
    default:
      break;
  }
}

TEST(SaveFileGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_SAVEFILE_GAME_REPORT");
  if (!report) GTEST_SKIP() << "started by the test below";
  vmtest::SetReportPath(report);
  vmtest::RunGameWithHook(Player);
}

// The line of the report that begins with key, "" when missing.
std::string Line(const std::string& report, const std::string& key) {
  const size_t at = report.find(key);
  if (at == std::string::npos) return "";
  return report.substr(at, report.find('\n', at) - at);
}

TEST(SaveFileGame, SavesAndLoadsInTheRunningGame) {
  vmtest::TempDir home;
  vmtest::WriteFile(home / "Vellmoor/brakk.prefs", "// Zelkran9 Prefsfile\ng_MakeLogFile 1.000\n");
  const std::string reportPath = home / "report.txt";
  const int status = vmtest::RunTestInFreshProcess("SaveFileGame.DISABLED_GameProcess", home.path(),
                                                   {"VM_SAVEFILE_GAME_REPORT=" + reportPath});
  const std::string r = vmtest::ReadFile(reportPath);
  ASSERT_TRUE(WIFEXITED(status)) << r;
  EXPECT_EQ(WEXITSTATUS(status), 0) << r;
  ASSERT_NE(r.find("done"), std::string::npos) << r;

  // The menu with no game: the half-read level is let go and the page stays.
  EXPECT_EQ(Line(r, "menu refusal"), "menu refusal: menu 1 refusals 1 paused 0") << r;
  EXPECT_EQ(Line(r, "checkpoint"), "checkpoint 1") << r;
  EXPECT_EQ(Line(r, "quick save"), "quick save 1") << r;
  EXPECT_EQ(Line(r, "header"), "header 38") << r;
  // The running level is loaded again; the mission stays the first.
  EXPECT_NE(Line(r, "same level").find("loaded 1 reloads 1 refusals 0 running 1 paused 0 missions 0 0 unchanged 1 folder "),
            std::string::npos)
      << r;
  EXPECT_NE(Line(r, "same level").find("Mission001_Blackouts/"), std::string::npos) << r;
  // A refused body: the running game comes back, its script animations with their subtitles
  // and its HUD queue (the refusal's line added) included; the file stays.
  EXPECT_EQ(Line(r, "kept:"), "kept: scenes with subtitles 1 hud 1 anims same 1 hud same 1") << r;  // each non-empty
  EXPECT_NE(Line(r, "trailing bytes").find("loaded 0 reloads 1 refusals 1 running 1 paused 0 missions 0 0 unchanged 1 folder "),
            std::string::npos)
      << r;
  // The level folder as the running game spelled it (the mission list's separators).
  EXPECT_NE(Line(r, "trailing bytes").find("Mission001_Blackouts"), std::string::npos) << r;
  // With a game behind it the page closes.
  EXPECT_EQ(Line(r, "page refusal"), "page refusal: menu 0 running 1") << r;
  EXPECT_NE(Line(r, "lower-case magic").find("loaded 1 reloads 1 refusals 0"), std::string::npos) << r;
  // A save of the second mission makes it the current and the next.
  EXPECT_NE(Line(r, "second mission").find("loaded 1 reloads 1 refusals 0 running 1 paused 0 missions 1 1 "),
            std::string::npos)
      << r;
  EXPECT_NE(Line(r, "second mission").find("Mission002_InlineV2/"), std::string::npos) << r;
}

}  // namespace
