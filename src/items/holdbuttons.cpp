// The glove's buttons: the hold button (a hold of glove use with its HUD bar), the GO button
// (a release fired by the glove, its ready effect running while it is usable) and the broken
// button (sparks that crackle, a silent press). The press itself is the buttons' shared one.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "fx/fx.h"
#include "items/buttonpress.h"
#include "items/items.h"
#include "items/items_local.h"
#include "physics/physics.h"
#include "platform/shader/shader.h"
#include "render/render.h"
#include "render/seendraws.h"
#include "render/shaders.h"
#include "script/script.h"
#include "script/scripttables.h"
#include "shell/log.h"
#include "shell/sound.h"
#include "shell/utils.h"
#include "shell/window.h"
#include "ui/ui.h"
#include "world/objmanager.h"

namespace {

// The HUD bar: menu texture slot 27 through "progressbar_PS", at (412, 95), 200 x 25 layout
// units, green.
constexpr int kHoldBarSlot = 27;
constexpr float kHoldBarX = 412.0f, kHoldBarY = 95.0f, kHoldBarW = 200.0f, kHoldBarH = 25.0f;

// The sparks' crackle: volume 0.7, range 17.
constexpr float kSparkVolume = 0.7f;
constexpr float kSparkRange = 17.0f;

// Blink phase on and every linked item active.
bool GloveUsable(const cItem_class& button) { return button.m_ToggleState == 1 && ButtonLinksActive(button); }

// A trigger item of the list gets its trigger volume switched on; a trigger item without an
// entry of the trigger table (index -1 or past the table) changes nothing.
void ActivateTriggerVolume(cItem_class* item) {
  if (!item || item->m_ItemType != kItemTypeTrigger) return;
  const auto* trigger = dynamic_cast<const cItemTrigger*>(item);
  if (!trigger || trigger->m_TriggerIndex < 0) return;
  SetTriggerActive(trigger->m_TriggerIndex, 1);
}

// The glove's switch of a completed hold or a fired GO button: activation items on,
// deactivation items off, each with its countdown restarted and its trigger volume on.
void GloveSwitchLists(const std::vector<cItem_class*>& activation, const std::vector<cItem_class*>& deactivation) {
  for (cItem_class* item : activation) {
    if (!item) continue;
    item->m_Active = 1;
    item->m_Countdown = item->m_CountdownReload;
    ActivateTriggerVolume(item);
  }
  for (cItem_class* item : deactivation) {
    if (!item) continue;
    item->m_Active = 0;
    item->m_Countdown = item->m_CountdownReload;
    ActivateTriggerVolume(item);
  }
}

// The press of a hold or GO button: a pending hold holds a usable press back; a done button
// refuses silently. An accepted press also switches the activation list's trigger volumes on.
void PressGloveButton(cItem_class& button, std::vector<cItem_class*>& activation,
                      std::vector<cItem_class*>& deactivation, std::vector<cItem_class*>& toggle, uint8_t keepActive,
                      uint8_t& done, float holdRemaining, bool acceptSound) {
  ButtonPressTargets targets;
  targets.activation = &activation;
  targets.deactivation = &deactivation;
  targets.toggle = &toggle;
  targets.keepActive = keepActive;
  targets.latch = &done;
  ButtonPressRules rules;
  rules.acceptSound = acceptSound;
  rules.holdPending = holdRemaining >= 0.0f;
  rules.refusal = done ? ButtonRefusal::Silent : ButtonRefusal::Hold;
  if (PressButton(button, targets, rules) != ButtonPressResult::Accepted) return;
  for (cItem_class* item : activation) ActivateTriggerVolume(item);
}

// A contact presses after 0.25 s without notices, never the player's own body.
template <class Button>
void ContactPress(Button& button, const ContactNotice* contact) {
  button.cItem_class::OnContact(contact);
  if (contact && button.m_SinceContact > 0.25f && contact->m_OtherObject != ItemViewerObject()) button.ApplyState();
  button.m_SinceContact = 0.0f;
}

// The savegame block shared by the hold and GO buttons: the three lists, m_KeepActive,
// m_HoldDone, m_SinceContact, m_HoldRemaining, m_HoldTotal. A read number that is not finite
// refuses the block. False when the stream failed.
template <class Button>
bool TransferGloveButton(Button& b, const char* kind) {
  const bool writing = g_SaveGame.mode == 1;
  std::vector<int32_t> activation, deactivation, toggle;
  if (!TransferItemIdList(b.m_ActivationItems, activation, b.m_Name.c_str(), "activation list")) return false;
  if (!TransferItemIdList(b.m_DeactivationItems, deactivation, b.m_Name.c_str(), "deactivation list")) return false;
  if (!TransferItemIdList(b.m_ToggleItems, toggle, b.m_Name.c_str(), "toggle list")) return false;
  uint8_t keepActive = b.m_KeepActive, done = b.m_HoldDone;
  float since = b.m_SinceContact, remaining = b.m_HoldRemaining, total = b.m_HoldTotal;
  SaveGameTransfer(&keepActive, 1);
  SaveGameTransfer(&done, 1);
  SaveGameTransfer(&since, 4);
  SaveGameTransfer(&remaining, 4);
  SaveGameTransfer(&total, 4);
  if (!SaveGameOk()) return false;
  if (writing) return true;
  const float read[3] = {since, remaining, total};
  if (!SaveGameFloatsWithin(read, 3, -kSaveAnyFloat, kSaveAnyFloat)) {
    LogDebug("Savegame: %s %s holds a value that is not a number", kind, b.m_Name.c_str());
    SaveGameRefuse();
    return false;
  }
  // Hold times are set within an hour; the remaining time counts down from one and stops at
  // most one item frame (1 s) below it.
  if (!SaveGameFloatsWithin(&total, 1, -kHoldLongest, kHoldLongest) ||
      !SaveGameFloatsWithin(&remaining, 1, -kHoldLongest - 1.0f, kHoldLongest)) {
    LogDebug("Savegame: %s %s holds a hold time of %g s (%g s left), beyond an hour", kind, b.m_Name.c_str(),
             (double)total, (double)remaining);
    SaveGameRefuse();
    return false;
  }
  b.m_ActivationIds.insert(b.m_ActivationIds.end(), activation.begin(), activation.end());
  b.m_DeactivationIds.insert(b.m_DeactivationIds.end(), deactivation.begin(), deactivation.end());
  b.m_ToggleIds.insert(b.m_ToggleIds.end(), toggle.begin(), toggle.end());
  b.m_KeepActive = keepActive;
  b.m_HoldDone = done;
  b.m_SinceContact = since;
  b.m_HoldRemaining = remaining;
  b.m_HoldTotal = total;
  return true;
}

template <class Button>
void RelinkGloveButton(Button& b) {
  RelinkItemIds(b.m_ActivationIds, b.m_ActivationItems);
  RelinkItemIds(b.m_DeactivationIds, b.m_DeactivationItems);
  RelinkItemIds(b.m_ToggleIds, b.m_ToggleItems);
}

// The bar of a hold: the pixel shader with its constants, one quad of slot 27, the shader
// off again. Nothing without the slot's texture or the shader.
void DrawHoldBar(float progress, float visibility) {
  if (SeenDrawLeftOut(SeenDraw::kHoldBar)) return;
  const TextureSlot* slot = GetMenuTextureSlot(kHoldBarSlot);
  if (!slot || !slot->texture) return;
  const ShaderEntry* entry = ShaderRegistry::FindEntry("progressbar_PS");
  if (!entry || !entry->pixelShader) return;
  ShaderSetPixelShader(entry->pixelShader);
  if (const ShaderConstantTable* constants = entry->pixelConstants) {
    constants->SetFloat("progress", progress);
    constants->SetFloat("r", 0.0f);
    constants->SetFloat("g", 1.0f);
    constants->SetFloat("b", 0.0f);
    constants->SetFloat("a", visibility);
  }
  // White with alpha = the whole part of 155 v (bytes blue, green, red, alpha).
  const int alpha = std::clamp((int)(visibility * 155.0f), 0, 255);
  const uint32_t colour = (uint32_t)alpha << 24 | 0x00FFFFFFu;
  const float x = kHoldBarX * g_UiScaleX, y = kHoldBarY * g_UiScaleY;
  const int w = (int)(kHoldBarW * g_UiScaleX), h = (int)(kHoldBarH * g_UiScaleX);
  GetRender()->Draw2DQuad(slot, x, y, w, h, false, &colour, 1000.0f);
  ShaderSetPixelShader(nullptr);
  // The quad's y is its lower edge.
  RecordSeenRect(SeenDraw::kHoldBar, x, y - (float)h, (float)w, (float)h, g_ScreenWidthF, g_ScreenHeightF);
}

}  // namespace

// ---- cItemHoldButton ----

cItemHoldButton::~cItemHoldButton() = default;

void cItemHoldButton::SetActive(bool on) { cItem_class::SetActive(on); }

float cItemHoldButton::BarProgress() const {
  if (m_HoldTotal == 0.0f) return 0.0f;
  return 1.0f - m_HoldRemaining / m_HoldTotal;
}

void cItemHoldButton::Use() {
  const bool usable = GloveUsable(*this);
  // A hold that counts down to 0 is complete: it is left just below 0, which every later
  // step reads as complete. A hold time of 0 completes at its first glove frame, even one
  // that counts no time.
  if (usable && m_HoldRemaining >= 0.0f) {
    m_HoldRemaining -= g_ItemFrameTime;
    if (m_HoldRemaining <= 0.0f) m_HoldRemaining = std::min(m_HoldRemaining, -FLT_MIN);
  }
  if (m_KeepActive && m_HoldRemaining < 0.0f) m_HoldDone = 1;
  if (m_HoldDone) m_Active = !m_OnOff;
  if (usable) {
    m_HoldGlow += 2.0f * g_ItemFrameTime;
    if (m_HoldRemaining >= 0.0f) return;  // the hold goes on
    // Complete: the lists switch again in every glove frame while the button stays usable.
    GloveSwitchLists(m_ActivationItems, m_DeactivationItems);
    if (!m_ConfirmPlayed) PlayButtonSound(*this, "Item_ButtonUse4");
    m_ConfirmPlayed = 1;
    cItem_class::Use();
    return;
  }
  if (m_HoldRemaining > 0.0f && m_Active != m_OnOff) {
    m_Active = m_OnOff;
    ApplyState();
  }
}

void cItemHoldButton::ApplyState() {
  PressGloveButton(*this, m_ActivationItems, m_DeactivationItems, m_ToggleItems, m_KeepActive, m_HoldDone,
                   m_HoldRemaining, true);
}

void cItemHoldButton::Update() {
  m_SinceContact += m_FrameTime;
  m_HoldGlow = std::max(0.0f, m_HoldGlow - g_ItemFrameTime);
  // Timed return; a laser holding the button does not stop it.
  if (m_CountdownReload != 0 && m_Countdown <= 0) m_Active = m_OnOff;
  cItem_class::ApplyState();
  cItem_class::Update();
}

void cItemHoldButton::DrawOverlay() {
  const float v = std::min(1.0f, m_HoldGlow);
  if (!(v >= 0.0001f) || m_HoldRemaining < 0.0f) {
    m_HoldGlow = 0.0f;
    return;
  }
  m_HoldGlow = v;
  DrawHoldBar(BarProgress(), v);
}

void cItemHoldButton::OnContact(const ContactNotice* contact) { ContactPress(*this, contact); }

void cItemHoldButton::Serialize() {
  if (!TransferGloveButton(*this, "hold button")) return;
  cItem_class::Serialize();
}

void cItemHoldButton::RelinkItems() {
  RelinkGloveButton(*this);
  cItem_class::RelinkItems();
}

// ---- cItemGOButton ----

cItemGOButton::~cItemGOButton() = default;

void cItemGOButton::SetActive(bool on) { cItem_class::SetActive(on); }

void cItemGOButton::DrawOverlay() {}

void cItemGOButton::Use() {
  const bool usable = GloveUsable(*this);
  m_HoldRemaining = usable ? -1.0f : 1.0f;
  if (m_KeepActive && m_HoldRemaining < 0.0f) m_HoldDone = 1;
  if (m_HoldDone) m_Active = !m_OnOff;
  if (!usable || !m_Active) {
    if (!usable && m_Active != m_OnOff) {
      m_Active = m_OnOff;
      ApplyState();
    }
    return;
  }
  // Fire, in every glove frame while usable and active; the toggle list is never switched
  // from the glove, and no sound plays.
  m_HoldGlow += 2.0f * g_ItemFrameTime;
  GloveSwitchLists(m_ActivationItems, m_DeactivationItems);
  cItem_class::Use();
}

void cItemGOButton::ApplyState() {
  PressGloveButton(*this, m_ActivationItems, m_DeactivationItems, m_ToggleItems, m_KeepActive, m_HoldDone,
                   m_HoldRemaining, false);
}

void cItemGOButton::Update() {
  m_SinceContact += m_FrameTime;
  m_HoldGlow = std::max(0.0f, m_HoldGlow - g_ItemFrameTime);
  const bool usable = GloveUsable(*this);
  // The object's effects run only while the button is usable (a ready glow).
  if (m_Object) {
    for (ParticleSystemInstance* system : m_Object->AttachedPsys)
      if (system) system->SetSuspended(usable ? 0 : 1);
  }
  if (m_CountdownReload != 0 && m_Countdown <= 0) m_Active = m_OnOff;
  cItem_class::ApplyState();
  cItem_class::Update();
}

void cItemGOButton::OnContact(const ContactNotice* contact) { ContactPress(*this, contact); }

void cItemGOButton::Serialize() {
  if (!TransferGloveButton(*this, "GO button")) return;
  cItem_class::Serialize();
}

void cItemGOButton::RelinkItems() {
  RelinkGloveButton(*this);
  cItem_class::RelinkItems();
}

// ---- cItemButtonBroken ----

cItemButtonBroken::~cItemButtonBroken() = default;

void cItemButtonBroken::Update() {
  m_SinceContact += m_FrameTime;
  if (m_Object) {
    for (int i = 0; i < 10; ++i) {
      const ParticleSystemInstance* system = m_Object->AttachedPsys[i];
      if (!system) continue;
      if (system->m_LiveCount == 0) {
        m_SparkSounding[i] = 0;
      } else if (!m_SparkSounding[i]) {
        // The first particles of a burst: one crackle.
        const char* sample = RandomUnit() < 0.5f ? "electricity1" : "electricity10";
        if (g_SoundManager) {
          float p[3];
          GetPosition(p);
          g_SoundManager->PlaySound(sample, 0, 4, kSparkVolume, -p[0], -p[1], -p[2], kSparkRange);
        }
        m_SparkSounding[i] = 1;
      }
    }
  }
  cItem_class::Update();
}

void cItemButtonBroken::ApplyState() {
  ButtonPressTargets targets;
  targets.activation = &m_ActivationItems;
  targets.deactivation = &m_DeactivationItems;
  targets.toggle = &m_ToggleItems;
  targets.keepActive = m_KeepActive;
  targets.latch = &m_Latched;
  ButtonPressRules rules;
  rules.blinkAndWater = false;
  rules.acceptSound = false;
  rules.refusal = ButtonRefusal::Silent;
  PressButton(*this, targets, rules);
}

void cItemButtonBroken::OnContact(const ContactNotice*) {}

void cItemButtonBroken::Serialize() { cItem_class::Serialize(); }

void cItemButtonBroken::RelinkItems() { cItem_class::RelinkItems(); }
