// Object, Pl Room, weapon-model / respawn-point and visible-room list modes: the routines and
// state they share with tests and other modes.
#pragma once
#include <cstdint>

// ---- Visible-room lists ----

// Adds room to g_EditDestRoom's visible list and g_EditDestRoom to room's (log lines at level
// 1 for each refusal). The new entries get zero exit corners. Nothing (logged) while
// g_EditDestRoom or room names no room of the table.
void AddRoomToVisibleList(int room);
// Removes room from g_EditDestRoom's list; the later entries move down one place with their
// exit corners and the last of the 50 entries becomes -1. room's own list stays.
void RemoveRoomFromVisibleList(int room);

// Asks for a token file with the open dialog and rebuilds the rooms' visible lists from it
// (ImportSceneTargetsFromFile). A chosen path of fewer than 3 characters does nothing.
void ImportSceneTargets();
// The import from a path: "target <room name>" starts a room's list, the names up to the next
// "target" fill it. An entry keeps the exit corners its room had in the old list (zero when
// the room was not listed). At most 50 entries per list; further names are logged once. A
// file that cannot be opened shows "Could not open Scenefile"; one above kSceneFileMaxBytes
// is refused (logged). false when nothing was read.
bool ImportSceneTargetsFromFile(const char* path);
constexpr int kSceneFileMaxBytes = 16 * 1024 * 1024;
// Floats of one exit's four corners (x, y, z each) in RoomRecord::ExitCorners.
constexpr int kExitCornerFloats = 12;

// ---- Weapon models ----

// Offsets (x, y, z) kept per weapon-model slot (kWeaponModelSlots) and per weapon slot of the player; the keys of
// the weapon-model mode step them, nothing else reads them.
constexpr int kEditWeaponOffsetSlots = 20;
extern float g_EditWeaponModelOffsets[kEditWeaponOffsetSlots][3];
constexpr int kEditWeaponSlotCount = 7;  // the player's weapon slots
extern float g_EditWeaponSlotOffsets[kEditWeaponSlotCount][3];
