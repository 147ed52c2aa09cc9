// The level scene files: the shared reading routines, the five loaders against their signs
// and edge cases, and hostile scene text.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <memory>
#include <string>
#include <vector>

#include "anim/lws.h"
#include "items/items.h"
#include "anim/propmodels.h"
#include "anim/vorsk.h"
#include "lws/lwswriter.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "script/scripttables.h"
#include "net/net.h"
#include "shell/log.h"
#include "shell/objupdate.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "support/testsupport.h"
#include "world/dynamiclights.h"
#include "world/geometry.h"
#include "world/objmanager.h"
#include "world/records.h"
#include "world/scenefiles.h"
#include "world/world.h"

namespace {

// Degrees in a radian: scenes store angles in radians and the loaders' records hold degrees.
constexpr float kDeg = 57.29578f;

// Puts text into the scene buffer as a read would.
void SetSceneText(const std::string& text) {
  // A failed ASSERT leaves this helper alone, not the calling test. Text of exactly kSceneTextSize
  // bytes still fits, because no closing zero is written; g_SceneLength is what bounds the text.
  ASSERT_LE(text.size(), kSceneTextSize);
  memcpy(g_SceneText, text.data(), text.size());
  g_SceneLength = (int)text.size();
  g_SceneCursor = 0;
}

// Takes scene units and radians with heading before pitch, whereas the loaded rotations are stored
// as pitch, heading, bank. Expected values below swap the first two for that reason.
lws::Motion At(float x, float y, float z, float heading = 0.0f, float pitch = 0.0f, float bank = 0.0f) {
  lws::Motion m;
  m.x = x, m.y = y, m.z = z, m.heading = heading, m.pitch = pitch, m.bank = bank;
  return m;
}

// Gives every test a temporary directory as user and work directory, logging switched on, and
// empty world tables. All of these are process-wide globals, so the old settings are kept in
// members and put back afterwards.
class SceneTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldUserDir = UserDir;
    m_OldWorkDir = WorkDir;
    m_OldMake = g_MakeLogFile;
    m_OldLevel = g_DebugLevel;
    UserDir = m_Dir.path();
    WorkDir = m_Dir.path();
    g_MakeLogFile = 1;
    g_DebugLevel = 5;
    // A log still open from earlier would go on writing to its old place; closed, it is opened
    // again under the new UserDir.
    LogCloseFile();
    ClearWorld();
  }
  void TearDown() override {
    // -1 stands for all objects. They go before ClearWorld empties the prop models they were made
    // from.
    g_ObjManager.RemoveObject(-1, 0);
    GetItemManager()->DeleteAllItems();  // the triggers' and spawns' items
    ClearWorld();
    // Closed while UserDir still names the temporary directory, so that later log lines go to the
    // restored one.
    LogCloseFile();
    UserDir = m_OldUserDir;
    WorkDir = m_OldWorkDir;
    g_MakeLogFile = m_OldMake;
    g_DebugLevel = m_OldLevel;
  }
  static void ClearWorld() {
    for (PropModel& model : g_PropModels) model = PropModel{};
    for (PropType& type : g_PropTypes) type = PropType{};
    // Unused respawn entries are end points, not zeros. A zero point has a meaning of its own in
    // these lists: it closes a run, and the spawn tests check for both marks.
    for (auto& list : g_RespawnPoints)
      for (Point3& p : list) p = kEndPoint;
    memset(g_SpawnPoints, 0, sizeof g_SpawnPoints);
    memset(g_StaticLights, 0, sizeof g_StaticLights);
    ClearDynamicLights();
    ClearScriptTables();
  }
  // Closing first puts buffered lines into the file. Reading does not empty the log, so a later
  // call sees the earlier lines as well; a test that counts lines per step calls ResetLog in
  // between.
  std::string Log() {
    LogCloseFile();
    return vmtest::ReadFile(m_Dir / "Vellmoor Logfile.txt");
  }
  void ResetLog() {
    // The file must be closed before it is removed, or logging would go on into the deleted file
    // and Log would find nothing.
    LogCloseFile();
    std::remove((m_Dir / "Vellmoor Logfile.txt").c_str());
  }
  std::string Save(const lws::Writer& scene, const std::string& name = "scene.lws") {
    std::string path = m_Dir / name;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
    // function that returns one.
    EXPECT_TRUE(scene.Save(path));
    return path;
  }
  std::string SaveText(const std::string& text, const std::string& name = "scene.lws") {
    std::string path = m_Dir / name;
    vmtest::WriteFile(path, text);
    return path;
  }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    // The search goes on one character behind the last match, so overlapping matches count too:
    // "aa" is found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  vmtest::TempDir m_Dir;
  std::string m_OldUserDir, m_OldWorkDir;
  uint32_t m_OldMake = 0, m_OldLevel = 0;
};

// ---- The shared reading routines ----

TEST_F(SceneTest, CursorsOfTheKeywordSearches) {
  const std::string text = "LWSC\n{ ENVELOPE\n  1\n  key 2.5 0 0\nLightName  Lamp  One \r\nend";
  SetSceneText(text);
  ASSERT_EQ(FindSceneKeyword("Envelope"), 1);
  // ENVELOPE begins at 7 and is 8 long, so the cursor stands at 17, behind the line break and one
  // blank of the next line.
  EXPECT_EQ(g_SceneCursor, (int)text.find("ENVELOPE") + 8 + 2);  // two past, case ignored
  ASSERT_EQ(SeekSceneKeyword("Key"), 1);
  EXPECT_EQ(g_SceneCursor, (int)text.find("key") + 3 + 1);  // one past
  char token[16];
  EXPECT_EQ(ReadSceneToken(token, sizeof token), 0);
  EXPECT_STREQ(token, "2.5");
  ASSERT_EQ(SeekSceneKeyword("LightName"), 1);
  char line[64];
  // Two blanks follow the keyword. The search steps over one and the line read keeps the other,
  // hence the leading blank in the expected text.
  ReadSceneLine(line, sizeof line);
  EXPECT_STREQ(line, " Lamp  One ");  // blanks kept, up to the carriage return
  EXPECT_EQ(g_SceneText[g_SceneCursor], '\r');
  // Reading a token skips the carriage return and line feed that the line read left in front of
  // it.
  EXPECT_EQ(ReadSceneToken(token, sizeof token), 0);
  EXPECT_STREQ(token, "end");
  // The end of the text is told by the return value, and the buffer is emptied so that the
  // previous token cannot be taken for a new one.
  EXPECT_EQ(ReadSceneToken(token, sizeof token), -1);
  EXPECT_STREQ(token, "");

  // A keyword that is not there puts the cursor at the end; one that ends the text too.
  g_SceneCursor = 0;
  EXPECT_EQ(SeekSceneKeyword("FogType"), 0);
  EXPECT_EQ(g_SceneCursor, g_SceneLength);
  g_SceneCursor = 0;
  // Two past the keyword would lie beyond the text here, so the cursor is held at the length.
  EXPECT_EQ(FindSceneKeyword("end"), 1);
  EXPECT_EQ(g_SceneCursor, g_SceneLength);
  // Searches never look beyond the length, even where the buffer holds more.
  SetSceneText("Key");
  // The buffer still holds the "y" behind the shortened length. A search that trusted the buffer
  // would find "Key" there.
  g_SceneLength = 2;
  EXPECT_EQ(SeekSceneKeyword("Key"), 0);
}

// The search against a plain case-blind comparison at every position, over texts made of
// the keywords' letters in both cases, from every start.
TEST_F(SceneTest, KeywordSearchFindsTheFirstMatchFromTheCursor) {
  const char* keywords[] = {"Key", "kEY", "Envelope", "e", "LightName", "yK"};
  // Few different letters make matches, near misses and overlapping beginnings frequent, which is
  // where a search that skips ahead could step over a match.
  const char alphabet[] = "kKeEyY lLvVnN\n\r";
  // A fixed seed gives the same texts in every run, so a failure can be repeated.
  uint32_t seed = 7;
  for (int round = 0; round < 40; ++round) {
    std::string text;
    const int length = 1 + round * 7;
    for (int i = 0; i < length; ++i) {
      seed = seed * 1664525u + 1013904223u;
      // Takes the top byte because the low bits of this kind of generator repeat after short
      // periods. The - 1 leaves out the string's closing zero.
      text += alphabet[(seed >> 24) % (sizeof alphabet - 1)];
    }
    // Eight fitting letters in a row hardly occur by chance, so some rounds get the long keyword
    // added. It ends the text there, which also exercises the cursor's cap.
    if (round % 3 == 0) text += "ENVELOPE";
    SetSceneText(text);
    for (const char* keyword : keywords) {
      const size_t len = strlen(keyword);
      // Runs up to and including the text's size, so a search that starts with nothing left is
      // covered too.
      for (size_t from = 0; from <= text.size(); ++from) {
        size_t expected = std::string::npos;
        for (size_t at = from; at + len <= text.size() && expected == std::string::npos; ++at)
          if (strncasecmp(text.c_str() + at, keyword, len) == 0) expected = at;
        g_SceneCursor = (int)from;
        const int found = SeekSceneKeyword(keyword);
        if (expected == std::string::npos) {
          EXPECT_EQ(found, 0) << keyword << " from " << from << " in " << text;
          EXPECT_EQ(g_SceneCursor, g_SceneLength);
        } else {
          EXPECT_EQ(found, 1) << keyword << " from " << from << " in " << text;
          // One past the match, capped at the text's end: ENVELOPE as the last word gives
          // text.size() and not one more.
          EXPECT_EQ(g_SceneCursor, (int)std::min(expected + len + 1, text.size())) << keyword << " from " << from;
        }
      }
    }
  }
}

TEST_F(SceneTest, CopiesAreBoundedAndCutsLoggedOncePerFile) {
  std::string longName(5000, 'n');
  lws::Writer scene;
  scene.Light(longName, At(1, 2, 3), lws::Colour{}, 1.0f);
  scene.Light(longName + "x", At(1, 2, 3), lws::Colour{}, 1.0f);
  ASSERT_TRUE(ReadSceneFile(Save(scene).c_str()));
  // Eight bytes leave room for seven characters and the closing zero.
  char small[8];
  ASSERT_EQ(SeekSceneKeyword("LightName"), 1);
  ReadSceneLine(small, sizeof small);
  EXPECT_STREQ(small, "nnnnnnn");
  EXPECT_EQ(g_SceneText[g_SceneCursor], '\n');  // the cursor still moved to the line end
  ASSERT_EQ(SeekSceneKeyword("LightName"), 1);
  EXPECT_EQ(ReadSceneToken(small, sizeof small), 0);
  EXPECT_STREQ(small, "nnnnnnn");
  // Both the line read and the token read cut a name, yet one log line is expected: the notice is
  // given once for a file, not once for a cut.
  EXPECT_EQ(Count(Log(), "was cut"), 1);
}

TEST_F(SceneTest, ValuesThatAreNotFiniteNumbersCountAsZero) {
  // A number followed by junk counts with its leading part, so 1.5junk is 1.5 and no log line is
  // due. The words nan and inf, and 1e999 which is too large for a float, have no finite value;
  // they become 0 and are logged, as plain junk is.
  struct Case {
    const char* token;
    float value;
    bool logged;
  } cases[] = {
      {"2.5", 2.5f, false}, {"-1e3", -1000.0f, false}, {"1.5junk", 1.5f, false}, {"nan", 0.0f, true},
      {"inf", 0.0f, true},  {"1e999", 0.0f, true},     {"junk", 0.0f, true},
  };
  for (const Case& c : cases) {
    ResetLog();
    EXPECT_EQ(SceneTokenValue(c.token), c.value) << c.token;
    EXPECT_EQ(Log().find("counts as 0") != std::string::npos, c.logged) << c.token;
  }
}

TEST_F(SceneTest, ChannelsReadTheFirstKeyOfEachEnvelope) {
  lws::Writer scene;
  scene.Null("N", At(1.0f, -2.0f, 3.5f, 0.1f, 0.2f, 0.3f));
  SetSceneText(scene.Text());
  float v[6];
  ASSERT_TRUE(ReadSceneChannels(6, v));
  // The channels come in the order x, y, z, heading, pitch, bank, and are returned as written,
  // without scaling or change of sign.
  const float expected[6] = {1.0f, -2.0f, 3.5f, 0.1f, 0.2f, 0.3f};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(v[k], expected[k]) << k;
  // An item that ends after two channels.
  lws::Motion shortMotion = At(1, 2, 3);
  // The search for the third envelope runs to the end of the text without a match, which is why
  // the call fails and leaves the cursor at the length.
  shortMotion.channelCount = 2;
  lws::Writer cut;
  cut.Null("N", shortMotion);
  SetSceneText(cut.Text());
  EXPECT_FALSE(ReadSceneChannels(3, v));
  EXPECT_EQ(g_SceneCursor, g_SceneLength);
}

TEST_F(SceneTest, AFileIsReadUpToTheBufferSize) {
  std::string text = "LightName First\n";
  // Filled up to exactly the buffer size, so the second keyword starts at the first byte that is
  // not read.
  text.resize(kSceneTextSize, ' ');
  text += "LightName Beyond\n";
  std::string path = SaveText(text);
  ASSERT_TRUE(ReadSceneFile(path.c_str()));
  EXPECT_EQ(g_SceneLength, (int)kSceneTextSize);
  EXPECT_EQ(g_SceneCursor, 0);
  EXPECT_EQ(SeekSceneKeyword("LightName"), 1);
  EXPECT_EQ(SeekSceneKeyword("LightName"), 0);
  EXPECT_NE(Log().find("the rest is not read"), std::string::npos);

  ResetLog();
  EXPECT_FALSE(ReadSceneFile((m_Dir / "missing.lws").c_str()));
  // After a failed read the length is 0, so searches that follow find nothing instead of the
  // previous file's text.
  EXPECT_EQ(g_SceneLength, 0);
  EXPECT_NE(Log().find("Can not load " + (m_Dir / "missing.lws")), std::string::npos);
}

// ---- One scene, each loader's signs ----

class SceneLoaderTest : public SceneTest {
protected:
  // A prop model in slot whose first mesh is called meshName (its object's file name), 1 x 2
  // x 3 model units around the origin.
  void FillModel(int slot, const char* meshName) {
    // The fixture owns the object and the mesh; the model slot gets plain pointers. TearDown
    // empties the slots before the members are destroyed, so no slot is left pointing at a deleted
    // mesh.
    m_Objects.push_back(std::make_unique<LwsObject>());
    LwsObject* object = m_Objects.back().get();
    snprintf(object->fileName, sizeof object->fileName, "%s", meshName);
    m_Meshes.push_back(std::make_unique<VorskLib>());
    VorskLib* mesh = m_Meshes.back().get();
    mesh->object = object;
    PropModel& model = g_PropModels[slot];
    model.meshes[0] = mesh;
    snprintf(model.name, sizeof model.name, "%s", meshName);
    // Half sizes, different on each axis so that swapped axes would show. Scaled by 6 they give a
    // box from -3, -6, -9 to 3, 6, 9.
    const float extent[3] = {0.5f, 1.0f, 1.5f};
    for (int a = 0; a < 3; ++a) {
      model.extent[a] = extent[a];
      model.boundsMin[a] = -extent[a];
      model.boundsMax[a] = extent[a];
    }
  }
  // Fills one entry of the definition table and hands it back for further changes. Tests put their
  // first entry at 1; index 0 is what an object without a definition keeps.
  PropType& Define(int index, const char* name, const char* display = "", int health = 1) {
    PropType& type = g_PropTypes[index];
    snprintf(type.Name, sizeof type.Name, "%s", name);
    snprintf(type.DisplayName, sizeof type.DisplayName, "%s", display);
    type.Health = health;
    return type;
  }
  // The placed objects in slot order.
  std::vector<ObjectRecord*> Objects() {
    std::vector<ObjectRecord*> out;
    // First and Next move a position kept in the manager itself. The pointers gathered here refer
    // to its records and are of use until the objects are removed.
    for (int i = g_ObjManager.First(); i >= 0; i = g_ObjManager.Next()) out.push_back(g_ObjManager.Record(i));
    return out;
  }
  std::vector<std::unique_ptr<LwsObject>> m_Objects;  // declared first: the meshes go first
  std::vector<std::unique_ptr<VorskLib>> m_Meshes;
};

TEST_F(SceneLoaderTest, OneItemOfEachKindAgainstEachLoadersSigns) {
  // Every channel has a different size and bank is negative, so a mixed-up axis, a missing sign or
  // swapped angles cannot give the expected numbers.
  const lws::Motion m = At(1.0f, 2.0f, 3.0f, 0.5f, 0.25f, -0.125f);
  lws::Writer scene;
  scene.Object("Objects\\Props\\Crate_LOD1.lwo", m);
  scene.Null("Spawn_guard", m);
  scene.Light("Trigger_door", m, lws::Colour{}, 4.0f);
  scene.Light("0_0", m, lws::Colour{0.5f, 0.25f, 1.0f}, 2.0f);
  const std::string path = Save(scene);
  const float h = 0.5f * kDeg, p = 0.25f * kDeg, b = -0.125f * kDeg;

  // Props: (-6X, 6Y, -6Z).
  FillModel(120, "Crate");
  LoadPropScene(path.c_str());
  std::vector<ObjectRecord*> objects = Objects();
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0]->type, 120);
  EXPECT_STREQ(objects[0]->name, "Crate");
  EXPECT_FLOAT_EQ(objects[0]->position[0], -6.0f);
  EXPECT_FLOAT_EQ(objects[0]->position[1], 12.0f);
  EXPECT_FLOAT_EQ(objects[0]->position[2], -18.0f);
  // The size is the full width, twice the half size, while the box corners below are measured from
  // the object's centre.
  EXPECT_FLOAT_EQ(objects[0]->size[2], 18.0f);   // 2 x 6 x 1.5
  EXPECT_FLOAT_EQ(objects[0]->boxMin[1], -6.0f);
  EXPECT_FLOAT_EQ(objects[0]->boxMax[0], 3.0f);
  EXPECT_EQ(objects[0]->path[0], -1);
  EXPECT_NE(Log().find("Set unique itemnames on items"), std::string::npos);

  // Spawns and triggers: (-6X, 6Y, -6Z); respawn points (-6X, -6Y, -6Z).
  LoadSpawnScene(path.c_str());
  ASSERT_EQ(g_TriggerCount, 1);
  EXPECT_STREQ(g_Triggers[0].name, "Trigger_door");
  EXPECT_FLOAT_EQ(g_Triggers[0].centre[0], -6.0f);
  EXPECT_FLOAT_EQ(g_Triggers[0].centre[1], 12.0f);
  EXPECT_FLOAT_EQ(g_Triggers[0].centre[2], -18.0f);
  EXPECT_FLOAT_EQ(g_Triggers[0].radius, 24.0f);
  EXPECT_FLOAT_EQ(g_Triggers[0].rotation[0], p);
  // Of the three angles only the heading changes its sign.
  EXPECT_FLOAT_EQ(g_Triggers[0].rotation[1], -h);
  EXPECT_FLOAT_EQ(g_Triggers[0].rotation[2], b);
  ASSERT_EQ(g_SpawnCount, 1);
  EXPECT_FLOAT_EQ(g_Spawns[0].position[0], -6.0f);
  EXPECT_FLOAT_EQ(g_Spawns[0].position[1], 12.0f);
  EXPECT_FLOAT_EQ(g_Spawns[0].position[2], -18.0f);
  EXPECT_FLOAT_EQ(g_Spawns[0].rotation[1], -h);
  // The same null fills two tables with different signs: y is 12 in the spawn record and -12 in
  // the respawn point.
  EXPECT_FLOAT_EQ(g_RespawnPoints[0][0].x, -6.0f);
  EXPECT_FLOAT_EQ(g_RespawnPoints[0][0].y, -12.0f);
  EXPECT_FLOAT_EQ(g_RespawnPoints[0][0].z, -18.0f);

  // Lights: (6X, -6Y, 6Z). Trigger_door is read as 0_0 too (its second part counts as 0).
  LoadLightScene(path.c_str());
  // Two lights result from the file: the trigger's light comes first and 0_0 second, hence index 1
  // below.
  ASSERT_EQ(CountLights(g_StaticLights, kMaxStaticLights), 2);
  const LightRecord& light = g_StaticLights[1];
  EXPECT_FLOAT_EQ(light.x, 6.0f);
  EXPECT_FLOAT_EQ(light.y, -12.0f);
  EXPECT_FLOAT_EQ(light.z, 18.0f);
  EXPECT_FLOAT_EQ(light.radius, 12.0f);
  // Colours are scaled by 255 and cut, not rounded: 0.5 gives 127.5 and is stored as 127, 0.25
  // gives 63.75 and is stored as 63.
  EXPECT_EQ(light.colour[0], 127);
  EXPECT_EQ(light.colour[1], 63);
  EXPECT_EQ(light.colour[2], 255);
  EXPECT_EQ(light.state, 1);
}

TEST_F(SceneLoaderTest, ValuesBeyondTheWorldOnceScaledSkipTheirEntryInEveryLoader) {
  // 1e38 reads as a finite number but turns infinite at the x6 position and the 57.29578
  // angle scaling; 1e7 stays finite and still lies far outside any level. Each such entry is
  // skipped with a log line; its sane neighbour loads.
  lws::Writer scene;
  scene.Object("Objects\\Props\\Crate_LOD1.lwo", At(1e38f, 0, 0));
  scene.Object("Objects\\Props\\Crate_LOD1.lwo", At(0, 0, 0, 1e38f));
  scene.Object("Objects\\Props\\Crate_LOD1.lwo", At(1, 2, 3));
  scene.Null("Spawn_far", At(0, 1e7f, 0));
  scene.Null("Spawn_turned", At(0, 0, 0, 0, 1e37f));
  scene.Null("Spawn_near", At(1, 0, 0));
  scene.Null("steam_far", At(0, 0, -1e38f));
  scene.Light("Trigger_far", At(0, 0, 0), lws::Colour{}, 1e38f);
  scene.Light("Trigger_near", At(1, 0, 0), lws::Colour{}, 1.0f);
  scene.Light("0_far", At(1e38f, 0, 0), lws::Colour{}, 1.0f);
  scene.Light("0_near", At(2, 0, 0), lws::Colour{}, 1.0f);
  const std::string path = Save(scene);

  FillModel(120, "Crate");
  LoadPropScene(path.c_str());
  std::vector<ObjectRecord*> objects = Objects();
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_FLOAT_EQ(objects[0]->position[0], -6.0f);

  LoadSpawnScene(path.c_str());
  ASSERT_EQ(g_SpawnCount, 1);
  EXPECT_STREQ(g_Spawns[0].name, "Spawn_near");
  ASSERT_EQ(g_TriggerCount, 1);
  EXPECT_STREQ(g_Triggers[0].name, "Trigger_near");
  // Spawn_near is the first respawn point and the zero entry that closes the run the second. A far
  // or infinite null let through would show in y.
  for (const Point3& p : {g_RespawnPoints[0][0], g_RespawnPoints[0][1]}) EXPECT_LT(std::fabs(p.y), 1.0f);

  LoadLightScene(path.c_str());
  // Trigger_near counts as a light here as well, so it stands next to 0_near.
  ASSERT_EQ(CountLights(g_StaticLights, kMaxStaticLights), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(std::isfinite(g_StaticLights[i].radius));
    EXPECT_LT(std::fabs(g_StaticLights[i].x), 100.0f);
  }

  // The second argument may be null when the caller does not want the last sound's result.
  LoadSoundScene(path.c_str(), nullptr);
  LoadParticleScene(path.c_str());
  const std::string log = Log();
  for (const char* entry : {"Crate", "Spawn_far", "Spawn_turned", "steam_far", "Trigger_far", "0_far"})
    EXPECT_NE(log.find(std::string(entry) + " has a position, angle or range beyond"), std::string::npos) << entry;
  // Props 2 and the names of their items 2 (Spawn_far, steam_far); spawns 5 (the trigger, the
  // light, Spawn_far, Spawn_turned, steam_far); lights 2; sounds 2; emitters 2 (Spawn_far and
  // steam_far: an emitter has no angles).
  EXPECT_EQ(Count(log, "range beyond"), 2 + 2 + 5 + 2 + 2 + 2);
}

// Each loader keeps its values within what the game's records take them on to: spawns,
// triggers, covers and respawn points inside the world (the script tables and the player's
// block hold +-3000), props, emitters, sounds and lights to +-6000 (an object's and a particle
// system's reach), ranges to 6000 across the world, angles to ten turns. An entry beyond is
// skipped with a line naming the value and its range; one at the end loads.
TEST_F(SceneLoaderTest, EachLoaderKeepsItsEntriesWithinWhatTheGameHolds) {
  // The values double as indices into the five scenes below, so their number has to match that
  // array.
  enum Loader { kSpawns, kProps, kEmitters, kSounds, kLights };
  struct Case {
    Loader loader;
    const char* name;
    lws::Motion at;
    float range;  // lights only
    bool kept;
    const char* line;  // the skip line's value and range
  };
  // Positions are multiplied by 6: 500 gives exactly 3000 and is kept, 500.1 gives 3000.6 and is
  // not. Angles become degrees: 62.8 is about 3598, 63 is 3609.63. Ranges go by 6 too, except for
  // sounds, which take 15: 400 gives 6000 and 400.1 gives 6001.5. The SUN's range does not matter,
  // since its radius is fixed at 100000.
  const Case cases[] = {
      {kSpawns, "Spawn_edge", At(500, 0, 0), 0, true, ""},
      {kSpawns, "Spawn_past", At(0, -500.1f, 0), 0, false, "(y -3000.6, -3000 to 3000)"},
      {kSpawns, "Spawn_turned", At(0, 0, 0, 62.8f), 0, true, ""},
      {kSpawns, "Spawn_overturned", At(0, 0, 0, 0, -63.0f), 0, false, "(pitch -3609.63, -3600 to 3600)"},
      {kSpawns, "TeamA_TDM_1_past", At(0, 600, 0), 0, false, "(y 3600, -3000 to 3000)"},
      {kSpawns, "Trigger_edge", At(0, 0, 500), 1000.0f, true, ""},
      {kSpawns, "Trigger_wide", At(0, 0, 0), 1000.2f, false, "(range 6001.2, -6000 to 6000)"},
      {kSpawns, "Trigger_past", At(500.1f, 0, 0), 1.0f, false, "(x -3000.6, -3000 to 3000)"},
      {kSpawns, "Cover_past", At(0, 0, -500.1f), 1.0f, false, "(z 3000.6, -3000 to 3000)"},
      {kProps, "Crate", At(1000, 0, 0, 0, 0, 62.8f), 0, true, ""},
      {kProps, "Crate", At(0, 1000.1f, 0), 0, false, "(y 6000.6, -6000 to 6000)"},
      {kProps, "Crate", At(0, 0, 0, 63.0f), 0, false, "(heading 3609.63, -3600 to 3600)"},
      {kEmitters, "steam_edge", At(0, 0, 1000), 0, true, ""},
      {kEmitters, "steam_past", At(0, 0, -1000.1f), 0, false, "(z -6000.6, -6000 to 6000)"},
      {kSounds, "hum_edge", At(1000, 0, 0), 400.0f, true, ""},
      {kSounds, "hum_wide", At(0, 0, 0), 400.1f, false, "(range 6001.5, -6000 to 6000)"},
      {kLights, "0_edge", At(0, -1000, 0), 1000.0f, true, ""},
      {kLights, "0_wide", At(0, 0, 0), 1000.1f, false, "(range 6000.6, -6000 to 6000)"},
      {kLights, "0_past", At(1000.1f, 0, 0), 1.0f, false, "(x 6000.6, -6000 to 6000)"},
      {kLights, "SUN", At(0, 0, 0), 1e6f, true, ""},
  };
  // One scene for each loader, so no entry is met by a loader it was not written for. A spawn case
  // without a range is written as a null and one with a range as a light, the form triggers and
  // covers are read from.
  lws::Writer scenes[5];
  for (const Case& c : cases) {
    if (c.loader == kProps)
      scenes[c.loader].Object("Objects\\Props\\Crate_LOD1.lwo", c.at);
    else if (c.loader == kEmitters || (c.loader == kSpawns && !c.range))
      scenes[c.loader].Null(c.name, c.at);
    else
      scenes[c.loader].Light(c.name, c.at, lws::Colour{1, 1, 1}, c.range);
  }
  FillModel(120, "Crate");
  LoadSpawnScene(Save(scenes[kSpawns], "spawns.lws").c_str());
  LoadPropScene(Save(scenes[kProps], "props.lws").c_str());
  LoadParticleScene(Save(scenes[kEmitters], "emitters.lws").c_str());
  LoadSoundScene(Save(scenes[kSounds], "sounds.lws").c_str(), nullptr);
  LoadLightScene(Save(scenes[kLights], "lights.lws").c_str());

  const std::string log = Log();
  int skipped = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string line = std::string(c.name) + " has a position, angle or range beyond its bound ";
    if (c.kept) {
      // The prop cases share the name Crate, so a skipped one's line would be found for the kept
      // one too. The object count further down covers the props instead.
      if (c.loader != kProps) EXPECT_EQ(log.find(line), std::string::npos);
      continue;
    }
    ++skipped;
    EXPECT_NE(log.find(line + c.line + "; it is skipped"), std::string::npos);
  }
  // The total makes sure that no entry was skipped beyond those expected.
  EXPECT_EQ(Count(log, "range beyond its bound"), skipped);

  // Spawn_edge and Spawn_turned, in file order.
  ASSERT_EQ(g_SpawnCount, 2);
  EXPECT_FLOAT_EQ(g_Spawns[0].position[0], -3000.0f);
  ASSERT_EQ(g_TriggerCount, 1);
  EXPECT_FLOAT_EQ(g_Triggers[0].centre[2], -3000.0f);
  EXPECT_FLOAT_EQ(g_Triggers[0].radius, 6000.0f);
  EXPECT_EQ(g_CoverCount, 0);
  std::vector<ObjectRecord*> objects = Objects();
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_FLOAT_EQ(objects[0]->position[0], -6000.0f);
  ASSERT_EQ(CountLights(g_StaticLights, kMaxStaticLights), 2);
  EXPECT_FLOAT_EQ(g_StaticLights[0].y, 6000.0f);
  EXPECT_FLOAT_EQ(g_StaticLights[0].radius, 6000.0f);
  EXPECT_FLOAT_EQ(g_StaticLights[1].radius, 100000.0f);
}

// Builds a silent mono WAV of 16-bit samples at 22050 per second. The numbers are put together
// byte by byte, low byte first as RIFF wants, whatever the machine's own order. For 2000 frames
// the data is 4000 bytes and the RIFF size 4036: 4 for WAVE, 24 for the format chunk, 8 for the
// data header and the samples.
std::string Wav16(int frames) {
  auto u32 = [](uint32_t v) { return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)}; };
  auto u16 = [](uint32_t v) { return std::string{(char)v, (char)(v >> 8)}; };
  std::string fmt = u16(1) + u16(1) + u32(22050) + u32(44100) + u16(2) + u16(16);
  std::string data(frames * 2, '\0');
  std::string body = "WAVE" + std::string("fmt ") + u32(16) + fmt + "data" + u32(data.size()) + data;
  return "RIFF" + u32(body.size()) + body;
}

TEST_F(SceneTest, SoundsPlayAtTheirPositionAndLoadOnDemand) {
  auto manager = std::make_unique<cSoundManager>();
  cSoundManager* old = g_SoundManager;
  // The loader reaches the manager through this global. The old pointer is put back before the
  // test's manager is destroyed, so the global does not refer to a deleted one.
  g_SoundManager = manager.get();
  vmtest::WriteFile(m_Dir / "data/sound/Machine_Hum.wav", Wav16(2000));
  lws::Writer scene;
  scene.Light("Machine_Hum", At(1.0f, 2.0f, 3.0f), lws::Colour{}, 10.0f);
  scene.Light("Missing_Sample", At(0, 0, 0), lws::Colour{}, 1.0f);
  // The light's name becomes part of a file path, and this one would lead out of the data folder.
  // It is refused and logged, and it is also the last light, which makes the result -1.
  scene.Light("..\\..\\escape", At(0, 0, 0), lws::Colour{}, 1.0f);
  // Any value but -1 will do: it shows that the loader really writes the result.
  int last = 7;
  g_DebugLevel = 9;  // the sound manager's misses are logged from 9 on
  LoadSoundScene(Save(scene).c_str(), &last);
  EXPECT_EQ(last, -1);  // the last light's sample cannot be loaded
  // A sample found in data/sound is no miss; one that is nowhere is said once.
  EXPECT_EQ(Log().find("Sound Machine_Hum not found"), std::string::npos) << Log();
  EXPECT_NE(Log().find("Missing_Sample could not be loaded"), std::string::npos) << Log();
  int found = -1;
  for (int i = 0; i < kSoundInstanceSlots; ++i)
    if (manager->instances[i].sample >= 0) found = i;
  ASSERT_GE(found, 0);
  const SoundInstance& instance = manager->instances[found];
  EXPECT_STREQ(manager->samples[instance.sample].name, "Machine_Hum");
  EXPECT_EQ(instance.flags & kSoundFlagLoop, kSoundFlagLoop);
  // Sounds take the lights' signs (6X, -6Y, 6Z), not those of props and spawns.
  EXPECT_FLOAT_EQ(instance.x, 6.0f);
  EXPECT_FLOAT_EQ(instance.y, -12.0f);
  EXPECT_FLOAT_EQ(instance.z, 18.0f);
  // A sound's range is scaled by 15, unlike the 6 of its position: 10 gives 150.
  EXPECT_FLOAT_EQ(instance.range, 150.0f);
  EXPECT_NE(Log().find("Refused the data path"), std::string::npos);
  g_SoundManager = old;
  manager.reset();
}

TEST_F(SceneTest, ASoundLightWithoutARangeTakesTheNextOne) {
  auto manager = std::make_unique<cSoundManager>();
  cSoundManager* old = g_SoundManager;
  g_SoundManager = manager.get();
  vmtest::WriteFile(m_Dir / "data/sound/First.wav", Wav16(100));
  vmtest::WriteFile(m_Dir / "data/sound/Second.wav", Wav16(100));
  lws::Writer scene;
  // Written without colour and range, so the search for a range runs on into the next light and
  // takes its 2, which makes 30. The cursor is then already behind Second's name, and Second
  // starts no sound of its own.
  scene.Light("First", At(0, 0, 0), nullptr, nullptr);
  scene.Light("Second", At(0, 0, 0), lws::Colour{}, 2.0f);
  int last = 7;
  LoadSoundScene(Save(scene).c_str(), &last);
  int started = 0;
  for (const SoundInstance& instance : manager->instances)
    if (instance.sample >= 0) {
      ++started;
      EXPECT_STREQ(manager->samples[instance.sample].name, "First");
      EXPECT_FLOAT_EQ(instance.range, 30.0f);
    }
  EXPECT_EQ(started, 1);
  g_SoundManager = old;
  manager.reset();
}

// ---- Spawn scene edge cases ----

TEST_F(SceneTest, SpawnSceneEdgeCases) {
  // Lights whose names begin with WayPoint or Cover become covers, and Lamp01 becomes nothing
  // here. Nulls named for a team go to respawn list 1, in any letter case, and the rest, Camera
  // included, to list 0.
  lws::Writer scene;
  scene.Light("WayPoint07", At(1, 0, 0), lws::Colour{}, 1.0f);
  scene.Light("Cover_a", At(2, 0, 0), lws::Colour{}, 1.0f);
  scene.Light("Lamp01", At(3, 0, 0), lws::Colour{}, 1.0f);
  scene.Null("Spawn_guard", At(1, 2, 3));
  scene.Null("TeamA_TDM_1", At(4, 0, 0, 0.5f, 0.25f, 0.125f));
  scene.Null("teama_tdm_2", At(5, 0, 0));
  scene.Null("TeamB_TDM_1", At(6, 0, 0, 1.0f));
  scene.Null("Camera", At(7, 0, 0));
  LoadSpawnScene(Save(scene).c_str());

  ASSERT_EQ(g_CoverCount, 2);
  EXPECT_STREQ(g_Covers[0].name, "WayPoint07");
  EXPECT_FLOAT_EQ(g_Covers[0].position[0], -6.0f);
  EXPECT_STREQ(g_Covers[1].name, "Cover_a");
  EXPECT_EQ(g_TriggerCount, 0);
  ASSERT_EQ(g_SpawnCount, 1);
  EXPECT_EQ(g_Spawns[0].scriptId, 1);

  // List 1 is shared by the teams: TeamA starts at 0 and TeamB at 128. Behind the last point of a
  // run comes a zero point, and behind that the end mark.
  struct Entry {
    int list, index;
    Point3 point;
  } entries[] = {
      {0, 0, {-6, -12, -18}}, {0, 1, {-42, 0, 0}}, {0, 2, {0, 0, 0}},  {0, 3, kEndPoint},
      {1, 0, {-24, 0, 0}},    {1, 1, {-30, 0, 0}}, {1, 2, {0, 0, 0}},  {1, 3, kEndPoint},
      {1, 128, {-36, 0, 0}},  {1, 129, {0, 0, 0}}, {1, 130, kEndPoint},
  };
  for (const Entry& e : entries) {
    const Point3& p = g_RespawnPoints[e.list][e.index];
    EXPECT_FLOAT_EQ(p.x, e.point.x) << e.list << ":" << e.index;
    EXPECT_FLOAT_EQ(p.y, e.point.y) << e.list << ":" << e.index;
    EXPECT_FLOAT_EQ(p.z, e.point.z) << e.list << ":" << e.index;
  }
  // The angles stand at the same index as the team's point in list 1, so TeamB's first is at 128.
  EXPECT_FLOAT_EQ(g_SpawnPoints[0][0], 0.25f * kDeg);   // pitch
  EXPECT_FLOAT_EQ(g_SpawnPoints[0][1], 0.5f * kDeg);    // heading, not negated
  EXPECT_FLOAT_EQ(g_SpawnPoints[0][2], 0.125f * kDeg);  // bank
  EXPECT_FLOAT_EQ(g_SpawnPoints[128][1], kDeg);

  // A missing file still empties the script tables.
  LoadSpawnScene((m_Dir / "none.lws").c_str());
  // The tables are emptied before the file is read, so a level without a spawn scene does not
  // inherit the previous level's entries.
  EXPECT_EQ(g_CoverCount, 0);
  EXPECT_EQ(g_SpawnCount, 0);
}

TEST_F(SceneTest, RespawnRunsKeepTheirEndEntryInsideTheirRange) {
  lws::Writer scene;
  for (int i = 0; i < 300; ++i) scene.Null("TeamA_TDM_" + std::to_string(i), At(1, 1, 1));
  for (int i = 0; i < 300; ++i) scene.Null("TeamB_TDM_" + std::to_string(i), At(2, 2, 2));
  for (int i = 0; i < 300; ++i) scene.Null("Other" + std::to_string(i), At(3, 3, 3));
  LoadSpawnScene(Save(scene).c_str());
  const Point3 zero = {0, 0, 0};
  auto same = [](const Point3& a, const Point3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
  // TeamA's half has 128 entries, 0 to 127. The zero point takes the last, which leaves 127 for
  // points and keeps the run from flowing into TeamB's.
  for (int i = 0; i < 127; ++i) EXPECT_TRUE(same(g_RespawnPoints[1][i], Point3{-6, -6, -6})) << i;
  EXPECT_TRUE(same(g_RespawnPoints[1][127], zero));
  // TeamB has one point less, 126, because its half also holds the end mark of the whole list at
  // 255 behind its zero point at 254.
  for (int i = 128; i < 254; ++i) EXPECT_TRUE(same(g_RespawnPoints[1][i], Point3{-12, -12, -12})) << i;
  EXPECT_TRUE(same(g_RespawnPoints[1][254], zero));
  EXPECT_TRUE(same(g_RespawnPoints[1][255], kEndPoint));
  // List 0 is one single run: 254 points, the zero point and the end mark fill its 256 entries.
  for (int i = 0; i < 254; ++i) EXPECT_TRUE(same(g_RespawnPoints[0][i], Point3{-18, -18, -18})) << i;
  EXPECT_TRUE(same(g_RespawnPoints[0][254], zero));
  EXPECT_TRUE(same(g_RespawnPoints[0][255], kEndPoint));
  const std::string log = Log();
  // 173 + 174 + 46 nulls find no room, and each of them has its own log line.
  EXPECT_EQ(Count(log, "dropped: its list is full"), (300 - 127) + (300 - 126) + (300 - 254));
}

// A respawn null that the reader's scale puts exactly on the end mark (-1, -1, -1) is kept just
// off it: the run goes on behind it and the placements take every point in turn.
TEST_F(SceneTest, ARespawnPointOnTheEndMarkKeepsTheRunGoing) {
  const float mark = 1.0f / 6.0f;  // times -6: the end mark
  lws::Writer scene;
  scene.Null("Start", At(-1, -1, -1));
  scene.Null("Landing", At(mark, mark, mark));
  scene.Null("Hall", At(-2, -2, -2));
  scene.Null("TeamA_TDM_1", At(-1, -1, -1));
  scene.Null("TeamA_TDM_2", At(mark, mark, mark));
  scene.Null("TeamA_TDM_3", At(-2, -2, -2));
  LoadSpawnScene(Save(scene).c_str());
  // Both lists have the critical point in the middle. Read as an end mark it would hide the third
  // point, so that point's x of 12 is checked as well.
  for (const Point3* list : {g_RespawnPoints[0], g_RespawnPoints[1]}) {
    EXPECT_FALSE(IsEndPoint(list[1]));
    EXPECT_NEAR(list[1].x, -1.0f, 1e-6f);
    EXPECT_NEAR(list[1].z, -1.0f, 1e-6f);
    EXPECT_EQ(list[2].x, 12.0f);
  }

  const int oldMode = g_NetMode;
  int oldIndex[3];
  std::copy(g_SpawnIndex, g_SpawnIndex + 3, oldIndex);
  // The placements continue from these indices, so they start at 0 here and are restored at the
  // end together with the mode.
  std::fill(g_SpawnIndex, g_SpawnIndex + 3, 0);
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode ? "team play" : "single play");
    g_NetMode = mode;
    std::vector<float> placed;
    for (int i = 0; i < 4; ++i) {
      ActorRecord actor{};
      actor.m_Team = 1;
      PlacePlayerAtSpawn(&actor);
      // The second point lies slightly off -1, and rounding lets the list be compared with whole
      // numbers.
      placed.push_back(std::round(actor.m_Position[0]));
    }
    // Three points and four placements: x goes 6, -1, 12 and the fourth starts over at 6. A run
    // ending at the mark would give 6 again in second place.
    EXPECT_EQ(placed, (std::vector<float>{6, -1, 12, 6}));
  }
  g_NetMode = oldMode;
  std::copy(oldIndex, oldIndex + 3, g_SpawnIndex);
}

TEST_F(SceneTest, TheThousandAndFirstTriggerIsRefused) {
  lws::Writer scene;
  // Names run from Trigger0 to Trigger1000. The table takes 1000 of them, so Trigger999 sits in
  // the last entry and Trigger1000 is refused with a log line.
  for (int i = 0; i < 1001; ++i) scene.Light("Trigger" + std::to_string(i), At(0, 0, 0), lws::Colour{}, 1.0f);
  LoadSpawnScene(Save(scene).c_str());
  EXPECT_EQ(g_TriggerCount, 1000);
  EXPECT_STREQ(g_Triggers[999].name, "Trigger999");
  EXPECT_EQ(Count(Log(), "FATALERROR TOO MANY TRIGGERS"), 1);
}

// ---- Light scene edge cases ----

TEST_F(SceneTest, LightSceneEdgeCases) {
  // A light's name decides its table and type: 0_3 becomes a dynamic light, 1_9 a static one of
  // type 9. A part that is not a finite number counts as 0, so inf_0 is read like 0_0. The names
  // 1000 and sun, in any letter case, give type 9 with a fixed radius; the other static lights
  // have 2 x 6 = 12.
  struct Case {
    const char* name;
    int statics;       // static lights it adds
    int dynamics;      // dynamic lights it adds
    int type;          // type of its static light
    float radius;      // radius of its static light
  } cases[] = {
      {"1000", 1, 0, 9, 100000.0f},   {"sun", 1, 0, 9, 100000.0f}, {"0_0", 1, 0, 0, 12.0f},
      {"0_3", 0, 1, 0, 0.0f},         {"Lamp", 0, 1, 0, 0.0f},      {"_5", 0, 1, 0, 0.0f},
      {"5_0_2.5", 1, 0, 0, 12.0f},    {"5_0_-0.5", 1, 0, 0, 12.0f}, {"5_0_-1", 1, 0, 0, 12.0f},
      {"7_0_1_-1", 1, 0, 0, 12.0f},   {"1_9", 1, 0, 9, 12.0f},      {"inf_0", 1, 0, 0, 12.0f},
  };
  for (const Case& c : cases) {
    // The light tables and the log keep their content between cases, and what an earlier light
    // left would spoil the counts.
    ClearWorld();
    ResetLog();
    lws::Writer scene;
    scene.Light(c.name, At(1, 1, 1), lws::Colour{}, 2.0f);
    LoadLightScene(Save(scene).c_str());
    EXPECT_EQ(CountLights(g_StaticLights, kMaxStaticLights), c.statics) << c.name;
    const std::string log = Log();
    EXPECT_NE(log.find("imported " + std::to_string(c.statics) + " static lights"), std::string::npos) << c.name;
    EXPECT_NE(log.find("imported " + std::to_string(c.dynamics) + " dynamic lights"), std::string::npos) << c.name;
    // Rows without a static light have no record to look at; their type and radius are
    // placeholders.
    if (c.statics) {
      EXPECT_EQ(g_StaticLights[0].type, c.type) << c.name;
      EXPECT_FLOAT_EQ(g_StaticLights[0].radius, c.radius) << c.name;
    }
  }
}

TEST_F(SceneTest, LightsWithAValueComeAfterTheOthersAndThreeDynamicsAreCounted) {
  lws::Writer scene;
  // First in the scene but second in the list: a light with a third part in its name is taken
  // after those without one.
  scene.Light("5_0_2.5", At(1, 0, 0), lws::Colour{}, 1.0f);
  scene.Light("6_0", At(2, 0, 0), lws::Colour{}, 1.0f);
  scene.Light("0_3", At(3, 0, 0), lws::Colour{}, 1.0f);
  scene.Light("0_5", At(4, 0, 0), lws::Colour{}, 1.0f);
  scene.Light("Lamp", At(5, 0, 0), lws::Colour{}, 1.0f);
  LoadLightScene(Save(scene).c_str());
  ASSERT_EQ(CountLights(g_StaticLights, kMaxStaticLights), 2);
  EXPECT_FLOAT_EQ(g_StaticLights[0].x, 12.0f);  // 6_0 first
  EXPECT_FLOAT_EQ(g_StaticLights[1].x, 6.0f);   // then 5_0_2.5
  EXPECT_TRUE(IsEndLight(g_StaticLights[2]));
  // 0_3, 0_5 and Lamp; a name without numbers makes a dynamic light as well.
  EXPECT_NE(Log().find("imported 3 dynamic lights"), std::string::npos);
}

// Each light is taken once; a light whose range would end its list (radius -1, or any radius
// below 0) is refused with a log line, and so are the dynamic lights the table has no slot
// for; the counts logged are the lights imported.
TEST_F(SceneTest, EveryLightIsTakenOnceAndNoneEndsItsList) {
  const float endRange = -1.0f / 6.0f;  // times 6: the end mark
  {
    lws::Writer scene;
    scene.Light("0_0", At(1, 0, 0), lws::Colour{}, 1.0f);
    scene.Light("0_0", At(2, 0, 0), lws::Colour{}, endRange);
    scene.Light("0_0", At(3, 0, 0), lws::Colour{}, 1.0f);
    scene.Light("0_3", At(4, 0, 0), lws::Colour{}, 1.0f);
    scene.Light("0_3", At(5, 0, 0), lws::Colour{}, endRange);
    scene.Light("0_3", At(6, 0, 0), lws::Colour{}, 1.0f);
    scene.Light("0_0", At(7, 0, 0), lws::Colour{}, -3.0f);
    // The negative number belongs to the name, not to the range, so this light is kept. It is
    // taken after the plain ones and must not be taken a second time.
    scene.Light("5_0_-0.5", At(8, 0, 0), lws::Colour{}, 1.0f);
    LoadLightScene(Save(scene).c_str());
    // The lights at x 1, 3 and 8 remain, which scaled by 6 are 6, 18 and 48. Had the light at 2
    // been stored, its radius would have ended the list behind the first.
    ASSERT_EQ(CountLights(g_StaticLights, kMaxStaticLights), 3);
    EXPECT_FLOAT_EQ(g_StaticLights[0].x, 6.0f);
    EXPECT_FLOAT_EQ(g_StaticLights[1].x, 18.0f);
    EXPECT_FLOAT_EQ(g_StaticLights[2].x, 48.0f) << "5_0_-0.5, once";
    ASSERT_EQ(CountLights(g_DynamicLights, kMaxDynamicLights), 2);
    EXPECT_FLOAT_EQ(g_DynamicLights[0].x, 24.0f);
    EXPECT_FLOAT_EQ(g_DynamicLights[1].x, 36.0f);
    const std::string log = Log();
    EXPECT_NE(log.find("imported 3 static lights"), std::string::npos) << log;
    EXPECT_NE(log.find("imported 2 dynamic lights"), std::string::npos) << log;
    // The two lights with endRange and the one with -3.
    EXPECT_EQ(Count(log, "below 0"), 3) << log;
  }
  ClearWorld();
  ResetLog();
  lws::Writer scene;
  for (int i = 0; i < kMaxDynamicLights + 10; ++i) scene.Light("0_3", At((float)i, 0, 0), lws::Colour{}, 1.0f);
  LoadLightScene(Save(scene).c_str());
  // Unlike the static list, this table can be filled to its last slot: it needs no entry for an
  // end mark when full.
  EXPECT_EQ(CountLights(g_DynamicLights, kMaxDynamicLights), kMaxDynamicLights);
  const std::string log = Log();
  EXPECT_NE(log.find("imported " + std::to_string(kMaxDynamicLights) + " dynamic lights"), std::string::npos) << log;
  EXPECT_EQ(Count(log, "refused: the dynamic light table is full"), 10) << log;
}

// The ambient colour is held to 0..255 whatever the scene's colour.
TEST_F(SceneTest, TheAmbientColourStaysInItsRange) {
  lws::Writer scene;
  // Scaled by 255 the parts are 510, -255 and 76500, none of which fits a colour byte. They are
  // held at the nearest end of the range.
  scene.Light("Ambient", At(0, 0, 0), lws::Colour{2.0f, -1.0f, 300.0f}, 1.0f);
  LoadLightScene(Save(scene).c_str());
  EXPECT_EQ(g_RedAmbient, 255);
  EXPECT_EQ(g_GreenAmbient, 0);
  EXPECT_EQ(g_BlueAmbient, 255);
}

TEST_F(SceneTest, AmbientAndFog) {
  // An ambient part of 0.1 comes to 25 and is raised to 50, the same value a missing file gives.
  // The fog's near distance of 10.5 ends as 60 and not 63, because its fraction is dropped before
  // the scaling by 6. Fog type 0 ignores the scene's distances and colour: both distances are 1000
  // and the colour is 0.
  struct Case {
    lws::Colour ambient;
    int fogType;
    float fogMin, fogMax;
    int red;
    FogRecord fog;
  } cases[] = {
      {{0.1f, 0.1f, 0.1f}, 1, 10.0f, 100.0f, 50, {60.0f, 600.0f, 1.0f, 1, 127, 63, 255}},
      {{0.5f, 0.2f, 0.2f}, 1, 10.5f, 20.0f, 127, {60.0f, 120.0f, 1.0f, 1, 127, 63, 255}},
      {{0.5f, 0.2f, 0.2f}, 0, 10.0f, 100.0f, 127, {1000.0f, 1000.0f, 1.0f, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    lws::Writer scene;
    scene.Light("Ambient", At(0, 0, 0), c.ambient, 1.0f);
    scene.Fog(c.fogType, c.fogMin, c.fogMax, lws::Colour{0.5f, 0.25f, 1.0f});
    // Cleared so that the level's copy can match the fog only if this load wrote it.
    g_LevelFog = FogRecord{};
    LoadLightScene(Save(scene).c_str());
    EXPECT_EQ(g_RedAmbient, c.red);
    EXPECT_EQ(g_Fog.type, c.fog.type);
    EXPECT_FLOAT_EQ(g_Fog.start, c.fog.start);
    EXPECT_FLOAT_EQ(g_Fog.end, c.fog.end);
    EXPECT_EQ(g_Fog.red, c.fog.red);
    EXPECT_EQ(g_Fog.blue, c.fog.blue);
    EXPECT_EQ(g_LevelFog.type, g_Fog.type);
    EXPECT_FLOAT_EQ(g_LevelFog.end, g_Fog.end);
    EXPECT_EQ(CountLights(g_StaticLights, kMaxStaticLights), 0);  // Ambient is not a light
  }
  // A missing file: the defaults, and the level's copy of the fog is kept.
  g_LevelFog = FogRecord{5.0f, 6.0f, 1.0f, 1, 1, 2, 3};
  // Differs from the default, which shows that a failed load resets the ambient colour and does
  // not leave the last level's.
  g_RedAmbient = 200;
  LoadLightScene((m_Dir / "none.lws").c_str());
  EXPECT_EQ(g_RedAmbient, 50);
  EXPECT_EQ(g_Fog.type, 0);
  EXPECT_FLOAT_EQ(g_LevelFog.start, 5.0f);
}

TEST_F(SceneTest, StaticLightsBeyondTheListAreRefused) {
  lws::Writer scene;
  for (int i = 0; i < 900; ++i) scene.Light("0_0", At((float)i, 0, 0), lws::Colour{}, 1.0f);
  LoadLightScene(Save(scene).c_str());
  // The last entry is kept for the end light, so a table of 800 takes 799 and 101 of the 900 are
  // refused.
  EXPECT_EQ(CountLights(g_StaticLights, kMaxStaticLights), kMaxStaticLights - 1);
  EXPECT_TRUE(IsEndLight(g_StaticLights[kMaxStaticLights - 1]));
  const std::string log = Log();
  EXPECT_EQ(Count(log, "refused: the static light list is full"), 900 - (kMaxStaticLights - 1));
  EXPECT_NE(log.find("imported 799 static lights"), std::string::npos);
}

// ---- Props ----

TEST_F(SceneLoaderTest, PropNamesFromObjectPaths) {
  // The name is what remains behind the last slash of either kind once the LOD1.lwo ending and an
  // underscore before it are gone, cut again at a later '('. If nothing remains, no prop is placed
  // and a log line says so.
  struct Case {
    const char* path;
    const char* placed;  // "" when nothing is placed
  } cases[] = {
      {"Objects/Props/Crate_LOD1.lwo", "Crate"},
      {"Objects\\Props\\Crate(2)_LOD1.lwo", "Crate"},
      {"Cra(te)_LOD1.lwo", "Cra"},
      {"(Crate)LOD1.lwo", "(Crate)"},  // cut only at a '(' after the first character
      {"Objects/Props/LOD1.lwo", ""},
      {"Objects/Props/_LOD1.lwo", ""},
      {"Objects/Props/", ""},
      {nullptr, nullptr},  // a name far longer than the name fields, below
  };
  const std::string longName(2000, 'C');
  const std::string longPath = "Objects/" + longName + "_LOD1.lwo";
  // Takes the place of the null row, because the long path is put together at run time. longPath
  // has to live as long as the table that points into it.
  cases[sizeof cases / sizeof *cases - 1] = Case{longPath.c_str(), ""};
  FillModel(102, std::string(255, 'C').c_str());
  g_PropModels[102].loadedFor = std::string(255, 'C');  // a name longer than the slot's, as a load keeps it
  FillModel(100, "Crate");
  FillModel(101, "(Crate)");
  FillModel(103, "Cra");
  for (const Case& c : cases) {
    // Removes the objects and keeps the models, so one set of filled slots serves all rows.
    g_ObjManager.RemoveObject(-1, 0);
    ResetLog();
    lws::Writer scene;
    scene.Object(c.path, At(0, 0, 0));
    LoadPropScene(Save(scene).c_str());
    std::vector<ObjectRecord*> objects = Objects();
    // Compares pointers, not text: it asks whether this is the row filled in above.
    if (c.path == longPath.c_str()) {
      ASSERT_EQ(objects.size(), 1u);
      EXPECT_EQ(std::string(objects[0]->name), std::string(255, 'C'));  // cut to the name field
      EXPECT_EQ(objects[0]->type, 102);
      EXPECT_NE(Log().find("was cut"), std::string::npos);
    } else if (*c.placed) {
      ASSERT_EQ(objects.size(), 1u) << c.path;
      EXPECT_STREQ(objects[0]->name, c.placed) << c.path;
    } else {
      EXPECT_TRUE(objects.empty()) << c.path;
      EXPECT_NE(Log().find("nothing placed"), std::string::npos) << c.path;
    }
  }
}

// A definition matches when the object's name begins with it, whatever the letter case, and the
// first match wins. CrateBig therefore gets the Crate entry, and a longer definition placed behind
// a shorter one is not reached.
TEST_F(SceneLoaderTest, DefinitionsMatchByPrefixInTableOrder) {
  FillModel(100, "Crate");
  Define(1, "Crate", "Wooden crate", 5);
  Define(2, "CrateBig", "Never reached", 9);
  Define(3, "Barrel");
  struct Case {
    const char* name;
    int index;
    const char* display;
    float health;
  } cases[] = {
      {"Crate", 1, "Wooden crate", 5.0f},
      {"Crate01", 1, "Wooden crate", 5.0f},
      {"crateBig", 1, "Wooden crate", 5.0f},
      {"CrateX_nodef", 1, "Wooden crate", 5.0f},
  };
  for (const Case& c : cases) {
    const int index = CreatePropObject(100, 0, 0, 0, 0, 0, 0, c.name);
    ObjectRecord* object = g_ObjManager.GetCurrent();
    EXPECT_EQ(index, c.index) << c.name;
    EXPECT_EQ(object->propIndex, c.index) << c.name;
    EXPECT_STREQ(object->displayName, c.display) << c.name;
    EXPECT_FLOAT_EQ(object->view->m_Health, c.health) << c.name;
    EXPECT_EQ(object->view->m_Team, 0);
  }
  // No match: the index of the first empty entry, propIndex untouched.
  FillModel(101, "Lamp");
  // Entries 1 to 3 are in use, so 4 is returned. Entry 0 is empty too but is not the answer, which
  // shows that the search starts at 1. A caller cannot tell from the returned index alone that
  // nothing matched.
  EXPECT_EQ(CreatePropObject(101, 0, 0, 0, 0, 0, 0, "Lamp"), 4);
  EXPECT_EQ(g_ObjManager.GetCurrent()->propIndex, 0);
}

TEST_F(SceneLoaderTest, ADisplayNameLongerThanItsFieldIsCut) {
  FillModel(100, "Crate");
  Define(1, "Crate", "A display name far longer than thirty-one characters");
  // In a scene read, once for the file however many props it cuts.
  lws::Writer scene;
  scene.Object("Objects/Crate_LOD1.lwo", At(0, 0, 0));
  scene.Object("Objects/Crate_LOD1.lwo", At(1, 0, 0));
  LoadPropScene(Save(scene).c_str());
  const std::vector<ObjectRecord*> placed = Objects();
  ASSERT_EQ(placed.size(), 2u);
  // The kept text is 31 characters long, its last one a blank, and the closing zero follows.
  for (const ObjectRecord* object : placed) EXPECT_STREQ(object->displayName, "A display name far longer than ");
  EXPECT_EQ(Count(Log(), "a display name is longer than its buffer and was cut"), 1);
  // A prop placed on its own after the read (a script's, a spawn's) logs each of its cuts.
  ResetLog();
  CreatePropObject(100, 0, 0, 0, 0, 0, 0, "Crate");
  CreatePropObject(100, 0, 0, 0, 0, 0, 0, "Crate");
  EXPECT_STREQ(g_ObjManager.GetCurrent()->displayName, "A display name far longer than ");
  EXPECT_EQ(Count(Log(), "Prop Crate: a display name is longer than its buffer and was cut"), 2);
}

TEST_F(SceneLoaderTest, ExistingSlotsAreFoundByTheirWholeName) {
  // A loaded model whose name only begins with the prop's name is another prop's model.
  FillModel(130, "crate_hull");
  FillModel(140, "Crate");
  FillModel(150, "BarrelBig");
  FillModel(160, "Barrel");
  float position[3] = {1, 2, 3};
  SpawnProp("CRATE", position, 0, 0, 0);
  EXPECT_EQ(g_ObjManager.GetCurrent()->type, 140);
  SpawnProp("Barrel", position, 0, 0, 0);
  EXPECT_EQ(g_ObjManager.GetCurrent()->type, 160);
  SpawnProp("barrelbig", position, 0, 0, 0);
  EXPECT_EQ(g_ObjManager.GetCurrent()->type, 150);
}

// Asks for a regular exit with an error code. A process ended by a signal, as in a crash, does not
// count as the expected end.
bool ExitedNonZero(int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; }

TEST_F(SceneLoaderTest, FatalPropEndsTheProcess) {
  // In this style the child process starts the test again from the top and runs to the statement
  // that should end it, so the setup above that statement must work a second time.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  lws::Writer scene;
  scene.Object("Objects/Props/Nowhere_LOD1.lwo", At(0, 0, 0));
  const std::string path = Save(scene);
  // A missing scene gives a failed slot: an empty model, which a static object cannot use.
  EXPECT_EXIT(LoadPropScene(path.c_str()), ExitedNonZero, "Prop : Nowhere not found!");
  // No free slot at all.
  for (int s = 97; s <= 499; ++s) g_PropModels[s].meshes[0] = new VorskLib();  // owned by the slots
  EXPECT_EXIT(LoadPropScene(path.c_str()), ExitedNonZero, "FatalError Prop not found. Watch logfile");
  for (int s = 97; s <= 499; ++s) g_PropModels[s].Release();
  // A name beginning with DYN_ needs a definition. Other props go without one, as the Lamp in the
  // definitions test does.
  FillModel(100, "DYN_barrel");
  EXPECT_EXIT(CreatePropObject(100, 0, 0, 0, 0, 0, 0, "DYN_barrel"), ExitedNonZero,
              "Propdefinition : DYN_barrel not found!");
  g_PropModels[101] = PropModel{};
  EXPECT_EXIT(CreatePropObject(101, 0, 0, 0, 0, 0, 0, "Empty"), ExitedNonZero, "Prop : Empty not found!");
  // With its definition a DYN_ object gets its body and goes on.
  Define(1, "DYN_barrel");
  // The same call that ended the child process above now returns the definition's index.
  EXPECT_EQ(CreatePropObject(100, 0, 0, 0, 0, 0, 0, "DYN_barrel"), 1);
}

// ---- Hostile scene text ----

// Every loader over every prefix of a scene: items cut anywhere.
TEST_F(SceneLoaderTest, TruncatedScenesAreReadSafely) {
  // A prop without a model ends the process, so the model has to be in place before the first
  // prefix long enough to name it.
  FillModel(100, "Crate");
  Define(1, "Crate");
  lws::Writer scene(true);
  scene.Object("Objects/Props/Crate_LOD1.lwo", At(1, 2, 3, 0.1f));
  scene.Null("Spawn_a", At(1, 2, 3));
  scene.Null("TeamA_TDM_1", At(1, 2, 3));
  scene.Light("Trigger_a", At(1, 2, 3), lws::Colour{}, 3.0f);
  scene.Light("0_3", At(1, 2, 3), lws::Colour{}, 3.0f);
  scene.Light("Ambient", At(1, 2, 3), lws::Colour{}, 3.0f);
  scene.Fog(1, 2, 3, lws::Colour{});
  const std::string text = scene.Text();
  const std::string path = m_Dir / "cut.lws";
  // Lengths grow by three from 0, the empty file, and the cuts fall inside keywords, names and
  // numbers alike.
  for (size_t n = 0; n <= text.size(); n += 3) {
    vmtest::WriteFile(path, text.substr(0, n));
    LoadPropScene(path.c_str());
    LoadParticleScene(path.c_str());
    LoadSpawnScene(path.c_str());
    LoadSoundScene(path.c_str(), nullptr);
    LoadLightScene(path.c_str());
    // Prefixes that contain the whole prop line place an object again in each round; without this
    // they would pile up in the manager.
    g_ObjManager.RemoveObject(-1, 0);
    // The cursor may stand at the length but not beyond it, or the next read would start outside
    // the text.
    ASSERT_LE(g_SceneCursor, g_SceneLength);
  }
  LogCloseFile();
}

TEST_F(SceneLoaderTest, JunkAndOverlongTextAreReadSafely) {
  std::string junk;
  uint32_t seed = 12345;
  // Object lines name a prop that exists: a missing one would end the process.
  const char* words[] = {"LightName ", "AddNullObject ", "LoadObjectLayer 1 Props/Crate_LOD1.lwo\n", "Envelope", "Key ", "LightRange ",
                         "LightColor ", "FogType ", "FogColor ", "FogMinDistance ", "\n", "\r", " ", "nan ", "1e999 "};
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1103515245u + 12345u;
    // About one step in four adds a scene word and the others a single byte of any value, zero
    // included. Different bits of the seed make the two choices.
    if ((seed >> 16) % 4 == 0)
      junk += words[(seed >> 8) % (sizeof words / sizeof *words)];
    else
      junk += (char)(seed >> 24);
  }
  // A name, an object path and a number, each far longer than the fields they are copied into. The
  // last has no line break behind it, so the text ends in the middle of a value.
  junk += "LightName " + std::string(100000, 'x') + "\nLoadObjectLayer 1 " + std::string(100000, '/') +
          "\nKey " + std::string(5000, '7');
  const std::string path = SaveText(junk, "junk.lws");
  FillModel(100, "Crate");
  LoadPropScene(path.c_str());
  LoadParticleScene(path.c_str());
  LoadSpawnScene(path.c_str());
  LoadSoundScene(path.c_str(), nullptr);
  LoadLightScene(path.c_str());
  // At least one entry must remain for the end light, however many lights the junk seems to
  // contain.
  EXPECT_LE(CountLights(g_StaticLights, kMaxStaticLights), kMaxStaticLights - 1);
  EXPECT_LE(g_TriggerCount, kScriptTableEntries);
  // strnlen returns the field's size when it finds no zero, so a smaller result proves that the
  // name is closed inside its field. This goes over the whole table, unused entries included.
  for (const TriggerRecord& t : g_Triggers) EXPECT_LT(strnlen(t.name, sizeof t.name), sizeof t.name);
}

TEST_F(SceneTest, EmitterNamesStayInsideTheEffectsFolder) {
  lws::Writer scene;
  // An ordinary name that must not be refused: the two lines counted below belong to the name with
  // a drive and to the one that climbs out of the folder.
  scene.Null("steam01", At(1, 2, -3));
  scene.Null("C:\\windows\\evil", At(0, 0, 0));
  scene.Null("..\\..\\..\\escape", At(0, 0, 0));
  LoadParticleScene(Save(scene).c_str());
  EXPECT_EQ(Count(Log(), "Refused the data path"), 2);
}

}  // namespace
