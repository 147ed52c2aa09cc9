// The collision rule and the contact listener on a real world: which pairs touch, the hit
// notices items get, and the impact sounds of props as the sound manager's instances show them.
#include <cmath>

#include "items/items.h"
#include "physops_fixture.h"
#include "script/proptypes.h"

using namespace physops;

namespace {

// An item that records the notices it gets (other objects, and nulls).
struct HitRecorder : cItem_class {
  std::vector<ObjectRecord*> others;
  int nulls = 0;
  void OnContact(const ContactNotice* notice) override {
    if (notice)
      others.push_back(notice->m_OtherObject);
    else
      ++nulls;
  }
};

class Contacts : public PhysicsWorld {
 protected:
  void SetUp() override {
    PhysicsWorld::SetUp();
    m_SavedType = g_PropTypes[kProp];
    g_PropTypes[kProp].ImpactMaterial = 5;  // glass
  }
  void TearDown() override {
    g_PropTypes[kProp] = m_SavedType;
    PhysicsWorld::TearDown();
  }
  // A sphere prop of radius 0.5 at physics (x, y, z) moving with velocity v and no gravity.
  Body* Ball(TestObject& object, Vec3 at, Vec3 v) {
    Body* body = AddProp(object, physkit::MakeSphere(0.5f), at, 10.0f);
    object->propIndex = kProp;
    physkit::SetGravityFactor(body, 0);
    physkit::SetLinearVelocity(body, v);
    return body;
  }

  static constexpr int kProp = 7;
  PropType m_SavedType;
};

}  // namespace

TEST(CollisionFilter, GroupsNeverTouchAndLayersMustBeEqual) {
  MyCollisionFilter filter;
  struct Case {
    uint32_t a, b;
    bool touch;
  } cases[] = {
      {7u << 16, 7u << 16, false},  // one group
      {7u << 16, 0, true},          // a group and none
      {7u << 16, 8u << 16, true},   // two groups
      {0, 0, true},
      {1, 0, false},  // layer 1 against layer 0 (a hidden body, a plain ray)
      {2, 2, true},   // the only-target and its ray
      {2, 0, false},
      {(7u << 16) | 2, 2, true},
      {(7u << 16) | 2, (7u << 16) | 2, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(filter.IsCollisionEnabled(c.a, c.b), c.touch) << std::hex << c.a << " " << c.b;
    EXPECT_EQ(filter.IsCollisionEnabled(c.b, c.a), c.touch) << std::hex << c.b << " " << c.a;
  }
}

TEST_F(Contacts, TheWorldsFilterDecidesWhichPropsCollide) {
  struct Case {
    uint32_t a, b;
    bool collide;
  } cases[] = {{7u << 16, 7u << 16, false}, {7u << 16, 0, true}, {1, 0, false}, {0, 0, true}};
  float z = 0;
  for (const Case& c : cases) {
    TestObject left, right;  // their bodies leave the world below
    Body* a = Ball(left, {-3, 10, z}, {5, 0, 0});
    Body* b = Ball(right, {3, 10, z}, {-5, 0, 0});
    physkit::SetFilterInfo(a, c.a);
    physkit::SetFilterInfo(b, c.b);
    Run(150);
    EXPECT_EQ(physkit::Position(a).x < physkit::Position(b).x, c.collide) << std::hex << c.a << " " << c.b;
    physkit::RemoveBody(a);
    physkit::RemoveBody(b);
    P->m_NumBodies = 1;
    z += 10;
  }
}

TEST_F(Contacts, ImpactSoundNeedsSpeedAndScalesItsVolume) {
  ImpactSounds sounds;
  TestSurface plain(-1);
  AddFloor(plain);
  struct Case {
    float speed;
    float volume;  // 0: no sound
  } cases[] = {{1.4f, 0}, {1.6f, 0.2f}, {3.0f, 0.3f}, {20.0f, 0.8f}};
  float x = 0;
  size_t before = 0;
  TestObject props[std::size(cases)];  // the bodies stay in the world: so do their objects
  for (const Case& c : cases) {
    TestObject& prop = props[&c - cases];
    x += 10;
    Ball(prop, {x, 1.5f, 0}, {0, -c.speed, 0});
    Run(150);
    auto started = sounds.Started();
    if (c.volume == 0) {
      EXPECT_EQ(started.size(), before) << c.speed;
      EXPECT_EQ(prop->m_ImpactSoundPlayed, 0) << c.speed;
      continue;
    }
    ASSERT_EQ(started.size(), before + 1) << c.speed;
    const SoundInstance* in = started.back();
    EXPECT_EQ(sounds.SampleOf(in).rfind("Hit_Glass", 0), 0u) << "the prop's own CollisionSound";
    EXPECT_FLOAT_EQ(in->volume, c.volume) << c.speed;
    EXPECT_FLOAT_EQ(in->range, 70.0f);
    // The eye point of the object's actor, all three coordinates negated.
    EXPECT_FLOAT_EQ(in->x, x);
    EXPECT_FLOAT_EQ(in->y, -(1.5f + 2.8f));
    EXPECT_FLOAT_EQ(in->z, 0.0f);
    EXPECT_EQ(prop->m_ImpactSoundPlayed, 1);
    EXPECT_NEAR(prop->m_LastImpactSpot[0], x, 0.01f);
    EXPECT_NEAR(prop->m_LastImpactSpot[1], 0.0f, 0.1f);
    before = started.size();
  }
}

TEST_F(Contacts, TaggedRoomSurfaceSoundsFirstThenTheProp) {
  ImpactSounds sounds;
  TestSurface metal(1);
  AddFloor(metal);
  TestObject prop;
  Ball(prop, {10, 1.5f, 0}, {0, -10, 0});
  Run(100);
  auto started = sounds.Started();
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(sounds.SampleOf(started[0]), "Hit_Metal1");
  EXPECT_EQ(sounds.SampleOf(started[1]), "Hit_Glass1");
  EXPECT_FLOAT_EQ(started[0]->volume, 0.8f);
  EXPECT_FLOAT_EQ(started[1]->volume, 0.8f);
}

TEST_F(Contacts, OneSoundPerObjectUntilTheFlagClearsAndNotNearTheLastSpot) {
  ImpactSounds sounds;
  TestSurface plain(-1);
  AddFloor(plain);
  TestObject prop;
  Body* ball = Ball(prop, {10, 1.5f, 0}, {0, -5, 0});
  Run(100);
  ASSERT_EQ(sounds.Started().size(), 1u);

  // Dropped again from beside the last spot: with the flag still set nothing plays; cleared
  // (as the pose copy does), 1.0 away still nothing, 3.0 away it plays.
  struct Case {
    float offset;
    bool clearFlag;
    size_t sounds;
  } cases[] = {{3.0f, false, 1}, {1.0f, true, 1}, {3.0f, true, 2}};
  for (const Case& c : cases) {
    float spot = prop->m_LastImpactSpot[0];
    if (c.clearFlag) prop->m_ImpactSoundPlayed = 0;
    physkit::SetPosition(ball, {spot + c.offset, 2.0f, 0});
    physkit::SetLinearVelocity(ball, {0, -5, 0});
    Run(100);
    ASSERT_NEAR(physkit::Position(ball).x, spot + c.offset, 0.01f);
    EXPECT_EQ(sounds.Started().size(), c.sounds) << c.offset << " " << c.clearFlag;
  }
}

TEST_F(Contacts, OnlyTheMovingPropSoundsWhenItHitsOneAtRest) {
  ImpactSounds sounds;
  TestObject mover, still;
  Ball(mover, {7, 10, 0}, {10, 0, 0});
  Ball(still, {10, 10, 0}, {0, 0, 0});
  Run(50);
  auto started = sounds.Started();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_FLOAT_EQ(started[0]->x, -mover.actor().m_Position[0]);
  EXPECT_EQ(mover->m_ImpactSoundPlayed, 1);
  EXPECT_EQ(still->m_ImpactSoundPlayed, 0);
}

TEST_F(Contacts, ThePlayersOwnObjectNeverSounds) {
  ImpactSounds sounds;
  TestSurface plain(-1);
  AddFloor(plain);
  // The player's body, dropped onto the floor.
  Body* body = P->m_Bodies[0].m_Body;
  physkit::SetPosition(body, {10, 4.0f, 0});
  physkit::SetLinearVelocity(body, {0, -20, 0});
  Run(50);
  EXPECT_TRUE(sounds.Started().empty());
  EXPECT_EQ(g_ViewerObjectRecord.m_ImpactSoundPlayed, 0);
}

TEST_F(Contacts, ItemsOfPropsGetANoticeNamingTheOtherObjectOrNull) {
  TestSurface plain(-1);
  AddFloor(plain);
  TestObject a, b;
  HitRecorder itemA, itemB;
  a->item = &itemA;
  b->item = &itemB;
  Ball(a, {7, 10, 0}, {10, 0, 0});
  Ball(b, {10, 10, 0}, {0, 0, 0});
  Run(50);
  ASSERT_EQ(itemA.others.size(), 1u);
  EXPECT_EQ(itemA.others[0], b.get());
  ASSERT_EQ(itemB.others.size(), 1u);
  EXPECT_EQ(itemB.others[0], a.get());
  EXPECT_EQ(itemA.nulls + itemB.nulls, 0);

  TestObject dropped;
  HitRecorder itemC;
  dropped->item = &itemC;
  Ball(dropped, {20, 1.5f, 0}, {0, -3, 0});
  Run(100);
  EXPECT_TRUE(itemC.others.empty());
  EXPECT_EQ(itemC.nulls, 1) << "a room surface has no object: the item gets null";
}
