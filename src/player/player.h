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
  // Eye point: y + (eyeOffset + headBob - sin(bobPhase) * bobAmount) * bobScale, without the
  // addition during a cut-scene.
  float eyeOffset = 2.8f;
  float headBob = 0.0f;
  float bobPhase = 0.0f;         // radians
  float bobAmount = 0.0f;
  float bobScale = 1.0f;
  float shakeIntensity = 0.0f;   // blast shake s: angles get 15 * s * s * shakeOffset added
  float shakeOffset[2] = {};     // [0] pitch, [1] heading
  float viewKick = 0.0f;         // view-kick pitch offset (degrees), added to the view pitch
  int32_t netId = 0;             // network id: a placed object's unique id
  float rotationInput[12] = {};  // rotation-rate inputs; AddBodyRotation adds to [0..2]
  float velocity[3] = {};        // cleared by SetPosition without keepVelocity
  int32_t onGround = 1;          // standing on ground (bots and the old collision code)
  float prevPosition[3] = {0.0f, 1.0f, 0.0f};   // position at the end of the previous step
  float olderPosition[3] = {0.0f, 1.0f, 0.0f};  // position one step before prevPosition
  int32_t hitFlag = 0;           // one-shot hit request: the object update starts action 116
  int32_t netAction = 0;         // action value sent to peers

  void Reset(int clearAngles);
  void StopFiring();
  void TogglePocketLamp();
  void SelectWeaponSlot(int slot);
  void AddRotationInput(int index, float delta);
  void SetMoveAction(char action);
  // Sets the position; marks the record changed when it moved more than 1.2 in x or z or 1.4
  // in y. keepVelocity 0 also clears the velocity and the on-ground flag.
  void SetPosition(float x, float y, float z, int keepVelocity);
  // Body and view angles (degrees) to the three values; marks the record changed.
  void SetAngles(float pitch, float heading, float bank);
  // The body angles only (degrees).
  void SetBodyAngles(float pitch, float heading, float bank);
  // Adds to the first three rotation-rate inputs.
  void AddBodyRotation(float a, float b, float c);
};

// The player (the program calls the player the viewer).
extern ActorRecord g_Viewer;

void PerformMovement(ActorRecord* actor, int flag);
// The per-frame death and respawn of an actor (the player and every object's actor).
void RespawnPlayer(ActorRecord* actor);
// Loads the first-person sleeve animation scenes.
void LoadFirstPersonSleeve();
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

// Writes or reads the actor's savegame block, by the direction of g_SaveGame.
void TransferActorState(ActorRecord* actor);
// The bot manager's state word; the object manager's removal sets it to 0.
extern int g_BotManagerState;

// Empties the decal table.
void ClearDecals();

struct FaceRecord;
// The path finder over the level's AI path fields (field n is face n of the path object).
class cPathfinder {
public:
  // Frees the field matrices.
  void FreeAdjacency();
  // Counts the fields of the face list (ended by a face whose first index is -1) and builds the
  // matrix of fields that share an edge.
  void BuildAdjacency(FaceRecord* faces);
};
// The one path finder.
extern cPathfinder g_Pathfinder;
