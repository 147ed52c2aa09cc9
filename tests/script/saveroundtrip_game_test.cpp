// Savegames of the demo level in the real game: a quick save taken with the items in mid-action
// brings every object, item and the player back field by field, and savegames cut short or
// damaged anywhere in the header or at the body's block boundaries are refused with the
// running game as it was.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "demolevel/demoscript.h"
#include "fx/fx.h"
#include "items/itemclasses.h"
#include "items/items.h"
#include "physics/physics.h"
#include "platform/files/files.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "script/itemsettings.h"
#include "script/script.h"
#include "script/scriptfile.h"
#include "script/scripttables.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/startup.h"
#include "support/testsupport.h"
#include "ui/hud.h"
#include "ui/ui.h"
#include "world/geometry.h"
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
  float breath = -1;
  std::vector<std::string> objects;           // prop name and position, slot order
  std::vector<std::vector<float>> positions;  // the same objects' positions
  std::map<std::string, std::string> items;   // name -> record
  std::map<std::string, std::vector<float>> itemPositions;
};

Snapshot Take() {
  Snapshot s;
  std::memcpy(s.player, g_Viewer.m_Position, sizeof s.player);
  s.health = g_Viewer.m_Health;
  if (Running()) s.breath = g_Physics->m_ViewerCapsule->m_Breath;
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
  if (before.breath != after.breath)
    differ("breath " + std::to_string(after.breath) + " was " + std::to_string(before.breath));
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
int g_Turn = 0;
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
    vmtest::MarkProgress();  // hundreds of loads in this one turn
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

// Every turn of a run: the run ends after 8000 turns; New Game on Normal, then step 0 waits
// for the game to run and begins step 1. False until it does.
bool GameStarted(int turn, uint64_t now) {
  if (turn > 8000) {
    vmtest::Note("timeout at step %d", g_Step);
    _exit(42);
  }
  vmtest::Click(turn, 3, 500, 280);  // New Game
  vmtest::Click(turn, 9, 500, 320);  // Normal
  if (g_Step == 0 && turn > 20 && g_MenuState == 0 && Running()) {
    g_Step = 1;
    g_Since = now;
  }
  return g_Step != 0;
}

// Ends the run: its last note, then the game's own quit.
void Finish() {
  g_Step = 4;
  vmtest::Note("done");
  PlatPushQuit();
}

// ---- Savegames of play at its extremes ----

// Runs text as the level script's ItemSettings block.
void RunItemSettings(const std::string& text) {
  FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
  std::vector<char> token((size_t)kScriptTokenBufferSize, 0);
  std::strcpy(token.data(), "ItemSettings");
  ScriptFile script(file);
  ParseItemSettings(token.data(), script);
}

cItem_class* g_Turret = nullptr;
float g_CircleAngle = 0.0f;
float g_LastHeading = 0.0f, g_Turned = 0.0f;  // the gun's heading a turn ago; degrees turned in all

// The player circles the gallery's turret at radius 3 and 9.4 units/s, faster than its gun
// turns, while the hazard hall's laser and the fan run at the extremes a script can give them.
// A savegame taken in the middle of this loads. Then the running game holds values a savegame
// read refuses, and a damaged savegame is loaded: it is refused, and the running game comes
// back whole.
void Extremes(int turn) {
  const uint64_t now = GameTimeMs();
  if (!GameStarted(turn, now)) return;
  switch (g_Step) {
    case 1:
      if (now - g_Since > 1000) {
        RunItemSettings(std::string("SetLaserDamage ") + dl::kScriptLaser + " 3e38\nSetLaserRot " + dl::kScriptLaser +
                        " 2e6 -2e6 0 0.25 0\nSetLaserMove " + dl::kScriptLaser + " 0 3e38 0 1 0\nSetRotation " +
                        dl::kScriptFan + " 3e38 0 0\n}\n");
        ScriptSetRotationRates(dl::kScriptFan, "3e38", "0", "-3e38", "SetRotation");
        g_Turret = FindItemByName("Turret01");
        if (!g_Turret || !g_Turret->m_Object || !g_Turret->m_Object->view) {
          vmtest::Note("no turret");
          Finish();
          break;
        }
        static_cast<cItemTurret_Static*>(g_Turret)->m_AlwaysSeesPlayer = 1;
        g_Step = 2;
        g_Since = now;
      }
      break;
    case 2: {
      g_CircleAngle += 9.4f / 3.0f * (float)vmtest::kTurnMs / 1000.0f;
      const float* t = g_Turret->m_Object->view->m_Position;
      const float at[3] = {t[0] + 3.0f * std::sin(g_CircleAngle), g_Viewer.m_Position[1],
                           t[2] + 3.0f * std::cos(g_CircleAngle)};
      GetPhysics()->m_ViewerCapsule->SetPosition(&g_Viewer, at);
      const float heading = static_cast<cItemTurret_Static*>(g_Turret)->m_Heading;
      g_Turned += std::fabs(AngleDifference(g_LastHeading, heading));
      g_LastHeading = heading;
      if (now - g_Since > 6000) {
        vmtest::Note("heading %.2f turned %s", heading, g_Turned > 720.0f ? "more than two turns" : "less");
        vmtest::Note("saved %d", SaveGame("QuickSave.vmg"));
        g_Quick = vmtest::ReadFile(SaveFile("QuickSave.vmg"));
        g_Step = 3;
        g_Since = now;
      }
      break;
    }
    case 3:
      if (now - g_Since > 500) {
        vmtest::Note("loaded %d", LoadGame("QuickSave.vmg") ? 1 : 0);
        // Values the read refuses, held by the running game.
        if (auto* laser = dynamic_cast<cItemLaser*>(FindItemByName(dl::kScriptLaser))) laser->m_Damage = 3e38f;
        if (auto* fan = dynamic_cast<cItemRotateItem*>(FindItemByName(dl::kScriptFan))) fan->m_RotationRate[1] = 3e38f;
        int32_t n = 0;
        std::memcpy(&n, g_Quick.data() + 8, 4);
        std::string damaged = g_Quick;
        const uint32_t quietNan = 0x7fc00000u;
        std::memcpy(&damaged[12 + (size_t)n + 8], &quietNan, 4);  // the player's x
        vmtest::WriteFile(SaveFile("QuickSave.vmg"), damaged);
        GetPhysics()->Update();
        TurnOnPause();
        const Snapshot before = Take();
        vmtest::Note("damaged loaded %d", LoadGame("QuickSave.vmg") ? 1 : 0);
        NoteDifferences("restored", before, Take(), 0.1f, false);
        auto* laser = dynamic_cast<cItemLaser*>(FindItemByName(dl::kScriptLaser));
        vmtest::Note("laser damage %g", laser ? (double)laser->m_Damage : -1.0);
        Finish();
      }
      break;
    default:
      break;
  }
}

// ---- A round trip of the whole game, record by record ----

// One record of a savegame: its kind and its bytes.
struct Record {
  std::string kind;
  std::string bytes;
};
// A savegame cut into its records, with the numbers it gave items, particle systems and
// object slots, in the order of the things they stand for (so that two savegames of the same
// game pair them up).
struct Split {
  std::vector<Record> records;
  std::vector<int32_t> itemIds, psysIds, handles;
  bool whole = false;  // the records end where the file ends
  // The words that hold item numbers, as record and byte: a load may number the items anew.
  std::set<std::pair<size_t, size_t>> itemWords;
};

int32_t Word(const std::string& b, size_t at) {
  int32_t v = 0;
  if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
  return v;
}

// Cuts the savegame just written (file) along the running game that wrote it.
Split SplitSave(const std::string& file) {
  Split out;
  size_t at = 0;
  auto take = [&](const std::string& kind, size_t n) {
    out.records.push_back({kind, file.substr(std::min(at, file.size()), n)});
    at += n;
  };
  auto item = [&](cItem_class* owned) {
    if (!owned) return;
    take("item " + std::to_string(owned->m_ItemType), ItemRecord(owned).size());
    out.itemIds.push_back(owned->m_Id);
  };
  take("header", 12 + (size_t)Word(file, 8));
  take("difficulty and reserved word", 8);
  take("player", 147);
  take("script counts", 24);
  for (int i = 0; i < g_TriggerCount; ++i) take("trigger", kTriggerImageSize), item(g_Triggers[i].item);
  for (int i = 0; i < g_SpawnCount; ++i) take("spawn", kSpawnImageSize), item(g_Spawns[i].item);
  for (int i = 0; i < g_SpareAnimScriptCount; ++i) take("spare sequence", kAnimScriptImageSize);
  for (int i = 0; i < g_CoverCount; ++i) take("cover", kCoverImageSize);
  for (int i = 0; i < g_AnimScriptCount; ++i) take("sequence", kAnimScriptImageSize), item(g_AnimScripts[i].item);
  for (int i = 0; i < g_IfKilledCount; ++i) take("IfKilled block", kIfKilledImageSize);
  take("music", 4 + (size_t)Word(file, at));
  take("water", 12);
  take("object count", 4);
  const int current = g_ObjManager.GetCurrentIndex();
  for (int i = g_ObjManager.First(); i != -1; i = g_ObjManager.Next()) {
    ObjectRecord* o = g_ObjManager.GetCurrent();
    if (!o->name[0]) continue;
    const size_t name = 4 + (size_t)Word(file, at);
    out.handles.push_back(Word(file, at + name + 24 + 73));
    take("object", name + 24 + 121);
    if (o->HasBody) take("object body", 40);
    item(o->item);
  }
  g_ObjManager.SetCurrent(0, current);
  take("particle count", 4);
  for (ParticleSystemInstance* p : g_ParticleSystems.m_Live) {
    (void)p;
    const size_t name = 4 + (size_t)Word(file, at);
    out.psysIds.push_back(Word(file, at + name));
    take("particle system", name + 52);
  }
  out.whole = at == file.size();
  return out;
}

using Pairs = std::set<std::pair<int32_t, int32_t>>;

// The numbers of x and y at the same places, paired: the same things' numbers in two savegames.
Pairs PairUp(const std::vector<int32_t>& x, const std::vector<int32_t>& y) {
  Pairs pairs;
  for (size_t i = 0; i < x.size() && i < y.size(); ++i) pairs.insert({x[i], y[i]});
  return pairs;
}

// Whether 4 bytes of a and b at at are the same thing: the same float within 4 ulps (normal
// floats only: small integers are denormal floats and must match), or, in a word that holds
// an item number (itemWord), the numbers of the same item.
bool SameWord(const std::string& a, const std::string& b, size_t at, bool itemWord, const Pairs& items) {
  if (at + 4 > a.size()) return false;
  int32_t x, y;
  std::memcpy(&x, a.data() + at, 4);
  std::memcpy(&y, b.data() + at, 4);
  if (itemWord && x != 0 && items.count({x, y})) return true;
  float fx, fy;
  std::memcpy(&fx, &x, 4);
  std::memcpy(&fy, &y, 4);
  const bool normal = std::isnormal(fx) && std::isnormal(fy) && (x < 0) == (y < 0);
  return normal && std::llabs((long long)x - (long long)y) <= 4;
}

constexpr size_t kSequenceVoiceAt = 31020;  // the voice instance in a sequence's record

// Compares the records of two savegames of the same game, b written after a load of a; notes
// each difference ("<what>: same" when none) and the kinds compared. Items may have new
// numbers in b: a word that differs is the same item's number only where b holds an item
// number (b.itemWords), so that a small number that happens to equal an item's is still
// compared as what it is. Particle systems and object slots keep their numbers.
void CompareSaves(const char* what, const Split& a, const Split& b) {
  const Pairs items = PairUp(a.itemIds, b.itemIds);
  int differences = 0;
  auto differ = [&](const std::string& text) {
    if (differences++ < 12) vmtest::Note("%s: %s", what, text.c_str());
  };
  if (a.psysIds != b.psysIds) differ("the particle systems were numbered anew");
  if (a.handles != b.handles) differ("the object slots were numbered anew");
  if (!a.whole || !b.whole) differ("a savegame does not end with its last record");
  if (a.records.size() != b.records.size())
    differ(std::to_string(b.records.size()) + " records were " + std::to_string(a.records.size()));
  std::map<std::string, int> kinds;
  for (size_t r = 0; r < a.records.size() && r < b.records.size(); ++r) {
    const Record &x = a.records[r], &y = b.records[r];
    if (x.kind != y.kind || x.bytes.size() != y.bytes.size()) {
      differ("record " + std::to_string(r) + " " + y.kind + " of " + std::to_string(y.bytes.size()) + " bytes was " +
             x.kind + " of " + std::to_string(x.bytes.size()));
      break;
    }
    ++kinds[x.kind];
    for (size_t at = 0; at < x.bytes.size(); ++at) {
      // A sequence's voice instance is a handle of the sound manager; a load sets it to none.
      if (x.kind == "sequence" && at >= kSequenceVoiceAt && at < kSequenceVoiceAt + 4) continue;
      // A particle system's looping flag tells that it owns a playing loop; no sound is saved,
      // so a load leaves it clear and the system's next update starts its loop again.
      if (x.kind == "particle system" && at == 4 + (size_t)Word(x.bytes, 0) + 24) continue;
      if (x.bytes[at] == y.bytes[at]) continue;
      // The word that holds the byte, from any of the four starts that cover it.
      bool same = false;
      for (size_t back = 0; back < 4 && back <= at && !same; ++back)
        if (SameWord(x.bytes, y.bytes, at - back, b.itemWords.count({r, at - back}) != 0, items)) {
          same = true;
          at = at - back + 3;
        }
      if (!same) {
        std::string words;
        for (size_t back = 0; back < 4 && back <= at; ++back) {
          const int32_t wx = Word(x.bytes, at - back), wy = Word(y.bytes, at - back);
          float fx, fy;
          std::memcpy(&fx, &wx, 4);
          std::memcpy(&fy, &wy, 4);
          char text[120];
          std::snprintf(text, sizeof text, " [%zu] %d/%g then %d/%g", at - back, wx, (double)fx, wy, (double)fy);
          words += text;
        }
        differ(x.kind + " (record " + std::to_string(r) + ") differs at byte " + std::to_string(at) + ":" + words);
        break;
      }
    }
  }
  for (const auto& [kind, count] : kinds) vmtest::Note("%s kind %s x%d", what, kind.c_str(), count);
  if (differences == 0) vmtest::Note("%s: same", what);
}

// A small number in the savegame that a load changed into the number its item was given anew
// (the difficulty word of a, made the first renumbered item's number in a and its new number
// in b) must be a difference: only words that hold item numbers may be renumbered.
void CompareASmallNumberChanged(const Split& a, const Split& b) {
  size_t i = 0;
  while (i < a.itemIds.size() && i < b.itemIds.size() && a.itemIds[i] == b.itemIds[i]) ++i;
  if (i == a.itemIds.size() || i == b.itemIds.size() || a.records.size() < 2 || b.records.size() < 2) {
    vmtest::Note("no item renumbered by the load");
    return;
  }
  Split x = a, y = b;
  std::memcpy(&x.records[1].bytes[0], &a.itemIds[i], 4);
  std::memcpy(&y.records[1].bytes[0], &b.itemIds[i], 4);
  CompareSaves("a small number changed", x, y);
}

// The words of split (a savegame of the running game, just written) that hold item numbers: the
// game is saved once more with its item list turned by one, so that every item has another
// number and nothing else changes. Where the two savegames differ by one item's two numbers,
// an item number is held; any other difference is noted.
void FindItemWords(Split* split) {
  std::vector<cItem_class*>& list = GetItemManager()->m_Items;
  if (list.size() < 2) return;
  std::rotate(list.begin(), list.begin() + 1, list.end());
  const int saved = SaveGame("Renumbered.vmg");
  std::rotate(list.begin(), list.end() - 1, list.end());
  if (!saved) vmtest::Note("not saved");
  const Split turned = SplitSave(vmtest::ReadFile(SaveFile("Renumbered.vmg")));
  const Pairs items = PairUp(split->itemIds, turned.itemIds);
  int others = 0;
  if (turned.records.size() != split->records.size()) ++others;
  for (size_t r = 0; r < split->records.size() && r < turned.records.size(); ++r) {
    const std::string &x = split->records[r].bytes, &y = turned.records[r].bytes;
    if (x.size() != y.size()) {
      ++others;
      continue;
    }
    for (size_t at = 0; at + 4 <= x.size(); ++at) {
      const int32_t wx = Word(x, at), wy = Word(y, at);
      if (wx != wy && items.count({wx, wy})) split->itemWords.insert({r, at});
    }
    for (size_t at = 0; at < x.size(); ++at) {
      if (x[at] == y[at]) continue;
      bool inItemWord = false;
      for (size_t back = 0; back < 4 && back <= at && !inItemWord; ++back)
        inItemWord = split->itemWords.count({r, at - back}) != 0;
      if (!inItemWord && others++ < 4)
        vmtest::Note("renumbered: %s (record %zu) differs at byte %zu", split->records[r].kind.c_str(), r, at);
    }
  }
  if (others) vmtest::Note("renumbered: %d differences beyond item numbers", others);
}

// Saves QuickSave.vmg and cuts it along the running game, with the words that hold item numbers.
Split SaveAndSplit(std::string* bytes = nullptr) {
  const int saved = SaveGame("QuickSave.vmg");
  const std::string file = vmtest::ReadFile(SaveFile("QuickSave.vmg"));
  if (bytes) *bytes = file;
  if (!saved) vmtest::Note("not saved");
  Split split = SplitSave(file);
  FindItemWords(&split);
  return split;
}

// What is live when the first savegame is written.
void NoteLive() {
  int bullets = 0;
  for (cItem_class* item : GetItemManager()->m_Items) bullets += item && item->m_ItemType == kItemTypeBullet ? 1 : 0;
  const AnimScriptRecord* start = FindAnimScriptByName("Anim_LevelStart");
  vmtest::Note("live: sequence %d bullets %d held %d", start ? start->running : -1, bullets, g_Viewer.m_HeldObject ? 1 : 0);
  for (const char* name : {dl::kScriptButton, dl::kScriptLiftButton, dl::kScriptTimer, dl::kScriptAntiGrav}) {
    cItem_class* item = FindItemByName(name);
    vmtest::Note("live: %s %d", name, item ? item->m_Active : -1);
  }
  vmtest::Note("live: particle systems %d", (int)g_ParticleSystems.m_Live.size());
}

// The objects named like prop definition index's name that have no item and no body.
int PlainPropDefinition() {
  for (int i = g_ObjManager.First(); i != -1; i = g_ObjManager.Next()) {
    const ObjectRecord* o = g_ObjManager.GetCurrent();
    if (o->name[0] && !o->item && !o->HasBody && o->propIndex > 0 && strncasecmp(o->name, "DYN_", 4) != 0)
      return o->propIndex;
  }
  return -1;
}

void Records(int turn) {
  const uint64_t now = GameTimeMs();
  if (!GameStarted(turn, now)) return;
  switch (g_Step) {
    case 1:
      if (now - g_Since > 300) {
        MovePlayerToMarker("Trigger_Ledge");
        StartItems();
        for (const char* name : {dl::kScriptTimer, dl::kScriptAntiGrav})
          if (cItem_class* item = FindItemByName(name)) item->SetActive(true);
        // Before the turret, beyond the distance it holds its fire in.
        if (auto* turret = dynamic_cast<cItemTurret_Static*>(FindItemByName("Turret01"))) {
          turret->m_AlwaysSeesPlayer = 1;
          if (turret->m_Object && turret->m_Object->view) {
            const float* t = turret->m_Object->view->m_Position;
            const float at[3] = {t[0] + 12.0f, g_Viewer.m_Position[1], t[2]};
            GetPhysics()->m_ViewerCapsule->SetPosition(&g_Viewer, at);
          }
        }
        g_Step = 2;
        g_Since = now;
      }
      break;
    case 2: {
      // The turret's first bullet in flight (or 4 s).
      int bullets = 0;
      for (cItem_class* item : GetItemManager()->m_Items) bullets += item && item->m_ItemType == kItemTypeBullet ? 1 : 0;
      if ((bullets > 0 && now - g_Since > 1000) || now - g_Since > 4000) {
        // The crate in the player's hands.
        for (int i = g_ObjManager.First(); i != -1; i = g_ObjManager.Next())
          if (!std::strcmp(g_ObjManager.GetCurrent()->name, dl::kScriptCrateProp)) g_Viewer.m_HeldObject = g_ObjManager.GetCurrent();
        NoteLive();
        const Split a = SaveAndSplit();
        vmtest::Note("loaded %d", LoadGame("QuickSave.vmg") ? 1 : 0);
        std::string c;
        const Split b = SaveAndSplit(&c);
        CompareSaves("round trip", a, b);
        CompareASmallNumberChanged(a, b);

        // A refused load keeps the running game: a savegame cut in its objects, one cut in its
        // script tables, one with a byte too many; the running game holds a prop whose
        // definition has gone (as a level load places it).
        const int definition = PlainPropDefinition();
        char oldName[sizeof g_PropTypes[0].Name] = {};
        if (definition > 0) {
          std::memcpy(oldName, g_PropTypes[definition].Name, sizeof oldName);
          g_PropTypes[definition].Name[0] = '#';
        }
        vmtest::Note("undefined prop %d", definition > 0 ? 1 : 0);
        const Split before = SaveAndSplit(&c);
        const size_t objects = before.records.size() > 4 ? c.size() / 2 : 0;
        for (const auto& [what, bytes] : std::vector<std::pair<std::string, std::string>>{
                 {"cut in the objects", c.substr(0, objects)},
                 {"cut in the script tables", c.substr(0, 12 + (size_t)Word(c, 8) + 8 + 147 + 24 + 100)},
                 {"a byte too many", c + '\0'}}) {
          vmtest::WriteFile(SaveFile("QuickSave.vmg"), bytes);
          vmtest::Note("%s loaded %d", what.c_str(), LoadGame("QuickSave.vmg") ? 1 : 0);
          CompareSaves(what.c_str(), before, SaveAndSplit());
        }
        // And the savegame of that game loads.
        vmtest::WriteFile(SaveFile("QuickSave.vmg"), c);
        vmtest::Note("undefined prop loaded %d", LoadGame("QuickSave.vmg") ? 1 : 0);
        CompareSaves("undefined prop", before, SaveAndSplit());
        if (definition > 0) std::memcpy(g_PropTypes[definition].Name, oldName, sizeof oldName);
        Finish();
      }
      break;
    }
    default:
      break;
  }
}

const AnimScriptRecord* ControlRoom() { return FindAnimScriptByName(dl::kAnimControlRoom); }
// The control room's sequence between its SetInfoText and its WaitButton: the box is coming
// in, and the wait is still to be asked for.
constexpr int kControlWaitButtonLine = 4;

void Player(int turn) {
  const uint64_t now = GameTimeMs();
  if (!GameStarted(turn, now)) return;
  switch (g_Step) {
    case 1:
      if (now - g_Since > 1000) {
        MovePlayerToMarker("Trigger_Ledge");
        StartItems();
        g_Step = 2;
        g_Since = now;
        g_Turn = turn;
      }
      break;
    case 2:
      // With the hatch's button pressed, the player dives into the pool's deep end.
      if (turn == g_Turn + 3) MovePlayerToMarker("Trigger_Dive");
      if (now - g_Since > 1500) {
        for (const char* name : {dl::kScriptButton, dl::kScriptDoor, dl::kScriptLiftButton, dl::kScriptLift,
                                 dl::kScriptHatchButton, dl::kScriptHatch}) {
          cItem_class* item = FindItemByName(name);
          vmtest::Note("%s active %d", name, item ? item->m_Active : -1);
        }
        // The control room's sequence is started; the savegame is written once its box comes in.
        if (AnimScriptRecord* control = FindAnimScriptByName(dl::kAnimControlRoom)) StartAnimScript(control);
        g_Step = 5;
      }
      break;
    case 5: {
      const AnimScriptRecord* control = ControlRoom();
      if (!control || (control->running && control->currentLine == kControlWaitButtonLine)) {
        vmtest::Note("under water %d breath %s", g_Viewer.m_WaterState == 2 ? 1 : 0,
                     Running() && g_Physics->m_ViewerCapsule->m_Breath < 0.99f ? "spent" : "full");
        vmtest::Note("sequence at its box %d", control && !g_InfoBox.text.empty() && !g_InfoFlags[1] ? 1 : 0);
        vmtest::Note("saved %d", SaveGame("QuickSave.vmg"));
        g_Saved = Take();
        g_Quick = vmtest::ReadFile(SaveFile("QuickSave.vmg"));
        MovePlayerToMarker("Trigger_Room7");
        g_Step = 3;
        g_Since = now;
        g_Turn = turn;
      } else if (now - g_Since > 6000) {
        vmtest::Note("the sequence never reached its box");
        Finish();
      }
      break;
    }
    case 3:
      // Counted in turns: the box's wait stops the game clock.
      if (turn - g_Turn > 47) {
        if (g_Run == "roundtrip") {
          vmtest::Note("loaded %d", LoadGame("QuickSave.vmg") ? 1 : 0);
          NoteDifferences("round trip", g_Saved, Take(), 0.01f, true);
          g_Step = 6;
          g_Since = now;
          g_Turn = turn;
        } else {
          Hostile();
          Finish();
        }
      }
      break;
    case 6: {
      // The loaded sequence goes on to its end: a wait it asks for is ended by a click.
      const AnimScriptRecord* control = ControlRoom();
      const int in = turn - g_Turn;
      if (g_InfoFlags[0] && in % 6 == 1) PlatPushMouseButton(kPlatMouseLeft, true, 512, 384);
      if (in % 6 == 4) PlatPushMouseButton(kPlatMouseLeft, false, 512, 384);
      if (control && !control->running && !g_Viewer.m_LookMode && !g_InfoFlags[0] && !g_InfoFlags[1]) {
        vmtest::Note("the sequence went on to its end");
        Finish();
      } else if (in > 200) {
        vmtest::Note("the sequence stands at line %d (look %d flags %d %d)", control ? control->currentLine : -1,
                     g_Viewer.m_LookMode, g_InfoFlags[0], g_InfoFlags[1]);
        Finish();
      }
      break;
    }
    default:
      break;
  }
}

TEST(SaveRoundTripGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_ROUNDTRIP_REPORT");
  if (!report) GTEST_SKIP() << "started by the tests below";
  g_Run = getenv("VM_ROUNDTRIP_RUN");
  vmtest::SetReportPath(report);
  vmtest::RunGameWithHook(g_Run == "extremes" ? Extremes : g_Run == "records" ? Records : Player);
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
  // Saved under water, its breath spent, with the control room's sequence at its info box:
  // the breath comes back (above), and the sequence goes on to its end.
  EXPECT_NE(r.find("under water 1 breath spent\n"), std::string::npos) << r;
  EXPECT_NE(r.find("sequence at its box 1\n"), std::string::npos) << r;
  EXPECT_NE(r.find("the sequence went on to its end\n"), std::string::npos) << r;
}

// Savegames taken while the player circles the turret faster than its gun turns, with the
// laser and the fan at the extremes a script gives them, load; a refused savegame brings back
// a running game that holds values the read itself refuses, whole.
TEST(SaveRoundTripGame, SavegamesOfPlayAtItsExtremesLoadAndARefusedOneRestoresTheGame) {
  const std::string r = RunGame("extremes");
  ASSERT_NE(r.find("done"), std::string::npos) << r;
  EXPECT_NE(r.find("turned more than two turns\n"), std::string::npos) << r;
  EXPECT_NE(r.find("saved 1\n"), std::string::npos) << r;
  EXPECT_NE(r.find("loaded 1\n"), std::string::npos) << r;
  EXPECT_NE(r.find("damaged loaded 0\n"), std::string::npos) << r;
  EXPECT_NE(r.find("restored: same\n"), std::string::npos) << r;
  EXPECT_NE(r.find("laser damage 3e+38\n"), std::string::npos) << r;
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

// The demo level played into a state where a sequence runs, the door and the lift move, the
// timer counts, the field is on, the crate is held and the turret's bullets fly: saved, loaded
// and saved again, the two savegames hold the same records (item numbers renumbered, in the
// words that hold item numbers only; floats within a few ulps). Refused loads (cut savegames, a byte too many) leave the running game
// as it was, one that holds a prop without a definition too, and that game's savegame loads.
TEST(SaveRoundTripGame, SaveLoadSaveGivesTheSameRecordsAndARefusedLoadKeepsTheGame) {
  const std::string r = RunGame("records");
  ASSERT_NE(r.find("done"), std::string::npos) << r;
  // What was live at the first save.
  EXPECT_NE(r.find("live: sequence 1 "), std::string::npos) << r;
  EXPECT_EQ(r.find(" bullets 0 "), std::string::npos) << r;
  EXPECT_NE(r.find(" held 1\n"), std::string::npos) << r;
  for (const char* live : {"Button1 1", "LiftButton 1", "Timer01 1", "AntiGrav01 1"})
    EXPECT_NE(r.find(std::string("live: ") + live + "\n"), std::string::npos) << live << "\n" << r;
  EXPECT_EQ(r.find("not saved"), std::string::npos) << r;
  EXPECT_EQ(r.find("renumbered:"), std::string::npos) << r;
  EXPECT_NE(r.find("loaded 1\n"), std::string::npos) << r;
  // The record kinds the round trip compared.
  const struct {
    const char* kind;
    const char* what;
  } covered[] = {
      {"player x1", "the player, the held crate's handle"},
      {"trigger x", "trigger records"},
      {"spawn x", "spawn records"},
      {"sequence x", "sequences, one running"},
      {"music x1", "the music"},
      {"water x1", "the water"},
      {"object x", "world objects"},
      {"object body x", "bodies in motion"},
      {"particle system x", "particle systems"},
      {"item 1 x", "a sliding door"},
      {"item 5 x", "breakables"},
      {"item 11 x", "buttons"},
      {"item 20 x", "the lift (a mover)"},
      {"item 22 x", "the anti-gravity field"},
      {"item 23 x", "the timer"},
      {"item 24 x", "the turret"},
      {"item 25 x", "bullets"},
      {"item 27 x", "the laser"},
      {"item 29 x", "trigger items"},
  };
  for (const auto& c : covered)
    EXPECT_NE(r.find(std::string("round trip kind ") + c.kind), std::string::npos) << c.what << "\n" << r;
  EXPECT_NE(r.find("round trip: same\n"), std::string::npos) << r;
  // The load renumbers items; a small number that happens to change into an item's new number
  // is still seen.
  EXPECT_EQ(r.find("no item renumbered"), std::string::npos) << r;
  EXPECT_NE(r.find("a small number changed: difficulty and reserved word (record 1) differs at byte 0:"),
            std::string::npos)
      << r;
  EXPECT_EQ(r.find("a small number changed: same"), std::string::npos) << r;
  EXPECT_NE(r.find("undefined prop 1\n"), std::string::npos) << r;
  for (const char* refused : {"cut in the objects", "cut in the script tables", "a byte too many"}) {
    EXPECT_NE(r.find(std::string(refused) + " loaded 0\n"), std::string::npos) << refused << "\n" << r;
    EXPECT_NE(r.find(std::string(refused) + ": same\n"), std::string::npos) << refused << "\n" << r;
  }
  EXPECT_NE(r.find("undefined prop loaded 1\n"), std::string::npos) << r;
  EXPECT_NE(r.find("undefined prop: same\n"), std::string::npos) << r;
}

}  // namespace
