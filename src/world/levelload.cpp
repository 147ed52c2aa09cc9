// The level load: clears the previous level, imports the folder's room objects into the level
// file, reads it and the folder's side files, builds the rooms' render data and the physics
// world, then the props, the level script and the items.
#include "world/levelload.h"
#include "world/roomsurfaces.h"
#include "world/levelimport.h"
#include "world/lwoimport.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "anim/anim.h"
#include "anim/lwo.h"
#include "anim/vorskcharacter.h"
#include "editor/editor.h"
#include "items/items.h"
#include "physics/physics.h"
#include "platform/files/files.h"
#include "shell/filestamp.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "render/render.h"
#include "script/script.h"
#include "shell/allocator.h"
#include "shell/gameclock.h"
#include "shell/input.h"
#include "shell/levelchange.h"
#include "shell/loadguard.h"
#include "shell/log.h"
#include "shell/objupdate.h"
#include "shell/paths.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "shell/texttable.h"
#include "ui/hud.h"
#include "ui/menu.h"
#include "ui/text.h"
#include "ui/ui.h"
#include "world/levelimages.h"
#include "world/world.h"

bool g_LevelBuiltForPlay = false;

bool LevelBuiltForPlay() { return g_LevelBuiltForPlay; }

namespace {

constexpr size_t kLevelPathSize = 2048;
constexpr int kSplashSlot = 10;

// The folder of the path with its separator: everything up to the last "/" or "\".
std::string LevelFolderOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* backslash = std::strrchr(path, '\\');
  const char* cut = slash > backslash ? slash : backslash;
  return cut ? std::string(path, (size_t)(cut - path) + 1) : std::string();
}

bool CanOpen(const std::string& path) {
  FILE* file = OpenFile(path, "rb");
  if (!file) return false;
  std::fclose(file);
  return true;
}

void ClearRespawnLists() {
  for (auto& list : g_RespawnPoints) {
    for (Point3& p : list) p = {0.0f, 0.0f, 0.0f};
    list[kRespawnListPoints - 1] = kEndPoint;
  }
}

// The room's minimum corner (its box holds max x, min x, max y, min y, max z, min z).
void WidenBounds(const RoomRecord& room) {
  const float mins[3] = {room.Box[1], room.Box[3], room.Box[5]};
  const float maxs[3] = {room.Box[0], room.Box[2], room.Box[4]};
  for (int a = 0; a < 3; ++a) {
    if (mins[a] < g_LevelBoundsMin[a]) g_LevelBoundsMin[a] = mins[a];
    if (maxs[a] > g_LevelBoundsMax[a]) g_LevelBoundsMax[a] = maxs[a];
  }
}

void BuildRoomRenderData(RenderClass* render) {
  if (!g_Rooms[0].points) return;
  for (int a = 0; a < 3; ++a) g_LevelBoundsMin[a] = g_LevelBoundsMax[a] = g_Rooms[0].Box[a * 2 + 1];
  for (int r = 0; r < kMaxRooms && g_Rooms[r].points; ++r) {
    RoomRecord& room = g_Rooms[r];
    ProcessInput();
    BuildRoomSurfaces(&room);
    FillRoomBuffers(&room);
    render->ClearAll();
    UpdateLoadingScreen(0.0f, 0.0f, GetText(1));
    render->BeginFrame();
    WidenBounds(room);
  }
}

}  // namespace

bool LevelHasRoomObjects(const std::string& levelFolder) {
  for (int n = kFirstRoomNumber; n <= kLastRoomNumber; ++n)
    if (LwoFileHoldsFaces(RoomObjectPath(levelFolder, n).c_str())) return true;
  return false;
}

namespace {
// Set while the editor's start loads its empty level: a folder without rooms is taken.
bool s_TakeLevelWithoutRooms = false;
}  // namespace

int LoadEmptyEditorLevel(const char* path) {
  s_TakeLevelWithoutRooms = true;
  const int loaded = LoadLevelByName(path, 0);
  s_TakeLevelWithoutRooms = false;
  return loaded;
}

int LoadLevelByName(const char* path, int skipDynamic) {
  if (!path) return 0;
  // Not inside a load, save or level change, unless it is that one's own level load.
  const LoadSaveScope scope(std::string("LoadLevelByName ") + path);
  if (scope.Refused()) return 0;
  const std::string fixed = FixPathString(path);
  if (fixed.size() + 1 > kLevelPathSize) {
    LogDebug("LoadLevelByName: the path of %zu characters does not fit %zu; no level loaded\n", fixed.size(),
             kLevelPathSize);
    return 0;
  }
  // A folder without room objects is refused before anything of the running level goes.
  const std::string folder = LevelFolderOf(fixed.c_str());
  if (!s_TakeLevelWithoutRooms && !LevelHasRoomObjects(folder)) {
    char message[kLevelPathSize + 160];
    std::snprintf(message, sizeof message,
                  "The level folder %s has no room objects with faces (Geom/01Room1.lwo to 01Room98.lwo); it is not loaded.",
                  folder.c_str());
    LogDebug("LoadLevelByName: %s", message);
    PlatMessageBox("ERROR", message, PlatBoxButtons::Ok, PlatBoxIcon::Error);
    return 0;
  }
  // Only the menu's background level runs without game input; its starter sets the flag again.
  g_MenuLevelActive = 0;
  char buffer[kLevelPathSize];
  std::memcpy(buffer, fixed.c_str(), fixed.size() + 1);
  // The clock stands still from here to the first frame after the load (the pause the loader
  // ends midway takes effect then), and the items' frame time starts afresh at that frame:
  // the load's own time counts nowhere.
  const GameClockLoad load;
  const int loaded = loadlevel(buffer, skipDynamic);
  if (g_ItemManager) g_ItemManager->m_LastTick = GameTimeMs();
  return loaded;
}

int loadlevel(char* path, int skipDynamic) {
  RenderClass* render = GetRender();
  // The heap grown since the last load is backed by huge pages too.
  AdviseHeapHugePages();
  // Pictures decoded by the import are taken again by the load, and textures of the previous
  // level whose files are unchanged are kept; what this load did not take goes when its rooms
  // are built (or when it ends early).
  struct ImageReuse {
    bool open = true;
    ImageReuse() { BeginLevelImageReuse(); }
    void End() {
      if (open) EndLevelImageReuse();
      open = false;
    }
    ~ImageReuse() { End(); }
  } imageReuse;

  // 1-2: the path, the HUD queue, the frame's text queue, the script flag and the level folder.
  FixFilePath(path, kLevelPathSize);
  ClearHudMessages();
  // The texts the interrupted frame queued before the load (a sequence's subtitle, a script
  // animation's lines) belong to the game this load replaces: the loading screen draws its
  // status alone, and the frame that goes on after the load draws none of them.
  ScreenTexts.Discard();
  g_ScriptFlag = 0;
  const std::string folder = LevelFolderOf(path);
  std::snprintf(g_LevelPath, sizeof g_LevelPath, "%s", folder.c_str());
  if (folder.size() >= sizeof g_LevelPath) LogLevel(3, "loadlevel: level folder cut to %zu characters\n", sizeof g_LevelPath - 1);

  // 3: the splash picture.
  if (CanOpen(folder + "Splash.tga") || CanOpen(folder + "Splash.dds"))
    LoadMenuTexture((folder + "Splash.tga").c_str(), kSplashSlot);
  UpdateLoadingScreen(0.0f, 0.0f, GetText(1));
  UpdateLoadingScreen(0.0f, 0.0f, GetText(1));

  // 4: the previous level's state.
  g_SpawnIndex[0] = g_SpawnIndex[1] = g_SpawnIndex[2] = 0;
  ClearShotTrails();
  FreeLevelTextures(0);
  ClearDynamicLights();
  if (g_SoundManager) {
    g_SoundManager->StopAll();
    g_SoundManager->Update();
    g_SoundManager->Update();
  }
  ClearRespawnLists();
  g_EditRoom = 0;

  // 5: the rooms into the level file, then everything they left behind. The rooms read back
  // from the file get their render surfaces below (12-13): the import builds none.
  ImportLevelFromLightWave(&g_EditRoom, folder.c_str(), false);
  FreeLevelTextures(0);
  ClearDynamicLights();

  // 6-7: the level file.
  const std::string levelFile = TempDir + "/level";
  FILE* file = OpenFile(levelFile, "rb");
  if (!file) {
    LogLevel(3, "Can not open Level '%s' \n", path);
    return 0;
  }
  LogFile("loadlevel: %s", path);
  LevelChunkStats stats;
  if (!ReadLevelChunks(file, &stats)) {
    std::fclose(file);
    return 0;
  }
  // Room objects that are there but of which none gave a room make no level either.
  if (!g_Rooms[0].points && !s_TakeLevelWithoutRooms) {
    LogDebug("loadlevel: the room objects of %s gave no room; the load failed", folder.c_str());
    std::fclose(file);
    return 0;
  }

  // 8: the AI path field. Without one the previous level's adjacency must not survive over
  // the emptied path object.
  LogDebug("Load Ai Path");
  if (!LoadAiPathField(folder.c_str())) g_Pathfinder.FreeAdjacency();

  // 9: the scene files.
  LogDebug("Load Spawn");
  LoadSpawnScene((folder + "SpawnPoints.lws").c_str());
  if (!skipDynamic) {
    LogDebug("Load particles");
    LoadParticleScene((folder + "Particles.lws").c_str());
  }
  LogDebug("Load Asound");
  LoadSoundScene((folder + "sounds.lws").c_str(), nullptr);
  LogDebug("Load Lights");
  LoadLightScene((folder + "lights.lws").c_str());

  // 10-11.
  LogDebug("loadlevel: Free all vorskvbuffer");
  ReleasePropVertexBuffers();
  TurnOffPause();
  UpdateLoadingScreen(0.0f, 0.0f, GetText(2));
  if (print_loadtext) LogLevelChunkStats(stats);
  LastRoomIndex = (int16_t)stats.lastRoomIndex;
  std::fclose(file);
  LogDebug("loadlevel finished (tuneconns)");
  LogDebug("loadlevel finished exit");

  // 12-13: the rooms' render data and the level bounds.
  render->BeginFrame();
  UpdateLoadingScreen(0.0f, 0.0f, GetText(1));
  render->BeginFrame();
  BuildRoomRenderData(render);
  imageReuse.End();

  // 14: the physics world. From here on the models read take each file's stamp once, and an
  // object file that several of their scenes name is read and smoothed once.
  const CharacterStampScope modelStamps;
  const LwoCopyScope objectCopies;
  render->ClearAll();
  render->BeginFrame();
  LogDebug("Init Physics");
  ProcessInput();
  GetPhysics()->InitWorld();
  ProcessInput();

  // 15: prop definitions and props (game mode only).
  if (g_GameMode) {
    LogDebug("Load Props.txt");
    LoadPropScript((WorkDir + "\\Data\\Props.txt").c_str());
    if (!skipDynamic) {
      LogDebug("Load Props");
      LoadPropScene((folder + "Props.lws").c_str());
    }
    // The characters' collision models for the shot tests.
    LoadCharacterCollisionModels();
    g_LevelBuiltForPlay = true;
  }

  // 16-17.
  if (g_currentLevel == -1) g_currentLevel = 0;
  if (!skipDynamic) {
    LogDebug("Load Script");
    LoadLevelScript((folder + "Script.txt").c_str());
    GetItemManager()->UpdateItems();
  }

  // 18.
  // The box, its picture and a wait of the game before: no sequence of this one waits on them.
  ClearInfoBoxAndWait();
  CenterMouseCursor();
  LoadFirstPersonSleeve();
  PhysicsThreadClass* physics = GetPhysics();
  if (physics->m_ViewerCapsule && physics->m_ViewerCapsule->m_Sleeve) {
    physics->m_ViewerCapsule->m_Sleeve->m_GoDrain = 1.0f;
    physics->m_ViewerCapsule->m_Sleeve->m_GoEnabled = 0;
  }
  StartScreenFade(-1.0f, 1.0f, 0.0f);
  return 1;
}
