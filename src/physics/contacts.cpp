// The game's collision rule and the contact listener of the listened bodies (props, the
// player's body and item meshes): hit notices for items and the player's body, and the impact
// sounds of props.
#include <algorithm>
#include <cmath>

#include "anim/anim.h"
#include "items/items.h"
#include "physics/physics.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "shell/sound.h"
#include "world/objmanager.h"

using physkit::Body;

namespace {

constexpr float kImpactRange = 70.0f;
constexpr float kImpactMinSpeed = 1.5f;   // a listened body must be faster than this to sound
constexpr float kImpactSpotRadius = 2.1f;  // no second sound this close to the last one

// Holds the world lock of the listened body's world for a scope.
class WorldLockGuard {
 public:
  explicit WorldLockGuard(physkit::World* world) : m_World(world) {
    if (m_World) physkit::LockWorld(m_World);
  }
  ~WorldLockGuard() {
    if (m_World) physkit::UnlockWorld(m_World);
  }
  WorldLockGuard(const WorldLockGuard&) = delete;
  WorldLockGuard& operator=(const WorldLockGuard&) = delete;

 private:
  physkit::World* m_World;
};

// The impact material of a room surface body (its surface's material record); -1 for none.
int SurfaceMaterialOf(const Body* roomMesh) {
  auto* surface = static_cast<const MeshSurface*>(physkit::UserValue(roomMesh));
  if (!surface || !surface->material) return -1;
  return surface->material->ImpactMaterial;
}

// The eye point of the object's actor, as the sound manager takes it (all three game
// coordinates negated).
void SoundPositionOf(const ObjectRecord* object, float* p) {
  const ActorRecord* a = object->view;
  if (!a) {
    p[0] = -object->position[0];
    p[1] = -object->position[1];
    p[2] = -object->position[2];
    return;
  }
  float y = a->m_Position[1];
  if (!a->m_CutsceneMode) y += (a->m_ViewHeight + a->m_BobOffset - std::sin(a->m_LandPhase) * a->m_LandDepth) * a->m_LifeFactor;
  p[0] = -a->m_Position[0];
  p[1] = -y;
  p[2] = -a->m_Position[2];
}

// One impact sound per object between two pose copies, only for a listened body that struck
// faster than 1.5 (v, its velocity before the solver took the impact out of it) and not
// within 2.1 of the spot of the object's last one.
void PlayImpactSound(ObjectRecord* owner, physkit::Vec3 v, int surfaceMaterial, physkit::Vec3 point) {
  float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (!(speed > kImpactMinSpeed)) return;
  float strength = std::clamp(speed, 2.0f, 8.0f);
  const float* last = owner->m_LastImpactSpot;
  float dx = point.x - last[0], dy = point.y - last[1], dz = point.z - last[2];
  if (!(std::sqrt(dx * dx + dy * dy + dz * dz) > kImpactSpotRadius)) return;
  float p[3];
  SoundPositionOf(owner, p);
  if (g_SoundManager) {
    if (surfaceMaterial >= 0)
      g_SoundManager->PlayImpact(surfaceMaterial, p[0], p[1], p[2], kImpactRange, strength / 10.0f);
    int own = owner->propIndex > 0 && owner->propIndex < kMaxPropTypes ? g_PropTypes[owner->propIndex].ImpactMaterial : 0;
    g_SoundManager->PlayImpact(own, p[0], p[1], p[2], kImpactRange, strength / 10.0f);
  }
  owner->m_LastImpactSpot[0] = point.x;
  owner->m_LastImpactSpot[1] = point.y;
  owner->m_LastImpactSpot[2] = point.z;
  owner->m_ImpactSoundPlayed = 1;
}

}  // namespace

// ---- Collision filter ----

bool MyCollisionFilter::IsCollisionEnabled(uint32_t a, uint32_t b) const {
  uint32_t groupA = a >> 16, groupB = b >> 16;
  if (groupA != 0 && groupA == groupB) return false;
  return (a & 0xFFFFu) == (b & 0xFFFFu);
}

// ---- Contact listener ----

MyCollisionListener::MyCollisionListener(Body* body) { physkit::AttachListener(body, this); }

void MyCollisionListener::OnContactAdded(const physkit::ContactEvent& event) { OnContact(event); }

void MyCollisionListener::OnBodyDeleted(Body* body) {
  physkit::AttachListener(body, nullptr);
  delete this;
}

void MyCollisionListener::OnContact(const physkit::ContactEvent& event) {
  Body* listened = event.listened;
  Body* other = event.other;
  if (!listened || !other) return;
  PhysicsThreadClass* physics = GetPhysics();
  SysLockGuard guard(physics->m_Lock);
  // Set first: a handler below may remove the listened body.
  physkit::SetContactCallbackDelay(listened, 0);
  {
    WorldLockGuard worldLock(physkit::WorldOf(listened));
    ContactNotice notice;
    notice.m_OtherBody = other;
    const char otherName = physkit::Name(other);

    if (physics->FindRowByBody(listened) >= 0) {
      // A prop or the player's body.
      auto* owner = static_cast<ObjectRecord*>(physkit::UserValue(listened));
      int surfaceMaterial = -1;
      char soundName = otherName;  // the name of the body that decides the impact sound
      if (otherName == 'p') {
        notice.m_OtherObject = static_cast<ObjectRecord*>(physkit::UserValue(other));
      } else if (otherName == 's') {
        surfaceMaterial = SurfaceMaterialOf(other);
        soundName = physkit::Name(listened);
      }
      const ContactNotice* passed = notice.m_OtherObject ? &notice : nullptr;
      if (owner) {
        if (owner == &g_ViewerObjectRecord && physics->m_ViewerCapsule) physics->m_ViewerCapsule->OnContact(passed);
        if (owner->item) owner->item->OnContact(passed);
        if (soundName == 'p' && owner->m_ImpactSoundPlayed == 0 && owner != &g_ViewerObjectRecord)
          PlayImpactSound(owner, event.velocity, surfaceMaterial, event.point);
      }
    } else if (physkit::Name(listened) == 'i') {
      // An item mesh: the notice goes to the item whose object owns it.
      cItem_class* item = GetItemManager()->FindItemByBody(listened);
      if (!item) return;
      if (otherName == 'p') {
        notice.m_OtherObject = static_cast<ObjectRecord*>(physkit::UserValue(other));
      } else {
        int row = physics->FindRowByBody(other);
        if (row >= 0) notice.m_OtherObject = physics->m_Bodies[row].m_Owner;
      }
      cItem_class* target = item->m_Object && item->m_Object->item ? item->m_Object->item : item;
      target->OnContact(notice.m_OtherObject ? &notice : nullptr);
    }
  }
}
