// Key cards, fuses and fuse boxes. Cards and fuses are collected with the use key: they vanish
// from the world (their object and body stay) and stand as icons in a row at the HUD's top
// left. A fuse box linked to fuses by the level script takes the first collected one and
// latches on; the items it waits for switch doors through their own links.
#include <cstdint>
#include <string>

#include "fx/fx.h"
#include "items/items.h"
#include "items/items_local.h"
#include "physics/physics.h"
#include "render/render.h"
#include "render/texturemanager.h"
#include "script/script.h"
#include "shell/log.h"
#include "shell/sound.h"
#include "shell/texttable.h"
#include "ui/ui.h"
#include "world/objmanager.h"

namespace {

// Menu texture slots of the icons.
constexpr int kKeyCardIconSlot = 28;  // "ICON_Keycard"
constexpr int kFuseIconSlot = 29;     // "ICON_Fuse"
// Text ids of the fuse box's refusal: "Fuse" and " required!".
constexpr int kTextFuse = 114;
constexpr int kTextRequired = 0;
constexpr uint32_t kIconColour = (223u << 24) | 0x00FFFFFFu;  // white, alpha 223

// Collecting: the item is marked collected, the object's particle systems are asked to finish
// and let go, and the prop switches to the collected state's model.
void Collect(cItem_class& item) {
  item.m_Active = 1;
  if (ObjectRecord* object = item.m_Object) {
    for (ParticleSystemInstance*& slot : object->AttachedPsys) {
      if (!slot) continue;
      // Triggered, and its burst (whatever it held) cut to a last 0.1 s.
      slot->SetActive(1);
      slot->m_EmitTimer = 0.1f;
      slot = nullptr;
    }
    GetPhysics()->TouchObject(object);
  }
  item.cItem_class::ApplyState();
}

// The icon of a collected item at g_ItemOverlayX, then the next icon's x. A slot without a
// texture is not drawn (the row keeps its spacing).
void DrawIcon(int slotIndex) {
  const TextureSlot* slot = GetMenuTextureSlot(slotIndex);
  if (!slot) return;
  const float w = (float)slot->width, h = (float)slot->height;
  if (slot->texture) {
    if (RenderClass* render = GetRender())
      render->Draw2DQuad(slot, g_ItemOverlayX, (h + 2.0f) * g_UiScaleY, (int)(w * g_UiScaleX), (int)(h * g_UiScaleY),
                         true, &kIconColour, 1000.0f);
  }
  g_ItemOverlayX += (w + 3.0f) * g_UiScaleX;
}

void PlayAtItem(cItem_class& item, const char* sample) {
  if (!g_SoundManager) return;
  float p[3];
  item.GetPosition(p);
  g_SoundManager->PlaySound(sample, 0, 4, 1.0f, -p[0], -p[1], -p[2], 44.0f);
}

}  // namespace

// ---- Key card and fuse ----

void cItemKeyCard::ApplyState() { Collect(*this); }
bool cItemKeyCard::IsPresent() { return !m_Active; }
void cItemKeyCard::DrawOverlay() {
  if (m_Active) DrawIcon(kKeyCardIconSlot);
}

void cItemFuse::ApplyState() { Collect(*this); }
bool cItemFuse::IsPresent() { return !m_Active; }
void cItemFuse::DrawOverlay() {
  if (m_Active) DrawIcon(kFuseIconSlot);
}

// ---- Fuse box ----

void cItemFuseBox::ApplyState() {
  bool changes = true;
  if (!m_LinkedItems.empty()) {
    cItem_class* found = nullptr;
    for (cItem_class* link : m_LinkedItems)
      if (link && link->m_Active) {
        found = link;
        break;
      }
    if (found) {
      PlayAtItem(*this, "Item_FuseUse");
      m_KeepActive = 1;
      // The inserted item leaves the world with its object; every link goes with it.
      if (found->m_Object) found->m_Object->removeFlag = 1;
      m_LinkedItems.clear();
    } else {
      PlayAtItem(*this, "electricity10");
      const std::string text = std::string(GetText(kTextFuse)) + " " + GetText(kTextRequired);
      AddInfoText(5000, text.c_str(), 5.0f, 73.0f, 3);
      changes = false;
    }
  }
  if (changes) {
    if (m_KeepActive) m_Latched = 1;
    m_Active = (!m_Active || m_Latched) ? 1 : 0;
  }
  cItem_class::ApplyState();
}

bool cItemFuseBox::IsPresent() { return true; }

void cItemFuseBox::DrawOverlay() {}

void cItemFuseBox::Serialize() {
  SaveGameTransfer(&m_KeepActive, 1);
  SaveGameTransfer(&m_Latched, 1);
  if (!SaveGameOk()) return;
  cItem_class::Serialize();
}
