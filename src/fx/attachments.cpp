// What a particle system's description brings with it when an instance is set up: child
// systems, one named effect, and props scattered around the system.
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "anim/propmodels.h"
#include "fx/fx.h"
#include "fx/watereffects.h"
#include "physics/physics.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "shell/log.h"
#include "shell/utils.h"
#include "world/lwoimport.h"
#include "world/objmanager.h"
#include "world/scenefiles.h"

int g_ParticlePropScatterPaused = 0;

namespace {

// The names of the systems being set up, outermost first, and how many systems the outermost
// set-up has started so far (itself not counted).
std::vector<std::string> s_SetUpChain;
int s_SetUpStarted = 0;
// The outermost set-up has logged a refused cycle, or its spent budget, of a system started by
// another route than the child list.
bool s_CycleLogged = false;
bool s_BudgetLogged = false;

struct SetUpLink {
  explicit SetUpLink(const std::string& name) {
    if (s_SetUpChain.empty()) {
      s_SetUpStarted = 0;
      s_CycleLogged = s_BudgetLogged = false;
    }
    s_SetUpChain.push_back(name);
  }
  ~SetUpLink() { s_SetUpChain.pop_back(); }
};

bool OnSetUpChain(const std::string& name) {
  for (const std::string& link : s_SetUpChain)
    if (strcasecmp(link.c_str(), name.c_str()) == 0) return true;
  return false;
}

void SpawnChildren(ParticleSystemInstance* instance) {
  const std::vector<std::string> children = instance->m_Desc.m_ChildPsys;  // a child's set-up may not touch it, but stay safe
  const float* p = instance->m_Position;
  for (size_t i = 0; i < children.size(); ++i) {
    const std::string& child = children[i];
    if (OnSetUpChain(child)) {
      LogDebug("psys : %s: the child %s is already being set up (a cycle); it is left out", instance->m_Name.c_str(),
               child.c_str());
      continue;
    }
    if (s_SetUpStarted >= kMaxSystemsPerSetUp) {
      LogDebug("psys : %s: one set-up starts at most %d systems; %zu child entries from %s on are left out",
               instance->m_Name.c_str(), kMaxSystemsPerSetUp, children.size() - i, child.c_str());
      return;
    }
    ++s_SetUpStarted;
    // The world manager's cache serves every child, also those of first-person systems.
    SpawnChildParticleSystem(&g_ParticleSystems, instance, child.c_str(), p[0], p[1], p[2]);
  }
}

}  // namespace

bool AdmitSystemDuringSetUp(const char* name) {
  if (s_SetUpChain.empty()) return true;
  const std::string& by = s_SetUpChain.back();
  if (OnSetUpChain(name ? name : "")) {
    if (!s_CycleLogged)
      LogDebug("psys : %s: %s is already being set up (a cycle); it is not started again", by.c_str(), name);
    s_CycleLogged = true;
    return false;
  }
  if (s_SetUpStarted >= kMaxSystemsPerSetUp) {
    if (!s_BudgetLogged)
      LogDebug("psys : %s: one set-up starts at most %d systems; %s and those after it are not started", by.c_str(),
               kMaxSystemsPerSetUp, name);
    s_BudgetLogged = true;
    return false;
  }
  ++s_SetUpStarted;
  return true;
}

namespace {

void StartNamedEffect(ParticleSystemInstance* instance) {
  const ParticleSystemDescriptor& d = instance->m_Desc;
  if (d.m_FxName.empty()) return;
  NamedParticleEffect named = MakeNamedParticleEffect(d);
  if (!named.effect) return;
  const float* p = instance->m_Position;
  named.effect->Start(p[0], -p[1], p[2], 0.0f, 0.0f, 0.0f, 1, named.durationMs);
  if (auto* fire = dynamic_cast<cFX_Fire*>(named.effect)) {
    float extents[3];
    HeatShimmerExtents(d, extents);
    fire->SetExtents(extents);
  }
  if (GetFxManager()->AddEffect(named.effect)) instance->m_Effect = named.effect;
}

// The removal delay of a scattered prop: (RandomUnit + 0.3) x the time of the prop type's
// first effect point, so debris goes a little before or after its own effect ends; -1 (never
// removed by time) when the type has no timed effect point.
int ScatteredPropDelay(const PropType& type) {
  const PropEffectSlot& first = type.Effects[0];
  if (!first.Name[0] || first.TimeMs < 0) return -1;
  return (int)((RandomUnit() + 0.3f) * (float)first.TimeMs);
}

void ScatterProps(ParticleSystemInstance* instance) {
  const ParticleSystemDescriptor& d = instance->m_Desc;
  if (d.m_SpawnNum <= 0 || d.m_SpawnName.empty()) return;
  const char* name = d.m_SpawnName.c_str();
  int typeIndex = 0;
  for (int i = 1; i < kMaxPropTypes && g_PropTypes[i].Name[0]; ++i) {
    if (strncasecmp(g_PropTypes[i].Name, name, sizeof g_PropTypes[i].Name) == 0) {
      typeIndex = i;
      break;
    }
  }
  if (typeIndex == 0) return;
  const int slot = LoadProp(name, nullptr);
  if (slot < 0 || slot >= kPropModelSlots) return;
  const PropModel& model = g_PropModels[slot];
  if (!model.meshes[0] || strncasecmp(model.name, name, sizeof model.name) != 0) return;
  const PropType& type = g_PropTypes[typeIndex];

  const int remembered = g_ObjManager.GetCurrentIndex();
  const float* p = instance->m_Position;
  for (int32_t n = 0; n < d.m_SpawnNum; ++n) {
    const float x = RandomSigned() * d.m_MaxPos[0] * 0.5f - p[0];
    const float y = RandomSigned() * d.m_MaxPos[1] * 0.5f - p[1];
    const float z = RandomSigned() * d.m_MaxPos[2] * 0.5f - p[2];
    const float a1 = RandomSigned() * 180.0f, a2 = RandomSigned() * 180.0f, a3 = RandomSigned() * 180.0f;
    if (g_ObjManager.AddObject(0, slot, x, y, z, -1, 0) < 0) {
      // A full table refuses every further one as well.
      LogDebug("psys : %s: the object table is full; %d of %d %s props placed", instance->m_Name.c_str(), (int)n,
               (int)d.m_SpawnNum, name);
      break;
    }
    g_ObjManager.SetCurrentViewAngles(a1, a2, a3);
    ObjectRecord* object = g_ObjManager.GetCurrent();
    // Named for its definition, so that a savegame keeps it like any placed prop.
    snprintf(object->name, sizeof object->name, "%.*s", (int)sizeof type.Name, type.Name);
    for (int a = 0; a < 3; ++a) {
      object->size[a] = 2.0f * g_WorldScale * model.extent[a];
      object->boxMin[a] = g_WorldScale * model.boundsMin[a];
      object->boxMax[a] = g_WorldScale * model.boundsMax[a];
    }
    object->propIndex = typeIndex;
    if (object->view) object->view->m_Health = (float)type.Health;
    // A fresh record has no rotation rows yet; the physics makes them on first use.
    GetPhysics()->CreatePropBody(object, ScatteredPropDelay(type), -999);
    AttachPropEffects(object, typeIndex, x, y, z, a1, a2, a3);
    object->pushCounter = 0;
  }
  g_ObjManager.SetCurrent(0, remembered);
}

}  // namespace

void HeatShimmerExtents(const ParticleSystemDescriptor& d, float out[3]) {
  const float s = d.m_StopSizeMax;
  if (d.m_SpawnType == 1) {
    out[0] = (2.0f * d.m_MaxPos[0] + s) * 1.15f;
    out[1] = (2.0f * d.m_MaxPos[1] + d.m_MaxSpeed[1] * d.m_MaxLife) * 1.2f;
    out[2] = (2.0f * d.m_MaxPos[2] + s) * 1.15f;
  } else {
    out[0] = (d.m_MaxPos[0] + s) * 1.15f;
    out[1] = (d.m_MaxSpeed[1] * d.m_MaxLife + d.m_MinPos[1]) * 1.2f;
    out[2] = (d.m_MaxPos[2] + s) * 1.15f;
  }
}

NamedParticleEffect MakeNamedParticleEffect(const ParticleSystemDescriptor& d) {
  const char* n = d.m_FxName.c_str();
  if (strcasecmp(n, "HEATSHIMMER") == 0) return {new cFX_Fire(), d.m_Duration >= 0.001f ? d.m_Duration * 1000.0f : -1.0f};
  if (strcasecmp(n, "BLASTWAVE") == 0) return {new cFX_BlastWave(), 800.0f};
  if (strcasecmp(n, "WATERSTREAM1") == 0) return {new cFX_waterStream(), -1.0f};
  if (strcasecmp(n, "WATERSTREAM1_SPLASH") == 0) return {new cFX_waterStreamSplash(), -1.0f};
  return {nullptr, 0.0f};
}

void SpawnParticleSystemAttachments(ParticleSystemInstance* instance) {
  if (!instance) return;
  const SetUpLink link(instance->m_Name);
  SpawnChildren(instance);
  StartNamedEffect(instance);
  if (g_ParticlePropScatterPaused == 0) ScatterProps(instance);
}
