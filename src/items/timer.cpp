// The level timer: a countdown from 20 minutes and 1 second, started by its linked items,
// shown at the bottom of the screen with a blip every ten seconds, exploding at the player
// when the time is up.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "fx/fx.h"
#include "items/items.h"
#include "items/items_local.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/log.h"
#include "shell/sound.h"
#include "ui/text.h"
#include "ui/ui.h"

uint8_t g_TimerExplosion = 0;
float g_TimerBlipAlpha = 0.0f;
int32_t g_TimerLastBlip = -1;

namespace {

constexpr float kTimerStart = 1201.0f;  // s
// The longest the time can run below zero and still be shown: the minutes, a tenth of this,
// stay far inside an int, and frame times below a second no longer change a float this large.
constexpr float kTimerLowest = -1.0e7f;  // s
constexpr int kTimerFont = 2;
constexpr const char* kTimerExplosion = "explosionBarrel.psys";

}  // namespace

void cItemTimer::AttachObject(ObjectRecord* object) {
  // m_Active keeps the constructor's 0: the base attach does not run.
  m_SinceDamage = 0.0f;
  m_Started = 0;
  m_Object = object;
  m_TimeLeft = kTimerStart;
}

void cItemTimer::Update() {
  bool allActive = true;  // also without links; a link whose item is gone does not hold it back
  for (const cItem_class* link : m_LinkedItems)
    if (link && !link->m_Active) allActive = false;
  if (allActive) m_Started = 1;
  if (m_Started) m_TimeLeft -= m_FrameTime;
  m_SinceDamage += m_FrameTime;  // the base update adds it once more
  cItem_class::Update();
}

void cItemTimer::DrawOverlay() {
  if (!m_Started) return;
  const double timeLeft = std::clamp((double)m_TimeLeft, (double)kTimerLowest, (double)kTimerStart);  // NaN stays
  int minutes = std::isfinite(timeLeft) ? (int)(timeLeft / 60.0) : 0;
  int seconds = std::isfinite(timeLeft) ? (int)(timeLeft - minutes * 60.0) : 0;

  if (seconds < 0 && minutes == 0) {
    // Time up: the explosions start once per program run.
    if (!g_TimerExplosion) {
      const float* p = g_Viewer.m_Position;
      g_ParticleSystems.SpawnParticleSystem(kTimerExplosion, -p[0], -p[1], -p[2]);
      g_ParticleSystems.SpawnParticleSystem(kTimerExplosion, -p[0] + 6.0f, -p[1], -p[2]);
      g_TimerExplosion = 1;
    }
    minutes = seconds = 0;
  }

  char text[64];
  std::snprintf(text, sizeof text, seconds >= 10 ? "%d : %d" : "%d : 0%d", minutes, seconds);

  if (seconds % 10 == 0) {
    if (seconds != g_TimerLastBlip) {
      if (g_SoundManager) g_SoundManager->PlaySound("Item_BlipChange", 0, 2, 1.0f, 0.0f, 0.0f, 0.0f, 150.0f);
      g_TimerBlipAlpha = 1.0f;
    }
    g_TimerLastBlip = seconds;
  }

  // Byte order of a text colour: blue, green, red, alpha.
  const unsigned char colour[4] = {255, 255, 255, (unsigned char)(int)(std::clamp(g_TimerBlipAlpha, 0.0f, 1.0f) * 255.0f)};
  const float x = 512.0f - 0.5f * MeasureText(text, kTimerFont);
  ScreenTexts.Print(text, x, 720.0f, colour, kTimerFont, g_UiScaleX, g_UiScaleY);
  g_TimerBlipAlpha = std::max(0.3f, g_TimerBlipAlpha - 0.5f * m_FrameTime);
}

void cItemTimer::OnContact(const ContactNotice*) {}

bool cItemTimer::IsPresent() { return true; }

void cItemTimer::Serialize() {
  if (g_SaveGame.mode == 1) {
    SaveGameTransfer(&m_TimeLeft, 4);
    SaveGameTransfer(&m_Started, 1);
    cItem_class::Serialize();
    return;
  }
  // Read aside; the fields change only once the whole record was read and found sound.
  float timeLeft = 0.0f;
  uint8_t started = 0;
  const std::string what = "timer " + m_Name;
  SaveGameTransferFloats(&timeLeft, 1, kTimerLowest, kTimerStart, what.c_str());
  SaveGameTransfer(&started, 1);
  if (!SaveGameOk()) return;
  cItem_class::Serialize();
  if (!SaveGameOk()) return;
  m_TimeLeft = timeLeft;
  m_Started = started ? 1 : 0;
}
