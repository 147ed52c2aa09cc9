// The portal walk, the box pass, the room lookups, the light selection and the effects'
// point-list tests, on small rooms built here. The eye sits at the origin looking along +z
// (no eye height: cut-scene flag set) on a 640 x 480 screen.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "player/player.h"
#include "shell/settings.h"
#include "shell/window.h"
#include "world/geometry.h"
#include "world/portals.h"
#include "world/world.h"

namespace {

Point3 g_DummyPoints[2] = {{0, 0, 0}, kEndPoint};

class RoomsTest : public ::testing::Test {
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
    g_Viewer.m_RoomIndex = 0;
    ClearRooms();
    g_EditPortalFlag = g_EditVisibleListMode = 0;
    g_ShowPortals = 0;
  }
  void TearDown() override {
    ClearRooms();
    g_ScreenGeometry = m_SavedScreen;
    g_Viewer = m_SavedViewer;
    g_EditPortalFlag = 0;
  }
  static void ClearRooms() {
    for (int r = 0; r <= kMaxRooms - 1; ++r) {
      RoomRecord& room = g_Rooms[r];
      room.points = nullptr;
      room.visibleRooms[0] = -1;
      room.VisibleThisFrame = 0;
      room.PortalRectCount = 0;
      room.Sunroom = 0;
    }
    g_VisibleRooms[0] = nullptr;
  }
  // Rooms 0..count-1 exist, each with the box given or a unit box far away.
  static void MakeRooms(int count) {
    for (int r = 0; r < count; ++r) {
      g_Rooms[r].points = g_DummyPoints;
      g_Rooms[r].visibleRooms[0] = -1;
      SetBox(r, 1000 + r, 1001 + r, 1000, 1001, 1000, 1001);
    }
  }
  static void SetBox(int r, float x0, float x1, float y0, float y1, float z0, float z1) {
    float* b = g_Rooms[r].Box;
    b[0] = x1, b[1] = x0, b[2] = y1, b[3] = y0, b[4] = z1, b[5] = z0;
  }
  // An exit of room from into room to: the rectangle x0..x1, y0..y1 at depth z (eye space).
  static void AddExit(int from, int to, float x0, float x1, float y0, float y1, float z) {
    RoomRecord& room = g_Rooms[from];
    int k = 0;
    while (room.visibleRooms[k] != -1) ++k;
    room.visibleRooms[k] = to;
    room.visibleRooms[k + 1] = -1;
    // The walk takes each corner as (x, -y, z).
    const float c[12] = {x0, -y0, z, x1, -y0, z, x1, -y1, z, x0, -y1, z};
    std::memcpy(&room.ExitCorners[k * 12], c, sizeof c);
  }
  static void AddExitCorners(int from, int to, const float c[12]) {
    RoomRecord& room = g_Rooms[from];
    int k = 0;
    while (room.visibleRooms[k] != -1) ++k;
    room.visibleRooms[k] = to;
    room.visibleRooms[k + 1] = -1;
    std::memcpy(&room.ExitCorners[k * 12], c, 12 * sizeof(float));
  }
  static std::vector<int> Listed() {
    std::vector<int> out;
    for (int i = 0; g_VisibleRooms[i]; ++i) out.push_back((int)(g_VisibleRooms[i] - g_Rooms));
    return out;
  }

  ScreenGeometry m_SavedScreen;
  ActorRecord m_SavedViewer;
};

// ---- The portal walk ----

TEST_F(RoomsTest, PortalWalkCases) {
  struct Case {
    const char* name;
    void (*build)();
    std::vector<int> listed;
  };
  const Case cases[] = {
      {"chain of nine rooms reaches eight",
       [] {
         MakeRooms(9);
         for (int r = 0; r < 8; ++r) AddExit(r, r + 1, -5, 5, -5, 5, 10.0f * (r + 1));
       },
       {0, 1, 2, 3, 4, 5, 6, 7}},
      {"room seen through two exits is listed once",
       [] {
         MakeRooms(2);
         AddExit(0, 1, -8, -2, -2, 2, 10);
         AddExit(0, 1, 2, 8, -2, 2, 10);
       },
       {0, 1}},
      {"exit behind the eye is rejected",
       [] {
         MakeRooms(3);
         AddExit(0, 1, -5, 5, -5, 5, -10);
         AddExit(0, 2, -5, 5, -5, 5, 10);
       },
       {0, 2}},
      {"exit off the screen to the right is rejected",
       [] {
         MakeRooms(2);
         AddExit(0, 1, 100, 110, -5, 5, 10);
       },
       {0}},
      {"exit naming no room is skipped",
       [] {
         MakeRooms(2);
         AddExit(0, 250, -5, 5, -5, 5, 10);
         AddExit(0, -7, -5, 5, -5, 5, 10);
         AddExit(0, 1, -5, 5, -5, 5, 10);
       },
       {0, 1}},
      {"never back into the start room",
       [] {
         MakeRooms(2);
         AddExit(0, 1, -5, 5, -5, 5, 10);
         AddExit(1, 0, -5, 5, -5, 5, 20);
       },
       {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearRooms();
    c.build();
    BuildVisibleRoomsByPortals();
    EXPECT_EQ(Listed(), c.listed);
    EXPECT_EQ(g_VisibleRoomCount, (int)c.listed.size());
  }
}

// Rooms whose exits all lead into each other, every exit before the eye: every room is
// listed, each with a window, and the walk enters each room a bounded number of times (a
// chain that cannot widen the window a room was already walked with, at no greater depth,
// ends there) instead of once per chain of rooms.
TEST_F(RoomsTest, RoomsThatAllSeeEachOtherAreWalkedAFewTimesEach) {
  for (int n = 5; n <= 9; ++n) {
    SCOPED_TRACE(n);
    ClearRooms();
    MakeRooms(n);
    for (int r = 0; r < n; ++r)
      for (int t = 0; t < n; ++t)
        if (t != r) AddExit(r, t, -5.0f + 0.25f * t, 5.0f - 0.25f * r, -4, 4, 10.0f + t);
    BuildVisibleRoomsByPortals();
    EXPECT_EQ((int)Listed().size(), n);
    for (int r = 0; r < n; ++r) EXPECT_GE(g_Rooms[r].PortalRectCount, 1) << r;
    EXPECT_LE(g_PortalVisits, n * n * 4);
  }
  // A shorter chain reaching a room after a longer one has gone past it walks it again: the
  // depth limit counts from the nearer visit. Rooms 0 -> 1 -> ... -> 7 -> 8 and 0 -> 8 -> 9:
  // room 9 lies nine steps down the first chain but two down the second.
  ClearRooms();
  MakeRooms(10);
  for (int r = 0; r < 8; ++r) AddExit(r, r + 1, -5, 5, -5, 5, 10.0f * (r + 1));
  AddExit(0, 8, -5, 5, -5, 5, 90);
  AddExit(8, 9, -5, 5, -5, 5, 100);
  BuildVisibleRoomsByPortals();
  EXPECT_EQ((int)Listed().size(), 10);
}

TEST_F(RoomsTest, TheVisibilityStepClearsTheFrameWordsAndTheSearchLeavesItsPassNumber) {
  MakeRooms(2);
  SetBox(1, -5, 5, -5, 5, -5, 5);  // holds the eye at the origin
  g_Viewer.m_VisibilityWords[0] = 7;
  g_Viewer.m_VisibilityWords[1] = -3;
  g_Viewer.m_RoomSearchPass = -1;
  g_Viewer.m_RoomIndex = 0;
  const int oldMode = g_VisibleRoomsGameMode;
  g_VisibleRoomsGameMode = 1;
  BuildVisibleRoomAndDoCollision(&g_Viewer);
  g_VisibleRoomsGameMode = oldMode;
  EXPECT_EQ(g_Viewer.m_VisibilityWords[0], 0);
  EXPECT_EQ(g_Viewer.m_VisibilityWords[1], 0);
  EXPECT_EQ(g_Viewer.m_RoomSearchPass, 1) << "the second of the two passes ran last";
  EXPECT_EQ(g_Viewer.m_RoomIndex, 1);
}

TEST_F(RoomsTest, TwoExitsGiveTwoRectanglesNarrowedByTheExits) {
  MakeRooms(2);
  AddExit(0, 1, -8, -2, -2, 2, 10);
  AddExit(0, 1, 2, 8, -2, 2, 10);
  BuildVisibleRoomsByPortals();
  const RoomRecord& r1 = g_Rooms[1];
  ASSERT_EQ(r1.PortalRectCount, 2);
  // x = 320 + 48 x, clamped to the screen: -64..224 and 416..704 become 0..224, 416..640.
  EXPECT_FLOAT_EQ(r1.PortalRectMin[0], 0.0f);
  EXPECT_NEAR(r1.PortalRectMax[0], 224, 1e-3);
  EXPECT_NEAR(r1.PortalRectMin[3], 416, 1e-3);
  EXPECT_FLOAT_EQ(r1.PortalRectMax[3], 640.0f);
  EXPECT_NEAR(r1.PortalRectMin[1], 240 - 96, 1e-3);
  EXPECT_NEAR(r1.PortalRectMax[4], 240 + 96, 1e-3);
  // Room 0 holds the whole screen once.
  ASSERT_EQ(g_Rooms[0].PortalRectCount, 1);
  EXPECT_EQ(g_Rooms[0].PortalState[0], 1);
  EXPECT_EQ(g_Rooms[0].PortalState[1], 1);
}

TEST_F(RoomsTest, ExitRectanglesAreClampedToTheScreen) {
  MakeRooms(2);
  AddExit(0, 1, -100, 2, -2, 2, 10);  // runs far off the left edge
  BuildVisibleRoomsByPortals();
  ASSERT_EQ(g_Rooms[1].PortalRectCount, 1);
  EXPECT_FLOAT_EQ(g_Rooms[1].PortalRectMin[0], 0.0f);
  EXPECT_NEAR(g_Rooms[1].PortalRectMax[0], 320 + 96, 1e-3);
  EXPECT_NEAR(g_Rooms[1].PortalRectMin[1], 240 - 96, 1e-3);
  EXPECT_NEAR(g_Rooms[1].PortalRectMax[1], 240 + 96, 1e-3);
}

TEST_F(RoomsTest, ExitCrossingTheEyePlaneGainsTheCrossingPoints) {
  MakeRooms(2);
  // Two corners behind the eye at x = 0 (screen x 320 whatever the depth), two in front at
  // x = 1, z = 5 (screen x 416). The crossing points (x 0.5, z 0) project far to the right,
  // so the rectangle reaches the right edge; from the corners alone it would end at 416.
  const float c[12] = {0, 1, -5, 0, -1, -5, 1, -1, 5, 1, 1, 5};
  AddExitCorners(0, 1, c);
  BuildVisibleRoomsByPortals();
  EXPECT_EQ(g_Rooms[0].PortalState[0], 1);
  EXPECT_EQ(Listed(), (std::vector<int>{0, 1}));
  ASSERT_EQ(g_Rooms[1].PortalRectCount, 1);
  EXPECT_FLOAT_EQ(g_Rooms[1].PortalRectMin[0], 320.0f);
  EXPECT_FLOAT_EQ(g_Rooms[1].PortalRectMax[0], 640.0f);
  // A plane behind the eye entirely is not helped by anything.
  ClearRooms();
  MakeRooms(2);
  const float behind[12] = {-5, 1, -5, 5, 1, -5, 5, -1, -6, -5, -1, -6};
  AddExitCorners(0, 1, behind);
  BuildVisibleRoomsByPortals();
  EXPECT_EQ(g_Rooms[0].PortalState[0], 2);
}

TEST_F(RoomsTest, EleventhRectangleWidensTheTenth) {
  MakeRooms(2);
  for (int i = 0; i < 11; ++i) AddExit(0, 1, -5.5f + i, -5.0f + i, -1, 1, 10);
  BuildVisibleRoomsByPortals();
  const RoomRecord& r1 = g_Rooms[1];
  ASSERT_EQ(r1.PortalRectCount, 10);
  // Tenth exit: x 3.5..4.0, eleventh: 4.5..5.0 -> 320 + 48 x: 488..512 and 536..560.
  EXPECT_NEAR(r1.PortalRectMin[27], 488, 1e-3);
  EXPECT_NEAR(r1.PortalRectMax[27], 560, 1e-3);
  EXPECT_NEAR(r1.PortalRectMin[24], 440, 1e-3);  // the ninth stays as it was
  EXPECT_NEAR(r1.PortalRectMax[24], 464, 1e-3);
}

// ---- The box pass ----

TEST_F(RoomsTest, BoxPassListsThePlayersRoomLastAndHonoursTheNearView) {
  MakeRooms(4);
  SetBox(0, -1, 1, -1, 1, -1, 1);     // the player's room, around the eye
  SetBox(1, -5, 5, -5, 5, 10, 20);    // ahead, near
  SetBox(2, -5, 5, -5, 5, 40, 50);    // ahead, beyond 30
  SetBox(3, -5, 5, -5, 5, -50, -40);  // behind
  g_Viewer.m_RoomIndex = 0;
  BuildVisibleRoomsByBoxes();
  EXPECT_EQ(Listed(), (std::vector<int>{1, 2, 0}));
  EXPECT_FLOAT_EQ(g_ScreenGeometry.roomDepthConstant, 400.0f);
  EXPECT_FLOAT_EQ(g_Rooms[2].NearDistance, 20.0f);  // clamp(40 - 20, 0.5, 20)
  EXPECT_FLOAT_EQ(g_Rooms[1].NearDistance, 0.5f);
  g_EditPortalFlag = 1;
  BuildVisibleRoomsByBoxes();
  EXPECT_EQ(Listed(), (std::vector<int>{1, 0}));
  EXPECT_FLOAT_EQ(g_ScreenGeometry.roomDepthConstant, 30.0f);
}

TEST_F(RoomsTest, PlayersRoomFirstInPortalModeLastInBoxMode) {
  MakeRooms(2);
  SetBox(0, -1, 1, -1, 1, -1, 1);
  SetBox(1, -5, 5, -5, 5, 10, 20);
  AddExit(0, 1, -5, 5, -5, 5, 10);
  ActorRecord eye = g_Viewer;
  g_VisibleRoomsGameMode = 1;
  BuildVisibleRoomAndDoCollision(&eye);
  EXPECT_EQ(Listed(), (std::vector<int>{0, 1}));
  g_VisibleRoomsGameMode = 0;
  BuildVisibleRoomAndDoCollision(&eye);
  EXPECT_EQ(Listed(), (std::vector<int>{1, 0}));
}

// ---- Lookups ----

TEST_F(RoomsTest, RoomLookups) {
  MakeRooms(3);
  SetBox(0, -10, 10, -10, 10, -10, 10);
  SetBox(1, 0, 5, -10, 10, 0, 5);   // inside room 0, later in the table
  SetBox(2, 50, 60, -10, 10, 50, 60);
  // FindViewerRoom: the last room holding (-x, -y, -z) wins; y widened by 0.0024.
  ActorRecord a = g_Viewer;
  a.m_Position[0] = -2, a.m_Position[1] = 0, a.m_Position[2] = -2;
  FindViewerRoom(&a, 1);
  EXPECT_EQ(a.m_RoomIndex, 1);
  a.m_Position[0] = 5, a.m_Position[2] = 5;
  FindViewerRoom(&a, 1);
  EXPECT_EQ(a.m_RoomIndex, 0);
  a.m_Position[0] = -55, a.m_Position[1] = -10.002f, a.m_Position[2] = -55;  // 0.002 above the top of room 2
  FindViewerRoom(&a, 1);
  EXPECT_EQ(a.m_RoomIndex, 2);
  a.m_Position[0] = -200;  // in no room: the index stays
  FindViewerRoom(&a, 1);
  EXPECT_EQ(a.m_RoomIndex, 2);
  a.m_Position[0] = -55, a.m_Position[1] = -10.003f;
  FindViewerRoom(&a, 1);
  EXPECT_EQ(a.m_RoomIndex, 2);
  a.m_RoomIndex = 7;
  FindViewerRoom(&a, 1);
  EXPECT_EQ(a.m_RoomIndex, 7);

  // FindRoomAt: room index, level coordinates as given, y widened by 0.8.
  EXPECT_EQ(FindRoomAt(55, 10.7f, 55, 0, 0, 0), 2);
  EXPECT_EQ(FindRoomAt(55, 10.9f, 55, 0, 0, 0), -1);
  EXPECT_EQ(FindRoomAt(61, 0, 55, 1.5f, 0, 0), 2);
  // FindRoomBoundsAt: a position in g_VisibleRooms, the point negated, widened by 0.8 + e.
  g_VisibleRooms[0] = &g_Rooms[2];
  g_VisibleRooms[1] = &g_Rooms[0];
  g_VisibleRooms[2] = nullptr;
  EXPECT_EQ(FindRoomBoundsAt(0, 0, 0, 0, 0, 0), 1);
  EXPECT_EQ(FindRoomBoundsAt(-55, 0, -55, 0, 0, 0), 0);
  EXPECT_EQ(FindRoomBoundsAt(-60.7f, 0, -55, 0, 0, 0), 0);
  EXPECT_EQ(FindRoomBoundsAt(-61.5f, 0, -55, 0, 0, 0), -1);
  EXPECT_EQ(FindRoomBoundsAt(-61.5f, 0, -55, 1.0f, 0, 0), 0);
}

// ---- Light selection ----

LightRecord Light(float x, float y, float z, float radius, int type = 1) {
  LightRecord l{};
  l.x = x, l.y = y, l.z = z, l.radius = radius, l.type = type, l.state = 1;
  return l;
}

TEST_F(RoomsTest, LightsForARoom) {
  MakeRooms(1);
  SetBox(0, -10, 10, -10, 10, -10, 10);
  LightRecord list[kLightListEntries + 1];
  for (LightRecord& l : list) l = Light(0, 0, 0, 0);
  list[0].radius = -1.0f;
  const LightRecord inside = Light(1, 2, 3, 5), outside = Light(11, 0, 0, 50), sun = Light(0, 0, 0, 99, kSunLightType);
  EXPECT_EQ(AddLightToRoom(&g_Rooms[0], &inside, list), 1);
  EXPECT_FLOAT_EQ(list[0].radius, 5.0f);
  EXPECT_FLOAT_EQ(list[1].radius, -1.0f);
  EXPECT_EQ(AddLightToRoom(&g_Rooms[0], &outside, list), 0);  // the radius does not count
  EXPECT_EQ(AddLightToRoom(&g_Rooms[0], &sun, list), 0);      // not a sunroom
  EXPECT_FLOAT_EQ(list[1].radius, -1.0f);
  g_Rooms[0].Sunroom = 1;
  EXPECT_EQ(AddLightToRoom(&g_Rooms[0], &sun, list), 2);
  EXPECT_EQ(list[0].type, kSunLightType);
  EXPECT_FLOAT_EQ(list[1].radius, 5.0f);
  EXPECT_FLOAT_EQ(list[2].radius, -1.0f);
}

TEST_F(RoomsTest, FullLightListRefusesTheLight) {
  MakeRooms(1);
  SetBox(0, -10, 10, -10, 10, -10, 10);
  g_Rooms[0].Sunroom = 1;
  LightRecord list[kLightListEntries + 2];
  for (LightRecord& l : list) l = Light(0, 0, 0, 1);
  list[kLightListEntries + 1].radius = 12345.0f;  // beyond the list: must stay untouched
  list[kLightListEntries].radius = 777.0f;
  const LightRecord inside = Light(1, 2, 3, 5), sun = Light(0, 0, 0, 99, kSunLightType);
  EXPECT_EQ(AddLightToRoom(&g_Rooms[0], &inside, list), 0);
  EXPECT_EQ(AddLightToRoom(&g_Rooms[0], &sun, list), 0);
  ActorRecord a = g_Viewer;
  a.m_RoomIndex = 0;
  a.m_Object = nullptr;
  EXPECT_EQ(AddLightToObject(&a, &inside, list), 0);
  EXPECT_FLOAT_EQ(list[kLightListEntries].radius, 777.0f);
  EXPECT_FLOAT_EQ(list[kLightListEntries + 1].radius, 12345.0f);
  // With the end on the fiftieth record the light goes there and the end behind it.
  list[kLightListEntries - 1].radius = -1.0f;
  EXPECT_EQ(AddLightToRoom(&g_Rooms[0], &inside, list), 1);
  EXPECT_FLOAT_EQ(list[kLightListEntries].radius, -1.0f);
  EXPECT_FLOAT_EQ(list[kLightListEntries + 1].radius, 12345.0f);
}

TEST_F(RoomsTest, SunInsertionMovesTenRecords) {
  MakeRooms(1);
  g_Rooms[0].Sunroom = 1;
  LightRecord list[kLightListEntries + 1];
  for (int i = 0; i <= kLightListEntries; ++i) list[i] = Light(0, 0, 0, (float)(i + 1));
  list[12].radius = -1.0f;
  const LightRecord sun = Light(0, 0, 0, 99, kSunLightType);
  EXPECT_EQ(AddLightToRoom(&g_Rooms[0], &sun, list), 2);
  EXPECT_FLOAT_EQ(list[0].radius, 99.0f);
  EXPECT_FLOAT_EQ(list[10].radius, 10.0f);  // the eleventh record is overwritten
  EXPECT_FLOAT_EQ(list[11].radius, 12.0f);
  EXPECT_FLOAT_EQ(list[12].radius, -1.0f);
}

TEST_F(RoomsTest, LightsForAnObject) {
  MakeRooms(1);
  ObjectRecord object;
  object.size[0] = 1.8f, object.size[1] = 4.5f, object.size[2] = 0.9f;  // e / 1.8 = 2.5
  ActorRecord a = g_Viewer;
  a.m_Object = &object;
  a.m_Position[0] = -10, a.m_Position[1] = 0, a.m_Position[2] = 0;  // level coordinates (10, 0, 0)
  a.m_RoomIndex = 0;
  LightRecord list[kLightListEntries + 1];
  list[0].radius = -1.0f;
  const LightRecord reaches = Light(17.5f, 0, 0, 5);   // distance 7.5 = 5 + 2.5
  const LightRecord misses = Light(17.6f, 0, 0, 5);
  EXPECT_EQ(AddLightToObject(&a, &reaches, list), 1);
  EXPECT_EQ(AddLightToObject(&a, &misses, list), 0);
  const LightRecord sun = Light(0, 0, 0, 1, kSunLightType);
  EXPECT_EQ(AddLightToObject(&a, &sun, list), 0);
  g_Rooms[0].Sunroom = 1;
  EXPECT_EQ(AddLightToObject(&a, &sun, list), 2);
  EXPECT_EQ(list[0].type, kSunLightType);
  EXPECT_FLOAT_EQ(list[1].radius, 5.0f);
}

// ---- Point lists ----

TEST_F(RoomsTest, ProjectPointListEdgeCases) {
  // One point (-1, 0, -1) is a point, not the end: behind the eye.
  Point3 one[] = {{-1, 0, -1}, kEndPoint, {5, 5, 5}};
  EXPECT_FALSE(ProjectPointList(one));
  EXPECT_TRUE(IsEndPoint(one[1]));
  Point3 empty[] = {kEndPoint};
  EXPECT_TRUE(ProjectPointList(empty));
  Point3 behind[] = {{0, 0, -1}, {1, 1, -5}, kEndPoint};
  EXPECT_FALSE(ProjectPointList(behind));
  // Left of the screen: x = 320 + 480 x / z < 0.01.
  Point3 left[] = {{-10, 0, 5}, {-8, 1, 6}, kEndPoint};
  EXPECT_FALSE(ProjectPointList(left));
  // Off the screen on two different edges: no single edge has all: true.
  Point3 split[] = {{-10, 0, 5}, {0, 10, 5}, kEndPoint};
  EXPECT_TRUE(ProjectPointList(split));
  // At z = 0 the point counts as in front.
  Point3 atEye[] = {{0, 0, 0}, kEndPoint};
  EXPECT_TRUE(ProjectPointList(atEye));
  // The list is left in eye space: moved by the view, the same list answers differently.
  g_Viewer.m_ViewAngles[1] = 180.0f;
  Point3 ahead[] = {{0, 0, -5}, kEndPoint};
  EXPECT_TRUE(ProjectPointList(ahead));
  EXPECT_NEAR(ahead[0].z, 5.0f, 1e-5);
  EXPECT_FALSE(ProjectPointList(ahead));
}

TEST_F(RoomsTest, IsPointListVisibleAgainstPortalRectangles) {
  MakeRooms(1);
  RoomRecord& room = g_Rooms[0];
  g_VisibleRooms[0] = &room;
  g_VisibleRooms[1] = nullptr;
  room.PortalRectCount = 0;
  Point3 centre[] = {{0, 0, 10}, kEndPoint};
  EXPECT_FALSE(IsPointListVisible(centre, 0));  // no rectangle
  // Three rectangles; the box around screen point (320, 240) overlaps only the second.
  const float mins[3][2] = {{0, 0}, {300, 200}, {500, 400}};
  const float maxs[3][2] = {{100, 100}, {400, 300}, {600, 450}};
  for (int i = 0; i < 3; ++i) {
    room.PortalRectMin[i * 3] = mins[i][0], room.PortalRectMin[i * 3 + 1] = mins[i][1];
    room.PortalRectMax[i * 3] = maxs[i][0], room.PortalRectMax[i * 3 + 1] = maxs[i][1];
  }
  room.PortalRectCount = 3;
  Point3 box[] = {{-0.1f, -0.1f, 10}, {0.1f, 0.1f, 10}, kEndPoint};
  EXPECT_TRUE(IsPointListVisible(box, 0));
  // Between the rectangles: screen (420..440, 320..340) misses all three.
  Point3 between[] = {{2.1f, 1.7f, 10}, {2.5f, 2.1f, 10}, kEndPoint};
  EXPECT_FALSE(IsPointListVisible(between, 0));
  // Straddling the second rectangle's corner counts as visible.
  Point3 corner[] = {{1.5f, -1.5f, 10}, {2.5f, -0.5f, 10}, kEndPoint};
  EXPECT_TRUE(IsPointListVisible(corner, 0));
  Point3 behind[] = {{0, 0, -10}, kEndPoint};
  EXPECT_FALSE(IsPointListVisible(behind, 0));
  Point3 empty[] = {kEndPoint};
  EXPECT_TRUE(IsPointListVisible(empty, 0));
}

}  // namespace
