#include "shell/gameclock.h"
#include "shell/input.h"
#include "shell/levelchange.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "render/render.h"
#include "ui/ui.h"

int g_MenuState = 0;
int g_RenderPassMode = 0;
int g_MenuLastKey = 0;
int g_MenuActive = 0;

// The menu frame without its pages yet: while the menu is shown it takes the input (so the
// window can be closed and Escape resumes a loaded mission) and resumes the game clock when
// it closes.
void MenuFrame() {
  if (g_MenuState == 0) return;

  int mouseLook = g_MouseLook;
  g_MouseLook = 0;
  g_MenuActive = 1;
  g_RenderPassMode = 1;
  g_MenuLastKey = 0;

  ProcessInput();
  if (g_MenuLastKey == 27 && g_currentLevel != -1) g_MenuState = 0;

  ScreenTexts.Flush();
  if (g_MenuState == 0) {
    LogFile("Menu: InitRasterMode");
    GetRender()->SetOrthoProjection2D();
    LogFile("Menu: Unlock");
    TurnOffPause();
  }

  g_MouseLook = mouseLook;
  g_RenderPassMode = 0;
}
