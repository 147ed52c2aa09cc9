// The savegame file: its header (magic, version, level path) in front of the game state, and
// the three operations the game calls on it. The header is checked whole before anything of
// the running game is replaced, and a body that the transfer refuses brings the running game
// back, so a broken or hostile savegame never ends the game nor costs the player progress.
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "physics/physics.h"
#include "platform/files/files.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/levelchange.h"
#include "shell/loadguard.h"
#include "shell/log.h"
#include "shell/startup.h"
#include "shell/texttable.h"
#include "ui/hud.h"
#include "ui/text.h"
#include "ui/ui.h"
#include "world/gametextures.h"
#include "world/levelload.h"
#include "world/records.h"

namespace {

constexpr char kMagic[4] = {'V', 'M', 'S', 'G'};
constexpr int32_t kVersion = 1;
constexpr size_t kHeaderFixedBytes = 12;  // magic, version, path length
constexpr int32_t kMaxPathBytes = (int32_t)sizeof g_LevelPath;
constexpr char kLevelTree[] = "\\data\\leveldata";
constexpr char kLevelTreeFolder[] = "\\data\\leveldata\\";
constexpr char kLevelFileName[] = "levelgame.brk";
constexpr uint64_t kMaxSavegameBytes = 256ull << 20;
constexpr int kSavedText = 45;
constexpr int kLoadedText = 46;
constexpr int kInfoMs = 5000;
constexpr float kInfoX = 5.0f, kInfoY = 73.0f;
constexpr int kInfoFont = 3;

std::string SavegamePath(const char* name) { return SaveGameDir + "/" + name; }

// The level folder as the header stores it: separators as backslashes, lower case, from the
// first "\data\leveldata" on. Empty when the folder lies outside the level tree.
std::string HeaderLevelPath(const char* levelPath) {
  std::string path(levelPath, strnlen(levelPath, sizeof g_LevelPath));
  for (char& c : path) {
    if (c == '/') c = '\\';
    c = (char)std::tolower((unsigned char)c);
  }
  const size_t at = path.find(kLevelTree);
  return at == std::string::npos ? std::string() : path.substr(at);
}

bool GameRunning() { return g_Physics && g_Physics->m_ViewerCapsule; }

int32_t ReadInt32(const uint8_t* p) {
  return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

// The refusal of a savegame that exists: the log line and a line on the HUD naming it.
void Refuse(const char* name) {
  const std::string text = GetTextWithName(kTextSavegameRefused, name);
  AddInfoText(kInfoMs, text.c_str(), kInfoX, kInfoY, kInfoFont);
}

// Whether folder (resolved, ending in its separator) holds a level the level load takes. Any
// other folder of the level tree (a level's ScriptAnim folder, say) is refused by the load.
bool HoldsLevel(const std::string& folder) { return LevelHasRoomObjects(folder); }

// A checked header: the stored level path and the level file it names.
struct Header {
  std::string levelPath;  // as stored, "\data\leveldata\...\"
  std::string levelFile;  // WorkDir joined with it, + the level file name
  size_t bodyOffset = 0;
};

bool CheckLevelPath(const std::string& path, size_t bodyOffset, Header* header);

// Everything about the header that can be checked without touching the game. The magic and
// version checks keep their own log lines.
bool CheckHeader(const std::vector<uint8_t>& bytes, Header* header) {
  if (bytes.size() < 4 || strncasecmp(reinterpret_cast<const char*>(bytes.data()), kMagic, 4) != 0) {
    LogLevel(0, "Not a Vellmoor Savegame!\n");
    return false;
  }
  if (bytes.size() < 8) {
    LogDebug("Savegame refused: it ends inside its version");
    return false;
  }
  const int32_t version = ReadInt32(bytes.data() + 4);
  if (version != kVersion) {
    LogDebug("Wrong version of Savegame %d %d!", version, kVersion);
    return false;
  }
  if (bytes.size() < kHeaderFixedBytes) {
    LogDebug("Savegame refused: it ends inside its level path length");
    return false;
  }
  const int32_t n = ReadInt32(bytes.data() + 8);
  if (n < 2 || n > kMaxPathBytes) {
    LogDebug("Savegame refused: a level path of %d bytes (2 to %d)", n, kMaxPathBytes);
    return false;
  }
  if (bytes.size() < kHeaderFixedBytes + (size_t)n) {
    LogDebug("Savegame refused: it ends inside its level path of %d bytes", n);
    return false;
  }
  const char* stored = reinterpret_cast<const char*>(bytes.data() + kHeaderFixedBytes);
  if (strnlen(stored, (size_t)n) != (size_t)n - 1) {
    LogDebug("Savegame refused: its level path of %d bytes is not one text ended by its zero", n);
    return false;
  }
  return CheckLevelPath(std::string(stored, (size_t)n - 1), kHeaderFixedBytes + (size_t)n, header);
}

// The level path of a header (as stored): a folder of the level tree, named plainly, that
// exists and holds a level. The header takes the path, its level file and bodyOffset.
bool CheckLevelPath(const std::string& path, size_t bodyOffset, Header* header) {
  if (path.size() < sizeof kLevelTreeFolder || strncasecmp(path.c_str(), kLevelTreeFolder, sizeof kLevelTreeFolder - 1) != 0) {
    LogDebug("Savegame refused: the level path %s is not a folder of \\data\\leveldata", path.c_str());
    return false;
  }
  // Every component a plain name: no "." or "..", no drive or stream colon.
  for (size_t start = 1; start < path.size();) {
    size_t end = path.find_first_of("\\/", start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "." || part == ".." || part.find(':') != std::string::npos) {
      LogDebug("Savegame refused: the level path %s leaves its folder", path.c_str());
      return false;
    }
    start = end + 1;
  }
  std::string folder;
  if (!JoinDataPath(WorkDir, path, &folder)) {
    LogDebug("Savegame refused: the level path %s is refused", path.c_str());
    return false;
  }
  struct stat info;
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    LogDebug("Savegame refused: the level folder %s does not exist", folder.c_str());
    return false;
  }
  if (folder.back() != '/') folder += '/';
  if (!HoldsLevel(folder)) {
    LogDebug("Savegame refused: the folder %s holds no level", folder.c_str());
    return false;
  }
  header->levelPath = path;
  header->levelFile = folder + kLevelFileName;
  header->bodyOffset = bodyOffset;
  return true;
}

// Runs the game-state transfer over bytes in memory, reading. False when the stream or the
// transfer refused the body (bytes left behind it included). A trusted body is the running
// game's own image: its values are taken as the game held them.
bool ReadGameState(const uint8_t* bytes, size_t size, bool trusted) {
  // fmemopen reads nothing from a buffer of size 0 but wants a valid address.
  static uint8_t empty = 0;
  FILE* file = fmemopen(const_cast<uint8_t*>(size ? bytes : &empty), size, "rb");
  if (!file) {
    LogDebug("Savegame: the game state could not be opened in memory");
    return false;
  }
  SaveGameBegin(file, 0);
  g_SaveGame.trusted = trusted;
  const bool read = TransferGameState();
  g_SaveGame.trusted = false;
  return SaveGameClose() && read;
}

// The running game's state in memory, as a savegame body; false when it could not be kept.
bool KeepGameState(std::vector<uint8_t>* out) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&buffer, &size);
  if (!file) return false;
  SaveGameBegin(file, 1);
  // The image is read back trusted: every value goes as the game holds it.
  g_SaveGame.trusted = true;
  TransferGameState();
  g_SaveGame.trusted = false;
  const bool kept = SaveGameClose() != 0;
  g_SaveGame.mode = 0;
  if (kept) out->assign(buffer, buffer + size);
  free(buffer);
  return kept;
}

// A loaded game starts with no cut-scene: the player's cut-scene fields are not part of a
// savegame, and those of the running game name a camera, scene and sequence of the game that
// the load replaced (its script animations are gone with the level).
void ReleasePlayerFromCutscene() {
  ActorRecord& v = g_Viewer;
  v.m_CutsceneMode = 0;
  v.m_ScriptControl = 0;
  v.m_ScriptFlag = 0;
  v.m_CutsceneAnim = -1;
  v.m_CutsceneNext = nullptr;
  v.m_CutsceneTimeShift = 0;
  ClearSequenceNames();  // the cameras and the spawn marker
  g_SkipSequenceRequest = 0;
  g_CutsceneSoundInstance = -1;  // the level reload stopped every sound
}

}  // namespace

bool CutsceneHoldsPlayer() { return g_Viewer.m_CutsceneMode != 0 || g_Viewer.m_ScriptControl != 0; }

int SaveGame(const char* name) {
  // Not inside a load, save or level change: its game is not whole yet.
  const LoadSaveScope scope(std::string("SaveGame ") + name);
  if (scope.Refused()) return 0;
  if (g_Viewer.m_Dead) return 0;
  // A savegame holds the game's world. A level the level editor loaded has no props and no
  // player body, whatever g_GameMode says since: a savegame of it would load as a game without
  // them in place of the player's own. Without a level there is nothing to save either.
  if (!LevelBuiltForPlay()) {
    LogDebug("SaveGame %s refused: no level built for play is loaded (the level editor's load places no props and "
             "makes no player body); the savegame is kept",
             name);
    return 0;
  }
  if (CutsceneHoldsPlayer()) {
    LogDebug("SaveGame %s refused: a cut-scene holds the player", name);
    AddInfoText(kInfoMs, GetText(kTextNoSaveInCutscene), kInfoX, kInfoY, kInfoFont);
    return 0;
  }
  g_SaveGame.mode = 1;
  const std::string levelPath = HeaderLevelPath(g_LevelPath);
  if (levelPath.empty()) {
    LogDebug("SaveGame %s: the level folder %s lies outside \\data\\leveldata; nothing saved", name, g_LevelPath);
    return 0;
  }
  AtomicFileWriter writer(SavegamePath(name));
  if (!writer.IsOpen()) {
    LogDebug("SaveGame %s: the savegame could not be created; nothing saved", name);
    return 0;
  }

  SaveGameBegin(writer.File(), 1);
  char magic[4];
  memcpy(magic, kMagic, 4);
  int32_t version = kVersion;
  int32_t n = (int32_t)levelPath.size() + 1;
  SaveGameTransferBytes(magic, 4);
  SaveGameTransfer(&version, 4);
  SaveGameTransfer(&n, 4);
  SaveGameTransferBytes(const_cast<char*>(levelPath.c_str()), (size_t)n);
  TransferGameState();
  // The writer owns the file: it is closed by Commit, not by the stream.
  g_SaveGame.file = nullptr;
  const bool streamed = SaveGameClose() != 0;
  if (!streamed || !writer.Commit()) {
    writer.Discard();
    LogDebug("SaveGame %s: writing the savegame failed; the previous one is kept", name);
    return 0;
  }
  LogLevel(0, "Game saved %s\n", name);
  AddInfoText(kInfoMs, GetText(kSavedText), kInfoX, kInfoY, kInfoFont);
  return 1;
}

bool LoadGame(const char* name) {
  // Not inside a load, save or level change: the running one stays as it was.
  const LoadSaveScope scope(std::string("LoadGame ") + name);
  if (scope.Refused()) return false;
  // The clock stands still from here to the first frame after the load: the running game
  // kept, the level reload and the restore all read one time.
  const GameClockLoad load;
  // The player's death stays until the savegame has loaded: a load that fails or is refused
  // leaves him as he was, dead included.
  g_SaveGame.mode = 0;
  const std::string path = SavegamePath(name);
  LogDebug("Try to load %s", path.c_str());

  struct stat info;
  const std::string resolved = ResolvePath(path);
  if (stat(resolved.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (uint64_t)info.st_size > kMaxSavegameBytes) {
    LogDebug("Savegame %s refused: %lld bytes, more than a savegame holds", path.c_str(), (long long)info.st_size);
    Refuse(name);
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path, &bytes)) {
    LogDebug("Can not open savegame %s", path.c_str());
    return false;
  }
  Header header;
  if (!CheckHeader(bytes, &header)) {
    Refuse(name);
    return false;
  }

  // The running game is kept, so that a body the transfer refuses costs nothing. The level
  // reload frees the script animations, empties the HUD queue and the frame's text queue (the
  // subtitles this frame has queued) and clears the info box and its wait, and the restore
  // reads no level script: those are set aside too.
  const bool running = GameRunning();
  KeptScriptAnims keptAnims;
  std::vector<HudMessage> keptHud;
  std::vector<TextItem> keptTexts;
  InfoScreenState keptScreen{};
  std::vector<uint8_t> kept;
  const std::string keptLevelFile = std::string(g_LevelPath) + kLevelFileName;
  if (running && !KeepGameState(&kept)) {
    LogDebug("Savegame %s refused: the running game could not be kept", path.c_str());
    Refuse(name);
    return false;
  }
  if (running) {
    keptAnims = TakeScriptAnims();
    keptHud.assign(g_HudMessages, g_HudMessages + kHudMessageSlots);
    keptTexts.assign(ScreenTexts.items, ScreenTexts.items + std::clamp(ScreenTexts.count, 0, kTextQueueSlots));
    keptScreen = KeepInfoScreen();
  }

  TurnOnPause();
  LogDebug("TurnOnPause");
  snprintf(g_LevelPath, sizeof g_LevelPath, "%s", header.levelPath.c_str());
  LogDebug(" g_LevelPath %s ", g_LevelPath);
  LogDebug("LoadGameBrakkLevel");
  bool loaded = false;
  {
    const LoadSaveOwnStep step;
    loaded = LoadLevelByName(header.levelFile.c_str(), 1) != 0;
  }
  LogDebug("LoadGameBrakkLevel Done!");
  if (!loaded) LogDebug("Savegame %s refused: its level %s did not load", path.c_str(), header.levelFile.c_str());

  if (loaded && ReadGameState(bytes.data() + header.bodyOffset, bytes.size() - header.bodyOffset, false)) {
    // A savegame is written by a living player only.
    g_Viewer.m_Dead = 0;
    g_Viewer.m_RespawnCountdown = 0;
    ReleasePlayerFromCutscene();
    // The running game's scenes are released before the loaded game's are read.
    keptAnims.records.reset();
    ReloadSequenceScriptAnims();
    ForgetPendingCheckpoint();
    LogDebug("Game loaded %s", name);
    LogDebug("CloseGame Done!");
    AddInfoText(kInfoMs, GetText(kLoadedText), kInfoX, kInfoY, kInfoFont);
    LogDebug("AddInfoText Done!");
    TurnOffPause();
    LogDebug("TurnOffPause Done!");
    std::vector<char> mission(header.levelPath.begin(), header.levelPath.end());
    mission.push_back(0);
    SetMissionFromLevelPath(mission.data());
    return true;
  }

  if (running) {
    LogDebug("Savegame %s refused; the running game comes back", path.c_str());
    const LoadSaveOwnStep step;
    if (!LoadLevelByName(keptLevelFile.c_str(), 1) || !ReadGameState(kept.data(), kept.size(), true))
      LogLevel(0, "The running game could not be restored after the refused savegame %s\n", name);
    PutBackScriptAnims(keptAnims);
    std::copy(keptHud.begin(), keptHud.end(), g_HudMessages);
    std::copy(keptTexts.begin(), keptTexts.end(), ScreenTexts.items);
    ScreenTexts.count = (int)keptTexts.size();
    PutBackInfoScreen(keptScreen);
  } else {
    LogDebug("Savegame %s refused; the half-read level is released", path.c_str());
    FreeLevelTextures(0);
  }
  TurnOffPause();
  Refuse(name);
  return false;
}

bool SavegameLevelLoads(const char* levelPath) {
  const std::string path = HeaderLevelPath(levelPath);
  Header header;
  return !path.empty() && CheckLevelPath(path, 0, &header);
}

bool SavegameExists(const char* name) {
  // A folder of that name opens too, but is no savegame.
  const std::string path = ResolvePath(SavegamePath(name));
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    g_SaveGame.file = nullptr;
    return false;
  }
  FILE* file = std::fopen(path.c_str(), "rb");
  g_SaveGame.file = file;
  if (!file) return false;
  std::fclose(file);
  g_SaveGame.file = nullptr;
  return true;
}
