// The player status display: dead notice, hit indicator, crosshair with its overlays and
// the glove's charge ring, breath and gas-bottle bars, the low-health pulse.
#include "ui/playerinfo.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "physics/physics.h"
#include "platform/shader/shader.h"
#include "player/player.h"
#include "render/render.h"
#include "render/seendraws.h"
#include "render/shaders.h"
#include "render/texturemanager.h"
#include "script/proptypes.h"
#include "shell/gameclock.h"
#include "shell/settings.h"
#include "shell/texttable.h"
#include "shell/window.h"
#include "ui/text.h"
#include "ui/ui.h"
#include "world/geometry.h"
#include "world/objmanager.h"

AimDisplayState g_AimDisplay = {{0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 1.0f, GameTimeMs()};

namespace {

constexpr int kSlotCrosshair = 18;
constexpr int kSlotFirstOverlay = 19;  // CARRY; PULL, PUSH, THROW and USE follow
constexpr int kSlotEnergyRing = 24;
constexpr int kSlotHitIndicator = 25;
constexpr int kSlotHealthPulse = 26;
constexpr int kSlotProgressBar = 27;
constexpr int kTextDead = 41;
constexpr float kAimReach = 10.0f;       // USE and CARRY only within this distance
constexpr float kAimFarReach = 55.0f;    // PUSH and PULL within this one
constexpr float kCarryMassLimit = 1001.0f;
constexpr float kPulseBelow = 0.75f;     // the health fraction under which the screen pulses
const char kGasBottleProp[] = "DYN_GasBottleRed_DEST";

// A menu slot with a texture; null for an empty slot (drawing it would whiten the screen).
const TextureSlot* HudSlot(int index) {
  const TextureSlot* slot = GetMenuTextureSlot(index);
  return slot && slot->texture ? slot : nullptr;
}

// The quad colour word: white with that alpha (bytes blue, green, red, alpha in memory).
uint32_t WhiteAlpha(int alpha) { return (uint32_t)std::clamp(alpha, 0, 255) << 24 | 0x00FFFFFFu; }

cItemViewerCapsule* PlayerBody() { return g_Physics ? g_Physics->m_ViewerCapsule : nullptr; }

// Binds the pixel shader of a registry entry behind the fixed-function vertex program; null
// when it is not registered (FindShader logs the name once).
const ShaderEntry* BindBarShader(const char* name) {
  const ShaderEntry* entry = ShaderRegistry::FindEntry(name);
  if (!entry || !entry->pixelShader) return nullptr;
  ShaderSetPixelShader(entry->pixelShader);
  return entry;
}

void SetShaderFloat(const ShaderEntry* entry, const char* name, float value) {
  if (entry->pixelConstants) entry->pixelConstants->SetFloat(name, value);
}

// The progress bar of slot 27 through "progressbar_PS" at layout (x, bottom edge y), w x h
// layout units (the height scaled with g_UiScaleX, as the width); it is the draw seen.
void DrawProgressBar(SeenDraw seen, float progress, float r, float g, float b, float a, float x, float y, float w,
                     float h, int alpha) {
  if (SeenDrawLeftOut(seen)) return;
  const TextureSlot* slot = HudSlot(kSlotProgressBar);
  if (!slot) return;
  const ShaderEntry* entry = BindBarShader("progressbar_PS");
  if (!entry) return;
  SetShaderFloat(entry, "progress", progress);
  SetShaderFloat(entry, "r", r);
  SetShaderFloat(entry, "g", g);
  SetShaderFloat(entry, "b", b);
  SetShaderFloat(entry, "a", a);
  const uint32_t colour = WhiteAlpha(alpha);
  const float sx = x * g_UiScaleX, sy = y * g_UiScaleY;
  const int sw = (int)(w * g_UiScaleX), sh = (int)(h * g_UiScaleX);
  GetRender()->Draw2DQuad(slot, sx, sy, sw, sh, false, &colour, 1000.0f);
  ShaderSetPixelShader(nullptr);
  // The quad's y is its lower edge.
  RecordSeenRect(seen, sx, sy - (float)sh, (float)sw, (float)sh, g_ScreenWidthF, g_ScreenHeightF);
}

// The direction of the last hit turned into the view: minus its heading after the body's
// heading and the blast shake are added.
float HitIndicatorAngle(ActorRecord& v) {
  Point3 d = {v.m_HitDirection[0], v.m_HitDirection[1], v.m_HitDirection[2]};
  float length = VectorLength(d);
  if (length < 0.00001f) length = 1e13f;
  d = {d.x / length, d.y / length, d.z / length};
  v.m_HitDirection[0] = d.x;
  v.m_HitDirection[1] = d.y;
  v.m_HitDirection[2] = d.z;
  const float k = v.m_ShakeIntensity;
  RotateVectorY(d, 15.0f * k * k * v.m_ShakeOffset[1] + v.m_BodyAngles[1], &d);
  float angles[3];
  DirectionToAngles(d, angles);
  return -angles[1];
}

void DrawHitIndicator(ActorRecord& v, uint64_t now) {
  const TextureSlot* slot = HudSlot(kSlotHitIndicator);
  const float angle = HitIndicatorAngle(v);
  if (!slot) return;
  const int alpha = (int)(v.m_HitIndicator * 255.0f * std::fabs(std::sin((float)now / 500.0f)));
  const uint32_t colour = WhiteAlpha(alpha);
  GetRender()->Draw2DQuad(slot, (512.0f - (float)slot->width / 2.0f) * g_UiScaleX, 384.0f * g_UiScaleY,
                          (int)((float)slot->width * g_UiScaleX), (int)((float)slot->height * g_UiScaleY), false,
                          &colour, angle);
}

void DrawHealthPulse(const ActorRecord& v, uint64_t now) {
  const float h = std::max(v.m_Health / kPlayerFullHealth, 0.0f);
  if (!(h < kPulseBelow)) return;
  const TextureSlot* slot = HudSlot(kSlotHealthPulse);
  if (!slot) return;
  const float s = std::sqrt(1.0f - h / kPulseBelow);
  const float level = std::clamp(0.25f * std::fabs(std::sin((float)now / 250.0f)) + (kPulseBelow - h), 0.0f, 1.0f);
  if (SeenDrawLeftOut(SeenDraw::kHealthPulse)) return;
  const uint32_t colour = WhiteAlpha((int)(155.0f * level * s));
  const int high = (int)(768.0f * g_UiScaleY);
  GetRender()->Draw2DQuad(slot, 0.0f, g_ScreenHeightF, (int)g_ScreenWidthF, high, true, &colour, 1000.0f);
  // The quad's y is its lower edge.
  RecordSeenRect(SeenDraw::kHealthPulse, 0.0f, g_ScreenHeightF - (float)high, (float)(int)g_ScreenWidthF,
                 (float)high, g_ScreenWidthF, g_ScreenHeightF);
}

// The level changes of one aim update: +1 rises, -1 falls.
void ChooseRisingLevels(int rise[kAimOverlays]) {
  std::fill(rise, rise + kAimOverlays, -1);
  const ActorRecord& v = g_Viewer;
  cItemViewerCapsule* body = PlayerBody();
  cItemSleeve* glove = body ? body->m_Sleeve : nullptr;
  if (v.m_WaterState == 2 || (glove && glove->m_Releasing)) return;
  if (v.m_HeldObject) {
    rise[kAimThrow] = 1;
    return;
  }
  ObjectRecord* target = body ? body->m_AimResult.m_HitObject : nullptr;
  const float distance = body ? body->m_AimResult.m_Distance : 1e10f;
  const bool movable = target && glove && glove->CanTarget(target);
  if (target && distance < kAimReach) {
    if (target->item && movable)
      rise[kAimUse] = 1;
    else if (target->HasBody != 0 && target->m_Mass < kCarryMassLimit)
      rise[kAimCarry] = 1;
    else
      rise[kAimPush] = rise[kAimPull] = 1;
  } else if (distance < kAimFarReach) {
    if (movable) target->glowSwitch = 1.0f;
    rise[kAimPush] = rise[kAimPull] = 1;
  }
}

}  // namespace

void DrawAimEnergyBar() {
  const TextureSlot* slot = HudSlot(kSlotEnergyRing);
  if (!slot) return;
  const ShaderEntry* entry = BindBarShader("aim_energy_PS");
  if (!entry) return;
  cItemViewerCapsule* body = PlayerBody();
  const cItemSleeve* glove = body ? body->m_Sleeve : nullptr;
  SetShaderFloat(entry, "level_r", glove ? glove->m_PushCharge : 0.0f);
  SetShaderFloat(entry, "level_l", glove ? glove->m_PullCharge : 0.0f);
  SetShaderFloat(entry, "level_m", glove ? glove->m_GoCharge : 0.0f);
  // Opaque white: the picture's own alpha (filled by the charge levels) decides what shows.
  const uint32_t white = WhiteAlpha(255);
  const float w = (float)slot->width, h = (float)slot->height;
  GetRender()->Draw2DQuad(slot, (512.0f - w / 2.0f) * g_UiScaleX, (384.0f + h / 2.0f) * g_UiScaleY,
                          (int)(w * g_UiScaleX), (int)(h * g_UiScaleX), false, &white, 1000.0f);
  ShaderSetPixelShader(nullptr);
}

void DrawAimDisplay() {
  if (!g_Physics || !g_Physics->m_WorldActive) return;
  AimDisplayState& s = g_AimDisplay;
  const uint64_t now = GameTimeMs();
  const float d = 3.0f * (float)((double)((int64_t)now - (int64_t)s.lastAimTime) / 1000.0);

  // The plain crosshair; the overlays take its rectangle, whatever their own size.
  const TextureSlot* cross = GetMenuTextureSlot(kSlotCrosshair);
  const float cw = (float)cross->width, ch = (float)cross->height;
  const float x = (512.0f - cw / 2.0f) * g_UiScaleX, y = (384.0f + ch / 2.0f) * g_UiScaleY;
  const int w = (int)(cw * g_UiScaleX), h = (int)(ch * g_UiScaleX);
  RenderClass* render = GetRender();
  if (cross->texture) {
    const uint32_t colour = WhiteAlpha((int)(255.0f * s.baseLevel));
    render->Draw2DQuad(cross, x, y, w, h, false, &colour, 1000.0f);
  }
  for (int i = 0; i < kAimOverlays; i++) {
    const int alpha = (int)(s.levels[i] * 180.0f);
    const TextureSlot* overlay = HudSlot(kSlotFirstOverlay + i);
    if (alpha == 0 || !overlay) continue;
    const uint32_t colour = WhiteAlpha(alpha);
    render->Draw2DQuad(overlay, x, y, w, h, false, &colour, 1000.0f);
  }
  DrawAimEnergyBar();

  int rise[kAimOverlays];
  ChooseRisingLevels(rise);
  for (int i = 0; i < kAimOverlays; i++) s.levels[i] = std::clamp(s.levels[i] + (float)rise[i] * d, 0.0f, 1.0f);

  char line[160];
  snprintf(line, sizeof line, "aim vals : %.3f %.3f %.3f %.3f %.3f %.3f ", s.baseLevel, s.levels[0], s.levels[1],
           s.levels[2], s.levels[3], s.levels[4]);
  ScreenTexts.PrintDebug(line, 50, 678, nullptr, kFontSmall, 0);
  snprintf(line, sizeof line, "Player Health : %.3f ", g_Viewer.m_Health);
  ScreenTexts.PrintDebug(line, 50, 608, nullptr, kFontSmall, 0);
  s.lastAimTime = now;
}

void DrawBreathBar() {
  cItemViewerCapsule* body = PlayerBody();
  if (!body) return;
  const float b = body->m_Breath;
  if (!(b <= 0.99f)) return;
  const float fade = std::sqrt(1.0f - b);
  DrawProgressBar(SeenDraw::kBreathBar, 1.0f - b, 1.0f - b, 0.0f, b, fade, 412.0f, 95.0f, 200.0f, 25.0f, (int)(155.0f * fade));
}

void DrawGasBottleBar() {
  if (!PlayerBody()) return;
  const ObjectRecord* held = g_Viewer.m_HeldObject;
  if (!held || !held->view || held->propIndex <= 0 || held->propIndex >= kMaxPropTypes) return;
  const PropType& type = g_PropTypes[held->propIndex];
  if (strcasecmp(type.Name, kGasBottleProp) != 0) return;
  const float health = held->view->m_Health;
  if (health < 0.0f || type.Health <= 0) return;  // no HealthDest: nothing to measure against
  const float p = health / (float)type.Health;
  DrawProgressBar(SeenDraw::kGasBottleBar, 1.0f - p, 1.0f, 0.0f, 0.0f, 1.0f, 462.0f, 85.0f, 100.0f, 15.0f, 155);
}

void DisplayPlayerInfos() {
  if (!g_ShowUI) return;
  ActorRecord& v = g_Viewer;
  if (v.m_Dead) {
    const char* text = GetText(kTextDead);
    static const unsigned char kNoticeColour[4] = {240, 240, 240, 255};
    ScreenTexts.Print(text, 512.0f - MeasureText(text, kFontNormal) / 2.0f, 364.0f, kNoticeColour, kFontNormal,
                      g_UiScaleX, g_UiScaleY);
  }
  if (g_GameMode == 0 || v.m_CutsceneMode || v.m_ScriptControl) return;

  const uint64_t now = GameTimeMs();
  DrawHitIndicator(v, now);
  DrawAimDisplay();
  DrawBreathBar();
  DrawGasBottleBar();
  DrawHealthPulse(v, now);
  UpdateHealthRegeneration(&g_Viewer);
}
