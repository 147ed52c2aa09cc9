// The interface texts (menu captions, option values, mission names, HUD messages), looked up
// by text id. The table is filled from "<WorkDir>/data/<g_subtitleLanguage>.txt" (one text per
// non-empty line, Windows-1252 bytes) and completed from the built-in English texts.
#pragma once
#include <string>
#include <vector>

// Messages a player meets during play, after the interface texts of ids 0 to 116. Each
// language file holds them in this order after its 117 interface texts.
constexpr int kTextNoSaveInCutscene = 117;   // "No saving during a cut-scene."
constexpr int kTextSavegameRefused = 118;    // "The savegame %s could not be loaded."
constexpr int kTextPickedUpAmmo = 119;       // "Picked up Ammo"
constexpr int kTextPickedUpMedkit = 120;     // "Picked up Medkit"
constexpr int kTextPickedUpGrenades = 121;   // "Picked up Grenades"
constexpr int kTextPickUpWeaponHint = 122;   // "Press [E] to pick up weapon"

// Number of text ids (0..123). The last id is the text for unknown ids; a complete language
// file holds the texts of all ids before it.
constexpr int kTextIdCount = 124;

// Entry i is the text of id i. After LoadTextTable it holds at least kTextIdCount entries
// (more when the language file is too long; those cannot be reached through GetText).
extern std::vector<std::string> g_TextTable;

// Empties the table and fills it again from the file of the current subtitle language; ids
// the file does not reach take the built-in English texts (all of them when the file is
// missing or the language name is not a plain file name).
void LoadTextTable();

// The text of id; ids above the last give the last ("MISSING TEXT!!!"), a negative id gives "".
// The pointer stays valid until the next LoadTextTable.
const char* GetText(int id);

// The text of id with its first "%s" replaced by name (name appended after a blank when the
// text has none). The text is never used as a format: a language file's '%' is shown as is.
std::string GetTextWithName(int id, const char* name);
