// The static turret: its gun, the target search, the aim, the bursts of bullets and the
// music it switches while the player is in its room.
//
// Axes: positions are game axes; the body's rotation rows, the gun matrix and the barrel
// direction are physics axes (x and z negated), as the physics and the renderer keep them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "anim/propmodels.h"
#include "anim/vorsk.h"
#include "items/items.h"
#include "items/items_local.h"
#include "physics/physics.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/input.h"
#include "shell/log.h"
#include "shell/sound.h"
#include "shell/utils.h"
#include "ui/text.h"
#include "world/geometry.h"
#include "world/lwoimport.h"
#include "world/objmanager.h"
#include "world/portals.h"
#include "world/scenefiles.h"

int32_t g_TurretMusicTime = 0;
TurretLeadSamples g_TurretLeadSamples = {};

namespace {

constexpr const char* kGunProp = "DYN_TurretAutoAim_INIT";
constexpr const char* kBulletProp = "DYN_TurretAutoBullet_INIT";
constexpr const char* kTurretMusic = "Music_ArabicFast.wav";
constexpr int32_t kPropModelFirst = 97;
constexpr float kRadToDeg = 57.29577951308232f;
constexpr float kDegToRad = 0.017453292519943295f;

int32_t Now() { return (int32_t)GameTimeMs(); }

constexpr float kTurretRange = 60.0f;
constexpr float kTurretPitchMin = -45.0f, kTurretPitchMax = 70.0f;
constexpr float kTurretLongestPause = 3.0f;  // s, the longest cooldown a shot sets

int32_t ItemTypeOf(const ObjectRecord* object) { return object && object->item ? object->item->m_ItemType : 0; }

bool IsPlayerObject(const ObjectRecord* object) { return object && object == g_Viewer.m_Object; }

// local = B^T world: a physics-axes vector in the body's frame (B: rotation rows, stride 4).
void ToBodyFrame(const float* b, const float world[3], float local[3]) {
  for (int c = 0; c < 3; ++c) local[c] = b[c] * world[0] + b[4 + c] * world[1] + b[8 + c] * world[2];
}
// world = B local.
void FromBodyFrame(const float* b, const float local[3], float world[3]) {
  for (int r = 0; r < 3; ++r) world[r] = b[r * 4] * local[0] + b[r * 4 + 1] * local[1] + b[r * 4 + 2] * local[2];
}

// The heading (DirectionToAngles' second angle) of a game-axes direction seen in the body's frame.
float HeadingInBody(const float* b, const float gameDir[3]) {
  const float world[3] = {-gameDir[0], gameDir[1], -gameDir[2]};
  float local[3];
  ToBodyFrame(b, world, local);
  float angles[3];
  DirectionToAngles(Point3{local[0], local[1], local[2]}, angles);
  return angles[1];
}

// Moves value toward wanted by step in the direction AngleDifference gives, landing on wanted
// when it would pass it.
float TurnToward(float value, float wanted, float step) {
  const float diff = AngleDifference(value, wanted);
  if (std::fabs(diff) <= step) return wanted;
  return value + (diff > 0.0f ? step : -step);
}

// The heading within one turn (-360 to 360, the same direction); a value that is not a number
// is left as it is.
float WrapHeading(float degrees) { return std::isfinite(degrees) ? std::fmod(degrees, 360.0f) : degrees; }

// Plays a turret sound at the object's position; the instance or -1.
int PlayAt(const ObjectRecord* object, const char* name, int flags, float range) {
  if (!g_SoundManager || !object || !object->view) return -1;
  const float* p = object->view->m_Position;
  return g_SoundManager->PlaySound(name, 0, flags, 1.0f, -p[0], -p[1], -p[2], range);
}

bool ObjectTableHasRoom() {
  for (int i = 0; i < kMaxObjects; ++i) {
    const ObjectRecord* r = g_ObjManager.Record(i);
    if (r && r->type == -1) return true;
  }
  return false;
}

// Column-major 4x4 rotations (MultiplyMatrix4's layout), physics axes.
void RotationY(float m[16], float degrees) {
  SetIdentityMatrix4(m);
  const float c = std::cos(degrees * kDegToRad), s = std::sin(degrees * kDegToRad);
  m[0] = c, m[8] = s;   // row 0: c 0 s
  m[2] = -s, m[10] = c; // row 2: -s 0 c
}
void RotationX(float m[16], float degrees) {
  SetIdentityMatrix4(m);
  const float c = std::cos(degrees * kDegToRad), s = std::sin(degrees * kDegToRad);
  m[5] = c, m[9] = -s;  // row 1: 0 c -s
  m[6] = s, m[10] = c;  // row 2: 0 s c
}

}  // namespace

// ---- Target search and aim ray ----

ActorRecord* FindTurretTarget(cItemTurret_Static* turret, const float* bodyRotation) {
  if (!turret || !turret->m_Object || !turret->m_Object->view) return nullptr;
  PhysicsThreadClass* physics = GetPhysics();
  SysLockGuard lock(physics->m_Lock);
  ObjectRecord* self = turret->m_Object;
  const float* t = self->view->m_Position;
  const int32_t now = Now();
  ObjectRecord* gun = turret->GunObject();
  const float* from = gun && gun->view ? gun->view->m_Position : t;
  float best = 0.0f;
  ActorRecord* result = nullptr;
  const int rows = std::min<int>(physics->m_NumBodies, kMaxPhysicsBodies);
  for (int row = 0; row < rows; ++row) {
    const PhysicsBodyEntry& entry = physics->m_Bodies[row];
    ObjectRecord* o = entry.m_Owner;
    if (!o || !o->view) continue;  // a row without an actor has no position to aim at
    const int32_t kind = ItemTypeOf(o);
    if (kind == kItemTypeMoveItem || kind == kItemTypeTurretStatic || kind == kItemTypeBullet) continue;
    const bool player = IsPlayerObject(o);
    const float* q = o->view->m_Position;
    const float d[3] = {q[0] - t[0], q[1] - t[1], q[2] - t[2]};
    const float distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (distance > turret->m_Range || (!o->HasBody && !player)) continue;

    if (player) {
      if (FindRoomAt(-q[0], -q[1], -q[2], 0.0f, 0.0f, 0.0f) == FindRoomAt(-t[0], -t[1], -t[2], 0.0f, 0.0f, 0.0f)) {
        g_TurretMusicTime = now;
        if (g_SoundManager) g_SoundManager->SwitchMusic(kTurretMusic);
      }
    } else if (now - g_TurretMusicTime > 4000 && g_SoundManager) {
      g_SoundManager->RestoreMusic();
    }

    const float length = distance > 0.0f ? distance : 1.0f;
    RayCastResult ray{};
    physics->RaycastHAVOK(t, -d[0] / length, d[1] / length, -d[2] / length, self, turret->m_Range, &ray, nullptr);

    if (player && (turret->m_AlwaysSeesPlayer || ray.m_HitObject == o)) {
      const float toPlayer[3] = {q[0] - from[0], q[1] - from[1], q[2] - from[2]};
      if (bodyRotation && std::fabs(AngleDifference(turret->m_Heading, HeadingInBody(bodyRotation, toPlayer))) < 90.0f)
        return o->view;
    }

    // The row's own body: the same velocity GetBodyLinearVelocity answers, without its search.
    const physkit::Vec3 v = entry.m_Body ? physkit::LinearVelocity(entry.m_Body) : physkit::Vec3{0, 0, 0};
    const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(speed > 0.05f && speed > best)) continue;
    if (o == g_Viewer.m_HeldObject) continue;
    if (!player) {
      best = speed;
      result = o->view;
    } else {
      const bool walking = g_KeyBindings && IsBindingActive(&g_KeyBindings->entry[kBindWalk]);
      if (!walking && g_Viewer.m_CrouchKey == 0) {
        best = speed;
        result = o->view;
      }
    }
  }
  return result;
}

void TurretAimTest(cItemTurret_Static* turret, float range, const float start[3]) {
  if (!turret) return;
  const float* b = turret->m_BarrelDir;
  GetPhysics()->RaycastHAVOK(start, b[0], b[1], b[2], turret->m_Object, range, &turret->m_AimResult, nullptr);
  const ObjectRecord* hit = turret->m_AimResult.m_HitObject;
  if (!hit || !(turret->m_AimResult.m_Distance < range)) return;
  if (hit->propIndex <= 0 || hit->propIndex >= kMaxPropTypes) return;
  const PropType& type = g_PropTypes[hit->propIndex];
  const size_t nameLength = strnlen(type.Name, sizeof type.Name);
  if (nameLength >= 32) return;
  char line[128];
  std::snprintf(line, sizeof line, "Target in aim : %.*s  distance %3.f", (int)nameLength, type.Name,
                (double)turret->m_AimResult.m_Distance);
  ScreenTexts.PrintDebug(line, 50, 628, nullptr, 1, 0);
}

// ---- The turret ----

cItemTurret_Static::~cItemTurret_Static() {
  m_RotateSound.Stop();
  if (g_SoundManager) g_SoundManager->RestoreMusic();
  g_TurretMusicTime = Now();
  if (ObjectRecord* gun = GunObject()) gun->removeFlag = 1;
}

bool cItemTurret_Static::IsPresent() { return true; }

ObjectRecord* cItemTurret_Static::GunObject() const {
  if (m_AimSlot < 0 || m_AimSlot >= kMaxObjects) return nullptr;
  ObjectRecord* gun = g_ObjManager.Record(m_AimSlot);
  if (!gun || gun->type == -1 || gun->uniqueId != m_AimUniqueId || gun != m_AimObject) return nullptr;
  return gun;
}

void cItemTurret_Static::AttachObject(ObjectRecord* object) {
  m_Object = object;
  for (int a = 0; a < 3; ++a) m_AimPoint[a] = 0.0f;
  m_LastSearchTime = 0;
  m_Target = nullptr;
  m_SinceContact = 0.0f;
  m_Intact = 1;
  m_AimObject = nullptr;
  m_AimSlot = -1;
  m_AimUniqueId = 0;
  m_WantedPitch = m_WantedHeading = 0.0f;
  m_Pitch = m_Heading = 0.0f;
  m_HoldHeading = m_HoldPitch = 0;
  m_Cooldown = 1.0f;
  m_Range = kTurretRange;
  m_LockOnPending = 1;
  m_RotateSound.Stop();
  m_LastStartStopTime = 0;
  m_Burst = 0;
  g_TurretMusicTime = 0;
  if (!object || !object->view) {
    LogDebug("Turret %s has no object to stand on; it has no gun", m_Name.c_str());
    m_GunMissingLogged = 1;
    return;
  }

  const int saved = g_ObjManager.CurrentSlot();
  const int slot = LoadProp(kGunProp, nullptr);
  if (slot < 0 || slot >= kPropModelSlots || !g_PropModels[slot].meshes[0]) {
    LogDebug("Turret gun %s not found; the turret cannot aim or fire", kGunProp);
    m_GunMissingLogged = 1;
  } else {
    const float* p = object->view->m_Position;
    const int index = g_ObjManager.AddObject(0, slot, p[0], p[1], p[2], -1, 0);
    if (index < 0) {
      LogDebug("Turret gun %s: the object table is full; the turret cannot aim or fire", kGunProp);
      m_GunMissingLogged = 1;
    } else {
      ObjectRecord* gun = g_ObjManager.Record(index);
      const PropModel& model = g_PropModels[slot];
      for (int a = 0; a < 3; ++a) {
        gun->size[a] = 2.0f * g_WorldScale * model.extent[a];
        gun->boxMin[a] = g_WorldScale * model.boundsMin[a];
        gun->boxMax[a] = g_WorldScale * model.boundsMax[a];
      }
      gun->m_ItemTurned = 1;
      m_AimObject = gun;
      m_AimSlot = index;
      m_AimUniqueId = gun->uniqueId;
    }
  }
  g_ObjManager.SetCurrent(0, saved);
}

void cItemTurret_Static::OnContact(const ContactNotice* contact) {
  if (contact && ItemTypeOf(contact->m_OtherObject) == kItemTypeBullet && m_Object && m_Object->view)
    ItemActorTakeDamage(m_Object->view, 1.0f);
  cItem_class::OnContact(contact);
  m_SinceContact = 0.0f;
}

void cItemTurret_Static::Update() {
  PhysicsThreadClass* physics = GetPhysics();
  ActorRecord* self = m_Object ? m_Object->view : nullptr;
  // 1. Destruction.
  if (self && self->m_Health < 0.0f && m_Intact && !m_Object->removeFlag) {
    m_RotateSound.Stop();
    m_Intact = 0;
    SpawnDestructionProps(m_Object);
    physics->TouchObject(m_Object);
    return;
  }
  const float dt = g_ItemFrameTime;
  m_SinceContact += dt;

  ObjectRecord* gun = GunObject();
  if (!gun || !gun->view) {
    // 3. An object that is not a prop with a physics rotation does nothing, gun or no gun.
    if (!self || m_Object->type < kPropModelFirst || !m_Object->m_RotationMatrix) return;
    if (!m_GunMissingLogged) {
      LogDebug("Turret %s lost its gun; it no longer aims or fires", m_Name.c_str());
      m_GunMissingLogged = 1;
    }
    cItem_class::Update();
    return;
  }

  // 3. The angles the gun is shown at; only a prop with a physics rotation aims.
  float angles[3];
  ItemShownAngles(m_Object, angles);
  if (!self || m_Object->type < kPropModelFirst || !m_Object->m_RotationMatrix) return;

  // 4.
  const float* b = m_Object->m_RotationMatrix;
  ActorRecord* target = FindTurretTarget(this, b);
  const bool targetIsPlayer = target && target == &g_Viewer;
  const int32_t now = Now();

  // 5. Aim update.
  if (targetIsPlayer || (target && now - m_LastSearchTime > 599)) {
    const float p[3] = {target->m_Position[0], target->m_Position[1], target->m_Position[2]};
    TurretLeadSamples& lead = g_TurretLeadSamples;
    if (target == m_Target) {
      const float sample[3] = {p[0] - m_LastTargetPos[0], p[1] - m_LastTargetPos[1], p[2] - m_LastTargetPos[2]};
      if (lead.count < 10) {
        std::memcpy(lead.samples[lead.count++], sample, sizeof sample);
      } else if (lead.index >= 10) {
        lead.index = 0;  // this sample is dropped
      } else {
        std::memcpy(lead.samples[lead.index++], sample, sizeof sample);
      }
      if (m_LockOnPending) {
        m_LockOnPending = 0;
        PlayAt(m_Object, "Item_TurretLockOn", kSoundFlagCannotStop, 55.0f);
      }
    } else {
      m_LockOnPending = 1;
      lead.count = 0;
      lead.index = 0;
    }
    float average[3] = {};
    const int n = std::clamp(lead.count, 0, 10);
    for (int i = 0; i < n; ++i)
      for (int a = 0; a < 3; ++a) average[a] += lead.samples[i][a];
    if (n > 0)
      for (float& a : average) a /= (float)n;
    float length = std::sqrt(average[0] * average[0] + average[1] * average[1] + average[2] * average[2]);
    if (length < 0.00001f) length = 1e13f;
    for (int a = 0; a < 3; ++a) {
      m_LastTargetPos[a] = p[a];
      const float factor = targetIsPlayer ? (m_AlwaysSeesPlayer ? 3.0f : 5.0f) : 0.0f;
      m_AimPoint[a] = p[a] + average[a] / length * factor;
    }
    m_Target = target;
    m_LastSearchTime = now;
  }

  // 6. The wanted angles.
  const float* g = gun->view->m_Position;
  float d[3] = {m_AimPoint[0] - g[0], m_AimPoint[1] - g[1], m_AimPoint[2] - g[2]};
  if (!targetIsPlayer) d[1] -= 1.25f;
  float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (length < 0.00001f) length = 1e13f;
  const float world[3] = {-d[0] / length, d[1] / length, -d[2] / length};
  float local[3];
  ToBodyFrame(b, world, local);
  float aimAngles[3];
  DirectionToAngles(Point3{local[0], local[1], local[2]}, aimAngles);
  m_WantedHeading = aimAngles[1];
  m_WantedPitch = 90.0f - std::acos(std::clamp(local[1], -1.0f, 1.0f)) * kRadToDeg;

  // 7-9. Turning with its sounds.
  const float speed = targetIsPlayer ? 160.0f : 20.0f;
  const char* loop = targetIsPlayer ? "Item_TurretRotateFastLoop" : "Item_TurretRotateSlowLoop";
  if (!m_HoldPitch) m_Pitch = TurnToward(m_Pitch, m_WantedPitch, speed * dt);
  if (!m_HoldHeading) {
    const float diff = std::fabs(AngleDifference(m_Heading, m_WantedHeading));
    // A loop the sound manager ended elsewhere (all sounds stopped) counts as none.
    const bool rotating = m_RotateSound.Playing();
    if (diff > 0.5f && !rotating) {
      if (diff > 5.0f && now - m_LastStartStopTime > 3000)
        PlayAt(m_Object, "Item_TurretRotateStartStop", kSoundFlagCannotStop, 55.0f);
      if (diff > 5.0f) m_LastStartStopTime = now;
      if (m_Object && m_Object->view) {
        const float* p = m_Object->view->m_Position;
        m_RotateSound.Start(loop, 1.0f, -p[0], -p[1], -p[2], 55.0f);
      }
    } else if (diff < 0.01f && rotating && now - m_LastStartStopTime > 750) {
      if (now - m_LastStartStopTime > 3000)
        PlayAt(m_Object, "Item_TurretRotateStartStop", kSoundFlagCannotStop, 55.0f);
      m_LastStartStopTime = now;
      m_RotateSound.Stop();
    }
    // Kept within one turn: a target circling faster than the gun turns runs the heading on.
    m_Heading = WrapHeading(TurnToward(m_Heading, m_WantedHeading, speed * dt));
  }

  // 10. The gun matrix: pitch, then heading, then the body. The barrel lies along the gun
  // model's -z, so a heading h (measured from +z) turns the gun by h + 180.
  m_Pitch = std::clamp(m_Pitch, kTurretPitchMin, kTurretPitchMax);
  float body[16], turn[16], tilt[16], headed[16];
  SetIdentityMatrix4(body);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) body[c * 4 + r] = b[r * 4 + c];
  RotationY(turn, m_Heading + 180.0f);
  RotationX(tilt, m_Pitch);
  MultiplyMatrix4(turn, headed, tilt);
  MultiplyMatrix4(body, m_GunMatrix, headed);

  // 11. The gun follows: its own copy of the rotation rows.
  const float offsetLocal[3] = {0.0f, 1.0f, 1.0f};
  float offset[3];
  FromBodyFrame(b, offsetLocal, offset);
  const float* t = self->m_Position;
  gun->view->SetPosition(t[0] - offset[0], t[1] + offset[1], t[2] - offset[2], 0);
  if (!gun->m_RotationMatrix) gun->m_RotationMatrix = new float[12]();
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) gun->m_RotationMatrix[r * 4 + c] = m_GunMatrix[c * 4 + r];
    gun->m_RotationMatrix[r * 4 + 3] = 0.0f;
  }
  gun->m_ItemTurned = 1;
  gun->view->SetBodyAngles(angles[0], angles[1], angles[2]);

  // 12. Barrel and aim ray.
  for (int a = 0; a < 3; ++a) m_BarrelDir[a] = -m_GunMatrix[8 + a];
  m_Cooldown -= dt;
  const float gunAt[3] = {gun->view->m_Position[0], gun->view->m_Position[1], gun->view->m_Position[2]};
  TurretAimTest(this, m_Range, gunAt);

  // 13. Fire decision.
  ObjectRecord* h = m_AimResult.m_HitObject;
  const bool open = (targetIsPlayer && ItemTypeOf(h) == kItemTypeWindowGlass) || m_AlwaysSeesPlayer;
  bool fire = m_AimResult.m_Distance > 8.0f && m_Cooldown < 0.0f;
  if (fire && m_Burst < 1)
    fire = h && ((h->view && h->view == target) || open) && (open || !(h->item && !h->HasBody));

  // 14. Firing; a bullet that cannot be made gives no shot.
  if (fire) {
    int slot = -1;
    const int definition = FindPropTypeByName(kBulletProp);
    if (definition > 0) slot = GetPropModelIndex(&g_PropTypes[definition]);
    const bool made = slot >= 0 && slot < kPropModelSlots && g_PropModels[slot].meshes[0] && ObjectTableHasRoom();
    if (!made) {
      if (!m_BulletMissingLogged)
        LogDebug("Turret %s: bullet %s cannot be made; no shot", m_Name.c_str(), kBulletProp);
      m_BulletMissingLogged = 1;
    } else {
      PlayAt(m_Object, "Item_TurretShoot", kSoundFlagCannotStop, 77.0f);
      m_Burst -= 1;
      if (m_Burst < 0) {
        m_Burst = 2;
        m_Cooldown = 0.5f;
      } else if (m_Burst > 0) {
        m_Cooldown = 0.5f;
      } else {
        m_Cooldown = RandomRange(1.5f, kTurretLongestPause);
      }
      const int saved = g_ObjManager.CurrentSlot();
      const int placed = CreatePropObject(slot, gunAt[0], gunAt[1] + 1.25f, gunAt[2], 0.0f, 0.0f, 0.0f, kBulletProp);
      ObjectRecord* bullet = placed > 0 ? g_ObjManager.GetCurrent() : nullptr;
      if (bullet && bullet->type == slot) {
        bullet->m_ParentObject = m_Object;
        physics->DisableCollisionBetween(bullet, m_Object);
        physics->LaunchBody(bullet, m_BarrelDir, 35.0f);
      } else if (!m_BulletMissingLogged) {
        LogDebug("Turret %s: bullet %s cannot be placed; no shot", m_Name.c_str(), kBulletProp);
        m_BulletMissingLogged = 1;
      }
      g_ObjManager.SetCurrent(0, saved);
    }
  }

  cItem_class::Update();
}

void cItemTurret_Static::Serialize() {
  if (g_SaveGame.mode == 1) {
    SaveGameTransfer(m_AimPoint, 12);
    SaveGameTransfer(m_LastTargetPos, 12);
    // The last aim update travels as its age, so that it is as old on the clock it is loaded on.
    int32_t searchAge = (int32_t)((uint32_t)Now() - (uint32_t)m_LastSearchTime);
    SaveGameTransfer(&searchAge, 4);
    SaveGameTransfer(&m_SinceContact, 4);
    SaveGameTransfer(&m_Intact, 1);
    SaveGameTransfer(&m_WantedPitch, 4);
    SaveGameTransfer(&m_WantedHeading, 4);
    SaveGameTransfer(&m_Pitch, 4);
    SaveGameTransfer(&m_Heading, 4);
    SaveGameTransfer(&m_Cooldown, 4);
    SaveGameTransfer(&m_Range, 4);
    SaveGameTransfer(&m_Burst, 4);
    SaveGameTransfer(&m_AlwaysSeesPlayer, 1);
    cItem_class::Serialize();
    return;
  }
  // Read into a copy: the record takes the values only once all of them, and the base
  // record after them, went through.
  struct {
    float aimPoint[3], lastTargetPos[3];
    int32_t lastSearchTime;
    float sinceContact;
    uint8_t intact;
    float wantedPitch, wantedHeading, pitch, heading, cooldown, range;
    int32_t burst;
    uint8_t alwaysSeesPlayer;
  } r{};
  // Each value within what the turret reaches: the wanted heading is a direction's heading
  // (0 to 360), the heading any number, read into one turn (a target circling the turret runs
  // it on as far as play lasts), the wanted pitch lies within +-90 and the pitch is held within -45 to 70; the cooldown
  // starts at 3 s at most and runs down; the range is the turret's own.
  const std::string what = "turret " + m_Name;
  const char* w = what.c_str();
  SaveGameTransferFloats(r.aimPoint, 3, -kItemMaxReach, kItemMaxReach, w);
  SaveGameTransferFloats(r.lastTargetPos, 3, -kItemMaxReach, kItemMaxReach, w);
  SaveGameTransfer(&r.lastSearchTime, 4);
  SaveGameTransferFloats(&r.sinceContact, 1, -kSaveAnyFloat, kSaveAnyFloat, w);
  SaveGameTransfer(&r.intact, 1);
  SaveGameTransferFloats(&r.wantedPitch, 1, -90.0f, 90.0f, w);
  SaveGameTransferFloats(&r.wantedHeading, 1, 0.0f, 360.0f, w);
  SaveGameTransferFloats(&r.pitch, 1, kTurretPitchMin, kTurretPitchMax, w);
  SaveGameTransferFloats(&r.heading, 1, -kSaveAnyFloat, kSaveAnyFloat, w);
  SaveGameTransferFloats(&r.cooldown, 1, -kSaveAnyFloat, kTurretLongestPause, w);
  SaveGameTransferFloats(&r.range, 1, 0.0f, kTurretRange, w);
  SaveGameTransfer(&r.burst, 4);
  SaveGameTransfer(&r.alwaysSeesPlayer, 1);
  if (!SaveGameOk()) return;
  if (r.burst < 0 || r.burst > 2) {
    LogDebug("Savegame: turret %s has a burst of %d; refused", m_Name.c_str(), r.burst);
    SaveGameRefuse();
    return;
  }
  cItem_class::Serialize();
  if (!SaveGameOk()) return;
  std::memcpy(m_AimPoint, r.aimPoint, sizeof m_AimPoint);
  std::memcpy(m_LastTargetPos, r.lastTargetPos, sizeof m_LastTargetPos);
  m_LastSearchTime = (int32_t)((uint32_t)Now() - (uint32_t)r.lastSearchTime);
  m_SinceContact = r.sinceContact;
  m_Intact = r.intact;
  m_WantedPitch = r.wantedPitch;
  m_WantedHeading = r.wantedHeading;
  m_Pitch = r.pitch;
  m_Heading = WrapHeading(r.heading);
  m_Cooldown = r.cooldown;
  m_Range = r.range;
  m_Burst = r.burst;
  m_AlwaysSeesPlayer = r.alwaysSeesPlayer;
}
