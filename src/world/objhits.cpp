// The shot test against one placed object or the player: a 300-unit segment from the shooter's
// eye along its aim, tested against a character's collision models or a prop's finest meshes,
// keeping the nearest hit over the whole walk. Also the loading of the characters' collision
// models into their prop-model slots.
#include <strings.h>

#include <bitset>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <string>

#include "anim/anim.h"
#include "anim/lws.h"
#include "anim/propmodels.h"
#include "anim/vorsk.h"
#include "platform/files/files.h"
#include "physics/physics.h"
#include "player/player.h"
#include "render/render.h"
#include "script/proptypes.h"
#include "shell/log.h"
#include "shell/startup.h"
#include "world/portals.h"
#include "world/world.h"

float g_LastShotSpread = 0.0f;

namespace {

constexpr float kShotLength = 300.0f;

// Prop-model slots whose missing model has been logged by the shot test.
std::bitset<kPropModelSlots> s_NotLoadedLogged;
// Collision-model slots whose failed load has been logged.
std::bitset<kPropModelSlots> s_CollisionModelLogged;

// The cosine and sine of an angle in degrees, as the vector rotations of the geometry code
// compute them (the same radians, the same double functions), remembered per angle: a shot
// walks every object of a level, and their angles (mostly 0) and the aim repeat.
struct Turn {
  double c, s;
};
Turn TurnOf(float degrees) {
  struct Entry {
    uint32_t bits;
    bool valid;
    Turn turn;
  };
  thread_local Entry cache[64] = {};
  uint32_t bits;
  std::memcpy(&bits, &degrees, sizeof bits);
  Entry& e = cache[(bits ^ (bits >> 11) ^ (bits >> 23)) & 63];
  if (!e.valid || e.bits != bits) {
    const double a = (double)degrees * (double)3.1415927f / 180.0;
    e = {bits, true, {std::cos(a), std::sin(a)}};
  }
  return e.turn;
}

// The rotations of RotateVectorX, RotateVectorY and RotateVectorZ, term for term.
Point3 TurnX(const Point3& p, Turn t) {
  return {p.x, (float)(t.c * p.y - t.s * p.z), (float)(t.s * p.y + t.c * p.z)};
}
Point3 TurnY(const Point3& p, Turn t) {
  return {(float)(t.c * p.x + t.s * p.z), p.y, (float)(t.c * p.z - t.s * p.x)};
}
Point3 TurnZ(const Point3& p, Turn t) {
  return {(float)(t.c * p.x - t.s * p.y), (float)(t.s * p.x + t.c * p.y), p.z};
}
Point3 RotX(Point3 v, float a) { return TurnX(v, TurnOf(a)); }
Point3 RotY(Point3 v, float a) { return TurnY(v, TurnOf(a)); }
Point3 RotZ(Point3 v, float a) { return TurnZ(v, TurnOf(a)); }

// Both points beyond the same face of the box lo..hi.
bool BothBeyondOneFace(const Point3& a, const Point3& b, const float lo[3], const float hi[3]) {
  const float pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z};
  for (int k = 0; k < 3; ++k)
    if ((pa[k] > hi[k] && pb[k] > hi[k]) || (pa[k] < lo[k] && pb[k] < lo[k])) return true;
  return false;
}

// The start of the shot relative to an object at p: p minus the shooter's eye.
Point3 StartOf(const Point3& p, const ActorRecord& shooter) {
  return {p.x - shooter.m_Position[0], p.y - (shooter.m_Position[1] + EyeHeightTerm(shooter)),
          p.z - shooter.m_Position[2]};
}

// True when the box test of a prop must reject a shot starting at o (relative to the object, in
// any turn of its frame): a shot the box test keeps reaches the box's slab on every axis, so its
// start lies within the shot's length of the box, and within that length and the box's half
// diagonal of the box's centre. The margin covers the rounding of the turns that follow; a
// non-finite value never rejects.
bool BoxOutOfReach(const Point3& o, const float size[3]) {
  const double r = std::sqrt((double)size[0] * size[0] + (double)size[1] * size[1] + (double)size[2] * size[2]);
  const double distance = std::sqrt((double)o.x * o.x + (double)o.y * o.y + (double)o.z * o.z);
  return distance - (kShotLength * (1.0 + 1e-5) + r) > 1e-4 * (distance + kShotLength) + 1e-3;
}

// The impact material of a prop surface's material word; -1 for a word that names none.
int MaterialOfWord(const char* word) {
  static const struct {
    const char* word;
    int material;
  } kWords[] = {{"stone", 11}, {"wood", 11}, {"metal", 12}, {"glass", 11}, {"ground", 3}, {"water", 7}};
  for (const auto& w : kWords)
    if (!strcasecmp(word, w.word)) return w.material;
  return -1;
}

// The body part of a collision-model surface name; 0 for another name.
int BodyPartOfName(const char* name) {
  if (!strcmp(name, "Rest1")) return 1;
  if (!strcmp(name, "Rest2")) return 2;
  if (!strcmp(name, "Body")) return 3;
  if (!strcmp(name, "Head")) return 4;
  return 0;
}

// True for a mesh of a prop's finest level of detail: a name without "LOD", or one whose first
// "LOD" marks level 1 ("LOD10" is level 10).
bool FinestLevelMesh(const char* name) { return name[0] && PropMeshAtLod(name, 1); }

const char* MeshFileName(const VorskLib* mesh) { return mesh && mesh->object ? mesh->object->fileName : ""; }

// One character model's test: every mesh of model against O..E, with per-mesh posed data
// (an array of per-surface vertex arrays per mesh, or null entries). Answers whether a hit
// nearer than *nearest was found; then the outputs hold it.
struct ModelHit {
  float point[3];
  float normal[3];
  float fraction;
  MeshSurface* surface;
};
bool TraceModel(const VorskCharacter* model, void* const* poseData, const Point3& o, const Point3& e, float* distance,
                const float* nearest, ModelHit* out) {
  bool found = false;
  float best = *nearest;
  for (int m = 0; m < kVorskMaxMeshes && model->meshes[m]; ++m) {
    const VorskLib* mesh = model->meshes[m];
    const Vertex* const* pose = poseData && m < 10 ? static_cast<const Vertex* const*>(poseData[m]) : nullptr;
    ModelHit hit{};
    if (!CheckHitCharacters(mesh->surfaces.data(), pose, o.x, o.y, o.z, e.x, e.y, e.z, hit.point, &hit.fraction,
                            hit.normal, &hit.surface, nullptr, model->worldScaled != 0))
      continue;
    *distance = hit.fraction;
    if (hit.fraction < best) {
      best = hit.fraction;
      *out = hit;
      found = true;
    }
  }
  return found;
}

}  // namespace

void ObjManager::CheckHitObjects(float hitPoint[3], float normalA[3], float normalB[3], float normalC[3],
                                 int* material, float* distance, float* nearest, ActorRecord* shooter, int useSpread,
                                 int testPlayer, ActorRecord** hitActor, int* bodyPart, int* hitIndex) {
  if (!shooter) return;
  // 1. The target and its frame.
  ObjectRecord* target = nullptr;
  ActorRecord* actor = nullptr;
  Point3 p;
  float pitch, heading, bank;
  if (testPlayer) {
    actor = &g_Viewer;
    if (actor->m_Dead || actor->m_CutsceneMode || actor->m_ScriptControl || shooter->m_NetId == actor->m_NetId) return;
    target = &g_ViewerObjectRecord;
    const float s2 = actor->m_ShakeIntensity * actor->m_ShakeIntensity * 15.0f;
    // The figure stands on the player's feet: the bottom of its body, not its eye height below
    // the position (that would float the figure 2.3 over the floor, its head far above the eye).
    p = {actor->m_Position[0], actor->m_Position[1] - kViewerFeetDepth, actor->m_Position[2]};
    pitch = actor->m_ViewAngles[0] + actor->m_BreathOffset + s2 * actor->m_ShakeOffset[0];
    heading = actor->m_BodyAngles[1] + 180.0f + s2 * actor->m_ShakeOffset[1];
    bank = actor->m_ViewAngles[2];
  } else {
    target = CurrentUsed();
    if (!target || !target->view) return;
    actor = target->view;
    if (shooter->m_Dead || shooter->m_NetId == target->uniqueId) return;
    p = {actor->m_Position[0], actor->m_Position[1], actor->m_Position[2]};
    // Most props lie beyond the shot's length: those are passed before more of them is read.
    if (!target->IsCharacter && BoxOutOfReach(StartOf(p, *shooter), target->size)) return;
    const float s2 = actor->m_ShakeIntensity * actor->m_ShakeIntensity * 15.0f;
    pitch = actor->m_BodyAngles[0] + actor->m_BreathOffset + s2 * actor->m_ShakeOffset[0];
    heading = -(actor->m_BodyAngles[1] + s2 * actor->m_ShakeOffset[1]);
    bank = actor->m_BodyAngles[2];
  }

  // 2. The aim. A character's heading term turns the aim here, its start in step 4; a prop's
  // turns both aim and start in step 5, and turning the aim here as well would turn it twice:
  // a prop at any heading but 0 would be traced along the wrong line.
  const bool character = target->IsCharacter || testPlayer;
  const float aimTurn = character ? heading : 0.0f;
  const float a = useSpread ? g_LastShotSpread : 0.0f;
  const float ss2 = shooter->m_ShakeIntensity * shooter->m_ShakeIntensity * 15.0f;
  Point3 d = {0.0f, 0.0f, 1.0f};
  if (shooter == &g_Viewer) {
    d = RotX(d, a - shooter->m_ViewAngles[0] - shooter->m_BreathOffset - ss2 * shooter->m_ShakeOffset[0]);
    d = RotY(d, a - shooter->m_BodyAngles[1] - ss2 * shooter->m_ShakeOffset[1] + aimTurn);
  } else {
    const ObjectRecord* own = shooter->m_Object;
    const float aimHeading = own ? own->faders[2].current : 0.0f;
    const float aimPitch = own ? own->faders[3].current : 0.0f;
    d = RotX(d, a - (ss2 * shooter->m_ShakeOffset[0] + shooter->m_BodyAngles[0] + shooter->m_BreathOffset) - aimPitch);
    d = RotY(d, a - (ss2 * shooter->m_ShakeOffset[1] + shooter->m_BodyAngles[1]) - aimTurn - aimHeading);
    d.y = -d.y;
    d.z = -d.z;
  }

  // 3. The start: the target's position minus the shooter's eye.
  Point3 o = StartOf(p, *shooter);
  const int current = testPlayer ? -1 : GetCurrentIndex();

  // 4. Characters.
  if (character) {
    o = RotY(o, heading);
    const Point3 e = {o.x + kShotLength * d.x, o.y + kShotLength * d.y, o.z + kShotLength * d.z};
    // The box holds the whole figure: the collision models are 6.9 tall, so a y bound of 6 would
    // throw away shots at the top of the head before any triangle test.
    const float lo[3] = {-2.5f, -7.0f, -2.5f}, hi[3] = {2.5f, 7.0f, 2.5f};
    if (BothBeyondOneFace(o, e, lo, hi)) return;
    // Each accepted test: nearest, actor, index, and the hit point and normals in level terms.
    auto accept = [&](const ModelHit& hit, int part, int impact) {
      *nearest = hit.fraction;
      if (!testPlayer && hitActor) *hitActor = actor;
      if (hitIndex) *hitIndex = current;
      if (part && bodyPart) *bodyPart = part;
      if (material) *material = impact;
      const Point3 at = RotY({hit.point[0], hit.point[1], hit.point[2]}, -heading);
      hitPoint[0] = at.x - p.x;
      hitPoint[1] = at.y - p.y;
      hitPoint[2] = at.z - p.z;
      // The normal turns back with the point: turned the other way it would stand mirrored
      // about the shot for a character at any heading but 0 or 180.
      const Point3 n = RotY({hit.normal[0], hit.normal[1], hit.normal[2]}, -heading);
      for (float* out : {normalA, normalB, normalC}) out[0] = n.x, out[1] = n.y, out[2] = n.z;
    };
    ModelHit hit;
    if (actor->m_HelmetValue > 0 && target->helmetModel && target->modelBlocks[2][0] &&
        TraceModel(static_cast<const VorskCharacter*>(target->helmetModel), target->modelBlocks[2], o, e, distance,
                   nearest, &hit))
      accept(hit, 5, 11);
    if (actor->m_VestValue > 0 && target->vestModel && target->modelBlocks[1][0] &&
        TraceModel(static_cast<const VorskCharacter*>(target->vestModel), target->modelBlocks[1], o, e, distance,
                   nearest, &hit))
      accept(hit, 6, 12);
    const PropModel& body = g_PropModels[target->Male ? 35 : 36];
    if (body.meshes[0] && TraceModel(&body, nullptr, o, e, distance, nearest, &hit) && hit.surface &&
        hit.surface->name[0])
      accept(hit, BodyPartOfName(hit.surface->name), 9);
    return;
  }

  // 5. Props and other objects.
  const Turn turnB = TurnOf(bank), turnH = TurnOf(heading), turnP = TurnOf(pitch);
  d = TurnX(TurnY(TurnZ(d, turnB), turnH), turnP);
  o = TurnX(TurnY(TurnZ(o, turnB), turnH), turnP);
  const Point3 e = {o.x + kShotLength * d.x, o.y + kShotLength * d.y, o.z + kShotLength * d.z};
  const float hi[3] = {target->size[0], target->size[1], target->size[2]};
  const float lo[3] = {-hi[0], -hi[1], -hi[2]};
  if (BothBeyondOneFace(o, e, lo, hi)) return;
  const int propIndex = target->propIndex;
  if (propIndex > 0 && propIndex < kMaxPropTypes && g_PropTypes[propIndex].NoCollision) return;  // 0: no definition
  if (target->type < 0 || target->type >= kPropModelSlots) return;
  const PropModel& model = g_PropModels[target->type];
  if (!model.meshes[0]) {
    if (!s_NotLoadedLogged[target->type]) {
      s_NotLoadedLogged[target->type] = true;
      LogDebug("FATAL ERROR Checkhit: %s Not loaded", model.name);
    }
    return;
  }
  for (int m = 0; m < kVorskMaxMeshes && model.meshes[m]; ++m) {
    const VorskLib* mesh = model.meshes[m];
    if (!FinestLevelMesh(MeshFileName(mesh))) continue;
    float point[3], normal[3], fraction;
    char word[kHitMaterialNameSize] = "";
    if (!CheckHitCharacters(mesh->surfaces.data(), nullptr, o.x, o.y, o.z, e.x, e.y, e.z, point, &fraction, normal,
                            nullptr, word, model.worldScaled != 0))
      continue;
    *distance = fraction;
    if (!(fraction < *nearest)) continue;
    const int impact = MaterialOfWord(word);
    if (impact >= 0 && material) *material = impact;
    *nearest = fraction;
    if (hitActor) *hitActor = actor;
    if (hitIndex) *hitIndex = current;
    const Point3 at = RotZ(RotY(RotX({point[0], point[1], point[2]}, -pitch), -heading), -bank);
    hitPoint[0] = at.x - p.x;
    hitPoint[1] = at.y - p.y;
    hitPoint[2] = at.z - p.z;
    // The normal turns back the way the point does.
    const Point3 n = RotZ(RotY(RotX({normal[0], normal[1], normal[2]}, -pitch), -heading), -bank);
    for (float* out : {normalA, normalB, normalC}) out[0] = n.x, out[1] = n.y, out[2] = n.z;
  }
}

void LoadCharacterCollisionModels() {
  static const struct {
    int slot;
    const char* scene;
  } kModels[] = {{kMaleCollisionModel, kMaleCollisionScene}, {kFemaleCollisionModel, kFemaleCollisionScene}};
  s_NotLoadedLogged.reset();
  for (const auto& m : kModels) {
    PropModel& model = g_PropModels[m.slot];
    model.Release();
    std::string path;
    if (JoinDataPath(WorkDir + "/Data/Objects/Characters", m.scene, &path)) {
      if (FILE* f = OpenFile(path, "rb")) {
        std::fclose(f);
        VorskManager::LoadCharacter(&model, path.c_str(), nullptr);
      }
    }
    if (!model.meshes[0]) {
      model.Release();
      if (!s_CollisionModelLogged[m.slot]) {
        s_CollisionModelLogged[m.slot] = true;
        LogDebug("Collision model %s could not be loaded; shots pass its characters", m.scene);
      }
      continue;
    }
    std::snprintf(model.name, sizeof model.name, "%s", m.scene);
  }
}
