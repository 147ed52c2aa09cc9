// The per-frame network update and the weapon sound of a remote player.
#include <cmath>

#include "net/net.h"
#include "net/netexchange.h"
#include "player/player.h"
#include "player/weapons.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "world/lwoimport.h"
#include "world/objmanager.h"

void NetRestartPitchFader(ObjectRecord* object, float viewPitch, uint64_t nowMs) {
  ValueFader& fader = object->faders[3];
  fader.start = fader.current;
  fader.target = -viewPitch;
  fader.speed = 1000.0f;
  fader.lastUpdateMs = nowMs;
  fader.UpdateAt(nowMs);
}

void NetRestartPitchFader(ObjectRecord* object, float viewPitch) {
  NetRestartPitchFader(object, viewPitch, GameTimeMs());
}

namespace {
// The shared game time of the running network update; a clock read costs as much as the
// handling of a small message.
bool s_InUpdate = false;
bool s_UpdateTimeRead = false;
uint64_t s_UpdateTimeMs = 0;
}  // namespace

uint64_t NetFrameTimeMs() {
  if (!s_InUpdate) return GameTimeMs();
  if (!s_UpdateTimeRead) {
    s_UpdateTimeMs = GameTimeMs();
    s_UpdateTimeRead = true;
  }
  return s_UpdateTimeMs;
}

void NetUpdate() {
  s_InUpdate = true;
  s_UpdateTimeRead = false;
  if (g_NetMode == 1)
    NetServerHandleMessages();
  else if (g_NetMode == 2)
    NetClientHandleMessages();
  NetFlushLogGates();
  s_InUpdate = false;
}

void NetPlayRemoteWeaponSound(int uniqueId) {
  if (uniqueId == g_Viewer.m_NetId) return;
  const int slot = g_ObjManager.IndexOfId(uniqueId);
  if (slot < 0) return;
  const ObjectRecord* object = g_ObjManager.Record(slot);
  const ActorRecord* a = object->view;
  if (!a || a->m_FireState != 1) return;
  // A remote actor's current-slot field holds the weapon type it was sent.
  const int type = a->m_CurrentSlot;
  if (type < 0 || type >= kWeaponTypes || type == 4) return;
  const WeaponRecord& row = WeaponTable[type];
  if (!row.m_SoundName || !g_SoundManager) return;
  float y = a->m_Position[1];
  if (!a->m_CutsceneMode)
    y += (a->m_ViewHeight + a->m_BobOffset - std::sin(a->m_LandPhase) * a->m_LandDepth) * a->m_LifeFactor;
  g_SoundManager->PlaySound(row.m_SoundName, 0, 4, 1.0f, -a->m_Position[0], -y, -a->m_Position[2],
                            row.m_Sound[1] * g_WorldScale);
}
