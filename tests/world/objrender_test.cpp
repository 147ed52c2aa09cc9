// The object passes on objects placed here, in one room seen whole from the eye at the
// origin (looking along +z), counting what reaches the prop animation and the object-type
// drawing.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "anim/anim.h"
#include "items/itemclasses.h"
#include "items/items.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "platform/sound/sound.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "shell/window.h"
#include "support/testsupport.h"
#include "ui/ui.h"
#include "world/objrender.h"
#include "world/portals.h"
#include "world/world.h"

namespace {

Point3 s_Points[2] = {{0, 0, 0}, kEndPoint};

class ObjectPassTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_SavedScreen = g_ScreenGeometry;
    ScreenGeometry& g = g_ScreenGeometry;
    g.screenWidthF = 640, g.screenHeightF = 480, g.centerX = 320, g.centerY = 240;
    g.viewWidth = 640, g.viewHeight = 480, g.halfViewHeight = 240, g.viewLeft = 0, g.viewRight = 640;
    m_SavedViewer = g_Viewer;
    g_Viewer.m_Position[0] = g_Viewer.m_Position[1] = g_Viewer.m_Position[2] = 0.0f;
    g_Viewer.m_ViewAngles[1] = g_Viewer.m_ViewAngles[0] = 0.0f;
    g_Viewer.m_CutsceneMode = 1;
    g_Viewer.m_ShakeIntensity = 0.0f;
    g_Viewer.m_BreathOffset = 0.0f;
    // Room 0: level box x, y -10..10, z 5..15, seen through the whole screen.
    RoomRecord& room = g_Rooms[0];
    room.points = s_Points;
    room.Box[0] = 10, room.Box[1] = -10, room.Box[2] = 10, room.Box[3] = -10, room.Box[4] = 15, room.Box[5] = 5;
    room.PortalRectCount = 1;
    room.PortalRectMin[0] = 0, room.PortalRectMin[1] = 0;
    room.PortalRectMax[0] = 640, room.PortalRectMax[1] = 480;
    g_VisibleRooms[0] = &room;
    g_VisibleRooms[1] = nullptr;
    g_ObjManager.RemoveObject(-1, 0);
    std::memset(&g_PropTypes[3], 0, sizeof g_PropTypes[3]);
    g_PropTypes[3].RenderStageAlpha = 1;
    GameTimeMs();
    g_Paused = 1;  // the clock stands still
  }
  void TearDown() override {
    g_Paused = 0;
    g_ObjManager.RemoveObject(-1, 0);
    g_Rooms[0].points = nullptr;
    g_VisibleRooms[0] = nullptr;
    g_PropTypes[3].RenderStageAlpha = 0;
    g_ScreenGeometry = m_SavedScreen;
    g_Viewer = m_SavedViewer;
  }
  // An object at world (x, y, z) (level point (-x, -y, -z)), box -1..1.
  static ObjectRecord* Place(int type, float x, float y, float z) {
    const int slot = g_ObjManager.AddObject(0, type, x, y, z, -1, 0);
    EXPECT_GE(slot, 0);
    ObjectRecord* o = g_ObjManager.Record(slot);
    ActorRecord* a = o->view;
    a->m_Position[0] = x, a->m_Position[1] = y, a->m_Position[2] = z;
    a->m_BodyAngles[0] = a->m_BodyAngles[1] = a->m_BodyAngles[2] = 0.0f;
    a->m_ShakeIntensity = 0.0f, a->m_BreathOffset = 0.0f;
    for (int i = 0; i < 3; ++i) o->boxMin[i] = -1.0f, o->boxMax[i] = 1.0f;
    o->lastAnimTick = o->m_GlowTick = (int32_t)GameTimeMs();
    return o;
  }
  struct Counts {
    int animated0, extras0, animated1, extras1;
  };
  static Counts RunPasses() {
    Counts c{};
    ObjectRender(0);
    c.animated0 = g_ObjectsAnimatedThisPass, c.extras0 = g_ObjectsExtrasThisPass;
    EXPECT_EQ(g_RenderPassMode, 0);
    ObjectRender(1);
    c.animated1 = g_ObjectsAnimatedThisPass, c.extras1 = g_ObjectsExtrasThisPass;
    return c;
  }

  ScreenGeometry m_SavedScreen;
  ActorRecord m_SavedViewer;
};

TEST_F(ObjectPassTest, PassesByStage) {
  struct Case {
    const char* name;
    int type;
    int propIndex;
    int hasBody;
    float z;  // world z; -10 lies in the visible room, +50 in none
    Counts expected;
  };
  const Case cases[] = {
      {"opaque prop in pass 0", 120, 0, 0, -10, {1, 0, 0, 0}},
      {"alpha-stage prop in pass 1 only", 120, 3, 0, -10, {0, 0, 1, 0}},
      {"object type below 97 always in pass 0", 20, 3, 0, -10, {0, 1, 0, 0}},
      {"object type with a body goes to the prop animation", 20, 0, 1, -10, {1, 0, 0, 0}},
      {"prop outside every visible room is not advanced", 120, 0, 0, 50, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_ObjManager.RemoveObject(-1, 0);
    ObjectRecord* o = Place(c.type, 0, 0, c.z);
    o->propIndex = c.propIndex;
    o->HasBody = (int16_t)c.hasBody;
    const Counts got = RunPasses();
    EXPECT_EQ(got.animated0, c.expected.animated0);
    EXPECT_EQ(got.extras0, c.expected.extras0);
    EXPECT_EQ(got.animated1, c.expected.animated1);
    EXPECT_EQ(got.extras1, c.expected.extras1);
  }
}

TEST_F(ObjectPassTest, AnItemThatIsNotPresentIsDrawnOnlyWithABody) {
  // A collected key card answers IsPresent with false: the pass skips its object unless the
  // object has a body; an item that is present, and the base item, are drawn.
  struct Case {
    const char* what;
    bool keyCard;
    int collected, hasBody;
    int animated;
  };
  const Case cases[] = {
      {"a key card lying there", true, 0, 0, 1},
      {"a collected key card", true, 1, 0, 0},
      {"a collected key card with a body", true, 1, 1, 1},
      {"an item of the base class", false, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_ObjManager.RemoveObject(-1, 0);
    ObjectRecord* o = Place(120, 0, 0, -10);
    cItemKeyCard card;
    cItem_class plain;
    cItem_class* item = c.keyCard ? static_cast<cItem_class*>(&card) : &plain;
    item->m_Active = static_cast<uint8_t>(c.collected);
    o->item = item;
    o->HasBody = static_cast<int16_t>(c.hasBody);
    const Counts got = RunPasses();
    o->item = nullptr;
    o->HasBody = 0;
    EXPECT_EQ(got.animated0, c.animated);
  }
}

TEST_F(ObjectPassTest, HiddenObjectsAreNeitherAnimatedNorDrawn) {
  ObjectRecord* o = Place(120, 0, 0, -10);
  o->Hidden = 1;
  EXPECT_EQ(RunPasses().animated0, 0);
}

TEST_F(ObjectPassTest, ObjectBoundsAgainstRoomsAndRectangles) {
  ObjectRecord* o = Place(120, 0, 0, -10);
  EXPECT_TRUE(g_ObjManager.UpdateObjectBounds(1, o));
  // The only rectangle lies in the screen's left corner: the object in the centre misses it.
  g_Rooms[0].PortalRectMax[0] = 100, g_Rooms[0].PortalRectMax[1] = 100;
  EXPECT_FALSE(g_ObjManager.UpdateObjectBounds(1, o));
  EXPECT_TRUE(g_ObjManager.UpdateObjectBounds(0, o));
  o->view->m_Position[2] = 50.0f;
  EXPECT_FALSE(g_ObjManager.UpdateObjectBounds(0, o));
}

TEST_F(ObjectPassTest, CharactersHaveTheFixedBox) {
  ObjectRecord* o = Place(20, 0, 0, -10);
  o->IsCharacter = 1;
  for (int i = 0; i < 3; ++i) o->boxMin[i] = -30.0f, o->boxMax[i] = 30.0f;
  g_ObjManager.UpdateObjectBounds(0, o);
  EXPECT_FLOAT_EQ(o->boxMin[0], -2.0f);
  EXPECT_FLOAT_EQ(o->boxMin[1], -4.0f);
  EXPECT_FLOAT_EQ(o->boxMin[2], -2.0f);
  EXPECT_FLOAT_EQ(o->boxMax[0], 2.0f);
  EXPECT_FLOAT_EQ(o->boxMax[1], 6.0f);
  EXPECT_FLOAT_EQ(o->boxMax[2], 2.0f);
  // A character 12 units beside the room's edge is out with its own extents of 2 + 0.8.
  o->view->m_Position[0] = -12.9f;
  EXPECT_FALSE(g_ObjManager.UpdateObjectBounds(0, o));
  o->view->m_Position[0] = -12.7f;
  EXPECT_TRUE(g_ObjManager.UpdateObjectBounds(0, o));
}

TEST_F(ObjectPassTest, GlowFadesInAThirdOfASecond) {
  ObjectRecord* o = Place(120, 0, 0, -10);
  const int32_t now = (int32_t)GameTimeMs();
  o->glowSwitch = 1.0f;
  o->m_GlowTick = now - 1000;
  RunPasses();
  EXPECT_FLOAT_EQ(o->glowLevel, 1.0f);
  o->glowSwitch = 0.0f;
  o->m_GlowTick = now - 300;
  ObjectRender(0);
  EXPECT_NEAR(o->glowLevel, 0.1f, 1e-4);
  EXPECT_GE(o->glowIntensity, 0.0f);
  o->glowLevel = 1.0f;
  o->m_GlowTick = now - 334;
  ObjectRender(0);
  EXPECT_FLOAT_EQ(o->glowLevel, 0.0f);
  EXPECT_FLOAT_EQ(o->glowIntensity, 0.0f);
}

TEST_F(ObjectPassTest, LoopingSoundsFollowTheirObjectsFromEveryInstance) {
  // Instance 0 is a sound like any other; -1 is none. A loop that ended (the sound manager
  // wrote -1 into the object's end mark) is no longer the object's: its number may already
  // be another sound's, which the object must not move.
  SndHoldDevice(true);
  auto sound = std::make_unique<cSoundManager>();
  cSoundManager* old = g_SoundManager;
  g_SoundManager = sound.get();
  ObjectRecord* first = Place(120, 10, 0, -10);
  ObjectRecord* second = Place(120, 11, 0, -10);
  ObjectRecord* silent = Place(120, 12, 0, -10);
  first->soundInstance = 0;
  second->soundInstance = 1;
  silent->soundInstance = -1;
  RunPasses();
  EXPECT_FLOAT_EQ(sound->instances[0].x, -10.0f) << "instance 0 follows its object";
  EXPECT_FLOAT_EQ(sound->instances[1].x, -11.0f);
  EXPECT_FLOAT_EQ(sound->instances[0].z, 10.0f);
  second->soundEnded = -1;
  sound->instances[1].x = 5.0f;
  RunPasses();
  EXPECT_FLOAT_EQ(sound->instances[1].x, 5.0f) << "an ended loop's number is left alone";
  EXPECT_EQ(second->soundInstance, -1);
  g_SoundManager = old;
  sound.reset();
  SndHoldDevice(false);
}

TEST_F(ObjectPassTest, AScriptAnimationWithoutTheItemLeavesTheObjectWhereItIs) {
  // A slot whose scene lacks the item, and a slot outside the table: the object keeps its
  // place and heading, and one line names it however many frames pass.
  vmtest::TempDir home;
  const std::string oldUserDir = UserDir;
  const uint32_t oldMakeLog = g_MakeLogFile;
  UserDir = home.path();
  g_MakeLogFile = 1;
  LogCloseFile();
  struct Case {
    const char* what;
    int slot;
    int runningAfter;
  };
  const Case cases[] = {{"scene without the item", 7, 1}, {"slot 150", 150, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_ObjManager.RemoveObject(-1, 0);
    ObjectRecord* o = Place(120, 10, 2, 30);
    o->view->m_BodyAngles[1] = 45.0f;
    std::memcpy(o->scriptAnimState, "NoSuchNull", 11);
    o->scriptAnimSlot = c.slot;
    o->scriptAnimRunning = 1;
    for (int frame = 0; frame < 3; ++frame) RunPasses();
    EXPECT_FLOAT_EQ(o->view->m_Position[0], 10.0f);
    EXPECT_FLOAT_EQ(o->view->m_Position[1], 2.0f);
    EXPECT_FLOAT_EQ(o->view->m_Position[2], 30.0f);
    EXPECT_FLOAT_EQ(o->view->m_BodyAngles[1], 45.0f);
    EXPECT_EQ(o->scriptAnimRunning, c.runningAfter);
  }
  const std::string log = vmtest::ReadFile(LogFilePath());
  size_t lines = 0;
  for (size_t at = log.find("NoSuchNull"); at != std::string::npos; at = log.find("NoSuchNull", at + 1)) ++lines;
  EXPECT_EQ(lines, 2u) << log;
  LogCloseFile();
  g_MakeLogFile = oldMakeLog;
  UserDir = oldUserDir;
}

}  // namespace

namespace {

// The box corners are a counted list: a corner on (-1, -1, -1) is tested as any other, in
// front of the eye or behind it.
TEST_F(ObjectPassTest, ABoxCornerOnTheEndMarkCountsAsACorner) {
  g_Rooms[0].Box[4] = 15, g_Rooms[0].Box[5] = -15;  // the room reaches behind the eye
  // At (0, 0, 0) the first corner is (-1, -1, -1); 10 units in front of it the eye sees only
  // the box's back.
  ObjectRecord* behind = Place(120, 0, 0, 0);
  g_Viewer.m_Position[2] = -10.0f;
  EXPECT_FALSE(g_ObjManager.UpdateObjectBounds(1, behind));
  g_Viewer.m_Position[2] = 3.0f;  // the box in front: seen
  EXPECT_TRUE(g_ObjManager.UpdateObjectBounds(1, behind));
  g_ObjManager.RemoveObject(-1, 0);
  // At (2, 0, 0) the second corner is (-1, -1, -1); with the eye half a unit into the box the
  // near corners lie behind it and the far ones ahead: seen, drawn and animated.
  ObjectRecord* across = Place(120, 2, 0, 0);
  g_Viewer.m_Position[2] = 0.5f;
  EXPECT_TRUE(g_ObjManager.UpdateObjectBounds(1, across));
  g_Viewer.m_Position[2] = -2.5f;  // wholly behind: out of view
  EXPECT_FALSE(g_ObjManager.UpdateObjectBounds(1, across));
}

}  // namespace
