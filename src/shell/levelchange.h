// The mission list and the level change that every road into a mission ends in.
#pragma once
#include <string>
#include <vector>

constexpr int kMissionCount = 17;

// The loaded mission (-1 none), the mission to load (the preferences key "g_internal"; the
// console's "nextlevel" and the level script add 1 to it), and the number unlocked.
extern int g_currentLevel;
extern int g_continueLevel;

// The full paths of the 17 mission level files (WorkDir + "\Data\LevelData\...\level.brk"),
// index = mission number - 1. SetMissionFromLevelPath turns the entries it passes to lower case.
extern std::vector<std::string> g_MissionList;

// Empties g_MissionList and appends the 17 mission paths in order (after WorkDir is known).
void BuildMissionList();
// Lower-cases `text` in place and makes the first mission whose (lower-cased) path contains it
// both the current and the wanted mission ("/" and "\\" match each other). No match changes
// nothing; "" matches mission 0.
// Returns the index chosen, or -1.
int SetMissionFromLevelPath(char* text);
// Moves g_continueLevel to the next mission (the console's "nextlevel", the scripts'
// next-mission commands). It goes at most one past the last mission (kMissionCount, which
// loads nothing); from there it stays.
void StepToNextMission();
// Loads g_continueLevel when it differs from g_currentLevel (an index outside the mission list
// loads nothing). False when the level's load failed: then the player is not placed, the menu
// is not closed, and both indices are back at the mission that was current, so the change is
// not tried again.
bool CheckLevelChange(int overLastFrame);
// The mission indices as a starter found them: a starter that sets them for a level change
// puts them back when the change loads nothing, so the running game goes on as it was.
struct LevelIndices {
  int current = -1, next = 0;
  void Restore() const {
    g_currentLevel = current;
    g_continueLevel = next;
  }
};
inline LevelIndices KeepLevelIndices() { return {g_currentLevel, g_continueLevel}; }
// Set while a mission after the first loads: the loading screen then draws over a copy of
// the last game frame instead of the level's splash picture.
extern unsigned char g_LoadOverLastFrame;
