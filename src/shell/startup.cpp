#include "shell/startup.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/files/files.h"
#include "platform/system/system.h"
#include "platform/window/window.h"
#include "shell/allocator.h"
#include "shell/fatal.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startsteps.h"
#include "shell/startuptrace.h"
#include "shell/texttable.h"
#include "anim/anim.h"
#include "editor/editor.h"
#include "fx/fx.h"
#include "net/net.h"
#include "player/player.h"
#include "render/render.h"
#include "render/shaderdefer.h"
#include "shell/console.h"
#include "shell/gameclock.h"
#include "shell/input.h"
#include "shell/levelchange.h"
#include "shell/mainloop.h"
#include "shell/prefs.h"
#include "shell/sound.h"
#include "shell/utils.h"
#include "shell/window.h"
#include "ui/menu.h"
#include "ui/ui.h"
#include "world/levelimages.h"
#include "world/world.h"

std::string WorkDir;
std::string TexturesDir;
std::string UserDir;
std::string TempDir;
std::string ScreenShotsDir;
std::string SaveGameDir;

char g_PrefsFileName[68] = "brakk.prefs";
int g_BuildNumber = 724;
void* g_WorkBuffers[2] = {nullptr, nullptr};

namespace {

void CreateUserFolder(const std::string& path) {
  if (SysCreateDir(path)) return;
  // The box needs no window (without a display it goes to the log).
  std::string text = "ERROR: Can not create directory " + path;
  PlatMessageBox("ERROR", text.c_str(), PlatBoxButtons::Ok, PlatBoxIcon::None);
  LogDebug("Can not create %s", path.c_str());
  FatalExit("ERROR", text.c_str());
}

// The game reads everything from the data folder of the folder it starts in. Without one it
// says so and where it looked, before anything fails over a missing file.
void RequireDataFolder() {
  const std::string folder = WorkDir + "/data";
  struct stat info;
  if (stat(ResolvePath(folder).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return;
  const std::string text =
      "The data folder was not found: looked for " + folder + ". Start the game in the folder that holds data/.";
  PlatMessageBox("Vellmoor", text.c_str(), PlatBoxButtons::Ok, PlatBoxIcon::Error);
  FatalExit("Vellmoor", text.c_str());
}

}  // namespace

void SetupUserDirectories() {
  WorkDir = SysCurrentDir();
  TexturesDir = WorkDir + "/Data/Textures/";

  std::string personal = SysUserDataDir();
  bool noUserFolder = personal.empty() || !SysCreateDirs(personal);
  if (noUserFolder) personal = WorkDir;

  UserDir = personal + "/Vellmoor";
  CreateUserFolder(UserDir);
  TempDir = UserDir + "/temp";
  ScreenShotsDir = UserDir + "/Screenshots";
  SaveGameDir = UserDir + "/Savegames";
  CreateUserFolder(TempDir);
  SetScratchFolder(TempDir);
  CreateUserFolder(ScreenShotsDir);
  CreateUserFolder(SaveGameDir);

  if (noUserFolder) LogDebug("Could not retrieve User directory. Using installation directory %s", WorkDir.c_str());
  LogDebug("SaveGameDir %s", SaveGameDir.c_str());
  LogDebug("ScreenShotsDir %s", ScreenShotsDir.c_str());
  LogDebug("TempDir %s", TempDir.c_str());
  LogDebug("TexturesDir %s", TexturesDir.c_str());
  LogDebug("UserDir %s", UserDir.c_str());
  LogDebug("WorkDir %s", WorkDir.c_str());
}

void ChooseLanguages() {
  strcpy(g_voicesLanguage, "English");
  strcpy(g_subtitleLanguage, "English");
  LogDebug("GetUserDefaultUILanguage");
  switch (SysUiPrimaryLanguage()) {
    case 7:
      strcpy(g_voicesLanguage, "German");
      strcpy(g_subtitleLanguage, "German");
      break;
    case 12: strcpy(g_subtitleLanguage, "French"); break;
    case 10: strcpy(g_subtitleLanguage, "Spanish"); break;
    case 16: strcpy(g_subtitleLanguage, "Italian"); break;
    default: break;
  }
}

namespace {

// The empty world the game starts with, before any level is loaded.
void ClearWorldForStart() {
  ClearObjectTypes();
  ClearLightmapTable();
  g_Viewer.m_RoomIndex = 0;
  ObjectRecord& rec = g_ViewerObjectRecord;
  rec = ObjectRecord{};
  rec.type = 35;
  rec.Male = 1;
  rec.creationTime = -1;
  rec.randomPhase2 = 0.0f;
  rec.playOnce = 0;
  rec.Animation = 47;
  rec.Pose = 71;
  rec.poseFlag = 1;
  rec.IsCharacter = 0;
  rec.view = &g_Viewer;
  rec.stopwatch = new ProfileTimer();
  g_Viewer.m_Object = &rec;
  g_Viewer.m_VestLevel = 1;
  g_Viewer.m_HelmetLevel = 1;
  g_Viewer.Reset(1);
  ClearShotTrails();
  ClearHudMessages();
  ClearRoomTable();
  ClearLevelTextureTable();
}

}  // namespace

// The allocator keeps what the game frees for the next allocation instead of handing it back
// to the system: blocks up to 64 MB come from the heap (not each from a mapping of its own,
// unmapped again when freed), and up to 256 MB free at the heap's end stay there. A level
// load allocates, fills and frees pictures, object files and texture storage by the megabyte;
// every page the system hands out anew costs a fault on first touch (on a virtual machine
// several microseconds each), which was a third of a level load.
void KeepFreedMemory() {
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  // The heap grows by 64 MB at a time, so that the room the huge-page hint covers is there
  // before the load that fills it (each level load renews the hint).
  mallopt(M_TOP_PAD, 64 << 20);
  AdviseHeapHugePages();
}

namespace {

// The first address of the heap ("[heap]" in the process's map), 0 when there is none.
uintptr_t HeapStart() {
  FILE* maps = std::fopen("/proc/self/maps", "r");
  if (!maps) return 0;
  uintptr_t start = 0;
  char line[512];
  while (std::fgets(line, sizeof line, maps)) {
    unsigned long long from = 0, to = 0;
    if (std::strstr(line, "[heap]") && std::sscanf(line, "%llx-%llx", &from, &to) == 2) {
      start = (uintptr_t)from;
      break;
    }
  }
  std::fclose(maps);
  return start;
}

}  // namespace

// Fresh heap memory is handed out in huge pages (2 MB) where the system gives them on request:
// the first touch of a level load's ~50 MB of pictures, models and texture storage then costs
// tens of page faults instead of ~12,000 (several microseconds each on a virtual machine).
// The hint covers the heap as it stands: the growth since the last call is taken in by the
// next one (each level load makes one).
void AdviseHeapHugePages() {
  constexpr uintptr_t kHuge = 2u << 20;
  static uintptr_t s_Start = 0;
  static uintptr_t s_Advised = 0;  // the end of the range advised so far
  if (!s_Start) s_Start = HeapStart();
  if (!s_Start) return;
  const uintptr_t top = reinterpret_cast<uintptr_t>(sbrk(0));
  const uintptr_t from = std::max((s_Start + kHuge - 1) & ~(kHuge - 1), s_Advised);
  const uintptr_t to = top & ~(kHuge - 1);
  if (top == (uintptr_t)-1 || to <= from) return;
  if (madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE) == 0) s_Advised = to;
}

namespace {

// The loading steps in their order; kStepCount: none pending.
enum StartStep { kStepShaders, kStepStaticTextures, kStepFonts, kStepMenuTextures, kStepSounds, kStepCount };
int g_NextStartStep = kStepCount;
// Whether the steps wait for the main loop (else each is done in its place).
bool g_DeferStartSteps = false;

void RunStartStep(int step) {
  switch (step) {
    case kStepShaders:
      LoadShaders();
      StartupMark("shaders");
      break;
    case kStepStaticTextures:
      GetTextureManager()->LoadStaticTextures();
      InitShadowSettings();
      StartupMark("static_textures");
      break;
    case kStepFonts:
      LoadFonts();
      StartupMark("fonts");
      break;
    case kStepMenuTextures:
      // Behind the logo the movie's frames keep the window answering.
      if (g_DeferStartSteps)
        LoadMenuTexturesBehindMovie();
      else
        LoadMenuTextures();
      StartupMark("menu_textures");
      break;
    case kStepSounds:
      // A game closed before the start-up made its sound manager has no sounds to load.
      if (g_SoundManager) g_SoundManager->LoadAllSounds();
      StartupMark("sounds");
      StartupLoaded();
      break;
    default: break;
  }
}

// A step reached in the start-up sequence: done now, or left for the main loop.
void StartStepAt(int step) {
  if (!g_DeferStartSteps) {
    RunStartStep(step);
  } else if (g_NextStartStep == kStepCount) {
    g_NextStartStep = step;
  }
}

// The start-up up to the main loop; with defer the loading steps are left pending.
bool StartSystems(bool defer) {
  g_DeferStartSteps = defer;
  g_NextStartStep = kStepCount;
  KeepFreedMemory();
  g_TimerAll = CreateProfileTimer("timerall");

  g_ScreenWidthF = (float)Screen_Width;
  g_ScreenHeightF = (float)Screen_Height;
  LogDebug("MakeScreenSize");
  MakeScreenSize(0);
  LogDebug("CreateWindowGL");
  CreateWindowGL(&g_Window);
  StartupMark("window");

  LogDebug("InitDirect3D");
  g_ShaderLoadDeferred = defer;
  const int device = GetRender()->InitDirect3D(&g_Window, (int)g_ScreenWidthF, (int)g_ScreenHeightF);
  g_ShaderLoadDeferred = false;
  // Nothing can be shown without a device: the game ends, saying why where it can be read (the
  // box may have had no display to be shown on).
  if (device < 0) ExitGameWithoutDevice(device);
  if (defer) StartStepAt(kStepShaders);
  StartupMark("device");

  AllocImportBuffers();
  g_WorkBuffers[0] = AllocMem(600000);
  g_WorkBuffers[1] = AllocMem(600000);
  ClearLightmapTable();

  StartStepAt(kStepStaticTextures);
  RaiseGameWindow();

  InitConsole(&g_Console, (int)g_ScreenWidthF, (int)g_ScreenHeightF, 0, 0, 0, "font.tga");
  LoadTextTable();
  StartupMark("console");
  ProcessInput();
  StartStepAt(kStepFonts);
  StartStepAt(kStepMenuTextures);
  BuildMissionList();
  NetResetConnections();

  if (!g_KeyBindings) {
    LogLevel(3, "Can Not get Keys Mem\n");
    g_NextStartStep = kStepCount;
    return false;
  }

  LogLevel(3, "Loading Level\n");
  ClearWorldForStart();

  LogLevel(0, "Compilation date : %s Time: %s\n", "Jan 13 2010", "18:28:34");
  LogDebug("Compilation date: %s  Time: %s ", "Jan 13 2010", "18:28:34");
  g_BuildNumber = 724;
  LogDebug("Build: %d", g_BuildNumber);
  LogDebug("Subtitle: %s", g_subtitleLanguage);
  LogDebug("Voice: %s", g_voicesLanguage);

  g_MultiThread = 0;

  g_SoundManager = new cSoundManager();
  StartStepAt(kStepSounds);

  ClearParticleSystemCaches();
  InitAnimManager();

  if (CreateInput() == 0) {
    LogLevel(0, "Error Creating Input!");
    g_NextStartStep = kStepCount;
    return false;
  }

  GetRender()->BeginFrame();
  StartupMark("input");

  if (g_GameMode) {
    g_VisibleRoomsGameMode = 1;
    g_MouseLook = 1;
    g_ShowLights = 0;
    g_CollisionOn = 1;
    g_ShowOnlyActiveRoom = 0;
  } else {
    g_Viewer.m_LookMode = 0;
    g_MenuLevelActive = 0;
  }
  return true;
}

}  // namespace

bool StartupStepsPending() { return g_NextStartStep < kStepCount; }

void RunNextStartupStep() {
  if (!StartupStepsPending()) return;
  const int step = g_NextStartStep++;
  RunStartStep(step);
}

void FinishStartupSteps() {
  while (StartupStepsPending()) RunNextStartupStep();
}

bool StartGameSystems() { return StartSystems(false); }

int game_main() {
  // The first logo frame needs the window and the device only: the loading steps follow it
  // while the logo plays (the main loop runs them).
  if (!StartSystems(true)) return 0;

  LogDebug("Main Loop Viewer Start");
  ResetMainLoopState();
  std::string logo = WorkDir + "/data/Movies/TarvelLogo.avi";
  g_VideoPlayer.PlayMovie(&g_Window, logo.c_str(), 0);
  StartupMark("movie");

  for (;;) MainLoopTurn();
}

void FreeAll() {
  // A game closed during its start-up: what it has not loaded yet stays unloaded (everything
  // below releases only what is there).
  StartupMark("exit");
  g_NextStartStep = kStepCount;
  GetTextureManager()->m_Ending = true;
  FreeEditorMenus();
  FreePlayerWeaponData(0);

  LogDebug(" Free Bobjects");
  FreeReservedProps(0);
  g_PropModels[kFirstPersonArmsSlot].Release();
  FreeAllProps(0);
  for (void*& buffer : g_WorkBuffers) {
    if (buffer) SafeFree(buffer);
    buffer = nullptr;
  }

  LogDebug("Release inputs ");
  ReleaseInput();
  LogDebug(" Free Network");
  NetCloseConnection();
  LogDebug(" Free Objects");
  FreeObjectTypes();
  g_ObjManager.RemoveNetObjects();
  LogDebug(" Free Level");
  FreeLevelTextures(0);
  ReleaseKeptLevelImages();
  LogDebug(" Free Sound");
  if (g_SoundManager) {
    g_SoundManager->Exit();
    delete g_SoundManager;
    g_SoundManager = nullptr;
  }
  LogDebug(" Free Menu");
  FreeMenuTextures();
  LogDebug(" Free Fonts");
  FreeFonts();
  LogDebug(" Free VorskTextures");
  GetTextureManager()->ReleaseAll(0);
  LogDebug(" Free Viewer VBs");
  for (auto& slot : g_ViewerObjectRecord.modelBlocks)
    for (void*& block : slot) {
      free(block);
      block = nullptr;
    }
  delete g_ViewerObjectRecord.stopwatch;
  g_ViewerObjectRecord.stopwatch = nullptr;
  LogDebug(" Free AllVB VorskObejcts");
  ReleasePropVertexBuffers();
  LogDebug(" Free ExitD3d");
  GetRender()->ExitD3D(0);
  LogDebug(" Free Done!");
}

void Reinitialize() {
  FinishStartupSteps();
  LogDebug("LD load Fonts");
  LoadFonts();
  LogDebug("LD load Hud Menu");
  LoadMenuTextures();
  LogDebug("After Loadmenudata");
  GetTextureManager()->ReloadAll();
  ReloadLevelTextures();
  LogDebug("After Reload textures");
  GetRender()->BeginFrame();
  ReloadRoomSurfaces();
  GetRender()->ClearAll();
  GetRender()->BeginFrame();
  LogDebug("Exit Reinitialize");
}

int VellmoorMain() {
  // A quit asked for before the window system is up ends the game as one asked for later.
  PlatKeepEarlyQuitSignals();
  StartupMark("main");
  strcpy(g_PrefsFileName, "brakk.prefs");
  SetupUserDirectories();
  RequireDataFolder();

  g_KeyBindings = new KeyBindings{};
  InitKeyBindings(g_KeyBindings);

  ChooseLanguages();
  ReadPrefsFile();

  if (g_FirstRun) {
    Screen_Width = 1024;
    Screen_Height = 768;
    g_WindowMode = 1;
    int desktopW = 0, desktopH = 0;
    GetDesktopSize(&desktopW, &desktopH);
    g_WindowPosX = (desktopW - 1024) / 2;
    g_WindowPosY = (desktopH - 768) / 2;
  }

  g_Window.keys = g_Keys;
  g_Window.title = "Vellmoor";
  g_Window.width = 640;
  g_Window.height = 480;
  g_Window.bitsPerPixel = 32;
  g_Window.fullScreen = 1;
  g_Window.xOffset = g_WindowPosX;

  LogDebug("ZeroMemory Keys");
  memset(g_Keys, 0, sizeof g_Keys);

  LogDebug("RegisterWindowClass");
  if (!RegisterWindowClass()) {
    FatalExit("Error", "Error Registering Window Class!");
  }

  LogDebug("game_main");
  game_main();
  return 0;
}
