#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "net/net.h"
#include "platform/system/system.h"
#include "physics/physics.h"
#include "platform/sound/sound.h"
#include "player/player.h"
#include "shell/sound.h"
#include "shell/console.h"
#include "shell/levelchange.h"
#include "shell/log.h"
#include "shell/mainloop.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/testsupport.h"
#include "ui/ui.h"

namespace {

// Opens a freshly initialised console and puts back every table variable (and the other
// globals the commands change) afterwards.
class ConsoleTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const ConsoleEntry& entry : g_ConsoleEntries) {
      if (!entry.variable) continue;
      size_t size = entry.type == kConsoleText ? kConsoleTextChars : 4;
      const char* bytes = static_cast<const char*>(entry.variable);
      m_Saved.push_back({entry.variable, std::string(bytes, size)});
    }
    m_GameMode = g_GameMode;
    m_ContinueLevel = g_continueLevel;
    m_Gamma = g_GammaValue;
    // The network commands start a server or a client: later tests (and the games they fork)
    // must find single play again.
    m_NetMode = g_NetMode;
    m_SinglePlayer = g_SinglePlayer;
    m_NumBots = g_NumBots;
    m_NetId = g_Viewer.m_NetId;
    m_NetGameState = g_NetGameState;
    memcpy(m_Connections, g_NetConnections, sizeof m_Connections);
    InitConsole(&g_Console, 640, 480);
    g_Console.state = 1;
  }
  void TearDown() override {
    for (const auto& [variable, bytes] : m_Saved) memcpy(variable, bytes.data(), bytes.size());
    g_GameMode = m_GameMode;
    g_continueLevel = m_ContinueLevel;
    g_GammaValue = m_Gamma;
    g_NetMode = m_NetMode;
    g_SinglePlayer = m_SinglePlayer;
    g_NumBots = m_NumBots;
    g_Viewer.m_NetId = m_NetId;
    g_NetGameState = m_NetGameState;
    memcpy(g_NetConnections, m_Connections, sizeof m_Connections);
    InitConsole(&g_Console, 640, 480);
  }

  // Types the line and presses Enter.
  static void Type(const std::string& line, bool enter = true) {
    for (unsigned char c : line) ConsoleKeyChar(&g_Console, c);
    if (enter) ConsoleKeyChar(&g_Console, 13);
  }
  static std::string Out(int i) { return g_Console.output[i]; }
  static int PrintedLines() {
    int n = 0;
    while (n < kConsoleOutputLines && g_Console.output[n][0]) ++n;
    return n;
  }

  std::vector<std::pair<void*, std::string>> m_Saved;
  uint32_t m_GameMode = 0;
  int m_ContinueLevel = 0;
  float m_Gamma = 0;
  int m_NetMode = 0, m_SinglePlayer = 0, m_NumBots = 0, m_NetId = 0;
  NetGameState m_NetGameState = {};
  NetConnection m_Connections[kNetConnections] = {};
};

TEST_F(ConsoleTest, InitRecordsSizeAndEmptiesEverything) {
  g_Console.scroll = 7;
  g_Console.cursor = 3;
  g_Console.toggleRequest = g_Console.viewRequest = 1;
  strcpy(g_Console.history[4], "old");
  strcpy(g_Console.output[999], "old");
  InitConsole(&g_Console, 1024, 768, 1, 2, 3, "font.tga");
  EXPECT_EQ(g_Console.width, 1024);
  EXPECT_EQ(g_Console.height, 768);
  EXPECT_FLOAT_EQ(g_Console.widthF, 1024.0f);
  EXPECT_FLOAT_EQ(g_Console.inputOffset, 4.0f * FontLineHeight(1));
  EXPECT_EQ(g_Console.scroll, 1);
  EXPECT_EQ(g_Console.state + g_Console.cursor + g_Console.historyIndex + g_Console.toggleRequest +
                g_Console.viewRequest, 0);
  EXPECT_EQ(g_Console.history[4][0] + g_Console.output[999][0], 0);

  ConsoleSetSize(&g_Console, 800, 601);
  EXPECT_EQ(g_Console.width, 800);
  EXPECT_FLOAT_EQ(g_Console.inputOffset, 300.0f);
}

// The table's names and types in search order; "help" and "?" print exactly these names.
TEST_F(ConsoleTest, HelpAndQuestionMarkListTheTableInOrder) {
  struct Row { const char* name; int type; bool command; };
  const Row kRows[kConsoleEntries] = {
      {"g_ShowLauncher", 1, 0}, {"g_OnlyLightmaps", 1, 0}, {"g_ShowLights", 1, 0}, {"g_memoryused", 1, 0},
      {"g_MouseSense", 1, 0}, {"g_NetDebug", 1, 0}, {"Net_Port", 1, 0}, {"g_ShowCorona", 1, 0},
      {"g_showfps", 1, 0}, {"g_ShowTimes", 1, 0}, {"g_NFN", 3, 0}, {"g_ShowWeapon", 1, 0},
      {"RecordMovie", 1, 0}, {"g_UseShader", 1, 0}, {"g_MouseLook", 1, 0}, {"g_UseOcclusionquery", 1, 0},
      {"PocketLamp", 0, 1}, {"SetWeapon", 0, 1}, {"GameMode", 0, 1}, {"StartClient", 0, 1},
      {"StartServer", 0, 1}, {"Connect", 0, 1}, {"CloseConn", 0, 1}, {"ConnPlayers", 0, 1},
      {"ShowIP", 0, 1}, {"g_ShowPortals", 1, 0}, {"reloadshader", 0, 1}, {"g_brightt", 0, 0},
      {"g_bloomex", 0, 0}, {"g_lmapfactor", 0, 0}, {"g_UseBloom", 1, 0}, {"g_ShowUI", 1, 0},
      {"g_ShowMipMaps", 1, 0}, {"g_Max512", 1, 0}, {"g_Max256", 1, 0}, {"g_PSLODd", 0, 0},
      {"g_RedAmbient", 1, 0}, {"g_GreenAmbient", 1, 0}, {"g_BlueAmbient", 1, 0}, {"g_NumBots", 1, 0},
      {"g_GodMode", 1, 0}, {"g_AnimQuality", 0, 0}, {"g_FarBlur", 0, 0}, {"g_NearBlur", 0, 0},
      {"g_UseDepthBlur", 1, 0}, {"g_LogSpawn", 3, 0}, {"BotsRS", 0, 1}, {"reloadws", 0, 1},
      {"reloadpt", 0, 1}, {"go", 0, 1}, {"g_sdt", 1, 0}, {"g_useao", 1, 0},
      {"g_softp", 1, 0}, {"g_33fps", 1, 0}, {"g_fpa", 1, 0}, {"useItem", 0, 1},
      {"printItems", 0, 1}, {"setgamma", 0, 1}, {"nextlevel", 0, 1}, {"setgo", 0, 1},
      {"help", 0, 1}, {"?", 0, 1}};
  for (int i = 0; i < kConsoleEntries; ++i) {
    SCOPED_TRACE(kRows[i].name);
    const ConsoleEntry& entry = g_ConsoleEntries[i];
    EXPECT_STREQ(entry.name, kRows[i].name);
    EXPECT_EQ(entry.argument, 0);
    if (kRows[i].command) {
      EXPECT_TRUE(entry.handler && !entry.variable);
    } else {
      EXPECT_TRUE(entry.variable && !entry.handler);
      EXPECT_EQ(entry.type, kRows[i].type);
    }
  }
  for (const char* line : {"help", "?"}) {
    SCOPED_TRACE(line);
    ConsoleClearOutput(&g_Console);
    Type(line);
    ASSERT_EQ(PrintedLines(), kConsoleEntries);
    for (int i = 0; i < kConsoleEntries; ++i) EXPECT_EQ(Out(kConsoleEntries - 1 - i), kRows[i].name);
  }
}

// Each case starts from known values, types its lines and checks the newest output line
// (null: the line ran a command whose own output is not checked, so no unknown-command line).
TEST_F(ConsoleTest, LinesMatchRowsAndSetOrPrintValues) {
  struct Case { std::vector<const char*> lines; const char* newest; };
  const Case kCases[] = {
      {{"g_33fps"}, "g_33fps = 15"},
      {{"g_33fps 0"}, "g_33fps = 0"},
      {{"G_33FPS 0", "g_33fps"}, "g_33fps = 0"},
      {{"g_33fpsx 3"}, "g_33fps = 15"},                  // name runs into a letter: value only
      {{"g_33fps 99999999999"}, "g_33fps = 2147483647"},  // clamped, not overflowed
      {{"g_33fps -99999999999"}, "g_33fps = -2147483648"},
      {{"g_33fps abc"}, "g_33fps = 0"},
      {{"Net_Port 7777"}, "Net_Port = 7777"},
      {{"g_brightt 0.5"}, "g_brightt = 0.500000"},
      {{"g_brightt"}, "g_brightt = 0.970000"},
      {{"g_NFN hello"}, "g_NFN =  hello"},                // the stored text keeps its blank
      {{"g_LogSpawn"}, "g_LogSpawn = "},
      {{"gamemode 0", "GameMode"}, "GameMode off"},
      {{"GAMEMODE 7", "gamemode"}, "GameMode on"},
      {{"GameMode abc", "GameMode"}, "GameMode off"},
      {{"gobble"}, nullptr},                              // caught by go
      {{"g_sdt 4"}, "g_sdt = 4"},                         // g_ rows before go win
      {{"gx"}, "Unknow command 'gx'. Type 'help' !"},
      {{"bogus line"}, "Unknow command 'bogus line'. Type 'help' !"},
      {{"SetWeapon"}, "Usage SetWeapon <1-6>"},
      {{"Connect"}, "Please enter a valid IP (Connect X.X.X.X[:port])"},
      {{"Connect nonsense"}, "Please enter a valid IP (Connect X.X.X.X[:port])"},
      {{"ShowIP"}, "10.1.2.3  Port:4000"},
      {{"StartServer"}, "10.1.2.3  Port:4000"},
      {{"helpme"}, "?"},                                  // the last row printed by help
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.lines.front());
    g_33fps = 15;
    g_brightt = 0.97f;
    strcpy(g_NFN, "");
    strcpy(g_LogSpawn, "");
    g_GameMode = 1;
    Net_Port = 4000;
    const uint8_t address[4] = {10, 1, 2, 3};
    memcpy(g_NetLocalAddress, address, 4);
    ConsoleClearOutput(&g_Console);
    for (const char* line : c.lines) Type(line);
    if (c.newest) {
      EXPECT_EQ(Out(0), c.newest);
    } else {
      for (int i = 0; i < PrintedLines(); ++i) EXPECT_NE(Out(i).rfind("Unknow", 0), 0u) << Out(i);
    }
    EXPECT_EQ(g_Console.input[0], 0);
    EXPECT_EQ(g_Console.cursor, 0);
  }
  EXPECT_STREQ(g_NFN, "");
}

TEST_F(ConsoleTest, CommandsChangeTheirState) {
  g_Console.scroll = 1;
  Type("StartClient 0");
  EXPECT_EQ(Out(1), "Started Client with no broadcast-receive");
  Type("StartClient");
  EXPECT_EQ(Out(1), "Started Client with broadcast-receive");

  int level = g_continueLevel;
  Type("nextlevel");
  EXPECT_EQ(g_continueLevel, level + 1);

  g_GammaValue = 1.0f;
  Type("setgamma");
  EXPECT_FLOAT_EQ(g_GammaValue, 1.0f);
  // The gamma is a factor of 0..1: the graphics page steps it by 0.1 within that.
  Type("setgamma 0.3");
  EXPECT_FLOAT_EQ(g_GammaValue, 0.3f);
  Type("setgamma 2.5");
  EXPECT_FLOAT_EQ(g_GammaValue, 1.0f);
  Type("setgamma -5");
  EXPECT_FLOAT_EQ(g_GammaValue, 0.0f);
  Type("setgamma nan");
  EXPECT_FLOAT_EQ(g_GammaValue, 0.0f);

  // Every entry in use (its slot index its own) is listed, wherever it stands in the table.
  NetConnection saved[kNetConnections];
  memcpy(saved, g_NetConnections, sizeof saved);
  NetResetConnections();
  for (int i : {1, 40}) {
    NetConnection& c = g_NetConnections[i];
    memset(&c, 0, sizeof c);
    const uint8_t address[4] = {192, 168, 0, (uint8_t)(9 + i)};
    memcpy(c.address, address, 4);
    strcpy(c.name, "Ann");
    c.slot = (int16_t)i;
  }
  ConsoleClearOutput(&g_Console);
  Type("ConnPlayers");
  EXPECT_EQ(PrintedLines(), 3);
  EXPECT_EQ(Out(2), "Connected Players:");
  EXPECT_EQ(Out(1), "Player IP: 192.168.0.10    Name: Ann");
  EXPECT_EQ(Out(0), "Player IP: 192.168.0.49    Name: Ann");
  memcpy(g_NetConnections, saved, sizeof saved);
}

// setgo plays the charge sound at the player (position negated) only while the sleeve holds
// a charge above 0.01; in every case it empties the charge and sets the hold flag. Without
// the player's body it does nothing.
TEST_F(ConsoleTest, SetGoPlaysTheChargeSoundAndEmptiesTheSleeve) {
  vmtest::TempDir dir;
  vmtest::WriteFile(dir / "go.wav", vmtest::ShortWav());
  SndHoldDevice(true);
  auto sound = std::make_unique<cSoundManager>();
  const int sample = sound->LoadWav((dir / "go.wav").c_str(), "Item_GO");
  ASSERT_GE(sample, 0);
  cSoundManager* oldSound = g_SoundManager;
  g_SoundManager = sound.get();
  const ActorRecord oldViewer = g_Viewer;
  g_Viewer.m_Position[0] = 1.0f;
  g_Viewer.m_Position[1] = 2.0f;
  g_Viewer.m_Position[2] = 3.0f;
  PhysicsThreadClass* physics = GetPhysics();
  cItemViewerCapsule* oldCapsule = physics->m_ViewerCapsule;
  cItemViewerCapsule capsule;
  cItemSleeve& sleeve = *capsule.m_Sleeve;
  auto playing = [&] {
    int n = 0;
    for (const SoundInstance& in : sound->instances) n += in.sample >= 0;
    return n;
  };

  physics->m_ViewerCapsule = nullptr;
  sleeve.m_GoDrain = 0.5f;
  ConsoleClearOutput(&g_Console);
  Type("setgo");
  EXPECT_EQ(playing(), 0);
  EXPECT_EQ(PrintedLines(), 0);

  physics->m_ViewerCapsule = &capsule;
  struct Case {
    float charge;
    bool sound;
  } const cases[] = {{0.5f, true}, {0.01f, false}, {0.0f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charge);
    sleeve.m_GoDrain = c.charge;
    sleeve.m_GoEnabled = 0;
    const int before = playing();
    Type("setgo");
    EXPECT_EQ(sleeve.m_GoDrain, 0.0f);
    EXPECT_EQ(sleeve.m_GoEnabled, 1);
    EXPECT_EQ(playing() - before, c.sound ? 1 : 0);
  }
  const SoundInstance& go = sound->instances[0];
  EXPECT_EQ(go.sample, sample);
  EXPECT_EQ(go.flags, 4);
  EXPECT_FLOAT_EQ(go.volume, 1.0f);
  EXPECT_FLOAT_EQ(go.range, 44.0f);
  EXPECT_EQ((std::vector<float>{go.x, go.y, go.z}), (std::vector<float>{-1.0f, -2.0f, -3.0f}));

  physics->m_ViewerCapsule = oldCapsule;
  g_Viewer = oldViewer;
  g_SoundManager = oldSound;
  sound.reset();
  SndHoldDevice(false);
}

// A typed line is at most 299 characters and the text variables keep at most 255 of them.
TEST_F(ConsoleTest, OverlongTextIsCutToTheField) {
  Type("g_NFN " + std::string(400, 'x'));
  EXPECT_EQ(strlen(g_NFN), (size_t)kConsoleTextChars - 1);
  EXPECT_EQ(g_NFN[0], ' ');
  EXPECT_EQ(Out(0), "g_NFN =  " + std::string(254, 'x'));

  ConsoleExecuteText(("g_LogSpawn " + std::string(1000, 'y')).c_str());
  EXPECT_EQ(strlen(g_LogSpawn), (size_t)kConsoleTextChars - 1);
  EXPECT_EQ(std::string(g_Console.history[0]), "g_NFN " + std::string(293, 'x'));  // untouched by ExecuteText

  ConsolePrint(&g_Console, "%s", std::string(400, 'z').c_str());
  EXPECT_EQ(Out(0), std::string(299, 'z'));
  EXPECT_EQ(Out(1).substr(0, 13), "g_LogSpawn = ");
}

TEST_F(ConsoleTest, TypingRules) {
  Type("ab<c`", false);
  EXPECT_STREQ(g_Console.input, "abc");
  EXPECT_EQ(g_Console.cursor, 3);
  for (int i = 0; i < 5; ++i) ConsoleKeyChar(&g_Console, 8);  // two more than there are
  EXPECT_STREQ(g_Console.input, "");
  EXPECT_EQ(g_Console.cursor, 0);

  g_Console.state = 0;
  Type("q", false);
  EXPECT_STREQ(g_Console.input, "");
  g_Console.state = 1;

  // The cursor stops at 298; the 299th character is then replaced by every further one.
  Type(std::string(297, 'a') + "bcd", false);
  EXPECT_EQ(g_Console.cursor, 298);
  EXPECT_EQ(std::string(g_Console.input), std::string(297, 'a') + "bd");
  ConsoleKeyChar(&g_Console, 8);
  EXPECT_EQ(std::string(g_Console.input), std::string(297, 'a') + "b");
  ConsoleKeyChar(&g_Console, 'e');
  EXPECT_EQ(std::string(g_Console.input), std::string(297, 'a') + "be");

  g_Console.historyIndex = 3;
  ConsoleKeyChar(&g_Console, 13);
  EXPECT_EQ(g_Console.cursor, 0);
  EXPECT_EQ(g_Console.historyIndex, 0);
  EXPECT_EQ(Out(0).substr(0, 16), "Unknow command '");
}

TEST_F(ConsoleTest, HistoryKeepsExecutedLinesAndRecallsThemInTurn) {
  Type("g_33fps");
  Type("");  // an empty line changes nothing
  EXPECT_STREQ(g_Console.history[0], "g_33fps");
  EXPECT_STREQ(g_Console.history[1], "");
  EXPECT_EQ(PrintedLines(), 1);

  Type("g_fpa");
  Type("g_sdt");
  for (const char* expected : {"g_sdt", "g_fpa", "g_33fps", "g_sdt"}) {
    ConsoleRecallHistory(&g_Console);
    EXPECT_STREQ(g_Console.input, expected);
    EXPECT_EQ(g_Console.cursor, (int)strlen(expected));
  }

  // A full history: the oldest line is lost, and recall wraps after the 15th line.
  for (int i = 0; i < 16; ++i) ConsolePushHistory(&g_Console, ("line" + std::to_string(i)).c_str());
  EXPECT_STREQ(g_Console.history[14], "line1");
  g_Console.historyIndex = 0;
  for (int i = 0; i < kConsoleHistoryLines; ++i) ConsoleRecallHistory(&g_Console);
  EXPECT_STREQ(g_Console.input, "line1");
  ConsoleRecallHistory(&g_Console);
  EXPECT_STREQ(g_Console.input, "line15");

  ConsolePushHistory(&g_Console, std::string(299, 'h').c_str());
  g_Console.historyIndex = 0;
  ConsoleRecallHistory(&g_Console);
  EXPECT_EQ(strlen(g_Console.input), 299u);
  EXPECT_EQ(g_Console.cursor, 298);  // the next character replaces the last one
}

TEST_F(ConsoleTest, ScrollStaysWithinTheOutput) {
  struct Case { int start, mode, expected; };
  const Case kCases[] = {{1, 0, 2}, {999, 0, 1000}, {1000, 0, 1000}, {5, 1, 4},
                         {1, 1, 1}, {700, 3, 1}, {5, 2, 5}};
  for (const Case& c : kCases) {
    g_Console.scroll = c.start;
    ConsoleScroll(&g_Console, c.mode);
    EXPECT_EQ(g_Console.scroll, c.expected) << "start " << c.start << " mode " << c.mode;
  }
  g_Console.scroll = 9;
  Type("x", false);
  ConsoleClearOutput(&g_Console);
  EXPECT_EQ(g_Console.scroll, 1);
  EXPECT_EQ(PrintedLines(), 0);
  EXPECT_STREQ(g_Console.input, "");
}

// A tick count that is 100 ms later at every reading, so a wait of w ms takes about w / 100
// readings.
uint64_t g_SteppingTick = 0;
uint64_t SteppingTick() { return g_SteppingTick += 100; }

// The frame limiter takes what the console sets, held to 0..1000 ms: -1 or a huge value ends
// the turn within a second of tick count (unheld they waited for weeks); an outside value is
// logged once.
TEST_F(ConsoleTest, FrameLimiterHoldsTheConsoleValueWithinASecond) {
  vmtest::TempDir home;
  const std::string oldUser = UserDir;
  UserDir = home.path();
  LogCloseFile();
  g_SteppingTick = 1000000;
  SysSetTickSource(SteppingTick);
  CountFps();  // the limiter's reference is taken on its first turn
  const struct {
    const char* line;
    int32_t value;
    uint64_t least, most;  // ms of tick count the turn takes (one more reading may go to the
                           // frame-rate average)
  } cases[] = {
      {"g_33fps -1", -1, 0, 400},
      {"g_33fps -1", -1, 0, 400},
      {"g_33fps 2000000000", 2000000000, 1000, 1300},
      {"g_33fps 15", 15, 100, 400},
      {"g_33fps 0", 0, 0, 100},
  };
  for (const auto& c : cases) {
    Type(c.line);
    ASSERT_EQ(g_33fps, c.value) << c.line;
    const uint64_t start = g_SteppingTick;
    CountFps();
    const uint64_t took = g_SteppingTick - start;
    EXPECT_GE(took, c.least) << c.line;
    EXPECT_LE(took, c.most) << c.line;
  }
  SysSetTickSource(nullptr);
  LogCloseFile();
  const std::string log = vmtest::ReadFile(home / "Vellmoor Logfile.txt");
  const std::string line = "g_33fps -1 is outside 0..1000: the frame limiter waits 0 ms\n";
  ASSERT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << "logged once";
  EXPECT_NE(log.find("g_33fps 2000000000 is outside 0..1000: the frame limiter waits 1000 ms\n"), std::string::npos)
      << log;
  UserDir = oldUser;
}

// A value typed for a setting that the preferences also keep is held as their reader holds
// the key (so that what they store reads back unchanged); a float that is not a number is
// refused and one beyond the float range held to it. One line each.
TEST_F(ConsoleTest, NumbersAreHeldAsThePreferencesHoldThem) {
  vmtest::TempDir home;
  const std::string oldUser = UserDir;
  UserDir = home.path();
  LogCloseFile();
  struct Case {
    const char* line;
    double value;        // the variable afterwards
    const char* logged;  // nullptr: nothing
  };
  const Case cases[] = {
      {"g_MouseSense 7", 7, nullptr},
      {"g_MouseSense 21", 20, "Console: g_MouseSense 21 is outside what the setting takes; set to 20"},
      {"g_MouseSense -5", 20, "Console: g_MouseSense -5 is outside what the setting takes; set to 20"},
      {"Net_Port 65535", 65535, nullptr},
      {"Net_Port 70000", 65535, "Console: Net_Port 70000 is outside what the setting takes; set to 65535"},
      {"Net_Port -1", 0, "Console: Net_Port -1 is outside what the setting takes; set to 0"},
      {"g_AnimQuality 250", 250, nullptr},
      {"g_AnimQuality inf", 1000, "Console: g_AnimQuality inf is outside what the setting takes; set to 1000"},
      {"g_AnimQuality -3", 0, "Console: g_AnimQuality -3 is outside what the setting takes; set to 0"},
      {"g_AnimQuality nan", 33, "Console: g_AnimQuality nan is not a number; kept"},
      {"g_PSLODd 1e39", FLT_MAX, "Console: g_PSLODd 1e39 is beyond the number the setting holds; set to 3.40282e+38"},
      {"g_PSLODd -inf", -FLT_MAX, "Console: g_PSLODd -inf is beyond the number the setting holds"},
      {"g_PSLODd nan", 33, "Console: g_PSLODd nan is not a number; kept"},
      {"g_33fps 99999999999", INT32_MAX, "Console: g_33fps 99999999999 is beyond the number the setting holds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    g_MouseSense = 10;
    Net_Port = 4000;
    g_AnimQuality = g_PSLODd = 33.0f;
    g_33fps = 15;
    LogCloseFile();
    std::remove((home / "Vellmoor Logfile.txt").c_str());
    Type(c.line);
    const std::string name(c.line, strchr(c.line, ' '));
    double value = 0;
    if (name == "g_MouseSense") value = g_MouseSense;
    if (name == "Net_Port") value = Net_Port;
    if (name == "g_AnimQuality") value = g_AnimQuality;
    if (name == "g_PSLODd") value = g_PSLODd;
    if (name == "g_33fps") value = g_33fps;
    EXPECT_EQ(value, c.value);
    LogCloseFile();
    const std::string log = vmtest::ReadFile(home / "Vellmoor Logfile.txt");
    if (c.logged) {
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
      EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    } else {
      EXPECT_EQ(log.find("Console:"), std::string::npos) << log;
    }
  }
  LogCloseFile();
  UserDir = oldUser;
}

}  // namespace
