// The mission list and the level change that every road into a mission ends in.
#pragma once

// The loaded mission (-1 none), the mission to load, and the number unlocked.
extern int g_currentLevel;
extern int g_continueLevel;

#include <string>
#include <vector>
extern std::vector<std::string> g_MissionList;
void BuildMissionList();
// Loads g_continueLevel when it differs from g_currentLevel.
void CheckLevelChange(int overLastFrame);
// Set while a mission after the first loads: the loading screen then draws over a copy of
// the last game frame instead of the level's splash picture.
extern unsigned char g_LoadOverLastFrame;
