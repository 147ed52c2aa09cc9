// The HUD's timed messages, the screen fade, the info box and the cinema bars. Texts go into
// ScreenTexts, which the frame flushes after these steps, so they land on top of the quads.
// Positions are in the 1024 x 768 layout, turned into pixels with g_UiScaleX and g_UiScaleY.
// Main thread only.
#include "ui/hud.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files/files.h"
#include "platform/gfx/gfx.h"
#include "player/player.h"
#include "render/render.h"
#include "render/texturemanager.h"
#include "render/textures.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "shell/window.h"
#include "ui/screenfade.h"
#include "ui/text.h"
#include "ui/ui.h"

HudMessage g_HudMessages[kHudMessageSlots];
InfoBox g_InfoBox = {};
CinemaBarsState g_CinemaBars = {};
ScreenFadeState ScreenFade = {0.0f, 1000.0f, 0.0f, 0.0f};
int32_t g_FadeStepTime = 0;
unsigned char g_InfoFlags[2] = {0, 0};

namespace {

constexpr int kWaitByte = 0;
constexpr int kRequestByte = 1;
constexpr int kFadeInMs = 400;      // a message fades in over this time ...
constexpr int kFadeOutMs = 1000;    // ... and out over the last second of its life
constexpr int kMaxStepMs = 100;     // the longest step of the fade and the box
constexpr int kBoxFadeMs = 500;     // the box fades in and out over this time
constexpr const char* kInfoTextureFolder = "\\data\\Textures\\";

int32_t NowMs() { return (int32_t)(uint32_t)GameTimeMs(); }

uint32_t Argb(int a, int r, int g, int b) {
  return ((uint32_t)a << 24) | ((uint32_t)r << 16) | ((uint32_t)g << 8) | (uint32_t)b;
}

// trunc(v) held to the int range (a place from a script may be any float).
int ToInt(float v) { return v > -2147483520.0f ? (v < 2147483520.0f ? (int)v : INT32_MAX) : INT32_MIN; }

// trunc(v) held to 0 .. 255 (also for values far outside, or not a number).
int ClampByte(float v) { return v > 0.0f ? (v < 255.0f ? (int)v : 255) : 0; }

// A wait request pending turns into the wait.
void GrantWait() {
  if (g_InfoFlags[kRequestByte]) {
    g_InfoFlags[kRequestByte] = 0;
    g_InfoFlags[kWaitByte] = 1;
  }
}

// Whether the screen will grant a pending wait request: a darkening fade is under way (its end
// grants it), or a box text is coming in or shown (its full opacity grants it).
bool WaitCanBeGranted() {
  return ScreenFade.direction > 0.5f || (!g_InfoBox.text.empty() && g_InfoBox.direction > 0.0f);
}

// The box picture of that name from data/Textures, loaded into its slot when it is not yet;
// null when there is none.
TextureSlot* LoadInfoPicture(const char* name) {
  std::string path;
  if (strlen(name) >= (size_t)kTextureNameSize) {
    LogDebug("SetInfoTexture : name longer than %d characters refused: %.64s...", kTextureNameSize - 1, name);
    return nullptr;
  }
  if (!name[0]) {
    LogDebug("SetInfoTexture : no picture named");
    return nullptr;
  }
  if (!JoinDataPath(WorkDir + "/data/Textures", name, &path)) return nullptr;
  TextureSlot* slot = GetTextureManager()->GetTexture(name, kInfoTextureFolder, false);
  if (slot && slot->used == 0) {
    slot->used = Load_TGA(&slot->texture, path.c_str(), &slot->width, &slot->height, false);
    // A picture that did not load leaves its slot free; the next call tries again.
    if (slot->used != 0) snprintf(slot->name, sizeof slot->name, "%s", name);
  }
  return slot && slot->used != 0 ? slot : nullptr;
}

// The lines of the box text, each cut at "/" ("/1" to "/3" add an icon after the line).
void DrawInfoBoxText(RenderClass* render, float sx, float sy, float a) {
  const unsigned char colour[4] = {255, 255, 255, (unsigned char)ClampByte(200.0f * a)};
  const uint32_t iconColour = Argb(ClampByte(200.0f * a), 255, 255, 255);
  const int lineHeight = FontLineHeight(kFontNormal);
  const InfoBox& box = g_InfoBox;
  int lineOffset = lineHeight;
  auto printLine = [&](const std::string& segment) {
    ScreenTexts.Print(segment.c_str(), box.left + 10.0f, 758.0f - box.top - (float)lineOffset, colour, kFontNormal, sx,
                      sy);
  };
  const std::string& text = box.text;
  size_t start = 0;
  for (;;) {
    const size_t slash = text.find('/', start);
    const size_t end = slash == std::string::npos ? text.size() : slash;
    // Segments are built in a line buffer; a longer one is cut to it.
    std::string segment = text.substr(start, end - start);
    if (segment.size() > (size_t)kInfoLineChars) segment.resize(kInfoLineChars);
    if (slash == std::string::npos) {
      if (!segment.empty()) printLine(segment);
      return;
    }
    printLine(segment);
    start = slash + 1;
    const char next = start < text.size() ? text[start] : 0;
    if (next >= '1' && next <= '3') {
      ++start;
      const TextureSlot* icon = GetMenuTextureSlot(kInfoIconSlots[next - '1']);
      if (render && icon && icon->texture) {
        const float left = (box.left + MeasureText(segment.c_str(), kFontNormal)) * sx;
        const float bottom = (box.top + 12.0f + (float)lineOffset) * sy;
        render->Draw2DQuad(icon, left, bottom, (int)(42.0f * sx), (int)(42.0f * sy), false, &iconColour, 1000.0f);
      }
    }
    lineOffset += lineHeight;
  }
}

}  // namespace

void ClearHudMessages() { memset(g_HudMessages, 0, sizeof g_HudMessages); }

void AddInfoText(int durationMs, const char* text, float x, float y, int fontType) {
  if (!text) return;
  LogDebug("InfoText %d ms: %s", durationMs, text);
  LogDebug("InfoText at %g %g font %d", (double)x, (double)y, fontType);
  int slot = 0;
  while (slot < kHudMessageSlots && g_HudMessages[slot].text[0]) ++slot;
  if (slot == kHudMessageSlots) return;
  HudMessage& m = g_HudMessages[slot];
  snprintf(m.text, sizeof m.text, "%s", text);
  m.durationMs = durationMs;
  m.startGameMs = NowMs();
  m.x = ToInt(x);
  m.y = ToInt(y);
  m.fontType = fontType;
  if (slot + 1 < kHudMessageSlots) g_HudMessages[slot + 1].text[0] = 0;
}

void ShowInfoTexts() {
  if (!g_ShowUI || !g_HudMessages[0].text[0]) return;
  const int32_t now = NowMs();
  for (int i = 0; i < kHudMessageSlots && g_HudMessages[i].text[0]; ++i) {
    int age = (int)((uint32_t)now - (uint32_t)g_HudMessages[i].startGameMs);
    if (g_HudMessages[i].durationMs < age) {
      memmove(&g_HudMessages[i], &g_HudMessages[i + 1], sizeof(HudMessage) * (size_t)(kHudMessageSlots - 1 - i));
      g_HudMessages[kHudMessageSlots - 1].text[0] = 0;
      if (!g_HudMessages[i].text[0]) break;
      // The message that moved up is drawn once more, its expiry tested next frame.
      age = (int)((uint32_t)now - (uint32_t)g_HudMessages[i].startGameMs);
    }
    const HudMessage& m = g_HudMessages[i];
    float alpha = 255.0f;
    if (age < kFadeInMs)
      alpha = (float)age / (float)kFadeInMs * 255.0f;
    else if (age > (int64_t)m.durationMs - kFadeOutMs)
      alpha = 255.0f - ((float)age - (float)m.durationMs + (float)kFadeOutMs) / (float)kFadeOutMs * 255.0f;
    const unsigned char a = (unsigned char)ClampByte(alpha);

    const float x = (float)m.x;
    float y = (float)m.y;
    if (m.x == kHudStackX && m.y == kHudStackY) y += (float)(kHudStackStep * i);
    const unsigned char shadow[4] = {0, 0, 0, a};
    const unsigned char white[4] = {255, 255, 255, a};
    ScreenTexts.Print(m.text, x + 1.0f, 767.0f - y, shadow, m.fontType, g_UiScaleX, g_UiScaleY);
    ScreenTexts.Print(m.text, x, 768.0f - y, white, m.fontType, g_UiScaleX, g_UiScaleY);
  }
}

void StartScreenFade(float direction, float durationMs, float target) {
  ScreenFade.direction = direction;
  ScreenFade.durationMs = durationMs;
  ScreenFade.target = target;
}

void DrawHudOverlay() {
  const int32_t now = NowMs();
  if (g_MenuState == 2) {
    g_FadeStepTime = now;
    return;
  }
  uint32_t stepMs = (uint32_t)now - (uint32_t)g_FadeStepTime;
  if (stepMs > (uint32_t)kMaxStepMs) stepMs = kMaxStepMs;
  const float dt = (float)stepMs;

  InfoBox& box = g_InfoBox;
  // Only a running fade moves, and a step of no time moves nothing: a fade of no duration (at
  // once) would otherwise give 0 / 0, and after it has ended every later step would too.
  if (stepMs > 0 && ScreenFade.direction != 0.0f)
    ScreenFade.value += ScreenFade.direction * dt / ScreenFade.durationMs;
  box.displaySeconds -= dt / 1000.0f;
  box.alpha += (box.direction + ScreenFade.direction) * dt / (float)kBoxFadeMs;
  if (box.displaySeconds < 0.0f) box.direction = -1.0f;
  g_FadeStepTime = now;

  if (ScreenFade.value > ScreenFade.target && ScreenFade.direction > 0.5f) {
    ScreenFade.direction = 0.0f;
    ScreenFade.value = ScreenFade.target;
    GrantWait();
  }
  if (ScreenFade.value < ScreenFade.target && ScreenFade.direction < -0.5f) {
    ScreenFade.direction = 0.0f;
    ScreenFade.value = ScreenFade.target;
    box.texture = nullptr;
  }
  if (box.alpha < 0.0f) {
    box.alpha = 0.0f;
    if (box.displaySeconds < 0.0f) box.text.clear();
  }
  if (box.alpha > 1.0f) box.alpha = 1.0f;
  if (box.alpha > 0.99f) GrantWait();
  // A request that nothing on the screen will grant would hold every sequence for good (a
  // box of a game that a load replaced, a box whose time ran out): it is let go.
  if (g_InfoFlags[kRequestByte] && !WaitCanBeGranted()) {
    g_InfoFlags[kRequestByte] = 0;
    LogDebug("WaitButton: nothing on the screen grants the wait; the sequences go on");
  }

  if (ScreenFade.value < 0.01f && box.text.empty()) return;

  RenderClass* render = GfxHasDevice() ? GetRender() : nullptr;
  const float W = g_ScreenGeometry.screenWidthF, H = g_ScreenGeometry.screenHeightF;
  const float sx = g_UiScaleX, sy = g_UiScaleY;
  if (render) {
    const uint32_t layer = Argb(ClampByte(255.0f * ScreenFade.value), 0, 0, 0);
    render->Draw2DQuad(nullptr, 0.0f, H, (int)W, (int)(768.0f * sy), false, &layer, 1000.0f);
  }
  if (!box.texture && box.text.empty()) return;

  const float a = box.alpha;
  if (render) {
    const int boxAlpha = ClampByte(190.0f * a);
    const uint32_t frame = Argb(boxAlpha, 155, 155, 155);
    const uint32_t inner = Argb(boxAlpha, 0, 0, 0);
    render->Draw2DQuad(box.texture, W - (box.right * sx + 3.0f), box.bottom * sy + 3.0f,
                       (int)((box.right * sx + 3.0f) - (box.left * sx - 3.0f)),
                       (int)((box.bottom * sy + 3.0f) - (box.top * sy - 3.0f)), false, &frame, 1000.0f);
    render->Draw2DQuad(box.texture, W - box.right * sx, box.bottom * sy, (int)(box.right * sx - box.left * sx),
                       (int)(box.bottom * sy - box.top * sy), false, &inner, 1000.0f);
  }
  if (!box.text.empty()) DrawInfoBoxText(render, sx, sy, a);
}

void SetInfoText(const char* text, float displaySeconds) {
  if (!text) text = "";
  LogDebug("InfoBox %g s: %s", (double)displaySeconds, text);
  InfoBox& box = g_InfoBox;
  if (strlen(text) < 2) {
    box.text.clear();
    box.direction = 0.0f;
    box.alpha = 0.0f;
    box.displaySeconds = 0.0f;
    return;
  }
  box.direction = 1.0f;
  box.displaySeconds = displaySeconds;
  box.text = text;
  int slashes = 0;
  for (const char* p = text; *p; ++p)
    if (*p == '/') ++slashes;
  box.left = 256.0f;
  box.top = 50.0f;
  box.right = 768.0f;
  box.bottom = (float)(FontLineHeight(kFontNormal) * (1 + slashes)) + 20.0f * g_UiScaleY + 50.0f;
  box.spare[0] = box.spare[1] = 0.0f;
  g_InfoFlags[0] = g_InfoFlags[1] = 0;
}

void SetInfoTexture(const char* name) {
  if (!name) name = "";
  g_InfoBox.texture = LoadInfoPicture(name);
  if (g_SoundManager) g_SoundManager->PlaySound("Item_BlipChange", 0, 10, 1.0f, 0.0f, 0.0f, 0.0f, 150.0f);
  g_InfoFlags[0] = g_InfoFlags[1] = 0;
}

void ClearInfoBoxAndWait() {
  SetInfoText("", 0.0f);
  g_InfoBox.texture = nullptr;
  g_InfoFlags[kWaitByte] = g_InfoFlags[kRequestByte] = 0;
}

InfoScreenState KeepInfoScreen() {
  InfoScreenState state{g_InfoBox, "", {g_InfoFlags[0], g_InfoFlags[1]}, ScreenFade, g_FadeStepTime};
  if (g_InfoBox.texture) state.picture = g_InfoBox.texture->name;
  state.box.texture = nullptr;
  return state;
}

void PutBackInfoScreen(const InfoScreenState& state) {
  g_InfoBox = state.box;
  g_InfoBox.texture = state.picture.empty() ? nullptr : LoadInfoPicture(state.picture.c_str());
  g_InfoFlags[0] = state.flags[0];
  g_InfoFlags[1] = state.flags[1];
  ScreenFade = state.fade;
  g_FadeStepTime = state.fadeStepTime;
}

void DrawCinemaBars() {
  CinemaBarsState& bars = g_CinemaBars;
  const int32_t now = NowMs();
  if (!bars.started) {
    bars.started = true;
    bars.lastMs = now;
  }
  const float dt = (float)(int32_t)((uint32_t)now - (uint32_t)bars.lastMs);
  if (g_Viewer.m_CutsceneMode || g_Viewer.m_LookMode) {
    bars.framesOff = 0;
    bars.value += dt / 1000.0f;
  } else {
    if (bars.framesOff > kCinemaBarHoldFrames) bars.value -= dt / 1000.0f;
    ++bars.framesOff;
  }
  bars.lastMs = now;
  if (bars.value > 1.0f) bars.value = 1.0f;
  if (bars.value < 0.01f) {
    bars.value = 0.0f;
    return;
  }
  if (!GfxHasDevice()) return;
  RenderClass* render = GetRender();
  const float W = g_ScreenGeometry.screenWidthF, H = g_ScreenGeometry.screenHeightF;
  const uint32_t colour = Argb(ClampByte(255.0f * bars.value), 0, 0, 0);
  render->Draw2DQuad(nullptr, 0.0f, H + 1.0f, (int)W, (int)(95.0f * g_UiScaleY), true, &colour, 1000.0f);
  render->Draw2DQuad(nullptr, 0.0f, 95.0f * g_UiScaleY, (int)W, (int)(96.0f * g_UiScaleY), true, &colour, 1000.0f);
}

void ShowScoreTable() {}
void EmptyHudStep() {}
