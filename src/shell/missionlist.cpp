// The campaign's mission list and the choice of a mission by its level path.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "shell/levelchange.h"
#include "shell/startup.h"

// Builds the campaign's full level paths under WorkDir and turns a level path back into its index
// in that list. BuildMissionList has to run before SetMissionFromLevelPath, which finds nothing in
// an empty list. A match sets both level globals, while StepToNextMission moves g_continueLevel
// alone.
int g_currentLevel = -1;
int g_continueLevel = 0;
std::vector<std::string> g_MissionList;

namespace {

const char* const kMissionPaths[kMissionCount] = {
    "\\Data\\LevelData\\Mission001_Blackouts\\level.brk",
    "\\Data\\LevelData\\Mission002_InlineV2\\level.brk",
    "\\Data\\LevelData\\Mission003_WaterPumpsV3\\level.brk",
    "\\Data\\LevelData\\Mission004_FireProblemV2\\level.brk",
    "\\Data\\LevelData\\Mission005_WasteGateV2\\level.brk",
    "\\Data\\LevelData\\Mission006_V2\\level.brk",
    "\\Data\\LevelData\\Mission007_Defence\\level.brk",
    "\\Data\\LevelData\\Mission008_Station\\level.brk",
    "\\Data\\LevelData\\Mission009_Module\\level.brk",
    "\\Data\\LevelData\\Mission010_Defusal\\level.brk",
    "\\Data\\LevelData\\Mission011_Overload\\level.brk",
    "\\Data\\LevelData\\Mission012_Drowning\\level.brk",
    "\\Data\\LevelData\\Mission013_Stunner\\level.brk",
    "\\Data\\LevelData\\Mission014_FourWaysV2\\level.brk",
    "\\Data\\LevelData\\Mission015_Route\\level.brk",
    "\\Data\\LevelData\\Mission016_Mainframe\\level.brk",
    "\\Data\\LevelData\\Mission017_FinalBattle\\level.brk",
};

void ToLower(char* text) {
  // tolower takes only unsigned char values or EOF, so a negative char must be cast first.
  for (; *text; ++text) *text = static_cast<char>(tolower(static_cast<unsigned char>(*text)));
}

// Bytes equal, a slash and a backslash counting as the same separator: a level path may
// reach here in either spelling.
bool SameChar(char a, char b) { return a == b || ((a == '/' || a == '\\') && (b == '/' || b == '\\')); }

}  // namespace

void BuildMissionList() {
  g_MissionList.clear();
  for (const char* path : kMissionPaths) g_MissionList.push_back(WorkDir + path);
}

int SetMissionFromLevelPath(char* text) {
  if (!text) return -1;
  // Lowers the caller's own buffer, which stays lower-case even when no mission matches.
  ToLower(text);
  for (size_t i = 0; i < g_MissionList.size(); ++i) {
    std::string& entry = g_MissionList[i];
    ToLower(entry.data());
    char* end = text + strlen(text);
    // An entry matches when it contains the text, so a path without WorkDir is enough, and the
    // first hit wins: "Mission003_WaterPumpsV3/level.brk" gives 2.
    if (std::search(entry.begin(), entry.end(), text, end, SameChar) != entry.end()) {
      g_continueLevel = g_currentLevel = static_cast<int>(i);
      return static_cast<int>(i);
    }
  }
  // Without a match both level globals keep their values.
  return -1;
}

void StepToNextMission() {
  // Stops at kMissionCount, one past the last valid index, so check the value before indexing
  // g_MissionList with it.
  if (g_continueLevel < kMissionCount) ++g_continueLevel;
}
