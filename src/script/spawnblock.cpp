// Spawn blocks of the level script: what a spawn point produces, how often, and the settings
// lines the bot code reads.
#include <strings.h>

#include <cstring>

#include "script/blocklines.h"
#include "script/levelscript.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/log.h"

namespace {

constexpr int kLoggedChars = 64;

bool Is(const char* token, const char* keyword) { return strcasecmp(token, keyword) == 0; }

// Settings lines, in the order they are tested, with their parameter shapes (blocklines.h).
const struct {
  const char* keyword;
  const char* shape;
} kSettingsLines[] = {
    {"NoBotDamage", ""}, {"Teammate", ""}, {"SubtitleFile", "T"}, {"Name", "R"},
    {"AnimPose", "T"},   {"SetTarget", "TT"}, {"OnHealth", "TTT"},
};

const struct {
  const char* name;
  int32_t number;
} kWeapons[] = {
    {"WEAPON_AK_47", 1},       {"WEAPON_AK47", 1},     {"WEAPON_MAGNUM", 2},     {"WEAPON_FLAMETHROWER", 3},
    {"WEAPON_KNIFE", 4},       {"WEAPON_MP5", 5},      {"WEAPON_MK23", 6},       {"WEAPON_BERETTA", 7},
    {"WEAPON_DRAGUNOV", 8},    {"WEAPON_INGRAM", 9},   {"WEAPON_JACKHAMMER", 10}, {"WEAPON_M4", 11},
    {"WEAPON_SHOTGUN", 12},    {"WEAPON_GLOCK", 13},   {"WEAPON_M16", 14},
};

// The particle-system file of a Psys line: the name with ".psys" after it. A name that does
// not fit the field with it is refused, since cut it would name another file.
void SetPsysName(SpawnRecord& spawn, const char* name) {
  static const char kSuffix[] = ".psys";
  const size_t length = strlen(name);
  if (length + sizeof kSuffix > sizeof spawn.psysName) {
    LogDebug("Script : %s Psys %.*s does not fit %zu characters with .psys; refused", spawn.name, kLoggedChars, name,
             sizeof spawn.psysName - 1);
    return;
  }
  memset(spawn.psysName, 0, sizeof spawn.psysName);
  memcpy(spawn.psysName, name, length);
  memcpy(spawn.psysName + length, kSuffix, sizeof kSuffix);
}

void SetWeapon(SpawnRecord& spawn, const char* name) {
  for (const auto& weapon : kWeapons) {
    if (Is(name, weapon.name)) {
      spawn.weaponType = weapon.number;
      return;
    }
  }
  LogDebug("Script Error! Weapon not found %.*s", kLoggedChars, name);
}

// Once, Loop, PingPong into the movement word; Patrol, Attack into the behaviour word.
bool SetWord(SpawnRecord& spawn, const char* token) {
  static const char* const kMovements[] = {"Once", "Loop", "PingPong"};
  static const char* const kBehaviours[] = {"Patrol", "Attack"};
  for (const char* word : kMovements) {
    if (Is(token, word)) {
      CopyBlockField(spawn.movement, sizeof spawn.movement, token, spawn.name, "movement");
      return true;
    }
  }
  for (const char* word : kBehaviours) {
    if (Is(token, word)) {
      CopyBlockField(spawn.behaviour, sizeof spawn.behaviour, token, spawn.name, "behaviour");
      return true;
    }
  }
  return false;
}

// Seconds between two appearances, held to 0..kLongestSpawnPauseSeconds with a line (a pause
// below 0 comes at the next step, as 0 does).
constexpr int kLongestPauseSeconds = kLongestSpawnPauseSeconds;
float HeldPause(const SpawnRecord& spawn, int seconds) {
  if (seconds >= 0 && seconds <= kLongestPauseSeconds) return (float)seconds;
  const int held = seconds < 0 ? 0 : kLongestPauseSeconds;
  LogDebug("Script : %.*s Pause %d is outside 0 to %d seconds; held at %d", kScriptNameSize, spawn.name, seconds,
           kLongestPauseSeconds, held);
  return (float)held;
}

}  // namespace

void ParseSpawnBlock(char* token, ScriptFile& file) {
  if (strncasecmp(token, "Spawn", 5) != 0) return;
  SpawnRecord* found = FindSpawnByName(token);
  if (!found) {
    LogDebug("Script Error! Spawn %.*s Not found in lws", kLoggedChars, token);
    token[0] = 0;
    return;
  }
  SpawnRecord& spawn = *found;
  spawn.blockReadTime = (int32_t)GameTimeMs();
  BlockLineWriter lines(spawn.lines, kSpawnLines, spawn.name);

  while (file.ReadToken(token, kScriptTokenBufferSize)) {
    const char* shape = nullptr;
    for (const auto& entry : kSettingsLines)
      if (Is(token, entry.keyword)) shape = entry.shape;
    if (shape) {
      lines.Read(file, token, shape);
    } else if (Is(token, "Psys")) {
      file.ReadToken(token, kScriptTokenBufferSize);
      SetPsysName(spawn, token);
    } else if (Is(token, "MoreThan1param")) {
      lines.Read(file, token, "T");
    } else if (strcmp(token, "}") == 0) {
      break;
    } else if (strcmp(token, "{") == 0) {
    } else if (token[0] == '/' && token[1] == '/') {
      file.ReadLine(nullptr, 0);
    } else if (Is(token, "ON")) {
      spawn.active = 1;
    } else if (Is(token, "OFF")) {
      spawn.active = 0;
    } else if (SetWord(spawn, token)) {
    } else if (Is(token, "NUM")) {
      spawn.num = spawn.savedNum = file.ReadInt();
    } else if (Is(token, "Pause")) {
      spawn.pause = spawn.pauseCountdown = HeldPause(spawn, file.ReadInt());
    } else if (Is(token, "LifeTime")) {
      spawn.lifeTime = file.ReadInt();
    } else if (Is(token, "Object")) {
      file.ReadToken(token, kScriptTokenBufferSize);
      CopyBlockField(spawn.objectProp, sizeof spawn.objectProp, token, spawn.name, "Object");
    } else if (Is(token, "Weapon")) {
      file.ReadToken(token, kScriptTokenBufferSize);
      SetWeapon(spawn, token);
    } else {
      lines.Read(file, token, "T");
    }
  }
  token[0] = 0;
}
