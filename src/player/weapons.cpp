#include "player/weapons.h"

#include <cmath>
#include <string>

#include "platform/files/files.h"
#include "script/scriptfile.h"
#include "shell/log.h"
#include "shell/startup.h"
#include "shell/textscan.h"
#include "world/lwoimport.h"

namespace {

// Rows 0 to 14 share every default but the first word, the sound name, the spare integer and
// Grenade_Recoil.
constexpr WeaponRecord Defaults(int32_t firstWord, const char* soundName, int32_t spareInt, float grenadeRecoil) {
  return WeaponRecord{firstWord, 40, {25.0f, 50.0f}, 25.0f, 75.0f, 75.0f, 25.0f, 40.0f, {10.0f, 30.0f},
                      {16, 16, 0}, {100.0f, 10.0f}, soundName, spareInt, grenadeRecoil};
}

// Top-level tokens and key tokens are cut to these buffers.
constexpr int kTopTokenSize = 10024;
constexpr int kKeyTokenSize = 1024;

// The names the file uses, in the order they are compared, with their weapon types. Types 0,
// 4, 5, 13 and 14 have no name, so no file reaches their rows.
const struct {
  const char* name;
  int type;
} kWeaponNames[] = {
    {"Magnum", 2}, {"AK47", 1},    {"Flamer", 3},   {"Dragunov", 8}, {"Jackhammer", 10}, {"Shotgun", 12},
    {"Beretta", 7}, {"M4", 11},    {"SLEEVE1", 15}, {"MK23", 6},     {"Ingram", 9},
};

// The values of one key, read for one row. A value that is not a finite number counts as 0,
// and so does an amount below 0 (damage, range, recoil, recovery, magazine size, hearing
// range); the first of each kind in a load is logged.
bool s_NonFiniteLogged = false;
bool s_NegativeLogged = false;

struct ValueReader {
  ScriptFile* file;
  const char* key;
  int type;

  float Float() {
    const float value = file->ReadFloat();
    if (std::isfinite(value)) return value;
    if (!s_NonFiniteLogged) {
      s_NonFiniteLogged = true;
      LogDebug("Weaponscripts: a value of %s for weapon type %d is not a finite number and counts as 0", key, type);
    }
    return 0.0f;
  }
  float Amount() {
    const float value = Float();
    if (value >= 0.0f) return value;
    if (!s_NegativeLogged) {
      s_NegativeLogged = true;
      LogDebug("Weaponscripts: %s of weapon type %d is %g, below 0, and counts as 0", key, type, (double)value);
    }
    return 0.0f;
  }
  int Int() { return file->ReadInt(); }
};

// A magazine size from a float: truncated toward zero, clamped to the int32 range.
int32_t AmmoFromFloat(float value) {
  if (value >= 2147483648.0f) return INT32_MAX;
  if (value <= -2147483648.0f) return INT32_MIN;
  return (int32_t)value;
}

// The keys in the order they are compared, each with the values it reads into the row.
const struct {
  const char* name;
  void (*read)(WeaponRecord& row, ValueReader& in);
} kWeaponKeys[] = {
    {"Strength", [](WeaponRecord& row, ValueReader& in) { row.m_Strength = in.Amount(); }},
    {"Range",
     [](WeaponRecord& row, ValueReader& in) {
       row.m_Range[0] = in.Amount() * g_WorldScale;
       row.m_Range[1] = in.Amount() * g_WorldScale;
     }},
    {"Firerates",
     [](WeaponRecord& row, ValueReader& in) {
       for (int32_t& rate : row.m_Firerates) rate = in.Int();
     }},
    {"Recoil", [](WeaponRecord& row, ValueReader& in) { row.m_Recoil = in.Amount(); }},
    {"Recovery", [](WeaponRecord& row, ValueReader& in) { row.m_Recovery = in.Amount(); }},
    {"Accuracy", [](WeaponRecord& row, ValueReader& in) { row.m_Accuracy = in.Float(); }},
    {"Ammo", [](WeaponRecord& row, ValueReader& in) { row.m_Ammo = AmmoFromFloat(in.Amount()); }},
    {"Kickback", [](WeaponRecord& row, ValueReader& in) { row.m_Kickback = in.Float(); }},
    {"Sound",
     [](WeaponRecord& row, ValueReader& in) {
       row.m_Sound[0] = in.Amount();
       row.m_Sound[1] = in.Amount();
     }},
    {"Price", [](WeaponRecord& row, ValueReader& in) { row.m_Kickback = in.Float(); }},
    {"Weight", [](WeaponRecord& row, ValueReader& in) { row.m_Recovery = in.Amount(); }},
    {"Grenade_Recoil", [](WeaponRecord& row, ValueReader& in) { row.m_GrenadeRecoil = in.Float(); }},
};

}  // namespace

WeaponRecord WeaponTable[kWeaponTypes] = {
    Defaults(-1, "shot_AK47", 7, 75.0f),       // 0
    Defaults(0, "shot_AK47", 5, 75.0f),        // 1 AK47
    Defaults(0, "shot_Magnum", 0, 0.0f),       // 2 Magnum
    Defaults(0, "shot_Flamer", 0, 0.0f),       // 3 Flamer
    Defaults(0, "shot_Knife", 0, 0.0f),        // 4
    Defaults(0, "shot_M4", 7, 0.0f),           // 5
    Defaults(0, "shot_MK23", 0, 0.0f),         // 6 MK23
    Defaults(0, "shot_Magnum", 0, 0.0f),       // 7 Beretta
    Defaults(0, "shot_Shotgun", 3, 0.0f),      // 8 Dragunov
    Defaults(0, "shot_smallmp", 0, 0.0f),      // 9 Ingram
    Defaults(0, "shot_JACKHAMMER", 0, 0.0f),   // 10 Jackhammer
    Defaults(0, "shot_M4", 7, 75.0f),          // 11 M4
    Defaults(0, "shot_AK47", 0, 0.0f),         // 12 Shotgun
    Defaults(0, "shot_AK47", 0, 0.0f),         // 13
    Defaults(0, "shot_AK47", 0, 0.0f),         // 14
    WeaponRecord{},                            // 15 SLEEVE1: all zero until the file fills it
};

void ParseWeaponBlock(int type, ScriptFile* file) {
  if (!file || type < 0 || type >= kWeaponTypes) return;
  WeaponRecord& row = WeaponTable[type];
  char key[kKeyTokenSize];
  for (;;) {
    // A token that runs into the end of the file is not used, a last "}" included.
    if (!file->ReadToken(key, sizeof key)) return;
    if (key[0] == '}' && key[1] == 0) return;
    for (const auto& rule : kWeaponKeys) {
      if (CompareNoCase(key, rule.name) == 0) {
        ValueReader in{file, rule.name, type};
        rule.read(row, in);
        break;
      }
    }
    // An integer part of 0 is never left in Accuracy; compared as a float, so no value is out
    // of range for the test.
    if (row.m_Accuracy > -1.0f && row.m_Accuracy < 1.0f) row.m_Accuracy = 1.0f;
  }
}

void LoadWeaponScripts() {
  const std::string path = WorkDir.empty() ? "Data/Weaponscripts.txt" : WorkDir + "/Data/Weaponscripts.txt";
  FILE* stream = OpenFile(path, "rb");
  if (!stream) {
    LogDebug("Can not load Weaponscripts!");
    return;
  }
  ScriptFile file(stream, ScriptFile::Rules::WeaponFile);
  s_NonFiniteLogged = false;
  s_NegativeLogged = false;
  char token[kTopTokenSize];
  while (file.ReadToken(token, sizeof token)) {
    for (const auto& weapon : kWeaponNames) {
      if (CompareNoCase(token, weapon.name) == 0) {
        ParseWeaponBlock(weapon.type, &file);
        break;
      }
    }
  }
  file.Close();
}
