// The steering of blast orbs and drones along a route of AI path fields: a row of square
// fields 10 wide along x, the route over them written by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "items/itemclasses.h"
#include "player/player.h"
#include "world/objmanager.h"
#include "world/records.h"

namespace {

// Checks FollowPath of cItemBlastorb and cItemDrone against a small hand-built path mesh. SetUp
// swaps the global g_PathObject for four fields and builds the adjacency from them; a test then
// writes a route into m_Object, places m_Actor, attaches an item and reads the answer and
// m_MoveDir. Both items run on the same object record, so its path state has to be reset between
// calls. TearDown gives the global mesh back.
class SteeringTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldPath = g_PathObject;
    std::memset(static_cast<void*>(&g_PathObject), 0, sizeof g_PathObject);
    // Fields 0..3 along x (x 0..40, z 0..10) at height 0, points stored negated.
    for (int i = 0; i <= 4; ++i) {
      m_Points.push_back({-10.0f * i, 0.0f, 0.0f});
      m_Points.push_back({-10.0f * i, 0.0f, -10.0f});
    }
    // The end marker is stored but left out of pointCount, which is therefore 10.
    m_Points.push_back(kEndPoint);
    for (int i = 0; i < 4; ++i) {
      FaceRecord f{};
      // Neighbouring fields share two point indices: field 0 is 0, 2, 3, 1 and field 1 is 2, 4, 5,
      // 3, so points 2 and 3 form the edge at x = 10.
      f.p[0] = 2 * i, f.p[1] = 2 * i + 2, f.p[2] = 2 * i + 3, f.p[3] = 2 * i + 1;
      m_Faces.push_back(f);
    }
    FaceRecord end{};
    end.p[0] = end.p[1] = end.p[2] = end.p[3] = -1;
    m_Faces.push_back(end);
    // The global holds bare pointers into the vectors, so neither may grow from here on.
    g_PathObject.points = m_Points.data();
    g_PathObject.pointCount = (int)m_Points.size() - 1;
    g_PathObject.faces = m_Faces.data();
    g_Pathfinder.BuildAdjacency(g_PathObject.faces);
    m_Object.view = &m_Actor;
  }
  void TearDown() override {
    // m_Actor is declared after m_Object and destroyed before it, so the pointer must not stay.
    m_Object.view = nullptr;
    g_Pathfinder.FreeAdjacency();
    g_PathObject = m_OldPath;
  }
  // Needs room for one entry more than the route, for the closing -1; older entries behind it
  // stay.
  void Route(std::vector<int16_t> fields) {
    for (size_t i = 0; i < fields.size(); ++i) m_Object.path[i] = fields[i];
    m_Object.path[fields.size()] = -1;
  }

  ObjectType m_OldPath{};
  std::vector<Point3> m_Points;
  std::vector<FaceRecord> m_Faces;
  ObjectRecord m_Object;
  ActorRecord m_Actor{};
};

// The orb aims level and the drone 4 higher: from x = 5 to the edge at x = 10 the drone's offset
// is (5, 4, 0), of length sqrt(41). From z = 2 the direction has no z part, so the aim is not the
// edge's middle at z = 5. With no edge left to steer for, the drone can still answer true with its
// direction untouched, where the orb answers false.
TEST_F(SteeringTest, BothVariantsSteerAtTheSharedEdgeAndDifferWhereThePartSaysSo) {
  // No component of a steered direction exceeds 1, so 7 cannot be mistaken for a result.
  constexpr float kKeep = 7.0f;  // a direction the step leaves alone
  struct Case {
    const char* what;
    std::vector<int16_t> route;
    float at[3];
    bool orb, drone;             // the answers
    float orbDir[3];             // expected directions when steered (kKeep: unchanged)
    float droneDir[3];
    int step;                    // m_PathStep after a steered call, -1 not set
  } cases[] = {
      {"on the first field, heading for the edge x = 10", {0, 1, 2}, {5, 0, 5}, true, true,
       {1, 0, 0}, {5 / std::sqrt(41.0f), 4 / std::sqrt(41.0f), 0}, 0},
      {"on the second field", {0, 1, 2}, {15, 0, 2}, true, true, {1, 0, 0}, {5 / std::sqrt(41.0f), 4 / std::sqrt(41.0f), 0}, 1},
      {"off every field", {0, 1, 2}, {100, 0, 5}, false, false, {kKeep, kKeep, kKeep}, {kKeep, kKeep, kKeep}, -1},
      {"on the last field of the route", {0, 1, 2}, {25, 0, 5}, false, true, {kKeep, kKeep, kKeep}, {kKeep, kKeep, kKeep}, -1},
      {"a route of one field", {2}, {25, 0, 5}, false, false, {kKeep, kKeep, kKeep}, {kKeep, kKeep, kKeep}, -1},
      {"not on the route", {0, 1}, {35, 0, 5}, false, true, {kKeep, kKeep, kKeep}, {kKeep, kKeep, kKeep}, -1},
      {"an entry naming no field ends the route as -1 does", {0, 77, 3}, {35, 0, 5}, false, false,
       {kKeep, kKeep, kKeep}, {kKeep, kKeep, kKeep}, -1},
      {"... also after a passed entry", {0, 1, 77, 3}, {35, 0, 5}, false, true, {kKeep, kKeep, kKeep},
       {kKeep, kKeep, kKeep}, -1},
      {"exactly on the edge point", {0, 1}, {10, 0, 5}, true, true, {1, 1, 1}, {0, 1, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int variant = 0; variant < 2; ++variant) {
      Route(c.route);
      m_Actor.SetPosition(c.at[0], c.at[1], c.at[2], 0);
      m_Object.m_PathStep = -1;
      // Nonzero beforehand, so the check for 0 below proves that the call resets it even when it
      // answers false.
      m_Object.m_PathMove[0] = 5;
      bool answer;
      float dir[3];
      if (variant == 0) {
        cItemBlastorb orb;
        orb.AttachObject(&m_Object);
        orb.m_MoveDir[0] = orb.m_MoveDir[1] = orb.m_MoveDir[2] = kKeep;
        answer = orb.FollowPath();
        std::memcpy(dir, orb.m_MoveDir, sizeof dir);
        EXPECT_EQ(answer, c.orb) << "blast orb";
      } else {
        cItemDrone drone;
        drone.AttachObject(&m_Object);
        drone.m_MoveDir[0] = drone.m_MoveDir[1] = drone.m_MoveDir[2] = kKeep;
        answer = drone.FollowPath();
        std::memcpy(dir, drone.m_MoveDir, sizeof dir);
        EXPECT_EQ(answer, c.drone) << "drone";
      }
      const float* want = variant == 0 ? c.orbDir : c.droneDir;
      for (int a = 0; a < 3; ++a) EXPECT_NEAR(dir[a], want[a], 1e-5f) << variant << " axis " << a;
      EXPECT_EQ(m_Object.m_PathMove[0], 0);
      if (c.step >= 0) {
        EXPECT_EQ(m_Object.m_PathStep, c.step);
      }
      // The item was local to its branch and is already destroyed, while the object serves the
      // next round.
      m_Object.item = nullptr;
    }
  }
}

// Without points the step finds nothing; without an object it answers false.
TEST_F(SteeringTest, APathObjectWithoutPointsGivesFalse) {
  Route({0, 1});
  m_Actor.SetPosition(5, 0, 5, 0);
  // Position and route alone would steer the drone towards x = 10, so the false answer comes from
  // the missing points.
  g_PathObject.points = nullptr;
  cItemDrone drone;
  drone.AttachObject(&m_Object);
  EXPECT_FALSE(drone.FollowPath());
  cItemBlastorb orb;
  EXPECT_FALSE(orb.FollowPath());
}

}  // namespace
