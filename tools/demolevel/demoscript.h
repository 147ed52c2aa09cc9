// The demo level's level script in one place: "Script.txt" and the voice scripts of its
// languages. gendemolevel writes them from these tables, and the tests read the same tables
// to check what a level load makes of them.
//
// The files are written as a Windows editor leaves them: CR LF line ends and Windows-1252
// text. A goal value is one token, so its words are joined by underscores.
#pragma once
#include <cstdio>
#include <string>

#include "demolevel/demolevel.h"

namespace demolevel {

// LevelSettings: the pool holds water at the height the physics tests use.
inline constexpr float kScriptWaterHeight = kPoolWaterHeight;

struct GoalPair {
  const char* key;
  const char* value;
};
// Script.txt's Goal block. The voice script of the subtitle language is read after it and
// writes its own objective over entry 0.
inline constexpr GoalPair kScriptGoals[] = {
    {"Objective", "Open_the_door_and_reach_the_pool"},
    {"Mission", "Blackouts"},
};

// The items of Props.lws the ItemSettings block links: the button opens the alcove door for
// the hold time, the fan turns at its rotation (degrees per second about x, y, z).
inline constexpr const char* kScriptButton = "Button1";
inline constexpr const char* kScriptDoor = "Door1";
inline constexpr const char* kScriptFan = "Fan01";
inline constexpr int kScriptButtonHoldMs = 5000;
inline constexpr float kScriptFanRotation[3] = {0.0f, 90.0f, 0.0f};

// The voice scripts, one per language the game offers the demo level in; each holds a Goal
// block with the objective in its language.
struct VoiceScript {
  const char* file;
  const char* objective;
};
inline constexpr VoiceScript kVoiceScripts[] = {
    {"script_voices_en.txt", "Open_the_door_and_reach_the_pool"},
    {"script_voices_de.txt", "\xD6" "ffne_die_T\xFC" "r_und_erreiche_das_Becken"},
};
// The name Script.txt includes; the game reads the file of its subtitle language instead.
inline constexpr const char* kVoiceScriptInclude = "script_voices_en.txt";

inline std::string FormatNumber(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", (double)value);
  return text;
}

inline std::string ScriptText() {
  std::string s;
  auto line = [&s](const std::string& text) { s += text + "\r\n"; };
  line("// Mission001_Blackouts: level script, written by gendemolevel.");
  line("LevelSettings");
  line("{");
  line("\tWaterheight " + FormatNumber(kScriptWaterHeight));
  line("}");
  line("");
  line("Goal");
  line("{");
  for (const GoalPair& goal : kScriptGoals) line(std::string("\t") + goal.key + " " + goal.value);
  line("}");
  line("");
  line("ItemSettings");
  line("{");
  line(std::string("\tUseButton ") + kScriptButton + " " + kScriptDoor);
  line(std::string("\tSetHoldTimer ") + kScriptButton + " " + std::to_string(kScriptButtonHoldMs));
  line(std::string("\tSetRotation ") + kScriptFan + " " + FormatNumber(kScriptFanRotation[0]) + " " +
       FormatNumber(kScriptFanRotation[1]) + " " + FormatNumber(kScriptFanRotation[2]));
  line(std::string("\tSetItemActive ") + kScriptFan);
  line("}");
  line("");
  line(std::string("Include ") + kVoiceScriptInclude);
  return s;
}

inline std::string VoiceScriptText(const VoiceScript& voices) {
  std::string s;
  auto line = [&s](const std::string& text) { s += text + "\r\n"; };
  line(std::string("// ") + voices.file + ": the demo level's texts in one language.");
  line("Goal");
  line("{");
  line(std::string("\tObjective ") + voices.objective);
  line("}");
  return s;
}

}  // namespace demolevel
