// The actor record (the player and every placed object's state), the player's movement,
// the first-person arms and weapons.
#pragma once
#include <cstdint>

struct ObjectRecord;

struct ActorRecord {
  float x, y, z;                 // position (world)
  float bodyPitch, bodyHeading, bodyBank;
  float viewPitch, viewHeading, viewBank;
  int32_t roomIndex;             // current room (into g_Rooms)
  int32_t team;                  // 1 or 2
  float health;
  int32_t dead;                  // non-zero while dying or dead
  float helmet, vest;            // armour levels
  int32_t changed;
  int32_t crouch;                // crouch toggle
  int32_t cutScene;              // set by the script executor
  int32_t scriptControl;
  int32_t lookMode;
  int32_t noSkip;                // Escape may not skip the running sequence
  int32_t waterState;            // 0 dry, 1 in water, 2 head under water
  float jumpSpeed;               // upward jump speed
  uint64_t jumpStartTime;        // game ms
  int32_t airborne;
  ObjectRecord* carried;         // carried object, null when none
  int16_t carriedTurnCounter;
  float carriedTilt, carriedTurn; // degrees
  int32_t pocketLamp;
  int32_t inputWord;             // cleared by PumpMessages
  ObjectRecord* ownObject;

  void Reset(int clearAngles);
  void StopFiring();
  void TogglePocketLamp();
  void SelectWeaponSlot(int slot);
  void AddRotationInput(int index, float delta);
  void SetMoveAction(char action);
};

// The player (the program calls the player the viewer).
extern ActorRecord g_Viewer;

void PerformMovement(ActorRecord* actor, int flag);
// Moves the actor by (dx, dy, dz) in its own frame (x sideways, negative z forward).
void MoveViewer(float dx, float dy, float dz, int flag);
void SyncViewerPitch(ActorRecord* actor);
void WeaponActionRender();
void SleeveStop(int force);
void HandleDecals(int a, int b, int c, int d, int e, int f);
void FreePlayerWeaponData(int flag);
void LoadWeaponScripts();

// While above 0 the frame clears instead of presenting and counts it down.
extern int g_SkipPresentFrames;
// Slows mouse look while non-zero (set by the movement code).
extern int g_MouseLookDivider;
