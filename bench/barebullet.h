// The bare Bullet baseline shared by the physics benchmarks: a dynamic body set up the way
// the physics layer sets one up (continuous collision from the shape's smallest half extent,
// its own gravity), so that the two runs step the same work. Only benchmark files include it.
#pragma once
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <memory>

namespace benchbullet {

// A dynamic body (mass 10 unless given) at the point, added to the world in group 1 against
// every group.
inline std::unique_ptr<btRigidBody> AddDrop(btDiscreteDynamicsWorld& world, btCollisionShape* shape,
                                            const btVector3& at, float friction, float mass = 10.0f) {
  btVector3 inertia;
  shape->calculateLocalInertia(mass, inertia);
  btRigidBody::btRigidBodyConstructionInfo ci(mass, nullptr, shape, inertia);
  ci.m_friction = friction;
  ci.m_restitution = 0.0f;
  ci.m_startWorldTransform.setOrigin(at);
  auto body = std::make_unique<btRigidBody>(ci);
  body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
  btVector3 mn, mx;
  shape->getAabb(btTransform::getIdentity(), mn, mx);
  const btVector3 h = (mx - mn) * 0.5f;
  const float smallest = std::min({h.x(), h.y(), h.z()});
  body->setCcdMotionThreshold(0.5f * smallest);
  body->setCcdSweptSphereRadius(0.8f * smallest);
  world.addRigidBody(body.get(), 1, -1);
  body->setGravity(btVector3(0, -9.81f, 0));
  return body;
}

}  // namespace benchbullet
