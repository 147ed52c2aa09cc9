// The particle-system managers: spawning from the cached descriptions, removal, the frame's
// update walk with its sorting and removal of finished systems, the drawing walk, and the
// look-ups that other subsystems make in them.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "fx/fx.h"
#include "items/items.h"
#include "platform/files/files.h"
#include "player/player.h"
#include "script/scripttables.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/startup.h"
#include "world/objmanager.h"

ParticleSystemManager g_ParticleSystems;
ParticleSystemManager g_WeaponParticleSystems;

ParticleSystemManager::~ParticleSystemManager() {
  DeleteAllParticleSystems(this);
  m_CacheNames.clear();
  m_CacheDescs.clear();
}

namespace {
// Children of children carry effects too (a .psys child may name one).
void ForgetEffectIn(ParticleSystemInstance* system, const cFx_class* effect) {
  for (ParticleSystemInstance* child : system->m_Children) ForgetEffectIn(child, effect);
  if (system->m_Effect == effect) system->m_Effect = nullptr;
}
}  // namespace

void ParticleSystemManager::ForgetEffect(const cFx_class* effect) {
  for (ParticleSystemInstance* live : m_Live) ForgetEffectIn(live, effect);
}

void ParticleSystemManager::ClearCache() {
  m_CacheNames.clear();
  m_CacheDescs.clear();
}

void ClearParticleSystemCaches() {
  g_ParticleSystems.ClearCache();
  g_WeaponParticleSystems.ClearCache();
}

namespace {

// Steps 1 to 6 of a spawn: a set-up instance, or null (logged) when the file cannot be read
// or its name leaves the effects folder.
// child: the parent's set-up has admitted it already.
ParticleSystemInstance* MakeInstance(ParticleSystemManager* manager, const char* file, float x, float y, float z,
                                     bool child) {
  if (!manager) return nullptr;
  if (!child && !AdmitSystemDuringSetUp(file ? file : "")) return nullptr;
  // The effect manager's exit routine, registered now if not yet, empties both managers at
  // process exit while the effects, objects and spawn records they reach still exist.
  GetFxManager();
  const char* name = file ? file : "";
  int hit = -1;
  for (size_t i = 0; i < manager->m_CacheNames.size(); ++i) {
    if (strcasecmp(manager->m_CacheNames[i].c_str(), name) == 0) {
      hit = (int)i;
      break;
    }
  }
  auto* instance = new ParticleSystemInstance();
  instance->m_Name = name;
  instance->SetPosition(x, y, z);
  if (hit >= 0) {
    instance->InitFromDescriptor(manager->m_CacheDescs[(size_t)hit]);
  } else {
    std::string path;
    // Every name is joined under the effects folder; one that would leave it is not read.
    if (!name[0] || !JoinDataPath(WorkDir + "/data/effects", name, &path) ||
        !LoadParticleSystemFile(&instance->m_Desc, path)) {
      delete instance;
      LogDebug("psys : %s not found!", name);
      return nullptr;
    }
    // Cached before the set-up, which may start further systems (children, the effect points
    // of scattered props) that ask for the same name; the entry takes the set-up's result after.
    const size_t entry = manager->m_CacheDescs.size();
    manager->m_CacheNames.push_back(name);
    manager->m_CacheDescs.push_back(instance->m_Desc);
    instance->InitFromDescriptor(instance->m_Desc);
    if (entry < manager->m_CacheDescs.size()) manager->m_CacheDescs[entry] = instance->m_Desc;
  }
  instance->Create();
  return instance;
}

// An instance leaves every holder outside the manager: spawn records, level objects and items.
void ForgetHolders(ParticleSystemInstance* instance) {
  ForgetSpawnObject(instance);
  g_ObjManager.DetachParticleSystem(instance);
  ForgetItemParticleSystem(instance);
}

bool Finished(const ParticleSystemInstance* s) {
  return s->m_EmitTimer >= -9.0f && s->m_EmitTimer <= 0.0f && s->m_RepeatWait <= 0.0000001f && s->m_LiveCount == 0 &&
         std::fabs(s->m_ReviveAfter) < 0.05f;
}

}  // namespace

ParticleSystemInstance* ParticleSystemManager::SpawnParticleSystem(const char* file, float x, float y, float z) {
  ParticleSystemInstance* instance = MakeInstance(this, file, x, y, z, false);
  if (instance) m_Live.push_back(instance);
  return instance;
}

ParticleSystemInstance* SpawnChildParticleSystem(ParticleSystemManager* manager, ParticleSystemInstance* parent,
                                                 const char* file, float x, float y, float z) {
  if (!parent) return nullptr;
  ParticleSystemInstance* instance = MakeInstance(manager, file, x, y, z, true);
  if (instance) parent->m_Children.push_back(instance);
  return instance;
}

void RemoveParticleSystem(ParticleSystemManager* manager, ParticleSystemInstance* instance) {
  if (!manager || !instance) return;
  while (!instance->m_Children.empty()) {
    ParticleSystemInstance* child = instance->m_Children.back();
    instance->m_Children.pop_back();
    delete child;
  }
  auto it = std::find(manager->m_Live.begin(), manager->m_Live.end(), instance);
  if (it == manager->m_Live.end()) return;
  // Out of the list first: the effect removal in the destructor walks the list.
  manager->m_Live.erase(it);
  ForgetHolders(instance);
  delete instance;
}

void DeleteAllParticleSystems(ParticleSystemManager* manager) {
  if (!manager || manager->m_Live.empty()) return;
  for (ParticleSystemInstance* live : manager->m_Live) {
    if (cFx_class* effect = live->m_Effect) {
      live->m_Effect = nullptr;
      GetFxManager()->RemoveEffect(effect);
    }
  }
  // The sleeve lets go of its first-person effect slots before the systems go.
  ClearSleeveFingerEffects();
  std::vector<ParticleSystemInstance*> live;
  live.swap(manager->m_Live);
  for (ParticleSystemInstance* instance : live) {
    ForgetHolders(instance);
    delete instance;
  }
}

void UpdateParticleSystems(ParticleSystemManager* manager) {
  if (!manager) return;
  std::vector<ParticleSystemInstance*>& live = manager->m_Live;
  // By index with the length read again: an instance appended during the walk is updated too.
  for (size_t i = 0; i < live.size(); ++i) {
    ParticleSystemInstance* s = live[i];
    const uint32_t now = (uint32_t)GameTimeMs();
    const uint32_t elapsed = now - s->m_LastTick;
    s->m_LastTick = now;
    s->Update((float)elapsed * 0.001f);
  }
  std::stable_sort(live.begin(), live.end(), [](const ParticleSystemInstance* a, const ParticleSystemInstance* b) {
    return a->m_ViewDistance > b->m_ViewDistance;
  });
  bool removed = true;
  while (removed) {
    removed = false;
    for (size_t i = 0; i < live.size(); ++i) {
      ParticleSystemInstance* s = live[i];
      if (!Finished(s)) continue;
      if (s->m_RemoveCountdown > 0) {
        --s->m_RemoveCountdown;
        continue;
      }
      RemoveParticleSystem(manager, s);
      removed = true;
      break;
    }
  }
}

void RenderParticleSystems(ParticleSystemManager* manager, unsigned char pass) {
  if (!manager) return;
  manager->m_DrawnParticles = 0;
  for (size_t i = 0; i < manager->m_Live.size(); ++i) {
    ParticleSystemInstance* s = manager->m_Live[i];
    if (RenderParticleSystem(s, pass)) manager->m_DrawnParticles += (int32_t)s->m_LiveCount;
  }
}

int ParticleSystemSaveId(const ParticleSystemInstance* instance) { return instance ? instance->m_SaveId : 0; }

ParticleSystemInstance* FindParticleSystemBySaveId(ParticleSystemManager* manager, int saveId) {
  if (!manager) return nullptr;
  for (ParticleSystemInstance* live : manager->m_Live)
    if (live->m_SaveId == saveId) return live;
  return nullptr;
}
