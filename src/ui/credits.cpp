// The credits page's draw routine: the lines of the credits file roll upward over the menu,
// with headings in the big, small and normal fonts and three pictures placed by commands.
#include <cstdint>
#include <string>

#include "platform/system/system.h"
#include "render/render.h"
#include "shell/input.h"
#include "shell/sound.h"
#include "shell/window.h"
#include "ui/menu.h"
#include "ui/text.h"

namespace {

constexpr float kCreditsStartY = 820.0f;  // layout y of the first line when the page opens
constexpr float kCreditsSpeed = 50.0f;    // layout units a second
constexpr float kCreditsEndY = -50.0f;    // the text has left the screen once its end is above this
constexpr float kMaxFrameSeconds = 0.2f;
constexpr int kKeyEscape = 27;

// What the first two characters of a line make of it. A text line names its font; a
// picture line its menu texture slot and its size (drawn size x size).
struct LineCommand {
  char letter;
  int font;        // -1 for a picture
  int slot, size;  // pictures only
  // How far the next line starts below this one: for a text line the whole advance, for a
  // picture what comes on top of the normal advance (line height + 1).
  float advance;
};

// The command letters are upper case only: "/b" is a plain line, shown whole.
const LineCommand kCommands[] = {
    {'B', kFontBig, 0, 0, 22.0f},     {'S', kFontSmall, 0, 0, 16.0f},   {'H', kFontNormal, 0, 0, 43.0f},
    {'L', -1, 33, 512, 412.0f},       {'V', -1, 11, 256, 116.0f},       {'W', -1, 12, 128, 116.0f},
};

const LineCommand* FindCommand(const std::string& line) {
  if (line.size() < 2 || line[0] != '/') return nullptr;
  for (const LineCommand& c : kCommands)
    if (line[1] == c.letter) return &c;
  return nullptr;
}

// Tick count of the previous frame; it stays from one visit of the page to the next.
bool g_CreditsTickTaken = false;
uint64_t g_CreditsLastTick = 0;

float CreditsFrameSeconds() {
  const uint64_t tick = SysTickMs();
  if (!g_CreditsTickTaken) {
    g_CreditsTickTaken = true;
    g_CreditsLastTick = tick;
  }
  const uint64_t elapsed = tick - g_CreditsLastTick;  // unsigned: a clock that went back counts as long
  g_CreditsLastTick = tick;
  if (elapsed >= (uint64_t)(kMaxFrameSeconds * 1000.0f)) return kMaxFrameSeconds;
  return (float)elapsed / 1000.0f;
}

// An empty slot (no texture) draws nothing: drawn, it would be a white square.
void DrawCreditsPicture(int slot, int size, float y) {
  const TextureSlot* picture = GetMenuTextureSlot(slot);
  if (!picture || !picture->texture) return;
  RenderClass* render = GetRender();
  render->SetPerspectiveProjection(0.3f, 500.0f, false);
  render->SetOrthoProjection2D();
  static const uint32_t kWhite = 0xFFFFFFFFu;
  const float S = (float)size;
  const int side = (int)(S * g_MenuScaleX);
  render->Draw2DQuad(picture, g_ScreenWidthF / 2.0f - S / 2.0f * g_MenuScaleX, (y + S) * g_MenuScaleY,
                     side, side, false, &kWhite, 1000.0f);
}

}  // namespace

void DrawCreditsScroll() {
  // Opened by the end of the game: only the credits music plays.
  if (g_MenuBackgroundSlot == 0 && g_SoundManager) g_SoundManager->SetVolume(g_MenuMusic, 0.0f);

  const float dt = CreditsFrameSeconds();
  const int key = GetLastKeyPressed();
  g_MenuShowPointer = 0;

  static const unsigned char kWhiteText[4] = {255, 255, 255, 255};
  const float lineAdvance = (float)(FontLineHeight(kFontNormal) + 1);
  float y = g_CreditsScrollY;
  for (const std::string& line : g_CreditsLines) {
    const LineCommand* command = FindCommand(line);
    if (command && command->font < 0) {
      DrawCreditsPicture(command->slot, command->size, y);
      y += lineAdvance + command->advance;
      continue;
    }
    const char* text = command ? line.c_str() + 2 : line.c_str();
    const int font = command ? command->font : kFontNormal;
    if (*text) {
      // The queue keeps its first 499 texts of a frame; later lines are dropped there.
      ScreenTexts.Print(text, 512.0f - MeasureText(text, font) / 2.0f, 768.0f - y, kWhiteText, font, g_MenuScaleX,
                        g_MenuScaleY);
    }
    y += command ? command->advance : lineAdvance;
  }

  // y is now the end of the text.
  const bool rolledOff = y < kCreditsEndY;
  if (rolledOff)
    g_CreditsScrollY = kCreditsStartY;
  else
    g_CreditsScrollY -= kCreditsSpeed * dt;

  g_CreditsTime += dt;
  if (g_CreditsTime > 1.0f && (key == kKeyEscape || rolledOff)) {
    if (g_CreditsMusic != -1 && g_SoundManager) g_SoundManager->StopSound(g_CreditsMusic);
    g_CreditsMusic = -1;
    g_MenuShowPointer = 1;
    ShowMainMenu();
  }

  ResetLastKeyPressed();
}
