// The particle-system managers' records and the look-ups that other subsystems make in them.
#include "fx/fx.h"

ParticleSystemManager g_ParticleSystems;
ParticleSystemManager g_WeaponParticleSystems;

ParticleSystemManager::~ParticleSystemManager() { DeleteAllParticleSystems(this); }

void ParticleSystemManager::ForgetEffect(const cFx_class* effect) {
  for (ParticleSystemInstance* live : m_Live) {
    for (ParticleSystemInstance* child : live->m_Children)
      if (child->m_Effect == effect) child->m_Effect = nullptr;
    if (live->m_Effect == effect) live->m_Effect = nullptr;
  }
}

int ParticleSystemSaveId(const ParticleSystemInstance* instance) { return instance ? instance->m_SaveId : 0; }

ParticleSystemInstance* FindParticleSystemBySaveId(ParticleSystemManager* manager, int saveId) {
  if (!manager) return nullptr;
  for (ParticleSystemInstance* live : manager->m_Live)
    if (live->m_SaveId == saveId) return live;
  return nullptr;
}
