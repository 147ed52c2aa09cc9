// The small readers of the game's data files, one per input by its first byte: 'W' a WAV
// sound through the sound manager's load, 'F' a font picture through the font load and its
// glyph measuring (at each base size the game uses), 'S' a movie's subtitle file through the
// video player, 'T' the interface text table of the subtitle language, 'C' the credits file;
// another first byte picks by its value. The rest of the input is the file. What a reader
// filled is emptied after each input (the text table goes back to the built-in texts).
#include <cstring>
#include <filesystem>

#include "fuzzkit.h"
#include "render/texturemanager.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "shell/texttable.h"
#include "ui/menu.h"
#include "ui/text.h"
#include "ui/ui.h"

namespace {
std::string s_Work;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  s_Work = fuzzkit::ScratchDir() + "/work";
  std::filesystem::create_directories(s_Work + "/data/Movies");
  WorkDir = s_Work;
  std::snprintf(g_subtitleLanguage, sizeof g_subtitleLanguage, "%s", "English");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char kReaders[] = "WFSTC";
  const char* pick = std::strchr(kReaders, data[0]);
  const char reader = pick && data[0] ? *pick : kReaders[data[0] % 5];
  const uint8_t* body = data + 1;
  const size_t length = size - 1;
  switch (reader) {
    case 'W': {
      const std::string path = fuzzkit::WriteScratch("sound.wav", body, length);
      cSoundManager sounds;
      const int slot = sounds.LoadWav(path.c_str(), "fuzz");
      if (slot >= 0) sounds.PlaySound(nullptr, slot, 0, 1.0f, 0.0f, 0.0f, 0.0f, 100.0f);
      sounds.Update();
      sounds.Exit();
      break;
    }
    case 'F': {
      const std::string path = fuzzkit::WriteScratch("font.tga", body, length);
      for (int base : {8, 16, 32, 64}) {
        BitmapFont font{};
        if (LoadFont(base, &font, path.c_str())) MeasureText("Vellmoor 0123 !?", 0);
      }
      GetTextureManager()->ReleaseAll(false);
      break;
    }
    case 'S': {
      fuzzkit::WriteScratch("work/data/Movies/introEnglish.txt", body, length);
      VideoPlayer player;
      player.LoadSubtitles("data/Movies/intro.bik");
      break;
    }
    case 'T': {
      fuzzkit::WriteScratch("work/data/English.txt", body, length);
      LoadTextTable();
      for (int id : {-1, 0, 1, 57, 116, 117, 500}) GetText(id);
      std::remove((s_Work + "/data/English.txt").c_str());
      LoadTextTable();
      break;
    }
    default: {
      const std::string path = fuzzkit::WriteScratch("Credits.txt", body, length);
      ReadCreditsLines(path.c_str());
      g_CreditsLines.clear();
      break;
    }
  }
  return 0;
}
