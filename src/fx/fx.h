// Particle systems and the hand-written effects.
#pragma once

class ParticleSystemManager {};
extern ParticleSystemManager g_ParticleSystems;
extern ParticleSystemManager g_WeaponParticleSystems;

// Empties the cached particle-system descriptions of both managers.
void ClearParticleSystemCaches();
void UpdateParticleSystems(ParticleSystemManager* manager);
void RenderParticleSystems(ParticleSystemManager* manager, unsigned char pass);

class cFxManager {
public:
  void UpdateStage0();
  void UpdateStage1();
  void UpdateStage2();
  // Removes and deletes the effects whose duration has run out.
  void RemoveExpired();
};
// The effect manager, created on first use.
cFxManager* GetFxManager();
