// Bodies and shapes: the fixed meshes of rooms ("s") and item models ("i"), and the dynamic
// bodies of props ("p").
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "anim/anim.h"
#include "anim/lws.h"
#include "anim/propmodels.h"
#include "anim/vorsk.h"
#include "physics/physics.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "world/lwoimport.h"
#include "world/objmanager.h"

namespace {

// The masses a prop body may have (the physics layer refuses any other).
constexpr float kMinPropMass = 1e-3f;
constexpr float kMaxPropMass = 1e6f;

// The object's prop definition. Row 0 is the definition of objects without a prop (the prop
// file reader gives it Mass 150): a weapon dropped by a swap gets its body from it.
const PropType* PropTypeOf(const ObjectRecord* object) {
  if (!object || object->propIndex < 0 || object->propIndex >= kMaxPropTypes) return nullptr;
  return &g_PropTypes[object->propIndex];
}

PropModel* PropModelOf(const ObjectRecord* object) {
  if (!object || object->type < 0 || object->type >= kPropModelSlots) return nullptr;
  return &g_PropModels[object->type];
}

// The object's position and body angles: its actor's, or its own without an actor.
void PoseOf(const ObjectRecord* object, float position[3], float angles[3]) {
  if (const ActorRecord* a = object->view) {
    const float shake = 15.0f * a->m_ShakeIntensity * a->m_ShakeIntensity;
    position[0] = a->m_Position[0];
    position[1] = a->m_Position[1];
    position[2] = a->m_Position[2];
    // The breath offset is the actor's view kick.
    angles[0] = a->m_BodyAngles[0] + a->m_BreathOffset + shake * a->m_ShakeOffset[0];
    angles[1] = a->m_BodyAngles[1] + shake * a->m_ShakeOffset[1];
    angles[2] = a->m_BodyAngles[2];
    return;
  }
  for (int i = 0; i < 3; ++i) {
    position[i] = object->position[i];
    angles[i] = object->angles[i];
  }
}

bool PassThroughName(const char* name) {
  return strncasecmp(name, "pa00_", 5) == 0 || strncasecmp(name, "pa01_", 5) == 0;
}

// The name of a mesh: its scene object's file name.
const char* MeshName(const VorskLib* mesh) { return mesh && mesh->object ? mesh->object->fileName : ""; }

// Multiplies the three positions of every vertex of every surface of every mesh by s: the
// posed one and the two that posing starts from, so a later pose keeps the scale. A surface
// shared by two meshes is scaled once.
void ScaleModel(PropModel& model, float s) {
  std::vector<const VorskSurface*> done;
  for (int m = 0; m < kVorskMaxMeshes && model.meshes[m]; ++m)
    for (VorskSurface* surface : model.meshes[m]->surfaces) {
      if (!surface) break;
      if (std::find(done.begin(), done.end(), surface) != done.end()) continue;
      done.push_back(surface);
      for (int v = 0; surface->vertices && v < surface->vertexCount; ++v) {
        Vertex& vertex = surface->vertices[v];
        for (int k = 0; k < 3; ++k) {
          vertex.position[k] *= s;
          vertex.basePosition[k] *= s;
          vertex.initialPosition[k] *= s;
        }
      }
    }
}


// ---- Shapes kept per model load ----

// A shape made from a model's vertices: the item mesh of one surface (part = the surface) or
// the model's hull (part null, with the points it was made from).
struct ModelShape {
  uint32_t load = 0;
  const void* part = nullptr;
  std::vector<float> points;
  physkit::Shape* shape = nullptr;  // one reference held here
};

// Lives as long as the process (never destroyed itself, like the kept models): shapes still
// kept when the program ends without the game's shutdown are not torn down behind it.
std::vector<ModelShape>& s_ModelShapes = *new std::vector<ModelShape>();

ModelShape* FindModelShape(uint32_t load, const void* part) {
  for (ModelShape& m : s_ModelShapes)
    if (m.load == load && m.part == part) return &m;
  return nullptr;
}

// Keeps shape (adding a reference) for the model load and part, in place of one kept before.
void KeepModelShape(uint32_t load, const void* part, physkit::Shape* shape, std::vector<float> points = {}) {
  if (!shape || load == 0) return;
  physkit::AddRef(shape);
  ModelShape* kept = FindModelShape(load, part);
  if (!kept) {
    s_ModelShapes.push_back(ModelShape{load, part, {}, nullptr});
    kept = &s_ModelShapes.back();
  }
  physkit::Release(kept->shape);
  kept->shape = shape;
  kept->points = std::move(points);
}

// The item mesh of a surface of the model (one reference for the caller): the one kept for the
// model's load when its positions and indices are still the same, else a new one.
physkit::Shape* ModelMeshShape(const PropModel& model, MeshSurface* surface) {
  const int32_t* indices = reinterpret_cast<const int32_t*>(surface->indices);
  const int triangles = surface->indices ? surface->triangleCount : 0;
  if (model.loadNumber != 0)
    if (ModelShape* kept = FindModelShape(model.loadNumber, surface))
      if (physkit::MeshMatches(kept->shape, surface->vertices, surface->vertexCount, (int)sizeof(Vertex), indices,
                               triangles)) {
        physkit::AddRef(kept->shape);
        return kept->shape;
      }
  physkit::Shape* shape =
      physkit::MakeMesh(surface->vertices, surface->vertexCount, (int)sizeof(Vertex), indices, triangles);
  KeepModelShape(model.loadNumber, surface, shape);
  return shape;
}

}  // namespace

void ReleaseUnusedModelShapes() {
  const std::vector<uint32_t> held = HeldPropModelLoads();
  auto unused = [&](const ModelShape& m) { return std::find(held.begin(), held.end(), m.load) == held.end(); };
  for (ModelShape& m : s_ModelShapes)
    if (unused(m)) physkit::Release(m.shape);
  s_ModelShapes.erase(std::remove_if(s_ModelShapes.begin(), s_ModelShapes.end(), unused), s_ModelShapes.end());
}

void ReleaseAllModelShapes() {
  for (ModelShape& m : s_ModelShapes) physkit::Release(m.shape);
  s_ModelShapes.clear();
}

int ModelShapeCount() { return (int)s_ModelShapes.size(); }

physkit::Body* PhysicsThreadClass::CreateMeshBody(MeshSurface* surface, const char* name) {
  if (!surface) return nullptr;
  SysLockGuard lock(m_Lock);
  if (!m_World) return nullptr;
  physkit::Shape* shape =
      physkit::MakeMesh(surface->vertices, surface->vertexCount, (int)sizeof(Vertex),
                        reinterpret_cast<const int32_t*>(surface->indices), surface->indices ? surface->triangleCount : 0);
  return AddMeshBody(shape, surface, name);
}

physkit::Body* PhysicsThreadClass::AddMeshBody(physkit::Shape* shape, void* userValue, const char* name) {
  if (!shape) return nullptr;  // no triangles: the layer reported it
  physkit::BodySettings settings;
  settings.shape = shape;
  settings.motion = physkit::Motion::Keyframed;
  settings.friction = 1.0f;
  physkit::Body* body = physkit::AddBody(m_World, settings);
  physkit::Release(shape);
  if (!body) return nullptr;
  physkit::SetUserValue(body, userValue);
  physkit::SetName(body, name ? name[0] : 0);
  return body;
}

void PhysicsThreadClass::AddStaticMesh(ObjectRecord* object) {
  if (!object || object->type < 0) return;
  const PropType* type = PropTypeOf(object);
  if (type && type->NoCollision) return;
  SysLockGuard lock(m_Lock);
  PropModel* model = PropModelOf(object);
  if (!m_WorldActive || !m_World || !model || !model->meshes[0]) return;

  if (!model->worldScaled) {
    ScaleModel(*model, g_WorldScale);
    model->worldScaled = 1;
  }
  const int lod = PropCollisionLod(model->lodCount);
  float position[3], angles[3];
  PoseOf(object, position, angles);
  const float physicsPosition[3] = {-position[0], position[1], -position[2]};

  for (int m = 0; m < kVorskMaxMeshes && model->meshes[m]; ++m) {
    const VorskLib* mesh = model->meshes[m];
    if (!PropMeshAtLod(MeshName(mesh), lod)) continue;
    for (VorskSurface* polygons : mesh->surfaces) {
      if (!polygons) break;
      if (PassThroughName(polygons->name)) continue;
      if (object->m_NumOwnBodies >= kMaxOwnBodies) {
        LogLevel(1, "AddStaticMesh : %s has more than %d meshes; the rest get none", object->name, kMaxOwnBodies);
        return;
      }
      physkit::Body* body = AddMeshBody(ModelMeshShape(*model, polygons), polygons, "i");
      if (!body) continue;
      object->m_OwnBodies[object->m_NumOwnBodies] = body;
      new MyCollisionListener(body);
      PlaceStaticBody(body, physicsPosition, object->size);
      RotateBody(body, -angles[0], -angles[1], -angles[2], object);
      ++object->m_NumOwnBodies;
      CountStaticMesh("AddStaticMesh : Out of GeomBufs");
    }
  }
}

physkit::Shape* PhysicsThreadClass::MakePropShape(const ObjectRecord* object, const PropType& type) {
  const float sx = object->size[0], sy = object->size[1], sz = object->size[2];
  switch (type.Shape) {
    case 0:
    case 1: {
      const float k = type.Shape == 1 ? 1.7f : 1.0f;
      return physkit::MakeBox({sx / 2 * k, sy / 2 * k, sz / 2 * k}, 0.0f);
    }
    case 4:
      return physkit::MakeSphere(sx / 2);
    case 2:
      return physkit::MakeCylinder({0.0f, 0.0f, sz / 2}, {0.0f, 0.0f, -sz / 2}, sx / 2);
    case 3: {
      // The hull of every vertex of the model in world units.
      const PropModel* model = PropModelOf(object);
      if (!model || !model->meshes[0]) return nullptr;
      const float scale = model->worldScaled ? 1.0f : g_WorldScale;
      std::vector<float> points;
      for (int m = 0; m < kVorskMaxMeshes && model->meshes[m]; ++m)
        for (const VorskSurface* polygons : model->meshes[m]->surfaces) {
          if (!polygons) break;
          for (int v = 0; polygons->vertices && v < polygons->vertexCount; ++v)
            for (int k = 0; k < 3; ++k) points.push_back(polygons->vertices[v].position[k] * scale);
        }
      if (points.empty()) return nullptr;
      if (model->loadNumber != 0)
        if (ModelShape* kept = FindModelShape(model->loadNumber, nullptr))
          if (kept->points == points) {
            physkit::AddRef(kept->shape);
            return kept->shape;
          }
      physkit::Shape* hull =
          physkit::MakeConvexHull(points.data(), (int)points.size() / 3, 3 * (int)sizeof(float), 0.05f);
      KeepModelShape(model->loadNumber, nullptr, hull, std::move(points));
      return hull;
    }
    default:
      return nullptr;
  }
}

void PhysicsThreadClass::CreatePropBody(ObjectRecord* object, int delay, int slotFlag) {
  if (!object) return;
  SysLockGuard lock(m_Lock);
  if (!m_WorldActive || !m_World) return;
  PropType* type = const_cast<PropType*>(PropTypeOf(object));
  if (m_NumBodies >= kMaxPhysicsBodies) {
    LogLevel(1, "CreatePropBody : the body table is full (%d rows); %s gets no body", kMaxPhysicsBodies, object->name);
    return;
  }
  if (!type) {
    LogLevel(1, "CreatePropBody : %s has no prop definition; no body", object->name);
    return;
  }
  if (type->Shape < 0 || type->Shape > 4) {
    LogLevel(1, "CreatePropBody : %s has Shape %d (0 to 4); no body", type->Name, type->Shape);
    return;
  }
  // Outside this range Bullet gives NaN poses (too light) or lets the body sink through what
  // it rests on (too heavy).
  if (!(type->Mass >= kMinPropMass && type->Mass <= kMaxPropMass)) {
    LogLevel(1, "CreatePropBody : %s has Mass %g (a number from %g to %g is needed); no body", type->Name,
             (double)type->Mass, (double)kMinPropMass, (double)kMaxPropMass);
    return;
  }
  if (!std::isfinite(type->Friction)) {
    LogLevel(1, "CreatePropBody : %s has a Friction that is not a number; no body", type->Name);
    return;
  }
  if (type->Friction > 254.0f) type->Friction = 254.0f;
  // A negative friction would speed a sliding prop up; written back like the upper bound.
  if (type->Friction < 0.0f) {
    LogLevel(1, "CreatePropBody : %s has Friction %g; 0 is used", type->Name, (double)type->Friction);
    type->Friction = 0.0f;
  }

  physkit::Shape* shape = MakePropShape(object, *type);
  if (!shape) {
    LogLevel(1, "CreatePropBody : no shape for %s (Shape %d); no body", type->Name, type->Shape);
    return;
  }
  float position[3], angles[3];
  PoseOf(object, position, angles);
  physkit::BodySettings settings;
  settings.shape = shape;
  settings.motion = physkit::Motion::Dynamic;
  settings.mass = type->Mass;
  settings.friction = type->Friction;
  settings.continuous = true;
  settings.position = {-position[0], position[1], -position[2]};
  physkit::Body* body = physkit::AddBody(m_World, settings);
  physkit::Release(shape);
  if (!body) {
    LogLevel(1, "CreatePropBody : the kit refused the body of %s", type->Name);
    return;
  }

  // 1. The object and its row.
  object->HasBody = 1;
  object->m_Mass = type->Mass;
  object->m_BodySlot = slotFlag < 0 ? slotFlag : m_NumBodies + 1;
  PhysicsBodyEntry& row = m_Bodies[m_NumBodies++];
  row = PhysicsBodyEntry{};
  row.m_Owner = object;
  row.m_Body = body;

  // 3. Pose.
  if (const float* m = object->m_RotationMatrix) {
    physkit::Rows rows;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) rows.m[i][j] = m[i * 4 + j];
    physkit::SetTransform(body, settings.position, rows);
  } else {
    SetObjectBodyTransform(object, position, angles[0], angles[1], angles[2]);
  }

  // 4.
  physkit::SetName(body, 'p');
  physkit::SetUserValue(body, object);
  new MyCollisionListener(body);
  row.m_RemoveDelay = delay;
  row.m_Timestamp = (int32_t)(uint32_t)g_PhysicsClock();
}
