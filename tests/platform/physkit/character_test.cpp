// The character on real Bullet: its context alone against the transition and output tables, and
// the body driven the way the physics manager drives it (walk push, support with three sub-steps
// of grace, context, idle riding, velocity set, step; 16 ms frames of three sub-steps) over
// small test geometry: landing, seams, slopes, steps, jumps, ledges, falls, lifts, crates, the
// crouch swap, a cancelling field and a teleport.
#include "platform/physkit/character_context.h"
#include "platform/physkit/physkit.h"
#include "kit_testkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace physkit;

namespace {

constexpr float kDt = 0.008f;
constexpr float kFeet = 3.46f;        // feet below the body origin
constexpr float kWalk = 0.2708f;      // move speed giving 10.83 units/s
// kWalk times the 40 that SubStep applies: 0.2708 x 40 = 10.832.
constexpr float kWalkSpeed = 10.832f;
// 9.81 x 1.6 = 15.696 is the manager's scaled gravity. Over one sub-step that is 0.1256, and the
// context's 0.999 leaves about -0.1254.
constexpr float kAirStep = -15.696f * kDt * 0.999f;  // vy change per sub-step in the air

float At(Vec3 v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }
float Len(Vec3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// ---- The context alone ----

SupportInfo Ground(Vec3 normal = {0, 1, 0}, Vec3 velocity = {0, 0, 0}, float gap = 0) {
  // State 2 is the value CheckSupport gives for a body that stands on something. SubStep tests for
  // the same number.
  SupportInfo s;
  s.state = 2;
  s.normal = normal;
  s.velocity = velocity;
  s.gap = gap;
  return s;
}

// Gravity, time step and up/down input stay at the defaults of CharacterInput, so the expected
// -15.696 x kDt in the tables below also pins those defaults.
CharacterInput Input(Vec3 velocity, SupportInfo support, bool jump = false, bool ladder = false) {
  CharacterInput in;
  in.velocity = velocity;
  in.support = support;
  in.wantJump = jump;
  in.atLadder = ladder;
  return in;
}

// States are 0 on the ground, 1 jumping, 2 in the air and 3 climbing. State 1 lasts for a single
// output: an update that jumps already returns 2, which is why no row expects 1. The leaving test
// uses the speed relative to the support, so 10.8 on a lift rising at 5 counts as 5.8 and stays
// grounded.
TEST(CharacterContextTest, TransitionsFollowTheTable) {
  const SupportInfo none{};
  struct Case {
    int from;
    bool jump, ladder;
    SupportInfo support;
    Vec3 velocity;
    int to;
    const char* what;
  } cases[] = {
      {0, false, false, Ground(), {0, 0, 0}, 0, "on ground stays"},
      {0, true, false, Ground(), {0, 11, 0}, 2, "jump: 1, then 2 after its output"},
      {0, true, true, Ground(), {0, 0, 0}, 2, "jump before ladder"},
      {0, false, true, Ground(), {0, 0, 0}, 3, "ladder"},
      {0, false, false, none, {0, 0, 0}, 2, "no support"},
      {0, false, false, Ground(), {0, 6, 0}, 2, "leaving at 6 > 5.9"},
      {0, false, false, Ground({0, 1, 0}, {0, 5, 0}), {0, 10.8f, 0}, 0, "5.8 relative to a rising lift"},
      {2, false, false, Ground(), {0, -3, 0}, 0, "landing"},
      {2, true, false, Ground(), {0, -3, 0}, 2, "jump wanted keeps it in the air"},
      {2, false, false, Ground(), {0, 6, 0}, 2, "leaving keeps it in the air"},
      {2, false, false, none, {0, -3, 0}, 2, "still falling"},
      {2, false, true, none, {0, -3, 0}, 3, "ladder from the air"},
      {3, false, true, none, {0, 0, 0}, 3, "stays climbing"},
      {3, false, false, Ground(), {0, 0, 0}, 2, "ladder gone"},
      {3, true, true, none, {0, 0, 0}, 2, "jump off the ladder: 1, then 2"},
      {1, false, false, Ground(), {0, 0, 0}, 2, "jumping always ends in the air"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new context per row, so that no state carries over from the row before.
    CharacterContext ctx;
    ctx.SetState(c.from);
    CharacterOutput out = ctx.Update(Input(c.velocity, c.support, c.jump, c.ladder));
    EXPECT_EQ(out.state, c.to);
    EXPECT_EQ(ctx.State(), c.to);
  }
}

TEST(CharacterContextTest, StartsOnGroundAndRefusesUnknownStates) {
  CharacterContext ctx;
  EXPECT_EQ(ctx.State(), 0);
  // An unknown state is ignored rather than clamped or stored, so the context keeps the 0 it
  // started with.
  ctx.SetState(7);
  EXPECT_EQ(ctx.State(), 0);
}

// The expected values share one form: the old velocity moved 0.999 of the way to the target. On
// the slope the target is 10 along (0.866, 0.5), or (8.66, 5), which gives x = 0.01 + 8.652 and y
// = 4.995. For the snap, 0.11 less the allowed 0.01 is 0.1, closed in 0.008 s at 12.5 downwards,
// of which 12.49 remains.
TEST(CharacterContextTest, OutputsPerState) {
  struct Case {
    int from;
    CharacterInput in;
    Vec3 expected;
    const char* what;
  } cases[] = {
      // Flat ground: walking speed kept, no gravity; a gap of 0.11 is closed but 0.01 in a step.
      {0, Input({5, -1, 0}, Ground()), {5, -1 + 0.999f * 1, 0}, "flat: vertical dropped"},
      {0, Input({5, 0, 0}, Ground({0, 1, 0}, {0, 0, 0}, 0.11f)), {5, -0.999f * 0.1f / kDt, 0}, "snap down"},
      // A 30-degree slope rising towards +x: the walk follows it at the same speed.
      {0, Input({10, 0, 0}, Ground({-0.5f, 0.8660254f, 0})), {10 * 0.999f * 0.8660254f + 10 * 0.001f, 0.999f * 5.0f, 0},
       "up a slope at the same speed"},
      // On a lift rising at 5: relative walk plus the lift.
      {0, Input({3, 5, 0}, Ground({0, 1, 0}, {0, 5, 0})), {3, 5, 0}, "riding"},
      // The remembered initial record (normal (0, 0, 1)): velocity into the normal is taken out.
      {0, Input({1, -2, -4}, Ground({0, 0, 1})), {1, -2, -4 + 0.999f * 4}, "other normal"},
      {2, Input({1, -2, 0}, SupportInfo{}), {1, -2 - 15.696f * kDt * 0.999f, 0}, "in air: gravity"},
      {0, Input({0, 11, 0}, Ground(), true), {0, 11 - 15.696f * kDt * 0.999f, 0}, "jump: no impulse of its own"},
      {3, Input({2, -4, 1}, SupportInfo{}, false, true), {2, -4 + 0.999f * 4, 1}, "climbing holds height"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CharacterContext ctx;
    // The output comes from the state after the transition: the jump row starts at 0 yet expects
    // the air's gravity.
    ctx.SetState(c.from);
    Vec3 v = ctx.Update(c.in).velocity;
    EXPECT_NEAR(v.x, c.expected.x, 1e-3f);
    EXPECT_NEAR(v.y, c.expected.y, 1e-3f);
    EXPECT_NEAR(v.z, c.expected.z, 1e-3f);
  }
}

TEST(CharacterContextTest, ClimbsWithTheUpDownInput) {
  CharacterContext ctx;
  ctx.SetState(3);
  CharacterInput in = Input({0, 0, 0}, SupportInfo{}, false, true);
  // A full up input aims at 5 units/s, and 0.999 of the change from rest gives 4.995.
  in.inputUD = 1;
  EXPECT_NEAR(ctx.Update(in).velocity.y, 0.999f * 5.0f, 1e-4f);
}

TEST(CharacterContextTest, FilterCapsAccelerationAndSpeed) {
  CharacterContext ctx;
  ctx.SetState(2);
  // A change of 200 in one step is cut to 9925 x 0.008 = 79.4.
  CharacterInput in = Input({0, 30, 0}, SupportInfo{});
  // 25000 x 0.008 = 200, far beyond the cap, so the result shows the limit and not the gravity.
  in.gravity = {0, -25000, 0};
  EXPECT_NEAR(ctx.Update(in).velocity.y, 30 - 79.4f, 1e-3f);
  // Falling stops gaining speed at 60.
  in = Input({0, -59.95f, 0}, SupportInfo{});
  // The new Input brings back the default gravity. Without the cap the result would be -59.95 -
  // 0.125 = -60.08.
  EXPECT_NEAR(ctx.Update(in).velocity.y, -60.0f, 1e-4f);
  in = Input({40, -50, 0}, SupportInfo{});
  // The cap applies to the length of the whole vector: (40, -50) is already 64 long and is scaled
  // back to 60, not clipped per axis.
  EXPECT_NEAR(Len(ctx.Update(in).velocity), 60.0f, 1e-3f);
}

// ---- The body on Bullet ----

using kittest::CollectReport;
using kittest::GameRule;
using kittest::g_Reports;

// Records contacts as they are added, so a contact that merely persists does not raise the count.
// With compares body addresses without following them, and Reset empties the list once the bodies
// are gone.
struct Events : ContactListener {
  std::vector<ContactEvent> seen;
  void OnContactAdded(const ContactEvent& e) override { seen.push_back(e); }
  void OnBodyDeleted(Body*) override {}
  int With(const Body* other) const {
    int n = 0;
    for (const ContactEvent& e : seen) n += e.other == other;
    return n;
  }
};

// One entry per SubStep. Position and velocity are read after the world's step, but freshSupport
// was found before it, so an entry pairs the support at the start with the motion at the end.
struct SubStepRecord {
  Vec3 position, velocity;
  int state;         // the context's
  int freshSupport;  // the support check's
};

// Owns the kit, the world and a driver that stands in for the physics manager. A test builds its
// geometry, calls Spawn, lets the body settle for some frames, then sets a movement and reads the
// trace or the events.
class CharacterOnBullet : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Reports.clear();
    StartKit(CollectReport);
    world = CreateWorld(WorldSettings{});
    SetCollisionFilter(world, &rule);
    // Both capsules end at -2.3 - 1.16 = -3.46, which is kFeet, so swapping them leaves the feet
    // in place. Standing is 6.92 high; crouching reaches up to 0.575 + 1.16 = 1.735 and is 5.195
    // high.
    stand = MakeCapsule({0, 2.3f, 0}, {0, -2.3f, 0}, 1.16f);
    crouch = MakeCapsule({0, 0.575f, 0}, {0, -2.3f, 0}, 1.16f);
  }
  void TearDown() override {
    // The world goes first because its bodies still use the shapes, and the kit stops last.
    DestroyWorld(world);
    Release(stand);
    Release(crouch);
    StopKit();
  }

  void Dump(size_t from = 0, size_t to = 100000) const {
    for (size_t i = from; i < trace.size() && i < to; ++i)
      std::fprintf(stderr, "%zu p %.3f %.3f %.3f v %.3f %.3f %.3f s %d f %d\n", i, trace[i].position.x,
                   trace[i].position.y - kFeet, trace[i].position.z, trace[i].velocity.x, trace[i].velocity.y,
                   trace[i].velocity.z, trace[i].state, trace[i].freshSupport);
  }
  // A fresh world and player driver for the next case of a table.
  void Reset() {
    // Undoes the SetUp that came before, so set-ups and tear-downs stay paired and the framework's
    // own TearDown finds one live world. Body pointers from before this call are dead; Spawn has
    // to run again, and it also renews the remembered support and the grace counter.
    TearDown();
    SetUp();
    events.seen.clear();
    context.SetState(0);
    trace.clear();
    moveSpeed = 0;
    field = {0, 0, 0};
    jumped = false;
  }

  // ---- Geometry ----
  Body* AddShape(Shape* shape, Motion motion, Vec3 pos, float mass, float friction, char name) {
    BodySettings s;
    s.shape = shape;
    s.motion = motion;
    s.mass = mass;
    s.friction = friction;
    s.continuous = motion == Motion::Dynamic;
    s.position = pos;
    Body* b = AddBody(world, s);
    // Gives up the caller's reference: a shape passed to AddShape must not be used afterwards. The
    // two capsules do not come this way and are held until TearDown.
    Release(shape);
    SetName(b, name);
    return b;
  }
  // A mesh of the quads given by their four corners, each split along its seams every `cell`.
  Body* Mesh(const std::vector<std::vector<Vec3>>& quads, Motion motion = Motion::Fixed, float cell = 10) {
    std::vector<float> v;
    std::vector<int32_t> idx;
    for (const auto& q : quads) {
      float lu = Len({q[1].x - q[0].x, q[1].y - q[0].y, q[1].z - q[0].z});
      float lv = Len({q[3].x - q[0].x, q[3].y - q[0].y, q[3].z - q[0].z});
      // Rounded to the nearest count and at least one. An edge of 40 with cells of 10 gives 4, so
      // a 40 x 40 floor has 25 vertices and 32 triangles.
      int nu = std::max(1, int(std::lround(lu / cell))), nv = std::max(1, int(std::lround(lv / cell)));
      // Index of this quad's first vertex. Quads share no vertices with one another, even where
      // their edges meet.
      int base = int(v.size() / 3);
      for (int j = 0; j <= nv; ++j)
        for (int i = 0; i <= nu; ++i) {
          float s = float(i) / nu, t = float(j) / nv;
          for (int k = 0; k < 3; ++k) {
            // Bilinear: a runs along the edge from corner 0 to 1, b along the edge from 3 to 2,
            // and t blends between them. The corners must therefore be given in order around the
            // quad.
            float a = At(q[0], k) + (At(q[1], k) - At(q[0], k)) * s;
            float b = At(q[3], k) + (At(q[2], k) - At(q[3], k)) * s;
            v.push_back(a + (b - a) * t);
          }
        }
      for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i) {
          // a and b are neighbours in the first direction, c and d lie one row further. Both
          // triangles wind so that a floor with its corners in the order Floor uses faces up; a
          // quad given the other way round would face down.
          int a = base + j * (nu + 1) + i, b = a + 1, c = a + nu + 1, d = c + 1;
          idx.insert(idx.end(), {a, c, b, b, c, d});
        }
    }
    Shape* shape = MakeMesh(v.data(), int(v.size() / 3), 12, idx.data(), int(idx.size() / 3));
    // The vertices are already world positions, so the body sits at the origin and the Position of
    // a moving floor reads as the distance it has travelled.
    return AddShape(shape, motion, {0, 0, 0}, 0, 1.0f, motion == Motion::Fixed ? 's' : 'i');
  }
  // A flat floor at height y over [x0, x1] x [-20, 20].
  Body* Floor(float x0, float x1, float y = 0, Motion motion = Motion::Fixed) {
    return Mesh({{{x0, y, -20}, {x1, y, -20}, {x1, y, 20}, {x0, y, 20}}}, motion);
  }
  Body* FixedBox(Vec3 min, Vec3 max) {
    // MakeBox takes half extents and the body its centre: corners (10, 5.5, -20) and (30, 12, 20)
    // become centre (20, 8.75, 0) and halves (10, 3.25, 20).
    Vec3 c{(min.x + max.x) / 2, (min.y + max.y) / 2, (min.z + max.z) / 2};
    return AddShape(MakeBox({(max.x - min.x) / 2, (max.y - min.y) / 2, (max.z - min.z) / 2}, 0), Motion::Fixed, c, 0, 1, 's');
  }
  Body* Crate(Vec3 pos, float half, float mass, float friction) {
    return AddShape(MakeBox({half, half, half}, 0), Motion::Dynamic, pos, mass, friction, 'p');
  }

  // ---- The player, driven as the manager drives it ----
  void Spawn(Vec3 feet) {
    CharacterSettings cs;
    cs.shape = stand;
    cs.position = {feet.x, feet.y + kFeet, feet.z};
    character = AddCharacter(world, cs);
    // A failed ASSERT leaves just this helper, not the test that called it.
    ASSERT_NE(character, nullptr);
    body = RigidBodyOf(character);
    SetName(body, 'p');
    // Well above the context's limit of 60, so that velocities set directly, such as the 500 in
    // the world-leaving test, are not cut here.
    SetMaxLinearVelocity(body, 500);
    AttachListener(body, &events);
    // The record a new character starts with. As the counter is 0, SubStep uses it as support for
    // the first three sub-steps even in mid-air, so the body hangs still before it begins to fall.
    last = Ground({0, 0, 1});
    last.extra = 7;
    unsupported = 0;
  }
  // Holds for either capsule, since both reach equally far below the origin. On a slope the lowest
  // point of the round end is above the surface directly under it.
  float Feet() const { return Position(body).y - kFeet; }
  int State() const { return context.State(); }

  // The order matters: the push has to be in the velocity the context reads, the support has to be
  // checked at the position before the step, and the context's velocity has to be set before the
  // world moves the body.
  void SubStep() {
    // The walk push.
    if (moveSpeed >= 0.002f) {
      float d = moveSpeed * 40;
      Vec3 v = LinearVelocity(body);
      // The push is a full walking speed added to what is there, then the horizontal part is cut
      // back to d. A standing body is at full speed after one sub-step; one already at 10.832
      // reaches 21.664 and is halved again; a turn spreads over several sub-steps. It expects move
      // to have length 1.
      float qx = v.x + move.x * d, qz = v.z + move.z * d;
      float q = std::sqrt(qx * qx + qz * qz);
      if (q > d) qx *= d / q, qz *= d / q;
      SetLinearVelocity(body, {qx, v.y, qz});
    }
    // The character update.
    CharacterInput in;
    in.dt = kDt;
    in.invDt = 1 / kDt;
    in.position = Position(body);
    in.velocity = LinearVelocity(body);
    Vec3 g{0, -9.81f + field.y, 0};
    // A field that cancels gravity almost exactly would leave the body hanging, so a small pull
    // remains: a field of 9.81 gives 0, then -0.3, and x 1.6 makes -0.48.
    if (field.y != 0 && std::fabs(g.y) < 0.3f) g.y = -0.3f;
    g.y *= 1.6f;
    in.gravity = g;
    in.wantJump = jumped || suspended;
    // Uses up the grace at once. Otherwise the remembered floor would still count as support just
    // after a jump or launch, and could pull the body back to the ground.
    if (in.wantJump || in.velocity.y > 5.9f) unsupported = 3;
    SupportInfo fresh = CheckSupport(character, kDt);
    if (fresh.state == 2) {
      in.support = fresh;
      last = fresh;
      // The counter restarts only once it has passed 3. After a jump it stands at 3 while the feet
      // still touch, so the grace is not renewed there; the first sub-step without support makes
      // it 4, and the landing then clears it.
      if (unsupported > 3) unsupported = 0;
    } else {
      // From a counter of 0, the first three sub-steps without support see the remembered record
      // (counts 0, 1, 2) and the fourth sees the real result.
      in.support = unsupported < 3 ? last : fresh;
      ++unsupported;
    }
    CharacterOutput out = context.Update(in);
    // An idle body takes the support's horizontal velocity exactly, so it rides a moving floor and
    // does not creep on a slope. During a launch this is skipped, as it would wipe out the
    // sideways speed.
    if (std::fabs(moveSpeed) <= 0.001f && !suspended) {
      out.velocity.x = in.support.velocity.x;
      out.velocity.z = in.support.velocity.z;
    }
    SetCharacterVelocity(character, out.velocity, kDt);
    Step(world, kDt);
    trace.push_back({Position(body), LinearVelocity(body), context.State(), fresh.state});
  }
  // 16 ms: three sub-steps; a jump's flag lasts until the next frame.
  void Frame() {
    // The jump flag is cleared after the loop, so all three sub-steps of the frame see it.
    for (int i = 0; i < 3; ++i) SubStep();
    jumped = false;
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }
  void Jump() {
    Vec3 v = LinearVelocity(body);
    // The context adds no impulse for a jump, so the 11 has to be given here, on top of any
    // vertical speed the body already has.
    SetLinearVelocity(body, {v.x, v.y + 11, v.z});
    jumped = true;
  }
  void Walk(Vec3 dir, float speed = kWalk) {
    move = dir;
    moveSpeed = speed;
  }
  void Idle() { moveSpeed = 0; }

  // The world is given the address of this filter and the body that of events. Both are fixture
  // members and so outlive the world that TearDown destroys.
  GameRule rule;
  Events events;
  World* world = nullptr;
  Shape* stand = nullptr;
  Shape* crouch = nullptr;
  CharacterBody* character = nullptr;
  Body* body = nullptr;
  CharacterContext context;
  SupportInfo last;
  int unsupported = 0;
  Vec3 move{0, 0, 0};
  float moveSpeed = 0;
  Vec3 field{0, 0, 0};
  bool jumped = false;
  bool suspended = false;  // a launch's suspension of ground control
  std::vector<SubStepRecord> trace;
};

TEST_F(CharacterOnBullet, IdleOnAFlatFloorLandsOnceAndStaysPut) {
  Floor(-20, 20);
  Spawn({0, 1, 0});
  Frames(63);  // 1 s
  float y = Position(body).y;
  Frames(63);
  EXPECT_EQ(State(), 0);
  SupportInfo s = CheckSupport(character, kDt);
  EXPECT_EQ(s.state, 2);
  EXPECT_NEAR(s.normal.y, 1.0f, 0.01f);
  EXPECT_NEAR(Position(body).y, y, 0.01f);
  EXPECT_NEAR(Feet(), 0.0f, 0.05f);
  // A single contact in all: the body neither bounces nor loses and regains the floor while it
  // stands.
  EXPECT_EQ(events.seen.size(), 1u);
  // The initial record held the spawn still for three sub-steps.
  EXPECT_EQ(trace[2].velocity.y, 0.0f);
  EXPECT_LT(trace[3].velocity.y, 0.0f);
}

TEST_F(CharacterOnBullet, WalkingOverSeamsKeepsItsSpeedAndHeight) {
  Body* first = Floor(-20, 60);
  Body* second = Floor(60, 100);
  Spawn({0, 0.5f, 0});
  Frames(40);
  size_t landed = events.seen.size();
  trace.clear();
  Walk({1, 0, 0});
  while (Position(body).x < 55) Frame();
  // The first floor is one mesh with seams every 10 units, and crossing them must not count as new
  // contacts. The loop stops at 55, short of the second body at 60.
  EXPECT_EQ(events.With(first), int(landed));
  // Full speed is expected from the very first entry, because one push from rest already reaches
  // it.
  for (const SubStepRecord& r : trace) {
    ASSERT_NEAR(std::hypot(r.velocity.x, r.velocity.z), kWalkSpeed, 0.01f);
    ASSERT_LT(std::fabs(r.velocity.y), 0.05f);
    ASSERT_EQ(r.state, 0);
  }
  while (Position(body).x < 70) Frame();
  EXPECT_EQ(events.With(second), 1);
  EXPECT_EQ(events.With(first), int(landed));
  for (const SubStepRecord& r : trace) ASSERT_EQ(r.state, 0);
}

// A ramp rising towards +x from x = 0 at the given angle, on a floor; the player comes from -x.
TEST_F(CharacterOnBullet, SlopesUpToSeventyDegreesAreWalkable) {
  struct Case {
    float degrees;
    bool walkable;
  } cases[] = {{60, true}, {69, true}, {71, false}, {80, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    Reset();
    // Converts degrees to radians. At 60 degrees the ramp is 40 high over a run of 23.1.
    float t = std::tan(c.degrees * 0.017453292f), height = 40, run = height / t;
    Floor(-30, 0);
    Mesh({{{0, 0, -20}, {run, height, -20}, {run, height, 20}, {0, 0, 20}}});
    // Idle on the ramp, dropped onto it half-way up.
    float x = run / 2, surface = x * t;
    // Touching the ramp, the capsule's feet are 1.16 / cos - 1.16 above the surface under its
    // axis. Starting at 1.16 / cos + 0.3 therefore leaves a vertical gap of 1.46 at every angle.
    Spawn({x, surface + 1.16f / std::cos(c.degrees * 0.017453292f) + 0.3f, 0});
    Frames(31);
    Vec3 p0 = Position(body);
    Frames(125);  // 2 s
    Vec3 p1 = Position(body);
    float drift = Len({p1.x - p0.x, p1.y - p0.y, p1.z - p0.z});
    if (c.walkable) {
      EXPECT_LT(drift, 0.05f);
      EXPECT_EQ(State(), 0);
    } else {
      EXPECT_LT(p1.y, p0.y - 1);  // slid down
      EXPECT_NE(CheckSupport(character, kDt).state, 2);
    }
    // Walking into it from the floor.
    RemoveBody(body);
    context.SetState(0);
    trace.clear();
    Spawn({-8, 0.5f, 0});
    Frames(40);
    Walk({1, 0, 0});
    Frames(125);
    if (c.walkable) {
      // 375 sub-steps at 10.832 cover about 32 units, some 8 of them on the floor. The rest climbs
      // about 21 at 60 degrees, still below the ramp's top at 40.
      EXPECT_GT(Feet(), 10.0f);
      const SubStepRecord& r = trace.back();
      // The length of the whole velocity, since the walk keeps its speed along the slope; at 60
      // degrees the horizontal part is just half of it.
      EXPECT_NEAR(Len(r.velocity), kWalkSpeed, 0.1f);
      EXPECT_EQ(r.state, 0);
    } else {
      float highest = -1;
      // Skips the 40 settling frames, 120 sub-steps, which start at a height of 0.5 and would
      // break the limit of 0.3.
      for (size_t i = 120; i < trace.size(); ++i) highest = std::max(highest, trace[i].position.y - kFeet);
      EXPECT_LT(highest, 0.3f);
    }
  }
}

TEST_F(CharacterOnBullet, StepsUpToTheClimbableHeight) {
  struct Case {
    float height;
    bool climbs;
  } cases[] = {{0.5f, true}, {0.9f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    Reset();
    Floor(-20, 40);
    FixedBox({5, 0, -20}, {40, c.height, 20});
    Spawn({0, 0.5f, 0});
    Frames(40);
    trace.clear();
    Walk({1, 0, 0});
    Frames(63);
    size_t touch = 0;  // the first sub-step within reach of the face
    while (touch < trace.size() && trace[touch].position.x < 5 - 1.16f - 0.05f) ++touch;
    if (c.climbs) {
      // Guards the index on the next line: fails cleanly if the step was reached too late or not
      // at all.
      ASSERT_LT(touch + 38, trace.size());
      EXPECT_NEAR(trace[touch + 38].position.y - kFeet, c.height, 0.05f) << "on top within 0.3 s";
      for (const SubStepRecord& r : trace) ASSERT_NE(r.state, 2);
      EXPECT_EQ(State(), 0);
    } else {
      EXPECT_LT(Position(body).x, 5.0f);
      EXPECT_NEAR(Position(body).x, trace[trace.size() - 30].position.x, 0.01f) << "x stopped";
      EXPECT_LT(Feet(), 0.1f);
    }
  }
}

TEST_F(CharacterOnBullet, JumpReachesItsApexAndLands) {
  Floor(-20, 20);
  Spawn({0, 0.5f, 0});
  Frames(40);
  float start = Feet();
  trace.clear();
  Jump();
  Frame();
  // The ground is left in the sub-step of the jump itself, although the feet still touch the floor
  // there.
  EXPECT_EQ(trace[0].state, 2);
  while (State() != 0 && trace.size() < 400) Frame();
  size_t apex = 0, landed = 0;
  for (size_t i = 0; i < trace.size(); ++i) {
    if (trace[i].position.y > trace[apex].position.y) apex = i;
    // 0 doubles as "not landed yet", which works because the first entry is already in the air.
    if (!landed && trace[i].state == 0) landed = i;
  }
  // 11 / 0.1254 gives about 88 rising sub-steps, and summing the shrinking steps gives 3.81; twice
  // the rise, 175 sub-steps, is 1.40 s.
  EXPECT_NEAR(trace[apex].position.y - kFeet - start, 3.81f, 0.05f);
  EXPECT_NEAR(double(apex + 1), 88.0, 3.0);
  EXPECT_NEAR((landed + 1) * kDt, 1.40, 0.05);
  // No grace after the jump: the air never reports ground until the landing.
  for (size_t i = 0; i < landed; ++i) ASSERT_EQ(trace[i].state, 2) << i;
}

TEST_F(CharacterOnBullet, WalkingOffALedgeKeepsThreeSubStepsOfGrace) {
  FixedBox({-30, 0, -20}, {10, 10, 20});
  Floor(-30, 60);
  Spawn({0, 10.5f, 0});
  Frames(40);
  trace.clear();
  Walk({1, 0, 0});
  while (Feet() > 5) Frame();
  size_t lastSupported = 0;
  while (lastSupported + 1 < trace.size() && trace[lastSupported + 1].freshSupport == 2) ++lastSupported;
  ASSERT_LT(lastSupported + 6, trace.size());
  // The three sub-steps of grace still see the ledge, so no gravity is applied; the fourth is the
  // first to fall.
  for (size_t i = lastSupported + 1; i <= lastSupported + 3; ++i) EXPECT_NEAR(trace[i].velocity.y, 0.0f, 1e-4f) << i;
  EXPECT_NEAR(trace[lastSupported + 4].velocity.y, kAirStep, 1e-3f);
  EXPECT_NEAR(trace[lastSupported + 5].velocity.y, 2 * kAirStep, 1e-3f);
  if (HasFailure()) Dump();
}

TEST_F(CharacterOnBullet, FallsStrikeWithTheSpeedOfTheirHeight) {
  for (float height : {15.9f, 20.0f, 36.0f}) {
    SCOPED_TRACE(height);
    Reset();
    FixedBox({-30, 0, -20}, {10, height, 20});
    Body* below = Floor(-30, 60);
    Spawn({0, height + 0.5f, 0});
    Frames(40);
    Walk({1, 0, 0});
    while (events.With(below) == 0 && trace.size() < 2000) Frame();
    ASSERT_EQ(events.With(below), 1);
    // Taken from the event rather than the trace, whose velocity is read after the step and may
    // already have been stopped by the floor.
    float speed = -events.seen.back().velocity.y;
    // 15.68 is 15.696 x 0.999. A height of 36 gives 33.6; the fall then lasts about 2.1 s and
    // carries the walker some 23 units beyond the edge, well within the floor's end at 60.
    float expected = std::sqrt(2 * 15.68f * height);
    EXPECT_GT(speed, 0.97f * expected);
    EXPECT_LT(speed, expected + 0.3f);
    if (height == 36.0f) {
      EXPECT_GE(speed, 30.0f);
    }
    Frames(20);
    EXPECT_EQ(State(), 0);
    EXPECT_NEAR(Feet(), 0.0f, 0.05f);
  }
}

TEST_F(CharacterOnBullet, RidesALiftIdleAndWalksOnItWithItsOwnSpeed) {
  Body* lift = Floor(-20, 20, 0, Motion::Keyframed);
  Spawn({0, 0.5f, 0});
  Frames(40);
  struct Phase {
    Vec3 v;
    int frames;
  } phases[] = {{{0, 5, 0}, 63}, {{3, 0, 0}, 63}, {{0, -5, 0}, 63}, {{0, 0, 0}, 20}};
  // The phases run on without a Reset, so each one begins from the motion the previous one left.
  for (const Phase& ph : phases) {
    SCOPED_TRACE(ph.v.x + ph.v.y);
    SetLinearVelocity(lift, ph.v);
    trace.clear();
    Frames(4);
    Vec3 rel0{Position(body).x - Position(lift).x, Position(body).y - Position(lift).y, 0};
    Frames(ph.frames - 4);
    // The lift's start or stop reaches the body one step late and is taken out over some ten
    // sub-steps by the solver: compare from the fifth frame on.
    float worst = 0;
    for (size_t i = 12; i < trace.size(); ++i) {
      EXPECT_NE(trace[i].state, 2) << i;
      worst = std::max({worst, std::fabs(trace[i].velocity.x - ph.v.x), std::fabs(trace[i].velocity.y - ph.v.y)});
    }
    EXPECT_LT(worst, 0.1f);
    Vec3 rel1{Position(body).x - Position(lift).x, Position(body).y - Position(lift).y, 0};
    EXPECT_LT(std::hypot(rel1.x - rel0.x, rel1.y - rel0.y), 0.05f);
  }
  // The lift stopped between frames: no vertical jitter once the stop has been taken up.
  for (size_t i = 12; i < trace.size(); ++i) EXPECT_LT(std::fabs(trace[i].velocity.y), 0.05f) << i;
  // Walking on the x-moving lift gives the walking speed, not walk + 3.
  SetLinearVelocity(lift, {3, 0, 0});
  Walk({1, 0, 0});
  trace.clear();
  Frames(30);
  // The push limits the speed in the world, not relative to the lift, hence 10.832 and not 13.832.
  for (const SubStepRecord& r : trace) ASSERT_NEAR(r.velocity.x, kWalkSpeed, 0.05f);
}

TEST_F(CharacterOnBullet, PushesLightCratesButNotHeavyOnes) {
  struct Case {
    float mass, friction;
    bool moves;
  } cases[] = {{1000, 1.0f, false}, {20, 0.5f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mass);
    Reset();
    Floor(-20, 60);
    Body* crate = Crate({6, 1.5f, 0}, 1.5f, c.mass, c.friction);
    Spawn({0, 0.5f, 0});
    Frames(30);
    Vec3 start = Position(crate);
    Walk({1, 0, 0});
    Frames(63);
    if (!c.moves) {
      // Blocked at the crate's face (with friction 0 it may start to slide along it).
      EXPECT_LT(Position(body).x, start.x - 1.5f - 1.0f);
    }
    Frames(62);  // 2 s in all
    float moved = Position(crate).x - start.x;
    if (c.moves) {
      // The walk alone would cover about 32 units in 375 sub-steps, and the crate is reached after
      // 3.34, so 15 leaves room for its friction.
      EXPECT_GT(moved, 15.0f);
      EXPECT_NEAR(LinearVelocity(crate).x, kWalkSpeed, 1.0f);
    } else {
      EXPECT_LT(std::fabs(moved), 0.05f);
    }
    EXPECT_EQ(events.With(crate), 1);
  }
}

TEST_F(CharacterOnBullet, StandingOnADynamicBodyWeighsItDown) {
  Floor(-20, 20);
  // A float-like crate that feels no gravity: only the player's weight can press it down.
  Body* raft = Crate({0, 10, 0}, 3, 20, 1);
  SetGravityFactor(raft, 0);
  Spawn({0, 13.05f, 0});
  Frames(3);
  ASSERT_EQ(CheckSupport(character, kDt).state, 2);
  Frames(30);
  EXPECT_LT(Position(raft).y, 9.0f);
  EXPECT_EQ(State(), 0);
}

TEST_F(CharacterOnBullet, CrouchSwapKeepsTheFeetAndPassesALowOpening) {
  Floor(-20, 80);
  FixedBox({10, 5.5f, -20}, {30, 12, 20});  // an opening 5.5 high from x = 10 to 30
  Spawn({0, 0.5f, 0});
  Frames(40);
  size_t heard = events.seen.size();
  float feet = Feet();
  SetCharacterShape(character, crouch);
  trace.clear();
  Frames(10);
  EXPECT_NEAR(Feet(), feet, 0.01f);
  SetCharacterShape(character, stand);
  Frames(10);
  EXPECT_NEAR(Feet(), feet, 0.01f);
  EXPECT_EQ(events.seen.size(), heard) << "a swap is no new contact";
  // Standing: stopped at the mouth.
  Walk({1, 0, 0});
  Frames(63);
  // Contact with the block's face at 10 puts the origin at 10 - 1.16 = 8.84, inside both bounds.
  EXPECT_LT(Position(body).x, 10.0f - 1.1f);
  EXPECT_GT(Position(body).x, 10.0f - 1.3f);
  // Crouched: through.
  SetCharacterShape(character, crouch);
  Frames(125);
  EXPECT_GT(Position(body).x, 32.0f);
  EXPECT_NEAR(Feet(), feet, 0.02f);
}

TEST_F(CharacterOnBullet, LaunchLeavesTheGroundInTheFirstSubStep) {
  Floor(-20, 20);
  Spawn({0, 0.5f, 0});
  Frames(40);
  size_t heard = events.seen.size();
  // Makes SubStep report a wanted jump every time, which keeps the context in the air and the
  // grace used up, even while the floor is still in contact.
  suspended = true;
  SetLinearVelocity(body, {0, 30, 0});
  SubStep();
  EXPECT_EQ(trace.back().state, 2);
  EXPECT_NEAR(trace.back().velocity.y, 30 + kAirStep, 1e-3f);
  // The floor contact that was there brings no event; the landing does, and ends the suspension.
  while (events.seen.size() == heard && trace.size() < 2000) SubStep();
  ASSERT_GT(events.seen.size(), heard);
  EXPECT_LT(events.seen.back().velocity.y, -25.0f);
  EXPECT_GT(trace.size(), 450u);  // about 3.8 s in the air
  suspended = false;
  Frames(10);
  EXPECT_EQ(State(), 0);
  EXPECT_NEAR(Feet(), 0.0f, 0.05f);
}

TEST_F(CharacterOnBullet, CancellingFieldLeavesASlowFall) {
  Spawn({0, 100, 0});
  Frame();  // past the initial record's hold
  Frame();
  field = {0, 9.81f, 0};
  float v0 = LinearVelocity(body).y;
  // 125 sub-steps make one simulated second, so the change in speed equals the acceleration: -0.48
  // with the field, -15.68 without.
  for (int i = 0; i < 125; ++i) SubStep();
  EXPECT_NEAR(LinearVelocity(body).y - v0, -0.48f, 0.01f);
  field = {0, 0, 0};
  v0 = LinearVelocity(body).y;
  for (int i = 0; i < 125; ++i) SubStep();
  EXPECT_NEAR(LinearVelocity(body).y - v0, -15.68f, 0.02f);
}

TEST_F(CharacterOnBullet, TeleportLeavesNoStaleFloor) {
  Floor(-20, 20);
  Spawn({0, 0.5f, 0});
  Frames(40);
  ASSERT_EQ(CheckSupport(character, kDt).state, 2);
  SetPosition(body, {0, 50 + kFeet, 0});
  SetCharacterVelocity(character, {0, 0, 0}, kDt);
  EXPECT_EQ(LinearVelocity(body).y, 0.0f);
  // No step has run since the move, so the check has to look at the new position and not at
  // contacts left from the old one.
  EXPECT_EQ(CheckSupport(character, kDt).state, 0);
  Frames(10);
  // The grace still remembers the floor and holds the first three of these 30 sub-steps; the other
  // 27 bring the speed to about -3.4.
  EXPECT_LT(LinearVelocity(body).y, -1.0f);
  EXPECT_EQ(State(), 2);
}

TEST_F(CharacterOnBullet, LeavingTheWorldFreezesItAndThawingFreesIt) {
  Floor(-20, 20);
  Spawn({0, 2900, 0});
  SetCharacterVelocity(character, {0, 500, 0}, kDt);
  // Steps the world directly, because SubStep would let the context cut the speed to 60. At 500
  // the body gains 4 units per step.
  for (int i = 0; i < 50 && !Frozen(body); ++i) Step(world, kDt);
  ASSERT_TRUE(Frozen(body));
  SetPosition(body, {0, 0.5f + kFeet, 0});
  SetCharacterVelocity(character, {0, -5, 0}, kDt);
  // An unfrozen body would sink by 5 x 0.008 = 0.04 here, far more than the tolerance.
  Step(world, kDt);
  EXPECT_NEAR(Feet(), 0.5f, 1e-4f) << "frozen: does not move";
  ThawCharacter(character);
  EXPECT_FALSE(Frozen(body));
  Frames(40);
  EXPECT_EQ(State(), 0);
  EXPECT_NEAR(Feet(), 0.0f, 0.05f);
  EXPECT_EQ(CheckSupport(character, kDt).state, 2);
}

TEST_F(CharacterOnBullet, BodyIsRemovedWithItsCharacterAndBadSettingsAreRefused) {
  CharacterSettings cs;
  cs.shape = nullptr;
  EXPECT_EQ(AddCharacter(world, cs), nullptr);
  cs.shape = stand;
  cs.mass = 0;
  EXPECT_EQ(AddCharacter(world, cs), nullptr);
  // One report for the missing shape and one for the zero mass.
  EXPECT_EQ(g_Reports.size(), 2u);
  Spawn({0, 0, 0});
  EXPECT_EQ(BodyCount(world), 1);
  // The character ignores the gravity factor the manager writes to every row.
  SetGravityFactor(body, 1);
  Step(world, kDt);
  // Stepped without the driver, the body gains no speed: gravity reaches a character through the
  // context alone. If the world applied it too, every fall would count it twice.
  EXPECT_EQ(LinearVelocity(body).y, 0.0f);
  RemoveBody(body);
  EXPECT_EQ(BodyCount(world), 0);
  Step(world, kDt);
  Spawn({0, 0, 0});  // the world frees this one
}

}  // namespace
