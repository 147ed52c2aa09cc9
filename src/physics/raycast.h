// The record a ray cast fills, apart from the physics manager so that item classes can keep
// one without the whole physics interface.
#pragma once
#include <cstdint>

struct ObjectRecord;
namespace physkit {
class Body;
}

// The result of a ray cast; owned by the caller. Every cast zeroes it first.
struct RayCastResult {
  float m_Normal[3];             // at the hit, physics axes
  float m_Distance;              // from the start to the hit; 1e10 when nothing was hit
  physkit::Body* m_IgnoredBody;  // table body of the ignored object, or null
  ObjectRecord* m_HitObject;     // owner of a hit prop body, or the object of a hit item mesh
  int32_t m_HitIndex;            // always -1
  void* m_HitValue;              // a hit mesh body's user value: the surface that was hit
  physkit::Body* m_OnlyBody;     // body of the only-target object, or null
  // Memory only: the first letter of the hit body's name ('s' room surface, a MeshSurface in
  // m_HitValue; 'i' item mesh, a prop model's MeshSurface; 'p' prop or player body); 0 without a hit.
  char m_HitKind;
};
