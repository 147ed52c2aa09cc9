// The weapon table: every weapon-dependent number of the game (magazine size, damage, ranges,
// fire rates, recoil and spread behaviour, shot sound), one row per weapon type.
//
// The rows start with built-in defaults and are overwritten from "Data/Weaponscripts.txt" by
// LoadWeaponScripts; a load changes only what the file names, and nothing ever resets the
// table. The file is untrusted text: every token is cut to its buffer, a value that is not a
// finite number counts as 0 (one log line per load), and the magazine size is clamped to the
// int32 range.
#pragma once
#include <cstdint>

class ScriptFile;

constexpr int kWeaponTypes = 16;
// The sleeve tool every actor holds in slot 0; its row starts all zero.
constexpr int kWeaponTypeSleeve = 15;

struct WeaponRecord {
  int32_t m_FirstWord;       // no weapon value; row 0's starts at -1, and no load writes it
  int32_t m_Ammo;            // "Ammo": magazine size
  float m_Range[2];          // "Range" x g_WorldScale: full damage up to [0], none beyond [1]
  float m_Recoil;            // "Recoil": recoil kick and spread growth per shot
  float m_Recovery;          // "Recovery" and "Weight": speed at which spread and recoil return
  float m_Accuracy;          // "Accuracy": spread floor; a load never leaves it in (-1, 1)
  float m_Kickback;          // "Kickback" and "Price": stored, not read
  float m_Strength;          // "Strength": damage per hit
  float m_Sound[2];          // "Sound": [1] is the hearing range of the shot, in scene units
  int32_t m_Firerates[3];    // "Firerates": shots per second per fire mode; the first non-zero counts
  float m_Spare[2];          // stored, not read
  const char* m_SoundName;   // shot sound sample; null for the sleeve; no file changes it
  int32_t m_SpareInt;        // stored, not read
  float m_GrenadeRecoil;     // "Grenade_Recoil": stored, not read
};

// The sixteen rows, indexed by weapon type.
extern WeaponRecord WeaponTable[kWeaponTypes];

// Reads "Data/Weaponscripts.txt" (under WorkDir) into the table. A missing file logs "Can not
// load Weaponscripts!" and leaves the table as it is.
void LoadWeaponScripts();
// Reads one weapon block, up to its "}" or the end of the file, into WeaponTable[type].
void ParseWeaponBlock(int type, ScriptFile* file);
