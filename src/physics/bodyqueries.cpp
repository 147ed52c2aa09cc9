// Body queries that need no row of the body table.
#include <cmath>

#include "physics/physics.h"
#include "platform/physkit/physkit.h"

// Copies a body's position into a float array, taking no lock itself, and measures the speed of a
// contact's other body under the physics lock.
void GetBodyPosition(float out[3], const physkit::Body* body) {
  const physkit::Vec3 p = physkit::Position(body);
  out[0] = p.x, out[1] = p.y, out[2] = p.z;
}

float PhysicsThreadClass::GetContactBodySpeed(const ContactNotice* contact) {
  SysLockGuard lock(m_Lock);
  // The contact listener hands on a null notice when it finds no object for the other body, which
  // reads here as speed 0.
  if (!contact || !contact->m_OtherBody) return 0.0f;
  const physkit::Vec3 v = physkit::LinearVelocity(contact->m_OtherBody);
  return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

void PhysicsThreadClass::NotifyItemHit(cItem_class*) {}
