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

class cFx_class;
class cFxManager {
public:
  // Takes the started effect into the list of its stage; the manager owns it from then on.
  void AddEffect(cFx_class* effect);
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

// A hand-written effect; a particle system moves the effect it started with it. Every
// creator calls Start before it hands the effect to the manager.
class cFx_class {
public:
  // Fade level 0, both fade times 1 s, the start and last times now, active.
  cFx_class();
  virtual ~cFx_class() = default;
  // Draws the effect for this frame and advances it.
  virtual void Update();
  // Stores the six start parameters (the first three are the effect's position in effect
  // coordinates: world coordinates with y negated), the draw stage (0, 1 or 2) and the
  // lifetime in ms (negative: until removed).
  virtual void Start(float x, float y, float z, float p4, float p5, float p6, int stage, float durationMs);
  virtual void SetActive(bool active) { m_Active = active; }

  int32_t m_Stage = 0;
  float position[3] = {};     // start parameters 1 to 3: the effect's position
  float m_MoreParams[3] = {}; // start parameters 4 to 6
  float m_Fade = 0.0f;        // 0 invisible .. 1 full
  float m_FadeOutTime = 1.0f; // s
  float m_FadeInTime = 1.0f;  // s
  float m_DurationMs = 0.0f;  // negative or above 1000000: never expires
  float m_StartTime = 0.0f;   // GameTimeMs at Start
  float m_ElapsedMs = 0.0f;
  float m_LastTime = 0.0f;    // GameTimeMs of the last fade step
  bool m_Active = true;
};

struct TextureSlot;
// The glove's visible shot: a refracting ball that flies from its start point along its
// direction, leaves a trail and bursts where its distance runs out.
class cFX_EnergyWave : public cFx_class {
public:
  cFX_EnergyWave() = default;
  // Resets the wave's own fields (fades of 0.4 s), then the base Start.
  void Start(float x, float y, float z, float p4, float p5, float p6, int stage, float durationMs) override;

  bool m_Variant = false;          // the glove's GO shot: the "GO" trail and impact files
  float m_FrameTime = 0.0f;        // s since the previous update
  float m_RemainingRatio = 1.0f;   // m_Remaining / m_Distance while above 0, else 0
  float m_LastUpdate = 0.0f;       // GameTimeMs of the previous update
  TextureSlot* m_QuadTexture = nullptr;
  TextureSlot* m_WaveTexture = nullptr;
  float m_Direction[3] = {};       // effect coordinates; its length scales the speed
  float m_Remaining = 0.0f;        // distance still to fly
  bool m_ImpactDone = false;       // the impact happened, or the creator wants none
  float m_LastTwirl[3] = {};       // where the trail was last extended
  float m_Origin[3] = {};          // the start point
  float m_Distance = 0.0f;         // the full flight distance
  float m_Strength = 0.0f;         // scales the trail's and impact's alpha and the fader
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
// Takes the running instance out of the manager's list and deletes it with its effect; an
// instance the manager does not hold is left alone.
void RemoveParticleSystem(ParticleSystemManager* manager, ParticleSystemInstance* instance);
