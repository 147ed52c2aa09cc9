// The fixed-step update: once per turn of the main loop the world advances in sub-steps of
// 0.008 s, 1.5 times faster than the game clock; then the poses go back to the objects and
// bodies whose removal delay ran out are taken away.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "items/items.h"
#include "physics/physics.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "shell/gameclock.h"
#include "shell/settings.h"
#include "ui/text.h"
#include "world/objmanager.h"

// Turns elapsed clock time, read through the pointer below, into physics sub-steps and writes the
// results to the game objects. Update sets the gravity factors, runs moves and water handling
// around each step, then calls CopyPoses and RemoveExpiredBodies in that order. Anti-gravity
// counts are read at its start and reset at its end, so a field has to renew its hold between
// updates. Stepping, pose copying and row removal hold m_Lock. SettleWorld steps the world in
// bulk, then calls Update.
uint64_t (*g_PhysicsClock)() = GameTimeMs;

namespace {

const PropType* PropTypeOf(const ObjectRecord* object) {
  // Index 0 counts as no definition, so callers must handle nullptr.
  if (!object || object->propIndex <= 0 || object->propIndex >= kMaxPropTypes) return nullptr;
  return &g_PropTypes[object->propIndex];
}

// A drone row without its item counts as not knocked out.
bool DroneKnockedOut(const ObjectRecord* owner) {
  const cItemDrone* drone = dynamic_cast<const cItemDrone*>(owner->item);
  return drone && drone->m_KnockedOut != 0;
}

ProfileTimer* Timer(ProfileTimer*& slot, const char* name) {
  // Created on first use and kept in the slot. The direct Stop calls in Update rely on Timer
  // having filled the slot before them.
  if (!slot) slot = CreateProfileTimer(name);
  return slot;
}

ProfileTimer* s_TimeSim = nullptr;
ProfileTimer* s_TimeWater = nullptr;
ProfileTimer* s_TimeSteps = nullptr;
ProfileTimer* s_TimeStep = nullptr;
ProfileTimer* s_TimePoses = nullptr;
ProfileTimer* s_TimeRemove = nullptr;

}  // namespace

// Scales the time by 1.5 and rounds up once the leftover passes 0.2 of a step. 11 ms gives 2.06,
// so 2 steps; 12 ms gives 2.25, so 3; the 250 ms ceiling gives 46.9, so 47.
int PhysicsThreadClass::SubStepCount(int64_t elapsedMs) {
  const int64_t e = std::clamp<int64_t>(elapsedMs, 0, 250);
  const float x = (float)e * 1.5f / 1000.0f / kSubStepSeconds;
  int n = (int)x;
  if (x - (float)n > 0.2f) ++n;
  return n;
}

float PhysicsThreadClass::GravityFactorOfRow(int row) const {
  const ObjectRecord* owner = m_Bodies[row].m_Owner;
  const PropType* type = PropTypeOf(owner);
  // Row 0 is left out, so the count RemoveExpiredBodies gives its owner under g_fpa does not
  // change its factor here.
  const bool heldByField = owner && owner->m_AntiGravCount != 0 && row != 0;
  const int itemType = type ? type->ItemType : 0;
  if (itemType == kItemTypeBullet) return 0.0f;
  if (itemType == kItemTypeDrone) {
    // A drone that is awake has no gravity whether or not a field holds it; a knocked out one
    // falls unless held.
    if (!DroneKnockedOut(owner)) return 0.0f;
    return heldByField ? 0.0f : 1.0f;
  }
  // Above mass 299 a held body still sinks, at 2 percent of normal gravity.
  if (heldByField) return type && type->Mass > 299.0f ? 0.02f : 0.0f;
  return 1.0f;
}

void PhysicsThreadClass::Update() {
  // 1-3.
  if (!m_WorldActive || !m_World) return;
  // Subtracting the low 32 bits unsigned keeps the difference right when the clock wraps.
  int64_t e = (int32_t)((uint32_t)g_PhysicsClock() - (uint32_t)m_LastUpdateTime);
  // Returns before the time stamp moves, so short turns add up until 11 ms are reached.
  if ((float)e / 1000.0f < 0.011f) return;
  m_LastUpdateTime = (int32_t)(uint32_t)g_PhysicsClock();
  // The stamp is already set, so time beyond 250 ms is dropped and not caught up later.
  e = std::clamp<int64_t>(e, 0, 250);
  Timer(s_TimeSim, "g_TimePhysicsSim")->Start();

  // 4.
  Timer(s_TimeWater, "g_TimePhysicsWaterHandling")->Start();
  UpdateWaterLevel((int)e);
  s_TimeWater->Stop();

  // 5.
  const int n = SubStepCount(e);
  Timer(s_TimeSteps, "g_TimePhysicsDoRefsSteps")->Start();

  // 6.
  {
    SysLockGuard lock(m_Lock);
    // Done once for the whole batch: a count changed during the sub-steps takes effect at the next
    // Update.
    for (int i = 0; i < m_NumBodies; ++i)
      if (m_Bodies[i].m_Body) physkit::SetGravityFactor(m_Bodies[i].m_Body, GravityFactorOfRow(i));
  }

  // 7.
  for (int step = 0; step < n; ++step) {
    // The moves come before Step so that the same sub-step can act on them.
    if (m_ViewerCapsule) {
      m_ViewerCapsule->BrakeIdle(&g_Viewer);
      m_ViewerCapsule->ApplyMoveStep(&g_Viewer);
    }
    ApplyKinematicMoves(n, kSubStepSeconds);
    UpdateCharacter(kSubStepSeconds);
    UpdateCarriedRotation(kSubStepSeconds);
    UpdateCarriedObject(&g_Viewer);
    Timer(s_TimeStep, "g_TimePhysicsstepDeltaTime")->Start();
    {
      SysLockGuard lock(m_Lock);
      physkit::Step(m_World, kSubStepSeconds);
    }
    s_TimeStep->Stop();
    for (int i = 0; i < m_NumBodies; ++i) HandleWater(m_Bodies[i].m_Owner);
  }

  // 8.
  s_TimeSteps->Stop();
  StopKinematicBodies();
  DropPendingMoves(nullptr);
  s_TimeSim->Stop();

  // 9.
  Timer(s_TimePoses, "g_TimeGetPropsPos")->Start();
  CopyPoses();
  s_TimePoses->Stop();

  // 10.
  Timer(s_TimeRemove, "g_TimeResetRemoveProps")->Start();
  RemoveExpiredBodies();
  s_TimeRemove->Stop();

  // 11.
  char line[64];
  std::snprintf(line, sizeof line, "NumOfObjects: %d", m_NumBodies);
  static const unsigned char white[4] = {255, 255, 255, 255};
  ScreenTexts.PrintDebug(line, 0, 20, white, kFontSmall, 0);
}

void PhysicsThreadClass::CopyPoses() {
  SysLockGuard lock(m_Lock);
  for (int i = 0; i < m_NumBodies; ++i) {
    physkit::Body* body = m_Bodies[i].m_Body;
    ObjectRecord* owner = m_Bodies[i].m_Owner;
    if (!body || !owner) continue;
    const physkit::Vec3 p = physkit::Position(body);
    ActorRecord* actor = owner->view;
    // Physics and game space differ by the sign of x and z: (3, 1, 5) becomes (-3, 1, -5).
    if (actor) actor->SetPosition(-p.x, p.y, -p.z, 0);

    // Allocated once, zeroed, as three rows of four floats. The loop fills columns 0 to 2 and
    // leaves the fourth as it is.
    if (!owner->m_RotationMatrix) owner->m_RotationMatrix = new float[12]();
    const physkit::Rows r = physkit::RotationRows(body);
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) owner->m_RotationMatrix[row * 4 + col] = r.m[row][col];
    owner->m_ImpactSoundPlayed = 0;

    // Rounding can push an entry slightly past 1, and asin would then return NaN.
    auto entry = [&](int row, int col) { return std::clamp(r.m[row][col], -1.0f, 1.0f); };
    const float a = std::atan2(entry(2, 1), entry(2, 2)) * 57.29578f;
    const float b = std::asin(-entry(2, 0)) * 57.29578f;
    const float c = std::atan2(entry(1, 0), entry(0, 0)) * 57.29578f;

    const bool player = owner == &g_ViewerObjectRecord;
    if (!owner->m_KeepAngles && (!owner->item || owner->HasBody)) {
      if (player) continue;
      if (actor) actor->SetBodyAngles(a, b, c);
    }
    if (player) continue;
    // Spin damping, only while the body turns about all three axes.
    physkit::Vec3 w = physkit::AngularVelocity(body);
    // Applied once per Update, not per sub-step; the spin halves after about 63 updates.
    w = {w.x * 0.989f, w.y * 0.989f, w.z * 0.989f};
    if (std::fabs(w.x) > 0.0025f && std::fabs(w.y) > 0.0025f && std::fabs(w.z) > 0.0025f) {
      physkit::Wake(body);
      physkit::SetAngularVelocity(body, w);
    }
  }
}

void PhysicsThreadClass::RemoveExpiredBodies() {
  const uint32_t now = (uint32_t)g_PhysicsClock();
  // No increment here: removing a row puts another in its place, which must be looked at before
  // moving on.
  for (int m = 0; m < m_NumBodies;) {
    PhysicsBodyEntry& entry = m_Bodies[m];
    ObjectRecord* owner = entry.m_Owner;
    if (owner) {
      if (g_fpa && m == 0) {
        owner->m_AntiGravCount = 1;
        owner->m_AntiGravMark = 1;
        for (int k = 0; k < 3; ++k) owner->m_AntiGravForce[k] = -m_Gravity[k];
      } else {
        owner->m_AntiGravCount = 0;
      }
    }
    // A delay below 1 never expires. The unsigned difference also holds across a clock wrap.
    if (entry.m_RemoveDelay >= 1 && now - (uint32_t)entry.m_Timestamp > (uint32_t)entry.m_RemoveDelay) {
      SysLockGuard lock(m_Lock);
      const int row = FindRowByOwner(owner);
      if (row >= 0 && owner && g_ObjManager.UpdateObjectBounds(1, owner)) {
        // On screen: tried again after three quarters of the delay.
        m_Bodies[row].m_Timestamp = (int32_t)(now - (uint32_t)(m_Bodies[row].m_RemoveDelay / 4));
      } else {
        RemoveRow(row >= 0 ? row : m);
        continue;  // the row that moved into place m is examined next
      }
    }
    ++m;
  }
}

void PhysicsThreadClass::SettleWorld() {
  {
    SysLockGuard lock(m_Lock);
    if (!m_WorldActive || !m_World) return;
    // 410 steps of 0.008 s are 3.28 s of simulated time, run without the moves or water handling
    // of Update.
    for (int i = 0; i < 410; ++i) physkit::Step(m_World, kSubStepSeconds);
  }
  Update();
}
