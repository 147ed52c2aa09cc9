#include "shell/mainloop.h"

#include <string>
#include <thread>

#include "anim/anim.h"
#include "physics/physics.h"
#include "platform/window/window.h"
#include "platform/system/system.h"
#include "player/player.h"
#include "render/render.h"
#include "fx/fx.h"
#include "items/items.h"
#include "net/net.h"
#include "script/script.h"
#include "shell/console.h"
#include "shell/gameclock.h"
#include "shell/input.h"
#include "shell/levelchange.h"
#include "shell/log.h"
#include "shell/objupdate.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "shell/startsteps.h"
#include "shell/startuptrace.h"
#include "shell/utils.h"
#include "shell/window.h"
#include "ui/optionpages.h"
#include "ui/ui.h"
#include "world/world.h"

// g_MenuRequest lives with the input code, which sets it; see input.h.
float g_FpsAverage = 1.0f;
uint64_t g_FrameLimitTick = 0;
void (*g_MainLoopTurnHook)(int turn) = nullptr;
ProfileTimer* g_TimerAll = nullptr;

namespace {

int g_LogoState = 1;
bool g_SecondLogoPending = true;
int g_Turn = 0;

// The frame counter of CountFps: turns since the last average, the game time (seconds) of the
// last average, and whether the limiter has taken its first reference tick.
struct FpsCounter {
  int count = 1;
  float lastSeconds = 0.0f;
  bool haveLimitTick = false;
};
FpsCounter g_FpsCounter;

// Each measured step keeps its own timer, created by name on first use.
#define VM_TIMED(name, ...)                                      \
  do {                                                           \
    static ProfileTimer* timer_ = CreateProfileTimer(name);      \
    timer_->Start();                                             \
    __VA_ARGS__;                                                 \
    timer_->Stop();                                              \
  } while (0)

}  // namespace

void ResetMainLoopState() {
  g_LogoState = 1;
  g_SecondLogoPending = true;
  g_Turn = 0;
  g_FpsCounter = FpsCounter{};
  g_FpsAverage = 1.0f;
}

void MainLoopTurn() {
  if (!g_TimerAll) g_TimerAll = CreateProfileTimer("timerall");
  if (g_MainLoopTurnHook) g_MainLoopTurnHook(g_Turn);
  ++g_Turn;
  // The first frame after a load: the clock, held since the load began, goes on.
  const GameClockTurn clockTurn;

  g_TimerAll->Start();

  // The start-up's loading steps go on while its logo plays; nothing else runs before them.
  if (StartupStepsPending() && !g_VideoPlayer.IsPlaying()) FinishStartupSteps();

  if (g_VideoPlayer.IsPlaying()) {
    // One loading step after each frame. Meanwhile the window's events are fetched but kept:
    // the keys pressed are handled once the start-up is done. A close is not kept: the game
    // ends now, as the close asks, leaving the steps not yet run undone.
    const bool loading = StartupStepsPending();
    if (loading) {
      PlatPeekMessage(nullptr);
      if (PlatCloseQueued()) ExitGame();
    } else {
      ProcessInput();
      HandleKeyActions();
    }
    GetRender()->BeginFrame();
    g_VideoPlayer.UpdateMovie();
    GetRender()->EndFrame();
    StartupFramePresented();
    if (loading) RunNextStartupStep();
    CountFps();
    return;
  }

  if (g_LogoState == 1) {
    if (g_SecondLogoPending) {
      g_SecondLogoPending = false;
      std::string path = WorkDir + "/data/Movies/OrrinLogo.avi";
      g_VideoPlayer.PlayMovie(&g_Window, path.c_str(), 0);
    } else {
      g_LogoState = 0;
      if (g_SoundManager)
        g_MenuMusic = g_SoundManager->PlaySound("MenuMusic", 0, 11, 1.0f, 0.0f, 0.0f, 0.0f, 50000.0f, 0, nullptr, nullptr);
    }
  }

  VM_TIMED("g_TimeScripts", UpdateScripts());
  // Advances and ends the script animations, shows their texts and serves the skip key.
  UpdateScriptAnims();
  NetUpdate();
  if (g_MultiThread == 0) VM_TIMED("g_TimeDoPhysicsLoop", GetPhysics()->Update());

  if (!g_VideoPlayer.IsPlaying()) {
    bool deviceLost = !GetRender()->TestCooperativeLevel();
    if (g_MenuRequest || deviceLost) {
      if (deviceLost) ProcessInput();
      g_MenuState = 2;
      g_MenuRequest = 0;
      TurnOnPause();
    }
  }

  GameFrame();
  UpdateGameObjects();
  SyncViewerHeading(&g_Viewer);

  g_TimerAll->Stop();
  if (g_MenuState == 0 && !g_VideoPlayer.IsPlaying()) CheckLevelChange(1);

  DrawProfileTimes();
  StartupFramePresented();
  CountFps();
}

void GameFrame() {
  RenderClass* render = GetRender();

  if (g_OutroPending) TurnOnPause();
  if (g_MenuState == 0 && g_MenuLevelActive == 0) {
    ProcessInput();
    HandleKeyActions();
  }
  if (!g_Paused) {
    GetItemManager()->UpdateItems();
    VM_TIMED("g_TimePerformMovement", PerformMovement(&g_Viewer, 0));
    VM_TIMED("g_TimeBuildVisibleRoomAndDoCollision", BuildVisibleRoomAndDoCollision(&g_Viewer));
  }
  if (g_OutroPending) TurnOnPause();

  VM_TIMED("g_TimeUpdateAllSounds", {
    if (g_SoundManager) {
      g_SoundManager->Update();
      g_SoundManager->PlayMusic(nullptr);
    }
  });

  render->BeginFrame();
  if (!g_Paused)
    VM_TIMED("g_TimeProgressPsys", {
      UpdateParticleSystems(&g_ParticleSystems);
      UpdateParticleSystems(&g_WeaponParticleSystems);
    });

  VM_TIMED("g_TimeRenderShadowmap", render->RenderShadowMap());
  // (an empty pass hook stood here)
  {
    static ProfileTimer* objectTimer = CreateProfileTimer("g_TimeObjectRender");
    objectTimer->Start();
    ObjectRender(0);
    objectTimer->Stop();
    RenderLevel();
    render->AddShadowPass();
    objectTimer->Start();
    ObjectRender(1);
    objectTimer->Stop();
  }
  HandleDecals(nullptr, nullptr, nullptr, nullptr, -1, 1);

  render->CopyBackBufferToScene();
  GetFxManager()->UpdateStage2();
  VM_TIMED("g_TimeParticles", RenderParticleSystems(&g_ParticleSystems, 0));
  DrawShotTrails();
  render->CopyBackBufferToScene();
  GetFxManager()->UpdateStage1();

  UpdateDynamicLights();
  VM_TIMED("g_TimeHandleHandleWeaponActione", WeaponActionRender());

  render->AmbientOcclusionPass();
  VM_TIMED("g_TimePostProcessing", render->PostProcessPass());
  EmptyHudStep();

  LogFile("Before DisplayPlayerInfos");
  VM_TIMED("g_TimeDisplayPlayerInfos", DisplayPlayerInfos());
  LogFile("Before ScreenTexts.Flush");
  GetItemManager()->DrawItemOverlays();
  VM_TIMED("g_TimeShowInfoTexts", ShowInfoTexts());
  GetFxManager()->UpdateStage0();

  LogFile("Before consoleDraw");
  consoleDraw(&g_Console);
  LogFile("Before ShowAllLightPos");
  ShowAllLightPos();

  DrawCinemaBars();
  DrawHudOverlay();
  VM_TIMED("g_TimeScreenTexts", ScreenTexts.Flush());
  if (g_KeyBindings && IsKeyDown(g_KeyBindings->entry[0].key)) {
    ShowScoreTable();
    ScreenTexts.Flush();
  }

  MenuFrame();

  if (g_MouseLook == 0 && g_ShowUI && g_ShowMousePointer) {
    LogFile("Before g_Render.SetMouse");
    render->SetMouse(g_MouseCursor[0], g_MouseCursor[1]);
  }
  render->SetOrthoProjection2D();
  if (g_SkipPresentFrames > 0) {
    render->Clear(0);
    --g_SkipPresentFrames;
  } else {
    render->EndFrame();
  }
  // The graphics page's Apply, after the present: a new window and device between frames.
  RunRequestedGfxApply();
  GetFxManager()->RemoveExpired();
}

// The limiter's wait in ms: g_33fps held to 0..1000, so a console value such as -1 or a huge
// one cannot stall the loop; a value outside is logged once (another outside value again).
static uint64_t FrameLimitWaitMs() {
  static int32_t reported = 0;
  if (g_33fps >= 0 && g_33fps <= 1000) return (uint64_t)g_33fps;
  const int32_t wait = g_33fps < 0 ? 0 : 1000;
  if (g_33fps != reported) LogDebug("g_33fps %d is outside 0..1000: the frame limiter waits %d ms", g_33fps, wait);
  reported = g_33fps;
  return (uint64_t)wait;
}

void CountFps() {
  int& count = g_FpsCounter.count;
  float& lastSeconds = g_FpsCounter.lastSeconds;
  bool& haveLimitTick = g_FpsCounter.haveLimitTick;

  if (count >= 25) {
    float now = (float)((double)GameTimeMs() / 1000.0);
    float elapsed = now - lastSeconds;
    lastSeconds = now;
    float sample = elapsed > 1e-9f ? 25.0f / elapsed : 1.0f;
    g_FpsAverage = (sample + g_FpsAverage) * 0.5f;
    count = 0;
  }

  if (g_showfps && g_ShowUI) {
    char text[28];
    snprintf(text, sizeof text, "fps: %.0f", g_FpsAverage);
    if (g_GameMode)
      ScreenTexts.PrintPlain(text, 150, 20, nullptr, 1, 0);
    else
      PrintText(text, 0, 220, 2);
  }

  if (!haveLimitTick) {
    g_FrameLimitTick = SysTickMs();
    haveLimitTick = true;
  }
  if (g_33fps != 0) {
    uint64_t wait = FrameLimitWaitMs();
    // Yielding keeps the busy-wait from starving the other processes of the machine.
    while (SysTickMs() - g_FrameLimitTick < wait) std::this_thread::yield();
    g_FrameLimitTick = SysTickMs();
  }
  ++count;
}
