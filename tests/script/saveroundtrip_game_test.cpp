// Savegames of the demo level in the real game: a quick save taken with the items in mid-action
// brings every object, item and the player back field by field, and savegames cut short or
// damaged anywhere in the header or at the body's block boundaries are refused with the
// running game as it was.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "demolevel/demoscript.h"
#include "items/items.h"
#include "physics/physics.h"
#include "platform/files/files.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/startup.h"
#include "support/testsupport.h"
#include "ui/ui.h"
#include "world/objmanager.h"

namespace {

namespace dl = demolevel;

std::string SaveFile(const char* name) { return ResolvePath(SaveGameDir + "/" + name); }
bool Running() { return g_Physics && g_Physics->m_ViewerCapsule; }

// The item's own record as it writes it into a savegame.
std::string ItemRecord(cItem_class* item) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&buffer, &size);
  SaveGameBegin(file, 1);
  item->Serialize();
  SaveGameClose();
  std::string bytes(buffer, size);
  free(buffer);
  g_SaveGame.mode = 0;
  return bytes;
}

struct Snapshot {
  float player[3] = {};
  float health = 0;
  std::vector<std::string> objects;           // prop name and position, slot order
  std::vector<std::vector<float>> positions;  // the same objects' positions
  std::map<std::string, std::string> items;   // name -> record
  std::map<std::string, std::vector<float>> itemPositions;
};

Snapshot Take() {
  Snapshot s;
  std::memcpy(s.player, g_Viewer.m_Position, sizeof s.player);
  s.health = g_Viewer.m_Health;
  const int current = g_ObjManager.GetCurrentIndex();
  for (int i = g_ObjManager.First(); i >= 0; i = g_ObjManager.Next()) {
    ObjectRecord* o = g_ObjManager.GetCurrent();
    if (!o->name[0] || !o->view) continue;
    s.objects.push_back(o->name);
    s.positions.push_back({o->view->m_Position[0], o->view->m_Position[1], o->view->m_Position[2]});
  }
  if (current >= 0) g_ObjManager.SetCurrent(0, current);
  if (g_ItemManager)
    for (cItem_class* item : g_ItemManager->m_Items) {
      s.items[item->m_Name] = ItemRecord(item);
      float p[3];
      item->GetPosition(p);
      s.itemPositions[item->m_Name] = {p[0], p[1], p[2]};
    }
  return s;
}

bool Near(const float* a, const float* b, float tolerance) {
  for (int k = 0; k < 3; ++k)
    if (!(std::fabs(a[k] - b[k]) <= tolerance)) return false;
  return true;
}

// Notes every difference of after from before ("same" when none); records are compared byte
// by byte when exact, positions within tolerance.
void NoteDifferences(const char* what, const Snapshot& before, const Snapshot& after, float tolerance, bool exact) {
  int differences = 0;
  auto differ = [&](const std::string& text) {
    if (differences++ < 8) vmtest::Note("%s: %s", what, text.c_str());
  };
  if (!Near(before.player, after.player, tolerance))
    differ("player at " + std::to_string(after.player[0]) + " " + std::to_string(after.player[1]) + " " +
           std::to_string(after.player[2]) + " was " + std::to_string(before.player[0]) + " " +
           std::to_string(before.player[1]) + " " + std::to_string(before.player[2]));
  if (before.health != after.health) differ("health " + std::to_string(after.health));
  if (before.objects != after.objects) differ("objects " + std::to_string(after.objects.size()) + " were " +
                                              std::to_string(before.objects.size()));
  else
    for (size_t i = 0; i < before.objects.size(); ++i) {
      // The crate floating in the pool bobs on the water whenever the physics thread steps
      // (the restored game runs again before the comparison): it is allowed its bobbing.
      const bool floating = before.objects[i].find("Float") != std::string::npos;
      if (!Near(before.positions[i].data(), after.positions[i].data(), floating ? 0.5f : tolerance))
        differ("object " + before.objects[i] + " moved by " +
               std::to_string(after.positions[i][0] - before.positions[i][0]) + " " +
               std::to_string(after.positions[i][1] - before.positions[i][1]) + " " +
               std::to_string(after.positions[i][2] - before.positions[i][2]));
    }
  for (const auto& [name, record] : before.items) {
    const auto found = after.items.find(name);
    if (found == after.items.end()) {
      differ("item " + name + " missing");
      continue;
    }
    if (!Near(before.itemPositions.at(name).data(), after.itemPositions.at(name).data(), tolerance))
      differ("item " + name + " moved");
    if (exact && found->second != record) {
      size_t at = 0;
      while (at < record.size() && at < found->second.size() && record[at] == found->second[at]) ++at;
      differ("item " + name + " record differs at byte " + std::to_string(at) + " of " + std::to_string(record.size()));
    }
  }
  if (after.items.size() != before.items.size()) differ("items " + std::to_string(after.items.size()));
  if (differences == 0) vmtest::Note("%s: same", what);
}

// Puts the items in mid-action: the alcove door opening on its button, the lift on its way up,
// the hatch sliding aside.
// The hatch's button is pressed as the use key does (the player stands beside it); the others,
// out of reach, are switched on.
void StartItems() {
  if (cItem_class* item = FindItemByName(dl::kScriptHatchButton)) GetPhysics()->UseObject(&g_Viewer, item->m_Object);
  for (const char* button : {dl::kScriptButton, dl::kScriptLiftButton})
    if (cItem_class* item = FindItemByName(button)) item->SetActive(true);
}

std::string g_Run;
int g_Step = 0;
uint64_t g_Since = 0;
Snapshot g_Saved;
std::string g_Quick;

void Hostile() {
  // Cuts at every byte of the header and at the body's first blocks (difficulty, reserved
  // word, the player's record) and its last (the particle count), then damaged values.
  int32_t n = 0;
  std::memcpy(&n, g_Quick.data() + 8, 4);
  const size_t body = 12 + (size_t)n;
  std::vector<std::pair<std::string, std::string>> files;
  for (size_t cut = 0; cut < body; ++cut) files.push_back({"cut " + std::to_string(cut), g_Quick.substr(0, cut)});
  for (size_t cut : {body, body + 4, body + 8, body + 8 + 147, g_Quick.size() - 4, g_Quick.size() - 1})
    files.push_back({"cut " + std::to_string(cut), g_Quick.substr(0, cut)});
  if (g_Quick.size() < body + 8 + 147 + 4) {
    vmtest::Note("the body of %zu bytes holds no player", g_Quick.size() - body);
    return;
  }
  std::string nan = g_Quick;
  const uint32_t quietNan = 0x7fc00000u, infinity = 0x7f800000u;
  std::memcpy(&nan[body + 8], &quietNan, 4);  // the player's x
  files.push_back({"nan player", nan});
  std::string inf = g_Quick;
  std::memcpy(&inf[body + 8 + 4], &infinity, 4);  // the player's y
  files.push_back({"inf player", inf});
  files.push_back({"trailing", g_Quick + std::string(3, '\0')});

  int refused = 0;
  for (const auto& [what, bytes] : files) {
    vmtest::WriteFile(SaveFile("QuickSave.vmg"), bytes);
    // The transfer begins with a physics update: the world is brought up to the clock, which
    // then stands still (LoadGame starts it again), so that update moves nothing the
    // comparison would see.
    GetPhysics()->Update();
    TurnOnPause();
    const Snapshot before = Take();
    const bool loaded = LoadGame("QuickSave.vmg");
    const Snapshot after = Take();
    refused += loaded ? 0 : 1;
    if (loaded) vmtest::Note("%s: loaded", what.c_str());
    if (vmtest::ReadFile(SaveFile("QuickSave.vmg")) != bytes) vmtest::Note("%s: file changed", what.c_str());
    if (!Running()) vmtest::Note("%s: no game", what.c_str());
    NoteDifferences(what.c_str(), before, after, 0.1f, false);
  }
  vmtest::Note("refused %d of %d", refused, (int)files.size());
}

void Player(int turn) {
  if (turn > 8000) {
    vmtest::Note("timeout at step %d", g_Step);
    _exit(42);
  }
  vmtest::Click(turn, 3, 500, 280);  // New Game
  vmtest::Click(turn, 9, 500, 320);  // Normal
  const uint64_t now = GameTimeMs();
  switch (g_Step) {
    case 0:
      if (turn > 20 && g_MenuState == 0 && Running()) {
        g_Step = 1;
        g_Since = now;
      }
      break;
    case 1:
      if (now - g_Since > 1000) {
        MovePlayerToMarker("Trigger_Ledge");
        StartItems();
        g_Step = 2;
        g_Since = now;
      }
      break;
    case 2:
      if (now - g_Since > 1500) {
        for (const char* name : {dl::kScriptButton, dl::kScriptDoor, dl::kScriptLiftButton, dl::kScriptLift,
                                 dl::kScriptHatchButton, dl::kScriptHatch}) {
          cItem_class* item = FindItemByName(name);
          vmtest::Note("%s active %d", name, item ? item->m_Active : -1);
        }
        vmtest::Note("saved %d", SaveGame("QuickSave.vmg"));
        g_Saved = Take();
        g_Quick = vmtest::ReadFile(SaveFile("QuickSave.vmg"));
        MovePlayerToMarker("Trigger_Room7");
        g_Step = 3;
        g_Since = now;
      }
      break;
    case 3:
      if (now - g_Since > 1500) {
        if (g_Run == "roundtrip") {
          vmtest::Note("loaded %d", LoadGame("QuickSave.vmg") ? 1 : 0);
          NoteDifferences("round trip", g_Saved, Take(), 0.01f, true);
        } else {
          Hostile();
        }
        g_Step = 4;
        vmtest::Note("done");
        PlatPushQuit();
      }
      break;
    default:
      break;
  }
}

TEST(SaveRoundTripGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_ROUNDTRIP_REPORT");
  if (!report) GTEST_SKIP() << "started by the tests below";
  g_Run = getenv("VM_ROUNDTRIP_RUN");
  vmtest::SetReportPath(report);
  vmtest::RunGameWithHook(Player);
}

std::string RunGame(const char* run) {
  vmtest::TempDir home;
  vmtest::WriteFile(home / "Vellmoor/brakk.prefs", "// Zelkran9 Prefsfile\ng_MakeLogFile 1.000\n");
  const std::string reportPath = home / "report.txt";
  const int status = vmtest::RunTestInFreshProcess("SaveRoundTripGame.DISABLED_GameProcess", home.path(),
                                                   {"VM_ROUNDTRIP_REPORT=" + reportPath, std::string("VM_ROUNDTRIP_RUN=") + run});
  const std::string report = vmtest::ReadFile(reportPath);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
  return report;
}

TEST(SaveRoundTripGame, AQuickSaveInMidActionComesBackFieldByField) {
  const std::string r = RunGame("roundtrip");
  ASSERT_NE(r.find("done"), std::string::npos) << r;
  for (const char* held : {"Button1 active 1\n", "LiftButton active 1\n", "HatchButton active 1\n"})
    EXPECT_NE(r.find(held), std::string::npos) << r;
  EXPECT_NE(r.find("saved 1\n"), std::string::npos) << r;
  EXPECT_NE(r.find("loaded 1\n"), std::string::npos) << r;
  EXPECT_NE(r.find("round trip: same\n"), std::string::npos) << r;
}

TEST(SaveRoundTripGame, DamagedSavegamesAreRefusedWithTheGameAsItWas) {
  const std::string r = RunGame("hostile");
  ASSERT_NE(r.find("done"), std::string::npos) << r;
  EXPECT_EQ(r.find(": loaded"), std::string::npos) << r;
  EXPECT_EQ(r.find("file changed"), std::string::npos) << r;
  EXPECT_EQ(r.find("no game"), std::string::npos) << r;
  // Every case refused and noted once as unchanged.
  size_t same = 0;
  for (size_t at = r.find(": same\n"); at != std::string::npos; at = r.find(": same\n", at + 1)) ++same;
  const size_t slash = r.find("refused ");
  ASSERT_NE(slash, std::string::npos) << r;
  int refused = 0, total = -1;
  std::sscanf(r.c_str() + slash, "refused %d of %d", &refused, &total);
  EXPECT_EQ(refused, total) << r;
  EXPECT_GT(total, 50) << r;
  EXPECT_EQ((int)same, total) << r;
}

}  // namespace
