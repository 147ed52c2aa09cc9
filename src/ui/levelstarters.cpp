// Level starters outside the mission list and the continue action.
#include "ui/levelstarters.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "editor/editormenus.h"
#include "player/player.h"
#include "render/render.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/input.h"
#include "shell/levelchange.h"
#include "shell/log.h"
#include "shell/objupdate.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/texttable.h"
#include "shell/window.h"
#include "ui/menu.h"
#include "ui/ui.h"
#include "world/levelload.h"
#include "world/records.h"

// Non-zero while the loaded level was started outside the mission list.
int32_t g_TestLevel = 0;
// 1 while the multiplayer test level runs, started from the level pages.
unsigned char g_MultiplayerLevel = 0;
// Non-zero from the start of the background level's load until another level load clears it;
// DrawMenuPage then leaves out the page picture.
int g_MenuLevelActive = 0;
char g_LevelBrowserNames[kLevelBrowserNames][1024];

namespace {

// One start request for StartLocalGame. levelPath is only borrowed, so the string behind it must
// live until that call returns.
struct LocalStart {
  const char* levelPath;  // under WorkDir
  int menuLevel;          // the menu's background level: the menu stays open
  int ambient;
  int matchMode;
  int gameType;
};

void SetStarterAmbient(int value) { g_RedAmbient = g_GreenAmbient = g_BlueAmbient = value; }

// False when the level did not load: the running level goes on with the settings it had.
bool StartLocalGame(const LocalStart& s) {
  // The member initialisers read the globals when the object is created, so it has to stand before
  // the first assignment below. The failure branch copies every value back from it.
  struct Running {
    int menuLevel = g_MenuLevelActive;
    int red = g_RedAmbient, green = g_GreenAmbient, blue = g_BlueAmbient;
    int32_t singlePlayer = g_SinglePlayer;
    int32_t numBots = g_NumBots;
    unsigned char matchMode = g_MatchMode;
  } const running;
  g_MenuLevelActive = s.menuLevel;
  SetStarterAmbient(s.ambient);
  PumpMessages();
  PumpMessages();
  g_SinglePlayer = 1;
  g_NumBots = 0;
  // A background level leaves the match mode alone, so the matchMode of its request is not stored.
  if (!s.menuLevel) g_MatchMode = (unsigned char)s.matchMode;
  const std::string path = WorkDir + s.levelPath;
  if (!LoadLevelByName(path.c_str(), 0)) {
    LogDebug("Start of %s: the level did not load; the running one goes on", path.c_str());
    g_MenuLevelActive = running.menuLevel;
    g_RedAmbient = running.red;
    g_GreenAmbient = running.green;
    g_BlueAmbient = running.blue;
    g_SinglePlayer = running.singlePlayer;
    g_NumBots = running.numBots;
    g_MatchMode = running.matchMode;
    return false;
  }
  // Every load clears the flag; the background level keeps it.
  g_MenuLevelActive = s.menuLevel;
  // Written only after a successful load, which is why the failure branch has no game type to put
  // back.
  g_GameType = s.gameType;
  PlacePlayerAtSpawn(&g_Viewer);
  if (!s.menuLevel) {
    g_MenuState = 0;
    g_MenuActive = 0;
  }
  if (!s.matchMode) GetRender()->Clear(0);
  PumpMessages();
  PumpMessages();
  return true;
}

// A folder name the browser may join into a level path: no way out of the level folder.
bool UsableLevelName(const char* name) {
  // An empty name has to be refused because an empty record ends the browser's list. The test for
  // ".." refuses it anywhere in the name, so a folder called "a..b" is left out too.
  if (!name[0]) return false;
  if (std::strstr(name, "..")) return false;
  if (std::strchr(name, '/') || std::strchr(name, '\\') || std::strchr(name, ':')) return false;
  return true;
}

void FillLevelBrowserNames() {
  static char found[kLevelBrowserNames][kSubfolderNameSize];
  // Emptying the list first means a failed folder read leaves no names from an earlier visit, and
  // whatever follows the last kept name is an end mark.
  std::memset(g_LevelBrowserNames, 0, sizeof g_LevelBrowserNames);
  const std::string folder = WorkDir + "/data/LevelData";
  if (!ListSubfolders(folder.c_str(), found, kLevelBrowserNames)) {
    LogLevel(2, "Level browser: %s cannot be read\n", folder.c_str());
    return;
  }
  // Kept names are packed without gaps, because readers stop at the first empty record. If the
  // second of three folders is refused, the third lands in record 1. kept never passes i, so it
  // stays inside the table.
  int kept = 0;
  for (int i = 0; i < kLevelBrowserNames && found[i][0]; ++i) {
    if (!UsableLevelName(found[i])) {
      LogLevel(2, "Level browser: the folder name \"%s\" is left out\n", found[i]);
      continue;
    }
    std::memcpy(g_LevelBrowserNames[kept++], found[i], sizeof g_LevelBrowserNames[0]);
  }
}

// The comparison ignores case, so "textures" is skipped as well.
bool IsTexturesFolder(const char* name) { return strcasecmp(name, "Textures") == 0; }

}  // namespace

void LoadMainMenuLevel() { StartLocalGame({"\\Data\\LevelData\\MainMenu\\MainMenu.brk", 1, 190, 0, 0}); }

// Adds to the buttons already in the table; it does not reset g_MenuButtonCount. Up to 13 names
// make one column centred near y 384, more make several columns. The count includes a "Textures"
// folder although that gets no button.
void ShowLevelBrowser() {
  FillLevelBrowserNames();
  int count = 0;
  while (count < kLevelBrowserNames && g_LevelBrowserNames[count][0]) ++count;
  if (count <= 13) {
    // The integer halving matches the start of the column below. With 5 names the buttons stand at
    // y 288 to 480 and this one at 576; with 13 they run from 96 to 672 and this one is at 768.
    AddMenuButton(0, GetText(11), ShowMainMenu, nullptr, 1, 384.0f, 480.0f + 48.0f * (float)(count / 2), 80);
    float y = 384.0f - 48.0f * (float)(count / 2);
    for (int i = 0; i < count; ++i) {
      if (IsTexturesFolder(g_LevelBrowserNames[i])) continue;
      AddMenuButton(0, g_LevelBrowserNames[i], StartLevelFromMenu, nullptr, 1, 384.0f, y, 80);
      y += 48.0f;
    }
    return;
  }
  AddMenuButton(0, GetText(11), ShowMainMenu, nullptr, 1, 0.0f, 544.0f, 80);
  float x = 256.0f, y = 48.0f;
  for (int i = 0; i < count; ++i) {
    if (IsTexturesFolder(g_LevelBrowserNames[i])) continue;
    AddMenuButton(0, g_LevelBrowserNames[i], StartLevelFromMenu, nullptr, 1, x, y, 80);
    y += 48.0f;
    // A column holds 16 buttons, y 48 to 768 in steps of 48; the 17th starts the next column 256
    // units to the right.
    if (y > 768.0f) {
      x += 256.0f;
      y = 48.0f;
    }
  }
}

// The caption is both the folder name and the key for the mission lookup. It is copied before
// anything else runs, since the button is a record of the page table, which other pages overwrite.
void StartLevelFromMenu(MenuButton* button) {
  if (!button) return;
  char name[kMenuCaptionSize];
  std::snprintf(name, sizeof name, "%s", button->caption);
  const LevelIndices running = KeepLevelIndices();
  g_continueLevel = 0;
  g_currentLevel = 0;
  // The lookup lower-cases the text it is given, so it works on a copy and the path below keeps
  // the folder's own spelling.
  char lowered[kMenuCaptionSize];
  std::memcpy(lowered, name, sizeof lowered);
  SetMissionFromLevelPath(lowered);
  // This string has to be a named local: the request holds only its c_str() pointer while the
  // level loads.
  const std::string levelPath = std::string("\\Data\\LevelData\\") + name + "\\level.brk";
  if (!StartLocalGame({levelPath.c_str(), 0, 190, 0, 0})) running.Restore();
}

// The level number is a template argument, so each instance has the plain signature of a function
// without parameters, and a number outside 1 to 3 fails to compile.
template <int kLevel>
void StartTestLevel() {
  static_assert(kLevel >= 1 && kLevel <= 3, "three test levels");
  if constexpr (kLevel == 1) {
    StartLocalGame({"\\Data\\LevelData\\Test_M7V2_Part1_Turret1\\Mission1.brk", 0, 190, 0, 0});
  } else if constexpr (kLevel == 2) {
    StartLocalGame({"\\Data\\LevelData\\TestLevel\\TestLevel.brk", 0, 190, 0, 0});
  } else {
    LoadShaders();
    StartLocalGame({"\\Data\\LevelData\\MPOilRig\\MPOilRig.brk", 0, 100, 1, 1});
  }
}
// The header only declares the template, so other source files link against these instances. A
// further test level needs its own line here as well as a branch above.
template void StartTestLevel<1>();
template void StartTestLevel<2>();
template void StartTestLevel<3>();

void StartEditorLevel() {
  // The ambient light is set before the load, so the old values are kept for the case that the
  // load fails.
  const int32_t ambient[3] = {g_RedAmbient, g_GreenAmbient, g_BlueAmbient};
  SetStarterAmbient(190);
  if (!LoadEmptyEditorLevel(":data")) {
    LogDebug("Editor start: the level did not load; the menu stays");
    g_RedAmbient = ambient[0];
    g_GreenAmbient = ambient[1];
    g_BlueAmbient = ambient[2];
    return;
  }
  // The editor frame may have made the lists already; a second build would double them.
  if (!g_EditorMenus) BuildEditorMenus();
  PlacePlayerAtSpawn(&g_Viewer);
  g_MenuState = 0;
  g_MenuActive = 0;
}

// Tries three ways in order: resume the running mission, load the checkpoint, start the wanted
// mission. The menu closes only on the way that succeeds.
void ContinueFromCheckpoint() {
  // -1 means that no mission is running; with another value it is enough to close the menu and
  // release the pause.
  if (g_currentLevel != -1) {
    g_MenuActive = 0;
    g_MenuState = 0;
    TurnOffPause();
    return;
  }
  if (SavegameExists("Checkpoint.vmg")) {
    if (!LoadGame("Checkpoint.vmg")) return;  // refused: it said why, and the menu stays
    // The mission lookup lower-cases its argument: the level folder itself stays as it is.
    char level[sizeof g_LevelPath];
    std::memcpy(level, g_LevelPath, sizeof level);
    SetMissionFromLevelPath(level);
    g_MenuActive = 0;
    g_MenuState = 0;
    TurnOffPause();
    return;
  }
  const LevelIndices running = KeepLevelIndices();
  g_currentLevel = -1;
  // On failure the level indices go back to what they were and g_MenuActive is left untouched.
  if (!CheckLevelChange(1)) return running.Restore();
  g_MenuActive = 0;
}
