// Movie subtitle files as the movie player reads them when a movie starts: start, duration and
// the rest of the line as the text, with comment lines.
#include <string>

#include "fuzzkit.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "ui/ui.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  WorkDir = fuzzkit::ScratchDir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WorkDir = fuzzkit::ScratchDir();
  fuzzkit::WriteScratch(std::string("data/Movies/CS_Fuzz") + g_subtitleLanguage + ".txt", data, size);
  g_VideoPlayer.LoadSubtitles("CS_Fuzz.avi");
  g_VideoPlayer.m_SubtitleStart.clear();
  g_VideoPlayer.m_SubtitleDuration.clear();
  g_VideoPlayer.m_SubtitleText.clear();
  return 0;
}
