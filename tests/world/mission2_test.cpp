// The second mission as the game reaches it (headless): the folder of the mission list's second
// entry loads with its two lit rooms and the exit between them, its start and its triggers, its
// script with the voice script of the subtitle language, and the voice lines its sequences
// speak; the generator writes the folder the same every time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "demolevel2/mission2.h"
#include "platform/files/files.h"
#include "script/proptypes.h"
#include "script/script.h"
#include "script/scripttables.h"
#include "shell/levelchange.h"
#include "shell/log.h"
#include "shell/objupdate.h"
#include "shell/settings.h"
#include "support/gfxsupport.h"
#include "support/testsupport.h"
#include "world/levelload.h"
#include "world/lwoimport.h"
#include "world/records.h"
#include "world/world.h"

namespace {

namespace m2 = mission2;

constexpr int kMissionIndex = 1;

// The room index whose stored box (max x, min x, max y, min y, max z, min z of the negated
// point) holds the world point; -1 when none, -2 when more than one.
int RoomOf(const float* p) {
  int found = -1;
  for (int r = 0; r < kMaxRooms && g_Rooms[r].points; ++r) {
    const float* b = g_Rooms[r].Box;
    if (-p[0] <= b[0] && -p[0] >= b[1] && -p[1] <= b[2] && -p[1] >= b[3] && -p[2] <= b[4] && -p[2] >= b[5])
      found = found == -1 ? r : -2;
  }
  return found;
}
// The import takes the room numbers in order.
int RoomIndex(int number) {
  int index = 0;
  for (const m2::Room& r : m2::kRooms) index += r.number < number;
  return index;
}

class SecondMissionTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { ASSERT_TRUE(vmtest::StartDemoLevelDevice()); }
  static void TearDownTestSuite() { vmtest::StopDemoLevelDevice(); }

  void SetUp() override {
    m_Folders.emplace(m_Home.path());
    m_OldGameMode = g_GameMode;
    g_GameMode = 1;
    m_OldMake = g_MakeLogFile;
    g_MakeLogFile = 1;
    LogCloseFile();
    m_OldMissions = g_MissionList;
    std::memcpy(m_OldLanguage, g_subtitleLanguage, sizeof g_subtitleLanguage);
    std::memset(static_cast<void*>(g_Goals), 0, sizeof g_Goals);
    AllocImportBuffers();
    ClearImportWorkArea();
    // The level start reads Props.txt as a fresh game's does, whatever ran before it.
    ResetPropScript();
  }
  void TearDown() override {
    g_ObjManager.RemoveObject(-1, 0);
    vmtest::ReleaseLevelTables();
    ClearImportWorkArea();
    std::memset(static_cast<void*>(g_Goals), 0, sizeof g_Goals);
    std::memcpy(g_subtitleLanguage, m_OldLanguage, sizeof g_subtitleLanguage);
    g_MissionList = m_OldMissions;
    LogCloseFile();
    g_MakeLogFile = m_OldMake;
    g_GameMode = m_OldGameMode;
    m_Folders.reset();
  }

  vmtest::TempDir m_Home;
  std::optional<vmtest::DemoLevelFolders> m_Folders;
  uint32_t m_OldGameMode = 1, m_OldMake = 0;
  std::vector<std::string> m_OldMissions;
  char m_OldLanguage[sizeof g_subtitleLanguage];
};

TEST_F(SecondMissionTest, TheMissionListsSecondEntryLoadsItsRoomsMarkersAndScript) {
  const struct {
    const char* language;
    const m2::VoiceScript& voices;
  } cases[] = {{"English", m2::kVoiceScripts[0]}, {"German", m2::kVoiceScripts[1]}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    LogCloseFile();
    std::remove(LogFilePath());
    std::snprintf(g_subtitleLanguage, sizeof g_subtitleLanguage, "%s", c.language);
    BuildMissionList();
    ASSERT_GT(g_MissionList.size(), (size_t)kMissionIndex);
    ASSERT_EQ(LoadLevelByName(g_MissionList[kMissionIndex].c_str(), 0), 1);
    EXPECT_NE(std::string(g_LevelPath).find("Mission002_InlineV2"), std::string::npos) << g_LevelPath;

    // The two rooms, each lit by one lightmap of its own, joined by the one exit.
    ASSERT_NE(g_Rooms[m2::kRoomCount - 1].points, nullptr);
    EXPECT_EQ(g_Rooms[m2::kRoomCount].points, nullptr);
    std::vector<int> slots;
    for (const m2::Room& room : m2::kRooms) {
      const int r = RoomIndex(room.number);
      int slot = 0, exits = 0, lit = 0;
      for (int f = 0; g_Rooms[r].faces[f].p[0] != -1; ++f) {
        const FaceRecord& face = g_Rooms[r].faces[f];
        if (face.EffectName[0]) ++exits;
        if (face.EffectName[0] || face.FFlag) continue;
        ++lit;
        if (!slot) slot = face.LightmapSlot;
        EXPECT_EQ(face.LightmapSlot, slot) << "room " << room.number;
      }
      EXPECT_EQ(exits, 1) << "room " << room.number;
      EXPECT_GE(lit, 6) << "room " << room.number;
      ASSERT_NE(slot, 0) << "room " << room.number;
      EXPECT_EQ(std::find(slots.begin(), slots.end(), slot), slots.end()) << "rooms share lightmap slot " << slot;
      slots.push_back(slot);
      EXPECT_EQ(std::string(g_Lightmaps[slot].name), "01Room" + std::to_string(room.number) + "LM.tga");
      const int other = 1 - r;
      bool sees = false;
      for (int k = 0; g_Rooms[r].visibleRooms[k] != -1; ++k) sees = sees || g_Rooms[r].visibleRooms[k] == other;
      EXPECT_TRUE(sees) << "room " << room.number;
    }

    // The start in room 1; a trigger in each room and one at each pump control, at its marker.
    const m2::Marker& start = m2::kMarkers[0];
    ASSERT_EQ(start.kind, demolevel::kStart);
    EXPECT_NEAR(g_RespawnPoints[0][0].x, start.position.x, 0.01f);
    EXPECT_NEAR(g_RespawnPoints[0][0].z, start.position.z, 0.01f);
    int triggers = 0;
    for (const m2::Marker& m : m2::kMarkers) {
      if (m.kind != demolevel::kTrigger) continue;
      ++triggers;
      const TriggerRecord* found = nullptr;
      for (int i = 0; i < g_TriggerCount; ++i)
        if (std::strcmp(g_Triggers[i].name, m.name) == 0) found = &g_Triggers[i];
      ASSERT_NE(found, nullptr) << m.name;
      EXPECT_NEAR(found->centre[0], m.position.x, 0.01f) << m.name;
      EXPECT_NEAR(found->centre[2], m.position.z, 0.01f) << m.name;
      EXPECT_EQ(RoomOf(found->centre), RoomIndex(m.room)) << m.name;
    }
    EXPECT_EQ(g_TriggerCount, triggers);
    int roomTriggers = 0;
    for (const m2::Marker& m : m2::kMarkers)
      roomTriggers += m.kind == demolevel::kTrigger && std::strncmp(m.name, "Trigger_Room", 12) == 0;
    EXPECT_EQ(roomTriggers, m2::kRoomCount);

    // The script, with the goal of the subtitle language from its voice script.
    EXPECT_EQ(g_ScriptLoaded, 1);
    EXPECT_STREQ(g_Goals[0].command, "Objective");
    EXPECT_STREQ(g_Goals[0].params[0], c.voices.objective);
    EXPECT_STREQ(g_Goals[1].command, m2::kScriptGoals[1].key);
    EXPECT_STREQ(g_Goals[1].params[0], m2::kScriptGoals[1].value);
    const std::string log = vmtest::ReadFile(LogFilePath());
    EXPECT_NE(log.find(std::string("Include ") + c.voices.file + "\n"), std::string::npos) << log;
    for (const char* bad : {"Script : Error loading", "Script Error!", "Can not open Level"})
      EXPECT_EQ(log.find(bad), std::string::npos) << bad << "\n" << log;
    // The level-start sequence, once its block is read into the table: the subtitle of the
    // language, then the voice line without position.
    for (int i = 0; i < g_AnimScriptCount; ++i) {
      const AnimScriptRecord& a = g_AnimScripts[i];
      if (std::strcmp(a.name, m2::kLevelStartSequence) != 0) continue;
      EXPECT_STREQ(a.lines[0].command, "Subtitle");
      EXPECT_STREQ(a.lines[0].params[0], c.voices.subtitle);
      EXPECT_STREQ(a.lines[1].command, "PlaySample");
      EXPECT_STREQ(a.lines[1].params[0], m2::kWelcomeSample);
      EXPECT_STREQ(a.lines[1].params[1], "NULL");
    }
    // The voice line the sequence plays is in the voice folder of the language.
    EXPECT_TRUE(vmtest::FileExists(vmtest::DataDir() + "/sound/" + c.language + "/" + m2::kWelcomeSample));
    g_ObjManager.RemoveObject(-1, 0);
    vmtest::ReleaseLevelTables();
    ClearImportWorkArea();
  }
}

// A 16-bit mono PCM WAV file's samples at 22.05 kHz; empty when the file is not one.
std::vector<int16_t> ReadMonoWav(const std::string& path) {
  const std::string bytes = vmtest::ReadFile(path);
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 8, "WAVEfmt ") != 0) return {};
  auto u16 = [&bytes](size_t at) { return (unsigned)(uint8_t)bytes[at] | (unsigned)(uint8_t)bytes[at + 1] << 8; };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  if (u16(20) != 1 || u16(22) != 1 || u32(24) != 22050 || u16(34) != 16 || bytes.compare(36, 4, "data") != 0) return {};
  const size_t count = std::min<size_t>(u32(40), bytes.size() - 44) / 2;
  std::vector<int16_t> samples(count);
  std::memcpy(samples.data(), bytes.data() + 44, count * 2);
  return samples;
}

// Every voice line in every voice language: its length, and spoken in bursts (syllables between
// short pauses), the two languages' speakers differing. Error.wav is there for a failed sample.
TEST(SecondMissionVoices, TheVoiceLinesAreBurstsOfTheirLengthInEveryLanguage) {
  const struct {
    const char* file;
    double seconds;
  } lines[] = {{"vo_welcome.wav", 2.5}, {"vo_crate.wav", 2.0}, {m2::kWelcomeSample, 2.0}};
  const std::string sound = vmtest::DataDir() + "/sound/";
  for (const auto& line : lines) {
    std::vector<int16_t> english;
    for (const char* language : {"English", "German"}) {
      SCOPED_TRACE(std::string(language) + "/" + line.file);
      const std::vector<int16_t> samples = ReadMonoWav(sound + language + "/" + line.file);
      ASSERT_EQ(samples.size(), (size_t)std::lround(line.seconds * 22050));
      // The loudness of 20 ms windows; a burst is a loud stretch after a quiet one.
      std::vector<double> rms;
      for (size_t at = 0; at + 441 <= samples.size(); at += 441) {
        double sum = 0;
        for (size_t i = at; i < at + 441; ++i) sum += (double)samples[i] * samples[i];
        rms.push_back(std::sqrt(sum / 441));
      }
      const double peak = *std::max_element(rms.begin(), rms.end());
      EXPECT_GT(peak, 3000.0);
      int bursts = 0;
      bool quiet = true;
      for (double r : rms) {
        if (quiet && r >= 0.3 * peak) ++bursts, quiet = false;
        if (r < 0.1 * peak) quiet = true;
      }
      EXPECT_GE(bursts, 4);
      EXPECT_LT(rms.front(), 0.05 * peak);  // a little silence before and after
      EXPECT_LT(rms.back(), 0.05 * peak);
      if (english.empty())
        english = samples;
      else
        EXPECT_NE(samples, english);
    }
  }
  EXPECT_FALSE(ReadMonoWav(sound + "Error.wav").empty());
}

#ifdef VM_GENDEMOLEVEL
// The generator writes the second mission's folder beside the demo level's, the same bytes every
// time, with a loading picture of its own.
TEST(SecondMissionGenerator, WritesTheSameFolderWithItsOwnSplash) {
  vmtest::TempDir dir;
  const std::string command = std::string(VM_GENDEMOLEVEL) + " " + dir.path() + " > /dev/null";
  ASSERT_EQ(system(command.c_str()), 0);
  const std::string folder = dir / (std::string(m2::kFolder) + "/");
  const std::string repo = vmtest::DataDir() + "/" + m2::kFolder + "/";
  for (const char* file : {"Geom/01Room1.lwo", "Geom/01Room2LM.lwo", "01Room2LM.tga", "Splash.tga", "SpawnPoints.lws",
                           "lights.lws", "Props.lws", "Script.txt", "script_voices_de.txt"}) {
    const std::string written = vmtest::ReadFile(folder + file);
    EXPECT_FALSE(written.empty()) << file;
    EXPECT_EQ(written, vmtest::ReadFile(repo + file)) << file;
  }
  EXPECT_NE(vmtest::ReadFile(folder + "Splash.tga"),
            vmtest::ReadFile(dir / "LevelData/Mission001_Blackouts/Splash.tga"));
}
#endif

}  // namespace
