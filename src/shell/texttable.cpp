#include "shell/texttable.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/files/files.h"
#include "shell/langfiles.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"

std::vector<std::string> g_TextTable;

namespace {

// The built-in English texts, ids 0 to kTextIdCount - 1.
const char* const kBuiltinTexts[] = {
    " required!", "Loading...", "Initializing...", "New Game", "Continue", "Options",
    "GFX Options", "Language", "Exit to Windows", "Restart Mission", "OK", "Back", "Apply",
    "Cancel", "Screen Resolution", "Gamma Correction", "Vertical Sync", "Shadows", "Glow",
    "Soft Particles", "Display", "Full screen", "Window", "Antialiasing", "Mouse sense", "Game",
    "Voices", "Language", "On", "Off", "Low", "Medium", "High", "Slowest", "Slow", "Fast",
    "Fastest", "2X", "4X", "8X", "Out of Energy. Recharging...",
    "You were neutralized. Restarting at last checkpoint.", "Gloves are inoperative underwater.",
    "Checkpoint reached!", "Underwater inoperative!", "Saved game.", "Loaded game.", "Subtitle",
    "Credits", "Input", "Set", "Forward", "Backward", "Left", "Right", "Crouch", "Walk", "Jump",
    "Invert Mouse", "Invert Mousebuttons", "Default", "Press wanted Key!", "Select Mission",
    // 63..79: the hours of the mission list
    "Hour 1:", "Hour 2:", "Hour 3:", "Hour 4:", "Hour 5:", "Hour 6:", "Hour 7:", "Hour 8:",
    "Hour 9:", "Hour 10:", "Hour 11:", "Hour 12:", "Hour 13:", "Hour 14:", "Hour 15:",
    "Hour 16:", "Hour 17:",
    // 80..104: mission names
    "Blackouts", "Generator", "Water pumps", "Spreading", "Wastegate", "Disposal", "Defence",
    "Station", "Module", "Defusal", "Overload", "Red herring", "Stunner", "Resident", "Route",
    "Mainframe", "FinalBattle", "Cutscenes", "Tirsa", "Elevator", "Dasko", "Module", "Resident",
    "Mainframe", "Vellmoor",
    "Normal", "Hardcore", "Load Game", "Checkpoint", "Quicksave", "Auto Grab",
    "Start latest mission", "Subtitles will change upon mission restart",
    "Hit ESC to resume game", "Fuse", "No Energy!", "Quicksave / Quickload",
    // 117..122: messages of the play
    "No saving during a cut-scene.", "The savegame %s could not be loaded.", "Picked up Ammo", "Picked up Medkit",
    "Picked up Grenades", "Press [E] to pick up weapon", "MISSING TEXT!!!"};
static_assert(std::size(kBuiltinTexts) == kTextIdCount, "one built-in text per id");

// Longest text of one line; a longer line goes on as the next text.
constexpr size_t kMaxLineChars = 1023;

bool IsSkipped(int c) { return c == '\t' || c == '\n' || c == '\r' || c == 0; }

void AddText(const char* text) {
  g_TextTable.emplace_back(text);
  if (g_TextTable.size() >= (size_t)kTextIdCount)
    LogDebug("Fatal Error! Too many TextIDs %s. Last Text%s", g_subtitleLanguage, text);
}

// Appends one text per non-empty line. Tabs, line ends and zero bytes before a line are
// skipped; a last line without a line end after it is taken too.
void ReadTexts(FILE* file) {
  char line[kMaxLineChars + 1];
  int c = fgetc(file);
  for (;;) {
    while (IsSkipped(c)) c = fgetc(file);
    size_t n = 0;
    while (c != EOF && c != '\n' && c != '\r' && n < kMaxLineChars) {
      line[n++] = (char)c;
      c = fgetc(file);
    }
    line[n] = 0;
    if (n == 0) return;  // only at the end of the file
    AddText(line);
    if (c == EOF) return;
  }
}

}  // namespace

void LoadTextTable() {
  g_TextTable.clear();
  // Only an offered language's file is a text table: the language name comes from the user's
  // prefs file, and data/ holds other text files (Credits.txt, Weaponscripts.txt).
  const char* language = OfferedTextLanguage(g_subtitleLanguage);
  std::string path = ResolvePath(WorkDir + "/data/" + language + ".txt");
  if (FILE* file = fopen(path.c_str(), "rb")) {
    ReadTexts(file);
    fclose(file);
  } else {
    LogDebug("No text file for the language \"%s\"; the built-in English texts are used", language);
  }
  for (size_t id = g_TextTable.size(); id < (size_t)kTextIdCount; ++id) g_TextTable.emplace_back(kBuiltinTexts[id]);
}

const char* GetText(int id) {
  if (id < 0) return "";
  if (id >= kTextIdCount) id = kTextIdCount - 1;
  // Before the first load the built-in text serves.
  if ((size_t)id >= g_TextTable.size()) return kBuiltinTexts[id];
  return g_TextTable[id].c_str();
}

std::string GetTextWithName(int id, const char* name) {
  std::string text = GetText(id);
  if (!name) name = "";
  const size_t at = text.find("%s");
  if (at == std::string::npos) return text + " " + name;
  return text.replace(at, 2, name);
}
