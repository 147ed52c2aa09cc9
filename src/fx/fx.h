// Particle systems and the hand-written effects.
#pragma once
#include <cstdint>

class ParticleSystemInstance;
class ParticleSystemManager {
public:
  // Starts an instance of the description file (".psys", cached by name, case ignored) at
  // the position and adds it to the running systems; null when it cannot be found.
  ParticleSystemInstance* SpawnParticleSystem(const char* file, float x, float y, float z);
};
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
  // Deletes the effects of all three stages (full level release).
  void DeleteAll();
};
// The effect manager, created on first use.
cFxManager* GetFxManager();

// A hand-written effect; a particle system moves the effect it started with it.
class cFx_class {
public:
  virtual ~cFx_class() = default;
  float position[3] = {};
};

// One running particle system: the fields the placed objects and the scene read and write.
class ParticleSystemInstance {
public:
  void SetActive(int active);
  // Moves the instance and, recursively, its child systems to the point.
  void SetPositionV(const float position[3]);
  // Moves the instance to the point, its effect (when it has one) to (x, -y, z), and each
  // child system the same way.
  void SetPosition(float x, float y, float z);
  float m_EmissionTimer = 0.0f;  // seconds before the system starts emitting
  float life = 0.0f;             // remaining life; below -9.0 endless
  float fade = 0.0f;
  int32_t active = 0;
  float position[3] = {};
  cFx_class* effect = nullptr;   // the effect the system started, null none
  ParticleSystemInstance* children[8] = {};  // child systems, null unused
};
// Asks a running system to finish: it stops emitting, ends once its particles are gone, and
// its child systems are switched on (a placed object that carried it has been removed).
void FinishParticleSystem(ParticleSystemInstance* instance);
// The number the savegame routine gave the instance; 0 for null.
int ParticleSystemSaveId(const ParticleSystemInstance* instance);
// The live instance of manager numbered saveId by the savegame routine, or null.
ParticleSystemInstance* FindParticleSystemBySaveId(ParticleSystemManager* manager, int saveId);

// Removes each live system's effect from the effect manager, deletes every system and empties
// the list (full level release).
void DeleteAllParticleSystems(ParticleSystemManager* manager);
