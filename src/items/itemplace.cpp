// Placing an item's object and its physics bodies: the doors and the moving items share it.
#include <algorithm>

#include "items/items.h"
#include "items/items_local.h"
#include "physics/physics.h"
#include "world/objmanager.h"

// Puts an item's object and its physics bodies at one world point. PlaceItemObject sets the actor
// first, then either gives the prop body the point and the angles from ItemShownAngles, or hands
// the own bodies to MoveItemMeshes. Both paths negate x and z for the physics axes.
void ItemShownAngles(const ObjectRecord* object, float out[3]) {
  out[0] = out[1] = out[2] = 0.0f;
  if (!object || !object->view) return;
  const ActorRecord& a = *object->view;
  // Squaring makes weak shakes fade fast: intensity 1 scales the offsets by 15, 0.5 by only 3.75.
  const float shake = a.m_ShakeIntensity * a.m_ShakeIntensity * 15.0f;
  out[0] = a.m_BodyAngles[0] + a.m_BreathOffset + a.m_ShakeOffset[0] * shake;
  out[1] = a.m_BodyAngles[1] + a.m_ShakeOffset[1] * shake;
  out[2] = a.m_BodyAngles[2];
}

float MoveItemMeshes(ObjectRecord* object, const float position[3]) {
  if (!object) return 0.0f;
  PhysicsThreadClass* physics = GetPhysics();
  const float target[3] = {-position[0], position[1], -position[2]};
  const float size[3] = {object->size[0], object->size[1], object->size[2]};
  float moved = 0.0f;
  // A negative count moves nothing and one above 20 stops at 20.
  const int count = std::clamp(object->m_NumOwnBodies, 0, 20);
  for (int b = 0; b < count; ++b)
    if (object->m_OwnBodies[b]) moved += physics->MoveKinematicBody(object->m_OwnBodies[b], target, size);
  return moved;
}

void PlaceItemObject(ObjectRecord* object, const float position[3], bool usePropBody) {
  if (!object) return;
  if (object->view) object->view->SetPosition(position[0], position[1], position[2], 0);
  if (usePropBody) {
    float angles[3];
    ItemShownAngles(object, angles);
    GetPhysics()->SetItemBodyTransform(object, -position[0], position[1], -position[2], -angles[0], -angles[1],
                                       -angles[2]);
    return;
  }
  MoveItemMeshes(object, position);
}

void DestroyItemObjectOnce(ObjectRecord* object, uint8_t& intact) {
  if (!intact) return;
  // Cleared before the calls below, so a nested or later call returns at once.
  intact = 0;
  SpawnDestructionProps(object);
  if (object) GetPhysics()->TouchObject(object);
}
