// Routines whose real bodies come with later parts of the engine. Each does the least its
// callers need; it is removed from here when its real body lands.
#include "fx/fx.h"

// Until the particle simulation exists no system is started: callers check for null.
ParticleSystemInstance* ParticleSystemManager::SpawnParticleSystem(const char*, float, float, float) {
  return nullptr;
}
ParticleSystemInstance* SpawnChildParticleSystem(ParticleSystemManager*, ParticleSystemInstance*, const char*, float,
                                                 float, float) {
  return nullptr;
}
void SpawnParticleSystemAttachments(ParticleSystemInstance*) {}
void ClearParticleSystemCaches() {}
void UpdateParticleSystems(ParticleSystemManager*) {}
void RenderParticleSystems(ParticleSystemManager*, unsigned char) {}
void ParticleSystemInstance::Update(float) {}

// The least safe release: each live system's effect goes first, then the systems.
void DeleteAllParticleSystems(ParticleSystemManager* manager) {
  if (!manager) return;
  for (ParticleSystemInstance* live : manager->m_Live) {
    if (cFx_class* effect = live->m_Effect) {
      live->m_Effect = nullptr;
      GetFxManager()->RemoveEffect(effect);
    }
  }
  std::vector<ParticleSystemInstance*> live;
  live.swap(manager->m_Live);
  for (ParticleSystemInstance* instance : live) delete instance;
}

void RemoveParticleSystem(ParticleSystemManager*, ParticleSystemInstance*) {}
