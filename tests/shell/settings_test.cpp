/*
 * Checks how settings travel between the preferences file, the list g_Prefs and the global
 * variables the game uses. Text is parsed into the list, LoadPrefs copies it into the variables
 * and key bindings, StorePrefs writes them back to the list, and SavePrefs puts the result into
 * the user folder. Most number tests are tables that run this path once per row and compare the
 * variable, the stored key and the log. Since the list, the variables and the log are shared by
 * the whole process, a row has to begin with StartCase, and the fixture restores the earlier state
 * at the end.
 */
#include "shell/settings.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "shell/console.h"
#include "shell/input.h"
#include "shell/levelchange.h"
#include "shell/log.h"
#include "shell/prefs.h"
#include "shell/startup.h"
#include "support/testsupport.h"

namespace {

// Copies of the settings LoadPrefs and StorePrefs touch, put back on Restore.
class SettingsSnapshot {
public:
  // Copies every variable named here at the moment of construction. A setting that LoadPrefs or
  // StorePrefs starts to change must be added to this list, or its value leaks from one case into
  // the next.
  SettingsSnapshot() {
    Keep(g_ServerName, g_PlayerName, g_voicesLanguage, g_subtitleLanguage, Screen_Width, Screen_Height,
         g_MakeLogFile, g_ShowLauncher, g_ShowLights, print_loadtext, g_MouseSense, g_mastervolume,
         g_NetDebug, Net_Port, g_showfps, g_GammaValue, g_ShowWeapon, g_WindowMode, g_GameMode,
         g_AnisotropicFilter, g_FSAA, g_ShowCorona, g_UseMipMaps, g_UseTextureCompr, g_UseBumpMaps,
         g_UseShader, g_UseTulk, g_EnableVSync, g_TextureQuality, g_LightMapQuality, g_UseBloom,
         g_ReflectionQuality, g_AnimQuality, g_RenderShadow, g_RagdollDynCollsion, g_PhysicsQuality,
         g_UseDepthBlur, g_renderAmbientOcclusion, g_softp, g_subtitle, g_MultiThread, g_continueLevel,
         g_FirstRun, g_forceFrequency, g_forceWin7, g_WindowPosX, g_WindowPosY, g_internal2,
         g_MouseInvert, g_MouseButtonInvert, g_DebugLevel, g_BitDepth, g_NFN, g_useao);
  }
  // Copies the bytes back to the addresses they came from. The snapshot itself does not change, so
  // it can be restored any number of times.
  void Restore() const {
    for (const Saved& s : m_Saved) memcpy(s.where, s.bytes.data(), s.bytes.size());
  }

private:
  // The address of one global variable and a raw copy of its bytes. This suits numbers and char
  // arrays; a type that owns memory, such as std::string, must not be kept this way.
  struct Saved {
    void* where;
    std::vector<char> bytes;
  };
  // The fold over the comma operator adds one entry per argument, from left to right. Taking the
  // arguments by reference keeps arrays as arrays, so sizeof gives the whole text buffer and not
  // the size of a pointer.
  template <class... T>
  void Keep(T&... v) {
    (m_Saved.push_back({&v, std::vector<char>((char*)&v, (char*)&v + sizeof v)}), ...);
  }
  std::vector<Saved> m_Saved;
};

// The settings' built-in values, taken before any test runs (they are constants until then):
// each test starts from them, whatever a test before it left behind.
const SettingsSnapshot kBuiltInSettings;

// One row for Run. The getter returns double because that holds every 32-bit integer and every
// float exactly, so one table can cover all the setting types. Loaded and stored are separate
// since they can differ: "g_FirstRun 1" loads as 1 but is stored as 0.
struct NumberCase {
  const char* file;
  const char* key;
  double (*get)();
  double loaded;  // the variable after LoadPrefs
  double stored;  // the key's value after StorePrefs
  bool logged;    // a log line names the key
};

// Temporary user and work folders, a binding record with the game defaults, an empty g_Prefs.
class SettingsTest : public ::testing::Test {
protected:
  // Remembers the process state first, then redirects it. The log is closed last, so that a file
  // opened under the old user folder is not written to by the test.
  void SetUp() override {
    m_OldUserDir = UserDir;
    m_OldWorkDir = WorkDir;
    m_OldBindings = g_KeyBindings;
    memcpy(m_OldPrefsName, g_PrefsFileName, sizeof m_OldPrefsName);
    UserDir = m_User.path();
    WorkDir = m_Work.path();
    strcpy(g_PrefsFileName, "brakk.prefs");
    // The global now points into this fixture object, so TearDown has to put the old pointer back
    // before the object is destroyed.
    g_KeyBindings = &m_Bindings;
    ResetBindings();
    kBuiltInSettings.Restore();
    g_Prefs.Clear();
    LogCloseFile();
  }
  // Clears the list and closes the log while the temporary folders still exist; they are removed
  // later, with the members.
  void TearDown() override {
    g_Prefs.Clear();
    LogCloseFile();
    m_Settings.Restore();
    UserDir = m_OldUserDir;
    WorkDir = m_OldWorkDir;
    g_KeyBindings = m_OldBindings;
    memcpy(g_PrefsFileName, m_OldPrefsName, sizeof m_OldPrefsName);
  }
  void ResetBindings() {
    m_Bindings = {};
    // Pairs of an index into the binding record and its key. Index 1 is the one Key_Forward sets
    // and 10 the one Key_Jump sets, as the tables below show; entries not named here are zero.
    const int defaults[][2] = {{1, 87}, {2, 83}, {3, 65}, {4, 68}, {9, 17}, {8, 16}, {10, 32}};
    for (const auto& d : defaults) m_Bindings.entry[d[0]].key = d[1];
  }
  // Settings, bindings, the list and the log back to how the test began.
  void StartCase() {
    kBuiltInSettings.Restore();
    ResetBindings();
    g_Prefs.Clear();
    // The log must be closed before it is removed: an open file would go on taking lines after its
    // name is gone, and LogText would not find them. With a new file, each case sees its own
    // messages and none from the row before. Preference files in the two folders are not touched
    // here.
    LogCloseFile();
    std::remove(LogFilePath());
  }
  std::string LogText() { return vmtest::ReadFile(m_User / "Vellmoor Logfile.txt"); }

  // Each case from a fresh start: the file text through LoadPrefs, then StorePrefs.
  void Run(const std::vector<NumberCase>& cases) {
    // ParseText fills the list without a file, so a row tests the conversion rules alone. The log
    // is read after the store, so a message from either direction counts.
    for (const NumberCase& c : cases) {
      SCOPED_TRACE(c.file);
      StartCase();
      g_Prefs.ParseText(c.file);
      LoadPrefs();
      EXPECT_EQ(c.get(), c.loaded);
      StorePrefs();
      // The default -12345 is a value no row expects, so a key that was never stored fails the
      // check. The expected number is cast because the list holds floats.
      EXPECT_EQ(g_Prefs.GetFloat(c.key, -12345.0f), (float)c.stored);
      EXPECT_EQ(LogText().find(std::string("Prefs: ") + c.key) != std::string::npos, c.logged) << LogText();
    }
  }

  vmtest::TempDir m_User, m_Work;
  // Taken when the fixture object is built, before SetUp restores the built-in values, so TearDown
  // can return to what the process held before the test.
  SettingsSnapshot m_Settings;
  KeyBindings m_Bindings{};
  KeyBindings* m_OldBindings = nullptr;
  std::string m_OldUserDir, m_OldWorkDir;
  char m_OldPrefsName[sizeof g_PrefsFileName];
};

// Reads through the global pointer, which is the record LoadPrefs and StorePrefs work on, and
// gives the table lambdas a short form.
double Binding(int i) { return g_KeyBindings->entry[i].key; }

TEST_F(SettingsTest, LoadAndStoreFollowTheKeyRules) {
  Run({
      {"Screen_Width 1023.9", "Screen_Width", [] { return (double)Screen_Width; }, 1023, 1023, false},
      {"g_forceFrequency -1.9", "g_forceFrequency", [] { return (double)g_forceFrequency; }, -1, -1, false},
      {"print_loadtext -2.7", "print_loadtext", [] { return (double)print_loadtext; }, -2, -2, false},
      {"g_mastervolume 0.25", "g_mastervolume", [] { return (double)g_mastervolume; }, 0.25, 0.25, false},
      {"", "g_AnimQuality", [] { return (double)g_AnimQuality; }, 40, 40, false},  // missing: unchanged
      {"g_UseShader -3", "g_UseShader", [] { return (double)g_UseShader; }, -1, 0, false},
      {"g_UseShader 0", "g_UseShader", [] { return (double)g_UseShader; }, 0, 0, false},
      {"g_UseBumpMaps 1", "g_UseBumpMaps", [] { return (double)g_UseBumpMaps; }, 0, 0, false},
      {"g_WindowMode 0\ng_WindowPosX 100", "g_WindowPosX", [] { return (double)g_WindowPosX; }, 0, 0, false},
      {"g_WindowPosY 7\ng_WindowMode 1", "g_WindowPosY", [] { return (double)g_WindowPosY; }, 7, 7, false},
      {"g_FirstRun 1", "g_FirstRun", [] { return (double)g_FirstRun; }, 1, 0, false},
      {"g_showfps 1", "g_showfps", [] { return (double)g_showfps; }, 0, 0, false},  // written, not read
      {"g_renderAmbientOcclusion 1", "g_renderAmbientOcclusion", [] { return (double)g_renderAmbientOcclusion; }, 0,
       0, false},  // stores g_useao
      {"g_DebugLevel 2", "g_DebugLevel", [] { return (double)g_DebugLevel; }, 2, 2, false},
      {"Key_Forward 38", "Key_Forward", [] { return Binding(1); }, 38, 38, false},
      {"Key_Backward 40", "Key_Backward", [] { return Binding(2); }, 40, 40, false},
      {"Key_Left 37", "Key_Left", [] { return Binding(3); }, 37, 37, false},
      {"Key_Right 39", "Key_Right", [] { return Binding(4); }, 39, 39, false},
      {"Key_Crouch 67", "Key_Crouch", [] { return Binding(9); }, 67, 67, false},
      {"Key_Walk 18", "Key_Walk", [] { return Binding(8); }, 18, 18, false},
      {"Key_Jump 66", "Key_Jump", [] { return Binding(10); }, 66, 66, false},
  });
}

// Two outcomes are possible for a number out of range. Some keys fall back to the built-in value,
// as Screen_Width 0 gives 800 and Key_Jump 256 leaves 32; others go to the nearest end, as
// Net_Port 70000 gives 65535. The fraction is cut before the range is tested, so Key_Left 255.9 is
// a quiet 255. INT32_MAX is stored as 2147483520, the largest float below 2^31, because the
// integer itself would round up to 2^31 and no longer fit when read back.
TEST_F(SettingsTest, HostileNumbersAreClampedOrRefused) {
  Run({
      {"Screen_Width 0", "Screen_Width", [] { return (double)Screen_Width; }, 800, 800, true},
      {"Screen_Width -5", "Screen_Width", [] { return (double)Screen_Width; }, 800, 800, true},
      {"Screen_Height 1e30", "Screen_Height", [] { return (double)Screen_Height; }, 600, 600, true},
      {"Screen_Height 16385", "Screen_Height", [] { return (double)Screen_Height; }, 600, 600, true},
      {"Screen_Height 16384", "Screen_Height", [] { return (double)Screen_Height; }, 16384, 16384, false},
      {"g_MouseSense -1", "g_MouseSense", [] { return (double)g_MouseSense; }, 20, 20, true},
      {"g_MouseSense -inf", "g_MouseSense", [] { return (double)g_MouseSense; }, 20, 20, true},
      {"g_MouseSense 1e30", "g_MouseSense", [] { return (double)g_MouseSense; }, 20, 20, true},
      {"g_MouseSense 21", "g_MouseSense", [] { return (double)g_MouseSense; }, 20, 20, true},
      {"g_MouseSense 0", "g_MouseSense", [] { return (double)g_MouseSense; }, 0, 0, false},
      {"g_UseBloom -1e30", "g_UseBloom", [] { return (double)g_UseBloom; }, INT32_MIN, INT32_MIN, true},
      {"g_UseBloom 1e39", "g_UseBloom", [] { return (double)g_UseBloom; }, INT32_MAX, 2147483520.0, true},
      // The mission keys stay within the mission list (one past its end at most), so no step
      // to the next mission can overflow; window corners stay within +-65535.
      {"g_internal2 -inf", "g_internal2", [] { return (double)g_internal2; }, 0, 0, true},
      {"g_internal2 2147483647", "g_internal2", [] { return (double)g_internal2; }, 17, 17, true},
      {"g_internal2 17", "g_internal2", [] { return (double)g_internal2; }, 17, 17, false},
      {"g_internal 2147483647", "g_internal", [] { return (double)g_continueLevel; }, 17, 17, true},
      {"g_internal -3", "g_internal", [] { return (double)g_continueLevel; }, 0, 0, true},
      {"g_internal 16", "g_internal", [] { return (double)g_continueLevel; }, 16, 16, false},
      {"g_WindowMode 1\ng_WindowPosX 2147483647", "g_WindowPosX", [] { return (double)g_WindowPosX; }, 65535, 65535,
       true},
      {"g_WindowMode 1\ng_WindowPosY -1e12", "g_WindowPosY", [] { return (double)g_WindowPosY; }, -65535, -65535,
       true},
      {"g_WindowMode 1\ng_WindowPosX -65535", "g_WindowPosX", [] { return (double)g_WindowPosX; }, -65535, -65535,
       false},
      {"print_loadtext 70000", "print_loadtext", [] { return (double)print_loadtext; }, 32767, 32767, true},
      {"g_UseShader nan", "g_UseShader", [] { return (double)g_UseShader; }, 1, 1, true},
      {"g_mastervolume nan", "g_mastervolume", [] { return (double)g_mastervolume; }, 1, 1, true},
      // The master volume is a factor of 0..1.
      {"g_mastervolume -inf", "g_mastervolume", [] { return (double)g_mastervolume; }, 0, 0, true},
      {"g_mastervolume -1e9", "g_mastervolume", [] { return (double)g_mastervolume; }, 0, 0, true},
      {"g_mastervolume 3", "g_mastervolume", [] { return (double)g_mastervolume; }, 1, 1, true},
      {"g_mastervolume 0", "g_mastervolume", [] { return (double)g_mastervolume; }, 0, 0, false},
      // Every number a page, the renderer or the network takes has the range they work in.
      {"g_GammaValue -5", "g_GammaValue", [] { return (double)g_GammaValue; }, 0, 0, true},
      {"g_GammaValue -10000000", "g_GammaValue", [] { return (double)g_GammaValue; }, 0, 0, true},
      {"g_GammaValue -inf", "g_GammaValue", [] { return (double)g_GammaValue; }, 0, 0, true},
      {"g_GammaValue inf", "g_GammaValue", [] { return (double)g_GammaValue; }, 1, 1, true},
      {"g_GammaValue 1.5", "g_GammaValue", [] { return (double)g_GammaValue; }, 1, 1, true},
      {"g_GammaValue nan", "g_GammaValue", [] { return (double)g_GammaValue; }, 0, 0, true},
      {"g_GammaValue 0.5", "g_GammaValue", [] { return (double)g_GammaValue; }, 0.5, 0.5, false},
      {"g_GammaValue 1", "g_GammaValue", [] { return (double)g_GammaValue; }, 1, 1, false},
      {"g_AnimQuality inf", "g_AnimQuality", [] { return (double)g_AnimQuality; }, 1000, 1000, true},
      {"g_AnimQuality -3", "g_AnimQuality", [] { return (double)g_AnimQuality; }, 0, 0, true},
      {"g_AnimQuality 25", "g_AnimQuality", [] { return (double)g_AnimQuality; }, 25, 25, false},
      {"Net_Port 70000", "Net_Port", [] { return (double)Net_Port; }, 65535, 65535, true},
      {"Net_Port 8890", "Net_Port", [] { return (double)Net_Port; }, 8890, 8890, false},
      {"g_RenderShadow -3", "g_RenderShadow", [] { return (double)g_RenderShadow; }, 0, 0, true},
      {"g_RenderShadow 1e9", "g_RenderShadow", [] { return (double)g_RenderShadow; }, 16, 16, true},
      {"g_RenderShadow 8", "g_RenderShadow", [] { return (double)g_RenderShadow; }, 8, 8, false},
      {"g_ReflectionQuality 9", "g_ReflectionQuality", [] { return (double)g_ReflectionQuality; }, 4, 4, true},
      {"g_ReflectionQuality -2", "g_ReflectionQuality", [] { return (double)g_ReflectionQuality; }, 0, 0, true},
      {"g_PhysicsQuality 0", "g_PhysicsQuality", [] { return (double)g_PhysicsQuality; }, 1, 1, true},
      {"g_PhysicsQuality 1e20", "g_PhysicsQuality", [] { return (double)g_PhysicsQuality; }, 20, 20, true},
      {"g_FSAA 1e9", "g_FSAA", [] { return (double)g_FSAA; }, 16, 16, true},
      {"g_AnisotropicFilter 64", "g_AnisotropicFilter", [] { return (double)g_AnisotropicFilter; }, 16, 16, true},
      {"g_AnisotropicFilter 8", "g_AnisotropicFilter", [] { return (double)g_AnisotropicFilter; }, 8, 8, false},
      {"g_forceFrequency -1e9", "g_forceFrequency", [] { return (double)g_forceFrequency; }, -1, -1, true},
      {"g_forceFrequency 1e9", "g_forceFrequency", [] { return (double)g_forceFrequency; }, 1000, 1000, true},
      {"Key_Jump 256", "Key_Jump", [] { return Binding(10); }, 32, 32, true},
      {"Key_Jump -1", "Key_Jump", [] { return Binding(10); }, 32, 32, true},
      {"Key_Forward nan", "Key_Forward", [] { return Binding(1); }, 87, 87, true},
      {"Key_Left 255.9", "Key_Left", [] { return Binding(3); }, 255, 255, false},
      {"Key_Right 0", "Key_Right", [] { return Binding(4); }, 0, 0, false},
  });
}

// Whatever a number held in the game, what StorePrefs writes is read back without a word:
// within the key's range, and as a float that did not round past its type's end.
TEST_F(SettingsTest, EveryStoredNumberIsOneTheReaderTakes) {
  // Each row sets the variable directly and so bypasses the limits applied on reading. The store
  // must bring the value into range by itself. UINT32_MAX becomes 4294967040, the largest float
  // below 2^32, for the same rounding reason as the signed limit.
  struct Case {
    const char* key;
    void (*set)();
    double stored;
  } cases[] = {
      {"g_internal2", [] { g_internal2 = 18; }, 17},  // after the last mission
      {"g_internal", [] { g_continueLevel = 18; }, 17},
      {"g_WindowPosX", [] { g_WindowMode = 1, g_WindowPosX = 70000; }, 65535},
      {"g_WindowPosY", [] { g_WindowMode = 1, g_WindowPosY = INT32_MIN; }, -65535},
      {"g_mastervolume", [] { g_mastervolume = 1.5f; }, 1},
      {"g_UseBloom", [] { g_UseBloom = INT32_MAX; }, 2147483520.0},
      {"g_forceFrequency", [] { g_forceFrequency = INT32_MIN; }, -1},
      {"g_MakeLogFile", [] { g_MakeLogFile = UINT32_MAX; }, 4294967040.0},
      {"g_GammaValue", [] { g_GammaValue = std::numeric_limits<float>::infinity(); }, 1},
      {"g_AnimQuality", [] { g_AnimQuality = -std::numeric_limits<float>::infinity(); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    StartCase();
    // Has to follow StartCase, which would otherwise overwrite the value with the built-in one.
    c.set();
    StorePrefs();
    EXPECT_EQ(g_Prefs.GetFloat(c.key, -12345.0f), (float)c.stored);
    // Reads back the list that StorePrefs has just filled. The log check after it covers both
    // steps, so neither the store nor the load may report a correction.
    LoadPrefs();
    EXPECT_EQ(LogText().find("Prefs: "), std::string::npos) << LogText();
  }
}

// A text of 300 characters is cut to 255 and logged. A language containing a slash, backslash or
// colon, or consisting of "..", is refused and logged, and the variable ends as "English". A
// number under a text key counts as no text and is passed over without a message.
TEST_F(SettingsTest, TextKeysAreCutAndLanguagesMustBePlainNames) {
  struct Case {
    std::string file;
    const char* key;
    char* variable;
    std::string expected;
    bool logged;
  } cases[] = {
      {"g_subtitleLanguage \"German\"", "g_subtitleLanguage", g_subtitleLanguage, "German", false},
      {"g_voicesLanguage \"French\" x", "g_voicesLanguage", g_voicesLanguage, "French", false},
      {"g_subtitleLanguage \"../../etc\"", "g_subtitleLanguage", g_subtitleLanguage, "English", true},
      {"g_subtitleLanguage \"..\"", "g_subtitleLanguage", g_subtitleLanguage, "English", true},
      {"g_voicesLanguage \"a/b\"", "g_voicesLanguage", g_voicesLanguage, "English", true},
      {"g_voicesLanguage \"a\\b\"", "g_voicesLanguage", g_voicesLanguage, "English", true},
      {"g_voicesLanguage \"C:x\"", "g_voicesLanguage", g_voicesLanguage, "English", true},
      {"g_PlayerName \"" + std::string(300, 'p') + "\"", "g_PlayerName", g_PlayerName, std::string(255, 'p'), true},
      {"g_PlayerName 5", "g_PlayerName", g_PlayerName, "Zelkran9 Player", false},  // a number holds no text
      // The names fall back to their built-in texts, whatever the variable held.
      {"", "g_ServerName", g_ServerName, "Zelkran9 Server", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    StartCase();
    // Set after StartCase so that they are in place when LoadPrefs runs. "Changed" proves that a
    // missing g_ServerName brings the built-in name back, whereas a missing number such as
    // g_AnimQuality leaves its variable alone.
    strcpy(g_voicesLanguage, "English");
    strcpy(g_subtitleLanguage, "English");
    strcpy(g_ServerName, "Changed");
    g_Prefs.ParseText(c.file.c_str());
    LoadPrefs();
    EXPECT_EQ(std::string(c.variable), c.expected);
    StorePrefs();
    // The list must hold the accepted text as well, or the refused one would return to the file
    // with the next save.
    EXPECT_EQ(std::string(g_Prefs.GetString(c.key, "")), c.expected);
    EXPECT_EQ(LogText().find(std::string("Prefs: ") + c.key) != std::string::npos, c.logged) << LogText();
  }
  StartCase();
  // On storing, the key g_renderAmbientOcclusion takes its value from g_useao, not from the
  // variable that shares the key's name.
  g_useao = 1;
  StorePrefs();
  EXPECT_EQ(g_Prefs.GetFloat("g_renderAmbientOcclusion", 0.0f), 1.0f);
  // An emptied g_NFN is filled again by LoadPrefs, although none of the keys stored here carries
  // that name.
  g_NFN[0] = 0;
  LoadPrefs();
  EXPECT_STREQ(g_NFN, "file1");
}

// Splits at line feeds and drops them. A line feed at the very end adds no empty line, so the
// number of lines equals the number of entries written.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(SettingsTest, FirstRunWritesBannerThenEveryStoredKeyInOrder) {
  // Neither folder holds a file yet, so the list gets nothing but the banner and the variables
  // keep their built-in values.
  ReadPrefsFile();
  SavePrefs();
  std::vector<std::string> lines = Lines(vmtest::ReadFile(m_User / "brakk.prefs"));
  // The order in which a store adds keys to a list without them, which is also their order in the
  // file. g_DebugLevel is absent because it is read but never added by a store. A new key must be
  // inserted at its own position, and the fixed indexes below move with it.
  const char* keys[] = {
      "g_ServerName", "g_PlayerName", "g_voicesLanguage", "g_subtitleLanguage", "Screen_Width", "Screen_Height",
      "g_MakeLogFile", "g_ShowLauncher", "g_ShowLights", "print_loadtext", "g_MouseSense", "g_mastervolume",
      "g_NetDebug", "Net_Port", "g_showfps", "g_GammaValue", "g_ShowWeapon", "g_WindowMode", "g_GameMode",
      "g_AnisotropicFilter", "g_FSAA", "g_ShowCorona", "g_UseMipMaps", "g_UseTextureCompr", "g_UseBumpMaps",
      "g_UseShader", "g_UseTulk", "g_EnableVSync", "g_TextureQuality", "g_LightMapQuality", "g_UseBloom",
      "g_ReflectionQuality", "g_AnimQuality", "g_RenderShadow", "g_RagdollDynCollsion", "g_PhysicsQuality",
      "g_UseDepthBlur", "g_renderAmbientOcclusion", "g_softp", "g_subtitle", "g_MultiThread", "g_internal",
      "g_FirstRun", "g_forceFrequency", "g_forceWin7", "g_WindowPosX", "g_WindowPosY", "g_internal2",
      "g_MouseInvert", "g_MouseButtonInvert", "Key_Forward", "Key_Backward", "Key_Left", "Key_Right",
      "Key_Crouch", "Key_Walk", "Key_Jump"};
  // 57 keys and the banner make 58 lines. This has to be an assertion that stops the test, because
  // the checks after it index into the lines.
  ASSERT_EQ(lines.size(), 1 + std::size(keys));
  EXPECT_EQ(lines[0], "// Zelkran9 Prefsfile");
  // Everything before the first space is the key. Index i + 1 skips the banner.
  for (size_t i = 0; i < std::size(keys); ++i)
    EXPECT_EQ(lines[i + 1].substr(0, lines[i + 1].find(' ')), keys[i]) << "line " << i + 1;
  EXPECT_EQ(lines[1], "g_ServerName \"Zelkran9 Server\"");
  EXPECT_EQ(lines[5], "Screen_Width 800.000");
  EXPECT_EQ(lines[12], "g_mastervolume 1.000");
  EXPECT_EQ(lines[43], "g_FirstRun 0.000");
  EXPECT_EQ(lines[44], "g_forceFrequency -1.000");
  EXPECT_EQ(lines[57], "Key_Jump 32.000");
  // Saving clears the variable too, not just the key in the file.
  EXPECT_EQ(g_FirstRun, 0);
}

TEST_F(SettingsTest, ReadsTheWorkFolderFileOnlyWithoutAUserFileAndSavesToTheUserFolder) {
  const std::string workFile = "Screen_Width 1280\nScreen_Height 999\n";
  vmtest::WriteFile(m_Work / "brakk.prefs", workFile);
  vmtest::WriteFile(m_User / "brakk.prefs", "Screen_Width 1111\n");
  ReadPrefsFile();
  EXPECT_EQ(Screen_Width, 1111u);
  // The two files are not merged: the work folder's 999 is ignored even though the user file has
  // no Screen_Height, so the built-in 600 stays.
  EXPECT_EQ(Screen_Height, 600u);

  StartCase();
  // StartCase leaves the preference files alone, so the user file has to be removed here for the
  // work folder's file to be used.
  std::remove((m_User / "brakk.prefs").c_str());
  vmtest::WriteFile(m_Work / "brakk.prefs", "// old\nScreen_Width 1280\nscreen_width 640\ng_DebugLevel 2\n");
  ReadPrefsFile();
  EXPECT_EQ(Screen_Width, 1280u);
  EXPECT_EQ(g_DebugLevel, 2u);
  SavePrefs();
  // The banner of the empty user load, the lines read (the duplicate dropped, the read-only
  // g_DebugLevel kept), then the keys the store added, g_GammaValue among them.
  std::string saved = vmtest::ReadFile(m_User / "brakk.prefs");
  // A search from the end that may start no later than position 0 can match at the beginning
  // alone, so a result of 0 means the file starts with this text.
  EXPECT_EQ(saved.rfind("// Zelkran9 Prefsfile\n// old\nScreen_Width 1280.000\ng_DebugLevel 2.000\ng_ServerName ", 0), 0u)
      << saved;
  EXPECT_NE(saved.find("\ng_GammaValue 0.000\n"), std::string::npos);
  // Saving goes to the user folder; the file it was read from must keep every byte, including the
  // duplicate line.
  EXPECT_EQ(vmtest::ReadFile(m_Work / "brakk.prefs"), "// old\nScreen_Width 1280\nscreen_width 640\ng_DebugLevel 2\n");

  // The second store of a run writes g_FirstRun 0 although the file said 1.
  StartCase();
  vmtest::WriteFile(m_User / "brakk.prefs", "g_FirstRun 1\n");
  ReadPrefsFile();
  EXPECT_EQ(g_FirstRun, 1);
  SavePrefs();
  SavePrefs();
  // The key stays on the first line because the list is saved in reading order, and a file that
  // had an entry gets no banner in front.
  EXPECT_EQ(vmtest::ReadFile(m_User / "brakk.prefs").rfind("g_FirstRun 0.000\n", 0), 0u);
}

}  // namespace

// A stray zero byte ends its line only: the keys after it are read, and the next save keeps
// them (the player's unlocked missions above all).
TEST_F(SettingsTest, ZeroByteInTheFileLosesNoLaterKey) {
  // The zero bytes are appended as single characters, since a literal containing one would be cut
  // there when turned into a std::string. The first ends the Screen_Width line after its value;
  // the second stands directly before g_mastervolume, which must still be read as a key of its
  // own.
  const std::string file = std::string("Screen_Width 1024") + '\0' + "\ng_internal 11\ng_internal2 12\n" + '\0' +
                           "g_mastervolume 0.5\n";
  vmtest::WriteFile(m_User / "brakk.prefs", file);
  ReadPrefsFile();
  EXPECT_EQ(Screen_Width, 1024u);
  EXPECT_EQ(g_continueLevel, 11);
  EXPECT_EQ(g_internal2, 12);
  EXPECT_EQ(g_mastervolume, 0.5f);
  SavePrefs();
  const std::string saved = vmtest::ReadFile(m_User / "brakk.prefs");
  for (const char* line : {"Screen_Width 1024.000\n", "g_internal 11.000\n", "g_internal2 12.000\n",
                           "g_mastervolume 0.500\n"})
    EXPECT_NE(saved.find(line), std::string::npos) << line << " missing from\n" << saved;
  // The stray bytes are not carried over: the save writes the entries, not the text they came
  // from.
  EXPECT_EQ(saved.find('\0'), std::string::npos);
}

// Every road to the next mission (the console's "nextlevel", the scripts' commands) stops one
// past the last mission.
TEST_F(SettingsTest, NextMissionStepStaysInTheList) {
  // Pairs of the mission before and after one step. 16 moves to 17, one past the end, and 17
  // stays. INT32_MAX also stays where it is: adding 1 would overflow, and the step does not pull a
  // large value back into range. -1 moves up to 0.
  const int cases[][2] = {{0, 1}, {15, 16}, {16, 17}, {17, 17}, {INT32_MAX, INT32_MAX}, {-1, 0}};
  for (const auto& c : cases) {
    g_continueLevel = c[0];
    ConsoleNextLevel(0, "");
    EXPECT_EQ(g_continueLevel, c[1]) << "from " << c[0];
  }
}

// "g_internal" is the mission to load itself: the file, the console's "nextlevel" and the
// pages all move one variable.
TEST_F(SettingsTest, MissionKeyIsTheMissionToLoad) {
  StartCase();
  g_Prefs.ParseText("g_internal 4\ng_internal2 9\n");
  LoadPrefs();
  EXPECT_EQ(g_continueLevel, 4);
  EXPECT_EQ(g_internal2, 9);
  ConsoleNextLevel(0, "");
  // The console step changes the variable alone, so a store is needed before the list shows the
  // new mission.
  StorePrefs();
  EXPECT_EQ(g_Prefs.GetFloat("g_internal", -1.0f), 5.0f);
  SavePrefs();
  const std::string file = vmtest::ReadFile(m_User / "brakk.prefs");
  EXPECT_NE(file.find("g_internal 5.000"), std::string::npos) << file;
}
