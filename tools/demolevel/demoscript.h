// The demo level's level script in one place: "Script.txt" and the voice scripts of its
// languages. gendemolevel writes them from these tables, and the tests read the same tables
// to check what a level load makes of them.
//
// The files are written as a Windows editor leaves them: CR LF line ends and Windows-1252
// text. A goal value is one token, so its words are joined by underscores.
#pragma once
#include <cstddef>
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

// The exit: the trigger before the corridor's door drives it (UseTrigger) and keeps it open
// for its hold time after the player has left; the exit room's trigger loads the next mission
// once.
inline constexpr int kScriptExitDoorHoldMs = 3000;

// ---- The control room and the store room (rooms 12 and 13 of Props.lws) ----

// The store room's button refuses until the key card is collected, then opens the store's door
// for good; the fuse box refuses until the fuse is collected, then takes it and powers the
// alcove's door. A UseItem line adds the first item to the second's links.
inline constexpr const char* kScriptKeyCard = "KeyCard01";
inline constexpr const char* kScriptKeyDoor = "KeyDoor01";
inline constexpr const char* kScriptKeyButton = "KeyButton";
inline constexpr const char* kScriptFuse = "Fuse01";
inline constexpr const char* kScriptFuseBox = "FuseBox01";
inline constexpr const char* kScriptPowerDoor = "PowerDoor01";
struct ItemUse {
  const char* item;
  const char* user;
};
// Walking into the control room runs its sequence once: the bars, a dimmed picture and the
// info box over kControlPicture until the player clicks.
inline constexpr const char* kAnimControlRoom = "Anim_ControlRoom";
inline constexpr const char* kControlPicture = "InfoControl.tga";
inline constexpr int kControlFadeMs = 400;
inline constexpr float kControlDim = 0.6f;
inline constexpr int kControlInfoSeconds = 8;

// The ItemSettings lines of the two rooms.
inline void ControlRoomItemSettings(std::string& s) {
  auto line = [&s](const std::string& text) { s += "\t" + text + "\r\n"; };
  line(std::string("UseItem ") + kScriptKeyCard + " " + kScriptKeyButton);
  line(std::string("UseButton ") + kScriptKeyButton + " " + kScriptKeyDoor);
  line(std::string("KeepItemActive ") + kScriptKeyButton);
  line(std::string("UseItem ") + kScriptFuse + " " + kScriptFuseBox);
  line(std::string("UseItem ") + kScriptFuseBox + " " + kScriptPowerDoor);
}

// The Trigger and Spawn blocks. Room 2: a crate pushed into the disposal corner sets off its
// trigger, which takes the crate of the spawn away (RemoveProp) and runs the sequence that says
// so; the spawn brings a new crate after its pause, without end (so it is never done, and no
// IfKilled block could watch it). The pool's back rim drains the pool once, down to one unit above its shelf, and the
// puzzle room's entrance is a checkpoint.
inline constexpr const char* kScriptCrateProp = "DYN_Crate";
inline constexpr int kScriptCrateNum = -1;
inline constexpr int kScriptCratePause = 5;  // seconds
inline constexpr const char* kScriptDrainObjective = "The pool is draining.";
inline constexpr float kScriptDrainHeight = kPoolShelf + 1.0f;
inline constexpr int kScriptDrainTime = 2000;

// The sequences of the voice scripts (Anim blocks), their samples and timing. Anim_LevelStart
// shows its welcome as a subtitle while the sample plays, waits until kScriptWelcomeWaitMs, shows
// the goal as a subtitle for kScriptGoalSubtitleMs, then the level's title centred. Nothing in
// the level starts Anim_Flight: it loads the script animation kFlightScene with its subtitles.
inline constexpr const char* kAnimLevelStart = "Anim_LevelStart";
inline constexpr const char* kAnimCrateGone = "Anim_CrateGone";
inline constexpr const char* kAnimFlight = "Anim_Flight";
inline constexpr const char* kScriptWelcomeSample = "vo_welcome.wav";
inline constexpr const char* kScriptCrateSample = "vo_crate.wav";
inline constexpr int kScriptWelcomeWaitMs = 4000;
inline constexpr int kScriptGoalSubtitleMs = 3000;
// The title's Text line: its time mark, duration and height; x -1 centres it.
inline constexpr int kScriptTitleMarkMs = 7000, kScriptTitleMs = 4000, kScriptTitleY = 200;

// ---- The script animation (the level's ScriptAnim folder) ----

// Flight.lws, frames kFlightFirstFrame..kFlightLastFrame at kFlightFramesPerSecond: the null
// object kFlightDolly flies from room 1 over the pool along its keys (linear spans, world
// units), keeping the heading kFlightDollyHeading; the camera kFlightCam, its child, sits
// kFlightCamHeight straight above it and turns along its own keys (degrees, linear, bank 0).
// A small box, kFlightMarkerObject, gives the scene a mesh.
inline constexpr const char* kScriptAnimFolder = "ScriptAnim";
inline constexpr const char* kFlightScene = "Flight.lws";
inline constexpr const char* kFlightMarkerObject = "FlightMarker.lwo";
inline constexpr const char* kFlightDolly = "FlightDolly";
inline constexpr const char* kFlightCam = "FlightCam";
inline constexpr int kFlightFirstFrame = 0, kFlightLastFrame = 240, kFlightFramesPerSecond = 30;
struct FlightPlace {
  float seconds;
  Vec position;
};
inline constexpr FlightPlace kFlightDollyKeys[] = {
    {0.0f, {0, 12, -24}},       // room 1
    {3.0f, {104, 16, -72}},     // room 4
    {6.0f, {240, 14, -116}},    // room 6
    {8.0f, {340, 12, -118}},    // over the pool
};
inline constexpr float kFlightDollyHeading = 30.0f;
inline constexpr float kFlightCamHeight = 1.5f;
struct FlightTurn {
  float seconds;
  float heading, pitch;  // degrees; positive pitch looks down
};
inline constexpr FlightTurn kFlightCamKeys[] = {{0.0f, -60.0f, 10.0f}, {8.0f, 40.0f, 20.0f}};

// The span of a key table holding a time: the key it starts at and the part of the way to
// the next key, 0..1; the first key's value before it, the last key's after it.
template <typename Key, size_t N>
void FlightSpan(const Key (&keys)[N], float seconds, size_t* first, float* part) {
  static_assert(N >= 2, "a flight needs two keys");
  size_t i = 1;
  while (i < N - 1 && seconds > keys[i].seconds) ++i;
  *first = i - 1;
  const float u = (seconds - keys[i - 1].seconds) / (keys[i].seconds - keys[i - 1].seconds);
  *part = u < 0.0f ? 0.0f : u > 1.0f ? 1.0f : u;
}
inline float FlightLerp(float a, float b, float part) { return a + part * (b - a); }

// Where the camera is at a time of the animation (world units) and how it is turned (degrees):
// the dolly's place raised by kFlightCamHeight, the heading the dolly's plus its own.
struct FlightView {
  Vec position;
  float pitch, heading, bank;
};
inline FlightView FlightCamAt(float seconds) {
  size_t i = 0, k = 0;
  float u = 0.0f, v = 0.0f;
  FlightSpan(kFlightDollyKeys, seconds, &i, &u);
  FlightSpan(kFlightCamKeys, seconds, &k, &v);
  const Vec& a = kFlightDollyKeys[i].position;
  const Vec& b = kFlightDollyKeys[i + 1].position;
  const FlightTurn& p = kFlightCamKeys[k];
  const FlightTurn& q = kFlightCamKeys[k + 1];
  return {{FlightLerp(a.x, b.x, u), FlightLerp(a.y, b.y, u) + kFlightCamHeight, FlightLerp(a.z, b.z, u)},
          FlightLerp(p.pitch, q.pitch, v), kFlightDollyHeading + FlightLerp(p.heading, q.heading, v), 0.0f};
}

// The subtitle files of Flight.lws, one per language: each line the start and the duration
// (ms of the animation's time) and the text; a line marked `commas` separates its two numbers
// with a comma.
struct SubtitleLine {
  int start, duration;
  const char* text;
  bool commas;
};
struct SubtitleFile {
  const char* file;
  SubtitleLine lines[3];
};
inline constexpr SubtitleFile kFlightSubtitles[] = {
    {"Flight_en.txt",
     {{500, 2000, "The entrance hall, where the lights went out first.", false},
      {3000, 2500, "Past the bend, the walking course begins.", true},
      {6000, 2000, "And at its end the pool, still full.", false}}},
    {"Flight_de.txt",
     {{500, 2000, "Die Eingangshalle, hier ging das Licht zuerst aus.", false},
      {3000, 2500, "Hinter der Biegung beginnt der Parcours.", true},
      {6000, 2000, "Und an seinem Ende das Becken, noch voll.", false}}},
};

// The voice scripts, one per language the game offers the demo level in; each holds a Goal
// block with the objective in its language, an ItemSettings block with the blast door's
// button's refusal (the rest of its line, spaces and all) and the level's sequences with their
// texts (Subtitle and Text lines take the rest of the line).
struct VoiceScript {
  const char* file;
  const char* objective;
  const char* blastButtonMessage;
  const char* welcome;    // Anim_LevelStart's subtitle while the welcome sample plays
  const char* goal;       // its subtitle after the wait
  const char* title;      // its centred Text line
  const char* crateGone;  // Anim_CrateGone's subtitle
  const SubtitleFile* flightSubtitles;
};
inline constexpr VoiceScript kVoiceScripts[] = {
    {"script_voices_en.txt", "Open_the_door_and_reach_the_pool", "Open the hatch first.",
     "Welcome to Blackouts. The power fails room by room.", "Open the door and reach the pool.", "Blackouts",
     "The crate is gone. A new one is on its way.", &kFlightSubtitles[0]},
    {"script_voices_de.txt", "\xD6" "ffne_die_T\xFC" "r_und_erreiche_das_Becken", "\xD6" "ffne zuerst die Luke.",
     "Willkommen bei Blackouts. Der Strom f\xE4" "llt Raum f\xFC" "r Raum aus.",
     "\xD6" "ffne die T\xFC" "r und erreiche das Becken.", "Blackouts",
     "Die Kiste ist weg. Eine neue ist unterwegs.", &kFlightSubtitles[1]},
};
// The control room's info box in each voice script's language (Windows-1252): three lines, the
// last followed by the carry icon.
struct ControlRoomText {
  const char* file;  // the voice script
  const char* text;
};
inline constexpr ControlRoomText kControlRoomTexts[] = {
    {"script_voices_en.txt", "CONTROL ROOM/The alcove door has no power./Find a fuse. Click/1"},
    {"script_voices_de.txt", "KONTROLLRAUM/Die Nischent\xFC" "r hat keinen Strom./Sicherung holen/1"},
};
// The name Script.txt includes; the game reads the file of its subtitle language instead.
inline constexpr const char* kVoiceScriptInclude = "script_voices_en.txt";

inline std::string FormatNumber(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", (double)value);
  return text;
}

// ---- The anti-gravity hall's ItemSettings lines: the field's box and force (net gravity on
// the player about +0.7, so a player inside rises slowly), the button that switches it and
// feeds it that force, and the jump pad's reach and throw.
inline constexpr const char* kScriptAntiGrav = "AntiGrav01";
inline constexpr const char* kScriptAntiGravButton = "AntiGravButton";
inline constexpr const char* kScriptJumpPad = "JumpPad01";
inline void AntiGravHallItemSettings(std::string& s) {
  auto line = [&s](const std::string& text) { s += "\t" + text + "\r\n"; };
  auto triple = [](const float* v) { return FormatNumber(v[0]) + " " + FormatNumber(v[1]) + " " + FormatNumber(v[2]); };
  line(std::string("SetAntiGravExtents ") + kScriptAntiGrav + " " + triple(kAntiGravExtentMin) + " " +
       triple(kAntiGravExtentMax));
  line(std::string("SetAntiGravForce ") + kScriptAntiGrav + " " + triple(kAntiGravForce));
  line(std::string("UseButtonSetAntiGrav ") + kScriptAntiGravButton + " " + kScriptAntiGrav + " " +
       triple(kAntiGravForce));
  line(std::string("SetForceRadius ") + kScriptJumpPad + " " + FormatNumber(kJumpPadRadius));
  line(std::string("SetForceLength ") + kScriptJumpPad + " " + FormatNumber(kJumpPadLength));
  line(std::string("SetForcestrength ") + kScriptJumpPad + " " + FormatNumber(kJumpPadStrength));
}
// ---- end of the anti-gravity hall

// ---- The hazard hall's ItemSettings lines: the laser's beam sweeps 20 degrees either way
// across the way in every 4 s (its first angle swings, which turns the banked emitter's up
// axis level; starting at the middle of its sweep) and costs 3 health per
// update; the orbs are switched on (so that the per-frame look switch reads their empty
// ShowPropOnActivate), and the hall's trigger wakes the orbs and the drone and keeps them
// hunting for kScriptHazardHoldMs after the player last stood in it.
inline constexpr const char* kScriptLaser = "Laser01";
inline constexpr const char* kScriptLaserButton = "LaserButton";
inline constexpr const char* kScriptOrbs[] = {"Orb01", "Orb02"};
inline constexpr const char* kScriptDrone = "Drone01";
inline constexpr float kScriptLaserRot[3] = {20.0f, 0.0f, 0.0f};
inline constexpr float kScriptLaserFrequency = 0.25f, kScriptLaserPhase = 0.0f;
inline constexpr float kScriptLaserDamage = 3.0f;
inline constexpr int kScriptHazardHoldMs = 120000;
inline void HazardHallItemSettings(std::string& s) {
  auto line = [&s](const std::string& text) { s += "\t" + text + "\r\n"; };
  line(std::string("SetLaserRot ") + kScriptLaser + " " + FormatNumber(kScriptLaserRot[0]) + " " +
       FormatNumber(kScriptLaserRot[1]) + " " + FormatNumber(kScriptLaserRot[2]) + " " +
       FormatNumber(kScriptLaserFrequency) + " " + FormatNumber(kScriptLaserPhase));
  line(std::string("SetLaserDamage ") + kScriptLaser + " " + FormatNumber(kScriptLaserDamage));
  for (const char* orb : kScriptOrbs) line(std::string("SetItemActive ") + orb);
  for (const char* orb : kScriptOrbs) line(std::string("UseTrigger ") + kHazardHallTrigger + " " + orb);
  line(std::string("UseTrigger ") + kHazardHallTrigger + " " + kScriptDrone);
  line(std::string("SetHoldTimer ") + kHazardHallTrigger + " " + std::to_string(kScriptHazardHoldMs));
}
// ---- end of the hazard hall
// ---- The turret gallery's ItemSettings line: the button beside the doorway starts the timer.
inline constexpr const char* kScriptTimer = "Timer01";
inline constexpr const char* kScriptTimerButton = "TimerButton";
inline void TurretGalleryItemSettings(std::string& s) {
  s += std::string("\tUseButton ") + kScriptTimerButton + " " + kScriptTimer + "\r\n";
}
// ---- end of the turret gallery

// ---- The room 4 cut-scene. Trigger_Overlook, inside room 4's door from room 3, runs
// Anim_Overlook once: the picture goes black, then the script animation kOverlookScene
// (frames kOverlookFirstFrame..kOverlookLastFrame at kOverlookFramesPerSecond) shows its two
// cameras in turn while the figure (the prop kOverlookFigureProp, spawned by kFigureSpawn) walks
// along the null kOverlookFigure and an ammunition box rides along the null kOverlookAmmo;
// music starts, steam rises at the trigger and the player ends at room 5's entrance.
inline constexpr const char* kOverlookTrigger = "Trigger_Overlook";
inline constexpr const char* kAnimOverlook = "Anim_Overlook";
inline constexpr const char* kFigureSpawn = "SpawnFigure";
inline constexpr const char* kFigureCover = "Cover_Room4";
inline constexpr const char* kOverlookFigureProp = "CS_Figure";
inline constexpr const char* kOverlookAmmoProp = "DYN_AmmoBox";
inline constexpr const char* kFigureWaveScene = "Figure_Wave.lws";
inline constexpr const char* kOverlookScene = "Overlook.lws";
inline constexpr const char* kOverlookCamA = "OverlookCamA";
inline constexpr const char* kOverlookCamB = "OverlookCamB";
inline constexpr const char* kOverlookFigure = "FigureWalk";
inline constexpr const char* kOverlookAmmo = "AmmoRide";
inline constexpr const char* kOverlookMusic = "Music_ArabicFast.wav";
inline constexpr const char* kOverlookSteam = "steam";
inline constexpr const char* kOverlookEnd = "Trigger_Room5";
inline constexpr int kOverlookFirstFrame = 0, kOverlookLastFrame = 180, kOverlookFramesPerSecond = 30;
inline constexpr int kOverlookFadeOutMs = 300, kOverlookBlackMs = 800, kOverlookFadeInMs = 600;
inline constexpr int kOverlookCamBMs = 3000;  // the second camera from this animation time on
// The cameras stand still: a place (world units) and a turn (degrees; heading 0 looks along
// -z, 90 along -x; positive pitch looks down). A: high in room 4's +x -z corner looking at the
// middle of the walk; B: beside the walk's middle, looking at it across the room.
struct OverlookCamera {
  const char* name;
  Vec position;
  float heading, pitch;
};
inline constexpr OverlookCamera kOverlookCameras[] = {
    {kOverlookCamA, {132, 28, -92}, 119, 37},
    {kOverlookCamB, {104, 8, -60}, 0, 10},
};
// The nulls move linearly from the first place at the first frame to the second at the last
// (world units; the figure's null at the figure's middle height, turned to walk along +x).
inline constexpr Vec kOverlookFigureFrom = {88, 3, -78}, kOverlookFigureTo = {118, 3, -78};
inline constexpr float kOverlookFigureHeading = -90;
inline constexpr Vec kOverlookAmmoFrom = {100, 2, -68}, kOverlookAmmoTo = {115, 10, -68};

// Anim_Overlook of a voice script.
inline void OverlookSequence(std::string& s, const char* objective) {
  auto line = [&s](const std::string& text) { s += "\t" + text + "\r\n"; };
  s += "\r\n";
  s += std::string(kAnimOverlook) + "\r\n{\r\n";
  line(std::string("PlayAnim ") + kOverlookScene);
  line("FadeOut " + std::to_string(kOverlookFadeOutMs) + " 1");
  line("BlackScreen " + std::to_string(kOverlookBlackMs));
  line(std::string("PlayBotAnim ") + kFigureWaveScene + " " + kFigureSpawn);
  line(std::string("BotBehaviour ") + kFigureSpawn);
  line(std::string("BotGo ") + kFigureCover);
  line(std::string("ReplaceCam ") + kOverlookCamA + " 0");
  line(std::string("ReplaceCam ") + kOverlookCamB + " " + std::to_string(kOverlookCamBMs));
  line(std::string("ReplaceDyn ") + kOverlookAmmo + " " + kOverlookAmmoProp);
  line(std::string("ReplaceBot ") + kOverlookFigure + " " + kOverlookFigureProp);
  line("NoBotDamage");
  line(std::string("PlayMusic ") + kOverlookMusic);
  line(std::string("PlayPsys ") + kOverlookSteam + " " + kOverlookTrigger);
  line("FadeIn " + std::to_string(kOverlookFadeInMs) + " 0");
  line(std::string("Objective ") + objective);
  line(std::string("SpawnPlayer ") + kOverlookEnd);
  s += "}\r\n";
}
// The objective Anim_Overlook sets, per voice script.
struct OverlookText {
  const char* file;
  const char* objective;
};
inline constexpr OverlookText kOverlookTexts[] = {
    {"script_voices_en.txt", "Follow the way the figure took."},
    {"script_voices_de.txt", "Folge dem Weg, den die Gestalt nahm."},
};
// ---- end of the room 4 cut-scene

// Anim_ControlRoom of a voice script (nothing for a file without its text).
inline void ControlRoomSequence(std::string& s, const char* file) {
  for (const ControlRoomText& t : kControlRoomTexts) {
    if (std::string(t.file) != file) continue;
    auto line = [&s](const std::string& text) { s += text + "\r\n"; };
    line("");
    line(kAnimControlRoom);
    line("{");
    line("\tLookMode ON");
    line("\tFadeOut " + std::to_string(kControlFadeMs) + " " + FormatNumber(kControlDim));
    line(std::string("\tSetInfoTexture ") + kControlPicture);
    line("\tSetInfoText " + std::to_string(kControlInfoSeconds) + " " + t.text);
    line("\tWaitButton");
    line("\tFadeIn " + std::to_string(kControlFadeMs) + " 0");
    line("\tLookMode OFF");
    line("}");
  }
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
  line(std::string("\tUseTrigger ") + kExitDoorTrigger + " " + kExitDoor);
  line(std::string("\tSetHoldTimer ") + kExitDoorTrigger + " " + std::to_string(kScriptExitDoorHoldMs));
  ControlRoomItemSettings(s);
  AntiGravHallItemSettings(s);
  HazardHallItemSettings(s);
  TurretGalleryItemSettings(s);
  line("}");
  line("");
  // Trigger and Spawn blocks, one keyword per line.
  line(kDisposalTrigger);
  line("{");
  line("\tPropActivation");
  line(std::string("\tRemoveProp ") + kCrateSpawn);
  line(std::string("\tAnimation ") + kAnimCrateGone);
  line("}");
  line("");
  line(kPoolDrainTrigger);
  line("{");
  line("\tDeactivateOnEnter");
  line(std::string("\tObjective ") + kScriptDrainObjective);
  line("\tChangeWaterHeight " + FormatNumber(kScriptDrainHeight) + " " + std::to_string(kScriptDrainTime));
  line("}");
  line("");
  line(kCheckpointTrigger);
  line("{");
  line("\tRespawner");
  line("}");
  line("");
  line(kExitTrigger);
  line("{");
  line("\tDeactivateOnEnter");
  line("\tNextLevel");
  line("}");
  line("");
  line(kControlTrigger);
  line("{");
  line("\tDeactivateOnEnter");
  line(std::string("\tAnimation ") + kAnimControlRoom);
  line("}");
  line("");
  // ---- The room 4 cut-scene: its trigger and the figure's spawn (off; the sequence spawns it).
  line(kOverlookTrigger);
  line("{");
  line("\tDeactivateOnEnter");
  line(std::string("\tAnimation ") + kAnimOverlook);
  line("}");
  line("");
  line(kFigureSpawn);
  line("{");
  line("\tOFF");
  line("\tNUM 1");
  line(std::string("\tObject ") + kOverlookFigureProp);
  line("}");
  line("");
  // ---- end of the room 4 cut-scene
  // ---- The generator's burst: the trigger beside room 4's generator starts its spawn once.
  line(kGeneratorTrigger);
  line("{");
  line("\tDeactivateOnEnter");
  line(std::string("\tActivate ") + kGeneratorSpawn);
  line("}");
  line("");
  line(kGeneratorSpawn);
  line("{");
  line("\tOFF");
  line("\tNUM 1");
  line(std::string("\tPsys ") + kGeneratorPsys);
  line("}");
  line("");
  // ---- end of the generator's burst
  line(kCrateSpawn);
  line("{");
  line("\tON");
  line("\tNUM " + std::to_string(kScriptCrateNum));
  line("\tPause " + std::to_string(kScriptCratePause));
  line(std::string("\tObject ") + kScriptCrateProp);
  line("}");
  line("");
  line(std::string("Include ") + kVoiceScriptInclude);
  return s;
}

// A subtitle file: "start duration text" per line (CR LF, Windows-1252).
inline std::string SubtitleFileText(const SubtitleFile& subtitles) {
  std::string s;
  for (const SubtitleLine& l : subtitles.lines)
    s += std::to_string(l.start) + (l.commas ? "," : " ") + std::to_string(l.duration) + " " + l.text + "\r\n";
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
  line("");
  line(kAnimLevelStart);
  line("{");
  line(std::string("\tSubtitle ") + voices.welcome);
  line(std::string("\tPlaySample ") + kScriptWelcomeSample + " NULL");
  line("\tWaitUntil " + std::to_string(kScriptWelcomeWaitMs));
  line("\tSubtitleTimer " + std::to_string(kScriptGoalSubtitleMs) + " " + voices.goal);
  line("\tText " + std::to_string(kScriptTitleMarkMs) + " " + std::to_string(kScriptTitleMs) + " -1 " +
       std::to_string(kScriptTitleY) + " " + voices.title);
  line("}");
  line("");
  line(kAnimCrateGone);
  line("{");
  line(std::string("\tSubtitle ") + voices.crateGone);
  line(std::string("\tPlaySample ") + kScriptCrateSample + " NULL");
  line("}");
  line("");
  line(kAnimFlight);
  line("{");
  line(std::string("\tPlayAnim ") + kFlightScene);
  line(std::string("\tSubtitleFile ") + voices.flightSubtitles->file);
  line("}");
  ControlRoomSequence(s, voices.file);
  for (const OverlookText& t : kOverlookTexts)
    if (std::string(t.file) == voices.file) OverlookSequence(s, t.objective);
  return s;
}

}  // namespace demolevel
