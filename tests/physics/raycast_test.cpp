// The ray cast on a real world: game start points, ignored and only-target objects, what a hit
// reports for props, room surfaces and item meshes, and the filter infos given back.
#include "items/items.h"
#include "physops_fixture.h"

using namespace physops;

namespace {

class Rays : public PhysicsWorld {
 protected:
  // A ray straight down from the game point (x, y, z).
  float Down(float x, float y, float z, float length, ObjectRecord* ignore, ObjectRecord* only) {
    const float from[3] = {x, y, z};
    return P->RaycastHAVOK(from, 0, -1, 0, ignore, length, &result, only);
  }
  RayCastResult result;
};

}  // namespace

TEST_F(Rays, HitsReportDistanceNormalAndWhatWasHit) {
  TestSurface ground(-1);
  AddFloor(ground);
  TestObject prop;
  AddProp(prop, physkit::MakeSphere(1.0f), {-5, 11, 0}, 10.0f);  // game (5, 11, 0)

  // A ray of length 20 meeting the prop at 40 % of its length.
  EXPECT_NEAR(Down(5, 20, 0, 20, nullptr, nullptr), 8.0f, 2e-3f);
  EXPECT_EQ(result.m_HitObject, prop.get());
  EXPECT_EQ(result.m_HitValue, nullptr);
  EXPECT_NEAR(result.m_Normal[1], 1.0f, 1e-3f);
  EXPECT_EQ(result.m_HitIndex, -1);
  EXPECT_EQ(P->m_CurrentRayResult, &result);

  // Through the prop when its object is ignored: the floor behind it.
  EXPECT_NEAR(Down(5, 20, 0, 30, prop.get(), nullptr), 20.0f, 1e-3f);
  EXPECT_EQ(result.m_HitObject, nullptr);
  EXPECT_EQ(result.m_HitValue, ground.surface.get());

  // Game x 5 is physics x -5: the same ray at game -5 meets only the floor.
  EXPECT_NEAR(Down(-5, 20, 0, 30, nullptr, nullptr), 20.0f, 1e-3f);
  EXPECT_EQ(result.m_HitObject, nullptr);
  EXPECT_EQ(result.m_HitValue, ground.surface.get());

  // Too short: nothing, and the result says so.
  EXPECT_EQ(Down(5, 20, 0, 5, nullptr, nullptr), 1e10f);
  EXPECT_EQ(result.m_HitObject, nullptr);
  EXPECT_EQ(result.m_HitValue, nullptr);
  EXPECT_EQ(result.m_Distance, 1e10f);

  // A sideways ray (physics direction) toward the prop's centre from game (15, 11, 0).
  const float from[3] = {15, 11, 0};
  EXPECT_NEAR(P->RaycastHAVOK(from, 1, 0, 0, nullptr, 20, &result, nullptr), 9.0f, 2e-3f);
  EXPECT_NEAR(result.m_Normal[0], -1.0f, 1e-3f);
}

TEST_F(Rays, TheIgnoredObjectIsInvisibleWithItsOwnMeshes) {
  TestSurface ground(-1), lid(-1);
  AddFloor(ground);
  TestObject self, door;
  AddProp(self, physkit::MakeSphere(1.16f), {0, 3.46f, 0}, 50.0f);
  // The player's ground probe: down 4.6 from its body, ignoring its object.
  EXPECT_NEAR(Down(0, 3.46f, 0, 4.6f, self.get(), nullptr), 3.46f, 1e-3f);
  EXPECT_EQ(result.m_HitObject, nullptr);
  EXPECT_EQ(result.m_HitValue, ground.surface.get());
  EXPECT_EQ(result.m_IgnoredBody, P->m_Bodies[1].m_Body);

  // An item's mesh above the floor hides it, unless its object is the one ignored.
  AddItemMesh(door, lid.surface.get(), 10.0f, 3.0f);
  EXPECT_NEAR(Down(0, 20, 0, 30, nullptr, nullptr), 10.0f, 1e-3f);
  EXPECT_EQ(result.m_HitValue, lid.surface.get());
  EXPECT_EQ(result.m_HitObject, nullptr) << "no item owns the mesh yet";
  EXPECT_NEAR(Down(0, 20, 0, 30, door.get(), nullptr), 20.0f - 3.46f - 1.16f, 1e-2f);
  EXPECT_EQ(result.m_HitObject, self.get());
}

TEST_F(Rays, AnOnlyTargetIsHitBehindWallsAndNothingElseIs) {
  TestSurface wall(-1);
  AddFloor(wall, 10.0f);
  TestObject target, bystander, bodiless, door;
  AddProp(target, physkit::MakeSphere(1.0f), {0, 5, 0}, 10.0f);
  AddProp(bystander, physkit::MakeSphere(1.0f), {0, 2, 0}, 10.0f);

  EXPECT_NEAR(Down(0, 20, 0, 30, nullptr, target.get()), 14.0f, 2e-3f);
  EXPECT_EQ(result.m_HitObject, target.get());
  EXPECT_EQ(result.m_OnlyBody, P->m_Bodies[1].m_Body);
  EXPECT_NEAR(Down(0, 20, 0, 30, nullptr, nullptr), 10.0f, 1e-3f) << "the wall";

  // An only-target without any body: no cast at all.
  EXPECT_EQ(Down(0, 20, 0, 30, nullptr, bodiless.get()), 1e10f);
  EXPECT_EQ(result.m_HitObject, nullptr);
  EXPECT_EQ(result.m_HitValue, nullptr);

  // An item's object without a row: its first own mesh is the target.
  TestSurface lid(-1);
  struct Item : cItem_class {} item;
  door->item = &item;
  AddItemMesh(door, lid.surface.get(), 0.5f, 3.0f);
  EXPECT_NEAR(Down(0, 20, 0, 30, nullptr, door.get()), 19.5f, 1e-3f);
  EXPECT_EQ(result.m_HitValue, lid.surface.get());
  door->item = nullptr;
}

TEST_F(Rays, EveryFilterInfoIsGivenBack) {
  TestSurface wall(-1), lid(-1);
  AddFloor(wall, 10.0f);
  TestObject both, door, other;
  Body* body = AddProp(both, physkit::MakeSphere(1.0f), {0, 5, 0}, 10.0f);
  Body* mesh1 = AddItemMesh(both, lid.surface.get(), 1.0f, 1.0f);
  Body* mesh2 = AddItemMesh(both, lid.surface.get(), 0.5f, 1.0f);
  Body* otherBody = AddProp(other, physkit::MakeSphere(1.0f), {5, 5, 0}, 10.0f);
  const uint32_t infos[4] = {(3u << 16) | 4, 7u << 16, 5, 9u << 16};
  Body* bodies[4] = {body, mesh1, mesh2, otherBody};
  for (int i = 0; i < 4; ++i) physkit::SetFilterInfo(bodies[i], infos[i]);

  struct Case {
    ObjectRecord* ignore;
    ObjectRecord* only;
  } cases[] = {{both.get(), nullptr}, {nullptr, both.get()}, {both.get(), both.get()}, {other.get(), both.get()},
               {both.get(), other.get()}};
  for (const Case& c : cases) {
    Down(0, 20, 0, 30, c.ignore, c.only);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(physkit::FilterInfo(bodies[i]), infos[i]) << i;
  }
  // With plain infos again: the object is hit, and hidden with its meshes when ignored.
  for (Body* b : bodies) physkit::SetFilterInfo(b, 0);
  EXPECT_NEAR(Down(0, 9, 0, 30, nullptr, nullptr), 3.0f, 2e-3f);
  EXPECT_EQ(result.m_HitObject, both.get());
  EXPECT_EQ(Down(0, 9, 0, 30, both.get(), nullptr), 1e10f) << "nothing else lies below the wall";
}

TEST_F(Rays, WithoutAWorldTheResultIsEmpty) {
  TestSurface ground(-1);
  AddFloor(ground);
  P->m_WorldActive = 0;
  result.m_HitObject = reinterpret_cast<ObjectRecord*>(&result);
  EXPECT_EQ(Down(0, 20, 0, 30, nullptr, nullptr), 1e10f);
  P->m_WorldActive = 1;
  EXPECT_EQ(result.m_HitObject, nullptr);
  EXPECT_EQ(result.m_HitValue, nullptr);
  EXPECT_EQ(result.m_HitIndex, -1);
}
