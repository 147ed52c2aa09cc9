// The weapon table: every weapon-dependent number of the game (magazine size, damage, ranges,
// fire rates, recoil and spread behaviour, shot sound), one row per weapon type; and the
// first-person sleeve the player's arms wear (below).
//
// The rows start with built-in defaults and are overwritten from "Data/Weaponscripts.txt" by
// LoadWeaponScripts; a load changes only what the file names, and nothing ever resets the
// table. The file is untrusted text: every token is cut to its buffer, a value that is not a
// finite number counts as 0 (one log line per load), and the magazine size is clamped to the
// int32 range.
#pragma once
#include <cstdint>
#include <vector>

#include "world/objmanager.h"
#include "world/records.h"

class ScriptFile;

constexpr int kWeaponTypes = 16;
// The sleeve tool every actor holds in slot 0; its row starts all zero.
constexpr int kWeaponTypeSleeve = 15;

struct WeaponRecord {
  int32_t m_FirstWord;       // no weapon value; row 0's starts at -1, and no load writes it
  int32_t m_Ammo;            // "Ammo": magazine size
  float m_Range[2];          // "Range" x g_WorldScale: full damage up to [0], none beyond [1]
  float m_Recoil;            // "Recoil": recoil kick and spread growth per shot
  float m_Recovery;          // "Recovery" and "Weight": speed at which spread and recoil return
  float m_Accuracy;          // "Accuracy": spread floor; a load never leaves it in (-1, 1)
  float m_Kickback;          // "Kickback" and "Price": stored, not read
  float m_Strength;          // "Strength": damage per hit
  float m_Sound[2];          // "Sound": [1] is the hearing range of the shot, in scene units
  int32_t m_Firerates[3];    // "Firerates": shots per second per fire mode; the first non-zero counts
  float m_Spare[2];          // stored, not read
  const char* m_SoundName;   // shot sound sample; null for the sleeve; no file changes it
  int32_t m_SpareInt;        // stored, not read
  float m_GrenadeRecoil;     // "Grenade_Recoil": stored, not read
};

// The sixteen rows, indexed by weapon type.
extern WeaponRecord WeaponTable[kWeaponTypes];

// Reads "Data/Weaponscripts.txt" (under WorkDir) into the table. A missing file logs "Can not
// load Weaponscripts!" and leaves the table as it is.
void LoadWeaponScripts();
// Reads one weapon block, up to its "}" or the end of the file, into WeaponTable[type].
void ParseWeaponBlock(int type, ScriptFile* file);

// ---- The first-person sleeve: its scenes and animation states ----
//
// The arms wear the glove and play one of fifteen LightWave scenes. g_SleeveState names the
// animation the arms should play (1 walk; 2, 3, 4 pull buildup, hold, release; 5, 6, 7 the same
// for a push; 8, 9, 10 for GO; 11 carry; 12 "pick an idle at the next update"; 13 to 16 the
// idles). The state routines below change it; the per-frame update fades the animations into
// one another, advances their clocks and chains an animation that reaches its end to the next.
// The same routines drive four sound channels for the charge and release sounds.

struct VorskCharacter;

constexpr int kWeaponModelSlots = 20;
constexpr int kSleeveSceneCount = 15;

// One model slot: an object-type record and the scene loaded for it (null when none).
struct WeaponModelRecord {
  ObjectType object;
  VorskCharacter* character;
};

// The arms' own object record, outside the object manager: its action field (lastAction) is
// the sleeve state, stopwatch the first-person stopwatch, lastAnimTick the last-reading word
// (game ms, used as unsigned) and type the object-type index.
extern ObjectRecord g_WeaponObject;
extern int32_t& g_SleeveState;
// Slot n holds the scene of state n; slots 0, 12 and 17 to 19 stay empty.
extern WeaponModelRecord g_WeaponModels[kWeaponModelSlots];

// The sleeve animation table: one row per loaded scene, in load order (rows 0 to 14 for the
// states 1 to 11 and 13 to 16).
extern std::vector<VorskCharacter*> g_SleeveAnimModels;
extern std::vector<int32_t> g_SleeveAnimStates;
extern std::vector<bool> g_SleeveAnimLoops;
extern std::vector<float> g_SleeveAnimTimes;    // play time in seconds (first frame / fps ..)
extern std::vector<float> g_SleeveAnimWeights;  // blend weight 0..1

// The scene whose meshes are drawn (null: the walk scene is taken at the next frame) and the
// row that is fully blended in (-1 none). Both keep their values across a level load; the
// release of the scenes clears them.
extern VorskCharacter* g_ArmsModel;
extern int32_t g_SleeveAnimCurrent;

// The four sound channels: the instance (-1 none) and the end marker the sound manager sets
// to -1 when the sound ends. A channel plays while its instance is not -1 and its marker 0.
extern int32_t g_SleeveBuildupSound, g_SleeveBuildupEnded;
extern int32_t g_SleeveMaxSound, g_SleeveMaxEnded;
extern int32_t g_SleeveRelRightSound, g_SleeveRelRightEnded;
extern int32_t g_SleeveRelLeftSound, g_SleeveRelLeftEnded;

// The idle pick's random numbers (a + (b - a) u); RandomRange unless a test injects its own.
extern float (*g_SleeveRandomRange)(float a, float b);

// The scene file (under "Data/Objects/FP_Sleeve/") and loop flag of a state; null and false
// for the states without a scene (0, 12, 17 and up).
const char* SleeveSceneFile(int state);
bool SleeveStateLoops(int state);

// The state routines are declared with the player in player/player.h.
// The channel bookkeeping, once per frame: ended sounds free their channel, and the end of
// the buildup sound starts the looping max sound.
void UpdateSleeveSounds();
// Operations nothing calls, built from the same steps.
void StopSleeveChargeSounds();
void PlaySleeveReleaseRightSound();
void PlaySleeveReleaseLeftSound();
void PlaySleeveBuildupSound();
void PlaySleeveMaxSound();

// The per-frame animation update with the frame's milliseconds E and animation step dt in
// seconds: the idle pick, the fades, the clocks and the chaining. Returns the weight the
// current row had when it was taken (1.0 while there is none).
float UpdateSleeveAnimation(uint32_t elapsedMs, float dt);

// ---- The first-person arms' frame ----

// Game ms of the last refresh tick of the arms (posing and buffer refill at most every 30 ms).
extern int32_t g_ArmsTickTime;
// The weapon type whose model the model editor saves; -1 until the first arms frame sets it
// from the player's current slot.
extern int32_t g_EditWeaponModel;
// Named meshes of the arms tested so far against the size limits (at most 10 meshes, surfaces
// under 4200 triangles); the tests stop after 30.
extern int32_t g_ArmsMeshChecks;

// Draws one arm mesh (RenderAnimatedProps unless a test records the requests).
struct RenderPropsRequest;
extern void (*g_ArmsRenderProps)(RenderPropsRequest request);

// The finger effects: one slot per finger bone (15 per hand: Finger1a .. Finger4c, Thumb1 ..
// Thumb3) in six sets, each an instance of the first-person particle manager or null.
class ParticleSystemInstance;
constexpr int kFingerBones = 15;
enum FingerEffectSet {
  kFingerLeftMax = 0,        // state 3, left hand
  kFingerLeftRelease = 15,   // state 4, left hand, the first 0.3 s
  kFingerRightMax = 30,      // state 6, right hand
  kFingerRightRelease = 45,  // state 7, right hand, the first 0.4 s
  kFingerGoHold = 60,        // state 9, right hand then left hand
  kFingerGoRelease = 90,     // state 10, right then left, the first 0.4 s
  kFingerEffectSlots = 120,
};
extern ParticleSystemInstance* g_FingerEffects[kFingerEffectSlots];

// The arms' frame, once per frame after the world: animation, blended pose on refresh ticks,
// the arms drawn over the world (unless hidden), the finger effects and the first-person
// particles.
void WeaponActionRender();
// All six sets in order: left max, left release, right max, right release, GO hold, GO release.
void UpdateSleeveFingerEffects(VorskCharacter* model);
// One bone's effect: on while the sleeve is in state and the play time of the state's row is
// below limit (spawned when the slot is empty, placed on the bone of the named mesh); off
// otherwise (left to run out, the slot emptied). A null model only empties the slot.
void UpdateFingerEffect(int state, VorskCharacter* model, ParticleSystemInstance** slot, float limit, const char* file,
                        const char* bone, const char* meshName);
// Sets the first-person flag; on divides the spawn box, speeds and sizes by g_WorldScale, on
// the children too. An instance already marked is left as it is.
void MarkFirstPersonEffect(ParticleSystemInstance* instance, bool on);
void UpdateGoHoldFingerEffects(VorskCharacter* model);
void UpdateGoReleaseFingerEffects(VorskCharacter* model);
// Operations nothing calls: one set each.
void UpdateLeftMaxFingerEffects(VorskCharacter* model);
void UpdateLeftReleaseFingerEffects(VorskCharacter* model);
void UpdateRightMaxFingerEffects(VorskCharacter* model);
void UpdateRightReleaseFingerEffects(VorskCharacter* model);
// Empties every slot whose instance the first-person manager no longer holds.
void ForgetFinishedFingerEffects();
// Empties all 120 slots without touching the instances (their manager is deleting them).
void ClearSleeveFingerEffects();
