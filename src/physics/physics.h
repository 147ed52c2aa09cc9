// The physics manager: the level's rigid-body world, the body table that ties every dynamic
// body to the level object it moves, the player's body and the sleeve tool.
//
// Axes: a game point (x, y, z) is (-x, y, -z) in the physics world. Operations that take game
// coordinates convert; the others (marked "physics axes") pass the world's values unchanged.
// Angles are degrees unless said otherwise. Every operation takes m_Lock (re-entrant) and
// releases it on every path; every operation on an object without a row of the body table, or
// while no world exists (m_WorldActive 0), does nothing and answers zero or null.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "items/items.h"
#include "physics/raycast.h"
#include "platform/physkit/physkit.h"
#include "shell/thread.h"

struct ActorRecord;
struct ObjectRecord;
struct MeshSurface;
struct PropType;
class cItem_class;

namespace physkit {
class CharacterBody;     // the player's character body
class CharacterContext;  // its state machine
}  // namespace physkit

constexpr int kMaxPhysicsBodies = 1000;  // rows of the body table
constexpr int kMaxStaticMeshes = 5000;   // mesh bodies ("s" and "i") of one level
constexpr int kMaxOwnBodies = 20;        // mesh bodies of one object (ObjectRecord::m_OwnBodies)
constexpr float kSubStepSeconds = 0.008f;
// The physics world is a cube from -3000 to 3000 on each axis (bodies leaving it freeze).
constexpr float kWorldHalfExtent = 3000.0f;
// The farthest from the origin, on each axis, that a body may be placed or moved to: just past
// the world's edge, where objects thrown out of it still lie (twice the half extent). A place
// beyond, or one that is not a number, is refused by the operations that place or move bodies.
constexpr float kBodyMostReach = 2.0f * kWorldHalfExtent;

class cFX_EnergyWave;

// The player's force glove. It is not in the item manager's list: the player's body makes,
// runs and deletes it. Its base m_Object is the owner's object record, its base m_FrameTime
// (set by the base Update that its own Update runs last) the time step of every rate.
//
// Each kind (pull, push, GO) charges while its button is held (Use in every such frame) and is
// released in the first Update after a frame without a charge step. Every release adds 0.75 x
// its charge to the drain of its kind; a charge can grow only up to min(1, 2 x (1 - drain)).
// Push and pull drains recover at 0.5 per second 2 s after the last action; the GO drain only
// when GO is granted again.
class cItemSleeve : public cItem_class {
public:
  explicit cItemSleeve(ActorRecord* owner);
  ~cItemSleeve() override;
  // Releases, energy recovery, decay of the charges, the carried object's drop.
  void Update() override;
  // Does nothing, not even the base behaviour.
  void ApplyState() override;
  // The 30-byte savegame block (no base block); values read back are held to 0..1.
  void Serialize() override;
  // One charge step while a glove button is held (push: the push button; go: both, once GO
  // was granted). Under water it refuses; near a usable item the pull uses the item instead.
  void Use(int push, int go);
  // The effect of a release: the energy wave, a throw of the carried object, then the target
  // in aim moved along the look direction (or, with nothing movable in aim, the player).
  void Release(bool push, bool go);
  // The energy wave a release of this kind would start now (started, not yet handed to the
  // effect manager; the caller owns it).
  cFX_EnergyWave* MakeEnergyWave(bool push, bool go);
  // Casts the aim ray (range long) into the player body's m_AimResult, marks an object in
  // aim within 10 units and shows its hint; returns the hit distance (1e10 without a hit).
  float UpdateAimTarget(float range);
  // Whether the glove may act on the object (highlight, use, pull).
  bool CanTarget(ObjectRecord* object);
  // A drone or blast orb the glove acts on stops chasing: its speed factor or ramp = 0.
  void ResetChaseSpeed(ObjectRecord* object);

  float m_PullDrain = 0.0f;            // energy used by pulls, 0..1
  float m_PushDrain = 0.0f;            // energy used by pushes, 0..1
  float m_GoDrain = 1.0f;              // energy used by GO, 0..1
  uint8_t m_DropRequest = 0;           // the push button was let go: drop the carried object
  ActorRecord* m_Owner = nullptr;      // the player
  ObjectRecord* m_GrabCandidate = nullptr;  // handed to the carry logic by a strong pull
  uint8_t m_ReleaseStarted = 1;        // the last charge's release animation has started
  float m_AimDir[3] = {};              // -L after the aim ray (L the look direction, game axes)
  float m_AimDistance = 1e10f;         // the aim ray's distance; "no hit" until the first ray
  float m_PushCharge = 0.0f;           // 0..1
  float m_PullCharge = 0.0f;           // 0..1
  uint8_t m_PushFree = 1;              // no push charge step since the last Update
  uint8_t m_PullFree = 1;
  float m_GoCharge = 0.0f;             // 0..1
  uint8_t m_GoFree = 1;
  uint8_t m_Releasing = 1;             // no charging until both charges ran down
  uint8_t m_GoEnabled = 0;             // GO was granted (console "setgo", scripts)
  int32_t m_LastActionTime = 0;        // GameTimeMs of the last charge step or release
  uint8_t m_OutOfEnergyShown = 0;
  uint8_t m_UnderwaterShown = 0;
  float m_UnderwaterTimer = 0.0f;      // s since the underwater message
  cItem_class* m_UsedItem = nullptr;   // the item the pull button is using
};

// Clears the glove's used item when it is this item (the item manager destroys it).
void ForgetGloveItem(const cItem_class* item);

// The record handed to the hit handlers of a contact (eight 32-bit words in the original).
// It lives on the stack of the contact callback; a handler must not keep the pointer.
struct ContactNotice {
  physkit::Body* m_OtherBody = nullptr;      // the other body of the contact
  void* m_Unused1[3] = {};
  ObjectRecord* m_OtherObject = nullptr;     // the level object owning the other body, or null
  void* m_Unused2[3] = {};
};

// How far the player's feet lie below its position: where its standing and its crouched capsule
// both end (2.3 below the origin plus the radius 1.16).
constexpr float kViewerFeetDepth = 3.46f;

// Words of the player body's own savegame block (the glove's block follows it).
constexpr int kViewerCapsuleBlockWords = 9;
// Bytes of the glove's savegame block: six 4-byte values and six single bytes.
constexpr int kSleeveBlockBytes = 30;
// Bytes of the player body's whole savegame block, the glove's included: what a reader
// without a body skips and a writer without one fills.
constexpr int kViewerCapsuleBlockBytes = kViewerCapsuleBlockWords * 4 + kSleeveBlockBytes;

// The player's physical body: one per level, kept in the physics manager's m_ViewerCapsule
// (made by InitWorld, deleted by Shutdown), not in the item manager's list. Every operation
// works on g_Viewer and its object record.
class cItemViewerCapsule : public cItem_class {
public:
  // Builds the character body (CreateCharacterController) and the glove.
  cItemViewerCapsule();
  ~cItemViewerCapsule() override;
  void ApplyState() override;
  // A contact of the player's body (null when the other body has no object).
  void OnContact(const ContactNotice* notice) override;
  // The body block (kViewerCapsuleBlockWords floats/ints), then the glove's block.
  void Serialize() override;

  void SetMoveInput(ActorRecord* actor, const float dir[3], float speed);
  // Puts the body at pos (game axes; the body's origin, its feet 3.46 below) and stops it.
  int32_t SetPosition(ActorRecord* actor, const float pos[3]);
  void SuspendControl(int32_t milliseconds);
  // The remaining fraction of a running suspension; false (and 0) when none runs.
  bool GetSuspendFraction(float* out);
  // The two steps the fixed-step update runs in every sub-step, in this order.
  void BrakeIdle(ActorRecord* actor);
  void ApplyMoveStep(ActorRecord* actor);
  // Once a frame from the movement step: grab, breath, probes, fall damage, glove.
  void UpdatePlayer(ActorRecord* actor);
  // Operations nothing calls.
  bool IsSuspended();
  void StartMoveCooldown(int32_t milliseconds);
  bool IsWeightless(ActorRecord* actor);
  void SyncBodyPosition(ActorRecord* actor);
  void DampMove(ActorRecord* actor);
  void RebuildController();
  void TouchLock();

  cItemSleeve* m_Sleeve = nullptr;
  float m_FlightSpeedLimit = 44.0f;
  RayCastResult m_AimResult = {};
  RayCastResult m_ProbeResult = {};
  int32_t m_MoveCooldownMs = 0;
  int32_t m_MoveCooldownStart = 0;
  int32_t m_SuspendMs = 0;
  int32_t m_SuspendStart = 0;
  float m_GrabTime = 0.0f;
  int32_t m_HasLanded = 0;
  float m_PeakHeight = 0.0f;
  float m_LastFallHeight = 0.0f;
  float m_PeakFallSpeed = 0.0f;
  float m_FallSpeed = 0.0f;
  float m_SinceLastHit = 0.0f;
  float m_Breath = 1.0f;
  float m_UnderwaterTime = 0.5f;
  int32_t m_GaspEnded = 0;
  int32_t m_GaspSound = -1;
  float m_MoveDir[3] = {};
  float m_MoveSpeed = 0.0f;
};

// One row of the body table.
struct PhysicsBodyEntry {
  physkit::Body* m_Body;
  physkit::Body* m_ExtraBodies[3];  // always null
  ObjectRecord* m_Owner;            // the level object the body moves; the key of every lookup
  int32_t m_RemoveDelay;            // ms; at least 1: removed that long after m_Timestamp
  int32_t m_Timestamp;              // GameTimeMs at creation (low 32 bits)
};

// The game's collision rule over 32-bit filter infos (group << 16 | layer): the same non-zero
// group never touches; otherwise two infos touch exactly when their layers are equal.
class MyCollisionFilter : public physkit::CollisionFilter {
public:
  bool IsCollisionEnabled(uint32_t infoA, uint32_t infoB) const override;
};

// One per listened body (prop bodies, the player's body, item meshes "i"). The constructor
// attaches the new listener to the body; it deletes itself when the body is deleted.
class MyCollisionListener : public physkit::ContactListener {
public:
  explicit MyCollisionListener(physkit::Body* body);
  MyCollisionListener(const MyCollisionListener&) = delete;
  MyCollisionListener& operator=(const MyCollisionListener&) = delete;
  // The layer's event: passes it to OnContact.
  void OnContactAdded(const physkit::ContactEvent& event) override;
  void OnBodyDeleted(physkit::Body* body) override;
  // A new contact of the listened body: notices for the items and the player's body, and
  // the impact sounds of props.
  void OnContact(const physkit::ContactEvent& event);
};

class PhysicsThreadClass : public CThread {
public:
  PhysicsThreadClass();
  ~PhysicsThreadClass() override;

  // ---- Manager ----

  // The thread body (nothing starts the thread in this system).
  int Run() override;
  // Sets up the freshly loaded level's physics world from the rooms' render surfaces; does
  // nothing in the level editor (g_GameMode 0).
  void InitWorld();
  // Releases the physics world and its bodies; nothing when there is no world.
  void Shutdown();
  // Takes m_Lock and releases it again; returns the object.
  ObjectRecord* TouchObject(ObjectRecord* object);

  // The row of the body table whose owner is the object (the first), or -1. No lock of its
  // own: callers hold m_Lock.
  int FindRowByOwner(const ObjectRecord* object) const;
  // The row whose m_Body is the body, or -1 (callers hold m_Lock).
  int FindRowByBody(const physkit::Body* body) const;
  // The table body of the object, or null (callers hold m_Lock).
  physkit::Body* BodyOf(const ObjectRecord* object) const;
  // Removes row `row` (0 .. m_NumBodies-1) for good: the owner's removal flag is set, the
  // body's pending moves are dropped, the body leaves the world and the later rows move down
  // by one. Takes m_Lock.
  void RemoveRow(int row);
  // Destroys the world with every body in it and clears the tables (InitWorld, Shutdown).
  void ReleaseWorld();
  // Counts one more mesh body of the level; past 5000 the process ends after the message box
  // with this text.
  void CountStaticMesh(const char* message);

  // ---- Fixed-step update ----

  // Turns the game time since the last step into sub-steps of 0.008 s (1.5 x real time),
  // then copies the poses back to the objects and removes bodies whose delay ran out.
  void Update();
  // 410 bare world steps, then Update (no caller).
  void SettleWorld();
  // The sub-step count for e ms (e clamped to 0..250): 16 gives 3, 250 gives 47.
  static int SubStepCount(int64_t elapsedMs);
  // The gravity factor of row `row` for this frame (bullets, drones, anti-gravity fields).
  float GravityFactorOfRow(int row) const;
  // The pose copy (positions, rotation rows, body angles, spin damping) and the removals by
  // delay, the two passes after the sub-steps.
  void CopyPoses();
  void RemoveExpiredBodies();

  // ---- Body operations ----

  // Velocities and impulses.
  void SetBodyLinearVelocity(ObjectRecord* object, float x, float y, float z);  // physics axes
  // Angular velocity = angular, then linear velocity = linear (physics axes).
  void SetBodyVelocities(ObjectRecord* object, const float* angular, const float* linear);
  // Linear velocity += scale x (-dx, dy, -dz); nothing for |d| < 0.002 or scale < 0.002.
  void AddBodyVelocity(ObjectRecord* object, float dx, float dy, float dz, float scale);
  void AddBodyVerticalVelocity(ObjectRecord* object, float dy);
  // Linear velocity = strength x unit direction, divided by m_Mass x 0.01 above mass 500
  // (physics axes; nothing for |d| < 0.002 or strength < 0.002).
  void LaunchBody(ObjectRecord* object, const float* direction, float strength);
  // Angular velocity = strength x axis, with the mass rule of LaunchBody.
  void SpinBody(ObjectRecord* object, const float* axis, float strength);
  void SetBodyMaxLinearVelocity(ObjectRecord* object, float value);
  void SetBodyMaxAngularVelocity(ObjectRecord* object, float value);
  // Horizontal velocity x 0.99 while the object's actor is in water, else x 0.595.
  void DampHorizontalVelocity(ObjectRecord* object);
  // The player's walk step (comes with the character controller).
  void ApplyMoveInput(ObjectRecord* object, const float* direction, float speed);

  // Queries (physics axes).
  void GetBodyLinearVelocity(float* velocity, ObjectRecord* object);   // (0,0,0) without a row
  void GetBodyAngularVelocity(float* velocity, ObjectRecord* object);  // (0,0,0) without a row
  // Writes the linear velocity and returns its length; 0 and the vector untouched without a row.
  float GetBodySpeed(ObjectRecord* object, float* velocity);
  // Speed of the notice's other body.
  float GetContactBodySpeed(const ContactNotice* notice);
  // Speed the notice's other body struck with: inside the contact handlers its speed as the
  // step began, before the solver took the impact out of it; elsewhere GetContactBodySpeed.
  float GetContactStrikeSpeed(const ContactNotice* notice);
  // The orientation as a quaternion (x, y, z, w); allocates m_RotationMatrix when null.
  void GetBodyRotation(ObjectRecord* object, float* quaternion);
  // The object nearest within r (see the rules of the operation), or null.
  ObjectRecord* FindObjectNear(float radius, const float* point, const char* propName);
  // The object's row, or null.
  PhysicsBodyEntry* FindBodyEntry(ObjectRecord* object);
  int QueryBody(ObjectRecord* object);                 // always 0
  int FindEntryByExtraBody(const physkit::Body* body); // always -1

  // Positions and orientations.
  void SetBodyPosition(ObjectRecord* object, float x, float y, float z);  // game axes
  // Orientation from the three angles (degrees) through the matrix stack, into m_RotationMatrix
  // and onto the body; then the position (game axes).
  void SetObjectBodyTransform(ObjectRecord* object, const float* position, float a0, float a1, float a2);
  // Position and angles in physics axes; the angles are degrees, converted for BuildEulerMatrix.
  void SetItemBodyTransform(ObjectRecord* object, float x, float y, float z, float a, float b, float c);
  void RotateBody(physkit::Body* body, float a0, float a1, float a2, ObjectRecord* object);
  // Orientation from the quaternion (or, when it is null, the three angles); the factor is the
  // carried object's interpolation.
  void SetBodyRotation(ObjectRecord* object, const float* quaternion, const float* euler, float factor);
  void SetObjectRotation(ObjectRecord* object, float a, float b, float c);
  // Body position = position (physics axes); wakes every body within position +- (size + 5).
  void PlaceStaticBody(physkit::Body* body, const float* position, const float* size);

  // Kinematic moves of item meshes (physics axes).
  void QueueBodyMove(physkit::Body* body, const float* move);  // callers hold m_Lock
  void MoveBodyTo(ObjectRecord* object, float x, float y, float z);
  // Returns the distance queued, or 0 after a direct set.
  float MoveKinematicBody(physkit::Body* body, const float* target, const float* size);
  void ApplyKinematicMoves(int subSteps, float dt);
  void StopKinematicBodies();
  // Drops the pending moves of the body; with null every pending move.
  void DropPendingMoves(physkit::Body* body);

  // Collision groups and removal.
  void DisableCollisionBetween(ObjectRecord* a, ObjectRecord* b);
  // With force 1 removes the object's body at once; else only when it is not on screen.
  void RemoveObjectBody(ObjectRecord* object, int force);
  void ReleaseActorSlot(ActorRecord* actor);

  // Operations that do nothing in this system.
  void PrepareItemObject(ObjectRecord* object);
  void SetHoldState(ActorRecord* actor, int state);
  void NotifyShot();
  void NotifyItemHit(cItem_class* item);
  void ApplyBulletImpulse(const void* hitData, float force);
  void SetBodyFloating(ObjectRecord* object, int flag);
  void UpdateActorBody(ActorRecord* actor);

  // ---- Bodies and shapes ----

  // A key-framed mesh body (friction 1.0, at the origin) over a room surface or an item
  // model's mesh surface, named by the first letter of name and added to the world. Null
  // for a surface without triangles.
  physkit::Body* CreateMeshBody(MeshSurface* surface, const char* name);
  // The "i" meshes of an object with a prop model.
  void AddStaticMesh(ObjectRecord* object);
  // The dynamic "p" body of a placed prop (delay in ms, -1 never removed by time; slot flag
  // stored as it is when negative).
  void CreatePropBody(ObjectRecord* object, int delay, int slotFlag);
  // The body of a mesh shape (the reference is handed over), or null when shape is null.
  physkit::Body* AddMeshBody(physkit::Shape* shape, void* userValue, const char* name);
  // The shape of a prop by its "Shape"; null for a value outside 0 to 4 or a hull without points.
  physkit::Shape* MakePropShape(const ObjectRecord* object, const PropType& type);

  // ---- Ray cast ----

  // Closest hit from the game point along (dx, dy, dz) (physics axes) for length; ignore's
  // bodies are invisible, only (when given) is the one object that can be hit. Returns
  // result->m_Distance (1e10 without a hit).
  float RaycastHAVOK(const float* from, float dx, float dy, float dz, ObjectRecord* ignore, float length,
                     RayCastResult* result, ObjectRecord* only);

  // ---- Water, character, carried object, use (later parts) ----

  // The level's water surface (game y), while m_HasWater. SetWaterHeight puts level and target
  // at h (h = -500, the level settings' word for none: no water); ChangeWaterHeight moves the
  // level toward target (a real level, -500 too) at one unit per t / 1000 s (t in ms). A value
  // that is not a number leaves the water as it was; a time of 0 or below, or one too small to
  // step by, puts the level at the target at once. Levels are held within +-3000.
  void SetWaterHeight(float h);
  void ChangeWaterHeight(float target, float t);
  float GetWaterHeight();
  // Moves the level toward its target for e ms of elapsed time (at most 1000 count), stopping
  // at the target; nothing within 1 unit of the target, nor without water.
  void UpdateWaterLevel(int elapsedMs);
  // One sub-step of the water's work on a body-table row's object: a prop body below the
  // surface is lifted, damped and splashes; the player's object (only while the player's body
  // exists) gets its water state, damping, splash and the underwater ambience.
  void HandleWater(ObjectRecord* object);
  // True when the object is not removed, has an actor and a prop body, and the surface lies
  // more than size x above the actor.
  bool IsObjectUnderWater(ObjectRecord* object);
  // True when the level has water and the surface lies above game height y.
  bool IsBelowWater(float y);
  // Holds an object whose prop type floats at the water level; nothing for others.
  void FloatObjectOnWater(ObjectRecord* object);
  // Passes level, target and rate through the savegame stream (three floats, in that order);
  // no water is level and target -500.
  void TransferWaterState();
  void CreateCharacterController();
  void UpdateCharacter(float dt);
  void UpdateCarriedRotation(float dt);
  void UpdateCarriedObject(ActorRecord* actor);
  // f (0.6 crouched .. 1.0 standing): below 0.7 the crouching shape, above 0.95 the standing
  // one; between them nothing changes.
  void SetPlayerCrouch(float f);
  void UseObject(ActorRecord* actor, ObjectRecord* object);
  // The carry logic's hold step of the object the actor carries (sub-step by sub-step).
  void PickUpObject(ActorRecord* actor, ObjectRecord* object);

  // ---- The record ----

  // The physics lock, re-entrant. It exists once the manager does: the object manager's
  // start-up creates the manager (GetPhysics), which is where the lock is made.
  SysRecursiveLock m_Lock;
  cItemViewerCapsule* m_ViewerCapsule = nullptr;
  RayCastResult* m_CurrentRayResult = nullptr;
  // Non-zero while a level's physics world exists; the room surfaces' vertices are then in
  // physics coordinates (y negated).
  int32_t m_WorldActive = 0;
  physkit::World* m_World = nullptr;
  int32_t m_LastUpdateTime = 0;   // GameTimeMs (low 32 bits) of the last update that stepped
  int32_t m_NumStaticMeshes = 0;
  int32_t m_NumBodies = 0;
  PhysicsBodyEntry m_Bodies[kMaxPhysicsBodies] = {};
  int32_t m_ActorSlots[kMaxPhysicsBodies][8] = {};
  physkit::Shape* m_StandShape = nullptr;
  physkit::Shape* m_CrouchShape = nullptr;
  // Owned; deleted only where its type is complete (the .cpp files that include its header).
  std::unique_ptr<physkit::CharacterContext> m_CharacterContext;
  physkit::CharacterBody* m_CharacterBody = nullptr;
  physkit::SupportInfo m_LastSupport;
  int32_t m_UnsupportedSteps = 0;
  MyCollisionFilter* m_Filter = nullptr;
  float m_WaterHeight = -500.0f;  // game y; -500 while there is no water
  float m_WaterTarget = -500.0f;
  float m_WaterRate = 0.0f;
  float m_Gravity[3] = {};
  std::vector<physkit::Body*> m_PendingBodies;
  std::vector<std::array<float, 3>> m_PendingMoves;  // same index, physics axes
  bool m_HasWater = false;  // the level has a water surface (at m_WaterHeight)
};

// The one physics manager (g_Physics), created on first use and deleted at program exit.
PhysicsThreadClass* GetPhysics();
extern PhysicsThreadClass* g_Physics;
// Pause handshake with a physics thread: 0 run, 1 pause requested, 2 paused (initially 2).
extern int32_t g_PhysicsPause;
// The kit's visual debugger: never created, so every use is skipped.
extern void* g_VisualDebugger;
// The clock the update reads (GameTimeMs); benchmarks and tests put in their own.
extern uint64_t (*g_PhysicsClock)();
// The next collision group DisableCollisionBetween hands out (1..1000).
extern int32_t g_CollisionGroupCounter;
// The underwater ambience's sound instance and the owner word handed with it (-1 none).
extern int32_t g_UnderwaterSound;
extern int32_t g_UnderwaterSoundOwner;
// The character body uses the crouching shape.
extern uint8_t g_PlayerCrouched;
// Sub-steps the carried object may still stay out of sight before it drops (35 when reset).
extern int32_t g_CarrySightSteps;

// The collision shapes made from a prop model's vertices (the item meshes of its surfaces and
// its hull) are kept per model load: a body made again from the same load (a level reload, a
// savegame, a checkpoint) takes the shape made before when the vertices are still the same.
// Drops the shapes of the loads no prop-model slot and no kept model holds any more (bodies
// that use one keep it until they go).
void ReleaseUnusedModelShapes();
// Drops every kept model shape.
void ReleaseAllModelShapes();
int ModelShapeCount();

// Flag non-zero: asks a physics thread to pause and waits until it has; 0 lets it run. Returns 1.
int PausePhysicsThread(int flag);
// The kit's error report: prints the text to stdout.
void PhysicsErrorReport(const char* text);
// The body's position (physics axes), without the lock.
void GetBodyPosition(float* position, const physkit::Body* body);
// Rows (each padded with a 0) of the rotation by a, b, c in radians.
void BuildEulerMatrix(float a, float b, float c, float* matrix12);
// The body's rotation rows (each padded with a 0; world = R local, the form of an object's
// m_RotationMatrix) of an object's rotation by the angles a0, a1, a2 (degrees) through the
// renderer's matrix stack: about z by a2, then x by a0, then y by a1 (the stack's row-vector
// matrix transposed).
void ObjectRotationRows(float a0, float a1, float a2, float* matrix12);
