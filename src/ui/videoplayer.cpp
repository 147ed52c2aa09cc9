// The movie player: one movie at a time over the movie layer, drawn through the frame textures,
// with subtitles from a small text file beside the movies.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files/files.h"
#include "platform/gfx/gfx.h"
#include "platform/sound/sound.h"
#include "platform/system/system.h"
#include "platform/video/video.h"
#include "render/render.h"
#include "script/scriptfile.h"
#include "shell/gameclock.h"
#include "shell/langfiles.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "shell/window.h"
#include "ui/movie.h"
#include "ui/ui.h"

VideoPlayer g_VideoPlayer;

namespace {
VidMovie* s_Movie = nullptr;
MovieFrameSet* s_FrameSet = nullptr;
MovieTextureContext* s_Context = nullptr;
char s_PathBuffer[1024];

// Texture format index -> the library's surface type.
constexpr int kSurfaceTypes[10] = {3, 5, 9, 10, 8, 7, 4, 6, 1, 2};
constexpr int kSubtitleLineChars = 55;
constexpr int kSubtitleTextMax = 4096;

// Copies the decoded frame into every region of the frame set.
void CopyFrame(bool discard, uint32_t flags) {
  void* memory = nullptr;
  int pitch = 0, formatIndex = 0, x = 0, y = 0, w = 0, h = 0;
  while (LockNextFrameRegion(s_FrameSet, &memory, &pitch, &formatIndex, &x, &y, &w, &h, discard)) {
    VidCopyToBufferRect(s_Movie, memory, pitch, VidHeight(s_Movie), 0, 0, x, y, w, h,
                        (uint32_t)MovieSurfaceType(formatIndex) | flags);
    UnlockFrameRegion(s_FrameSet);
  }
}

void ResetViewport() {
  GfxSetViewport(GfxViewport{0, 0, (uint32_t)std::max(g_ScreenWidthF, 0.0f), (uint32_t)std::max(g_ScreenHeightF, 0.0f),
                             0.0f, 1.0f});
}

void MuteMenuMusic() {
  if (g_SoundManager && g_MenuMusic >= 0) g_SoundManager->SetVolume(g_MenuMusic, 0.0f);
}

// The stream's volume in hundredths of a dB for the master volume.
int StreamVolume() {
  const float gain = std::clamp(g_mastervolume, 0.0f, 1.0f);
  if (gain <= 0.0001f) return kSndVolumeMin;
  return std::max(kSndVolumeMin, (int)std::lround(2000.0 * std::log10(gain)));
}
}  // namespace

int MovieSurfaceType(int formatIndex) { return formatIndex >= 0 && formatIndex < 10 ? kSurfaceTypes[formatIndex] : -1; }

bool MovieFilePath(const char* path, char* out, int outSize) {
  const size_t n = path ? strlen(path) : 0;
  if (n < 4) {
    LogDebug("Movie path \"%s\" has no extension", path ? path : "");
    return false;
  }
  if (n >= (size_t)outSize) {
    LogDebug("Movie path of %zu characters is too long", n);
    return false;
  }
  memcpy(out, path, n - 3);
  memcpy(out + n - 3, "bik", 4);
  return true;
}

void MoviePlacement(float viewWidth, float screenHeight, int movieWidth, int movieHeight, float* x, float* y,
                    float* scale) {
  const float s = movieWidth > 0 ? viewWidth / (float)movieWidth : 1.0f;
  *scale = s;
  *x = 0.0f;
  *y = (screenHeight - movieHeight * s) * 0.5f;
}

int BreakSubtitle(const char* text, char lines[][64], int maxLines) {
  const int length = (int)strlen(text);
  int p = 0, n = 0;
  while (p < length) {
    int take = std::min(kSubtitleLineChars, length - p);
    int next = p + take;
    if (take == kSubtitleLineChars) {
      // Back to the last blank of the piece; a piece without one after its first character
      // breaks at its full length.
      int blank = -1;
      for (int i = p + take - 1; i > p; --i)
        if (text[i] == ' ') {
          blank = i;
          break;
        }
      if (blank > p) {
        take = blank - p;
        next = blank;
      }
    }
    if (n < maxLines) {
      memcpy(lines[n], text + p, (size_t)take);
      lines[n][take] = 0;
    }
    ++n;
    p = next;
  }
  return n;
}

VideoPlayer::VideoPlayer() : m_SavedFrameLimit(g_33fps) {}

VideoPlayer::~VideoPlayer() {
  g_33fps = m_SavedFrameLimit;
  // The movie and its textures go with the process; the device may already be gone.
}

int VideoPlayer::PlayMovie(WindowDescriptor* window, const char* path, int) {
  // A movie still playing is closed first, so neither it nor its sound is left behind; the
  // clock stays paused for the new one.
  if (s_Movie) Close();
  m_SubtitleStart.clear();
  m_SubtitleDuration.clear();
  m_SubtitleText.clear();
  if (!MovieFilePath(path, s_PathBuffer, (int)sizeof s_PathBuffer)) {
    m_Playing = 0;
    return -1;
  }
  s_Movie = VidOpen(s_PathBuffer);
  if (!s_Movie) {
    m_Playing = 0;
    return -1;
  }
  if (VidHasSound(s_Movie)) SndStreamSetVolume(StreamVolume());
  s_Context = CreateMovieTextureContext(window);
  if (!s_Context) {
    LogDebug("Movie %s: no texture context", s_PathBuffer);
    VidClose(s_Movie);
    s_Movie = nullptr;
    m_Playing = 0;
    return -1;
  }
  MovieFrameSet* set = CreateMovieFrameSet(s_Context, VidWidth(s_Movie), VidHeight(s_Movie), 0, 1024);
  if (!set) {
    LogDebug("Movie %s: no frame textures", s_PathBuffer);
    FreeMovieTextureContext(s_Context);
    s_Context = nullptr;
    VidClose(s_Movie);
    s_Movie = nullptr;
    m_Playing = 0;
    return -1;
  }
  FreeMovieFrameSet(s_FrameSet);
  s_FrameSet = set;

  VidDoFrame(s_Movie);
  while (VidShouldSkip(s_Movie)) {
    VidNextFrame(s_Movie);
    VidDoFrame(s_Movie);
  }
  CopyFrame(true, kVidCopyOption | kVidCopyAll);
  VidNextFrame(s_Movie);

  LoadSubtitles(path);
  m_Playing = 1;
  TurnOnPause();
  g_33fps = 0;
  m_StartTick = SysTickMs();
  LogDebug("PlayMovie %s", path);
  return 0;
}

bool VideoPlayer::IsPlaying() {
  if (!s_Movie) {
    m_Playing = 0;
    return false;
  }
  if (VidCurrentFrame(s_Movie) != VidFrameCount(s_Movie)) return m_Playing != 0;
  if (!m_Playing) return false;
  Close();
  return false;
}

void VideoPlayer::DecodeFrame() {
  MuteMenuMusic();
  if (g_SoundManager) g_SoundManager->Update();
  if (!s_Movie || VidWait(s_Movie)) return;
  if (!VidDoFrame(s_Movie)) {
    VidNextFrame(s_Movie);  // the end of the file or a decode error: the movie ends here
    return;
  }
  while (VidShouldSkip(s_Movie)) {
    VidNextFrame(s_Movie);
    if (!VidDoFrame(s_Movie)) break;
  }
  const bool whole = VidFrameChangePercent(s_Movie) >= 75;
  CopyFrame(whole, kVidCopyOption | (whole ? kVidCopyAll : 0));
  VidNextFrame(s_Movie);
}

void VideoPlayer::UpdateMovie() {
  if (m_Playing && s_Movie) {
    DecodeFrame();
    RenderClass* render = GetRender();
    GfxSetProgram(nullptr);
    render->SetOrthoProjection2D();
    render->SetPerspectiveProjection(0.3f, 500.0f, false);
    render->SetOrthoProjection2D();
    render->SetRenderState(kGfxRsCullMode, kGfxCullNone);
    render->SetDefaultSamplerStates();
    for (uint32_t s = 0; s < 2; ++s) {
      GfxSetSamplerState(s, kGfxSampMinFilter, kGfxTexfLinear);
      GfxSetSamplerState(s, kGfxSampMagFilter, kGfxTexfLinear);
    }
    for (uint32_t s = 0; s < 3; ++s) {
      GfxSetSamplerState(s, kGfxSampAddressU, kGfxTaddressClamp);
      GfxSetSamplerState(s, kGfxSampAddressV, kGfxTaddressClamp);
    }
    render->SetRenderState(kGfxRsAlphaBlendEnable, 0);
    render->SetRenderState(kGfxRsAlphaTestEnable, 0);
    if (s_FrameSet) {
      float x, y, scale;
      MoviePlacement(g_ScreenGeometry.viewWidth, g_ScreenHeightF, VidWidth(s_Movie), VidHeight(s_Movie), &x, &y,
                     &scale);
      DrawMovieFrameSet(s_FrameSet, x, y, scale, scale, 1.0f, 0);
    }
    DrawSubtitles();
  }
  ResetViewport();
  GfxSetProgram(nullptr);
  for (uint32_t s = 0; s < 4; ++s) GfxSetTexture(s, nullptr);
  ScreenTexts.Flush();
}

void VideoPlayer::Close() {
  m_Playing = 0;
  VidClose(s_Movie);
  s_Movie = nullptr;
  FreeMovieFrameSet(s_FrameSet);
  s_FrameSet = nullptr;
  FreeMovieTextureContext(s_Context);
  s_Context = nullptr;
  TurnOffPause();
  g_33fps = m_SavedFrameLimit;
  ResetViewport();
}

void VideoPlayer::LoadSubtitles(const char* path) {
  if (!path || strlen(path) < 5) return;
  const char* name = strrchr(path, '/');
  if (!name) name = strrchr(path, '\\');
  name = name ? name + 1 : path;
  const size_t nameLength = strlen(name);
  if (nameLength < 4) return;
  const std::string file = std::string(name, nameLength - 4) + OfferedTextLanguage(g_subtitleLanguage) + ".txt";
  std::string full, english;
  if (!JoinDataPath(WorkDir + "/data/Movies", file, &full)) return;
  // A movie without subtitles of the language shows the English ones.
  if (JoinDataPath(WorkDir + "/data/Movies", std::string(name, nameLength - 4) + "English.txt", &english))
    full = LanguageFileOrEnglish(full, english, "movie subtitles");
  FILE* f = OpenFile(full, "rb");
  if (!f) return;
  ScriptFile script(f);
  char token[256];
  static char text[kSubtitleTextMax];
  for (;;) {
    token[0] = 0;
    const int more = script.ReadToken(token, (int)sizeof token);
    if (!token[0]) {
      if (!more) break;
      continue;
    }
    if (token[0] == '/' || token[1] == '/') {
      if (!more || !script.ReadLine(nullptr, 0)) break;
      continue;
    }
    const float start = strtof(token, nullptr);
    char duration[256] = {};
    int alive = more ? script.ReadToken(duration, (int)sizeof duration) : 0;
    text[0] = 0;
    if (alive) {
      // A text longer than the buffer: the rest of its line is dropped, so that it never
      // becomes the next start time. Only a line the reader cut has a rest: one that fills
      // the buffer exactly ended on its line end, and the next entry follows.
      alive = script.ReadLine(text, (int)sizeof text);
      if (alive && script.LineCut()) alive = script.ReadLine(nullptr, 0);
    }
    const float length = strtof(duration, nullptr);
    if (std::isfinite(start) && std::isfinite(length)) {
      m_SubtitleStart.push_back(start);
      m_SubtitleDuration.push_back(length);
      m_SubtitleText.emplace_back(text);
    }
    if (!alive) break;
  }
}

void VideoPlayer::DrawSubtitles() {
  const float t = (float)(SysTickMs() - m_StartTick);
  const std::string* current = nullptr;
  for (size_t i = 0; i < m_SubtitleStart.size(); ++i)
    if (m_SubtitleStart[i] < t && m_SubtitleStart[i] + m_SubtitleDuration[i] > t) {
      current = &m_SubtitleText[i];
      break;
    }
  if (!current) return;
  static char lines[64][64];
  const int n = BreakSubtitle(current->c_str(), lines, 64);
  const int total = 25 * n;
  int offset = total / 19 <= 5 ? 0 : 125 - 25 * (total / 19);
  static const unsigned char white[4] = {255, 255, 255, 255};
  for (int i = 0; i < n; ++i) {
    // The lines stand 25 units apart: the font is drawn at the scale whose 32-unit glyph cells
    // fit that step, so a line's tall letters never reach the line above.
    if (g_subtitle && i < 64) {
      const float k = kSubtitleTextScale;
      const float left = std::floor(512.0f - MeasureText(lines[i], 0) * k * 0.5f);
      ScreenTexts.Print(lines[i], left / k, (float)(80 - offset) / k, white, 0, g_UiScaleX * k, g_UiScaleY * k);
    }
    offset += 25;
  }
}
