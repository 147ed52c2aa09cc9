// Choosing the screenshot's file name and reporting the capture.
#include "shell/screenshot.h"

#include <cstdio>

#include "platform/files/files.h"
#include "render/render.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/startup.h"
#include "shell/utils.h"
#include "shell/window.h"

namespace {

// The last number that is tried, inclusive, since the search loop runs while n <= 998.
constexpr int kMaxScreenshotNumber = 998;

void LocalNow(std::tm* now) {
  const std::time_t t = std::time(nullptr);
  localtime_r(&t, now);
}

void (*g_ScreenshotClock)(std::tm*) = LocalNow;

}  // namespace

void SetScreenshotClock(void (*clock)(std::tm* now)) { g_ScreenshotClock = clock ? clock : LocalNow; }

std::string ScreenshotName(const std::string& folder, const std::tm& t, int n) {
  char text[96];
  // tm_year counts from 1900 and tm_mon from 0, so the values 110 and 0 are printed as "2010-1".
  snprintf(text, sizeof text, "%d-%d-%d %d-%d-%d - %i.jpg", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
           t.tm_min, t.tm_sec, n);
  return folder + "/Vellmoor_" + text;
}

// A file counts as existing when it can be opened for reading. *name is written only on success;
// with the result 0 it keeps its old content.
int FindFreeScreenshotNumber(const std::string& folder, const std::tm& t, std::string* name) {
  for (int n = 1; n <= kMaxScreenshotNumber; ++n) {
    const std::string candidate = ScreenshotName(folder, t, n);
    FILE* f = OpenFile(candidate, "rb");
    if (f) {
      fclose(f);
      continue;
    }
    *name = candidate;
    return n;
  }
  return 0;
}

void TakeScreenshot() {
  // One screen of 32-bit pixels must be available before a shot is attempted.
  const int w = g_ScreenWidthF > 0.0f ? static_cast<int>(g_ScreenWidthF) : 0;
  const int h = g_ScreenHeightF > 0.0f ? static_cast<int>(g_ScreenHeightF) : 0;
  // The block is only a test that this much memory can be had; nothing is stored in it. At 1920 x
  // 1080 it is 8294400 bytes.
  void* work = AllocMem(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  if (!work) {
    LogLevel(1, "Not enought mem for taking a Photo");
    return;
  }
  std::tm now{};
  // The time is read once, so the number search compares names of one and the same second.
  g_ScreenshotClock(&now);
  std::string name;
  if (FindFreeScreenshotNumber(ScreenShotsDir, now, &name) == 0) {
    LogLevel(1, "Hmmm, seems to be there are 999 Screenshots already !");
    SafeFree(work);
    return;
  }
  // Only the save is timed, not the search for a free number.
  ProfileTimer timer;
  timer.StartInterval(1.0f);
  timer.Start();
  const bool written = GetRender()->SaveFrontBufferToFile(name.c_str());
  timer.Stop();
  SafeFree(work);
  if (!written) {
    LogLevel(1, "Screenshot failed, no file written: %s", name.c_str());
    return;
  }
  LogLevel(0, "ScreenShot taken in %f ms", timer.lastMs);
  LogLevel(1, "Click ! Photo taken Name: %s", name.c_str());
}
