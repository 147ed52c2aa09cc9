// The object manager: every placed object of a level that is not room geometry (props,
// item objects, script-spawned characters, effect and pick-up objects) lives in one slot of
// g_ObjManager. The player is not in the table; its record is g_ViewerObjectRecord.
//
// Positions and angles are world coordinates and degrees (pitch about x, heading about y,
// bank about z). Main thread only; RemoveObject of one object holds the physics lock m_Lock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "physics/ragdoll.h"
#include "shell/gameclock.h"
#include "shell/utils.h"

struct ActorRecord;
class cItem_class;
class ParticleSystemInstance;
class DeviceVertexBuffer;
struct FaceRecord;
struct TextureRecord;
namespace physkit {
class Body;
}

// One placed object. Its byte image (5940 bytes, the 32-bit layout) is what a level file's
// "QOBJ" chunk stores: see ObjectRecordToImage. Fields named valueNNN carry the image offset
// NNN; their meaning belongs to the subsystems that read them, this module only sets their
// start values. The record is plain data: copying it copies pointers, never what they own.
struct ObjectRecord {
  // Zeroes the vectors, gives the four faders the current game time as last tick, starts
  // the five embedded timers and sets the script-animation matrix to identity.
  ObjectRecord();

  void* ownedBlock = nullptr;      // heap block released on removal
  ActorRecord* view = nullptr;     // the object's actor, owned; its ownObject points back here
  float value12 = 0.0f;
  int32_t CurrentAction = 0;       // weapon kind held, -1 none
  int32_t RequestedAction = 0;     // weapon kind asked for by SetAction
  float position[3] = {};          // world x, y, z
  float angles[3] = {};            // pitch, heading, bank in degrees
  int32_t type = 0;                // model index; -1 marks a free slot; < 97 object type, >= 97 prop model
  int32_t Male = 0;                // 1 for a male character
  int32_t uniqueId = 0;
  char name[256] = {};
  int32_t saveHandle = 0;          // 1-based slot number given before a savegame is written
  float randomPhase1 = 0.0f;       // RandomUnit x 4700
  int32_t creationTime = 0;        // game time in ms at creation, truncated
  float randomPhase2 = 0.0f;       // RandomUnit x 4700
  int32_t actionRunning = 0;
  int32_t playOnce = 0;
  int32_t lastAction = 0;          // last action code
  int32_t Animation = 0;           // the animation being played
  int32_t pendingAction = 0;
  int32_t actionLock = 0;          // 0 free, 1 or 2 busy
  int32_t Pose = 0;                // base animation of a character
  int32_t poseFlag = 0;            // the int after Pose (image offset 372)
  ProfileTimer* stopwatch = nullptr;  // owned animation timer
  int32_t creationValue = 0;       // AddObject's last argument
  int32_t animVariant = 0;         // variant flag added to animations 75 and 80
  int32_t IsCharacter = 0;         // nonzero for script-spawned characters
  float value420[3] = {};          // 0, -100000, 0 at creation and after removal
  int32_t value432[2] = {};        // -1, -1 at creation
  float points[30] = {};           // ten points (x, y, z)
  int32_t scriptId = 0;            // the key level scripts and triggers find the object by
  int16_t path[200] = {};          // AI path field indices of the route, -1 unused
  ValueFader faders[4];            // [2], [3]: a character's aim offsets in heading and pitch
  ProfileTimer timers[4];
  // Owned heap blocks of the model data (filled by the model renderer): tables at image
  // offsets 1972, 2012, 2052, 2092, 2352, 2792, 2832. For a character the first three hold
  // the per-mesh data of its body, vest and helmet models.
  void* modelBlocks[7][10] = {};
  void* vestModel = nullptr;       // a character's vest model (hit test)
  void* helmetModel = nullptr;     // a character's helmet model (hit test)
  ProfileTimer fifthTimer;
  int32_t creationTime2 = 0;       // game time in ms at creation
  void* modelBlocks100[100] = {};  // owned heap blocks of the model data
  // Five sets of 100 device vertex buffers of the model data. Unused by this renderer: models
  // draw through the renderer's own slot blocks (anim/ and render/), so nothing fills them and
  // the lost-device release only clears them. Kept so the record keeps its fields.
  DeviceVertexBuffer* vertexBuffers[5][100] = {};
  int32_t removeFlag = 0;          // set: the object update removes the object
  float radius = 0.0f;             // 65.0
  int32_t value5396 = 0;           // 99 at creation
  float size[3] = {};              // extents x, y, z (props: twice the largest scaled coordinate)
  float boxMin[3] = {};
  float boxMax[3] = {};
  int32_t propIndex = 0;           // entry in the prop definitions, 0 none
  int32_t m_BodySlot = 0;          // body-slot number given when the physics body is made
  int16_t HasBody = 0;             // m_HasDynamicBody: 1 once the object has a prop body
  void* block5464 = nullptr;       // heap block, released on removal unless borrowed
  uint8_t block5464Borrowed = 0;   // nonzero: block5464 is not ours to release
  Ragdoll ragdoll;                 // never active; area damage writes its impulse words
  ParticleSystemInstance* AttachedPsys[10] = {};  // attached particle systems, null for none
  float attachOffsets[30] = {};    // offsets (x, y, z) of the AttachedPsys entries
  int32_t pushCounter = 0;         // 0 none; 1 set by area damage and shots
  float pushDir[3] = {};
  float pushStrength = 0.0f;
  int32_t Hidden = 0;              // neither animated nor drawn
  cItem_class* item = nullptr;     // attached item, null for none
  float glowSwitch = 0.0f;         // nonzero while the object glows
  float glowLevel = 0.0f;
  float glowIntensity = 0.0f;      // glow intensity drawn
  int32_t lastAnimTick = 0;        // tick of the last animation step
  int32_t scriptAnimSlot = 0;      // script animation slot, -1 none
  int32_t scriptAnimRunning = 0;
  int32_t hideWhenScriptAnimEnds = 0;
  float scriptAnimMatrix[16] = {}; // 4 x 4, identity at construction
  int32_t scriptAnimState[8] = {}; // script animation state (32 bytes)
  int32_t actionsBlocked = 0;      // actions blocked for this frame; cleared every frame
  char displayName[32] = {};       // the prop definition's display name
  int32_t soundInstance = 0;       // looping sound instance, -1 none
  float value5892 = 0.0f;          // -1.0 at creation
  int32_t value5896 = 0;           // -1 at creation
  float value5900 = 0.0f;          // -1.0 at creation
  float value5928[3] = {};

  // Not in the image: particle-system savegame numbers read by ObjManager::TransferCurrent
  // and turned back into AttachedPsys pointers by ObjManager::RelinkParticleSystems.
  int32_t pendingPsysIds[10] = {};

  // Not in the image: the physics' bookkeeping of the object. (Other physics fields are image
  // fields under their own names: HasBody is m_HasDynamicBody, removeFlag is m_Removed.)
  float m_Mass = 0.0f;                 // mass of the object's prop body
  float* m_RotationMatrix = nullptr;   // 3 rows of 4 floats (fourth unused): the prop body's
                                       // rotation rows (world = R local); owned, made by the
                                       // physics on first use, freed with the model data
  int32_t m_ImpactSoundPlayed = 0;     // 1 once an impact sound played since the last pose copy
  float m_LastImpactSpot[3] = {};      // physics axes: contact point of the last impact sound
  int32_t m_KeepAngles = 0;            // set: the pose copy leaves the actor's body angles alone
  // The renderer's rotation rules of the object's model (memory only, 0 at creation): with
  // m_PhysicsRotation the model turns about x, y, z by pitch, heading, bank; otherwise with
  // m_SpecialRotation about x, z, y.
  int32_t m_PhysicsRotation = 0;
  int32_t m_SpecialRotation = 0;
  // Set by an item that turns an object without a prop body through m_RotationMatrix (the
  // turret's gun): the renderer then draws the object with that rotation. 0 at creation.
  int32_t m_ItemTurned = 0;
  int32_t m_AntiGravCount = 0;         // anti-gravity fields holding the object this frame
  uint8_t m_AntiGravMark = 0;
  float m_AntiGravForce[3] = {};
  physkit::Body* m_OwnBodies[20] = {}; // the object's own mesh bodies ("i")
  int32_t m_NumOwnBodies = 0;
  // GameTimeMs (low 32 bits) of the object's last splash in the water; 0 none yet. The water's
  // bob parameter k of a prop is value12 (m_FloatParam).
  int32_t m_LastSplashTime = 0;
  // Game time (ms, low 32 bits) of the object's last glow step. The glow keeps its own tick:
  // lastAnimTick is the prop animation's, which would otherwise see no time pass.
  int32_t m_GlowTick = 0;
  // The looping sound's end mark: the sound manager writes -1 into it when that sound ends,
  // after which soundInstance no longer names the object's sound. 0 at creation.
  int32_t soundEnded = 0;
  // Set once the object's script animation was found without the object's scene item (the
  // line saying so is written once). 0 at creation.
  uint8_t scriptAnimItemMissing = 0;
  // Five words a destruction fragment takes over from the object it replaces, and the
  // standing word a respawn sets to 1 (with the height fields Animation and Pose at 47).
  int32_t m_FragmentWords[5] = {};
  int32_t m_Standing = 0;

  // Not in the image: what level scripts make of a placed object that acts as a bot (the
  // spawn settings, the trigger commands and the sequence commands write these).
  int32_t m_NoBotDamage = 0;           // other bots do it no damage
  ObjectRecord* m_TargetObject = nullptr;  // the object it aims at, null none
  ActorRecord* m_TargetActor = nullptr;    // the actor it aims at (the player's), null none
  int32_t m_Go = 0;                    // it walks its waypoint list
  static constexpr int kWaypointSlots = 10;  // waypoints with the end mark -1
  int32_t m_Waypoints[kWaypointSlots] = {};  // AI path squares; -1 ends the list
  float m_WaypointPositions[kWaypointSlots][3] = {};
  int32_t m_CurrentWaypoint = 0;       // index into m_Waypoints, -1 none
  int32_t m_BotMark = 0;               // the bot word: made a bot by a sequence
  int16_t m_Dynamic = 0;               // a prop a sequence placed with its prop definition
  char m_Movement[32] = {};            // Once, Loop or PingPong, as its spawn gives it
  float m_SenseArea = 0.0f;
  float m_OnSightPoint[3] = {};        // where it goes once it sees the player
  int32_t m_OnSightSquare = 0;         // the AI path square there, -1 none
  // The character animation it plays: the number is an index of g_CharacterAnimNames.
  int32_t m_CharAnim = 0;
  int32_t m_NextCharAnim = 0;
  float m_CharAnimBlend = 0.0f;        // blend position between the two
  int32_t m_CharAnimPlaying = 0;
  int32_t m_CharAnimFresh = 0;         // the animation has just been switched
  int32_t m_CharAnimHeld = 0;
  int32_t m_CharAnimValues[2] = {};
  int32_t m_CharAnimStartMs = 0;
  float m_CharAnimTime = 0.0f;         // s

  // Not in the image: the route over the AI path fields (path holds its fields, -1 ended),
  // written by FindSetPath and followed by the hunting items' steering.
  int16_t m_PathField = 0;             // the field the route starts from
  int16_t m_PathStep = 0;              // index in path of the object's current field
  int32_t m_PathMove[3] = {};          // cleared at each new route and steering step
  int16_t m_LastPathField = -1;        // the last field the object was found on, -1 none yet
  int16_t m_PathTarget = -1;           // the target field of a route request, -1 none

  // Not in the image: the object that spawned this one (a static turret sets it on the bullets
  // it fires), null none. Only ever compared, never read through: the object it names may
  // have been removed since.
  ObjectRecord* m_ParentObject = nullptr;
  // Not in the image: the bot routines' own words (player/combat.h).
  int32_t m_TargetObjectId = 0;        // m_TargetObject's unique id when the bot took it, 0 unknown
  int32_t m_BotAttacking = 0;          // the sight traces saw the enemy: it fires
  int32_t m_BotLastShotMs = 0;         // game ms of the last shot
  int32_t m_BotShotPause = 0;          // ms before the next shot
  int32_t m_BotEnemyChanged = 0;       // -1 when the enemy changes
  int32_t m_BotSideStep = 0;           // 1 when the last checked move went sideways to the right
  int32_t m_BotTargetBlock[5] = {};    // target-position words, reset when the player becomes the enemy
  float m_BotMoveVector[3] = {};       // the move of the next step
  int32_t m_BotSightMaterials[2] = {}; // materials the last two sight traces met
  int32_t m_BotNextSightCheck = 0;     // game ms of the next sight check
};

// ---- The QOBJ byte image ----

constexpr size_t kObjectImageSize = 5940;

// Writes the record's 32-bit byte image. Fields the level file converts (the float at 12,
// CurrentAction, position, angles, Pose, creationValue) are big-endian, every other number
// little-endian as the original machine left it; pointer fields and unused ranges are 0. The
// embedded timers (200 bytes) and faders (20 bytes) are written with their float fields.
void ObjectRecordToImage(const ObjectRecord& record, uint8_t* image5940);
// Reads a byte image into *record (every field replaced; pointers null). False, with a log
// line, when size is below 5940; bytes beyond 5940 are ignored. Texts are cut to end inside
// their arrays.
bool ObjectRecordFromImage(const uint8_t* image, size_t size, ObjectRecord* record);

// One row of the image layout: where a field lies in the image and in memory. Rows are in
// image order and cover the 5940 bytes without a gap (kind Zero rows are unused ranges).
enum class ObjectImageKind : uint8_t { Zero, I32, F32, I16, Bytes, Pointer, Timer, Fader };
struct ObjectImageField {
  uint16_t imageOffset;
  ObjectImageKind kind;
  uint16_t count;        // elements (bytes for Zero and Bytes)
  size_t memberOffset;   // offset in ObjectRecord (unused for Zero)
  bool converted;        // stored big-endian by the level file
};
// The layout table and its row count.
const ObjectImageField* ObjectImageLayout(size_t* count);
// Image size of one element of a kind (Timer 200, Fader 20, Pointer 4).
size_t ObjectImageElementSize(ObjectImageKind kind);

// ---- The manager ----

constexpr int kMaxObjects = 1500;      // usable slots 0..1499
constexpr int kObjectSlots = 1502;     // plus two records that stay free
constexpr int kNetIdEntries = 256;

class ObjManager {
public:
  // The static start-up: the physics manager (and with it its lock m_Lock) is created, every
  // slot is free, the next automatic id is 256 and the current index 0.
  ObjManager();
  ObjManager(const ObjManager&) = delete;
  ObjManager& operator=(const ObjManager&) = delete;

  // -- Creation and removal --

  // Fills the first free slot and makes it current; returns the slot, or -1 when refused (full
  // table, id 0, id already held - its holder becomes current -, negative type without flag,
  // allocation failure). uniqueId -1 takes the next automatic id (256..5,000,000, then 256
  // again), skipping ids in use. flag nonzero allows a negative type (no model).
  int AddObject(int flag, int typeIndex, float x, float y, float z, int uniqueId, int value);
  // Frees slot index (0..1499, used or not), or with -1 every used slot (with charactersOnly
  // only characters and objects whose script animation runs). Returns 0.
  int RemoveObject(int index, int charactersOnly);
  // Removes slots 0..255 whose unique id is below 256 (the network players), free ones included.
  void RemoveNetObjects();

  // -- Cursor and iteration (one shared current index) --
  // Callers that iterate remember GetCurrentIndex() first and put it back with SetCurrent
  // afterwards when it is below 1500.

  // Slot 0 or the first used slot after it; -1 (current index 1499) when none is used.
  int First();
  // The next used slot after the current one; -1 when none follows (current index 1499, or
  // 1500 when called on slot 1499; it never moves beyond 1500).
  int Next();
  // The previous used slot; -1 with current index 0 when there is none.
  int Prev();
  // Makes index 0..1499 current. -1, the remembered "no current object", is taken as such.
  // Other negative indices and indices of 1500 or more name no slot: they are refused with a
  // log line and leave the cursor. Returns the current index when its slot is used, else -1
  // (always -1 for a negative index).
  int SetCurrent(int ignored, int index);
  // The current index when its slot is used, else -1.
  int GetCurrentIndex() const;
  // The current index, used or not: -1 (no current object) or 0..1500.
  int CurrentSlot() const { return m_Current; }
  // The current record; never null and always inside the table: without a current object it
  // is a spare record that stays free (type -1).
  ObjectRecord* GetCurrent();
  // The current record's actor, null for a free slot.
  ActorRecord* GetCurrentView();
  // The record in a slot 0..1501, null outside the table.
  ObjectRecord* Record(int index);

  // -- Visibility --

  // Whether the object (null: the current one) can be seen this frame: its box corners,
  // turned with its body angles, lie in a visible room and, with checkPortals, overlap one of
  // that room's portal rectangles. A character's box is the fixed (-2, -4, -2)..(2, 6, 2).
  bool UpdateObjectBounds(int checkPortals, ObjectRecord* record);

  // -- Lookups --

  // Makes the first used slot with this id current; its index, or -1 (id 0 logs).
  int SetObjectToID(int uniqueId);
  // First used slot with this save handle / script id (scripts skip dead actors unless
  // g_MultiplayerLevel is set); null when none. The cursor is not moved.
  ObjectRecord* FindBySaveHandle(int handle);
  ObjectRecord* FindByScriptId(int key);
  // The slot holding the id without moving the cursor; -1 for none and for ids 0 and -1.
  int IndexOfId(int uniqueId) const;
  // 1 when a used slot holds the id (-1 gives 0).
  int IdInUse(int uniqueId) const;
  // 1 when a used slot holds record's unique id.
  int RecordIdInUse(const ObjectRecord* record) const;

  // -- Placing the current object (nothing happens without a current object) --

  void MoveCurrent(float dx, float dy, float dz);
  void RotateCurrent(float dp, float dh, float db);
  void SetCurrentAngles(float p, float h, float b);
  void SetCurrentViewAngles(float p, float h, float b);
  void SetCurrentViewPosition(float x, float y, float z);
  void SetCurrentPosition(float x, float y, float z);
  // Stepwise turning of characters toward (p, h, b): turns 3 degrees per input while the
  // heading differs by more than 5 degrees, else sets the body angles.
  void TurnCurrentTowards(float p, float h, float b);
  // check 0 stores the turn direction; nonzero snaps to the wanted angles once it has passed.
  void UpdateCurrentTurn(int check);
  // The current object's object type's face list, texture list, second and third point
  // arrays; null without a current object or for a type outside the object-type table.
  FaceRecord* GetCurrentTypeFaces();
  TextureRecord* GetCurrentTypeTextures();
  float* GetCurrentTypePoints2();
  float* GetCurrentTypePoints3();
  // The actor's view angles with the blast shake added (degrees). False without an actor.
  bool GetCurrentShakenViewAngles(float out[3]);

  // -- Actions --

  // uniqueId -1: the current object; 0: nothing. action -1 and health -1 leave those alone.
  void SetAction(int ignored, int uniqueId, int action, int health);
  // The action state machine of the character actions; the slot index or -1.
  int StartAction(int flag, int index, int code);

  // -- Savegames --

  // Every slot, used or not, gets saveHandle = index + 1.
  void NumberRecords();
  // Writes or reads the current object's savegame block through g_SaveGame.
  void TransferCurrent();
  // After reading: the current object's stored particle-system numbers become live instances.
  void RelinkParticleSystems();

  // -- Shot tests --

  // Tests one 300-unit shot from the shooter's eye along its aim against the current object
  // (testPlayer 0) or the player (testPlayer set), and keeps the nearest hit of a walk over
  // the objects: the caller sets *nearest (a fraction of the shot, e.g. 1000 for none yet) and
  // the outputs before the walk. Distances are fractions of the shot (0 the eye, 1 its end);
  // *distance receives each candidate's. A hit nearer than *nearest sets *nearest, the hit
  // point (level coordinates: the negated world axes), the three normals (the hit normal),
  // *material (impact material), *bodyPart (1, 2 limbs, 3 body, 4 head, 5 helmet, 6 vest; props
  // leave it), *hitActor (the target's actor; not written for the player) and *hitIndex (the
  // current index, -1 for the player). useSpread turns the aim by g_LastShotSpread.
  void CheckHitObjects(float hitPoint[3], float normalA[3], float normalB[3], float normalC[3], int* material,
                       float* distance, float* nearest, ActorRecord* shooter, int useSpread, int testPlayer,
                       ActorRecord** hitActor, int* bodyPart, int* hitIndex);

  // -- Other services --

  // Clears every used slot's AttachedPsys entries that point to instance.
  void DetachParticleSystem(ParticleSystemInstance* instance);
  // Clears the 500 vertex-buffer pointers of every slot (lost device) / of one slot; this
  // renderer never fills them (see ObjectRecord::vertexBuffers).
  void ReleaseDeviceResources();
  void ReleaseObjectDeviceResources(int slot);
  // Once per frame: hides objects whose script animation asked for it, clears actionsBlocked.
  void ResetFrameFlags();
  // A free network player id 1..255: the lowest from the search start on, else the lowest
  // below it; -1 when none. An id is free when no entry of the network id table, no object,
  // no live network connection and not the local player holds it.
  int AllocNetId();
  // Gives a network player id back (its connection left before its player object came).
  void FreeNetId(int id);

  int32_t m_NextId = 256;                // next automatic unique id
  ObjectRecord m_Objects[kObjectSlots];
  int32_t m_NetIds[kNetIdEntries] = {};  // network player ids, 0 empty
  float m_WantedAngles[kMaxObjects][3] = {};
  float m_TurnDirections[kMaxObjects][3] = {};

private:
  bool IsUsed(int index) const { return m_Objects[index].type != -1; }
  // The current used slot's record, or null.
  ObjectRecord* CurrentUsed();
  // Releases what one record owns (step by step as RemoveObject describes).
  void ReleaseModelData(ObjectRecord& record);
  void FinishAttachedSystems(ObjectRecord& record);
  // A free slot can still own memory: AddObject with a flag and type -1 makes a complete
  // object that reads as free. Gives that memory back before the slot is reused or emptied.
  void ReleaseFreeSlot(ObjectRecord& record);
  int NextAutomaticId();
  // The one writer of a slot's uniqueId (0..1499): sets the field and the index of the ids
  // the slots hold, so that finding an id or a free automatic id never walks the table.
  void SetSlotId(int slot, int32_t id);
  // The slots whose record holds the id, ascending; null when none. Whether a slot is used is
  // read from its record at every lookup (a type written by anyone counts).
  const std::vector<int>* SlotsHolding(int32_t id) const;

  int32_t m_Current = 0;                 // -1 (no current object) or 0..1500
  // The id index: for every nonzero id, the slots SetSlotId gave it, and for every slot the id
  // it was given there (0 none).
  std::unordered_map<int32_t, std::vector<int>> m_SlotsOfId;
  int32_t m_IndexedIds[kMaxObjects] = {};
  // Where AddObject's search for the first free slot starts: every slot below it was used when
  // a search passed it, and only RemoveObject frees a used slot (the table's writers never
  // write -1 into a used record's type; a removal moves the start down to its slot).
  int32_t m_FreeFrom = 0;
};

extern ObjManager g_ObjManager;
// The player's own object record (outside the manager).
extern ObjectRecord g_ViewerObjectRecord;
// Where AllocNetId starts its next search (1..255).
extern int g_NetIdSearchStart;

// Zeroes every byte of a record (pointers null, every number 0).
void ClearObjectRecord(ObjectRecord* record);

// Clears all 1500 object types and the path object, and sets the count of loaded object
// types to 0 (start-up).
void ClearObjectTypes();
// The count of loaded object types.
int ObjectTypeCount();
extern int g_ObjectTypeCount;

// The weapon type of a weapon model's object type index: 1, 2, 3, 4, 6, 8, 9, 10, 11 and 12
// map to themselves, 14 to 11; 5, 7, 13 and every other value give -1 (no weapon).
int32_t MapSurfaceKind(int32_t kind);

// ---- Shots against characters and props ----

// The spread angle (degrees) of the last shot, written by the firing code; CheckHitObjects
// turns the aim by it when asked to.
extern float g_LastShotSpread;
// The prop-model slots of the characters' collision models and their scenes (under
// Data/Objects/Characters): boxes whose surfaces "Head", "Body", "Rest1" (arms) and "Rest2"
// (legs) give the body part a shot hits.
constexpr int kMaleCollisionModel = 35;
constexpr int kFemaleCollisionModel = 36;
inline constexpr const char* kMaleCollisionScene = "CollisionMale.lws";
inline constexpr const char* kFemaleCollisionScene = "CollisionFemale.lws";
// Loads the two collision models into their slots (the level load, after its props). A model
// that does not load leaves its slot empty and is logged once per process; shots then pass
// the characters it stands for. Also lets the shot test log missing prop models again.
void LoadCharacterCollisionModels();
