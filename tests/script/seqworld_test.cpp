// The sequence commands that act on the level, run through the sequence executor on the
// script runtime fixture: a script animation of null objects loaded by hand, prop models and
// character scenes written through the LWO2 and LWS writers, items and spawns built by hand.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "anim/lws.h"
#include "anim/propmodels.h"
#include "anim/vorsk_testkit.h"
#include "fx/fx.h"
#include "items/itemclasses.h"
#include "script/proptypes.h"
#include "script/scriptruntime_fixture.h"
#include "script/scripttables.h"
#include "shell/settings.h"
#include "world/lwoimport.h"

using namespace scriptrt;

namespace {

// Slot of g_ScriptAnims that Seq gives its sequences. LoadAnim fills it and TearDown releases it,
// so a test that doesn't call LoadAnim meets a valid slot number with no scene in it; the test of
// the commands without a script animation relies on that.
constexpr int kAnimSlot = 7;
// Slots of g_PropModels that FakeModel fills. TearDown clears exactly these two, so a test that
// puts a fake model into another slot must clear that one itself, or it keeps a pointer to a freed
// mesh.
constexpr int kBotModel = 120, kBoxModel = 121;

// Runs sequences for real on top of the script runtime fixture. SetUp puts the globals the
// commands read into a known state, the helpers fill the animation, model and sequence tables, and
// TearDown takes out again what points into memory owned by the fixture.
class SeqWorldTest : public ScriptRuntimeTest {
protected:
  // The base fixture comes first, because the lines below change its state, among them the
  // intercept it uses to record sequence calls in place of running them. TearDown goes the other
  // way round and calls the base last.
  void SetUp() override {
    ScriptRuntimeTest::SetUp();
    s_Intercept = false;
    ClearSequenceNames();
    g_BotAnimSlot = 0;
    g_Viewer.m_CutsceneMode = 0;
    g_Viewer.m_SpawnMarker = nullptr;
    // Entries 0 to 3 are copied before the memset overwrites 1 to 3. TearDown copies the same four
    // back, so a test that changes a prop type past entry 3 has to restore it itself.
    m_OldTypes.assign(g_PropTypes, g_PropTypes + 4);
    memset(static_cast<void*>(&g_PropTypes[1]), 0, 3 * sizeof(PropType));
    snprintf(g_PropTypes[1].Name, sizeof g_PropTypes[1].Name, "DYN_AmmoBox");
    // ReplaceDyn must carry this value over: the prop case expects the placed object's view to
    // have 40 health. NoPhysicsInit below is the reason that the same object is expected to have
    // no body.
    g_PropTypes[1].Health = 40;
    g_PropTypes[1].NoPhysicsInit = 1;
  }
  // The order matters. The model slots hold bare pointers to meshes owned by m_Meshes, and each
  // mesh holds a bare pointer to an object owned by m_Objects. The slots are therefore cleared
  // first, then the meshes go, then the objects, and no pointer outlives its target.
  void TearDown() override {
    for (int slot : {kBotModel, kBoxModel}) g_PropModels[slot].meshes[0] = nullptr;
    m_Meshes.clear();
    m_Objects.clear();
    g_ScriptAnims[kAnimSlot].character.Release();
    // These ten entries are the ones PlayBotAnim loads into in rotation; left loaded, they would
    // carry over into the next test.
    for (int i = 90; i < 100; ++i) g_Characters[i].Release();
    std::copy(m_OldTypes.begin(), m_OldTypes.end(), g_PropTypes);
    ClearSequenceNames();
    ScriptRuntimeTest::TearDown();
  }
  // The script animation of the sequences: null objects "Walker" at (1, 0, 2) and "Rider" at
  // (3, 4, 5) (LightWave units), a camera "CamA".
  void LoadAnim() {
    lws::Writer w(false, false);
    w.Key("PreviewFirstFrame", "0");
    w.Key("PreviewLastFrame", "60");
    w.Key("FramesPerSecond", "30");
    w.Line("AddNullObject Walker");
    w.MotionBlock("ObjectMotion", skintest::Still(1, 0, 2));
    w.Line("AddNullObject Rider");
    w.MotionBlock("ObjectMotion", skintest::Still(3, 4, 5));
    const std::string path = m_Dir / "Overlook.lws";
    vmtest::WriteFile(path, w.Text());
    ScriptAnimRecord& r = g_ScriptAnims[kAnimSlot];
    // Whatever an earlier call loaded is let go before the new scene takes its place in the slot.
    r.character.Release();
    r.character.scene = new LwsScene();
    r.character.scene->Load(path.c_str(), "");
    // Time 0.5 lies inside the animation and the null objects stand still, so the tests can expect
    // fixed places. Rider's height of 4 against Walker's 0 is what tells the two apart in the
    // position checks.
    r.time = 0.5f;
    r.finished = 0;
  }
  // A loaded prop model in slot whose first mesh has the file name and the model the name.
  void FakeModel(int slot, const char* fileName, const char* modelName) {
    // Object and mesh are each allocated on the heap, so the bare pointers handed out below stay
    // valid when a later FakeModel call makes the vectors grow.
    m_Objects.push_back(std::make_unique<LwsObject>());
    snprintf(m_Objects.back()->fileName, sizeof m_Objects.back()->fileName, "%s", fileName);
    m_Meshes.push_back(std::make_unique<VorskLib>());
    m_Meshes.back()->object = m_Objects.back().get();
    PropModel& m = g_PropModels[slot];
    m.meshes[0] = m_Meshes.back().get();
    snprintf(m.name, sizeof m.name, "%s", modelName);
    for (int i = 0; i < 3; ++i) {
      // The extents become 1, 2 and 3, different on each axis so that a swapped axis would show.
      // The placement test works from these numbers: size[1] is extents[1] = 2 times g_WorldScale
      // times 2, and boxMax[0] is the bound 2 times g_WorldScale.
      m.extents[i] = 1.0f + (float)i;
      m.boundsMin[i] = -1.0f;
      m.boundsMax[i] = 2.0f;
    }
  }
  // A character scene under data/objects/ScriptAnims with one triangle object.
  void WriteCharacterScene(const std::string& name) {
    const std::filesystem::path folder = std::filesystem::path(m_Dir.path()) / "data/objects/ScriptAnims";
    skintest::ObjectSpec o;
    o.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    o.polygons = {{0, 1, 2}};
    vmtest::WriteFile((folder / "Body.lwo").string(), skintest::ObjectBytes(o));
    lws::Writer w(false, false);
    // The first frame is not 0, so that a start time taken from the scene can be told from one
    // left at zero: the PlayBotAnim test expects 3 * 30 / 1000 = 0.09.
    w.Key("PreviewFirstFrame", "3");
    w.Key("PreviewLastFrame", "30");
    w.Key("FramesPerSecond", "30");
    w.ObjectLayer((folder / "Body.lwo").string());
    w.MotionBlock("ObjectMotion", skintest::Still());
    vmtest::WriteFile((folder / name).string(), w.Text());
  }
  // Adds a sequence named Anim_Test, writes the commands into its lines and ties it to kAnimSlot.
  // A test that needs another slot sets animSlot afterwards. Tests that build several sequences
  // set g_AnimScriptCount to 0 first, so that the table starts over and holds only the new one.
  AnimScriptRecord* Seq(std::initializer_list<std::vector<std::string>> commands) {
    AnimScriptRecord* s = Sequence("Anim_Test");
    Lines(s->lines, commands);
    s->animSlot = kAnimSlot;
    return s;
  }
  // Runs the sequence's next call.
  static void Call(AnimScriptRecord* s) { RunAnimScript(s); }

  // Owners of what the model slots point to. Members are destroyed in reverse order, so with
  // m_Meshes declared after m_Objects the meshes go before the objects they point to, the same
  // order that TearDown uses.
  std::vector<std::unique_ptr<LwsObject>> m_Objects;
  std::vector<std::unique_ptr<VorskLib>> m_Meshes;
  // The first four prop types as they were before SetUp changed them.
  std::vector<PropType> m_OldTypes;
};

// ---- Cut-scene characters ----

TEST_F(SeqWorldTest, ReplaceBotAndReplaceDynPlaceFollowersAndTheCallsBotMarkDecidesTheKind) {
  LoadAnim();
  FakeModel(kBotModel, "CS_Figure.lwo", "CS_Figure");
  // The prop's file name has no DYN_ in it, so the parameter DYN_AMMO can only match through the
  // model name, and it does so as a beginning and in other case. cs_fig does the same for the bot.
  FakeModel(kBoxModel, "AmmoBox.lwo", "DYN_AmmoBox_Anim");
  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> lines;
    // Values expected on the last object the call placed. A bot has mark 1, team 2 and prop index
    // 0; a prop has mark 0, team 0 and the index of its definition, here 1.
    int botMark, team, propIndex;
  };
  const Case cases[] = {
      {"a bot", {{"ReplaceBot", "Walker", "cs_fig"}}, 1, 2, 0},
      {"a prop", {{"ReplaceDyn", "Rider", "DYN_AMMO"}}, 0, 0, 1},
      {"a prop right after a bot is a bot",
       {{"ReplaceBot", "Walker", "CS_Figure"}, {"ReplaceDyn", "Rider", "DYN_AmmoBox"}}, 1, 2, 0},
      {"a bot model that matches nothing still sets the mark",
       {{"ReplaceBot", "Walker", "Nobody"}, {"ReplaceDyn", "Rider", "DYN_AmmoBox"}}, 1, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Takes out every object of the case before; otherwise the search for the last one below could
    // find an old object when the new lines place nothing.
    g_ObjManager.RemoveObject(-1, 0);
    g_AnimScriptCount = 0;
    AnimScriptRecord* s = Sequence("Anim_Test");
    // The cases keep their lines in vectors, which don't convert to the initializer list that Seq
    // takes, so the lines are copied in by hand.
    for (size_t i = 0; i < c.lines.size(); ++i) {
      strncpy(s->lines[i].command, c.lines[i][0].c_str(), kScriptCommandSize - 1);
      for (size_t p = 1; p < c.lines[i].size(); ++p) strncpy(s->lines[i].params[p - 1], c.lines[i][p].c_str(), 63);
    }
    s->animSlot = kAnimSlot;
    Call(s);
    ObjectRecord* last = nullptr;
    // Type -1 marks a free record. Running through the whole table keeps the highest one in use,
    // which in the two-line cases is meant to be the ReplaceDyn object; in the case where the bot
    // model matches nothing it is the only one.
    for (int i = 0; i < kMaxObjects; ++i)
      if (ObjectRecord* r = g_ObjManager.Record(i); r && r->type != -1) last = r;
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->m_BotMark, c.botMark);
    ASSERT_NE(last->view, nullptr);
    EXPECT_EQ(last->view->m_Team, c.team);
    EXPECT_EQ(last->propIndex, c.propIndex);
    EXPECT_EQ(last->scriptAnimRunning, 1);
    EXPECT_EQ(last->scriptAnimSlot, kAnimSlot);
    EXPECT_NEAR(last->size[1], 2.0f * g_WorldScale * 2.0f, 1e-4f);
    EXPECT_NEAR(last->boxMax[0], 2.0f * g_WorldScale, 1e-4f);
  }
  // The prop case: its definition's health and the dynamic flag, no body (NoPhysicsInit) and
  // no sound (no AttachSound); placed where the followed object stands.
  g_ObjManager.RemoveObject(-1, 0);
  AnimScriptRecord* s = Seq({{"ReplaceDyn", "Rider", "DYN_AmmoBox"}});
  Call(s);
  // The object a Replace line places becomes the current one, which the lines after it in the same
  // call act on.
  ObjectRecord* box = g_ObjManager.GetCurrent();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->m_Dynamic, 1);
  EXPECT_EQ(box->HasBody, 0);
  EXPECT_FLOAT_EQ(box->view->m_Health, 40.0f);
  EXPECT_EQ(std::string((const char*)box->scriptAnimState), "Rider");
  // Rider stands at height 4, while Walker and the origin are at 0, so this one coordinate shows
  // that the right item was followed and that its place was scaled by g_WorldScale.
  EXPECT_NEAR(box->position[1], 4.0f * g_WorldScale, 1e-3f);
  EXPECT_TRUE(Playing().empty());
  EXPECT_NE(Log().find("Add Object Rider. AnimIndex 7"), std::string::npos);
}

TEST_F(SeqWorldTest, WithoutAScriptAnimationTheCommandsLogOnceAndPlaceNothing) {
  FakeModel(kBotModel, "CS_Figure.lwo", "CS_Figure");
  // Three of the values lie outside the table, below it, just past its end and far past it; the
  // fourth is a proper slot without a scene. The two kinds have different log messages, which are
  // counted apart after the loop.
  for (int slot : {-3, kAnimSlot, kScriptAnimSlots, 1 << 30}) {  // kAnimSlot holds no scene
    SCOPED_TRACE(slot);
    g_AnimScriptCount = 0;
    AnimScriptRecord* s = Seq({{"PlayAnim"}, {"ReplaceBot", "Walker", "CS_Figure"}, {"ReplaceCam", "CamA", "0"}});
    s->animSlot = slot;
    Call(s);
    // Called a second time so that a message written on each call, and not just once, would push
    // the counts below past 3.
    Call(s);
    EXPECT_EQ(g_ObjManager.First(), -1) << "nothing placed at the origin";
    EXPECT_EQ(g_Viewer.m_CutsceneMode, 0) << "no cut-scene that ends at once";
  }
  const std::string log = Log();
  EXPECT_EQ(Count(log, "has no scene"), 3) << log;  // PlayAnim, ReplaceBot, ReplaceCam: once each
  EXPECT_EQ(Count(log, "is outside 0 to 99"), 3);
}

// A followed-object name the scene lacks places nothing: not at the origin, and not on the
// place an earlier line of the same call read.
TEST_F(SeqWorldTest, ReplaceOfAnItemTheSceneLacksPlacesNothingAndNamesSequenceAndItem) {
  LoadAnim();
  FakeModel(kBotModel, "CS_Figure.lwo", "CS_Figure");
  FakeModel(kBoxModel, "AmmoBox.lwo", "DYN_AmmoBox");
  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> lines;
    int placed;
  };
  const Case cases[] = {
      {"a mistyped prop", {{"ReplaceDyn", "Ridr", "DYN_AmmoBox"}}, 0},
      {"a mistyped bot", {{"ReplaceBot", "Walkr", "CS_Figure"}}, 0},
      {"both in one call", {{"ReplaceDyn", "Ridr", "DYN_AmmoBox"}, {"ReplaceBot", "Walkr", "CS_Figure"}}, 0},
      {"after a good line", {{"ReplaceDyn", "Rider", "DYN_AmmoBox"}, {"ReplaceDyn", "Ridr", "DYN_AmmoBox"}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_ObjManager.RemoveObject(-1, 0);
    g_AnimScriptCount = 0;
    // The file is closed before it is removed, because lines written through a handle that is
    // still open would not reach the new file. Starting afresh lets the counts below cover this
    // case alone.
    LogCloseFile();
    std::filesystem::remove(std::filesystem::path(m_Dir.path()) / "Vellmoor Logfile.txt");
    AnimScriptRecord* s = Sequence("Anim_Test");
    Lines(s->lines, {});
    for (size_t i = 0; i < c.lines.size(); ++i) {
      strncpy(s->lines[i].command, c.lines[i][0].c_str(), kScriptCommandSize - 1);
      for (size_t p = 1; p < c.lines[i].size(); ++p) strncpy(s->lines[i].params[p - 1], c.lines[i][p].c_str(), 63);
    }
    s->animSlot = kAnimSlot;
    Call(s);
    int placed = 0;
    for (int i = 0; i < kMaxObjects; ++i)
      if (ObjectRecord* r = g_ObjManager.Record(i); r && r->type != -1) {
        ++placed;
        EXPECT_NEAR(r->position[1], 4.0f * g_WorldScale, 1e-3f) << "only Rider's object, where Rider stands";
      }
    EXPECT_EQ(placed, c.placed);
    const std::string log = Log();
    for (const auto& line : c.lines) {
      // Rider's line succeeds and has nothing to log. Each of the others must have left exactly
      // one message that names the sequence, the command and the item, so a script author can find
      // the mistyped line.
      if (line[1] == "Rider") continue;
      EXPECT_EQ(Count(log, "Anim_Test " + line[0] + ": the script animation has no item " + line[1]), 1) << log;
    }
    // The name of the item is the only fault here, so no second message about a model or spawn may
    // follow it.
    EXPECT_EQ(Count(log, "not found"), 0) << log;
  }
}

// The lines after a ReplaceBot, ReplaceDyn or PlayBotAnim that placed or found nothing (no
// such item, model or spawn) act on no object: not on the one an earlier line of the call placed.
TEST_F(SeqWorldTest, LinesAfterALineThatPlacedNothingLeaveTheEarlierObjectAlone) {
  LoadAnim();
  // The scene exists and loads, so the PlayBotAnim case fails on its spawn name alone. With a
  // scene that doesn't load, the sequence would wait on that line and the two lines after it would
  // not be reached.
  WriteCharacterScene("Wave.lws");
  FakeModel(kBotModel, "CS_Figure.lwo", "CS_Figure");
  FakeModel(kBoxModel, "AmmoBox.lwo", "DYN_AmmoBox");
  // One entry for each way to end up with no object: an unknown item and an unknown model, for a
  // bot and for a prop, and an unknown spawn.
  const char* const failing[][3] = {
      {"ReplaceBot", "Walkr", "CS_Figure"},
      {"ReplaceBot", "Walker", "Nobody"},
      {"ReplaceDyn", "Ridr", "DYN_AmmoBox"},
      {"ReplaceDyn", "Walker", "Nothing"},
      {"PlayBotAnim", "Wave.lws", "SpawnNone"},
  };
  for (const auto& bad : failing) {
    SCOPED_TRACE(std::string(bad[0]) + " " + bad[1] + " " + bad[2]);
    g_ObjManager.RemoveObject(-1, 0);
    g_AnimScriptCount = 0;
    AnimScriptRecord* s = Sequence("Anim_Test");
    // The first line places a bot and makes it current. If the failing line left it current,
    // NoBotDamage and RemoveObject would mark it, and the two checks on its flags would see that.
    // RemoveObject's mark is a flag, so the record would still be there to count.
    Lines(s->lines, {{"ReplaceBot", "Rider", "CS_Figure"},
                     {bad[0], bad[1], bad[2]},
                     {"NoBotDamage"},
                     {"RemoveObject"}});
    s->animSlot = kAnimSlot;
    Call(s);
    std::vector<ObjectRecord*> placed;
    for (int i = 0; i < kMaxObjects; ++i)
      if (ObjectRecord* r = g_ObjManager.Record(i); r && r->type != -1) placed.push_back(r);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0]->removeFlag, 0);
    EXPECT_EQ(placed[0]->m_NoBotDamage, 0);
  }
}

TEST_F(SeqWorldTest, BotGoListsWaypointsWithinTheObjectsTenSlotsAndSpawnBotGoRestartsPerSpawn) {
  LoadAnim();
  FakeModel(kBotModel, "CS_Figure.lwo", "CS_Figure");
  // SpawnB stands at x = 0 and Cover_A at x = 12, so the x of a waypoint tells which of the two it
  // was taken from.
  Spawn("SpawnB", 0, 0, 0);
  g_Covers[0] = CoverRecord{};
  snprintf(g_Covers[0].name, sizeof g_Covers[0].name, "Cover_A");
  g_Covers[0].position[0] = 12.0f;
  g_CoverCount = 1;
  std::initializer_list<std::vector<std::string>> three = {
      {"ReplaceBot", "Walker", "CS_Figure"}, {"BotGo", "Cover_A"}, {"BotGo", "SpawnB"}, {"BotGo", "cover_a"},
      {"BotGo", "Cover_None"}};
  AnimScriptRecord* s = Seq(three);
  Call(s);
  ObjectRecord* bot = g_ObjManager.GetCurrent();
  ASSERT_NE(bot, nullptr);
  // Slots 0 to 2 hold Cover_A, SpawnB and Cover_A again, found in other case. Cover_None is logged
  // and takes up no slot, so the end mark comes at slot 3.
  EXPECT_EQ(bot->m_Go, 1);
  EXPECT_EQ(bot->m_Waypoints[3], -1) << "three waypoints ended by -1";
  EXPECT_FLOAT_EQ(bot->m_WaypointPositions[0][0], 12.0f);
  EXPECT_FLOAT_EQ(bot->m_WaypointPositions[1][0], 0.0f);
  EXPECT_EQ(bot->m_CurrentWaypoint, 0);
  EXPECT_EQ(Count(Log(), "Script Error! BotGo Cover Cover_None not found!"), 1);

  // Twelve BotGo lines: nine waypoints, the end mark in the last slot, one line for the call.
  g_ObjManager.RemoveObject(-1, 0);
  g_AnimScriptCount = 0;
  AnimScriptRecord* many = Seq({{"ReplaceBot", "Walker", "CS_Figure"}});
  for (int i = 1; i <= 12; ++i) {
    strcpy(many->lines[i].command, "BotGo");
    strcpy(many->lines[i].params[0], "Cover_A");
  }
  Call(many);
  bot = g_ObjManager.GetCurrent();
  EXPECT_EQ(bot->m_Waypoints[ObjectRecord::kWaypointSlots - 1], -1);
  EXPECT_EQ(Count(Log(), "keeps at most 9 waypoints"), 1);

  // SpawnBotGo: the count restarts when another spawn is named.
  SpawnRecord* a = Spawn("SpawnA", 0, 0, 0);
  ObjectRecord* objA = ObjectWithScriptId(a->scriptId);
  // SpawnB was the first spawn added, so it is g_Spawns[0]. SpawnBotGo finds the objects through
  // the script ids of their spawns, which is why both get an object here.
  ObjectRecord* objB = ObjectWithScriptId(g_Spawns[0].scriptId);
  g_AnimScriptCount = 0;
  AnimScriptRecord* sbg = Seq({{"SpawnBotGo", "SpawnA", "Cover_A"},
                               {"SpawnBotGo", "SpawnA", "SpawnB"},
                               {"SpawnBotGo", "SpawnB", "Cover_A"},
                               {"SpawnBotGo", "SpawnB", "Cover_Missing"}});
  Call(sbg);
  // SpawnA gets two waypoints, in slots 0 and 1, and its end mark in slot 2. If the count ran on
  // when SpawnB is named, B's first waypoint would land in slot 2 and not in slot 0.
  EXPECT_EQ(objA->m_Waypoints[2], -1);
  EXPECT_FLOAT_EQ(objA->m_WaypointPositions[1][0], 0.0f);
  EXPECT_FLOAT_EQ(objB->m_WaypointPositions[0][0], 12.0f) << "B starts at its slot 0";
  EXPECT_EQ(objB->m_Waypoints[1], -1);
  EXPECT_EQ(Count(Log(), "Script Error! SpawnBotGo Cover Cover_Missing not found!"), 1);
}

TEST_F(SeqWorldTest, PlayBotAnimLoadsIntoTheTenEntriesInRotationAndWaitsOnAFailedScene) {
  WriteCharacterScene("Wave.lws");
  SpawnRecord* spawn = Spawn("SpawnFigure", 0, 0, 0);
  ObjectRecord* figure = ObjectWithScriptId(spawn->scriptId);
  // One round more than there are entries: rounds 0 to 9 use 90 to 99 and round 10 comes back to
  // 90. After eleven loads the next entry is 11 % 10 = 1, which is checked after the loop. SetUp
  // starts g_BotAnimSlot at 0, or the expected numbers would be shifted.
  for (int i = 0; i < 11; ++i) {
    g_AnimScriptCount = 0;
    AnimScriptRecord* s = Seq({{"PlayBotAnim", "Wave.lws", "SpawnFigure"}, {"NoBotDamage"}});
    Call(s);
    const int expected = 90 + i % 10;
    EXPECT_EQ(figure->m_CharAnim, expected) << i;
    EXPECT_EQ(figure->m_NextCharAnim, expected);
    EXPECT_NE(g_Characters[expected].meshes[0], nullptr);
  }
  EXPECT_EQ(g_BotAnimSlot, 1);
  EXPECT_EQ(figure->m_CharAnimPlaying, 1);
  EXPECT_EQ(figure->m_NoBotDamage, 1) << "the figure became the current bot object";
  EXPECT_NEAR(figure->m_CharAnimTime, 3.0f * 30.0f / 1000.0f, 1e-6f);

  // A missing spawn: logged, the sequence goes on.
  g_AnimScriptCount = 0;
  AnimScriptRecord* lost = Seq({{"PlayBotAnim", "Wave.lws", "SpawnNone"}, {"NextLevel"}});
  Call(lost);
  // NextLevel adds one to g_continueLevel, which shows that the sequence went past the failed
  // line. The value must stay 1 through the failing scenes below, whose NextLevel is not reached.
  EXPECT_EQ(g_continueLevel, 1);
  EXPECT_EQ(Count(Log(), "HandleScriptanim Playbotanim FindSpawn SpawnNone NOT Found!"), 1);

  // Scenes that do not load, or that leave the folder: the line waits, logged once per name.
  for (const char* name : {"Missing.lws", "../../Wave.lws", "/etc/passwd"}) {
    SCOPED_TRACE(name);
    g_AnimScriptCount = 0;
    AnimScriptRecord* s = Seq({{"PlayBotAnim", name, "SpawnFigure"}, {"NextLevel"}});
    for (int call = 0; call < 3; ++call) Call(s);
    EXPECT_EQ(s->currentLine, 0);
    EXPECT_EQ(g_continueLevel, 1);
  }
  const std::string log = Log();
  EXPECT_EQ(Count(log, "Script PlayBotAnim : Error loading"), 3) << log;
  EXPECT_EQ(Count(log, "FATAL ERROR! Can not load Scriptanim."), 3);
}

// ---- Camera and player ----

TEST_F(SeqWorldTest, ReplaceCamListsCamerasPerCallAndSavesTheViewWhenTheCutsceneStarts) {
  LoadAnim();
  // The saved view is put together from two sources: the first angle comes from the view angles,
  // 10, and the second from the body angles, 30. Different numbers show which one was taken.
  g_Viewer.m_Position[0] = 5.0f;
  g_Viewer.m_ViewAngles[0] = 10.0f;
  g_Viewer.m_BodyAngles[1] = 30.0f;
  g_Viewer.m_ScriptControl = 1;
  // WaitButton ends the first call, so CamA and CamB make up one list and CamC starts another in
  // the second call.
  AnimScriptRecord* s = Seq({{"ReplaceCam", "CamA", "0"}, {"ReplaceCam", "CamB", "3000"}, {"WaitButton"},
                             {"ReplaceCam", "CamC", "500"}, {"SpawnPlayer", "Trigger_Room5"}});
  Call(s);
  EXPECT_EQ(g_Viewer.m_CutsceneMode, 1);
  EXPECT_EQ(g_Viewer.m_ScriptControl, 0);
  EXPECT_EQ(g_Viewer.m_CutsceneAnim, kAnimSlot);
  EXPECT_STREQ(g_Viewer.m_CameraObjects[0], "CamA");
  EXPECT_STREQ(g_Viewer.m_CameraObjects[1], "CamB");
  EXPECT_EQ(g_Viewer.m_CameraSwitchTimes[1], 3000);
  EXPECT_EQ(g_Viewer.m_CameraSwitchTimes[2], -1);
  EXPECT_FLOAT_EQ(g_Viewer.m_SavedPosition[0], 5.0f);
  EXPECT_FLOAT_EQ(g_Viewer.m_SavedAngles[0], 10.0f);
  EXPECT_FLOAT_EQ(g_Viewer.m_SavedAngles[1], 30.0f);
  // The next call starts its list at slot 0 again; the saved view stays.
  g_InfoFlags[0] = g_InfoFlags[1] = 0;
  // The player is moved while the cut-scene is still on. A second save would store 99; the check
  // for 5 below shows that the view is saved only when the scene starts, so the player can be put
  // back where it began.
  g_Viewer.m_Position[0] = 99.0f;
  Call(s);
  EXPECT_STREQ(g_Viewer.m_CameraObjects[0], "CamC");
  // The new list is shorter than the old one. Its end mark must overwrite CamB's 3000 in slot 1,
  // or CamB would stay listed behind CamC.
  EXPECT_EQ(g_Viewer.m_CameraSwitchTimes[1], -1);
  EXPECT_FLOAT_EQ(g_Viewer.m_SavedPosition[0], 5.0f);
  // The names live in the runtime's storage, not in the sequence's lines.
  ASSERT_NE(g_Viewer.m_SpawnMarker, nullptr);
  EXPECT_STREQ(g_Viewer.m_SpawnMarker, "Trigger_Room5");
  // Wiping the lines would also wipe the names if the viewer pointed into them.
  memset(s->lines, 0, sizeof s->lines);
  EXPECT_STREQ(g_Viewer.m_CameraObjects[0], "CamC");
  EXPECT_STREQ(g_Viewer.m_SpawnMarker, "Trigger_Room5");
  // m_SpawnMarker points into the storage that is cleared here, so it must become null along with
  // it.
  ClearSequenceNames();
  EXPECT_EQ(g_Viewer.m_SpawnMarker, nullptr);

  // Forty cameras in one call: 31 listed, the end mark kept, one line.
  g_Viewer.m_CutsceneMode = 0;
  g_AnimScriptCount = 0;
  AnimScriptRecord* many = Seq({});
  for (int i = 0; i < 40; ++i) {
    strcpy(many->lines[i].command, "ReplaceCam");
    snprintf(many->lines[i].params[0], kScriptParamSize, "Cam%d", i);
    snprintf(many->lines[i].params[1], kScriptParamSize, "%d", i * 100);
  }
  Call(many);
  // Cameras 0 to 30 fill the first 31 slots, and slot 31 is kept for the end mark -1. The nine
  // cameras that don't fit share one message.
  EXPECT_STREQ(g_Viewer.m_CameraObjects[30], "Cam30");
  EXPECT_EQ(g_Viewer.m_CameraSwitchTimes[31], -1);
  EXPECT_EQ(Count(Log(), "a call lists at most 31 cameras"), 1);
}

// -1 ends the camera list: a start mark below 0 is held at 0 (one line), so the cameras listed
// after it still apply; the list keeps its marks and its end.
TEST_F(SeqWorldTest, ReplaceCamMarksBelowZeroAreHeldAndKeepTheList) {
  LoadAnim();
  struct Case {
    const char* mark;
    int32_t held;
    bool logged;
  };
  // The last two marks don't fit into 32 bits. They are held at the nearest limit and don't wrap:
  // the large negative one then counts as below 0 and becomes 0, the large positive one becomes
  // INT32_MAX without a message.
  const Case cases[] = {{"0", 0, false},    {"3000", 3000, false}, {"-1", 0, true},
                        {"-250", 0, true},  {"-99999999999", 0, true}, {"99999999999", INT32_MAX, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mark);
    g_Viewer.m_CutsceneMode = 0;
    g_AnimScriptCount = 0;
    AnimScriptRecord* s = Seq({{"ReplaceCam", "CamA", c.mark}, {"ReplaceCam", "CamB", "5000"}});
    Call(s);
    EXPECT_EQ(g_Viewer.m_CameraSwitchTimes[0], c.held);
    EXPECT_STREQ(g_Viewer.m_CameraObjects[1], "CamB");
    EXPECT_EQ(g_Viewer.m_CameraSwitchTimes[1], 5000) << "the second camera stays listed";
    EXPECT_EQ(g_Viewer.m_CameraSwitchTimes[2], -1);
    // The log runs on through all the cases. The message repeats the mark as it was written in the
    // script, so each count finds only its own case.
    const std::string log = Log();
    EXPECT_EQ(Count(log, std::string("ReplaceCam CamA: start mark ") + c.mark + " is below 0; held at 0"),
              c.logged ? 1 : 0) << log;
  }
  g_Viewer.m_CutsceneMode = 0;
}

// ---- Items, spawns, triggers ----

// PlayPsys starts the system at a spawn of that name, else at a trigger's centre, else nowhere;
// a started system runs once, at once, with its children.
TEST_F(SeqWorldTest, PlayPsysStartsAtASpawnOrATriggerCentreAndNowhereElse) {
  ClearParticleSystemCaches();
  DeleteAllParticleSystems(&g_ParticleSystems);
  ParticleSystemDescriptor d;
  d.m_MaxParticles = 10;
  // The file asks for repeats. The check for m_RepeatMax 0 below therefore shows that PlayPsys
  // itself turned the started system into one that runs once.
  d.m_RepeatMin = d.m_RepeatMax = 3.0f;
  const std::string file = m_Dir / "data/effects/steam.psys";
  vmtest::WriteFile(file, "");
  ASSERT_TRUE(SaveParticleSystemFile(d, file));
  Spawn("SpawnA", 1, 2, 3);
  Trigger("TrigB", 4, 5, 6, 2);
  Trigger("SpawnA", 7, 8, 9, 2);  // a spawn of the name comes first
  AnimScriptRecord* s = Seq({{"PlayPsys", "steam", "SpawnA"}, {"PlayPsys", "steam", "TrigB"},
                             {"PlayPsys", "steam", "Nowhere"}});
  Call(s);
  // Three lines but two systems: Nowhere is neither a spawn nor a trigger. SpawnA is both, and its
  // place must come from the spawn at (1, 2, 3), not from the trigger at (7, 8, 9).
  ASSERT_EQ(g_ParticleSystems.m_Live.size(), 2u);
  const float places[2][3] = {{-1, -2, -3}, {-4, -5, -6}};  // systems keep negated places
  for (int i = 0; i < 2; ++i) {
    const ParticleSystemInstance* p = g_ParticleSystems.m_Live[i];
    EXPECT_EQ(p->m_Name, "steam.psys");
    for (int a = 0; a < 3; ++a) EXPECT_EQ(p->m_Position[a], places[i][a]) << i;
    EXPECT_TRUE(p->m_Triggered);
    EXPECT_EQ(p->m_Desc.m_RepeatMax, 0.0f) << "runs once";
  }
  DeleteAllParticleSystems(&g_ParticleSystems);
  ClearParticleSystemCaches();
}

TEST_F(SeqWorldTest, SpawnSwitchingAndHoldButtonsKeepTheirEdgeCases) {
  SpawnRecord* spawn = Spawn("SpawnWave", 0, 0, 0);
  Trigger("Trigger_Door", 0, 0, 0, 2);
  // num is what the spawn has left, and savedNum is what Activate puts back. Both start at 3, so
  // that the two kinds of DeActivate can be told apart: the sequence's clears both and Activate
  // brings back 0, the trigger's keeps savedNum and Activate brings back 3.
  spawn->num = spawn->savedNum = 3;
  Call(Seq({{"DeActivate", "SpawnWave"}, {"Activate", "SpawnWave"}, {"DeActivate", "Trigger_Door"}}));
  EXPECT_EQ(spawn->active, 1);
  EXPECT_EQ(spawn->num, 0) << "a sequence's DeActivate clears the saved NUM too";
  EXPECT_EQ(g_Triggers[0].active, 0);
  spawn->num = spawn->savedNum = 3;
  ScriptLine lines[kTriggerLines] = {};
  Lines(lines, {{"DeActivate", "SpawnWave"}});
  RunTriggerCommands(lines, kTriggerLines);
  g_AnimScriptCount = 0;
  Call(Seq({{"Activate", "SpawnWave"}, {"Activate", "Trigger_Door"}, {"Activate", "Nothing"},
            {"DeActivate", "Nothing"}}));
  EXPECT_EQ(spawn->num, 3) << "after a trigger's DeActivate the saved NUM comes back";
  EXPECT_EQ(g_Triggers[0].active, 1);

  auto* hold = new cItemHoldButton();
  hold->SetName("Hold1");
  hold->m_ItemType = kItemTypeHoldButton;
  GetItemManager()->AddItem(hold);
  // Half of the hold time is still to go. The timer may be changed only after the hold is done, so
  // the first SetHoldToActivateTimer leaves 2 in place.
  hold->m_HoldTotal = 2.0f;
  hold->m_HoldRemaining = 1.0f;
  g_AnimScriptCount = 0;
  Call(Seq({{"SetHoldToActivateTimer", "Hold1", "9"}}));
  EXPECT_FLOAT_EQ(hold->m_HoldTotal, 2.0f) << "not done: unchanged";
  hold->m_HoldDone = 1;
  g_AnimScriptCount = 0;
  Call(Seq({{"SetHoldToActivateTimer", "hold1", "9"}, {"SetHoldToActivateTimer", "Nothing", "9"}}));
  EXPECT_FLOAT_EQ(hold->m_HoldTotal, 9.0f);
  // A new time also makes the button usable again, so the done mark has to be cleared with it.
  EXPECT_EQ(hold->m_HoldDone, 0);
  const std::string log = Log();
  EXPECT_EQ(Count(log, "Trigger Activate SpawnWave"), 2) << log;
  // Count looks for the text anywhere in a line, and DeActivate's message contains Activate's. The
  // total of 2 is thus one of each, and the next check singles out the longer one.
  EXPECT_EQ(Count(log, "Activate Nothing NOT FOUND!"), 2) << "Activate's and DeActivate's";
  EXPECT_EQ(Count(log, "DeActivate Nothing NOT FOUND!"), 1);
  EXPECT_EQ(Count(log, "SetHoldToActivateTimer: SetHoldToActivateTimer Nothing not found!"), 1);
}

TEST_F(SeqWorldTest, EachCommandsNotFoundMessage) {
  // The door is there under its name but is the wrong kind of item for SetRotation and
  // SetSpeedOnMoveItem, so both must report it just like a name that doesn't exist.
  auto* door = new cItemDoorSlideUp();
  door->SetName("Door1");
  door->m_ItemType = 1;
  GetItemManager()->AddItem(door);
  Spawn("SpawnEmpty", 0, 0, 0);
  // All twenty lines run in a single call, so none of the failures may make the sequence wait.
  // SpawnEmpty exists but has no object, which is what the commands that act on a spawn's object
  // run into.
  Call(Seq({{"SetItemActive", "Gone"},
            {"SetItemInActive", "Gone"},
            {"SetRotation", "Door1", "1", "2", "3"},
            {"SetSpeedOnMoveItem", "Door1", "2"},
            {"Kill", "Nobody"},
            {"SetBotDamage", "SpawnEmpty"},
            {"SetTarget", "SpawnEmpty", "Nobody"},
            {"ChangeTarget", "Nobody", "Player"},
            {"OnHealth", "50", "SpawnEmpty", "Anim_X"},
            {"PlayPsys", "steam", "Nowhere"},
            {"PlayPsys", "../x", "SpawnEmpty"},
            {"PlayMusic", "../../etc/passwd"},
            {"BotGo", "Cover_X"},
            {"NoBotDamage"},
            {"RemoveObject"},
            {"BotBehaviour", "SpawnEmpty"},
            {"BotUseFullNullTransform"},
            {"Objective", "Follow the way the figure took."},
            {"Credits"},
            {"NoCMQuit"}}));
  const std::string log = Log();
  const char* expected[] = {
      "Animation: SetItemActive Gone not found!",
      "Animation: SetItemInActive Gone not found!",
      "Animation: SetRotation Door1 not found!",
      "Trigger: SetSpeedOnMoveItem Door1 not found or Target is NOT a MOVEITEM!",
      "Kill Nobody NOT FOUND! or not a Trigger!",
      "SetBotDamage SpawnEmpty not found",
      "SetTarget Nobody not found",
      "ChangeTarget Nobody not found",
      "OnHealth 50 on Spawn SpawnEmpty Activate Anim_X ",
      "OnHealth Bot not found SpawnEmpty ! ",
      "PlayPsys ../x refused",
      "PlayMusic: sample name ../../etc/passwd refused",
      "Follow the way the figure took.",
  };
  for (const char* line : expected) EXPECT_EQ(Count(log, line), 1) << line << "\n" << log;
  EXPECT_EQ(Count(log, "BotGo Cover"), 0) << "no bot object: BotGo does nothing";
  EXPECT_EQ(g_OutroPending, 1);
  // The flag is global and would otherwise still be set when the next test starts.
  g_OutroPending = 0;
  EXPECT_EQ(g_Viewer.m_ScriptFlag, 1);
}

// The level editor runs the level's sequences but makes no items and places no objects: on a
// level it loaded, also after the console's GameMode 1, a line whose item, or whose spawn's
// object, finds none is no fault and logs nothing. A level loaded for play logs each such miss,
// also under GameMode 0, and a spawn or sequence that is in no table of the script is logged in
// every case. The lines run after a wait, as a level's sequence does, on a stepped clock.
TEST_F(SeqWorldTest, TheEditorLogsNoMissingItemOrObject) {
  Spawn("SpawnEmpty", 0, 0, 0);  // exists, its object does not
  // The sound file exists, so PlaySample can only fail on the item it should play at.
  WriteSound("hum.wav", 100);
  struct Case {
    std::vector<std::string> line;
    const char* logged;
    bool inTheEditor;  // logged in the editor too
  };
  const Case cases[] = {
      {{"SetItemActive", "Fan"}, "Animation: SetItemActive Fan not found!", false},
      {{"SetItemInActive", "Fan"}, "Animation: SetItemInActive Fan not found!", false},
      {{"SetRotation", "Fan", "1", "2", "3"}, "Animation: SetRotation Fan not found!", false},
      {{"SetSpeedOnMoveItem", "Lift", "4"}, "Trigger: SetSpeedOnMoveItem Lift not found or Target is NOT a MOVEITEM!",
       false},
      {{"SetHoldToActivateTimer", "Hold1", "9"}, "SetHoldToActivateTimer: SetHoldToActivateTimer Hold1 not found!",
       false},
      {{"SetBotDamage", "SpawnEmpty"}, "SetBotDamage SpawnEmpty not found", false},
      {{"OnHealth", "50", "SpawnEmpty", "Anim_Test"}, "OnHealth Bot not found SpawnEmpty ! ", false},
      {{"ChangeTarget", "SpawnEmpty", "Player"}, "ChangeTarget SpawnEmpty not found", false},
      {{"PlaySample", "hum.wav", "Fan"}, "PlaySample Fan not found!", false},
      {{"SetBotDamage", "SpawnNone"}, "SetBotDamage SpawnNone not found", true},
      {{"OnHealth", "50", "SpawnNone", "Anim_Test"}, "OnHealth Bot not found SpawnNone ! ", true},
      {{"ChangeTarget", "SpawnNone", "Player"}, "ChangeTarget SpawnNone not found", true},
      {{"Kill", "Nobody"}, "Kill Nobody NOT FOUND! or not a Trigger!", true},
  };
  const uint32_t oldGameMode = g_GameMode;
  for (const vmtest::LoadedLevelCase& level : vmtest::kLoadedLevelCases) {
    SCOPED_TRACE(level.what);
    const vmtest::LevelBuiltForPlayScope built(level.builtForPlay);
    g_GameMode = level.gameMode;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.line[0] + " " + c.line[1]);
      g_AnimScriptCount = 0;
      LogCloseFile();
      std::remove((m_Dir / "Vellmoor Logfile.txt").c_str());
      // The line under test sits between a wait and a subtitle. The wait makes it run in a later
      // call than the first, and the subtitle gives the sequence a line to go on to, so that
      // currentLine can show that the tested line was passed.
      AnimScriptRecord* s = Seq({{"WaitUntil", "100"}, c.line, {"Subtitle", "after"}});
      s->running = 0;
      Call(s);
      ASSERT_EQ(s->currentLine, 0) << "waits for its mark";
      Advance(150);
      Call(s);
      EXPECT_EQ(s->currentLine, 1) << "the wait yields";
      Advance(20);
      Call(s);
      EXPECT_GE(s->currentLine, 2) << "the line ran";
      const std::string log = Log();
      // The condition groups as (builtForPlay or inTheEditor) ? 1 : 0. The game mode has no part
      // in it, which is the point of running each line under both modes.
      EXPECT_EQ(Count(log, c.logged), level.builtForPlay || c.inTheEditor ? 1 : 0) << log;
    }
  }
  g_GameMode = oldGameMode;
}

TEST_F(SeqWorldTest, HostileParametersNeitherCrashNorHang) {
  LoadAnim();
  const std::string long63(63, 'x');
  const char* commands[] = {"SpawnPlayer", "SetTarget", "SetHoldToActivateTimer", "SetItemActive", "SetRotation",
                            "SetItemInActive", "SetSpeedOnMoveItem", "NoCMQuit", "Objective", "PlayAnim",
                            "PlayMusic", "ChangeWaterHeight", "ReplaceDyn", "ReplaceBot", "Activate", "DeActivate",
                            "Kill", "ReplaceCam", "BotUseFullNullTransform", "RemoveObject", "SetBotDamage",
                            "PlayPsys", "PlayBotAnim", "NoBotDamage", "Credits", "OnHealth", "BotBehaviour",
                            "BotGo", "ChangeTarget", "SpawnBotGo"};
  // Four kinds of parameter: empty, as long as the field allows, a word that number parsing may
  // read as not-a-number, and a number too large for 32 bits.
  for (const std::string& param : {std::string(), long63, std::string("nan"), std::string("-99999999999")}) {
    for (const char* command : commands) {
      SCOPED_TRACE(std::string(command) + " " + param);
      g_AnimScriptCount = 0;
      AnimScriptRecord* s = Sequence("Anim_Hostile");
      s->animSlot = kAnimSlot;
      strcpy(s->lines[0].command, command);
      for (int p = 0; p < kScriptParams; ++p) {
        // For the long parameter the whole field stays filled, with no ending 0, so a command has
        // to stop reading at the field's size. For the short ones strcpy sets an end, but the
        // bytes behind it are still x.
        memset(s->lines[0].params[p], param.empty() ? 0 : 'x', kScriptParamSize);  // not terminated
        if (!param.empty() && param != long63) strcpy(s->lines[0].params[p], param.c_str());
      }
      // There is nothing to check after the calls: the test passes when they return. The second
      // call also covers commands that wait on their line or that meet what the first call left
      // behind.
      Call(s);
      Call(s);
    }
  }
  g_OutroPending = 0;
}

}  // namespace
