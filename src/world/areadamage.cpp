// Area damage: an explosion or damage field hurts, marks and pushes everything around its
// centre - the items, the player and the placed objects that can take damage.
#include <cmath>

#include "items/items.h"
#include "player/health.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "world/world.h"

int32_t g_HitVoiceToggle = 0;

namespace {

constexpr float kAreaPlayerReach = 2.0f;     // the player's distance is shortened by this
constexpr float kAreaVoiceRange = 120.0f;
constexpr float kAreaTinyLength = 0.00001f;  // below: no direction (length taken as 1e13)
constexpr int32_t kAreaFirstPropModel = 97;  // model indices from here on are prop models

// Strictly inside the box on all three axes (bounds excluded).
bool AreaInsideBox(const float d[3], const Point3& lo, const Point3& hi) {
  return lo.x < d[0] && d[0] < hi.x && lo.y < d[1] && d[1] < hi.y && lo.z < d[2] && d[2] < hi.z;
}

const char* AreaMaleVoice() { return g_HitVoiceToggle == 1 ? "Male1Hit1" : "Male1Hit2"; }

void AreaDamagePlayer(const Point3& centre, float damage, float radius, int dotFlag, float shakeRadius,
                      const Point3* boxMin, const Point3* boxMax) {
  ActorRecord& player = g_Viewer;
  if (player.m_Dead) return;
  const float d[3] = {player.m_Position[0] - centre.x, player.m_Position[1] - centre.y, player.m_Position[2] - centre.z};
  // The player's z is tested against the box negated.
  const float boxed[3] = {d[0], d[1], -d[2]};
  const bool inBox = radius < 0.0f && boxMin && boxMax && AreaInsideBox(boxed, *boxMin, *boxMax);
  float dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) - kAreaPlayerReach;
  if (dist < 0.0f) dist = 0.0f;

  if (radius > dist || inBox) {
    // (1 - dist / radius) to the power 1/16, by four square roots.
    const float u = inBox ? 1.0f : std::sqrt(std::sqrt(std::sqrt(std::sqrt(1.0f - dist / radius))));
    const float w = u * damage;
    player.m_Health = HealthAfterDamage(player.m_Health, w);
    if (player.m_Health < 0.0f && !g_GodMode) {
      player.m_LastDamage = w;
      player.m_Dead = 1;
    }
    for (int a = 0; a < 3; ++a) player.m_HitDirection[a] = d[a];
    player.m_HitIndicator = 1.0f;
    if (g_SoundManager)
      g_SoundManager->PlaySampleByName(AreaMaleVoice(), kSoundFlagNoAttenuation, 1.0f, -player.m_Position[0],
                                       -player.m_Position[1], -player.m_Position[2], kAreaVoiceRange);
    if (shakeRadius > dist) {
      ObjectRecord& own = g_ViewerObjectRecord;
      own.pushCounter = 1;
      for (int a = 0; a < 3; ++a) own.pushDir[a] = -d[a];
      own.pushStrength = w + 20.0f * u;
    }
  }
  if (shakeRadius > dist && dotFlag == 0) player.m_ShakeIntensity = 1.0f - dist / shakeRadius;
}

// Whether area damage reaches the object at all: a prop with a body and a prop model, or a
// character; with damage over time, props whose definition asks for no such damage are spared.
bool AreaTakesDamage(const ObjectRecord& object, int dotFlag) {
  if (!((object.HasBody && object.type >= kAreaFirstPropModel) || object.IsCharacter)) return false;
  if (dotFlag && object.propIndex > 0 && object.propIndex < kMaxPropTypes && g_PropTypes[object.propIndex].NoDOTDamage)
    return false;
  return true;
}

// The hit on one object whose actor lies at d from the centre (dist = |d|).
void AreaDamageObject(ObjectRecord& object, const float d[3], float dist, float damage, int dotFlag) {
  ActorRecord& actor = *object.view;
  // The player's own team takes a hundredth; the rest of the hit uses the full damage.
  const bool ownTeam = actor.m_Team == g_Viewer.m_Team;
  const float w = damage;
  actor.m_Health = HealthAfterDamage(actor.m_Health, ownTeam ? w / 100.0f : w);
  if (actor.m_Health < 0.0f) {
    actor.m_LastDamage = w;
    if (!actor.m_Dead) actor.m_Dead = 1;
  }
  for (int a = 0; a < 3; ++a) actor.m_HitDirection[a] = d[a];
  actor.m_HitIndicator = 1.0f;

  const float inverse = 1.0f / (dist < kAreaTinyLength ? 1e13f : dist);
  for (int a = 0; a < 3; ++a) object.ragdoll.m_RagdollOffset[a] = d[a] * inverse;
  float impulse = w / 100.0f;
  if (impulse < 1.0f) impulse = 1.0f;
  if (impulse > 3.0f) impulse = 3.0f;
  object.ragdoll.m_ImpulseStrength = impulse;

  if (object.IsCharacter && g_SoundManager)
    g_SoundManager->PlaySampleByName(object.Male ? AreaMaleVoice() : "Female1Hit1", kSoundFlagCannotStop, 1.0f,
                                     -actor.m_Position[0], -actor.m_Position[1], -actor.m_Position[2],
                                     kAreaVoiceRange);

  if (dist > kAreaTinyLength && dotFlag == 0) object.pushCounter = 1;
  object.pushDir[0] = -d[0] * inverse;
  object.pushDir[1] = d[1] * inverse;
  object.pushDir[2] = -d[2] * inverse;
  object.pushStrength = w + 20.0f;
}

}  // namespace

void ApplyAreaDamage(Point3* centre, float damage, float radius, int dotFlag, float shakeRadius, Point3* boxMin,
                     Point3* boxMax) {
  g_HitVoiceToggle = 1 - g_HitVoiceToggle;
  if (!centre) return;
  // Damage that is no number takes nothing; one beyond any health is held there, so that the
  // pushes and impulses made of it stay numbers too.
  if (damage != damage) {
    LogDebug("ApplyAreaDamage: damage is not a number, nothing is hurt");
    return;
  }
  if (std::fabs(damage) > kHealthLimit) {
    LogDebug("ApplyAreaDamage: damage %g is held at %g", (double)damage, (double)kHealthLimit);
    damage = damage > 0.0f ? kHealthLimit : -kHealthLimit;
  }
  const float c[3] = {centre->x, centre->y, centre->z};
  GetItemManager()->ApplyRadialDamage(damage, radius, c, dotFlag != 0);

  AreaDamagePlayer(*centre, damage, radius, dotFlag, shakeRadius, boxMin, boxMax);

  // The walk goes over the slots directly, so the manager's current index stays as it was. The
  // distance test comes first: most objects of a level lie outside the reach.
  const bool boxTest = radius < 0.0f && boxMin && boxMax;
  // A little wider than the radius: the exact test on the distance follows.
  const float reach2 = radius > 0.0f ? radius * radius * 1.001f : 0.0f;
  for (int i = 0; i < kMaxObjects; ++i) {
    ObjectRecord* object = g_ObjManager.Record(i);
    if (object->type == -1 || !object->view) continue;
    const float* p = object->view->m_Position;
    const float d[3] = {p[0] - centre->x, p[1] - centre->y, p[2] - centre->z};
    const float dist2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const bool inBox = boxTest && AreaInsideBox(d, *boxMin, *boxMax);
    if (!(dist2 < reach2 || inBox)) continue;
    const float dist = std::sqrt(dist2);
    if (!(radius > dist || inBox)) continue;
    if (!AreaTakesDamage(*object, dotFlag)) continue;
    AreaDamageObject(*object, d, dist, damage, dotFlag);
  }
}
