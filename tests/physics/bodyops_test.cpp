// The body operations on a real world: velocities with their thresholds and mass rule, the
// queries, poses through the matrix stack and the Euler rows, kinematic moves of item meshes,
// collision groups and body removal.
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <limits>

#include "items/items.h"
#include "physics_testkit.h"
#include "physops_fixture.h"
#include "script/proptypes.h"

using namespace physops;

namespace {

class BodyOps : public PhysicsWorld {
 protected:
  Vec3 Velocity(Body* b) { return physkit::LinearVelocity(b); }
  Vec3 Spin(Body* b) { return physkit::AngularVelocity(b); }
};

float Length3(Vec3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

void ExpectVec(Vec3 v, float x, float y, float z, const std::string& what) {
  EXPECT_NEAR(v.x, x, 1e-4f) << what;
  EXPECT_NEAR(v.y, y, 1e-4f) << what;
  EXPECT_NEAR(v.z, z, 1e-4f) << what;
}

// The pitch, heading and bank the pose copy reads from a body's rows (degrees).
void PoseAngles(Body* body, float* angles) {
  physkit::Rows r = physkit::RotationRows(body);
  auto c = [](float v) { return std::fmax(-1.0f, std::fmin(1.0f, v)); };
  angles[0] = std::atan2(c(r.m[2][1]), c(r.m[2][2])) * 57.29578f;
  angles[1] = std::asin(-c(r.m[2][0])) * 57.29578f;
  angles[2] = std::atan2(c(r.m[1][0]), c(r.m[0][0])) * 57.29578f;
}

}  // namespace

TEST_F(BodyOps, VelocityOperationsFollowTheirTable) {
  TestObject light, heavy;
  Body* l = AddBox(light, {0, 10, 0}, 0.5f, 100.0f);
  Body* h = AddBox(heavy, {10, 10, 0}, 0.5f, 1000.0f);
  const float up[3] = {0, 1, 0}, tiny[3] = {0.001f, 0, 0}, axis[3] = {0, 2, 0};

  P->SetBodyLinearVelocity(light.get(), 1, 2, 3);
  ExpectVec(Velocity(l), 1, 2, 3, "SetBodyLinearVelocity, physics axes");

  P->LaunchBody(heavy.get(), up, 10.0f);
  ExpectVec(Velocity(h), 0, 1, 0, "LaunchBody above mass 500: 10 / (1000 x 0.01)");
  P->LaunchBody(light.get(), up, 10.0f);
  ExpectVec(Velocity(l), 0, 10, 0, "LaunchBody at mass 100");
  const float scaled[3] = {0, 3, 4};
  P->LaunchBody(light.get(), scaled, 10.0f);
  ExpectVec(Velocity(l), 0, 6, 8, "LaunchBody normalises the direction");
  P->LaunchBody(light.get(), tiny, 10.0f);
  P->LaunchBody(light.get(), up, 0.001f);
  ExpectVec(Velocity(l), 0, 6, 8, "LaunchBody ignores a short direction and a weak strength");

  P->SpinBody(heavy.get(), axis, 10.0f);
  ExpectVec(Spin(h), 0, 2, 0, "SpinBody: 10 x (0, 2, 0) / 10, not normalised");
  P->SpinBody(light.get(), axis, 0.001f);
  ExpectVec(Spin(l), 0, 0, 0, "SpinBody ignores a weak strength");

  P->SetBodyLinearVelocity(light.get(), 0, 0, 0);
  P->AddBodyVelocity(light.get(), 1, 0, 0, 0.001f);
  ExpectVec(Velocity(l), 0, 0, 0, "AddBodyVelocity with scale 0.001");
  P->AddBodyVelocity(light.get(), 0.001f, 0, 0, 2.0f);
  ExpectVec(Velocity(l), 0, 0, 0, "AddBodyVelocity with a vector shorter than 0.002");
  P->AddBodyVelocity(light.get(), 1, 0, 0, 2.0f);
  ExpectVec(Velocity(l), -2, 0, 0, "AddBodyVelocity converts game axes");
  P->AddBodyVelocity(light.get(), 0, 1, 1, 2.0f);
  ExpectVec(Velocity(l), -2, 2, -2, "AddBodyVelocity adds");
  P->AddBodyVerticalVelocity(light.get(), 3.0f);
  ExpectVec(Velocity(l), -2, 5, -2, "AddBodyVerticalVelocity");

  const float w[3] = {1, 2, 3}, v[3] = {4, 5, 6};
  P->SetBodyVelocities(light.get(), w, v);
  ExpectVec(Spin(l), 1, 2, 3, "SetBodyVelocities: angular first");
  ExpectVec(Velocity(l), 4, 5, 6, "SetBodyVelocities: then linear");

  P->DampHorizontalVelocity(light.get());
  ExpectVec(Velocity(l), 4 * 0.595f, 5, 6 * 0.595f, "DampHorizontalVelocity on land");
  light.actor().m_WaterState = 1;
  P->SetBodyLinearVelocity(light.get(), 4, 5, 6);
  P->DampHorizontalVelocity(light.get());
  ExpectVec(Velocity(l), 4 * 0.99f, 5, 6 * 0.99f, "DampHorizontalVelocity in water");

  float out[3] = {};
  P->GetBodyLinearVelocity(out, light.get());
  EXPECT_FLOAT_EQ(out[0], 4 * 0.99f);
  P->GetBodyAngularVelocity(out, light.get());
  EXPECT_FLOAT_EQ(out[2], 3.0f);
  float speed[3] = {};
  P->SetBodyLinearVelocity(light.get(), 0, 3, 4);
  EXPECT_FLOAT_EQ(P->GetBodySpeed(light.get(), speed), 5.0f);
  EXPECT_FLOAT_EQ(speed[2], 4.0f);
  ContactNotice notice;
  notice.m_OtherBody = l;
  EXPECT_FLOAT_EQ(P->GetContactBodySpeed(&notice), 5.0f);
}

TEST_F(BodyOps, SpeedLimitHoldsThroughTheManager) {
  TestObject drone;
  Body* d = AddBox(drone, {0, 10, 0});
  physkit::SetGravityFactor(d, 0);
  P->SetBodyMaxLinearVelocity(drone.get(), 7.5f);
  P->SetBodyLinearVelocity(drone.get(), 20, 0, 0);
  Run(1);
  EXPECT_NEAR(Velocity(d).x, 7.5f, 1e-3f);
}

TEST_F(BodyOps, WithoutARowOrAWorldNothingHappensAndQueriesAnswerZero) {
  TestObject owner, stranger;
  Body* body = AddBox(owner, {0, 10, 0});
  const float up[3] = {0, 1, 0};
  auto touchEverything = [&](ObjectRecord* o) {
    P->SetBodyLinearVelocity(o, 5, 5, 5);
    P->AddBodyVelocity(o, 1, 1, 1, 1);
    P->AddBodyVerticalVelocity(o, 3);
    P->LaunchBody(o, up, 10);
    P->SpinBody(o, up, 10);
    P->SetBodyPosition(o, 100, 100, 100);
    P->SetObjectBodyTransform(o, up, 10, 20, 30);
    P->SetItemBodyTransform(o, 1, 2, 3, 10, 20, 30);
    P->MoveBodyTo(o, 50, 50, 50);
    P->DisableCollisionBetween(o, owner.get());
    P->RemoveObjectBody(o, 1);
  };

  touchEverything(stranger.get());
  EXPECT_EQ(P->m_NumBodies, 2);
  ExpectVec(Velocity(body), 0, 0, 0, "no row");
  EXPECT_EQ(physkit::FilterInfo(body), 0u);
  EXPECT_TRUE(P->m_PendingBodies.empty());
  EXPECT_EQ(stranger->m_RotationMatrix, nullptr);

  float keep[3] = {7, 8, 9};
  EXPECT_EQ(P->GetBodySpeed(stranger.get(), keep), 0.0f);
  EXPECT_EQ(keep[0], 7.0f);
  EXPECT_EQ(keep[2], 9.0f);
  P->GetBodyLinearVelocity(keep, stranger.get());
  EXPECT_EQ(keep[0], 0.0f);
  float q[4] = {5, 5, 5, 5};
  P->GetBodyRotation(stranger.get(), q);
  EXPECT_EQ(q[3], 1.0f);
  EXPECT_EQ(P->FindBodyEntry(stranger.get()), nullptr);
  EXPECT_EQ(P->FindBodyEntry(owner.get()), &P->m_Bodies[1]);

  // The same owner while no world exists.
  P->m_WorldActive = 0;
  touchEverything(owner.get());
  P->m_WorldActive = 1;
  EXPECT_EQ(P->m_NumBodies, 2);
  ExpectVec(Velocity(body), 0, 0, 0, "no world");
  ExpectVec(physkit::Position(body), 0, 10, 0, "no world");
}

TEST_F(BodyOps, PosesGoThroughTheMatrixStackAndTheEulerRows) {
  TestObject prop;
  Body* body = AddBox(prop, {0, 10, 0});
  const float at[3] = {1, 2, 3};

  // Every setter leaves in the record the body's own rows (world = R local), the form the pose
  // copy writes and the prop body and the renderer read; the fourth floats are 0.
  const float* m = nullptr;
  auto recordIsTheBodysRows = [&](const char* what) {
    SCOPED_TRACE(what);
    ASSERT_NE(prop->m_RotationMatrix, nullptr);
    m = prop->m_RotationMatrix;
    const physkit::Rows r = physkit::RotationRows(body);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(m[i * 4 + j], r.m[i][j], 1e-5f) << i << j;
      EXPECT_EQ(m[i * 4 + 3], 0.0f);
    }
  };

  // Heading 90 about y: local x ends on -z (column 0 of the rows).
  P->SetObjectBodyTransform(prop.get(), at, 0, 90, 0);
  recordIsTheBodysRows("SetObjectBodyTransform");
  EXPECT_NEAR(m[0], 0, 1e-5f);
  EXPECT_NEAR(m[8], -1, 1e-5f);
  EXPECT_NEAR(m[2], 1, 1e-5f);
  ExpectVec(physkit::Position(body), -1, 2, -3, "game to physics");

  // The order of the three turns: (90, 90, 0) about z, x, y sends local x to -z; about y, x, z
  // (RotateBody) to +y.
  P->SetObjectRotation(prop.get(), 90, 90, 0);
  recordIsTheBodysRows("SetObjectRotation");
  EXPECT_NEAR(m[0], 0, 1e-5f);
  EXPECT_NEAR(m[4], 0, 1e-5f);
  EXPECT_NEAR(m[8], -1, 1e-5f);
  P->RotateBody(body, 90, 90, 0, prop.get());
  recordIsTheBodysRows("RotateBody");
  EXPECT_NEAR(m[0], 0, 1e-5f);
  EXPECT_NEAR(m[4], 1, 1e-5f);
  EXPECT_NEAR(m[8], 0, 1e-5f);
  ExpectVec(physkit::Position(body), -1, 2, -3, "a rotation keeps the place");

  // SetItemBodyTransform takes degrees, physics axes, and the pose copy reads them back.
  P->SetItemBodyTransform(prop.get(), 4, 5, 6, 30, -20, 45);
  float angles[3];
  PoseAngles(body, angles);
  EXPECT_NEAR(angles[0], 30, 1e-3f);
  EXPECT_NEAR(angles[1], -20, 1e-3f);
  EXPECT_NEAR(angles[2], 45, 1e-3f);
  recordIsTheBodysRows("SetItemBodyTransform");
  float euler[12];
  BuildEulerMatrix(30 * 0.017453292f, -20 * 0.017453292f, 45 * 0.017453292f, euler);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_FLOAT_EQ(m[i * 4 + j], euler[j * 4 + i]) << i << j;
  ExpectVec(physkit::Position(body), 4, 5, 6, "physics axes unchanged");

  P->SetBodyPosition(prop.get(), 7, 8, 9);
  ExpectVec(physkit::Position(body), -7, 8, -9, "SetBodyPosition");
  float p[3];
  GetBodyPosition(p, body);
  EXPECT_FLOAT_EQ(p[0], -7.0f);

  float q[4];
  P->GetBodyRotation(prop.get(), q);
  physkit::Quat bq = physkit::Rotation(body);
  EXPECT_FLOAT_EQ(q[0], bq.x);
  EXPECT_FLOAT_EQ(q[3], bq.w);
}

TEST_F(BodyOps, GetBodyRotationMakesTheRotationRecord) {
  TestObject prop;
  AddBox(prop, {0, 10, 0});
  float q[4];
  ASSERT_EQ(prop->m_RotationMatrix, nullptr);
  P->GetBodyRotation(prop.get(), q);
  EXPECT_NE(prop->m_RotationMatrix, nullptr);
  EXPECT_FLOAT_EQ(q[3], 1.0f);
}

TEST_F(BodyOps, KinematicMovesQueueSetOrOnlyWake) {
  TestObject door, sleeper;
  Body* mesh = AddItemMesh(door, nullptr, 0.0f, 2.0f);
  Body* resting = AddBox(sleeper, {0, 20, 0});
  physkit::SetGravityFactor(resting, 0);

  struct Case {
    float distance;
    float answer;
    float positionAfter;
    size_t queued;
  } cases[] = {
      {0.004f, 0.0f, 0.004f, 0},  // set at once, counted as 0
      {0.002f, 0.002f, 0.0f, 0},  // only wakes the box
      {0.01f, 0.01f, 0.0f, 1},    // queued for the sub-steps
  };
  for (const Case& c : cases) {
    physkit::SetPosition(mesh, {0, 0, 0});
    P->DropPendingMoves(nullptr);
    Run(300);  // 2 s at rest: the box falls asleep
    ASSERT_FALSE(physkit::Awake(resting));
    const float target[3] = {c.distance, 0, 0};
    const float box[3] = {1, 15, 1};  // the wake box (size + 5) just reaches the box at y 20
    EXPECT_NEAR(P->MoveKinematicBody(mesh, target, box), c.answer, 1e-6f) << c.distance;
    EXPECT_NEAR(physkit::Position(mesh).x, c.positionAfter, 1e-6f) << c.distance;
    EXPECT_EQ(P->m_PendingBodies.size(), c.queued) << c.distance;
    EXPECT_TRUE(physkit::Awake(resting)) << c.distance;
    EXPECT_EQ(box[1], 15.0f) << "the caller's size is not changed";
  }
}

TEST_F(BodyOps, KinematicMoveSpreadsOverTheSubStepsThenStops) {
  TestObject door, other;
  Body* mesh = AddItemMesh(door, nullptr, 0.0f, 2.0f);
  Body* prop = AddBox(other, {0, 30, 0});
  const float target[3] = {1.0f, 0, 0}, size[3] = {1, 1, 1};
  ASSERT_FLOAT_EQ(P->MoveKinematicBody(mesh, target, size), 1.0f);
  P->QueueBodyMove(prop, target);  // a prop's entry: not an item mesh, never moved this way
  for (int i = 0; i < 3; ++i) {
    P->ApplyKinematicMoves(3, kDt);
    EXPECT_NEAR(physkit::LinearVelocity(mesh).x, 41.6667f, 1e-3f);
    Run(1);
  }
  EXPECT_NEAR(physkit::Position(mesh).x, 1.0f, 1e-4f);
  EXPECT_NEAR(physkit::LinearVelocity(prop).x, 0.0f, 1e-6f);
  P->StopKinematicBodies();
  P->DropPendingMoves(nullptr);
  EXPECT_EQ(physkit::LinearVelocity(mesh).x, 0.0f);
  EXPECT_TRUE(P->m_PendingBodies.empty());
  EXPECT_TRUE(P->m_PendingMoves.empty());
  Run(3);
  EXPECT_NEAR(physkit::Position(mesh).x, 1.0f, 1e-4f);
}

TEST_F(BodyOps, DropPendingMovesKeepsTheOthersInOrder) {
  TestObject a, b;
  Body* ma = AddItemMesh(a, nullptr, 0.0f, 1.0f);
  Body* mb = AddItemMesh(b, nullptr, 10.0f, 1.0f);
  const float m1[3] = {1, 0, 0}, m2[3] = {2, 0, 0}, m3[3] = {3, 0, 0};
  P->QueueBodyMove(ma, m1);
  P->QueueBodyMove(mb, m2);
  P->QueueBodyMove(ma, m3);
  P->QueueBodyMove(mb, m3);
  P->DropPendingMoves(ma);
  ASSERT_EQ(P->m_PendingBodies.size(), 2u);
  EXPECT_EQ(P->m_PendingMoves[0][0], 2.0f);
  EXPECT_EQ(P->m_PendingMoves[1][0], 3.0f);
  EXPECT_EQ(P->m_PendingBodies[1], mb);
}

TEST_F(BodyOps, CollisionGroupsFollowTheCounterAndTheOrRule) {
  struct Case {
    const char* what;
    uint32_t a, b;
    int counter;
    uint32_t wantA, wantB;
    int counterAfter;
  } cases[] = {
      {"both without a group, counter past 1000", 0, 0, 1001, 1u << 16, 1u << 16, 2},
      {"both without a group", 0, 3, 41, 41u << 16, (41u << 16) | 3, 42},
      {"A's group goes to B", 5u << 16, 0, 9, 5u << 16, 5u << 16, 9},
      {"B's group goes to A", 0, 3u << 16, 9, 3u << 16, 3u << 16, 9},
      {"two groups: B gets the OR", 1u << 16, 2u << 16, 9, 1u << 16, 3u << 16, 9},
  };
  for (const Case& c : cases) {
    TestObject a, b;
    Body* ba = AddBox(a, {0, 50, 0});
    Body* bb = AddBox(b, {5, 50, 0});
    physkit::SetFilterInfo(ba, c.a);
    physkit::SetFilterInfo(bb, c.b);
    g_CollisionGroupCounter = c.counter;
    P->DisableCollisionBetween(a.get(), b.get());
    EXPECT_EQ(physkit::FilterInfo(ba), c.wantA) << c.what;
    EXPECT_EQ(physkit::FilterInfo(bb), c.wantB) << c.what;
    EXPECT_EQ(g_CollisionGroupCounter, c.counterAfter) << c.what;
    P->RemoveObjectBody(a.get(), 1);
    P->RemoveObjectBody(b.get(), 1);
  }
  g_CollisionGroupCounter = 1;
}

TEST_F(BodyOps, DisabledPairStopsTouchingOnTheNextStep) {
  TestObject lower, upper;
  TestSurface ground(-1);
  AddFloor(ground);
  Body* low = AddBox(lower, {0, 0.5f, 0});
  Body* up = AddBox(upper, {0, 1.5f, 0});
  Run(100);
  ASSERT_NEAR(physkit::Position(up).y, 1.5f, 0.05f);
  P->DisableCollisionBetween(lower.get(), upper.get());
  Run(100);
  EXPECT_NEAR(physkit::Position(low).y, 0.5f, 0.05f);
  EXPECT_NEAR(physkit::Position(up).y, 0.5f, 0.05f) << "the upper box sank into the lower one";
  g_CollisionGroupCounter = 1;
}

TEST_F(BodyOps, RemovalTakesTheRowOrTheOwnMeshes) {
  TestObject first, second, third, door;
  AddBox(first, {0, 10, 0});
  Body* b2 = AddBox(second, {5, 10, 0});
  Body* b3 = AddBox(third, {10, 10, 0});
  const float move[3] = {1, 0, 0};
  P->QueueBodyMove(b2, move);

  P->RemoveObjectBody(second.get(), 1);
  EXPECT_EQ(P->m_NumBodies, 3);
  EXPECT_EQ(second->removeFlag, 1);
  EXPECT_EQ(P->m_Bodies[2].m_Owner, third.get()) << "later rows move down in order";
  EXPECT_EQ(P->m_Bodies[2].m_Body, b3);
  EXPECT_TRUE(P->m_PendingBodies.empty());
  EXPECT_EQ(physkit::BodyCount(P->m_World), 3);

  // Off screen (no level is drawn here): removed without force too.
  P->RemoveObjectBody(first.get(), 0);
  EXPECT_EQ(P->m_NumBodies, 2);
  EXPECT_EQ(first->removeFlag, 1);

  // No row: an object with an item loses its own mesh bodies.
  struct Item : cItem_class {} item;
  AddItemMesh(door, nullptr, 0.0f, 1.0f);
  AddItemMesh(door, nullptr, 5.0f, 1.0f);
  int bodies = physkit::BodyCount(P->m_World);
  P->RemoveObjectBody(door.get(), 0);
  EXPECT_EQ(physkit::BodyCount(P->m_World), bodies) << "without an item nothing goes";
  door->item = &item;
  P->RemoveObjectBody(door.get(), 0);
  EXPECT_EQ(physkit::BodyCount(P->m_World), bodies - 2);
  EXPECT_EQ(door->m_NumOwnBodies, 0);
  EXPECT_EQ(door->m_OwnBodies[0], nullptr);
  EXPECT_EQ(door->removeFlag, 0);
}

TEST_F(BodyOps, FindObjectNearTakesTheFirstRowWithinReach) {
  TestObject near, far;
  AddBox(far, {-30, 10, 0});
  AddBox(near, {-5, 10, 0});
  const float point[3] = {0, 10, 0};  // game axes: the near box's actor is at (5, 10, 0)
  EXPECT_EQ(P->FindObjectNear(6.0f, point, nullptr), near.get());
  EXPECT_EQ(P->FindObjectNear(4.0f, point, nullptr), nullptr);
  EXPECT_EQ(P->FindObjectNear(40.0f, point, nullptr), far.get());
  near->HasBody = 0;
  EXPECT_EQ(P->FindObjectNear(6.0f, point, nullptr), nullptr);
}

TEST_F(BodyOps, FindObjectNearByNameWalksTheItemsWithoutBodies) {
  constexpr int kProp = 9;
  PropType saved = g_PropTypes[kProp];
  std::snprintf(g_PropTypes[kProp].Name, sizeof g_PropTypes[kProp].Name, "Fuse_Box");
  struct Item : cItem_class {} item;
  g_ObjManager.RemoveObject(-1, 0);
  ObjectRecord* objects[3];
  for (int i = 0; i < 3; ++i) {
    int slot = g_ObjManager.AddObject(0, 100, 10.0f * i, 0, 0, -1, 0);
    ASSERT_GE(slot, 0);
    objects[i] = g_ObjManager.Record(slot);
    objects[i]->propIndex = kProp;
    objects[i]->item = &item;
    objects[i]->size[0] = 4.0f;  // reach: r + half the largest extent
  }
  objects[0]->item = nullptr;  // no item
  objects[1]->HasBody = 1;     // a prop body of its own
  int current = g_ObjManager.SetCurrent(0, 0);
  const float point[3] = {22.5f, 0, 0};
  EXPECT_EQ(P->FindObjectNear(1.0f, point, "fuse_box"), objects[2]);
  EXPECT_EQ(P->FindObjectNear(0.4f, point, "fuse_box"), nullptr);
  EXPECT_EQ(P->FindObjectNear(1.0f, point, "Fuse"), nullptr) << "the whole name";
  EXPECT_EQ(P->FindObjectNear(100.0f, point, "FUSE_BOX"), objects[2]);
  EXPECT_EQ(g_ObjManager.GetCurrentIndex(), current) << "the manager's cursor is restored";
  for (ObjectRecord* o : objects) o->item = nullptr;
  g_ObjManager.RemoveObject(-1, 0);
  g_PropTypes[kProp] = saved;
}

// Through the manager's own world and fixed-step update (16 ms: three sub-steps).
class BodyOpsInTheUpdate : public physicstest::PhysicsWorldTest {};

TEST_F(BodyOpsInTheUpdate, AKinematicMoveIsSpreadOverTheFramesSubStepsThenStopped) {
  StartWorld();
  m_Surfaces.push_back(physicstest::CubeSurface("lift", 1.0f));
  Body* lift = Physics()->CreateMeshBody(m_Surfaces.back(), "i");
  ASSERT_NE(lift, nullptr);
  const float target[3] = {0, 1.0f, 0}, size[3] = {1, 1, 1};
  ASSERT_FLOAT_EQ(Physics()->MoveKinematicBody(lift, target, size), 1.0f);
  UpdateAfter(16);
  EXPECT_NEAR(physkit::Position(lift).y, 1.0f, 1e-4f) << "3 sub-steps at 1.0 / 3 / 0.008 = 41.67";
  EXPECT_EQ(physkit::LinearVelocity(lift).y, 0.0f);
  EXPECT_TRUE(Physics()->m_PendingBodies.empty());
  UpdateAfter(16);
  EXPECT_NEAR(physkit::Position(lift).y, 1.0f, 1e-4f);
}

// What a savegame passes straight to the body: a rotation that is no turn (length 0) or holds
// NaN, and velocities that are NaN or too large for a length, leave the body as it was; after
// a step its pose is a number and it still falls.
// Every velocity operation refuses a result that is not a number or far beyond what the body
// may reach (ten times its speed limit, and never less than ten times the default 200): the
// body keeps its own velocity and stays in the simulation. Near the limit they still work.
TEST_F(BodyOps, VelocitiesFarBeyondTheBodysLimitAreRefused) {
  const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
  const float up[3] = {0, 1, 0}, huge[3] = {0, 3e38f, 0}, spin[3] = {0, 1, 0};
  struct Case {
    const char* what;
    std::function<void(ObjectRecord*)> op;
    bool refused;
  } cases[] = {
      {"add 2e8", [&](ObjectRecord* o) { P->AddBodyVelocity(o, 0, 1, 0, 2e8f); }, true},
      {"add 3.4e38", [&](ObjectRecord* o) { P->AddBodyVelocity(o, 0, 1, 0, 3.4e38f); }, true},
      {"add infinite", [&](ObjectRecord* o) { P->AddBodyVelocity(o, 0, 1, 0, inf); }, true},
      {"add along NaN", [&](ObjectRecord* o) { P->AddBodyVelocity(o, nan, 1, 0, 5.0f); }, true},
      {"add 1900", [&](ObjectRecord* o) { P->AddBodyVelocity(o, 0, 1, 0, 1900.0f); }, false},
      {"add 2100", [&](ObjectRecord* o) { P->AddBodyVelocity(o, 0, 1, 0, 2100.0f); }, true},
      {"vertical 1e9", [&](ObjectRecord* o) { P->AddBodyVerticalVelocity(o, 1e9f); }, true},
      {"vertical NaN", [&](ObjectRecord* o) { P->AddBodyVerticalVelocity(o, nan); }, true},
      {"set 1e9", [&](ObjectRecord* o) { P->SetBodyLinearVelocity(o, 1e9f, 0, 0); }, true},
      {"set infinite", [&](ObjectRecord* o) { P->SetBodyLinearVelocity(o, 0, -inf, 0); }, true},
      {"set NaN", [&](ObjectRecord* o) { P->SetBodyLinearVelocity(o, 0, 0, nan); }, true},
      {"set 1500", [&](ObjectRecord* o) { P->SetBodyLinearVelocity(o, 0, 0, 1500.0f); }, false},
      {"both, linear 1e30", [&](ObjectRecord* o) { const float v[3] = {1e30f, 0, 0}; P->SetBodyVelocities(o, spin, v); }, true},
      {"launch 1e30", [&](ObjectRecord* o) { P->LaunchBody(o, up, 1e30f); }, true},
      {"launch infinite", [&](ObjectRecord* o) { P->LaunchBody(o, huge, inf); }, true},
      {"spin 1e30", [&](ObjectRecord* o) { P->SpinBody(o, spin, 1e30f); }, true},
  };
  TestObject props[std::size(cases)];  // alive to the end: a row is found by its owner
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestObject& prop = props[i];
    Body* b = AddBox(prop, {(float)(i++) * 20, 100, 0});
    physkit::SetGravityFactor(b, 0);
    const float w[3] = {0, 0.5f, 0}, v[3] = {1, 0, 0};
    P->SetBodyVelocities(prop.get(), w, v);
    c.op(prop.get());
    if (c.refused) {
      ExpectVec(Velocity(b), 1, 0, 0, "the velocity stays");
      ExpectVec(Spin(b), 0, 0.5f, 0, "the spin stays");
    } else {
      EXPECT_GT(Length3(Velocity(b)), 1000.0f);
    }
    Run(2);
    const Vec3 p = physkit::Position(b);
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
  }
  // A drone limited to 7.5 still takes its pushes, and a body with a limit of 500 may go 5000.
  TestObject drone;
  Body* d = AddBox(drone, {0, 300, 0});
  P->SetBodyMaxLinearVelocity(drone.get(), 7.5f);
  P->SetBodyLinearVelocity(drone.get(), 7.5f, 0, 0);
  P->AddBodyVelocity(drone.get(), 1, 0, 0, 20.0f);
  EXPECT_NEAR(Velocity(d).x, -12.5f, 1e-4f);
  P->SetBodyMaxLinearVelocity(drone.get(), 500.0f);
  P->SetBodyLinearVelocity(drone.get(), 0, 4900.0f, 0);
  EXPECT_NEAR(Velocity(d).y, 4900.0f, 1e-2f);
}

TEST_F(BodyOps, RestoredRotationAndVelocitiesThatAreNotNumbersAreRefused) {
  const float nan = std::nanf("");
  struct Case {
    const char* what;
    float quaternion[4], angular[3], linear[3];
  };
  const Case cases[] = {
      {"zero quaternion", {0, 0, 0, 0}, {0, 0.5f, 0}, {1, 0, 0}},
      {"quaternion almost zero", {1e-9f, 0, 0, 1e-9f}, {0, 0.5f, 0}, {1, 0, 0}},
      {"NaN quaternion", {nan, 0, 0, 1}, {0, 0.5f, 0}, {1, 0, 0}},
      {"NaN linear velocity", {0, 0, 0, 1}, {0, 0.5f, 0}, {0, nan, 0}},
      {"huge linear velocity", {0, 0, 0, 1}, {0, 0.5f, 0}, {1e38f, 0, 0}},
      {"NaN angular velocity", {0, 0, 0, 1}, {nan, 0, 0}, {1, 0, 0}},
      {"huge angular velocity", {0, 0, 0, 1}, {0, -1e38f, 0}, {1, 0, 0}},
  };
  TestObject props[std::size(cases)];
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    TestObject& prop = props[i];
    Body* b = AddBox(prop, {(float)i * 20, 100, 0});
    const float spin[3] = {0, 0.5f, 0}, move[3] = {1, 0, 0};
    P->SetBodyRotation(prop.get(), c.quaternion, nullptr, 1);
    P->SetBodyVelocities(prop.get(), spin, move);
    // The case's velocities: where they are fine they match the ones set above.
    P->SetBodyVelocities(prop.get(), c.angular, c.linear);
    const physkit::Quat q = physkit::Rotation(b);
    EXPECT_NEAR(q.w, 1.0f, 1e-5f);
    ExpectVec(Spin(b), 0, 0.5f, 0, "the spin stays");
    ExpectVec(Velocity(b), 1, 0, 0, "the velocity stays");
    Run(10);
    const Vec3 p = physkit::Position(b);
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    EXPECT_LT(p.y, 100.0f);
    EXPECT_GT(p.x, (float)i * 20);
  }
  // A quaternion that is a turn but not of length 1 still sets the orientation, normalised.
  TestObject prop;
  Body* b = AddBox(prop, {0, 300, 0});
  const float half[4] = {0, 0, 0, 0.5f};
  const float turn[4] = {0, 2, 0, 0};
  P->SetBodyRotation(prop.get(), turn, nullptr, 1);
  EXPECT_NEAR(std::fabs(physkit::Rotation(b).y), 1.0f, 1e-5f);
  P->SetBodyRotation(prop.get(), half, nullptr, 1);
  EXPECT_NEAR(std::fabs(physkit::Rotation(b).w), 1.0f, 1e-5f);
}

// A kinematic move, a move by MoveBodyTo and every placement reach no place beyond the world's
// reach (6000 on each axis) and no place that is not a number: the body stays where it is and
// gets no velocity. Any place within it is reached, a jump of thousands in one frame too (a
// load's restore, a placement); a velocity that is not a number is never handed on.
TEST_F(BodyOps, MovesAndPlacesBeyondTheWorldOrNotNumbersAreRefusedAndLongJumpsAllowed) {
  const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
  struct Case {
    float x, y, z;
    bool refused;
  } cases[] = {
      {0, 2999.0f, 0, false},  {-2900.0f, 0, 2900.0f, false}, {0, 6001.0f, 0, true}, {-6000.5f, 0, 0, true},
      {0, -1e30f, 0, true},    {-3e38f, 0, 0, true},          {0, inf, 0, true},     {0, 0, nan, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.z));
    // The kinematic move of an item mesh.
    TestObject lift;
    Body* mesh = AddItemMesh(lift, nullptr, 0.0f, 1.0f);
    P->DropPendingMoves(nullptr);
    const float target[3] = {c.x, c.y, c.z}, size[3] = {1, 1, 1};
    const float moved = P->MoveKinematicBody(mesh, target, size);
    P->ApplyKinematicMoves(3, kDt);
    const Vec3 v = Velocity(mesh);
    if (c.refused) {
      EXPECT_EQ(moved, 0.0f);
      EXPECT_TRUE(P->m_PendingBodies.empty());
      ExpectVec(v, 0, 0, 0, "no velocity");
    } else {
      EXPECT_GT(moved, 2500.0f);
      EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
      Run(3);  // the three sub-steps of the frame the move was spread over
      const Vec3 p = physkit::Position(mesh);
      EXPECT_NEAR(p.x, c.x, 0.05f);
      EXPECT_NEAR(p.y, c.y, 0.05f);
      EXPECT_NEAR(p.z, c.z, 0.05f);
    }
    P->StopKinematicBodies();
    P->DropPendingMoves(nullptr);
    P->RemoveObjectBody(lift.get(), 1);

    // A body moved by MoveBodyTo, placed by SetBodyPosition and by the item and object
    // transforms (the game's x and z are the world's negated).
    TestObject prop;
    Body* b = AddBox(prop, {10, 100, 10});
    physkit::SetGravityFactor(b, 0);
    P->MoveBodyTo(prop.get(), c.x, c.y, c.z);
    EXPECT_EQ(P->m_PendingBodies.empty(), c.refused);
    P->DropPendingMoves(nullptr);
    const float game[3] = {-c.x, c.y, -c.z};
    for (int op = 0; op < 3; ++op) {
      physkit::SetPosition(b, {10, 100, 10});
      if (op == 0) P->SetBodyPosition(prop.get(), game[0], game[1], game[2]);
      if (op == 1) P->SetItemBodyTransform(prop.get(), c.x, c.y, c.z, 0, 0, 0);
      if (op == 2) P->SetObjectBodyTransform(prop.get(), game, 0, 0, 0);
      const Vec3 p = physkit::Position(b);
      if (c.refused) {
        ExpectVec(p, 10, 100, 10, "placement " + std::to_string(op) + " refused");
      } else {
        ExpectVec(p, c.x, c.y, c.z, "placement " + std::to_string(op));
      }
    }
    P->RemoveObjectBody(prop.get(), 1);
  }
  // A move queued by hand whose velocity over the frame is not a number is not handed on.
  TestObject lift;
  Body* mesh = AddItemMesh(lift, nullptr, 0.0f, 1.0f);
  const float wild[3] = {inf, 0, 0};
  P->QueueBodyMove(mesh, wild);
  P->ApplyKinematicMoves(3, kDt);
  ExpectVec(Velocity(mesh), 0, 0, 0, "no velocity");
  P->DropPendingMoves(nullptr);
}
