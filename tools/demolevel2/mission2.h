// The second mission "Mission002_InlineV2" in one place: two lit rooms joined by one exit, the
// start and a trigger light in each room, one crate, the pump controls, and its level script with the voice
// scripts of its languages. gendemolevel writes the level folder from these tables with the
// same code as the demo level's (the types and units of demolevel/demolevel.h), and the tests
// read the same tables to check what a level load makes of them.
#pragma once
#include <string>

#include "demolevel/demolevel.h"

namespace mission2 {

using demolevel::Box;
using demolevel::Colour;
using demolevel::Exit;
using demolevel::Light;
using demolevel::Marker;
using demolevel::Prop;
using demolevel::Room;
using demolevel::Texture;
using demolevel::Vec;

inline constexpr const char* kFolder = "LevelData/Mission002_InlineV2";
inline constexpr const char* kDataRelativeFolder = "Data\\LevelData\\Mission002_InlineV2\\";

inline constexpr const char* kLampTexture = "InlineV2_Lamp.tga";
inline constexpr Texture kTextures[] = {
    {"InlineV2_Floor.tga", 128, demolevel::kTreadPlate, {0.50f, 0.54f, 0.52f}},
    {"InlineV2_Wall.tga", 128, demolevel::kWallPanels, {0.42f, 0.58f, 0.48f}},
    {"InlineV2_Ceiling.tga", 128, demolevel::kCeilingGrid, {0.45f, 0.48f, 0.46f}},
    {kLampTexture, 64, demolevel::kLampGlow, {0.90f, 1.00f, 0.90f}},
};

// Room 1, where the player starts looking along -z through the exit into the larger room 2.
inline constexpr Room kRooms[] = {
    {1, {-24, 24, 0, 24, -48, 0}, "InlineV2_Floor.tga", "InlineV2_Wall.tga", "InlineV2_Ceiling.tga"},
    {2, {-32, 32, 0, 28, -112, -48}, "InlineV2_Floor.tga", "InlineV2_Wall.tga", "InlineV2_Ceiling.tga"},
};
inline constexpr int kRoomCount = sizeof kRooms / sizeof kRooms[0];
inline constexpr Exit kExits[] = {
    {1, 2, demolevel::kMinZ, 0.0f, 12.0f, 14.0f},
};

// One static light per room (baked into its lightmap).
inline constexpr Light kLights[] = {
    {1, demolevel::kStatic, 1, {0, 21, -24}, {1.00f, 0.92f, 0.80f}, 54},
    {2, demolevel::kStatic, 2, {0, 25, -80}, {0.80f, 1.00f, 0.85f}, 64},
};
inline constexpr Colour kAmbient = {0.22f, 0.26f, 0.24f};
inline constexpr int kFogType = 1;
inline constexpr float kFogStart = 120.0f;
inline constexpr float kFogEnd = 360.0f;
inline constexpr Colour kFogColour = {0.06f, 0.09f, 0.07f};
inline constexpr float kLightmapFloor = 0.18f;

// ---- The pump controls ----
// Room 2's back wall (z -112): the hold button PumpPrime and, 20 to its right as the player
// faces the wall (towards -x), the GO button PumpRelease, both at eye height; the pump wheel
// high above the GO button. The glove keeps working the item it first used while the player
// stays within 10 of it, so the two buttons stand farther apart than that. Room 1's side wall
// (x -24): the damaged panel PanelSparks, the fan Fan02 hung above it. Each button has a
// marker 7 before it that faces it.
inline constexpr const char* kPumpPrime = "PumpPrime";
inline constexpr const char* kPumpRelease = "PumpRelease";
inline constexpr const char* kPumpWheel = "PumpWheel";
inline constexpr const char* kPanelSparks = "PanelSparks";
inline constexpr const char* kPanelFan = "Fan02";
inline constexpr const char* kPumpTrigger = "Trigger_Pump";
inline constexpr const char* kReleaseTrigger = "Trigger_Release";
inline constexpr const char* kPanelTrigger = "Trigger_Panel";
inline constexpr Vec kPumpPrimeAt = {10, 6, -111.6f};
inline constexpr Vec kPumpReleaseAt = {-10, 6, -111.6f};
inline constexpr Vec kPumpWheelAt = {-10, 16, -111.1f};
inline constexpr Vec kPanelSparksAt = {-23.6f, 5, -30};
inline constexpr Vec kPanelFanAt = {-19, 18, -30};
inline constexpr int kPumpHoldSeconds = 3;  // SetHoldToActivateTimer
// ---- end of the pump controls

inline constexpr Marker kMarkers[] = {
    {demolevel::kStart, "PlayerStart", 1, {0, 0, -8}, 0, 0},
    {demolevel::kTrigger, "Trigger_Room1", 1, {0, 4.5f, -24}, 0, 12},
    {demolevel::kTrigger, "Trigger_Room2", 2, {0, 4.5f, -80}, 0, 12},
    // ---- The pump controls' markers, 7 before their buttons and facing them (heading 0 looks
    // along -z, 270 along -x).
    {demolevel::kTrigger, kPumpTrigger, 2, {kPumpPrimeAt.x, 4.5f, kPumpPrimeAt.z + 7}, 0, 2},
    {demolevel::kTrigger, kReleaseTrigger, 2, {kPumpReleaseAt.x, 4.5f, kPumpReleaseAt.z + 7}, 0, 2},
    {demolevel::kTrigger, kPanelTrigger, 1, {kPanelSparksAt.x + 7, 4.5f, kPanelSparksAt.z}, 270, 2},
    // ---- end of the pump controls' markers
};

// A crate in room 2's corner, off the walk from the exit.
inline constexpr Prop kProps[] = {
    {"DYN_Crate", 2, {20, 1.55f, -100}, 0},
    // ---- The pump controls.
    {"HoldButtonRest", 2, kPumpPrimeAt, 0, 0, kPumpPrime},
    {"GOButton", 2, kPumpReleaseAt, 0, 0, kPumpRelease},
    {"PumpWheel", 2, kPumpWheelAt, 0, 0, kPumpWheel},
    {"BrokenButton", 1, kPanelSparksAt, 90, 0, kPanelSparks},
    {"FanBlades", 1, kPanelFanAt, 0, 0, kPanelFan},
    // ---- end of the pump controls
};

// ---- The level script ----

struct GoalPair {
  const char* key;
  const char* value;
};
inline constexpr GoalPair kScriptGoals[] = {
    {"Objective", "Find_the_pump_controls"},
    {"Mission", "InlineV2"},
};

// The voice sample the level-start sequence speaks (data/sound/<voice language>/) and how long
// the sequence waits for it.
inline constexpr const char* kWelcomeSample = "vo_m2_welcome.wav";
inline constexpr int kWelcomeWaitMs = 2500;

// The voice scripts, one per language: the objective in the language and the level-start
// sequence with its subtitle.
struct VoiceScript {
  const char* file;
  const char* objective;
  const char* subtitle;
};
inline constexpr VoiceScript kVoiceScripts[] = {
    {"script_voices_en.txt", "Find_the_pump_controls", "Welcome to the pump hall. Go on into the next room."},
    {"script_voices_de.txt", "Finde_die_Pumpensteuerung", "Willkommen in der Pumpenhalle. Geh in den n\xE4" "chsten Raum."},
};
inline constexpr const char* kVoiceScriptInclude = "script_voices_en.txt";
inline constexpr const char* kLevelStartSequence = "Anim_LevelStart";

// ---- The elevator cut-scene ----
// Walking into the second room plays the elevator movie once: the room's trigger starts the
// sequence, which every voice script defines.
inline constexpr const char* kElevatorTrigger = "Trigger_Room2";
inline constexpr const char* kElevatorSequence = "Anim_Elevator";
inline constexpr const char* kElevatorMovie = "CS_Elevator.avi";

// The files as a Windows editor leaves them: CR LF line ends, Windows-1252 text.
inline std::string ScriptText() {
  std::string s;
  auto line = [&s](const std::string& text) { s += text + "\r\n"; };
  line("// Mission002_InlineV2: level script, written by gendemolevel.");
  line("Goal");
  line("{");
  for (const GoalPair& goal : kScriptGoals) line(std::string("\t") + goal.key + " " + goal.value);
  line("}");
  line("");
  // The pump controls: the primer's hold arms the release, whose glove release starts the
  // wheel; the damaged panel switches the fan above it.
  line("ItemSettings");
  line("{");
  line(std::string("\tSetHoldToActivateTimer ") + kPumpPrime + " " + std::to_string(kPumpHoldSeconds));
  line(std::string("\tKeepItemActive ") + kPumpPrime);
  line(std::string("\tAddActivationItem ") + kPumpPrime + " " + kPumpRelease);
  line(std::string("\tUseButton ") + kPumpPrime + " " + kPumpRelease);
  line(std::string("\tAddActivationItem ") + kPumpRelease + " " + kPumpWheel);
  line(std::string("\tSetRotation ") + kPumpWheel + " 0 0 120");
  line(std::string("\tAddToggleItem ") + kPanelSparks + " " + kPanelFan);
  line(std::string("\tSetRotation ") + kPanelFan + " 0 90 0");
  line(std::string("\tSetItemActive ") + kPanelFan);
  line("}");
  line("");
  // The elevator cut-scene's trigger.
  line(kElevatorTrigger);
  line("{");
  line("\tDeactivateOnEnter");
  line(std::string("\tAnimation ") + kElevatorSequence);
  line("}");
  line("");
  line(std::string("Include ") + kVoiceScriptInclude);
  return s;
}

inline std::string VoiceScriptText(const VoiceScript& voices) {
  std::string s;
  auto line = [&s](const std::string& text) { s += text + "\r\n"; };
  line(std::string("// ") + voices.file + ": the second mission's texts in one language.");
  line("Goal");
  line("{");
  line(std::string("\tObjective ") + voices.objective);
  line("}");
  line("");
  line(kLevelStartSequence);
  line("{");
  line(std::string("\tSubtitle ") + voices.subtitle);
  line(std::string("\tPlaySample ") + kWelcomeSample + " NULL");
  line("\tWaitUntil " + std::to_string(kWelcomeWaitMs));
  line("}");
  line("");
  line(kElevatorSequence);
  line("{");
  line(std::string("\tPlayMovie ") + kElevatorMovie);
  line("}");
  return s;
}

}  // namespace mission2
