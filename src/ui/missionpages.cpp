// The pages that start play: mission selection, new game (Normal or Hardcore) and load game
// (checkpoint, quick savegame or the latest mission). They only choose the mission index;
// CheckLevelChange loads it.
#include <cstdio>
#include <cstring>

#include "physics/physics.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/levelchange.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/texttable.h"
#include "ui/menu.h"
#include "ui/text.h"
#include "world/records.h"

namespace {

// Builds the mission, new-game and load-game pages and runs the actions behind their buttons. Each
// Show function empties the button list, adds its own buttons and names in g_MenuPageDraw the
// function that draws whatever the buttons do not show. The actions that start a mission first
// take a copy of the level indices, then write the new ones and call CheckLevelChange. A refusal
// puts the copy back, so a game still running keeps its own indices, while success closes the menu
// through g_MenuActive.
constexpr int kFirstLabelText = 63;    // "Hour 1:" .. "Hour 17:"
constexpr int kFirstCaptionText = 80;  // "Blackouts" .. "FinalBattle"
constexpr int kLabelBufferSize = 100;  // a label is composed in this many bytes, its NUL included

const unsigned char kWhite[4] = {255, 255, 255, 255};
// Colour bytes are blue, green, red, alpha.
const unsigned char kLockedRed[4] = {31, 31, 79, 255};  // red 79, green 31, blue 31
const unsigned char kLockedGrey[4] = {111, 111, 111, 255};

// Labels cut to the buffer, each logged once per visit of the page.
unsigned g_LabelsCutReported = 0;

// A menu action receives only its button, so the mission number is fixed as a template argument
// and entry k must hold OnMissionButton<k>. A larger kMissionCount would compile and leave null
// actions at the end.
MenuAction const kMissionActions[kMissionCount] = {
    OnMissionButton<0>,  OnMissionButton<1>,  OnMissionButton<2>,  OnMissionButton<3>,  OnMissionButton<4>,
    OnMissionButton<5>,  OnMissionButton<6>,  OnMissionButton<7>,  OnMissionButton<8>,  OnMissionButton<9>,
    OnMissionButton<10>, OnMissionButton<11>, OnMissionButton<12>, OnMissionButton<13>, OnMissionButton<14>,
    OnMissionButton<15>, OnMissionButton<16>,
};

// The menu closes when the savegame loaded, or when a refused one left the running game in
// place; with no game to return to, the page stays open.
void LoadSavegameFromPage(const char* fileName) {
  // Checked again at the click, because the file may have gone since ShowLoadMenu listed it.
  if (!SavegameExists(fileName)) return;
  // Read before LoadGame, so that it describes the game as it was when the button was pressed.
  const bool running = g_Physics && g_Physics->m_ViewerCapsule;
  if (!LoadGame(fileName) && !running) return;
  g_MenuActive = 0;
  g_MenuState = 0;
  TurnOffPause();
  ShowMainMenu();
}

}  // namespace

// Two columns of eight rows, 32 units apart, with mission 16 alone between them one row further
// down. Mission 9 lands at 718, 230 + 32 * 1 = 262; the columns end at 454, so the last button
// stands at 486.
MissionButtonPlace MissionButtonPosition(int mission) {
  if (mission < 8) return {150.0f, 230.0f + 32.0f * mission};
  if (mission < 16) return {718.0f, 230.0f + 32.0f * (mission - 8)};
  return {384.0f, 486.0f};
}

void ShowMissionMenu(MenuButton*) {
  g_MenuButtonCount = 0;
  g_LabelsCutReported = 0;
  for (int k = 0; k < kMissionCount; ++k) {
    const MissionButtonPlace p = MissionButtonPosition(k);
    AddMenuButton(0, GetText(kFirstCaptionText + k), kMissionActions[k], nullptr, 1, p.x, p.y, 80);
  }
  AddMenuButton(0, GetText(11), ShowMainMenu, nullptr, 1, 384.0f, 593.0f, 80);
  g_MenuPageDraw = DrawMissionMenu;
}

void DrawMissionMenu() {
  if (!g_MenuActive) return;
  for (int k = 0; k < kMissionCount; ++k) {
    const char* text = GetText(kFirstLabelText + k);
    char label[kLabelBufferSize];
    // This runs for each drawn frame, so one bit per mission keeps the message from repeating. The
    // NUL takes a byte: 99 characters fit, 100 are cut.
    if (strlen(text) >= sizeof label && !(g_LabelsCutReported & (1u << k))) {
      g_LabelsCutReported |= 1u << k;
      LogDebug("Menu: mission label %d longer than %d characters, cut", k + 1, kLabelBufferSize - 1);
    }
    snprintf(label, sizeof label, "%s", text);
    const MissionButtonPlace p = MissionButtonPosition(k);
    // Measured after the cut, so the text that is really printed ends 10 units left of its button.
    const float width = MeasureText(label, kFontButton);
    // Button positions count from the top and text from the bottom, hence 768 - y: mission 0 at
    // 230 prints at 538. With g_internal2 at 3, missions 0 to 2 are white and the others red.
    ScreenTexts.Print(label, p.x - 10.0f - width, 768.0f - p.y, k < g_internal2 ? kWhite : kLockedRed, kFontButton,
                      g_MenuScaleX, g_MenuScaleY);
  }
}

// A mission at or past g_internal2 ignores the click. Otherwise the target goes into
// g_continueLevel and the one before it into g_currentLevel: button 5 writes 5 and 4, button 0
// writes 0 and -1.
template <int kMission>
void OnMissionButton(MenuButton*) {
  if (kMission >= g_internal2) return;
  const LevelIndices running = KeepLevelIndices();
  g_continueLevel = kMission;
  g_currentLevel = kMission - 1;
  if (!CheckLevelChange(0)) return running.Restore();
  g_MenuActive = 0;
}
// The template bodies live here, so these instantiations let other files link against the actions
// from a declaration alone.
template void OnMissionButton<0>(MenuButton*);
template void OnMissionButton<1>(MenuButton*);
template void OnMissionButton<2>(MenuButton*);
template void OnMissionButton<3>(MenuButton*);
template void OnMissionButton<4>(MenuButton*);
template void OnMissionButton<5>(MenuButton*);
template void OnMissionButton<6>(MenuButton*);
template void OnMissionButton<7>(MenuButton*);
template void OnMissionButton<8>(MenuButton*);
template void OnMissionButton<9>(MenuButton*);
template void OnMissionButton<10>(MenuButton*);
template void OnMissionButton<11>(MenuButton*);
template void OnMissionButton<12>(MenuButton*);
template void OnMissionButton<13>(MenuButton*);
template void OnMissionButton<14>(MenuButton*);
template void OnMissionButton<15>(MenuButton*);
template void OnMissionButton<16>(MenuButton*);

void ShowNewGameMenu(MenuButton*) {
  g_MenuButtonCount = 0;
  g_MenuBackgroundSlot = 13;
  AddMenuButton(0, GetText(105), OnDifficultyButton<0>, nullptr, 1, 384.0f, 340.0f, 80);
  if (g_internal2 >= kMissionCount)
    AddMenuButton(0, GetText(106), OnDifficultyButton<1>, nullptr, 1, 384.0f, 388.0f, 80);
  else
    AddMenuButton(0, "", OnLockedButton, nullptr, 1, 384.0f, 388.0f, 80);
  AddMenuButton(0, GetText(11), ShowMainMenu, nullptr, 1, 384.0f, 458.0f, 80);
  g_MenuPageDraw = DrawNewGameMenu;
}

void DrawNewGameMenu() {
  // The same test as in ShowNewGameMenu decides whether a locked placeholder exists; the two must
  // stay equal.
  if (g_internal2 >= kMissionCount) return;
  // The grey name stands on the locked placeholder as its caption would.
  for (int i = 0; i < g_MenuButtonCount; ++i)
    if (g_MenuButtons[i].action == OnLockedButton) QueueMenuCaption(g_MenuButtons[i], GetText(106), kLockedGrey);
}

template <int kHardcore>
void OnDifficultyButton(MenuButton*) {
  const LevelIndices running = KeepLevelIndices();
  // Saved by hand next to the level indices, because g_Hardcore is changed before CheckLevelChange
  // and must return to its old value on a refusal.
  const int hardcore = g_Hardcore;
  g_currentLevel = -1;
  g_Hardcore = kHardcore;
  g_continueLevel = 0;
  if (!CheckLevelChange(1)) {
    g_Hardcore = hardcore;
    return running.Restore();
  }
  g_MenuActive = 0;
  ShowMainMenu();
}
template void OnDifficultyButton<0>(MenuButton*);
template void OnDifficultyButton<1>(MenuButton*);

// Does nothing on a click, but its address is how DrawNewGameMenu recognises the placeholder.
void OnLockedButton(MenuButton*) {}

void ShowLoadMenu(MenuButton*) {
  g_MenuButtonCount = 0;
  g_MenuBackgroundSlot = 13;
  // y moves down only for saves that exist. With both files the rows are 340, 388 and 436 with
  // Back at 511; with neither, the latest mission takes 340 and Back 415.
  float y = 340.0f;
  if (SavegameExists("Checkpoint.vmg")) {
    AddMenuButton(0, GetText(108), OnLoadCheckpoint, nullptr, 1, 384.0f, y, 80);
    y = 388.0f;
  }
  if (SavegameExists("Quicksave.vmg")) {
    AddMenuButton(0, GetText(109), OnLoadQuicksave, nullptr, 1, 384.0f, y, 80);
    y += 48.0f;
  }
  AddMenuButton(0, GetText(111), OnStartLatestMission, nullptr, 1, 384.0f, y, 80);
  AddMenuButton(0, GetText(11), ShowMainMenu, nullptr, 1, 384.0f, y + 75.0f, 80);
  g_MenuPageDraw = DrawBuildNumber;
}

void OnLoadCheckpoint(MenuButton*) { LoadSavegameFromPage("Checkpoint.vmg"); }
void OnLoadQuicksave(MenuButton*) { LoadSavegameFromPage("Quicksave.vmg"); }

void OnStartLatestMission(MenuButton*) {
  const LevelIndices running = KeepLevelIndices();
  // Unlike OnDifficultyButton, this leaves g_continueLevel and g_Hardcore as they stand.
  g_currentLevel = -1;
  if (!CheckLevelChange(0)) return running.Restore();
  g_MenuActive = 0;
  ShowMainMenu();
}
