// The cut-scene page: the story movies the player has reached, each played full screen from
// the movie folder of the voice language while the menu stays open underneath.
#include <cstring>
#include <string>

#include "platform/files/files.h"
#include "shell/gameclock.h"
#include "shell/langfiles.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "shell/texttable.h"
#include "shell/window.h"
#include "ui/menu.h"
#include "ui/movie.h"
#include "ui/text.h"
#include "ui/ui.h"

namespace {

struct CutsceneRow {
  int textId;
  int threshold;  // g_internal2 from which the row is offered
  const char* movie;
};
constexpr CutsceneRow kRows[] = {
    {98, 1, "CS_Intro.avi"},  {99, 3, "CS_Elevator.avi"},   {100, 8, "CS_Dasko.avi"}, {101, 9, "CS_module.avi"},
    {102, 13, "CS_resident.avi"}, {103, 15, "CS_Mainframe.avi"}, {104, 17, "CS_Outro.avi"},
};
constexpr int kRowCount = (int)(sizeof kRows / sizeof kRows[0]);

char s_MovieName[256];
std::string s_MoviePath;  // lives for the whole run, rebuilt on every play

template <int Row>
void OnCutsceneButton(MenuButton*) {
  PlayCutscene(kRows[Row].movie);
}
constexpr MenuAction kActions[kRowCount] = {OnCutsceneButton<0>, OnCutsceneButton<1>, OnCutsceneButton<2>,
                                            OnCutsceneButton<3>, OnCutsceneButton<4>, OnCutsceneButton<5>,
                                            OnCutsceneButton<6>};

}  // namespace

const char* CutscenePath() { return s_MoviePath.c_str(); }

void ShowCutsceneMenu(MenuButton*) {
  g_MenuButtonCount = 0;
  int shown = 0;
  while (shown < kRowCount && g_internal2 >= kRows[shown].threshold) {
    AddMenuButton(0, GetText(kRows[shown].textId), kActions[shown], nullptr, 1, 384.0f, 260.0f + 32.0f * shown, 80);
    ++shown;
  }
  AddMenuButton(0, GetText(11), ShowMainMenu, nullptr, 1, 384.0f, 260.0f + 32.0f * shown + 75.0f, 80);
  g_MenuPageDraw = DrawCutsceneMenu;
}

void DrawCutsceneMenu() {
  static const unsigned char kWhite[4] = {255, 255, 255, 255};
  static const unsigned char kDarkRed[4] = {31, 31, 79, 255};  // blue, green, red, alpha
  const char* title = GetText(97);
  // The label is composed in a 100-byte buffer: a longer text from a language file is cut.
  char label[100];
  snprintf(label, sizeof label, "%s", title);
  const float width = MeasureText(label, kFontButton);
  ScreenTexts.Print(label, 512.0f - width / 2.0f, 558.0f, g_internal2 >= 1 ? kWhite : kDarkRed, kFontButton,
                    g_MenuScaleX, g_MenuScaleY);
  TurnOnPause();
}

void PlayCutscene(const char* name) {
  if (g_SoundManager && g_MenuMusic >= 0) g_SoundManager->SetVolume(g_MenuMusic, 0.0f);
  snprintf(s_MovieName, sizeof s_MovieName, "%s", name ? name : "");
  // The voice language comes from the preferences: a name that leaves the movie folder is
  // refused by the join.
  std::string path;
  if (!JoinDataPath(WorkDir + "/data/Movies", std::string(OfferedVoiceLanguage(g_voicesLanguage)) + "/" + s_MovieName,
                    &path)) {
    LogDebug("Cutscene %s in voice language \"%s\" refused", s_MovieName, g_voicesLanguage);
    return;
  }
  // A voice language without the movie plays the English one.
  std::string english;
  if (JoinDataPath(WorkDir + "/data/Movies", std::string("English/") + s_MovieName, &english))
    path = LanguageFileOrEnglish(path, english, "cut-scene movie");
  s_MoviePath = path;
  g_VideoPlayer.PlayMovie(&g_Window, s_MoviePath.c_str(), 0);
}
