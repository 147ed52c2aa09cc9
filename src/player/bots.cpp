// Bots: placed objects whose record doubles as the bot record and whose actor moves by the
// player's movement step. The route manager serves route requests on its own thread; the bot
// routines choose an enemy, turn towards it, aim and fire, and walk along AI path routes.
// Nothing starts the manager or calls the routines yet; their tests drive them.
#include <algorithm>
#include <cmath>

#include "net/net.h"
#include "player/combat.h"
#include "player/weapons.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/utils.h"
#include "world/geometry.h"
#include "world/lwoimport.h"
#include "world/objmanager.h"
#include "world/records.h"

// Choosing an enemy, serving route requests, shooting and walking meet only in the fields of the
// bot record. FindEnemy and FindNearEnemy store the enemy and return the AI field it stands on. A
// bot put in g_BotRequests gets FindSetPath run for its m_PathTarget by the manager's Turn, and
// MoveBot then walks the field list in path. AimShoot sets m_BotAttacking, which makes MoveBot
// stand still until the mark is cleared. g_BotLock keeps the manager's route work and MoveBot's
// dropping of a route apart.
BotManager g_BotManager;
ObjectRecord* g_BotRequests[kBotRequestSlots] = {};
// Both users take this with TryLock, so neither thread waits: the manager passes over a slot until
// its next turn, and MoveBot leaves out its route test for that step.
SysRecursiveLock g_BotLock;
int32_t g_BotManagerBusy = 0;
// 0 serves the requests; 1 clears the first slot, sets the busy word and moves on to 2, in which
// Turn does nothing.
int g_BotManagerState = 0;
float (*g_BotRandom)() = &RandomUnit;
int32_t g_BotDebugLog = 0;

namespace {

constexpr double kPi = 3.1415927;
constexpr float kEnemyHeightDrop = 1.5f;
constexpr float kAttackRange = 250.0f;
constexpr int kRouteSlots = 200;

double Degrees(double r) { return r * 180.0 / kPi; }

bool Alive(const ActorRecord* a) { return a && a->m_Dead == 0; }

// Type -1 marks a freed slot. The test for view lets callers read the actor without a check of
// their own.
bool ActiveBot(const ObjectRecord* o) { return o && o->type != -1 && o->m_BotMark && o->view; }

int SlotOf(const ObjectRecord* o) {
  const ObjectRecord* first = &g_ObjManager.m_Objects[0];
  if (o < first || o >= first + kMaxObjects) return -1;
  return (int)(o - first);
}

// The body heading (degrees) under which a bot's shot runs along the world direction: heading h
// aims along (sin h, 0, cos h).
float HeadingOf(float dx, float dz) { return (float)Degrees(std::atan2((double)dx, (double)dz)); }

// The intensity counts squared, so half of it gives a quarter of the swing: intensity 0.5 with
// offset 1 adds 0.25 * 15 = 3.75 degrees.
float ShakenHeading(const ActorRecord* a) {
  return a->m_BodyAngles[1] + a->m_ShakeIntensity * a->m_ShakeIntensity * a->m_ShakeOffset[1] * 15.0f;
}

float Distance(const float* p, const float* q) {
  const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
  return (float)std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The enemy's point the bot turns to and measures by: its position lowered by 1.5.
void EnemyPoint(const ActorRecord* enemy, float out[3]) {
  out[0] = enemy->m_Position[0];
  out[1] = enemy->m_Position[1] - kEnemyHeightDrop;
  out[2] = enemy->m_Position[2];
}

// The player becomes the bot's enemy.
void TargetPlayer(ObjectRecord* bot) {
  // The object has to go first: BotEnemyActor prefers an enemy object over m_TargetActor, so one
  // left here would hide the player.
  SetBotEnemyObject(bot, nullptr);
  bot->m_TargetActor = &g_Viewer;
  bot->m_BotEnemyChanged = -1;
}

void Trace(const char* format, const ObjectRecord* bot, const float* v) {
  if (g_BotDebugLog) LogDebug(format, g_LogSpawn, (double)v[0], (double)v[1], (double)v[2]);
  (void)bot;
}

// Runs fn with the bot as the object manager's current object, putting the old one back.
template <typename Fn>
void WithCurrent(ObjectRecord* bot, Fn fn) {
  const int slot = SlotOf(bot);
  // A record outside the object table has no slot to make current, so fn is not run at all.
  if (slot < 0) return;
  const int old = g_ObjManager.CurrentSlot();
  g_ObjManager.SetCurrent(0, slot);
  fn(slot);
  if (old >= 0 && old < kMaxObjects) g_ObjManager.SetCurrent(0, old);
}

// A path field's point in game coordinates (the path object is stored negated).
bool PathPoint(int index, float out[3]) {
  if (!g_PathObject.points || index < 0 || index >= g_PathObject.pointCount) return false;
  const Point3& p = g_PathObject.points[index];
  out[0] = -p.x, out[1] = -p.y, out[2] = -p.z;
  return true;
}

int PathFieldCount() {
  if (!g_PathObject.faces) return 0;
  return CountFaces(g_PathObject.faces, cPathfinder::kMaxFields);
}

// The middle of the edge fields f and g share; false when they share fewer than two points.
bool SharedEdgeMiddle(int f, int g, float out[3]) {
  const int count = PathFieldCount();
  if (f < 0 || g < 0 || f >= count || g >= count) return false;
  const FaceRecord& a = g_PathObject.faces[f];
  const FaceRecord& b = g_PathObject.faces[g];
  int shared[2], n = 0;
  // Corners match by point index, and a negative index is an unused corner. Fields (4,5,6,7) and
  // (6,5,9,-1) share 5 and then 6, which ends the search; with those points at (0,0,0) and (2,0,4)
  // the middle is (1,0,2).
  for (int i = 0; i < 4 && n < 2; ++i) {
    if (a.p[i] < 0) continue;
    for (int j = 0; j < 4; ++j)
      if (b.p[j] == a.p[i]) {
        shared[n++] = a.p[i];
        break;
      }
  }
  float p[3], q[3];
  // The count is tested first, so entries of shared that were not filled are not read.
  if (n < 2 || !PathPoint(shared[0], p) || !PathPoint(shared[1], q)) return false;
  for (int i = 0; i < 3; ++i) out[i] = (p[i] + q[i]) * 0.5f;
  return true;
}

// The position of a route field in the route, -1 when it is not on it.
int RouteIndex(const ObjectRecord* bot, int field) {
  // The route ends at its first -1, so a -1 in path[0] means no route.
  for (int i = 0; i < kRouteSlots && bot->path[i] != -1; ++i)
    if (bot->path[i] == field) return i;
  return -1;
}

// The step after the move is chosen: turn test, the movement step and the move itself; a bot
// that ends up off its field or route goes back where it was.
void StepBot(ObjectRecord* bot, ActorRecord* a, const float move[3], int field) {
  // Taken before PerformMovement changes the position, as the setback below needs the old one.
  const float before[3] = {a->m_Position[0], a->m_Position[1], a->m_Position[2]};
  Trace("SpawnLog %s MoveBot Before CheckRotation  %.2f,%.2f,%.2f\n", bot, a->m_Position);
  // A zero vector has no direction; its heading would come out as 0 and be tested as a real one.
  if (move[0] != 0.0f || move[2] != 0.0f) CheckBotDirection(bot, move);
  Trace("SpawnLog %s MoveBot After CheckRotation  %.2f,%.2f,%.2f\n", bot, a->m_Position);
  Trace("SpawnLog %s MoveBotBefore performmovement  %.2f,%.2f,%.2f\n", bot, a->m_Position);
  PerformMovement(a, 1);
  Trace("SpawnLog %s MoveBot After performmovement  %.2f,%.2f,%.2f\n", bot, a->m_Position);
  if (field >= 0) {
    const int now = FindAISquare(a, 0);
    // With field 3 and route 3, 7, 9, a step onto 7 stands, while a step onto 5 or off the fields
    // is set back. Without a route, 5 would stand too, and only leaving the fields is undone.
    if (now != field && (now < 0 || (bot->path[0] != -1 && RouteIndex(bot, now) < 0))) {
      Trace("SpawnLog %s  MoveBot Setback %.2f %.2f %.2f\n", bot, before);
      a->SetPosition(before[0], before[1], before[2], 1);
    }
  }
  Trace("SpawnLog %s  MoveBot MoveViewer %.2f %.2f %.2f\n", bot, move);
  // A bot's vector is in world axes; the movement subtracts x.
  MoveViewer(a, -move[0], move[1], move[2], 1);
}

}  // namespace

ObjectRecord* BotEnemyObject(const ObjectRecord* bot) {
  if (!bot || !bot->m_TargetObject) return nullptr;
  ObjectRecord* o = bot->m_TargetObject;
  const int slot = SlotOf(o);
  // Only objects of the table; a freed slot, or one reused by another object, is no enemy.
  if (slot < 0 || o->type == -1) return nullptr;
  // The id tells a reused slot from the old enemy: if 12 was stored and the slot now holds object
  // 31, the bot has no enemy object. A stored 0 skips this test.
  if (bot->m_TargetObjectId != 0 && o->uniqueId != bot->m_TargetObjectId) return nullptr;
  return o;
}

void SetBotEnemyObject(ObjectRecord* bot, ObjectRecord* target) {
  if (!bot) return;
  // m_TargetActor is left alone, so a caller that picks an object clears it itself; otherwise the
  // old actor would return as enemy once the object is gone.
  bot->m_TargetObject = target;
  bot->m_TargetObjectId = target ? target->uniqueId : 0;
}

ActorRecord* BotEnemyActor(const ObjectRecord* bot) {
  if (!bot) return nullptr;
  // A valid enemy object decides alone: its actor is returned even when null, without falling back
  // to m_TargetActor.
  if (ObjectRecord* o = BotEnemyObject(bot)) return o->view;
  return bot->m_TargetActor;
}

ObjectRecord* CurrentBotRecord() { return g_ObjManager.GetCurrent(); }

// ---- The route manager ----

void BotManager::Turn() {
  if (g_BotManagerState == 0) {
    for (ObjectRecord*& slot : g_BotRequests) {
      if (!g_BotLock.TryLock()) continue;
      ObjectRecord* bot = slot;
      if (bot && bot->m_BotMark && bot->view) {
        FindSetPath(bot, bot->m_PathTarget);
        // Cleared only after the route search, still under the lock; a slot passed over by TryLock
        // keeps its request for the next turn.
        slot = nullptr;
      }
      g_BotLock.Unlock();
    }
    g_BotManagerBusy = 0;
  } else if (g_BotManagerState == 1) {
    g_BotRequests[0] = nullptr;
    g_BotManagerState = 2;
    g_BotManagerBusy = 1;
  }
}

int BotManager::Run() {
  ProfileTimer timer;
  g_BotRequests[0] = nullptr;
  while (!stopRequested) {
    if (g_NetMode == 2) SysSleepMs(10);
    Turn();
    // In state 0 this is 2 * 100 + 10 = 210 ms, so a round sleeps 213 ms, or 223 ms in net mode 2.
    // A stop request is seen only between rounds.
    if (g_BotManagerState == 0) SysSleepMs(2 * kBotRequestSlots + 10);
    SysSleepMs(3);
  }
  return 0;
}

// ---- Enemies ----

int FindEnemy(ObjectRecord* bot) {
  static ProfileTimer* timer = CreateProfileTimer("  g_TimeHandleBOTSFindEnemy");
  if (!ActiveBot(bot)) return -1;
  timer->Start();
  int result = -1;
  for (int i = 0; i < kMaxObjects; ++i) {
    ObjectRecord* c = g_ObjManager.Record(i);
    if (!c || c == bot || !ActiveBot(c) || c->view->m_Team == bot->view->m_Team) continue;
    // The player is drawn anew for each opposing bot in the table, before that bot's own draw.
    // With evenly spread values, each such bot gives the player 6% and itself 0.94 * 10% = 9.4%
    // while both are alive and eligible. Injected random values must follow this order of draws.
    if (g_BotRandom() > 0.94f && !g_Viewer.m_CutsceneMode && bot->view->m_Team != g_Viewer.m_Team &&
        Alive(&g_Viewer)) {
      TargetPlayer(bot);
      bot->m_PathTarget = -1;
      result = FindAISquare(&g_Viewer, 0);
      break;
    }
    if (g_BotRandom() > 0.9f && Alive(c->view)) {
      SetBotEnemyObject(bot, c);
      bot->m_TargetActor = nullptr;
      bot->m_BotEnemyChanged = -1;
      bot->m_PathTarget = -1;
      // The enemy is already set here, so a negative result can also mean that it stands on no AI
      // field.
      result = FindAISquare(c->view, 0);
      break;
    }
  }
  timer->Stop();
  return result;
}

int FindNearEnemy(ObjectRecord* bot) {
  static ProfileTimer* timer = CreateProfileTimer("  g_TimeHandleBOTSFindNearEnemy");
  if (!bot || !bot->view) return -1;
  timer->Start();
  ActorRecord* a = bot->view;
  const float radius = bot->radius;
  int result = -1;
  float player[3];
  EnemyPoint(&g_Viewer, player);
  ObjectRecord* current = BotEnemyObject(bot);
  // The order is the rule: a player in reach wins over all others, then the present enemy is kept,
  // and only then is a new one sought.
  if (!g_Viewer.m_CutsceneMode && a->m_Team != g_Viewer.m_Team && Alive(&g_Viewer) &&
      Distance(a->m_Position, player) < radius) {
    TargetPlayer(bot);
    for (int32_t& w : bot->m_BotTargetBlock) w = 0;
    result = FindAISquare(&g_Viewer, 0);
  } else if (current && current->view && Distance(a->m_Position, current->view->m_Position) < radius) {
    result = FindAISquare(current->view, 0);
  } else {
    // Takes the first match in slot order, not the nearest: with radius 40, an enemy in slot 5 at
    // distance 30 wins over one in slot 9 at distance 10.
    for (int i = 0; i < kMaxObjects; ++i) {
      ObjectRecord* c = g_ObjManager.Record(i);
      if (!c || c == bot || !ActiveBot(c) || !Alive(c->view) || c->view->m_Team == a->m_Team) continue;
      if (Distance(a->m_Position, c->view->m_Position) >= radius) continue;
      SetBotEnemyObject(bot, c);
      bot->m_TargetActor = nullptr;
      bot->m_BotEnemyChanged = -1;
      result = FindAISquare(c->view, 0);
      break;
    }
  }
  timer->Stop();
  return result;
}

// ---- Turning, aiming, firing ----

bool TurnBotTowardsEnemy(ObjectRecord* bot, int force) {
  if (!bot || !bot->view) return false;
  ActorRecord* enemy = BotEnemyActor(bot);
  if (!enemy || (enemy == &g_Viewer && g_Viewer.m_CutsceneMode)) return false;
  ActorRecord* a = bot->view;
  float target[3];
  EnemyPoint(enemy, target);
  const float wanted = HeadingOf(target[0] - a->m_Position[0], target[2] - a->m_Position[2]);
  const float angle = AngleDifference(ShakenHeading(a), wanted);
  // Smaller angles are left to the aim faders in AimShoot, which follow the enemy up to 45 degrees
  // off the heading.
  if (std::fabs(angle) < 45.0f && !force) return false;
  WithCurrent(bot, [&](int) {
    g_ObjManager.TurnCurrentTowards(a->m_BodyAngles[0], a->m_BodyAngles[1] + angle, a->m_BodyAngles[2]);
  });
  return true;
}

void AimShoot(ObjectRecord* bot, int, float) {
  static ProfileTimer* timer = CreateProfileTimer("  g_TimeHandleBOTSAimShoot");
  if (!bot || !bot->view) return;
  ActorRecord* a = bot->view;
  ActorRecord* enemy = BotEnemyActor(bot);
  if (!enemy) return;
  if (enemy == &g_Viewer && g_Viewer.m_CutsceneMode) return;
  // A dead enemy is dropped in both forms and the attack mark cleared, so MoveBot may walk again.
  // This return comes before the timer starts and needs no Stop.
  if (enemy->m_Dead) {
    SetBotEnemyObject(bot, nullptr);
    bot->m_TargetActor = nullptr;
    bot->m_BotAttacking = 0;
    return;
  }
  timer->Start();
  // Where to aim: the player's eye, another enemy's position.
  float target[3] = {enemy->m_Position[0], enemy->m_Position[1], enemy->m_Position[2]};
  if (enemy == &g_Viewer) target[1] += enemy->m_ViewHeight;
  const float eyeY = a->m_Position[1] + a->m_ViewHeight + 1.16f;
  const float dx = target[0] - a->m_Position[0], dy = target[1] - eyeY, dz = target[2] - a->m_Position[2];
  const float flat = std::sqrt(dx * dx + dz * dz);
  float pitch = (float)Degrees(std::atan2((double)dy, (double)flat));
  // An enemy straight above gives flat 0 and a pitch of 90, cut to 45; dy 5 over flat 10 gives
  // about 26.6 and passes unchanged.
  pitch = std::clamp(pitch, -45.0f, 45.0f);
  const float headingDiff = AngleDifference(a->m_BodyAngles[1], HeadingOf(dx, dz));
  if (std::fabs(headingDiff) <= 45.0f) {
    // The aim offsets fade to the target over 100 steps.
    ValueFader& heading = bot->faders[2];
    ValueFader& pitchFader = bot->faders[3];
    heading.target = headingDiff;
    pitchFader.target = pitch - a->m_BodyAngles[0];
    heading.speed = std::fabs(heading.target - heading.current) * 100.0f;
    pitchFader.speed = std::fabs(pitchFader.target - pitchFader.current) * 100.0f;
    heading.Update();
    pitchFader.Update();
  }
  const float distance = Distance(a->m_Position, enemy->m_Position);
  const int32_t now = (int32_t)GameTimeMs();
  // Cleared before the tests below so that it ends even during a shot pause. Within range the mark
  // outlasts the pause, and the bot keeps standing between shots.
  if (distance >= kAttackRange) bot->m_BotAttacking = 0;
  const WeaponRecord* weapon = CurrentWeaponRow(a);
  if (a->m_Busy || enemy->m_Dead || (int32_t)(now - bot->m_BotLastShotMs) < bot->m_BotShotPause ||
      distance >= kAttackRange || !weapon) {
    timer->Stop();
    return;
  }
  // The most random milliseconds added to the fire interval; farther enemies get longer pauses. At
  // distance 45, a fire rate of 10 and a draw of 0.5 give 100 + 200 * 0.5 = 200 ms.
  const float share = distance < 40.0f ? 50.0f : distance < 50.0f ? 200.0f : 500.0f;
  bot->m_BotShotPause = (int32_t)(FireIntervalMs(*weapon) + share * g_BotRandom());
  // The pause starts even when the sight test below fails, so a bot that sees nothing also waits
  // before trying again.
  bot->m_BotLastShotMs = now;
  // The two materials are kept between checks, so for 3 to 4 seconds firing is decided by the last
  // traces, even if the enemy has moved since.
  if ((int32_t)(now - bot->m_BotNextSightCheck) >= 0) {
    // Two sight traces without damage: a lowered and a crouched eye.
    const float height = a->m_ViewHeight;
    float hit[3], normal[3], u[3], v[3];
    // The trace takes its eye from the actor, so the height is changed in the record itself and
    // must be put back after the second trace.
    a->m_ViewHeight = height - 0.5f;
    HandleBulletHit(a, hit, normal, u, v, &bot->m_BotSightMaterials[0], 0);
    a->m_ViewHeight = height * 39.0f / 47.0f;
    HandleBulletHit(a, hit, normal, u, v, &bot->m_BotSightMaterials[1], 0);
    a->m_ViewHeight = height;
    bot->m_BotNextSightCheck = now + 3000 + (int32_t)(1000.0f * g_BotRandom());
  }
  auto sees = [](int m) { return m == 9 || m == 11 || m == 12; };
  if (sees(bot->m_BotSightMaterials[0]) || sees(bot->m_BotSightMaterials[1])) {
    bot->m_BotAttacking = 1;
    const int fired = a->TryFire();
    // An empty magazine makes TryFire return 0 with the reload pending, and this call does the
    // second reload step at once. With a magazine size of 30, the count goes from 0 to -1 and then
    // to 30, and a bot's spare rounds from 500000 to 499970. m_Busy stays set and holds back
    // further shots until it is cleared.
    if (a->m_ReloadPending) {
      a->Reload();
      WithCurrent(bot, [](int slot) { g_ObjManager.StartAction(0, slot, 103); });
    }
    if (fired) {
      FireShot(a);
      // MoveBot reads this key to choose between actions 109 and 105 while the bot stands with an
      // enemy.
      a->m_CrouchKey = sees(bot->m_BotSightMaterials[0]) ? 1 : 0;
      if (g_SoundManager)
        g_SoundManager->PlaySampleByName(weapon->m_SoundName, 4, 1.0f, -a->m_Position[0], -eyeY, -a->m_Position[2],
                                         weapon->m_Sound[1] * g_WorldScale);
    }
  }
  timer->Stop();
}

// ---- Walking ----

bool CheckBotDirection(ObjectRecord* bot, const float* move) {
  if (!bot || !bot->view || !move) return false;
  const float angle = std::fabs(AngleDifference(ShakenHeading(bot->view), HeadingOf(move[0], move[2])));
  // Nearly forward or backward moves leave m_BotSideStep as it was. At heading 10, a move along +x
  // (heading 90) is 80 degrees off and sets 1; a move along -z is 170 off and changes nothing.
  if (angle < 35.0f || angle > 145.0f) return false;
  bot->m_BotSideStep = angle <= 90.0f ? 1 : 0;
  return true;
}

bool FieldOnBotRoute(int field, const ObjectRecord* bot) { return bot && RouteIndex(bot, field) >= 0; }

void MoveBot(ObjectRecord* bot) {
  static ProfileTimer* timer = CreateProfileTimer("  g_TimeHandleBOTSMoveBot");
  if (!bot || !bot->view) return;
  timer->Start();
  ActorRecord* a = bot->view;
  const int field = FindAISquare(a, 0);
  if (field >= 0) bot->m_LastPathField = (int16_t)field;
  float* move = bot->m_BotMoveVector;
  const int at = field >= 0 ? RouteIndex(bot, field) : -1;
  // On route 4, 9, 2, -1 a bot on field 9 heads for 2; on field 2 the next entry is the end mark,
  // so it stands. The bound keeps the last slot from reading past the route.
  const int next = at >= 0 && at + 1 < kRouteSlots ? bot->path[at + 1] : -1;
  float middle[3];
  // SharedEdgeMiddle must stay last: the walking branch runs only when it returned true and so
  // filled middle.
  if (bot->path[0] == -1 || field == bot->m_PathTarget || bot->m_BotAttacking || next == -1 ||
      !SharedEdgeMiddle(field, next, middle)) {
    move[0] = move[1] = move[2] = 0.0f;
    const bool enemy = BotEnemyActor(bot) != nullptr;
    if (enemy) TurnBotTowardsEnemy(bot, 0);
    const int action = !enemy ? 115 : a->m_CrouchKey ? 109 : 105;
    WithCurrent(bot, [&](int slot) { g_ObjManager.StartAction(0, slot, action); });
  } else {
    bot->m_PathStep = (int16_t)at;
    move[0] = middle[0] - a->m_Position[0];
    move[1] = 0.0f;
    move[2] = middle[2] - a->m_Position[2];
    const float length = std::sqrt(move[0] * move[0] + move[2] * move[2]);
    bot->m_PathMove[0] = length > 3.2f ? 1 : 0;  // a far step
    // Scales to unit length, and the test avoids dividing by zero on the edge itself. An offset of
    // (3, 0, 4) has length 5, counts as a far step and becomes (0.6, 0, 0.8).
    if (length > 0.00001f) move[0] /= length, move[2] /= length;
    Trace("SpawnLog %s  MoveBot MoveVec %.2f %.2f %.2f\n", bot, move);
  }
  // A bot that left its route while the route was under way drops it.
  if (g_BotLock.TryLock()) {
    // m_PathStep keeps the index of the last walked step, so above 0 means the bot had got past
    // the first field. A bot off all fields keeps its route. Dropping it before StepBot also lets
    // the bot stay on whatever field it reaches.
    if (field >= 0 && bot->path[0] != -1 && bot->m_PathStep > 0 && !FieldOnBotRoute(field, bot)) {
      bot->m_PathTarget = -1;
      bot->path[0] = -1;
    }
    g_BotLock.Unlock();
  }
  StepBot(bot, a, move, field);
  timer->Stop();
}

void MoveBotToPosOnSquare(ObjectRecord* bot, const float* position) {
  static ProfileTimer* timer = CreateProfileTimer("  g_TimeHandleBOTSMoveBotToPosOnSquare");
  if (!bot || !bot->view || !position) return;
  timer->Start();
  ActorRecord* a = bot->view;
  const int field = FindAISquare(a, 0);
  float* move = bot->m_BotMoveVector;
  // Height is ignored and the direction goes into the same vector MoveBot uses, so each call
  // replaces the other's move.
  move[0] = position[0] - a->m_Position[0];
  move[1] = 0.0f;
  move[2] = position[2] - a->m_Position[2];
  const float length = std::sqrt(move[0] * move[0] + move[2] * move[2]);
  if (length > 0.00001f) move[0] /= length, move[2] /= length;
  if (g_BotDebugLog) {
    LogDebug("SpawnLog %s  MoveBotToPosOnSquare %.2f %.2f %.2f\n", g_LogSpawn, (double)position[0],
             (double)position[1], (double)position[2]);
    LogDebug("SpawnLog %s  MoveBotToPosOnSquare MoveViewer %.2f %.2f %.2f\n", g_LogSpawn, (double)move[0],
             (double)move[1], (double)move[2]);
  }
  const float before[3] = {a->m_Position[0], a->m_Position[1], a->m_Position[2]};
  PerformMovement(a, 1);
  // The step stays on the bot's field.
  if (field >= 0 && FindAISquare(a, 0) != field) a->SetPosition(before[0], before[1], before[2], 1);
  MoveViewer(a, -move[0], move[1], move[2], 1);
  timer->Stop();
}
