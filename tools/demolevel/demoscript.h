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

// The puzzle room's items (room 8 of Props.lws). The lift's button raises the lift for its
// hold time; the hatch's button slides the hatch aside and frees the blast door's button,
// which refuses with a custom message of the voice scripts until then, opens the blast door
// and stays on.
inline constexpr const char* kScriptLiftButton = "LiftButton";
inline constexpr const char* kScriptLift = "Lift01";
inline constexpr const char* kScriptHatchButton = "HatchButton";
inline constexpr const char* kScriptHatch = "Hatch01";
inline constexpr const char* kScriptBlastButton = "Button01";
inline constexpr const char* kScriptBlastDoor = "BlastDoor01";
inline constexpr const char* kScriptSlideDoor = "SlideDoor01";
inline constexpr int kScriptLiftButtonHoldMs = 10000;
// A SetMoveItemData line: the path travelled in `time` seconds, LOOP or NOLOOP, the wait at an
// end, ACCEL or NOACCEL and the start phase.
struct MoveItemData {
  const char* item;
  float path[3];
  float time;
  bool loop;
  float endWait;
  bool accel;
  float startPhase;
};
inline constexpr MoveItemData kScriptLiftMove = {kScriptLift, {0.0f, 20.0f, 0.0f}, 4.0f, false, 2.0f, true, 0.0f};
inline constexpr MoveItemData kScriptHatchMove = {kScriptHatch, {6.0f, 0.0f, 0.0f}, 1.5f, false, 0.0f, true, 0.0f};
// The UseButton links of the puzzle, button first, in the block's order.
struct ButtonLink {
  const char* button;
  const char* item;
};
inline constexpr ButtonLink kScriptPuzzleLinks[] = {
    {kScriptLiftButton, kScriptLift},
    {kScriptHatchButton, kScriptHatch},
    {kScriptHatchButton, kScriptBlastButton},
    {kScriptBlastButton, kScriptBlastDoor},
};

// The voice scripts, one per language the game offers the demo level in; each holds a Goal
// block with the objective in its language and an ItemSettings block with the blast door's
// button's refusal (the rest of its line, spaces and all).
struct VoiceScript {
  const char* file;
  const char* objective;
  const char* blastButtonMessage;
};
inline constexpr VoiceScript kVoiceScripts[] = {
    {"script_voices_en.txt", "Open_the_door_and_reach_the_pool", "Open the hatch first."},
    {"script_voices_de.txt", "\xD6" "ffne_die_T\xFC" "r_und_erreiche_das_Becken", "\xD6" "ffne zuerst die Luke."},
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
  auto move = [&line](const MoveItemData& m) {
    line(std::string("\tSetMoveItemData ") + m.item + " " + FormatNumber(m.path[0]) + " " + FormatNumber(m.path[1]) +
         " " + FormatNumber(m.path[2]) + " " + FormatNumber(m.time) + (m.loop ? " LOOP " : " NOLOOP ") +
         FormatNumber(m.endWait) + (m.accel ? " ACCEL " : " NOACCEL ") + FormatNumber(m.startPhase));
  };
  auto use = [&line](const ButtonLink& link) { line(std::string("\tUseButton ") + link.button + " " + link.item); };
  use(kScriptPuzzleLinks[0]);
  line(std::string("\tSetHoldTimer ") + kScriptLiftButton + " " + std::to_string(kScriptLiftButtonHoldMs));
  move(kScriptLiftMove);
  use(kScriptPuzzleLinks[1]);
  move(kScriptHatchMove);
  use(kScriptPuzzleLinks[2]);
  use(kScriptPuzzleLinks[3]);
  line(std::string("\tKeepItemActive ") + kScriptBlastButton);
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
  line("");
  line("ItemSettings");
  line("{");
  line(std::string("\tSetCustomMessage ") + kScriptBlastButton + " " + voices.blastButtonMessage);
  line("}");
  return s;
}

}  // namespace demolevel
