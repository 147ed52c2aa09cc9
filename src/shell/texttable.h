// The interface texts (menu captions, option values, mission names, HUD messages), looked up
// by text id. The table is filled from "<WorkDir>/data/<g_subtitleLanguage>.txt" (one text per
// non-empty line, Windows-1252 bytes) and completed from the built-in English texts.
#pragma once
#include <string>
#include <vector>

// Number of text ids (0..117). Id 117 is the text for unknown ids.
constexpr int kTextIdCount = 118;

// Entry i is the text of id i. After LoadTextTable it holds at least kTextIdCount entries
// (more when the language file is too long; those cannot be reached through GetText).
extern std::vector<std::string> g_TextTable;

// Empties the table and fills it again from the file of the current subtitle language; ids
// the file does not reach take the built-in English texts (all of them when the file is
// missing or the language name is not a plain file name).
void LoadTextTable();

// The text of id; ids above 117 give text 117, a negative id gives "". The pointer stays
// valid until the next LoadTextTable.
const char* GetText(int id);
