// The level change every road into a mission ends in.
#include "shell/levelchange.h"

#include <algorithm>

#include "physics/physics.h"
#include "player/player.h"
#include "render/render.h"
#include "script/script.h"
#include "shell/input.h"
#include "shell/loadguard.h"
#include "shell/log.h"
#include "shell/objupdate.h"
#include "shell/prefs.h"
#include "shell/settings.h"
#include "ui/ui.h"
#include "world/levelload.h"
#include "world/records.h"

unsigned char g_LoadOverLastFrame = 0;

bool CheckLevelChange(int overLastFrame) {
  if (g_currentLevel == g_continueLevel) return true;
  // Not inside a load, save or level change: the indices stay, so the change asked for comes
  // with the next call after it.
  const LoadSaveScope scope("CheckLevelChange");
  if (scope.Refused()) return false;
  LogDebug("CheckLevelChange g_currentLevel %d   g_continueLevel %d", g_currentLevel, g_continueLevel);
  const int previous = g_currentLevel;
  g_currentLevel = g_continueLevel;
  // The missions unlocked are at most all of them: one past the last (the campaign played
  // out) unlocks nothing more, and the preferences read no more than the mission count.
  g_internal2 = std::max(g_internal2, (int32_t)std::min(g_continueLevel + 1, kMissionCount));
  if ((unsigned)g_continueLevel >= (unsigned)g_MissionList.size()) return true;  // nothing to load

  RenderClass* render = GetRender();
  if (g_continueLevel > 0) {
    render->CopyBackBufferToScene();
    render->CopyRenderTarget(&render->g_pTexScene, &render->g_pLoadingLastScreenTexture);
    g_LoadOverLastFrame = (unsigned char)overLastFrame;
  }

  // The progress is on disk before the load starts.
  SavePrefs();

  const std::string path = g_MissionList[(size_t)g_currentLevel];
  LogDebug("Loadlevel %d", g_currentLevel);
  bool loaded = false;
  {
    const LoadSaveOwnStep step;
    loaded = LoadLevelByName(path.c_str(), 0) != 0;
  }
  LogDebug("Loadlevelname %s", path.c_str());
  if (!loaded) {
    // The loader said why. A refused level leaves the running one as it was: the player stays
    // where it is, the menu stays open, and the change is not asked for again every frame.
    LogDebug("The level %s did not load; mission %d stays", path.c_str(), previous);
    g_currentLevel = g_continueLevel = previous;
    g_LoadOverLastFrame = 0;
    return false;
  }

  g_GameType = 0;
  PlacePlayerAtSpawn(&g_Viewer);
  g_MenuState = 0;
  render->Clear(0);

  // The checkpoint is replaced only by one the savegame load accepts: one of a level it would
  // refuse would cost the last good one.
  if (!SavegameLevelLoads(g_LevelPath))
    LogDebug("The level %s is not one a savegame can name; the checkpoint is kept", path.c_str());
  else if (!LevelBuiltForPlay())  // the level editor's load makes no player body and places no props
    LogDebug("Level editor: no checkpoint; the level was loaded without props or the player's body");
  else if (GetPhysics()->m_ViewerCapsule) {
    const LoadSaveOwnStep step;
    SaveGame("Checkpoint.vmg");
  }
  else
    LogDebug("FATAL ERROR m_ViewerCapsule not initialized!");

  g_LoadOverLastFrame = 0;
  PumpMessages();
  PumpMessages();
  CenterMouseCursor();
  return true;
}
