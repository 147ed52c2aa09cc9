// A running particle system: set-up from its description, the emission cycle's start, the
// calls that move, trigger and suspend it, its savegame block and its end.
#include <cmath>
#include <cstring>
#include <new>

#include "fx/fx.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/sound.h"
#include "shell/utils.h"

namespace {

void* DefaultArrayAlloc(size_t bytes) { return ::operator new[](bytes, std::nothrow); }

void FreeArray(void* p) { ::operator delete[](p); }

}  // namespace

void* (*g_ParticleArrayAlloc)(size_t bytes) = DefaultArrayAlloc;

bool ParticleSystemRunning(const ParticleSystemInstance* s) {
  return s->m_EmitTimer > 0.0f || s->m_EmitTimer < -9.0f || s->m_RepeatWait > 0.0000001f;
}

bool ParticleSystemDead(const ParticleSystemInstance* s) { return !ParticleSystemRunning(s) && s->m_LiveCount == 0; }

ParticleSystemInstance::~ParticleSystemInstance() {
  if (g_SoundManager) g_SoundManager->ForgetOwner(&m_SoundOwner);
  StopLoopingSound();
  // Each child leaves the list before it goes, so that the effect removal's walk of the
  // live systems never meets one half destroyed.
  while (!m_Children.empty()) {
    ParticleSystemInstance* child = m_Children.back();
    m_Children.pop_back();
    delete child;
  }
  Release();
}

void ParticleSystemInstance::StopLoopingSound() {
  if (m_Sound == -1 || !m_LoopingSound) return;
  StopOwnedSound(&m_Sound, &m_LoopSoundOwner);
  m_LoopingSound = false;
}

void ParticleSystemInstance::Release() {
  if (cFx_class* effect = m_Effect) {
    m_Effect = nullptr;
    GetFxManager()->RemoveEffect(effect);
  }
  m_Desc.m_Texture = nullptr;
  m_LiveCount = 0;
  m_EmitBudget = 0.0f;
  FreeArray(m_Vertices);
  FreeArray(m_Motion);
  m_Vertices = nullptr;
  m_Motion = nullptr;
}

bool ParticleSystemInstance::InitFromDescriptor(const ParticleSystemDescriptor& descriptor) {
  m_Desc = descriptor;
  // A burst without repeat is a one-shot: it starts triggered.
  if (m_Desc.m_Duration > 0.0f && m_Desc.m_RepeatMax < 0.0001f && m_Desc.m_RepeatMin < 0.0001f) {
    if (m_EmitTimer < -9.0f) m_EmitTimer = 0.1f;
    m_RepeatWait = 0.0f;
    m_Desc.m_RepeatMin = m_Desc.m_RepeatMax = 0.0f;
    m_Triggered = true;
    for (ParticleSystemInstance* child : m_Children) child->SetActive(1);
  }
  SpawnParticleSystemAttachments(this);
  Restart();
  if (!m_Triggered) m_Dormant = true;
  return m_Triggered;
}

bool ParticleSystemInstance::Create() {
  FreeArray(m_Vertices);
  FreeArray(m_Motion);
  m_Vertices = nullptr;
  m_Motion = nullptr;
  // A description loaded from a file is already inside these bounds; one built by hand may not be.
  int32_t capacity = m_Desc.m_MaxParticles;
  if (capacity < 0) capacity = 0;
  if (capacity > kMaxParticlesLimit) capacity = kMaxParticlesLimit;
  m_Desc.m_MaxParticles = capacity;
  const size_t entries = (size_t)capacity + 2;
  m_Vertices = static_cast<ParticleVertex*>(g_ParticleArrayAlloc(entries * sizeof(ParticleVertex)));
  m_Motion = m_Vertices ? static_cast<ParticleMotion*>(g_ParticleArrayAlloc(entries * sizeof(ParticleMotion))) : nullptr;
  if (!m_Vertices || !m_Motion) {
    Release();
    snprintf(m_ErrorText, sizeof m_ErrorText, "Out of Memory!");
    LogDebug("psys : %s: Out of Memory!", m_Name.c_str());
    return false;
  }
  m_EmitBudget = 0.0f;
  m_LiveCount = 0;
  m_LastTick = (uint32_t)GameTimeMs();
  m_ViewDistance = 0.0f;
  m_LastDamageTick = 0;
  m_Sound = -1;
  // Looked up again for every instance: a slot freed by a level change is never used.
  m_Desc.LoadTexture();
  return true;
}

void ParticleSystemInstance::Restart() {
  m_LiveCount = 0;
  m_EmitBudget = 0.0f;
  m_RepeatWait = 0.0f;
  // A repeating system waits once before its first burst.
  if (std::fabs(m_Desc.m_RepeatMin - m_Desc.m_RepeatMax) > 0.001f)
    m_RepeatWait = RandomRange(m_Desc.m_RepeatMin, m_Desc.m_RepeatMax);
  m_EmitTimer = m_Desc.m_Duration > 0.0001f ? m_Desc.m_Duration : -10.0f;
  m_Health = m_Desc.m_Health;
  m_ReviveAfter = m_Desc.m_ReviveAfterSecs;
  m_DamageDone = false;
  for (ParticleSystemInstance* child : m_Children) child->Restart();
}

void ParticleSystemInstance::SetPosition(float x, float y, float z) {
  m_Position[0] = x;
  m_Position[1] = y;
  m_Position[2] = z;
  if (m_Effect) {
    m_Effect->position[0] = x;
    m_Effect->position[1] = -y;
    m_Effect->position[2] = z;
  }
  for (ParticleSystemInstance* child : m_Children) child->SetPosition(x, y, z);
}

void ParticleSystemInstance::SetPositionV(const float point[3]) { SetPosition(point[0], point[1], point[2]); }

void ParticleSystemInstance::SetActive(uint8_t flag) {
  if (flag == 1 && m_EmitTimer < -9.0f) m_EmitTimer = 0.1f;
  m_RepeatWait = 0.0f;
  m_Desc.m_RepeatMin = m_Desc.m_RepeatMax = 0.0f;
  m_Triggered = flag != 0;
  for (ParticleSystemInstance* child : m_Children) child->SetActive(flag);
}

void ParticleSystemInstance::SetSuspended(uint8_t flag) {
  m_Suspended = flag != 0;
  for (ParticleSystemInstance* child : m_Children) child->m_Suspended = flag != 0;
}

void ParticleSystemInstance::TransferState() {
  const bool writing = g_SaveGame.mode == 1;
  int32_t saveId = m_SaveId;
  float position[3] = {m_Position[0], m_Position[1], m_Position[2]};
  float repeat[2] = {m_Desc.m_RepeatMin, m_Desc.m_RepeatMax};
  uint8_t looping = m_LoopingSound ? 1 : 0, suspended = m_Suspended ? 1 : 0;
  int32_t countdown = m_RemoveCountdown;
  float age = m_Age, revive = m_ReviveAfter, health = m_Health, timer = m_EmitTimer, wait = m_RepeatWait;
  uint8_t damageDone = m_DamageDone ? 1 : 0, triggered = m_Triggered ? 1 : 0;

  // What play gives: a place in the world (or just past its edge, on a prop thrown out), the
  // description's repeat times (0 to an hour), a revival within an hour, a health that damage
  // took below 0 no further than any actor's; an emission timer of at most an hour (a file's
  // duration, a prop effect's time) that falls from there without end (an endless system's
  // from -10), a repeat wait drawn within the repeat times, a removal countdown of 0..5; the
  // age a finite number.
  constexpr float kReach = 6000.0f, kHour = 3600.0f, kMostHealth = 1.0e6f, kAny = kSaveAnyFloat;
  const std::string what = "particle system " + m_Name;
  const char* w = what.c_str();
  SaveGameTransfer(&saveId, 4);
  SaveGameTransferFloats(position, 3, -kReach, kReach, w);
  SaveGameTransferFloats(repeat, 2, 0.0f, kHour, w);
  SaveGameTransfer(&looping, 1);
  SaveGameTransfer(&suspended, 1);
  // Written within what the reader takes (the running system keeps its own).
  if (writing) countdown = countdown < 0 ? 0 : countdown > kRemoveCountdownStart ? kRemoveCountdownStart : countdown;
  SaveGameTransfer(&countdown, 4);
  if (!writing && !g_SaveGame.failed && !g_SaveGame.trusted && (countdown < 0 || countdown > kRemoveCountdownStart))
    SaveGameRefuse("Savegame: %s holds a removal countdown of %d, outside 0 to %d", w, (int)countdown,
                   (int)kRemoveCountdownStart);
  SaveGameTransferFloats(&age, 1, -kAny, kAny, w);
  SaveGameTransferFloats(&revive, 1, -kHour, kHour, w);
  SaveGameTransferFloats(&health, 1, -kMostHealth, kMostHealth, w);
  SaveGameTransferFloats(&timer, 1, -kAny, kHour, w);
  SaveGameTransferFloats(&wait, 1, -kAny, kHour, w);
  SaveGameTransfer(&damageDone, 1);
  SaveGameTransfer(&triggered, 1);
  if (!writing) {
    if (g_SaveGame.failed) return;  // cut short or refused: nothing taken
    m_SaveId = saveId;
    m_Desc.m_RepeatMin = repeat[0];
    m_Desc.m_RepeatMax = repeat[1];
    // The flag is written but not taken back: no sound is saved, so there is no loop to own;
    // the next update starts the system's sound again.
    (void)looping;
    m_Suspended = suspended != 0;
    m_RemoveCountdown = countdown;
    m_Age = age;
    m_ReviveAfter = revive;
    m_Health = health;
    m_EmitTimer = timer;
    m_RepeatWait = wait;
    m_DamageDone = damageDone != 0;
    m_Triggered = triggered != 0;
  }
  // The effect at (x, -y, z) and every child at the position, in either direction.
  SetPositionV(position);
}
