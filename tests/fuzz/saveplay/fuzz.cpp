// A savegame played in the running demo level (data/LevelData/Mission001_Blackouts): the input
// changes the game saved at start (its header is kept), and the result is loaded through the
// game's own load. The input is a run of changes, each a 4-byte little-endian place in the
// savegame's body (taken modulo the body's size), a length byte and that many bytes that
// replace the body's there (cut at its end); a place with its top bit set ends the body there
// instead (modulo its size plus one) and takes no bytes. So a change of a few bytes of a
// savegame of a megabyte is a small input, and the whole input an edit of a real savegame. A body that loads is played for a few frames with the player standing, saved and
// loaded again: every savegame the game writes must load, and no actor's position, velocity or
// health may be anything but a finite number (the run aborts otherwise). Then the game saved at
// start is loaded again, so every input starts from the same game.
//
// The level is loaded once: the load's reload of the running level (the savegame's level is
// always this one) is served by clearing what a level load clears of the game's moving side and
// making the level's own markers, sounds and physics world again (see ReloadRunningLevel); the
// rooms, textures and models stay as they are. At start the process checks that a game loaded
// that way saves the same bytes as one loaded after a full reload.
//
// After its frames of play, no particle system or item may be in a state play cannot end: a
// timer that should fall (a particle system's emission timer above 0 or repeat wait, an item's
// toggle times, a moving item's wait at an end, a started level timer's time, a knocked-out
// drone's time) and did not move in the last frame.
//
// Run with VM_SAVEPLAY_MAKE_CORPUS=<folder> it writes its kept inputs there and ends: no change
// (the game saved at start), and per kind of block (each item type, the player, its body, the
// other actors, the world objects' bodies, each particle system file), for each checked field
// of the first block of that kind on its own, two inputs that set it to the low and to the
// high end of the range the savegame reader gives it (<kind>-<field>-low, -high), so that no
// field's end hides another's.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "fuzzkit.h"
#include "fx/fx.h"
#include "items/items.h"
#include "physics/physics.h"
#include "platform/files/files.h"
#include "platform/system/log.h"
#include "platform/system/system.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/objupdate.h"
#include "shell/paths.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "ui/ui.h"
#include "world/dynamiclights.h"
#include "world/levelload.h"
#include "world/objmanager.h"
#include "world/scenefiles.h"

// The linker's names for the real level load, the real checked read of floats and the real
// transfer of a text (the target links with --wrap for each).
extern "C" int __real__Z15LoadLevelByNamePKci(const char* path, int skipDynamic);
extern "C" bool __real__Z22SaveGameTransferFloatsPfiffPKc(float* field, int count, float low, float high, const char* what);
extern "C" int __real__Z22SaveGameTransferStringPcm(char* buffer, size_t size);

namespace {

constexpr int kFrameMs = 20;
constexpr int kFrames = 8;
uint64_t s_Now = 1000000;
uint64_t Clock() { return s_Now; }

std::string s_LevelFile;     // the demo level's level.brk, as the savegame's header names it
bool s_LevelLoaded = false;  // the demo level is loaded: its reloads are served in place
std::string s_Header;        // the header of the game saved at start
std::vector<uint8_t> s_Start;  // the game saved at start, whole

// The game saved at start with the input's changes (see the top of the file).
std::string Changed(const uint8_t* data, size_t size) {
  std::string body(s_Start.begin() + (long)s_Header.size(), s_Start.end());
  for (size_t at = 0; at + 5 <= size;) {
    uint32_t place = 0;
    std::memcpy(&place, data + at, 4);
    const size_t n = data[at + 4];
    at += 5;
    if (place & 0x80000000u) {
      body.resize((place & 0x7FFFFFFFu) % (body.size() + 1));
      continue;
    }
    if (body.empty()) break;
    const size_t where = place % body.size();
    const size_t take = std::min({n, size - at, body.size() - where});
    body.replace(where, take, (const char*)data + at, take);
    at += n;
  }
  return s_Header + body;
}

std::string FolderOf(const std::string& file) { return file.substr(0, file.find_last_of("/\\") + 1); }

// The running level again, as a load with skipDynamic set leaves it: no objects, items,
// particle systems, effects, decals, script animations, HUD messages; the markers' items and
// script tables, the ambient sounds and the lights from the level's scene files; a new physics
// world of the level's rooms with the player's body; the glove drained.
void ReloadRunningLevel() {
  const std::string folder = FolderOf(s_LevelFile);
  ClearHudMessages();
  g_ScriptFlag = 0;
  g_SpawnIndex[0] = g_SpawnIndex[1] = g_SpawnIndex[2] = 0;
  ClearShotTrails();
  GetPhysics()->Shutdown();
  FreeScriptAnims(0);
  ClearDecals();
  GetItemManager()->DeleteAllItems();
  g_ObjManager.RemoveObject(-1, 0);
  DeleteAllParticleSystems(&g_ParticleSystems);
  DeleteAllParticleSystems(&g_WeaponParticleSystems);
  GetFxManager()->DeleteAll();
  ClearDynamicLights();
  if (g_SoundManager) g_SoundManager->StopAll();
  LoadSpawnScene((folder + "SpawnPoints.lws").c_str());
  LoadSoundScene((folder + "sounds.lws").c_str(), nullptr);
  LoadLightScene((folder + "lights.lws").c_str());
  GetPhysics()->InitWorld();
  SetInfoText("", 0);
  LoadFirstPersonSleeve();
  PhysicsThreadClass* physics = GetPhysics();
  if (physics->m_ViewerCapsule && physics->m_ViewerCapsule->m_Sleeve) {
    physics->m_ViewerCapsule->m_Sleeve->m_GoDrain = 1.0f;
    physics->m_ViewerCapsule->m_Sleeve->m_GoEnabled = 0;
  }
  StartScreenFade(-1.0f, 1.0f, 0.0f);
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> bytes;
  ReadFileBytes(path, &bytes);
  return bytes;
}

[[noreturn]] void Fail(const char* format, const char* what) {
  // The log's last lines about savegames say why a load refused.
  LogCloseFile();
  std::vector<uint8_t> log;
  ReadFileBytes(LogFilePath(), &log);
  std::vector<std::string> lines;
  std::string line;
  for (uint8_t c : log) {
    if (c != '\n') {
      line += (char)c;
      continue;
    }
    if (line.find("avegame") != std::string::npos) lines.push_back(line);
    line.clear();
  }
  for (size_t i = lines.size() > 8 ? lines.size() - 8 : 0; i < lines.size(); ++i)
    std::fprintf(stderr, "saveplay: log: %s\n", lines[i].c_str());
  std::fprintf(stderr, "saveplay: ");
  std::fprintf(stderr, format, what);
  std::fprintf(stderr, "\n");
  std::abort();
}

// Every actor's place, velocity and health, and the bodies' velocities, are finite numbers.
void CheckActors(const char* when) {
  auto finite = [](const float* v, int n) {
    for (int i = 0; i < n; ++i)
      if (!std::isfinite(v[i])) return false;
    return true;
  };
  auto check = [&](const ActorRecord* a, const char* name) {
    if (!finite(a->m_Position, 3) || !finite(a->m_Velocity, 3) || !std::isfinite(a->m_Health)) {
      std::fprintf(stderr, "saveplay: %s: %s at (%g %g %g) moving (%g %g %g) health %g\n", when, name,
                   (double)a->m_Position[0], (double)a->m_Position[1], (double)a->m_Position[2],
                   (double)a->m_Velocity[0], (double)a->m_Velocity[1], (double)a->m_Velocity[2], (double)a->m_Health);
      std::abort();
    }
  };
  check(&g_Viewer, "the player");
  PhysicsThreadClass* physics = GetPhysics();
  for (int i = 0; i < kMaxObjects; ++i) {
    ObjectRecord* o = g_ObjManager.Record(i);
    if (!o || o->type < 0 || !o->view) continue;
    check(o->view, o->name);
    if (o->HasBody) {
      float linear[3] = {}, angular[3] = {};
      physics->GetBodyLinearVelocity(linear, o);
      physics->GetBodyAngularVelocity(angular, o);
      if (!finite(linear, 3) || !finite(angular, 3)) Fail("%s: a body's velocity is not a number", o->name);
    }
  }
}

// The timers of one particle system and its children that should fall, with the tick its
// listed system (which updates its children) last ran at.
struct PsysTimers {
  const ParticleSystemInstance* system;
  uint32_t tick;
  float timer, wait;
};
void NotePsys(const ParticleSystemInstance* s, uint32_t tick, std::vector<PsysTimers>* out) {
  out->push_back({s, tick, s->m_EmitTimer, s->m_RepeatWait});
  for (const ParticleSystemInstance* child : s->m_Children) NotePsys(child, tick, out);
}
std::vector<PsysTimers> NoteAllPsys() {
  std::vector<PsysTimers> out;
  for (ParticleSystemManager* m : {&g_ParticleSystems, &g_WeaponParticleSystems})
    for (const ParticleSystemInstance* s : m->m_Live) NotePsys(s, s->m_LastTick, &out);
  return out;
}
// An item's timers that should fall or grow: the toggle times run, a moving item's wait at an
// end, a started level timer's time left, a knocked-out drone's time to come round.
struct ItemTimers {
  const cItem_class* item;
  float toggleOn, toggleOff, countdown;
  bool counting;  // the countdown runs in the item's next update
};
std::vector<ItemTimers> NoteAllItems() {
  std::vector<ItemTimers> out;
  for (const cItem_class* item : GetItemManager()->m_Items) {
    if (!item) continue;
    ItemTimers t{item, item->m_ToggleOnElapsed, item->m_ToggleOffElapsed, 0.0f, false};
    if (const auto* mover = dynamic_cast<const cItemMoveItem*>(item)) {
      t.countdown = mover->m_WaitLeft;
      t.counting = !mover->m_Advancing && mover->m_WaitLeft > 0.0f;
    } else if (const auto* timer = dynamic_cast<const cItemTimer*>(item)) {
      t.countdown = timer->m_TimeLeft;
      t.counting = timer->m_Started && timer->m_TimeLeft > 0.0f;
    } else if (const auto* drone = dynamic_cast<const cItemDrone*>(item)) {
      t.countdown = drone->m_KnockOutTime;
      // A dead drone (one of its frame's ends) runs no update.
      const bool dead = drone->m_Object && drone->m_Object->view && drone->m_Object->view->m_Dead;
      t.counting = drone->m_KnockedOut && drone->m_KnockOutTime > 0.0f && !dead;
    }
    out.push_back(t);
  }
  return out;
}

// The countdown ItemTimers notes of an item, as it is now; none (not a number) where it was
// left for good in the last frame (a moving item that set off, a drone that died).
float CountdownOf(const cItem_class* item) {
  const float none = std::nanf("");
  if (const auto* mover = dynamic_cast<const cItemMoveItem*>(item)) return mover->m_Advancing ? none : mover->m_WaitLeft;
  if (const auto* timer = dynamic_cast<const cItemTimer*>(item)) return timer->m_TimeLeft;
  if (const auto* drone = dynamic_cast<const cItemDrone*>(item)) {
    const bool dead = drone->m_Object && drone->m_Object->view && drone->m_Object->view->m_Dead;
    return dead ? none : drone->m_KnockOutTime;
  }
  return none;
}

// Every particle system within the ranges play keeps it in (timers and wait of at most an
// hour, a removal countdown of 0..5), and every timer noted before the last frame that should
// have fallen in it moved.
void CheckTimersFall(const std::vector<PsysTimers>& psysBefore, const std::vector<ItemTimers>& itemsBefore) {
  const std::vector<PsysTimers> psysAfter = NoteAllPsys();
  for (const PsysTimers& a : psysAfter) {
    const ParticleSystemInstance* s = a.system;
    if (!(s->m_EmitTimer <= 3600.0f) || !(s->m_RepeatWait <= 3600.0f) || s->m_RemoveCountdown < 0 ||
        s->m_RemoveCountdown > kRemoveCountdownStart)
      Fail("%s: a particle system's timer, wait or countdown is beyond what play gives", s->m_Name.c_str());
    for (const PsysTimers& b : psysBefore) {
      if (b.system != s || b.tick == a.tick) continue;
      if ((b.timer > 0.0f && s->m_EmitTimer == b.timer) || (b.wait > 0.001f && s->m_RepeatWait == b.wait))
        Fail("%s: a particle system's timer did not fall", s->m_Name.c_str());
    }
  }
  for (const ItemTimers& b : itemsBefore) {
    const auto& items = GetItemManager()->m_Items;
    if (std::find(items.begin(), items.end(), b.item) == items.end()) continue;
    const cItem_class* item = b.item;
    if (item->m_ToggleOnTime > 0.0f && item->m_ToggleOnElapsed == b.toggleOn && item->m_ToggleOffElapsed == b.toggleOff)
      Fail("%s: an item's toggle timer did not move", item->m_Name.c_str());
    if (b.counting && CountdownOf(item) == b.countdown)
      Fail("%s: an item's countdown (a moving item's wait, a timer's time, a drone's knock-out) did not fall",
           item->m_Name.c_str());
  }
}

// One frame of the game on the fixed clock, the player standing (no input).
void Frame() {
  s_Now += kFrameMs;
  UpdateScripts();
  UpdateScriptAnims();
  GetPhysics()->Update();
  GetItemManager()->UpdateItems();
  PerformMovement(&g_Viewer, 0);
  UpdateParticleSystems(&g_ParticleSystems);
  UpdateParticleSystems(&g_WeaponParticleSystems);
  UpdateGameObjects();
  SyncViewerHeading(&g_Viewer);
}

// Back to the game saved at start.
void LoadStart() {
  if (!LoadGame("start.vmg")) Fail("%s: the game saved at start did not load again", "start.vmg");
}

// ---- The kept inputs ----

struct Field {
  long offset;  // in the whole savegame
  int count;
  float low, high;
  std::string what;
  // The run of blocks the field was noted in: it grows when a field names another block than
  // the last one, when another object is written and at each text written (a particle
  // system's or an object's name), so that the blocks of one name (every actor's, the unnamed
  // items', particle systems of one file) and of one prop (the objects' bodies) stay apart.
  int run;
};
std::vector<Field> s_Fields;
bool s_NoteFields = false;  // the checked floats that pass are noted in s_Fields
int s_NoteRun = 0, s_NoteObject = -2;

// The kind of a checked number's block: "item-<type>" for an item's, else its first word; and
// the block it belongs to (a named item's name, else what names it and its run), so that the
// fields of one block of each kind can be told apart from those of the others.
std::string KindOf(const Field& field, std::string* block) {
  const std::string& what = field.what;
  *block = what + "#" + std::to_string(field.run);
  cItemManager* items = GetItemManager();
  for (cItem_class* item : items->m_Items) {
    if (!item || item->m_Name.empty()) continue;
    const std::string& name = item->m_Name;
    if (what.size() >= name.size() && what.compare(what.size() - name.size(), name.size(), name) == 0 &&
        (what.size() == name.size() || what[what.size() - name.size() - 1] == ' ')) {
      *block = name;
      return "item-" + std::to_string(item->m_ItemType);
    }
  }
  // A world object's body block is named by its prop.
  for (int i = 0; i < kMaxObjects; ++i) {
    const ObjectRecord* o = g_ObjManager.Record(i);
    if (o && o->type >= 0 && o->name[0] && what == o->name) return "object";
  }
  if (what == "an actor's block") return "actor";
  std::string kind;
  for (char c : what) kind += std::isalnum((unsigned char)c) ? c : '_';
  return kind.empty() ? "other" : kind;
}

void MakeCorpus(const std::string& folder) {
  std::filesystem::create_directories(folder);
  s_NoteFields = true;
  const int saved = SaveGame("fields.vmg");
  s_NoteFields = false;
  if (!saved) Fail("%s: the game did not save", "fields.vmg");
  if (ReadAll(SaveGameDir + "/fields.vmg") != s_Start) Fail("%s: the game saved other bytes than at start", "fields.vmg");
  auto write = [&](const std::string& name, const std::string& bytes) {
    const std::string path = folder + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) Fail("%s: cannot write", path.c_str());
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  };
  write("start", "");
  // The fields of the first block of each kind, in file order.
  std::map<std::string, std::string> firstBlock;
  std::map<std::string, std::vector<const Field*>> kinds;
  for (const Field& f : s_Fields) {
    std::string block;
    const std::string kind = KindOf(f, &block);
    if (!firstBlock.count(kind)) firstBlock[kind] = block;
    if (firstBlock[kind] == block) kinds[kind].push_back(&f);
  }
  size_t written = 0;
  for (const auto& [kind, fields] : kinds) {
    for (size_t k = 0; k < fields.size(); ++k) {
      const Field* f = fields[k];
      for (int end = 0; end < 2; ++end) {
        const float v = end ? f->high : f->low;
        const uint32_t place = (uint32_t)((size_t)f->offset - s_Header.size());
        const uint8_t n = (uint8_t)(4 * std::min(f->count, 63));
        std::string changes;
        changes.append((const char*)&place, 4);
        changes.push_back((char)n);
        for (int i = 0; i < n / 4; ++i) changes.append((const char*)&v, 4);
        write(kind + "-" + std::to_string(k) + (end ? "-high" : "-low"), changes);
        ++written;
      }
    }
  }
  std::fprintf(stderr, "saveplay: %zu inputs for %zu kinds of checked numbers written to %s\n", written, kinds.size(),
               folder.c_str());
}

}  // namespace

// The level load, as the savegame load asks for it: a reload of the running demo level is
// served in place, any other load goes to the real one.
extern "C" int __wrap__Z15LoadLevelByNamePKci(const char* path, int skipDynamic) {
  if (s_LevelLoaded && skipDynamic && path && FixPathString(path) == FixPathString(s_LevelFile.c_str())) {
    ReloadRunningLevel();
    return 1;
  }
  return __real__Z15LoadLevelByNamePKci(path, skipDynamic);
}

// The checked read and write of floats; while the kept inputs are made, each run is noted with
// its place in the file.
extern "C" bool __wrap__Z22SaveGameTransferFloatsPfiffPKc(float* field, int count, float low, float high,
                                                           const char* what) {
  if (s_NoteFields && g_SaveGame.file) {
    const long offset = std::ftell(g_SaveGame.file);
    const std::string name = what ? what : "";
    const int object = g_ObjManager.GetCurrentIndex();
    if (s_Fields.empty() || s_Fields.back().what != name || object != s_NoteObject) ++s_NoteRun;
    s_NoteObject = object;
    if (offset >= 0) s_Fields.push_back({offset, count, low, high, name, s_NoteRun});
  }
  return __real__Z22SaveGameTransferFloatsPfiffPKc(field, count, low, high, what);
}

// The transfer of a text: while the kept inputs are made, the next checked float begins a new
// run of blocks.
extern "C" int __wrap__Z22SaveGameTransferStringPcm(char* buffer, size_t size) {
  if (s_NoteFields) ++s_NoteRun;
  return __real__Z22SaveGameTransferStringPcm(buffer, size);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string folder = fuzzkit::UseDemoLevelFolders("Mission001_Blackouts", "Props.lws");
  g_GameMode = 1;
  g_PhysicsClock = Clock;
  SysSetTickSource(Clock);
  g_Paused = 0;
  g_Viewer.m_Object = &g_ViewerObjectRecord;
  g_ViewerObjectRecord.view = &g_Viewer;
  if (!LoadLevelByName((folder + "level.brk").c_str(), 0)) Fail("%s did not load", folder.c_str());
  for (int i = 0; i < 25; ++i) Frame();
  if (!SaveGame("start.vmg")) Fail("%s: the game did not save", "start.vmg");
  s_Start = ReadAll(SaveGameDir + "/start.vmg");
  int32_t n = 0;
  if (s_Start.size() >= 12) std::memcpy(&n, s_Start.data() + 8, 4);
  if (n < 2 || s_Start.size() < 12 + (size_t)n) Fail("%s: no header", "start.vmg");
  s_Header.assign(s_Start.begin(), s_Start.begin() + 12 + n);
  s_LevelFile = std::string(g_LevelPath) + "level.brk";

  // A full reload and a reload in place give the same game.
  LoadStart();
  if (!SaveGame("full.vmg")) Fail("%s: the game did not save", "full.vmg");
  s_LevelLoaded = true;
  LoadStart();
  if (!SaveGame("inplace.vmg")) Fail("%s: the game did not save", "inplace.vmg");
  if (ReadAll(SaveGameDir + "/full.vmg") != ReadAll(SaveGameDir + "/inplace.vmg"))
    Fail("%s: a load after a reload in place saves other bytes than after a full reload", "inplace.vmg");
  // The inputs change the game as a load of it saves it.
  s_Start = ReadAll(SaveGameDir + "/inplace.vmg");

  if (const char* out = std::getenv("VM_SAVEPLAY_MAKE_CORPUS")) {
    MakeCorpus(out);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzkit::WriteScratch("save/fuzz.vmg", Changed(data, size));
  bool loaded = false;
  try {
    loaded = LoadGame("fuzz.vmg");
  } catch (const fuzzkit::FatalExitCalled&) {
    LoadStart();
    return 0;
  }
  CheckActors("loaded");
  // A refused savegame brought the running game (the one saved at start) back already.
  if (!loaded) return 0;
  for (int i = 0; i + 1 < kFrames; ++i) Frame();
  const std::vector<PsysTimers> psys = NoteAllPsys();
  const std::vector<ItemTimers> items = NoteAllItems();
  Frame();
  CheckActors("played");
  CheckTimersFall(psys, items);
  if (SaveGame("round.vmg")) {
    if (!LoadGame("round.vmg")) Fail("%s: a savegame the game wrote did not load", "round.vmg");
    CheckActors("loaded again");
  }
  LoadStart();
  return 0;
}
