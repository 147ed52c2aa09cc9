// The player's character body and the carried object, driven through the fixed-step update
// with the test clock (16 ms frames of three sub-steps) over small room geometry: landing,
// seams, slopes, steps, jumps, ledges, lifts, crouching, anti-gravity, teleports; the walk step
// and the suspension of ground control; the carried object's pull, sight and turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "physics_testkit.h"
#include "platform/physkit/character_context.h"
#include "world/portals.h"

namespace {

using physicstest::g_Now;
using physicstest::PhysicsWorldTest;
using physkit::Vec3;

constexpr float kFeet = 3.46f;        // feet below the body's origin
constexpr float kWalk = 0.2708f;      // move speed for 10.83 units/s
constexpr float kWalkSpeed = 10.832f;
constexpr float kAirStep = -15.696f * 0.008f * 0.999f;  // vy change per sub-step in the air

float Len(Vec3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The player's body, counting the contact notices it gets.
class TestCapsule : public cItemViewerCapsule {
public:
  void OnContact(const ContactNotice* notice) override {
    ++m_Contacts;
    cItemViewerCapsule::OnContact(notice);
  }
  int m_Contacts = 0;
};

using Quad = std::array<Vec3, 4>;

// A room surface of quads (corners in physics axes), each cut into cells of about `cell`,
// stored with y negated as rooms are.
MeshSurface* QuadSurface(const std::vector<Quad>& quads, float cell = 10.0f) {
  std::vector<Vec3> points;
  std::vector<uint32_t> indices;
  auto lerp = [](Vec3 a, Vec3 b, float t) { return Vec3{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t}; };
  for (const Quad& q : quads) {
    const int nu = std::max(1, (int)std::lround(Len({q[1].x - q[0].x, q[1].y - q[0].y, q[1].z - q[0].z}) / cell));
    const int nv = std::max(1, (int)std::lround(Len({q[3].x - q[0].x, q[3].y - q[0].y, q[3].z - q[0].z}) / cell));
    const uint32_t base = (uint32_t)points.size();
    for (int j = 0; j <= nv; ++j)
      for (int i = 0; i <= nu; ++i)
        points.push_back(lerp(lerp(q[0], q[1], (float)i / nu), lerp(q[3], q[2], (float)i / nu), (float)j / nv));
    for (int j = 0; j < nv; ++j)
      for (int i = 0; i < nu; ++i) {
        const uint32_t a = base + j * (nu + 1) + i, b = a + 1, c = a + nu + 1, d = c + 1;
        indices.insert(indices.end(), {a, c, b, b, c, d});
      }
  }
  MeshSurface* s = new MeshSurface{};
  s->vertexCount = (int)points.size();
  s->triangleCount = (int)indices.size() / 3;
  s->vertices = new Vertex[points.size()];
  s->indices = new uint32_t[indices.size()];
  for (size_t v = 0; v < points.size(); ++v) {
    s->vertices[v].position[0] = points[v].x;
    s->vertices[v].position[1] = -points[v].y;
    s->vertices[v].position[2] = points[v].z;
  }
  std::copy(indices.begin(), indices.end(), s->indices);
  return s;
}

// A level quad at height y over [x0, x1] x [-20, 20].
Quad Level(float x0, float x1, float y) { return {Vec3{x0, y, -20}, {x1, y, -20}, {x1, y, 20}, {x0, y, 20}}; }
// A wall across x at x, from y0 to y1.
Quad WallX(float x, float y0, float y1) { return {Vec3{x, y0, -20}, {x, y0, 20}, {x, y1, 20}, {x, y1, -20}}; }

struct Record {
  Vec3 position, velocity;
  int state;
  int unsupported;  // sub-steps without support so far
};

class ControllerTest : public PhysicsWorldTest {
protected:
  void SetUp() override {
    PhysicsWorldTest::SetUp();
    m_OldViewer = g_Viewer;
    m_OldRecord = g_ViewerObjectRecord;
    g_ViewerObjectRecord = ObjectRecord{};
    g_Viewer = ActorRecord{};
    g_ViewerObjectRecord.view = &g_Viewer;
    g_Viewer.m_Object = &g_ViewerObjectRecord;
    g_PlayerCrouched = 0;
    g_CarrySightSteps = 35;
  }
  void TearDown() override {
    delete Physics()->m_ViewerCapsule;
    Physics()->m_ViewerCapsule = nullptr;
    PhysicsWorldTest::TearDown();
    delete[] g_ViewerObjectRecord.m_RotationMatrix;
    g_ViewerObjectRecord = m_OldRecord;
    g_Viewer = m_OldViewer;
    g_PlayerCrouched = 0;
    g_CarrySightSteps = 35;
  }

  // The world of these room surfaces with the player's body, its feet at `feet` (physics axes).
  void StartPlayer(const std::vector<MeshSurface*>& surfaces, Vec3 feet) {
    if (!surfaces.empty()) AddRoom(0, surfaces);
    StartWorld();
    MakePlayerBody();
    Place(feet);
  }
  // Until the world's set-up makes the player's body, the test makes it: a counting one.
  void MakePlayerBody() {
    delete Physics()->m_ViewerCapsule;
    m_Capsule = new TestCapsule;
    Physics()->m_ViewerCapsule = m_Capsule;
    if (!Physics()->m_CharacterBody) Physics()->CreateCharacterController();
    ASSERT_NE(Physics()->m_CharacterBody, nullptr);
    ASSERT_EQ(Physics()->m_Bodies[0].m_Owner, &g_ViewerObjectRecord);
    ASSERT_EQ(Physics()->m_Bodies[0].m_Body, Body());
  }
  // A fresh world for the next case of a table.
  void NewWorld(const std::vector<MeshSurface*>& surfaces, Vec3 feet) {
    delete Physics()->m_ViewerCapsule;
    Physics()->m_ViewerCapsule = nullptr;
    m_Capsule = nullptr;
    Physics()->Shutdown();
    for (int s = 0; s < kRoomSurfaceRows && g_Rooms[0].Surfaces[s]; ++s) DeleteMeshSurface(g_Rooms[0].Surfaces[s]);
    std::memset(&g_Rooms[0], 0, sizeof(RoomRecord));
    g_Viewer.m_Jumped = 0;
    Idle();
    m_Trace.clear();
    StartPlayer(surfaces, feet);
  }
  void Place(Vec3 feet) {
    const float at[3] = {-feet.x, feet.y + kFeet, -feet.z};
    m_Capsule->SetPosition(&g_Viewer, at);
  }

  physkit::Body* Body() { return physkit::RigidBodyOf(Physics()->m_CharacterBody); }
  Vec3 Pos() { return physkit::Position(Body()); }
  Vec3 Vel() { return physkit::LinearVelocity(Body()); }
  float Feet() { return Pos().y - kFeet; }
  int State() { return Physics()->m_CharacterContext->State(); }
  physkit::SupportInfo Support() { return physkit::CheckSupport(Physics()->m_CharacterBody, 0.008f); }

  void Frame(int ms = 16) {
    g_Now += (uint64_t)ms;
    Physics()->Update();
    m_Trace.push_back({Pos(), Vel(), State(), Physics()->m_UnsupportedSteps});
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }
  // The movement step's jump: 11 up, and the jump flag for one frame.
  void Jump() {
    Physics()->AddBodyVerticalVelocity(&g_ViewerObjectRecord, 11.0f);
    g_Viewer.m_Jumped = 1;
    Frame();
    g_Viewer.m_Jumped = 0;
  }
  void Walk(Vec3 dir, float speed = kWalk) {
    const float d[3] = {dir.x, dir.y, dir.z};
    m_Capsule->SetMoveInput(&g_Viewer, d, speed);
    g_Viewer.m_WantedMove[0] = dir.x;
    g_Viewer.m_WantedMove[2] = dir.z;
  }
  void Idle() {
    const float zero[3] = {0, 0, 0};
    if (m_Capsule) m_Capsule->SetMoveInput(&g_Viewer, zero, 0.0f);
    g_Viewer.m_WantedMove[0] = g_Viewer.m_WantedMove[2] = 0.0f;
  }

  TestCapsule* m_Capsule = nullptr;
  std::vector<Record> m_Trace;
  ActorRecord m_OldViewer;
  ObjectRecord m_OldRecord;
};

// ---- Building ----

TEST_F(ControllerTest, TheBuildMakesRowZeroThePlayersStandingCapsuleAndASecondBuildReplacesIt) {
  AddRoom(0, {QuadSurface({Level(-20, 20, 0)})});
  StartWorld();
  g_PlayerCrouched = 1;  // left over from the last level
  MakePlayerBody();
  PhysicsThreadClass* p = Physics();
  EXPECT_EQ(p->m_NumBodies, 1);
  EXPECT_EQ(g_ViewerObjectRecord.m_Mass, 150.0f);
  EXPECT_EQ(g_ViewerObjectRecord.m_BodySlot, 1);
  EXPECT_EQ(physkit::Name(Body()), 'p');
  EXPECT_EQ(physkit::UserValue(Body()), &g_ViewerObjectRecord);
  const Vec3 start = Pos();
  EXPECT_EQ(start.x, 10.0f);
  EXPECT_EQ(start.y, 0.0f);
  EXPECT_EQ(start.z, -6.0f);
  EXPECT_EQ(State(), 0);
  EXPECT_EQ(p->m_LastSupport.state, 2);
  EXPECT_EQ(p->m_LastSupport.normal.z, 1.0f);
  EXPECT_EQ(p->m_LastSupport.extra, 7);
  EXPECT_EQ(g_PlayerCrouched, 0) << "the new body stands";
  // The standing capsule: its top is 3.46 above the origin.
  float fraction = 0;
  ASSERT_EQ(Ray({10, 20, -6}, {10, 0, -6}, &fraction), Body());
  EXPECT_NEAR(20 - 20 * fraction, 3.46f, 0.02f);
  // So the movement step's next crouch reaches it.
  p->SetPlayerCrouch(0.6f);
  ASSERT_EQ(Ray({10, 20, -6}, {10, 0, -6}, &fraction), Body());
  EXPECT_NEAR(20 - 20 * fraction, 1.735f, 0.02f);

  // A second build (the body's rebuild) takes the first body's row; a prop behind it stays.
  Type(0, "crate", 0, 10);
  ObjectRecord* crate = Prop(0, -15, 1, 15);
  p->CreatePropBody(crate, -1, 0);
  // A freed body's address may come back for the new one: the old body is told by a mark.
  physkit::SetName(Body(), 'x');
  const int bodies = physkit::BodyCount(p->m_World);
  m_Capsule->RebuildController();
  ASSERT_NE(Body(), nullptr);
  EXPECT_EQ(physkit::Name(Body()), 'p') << "a new body";
  EXPECT_EQ(p->m_NumBodies, 2);
  EXPECT_EQ(p->m_Bodies[0].m_Body, Body());
  EXPECT_EQ(p->m_Bodies[1].m_Owner, crate);
  EXPECT_EQ(physkit::BodyCount(p->m_World), bodies);
  EXPECT_EQ(g_ViewerObjectRecord.removeFlag, 0);
  Place({0, 0.5f, 0});
  Frames(30);
  EXPECT_NEAR(Feet(), 0.0f, 0.05f);
}

TEST_F(ControllerTest, WithoutAWorldNothingIsBuiltOrMoved) {
  PhysicsThreadClass* p = Physics();
  ASSERT_EQ(p->m_WorldActive, 0);
  p->CreateCharacterController();
  EXPECT_EQ(p->m_CharacterBody, nullptr);
  EXPECT_EQ(p->m_NumBodies, 0);
  p->UpdateCharacter(0.008f);
  p->SetPlayerCrouch(0.5f);
  EXPECT_EQ(g_PlayerCrouched, 0);
  ObjectRecord box;
  g_Viewer.m_HeldObject = &box;
  g_CarrySightSteps = 3;
  p->UpdateCarriedObject(&g_Viewer);
  EXPECT_EQ(g_CarrySightSteps, 3);
  EXPECT_EQ(g_Viewer.m_HeldObject, &box);
  g_Viewer.m_HeldObject = nullptr;
}

// ---- On the ground ----

TEST_F(ControllerTest, IdleOnAFlatFloorLandsOnceAndStaysPut) {
  StartPlayer({QuadSurface({Level(-20, 20, 0)})}, {0, 1, 0});
  Frames(63);  // 1 s
  const float y = Pos().y;
  Frames(63);
  EXPECT_EQ(State(), 0);
  const physkit::SupportInfo s = Support();
  EXPECT_EQ(s.state, 2);
  EXPECT_NEAR(s.normal.y, 1.0f, 0.01f);
  EXPECT_NEAR(Pos().y, y, 0.01f);
  EXPECT_NEAR(Feet(), 0.0f, 0.05f);
  EXPECT_EQ(m_Capsule->m_Contacts, 1) << "the landing only";
  // The initial support record holds the placed body for three sub-steps: one frame.
  EXPECT_EQ(m_Trace[0].velocity.y, 0.0f);
  EXPECT_LT(m_Trace[1].velocity.y, 0.0f);
  // The pose copy brings the body's origin to the player in game axes.
  EXPECT_NEAR(g_Viewer.m_Position[1], Pos().y, 1e-5f);
  EXPECT_NEAR(g_Viewer.m_Position[0], -Pos().x, 1e-5f);
}

TEST_F(ControllerTest, WalkingOverSeamsKeepsItsSpeedAndHeight) {
  StartPlayer({QuadSurface({Level(-20, 60, 0)}), QuadSurface({Level(60, 100, 0)})}, {0, 0.5f, 0});
  Frames(40);
  ASSERT_EQ(m_Capsule->m_Contacts, 1);
  m_Trace.clear();
  Walk({1, 0, 0});
  while (Pos().x < 55) Frame();
  EXPECT_EQ(m_Capsule->m_Contacts, 1) << "no contact from the seams of one floor body";
  for (const Record& r : m_Trace) {
    ASSERT_NEAR(std::hypot(r.velocity.x, r.velocity.z), kWalkSpeed, 0.01f);
    ASSERT_LT(std::fabs(r.velocity.y), 0.05f);
    ASSERT_EQ(r.state, 0);
  }
  while (Pos().x < 70) Frame();
  EXPECT_EQ(m_Capsule->m_Contacts, 2) << "one for the second floor body";
  for (const Record& r : m_Trace) ASSERT_EQ(r.state, 0);
}

TEST_F(ControllerTest, SlopesUpToSeventyDegreesAreWalkableAndSteeperOnesGainNoHeight) {
  struct Case {
    float degrees;
    bool walkable;
  } cases[] = {{60, true}, {69, true}, {71, false}, {80, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    const float a = c.degrees * 0.017453292f, t = std::tan(a), height = 40, run = height / t;
    const Quad ramp{Vec3{0, 0, -20}, {run, height, -20}, {run, height, 20}, {0, 0, 20}};
    // Idle, dropped onto the ramp half-way up.
    const float x = run / 2;
    NewWorld({QuadSurface({Level(-30, 0, 0), ramp})}, {x, x * t + 1.16f / std::cos(a) + 0.3f, 0});
    Frames(31);
    const Vec3 p0 = Pos();
    Frames(125);  // 2 s
    const Vec3 p1 = Pos();
    if (c.walkable) {
      EXPECT_LT(Len({p1.x - p0.x, p1.y - p0.y, p1.z - p0.z}), 0.05f);
      EXPECT_EQ(State(), 0);
    } else {
      EXPECT_LT(p1.y, p0.y - 1) << "slides down";
      EXPECT_NE(Support().state, 2);
    }
    // Walking into it from the floor.
    Place({-8, 0.5f, 0});
    Frames(40);
    m_Trace.clear();
    Walk({1, 0, 0});
    Frames(125);
    if (c.walkable) {
      EXPECT_GT(Feet(), 10.0f);
      EXPECT_NEAR(Len(m_Trace.back().velocity), kWalkSpeed, 0.1f);
      EXPECT_EQ(m_Trace.back().state, 0);
    } else {
      float highest = -1;
      for (size_t i = 40; i < m_Trace.size(); ++i) highest = std::max(highest, m_Trace[i].position.y - kFeet);
      EXPECT_LT(highest, 0.3f);
    }
  }
}

TEST_F(ControllerTest, StepsUpToTheClimbableHeight) {
  // A step across the path from x = 5: a solid block, or the room's own faces (a riser and a
  // tread of triangles). Over the faces' edge the body rises a little past the top and spends
  // a few frames in the air before it settles.
  struct Case {
    float height;
    bool mesh;
    bool climbs;
  } cases[] = {{0.5f, false, true}, {0.5f, true, true}, {0.9f, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.height << (c.mesh ? " faces" : " block"));
    if (c.mesh) {
      NewWorld({QuadSurface({Level(-20, 5, 0), WallX(5, 0, c.height), Level(5, 40, c.height)})}, {0, 0.5f, 0});
    } else {
      NewWorld({QuadSurface({Level(-20, 40, 0)})}, {0, 0.5f, 0});
      physkit::BodySettings block;
      block.shape = physkit::MakeBox({17.5f, c.height / 2, 20}, 0);
      block.motion = physkit::Motion::Fixed;
      block.friction = 1.0f;
      block.position = {22.5f, c.height / 2, 0};
      physkit::Body* body = physkit::AddBody(Physics()->m_World, block);
      physkit::Release(block.shape);
      physkit::SetName(body, 's');
    }
    Frames(40);
    m_Trace.clear();
    Walk({1, 0, 0});
    Frames(63);
    size_t touch = 0;  // the first frame within reach of the face
    while (touch < m_Trace.size() && m_Trace[touch].position.x < 5 - 1.16f - 0.05f) ++touch;
    if (c.climbs) {
      ASSERT_LT(touch + 13, m_Trace.size());
      EXPECT_NEAR(m_Trace[touch + 13].position.y - kFeet, c.height, 0.05f) << "on top within 0.3 s";
      int air = 0;
      for (const Record& r : m_Trace) {
        air += r.state == 2;
        EXPECT_LT(r.position.y - kFeet, c.height + 0.1f);
      }
      EXPECT_LE(air, c.mesh ? 10 : 0);
      EXPECT_EQ(State(), 0);
      EXPECT_NEAR(Feet(), c.height, 0.01f);
    } else {
      EXPECT_LT(Pos().x, 5.0f);
      EXPECT_NEAR(Pos().x, m_Trace[m_Trace.size() - 10].position.x, 0.01f) << "x stopped";
      EXPECT_LT(Feet(), 0.1f);
    }
  }
}

// Walking at full speed into a riser of room faces 0.9 high (one quad, no thickness) stops the
// body as a solid block of the same height does: the top face's edge must not lift it over.
TEST_F(ControllerTest, ARiserOfRoomFacesAboveTheClimbableHeightStopsTheBody) {
  StartPlayer({QuadSurface({Level(-20, 5, 0), WallX(5, 0, 0.9f), Level(5, 40, 0.9f)})}, {0, 0.5f, 0});
  Frames(40);
  Walk({1, 0, 0});
  Frames(63);
  EXPECT_LT(Pos().x, 5.0f);
  EXPECT_LT(Feet(), 0.1f);
}

// ---- Leaving the ground ----

TEST_F(ControllerTest, AJumpReachesItsApexWithoutGraceAndLands) {
  StartPlayer({QuadSurface({Level(-20, 20, 0)})}, {0, 0.5f, 0});
  Frames(40);
  const float start = Feet();
  m_Trace.clear();
  Jump();
  EXPECT_EQ(m_Trace[0].state, 2);
  while (State() != 0 && m_Trace.size() < 150) Frame();
  size_t apex = 0, landed = 0;
  for (size_t i = 0; i < m_Trace.size(); ++i) {
    if (m_Trace[i].position.y > m_Trace[apex].position.y) apex = i;
    if (!landed && m_Trace[i].state == 0) landed = i;
  }
  ASSERT_GT(landed, 0u);
  // The apex lies between frame ends; 88 sub-steps after the jump.
  EXPECT_NEAR(m_Trace[apex].position.y - kFeet - start, 3.81f, 0.05f);
  EXPECT_NEAR((apex + 1) * 3.0, 88.0, 4.0);
  EXPECT_NEAR((landed + 1) * 0.024, 1.40, 0.05);
  // No grace after the jump: the air never counts as ground until the landing.
  for (size_t i = 0; i < landed; ++i) {
    ASSERT_EQ(m_Trace[i].state, 2) << i;
    ASSERT_GE(m_Trace[i].unsupported, 3) << i;
  }
  EXPECT_NEAR(Feet(), start, 0.05f);
}

TEST_F(ControllerTest, WalkingOffALedgeKeepsSupportForThreeSubSteps) {
  StartPlayer({QuadSurface({Level(-30, 10, 10), WallX(10, 0, 10), Level(-30, 60, 0)})}, {0, 10.5f, 0});
  Frames(40);
  m_Trace.clear();
  Walk({1, 0, 0});
  while (Feet() > 5 && m_Trace.size() < 200) Frame();
  // Each frame end has seen n sub-steps without support: the first three of them were still
  // supported (no fall), every later one added a sub-step of gravity.
  bool graced = false, fell = false;
  for (size_t i = 0; i < m_Trace.size(); ++i) {
    const Record& r = m_Trace[i];
    if (r.unsupported == 0) continue;
    if (r.unsupported <= 3) {
      EXPECT_NEAR(r.velocity.y, 0.0f, 1e-4f) << i;
      graced = true;
    } else {
      EXPECT_NEAR(r.velocity.y, (r.unsupported - 3) * kAirStep, 2e-3f) << i;
      fell = fell || r.unsupported <= 6;
    }
  }
  EXPECT_TRUE(graced);
  EXPECT_TRUE(fell);
  Idle();
  while (State() != 0 && m_Trace.size() < 400) Frame();
  EXPECT_LT(Feet(), 0.05f);
}

// ---- Riding ----

TEST_F(ControllerTest, IdleOnALiftRidesItAndWalkingOnItKeepsItsOwnSpeed) {
  StartWorld();
  m_Surfaces.push_back(physicstest::CubeSurface("lift", 10));
  physkit::Body* lift = Physics()->CreateMeshBody(m_Surfaces.back(), "i");
  ASSERT_NE(lift, nullptr);
  physkit::SetPosition(lift, {0, -10, 0});
  MakePlayerBody();
  Place({0, 0.5f, 0});
  Frames(40);
  const float size[3] = {10, 10, 10};
  auto drive = [&](Vec3 v, int frames) {
    for (int i = 0; i < frames; ++i) {
      const Vec3 at = physkit::Position(lift);
      const float target[3] = {at.x + v.x * 0.024f, at.y + v.y * 0.024f, at.z + v.z * 0.024f};
      Physics()->MoveKinematicBody(lift, target, size);
      Frame();
    }
  };
  struct Phase {
    Vec3 v;
    const char* what;
  } phases[] = {{{0, 5, 0}, "up"}, {{3, 0, 0}, "along x"}, {{0, -5, 0}, "down"}};
  for (const Phase& ph : phases) {
    SCOPED_TRACE(ph.what);
    drive(ph.v, 4);  // a start reaches the body one step late
    m_Trace.clear();
    const Vec3 rel0{Pos().x - physkit::Position(lift).x, Pos().y - physkit::Position(lift).y, 0};
    drive(ph.v, 59);
    float worst = 0;
    for (const Record& r : m_Trace) {
      EXPECT_NE(r.state, 2);
      worst = std::max({worst, std::fabs(r.velocity.x - ph.v.x), std::fabs(r.velocity.y - ph.v.y), std::fabs(r.velocity.z)});
    }
    EXPECT_LT(worst, 0.1f);
    const Vec3 rel1{Pos().x - physkit::Position(lift).x, Pos().y - physkit::Position(lift).y, 0};
    EXPECT_LT(std::hypot(rel1.x - rel0.x, rel1.y - rel0.y), 0.05f);
  }
  // Stopped between frames: no vertical jitter once the stop has been taken up.
  drive({0, 0, 0}, 4);
  m_Trace.clear();
  drive({0, 0, 0}, 16);
  for (const Record& r : m_Trace) EXPECT_LT(std::fabs(r.velocity.y), 0.05f);
  // Walking on the lift moving along x: the walking speed, not walk + 3.
  Walk({1, 0, 0});
  drive({3, 0, 0}, 2);
  m_Trace.clear();
  drive({3, 0, 0}, 20);
  for (const Record& r : m_Trace) ASSERT_NEAR(r.velocity.x, kWalkSpeed, 0.05f);
}

// ---- Crouching ----

TEST_F(ControllerTest, CrouchFollowsItsHysteresis) {
  StartPlayer({QuadSurface({Level(-20, 20, 0)})}, {0, 0.5f, 0});
  Frames(40);
  const int contacts = m_Capsule->m_Contacts;
  struct Step {
    float f;
    uint8_t crouched;
  } steps[] = {{0.69f, 1}, {0.8f, 1}, {0.96f, 0}, {0.8f, 0}, {0.7f, 0}, {0.5f, 1}, {0.5f, 1}, {0.5f, 1}, {0.95f, 1}, {1.0f, 0}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.f);
    Physics()->SetPlayerCrouch(s.f);
    EXPECT_EQ(g_PlayerCrouched, s.crouched);
    Frame();
    // The top of the body: the standing capsule 3.46 above the origin, the crouching one 1.735.
    const Vec3 at = Pos();
    float fraction = 0;
    ASSERT_EQ(Ray({at.x, at.y + 10, at.z}, {at.x, at.y - 10, at.z}, &fraction), Body());
    EXPECT_NEAR(10 - 20 * fraction, s.crouched ? 1.735f : 3.46f, 0.02f);
    EXPECT_NEAR(Feet(), 0.0f, 0.05f);
  }
  EXPECT_EQ(m_Capsule->m_Contacts, contacts) << "a swap is no new contact";
}

TEST_F(ControllerTest, CrouchedTheBodyKeepsItsFeetAndPassesALowOpening) {
  // An opening 5.5 high from x = 10 to 30.
  StartPlayer({QuadSurface({Level(-20, 80, 0), WallX(10, 5.5f, 12),
                            Quad{Vec3{10, 5.5f, -20}, {10, 5.5f, 20}, {30, 5.5f, 20}, {30, 5.5f, -20}}})},
              {0, 0.5f, 0});
  Frames(40);
  const float feet = Feet();
  Physics()->SetPlayerCrouch(0.6f);
  Frames(10);
  EXPECT_NEAR(Feet(), feet, 0.01f);
  Physics()->SetPlayerCrouch(1.0f);
  Frames(10);
  EXPECT_NEAR(Feet(), feet, 0.01f);
  // Standing: stopped at the mouth.
  Walk({1, 0, 0});
  Frames(63);
  EXPECT_LT(Pos().x, 10.0f - 1.1f);
  EXPECT_GT(Pos().x, 10.0f - 1.3f);
  // Crouched: through.
  Physics()->SetPlayerCrouch(0.6f);
  Frames(125);
  EXPECT_GT(Pos().x, 32.0f);
  EXPECT_NEAR(Feet(), feet, 0.02f);
}

// ---- Gravity and teleports ----

TEST_F(ControllerTest, ACancellingFieldLeavesASlowFall) {
  StartPlayer({}, {0, 100, 0});
  Frames(2);  // past the initial record's hold
  auto fall = [&](float field, int frames) {
    const float v0 = Vel().y;
    for (int i = 0; i < frames; ++i) {
      // The item update counts the fields anew each frame; the update clears the count.
      g_ViewerObjectRecord.m_AntiGravCount = field != 0 ? 1 : 0;
      g_ViewerObjectRecord.m_AntiGravForce[1] = field;
      Frame();
    }
    return Vel().y - v0;
  };
  const int frames = 42;  // 126 sub-steps, 1.008 s
  EXPECT_NEAR(fall(9.81f, frames), 126 * -0.3f * 1.6f * 0.008f * 0.999f, 1e-3f);
  EXPECT_NEAR(fall(9.81f, frames), -0.48f, 0.01f);
  // A field that leaves 0.2 down is held at 0.3.
  EXPECT_NEAR(fall(9.61f, frames), 126 * -0.3f * 1.6f * 0.008f * 0.999f, 1e-3f);
  // A field that leaves 5 down is not.
  EXPECT_NEAR(fall(4.81f, frames), 126 * -5.0f * 1.6f * 0.008f * 0.999f, 2e-3f);
  EXPECT_NEAR(fall(0, frames), 126 * kAirStep, 0.02f);
}

// A field force too large for the character's sums (its gravity times 1.6 is infinite) or not
// a number at all never makes the body's position or velocity NaN: the body falls with the
// world's gravity instead, and the log says so.
TEST_F(ControllerTest, AFieldForceBeyondTheNumbersLeavesTheBodyFinite) {
  for (float force : {2.5e38f, -3.4e38f, std::numeric_limits<float>::infinity(),
                      std::numeric_limits<float>::quiet_NaN()}) {
    SCOPED_TRACE(force);
    NewWorld({}, {0, 100, 0});
    Frames(2);
    for (int i = 0; i < 10; ++i) {
      g_ViewerObjectRecord.m_AntiGravCount = 1;
      g_ViewerObjectRecord.m_AntiGravForce[0] = force / 2;
      g_ViewerObjectRecord.m_AntiGravForce[1] = force;
      Frame();
      ASSERT_TRUE(std::isfinite(Pos().x) && std::isfinite(Pos().y) && std::isfinite(Pos().z)) << "frame " << i;
      ASSERT_TRUE(std::isfinite(Vel().x) && std::isfinite(Vel().y) && std::isfinite(Vel().z)) << "frame " << i;
    }
    EXPECT_LT(Vel().y, 0.0f) << "it falls with the world's gravity";
  }
  g_ViewerObjectRecord.m_AntiGravCount = 0;
  for (float& a : g_ViewerObjectRecord.m_AntiGravForce) a = 0.0f;
}

TEST_F(ControllerTest, ATeleportStopsTheBodyLeavesNoStaleFloorAndFreesAFrozenBody) {
  StartPlayer({QuadSurface({Level(-20, 20, 0)})}, {0, 0.5f, 0});
  Frames(40);
  ASSERT_EQ(Support().state, 2);
  physkit::SetLinearVelocity(Body(), {3, -1, 2});
  const float up[3] = {0, 50 + kFeet, 0};
  EXPECT_EQ(m_Capsule->SetPosition(&g_Viewer, up), 0);
  EXPECT_EQ(Len(Vel()), 0.0f);
  EXPECT_NEAR(Feet(), 50.0f, 1e-4f);
  EXPECT_EQ(Support().state, 0);
  Frames(10);
  EXPECT_LT(Vel().y, -1.0f);
  EXPECT_EQ(State(), 2);

  // Out of the world's extent the body is frozen; placed back inside it moves again.
  Place({0, 2990, 0});
  physkit::SetLinearVelocity(Body(), {0, 60, 0});
  for (int i = 0; i < 200 && !physkit::Frozen(Body()); ++i) Frame();
  ASSERT_TRUE(physkit::Frozen(Body()));
  Place({0, 0.5f, 0});
  EXPECT_FALSE(physkit::Frozen(Body()));
  Frames(40);
  EXPECT_EQ(State(), 0);
  EXPECT_NEAR(Feet(), 0.0f, 0.05f);
}

// ---- The walk step and the suspension of ground control ----

TEST_F(ControllerTest, TheWalkStepPushesUpToItsSpeedAndInFlightUpToTheSuspensionsShare) {
  StartPlayer({}, {0, 100, 0});
  struct Case {
    const char* what;
    Vec3 dir;
    float speed;
    Vec3 v0;
    int suspendedMs;  // elapsed of a 1000 ms suspension, -1 none
    Vec3 expected;
  } cases[] = {
      {"from rest: one push of 40 x speed", {1, 0, 0}, kWalk, {0, -3, 0}, -1, {kWalkSpeed, -3, 0}},
      {"slow", {0, 0, 1}, 0.1f, {0, 0, 0}, -1, {0, 0, 4}},
      {"clamped to 40 x speed", {1, 0, 0}, kWalk, {30, 2, 0}, -1, {kWalkSpeed, 2, 0}},
      {"a turn keeps the speed", {0, 0, 1}, kWalk, {kWalkSpeed, 0, 0}, -1, {kWalkSpeed * 0.7071f, 0, kWalkSpeed * 0.7071f}},
      {"direction below 0.002", {0.001f, 0, 0}, kWalk, {30, 0, 0}, -1, {30, 0, 0}},
      {"speed below 0.002", {1, 0, 0}, 0.001f, {30, 0, 0}, -1, {30, 0, 0}},
      {"half a suspension: 44 x 0.5", {1, 0, 0}, kWalk, {30, 0, 0}, 500, {22, 0, 0}},
      {"half a suspension: a weak push", {1, 0, 0}, kWalk, {0, 0, 0}, 500, {kWalkSpeed * 0.04f, 0, 0}},
      {"suspension at its end", {1, 0, 0}, kWalk, {30, 0, 0}, 1000, {kWalkSpeed, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    physkit::SetLinearVelocity(Body(), c.v0);
    m_Capsule->m_SuspendStart = 0;
    m_Capsule->m_SuspendMs = 0;
    if (c.suspendedMs >= 0) {
      m_Capsule->SuspendControl(1000);
      g_Now += (uint64_t)c.suspendedMs;
    }
    const float d[3] = {c.dir.x, c.dir.y, c.dir.z};
    Physics()->ApplyMoveInput(&g_ViewerObjectRecord, d, c.speed);
    const Vec3 v = Vel();
    EXPECT_NEAR(v.x, c.expected.x, 1e-3f);
    EXPECT_NEAR(v.y, c.expected.y, 1e-5f);
    EXPECT_NEAR(v.z, c.expected.z, 1e-3f);
  }
  // Through the update, a launch under half a suspension stays within the share of the limit.
  Idle();
  m_Capsule->SuspendControl(1000);
  g_Now += 500;
  Physics()->m_LastUpdateTime = (int32_t)g_Now;
  physkit::SetLinearVelocity(Body(), {30, 10, 0});
  Walk({1, 0, 0});
  Frame();
  EXPECT_LE(std::hypot(Vel().x, Vel().z), 44.0f * 0.484f + 1e-3f);
}

TEST_F(ControllerTest, TheSuspensionRunsOutAndItsLimitComesBack) {
  cItemViewerCapsule capsule;
  float f = -1;
  EXPECT_FALSE(capsule.GetSuspendFraction(&f)) << "none at start";
  EXPECT_EQ(f, 0.0f);
  capsule.SuspendControl(4000);
  capsule.m_FlightSpeedLimit = 30;
  EXPECT_TRUE(capsule.GetSuspendFraction(&f));
  EXPECT_EQ(f, 1.0f);
  g_Now += 1000;
  EXPECT_TRUE(capsule.GetSuspendFraction(&f));
  EXPECT_EQ(f, 0.75f);
  EXPECT_TRUE(capsule.IsSuspended());
  EXPECT_EQ(capsule.m_FlightSpeedLimit, 30.0f);
  g_Now += 3000;
  EXPECT_FALSE(capsule.GetSuspendFraction(&f));
  EXPECT_EQ(f, 0.0f);
  EXPECT_EQ(capsule.m_FlightSpeedLimit, 44.0f);
  capsule.SuspendControl(4000);
  capsule.m_FlightSpeedLimit = 30;
  capsule.m_SuspendStart = 0;  // a contact ends it at once
  EXPECT_FALSE(capsule.IsSuspended());
  EXPECT_EQ(capsule.m_FlightSpeedLimit, 44.0f);
}

TEST_F(ControllerTest, TheMoveInputIsAUnitDirectionUnlessAPauseRuns) {
  cItemViewerCapsule capsule;
  struct Case {
    Vec3 dir;
    float speed;
    Vec3 stored;
  } cases[] = {{{3, 0, 4}, 0.5f, {0.6f, 0, 0.8f}}, {{0, 0, 0}, 0.3f, {0, 0, 0}}, {{0, 2, 0}, 1, {0, 1, 0}}};
  for (const Case& c : cases) {
    const float d[3] = {c.dir.x, c.dir.y, c.dir.z};
    capsule.SetMoveInput(&g_Viewer, d, c.speed);
    EXPECT_FLOAT_EQ(capsule.m_MoveDir[0], c.stored.x);
    EXPECT_FLOAT_EQ(capsule.m_MoveDir[1], c.stored.y);
    EXPECT_FLOAT_EQ(capsule.m_MoveDir[2], c.stored.z);
    EXPECT_EQ(capsule.m_MoveSpeed, c.speed);
  }
  capsule.StartMoveCooldown(100);
  const float d[3] = {1, 0, 0};
  capsule.SetMoveInput(&g_Viewer, d, 0.9f);
  EXPECT_EQ(capsule.m_MoveSpeed, 1.0f) << "paused";
  g_Now += 100;
  capsule.SetMoveInput(&g_Viewer, d, 0.9f);
  EXPECT_EQ(capsule.m_MoveSpeed, 0.9f);
}

TEST_F(ControllerTest, TheIdleBrakeDampsOnGroundAndStandingEndsALongerSuspension) {
  StartPlayer({}, {0, 100, 0});
  struct Case {
    const char* what;
    int onGround;
    float wanted;
    int water;
    int suspendedMs;  // elapsed of a 1000 ms suspension, -1 none
    float factor;
    bool suspensionKept;
  } cases[] = {
      {"idle on ground", 1, 0, 0, -1, 0.595f, false},
      {"idle in water", 1, 0, 1, -1, 0.99f, false},
      {"moving", 1, 0.05f, 0, -1, 1.0f, false},
      {"in the air", 0, 0, 0, -1, 1.0f, false},
      {"a fresh suspension", 1, 0, 0, 40, 1.0f, true},
      {"a twentieth of it passed", 1, 0, 0, 60, 1.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_Viewer.m_FeetOnGround = c.onGround;
    g_Viewer.m_WantedMove[0] = c.wanted;
    g_Viewer.m_WaterState = c.water;
    m_Capsule->m_SuspendStart = 0;
    m_Capsule->m_SuspendMs = 0;
    if (c.suspendedMs >= 0) {
      m_Capsule->SuspendControl(1000);
      g_Now += (uint64_t)c.suspendedMs;
    }
    physkit::SetLinearVelocity(Body(), {10, -2, 4});
    m_Capsule->BrakeIdle(&g_Viewer);
    const Vec3 v = Vel();
    EXPECT_NEAR(v.x, 10 * c.factor, 1e-5f);
    EXPECT_EQ(v.y, -2.0f);
    EXPECT_NEAR(v.z, 4 * c.factor, 1e-5f);
    if (c.onGround) EXPECT_EQ(m_Capsule->IsSuspended(), c.suspensionKept);
  }
  g_Viewer.m_WaterState = 0;
}

TEST_F(ControllerTest, WithoutWeightInTheAirTheWishFades) {
  StartPlayer({}, {0, 100, 0});
  struct Case {
    float field;
    int onGround;
    float speedAfter;
  } cases[] = {{9.81f, 0, 0.2f}, {9.81f, 1, 0.3f}, {5.0f, 0, 0.3f}, {0, 0, 0.3f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field + c.onGround);
    g_ViewerObjectRecord.m_AntiGravCount = c.field != 0;
    g_ViewerObjectRecord.m_AntiGravForce[1] = c.field;
    g_Viewer.m_FeetOnGround = c.onGround;
    EXPECT_EQ(m_Capsule->IsWeightless(&g_Viewer), c.field > 7.0f);
    Walk({1, 0, 0}, 0.3f);
    m_Capsule->ApplyMoveStep(&g_Viewer);
    EXPECT_FLOAT_EQ(m_Capsule->m_MoveSpeed, c.speedAfter);
  }
  g_ViewerObjectRecord.m_AntiGravCount = 0;
}

// ---- The carried object ----

class CarryTest : public ControllerTest {
protected:
  // The player stands on a floor at the origin looking along game -z (physics +z).
  void StartCarrying(const std::vector<Quad>& more = {}) {
    std::vector<Quad> quads{Level(-60, 60, 0)};
    quads.insert(quads.end(), more.begin(), more.end());
    StartPlayer({QuadSurface(quads)}, {0, 0.5f, 0});
    Frames(20);
    Type(0, "crate", 0, 10);
  }
  // The point the carried object is pulled to, in game axes (view angles 0).
  Vec3 Target() {
    const float* a = g_Viewer.m_Position;
    return {a[0], a[1] + EyeHeightTerm(g_Viewer) - 1.3f, a[2] - 6.5f};
  }
  ObjectRecord* Crate(Vec3 game, float sx = 2, float sy = 2, float sz = 2) {
    ObjectRecord* o = Prop(0, game.x, game.y, game.z, sx, sy, sz);
    Physics()->CreatePropBody(o, 5000, 0);
    return o;
  }
  Vec3 VelocityOf(ObjectRecord* o) {
    float v[3];
    Physics()->GetBodyLinearVelocity(v, o);
    return {v[0], v[1], v[2]};
  }
};

TEST_F(CarryTest, ThePullGrowsWithTheDistanceAndEasesOffNearTheTarget) {
  StartCarrying();
  struct Case {
    const char* what;
    Vec3 offset;  // of the object from the target, game axes
    float pull;
  } cases[] = {
      {"1.0 away: 16.5 limited to 16.5 / (2 - 0.667)^4", {1, 0, 0}, 5.2207f},
      {"0.2 away", {0, 0.2f, 0}, 16.5f / std::pow(2 - 0.2f / 1.5f, 4.0f)},
      {"1.5 away: the full limit", {0, 0, 1.5f}, 16.5f},
      {"10 away: 16.5", {0, 0, 10}, 16.5f},
      {"0.01 away: 16.5 x 0.01", {0.01f, 0, 0}, 0.165f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Vec3 t = Target();
    ObjectRecord* crate = Crate({t.x + c.offset.x, t.y + c.offset.y, t.z + c.offset.z});
    const int row = Physics()->FindRowByOwner(crate);
    Physics()->m_Bodies[row].m_Timestamp = 0;
    g_Viewer.m_HeldObject = crate;
    g_CarrySightSteps = 10;
    Physics()->UpdateCarriedObject(&g_Viewer);
    ASSERT_EQ(g_Viewer.m_HeldObject, crate);
    EXPECT_EQ(g_CarrySightSteps, 35) << "in sight";
    EXPECT_EQ(Physics()->m_Bodies[row].m_Timestamp, (int32_t)g_Now);
    // Toward the target, in physics axes.
    const Vec3 v = VelocityOf(crate);
    const float n = Len(c.offset);
    EXPECT_NEAR(Len(v), c.pull, 1e-3f);
    EXPECT_NEAR(v.x, c.pull * c.offset.x / n, 1e-3f);
    EXPECT_NEAR(v.y, -c.pull * c.offset.y / n, 1e-3f);
    EXPECT_NEAR(v.z, c.pull * c.offset.z / n, 1e-3f);
    Physics()->RemoveRow(row);
  }
}

TEST_F(CarryTest, TheObjectDropsWhenItIsGoneTooFarOrNotAnObjectAndWaitsWhilePulledIn) {
  StartCarrying();
  struct Case {
    const char* what;
    float away;
    int type;
    bool actor;
    int carryMode;
    bool held;
  } cases[] = {
      {"15.9 away", 15.9f, kPropModel, true, 0, true},
      {"16.1 away", 16.1f, kPropModel, true, 0, false},
      {"a free slot", 1, -1, true, 0, false},
      {"without an actor", 1, kPropModel, false, 0, false},
      {"pulled in", 20, kPropModel, true, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Vec3 t = Target();
    ObjectRecord* crate = Crate({t.x, t.y, t.z + c.away});
    crate->type = c.type;
    ActorRecord* actor = crate->view;
    if (!c.actor) crate->view = nullptr;
    g_Viewer.m_HeldObject = crate;
    g_Viewer.m_CarryMode = (int16_t)c.carryMode;
    g_CarrySightSteps = 7;
    Physics()->SetBodyLinearVelocity(crate, 0, 0, 0);
    Physics()->UpdateCarriedObject(&g_Viewer);
    EXPECT_EQ(g_Viewer.m_HeldObject != nullptr, c.held);
    if (c.carryMode) {
      EXPECT_EQ(g_CarrySightSteps, 35);
      EXPECT_EQ(Len(VelocityOf(crate)), 0.0f);
    }
    crate->view = actor;
    crate->type = kPropModel;
    g_Viewer.m_CarryMode = 0;
    Physics()->RemoveRow(Physics()->FindRowByOwner(crate));
  }
}

TEST_F(CarryTest, AnObjectOutOfSightForThirtySixSubStepsDrops) {
  // A wall 4 ahead (physics z) hides the crate lying behind it.
  struct Case {
    const char* what;
    std::vector<int> hiddenFrames;  // ms of each frame while hidden
    bool dropped;
  } cases[] = {
      {"33 sub-steps", std::vector<int>(11, 16), false},
      {"36 sub-steps", std::vector<int>(12, 16), true},
      {"35 sub-steps, then seen again", [] {
         std::vector<int> f(11, 16);
         f.push_back(11);
         return f;
       }(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewWorld({QuadSurface({Level(-60, 60, 0), Quad{Vec3{-10, 0, 4}, {10, 0, 4}, {10, 20, 4}, {-10, 20, 4}}})},
             {0, 0.5f, 0});
    Frames(20);
    Type(0, "crate", 0, 10);
    ObjectRecord* crate = Prop(0, 0, 1, -8);
    Physics()->CreatePropBody(crate, -1, 0);
    g_Viewer.m_HeldObject = crate;
    Frame();
    ASSERT_EQ(g_CarrySightSteps, 32);
    g_CarrySightSteps = 35;
    for (int ms : c.hiddenFrames) Frame(ms);
    EXPECT_EQ(g_Viewer.m_HeldObject == nullptr, c.dropped);
    if (c.dropped) continue;
    const int hidden = (int)c.hiddenFrames.size() * 3 - (c.hiddenFrames.back() == 11 ? 1 : 0);
    EXPECT_EQ(g_CarrySightSteps, 35 - hidden);
    if (hidden < 35) continue;
    // Into sight beside the wall: held on.
    physkit::SetPosition(Physics()->BodyOf(crate), {6, 3, 2});
    crate->view->SetPosition(-6, 3, -2, 0);
    Frames(20);
    EXPECT_EQ(g_Viewer.m_HeldObject, crate);
    EXPECT_EQ(g_CarrySightSteps, 35);
  }
}

TEST_F(CarryTest, AWideBoxIsCarriedTurnedNinetyDegreesFurtherThanADeepOne) {
  StartCarrying();
  struct Case {
    const char* what;
    Vec3 size;
    float heading;  // of the body's x axis about physics y, degrees
  } cases[] = {{"deeper in z", {2, 2, 4}, 0}, {"wider in x", {4, 2, 2}, 90}};
  float headings[2] = {};
  for (int i = 0; i < 2; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const Vec3 t = Target();
    ObjectRecord* crate = Crate({t.x, t.y, t.z}, c.size.x, c.size.y, c.size.z);
    g_Viewer.m_HeldObject = crate;
    Frames(250);  // 6 s: the turn closes in on its target by e every second
    ASSERT_EQ(g_Viewer.m_HeldObject, crate);
    const physkit::Rows r = physkit::RotationRows(Physics()->BodyOf(crate));
    headings[i] = std::atan2(r.m[2][0], r.m[0][0]) * 57.29578f;
    EXPECT_NEAR(std::fabs(headings[i]), c.heading, 2.0f);
    EXPECT_NEAR(r.m[1][1], 1.0f, 0.01f) << "upright";
    g_Viewer.m_HeldObject = nullptr;
    Physics()->RemoveRow(Physics()->FindRowByOwner(crate));
    Frame();
  }
  EXPECT_NEAR(std::fabs(headings[1] - headings[0]), 90.0f, 3.0f);
}

TEST_F(CarryTest, AQuaternionSetsTheOrientationAtOnceAndAnglesTurnTheBodyByTheFactor) {
  StartCarrying();
  ObjectRecord* crate = Crate({0, 30, -20});
  physkit::Body* body = Physics()->BodyOf(crate);
  delete[] crate->m_RotationMatrix;
  crate->m_RotationMatrix = nullptr;
  // The savegame's form: a quaternion and the factor 1.
  const float s = std::sqrt(0.5f);
  const float q[4] = {0, s, 0, s};
  Physics()->SetBodyRotation(crate, q, nullptr, 1);
  ASSERT_NE(crate->m_RotationMatrix, nullptr);
  const physkit::Quat now = physkit::Rotation(body);
  EXPECT_NEAR(std::fabs(now.y * s + now.w * s), 1.0f, 1e-5f);
  EXPECT_EQ(Len(physkit::AngularVelocity(body)), 0.0f);
  float back[4];
  Physics()->GetBodyRotation(crate, back);
  EXPECT_NEAR(back[1], s, 1e-5f);
  EXPECT_NEAR(back[3], s, 1e-5f);

  // Angles: the record gets the rows; the body turns toward the target by the factor, in
  // factor seconds: half-way through a quarter turn about y in 0.5 s is 90 degrees a second.
  const float angles[3] = {0, -90, 0};
  physkit::SetRotation(body, {0, 0, 0, 1});
  Physics()->SetBodyRotation(crate, nullptr, angles, 0.5f);
  float rows[12];
  ObjectRotationRows(0, -90, 0, rows);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(crate->m_RotationMatrix[k], rows[k]) << k;
  const Vec3 w = physkit::AngularVelocity(body);
  EXPECT_NEAR(std::fabs(w.y), 90.0f * 0.017453292f, 1e-3f);
  EXPECT_NEAR(w.x, 0.0f, 1e-5f);
  EXPECT_NEAR(w.z, 0.0f, 1e-5f);
  // The body turns the way the record says: after the turn its rows are the record's.
  physkit::SetGravityFactor(body, 0);
  for (int i = 0; i < 1000; ++i) {
    Physics()->SetBodyRotation(crate, nullptr, angles, 0.5f);
    physkit::Step(Physics()->m_World, 0.008f);
  }
  const physkit::Rows r = physkit::RotationRows(body);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(r.m[i][j], rows[i * 4 + j], 0.02f) << i << j;
}

}  // namespace
