// Loading screens drawn while the running game shows a subtitle, in the real game (a fresh
// process, New Game; the level's opening sequence shows its goal as a timed subtitle): a quick
// load (F9), the same with subtitles off, a quick load whose savegame is refused, the
// checkpoint respawn, and the load page's checkpoint, New Game and the mission page from the
// menu. Every text queued when a loading screen of these loads draws is the screen's own
// (nothing of the game it replaces shows over "Loading..."), the quick load's picture below the
// logo is the one drawn with subtitles off, and a refused quick load gives the frame back the
// texts it had queued, so the subtitle is still on the screen when the game goes on. F9 and F5
// held while the checkpoint respawn loads start nothing inside it: one load, each item once,
// the quick save untouched, and a save of the game it leaves loads with each item once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demolevel/demoscript.h"
#include "items/items.h"
#include "physics/physics.h"
#include "platform/files/files.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "script/script.h"
#include "script/scripttables.h"
#include "shell/input.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/testsupport.h"
#include "ui/menu.h"
#include "ui/text.h"
#include "ui/ui.h"

// The loading screen, seen through the linker: the texts queued when it is called, and the
// picture it presented.
extern "C" void __real__Z19UpdateLoadingScreenffPKc(float a, float b, const char* text);

namespace {

namespace dl = demolevel;

constexpr int kVkF5 = 116, kVkF9 = 120, kVkEscape = 27;
constexpr char kSubSave[] = "Sub.vmg";

std::string SaveFile(const char* name) { return ResolvePath(SaveGameDir + "/" + name); }
bool Running() { return g_Physics && g_Physics->m_ViewerCapsule; }
const AnimScriptRecord* LevelStart() { return FindAnimScriptByName(dl::kAnimLevelStart); }
// The opening sequence's goal subtitle is being drawn.
bool SubtitleOn() {
  const AnimScriptRecord* s = LevelStart();
  return s && s->running && s->subtitleCountdown > 0 && s->subtitle[0];
}

std::vector<std::string> Queued() {
  std::vector<std::string> texts;
  for (int i = 0; i < ScreenTexts.count && i < kTextQueueSlots; ++i) texts.emplace_back(ScreenTexts.items[i].text);
  return texts;
}
std::string Joined(const std::vector<std::string>& texts) {
  if (texts.empty()) return "none";
  std::string s;
  for (const std::string& t : texts) s += (s.empty() ? "[" : " | [") + t + "]";
  return s;
}

// What the loading screens of the load under test saw.
bool g_Armed = false;
int g_Screens = 0;
std::vector<std::string> g_Over;
bool g_Captured = false;
uint64_t g_Band = 0;

// FNV-1a over the presented picture's lower quarter: the status text and what is drawn near
// it, away from the spinning logo in the top-right corner.
uint64_t LowerQuarterHash() {
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  if (!GfxCaptureFrame(&rgb, &w, &h) || w <= 0 || h <= 0) return 0;
  uint64_t hash = 1469598103934665603ull;
  for (size_t i = (size_t)w * 3 * (size_t)(h * 3 / 4); i < rgb.size(); ++i) hash = (hash ^ rgb[i]) * 1099511628211ull;
  return hash;
}

enum Kind { kQuick, kQuickNoSubtitles, kRefused, kRespawn, kRespawnKeysHeld, kLoadPage, kMissionPage, kNewGame };
struct Case {
  const char* name;
  Kind kind;
};
const Case kCases[] = {
    {"quick load", kQuick},         {"quick load without subtitles", kQuickNoSubtitles},
    {"refused quick load", kRefused}, {"checkpoint respawn", kRespawn},
    {"checkpoint respawn with F9 and F5 held", kRespawnKeysHeld},
    {"load page", kLoadPage},       {"new game", kNewGame},
    // Last: the mission page's button leaves the menu on that page.
    {"mission page", kMissionPage},
};
constexpr int kCaseCount = sizeof kCases / sizeof kCases[0];
int g_Case = 0;
std::string g_Sub;  // the savegame every case starts from: the goal subtitle just begun
std::string g_QuickWritten;  // the quick save the case starts with
int g_ItemsBefore = 0;
int g_QuickLoads = 0;      // quick loads of the case
bool g_KeysHeld = false;  // F9 and F5 held by the loading screens

int Items() { return g_ItemManager ? (int)g_ItemManager->m_Items.size() : -1; }

// F9 goes through here: the frame's queue before and after the load.
bool RecordingLoadGame(const char* name) {
  ++g_QuickLoads;
  const std::vector<std::string> before = Queued();
  const bool loaded = LoadGame(name);
  const std::vector<std::string> after = Queued();
  vmtest::Note("%s: loaded %d, queued before %s", kCases[g_Case].name, loaded ? 1 : 0, Joined(before).c_str());
  vmtest::Note("%s: queued after %s", kCases[g_Case].name,
               after == before ? "as before" : after.empty() ? "none" : Joined(after).c_str());
  return loaded;
}

enum Stage { kStart, kSetup, kShow, kTrigger, kQuit };
Stage g_Stage = kStart;
int g_StageTurn = 0;
bool g_Started = false;
void Enter(Stage stage, int turn) {
  g_Stage = stage;
  g_StageTurn = turn;
}

void NextCase(int turn) {
  const Case& c = kCases[g_Case];
  vmtest::Note("%s: loading screens %d, over them %s", c.name, g_Screens, Joined(g_Over).c_str());
  if (c.kind == kQuick || c.kind == kQuickNoSubtitles) vmtest::Note("%s: band %016llx", c.name, (unsigned long long)g_Band);
  if (c.kind == kRespawnKeysHeld) {
    vmtest::Note("%s: items before %d after %d, quick save kept %d", c.name, g_ItemsBefore, Items(),
                 vmtest::ReadFile(SaveFile("QuickSave.vmg")) == g_QuickWritten ? 1 : 0);
    const int saved = SaveGame("Held.vmg");
    const bool loaded = LoadGame("Held.vmg");
    vmtest::Note("%s: its save %d loads %d with items %d", c.name, saved, loaded ? 1 : 0, Items());
  }
  g_subtitle = 1;
  if (++g_Case == kCaseCount) {
    vmtest::Note("done");
    Enter(kQuit, turn);
    PlatPushQuit();
    return;
  }
  Enter(kSetup, turn);
}

// Starts the load of the current case at turn at (keys and clicks go on over later turns).
void Trigger(int turn, int at) {
  const Case& c = kCases[g_Case];
  switch (c.kind) {
    case kQuick:
    case kQuickNoSubtitles:
    case kRefused:
      vmtest::Key(turn, at, kVkF9);
      break;
    case kRespawn:
    case kRespawnKeysHeld:
      if (turn == at) {
        g_Viewer.m_Health = -1.0f;
        g_Viewer.m_Dead = 1;
      }
      // The respawn comes a few frames after the death, while the subtitle is still on.
      if (g_Viewer.m_Dead == 2 && g_Viewer.m_RespawnTimer.intervalMs > 100.0f) g_Viewer.m_RespawnTimer.StartInterval(64.0f);
      break;
    case kLoadPage:
      vmtest::Key(turn, at, kVkEscape);
      vmtest::Click(turn, at + 4, 500, 328);   // Load Game
      vmtest::Click(turn, at + 12, 500, 320);  // Checkpoint
      break;
    case kMissionPage:
      vmtest::Key(turn, at, kVkEscape);
      vmtest::Click(turn, at + 4, 500, 376);   // Select Mission
      vmtest::Click(turn, at + 12, 250, 215);  // the first mission
      break;
    case kNewGame:
      vmtest::Key(turn, at, kVkEscape);
      vmtest::Click(turn, at + 4, 500, 280);   // New Game
      vmtest::Click(turn, at + 12, 500, 320);  // Normal
      break;
  }
}

void Hook(int turn) {
  if (turn > 3000) {
    vmtest::Note("timeout");
    _exit(42);
  }
  const int in = turn - g_StageTurn;
  if (g_KeysHeld) {
    g_Keys[kVkF9] = g_Keys[kVkF5] = 0;
    g_KeysHeld = false;
  }
  switch (g_Stage) {
    case kStart:
      vmtest::Click(turn, 3, 500, 280);  // New Game
      vmtest::Click(turn, 9, 500, 320);  // Normal
      if (!g_Started && turn > 20 && g_MenuState == 0 && Running()) {
        g_Started = true;
        g_InputCalls.loadGame = RecordingLoadGame;
      }
      // The welcome's sample ends; the goal subtitle begins.
      if (g_Started && SubtitleOn() && LevelStart()->subtitleCountdown > 2000) {
        vmtest::Note("sub saved %d", SaveGame(kSubSave));
        g_Sub = vmtest::ReadFile(SaveFile(kSubSave));
        Enter(kSetup, turn);
      }
      break;
    case kSetup:
      if (in < 3) break;
      if (!LoadGame(kSubSave)) vmtest::Note("%s: the start did not load", kCases[g_Case].name);
      Enter(kShow, turn);
      break;
    case kShow: {
      if (in < 5) break;
      const Case& c = kCases[g_Case];
      vmtest::Note("%s: subtitle on %d", c.name, SubtitleOn() ? 1 : 0);
      std::string quick = g_Sub;
      if (c.kind == kRefused) {
        // The player's x a NaN: the body is refused after the level has loaded.
        int32_t n = 0;
        std::memcpy(&n, quick.data() + 8, 4);
        const uint32_t quietNan = 0x7fc00000u;
        std::memcpy(&quick[12 + (size_t)n + 8], &quietNan, 4);
      }
      vmtest::WriteFile(SaveFile("QuickSave.vmg"), quick);
      g_QuickWritten = quick;
      g_ItemsBefore = Items();
      g_QuickLoads = 0;
      if (c.kind == kQuickNoSubtitles) g_subtitle = 0;
      g_Screens = 0;
      g_Over.clear();
      g_Captured = false;
      g_Band = 0;
      g_Armed = true;
      Enter(kTrigger, turn);
      Trigger(turn, turn);
      break;
    }
    case kTrigger:
      Trigger(turn, g_StageTurn);
      if (g_Screens > 0 && in > 20 && Running() && g_MenuState == 0 && !g_Viewer.m_Dead) {
        g_Armed = false;
        NextCase(turn);
      } else if (in > 400) {
        g_Armed = false;
        vmtest::Note("%s: no load (menu %d dead %d)", kCases[g_Case].name, g_MenuState, g_Viewer.m_Dead);
        NextCase(turn);
      }
      break;
    case kQuit:
      break;
  }
}

TEST(LoadingScreenGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_LOADINGSCREEN_REPORT");
  if (!report) GTEST_SKIP() << "started by the test below";
  vmtest::SetReportPath(report);
  vmtest::RunGameWithHook(Hook);
}

std::string After(const std::string& r, const std::string& start) {
  const std::string line = vmtest::ReportLineStarting(r, start);
  return line.size() >= start.size() ? line.substr(start.size()) : "(no line)";
}

TEST(LoadingScreenGame, NoTextOfTheReplacedGameShowsOverTheLoadingScreen) {
  const std::string r = vmtest::RunGameForReport("LoadingScreenGame.DISABLED_GameProcess", "VM_LOADINGSCREEN_REPORT");
  EXPECT_NE(r.find("sub saved 1"), std::string::npos) << r;
  EXPECT_EQ(r.find("did not load"), std::string::npos) << r;
  EXPECT_EQ(r.find("no load"), std::string::npos) << r;
  for (const Case& c : kCases) {
    const std::string name = c.name;
    EXPECT_EQ(After(r, name + ": subtitle on "), "1") << r;
    const std::string screens = After(r, name + ": loading screens ");
    EXPECT_NE(screens.rfind("0,", 0), 0u) << name << ": " << screens;
    EXPECT_NE(screens.find(", over them none"), std::string::npos) << name << ": " << screens;
  }
  // The keys held while the checkpoint loaded started no load nor save inside it.
  const std::string held = "checkpoint respawn with F9 and F5 held: ";
  EXPECT_EQ(After(r, held + "loaded "), "(no line)") << r;
  const std::string items = After(r, held + "items before ");
  EXPECT_NE(items.rfind("0 ", 0), 0u) << r;
  EXPECT_EQ(items, items.substr(0, items.find(' ')) + " after " + items.substr(0, items.find(' ')) + ", quick save kept 1") << r;
  EXPECT_EQ(After(r, held + "its save "), "1 loads 1 with items " + items.substr(0, items.find(' '))) << r;
  // The quick load took its savegame; the refused one gave the frame its texts back, the
  // subtitle among them.
  EXPECT_NE(After(r, "quick load: loaded 1, queued before ").find(dl::kVoiceScripts[0].goal), std::string::npos) << r;
  EXPECT_EQ(After(r, "refused quick load: queued after "), "as before") << r;
  const std::string refusedBefore = After(r, "refused quick load: loaded 0, queued before ");
  EXPECT_NE(refusedBefore.find(dl::kVoiceScripts[0].goal), std::string::npos) << r;
  // Below the logo, the quick load's screen is the one drawn without subtitles.
  const std::string band = After(r, "quick load: band ");
  EXPECT_EQ(band.size(), 16u) << r;
  EXPECT_NE(band, "0000000000000000") << r;
  EXPECT_EQ(band, After(r, "quick load without subtitles: band ")) << r;
}

}  // namespace

extern "C" void __wrap__Z19UpdateLoadingScreenffPKc(float a, float b, const char* text) {
  if (g_Armed) {
    ++g_Screens;

    for (const std::string& t : Queued()) g_Over.push_back(t);
  }
  // The first screen of a quick load is read (the cases whose band is compared): it is drawn
  // whole (it clears the frame first), and F9 starts the load before the frame draws anything.
  // The other loads begin inside a frame that has drawn without its pixels already: their first
  // screen would read as not drawn whole, and its band is not compared.
  const Kind kind = kCases[g_Case].kind;
  const bool read = g_Armed && !g_Captured && (kind == kQuick || kind == kQuickNoSubtitles);
  if (read) vmtest::DrawFrames(true);
  // F9 and F5 held through the load: down at every screen (the window's key repeat), so every
  // input step of the load finds them down; let go at the next turn, before the game reads its
  // keys again. (A quick load started inside the load presses them once more, no further.)
  if (g_Armed && kCases[g_Case].kind == kRespawnKeysHeld && g_QuickLoads < 2) {
    g_Keys[kVkF9] = g_Keys[kVkF5] = 1;
    g_KeysHeld = true;
  }
  __real__Z19UpdateLoadingScreenffPKc(a, b, text);
  if (read) {
    g_Captured = true;
    g_Band = LowerQuarterHash();
    vmtest::DrawFrames(false);
  }
}
