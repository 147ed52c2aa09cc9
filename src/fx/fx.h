// Particle systems and the hand-written effects.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/sound.h"

// The folder of the effects' and particle systems' pictures (data/effects/Textures).
inline constexpr const char* kEffectTextureFolder = "\\data\\effects\\Textures\\";

struct TextureSlot;
class cFx_class;
class ParticleSystemInstance;

// ---- Particle-system descriptions (".psys" files) ----

// One particle system's description, as a .psys file gives it. A plain value: copies copy
// every field; the texture slot is shared, never owned.
struct ParticleSystemDescriptor {
  // Every field holds its default (as Reset sets them).
  ParticleSystemDescriptor() = default;
  // Every field to its default; "sTextureName" "default.tga"; no texture slot. The child list
  // stays as it is.
  void Reset();
  // Finds or loads "sTextureName" under data/effects/Textures (a volume texture when the file
  // is a DDS) and keeps its slot; no slot when the name is refused or the file cannot load.
  // The name's place on disk is resolved once (ResolveTexturePath) and kept with the copies of
  // the description; the slot is looked up on every call.
  void LoadTexture();
  // Joins "sTextureName" under the working folder's data/effects/Textures and keeps the file's
  // path and slot key (both empty when the name would leave the folder).
  void ResolveTexturePath();

  int32_t m_BatchSize = 512;        // "Batch Size" (never read: 512)
  int32_t m_MaxParticles = 16000;     // "Max Particles": capacity of an instance (0..65536 once loaded)
  float m_EmitRate = 0.001f;           // "Emit Rate": seconds per particle; 2 or more emits nothing
  float m_MinPos[3] = {};          // "Min Pos X/Y/Z": spawn box (spawn type 1: x is the radius)
  float m_MaxPos[3] = {};          // "Max Pos X/Y/Z"
  TextureSlot* m_Texture = nullptr;     // null when none
  int32_t m_SourceBlend = 1;      // "Source Blend": 0 additive, else alpha blended
  bool m_ObjSpace = false;            // "ObjSpace"
  bool m_SoftParticles = false;       // "SoftParticles"
  bool m_DamageRangeOnPsysExtents = false;  // "bDamageRangeOnPsysExtents"
  uint8_t m_SpawnType = 0;        // "SpawnType": 0 box, 1 sphere, any other: every particle at the origin
  float m_MinLife = 2.0f, m_MaxLife = 3.0f; // "Min Life", "Max Life" (s)
  float m_Duration = 0.0f;           // "fDuration": burst length; 0.0001 or less: no end
  float m_RepeatMin = 0.0f, m_RepeatMax = 0.0f;  // "fRepeatMin", "fRepeatMax": wait before a burst repeats
  float m_MinSpeed[3] = {-2.0f, 0.0f, -2.0f};        // "Min Speed X/Y/Z"
  float m_MaxSpeed[3] = {2.0f, 10.0f, 2.0f};        // "Max Speed X/Y/Z"
  uint8_t m_MinA = 255, m_MaxA = 255, m_MinR = 255, m_MaxR = 255, m_MinG = 255, m_MaxG = 255, m_MinB = 255, m_MaxB = 255;  // "byMinA" ..
  float m_Gravity = 0.0f;            // "Gravity"
  float m_StartSizeMin = 1.0f, m_StartSizeMax = 1.0f;  // "StartSizeMin", "StartSizeMax"
  float m_StopSizeMin = 2.0f, m_StopSizeMax = 2.0f;    // "StopSizeMin", "StopSizeMax"
  float m_SoundRange = 0.0f;         // "fSoundRange"
  float m_Damage = 0.0f;             // "fDamage"
  float m_DamageRange = 0.0f;        // "fDamageRange"
  float m_DamagePsys = 0.0f;         // "fDamagePsys"
  float m_DamageRangePsys = 0.0f;    // "fDamageRangePsys"
  float m_Health = 0.0f;             // "fHealth"
  float m_ReviveAfterSecs = 0.0f;    // "fReviveAfterSecs"
  std::string m_TextureName = "default.tga";  // "sTextureName"
  std::string m_FxName;       // "sFXname"
  std::string m_SoundName;    // "sSoundname"
  std::vector<std::string> m_ChildPsys;  // "sChildPsys", one per line, in file order
  float m_FadeInStop = 0.001f;         // "fFadeinStop"
  float m_FadeOutStart = 1.0f;       // "fFadeOutStart"
  float m_RandomRotationMin = 0.0f, m_RandomRotationMax = 0.0f;  // "fRandomRotationMin", "fRandomRotationMax"
  float m_AddRotationMin = 0.0f, m_AddRotationMax = 0.0f;        // "fAddRotationMin", "fAddRotationMax"
  float m_ShakeRange = 0.0f;         // "fShakeRange"
  std::string m_SpawnName;    // "sSpawnName"
  int32_t m_SpawnNum = 0;         // "lSpawnNum"
  // What ResolveTexturePath found, and for which name and working folder.
  std::string m_TexturePath, m_TextureKey;
  std::string m_TextureResolvedName, m_TextureResolvedIn;
  bool m_TextureResolved = false;
};

// Reads the .psys file at path into the descriptor (the child list is emptied first). False
// when the file cannot be read or holds no section; the rest of the descriptor is then
// untouched. Unusable values are logged with the file name and made harmless.
bool LoadParticleSystemFile(ParticleSystemDescriptor* descriptor, const std::string& path);
// Writes the descriptor as a .psys file in the fixed key order.
bool SaveParticleSystemFile(const ParticleSystemDescriptor& descriptor, const std::string& path);
// "%f" and "%lu" (as an unsigned 32-bit number) texts of the writer.
std::string FloatToText(float value);
std::string UIntToText(uint32_t value);
constexpr int32_t kMaxParticlesLimit = 65536;

// ---- Particle-system managers ----

class ParticleSystemManager {
public:
  ParticleSystemManager() = default;
  ~ParticleSystemManager();
  ParticleSystemManager(const ParticleSystemManager&) = delete;
  ParticleSystemManager& operator=(const ParticleSystemManager&) = delete;

  // Starts an instance of the description file (".psys", cached by name, case ignored) at
  // the position and adds it to the running systems; null when it cannot be found.
  ParticleSystemInstance* SpawnParticleSystem(const char* file, float x, float y, float z);
  // Clears every effect pointer of a live instance, or of a direct child of one, that equals
  // the effect (the effect manager is about to delete it).
  void ForgetEffect(const cFx_class* effect);
  // Empties the cache of descriptions; running instances keep their own copies.
  void ClearCache();
  // The source's particle-system damage dealt to every other listed instance with health.
  void DamageParticleSystems(ParticleSystemInstance* source);

  int32_t m_DrawnParticles = 0;                   // particles drawn by the last render
  std::vector<ParticleSystemInstance*> m_Live;    // owned
  std::vector<std::string> m_CacheNames;          // as the callers spelled them
  std::vector<ParticleSystemDescriptor> m_CacheDescs;  // one per name, same index
};
extern ParticleSystemManager g_ParticleSystems;
extern ParticleSystemManager g_WeaponParticleSystems;

// Empties the cached particle-system descriptions of both managers.
void ClearParticleSystemCaches();
void UpdateParticleSystems(ParticleSystemManager* manager);
void RenderParticleSystems(ParticleSystemManager* manager, unsigned char pass);
// Starts a child system of parent from the manager's cache; it goes into parent's children.
ParticleSystemInstance* SpawnChildParticleSystem(ParticleSystemManager* manager, ParticleSystemInstance* parent,
                                                 const char* file, float x, float y, float z);
// Starts the children, the named effect and the props that the instance's description asks for.
void SpawnParticleSystemAttachments(ParticleSystemInstance* instance);
// Removes each live system's effect from the effect manager, deletes every system and empties
// the list (full level release).
void DeleteAllParticleSystems(ParticleSystemManager* manager);
// Takes the running instance out of the manager's list and deletes it with its effect; an
// instance the manager does not hold is left alone.
void RemoveParticleSystem(ParticleSystemManager* manager, ParticleSystemInstance* instance);
// Draws the instance and then its children (pass 0 world, 1 first person); true when it drew.
bool RenderParticleSystem(ParticleSystemInstance* instance, unsigned char pass);
// The number the savegame routine gave the instance; 0 for null.
int ParticleSystemSaveId(const ParticleSystemInstance* instance);
// The live instance of manager numbered saveId by the savegame routine, or null.
ParticleSystemInstance* FindParticleSystemBySaveId(ParticleSystemManager* manager, int saveId);

// ---- Effects ----

class cFxManager {
public:
  cFxManager() = default;
  ~cFxManager();
  // Takes the started effect into the list of its stage; the manager owns it from then on.
  // A stage other than 0, 1 or 2 is logged and the effect deleted: false, and the caller
  // drops its pointer. Null does nothing.
  bool AddEffect(cFx_class* effect);
  // The world's particle systems forget the effect; then it is taken out of its stage's list
  // and deleted. An effect in no list is not deleted.
  void RemoveEffect(cFx_class* effect);
  // Removes every effect whose lifetime has passed.
  void RemoveExpired();
  // Deletes the effects of all three stages (full level release).
  void DeleteAll();
  // Draws and advances the active effects of one stage, in list order; effects added during
  // the walk are reached in the same walk.
  void UpdateStage0();
  void UpdateStage1();
  void UpdateStage2();
  void UpdateStage(int stage);

  std::vector<cFx_class*> m_Stages[3];
};
// The effect manager, created on first use; the effects still listed at exit are deleted then.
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

// An effect's texture: the slot of name under data/effects/Textures as a plain texture,
// loaded when it holds none yet. Null when the name is refused or the file cannot load (the
// slot is then left free for the next try).
TextureSlot* LoadEffectTexture(const char* name);
// Records in the slot the stamps of the effect texture's files at path (its DDS of the same
// base name and the file itself), just before they are read.
void StampEffectTexture(TextureSlot* slot, const std::string& path);
// Whether the slot holds an effect texture (loaded from data/effects/Textures by the effect
// loaders, not one of the eleven fixed ones) whose files still have the recorded stamps.
bool EffectTextureUnchanged(const TextureSlot& slot, int number);

// The distortion effects' camera-facing quad. centre is in effect coordinates; the
// visibility test takes the nine-point cull list and its count (ProjectPointList, or a bound
// IsPointListVisible); the list has no end point. constants is called with the bound shader entry after the common
// constants, to set the effect's own constants and texture stages. The quad is skipped (the
// fade step still runs) when the test fails or the shader is not registered (logged once per
// name).
struct Point3;
struct ShaderEntry;
struct EffectQuad {
  float centre[3];
  float halfX, halfY, halfZ;  // halfZ: the cull box's depth (halfX for most effects)
  bool (*visible)(Point3* points, int count, void* context);
  const char* shader;
  const TextureSlot* texture;  // bound to stage 0
  void (*constants)(const ShaderEntry* entry, void* context);
  void* context;
};
// Draws the quad (when visible), then runs the base fade step of effect. True when it drew.
bool DrawEffectQuad(cFx_class* effect, const EffectQuad& quad);
// ProjectPointList in the visibility hook's form.
bool EffectQuadProjectTest(Point3* points, int count, void* context);

struct TextureSlot;
// The glove's visible shot: a refracting ball that flies from its start point along its
// direction, leaves a trail and bursts where its distance runs out.
class cFX_EnergyWave : public cFx_class {
public:
  // The quad's "blastwave.tga" and the wave's "energywave.tga"; without a device, none.
  cFX_EnergyWave();
  // Resets the wave's own fields (fades of 0.4 s), then the base Start.
  void Start(float x, float y, float z, float p4, float p5, float p6, int stage, float durationMs) override;
  // Flies at 113 units/s along m_Direction, extends the trail, bursts once past its distance
  // (unless m_ImpactDone) and draws the shrinking ball; more than 6 units past, it only fades.
  void Update() override;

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

// The refracting ring of an explosion: a quad of half size m_Fade x 10 two units above its
// start point, drawn with "blastwave_PS" in stage 1.
class cFX_BlastWave : public cFx_class {
public:
  cFX_BlastWave();  // "blastwave.tga"
  // Fades of 0.4 s in and out, then the base Start.
  void Start(float x, float y, float z, float p4, float p5, float p6, int stage, float durationMs) override;
  void Update() override;

  float m_Timer = 0.0f;  // s, the game clock of the last update
  TextureSlot* m_Texture = nullptr;
  bool m_Drawn = false;  // the last update drew the quad
};

// The heat shimmer above a fire: a quad of m_HalfExtents 1.2 units above its start point,
// drawn with "heatshimmer_PS" in stage 1 only where its room's portals show it.
class cFX_Fire : public cFx_class {
public:
  cFX_Fire();  // "heatshimmer.tga"
  // Fades of 1.0 s out and 0.5 s in, half extents (1.74, 1.75, 1.75), then the base Start.
  void Start(float x, float y, float z, float p4, float p5, float p6, int stage, float durationMs) override;
  void Update() override;
  // Each half extent becomes the larger of size's component and 0.75.
  void SetExtents(const float size[3]);

  float m_Timer = 0.0f;  // s
  TextureSlot* m_Texture = nullptr;
  float m_HalfExtents[3] = {};
  bool m_Drawn = false;  // the last update drew the quad
};

// The half extents a heat shimmer takes from its fire's description.
void HeatShimmerExtents(const ParticleSystemDescriptor& d, float out[3]);

// The effect a description names in "sFXname" (case ignored), made but not started, with the
// lifetime in ms it starts with; null (silently) for an empty or unknown name.
struct NamedParticleEffect {
  cFx_class* effect;
  float durationMs;
};
NamedParticleEffect MakeNamedParticleEffect(const ParticleSystemDescriptor& descriptor);

// The systems one set-up starts in all (its children, theirs, the effect points of the props
// it scatters, ...): far beyond real files.
constexpr int kMaxSystemsPerSetUp = 200;
// Whether a system named `name` may start now. Outside a set-up: always. While one runs (a
// system started by a scattered prop's effect point, say): not when that name is already
// being set up (a cycle) nor once the outermost set-up has started kMaxSystemsPerSetUp
// systems; each kind of refusal is logged once per outermost set-up. An admitted system counts.
bool AdmitSystemDuringSetUp(const char* name);
// Non-zero while a savegame is read: systems set up then (the restored ones and those of the
// objects the reader places) scatter no props, which are among the savegame's objects already.
extern int g_ParticlePropScatterPaused;
struct ParticlePropScatterPause {
  explicit ParticlePropScatterPause(bool on) : m_On(on) { g_ParticlePropScatterPaused += m_On ? 1 : 0; }
  ~ParticlePropScatterPause() { g_ParticlePropScatterPaused -= m_On ? 1 : 0; }
  ParticlePropScatterPause(const ParticlePropScatterPause&) = delete;
  ParticlePropScatterPause& operator=(const ParticlePropScatterPause&) = delete;
  bool m_On;
};

// ---- Particle-system instances ----

// One particle as the drawing copies it into the vertex buffer: the SVertexT layout.
struct ParticleVertex {
  float position[3];  // world, or relative to the system with "ObjSpace"
  float size, rotation, lifeFraction;  // the normal's three floats; life 0 at birth, 1 at death
  uint32_t colour;    // ARGB
  float uvw[3];       // the drawing's corner coordinate
  float tangent[3];
  float binormal[2];
};
static_assert(sizeof(ParticleVertex) == 60, "ParticleVertex is laid out as SVertexT");
static_assert(offsetof(ParticleVertex, colour) == 24 && offsetof(ParticleVertex, uvw) == 28 &&
                  offsetof(ParticleVertex, tangent) == 40 && offsetof(ParticleVertex, binormal) == 52,
              "ParticleVertex is laid out as SVertexT");

struct ParticleMotion {
  float velocity[3];  // units per second
  float life;         // s
  float lifeLeft;     // s
  float sizeGrowth;   // over the whole life
  float rotationSpeed;  // per second
};

// The frames a finished particle system stays listed before the manager removes it.
constexpr int32_t kRemoveCountdownStart = 5;

// One running particle system. Never copied or moved: the sound manager keeps the address
// of m_SoundOwner.
class ParticleSystemInstance {
public:
  ParticleSystemInstance() = default;
  // Forgets the sound owner slot, stops a looping sound, deletes the children, removes the
  // effect and frees the arrays.
  ~ParticleSystemInstance();
  ParticleSystemInstance(const ParticleSystemInstance&) = delete;
  ParticleSystemInstance& operator=(const ParticleSystemInstance&) = delete;

  // Copies the description, runs the one-shot test, starts the attachments and restarts the
  // emission cycle. Answers m_Triggered.
  bool InitFromDescriptor(const ParticleSystemDescriptor& descriptor);
  // Allocates the particle arrays ("Max Particles" + 2 entries each), resets the counters and
  // binds the texture. False ("Out of Memory!", logged with the name) when allocation fails.
  bool Create();
  // Starts the emission cycle again (no particle left), also on every child.
  void Restart();
  // Moves the system, its effect (to (x, -y, z)) and, recursively, its children.
  void SetPosition(float x, float y, float z);
  void SetPositionV(const float point[3]);
  // 1 triggers: a system without end emits 0.1 s more and finishes; the repeat stops. 0 only
  // stops the repeat. Recursive on the children.
  void SetActive(uint8_t flag);
  // Suspends (no emission, effect off, no sound, no damage) the system and its direct
  // children.
  void SetSuspended(uint8_t flag);
  // The 52-byte savegame block through g_SaveGame. A block read with a non-finite number fails
  // the stream and changes nothing.
  void TransferState();
  // The frame step.
  void Update(float dt);
  // Whether the system can be seen; sets m_ViewDistance and m_Visible.
  bool UpdateVisibility();
  // The area damage and the sound of one step.
  void UpdateDamageAndSound();

  float m_EmitTimer = -10.0f;  // >0 burst left; <=-10 endless; -1 burst over
  std::string m_Name;
  float m_Health = 0.0f;
  float m_Age = 0.0f;
  float m_ReviveAfter = 0.0f;
  int32_t m_RemoveCountdown = kRemoveCountdownStart;
  bool m_Visible = true;
  ParticleSystemDescriptor m_Desc;
  char m_ErrorText[128] = {};
  ParticleVertex* m_Vertices = nullptr;
  ParticleMotion* m_Motion = nullptr;
  uint32_t m_LiveCount = 0;
  float m_EmitBudget = 0.0f;
  uint32_t m_LastTick = 0;
  float m_BoxMax[3] = {};
  float m_BoxMin[3] = {};
  float m_Position[3] = {};
  bool m_Triggered = false;
  bool m_DamageDone = false;
  bool m_Dormant = false;
  float m_RepeatWait = 0.0f;
  uint32_t m_LastDamageTick = 0;
  int32_t m_Sound = -1;
  int32_t m_SoundOwner = 0;
  bool m_LoopingSound = false;
  // The looping sound's end mark: the sound manager writes -1 into it when that sound ends,
  // after which m_Sound no longer names the system's sound.
  int32_t m_LoopSoundOwner = 0;
  bool m_Suspended = false;
  float m_ViewDistance = 0.0f;
  cFx_class* m_Effect = nullptr;
  std::vector<ParticleSystemInstance*> m_Children;  // owned
  int32_t m_SaveId = 0;
  bool m_FirstPerson = false;

  // True while m_Sound is the system's own loop, still playing.
  bool OwnsLoopingSound() const { return m_LoopingSound && SoundStillOwned(m_Sound, m_LoopSoundOwner); }
  // Stops the system's own loop; a loop that ended is only forgotten (its number may already
  // be another sound's). Either way m_Sound is -1 and m_LoopingSound clear after a loop.
  void StopLoopingSound();

private:
  void Release();
};

// Running: emits, bursts or waits to repeat (the timer above 0 or below -9, or a repeat wait
// above 0.0000001).
bool ParticleSystemRunning(const ParticleSystemInstance* instance);
// Dead: not running and no live particle.
bool ParticleSystemDead(const ParticleSystemInstance* instance);
// Test seam: the allocation of an instance's particle arrays (operator new[] of the bytes;
// null on failure). Tests put a failing stand-in here.
extern void* (*g_ParticleArrayAlloc)(size_t bytes);
// Packs a colour as the simulation does: NaN gives 0, values are clamped into 0..255 first.
uint32_t PackParticleColour(float a, float r, float g, float b);

// ---- Blood drops on the screen ----

// Drops of blood that slide down the screen and fade (effect stage 2).
class cFX_screenBlood : public cFx_class {
public:
  static constexpr int kStorageDrops = 400;  // the per-frame lists' fixed room
  cFX_screenBlood();
  ~cFX_screenBlood() override = default;
  // drops (whole part, at most 200; below 0 or NaN none), maxSize the largest half side.
  void Start(float drops, float maxSize, float p3, float p4, float p5, float p6, int stage,
             float durationMs) override;
  void Update() override;

  int32_t m_MaxDrops = 200;
  int32_t m_Drops = 0;
  float m_FrameTime = 0.0f;
  float m_LastUpdate = 0.0f;
  TextureSlot* m_Texture = nullptr;
  std::vector<float> m_Sizes;
  std::vector<float> m_Positions;  // x, y, z per drop
  std::vector<float> m_PictureU;
  std::vector<float> m_Speeds;
};
