// Firing, shots and bots: the fire logic of a carried weapon and its (never started) shooting
// thread, the shot trace with its damage, impact effects and the decal ring, and the bot
// routines with their (never started) route manager.
//
// Coordinates: shot results (hit points, normals, surface vectors) are in the level's negated
// frame (world x, y, z all negated), the frame room points are stored in and sounds take.
#pragma once
#include <cstdint>

#include "player/player.h"
#include "platform/system/system.h"
#include "shell/thread.h"

struct ObjectRecord;
struct WeaponRecord;

// The weapon row of the actor's current slot: null unless the slot is 0..6 and holds a weapon
// type 0..15 (a savegame or a script may leave anything there).
const WeaponRecord* CurrentWeaponRow(const ActorRecord* actor);
// The fire interval of a weapon in ms: 1000 / the first non-zero fire rate, a rate below 0.01
// (or none) counting as 1000.
float FireIntervalMs(const WeaponRecord& weapon);

// ---- The shooting thread (built, never started) ----

// Would drive the player's trigger, weapon sounds and recoil kick beside the main thread.
class ShootAndMoveThread : public CThread {
public:
  ~ShootAndMoveThread() override { Stop(); }
  int Run() override;
  // One turn of the loop body (without the sleeps); Run repeats it.
  void Turn();
  int32_t m_LoopSoundFlag = 0;  // the looping weapon sound has been started
};
extern ShootAndMoveThread g_ShootAndMoveThread;

// ---- Shots ----

// The shot spread draws: rand() unless a test injects its own (0 .. 32767).
extern int (*g_ShotRand)();
// The pitch and heading spread offsets (degrees) of the last shot.
extern float g_ShotSpread[2];
// The damage of a hit on victim (its object may be null) by shooter's weapon: team check and
// enemy choice, hit indicator, range fall-off, armour by zone (1, 2 limbs, 3 body, 4 head,
// 5 helmet, 6 vest), voices, death with scores. objectTrace: the hit came from the object
// walk (the victim object gets its ragdoll impulse). Without doDamage only the team check and
// the enemy choice run.
void ApplyShotDamage(ActorRecord* shooter, const WeaponRecord& weapon, ActorRecord* victim, ObjectRecord* victimObject,
                     int zone, bool objectTrace, const float* hitPoint, int doDamage);
// Fires the current weapon of the shooter (8 pellets for type 10, else 1): the material of the
// last pellet; -1 on a network client.
int FireShot(ActorRecord* shooter);
// Impact sound, ricochet sound and decal, or screen blood, at a hit.
void SpawnImpactEffect(const float* hit, const float* normal, const float* a, const float* b, int material);

// The decal ring: 300 quads, recorded, not drawn.
constexpr int kDecalSlots = 300;
struct DecalRecord {
  float corners[12];  // four corner points
  int32_t kind;       // decal kind 15..26
  int32_t active;
};
extern DecalRecord g_Decals[kDecalSlots];
extern int32_t g_DecalWriteIndex;

// ---- Bots ----

// The route manager: serves the 100 request slots with FindSetPath (built, never started).
constexpr int kBotRequestSlots = 100;
class BotManager : public CThread {
public:
  ~BotManager() override { Stop(); }
  int Run() override;
  // One turn of the loop body (without the sleeps); Run repeats it.
  void Turn();
};
extern BotManager g_BotManager;
extern ObjectRecord* g_BotRequests[kBotRequestSlots];
extern SysRecursiveLock g_BotLock;
extern int32_t g_BotManagerBusy;

// The bot routines. A bot is a placed object with m_BotMark and an actor.
// Aims at the enemy and fires when the sight traces see it.
void AimShoot(ObjectRecord* bot, int flags, float timer);
// Picks an enemy by chance among the other bots and the player; its AI field or -1.
int FindEnemy(ObjectRecord* bot);
// Picks an enemy within the bot's radius; its AI field or -1.
int FindNearEnemy(ObjectRecord* bot);
// Turns the bot towards its enemy when the angle is 45 degrees or more (or forced).
bool TurnBotTowardsEnemy(ObjectRecord* bot, int force);
// Follows the route one step (the object manager's current object).
void MoveBot(ObjectRecord* bot);
// One step towards a position on the bot's field.
void MoveBotToPosOnSquare(ObjectRecord* bot, const float* position);
// Whether the move goes sideways (35..145 degrees off the heading); sets the side-step word.
bool CheckBotDirection(ObjectRecord* bot, const float* move);
// Whether the field is on the bot's route.
bool FieldOnBotRoute(int field, const ObjectRecord* bot);
// The bot's enemy object, null when it has none or its slot was freed or reused since.
ObjectRecord* BotEnemyObject(const ObjectRecord* bot);
// Makes target (an object, or null for none) the bot's enemy object, keeping its unique id.
void SetBotEnemyObject(ObjectRecord* bot, ObjectRecord* target);
// The bot's enemy actor: the enemy object's actor or the enemy actor; null when none.
ActorRecord* BotEnemyActor(const ObjectRecord* bot);
// The bot routines' random values in [0, 1] (RandomUnit unless a test injects its own).
extern float (*g_BotRandom)();
// Logs the bot routines' movement lines when set (nothing sets it).
extern int32_t g_BotDebugLog;
// The object manager's current record (nothing calls it).
ObjectRecord* CurrentBotRecord();
