// The physics manager: the level's rigid-body world, the player's body and the sleeve tool.
#pragma once
#include "shell/thread.h"

struct ActorRecord;
struct ObjectRecord;
class cItem_class;
namespace physkit {
class Body;
}

// What a contact hands to the hit handlers: the other body of the contact and the object that
// owns it (null when none does). Lives on the listener's stack; keep no pointer to it.
struct ContactNotice {
  physkit::Body* m_OtherBody = nullptr;
  void* m_Unused1[3] = {};
  ObjectRecord* m_OtherObject = nullptr;
  void* m_Unused2[3] = {};
};

// The body's position in physics axes (no lock).
void GetBodyPosition(float out[3], const physkit::Body* body);

// The sleeve tool worn by the player.
struct cItemSleeve {
  unsigned char holdFlag;
  float pullStrength;
  unsigned char pushRelease;
  float charge;
  // pull 0/1 (1 = push), release 1 releases a charged pull.
  void Use(int push, int release);
};

// The player's physical body.
struct cItemViewerCapsule {
  cItemSleeve* sleeve;
  // Puts the body at the point (its feet 4.6 below it).
  void SetPosition(float x, float y, float z);
  // Timed state: no control until now plus the duration.
  void SuspendControl(int milliseconds);
};

class PhysicsThreadClass : public CThread {
public:
  int Run() override { return 0; }
  // The fixed-step update; called once per main-loop turn.
  void Update();
  void UseObject(ActorRecord* actor, ObjectRecord* object);
  void SetHoldState(ActorRecord* actor, int state);
  // Releases the physics world and its bodies; nothing when there is no world.
  void Shutdown();
  // With force 1 removes the object's body from the world at once; nothing without a body.
  // Takes m_Lock itself.
  void RemoveObjectBody(ObjectRecord* object, int force);
  // The body's orientation quaternion (4 floats), linear and angular velocity (3 floats each).
  void GetBodyRotation(ObjectRecord* object, float* quaternion);
  void GetBodyLinearVelocity(ObjectRecord* object, float* velocity);
  void GetBodyAngularVelocity(ObjectRecord* object, float* velocity);
  // Orientation from the quaternion (or the three Euler angles when it is null).
  void SetBodyRotation(ObjectRecord* object, const float* quaternion, const float* euler, int flag);
  void SetBodyVelocities(ObjectRecord* object, const float* angular, const float* linear);
  // Linear velocity: the unit direction times the strength (mass rule of the bodies).
  void LaunchBody(ObjectRecord* object, const float* direction, float strength);
  // Angular velocity: the vector times the strength.
  void SpinBody(ObjectRecord* object, const float* axis, float strength);
  // Holds an object whose prop type floats at the water level; nothing for others.
  void FloatObjectOnWater(ObjectRecord* object);
  // Sets up the freshly loaded level's physics world from the rooms' render surfaces and
  // creates m_ViewerCapsule with its sleeve.
  void InitWorld();
  // The rigid body of a placed prop from its size and prop definition (props: -1, 0).
  void CreatePropBody(ObjectRecord* object, int value, int flag);
  // The polygons of the object's prop model as static collision geometry.
  void AddStaticMesh(ObjectRecord* object);
  // Moves the object's body to the position and the three angles (degrees).
  void SetObjectBodyTransform(ObjectRecord* object, const float* position, float a0, float a1, float a2);
  // Queues a kinematic move of an item mesh to target (physics axes) and wakes the bodies in
  // the box target +- (size + 5); size is not changed. Returns the distance left.
  float MoveKinematicBody(physkit::Body* body, const float target[3], const float size[3]);
  // Writes the linear velocity of the object's body and returns its length; 0 without a body.
  float GetBodySpeed(ObjectRecord* object, float velocity[3]);
  // The length of the linear velocity of the contact's other body; 0 without one.
  float GetContactBodySpeed(const ContactNotice* contact);
  // An item was hit; nothing to do.
  void NotifyItemHit(cItem_class* item);

  // Non-zero while a level's physics world exists; the room surfaces' vertices are then in
  // physics coordinates (y negated).
  int m_WorldActive = 0;
  cItemViewerCapsule* m_ViewerCapsule = nullptr;
  // The physics lock, re-entrant. It exists once the manager does: the object manager's
  // start-up creates the manager (GetPhysics), which is where the lock is made.
  SysRecursiveLock m_Lock;
};

// The one physics manager, created on first use.
PhysicsThreadClass* GetPhysics();
