// Routines whose real bodies come with later parts of the engine. Each does the least its
// callers need; it is removed from here when its real body lands.
#include "fx/fx.h"

ParticleSystemManager g_ParticleSystems;
ParticleSystemManager g_WeaponParticleSystems;

void ClearParticleSystemCaches() {}
ParticleSystemInstance* ParticleSystemManager::SpawnParticleSystem(const char*, float, float, float) {
  return nullptr;
}
void ParticleSystemInstance::SetActive(int) {}
void UpdateParticleSystems(ParticleSystemManager*) {}
void RenderParticleSystems(ParticleSystemManager*, unsigned char) {}

cFxManager* GetFxManager() {
  static cFxManager* instance = new cFxManager();
  return instance;
}
// Until the effect lists exist the manager keeps nothing: the effect it is handed is deleted.
void cFxManager::AddEffect(cFx_class* effect) { delete effect; }
void cFxManager::UpdateStage0() {}
void cFxManager::UpdateStage1() {}
void cFxManager::UpdateStage2() {}
void cFxManager::RemoveExpired() {}
void FinishParticleSystem(ParticleSystemInstance*) {}
int ParticleSystemSaveId(const ParticleSystemInstance*) { return 0; }
ParticleSystemInstance* FindParticleSystemBySaveId(ParticleSystemManager*, int) { return nullptr; }
void cFxManager::DeleteAll() {}
void ParticleSystemInstance::SetPositionV(const float point[3]) {
  position[0] = point[0];
  position[1] = point[1];
  position[2] = point[2];
  for (ParticleSystemInstance* child : children)
    if (child) child->SetPositionV(point);
}
void DeleteAllParticleSystems(ParticleSystemManager*) {}
void RemoveParticleSystem(ParticleSystemManager*, ParticleSystemInstance*) {}
void ParticleSystemInstance::SetPosition(float x, float y, float z) {
  position[0] = x;
  position[1] = y;
  position[2] = z;
  if (effect) {
    effect->position[0] = x;
    effect->position[1] = -y;
    effect->position[2] = z;
  }
  for (ParticleSystemInstance* child : children)
    if (child) child->SetPosition(x, y, z);
}
