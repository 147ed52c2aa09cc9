// The shot trace: one 300-unit segment from an actor's eye along its aim against the room
// faces, the placed objects and the player; its damage by range, zone and armour with hit
// voices, scores and kill messages; the impact effects and the decal ring.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fx/fx.h"
#include "net/net.h"
#include "physics/physics.h"
#include "player/combat.h"
#include "player/weapons.h"
#include "render/render.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "shell/utils.h"
#include "ui/ui.h"
#include "world/geometry.h"
#include "world/objmanager.h"
#include "world/records.h"
#include "world/world.h"

// Replaceable source of the two spread draws in HandleBulletHit, whose formula centres on 16383,
// so a replacement has to return values on that scale.
int (*g_ShotRand)() = [] { return std::rand(); };
// Angle offsets of the current shot: element 0 goes into the turn about x, element 1 into the turn
// about y. HandleBulletHit rewrites both for each trace, with zeros when no damage is asked for.
float g_ShotSpread[2] = {};
DecalRecord g_Decals[kDecalSlots];
// The slot the next decal goes to. It may stand at kDecalSlots after the last slot was filled;
// HandleDecals wraps it before writing.
int32_t g_DecalWriteIndex = 0;

namespace {

constexpr float kShotLength = 300.0f;
constexpr float kSoundRange = 120.0f;
constexpr float kImpactRange = 80.0f;

int s_DecalCounters[6] = {};  // per impact material 1, 3, 4, 5: which of its three decal kinds
int s_RicochetCounter = 0;  // alternates "Streif1" and "Streif2"

// A float to int as a C cast would, with values beyond the int range (or NaN) made safe.
int TruncInt(double v) {
  // NaN is the one value unequal to itself. It has to be caught before the clamp, which would hand
  // it on to the cast, where the result is undefined.
  if (!(v == v)) return 0;
  return (int)std::clamp(v, -2.0e9, 2.0e9);
}

// The position is passed with all signs turned, which puts the sound in the same negated frame as
// the trace and its hit points. Without a sound manager the call does nothing.
void PlayAtActor(const char* name, int flags, const ActorRecord* a) {
  if (g_SoundManager)
    g_SoundManager->PlaySampleByName(name, flags, 1.0f, -a->m_Position[0], -a->m_Position[1], -a->m_Position[2],
                                     kSoundRange);
}

// The eye height above the position of a shooter (the addition of the trace included).
float EyeOffset(const ActorRecord* a) {
  // In cutscene mode the view height, bob and landing dip drop out and h stays 0; the 1.16 for
  // actors other than the player is added in either case.
  float h = 0.0f;
  if (!a->m_CutsceneMode)
    h = (a->m_ViewHeight + a->m_BobOffset - std::sin(a->m_LandPhase) * a->m_LandDepth) * a->m_LifeFactor;
  if (a != &g_Viewer) h += 1.16f;
  return h;
}

// Accepts null, so callers can pass a shooter's object without testing it first.
bool IsBot(const ObjectRecord* o) { return o && o->m_BotMark; }

bool BoxesOverlap(const float lo1[3], const float hi1[3], const float lo2[3], const float hi2[3]) {
  // One separated axis is enough to rule out contact. The comparisons are strict, so touching
  // boxes overlap; a triangle lying flat in an axis plane has a box of no thickness and would
  // otherwise be lost.
  for (int i = 0; i < 3; ++i)
    if (hi1[i] < lo2[i] || lo1[i] > hi2[i]) return false;
  return true;
}

struct SegmentHit {
  // A fraction of the segment once something is hit. The start value of 1000 lies far above any
  // fraction, so the first hit replaces it, and it doubles as the mark for no hit.
  float t = 1000.0f;
  Point3 point{}, normal{}, a{}, b{};
  int material = -1;
};

// The triangle (u, v, w) of face, tested when its box overlaps the segment's.
bool TestTriangle(const Point3& s, const Point3& e, const float segLo[3], const float segHi[3], const FaceRecord& face,
                  const Point3& u, const Point3& v, const Point3& w, int mode, SegmentHit* best) {
  const float lo[3] = {std::min({u.x, v.x, w.x}), std::min({u.y, v.y, w.y}), std::min({u.z, v.z, w.z})};
  const float hi[3] = {std::max({u.x, v.x, w.x}), std::max({u.y, v.y, w.y}), std::max({u.z, v.z, w.z})};
  if (!BoxesOverlap(lo, hi, segLo, segHi)) return false;
  Point3 hit{};
  float t = 1000.0f;
  if (!IntersectSegmentFace(s, e, u, &hit, &face, mode, &t, nullptr)) return false;
  // True means the triangle was hit, even if an earlier hit was nearer and best stays as it is.
  // TraceRooms relies on this to skip the other half of the face.
  if (!(t < best->t)) return true;
  best->t = t;
  best->point = hit;
  // A face carries one normal for each of its two triangles, and mode tells which half is being
  // tested.
  const float* n = mode == 0 ? face.Normal1 : face.Normal2;
  best->normal = {n[0], n[1], n[2]};
  // The face's surface vectors: the unit first edge of the triangle, and the normal crossed with it.
  NormalizeVector({v.x - u.x, v.y - u.y, v.z - u.z}, &best->a);
  CrossProduct(best->normal, best->a, &best->b);
  best->material = face.ImpactMaterial;
  return true;
}

// The nearest room face the segment s-e (negated frame) meets.
void TraceRooms(const Point3& s, const Point3& e, SegmentHit* best) {
  const float segLo[3] = {std::min(s.x, e.x), std::min(s.y, e.y), std::min(s.z, e.z)};
  const float segHi[3] = {std::max(s.x, e.x), std::max(s.y, e.y), std::max(s.z, e.z)};
  const int rooms = CountRooms();
  for (int r = 0; r < rooms; ++r) {
    const RoomRecord& room = g_Rooms[r];
    // Room slots without geometry are passed over; the face loop and CountPoints below need both
    // pointers.
    if (!room.faces || !room.points) continue;
    // Box: max x, min x, max y, min y, max z, min z.
    const float lo[3] = {room.Box[1], room.Box[3], room.Box[5]};
    const float hi[3] = {room.Box[0], room.Box[2], room.Box[4]};
    // Rejects the whole room before its points are counted and its faces walked.
    if (!BoxesOverlap(lo, hi, segLo, segHi)) continue;
    const Point3* pts = room.points;
    const int pointCount = CountPoints(pts, 1 << 24);
    // The face list has no stored length: a first index of -1 ends it, so that entry must be
    // present.
    for (const FaceRecord* f = room.faces; f->p[0] != -1; ++f) {
      // Hidden faces: not drawn, or marked to let shots through.
      if (f->Inactive || f->ShotThrough) continue;
      // A negative fourth index is let through, because it marks a plain triangle; the other three
      // must lie inside the point list.
      if (f->p[0] < 0 || f->p[1] < 0 || f->p[2] < 0 || f->p[0] >= pointCount || f->p[1] >= pointCount ||
          f->p[2] >= pointCount || f->p[3] >= pointCount)
        continue;
      const Point3 &p0 = pts[f->p[0]], &p1 = pts[f->p[1]], &p2 = pts[f->p[2]];
      // A quad is split along p0-p2 into (p0, p1, p2) and (p2, p3, p0). The second half is tried
      // only when the first was missed, and its normal is Normal2.
      if (TestTriangle(s, e, segLo, segHi, *f, p0, p1, p2, 0, best)) continue;
      if (f->p[3] >= 0) TestTriangle(s, e, segLo, segHi, *f, p2, pts[f->p[3]], p0, 1, best);
    }
  }
}

ObjectRecord* ObjectOf(ActorRecord* a) {
  if (!a) return nullptr;
  // The player gets the stand-by record when no object is attached, so the result is null only for
  // a null actor or another actor without an object.
  if (a == &g_Viewer) return a->m_Object ? a->m_Object : &g_ViewerObjectRecord;
  return a->m_Object;
}

}  // namespace

// Runs in a fixed order: team check, bot reaction, damage by range, push, zones, death. With
// doDamage 0 it stops after the bot reaction and the voice toggle. shooter and victim must not be
// null, victimObject may be; hitPoint is read for objects with a body.
void ApplyShotDamage(ActorRecord* shooter, const WeaponRecord& weapon, ActorRecord* victim, ObjectRecord* victimObject,
                 int zone, bool objectTrace, const float* hitPoint, int doDamage) {
  ObjectRecord* shooterObject = ObjectOf(shooter);
  // Team check.
  if (shooter->m_Team == victim->m_Team) return;
  if (victimObject && IsBot(victimObject)) {
    if (shooter == &g_Viewer) {
      // The player is stored as an actor, not as an enemy object, and replaces whatever enemy the
      // bot had. Another shooter, below, is taken only offline and when the bot has no enemy yet.
      SetBotEnemyObject(victimObject, nullptr);
      victimObject->m_TargetActor = &g_Viewer;
      victimObject->m_PathTarget = -1;
    } else if (g_NetMode == 0 && !BotEnemyActor(victimObject) && shooterObject) {
      SetBotEnemyObject(victimObject, shooterObject);
      victimObject->m_TargetActor = nullptr;
    }
  }
  // The hit voices alternate with those of area damage: one toggle for both.
  g_HitVoiceToggle = 1 - g_HitVoiceToggle;
  // Only bots of these three types get the female voices; any other victim, the player included,
  // uses the male ones.
  const bool female = victimObject && IsBot(victimObject) &&
                      (victimObject->type == 14 || victimObject->type == 15 || victimObject->type == 22);
  // Everything below needs damage.
  if (!doDamage) return;
  victim->m_HitIndicator = 1.0f;
  // Points from the shooter to the victim and is not normalised; the push and the ragdoll below
  // reuse it.
  for (int i = 0; i < 3; ++i) victim->m_HitDirection[i] = victim->m_Position[i] - shooter->m_Position[i];

  int d = TruncInt(weapon.m_Strength);
  if (shooter->m_WeaponMods & 1) d /= 2;
  const double dx = victim->m_Position[0] - shooter->m_Position[0];
  const double dy = victim->m_Position[1] - shooter->m_Position[1];
  const double dz = victim->m_Position[2] - shooter->m_Position[2];
  const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
  // Damage holds up to the first range, then falls in a straight line to the second and is 0
  // beyond it. With strength 40 and ranges 10 and 50, a distance of 30 gives 40 * (10 + 50 - 30) /
  // 50 = 24, and a distance of 50 gives 8.
  const double r1 = weapon.m_Range[0], r2 = weapon.m_Range[1];
  if (r2 == 0.0 || !(r <= r2))
    d = 0;  // a weapon without a range (0) deals nothing: there is no fall-off to divide by
  else if (r > r1)
    d = TruncInt(weapon.m_Strength * (r1 + r2 - r) / r2);
  // The player takes half, in whole points: 41 becomes 20.
  if (victim == &g_Viewer) d /= 2;
  // Zero damage does not end the routine: the zone blocks still set the hit flag and play the vest
  // or helmet sound.
  if (victimObject && IsBot(victimObject) && victimObject->m_NoBotDamage && IsBot(shooterObject)) d = 0;

  // Physics objects get a push (the physics does nothing with it) and lose health.
  if (victimObject && victimObject->HasBody) {
    struct {
      float position[3], hit[3], angles[3], direction[3];
    } push{};
    for (int i = 0; i < 3; ++i) {
      push.position[i] = victim->m_Position[i];
      push.hit[i] = hitPoint[i];
      push.angles[i] = victim->m_BodyAngles[i];
      // Turned round, so the push direction points from the victim back to the shooter.
      push.direction[i] = -victim->m_HitDirection[i];
    }
    const float mass = victimObject->m_Mass;
    // Below a mass of 3 the force shrinks in proportion. With d = 10, a mass of 3 or more gives
    // 501 and a mass of 1.5 gives 501 / 2 = 250.5.
    const float force = mass >= 3.0f ? d * 50.1f : d * 50.1f / (3.0f / mass);
    if (g_Physics) g_Physics->ApplyBulletImpulse(&push, force);
    victim->m_Health -= (float)d;
    // Setting m_Dead here makes the death block below skip score, kill message and death voice for
    // such an object.
    if (victim->m_Health < 0.0f) victim->m_Dead = 1;
  }

  // Characters by zone.
  if (zone == 6) {
    victim->m_HitFlag = 1;
    PlayAtActor("HitVest", 4, victim);
    if (victim->m_VestValue - d < 0) {
      d = victim->m_VestValue;
      // The block for zones 1 to 3 further down picks this up, so the vest has to be handled
      // before it.
      zone = 3;
      victim->m_VestValue = -1;
    } else {
      // A vest of 40 hit for 25 keeps 15. A hit that exactly uses it up leaves 0 and is still
      // fully absorbed.
      victim->m_VestValue -= d;
      zone = 0;  // the vest took the whole hit
    }
  }
  if (zone == 5) {
    victim->m_HitFlag = 1;
    PlayAtActor("HitHelmet", 4, victim);
    if (victim->m_HelmetValue - d < 0) {
      d = victim->m_HelmetValue;
      // Passed on to the zone 4 block directly below, which therefore has to follow this one.
      zone = 4;
      victim->m_HelmetValue = -1;
    } else {
      victim->m_HelmetValue -= d;
      zone = 0;
    }
  }
  if (zone == 4) {
    victim->m_HitFlag = 1;
    // A bot's hit on the player in this zone sets the hit flag but costs neither armour nor
    // health.
    if (!(victim == &g_Viewer && IsBot(shooterObject))) {
      victim->m_ArmourValues[3] -= d;
      // Running below zero kills whatever health was left: a value of 10 hit for 25 is set to 0
      // and health to -1, then to -26, and the death block resets it to 0. A value of exactly 0
      // does not trigger this.
      if (victim->m_ArmourValues[3] < 0) {
        victim->m_ArmourValues[3] = 0;
        victim->m_Health = -1.0f;
      }
      victim->m_Health -= (float)d;
    }
  }
  if (zone == 3 || zone == 1 || zone == 2) {
    victim->m_HitFlag = 1;
    // Zones 1, 2 and 3 use slots 0, 1 and 2; slot 3 belongs to zone 4.
    const int index = zone == 3 ? 2 : zone - 1;
    victim->m_ArmourValues[index] -= d;
    if (victim->m_ArmourValues[index] < 0) {
      victim->m_ArmourValues[index] = 0;
      // An exhausted zone is fatal in a net game or for a bot. For other victims only the health
      // loss below counts.
      if (g_NetMode != 0 || (victimObject && IsBot(victimObject))) victim->m_Health = -1.0f;
    } else if (!victim->m_Dead && d != 0) {
      const char* voice;
      if (zone == 3)
        voice = female ? (g_HitVoiceToggle == 1 ? "Female1Scream1" : "Female1Scream2")
                       : (g_HitVoiceToggle == 1 ? "Male1Scream1" : "Male1Scream2");
      else
        voice = female ? "Female1Hit1" : (g_HitVoiceToggle == 1 ? "Male1Hit1" : "Male1Hit2");
      PlayAtActor(voice, 4, victim);
    }
    victim->m_Health -= (float)d;
  }

  // Death.
  const bool protectedVictim = g_GodMode == 2 || (g_GodMode != 0 && victim == &g_Viewer);
  // Protection acts only here, after armour and health were already reduced. Mode 2 covers every
  // victim, any other non-zero mode just the player.
  if (!protectedVictim && victim->m_Health < 0.0f) {
    victim->m_Health = 0.0f;
    // Tested before m_Dead is set below, so further shots into a dead victim bring no second kill,
    // score or voice.
    if (victim->m_Dead == 0) {
      shooter->m_Score[1] += 1;
      if (shooter->m_Team == victim->m_Team)
        shooter->m_Score[0] -= 4;
      else
        shooter->m_Score[0] += 2;
      NetUpdateScore(shooter);
      if (g_TestLevel) {
        const float pick = RandomSigned();
        // Used as the format of snprintf with two names, killer first, so each pattern must keep
        // exactly two %s.
        const char* pattern = pick < 0.2f   ? "%s killed %s"
                              : pick < 0.4f ? "%s fragged %s"
                              : pick < 0.6f ? "%s splattered %s"
                              : pick < 0.8f ? "%s shot %s in the head"
                                            : "%s blasted %s ";
        char text[600];
        std::snprintf(text, sizeof text, pattern, shooterObject ? shooterObject->name : "",
                      victimObject ? victimObject->name : "");
        AddInfoText(4000, text, 5.0f, 73.0f, 0);
      }
      if (victim == &g_Viewer) {
        PlayAtActor(g_HitVoiceToggle == 1 ? "Male1Killed1" : "Male1Killed2", 2, victim);
      } else if (female) {
        PlayAtActor(g_HitVoiceToggle == 1 ? "FeMale1Killed1" : "FeMale1Killed2", 4, victim);
      } else {
        PlayAtActor(g_HitVoiceToggle == 1 ? "Male1Killed1" : "Male1Killed2", 4, victim);
      }
    }
    victim->m_Dead = 1;
    if (objectTrace && victimObject) {
      Point3 dir{victim->m_HitDirection[0], victim->m_HitDirection[1], victim->m_HitDirection[2]};
      float length = VectorLength(dir);
      // For shooter and victim at the same spot, the huge divisor turns the offset into
      // practically zero instead of dividing by zero.
      if (length < 0.00001f) length = 1e13f;
      victimObject->ragdoll.m_RagdollOffset[0] = dir.x / length;
      victimObject->ragdoll.m_RagdollOffset[1] = dir.y / length;
      victimObject->ragdoll.m_RagdollOffset[2] = dir.z / length;
      victimObject->ragdoll.m_ImpulseStrength = 1.5f;
      // The zone after the armour blocks: a hit that broke the helmet arrives as 4, one that broke
      // the vest as 3, and one they absorbed as 0.
      victimObject->ragdoll.m_Zone = zone;
    }
    if (d > 900) victim->m_LastDamage = 3001.0f;
  }
  // Reached by every damaging hit on another team, even when range or protection brought the
  // damage to 0.
  victim->m_Changed = 1;
}

namespace {

// The object trace: the player, then every used object of the object manager (the current
// index is put back afterwards), each keeping a hit nearer than *nearest (a fraction of the
// shot). Answers whether an object or the player was hit; the outputs then hold that hit.
bool TraceObjects(ActorRecord* shooter, int useSpread, float nearest, float* hit, float* normal, float* a, float* b,
                  int* material, ActorRecord** hitActor, int* zone, int* hitIndex) {
  g_LastShotSpread = g_ShotSpread[0];
  // Starts at the room hit, so an object behind a wall cannot win. The outputs hold that room hit
  // on entry and keep it when nothing nearer is found.
  float best = nearest, distance = 0.0f;
  g_ObjManager.CheckHitObjects(hit, normal, a, b, material, &distance, &best, shooter, useSpread, 1, hitActor, zone,
                               hitIndex);
  // The loop moves the manager's shared cursor from slot to slot, since the check works on the
  // current one; code elsewhere that relies on the cursor must find it unchanged.
  const int current = g_ObjManager.CurrentSlot();
  for (int i = 0; i < kMaxObjects; ++i) {
    const ObjectRecord* o = g_ObjManager.Record(i);
    if (!o || o->type == -1) continue;
    g_ObjManager.SetCurrent(0, i);
    g_ObjManager.CheckHitObjects(hit, normal, a, b, material, &distance, &best, shooter, useSpread, 0, hitActor, zone,
                                 hitIndex);
  }
  if (current >= -1 && current < kMaxObjects) g_ObjManager.SetCurrent(0, current);
  return best < nearest;
}

}  // namespace

// Traces one shot: spread, direction, rooms, objects, then damage. With doDamage 0 it is a plain
// aim trace without spread, recoil or trail, though a bot it meets still reacts. Output points and
// vectors are in the negated frame, and any output pointer may be null.
void HandleBulletHit(ActorRecord* shooter, float* hit, float* normal, float* a, float* b, int* material,
                     int doDamage) {
  float hitLocal[3], normalLocal[3], aLocal[3], bLocal[3];
  int materialLocal = -1;
  if (!hit) hit = hitLocal;
  if (!normal) normal = normalLocal;
  if (!a) a = aLocal;
  if (!b) b = bLocal;
  if (!material) material = &materialLocal;
  *material = -1;
  if (!shooter) return;
  // May be null; the trace still runs, but without recoil and without damage.
  const WeaponRecord* weapon = CurrentWeaponRow(shooter);

  // Spread.
  if (!doDamage) {
    g_ShotSpread[0] = g_ShotSpread[1] = 0.0f;
  } else {
    const float k = (shooter->m_WeaponMods & 1) ? 0.5f : 1.0f;
    // The shot uses the spread built up so far, and its recoil widens the next one. With a spread
    // of 2, recoil 1 and the modifier bit clear, j is 1.4 and the stored spread becomes 2 + 1.5 =
    // 3.5, capped at 6.
    const float s = std::min(shooter->m_AimSpread, 10.0f);
    shooter->m_AimSpread = s;
    const float j = 0.7f * s;
    const float recoil = weapon ? weapon->m_Recoil : 0.0f;
    shooter->m_AimSpread = std::min(s + k * recoil / 100.0f * 150.0f, 6.0f);
    // A draw of 0 gives -j, 16383 gives 0 and 32766 gives +j. The second axis takes its own draw,
    // so the two offsets are independent.
    g_ShotSpread[0] = (float)g_ShotRand() / 16383.0f * j - j;
    g_ShotSpread[1] = (float)g_ShotRand() / 16383.0f * j - j;
  }

  // Direction in the negated frame: (0, 0, 1) turned by the aim; an actor other than the
  // player has its y and z negated.
  const float shake = shooter->m_ShakeIntensity * shooter->m_ShakeIntensity;
  float pitch, heading;
  if (shooter == &g_Viewer) {
    pitch = shooter->m_ViewAngles[0];
    heading = shooter->m_ViewAngles[1];
  } else {
    pitch = shooter->m_BodyAngles[0];
    heading = shooter->m_BodyAngles[1];
    // The object's faders add to the body angles: fader 3 to the pitch of any object, fader 2 to
    // the heading of bots only.
    if (ObjectRecord* own = shooter->m_Object) {
      pitch += own->faders[3].current;
      if (own->m_BotMark) heading += own->faders[2].current;
    }
  }
  Point3 dir{0.0f, 0.0f, 1.0f};
  // Shake counts by its square: an intensity of 0.5 weighs the offset by 0.25 * 15 = 3.75.
  // Breathing moves the pitch only. The turn about x must come before the turn about y, as
  // swapping them changes the direction.
  RotateVectorX(dir, g_ShotSpread[0] - pitch - shooter->m_BreathOffset - shake * shooter->m_ShakeOffset[0] * 15.0f,
                &dir);
  RotateVectorY(dir, g_ShotSpread[1] - heading - shake * shooter->m_ShakeOffset[1] * 15.0f, &dir);
  if (shooter != &g_Viewer) dir = {dir.x, -dir.y, -dir.z};

  // Segment.
  const Point3 start{-shooter->m_Position[0], -(shooter->m_Position[1] + EyeOffset(shooter)),
                     -shooter->m_Position[2]};
  // dir has length 1, so a hit fraction of 0.25 lies 75 units from the eye.
  const Point3 end{start.x + dir.x * kShotLength, start.y + dir.y * kShotLength, start.z + dir.z * kShotLength};
  // The default for a shot that meets nothing; the trail then runs the full length.
  hit[0] = end.x, hit[1] = end.y, hit[2] = end.z;

  // Rooms.
  SegmentHit best;
  TraceRooms(start, end, &best);
  // The test on t also catches a face whose own impact material is -1: it still stops the shot.
  if (best.material != -1 || best.t < 1000.0f) {
    hit[0] = best.point.x, hit[1] = best.point.y, hit[2] = best.point.z;
    normal[0] = best.normal.x, normal[1] = best.normal.y, normal[2] = best.normal.z;
    a[0] = best.a.x, a[1] = best.a.y, a[2] = best.a.z;
    b[0] = best.b.x, b[1] = best.b.y, b[2] = best.b.z;
    *material = best.material;
  }

  // Objects and the player.
  ActorRecord* victim = nullptr;
  // -2 means no object hit, -1 the player, and 0 or more a slot of the object manager.
  int zone = 0, hitIndex = -2;
  const bool objectHit =
      TraceObjects(shooter, doDamage, best.t, hit, normal, a, b, material, &victim, &zone, &hitIndex);
  if (hitIndex == -1) victim = &g_Viewer;

  // Drawn after the object trace, so that it ends at the nearest hit and not at the wall behind.
  if (doDamage) AddShotTrail(start.x, start.y, start.z, hit[0], hit[1], hit[2]);

  // Damage: a slot or weapon type out of range deals nothing.
  if (objectHit && victim && weapon) {
    // The hit slot names the record directly; the victim's own object is the fallback.
    ObjectRecord* victimObject =
        victim == &g_Viewer ? ObjectOf(victim) : (hitIndex >= 0 ? g_ObjManager.Record(hitIndex) : victim->m_Object);
    ApplyShotDamage(shooter, *weapon, victim, victimObject, zone, hitIndex >= 0, hit, doDamage);
  }

  // The normal faces the shooter.
  if (normal[0] * dir.x + normal[1] * dir.y + normal[2] * dir.z > 0.0f)
    normal[0] = -normal[0], normal[1] = -normal[1], normal[2] = -normal[2];
}

// Fires the current weapon once and returns the material met by the last pellet, which is -1 if
// that one met none, even when earlier pellets did. Net mode 2 traces nothing here; mode 1 also
// sends the impacts.
int FireShot(ActorRecord* shooter) {
  if (g_NetMode == 2 || !shooter) return -1;
  const WeaponRecord* weapon = CurrentWeaponRow(shooter);
  // The type is the row number, found by pointer distance, so the row must lie inside WeaponTable.
  const int type = weapon ? (int)(weapon - WeaponTable) : -1;
  const int pellets = type == 10 ? 8 : 1;
  int material = -1;
  // Every pellet is a full shot with its own spread and damage, and each widens the aim spread for
  // the next, up to the cap.
  for (int i = 0; i < pellets; ++i) {
    float hit[3] = {-1.0f, -1.0f, -1.0f}, normal[3] = {}, a[3] = {}, b[3] = {};
    material = -1;
    HandleBulletHit(shooter, hit, normal, a, b, &material, 1);
    // Type 3 still deals its damage in the trace but leaves no impact effect and sends none.
    if (type == 3 || material == -1) continue;
    SpawnImpactEffect(hit, normal, a, b, material);
    if (g_NetMode == 1) NetSendShot(hit, normal, a, b, material);
  }
  return material;
}

void SpawnImpactEffect(const float* hit, const float* normal, const float* a, const float* b, int material) {
  if (!hit || !normal || !a || !b) return;
  struct Row {
    int material;
    int counter;  // index into s_DecalCounters, -1 no decals
    int kinds[3];
    const char* sound;
  };
  static const Row kRows[] = {
      {1, 0, {18, 19, 20}, "HitMetal2"}, {3, 1, {15, 16, 17}, "HitStone1"}, {4, 2, {24, 25, 26}, "HitStone2"},
      {5, 3, {21, 22, 23}, "HitGlass1"}, {6, -1, {}, nullptr},              {11, -1, {}, "HitStone1"},
      {12, -1, {}, "HitMetal2"},
  };
  for (const Row& row : kRows) {
    if (row.material != material) continue;
    if (row.counter >= 0) {
      // Each decal material cycles through its own three kinds: repeated hits on material 3 give
      // 15, 16, 17, then 15 again.
      int& c = s_DecalCounters[row.counter];
      HandleDecals(hit, normal, a, b, row.kinds[c], 0);
      c = c >= 2 ? 0 : c + 1;
    }
    if (g_SoundManager) {
      if (row.sound) g_SoundManager->PlaySampleByName(row.sound, 4, 1.0f, hit[0], hit[1], hit[2], kImpactRange);
      g_SoundManager->PlaySampleByName(s_RicochetCounter ? "Streif2" : "Streif1", 4, 1.0f, hit[0], hit[1], hit[2],
                                       kImpactRange);
    }
    // Flips for every listed material, even without a sound manager.
    s_RicochetCounter ^= 1;
    LogDebug("ADD PSYS 1 %% 2 !\n");
    return;
  }
  if (material == 9) {
    // The hit is in the negated frame and the player's position is not, so adding them gives the
    // difference.
    const float dx = hit[0] + g_Viewer.m_Position[0], dy = hit[1] + g_Viewer.m_Position[1],
                dz = hit[2] + g_Viewer.m_Position[2];
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The first argument grows as the hit gets closer: 0 at a distance of 20, (20 - 8) * 0.25 = 3
    // at 8.
    if (distance < 20.0f) {
      auto* blood = new cFX_screenBlood();
      blood->Start((20.0f - distance) * 0.25f, 30.0f, 0.0f, 0.0f, 0.0f, 0.0f, 2, 1000.0f + 1000.0f * RandomUnit());
      GetFxManager()->AddEffect(blood);
    }
    LogDebug("ADD BLOODPSYS!\n");
  }
  LogDebug("ADD PSYS 1 %% 2 !\n");
}

// Flag 0 writes one decal into the ring, flag 1 is the draw step, and other flags do nothing but
// run the timer. The second surface vector is ignored and rebuilt from the first and the normal.
void HandleDecals(const float* point, const float* normal, const float* a, const float*, int decalKind, int flag) {
  // Created on the first call and kept. Start and Stop enclose both branches, so an early return
  // between them would leave the timer running.
  static ProfileTimer* timer = CreateProfileTimer("g_TimeHandleDecals");
  timer->Start();
  if (flag == 1) {
    // Nothing draws decals, so blending is switched off only when something left it on.
    if (g_Render && g_Render->m_BlendToggle) g_Render->SetBlendState(1, 0);
  } else if (flag == 0 && point && normal && a) {
    // Once the ring is full, the oldest decal is overwritten.
    if (g_DecalWriteIndex > kDecalSlots - 1 || g_DecalWriteIndex < 0) g_DecalWriteIndex = 0;
    DecalRecord& d = g_Decals[g_DecalWriteIndex];
    d.active = 1;
    // With -1 the slot keeps the kind of the decal it held before.
    if (decalKind != -1) d.kind = decalKind;
    const Point3 n{normal[0], normal[1], normal[2]}, va{a[0], a[1], a[2]};
    Point3 vb;
    CrossProduct(va, n, &vb);
    // Lifts the square 0.04 off the surface along the normal, which HandleBulletHit has turned
    // towards the shooter.
    const Point3 c{point[0] + n.x * 0.04f, point[1] + n.y * 0.04f, point[2] + n.z * 0.04f};
    // The corners go round the square in order; swapping two would make its outline cross itself.
    const Point3 offsets[4] = {{vb.x + va.x, vb.y + va.y, vb.z + va.z},
                               {va.x - vb.x, va.y - vb.y, va.z - vb.z},
                               {-(va.x + vb.x), -(va.y + vb.y), -(va.z + vb.z)},
                               {vb.x - va.x, vb.y - va.y, vb.z - va.z}};
    for (int k = 0; k < 4; ++k) {
      // With unit vectors at right angles each corner lies 0.065 along both, so the square has
      // sides of 0.13.
      d.corners[3 * k + 0] = c.x + offsets[k].x * 0.065f;
      d.corners[3 * k + 1] = c.y + offsets[k].y * 0.065f;
      d.corners[3 * k + 2] = c.z + offsets[k].z * 0.065f;
    }
    ++g_DecalWriteIndex;
  }
  timer->Stop();
}

void ClearDecals() {
  // Resets the slots and the write position; the counters that cycle the decal kinds carry on.
  for (DecalRecord& d : g_Decals) d = DecalRecord{};
  g_DecalWriteIndex = 0;
}

// A routine of the shot source that nothing calls.
int ShotUnusedZero() { return 0; }
