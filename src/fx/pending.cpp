// Routines whose real bodies come with later parts of the engine. Each does the least its
// callers need; it is removed from here when its real body lands.
#include "fx/fx.h"
#include "fx/watereffects.h"  // TEMPORARY WATER WIRING (see below)

// No description starts children or props yet.
void SpawnParticleSystemAttachments(ParticleSystemInstance* instance) {
  // ---- TEMPORARY WATER WIRING: only the water effect names start their effect here, until
  // the attachments' own effect dispatch calls MakeWaterEffect. Drop this block then. ----
  if (!instance || instance->m_Effect) return;
  const float* p = instance->m_Position;
  if (cFx_class* effect = MakeWaterEffect(instance->m_Desc.m_FxName.c_str(), p[0], -p[1], p[2])) {
    if (GetFxManager()->AddEffect(effect)) instance->m_Effect = effect;
  }
  // ---- end of the temporary water wiring ----
}
