#include "shell/levelchange.h"

#include <gtest/gtest.h>

#include <string>

#include "items/items.h"
#include "physics/physics.h"
#include "player/player.h"
#include "script/script.h"
#include "script/scripttables.h"
#include "shell/console.h"
#include "shell/input.h"
#include "shell/log.h"
#include "shell/objupdate.h"
#include "shell/prefs.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/texttable.h"
#include "support/gfxsupport.h"
#include "quitruns.h"
#include "support/testsupport.h"
#include "platform/system/system.h"
#include "platform/window/window.h"
#include "ui/menu.h"
#include <cstdio>
#include <cstring>
#include <memory>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include "ui/ui.h"
#include "world/levelload.h"
#include "world/world.h"
#include "demolevel/demolevel.h"

namespace {

// Level changes on a device, in work and user folders of their own. The mission folders do
// not exist there unless a test writes one, so a mission is refused as no level.
class LevelChangeTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    const std::string oldWorkDir = WorkDir;
    WorkDir = vmtest::SourceDir();
    s_OldUseShader = g_UseShader;
    g_UseShader = -1;
    ASSERT_TRUE(vmtest::StartGameWindowAndDevice(320, 240));
    WorkDir = oldWorkDir;
  }
  static void TearDownTestSuite() {
    vmtest::StopGameWindowAndDevice();
    g_UseShader = s_OldUseShader;
  }
  static inline int32_t s_OldUseShader = 0;

  void SetUp() override {
    m_Old[0] = WorkDir;
    m_Old[1] = UserDir;
    m_Old[2] = TempDir;
    m_Old[3] = SaveGameDir;
    WorkDir = m_Dir.path();
    UserDir = m_Dir.path();
    TempDir = m_Dir / "temp";
    SaveGameDir = m_Dir / "Savegames";
    vmtest::WriteFile(TempDir + "/keep", "");
    vmtest::WriteFile(SaveGameDir + "/keep", "");
    LogCloseFile();
    BuildMissionList();
    g_currentLevel = -1;
    g_continueLevel = 0;
    g_internal2 = 1;
  }
  void TearDown() override {
    g_currentLevel = -1;
    g_continueLevel = 0;
    g_internal2 = 1;
    FreeLevelTextures(0);
    LogCloseFile();
    WorkDir = m_Old[0];
    UserDir = m_Old[1];
    TempDir = m_Old[2];
    SaveGameDir = m_Old[3];
  }
  std::string Log() const { return vmtest::ReadFile(m_Dir / "Vellmoor Logfile.txt"); }
  int Count(const std::string& text) const {
    const std::string log = Log();
    int n = 0;
    for (size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1)) ++n;
    return n;
  }
  // A room object of the generated demo data in the mission's folder: a level that loads.
  void PlaceRoom(const char* mission) const {
    vmtest::WriteFile(m_Dir / (std::string("Data/LevelData/") + mission + "/Geom/01Room1.lwo"),
                      vmtest::ReadFile(vmtest::SourceDir() + "/data/LevelData/Mission002_InlineV2/Geom/01Room1.lwo"));
  }
  static int Rooms() {
    int n = 0;
    while (n < kMaxRooms && g_Rooms[n].points) ++n;
    return n;
  }
  // The number stored under key in the preferences file on disk.
  float PrefOnDisk(const char* key) const {
    configFile_t prefs;
    if (!prefs.Load((m_Dir / "brakk.prefs").c_str())) return -100.0f;
    return prefs.GetFloat(key, -99.0f);
  }

  vmtest::TempDir m_Dir;
  std::string m_Old[4];
};

TEST_F(LevelChangeTest, TwoCallsLoadOnceAndCloseTheMenu) {
  PlaceRoom("Mission001_Blackouts");
  g_MenuState = 2;
  EXPECT_TRUE(CheckLevelChange(0));
  EXPECT_EQ(g_currentLevel, 0);
  EXPECT_EQ(g_MenuState, 0);
  EXPECT_TRUE(CheckLevelChange(0));
  EXPECT_EQ(Count("Loadlevel 0\n"), 1);
  EXPECT_EQ(Count("Loadlevelname "), 1);
  EXPECT_EQ(Count("Load Ai Path\n"), 1);
  EXPECT_EQ(Count("CheckLevelChange g_currentLevel -1   g_continueLevel 0\n"), 1);
  EXPECT_EQ(Rooms(), 1);
  EXPECT_NE(GetPhysics()->m_ViewerCapsule, nullptr);
  EXPECT_EQ(Count("FATAL ERROR m_ViewerCapsule not initialized!\n"), 0);
  EXPECT_EQ(vmtest::ReadFile(SaveGameDir + "/Checkpoint.vmg").substr(0, 4), "VMSG");
  EXPECT_EQ(g_LoadOverLastFrame, 0);
}

// A mission whose folder holds no level is refused before anything runs: from the menu the
// menu stays, in a game the running level, its checkpoint and the mission stay, and the change
// is not tried again on the next call.
TEST_F(LevelChangeTest, AMissionThatIsRefusedKeepsWhatRuns) {
  vmtest::WriteFile(SaveGameDir + "/Checkpoint.vmg", "the last good checkpoint");
  g_MenuState = 2;
  EXPECT_FALSE(CheckLevelChange(0));
  EXPECT_EQ(g_currentLevel, -1);
  EXPECT_EQ(g_continueLevel, -1);
  EXPECT_EQ(g_MenuState, 2);
  EXPECT_NE(Count("has no room objects"), 0) << Log();
  EXPECT_EQ(Count("Load Ai Path\n"), 0);
  EXPECT_EQ(vmtest::ReadFile(SaveGameDir + "/Checkpoint.vmg"), "the last good checkpoint");
  EXPECT_TRUE(CheckLevelChange(0));
  EXPECT_EQ(Count("CheckLevelChange"), 1);

  PlaceRoom("Mission001_Blackouts");
  g_continueLevel = 0;
  ASSERT_TRUE(CheckLevelChange(0));
  const std::string checkpoint = vmtest::ReadFile(SaveGameDir + "/Checkpoint.vmg");
  ASSERT_EQ(checkpoint.substr(0, 4), "VMSG");
  const std::string level = g_LevelPath;
  const float oldX = g_Viewer.m_Position[0];
  g_Viewer.m_Position[0] = 123.0f;
  g_continueLevel = 5;
  EXPECT_FALSE(CheckLevelChange(1));
  EXPECT_EQ(g_currentLevel, 0);
  EXPECT_EQ(g_continueLevel, 0);
  EXPECT_EQ(g_MenuState, 0);
  EXPECT_EQ(g_LoadOverLastFrame, 0);
  EXPECT_EQ(g_LevelPath, level);
  EXPECT_EQ(Rooms(), 1);
  EXPECT_EQ(g_Viewer.m_Position[0], 123.0f) << "the player stays where it is";
  g_Viewer.m_Position[0] = oldX;
  EXPECT_EQ(vmtest::ReadFile(SaveGameDir + "/Checkpoint.vmg"), checkpoint);
  EXPECT_EQ(Count("did not load; mission 0 stays\n"), 1);
  EXPECT_EQ(Count("Load Ai Path\n"), 1);
}

TEST_F(LevelChangeTest, ProgressIsRaisedAndOnDiskAlsoForAMissingFolder) {
  struct Step {
    int mission;
    int unlocked;
  };
  const Step steps[] = {{5, 6}, {2, 6}, {16, 17}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.mission);
    g_continueLevel = s.mission;
    EXPECT_FALSE(CheckLevelChange(1));
    EXPECT_EQ(g_currentLevel, -1);  // refused: the folder holds no level
    EXPECT_EQ(g_internal2, s.unlocked);
    EXPECT_EQ(PrefOnDisk("g_internal2"), (float)s.unlocked);
    EXPECT_EQ(PrefOnDisk("g_internal"), (float)s.mission);
    EXPECT_EQ(g_LoadOverLastFrame, 0);
  }
  EXPECT_EQ(Count("Loadlevel "), 3);
}

TEST_F(LevelChangeTest, AnIndexOutsideTheListLoadsNothing) {
  for (int index : {17, -2}) {
    SCOPED_TRACE(index);
    LogCloseFile();
    g_continueLevel = index;
    g_MenuState = 2;
    CheckLevelChange(0);
    EXPECT_EQ(g_currentLevel, index);
    EXPECT_EQ(g_MenuState, 2);
    EXPECT_EQ(Count("CheckLevelChange"), 1);
    EXPECT_EQ(Count("Loadlevel"), 0);
    // The next call returns at once.
    CheckLevelChange(0);
    EXPECT_EQ(Count("CheckLevelChange"), 1);
  }
  // One past the last mission (the campaign played out) unlocks all of them, no more: the
  // preferences then hold what their reader takes back without a word.
  EXPECT_EQ(g_internal2, 17);
  SavePrefs();
  EXPECT_EQ(PrefOnDisk("g_internal2"), 17.0f);
  g_internal2 = 1;
  ReadPrefsFile();
  EXPECT_EQ(g_internal2, 17);
  EXPECT_EQ(Count("out of range"), 0) << Log();
}

// A level the level editor loaded has no props and no player body; the console's GameMode 1
// afterwards builds neither. A checkpoint trigger reached there, and a quick save, keep the
// player's savegames as they were and the log says why; an item the level script names is
// missing there without a fault. A level loaded for play keeps its world under GameMode 0: it
// saves, and a missing item is a fault.
TEST_F(LevelChangeTest, ALevelTheEditorLoadedSavesNothingAfterGameMode1) {
  const uint32_t oldGameMode = g_GameMode;
  float* const oldRespawnPos = g_Viewer.m_RespawnPos;
  float* const oldRespawnAngles = g_Viewer.m_RespawnAngles;
  PlaceRoom("Mission001_Blackouts");
  const std::string checkpoint = SaveGameDir + "/Checkpoint.vmg";
  const std::string quick = SaveGameDir + "/QuickSave.vmg";
  vmtest::WriteFile(checkpoint, "the player's checkpoint");
  vmtest::WriteFile(quick, "the player's quick save");
  // A checkpoint trigger around the player.
  auto reachCheckpoint = [] {
    ClearScriptTables();
    g_Viewer.m_CutsceneMode = g_Viewer.m_ScriptControl = 0;
    AddTrigger("Trigger_Puzzle", g_Viewer.m_Position[0], g_Viewer.m_Position[1], g_Viewer.m_Position[2], 10.0f, 0.0f,
               0.0f, 0.0f);
    g_Triggers[0].enabled = 1;
    g_Triggers[0].respawner = 1;
    UpdateScripts();
    return g_Viewer.m_RespawnPos == g_Triggers[0].centre;
  };
  const std::string reached = GetText(43);

  g_GameMode = 0;
  ASSERT_TRUE(CheckLevelChange(0));
  EXPECT_EQ(Count("Level editor: no checkpoint"), 1) << Log();
  ConsoleExecuteText("GameMode 1");
  ASSERT_EQ(g_GameMode, 1u);
  EXPECT_TRUE(reachCheckpoint()) << "the respawn point moves all the same";
  EXPECT_EQ(SaveGame("QuickSave.vmg"), 0);
  EXPECT_EQ(FindItemByName("Button1"), nullptr);
  std::string log = Log();
  EXPECT_EQ(vmtest::ReadFile(checkpoint), "the player's checkpoint");
  EXPECT_EQ(vmtest::ReadFile(quick), "the player's quick save");
  EXPECT_EQ(Count("Level editor: no checkpoint"), 2) << log;
  EXPECT_EQ(Count("SaveGame QuickSave.vmg refused: no level built for play is loaded"), 1) << log;
  EXPECT_EQ(Count("Game saved"), 0) << log;
  if (!reached.empty()) EXPECT_EQ(Count(reached), 0) << log;
  EXPECT_EQ(Count("NOT found"), 0) << log;

  // The same mission loaded for play, then the editor's mode over it.
  g_currentLevel = -1;
  ASSERT_TRUE(CheckLevelChange(0));
  EXPECT_EQ(vmtest::ReadFile(checkpoint).substr(0, 4), "VMSG");
  ConsoleExecuteText("GameMode 0");
  ASSERT_EQ(g_GameMode, 0u);
  vmtest::WriteFile(checkpoint, "the player's checkpoint");
  EXPECT_TRUE(reachCheckpoint());
  EXPECT_EQ(SaveGame("QuickSave.vmg"), 1);
  EXPECT_EQ(FindItemByName("Button1"), nullptr);
  log = Log();
  EXPECT_EQ(vmtest::ReadFile(checkpoint).substr(0, 4), "VMSG");
  EXPECT_EQ(vmtest::ReadFile(quick).substr(0, 4), "VMSG");
  EXPECT_EQ(Count("Level editor: no checkpoint"), 2) << log;
  if (!reached.empty()) EXPECT_EQ(Count(reached), 1) << log;
  EXPECT_EQ(Count("FindItemByName : Button1 NOT found!"), 1) << log;

  ClearScriptTables();
  g_Viewer.m_RespawnPos = oldRespawnPos;
  g_Viewer.m_RespawnAngles = oldRespawnAngles;
  g_GameMode = oldGameMode;
}

// A case's key and command come from inside the load, at the first input step after the load
// has built its level for play (its arms and a savegame's objects are still to come). The
// screenshot key waits in the key states until then: each input step serves it first.
constexpr int kF5 = 116, kF7 = 118, kF9 = 120;
int s_LateKey = 0;
void (*s_LateCommand)() = nullptr;
bool s_TornDown = false, s_Delivered = false;
void LateInputStep() {
  if (s_Delivered) return;
  if (!LevelBuiltForPlay()) s_TornDown = true;
  if (!s_TornDown || !LevelBuiltForPlay()) {
    g_Keys[kF7] = 1;
    return;
  }
  s_Delivered = true;
  if (s_LateKey) g_Keys[s_LateKey] = 1;
  if (s_LateCommand) s_LateCommand();
}
// Every loading screen draws and reads the keys: the clock moves 100 ms a reading.
uint64_t s_Tick = 0;
uint64_t SteppedTick() { return s_Tick += 100; }

// Nothing starts a load, a save or a level change while one runs: quick-save and quick-load
// keys read by the loading screen are dropped, and a console command, a checkpoint save, a
// level change, a savegame load or a level load asked for inside one is refused. The running
// one ends whole: one level load, the savegame files as it leaves them, the missions it sets.
TEST_F(LevelChangeTest, NothingStartsInsideALoadSaveOrLevelChange) {
  enum Outer { kCheckpointLoadDead, kCheckpointLoadAlive, kLevelChange };
  struct Case {
    const char* name;
    Outer outer;
    int key;             // pressed inside the load; 0 none
    void (*command)();   // run inside the load; null none
    bool quickSave;      // a quick save is there to load
  };
  const Case cases[] = {
      {"F9 while a dead player's checkpoint loads", kCheckpointLoadDead, kF9, nullptr, true},
      {"F5 while a savegame loads", kCheckpointLoadAlive, kF5, nullptr, false},
      {"F9 during a level change", kLevelChange, kF9, nullptr, true},
      {"F5 during a level change", kLevelChange, kF5, nullptr, false},
      {"console nextlevel during a level change", kLevelChange, 0, [] { ConsoleExecuteText("nextlevel"); }, false},
      {"console go during a savegame load", kCheckpointLoadAlive, 0, [] { ConsoleExecuteText("go Trigger_Nowhere"); }, false},
      {"a level change inside a savegame load", kCheckpointLoadDead, 0,
       [] {
         g_currentLevel = -1;
         CheckLevelChange(1);
       },
       false},
      {"a checkpoint save inside a savegame load", kCheckpointLoadAlive, 0, [] { SaveGame("Checkpoint.vmg"); }, false},
      {"a savegame load inside a level change", kLevelChange, 0, [] { LoadGame("QuickSave.vmg"); }, true},
      {"a level load inside a savegame load", kCheckpointLoadAlive, 0,
       [] { LoadLevelByName((WorkDir + "/Data/LevelData/Mission001_Blackouts/level.brk").c_str(), 0); }, false},
  };

  const std::string kSaved = std::string("InfoText 5000 ms: ") + GetText(45);  // "Saved game."
  PlaceRoom("Mission001_Blackouts");
  vmtest::WriteFile(m_Dir / "Data/LevelData/Mission001_Blackouts/Script.txt", "");
  const std::string checkpoint = SaveGameDir + "/Checkpoint.vmg";
  const std::string quick = SaveGameDir + "/QuickSave.vmg";
  ASSERT_TRUE(CheckLevelChange(0));
  const std::string saved = vmtest::ReadFile(checkpoint);
  ASSERT_EQ(saved.substr(0, 4), "VMSG");
  const InputCalls oldCalls = g_InputCalls;
  // The keys are read with the console closed (an open one takes them).
  const int32_t oldConsoleState = g_Console.state;
  g_Console.state = 0;
  g_InputCalls.takeScreenshot = LateInputStep;
  s_Tick = SysTickMs();
  SysSetTickSource(SteppedTick);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vmtest::WriteFile(checkpoint, saved);
    std::remove(quick.c_str());
    if (c.quickSave) vmtest::WriteFile(quick, saved);
    const int levels = Count("Load Ai Path\n"), tries = Count("Try to load "), saves = Count(kSaved),
              scripts = Count("Script1\n"), refusals = Count(" is running");
    g_Viewer.m_Dead = c.outer == kCheckpointLoadDead ? 2 : 0;
    memset(g_Keys, 0, sizeof(int32_t) * kKeyStates);
    g_Keys[kF7] = 1;
    s_LateKey = c.key;
    s_LateCommand = c.command;
    s_TornDown = s_Delivered = false;

    bool done = false;
    if (c.outer == kLevelChange) {
      g_currentLevel = -1;
      done = CheckLevelChange(0);
    } else {
      done = LoadGame("Checkpoint.vmg");
    }
    const bool load = c.outer != kLevelChange;
    EXPECT_TRUE(done);
    EXPECT_TRUE(s_Delivered) << "no input step after the level was built";
    // The refusal says so in the log.
    EXPECT_EQ(Count(" is running") - refusals, 1);
    // The running one's own level load, savegame read and checkpoint, nothing more.
    EXPECT_EQ(Count("Load Ai Path\n") - levels, 1);
    EXPECT_EQ(Count("Try to load ") - tries, load ? 1 : 0);
    EXPECT_EQ(Count(kSaved) - saves, load ? 0 : 1);
    EXPECT_EQ(Count("Script1\n") - scripts, load ? 0 : 1);
    EXPECT_EQ(vmtest::FileExists(quick), c.quickSave);
    if (!load) {
      EXPECT_EQ(vmtest::ReadFile(checkpoint).substr(0, 4), "VMSG");
    }
    EXPECT_EQ(g_currentLevel, 0);
    EXPECT_EQ(g_continueLevel, 0);
    EXPECT_EQ(g_Viewer.m_Dead, 0);
    // A key pressed during the load is not kept for after it.
    if (c.key) {
      EXPECT_EQ(g_Keys[c.key], 0);
    }
    // Once it has ended, saving works again.
    EXPECT_EQ(SaveGame("QuickSave.vmg"), 1);
  }
  SysSetTickSource(nullptr);
  g_InputCalls = oldCalls;
  g_Console.state = oldConsoleState;
  memset(g_Keys, 0, sizeof(int32_t) * kKeyStates);
  s_LateCommand = nullptr;
}

}  // namespace

// ---- The real game in a child process ----

namespace game {

using vmtest::Click;

// Writes what the game shows to VM_LEVEL_RESULT and ends the game through its own exit.
void Report() {
  int rooms = 0;
  while (rooms < kMaxRooms && g_Rooms[rooms].points) ++rooms;
  char text[1400];
  snprintf(text, sizeof text, "menu %d current %d continue %d unlocked %d rooms %d level %s\n", g_MenuState,
           g_currentLevel, g_continueLevel, g_internal2, rooms, g_LevelPath);
  const char* path = getenv("VM_LEVEL_RESULT");
  vmtest::WriteFile(path ? path : "result.txt", text);
  PlatPushQuit();
}

// Layout (1024 x 768): main page New Game bottom 300, Select Mission 396; new-game page
// Normal 340; mission page "Generator" (mission 2) at x 150, bottom 262.
void NewGameNormal(int turn) {
  Click(turn, 3, 500, 280);
  Click(turn, 9, 500, 320);
  if (turn == 30) Report();
  if (turn > 300) _exit(42);
}
void LockedMission(int turn) {
  Click(turn, 3, 500, 376);
  Click(turn, 9, 250, 250);
  if (turn == 20) Report();
  if (turn > 300) _exit(42);
}

// New game, Normal, and no report: the game ends by the quit that comes during the load.
void NewGameNormalUntilQuit(int turn) {
  Click(turn, 3, 500, 280);
  Click(turn, 9, 500, 320);
  if (turn > 300) _exit(42);
}

// Watches the game's log from a thread of the game's own process and asks the game to end
// once a line that begins with `line` is there: "TERM" or "INT" (the signal to the process) or "close" (the
// window's close, then the quit request, as the window system reports a closed last window).
// The game goes on meanwhile, so the quit reaches it at the next message pump after that line.
void QuitAfterLogLine(std::string logPath, std::string line, std::string way) {
  for (;;) {
    if (vmtest::ReadFile(logPath).find("\n" + line) != std::string::npos) break;
    usleep(500);
  }
  if (way == "TERM") kill(getpid(), SIGTERM);
  if (way == "INT") kill(getpid(), SIGINT);
  if (way == "close") {
    PlatPushWindowEvent(PlatWindowEvent::Close);
    PlatPushQuit();
  }
}

TEST(LevelGameChild, Run) {
  const char* mode = getenv("VM_LEVEL_GAME");
  if (!mode) GTEST_SKIP() << "the game side of LevelGameTest";
  if (strcmp(mode, "quit") == 0) {
    const char* home = getenv("XDG_DATA_HOME");
    const char* line = getenv("VM_LEVEL_QUIT_AFTER");
    const char* way = getenv("VM_LEVEL_QUIT_BY");
    if (!home || !line || !way) _exit(44);
    // A program started in the background of a shell without job control has INT ignored,
    // and the game keeps an ignored signal ignored: here both have their default action, as in
    // a game started from a desktop or a terminal, so that the game takes them as its quit
    // request from its first line.
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    std::thread(QuitAfterLogLine, std::string(home) + "/Vellmoor/Vellmoor Logfile.txt", std::string(line),
                std::string(way))
        .detach();
    vmtest::RunGameWithHook(NewGameNormalUntilQuit);
  }
  vmtest::RunGameWithHook(strcmp(mode, "locked") == 0 ? LockedMission : NewGameNormal);
}

struct Outcome {
  int status = -1;
  std::string result;
  float internal = -99.0f, internal2 = -99.0f;
};
Outcome RunGame(const char* mode) {
  vmtest::TempDir home;
  Outcome o;
  const std::string result = home / "result.txt";
  o.status = vmtest::RunTestInFreshProcess("LevelGameChild.Run", home.path(),
                                           {std::string("VM_LEVEL_GAME=") + mode, "VM_LEVEL_RESULT=" + result});
  o.result = vmtest::ReadFile(result);
  configFile_t prefs;
  if (prefs.Load((home / "Vellmoor/brakk.prefs").c_str())) {
    o.internal = prefs.GetFloat("g_internal", -99.0f);
    o.internal2 = prefs.GetFloat("g_internal2", -99.0f);
  }
  return o;
}

TEST(LevelGameTest, NewGameThenNormalLoadsTheDemoLevelAndClosesTheMenu) {
  const Outcome o = RunGame("new");
  ASSERT_TRUE(WIFEXITED(o.status)) << o.status;
  EXPECT_EQ(WEXITSTATUS(o.status), 0);
  // The demo level's thirteen rooms: four around the bend, the walking course behind them, the
  // puzzle room, the way on, the exit corridor, the exit room, and the control room and the
  // store room off the corridor.
  const std::string expected = "menu 0 current 0 continue 0 unlocked 1 rooms " +
                               std::to_string(demolevel::kRoomCount) + " level ";
  EXPECT_EQ(o.result.rfind(expected, 0), 0u) << o.result;
  EXPECT_NE(o.result.find("Mission001_Blackouts"), std::string::npos) << o.result;
  EXPECT_EQ(o.internal, 0.0f);
  EXPECT_EQ(o.internal2, 1.0f);
}

// A quit while a level loads from the menu (TERM, INT or the window's close, arriving at the
// load's steps from its start to its props) ends the game as a quit does elsewhere: the
// preferences written with the progress, the half-loaded level released, exit code 0, and
// nothing for the sanitizers to report. Three games run at a time.
TEST(LevelGameTest, AQuitDuringTheLevelLoadEndsTheGameAsAQuitDoesElsewhere) {
  const struct {
    const char* line;
    const char* way;
  } cases[] = {{"Loadlevel 0", "TERM"},   {"Load Spawn", "INT"},     {"loadlevel finished exit", "close"},
               {"Init Physics", "TERM"},  {"Load Props.txt", "close"},   {"Loadlevelname", "INT"}};
  using quitruns::Run;
  std::vector<Run> waiting;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    Run run;
    run.name = std::string(cases[i].way) + " after " + cases[i].line;
    run.home = std::make_unique<vmtest::TempDir>();
    run.pid = vmtest::StartTestInFreshProcess("LevelGameChild.Run", run.home->path(),
                                              {"VM_LEVEL_GAME=quit", std::string("VM_LEVEL_QUIT_AFTER=") + cases[i].line,
                                               std::string("VM_LEVEL_QUIT_BY=") + cases[i].way},
                                              run.home->path() + "/stderr");
    ASSERT_GT(run.pid, 0) << run.name;
    waiting.push_back(std::move(run));
    if (waiting.size() < 3 && i + 1 < sizeof cases / sizeof cases[0]) continue;
    for (Run& r : waiting) {
      const std::string log = quitruns::WaitForQuit(r);
      const std::string user = r.home->path() + "/Vellmoor";
      const size_t load = log.find("Loadlevel 0\n"), done = log.find(" Free Done!\n");
      EXPECT_NE(load, std::string::npos) << r.name << "\n" << log;
      EXPECT_NE(done, std::string::npos) << r.name << "\n" << log;
      EXPECT_LT(load, done) << r.name;
      EXPECT_NE(log.find(" Free Editmem\n", done), std::string::npos) << r.name;
      configFile_t prefs;
      ASSERT_TRUE(prefs.Load((user + "/brakk.prefs").c_str())) << r.name;
      EXPECT_EQ(prefs.GetFloat("g_internal2", -99.0f), 1.0f) << r.name;
      EXPECT_EQ(prefs.GetFloat("g_FirstRun", -99.0f), 0.0f) << r.name;
    }
    waiting.clear();
  }
}

TEST(LevelGameTest, AClickOnALockedMissionChangesNothing) {
  const Outcome o = RunGame("locked");
  ASSERT_TRUE(WIFEXITED(o.status)) << o.status;
  EXPECT_EQ(WEXITSTATUS(o.status), 0);
  EXPECT_EQ(o.result, "menu 2 current -1 continue 0 unlocked 1 rooms 0 level \n");
}

}  // namespace game
