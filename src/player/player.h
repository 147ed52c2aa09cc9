// The actor record (the player and every placed object's state), the player's movement,
// the first-person arms and weapons.
#pragma once
#include <vector>
#include <array>
#include <cstdint>

#include "physics/ragdoll.h"
#include "shell/gameclock.h"

struct ObjectRecord;
struct AnimScriptRecord;

// The state of one moving, viewing, living thing: the player (g_Viewer) and the actor every
// placed object owns. Plain data on the main thread; angles in degrees, times in game ms.
// Fields the constructor leaves alone in the original start at 0 here.
struct ActorRecord {
  // Sets the constructor's defaults, builds the timers, then Reset(true). Touches no other
  // subsystem: g_Viewer is built before start-up.
  ActorRecord();
  ~ActorRecord() = default;  // the timers are members
  ActorRecord(const ActorRecord&) = default;
  ActorRecord& operator=(const ActorRecord&) = default;

  int32_t m_Changed = 0;           // something peers must see changed
  int32_t m_RoomIndex = 0;         // room the actor stands in (into g_Rooms)
  int32_t m_RoomSearchPass = 0;    // pass (0 or 1) of the viewer-room search last run
  int32_t m_VisibilityWords[2] = {};  // two per-frame words, cleared by the visibility step
  float m_LastMove[3] = {};        // movement vector of the last step
  int32_t m_MovedThisFrame = 0;    // MoveViewer ran this frame
  float m_Accel = 0.0f;            // acceleration factor 0.5..1.0
  int32_t m_AccelTime = 0;         // game ms of the last acceleration update
  float m_SwayPhase = 0.0f;        // slow weapon-sway phase; also the view's roll phase (radians)
  float m_BreathPhase = 0.0f;
  float m_BreathOffset = 0.0f;     // sin(m_BreathPhase) x 0.15, added to the view pitch
  int32_t m_CrouchKey = 0;         // crouch wanted (the crouch key toggles it)
  float m_CrouchAmount = 0.0f;     // 0 standing .. 1 fully crouched
  float m_LifeFactor = 1.0f;       // 1 while alive, falls to 0 after death; scales the eye offset
  float m_PrevPosition[3] = {0.0f, 1.0f, 0.0f};   // position at the end of the previous step
  float m_OlderPosition[3] = {0.0f, 1.0f, 0.0f};  // position one step before m_PrevPosition
  int32_t m_NetId = 0;             // network id; a placed object's unique id
  int32_t m_FrameHit = 0;          // per-frame hit word, cleared by every movement step
  int32_t m_Team = 1;              // actors of one team do each other no damage
  int16_t m_Score[3] = {};         // points, kills, deaths
  float m_Health = 0.0f;           // 710 is full
  int32_t m_ArmourValues[4] = {};  // four zone protection values worn down by hits
  int32_t m_VestValue = 0;         // 100 for vest level 1, 200 for level 2, else 0
  int32_t m_HelmetValue = 0;       // 100 for helmet level 1, 200 for level 2, else 0
  float m_LastDamage = 0.0f;       // damage of the killing blow
  int32_t m_Dead = 0;              // 0 alive, 1 just killed, 2 dead and waiting for respawn
  int32_t m_WeaponType[7] = {};    // weapon type per slot (row of WeaponTable), -1 empty
  int32_t m_SpareAmmo[7] = {};     // spare rounds per slot; 500000 is infinite
  int32_t m_MagazineAmmo[7] = {};  // rounds in the magazine per slot
  int32_t m_Grenades[7] = {};      // per-slot extra counts of the pick-up code
  int32_t m_NumWeapons = 0;        // slots 0 .. m_NumWeapons - 1 are in use
  int32_t m_VestLevel = 0;         // 0 none, 1 or 2
  int32_t m_HelmetLevel = 0;       // 0 none, 1 or 2
  int32_t m_RespawnCountdown = 0;  // whole seconds left until respawn while dead
  float m_AimSpread = 0.0f;        // 0..3
  int32_t m_HitFlag = 0;           // set by a damaging hit; objects then start the hit action 116
  float m_DeathAmount = 0.0f;      // (1 - m_LifeFactor) x 20 while dead; the view's roll offset
  int32_t m_CurrentSlot = -1;      // current weapon slot
  int32_t m_FireState = 0;         // 0 idle, 1 fired by this press, 2 trigger still held
  int32_t m_WeaponOn = 0;          // weapon-active state sent to peers
  int32_t m_PocketLamp = 0;        // pocket lamp on (1) or off (0)
  int32_t m_Busy = 0;              // reloading or a timed weapon action: no firing, no slot change
  int32_t m_ReloadPending = 0;     // the next reload call completes a started reload
  int32_t m_WeaponMods = 0;        // bit 0: silencer
  ProfileTimer m_RecoilTimer;      // started with interval 3.0 after each shot
  int32_t m_LoopSoundState = 0;    // state of a looping weapon sound
  float m_PrevViewAngles[3] = {};  // view angles before the last rotation step
  // Body action code: 101 dead, 103 reloading, 104 standing, 106 walking or strafing, 107
  // moving forward or back, 108 (movement character 12), 109 crouched. Also the action value
  // the object update hands to peers.
  int32_t m_Action = 0;
  int32_t m_MoveChar = 0;          // movement character last given to SetMoveAction
  int32_t m_RequestedAction = 0;   // action code last given to SetAction or the reload start
  int32_t m_OnLadder = 0;          // forward motion becomes climbing
  int32_t m_LadderActive = 0;      // the last movement step saw m_OnLadder
  int32_t m_GroundSurface = 0;     // surface kind under the feet; 1 metal
  float m_SpeedFactor = 0.0f;      // walking speed factor written by the player body
  int32_t m_FeetOnGround = 0;      // the player body stands on ground
  int32_t m_WaterState = 0;        // 0 dry, 1 in water, 2 under water
  float m_JumpRequest = 0.0f;      // jump strength asked for by the jump key
  int32_t m_JumpTime = 0;          // game ms of the jump request
  int32_t m_Jumped = 0;            // the requested jump was applied
  ObjectRecord* m_Object = nullptr;  // the actor's own object record
  ProfileTimer m_FireTimer;        // fire interval: 1000 / fire rate ms after each shot
  int32_t m_FireHeld = 0;          // fire key held; PumpMessages clears it
  int32_t m_FireReleased = 0;      // fire key released
  int32_t m_ShotCount = 0;         // shots of the current trigger press
  int32_t m_FireDone = 0;          // a fire interval ended or the key was released
  float m_RecoilAmount = 0.0f;     // pitch kick of the last shot
  float m_RecoilRecovered = 0.0f;  // pitch taken back so far
  float m_RecoilActive = 0.0f;     // > 0 while the recoil is taken back, -1 when done
  float m_HitDirection[3] = {};    // the actor's position minus the shooter's at the last hit
  float m_HitIndicator = 0.0f;     // 1.0 on a hit, decays
  int32_t m_LastSendTime = 0;      // game ms of the last player-state message
  int32_t m_LastAction = 0;        // last action code the peers were told of
  int32_t m_ModelType = 0;         // object type index of the actor's model (network players)
  float m_ViewHeight = 2.8f;       // camera height above the position
  float m_BodyHeight = 4.6f;       // 4.6 x the crouch height factor
  ObjectRecord* m_HeldObject = nullptr;  // object carried by the sleeve, null when none
  int16_t m_CarryMode = 0;         // non-zero while the carried object is pulled in
  float m_HeldRotation[2] = {};    // carried object: [0] flips a <-> 90 - a, [1] wheel steps of 10
  // The savegame handle of the carried object, read by TransferActorState; the savegame's
  // relink step turns it into m_HeldObject. 0 none.
  int32_t m_HeldObjectHandle = 0;
  int16_t m_PhysicsSlot = 0;       // row of the physics' actor slots, 0 none (nothing fills one)
  float m_ShakeIntensity = 0.0f;   // blast shake s: angles get 15 s^2 x m_ShakeOffset added
  float m_ShakeOffset[2] = {};     // [0] pitch, [1] heading, drawn each frame
  uint8_t m_LookMode = 0;          // script look mode: no movement, mouse look on, cinema bars
  int32_t m_CutsceneMode = 0;      // a cut-scene camera drives the view
  int32_t m_ScriptControl = 0;     // a script holds the player: no movement step, no input
  int32_t m_CutsceneAnim = 0;      // script-animation slot whose camera drives the view, -1 none
  char* m_CameraObjects[32] = {};  // camera object names of the running cut-scene
  int32_t m_CameraSwitchTimes[32] = {};  // animation ms after which each camera applies; -1 ends
  float m_SavedPosition[3] = {};   // restored when the cut-scene ends
  float m_SavedAngles[3] = {};
  float* m_RespawnPos = nullptr;   // last checkpoint position, null none
  float* m_RespawnAngles = nullptr;
  AnimScriptRecord* m_CutsceneNext = nullptr;  // sequence started when the cut-scene ends
  int32_t m_CutsceneTimeShift = 0; // ms handed to that sequence
  int32_t m_CutsceneStart = 0;     // game ms when the cut-scene started
  char* m_SpawnMarker = nullptr;   // marker the player is put at when a cut-scene ends
  uint8_t m_ScriptFlag = 0;        // the no-skip flag: Escape may not end the running sequence
  int32_t m_AIField = 0;           // AI path field the actor was last found on
  float m_BobPhase = 0.0f;         // head-bob phase
  // Eye point: y + (m_ViewHeight + m_BobOffset - sin(m_LandPhase) x m_LandDepth) x m_LifeFactor,
  // without the addition during a cut-scene.
  float m_BobOffset = 0.0f;
  float m_LandPhase = 3.1415927f;  // landing-dip phase 0..pi
  float m_LandDepth = 0.0f;        // landing-dip depth
  int32_t m_SendPending = 0;       // the state changed last frame: one more send follows
  int32_t m_OnGround = 1;          // standing on ground (bots and the old collision code)
  float m_EyeHeight = 0.0f;        // 1.16 for g_Viewer
  float m_StandEyeHeight = 1.16f;
  float m_Velocity[3] = {};
  float m_MoveTerms[3] = {0.0f, -0.3f, 0.0f};  // set only by the constructor and Reset
  float m_WantedMove[3] = {};      // summed by MoveViewer, consumed by PerformMovement
  // 0-2 body rotation rates, 3-5 body rotation deltas, 6-8 view rotation deltas, 9-11 view
  // rotation rates; PerformMovement adds them into the angles and clears them every step.
  float m_RotationInput[12] = {};
  float m_Position[3] = {0.0f, 1.0f, 0.0f};  // position of the feet
  float m_BodyAngles[3] = {};      // [1] is the heading
  float m_ViewAngles[3] = {};      // [0] is the pitch, kept in -90..90
  ProfileTimer m_FrameTimer;       // movement step timer; its progress is the step length
  ProfileTimer m_StepTimer;        // footstep interval
  ProfileTimer m_RespawnTimer;     // respawn delay
  Ragdoll m_Ragdoll;               // memory only; never active (the carry pull reads it)

  // A new life: the fields of the reset column, the weapon slots (slot 0 the sleeve with a
  // full magazine, slots 1, 2 and 4 emptied) and the frame timer restarted; clearAngles also
  // zeroes the body and view angles. For g_Viewer, once its object is set, the object gets
  // the player's name.
  void Reset(bool clearAngles);
  // Ends the fire state; the weapon-on state is sent only when it differs from the last sent.
  void StopFiring();
  // Switches the pocket lamp on or off and marks the record changed; returns the old state.
  int32_t TogglePocketLamp();
  // Makes slot (0 .. m_NumWeapons - 1; others keep the current one) current unless busy, and
  // sets the aim spread from the current weapon's accuracy.
  void SelectWeaponSlot(int slot);
  void RestoreFullHealth();
  // Whether a trigger press fires: 1 when a shot or timed action starts this call, else 0.
  // An empty magazine takes the reload path instead.
  int TryFire();
  // One reload step of the current slot: the first call starts the reload action (103), the
  // second moves spare rounds into the magazine. A bot's spare rounds become 500000.
  void Reload();
  // Adds delta to rotation input index (0..11; others are ignored) and marks the record changed.
  void AddRotationInput(int index, float delta);
  // Adds to the first three rotation inputs and marks the record changed.
  void AddBodyRotation(float a, float b, float c);
  // Stores view angle index (0 pitch, 1 heading, 2 bank; others are ignored), not marking changed.
  void SetViewAngle(int index, float degrees);
  // Adds to the wanted move, records the sum as the last move, grows the aim spread by
  // 15 x (|dx| + |dy| + |dz|) up to 3 and marks the record changed.
  void AddMove(float dx, float dy, float dz);
  // Sets the requested and the body action; changed when code differs from the last sent action.
  void SetAction(int code);
  // Body action from a movement character: '&' 109, '.' 106, 12 108, 'F' 107, else c itself
  // ('h' 104 stands). Changed when c differs from the last sent movement character.
  void SetMoveAction(int c);
  // Zeroes the vertical velocity unless the actor is on ground.
  void ClearVerticalVelocity();
  void SetFireHeld(int held);
  void SetFireReleased();
  // Sets the position; marks the record changed when it moved more than 1.2 in x or z or 1.4
  // in y. keepVelocity 0 also clears the velocity and the on-ground flag.
  void SetPosition(float x, float y, float z, int keepVelocity);
  // Body and view angles (degrees) to the three values; marks the record changed.
  void SetAngles(float pitch, float heading, float bank);
  // The body angles only (degrees).
  void SetBodyAngles(float pitch, float heading, float bank);
};

// The three last-sent words every actor shares (each -1 at start): a setter marks its record
// changed only when the new value differs from the word, and then stores it there.
extern int32_t g_LastSentAction;     // SetAction and the reload start
extern int32_t g_LastSentMoveChar;   // SetMoveAction
extern int32_t g_LastSentWeaponOn;   // the weapon-active value

// The player (the program calls the player the viewer).
extern ActorRecord g_Viewer;

// One movement step of the actor (botFlag 0 the player, 1 a bot).
void PerformMovement(ActorRecord* actor, int botFlag);
// The per-frame death and respawn of an actor (the player and every object's actor).
void RespawnPlayer(ActorRecord* actor);
// Regains the actor's health and armour over time after a hit; once per frame for the player.
void UpdateHealthRegeneration(ActorRecord* actor);
// Replaces a destroyed object by the destruction props its definition names; the object
// gets its removed flag. Under the physics lock.
void SpawnDestructionProps(ObjectRecord* object);
// Loads the first-person sleeve animation scenes; the scenes KeepFirstPersonSleeve kept are
// taken as they are instead.
void LoadFirstPersonSleeve();
// The level load's release of the sleeve: when every scene was read and none of their files
// changed, the scenes are kept for the next LoadFirstPersonSleeve; otherwise they are freed.
// The rest goes as with FreePlayerWeaponData(0). Scenes kept before and not taken since are
// freed first; with no scene loaded the kept ones stay (a level load calls this twice).
void KeepFirstPersonSleeve();
// Sets keep[n] for the texture slots the kept scenes use (kTextureManagerSlots entries).
void MarkKeptSleeveTextureSlots(bool* keep);
// Lets go of the first-person effect slots of the sleeve's fingers (their particle systems
// are about to be deleted).
void ClearSleeveFingerEffects();
// Adds one movement vector (the actor's own frame for the player: x sideways, negative z
// forward) to the frame's wanted move and plays the footstep when due. botFlag 1 for bots.
void MoveViewer(ActorRecord* actor, float dx, float dy, float dz, int botFlag);
// View heading = body heading plus the blast shake's heading term (not marking changed).
void SyncViewerHeading(ActorRecord* actor);
// The unit look vector of the actor: x = cos p sin h, y = -sin p, z = cos p cos h with
// p = -(pitch + shake + breath) and h = -(heading + shake), in radians. The player's view
// angles give pitch and heading, any other actor's body angles.
void ViewDirectionVector(float* out, const ActorRecord* actor);
// The footstep state every actor shares: the next sound of the cycle (wrapped to the list in
// use before each pick) and whether the first actor's step timer has been started.
extern int32_t g_StepSoundCounter;
extern int32_t g_StepTimerStarted;
void WeaponActionRender();
// The sleeve's idle step (the key handler every frame, the movement with a zero vector).
void SleeveStop(int force);
// The sleeve shows its carry state (once per physics sub-step while an object is carried).
void SleeveSetCarry();
// The sleeve's walking state (the movement with a non-zero vector).
void SleeveWalk(int force);
// The arms' states for the glove's charges: a buildup while a kind charges, a release when
// it is let go (pull: left, push: right), idle when both charges have run out.
void SleeveBuildupLeft();
void SleeveBuildupRight();
void SleeveBuildupGO();
void SleeveReleaseLeft();
void SleeveReleaseRight();
void SleeveReleaseGO();
void SleeveIdle();
// The shot trace from the shooter's view: hit point and normal in negated world coordinates,
// two surface vectors of the hit face and its impact material (-1 nothing hit); damage only
// with doDamage.
void HandleBulletHit(ActorRecord* shooter, float* hit, float* normal, float* a, float* b, int* material,
                     int doDamage);
// flag 0 records one decal at point with normal and surface vector a (the fourth argument is
// not read; a kind of -1 keeps the slot's kind); flag 1 (once per frame) switches the
// renderer's alpha blending off again. Points may be null with flag 1.
void HandleDecals(const float* point, const float* normal, const float* a, const float* unused, int decalKind,
                  int flag);
// With 0 frees the sleeve's scenes (kept ones included) and its animation table.
void FreePlayerWeaponData(int flag);
void LoadWeaponScripts();

// While above 0 the frame clears instead of presenting and counts it down.
extern int g_SkipPresentFrames;
// Slows mouse look while non-zero (set by the movement code).
extern int g_MouseLookDivider;

// Writes or reads the actor's savegame block through g_SaveGame (mode 1 writes, 0 reads): 73
// bytes, 8 more for g_Viewer. A read leaves m_HeldObject null and its handle in
// m_HeldObjectHandle. Nothing for a null actor.
void TransferActorState(ActorRecord* actor);
// The bot manager's state word; the object manager's removal sets it to 0.
extern int g_BotManagerState;

// Empties the decal table.
void ClearDecals();

struct FaceRecord;
// The path finder over the level's AI path fields (field n is face n of the path object
// g_PathObject). Two fields are neighbours when they share an edge: more than one equal pair
// of point indices. Routes are found by a bounded breadth-first search that consumes the
// edges of a work copy of the neighbour matrix, so every edge is looked at once per search.
class cPathfinder {
public:
  // A path object of more fields than this is refused: no matrix, every search finds nothing.
  static constexpr int kMaxFields = 8192;
  static constexpr int kMaxChildren = 4;   // children recorded per search node
  static constexpr int kMaxRoutes = 3;     // routes ended at the target per search

  ~cPathfinder();
  // Frees the field matrices and the routes.
  void FreeAdjacency();
  // Counts the fields of the face list (ended by a face whose first index is -1) and builds the
  // matrix of fields that share an edge; N is the field count plus 1. More than kMaxFields
  // fields are refused (logged) and leave no matrix.
  void BuildAdjacency(FaceRecord* faces);
  // Fills m_Routes with up to kMaxRoutes routes (field lists from start to target). A start
  // or target that names no field finds nothing (logged once per adjacency).
  void FindPath(int16_t start, int16_t target);
  // Whether a and b (field numbers) are neighbours; false for numbers naming no field.
  bool Adjacent(int a, int b) const;
  // Fewer fields first. Routes are never sorted; kept for callers that want to.
  static bool RouteShorter(const std::vector<int16_t>& a, const std::vector<int16_t>& b);
  // Appends the four numbers of every line of the text file that starts with "f " to
  // m_FaceLines (lines are read in pieces of at most 100 characters; a line without four
  // numbers adds nothing). Returns the records added, -1 when the file does not open.
  int ReadFaceLines(const char* path);

  int32_t m_Size = 0;        // N: the matrices are N x N bytes; 0 without a matrix
  int32_t m_FieldCount = 0;  // fields of the loaded path object (N - 1)
  std::vector<uint8_t> m_Adjacency;  // row-major N x N; 1 where two fields share an edge
  std::vector<uint8_t> m_Work;       // the copy one search consumes
  // The neighbours of each field in ascending order (field f: entries m_NeighbourStart[f] up
  // to m_NeighbourStart[f + 1]), so that a search looks at a field's edges without a walk
  // over its whole matrix row. Kept only while they number at most kListedPerField per
  // field; past that (fields that share edges with most others) both lists stay empty and a
  // search walks the matrix rows.
  static constexpr int kListedPerField = 16;
  std::vector<int32_t> m_NeighbourStart;
  std::vector<int32_t> m_Neighbours;
  // How the last build found the shared edges: through an index of the fields holding each
  // point, or, where that index would look at more (field, field) pairs than there are (many
  // fields sharing points), by comparing every ordered pair of fields. m_BuildPairs counts the
  // pairs either way looked at.
  bool m_PairwiseCount = false;
  uint64_t m_BuildPairs = 0;
  std::vector<std::vector<int16_t>> m_Routes;  // the last search's routes
  std::vector<std::array<int32_t, 4>> m_FaceLines;

private:
  bool m_LoggedBadField = false;
};
// The one path finder.
extern cPathfinder g_Pathfinder;
// The AI path field under the actor's position: of the fields under it in x and z, the one
// whose height is nearest its own (within 100); -1 when there is none. The field found goes
// into the actor's m_AIField. snap set for the player puts the player 1.16 above it. Without a
// path object logs "No AI Paths available" (level 5) on every call.
int FindAISquare(ActorRecord* actor, int snap);
// Gives the mover a route to the target field in its object record (m_Path ended by -1, at
// most 199 fields): a negative target answers the target, a start equal to the target the
// target, otherwise the number of fields copied (0 when there is no route).
int FindSetPath(ObjectRecord* mover, int target);
