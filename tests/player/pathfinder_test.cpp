// The path finder over hand-made AI path fields: which fields are neighbours, the routes of
// the bounded search, the route a mover gets, the field under an actor, and the refusals of
// path objects and numbers that name no field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "player/player.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/testsupport.h"
#include "world/objmanager.h"
#include "world/records.h"

namespace {

// A face of four point indices (-1 fourth: a triangle).
FaceRecord Face(int a, int b, int c, int d) {
  FaceRecord f{};
  f.p[0] = a, f.p[1] = b, f.p[2] = c, f.p[3] = d;
  return f;
}

class PathfinderTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldUserDir = UserDir;
    UserDir = m_Home.path();
    m_OldMakeLog = g_MakeLogFile;
    g_MakeLogFile = 1;
    m_OldLevel = g_DebugLevel;
    g_DebugLevel = 9;
    LogCloseFile();
    m_OldPath = g_PathObject;
    std::memset(static_cast<void*>(&g_PathObject), 0, sizeof g_PathObject);
  }
  void TearDown() override {
    g_Pathfinder.FreeAdjacency();
    g_PathObject = m_OldPath;
    LogCloseFile();
    g_DebugLevel = m_OldLevel;
    g_MakeLogFile = m_OldMakeLog;
    UserDir = m_OldUserDir;
  }
  // The faces (an end face is added) as the path object, with these points (game positions,
  // stored negated as the level's path object holds them).
  void Load(std::vector<FaceRecord> faces, const std::vector<Point3>& points = {}) {
    faces.push_back(Face(-1, -1, -1, -1));
    m_Faces = faces;
    m_Points.clear();
    for (const Point3& p : points) m_Points.push_back({-p.x, -p.y, -p.z});
    m_Points.push_back(kEndPoint);
    g_PathObject.faces = m_Faces.data();
    g_PathObject.points = m_Points.data();
    g_PathObject.pointCount = (int)points.size();
    g_Pathfinder.BuildAdjacency(g_PathObject.faces);
  }
  // A grid of w x h square fields of side s at height y from (x0, z0): field (i, j) is
  // number j * w + i; corner points are welded.
  void Grid(int w, int h, float s = 10.0f, float y = 0.0f, float x0 = 0.0f, float z0 = 0.0f) {
    std::vector<Point3> points;
    for (int j = 0; j <= h; ++j)
      for (int i = 0; i <= w; ++i) points.push_back({x0 + i * s, y, z0 + j * s});
    std::vector<FaceRecord> faces;
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) {
        const int a = j * (w + 1) + i;
        faces.push_back(Face(a, a + 1, a + w + 2, a + w + 1));
      }
    Load(faces, points);
  }
  std::string Log() { return vmtest::ReadFile(LogFilePath()); }
  // Every ordered pair of fields is neighbours as the pairwise rule has it: more than one
  // equal pair between j's indices and i's points (negative indices name none).
  static void ExpectPairwiseNeighbours(const std::vector<FaceRecord>& faces) {
    for (size_t j = 0; j < faces.size(); ++j)
      for (size_t i = 0; i < faces.size(); ++i) {
        int equal = 0;
        for (int k = 0; k < 4; ++k)
          for (int m = 0; m < 4; ++m) equal += faces[j].p[k] >= 0 && faces[j].p[k] == faces[i].p[m];
        ASSERT_EQ(g_Pathfinder.Adjacent((int)j, (int)i), i != j && equal > 1) << j << " " << i;
      }
  }
  // The routes of the same search with the neighbour lists set aside (the matrix rows walked);
  // the lists are put back.
  static std::vector<std::vector<int16_t>> RoutesWalkingTheRows(int16_t start, int16_t target) {
    const auto routes = g_Pathfinder.m_Routes;
    std::vector<int32_t> starts, neighbours;
    starts.swap(g_Pathfinder.m_NeighbourStart);
    neighbours.swap(g_Pathfinder.m_Neighbours);
    g_Pathfinder.FindPath(start, target);
    auto walked = g_Pathfinder.m_Routes;
    starts.swap(g_Pathfinder.m_NeighbourStart);
    neighbours.swap(g_Pathfinder.m_Neighbours);
    g_Pathfinder.m_Routes = routes;
    return walked;
  }
  static std::vector<int16_t> Path(const ObjectRecord& o) {
    std::vector<int16_t> out;
    for (int i = 0; i < 200 && o.path[i] != -1; ++i) out.push_back(o.path[i]);
    return out;
  }

  vmtest::TempDir m_Home;
  std::string m_OldUserDir;
  uint32_t m_OldMakeLog = 0, m_OldLevel = 0;
  ObjectType m_OldPath{};
  std::vector<FaceRecord> m_Faces;
  std::vector<Point3> m_Points;
};

TEST_F(PathfinderTest, FieldsAreNeighboursWhenTheyShareMoreThanOneIndexPair) {
  struct Case {
    const char* what;
    FaceRecord a, b;
    bool neighbours;
  } cases[] = {
      {"triangles sharing one point", Face(0, 1, 2, -1), Face(2, 3, 4, -1), false},
      {"triangles sharing an edge", Face(0, 1, 2, -1), Face(2, 1, 3, -1), true},
      {"quads sharing an edge", Face(0, 1, 2, 3), Face(1, 4, 5, 2), true},
      {"quad and triangle sharing an edge", Face(0, 1, 2, 3), Face(3, 2, 6, -1), true},
      {"triangles never match on the missing fourth", Face(0, 1, 2, -1), Face(0, 7, 8, -1), false},
      {"a repeated index counts twice", Face(0, 1, 0, 2), Face(0, 5, 6, -1), true},
      {"nothing shared", Face(0, 1, 2, 3), Face(4, 5, 6, 7), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load({c.a, c.b});
    EXPECT_EQ(g_Pathfinder.m_Size, 3);
    EXPECT_EQ(g_Pathfinder.Adjacent(0, 1), c.neighbours);
    EXPECT_EQ(g_Pathfinder.Adjacent(1, 0), c.neighbours);
    EXPECT_FALSE(g_Pathfinder.Adjacent(0, 0));
    EXPECT_FALSE(g_Pathfinder.Adjacent(1, 1));
  }
}

// Routes on a row and on a grid: next to the target gives (start, target); farther the
// route is a chain of neighbours from start to target; at most three routes.
TEST_F(PathfinderTest, RoutesAreChainsOfNeighboursFromStartToTarget) {
  Grid(6, 1);
  g_Pathfinder.FindPath(2, 3);
  ASSERT_FALSE(g_Pathfinder.m_Routes.empty());
  EXPECT_EQ(g_Pathfinder.m_Routes[0], std::vector<int16_t>({2, 3}));
  g_Pathfinder.FindPath(0, 5);
  ASSERT_FALSE(g_Pathfinder.m_Routes.empty());
  EXPECT_EQ(g_Pathfinder.m_Routes[0], std::vector<int16_t>({0, 1, 2, 3, 4, 5}));

  Grid(8, 8);
  for (auto [s, t] : std::vector<std::pair<int, int>>{{0, 63}, {7, 56}, {27, 36}, {0, 9}, {63, 0}}) {
    SCOPED_TRACE(std::to_string(s) + " to " + std::to_string(t));
    g_Pathfinder.FindPath((int16_t)s, (int16_t)t);
    ASSERT_FALSE(g_Pathfinder.m_Routes.empty());
    EXPECT_LE(g_Pathfinder.m_Routes.size(), 3u);
    for (const auto& route : g_Pathfinder.m_Routes) {
      EXPECT_EQ(route.front(), s);
      EXPECT_EQ(route.back(), t);
      for (size_t i = 1; i < route.size(); ++i) EXPECT_TRUE(g_Pathfinder.Adjacent(route[i - 1], route[i]));
    }
  }
  // The routes are walked depth first from the lowest live child, so the first route is not
  // always a shortest one: from 27 the walk takes 26 (19's branch was cut off when the
  // routes wanted ran out) before the children 28 and 35 that touch 36.
  g_Pathfinder.FindPath(27, 36);
  ASSERT_FALSE(g_Pathfinder.m_Routes.empty());
  EXPECT_EQ(g_Pathfinder.m_Routes[0], std::vector<int16_t>({27, 26, 34, 35, 36}));
}

// A field with six neighbours (the six index pairs of one quad) records four children; the
// edges to the other two are consumed, so what lies only behind them is not reached, also when
// the search comes back to one of them by another way: 3 leads to 9 and on to 5, whose edge
// to the centre is gone (kept, it would lead back to the centre and on through 6 to 7).
TEST_F(PathfinderTest, ANodeRecordsFourChildrenAndConsumesTheOtherEdges) {
  Load({Face(0, 1, 2, 3),                                      // 0: the centre
        Face(0, 1, 10, -1), Face(1, 2, 11, -1), Face(2, 3, 12, -1),  // 1..3
        Face(3, 0, 13, -1), Face(0, 2, 14, -1), Face(1, 3, 15, -1),  // 4..6
        Face(15, 3, 20, -1),                                   // 7: behind 6 only
        Face(11, 2, 21, -1),                                   // 8: behind 2
        Face(2, 12, 14, -1)});                                 // 9: between 3 and 5
  for (int f = 1; f <= 6; ++f) EXPECT_TRUE(g_Pathfinder.Adjacent(0, f)) << f;
  EXPECT_TRUE(g_Pathfinder.Adjacent(3, 9));
  EXPECT_TRUE(g_Pathfinder.Adjacent(9, 5));
  EXPECT_FALSE(g_Pathfinder.Adjacent(0, 9));
  g_Pathfinder.FindPath(0, 7);
  EXPECT_TRUE(g_Pathfinder.m_Routes.empty());
  g_Pathfinder.FindPath(0, 8);
  ASSERT_FALSE(g_Pathfinder.m_Routes.empty());
  EXPECT_EQ(g_Pathfinder.m_Routes[0], std::vector<int16_t>({0, 2, 8}));
}

// The route a mover gets: written into its record, ended by -1; start equal to target and a
// negative target answer the target; a mover off the fields starts from its last field; a
// target or start that names no field gives no route (logged once).
TEST_F(PathfinderTest, AMoverGetsTheFirstRouteInItsRecord) {
  Grid(5, 1);
  ObjectRecord mover;
  ActorRecord actor{};
  mover.view = &actor;
  EXPECT_EQ(mover.m_PathTarget, -1);
  actor.SetPosition(15, 0, 5, 0);  // over field 1
  EXPECT_EQ(FindSetPath(&mover, 4), 4);
  EXPECT_EQ(Path(mover), std::vector<int16_t>({1, 2, 3, 4}));
  EXPECT_EQ(mover.m_LastPathField, 1);
  EXPECT_EQ(mover.m_PathField, 1);
  EXPECT_EQ(mover.m_PathStep, 0);

  EXPECT_EQ(FindSetPath(&mover, 1), 1);  // start equal to target
  EXPECT_EQ(mover.path[0], -1);
  EXPECT_EQ(FindSetPath(&mover, -3), -3);

  actor.SetPosition(500, 0, 500, 0);  // lost: the last field is the start
  EXPECT_EQ(FindSetPath(&mover, 3), 3);
  EXPECT_EQ(Path(mover), std::vector<int16_t>({1, 2, 3}));
  mover.view = nullptr;  // no actor at all: the same
  EXPECT_EQ(FindSetPath(&mover, 0), 2);
  EXPECT_EQ(Path(mover), std::vector<int16_t>({1, 0}));

  mover.view = &actor;
  actor.SetPosition(15, 0, 5, 0);
  EXPECT_EQ(FindSetPath(&mover, 5), 0);  // past the fields
  EXPECT_EQ(FindSetPath(&mover, 30000), 0);
  EXPECT_EQ(mover.path[0], -1);
  mover.m_LastPathField = 999;  // stale, from another level
  actor.SetPosition(500, 0, 500, 0);
  EXPECT_EQ(FindSetPath(&mover, 2), 0);
  const std::string log = Log();
  size_t lines = 0;
  for (size_t at = log.find("is not among"); at != std::string::npos; at = log.find("is not among", at + 1)) ++lines;
  EXPECT_EQ(lines, 1u);

  // Routes longer than 199 fields are cut.
  Grid(250, 1);
  actor.SetPosition(5, 0, 5, 0);
  EXPECT_EQ(FindSetPath(&mover, 249), 199);
  EXPECT_EQ(mover.path[198], 198);
  EXPECT_EQ(mover.path[199], -1);
}

// The field under an actor: in x and z, the nearest in height of stacked fields, none beyond
// 100 above or below; the player snapped 1.16 above it; a stale stored field is harmless.
TEST_F(PathfinderTest, TheFieldUnderAnActorIsTheNearestInHeight) {
  std::vector<Point3> points = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10},
                                {0, 20, 0}, {10, 20, 0}, {10, 20, 10}, {0, 20, 10},
                                {20, 0, 0}, {30, 0, 0}, {20, 0, 10}};
  Load({Face(0, 1, 2, 3), Face(4, 5, 6, 7), Face(8, 9, 10, -1)}, points);
  struct Case {
    const char* what;
    float x, y, z;
    int field;
  } cases[] = {
      {"above the upper", 5, 22, 5, 1},
      {"nearer the lower", 5, 3, 5, 0},
      {"between, nearer the upper", 5, 11, 5, 1},
      {"on the second triangle of the quad", 2, 0, 8, 0},
      {"on a triangle", 21, 0, 1, 2},
      {"beside the triangle", 29, 0, 9, -1},
      {"far below", 5, -150, 5, -1},
      {"off every field", 50, 0, 50, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ActorRecord actor{};
    actor.SetPosition(c.x, c.y, c.z, 0);
    actor.m_AIField = 123456;  // stale
    EXPECT_EQ(FindAISquare(&actor, 0), c.field);
    if (c.field >= 0) {
      EXPECT_EQ(actor.m_AIField, c.field);
    }
  }
  const ActorRecord saved = g_Viewer;
  g_Viewer.SetPosition(5, 25, 5, 0);
  EXPECT_EQ(FindAISquare(&g_Viewer, 1), 1);
  EXPECT_NEAR(g_Viewer.m_Position[1], 21.16f, 1e-4f);
  g_Viewer = saved;
}

TEST_F(PathfinderTest, WithoutAPathObjectEveryLookupIsLoggedAndFindsNothing) {
  ActorRecord actor{};
  EXPECT_EQ(FindAISquare(&actor, 0), -1);
  EXPECT_EQ(FindAISquare(&actor, 0), -1);
  const std::string log = Log();
  EXPECT_NE(log.find("No AI Paths available"), log.rfind("No AI Paths available"));
  Load({}, {{0, 0, 0}});  // an empty face list
  EXPECT_EQ(FindAISquare(&actor, 0), -1);
  EXPECT_EQ(g_Pathfinder.m_Size, 1);
}

// More than 8,192 fields are refused: logged, no matrix, no route.
TEST_F(PathfinderTest, TooManyFieldsAreRefused) {
  std::vector<FaceRecord> faces;
  for (int i = 0; i < 8193; ++i) faces.push_back(Face(i, i + 1, i + 2, -1));
  Load(faces);
  EXPECT_EQ(g_Pathfinder.m_Size, 0);
  EXPECT_TRUE(g_Pathfinder.m_Adjacency.empty());
  g_Pathfinder.FindPath(0, 1);
  EXPECT_TRUE(g_Pathfinder.m_Routes.empty());
  EXPECT_NE(Log().find("more than 8192 fields"), std::string::npos);
  faces.pop_back();
  Load(faces);
  EXPECT_EQ(g_Pathfinder.m_Size, 8193);
  g_Pathfinder.FindPath(0, 50);
  ASSERT_FALSE(g_Pathfinder.m_Routes.empty());
}

// Fields that all share one edge: an index of the fields by point would look at every field
// pair once per shared point, so the build compares each pair once; the neighbour lists would
// hold every pair and are not kept. The routes stay those of the matrix. A sparse grid goes
// through the index and keeps its lists.
TEST_F(PathfinderTest, FieldsSharingOneEdgeAreCountedPairByPairWithoutLists) {
  constexpr int kFields = 3000;
  std::vector<FaceRecord> faces;
  for (int i = 0; i < kFields; ++i) faces.push_back(Face(0, 1, 2 + i, -1));
  faces.push_back(Face(90000, 90001, 90002, -1));  // an island
  Load(faces);
  const uint64_t fields = (uint64_t)faces.size();
  EXPECT_TRUE(g_Pathfinder.m_PairwiseCount);
  EXPECT_LE(g_Pathfinder.m_BuildPairs, fields * fields);
  EXPECT_LE(g_Pathfinder.m_Neighbours.size(), (size_t)cPathfinder::kListedPerField * fields);
  for (auto [a, b] : std::vector<std::pair<int, int>>{{0, 1}, {2999, 17}, {1234, 0}})
    EXPECT_TRUE(g_Pathfinder.Adjacent(a, b)) << a << " " << b;
  EXPECT_FALSE(g_Pathfinder.Adjacent(5, 5));
  EXPECT_FALSE(g_Pathfinder.Adjacent(5, kFields));
  g_Pathfinder.FindPath(7, 2500);
  ASSERT_FALSE(g_Pathfinder.m_Routes.empty());
  EXPECT_EQ(g_Pathfinder.m_Routes[0], std::vector<int16_t>({7, 2500}));
  g_Pathfinder.FindPath(7, kFields);  // the island: nothing, after a search of bounded size
  EXPECT_TRUE(g_Pathfinder.m_Routes.empty());

  Grid(32, 32);
  EXPECT_FALSE(g_Pathfinder.m_PairwiseCount);
  EXPECT_LE(g_Pathfinder.m_BuildPairs, 32u * 32u * 16u);
  EXPECT_EQ(g_Pathfinder.m_Neighbours.size(), 4u * 32u * 31u);
  ExpectPairwiseNeighbours(std::vector<FaceRecord>(m_Faces.begin(), m_Faces.end() - 1));
}

// Random face lists (triangles and quads mixed, repeated and shared indices): every search
// ends, and every route it gives is a chain of neighbours from start to target.
TEST_F(PathfinderTest, SearchesOverRandomFieldsEndWithChainsOfNeighbours) {
  std::mt19937 random(5);
  for (int round = 0; round < 30; ++round) {
    const int fields = 1 + (int)(random() % 120), points = 3 + (int)(random() % 60);
    std::vector<FaceRecord> faces;
    for (int i = 0; i < fields; ++i) {
      FaceRecord f = Face(random() % points, random() % points, random() % points, random() % points);
      if (random() % 2) f.p[3] = -1;
      faces.push_back(f);
    }
    Load(faces);
    ExpectPairwiseNeighbours(faces);
    for (int q = 0; q < 20; ++q) {
      const int s = random() % fields, t = random() % fields;
      g_Pathfinder.FindPath((int16_t)s, (int16_t)t);
      EXPECT_EQ(g_Pathfinder.m_Routes, RoutesWalkingTheRows((int16_t)s, (int16_t)t));
      EXPECT_LE(g_Pathfinder.m_Routes.size(), 3u);
      for (const auto& route : g_Pathfinder.m_Routes) {
        ASSERT_GE(route.size(), 2u);
        EXPECT_EQ(route.front(), s);
        EXPECT_EQ(route.back(), t);
        for (size_t i = 1; i < route.size(); ++i)
          EXPECT_TRUE(g_Pathfinder.Adjacent(route[i - 1], route[i])) << round << " " << s << " " << t;
      }
    }
  }
}

TEST_F(PathfinderTest, TheFaceLineReaderTakesFourNumbersPerLine) {
  const std::string path = m_Home / "faces.txt";
  vmtest::WriteFile(path, "f 1 2 3 4\n"
                          "f 5 6\n"
                          "v 1 2 3 4\n"
                          "f 7 8 9 10 " + std::string(300, 'x') + "\n"
                          "f 11 12 13 14\n");
  cPathfinder finder;
  EXPECT_EQ(finder.ReadFaceLines(path.c_str()), 3);
  ASSERT_EQ(finder.m_FaceLines.size(), 3u);
  EXPECT_EQ(finder.m_FaceLines[1], (std::array<int32_t, 4>{7, 8, 9, 10}));
  EXPECT_EQ(finder.m_FaceLines[2], (std::array<int32_t, 4>{11, 12, 13, 14}));
  EXPECT_EQ(finder.ReadFaceLines((m_Home / "missing.txt").c_str()), -1);
  EXPECT_TRUE(cPathfinder::RouteShorter({1, 2}, {1, 2, 3}));
}

}  // namespace
