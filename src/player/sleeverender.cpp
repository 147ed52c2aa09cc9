// The first-person arms' frame: the frame's animation time, the sleeve's sound bookkeeping,
// the refresh tick and the animation update; the blended pose, the arms' draw over the world
// and the particle effects on the charging hand's fingers.
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "anim/anim.h"
#include "anim/lws.h"
#include "anim/vorsk.h"
#include "anim/vorskcharacter.h"
#include "fx/fx.h"
#include "player/player.h"
#include "player/weapons.h"
#include "render/render.h"
#include "shell/fatal.h"
#include "shell/gameclock.h"
#include "shell/input.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "world/lwoimport.h"

int32_t g_ArmsTickTime = 0;
int32_t g_ArmsMeshChecks = 0;
int32_t g_EditWeaponModel = -1;
ParticleSystemInstance* g_FingerEffects[kFingerEffectSlots] = {};
void (*g_ArmsRenderProps)(RenderPropsRequest request) = RenderAnimatedProps;

namespace {

constexpr int kMeshChecks = 30;
constexpr int kMaxSurfaceTriangles = 4200;
constexpr float kFingerDepth = 0.073f;

const char* const kLeftMesh = "FPSleeveV2_Left.lwo";
const char* const kRightMesh = "FPSleeveV2_Right.lwo";
const char* const kLeftBones[kFingerBones] = {
    "L_Finger1a", "L_Finger1b", "L_Finger1c", "L_Finger2a", "L_Finger2b", "L_Finger2c", "L_Finger3a", "L_Finger3b",
    "L_Finger3c", "L_Finger4a", "L_Finger4b", "L_Finger4c", "L_Thumb1",   "L_Thumb2",   "L_Thumb3"};
const char* const kRightBones[kFingerBones] = {
    "R_Finger1a", "R_Finger1b", "R_Finger1c", "R_Finger2a", "R_Finger2b", "R_Finger2c", "R_Finger3a", "R_Finger3b",
    "R_Finger3c", "R_Finger4a", "R_Finger4b", "R_Finger4c", "R_Thumb1",   "R_Thumb2",   "R_Thumb3"};

// The divisor of the animation step: the walking animation runs slower while crouched or in
// water, and a little slower while the walk key is held.
float StepDivisor() {
  if (g_SleeveState != 1) return 1000.0f;
  if (g_Viewer.m_CrouchKey || g_Viewer.m_WaterState) return 1300.0f;
  if (g_KeyBindings && IsBindingActive(&g_KeyBindings->entry[kBindWalk])) return 1000.0f;
  return 800.0f;
}

const char* MeshName(const VorskLib* mesh) { return mesh && mesh->object ? mesh->object->fileName : ""; }

// The index of the first mesh of character named name (any letter case), -1 for none.
int FindMesh(const VorskCharacter* character, const char* name) {
  if (!character || !name || !name[0]) return -1;
  for (int m = 0; m < kVorskMaxMeshes && character->meshes[m]; ++m)
    if (strcasecmp(MeshName(character->meshes[m]), name) == 0) return m;
  return -1;
}

// The blended pose of the drawn scene's meshes: each mesh takes the outgoing rows' channels
// into its own blend buffers (the two hands use the same bone indices, so they never share
// buffers) and is posed against them with the weight the current row had when it was taken.
// With no row fading out, the plain pose.
void PoseArms(float c) {
  VorskLib** list = g_ArmsModel->meshes;
  const int current = g_SleeveAnimCurrent;
  const size_t rows = g_SleeveAnimModels.size();
  const float currentTime = current >= 0 && (size_t)current < rows ? g_SleeveAnimTimes[current] : 0.0f;
  for (int k = 0; k < kVorskMaxMeshes && list[k]; ++k) list[k]->ResetInterpolation();
  bool blended = false;
  for (int k = 0; k < kVorskMaxMeshes && list[k]; ++k) {
    const char* name = MeshName(list[k]);
    for (size_t j = 0; j < rows; ++j) {
      if (!(g_SleeveAnimWeights[j] > 0.0001f) || (int)j == current) continue;
      VorskCharacter* row = g_SleeveAnimModels[j];
      const int m = FindMesh(row, name);
      if (m < 0) continue;
      row->meshes[m]->set_time_Interpolation(g_SleeveAnimTimes[j], &row->meshes[m], &list[k], 1.0f);
      list[k]->set_time(currentTime, &list[k], 1.0f - c, 0);
      blended = true;
    }
  }
  if (blended) return;
  for (int k = 0; k < kVorskMaxMeshes && list[k]; ++k) list[k]->set_time(currentTime, &list[k], -1.0f, 0);
}

// One log line per kind of oversized arms data the frame skips (after the checks stopped).
void LogOnce(bool* said, const char* format, const char* name) {
  if (*said) return;
  *said = true;
  LogDebug(format, name);
}

// Draws mesh k of the drawn scene from its ten buffer slots, after the size checks.
void DrawArmMesh(int k, bool tick) {
  VorskLib* mesh = g_ArmsModel->meshes[k];
  const char* name = MeshName(mesh);
  if (!name[0]) return;
  const int surfaces = mesh->SurfaceCount();
  if (g_ArmsMeshChecks < kMeshChecks) {
    if (k > RenderClass::kFirstPersonMeshes - 1) FatalExit("ERROR", "Weapon has more than 10 surfaces!");
    for (int s = 0; s < surfaces; ++s) {
      const MeshSurface* surface = mesh->surfaces[s];
      if (surface && surface->triangleCount >= kMaxSurfaceTriangles) {
        char text[320];
        std::snprintf(text, sizeof text, "Weapon surface %s has more than %d poly!", surface->name,
                      kMaxSurfaceTriangles);
        FatalExit("ERROR", text);
      }
    }
    ++g_ArmsMeshChecks;
  }
  if (strcasecmp(name, "Attachment_Left.lwo") == 0 || strcasecmp(name, "Attachment_Right.lwo") == 0) return;
  // The slot block holds ten meshes of ten surfaces: whatever lies beyond is not drawn.
  static bool saidMeshes = false, saidSurfaces = false;
  if (k >= RenderClass::kFirstPersonMeshes) {
    LogOnce(&saidMeshes, "The arms have more than 10 meshes: %s and the ones after it are not drawn\n", name);
    return;
  }
  MeshSurface* list[RenderClass::kFirstPersonSurfaces + 1] = {};
  MeshSurface** drawn = mesh->surfaces.data();
  if (surfaces > RenderClass::kFirstPersonSurfaces) {
    LogOnce(&saidSurfaces, "Arms mesh %s has more than 10 surfaces: the ones after the tenth are not drawn\n", name);
    std::copy(drawn, drawn + RenderClass::kFirstPersonSurfaces, list);
    drawn = list;
  }
  RenderClass* render = g_Render;
  if (!render) return;
  RenderPropsRequest request{};
  request.surfaces = drawn;
  request.eye[1] = -(1.0f - g_Viewer.m_LifeFactor) * 10.0f;
  request.scale[0] = request.scale[1] = request.scale[2] = 1.0f;
  request.mode = 1;
  request.bump = 0;
  request.room = nullptr;
  request.ids[0] = g_RedAmbient, request.ids[1] = g_GreenAmbient, request.ids[2] = g_BlueAmbient;
  request.passFlag = 1;
  request.bufferSlots = render->m_FirstPersonBuffers[k];
  request.flagByte = tick ? 1 : 0;
  g_ArmsRenderProps(request);
}

// ---- Finger effects ----

struct FingerSet {
  int state;
  const char* file;
  float limit;
  int first;     // slot index in g_FingerEffects
  bool right;    // the right hand's 15 bones
  bool left;     // the left hand's 15 bones (after the right hand's)
};
constexpr FingerSet kLeftMax = {3, "Sleeve_leftMax.psys", 100.0f, kFingerLeftMax, false, true};
constexpr FingerSet kLeftRelease = {4, "Sleeve_leftMax.psys", 0.3f, kFingerLeftRelease, false, true};
constexpr FingerSet kRightMax = {6, "Sleeve_rightMax.psys", 100.0f, kFingerRightMax, true, false};
constexpr FingerSet kRightRelease = {7, "Sleeve_rightMax.psys", 0.4f, kFingerRightRelease, true, false};
constexpr FingerSet kGoHold = {9, "Sleeve_GOMax.psys", 100.0f, kFingerGoHold, true, true};
constexpr FingerSet kGoRelease = {10, "Sleeve_GOMax.psys", 0.4f, kFingerGoRelease, true, true};

void RunSet(const FingerSet& set, VorskCharacter* model) {
  int slot = set.first;
  if (set.right)
    for (const char* bone : kRightBones)
      UpdateFingerEffect(set.state, model, &g_FingerEffects[slot++], set.limit, set.file, bone, kRightMesh);
  if (set.left)
    for (const char* bone : kLeftBones)
      UpdateFingerEffect(set.state, model, &g_FingerEffects[slot++], set.limit, set.file, bone, kLeftMesh);
}

bool HeldByWeaponManager(const ParticleSystemInstance* instance) {
  const auto& live = g_WeaponParticleSystems.m_Live;
  return std::find(live.begin(), live.end(), instance) != live.end();
}

}  // namespace

// Slots whose instance the first-person manager no longer holds (a finished effect it
// deleted) read as empty. Run over all slots before any effect is spawned, so that a new
// instance at a freed one's address is never taken for the old one.
void ForgetFinishedFingerEffects() {
  for (ParticleSystemInstance*& slot : g_FingerEffects)
    if (slot && !HeldByWeaponManager(slot)) slot = nullptr;
}

void MarkFirstPersonEffect(ParticleSystemInstance* instance, bool on) {
  if (!instance) return;
  if (!on) {
    instance->m_FirstPerson = false;
    return;
  }
  // Marked once: a system met again (a child reached twice) keeps its sizes.
  if (instance->m_FirstPerson) return;
  instance->m_FirstPerson = true;
  ParticleSystemDescriptor& d = instance->m_Desc;
  const float s = g_WorldScale;
  for (int a = 0; a < 3; ++a) {
    d.m_MinPos[a] /= s;
    d.m_MaxPos[a] /= s;
    d.m_MinSpeed[a] /= s;
    d.m_MaxSpeed[a] /= s;
  }
  d.m_StartSizeMin /= s;
  d.m_StartSizeMax /= s;
  d.m_StopSizeMin /= s;
  d.m_StopSizeMax /= s;
  for (ParticleSystemInstance* child : instance->m_Children) MarkFirstPersonEffect(child, true);
}

void UpdateFingerEffect(int state, VorskCharacter* model, ParticleSystemInstance** slot, float limit, const char* file,
                        const char* bone, const char* meshName) {
  if (!slot) return;
  if (!model) {
    *slot = nullptr;
    return;
  }
  if (*slot && !HeldByWeaponManager(*slot)) *slot = nullptr;
  // The play time of the last row of the state (row 0 when no row has it).
  size_t row = 0;
  for (size_t j = 0; j < g_SleeveAnimStates.size(); ++j)
    if (g_SleeveAnimStates[j] == state) row = j;
  const float t = row < g_SleeveAnimTimes.size() ? g_SleeveAnimTimes[row] : 0.0f;
  if (!(g_SleeveState == state && limit > t)) {
    // Off: the effect runs out (no more emission, no repeat) and the manager removes it.
    if (*slot) (*slot)->SetActive(1);
    *slot = nullptr;
    return;
  }
  if (!*slot) {
    ParticleSystemInstance* instance = g_WeaponParticleSystems.SpawnParticleSystem(file, 0.0f, 0.0f, 0.0f);
    if (!instance) return;
    *slot = instance;
    MarkFirstPersonEffect(instance, true);
  }
  const int m = FindMesh(model, meshName);
  if (m < 0) return;
  float p[3] = {0.0f, 0.0f, 0.0f};
  if (model->meshes[m]->GetBoneTranslation(bone, p) != 0) p[0] = p[1] = p[2] = 0.0f;
  (*slot)->SetPosition(-p[0], p[1], -p[2] - kFingerDepth);
}

void UpdateLeftMaxFingerEffects(VorskCharacter* model) {
  ForgetFinishedFingerEffects();
  RunSet(kLeftMax, model);
}
void UpdateLeftReleaseFingerEffects(VorskCharacter* model) {
  ForgetFinishedFingerEffects();
  RunSet(kLeftRelease, model);
}
void UpdateRightMaxFingerEffects(VorskCharacter* model) {
  ForgetFinishedFingerEffects();
  RunSet(kRightMax, model);
}
void UpdateRightReleaseFingerEffects(VorskCharacter* model) {
  ForgetFinishedFingerEffects();
  RunSet(kRightRelease, model);
}
void UpdateGoHoldFingerEffects(VorskCharacter* model) {
  ForgetFinishedFingerEffects();
  RunSet(kGoHold, model);
}
void UpdateGoReleaseFingerEffects(VorskCharacter* model) {
  ForgetFinishedFingerEffects();
  RunSet(kGoRelease, model);
}

void UpdateSleeveFingerEffects(VorskCharacter* model) {
  ForgetFinishedFingerEffects();
  RunSet(kLeftMax, model);
  RunSet(kLeftRelease, model);
  RunSet(kRightMax, model);
  RunSet(kRightRelease, model);
  UpdateGoHoldFingerEffects(model);
  UpdateGoReleaseFingerEffects(model);
}

void ClearSleeveFingerEffects() {
  // Forgotten, not stopped: the manager is deleting the instances.
  for (ParticleSystemInstance*& slot : g_FingerEffects) slot = nullptr;
}

void WeaponActionRender() {
  // 1. Milliseconds since the last reading, as a 32-bit unsigned difference: the reading
  // starts at 4294967295 on each level load, so the first frame completes every fade.
  const float r = GameTimeMsFloat();
  uint32_t& lastReading = reinterpret_cast<uint32_t&>(g_WeaponObject.lastAnimTick);
  if (lastReading == 0) lastReading = (uint32_t)(int64_t)r;
  const uint32_t elapsed = (uint32_t)(int64_t)((double)r - (double)lastReading);
  if (elapsed != 0) lastReading = (uint32_t)(int64_t)r;

  // 2-3.
  const float dt = (float)elapsed / StepDivisor();
  UpdateSleeveSounds();

  // 4. The refresh tick: posing and buffer refill at most every 30 ms.
  const bool tick = r - (float)g_ArmsTickTime > 30.0f;
  if (tick) g_ArmsTickTime = (int32_t)r;

  // 5. The model editor's weapon: the player's current one, once.
  const int slot = g_Viewer.m_CurrentSlot;
  if (g_EditWeaponModel == -1 && slot >= 0 && slot < (int)(sizeof g_Viewer.m_WeaponType / sizeof(int32_t)))
    g_EditWeaponModel = g_Viewer.m_WeaponType[slot];

  // 6. Without the walk scene there are no arms.
  if (!g_ArmsModel) g_ArmsModel = g_WeaponModels[1].character;
  if (!g_ArmsModel) return;

  // 7.
  const float c = UpdateSleeveAnimation(elapsed, dt);

  // 8. Between ticks the meshes keep their pose.
  if (tick) PoseArms(c);

  // 9-10. The arms draw over the world.
  g_WeaponObject.type = g_EditWeaponModel;
  if (g_Render) g_Render->Clear(0);

  // 11-12.
  if (g_ShowWeapon == 0) return;
  if ((g_Viewer.m_CutsceneMode || g_Viewer.m_ScriptControl) && !g_Viewer.m_LookMode) return;

  // 13-15.
  static ProfileTimer* const timer = CreateProfileTimer("g_TimeWeaponActionRender");
  timer->Start();
  for (int k = 0; k < kVorskMaxMeshes && g_ArmsModel->meshes[k]; ++k) DrawArmMesh(k, tick);
  timer->Stop();

  // 16-17.
  UpdateSleeveFingerEffects(g_ArmsModel);
  RenderParticleSystems(&g_WeaponParticleSystems, 1);
}
