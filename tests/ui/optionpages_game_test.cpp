// The input page in the real game: New Game, Normal, Esc, Options, Input, Set beside Jump, Q,
// Back twice and resume; then Q makes the body leave the floor and Space does not, and the
// preferences written at exit hold Q for Jump. Driven by injected input in a fresh process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "demolevel/demoscript.h"
#include "physics/physics.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "script/scripttables.h"
#include "shell/settings.h"
#include "shell/texttable.h"
#include "shell/input.h"
#include "support/testsupport.h"
#include "ui/menu.h"
#include "ui/optionpages.h"
#include "ui/ui.h"

namespace {

using vmtest::Note;

enum Phase { kMenu, kSettle, kPages, kTrySpace, kTryQ, kQuit };
Phase g_Phase = kMenu;
int g_At = 0;  // the turn the phase began
float g_Floor = 0.0f, g_Peak = 0.0f;

void Key(int turn, int at, int vk) {
  if (turn == at) PlatPushVirtualKey(vk, true);
  if (turn == at + 3) PlatPushVirtualKey(vk, false);
}

void Player(int turn) {
  if (turn > 3000) {
    Note("timeout in phase %d", static_cast<int>(g_Phase));
    vmtest::WriteReport();
    _exit(42);
  }
  vmtest::Click(turn, 3, 500, 280);  // New Game
  vmtest::Click(turn, 9, 500, 320);  // Normal
  const ActorRecord& v = g_Viewer;
  switch (g_Phase) {
    case kMenu:
      if (turn > 20 && g_MenuState == 0 && GetPhysics()->m_ViewerCapsule) g_Phase = kSettle, g_At = turn;
      break;
    case kSettle:
      if (turn - g_At > 60 && v.m_FeetOnGround) g_Phase = kPages, g_At = turn;
      break;
    case kPages: {
      const int t = turn - g_At;
      Key(turn, g_At + 1, 27);                        // Esc: the menu
      vmtest::Click(turn, g_At + 10, 500, 472);        // Options
      vmtest::Click(turn, g_At + 20, 500, 416);        // Input
      vmtest::Click(turn, g_At + 30, 600, 372);        // Set beside Jump
      Key(turn, g_At + 40, 'Q');                       // the key wanted
      if (t == 48) Note("bound %d waiting %d", g_KeyBindings->entry[kBindJump].key, g_WaitingForKey);
      vmtest::Click(turn, g_At + 50, 500, 711);        // Back to the options page
      vmtest::Click(turn, g_At + 60, 500, 491);        // Back to the main page
      Key(turn, g_At + 70, 27);                        // Esc: back to the game
      if (t > 90) {
        Note("resumed %d", g_MenuState == 0 ? 1 : 0);
        g_Phase = kTrySpace, g_At = turn, g_Floor = v.m_Position[1], g_Peak = g_Floor;
      }
      break;
    }
    case kTrySpace:
      Key(turn, g_At + 2, ' ');
      g_Peak = std::max(g_Peak, v.m_Position[1]);
      if (turn - g_At > 40) {
        Note("space rise %.2f", g_Peak - g_Floor);
        g_Phase = kTryQ, g_At = turn, g_Floor = v.m_Position[1], g_Peak = g_Floor;
      }
      break;
    case kTryQ:
      Key(turn, g_At + 2, 'Q');
      g_Peak = std::max(g_Peak, v.m_Position[1]);
      if (turn - g_At > 40) {
        Note("q rise %.2f", g_Peak - g_Floor);
        vmtest::WriteReport();
        PlatPushQuit();
        g_Phase = kQuit;
      }
      break;
    default:
      break;
  }
}

TEST(InputPageInTheGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_INPUTPAGE_REPORT");
  if (!report) GTEST_SKIP() << "started by the test below";
  vmtest::SetReportPath(report);
  vmtest::RunGameWithHook(Player);
}

float Value(const std::string& report, const char* key) {
  const size_t at = report.find(key);
  return at == std::string::npos ? -1.0f : std::strtof(report.c_str() + at + std::string(key).size(), nullptr);
}

TEST(InputPageInTheGame, QBoundToJumpOnTheInputPageJumpsAndIsKeptInThePreferences) {
  vmtest::TempDir home;
  const std::string reportPath = home / "report.txt";
  vmtest::WriteFile(home / "Vellmoor/brakk.prefs", "// Zelkran9 Prefsfile\n");
  const int status = vmtest::RunTestInFreshProcess("InputPageInTheGame.DISABLED_GameProcess", home.path(),
                                                   {"VM_INPUTPAGE_REPORT=" + reportPath});
  const std::string report = vmtest::ReadFile(reportPath);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
  EXPECT_NE(report.find("bound 81 waiting 0"), std::string::npos) << report;
  EXPECT_NE(report.find("resumed 1"), std::string::npos) << report;
  EXPECT_LT(Value(report, "space rise "), 0.3f) << report;
  EXPECT_GT(Value(report, "q rise "), 1.0f) << report;
  const std::string prefs = vmtest::ReadFile(home / "Vellmoor/brakk.prefs");
  EXPECT_NE(prefs.find("Key_Jump 81.000\n"), std::string::npos) << prefs;
}

}  // namespace

// The language page in the real game: from the main page, Options, Language, the text language
// clicked on from English to German; the page is then in German with the restart note, so is
// the main page after Back twice, and a New Game shows the German welcome as its subtitle. The
// preferences written at exit hold the choice.
namespace languagegame {

using vmtest::Note;

bool g_Seen = false;

// The first running sequence's subtitle that starts with text; null when none.
const char* ShownSubtitle(const char* text) {
  for (const AnimScriptRecord& s : g_AnimScripts)
    if (std::strncmp(s.subtitle, text, std::strlen(text)) == 0) return s.subtitle;
  return nullptr;
}

void Player(int turn) {
  if (turn > 3000) {
    Note("timeout");
    vmtest::WriteReport();
    _exit(42);
  }
  vmtest::Click(turn, 3, 500, 472);   // Options
  vmtest::Click(turn, 13, 500, 368);  // Language
  vmtest::Click(turn, 23, 500, 405);  // the text language: English, then German
  if (turn == 33) {
    Note("language page %d changed %d", g_MenuPageDraw == DrawLanguageMenu ? 1 : 0, g_LanguageChanged);
    for (int i = 0; i < g_MenuButtonCount; ++i)
      Note("button %d [%s] at %g", i, g_MenuButtons[i].caption, static_cast<double>(g_MenuButtons[i].y));
    Note("note [%s]", GetText(112));
  }
  vmtest::Click(turn, 35, 500, 610);  // Back, below the note
  vmtest::Click(turn, 45, 500, 491);  // Back to the main page
  if (turn == 55) Note("main page [%s] [%s]", g_MenuButtons[0].caption, g_MenuButtons[4].caption);
  vmtest::Click(turn, 57, 500, 280);  // New Game
  vmtest::Click(turn, 67, 500, 320);  // Normal
  if (turn > 80 && !g_Seen) {
    const char* german = ShownSubtitle(demolevel::kVoiceScripts[1].welcome);
    const char* english = ShownSubtitle(demolevel::kVoiceScripts[0].welcome);
    if (german || english) {
      Note("subtitle [%s] shown %u", german ? german : english, g_subtitle);
      vmtest::WriteReport();
      PlatPushQuit();
      g_Seen = true;
    }
  }
}

TEST(LanguagePageInTheGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_LANGPAGE_REPORT");
  if (!report) GTEST_SKIP() << "started by the test below";
  vmtest::SetReportPath(report);
  vmtest::RunGameWithHook(Player);
}

TEST(LanguagePageInTheGame, GermanTextsOnThePagesWithTheNoteAndInTheNextNewGamesSubtitle) {
  vmtest::TempDir home;
  const std::string reportPath = home / "report.txt";
  vmtest::WriteFile(home / "Vellmoor/brakk.prefs", "// Zelkran9 Prefsfile\ng_subtitle 1.000\n");
  const int status = vmtest::RunTestInFreshProcess("LanguagePageInTheGame.DISABLED_GameProcess", home.path(),
                                                   {"VM_LANGPAGE_REPORT=" + reportPath});
  const std::string report = vmtest::ReadFile(reportPath);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
  auto has = [&](const std::string& line) { return report.find(line + "\n") != std::string::npos; };
  EXPECT_TRUE(has("language page 1 changed 1")) << report;
  EXPECT_TRUE(has("button 1 [Deutsch] at 425")) << report;
  EXPECT_TRUE(has("button 3 [Zur\xFC" "ck] at 630")) << report;
  EXPECT_TRUE(has("note [Untertitel \xE4" "ndern sich beim Neustart der Mission]")) << report;
  EXPECT_TRUE(has("main page [Neues Spiel] [Optionen]")) << report;
  EXPECT_TRUE(has(std::string("subtitle [") + demolevel::kVoiceScripts[1].welcome + "] shown 1")) << report;
  const std::string prefs = vmtest::ReadFile(home / "Vellmoor/brakk.prefs");
  EXPECT_NE(prefs.find("g_subtitleLanguage \"German\""), std::string::npos) << prefs;
}

}  // namespace languagegame
