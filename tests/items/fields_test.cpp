// The anti-gravity field and the jump pad over a real physics world: which bodies of the table
// they catch, the kicks and throws they give (the random draws replayed from a seeded
// generator), the effects the field starts, and their savegame records; then the demo level's
// anti-gravity hall in the real game.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "demolevel/demolevel.h"
#include "demolevel/demoscript.h"
#include "fx/fx.h"
#include "items/itemclasses.h"
#include "items/items.h"
#include "physics/physics.h"
#include "physics/physics_testkit.h"
#include "platform/physkit/physkit.h"
#include "platform/system/system.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/screenshot.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/utils.h"
#include "items/itemsave_support.h"
#include "support/testsupport.h"
#include "ui/ui.h"
#include "world/objmanager.h"

namespace {

struct Spawned {
  std::string file;
  float x, y, z;
};
std::vector<Spawned> g_Spawned;

}  // namespace

// The effects started are recorded, then made as always.
extern "C" ParticleSystemInstance* __real__ZN21ParticleSystemManager19SpawnParticleSystemEPKcfff(
    ParticleSystemManager*, const char* file, float x, float y, float z);
extern "C" ParticleSystemInstance* __wrap__ZN21ParticleSystemManager19SpawnParticleSystemEPKcfff(
    ParticleSystemManager* manager, const char* file, float x, float y, float z) {
  g_Spawned.push_back({file ? file : "", x, y, z});
  return __real__ZN21ParticleSystemManager19SpawnParticleSystemEPKcfff(manager, file, x, y, z);
}

namespace {

constexpr float kFrame = 0.02f;

class FieldTest : public physicstest::PhysicsWorldTest {
protected:
  void SetUp() override {
    physicstest::PhysicsWorldTest::SetUp();
    SysSetTickSource(physicstest::TestClock);
    g_Paused = 0;
    m_OldUserDir = UserDir;
    UserDir = m_Home.path();
    m_OldMakeLog = g_MakeLogFile;
    g_MakeLogFile = 1;
    LogCloseFile();
    GetItemManager()->DeleteAllItems();
    g_Spawned.clear();
    g_AntiGravEffectStarted = 0;
    g_ItemFrameTime = kFrame;
    m_OldHeld = g_Viewer.m_HeldObject;
    g_Viewer.m_HeldObject = nullptr;
    StartWorld();
    Type(0, "crate", 0, 10);
    Type(1, "turret", 0, 10).ItemType = kItemTypeTurretStatic;
    Type(2, "bullet", 0, 1).ItemType = kItemTypeBullet;
    Type(3, "field", 0, 10).ItemType = kItemTypeAntiGrav;
  }
  void TearDown() override {
    for (cItem_class* item : m_Items) delete item;
    g_Viewer.m_HeldObject = m_OldHeld;
    physicstest::PhysicsWorldTest::TearDown();
    SysSetTickSource(nullptr);
    LogCloseFile();
    g_MakeLogFile = m_OldMakeLog;
    UserDir = m_OldUserDir;
  }
  // A prop of definition type with a body in the next row of the table, at a game point high
  // above any floor (the world has none).
  ObjectRecord* Body(float x, float y, float z, int type = 0) {
    ObjectRecord* o = Prop(type, x, y, z);
    Physics()->CreatePropBody(o, -1, 0);
    EXPECT_EQ(Physics()->m_Bodies[Physics()->m_NumBodies - 1].m_Owner, o);
    return o;
  }
  // An object without a body at a game point (the item's own object).
  ObjectRecord* Marker(float x, float y, float z) {
    ObjectRecord* o = Prop(3, x, y, z);
    return o;
  }
  template <class T>
  T* Item(ObjectRecord* o) {
    T* item = new T();
    item->AttachObject(o);
    m_Items.push_back(item);
    return item;
  }
  cItemAntiGrav* Field(ObjectRecord* o, float lo, float hi, float fy = 10.5f) {
    auto* f = Item<cItemAntiGrav>(o);
    for (int a = 0; a < 3; ++a) f->m_ExtentMin[a] = lo, f->m_ExtentMax[a] = hi;
    f->m_Force[1] = fy;
    return f;
  }
  static std::vector<float> Velocity(ObjectRecord* o, bool angular = false) {
    float v[3];
    if (angular)
      GetPhysics()->GetBodyAngularVelocity(v, o);
    else
      GetPhysics()->GetBodyLinearVelocity(v, o);
    return {v[0], v[1], v[2]};
  }
  // The counts the physics would reset after its step.
  void ResetCounts() {
    for (int row = 0; row < Physics()->m_NumBodies; ++row) Physics()->m_Bodies[row].m_Owner->m_AntiGravCount = 0;
  }
  std::string Log() { return vmtest::ReadFile(LogFilePath()); }

  vmtest::TempDir m_Home;
  std::string m_OldUserDir;
  uint32_t m_OldMakeLog = 0;
  ObjectRecord* m_OldHeld = nullptr;
  std::vector<cItem_class*> m_Items;
};

// ---- Anti-gravity field ----

// Which bodies a field counts: the strict box about its object, no box at all without extents,
// turrets and bullets never, the player like any body, its own object's body when the box
// holds the offset 0.
TEST_F(FieldTest, AFieldCountsTheBodiesStrictlyInsideItsBox) {
  struct Case {
    const char* what;
    float lo, hi;         // the extents on every axis
    float at[3];          // the body's offset from the field's object
    int type;             // prop definition of the body
    int expected;         // m_AntiGravCount after one update
  } cases[] = {
      {"inside", -10, 10, {1, 2, 3}, 0, 1},
      {"no extents, however close", 0, 0, {0, 0, 0}, 0, 0},
      {"on the upper face", -10, 10, {10, 0, 0}, 0, 0},
      {"on the lower face", -10, 10, {0, -10, 0}, 0, 0},
      {"just inside the face", -10, 10, {0, 9.99f, 0}, 0, 1},
      {"beyond", -10, 10, {0, 0, 11}, 0, 0},
      {"a turret", -10, 10, {1, 1, 1}, 1, 0},
      {"a bullet", -10, 10, {1, 1, 1}, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectRecord* self = Marker(100, 500, 100);
    ObjectRecord* body = Body(100 + c.at[0], 500 + c.at[1], 100 + c.at[2], c.type);
    cItemAntiGrav* f = Field(self, c.lo, c.hi);
    f->Update();
    EXPECT_EQ(body->m_AntiGravCount, c.expected);
    if (c.expected) {
      EXPECT_EQ(body->m_AntiGravForce[1], 10.5f);
    }
    ResetCounts();
    Physics()->RemoveObjectBody(body, 1);
  }

  // The player's body (row 0) is counted and kicked like any other.
  const float at[3] = {300.0f, 500.0f, 300.0f};
  Physics()->m_ViewerCapsule->SetPosition(&g_Viewer, at);
  g_Viewer.m_Position[0] = at[0], g_Viewer.m_Position[1] = at[1], g_Viewer.m_Position[2] = at[2];
  cItemAntiGrav* around = Field(Marker(300, 495, 300), -10, 10);
  around->Update();
  EXPECT_EQ(g_ViewerObjectRecord.m_AntiGravCount, 1);
  EXPECT_GT(Velocity(&g_ViewerObjectRecord)[1], 0.0f);  // the kick's y is 0..0.5 up
  ResetCounts();

  // The field's own object, given a body, lies at offset 0.
  ObjectRecord* own = Body(200, 500, 200, 3);
  cItemAntiGrav* self = Field(own, -1, 1);
  self->Update();
  EXPECT_EQ(own->m_AntiGravCount, 1);
  ResetCounts();
  self->m_ExtentMin[1] = 0.0f;  // (0, 0, 0) on the lower face
  self->Update();
  EXPECT_EQ(own->m_AntiGravCount, 0);
}

// The kick: six draws in order (linear x, y, z, then angular x, y, z) added to the body's
// velocities, once per switch from off to on, again after a savegame rebuilt the field.
TEST_F(FieldTest, AFieldKicksOncePerSwitchOnAndAgainAfterALoad) {
  ObjectRecord* body = Body(0, 500, 0);
  const float start[3] = {1.0f, -2.0f, 3.0f}, spin[3] = {0.5f, 0.0f, -0.5f};
  Physics()->SetBodyVelocities(body, spin, start);
  cItemAntiGrav* f = Field(Marker(0, 500, 0), -5, 5);
  cItemTimer button;
  f->AddLinkedItem(&button);

  f->Update();  // off
  EXPECT_EQ(body->m_AntiGravCount, 0);
  EXPECT_EQ(f->m_Off, 1);
  EXPECT_EQ(Velocity(body), std::vector<float>({1.0f, -2.0f, 3.0f}));

  button.m_Active = 1;
  RandomSeed(42);
  float draws[6];
  draws[0] = RandomRange(-0.25f, 0.25f);
  draws[1] = RandomRange(0.0f, 0.5f);
  draws[2] = RandomRange(-0.25f, 0.25f);
  for (int i = 3; i < 6; ++i) draws[i] = RandomRange(-2.0f, 2.0f);
  RandomSeed(42);
  f->Update();
  EXPECT_EQ(f->m_Off, 0);
  EXPECT_EQ(f->m_KickPending, 0);
  EXPECT_EQ(body->m_AntiGravCount, 1);
  const std::vector<float> kicked = Velocity(body), turned = Velocity(body, true);
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR(kicked[a], start[a] + draws[a], 1e-5f);
    EXPECT_NEAR(turned[a], spin[a] + draws[3 + a], 1e-5f);
  }
  ResetCounts();
  for (int i = 0; i < 3; ++i) {
    f->Update();  // on: counted, not kicked
    EXPECT_EQ(Velocity(body), kicked);
    EXPECT_EQ(body->m_AntiGravCount, 1);
    ResetCounts();
  }
  button.m_Active = 0;
  f->Update();
  EXPECT_EQ(f->m_KickPending, 1);
  button.m_Active = 1;
  f->Update();
  EXPECT_NE(Velocity(body), kicked);  // kicked again
  ResetCounts();

  // A savegame load rebuilds the field: its kick is pending again.
  const std::vector<float> before = Velocity(body);
  f->AttachObject(f->m_Object);
  f->m_ExtentMin[0] = f->m_ExtentMin[1] = f->m_ExtentMin[2] = -5;
  f->m_ExtentMax[0] = f->m_ExtentMax[1] = f->m_ExtentMax[2] = 5;
  f->Update();
  EXPECT_NE(Velocity(body), before);
}

TEST_F(FieldTest, OverlappingFieldsCountTwiceAndTheLaterForceHolds) {
  ObjectRecord* body = Body(0, 500, 0);
  cItemAntiGrav* first = Field(Marker(0, 500, 0), -5, 5, 4.0f);
  cItemAntiGrav* second = Field(Marker(3, 500, 0), -5, 5, 7.0f);
  first->Update();
  second->Update();
  EXPECT_EQ(body->m_AntiGravCount, 2);
  EXPECT_EQ(body->m_AntiGravForce[1], 7.0f);
}

// Effects: one every 0.055 s per field, at a point of the box, "antigrav.psys" with the
// coordinates negated; of two fields due in one frame the second waits and clears the shared
// flag; with the player floating the point lies about the player.
TEST_F(FieldTest, EffectsStartInTurnAndInsideTheBox) {
  cItemAntiGrav* a = Field(Marker(50, 500, 50), -4, 4);
  cItemAntiGrav* b = Field(Marker(-50, 500, -50), -4, 4);
  a->Update();
  ASSERT_EQ(g_Spawned.size(), 1u);
  EXPECT_EQ(g_Spawned[0].file, "antigrav.psys");
  EXPECT_EQ(g_AntiGravEffectStarted, 1);
  EXPECT_FLOAT_EQ(a->m_EffectTimer, 0.055f);
  // The point lies in the box spanned by the extents about the field (negated).
  EXPECT_LE(std::fabs(-g_Spawned[0].x - 50), 4.0f);
  EXPECT_LE(std::fabs(-g_Spawned[0].y - 500), 4.0f);
  EXPECT_LE(std::fabs(-g_Spawned[0].z - 50), 4.0f);

  b->Update();  // due as well: waits, keeps its negative timer, clears the flag
  EXPECT_EQ(g_Spawned.size(), 1u);
  EXPECT_FLOAT_EQ(b->m_EffectTimer, -kFrame);
  EXPECT_EQ(g_AntiGravEffectStarted, 0);

  a->Update();  // not due: counts down, clears the flag
  b->Update();  // due: starts
  ASSERT_EQ(g_Spawned.size(), 2u);
  EXPECT_LE(std::fabs(-g_Spawned[1].x + 50), 4.0f);

  // The player floating in the field: the effect point is taken about the player, held to
  // the field's position +- 55.
  const float at[3] = {-50.0f, 502.0f, -50.0f};
  Physics()->m_ViewerCapsule->SetPosition(&g_Viewer, at);
  g_Viewer.m_Position[0] = at[0], g_Viewer.m_Position[1] = at[1], g_Viewer.m_Position[2] = at[2];
  g_AntiGravEffectStarted = 0;
  b->m_EffectTimer = 0.0f;
  b->Update();
  EXPECT_EQ(g_ViewerObjectRecord.m_AntiGravCount, 1);
  ASSERT_EQ(g_Spawned.size(), 3u);
  EXPECT_LE(std::fabs(-g_Spawned[2].y - 500), 55.0f);
  ResetCounts();

  // Off: nothing counted, no effect.
  cItemTimer off;
  b->AddLinkedItem(&off);
  g_AntiGravEffectStarted = 0;
  b->m_EffectTimer = 0.0f;
  b->Update();
  EXPECT_EQ(g_Spawned.size(), 3u);
  EXPECT_EQ(g_ViewerObjectRecord.m_AntiGravCount, 0);
}

// An endless effect: one field started one every 0.055 s for as long as it was on, and the
// world's list grew without end. A field keeps at most its bound of live effects, with one line;
// when some end it starts again.
TEST_F(FieldTest, AnEndlessEffectDoesNotPileUp) {
  vmtest::TempDir work;
  const std::string oldWork = WorkDir;
  WorkDir = work.path();
  ParticleSystemDescriptor endless;
  endless.m_MaxParticles = 4;
  endless.m_Duration = 0.0f;  // emits without end
  vmtest::WriteFile(work / "data/effects/antigrav.psys", "");
  ASSERT_TRUE(SaveParticleSystemFile(endless, work / "data/effects/antigrav.psys"));
  cItemAntiGrav* f = Field(Marker(0, 500, 0), -4, 4);
  f->m_Name = "hallfield";
  auto fieldEffects = [&] {
    size_t n = 0;
    for (const ParticleSystemInstance* s : g_ParticleSystems.m_Live)
      if (s->m_Name == "antigrav.psys") ++n;
    return n;
  };
  for (int frame = 0; frame < 250; ++frame) {  // 5 s
    f->Update();
    g_AntiGravEffectStarted = 0;
  }
  EXPECT_EQ(fieldEffects(), kAntiGravMaxLiveEffects);
  EXPECT_GT(kAntiGravMaxLiveEffects, 13u) << "above what the demo's field keeps";
  const std::string log = Log();
  EXPECT_NE(log.find("Anti-gravity field hallfield: 32 of its effects still run"), std::string::npos) << log;
  size_t lines = 0;
  for (size_t at = log.find("Anti-gravity field hallfield"); at != std::string::npos;
       at = log.find("Anti-gravity field hallfield", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u);
  // Two of them end: the field starts two more, and no more than that.
  RemoveParticleSystem(&g_ParticleSystems, g_ParticleSystems.m_Live.front());
  RemoveParticleSystem(&g_ParticleSystems, g_ParticleSystems.m_Live.back());
  for (int frame = 0; frame < 50; ++frame) {
    f->Update();
    g_AntiGravEffectStarted = 0;
  }
  EXPECT_EQ(fieldEffects(), kAntiGravMaxLiveEffects);
  DeleteAllParticleSystems(&g_ParticleSystems);
  ClearParticleSystemCaches();
  WorkDir = oldWork;
}

// In a field far larger than the effect's reach, the point follows the player floating in it:
// each axis within 55 of the field's position, and above it while the player floats 100 above
// it (the point is drawn about the player, then held to the field +- 55). With the player
// outside the field the point is drawn over the whole box, mostly farther than 55 away.
TEST_F(FieldTest, TheEffectPointStaysAboutAFloatingPlayer) {
  const struct {
    float playerAt[3];
    bool inside;
  } cases[] = {{{0, 600, 0}, true}, {{0, 1400, 0}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inside);
    cItemAntiGrav* f = Field(Marker(0, 500, 0), -300, 300);
    Physics()->m_ViewerCapsule->SetPosition(&g_Viewer, c.playerAt);
    for (int a = 0; a < 3; ++a) g_Viewer.m_Position[a] = c.playerAt[a];
    g_Spawned.clear();
    int beyondReach = 0;
    for (int i = 0; i < 40; ++i) {
      g_AntiGravEffectStarted = 0;
      f->m_EffectTimer = 0.0f;
      f->Update();
      EXPECT_EQ(g_ViewerObjectRecord.m_AntiGravCount, c.inside ? 1 : 0);
      ResetCounts();
      ASSERT_EQ(g_Spawned.size(), (size_t)i + 1);
      const float d[3] = {-g_Spawned[i].x, -g_Spawned[i].y - 500.0f, -g_Spawned[i].z};
      bool beyond = false;
      for (float v : d) beyond = beyond || std::fabs(v) > 55.0f;
      if (beyond) ++beyondReach;
      if (c.inside) {
        EXPECT_FALSE(beyond) << d[0] << " " << d[1] << " " << d[2];
        EXPECT_GE(d[1], 0.0f);
      }
    }
    if (!c.inside) EXPECT_GT(beyondReach, 20);
  }
}

// A field whose object or actor is gone walks nothing and starts nothing.
TEST_F(FieldTest, AFieldWithoutItsObjectDoesNothing) {
  ObjectRecord* body = Body(0, 0, 0);
  auto* f = Item<cItemAntiGrav>(nullptr);
  for (int a = 0; a < 3; ++a) f->m_ExtentMin[a] = -1000, f->m_ExtentMax[a] = 1000;
  f->Update();
  EXPECT_EQ(body->m_AntiGravCount, 0);
  EXPECT_TRUE(g_Spawned.empty());
}

// ---- Jump pad ----

// What a pad throws: only the first body caught in table order, along its push axis, by the
// strength; nothing with a falloff length of 0, the radius alone with a negative one.
TEST_F(FieldTest, APadThrowsTheFirstBodyInRangeAlongItsAxis) {
  struct Case {
    const char* what;
    float offset;          // of the body from the pad, along x
    float radius, length, strength;
    float tilt;            // degrees about x
    bool thrown;
  } cases[] = {
      {"defaults, in range", 2.9f, 3.0f, -1.0f, 30.0f, 0.0f, true},
      {"defaults, out of range", 3.1f, 3.0f, -1.0f, 30.0f, 0.0f, false},
      {"length 0 throws nothing", 0.5f, 3.0f, 0.0f, 30.0f, 0.0f, false},
      {"negative length leaves the radius", 2.9f, 3.0f, -0.5f, 30.0f, 0.0f, true},
      {"length below the distance", 2.0f, 3.0f, 1.5f, 30.0f, 0.0f, false},
      {"tilted about x", 1.0f, 3.0f, -1.0f, 20.0f, 30.0f, true},
      {"zero strength", 1.0f, 3.0f, -1.0f, 0.0f, 0.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectRecord* pad = Marker(0, 400, 0);
    pad->type = kPropModel;
    ObjectRecord* body = Body(c.offset, 400, 0);
    auto* p = Item<cItemAddVelocity>(pad);
    EXPECT_EQ(p->m_Radius, 3.0f);
    EXPECT_EQ(p->m_FalloffLength, -1.0f);
    EXPECT_EQ(p->m_Strength, 30.0f);
    p->m_Radius = c.radius;
    p->m_FalloffLength = c.length;
    p->m_Strength = c.strength;
    const float t = c.tilt * 3.14159265f / 180.0f;
    if (c.tilt != 0.0f) {
      pad->m_RotationMatrix = new float[12]{1, 0, 0, 0, 0, std::cos(t), -std::sin(t), 0, 0, std::sin(t), std::cos(t), 0};
    }
    p->Update();
    const std::vector<float> v = Velocity(body);
    if (c.thrown) {
      EXPECT_NEAR(v[0], 0.0f, 1e-4f);
      EXPECT_NEAR(v[1], c.strength * std::cos(t), 1e-3f);
      EXPECT_NEAR(v[2], c.strength * std::sin(t), 1e-3f);
    } else {
      EXPECT_EQ(v, std::vector<float>({0, 0, 0}));
    }
    Physics()->RemoveObjectBody(body, 1);
  }
}

TEST_F(FieldTest, APadThrowsOnlyTheEarlierOfTwoBodiesAndItsOwnBodyAtDistanceZero) {
  ObjectRecord* pad = Body(0, 400, 0);
  auto* p = Item<cItemAddVelocity>(pad);
  ObjectRecord* other = Body(1, 400, 0);
  p->Update();
  EXPECT_NEAR(Velocity(pad)[1], 30.0f, 1e-3f);
  EXPECT_EQ(Velocity(other)[1], 0.0f);
  // The spin: x, y, z in -1..1, then the strength in 0..15.
  RandomSeed(9);
  float axis[3];
  for (float& a : axis) a = RandomRange(-1.0f, 1.0f);
  const float s = RandomRange(0.0f, 15.0f);
  RandomSeed(9);
  Physics()->RemoveObjectBody(pad, 1);
  p->Update();
  EXPECT_NEAR(Velocity(other)[1], 30.0f, 1e-3f);
  const std::vector<float> w = Velocity(other, true);
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(w[a], s * axis[a], 1e-3f);
  p->Update();  // still in range: thrown again
  EXPECT_NEAR(Velocity(other)[1], 60.0f, 1e-3f);
}

TEST_F(FieldTest, APadDropsACarriedObjectAndSuspendsThePlayer) {
  ObjectRecord* pad = Marker(0, 400, 0);
  pad->type = kPropModel;
  auto* p = Item<cItemAddVelocity>(pad);
  ObjectRecord* carried = Body(0, 401, 0);
  g_Viewer.m_HeldObject = carried;
  p->Update();
  EXPECT_EQ(g_Viewer.m_HeldObject, nullptr);
  EXPECT_NEAR(Velocity(carried)[1], 30.0f, 1e-3f);
  Physics()->RemoveObjectBody(carried, 1);

  const float at[3] = {0.0f, 402.0f, 0.0f};
  Physics()->m_ViewerCapsule->SetPosition(&g_Viewer, at);
  g_Viewer.m_Position[0] = at[0], g_Viewer.m_Position[1] = at[1], g_Viewer.m_Position[2] = at[2];
  float fraction = 0.0f;
  EXPECT_FALSE(Physics()->m_ViewerCapsule->GetSuspendFraction(&fraction));
  p->Update();
  EXPECT_NEAR(Velocity(&g_ViewerObjectRecord)[1], 30.0f, 1e-3f);
  EXPECT_TRUE(Physics()->m_ViewerCapsule->GetSuspendFraction(&fraction));
  EXPECT_EQ(Physics()->m_ViewerCapsule->m_SuspendMs, 4000);
  physicstest::g_Now += 3000;
  p->Update();  // again while in range: a fresh 4000 ms
  EXPECT_NEAR(Velocity(&g_ViewerObjectRecord)[1], 60.0f, 1e-3f);
  EXPECT_TRUE(Physics()->m_ViewerCapsule->GetSuspendFraction(&fraction));
  EXPECT_FLOAT_EQ(fraction, 1.0f);
}

// A pad that is not a prop (model slot below 97), or has no object, does nothing, not even
// the base update; a break-up asked for by a savegame of such a pad is dropped.
TEST_F(FieldTest, APadThatIsNotAPropDoesNothing) {
  ObjectRecord* pad = Marker(0, 400, 0);
  pad->type = 40;
  auto* p = Item<cItemAddVelocity>(pad);
  ObjectRecord* body = Body(0, 401, 0);
  const uint64_t last = p->m_LastUpdate;
  physicstest::g_Now += 100;
  p->Update();
  EXPECT_EQ(Velocity(body)[1], 0.0f);
  EXPECT_EQ(p->m_LastUpdate, last);

  auto* lost = Item<cItemAddVelocity>(nullptr);
  lost->m_BreakUpPending = 1;
  lost->Update();
  EXPECT_EQ(lost->m_BreakUpPending, 0);
  EXPECT_EQ(Velocity(body)[1], 0.0f);
}

// ---- Savegame records ----

class FieldSaveTest : public FieldTest {
protected:
  std::string Write(cItem_class* item) {
    return vmtest::WriteItemRecord(*item, m_Home / "item.vmg");
  }
  int Read(cItem_class* item, const std::string& bytes) {
    return vmtest::ReadItemRecord(*item, bytes, m_Home / "item.vmg");
  }
};

TEST_F(FieldSaveTest, RecordsRoundTripAndCutOrCorruptOnesAreRefused) {
  cItemAntiGrav* f = Field(Marker(0, 0, 0), -10, 24, 10.5f);
  f->SetName("AntiGrav01");
  f->Update();
  const std::string field = Write(f);
  ASSERT_GT(field.size(), 37u);
  EXPECT_EQ(field[36], 0);  // m_Off, after the force and the two corners
  auto* pad = Item<cItemAddVelocity>(Marker(0, 0, 0));
  pad->SetName("JumpPad01");
  pad->m_Radius = 4.5f;
  pad->m_FalloffLength = 5.0f;
  pad->m_Strength = 41.0f;
  const std::string jump = Write(pad);

  cItemAntiGrav back;
  ASSERT_EQ(Read(&back, field), 1);
  EXPECT_EQ(back.m_Name, "AntiGrav01");
  EXPECT_EQ(back.m_Force[1], 10.5f);
  EXPECT_EQ(back.m_ExtentMin[2], -10.0f);
  EXPECT_EQ(back.m_ExtentMax[0], 24.0f);
  EXPECT_EQ(back.m_Off, 0);
  cItemAddVelocity backPad;
  ASSERT_EQ(Read(&backPad, jump), 1);
  EXPECT_EQ(backPad.m_Radius, 4.5f);
  EXPECT_EQ(backPad.m_FalloffLength, 5.0f);
  EXPECT_EQ(backPad.m_Strength, 41.0f);

  for (size_t n = 0; n < field.size(); ++n) {
    cItemAntiGrav fresh;
    EXPECT_EQ(Read(&fresh, field.substr(0, n)), 0) << n;
  }
  for (size_t n = 0; n < jump.size(); ++n) {
    cItemAddVelocity fresh;
    EXPECT_EQ(Read(&fresh, jump.substr(0, n)), 0) << n;
  }
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (size_t at : {0u, 12u, 32u}) {
    std::string bad = field;
    std::memcpy(&bad[at], at == 12u ? &inf : &nan, 4);
    cItemAntiGrav fresh;
    EXPECT_EQ(Read(&fresh, bad), 0) << at;
    EXPECT_EQ(fresh.m_Name, "");
  }
  for (size_t at : {0u, 5u, 9u, 13u}) {
    std::string bad = jump;
    std::memcpy(&bad[at], &nan, 4);
    cItemAddVelocity fresh;
    EXPECT_EQ(Read(&fresh, bad), 0) << at;
  }
  const std::string log = Log();
  EXPECT_NE(log.find("anti-gravity field"), std::string::npos);
  EXPECT_NE(log.find("jump field"), std::string::npos);
}

// A record patched at one float beyond what play uses is refused: a force beyond 100 on an
// axis, a box corner beyond the world's 3000, a pad strength beyond 200 or a reach beyond 3000.
// The ends of the ranges load.
TEST_F(FieldSaveTest, RecordsBeyondWhatPlayUsesAreRefusedAndTheirEndsLoad) {
  cItemAntiGrav* f = Field(Marker(0, 0, 0), -10, 24, 10.5f);
  const std::string field = Write(f);
  auto* pad = Item<cItemAddVelocity>(Marker(0, 0, 0));
  const std::string jump = Write(pad);
  struct Case {
    const std::string* record;
    size_t at;
    float value;
    int loads;
  } cases[] = {
      {&field, 4, 2.5e38f, 0},  {&field, 4, 100.0f, 1},   {&field, 8, -100.5f, 0},  {&field, 12, 3001.0f, 0},
      {&field, 24, -3000.0f, 1}, {&field, 32, -1e30f, 0}, {&jump, 5, 1e30f, 0},     {&jump, 5, 3000.0f, 1},
      {&jump, 9, -3e38f, 0},    {&jump, 9, -1.0f, 1},     {&jump, 13, 2e8f, 0},     {&jump, 13, 200.0f, 1},
      {&jump, 13, -200.5f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.record == &field ? "field" : "pad") << " at " << c.at << " " << c.value);
    std::string bytes = *c.record;
    std::memcpy(&bytes[c.at], &c.value, 4);
    if (c.record == &field) {
      cItemAntiGrav fresh;
      EXPECT_EQ(Read(&fresh, bytes), c.loads);
    } else {
      cItemAddVelocity fresh;
      EXPECT_EQ(Read(&fresh, bytes), c.loads);
    }
  }
}

}  // namespace

namespace {

// On real Bullet: a crate in a field that is on drifts up from the kick instead of falling,
// and falls again once the field is off.
TEST_F(FieldTest, ACrateFloatsInAFieldThatIsOnAndFallsWhenItIsOff) {
  ObjectRecord* crate = Body(0, 500, 0);
  cItemAntiGrav* f = Field(Marker(0, 495, 0), -20, 20);
  cItemTimer button;
  button.m_Active = 1;
  f->AddLinkedItem(&button);
  RandomSeed(1);
  for (int i = 0; i < 50; ++i) {
    f->Update();
    UpdateAfter(20);
  }
  const float floated = crate->view->m_Position[1];
  EXPECT_GE(floated, 500.0f);
  EXPECT_LT(floated, 515.0f);
  button.m_Active = 0;
  for (int i = 0; i < 50; ++i) {
    f->Update();
    UpdateAfter(20);
  }
  EXPECT_LT(crate->view->m_Position[1], floated - 3.0f);
}

}  // namespace

// ---- The anti-gravity hall in the real game (a fresh process driven by injected keys) ----

namespace {

namespace dl = demolevel;

enum HallPhase {
  kHallMenu, kHallSettle, kHallPress, kHallWatch, kHallShot, kHallFloat, kHallPressOff, kHallJumpStart,
  kHallJump, kHallLand, kHallRoom2, kHallQuit
};
HallPhase g_HallPhase = kHallMenu;
uint64_t g_HallStart = 0;
int g_HallButton = 0;
float g_CrateStart[2] = {};
float g_Low = 0.0f, g_High = 0.0f;
size_t g_SpawnedBefore = 0;

void HallEnter(HallPhase phase) {
  vmtest::Note("phase %d at %.2f %.2f %.2f", (int)phase, g_Viewer.m_Position[0], g_Viewer.m_Position[1],
               g_Viewer.m_Position[2]);
  g_HallPhase = phase;
  g_HallStart = GameTimeMs();
  g_HallButton = 0;
}
uint64_t HallElapsed() { return GameTimeMs() - g_HallStart; }
void HallUse() {
  if (g_HallButton == 0) {
    PlatPushMouseButton(kPlatMouseLeft, true, 512, 384);
    g_HallButton = 1;
  } else if (g_HallButton == 1 && HallElapsed() > 100) {
    PlatPushMouseButton(kPlatMouseLeft, false, 512, 384);
    g_HallButton = 2;
  }
}
// The heights of the two crates on the plate (the hall's DYN_Crate objects), lowest first.
bool HallCrates(float out[2]) {
  int n = 0;
  for (int row = 0; row < GetPhysics()->m_NumBodies && n < 2; ++row) {
    const ObjectRecord* o = GetPhysics()->m_Bodies[row].m_Owner;
    if (!o || !o->view || strncasecmp(o->name, "DYN_Crate", 9) != 0) continue;
    const float* p = o->view->m_Position;
    if (p[0] < 80 || p[0] > 128 || p[2] < -48 || p[2] > -8) continue;
    out[n++] = p[1];
  }
  return n == 2;
}
void HallSpawnedCount(int* count) {
  *count = 0;
  for (const Spawned& s : g_Spawned)
    if (s.file == "antigrav.psys") ++*count;
}

void HallPlayer(int turn) {
  if (turn > 9000) {
    vmtest::Note("timeout in phase %d", (int)g_HallPhase);
    _exit(42);
  }
  vmtest::Click(turn, 3, 500, 280);  // New Game
  vmtest::Click(turn, 9, 500, 320);  // Normal
  const ActorRecord& v = g_Viewer;
  float crates[2] = {};
  switch (g_HallPhase) {
    case kHallMenu:
      if (turn > 20 && g_MenuState == 0 && GetPhysics()->m_ViewerCapsule) HallEnter(kHallSettle);
      break;
    case kHallSettle:
      if (HallElapsed() > 1000 && v.m_FeetOnGround) {
        MovePlayerToMarker("Trigger_AntiGrav");
        HallEnter(kHallPress);
      }
      break;
    case kHallPress:
      if (HallElapsed() > 1000 && v.m_FeetOnGround) {
        if (HallCrates(g_CrateStart)) {
          int n = 0;
          HallSpawnedCount(&n);
          g_SpawnedBefore = (size_t)n;
          HallEnter(kHallWatch);
        } else {
          vmtest::Note("no crates");
          HallEnter(kHallQuit);
          PlatPushQuit();
        }
      }
      break;
    case kHallWatch:
      HallUse();
      if (HallElapsed() > 2000) {
        HallCrates(crates);
        int n = 0;
        HallSpawnedCount(&n);
        vmtest::Note("button %d crates rose %.2f and %.2f effects %d", FindItemByName("AntiGravButton")->m_Active ? 1 : 0,
                     crates[0] - g_CrateStart[0], crates[1] - g_CrateStart[1], n - (int)g_SpawnedBefore);
        // A look at the plate (a picture of the floating crates for the one who runs this).
        g_Viewer.SetAngles(12.0f, 239.4f, 0.0f);
        vmtest::DrawFrames(true);  // the frames of the picture
        HallEnter(kHallShot);
      }
      break;
    case kHallShot:
      if (HallElapsed() > 300) {
        TakeScreenshot();
        vmtest::DrawFrames(false);
        // Onto the plate, beside the crates' rows.
        const float at[3] = {dl::kAntiGravPlateX, 4.5f, dl::kAntiGravPlateZ + 7.0f};
        g_Viewer.SetPosition(at[0], at[1], at[2], 0);
        GetPhysics()->m_ViewerCapsule->SetPosition(&g_Viewer, at);
        g_Low = at[1];
        g_High = at[1];
        HallEnter(kHallFloat);
      }
      break;
    case kHallFloat:
      g_High = std::max(g_High, v.m_Position[1]);
      if (g_High > g_Low + 5.0f || HallElapsed() > 6000) {
        vmtest::Note("player rose %.2f after %d ms", g_High - g_Low, (int)HallElapsed());
        MovePlayerToMarker("Trigger_AntiGrav");
        HallEnter(kHallPressOff);
      }
      break;
    case kHallPressOff:
      if (HallElapsed() > 300) HallUse();
      if (HallElapsed() > 3300) {
        HallCrates(crates);
        vmtest::Note("crates back %.2f and %.2f button %d", crates[0] - g_CrateStart[0], crates[1] - g_CrateStart[1],
                     FindItemByName("AntiGravButton")->m_Active ? 1 : 0);
        MovePlayerToMarker("Trigger_JumpWalk");
        HallEnter(kHallJumpStart);
      }
      break;
    case kHallJumpStart:
      if (HallElapsed() > 1000 && v.m_FeetOnGround) {
        g_Low = v.m_Position[1];
        g_High = g_Low;
        PlatPushVirtualKey('W', true);
        HallEnter(kHallJump);
      }
      break;
    case kHallJump:
      g_High = std::max(g_High, v.m_Position[1]);
      if (g_High > g_Low + 10.0f || HallElapsed() > 4000) {
        vmtest::Note("jump rose %.2f after %d ms", g_High - g_Low, (int)HallElapsed());
        HallEnter(kHallLand);
      }
      break;
    case kHallLand:
      if (HallElapsed() > 6000) {
        PlatPushVirtualKey('W', false);
        vmtest::Note("landed feet %.2f z %.2f ground %d", v.m_Position[1] - 3.46f, v.m_Position[2],
                     v.m_FeetOnGround ? 1 : 0);
        MovePlayerToMarker("Trigger_Room2");
        HallEnter(kHallRoom2);
      }
      break;
    case kHallRoom2:
      if (HallElapsed() > 500) {
        const int field = FindAISquare(&g_Viewer, 0);
        float cx = 0, cz = 0;
        if (field >= 0)
          for (int c = 0; c < 4; ++c) {
            const Point3& q = g_PathObject.points[g_PathObject.faces[field].p[c]];
            cx -= q.x / 4, cz -= q.z / 4;
          }
        vmtest::Note("room2 field %d x %.2f z %.2f", field, cx, cz);
        HallEnter(kHallQuit);
        PlatPushQuit();
      }
      break;
    case kHallQuit:
      break;
  }
}

TEST(AntiGravHallInTheGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_HALL_REPORT");
  if (!report) GTEST_SKIP() << "started by the test below";
  vmtest::SetReportPath(report);
  vmtest::RunGameWithHook(HallPlayer);
}

float HallValue(const std::string& report, const char* key, int index = 0) {
  size_t at = report.find(key);
  if (at == std::string::npos) return NAN;
  at += strlen(key);
  float values[3] = {NAN, NAN, NAN};
  sscanf(report.c_str() + at, " %f %*s %f %*s %f", &values[0], &values[1], &values[2]);
  return values[index];
}

// New Game, then in the hall: the button floats the crates among the field's effects, the
// player on the plate rises, a second press drops everything, the pad throws the player onto
// the gallery, and the path fields know room 2.
TEST(AntiGravHallInTheGame, TheButtonFloatsTheCratesAndThePlayerAndThePadThrowsOntoTheGallery) {
  vmtest::TempDir home;
  const std::string reportPath = home / "report.txt";
  vmtest::WriteFile(home / "Vellmoor/brakk.prefs", "// Zelkran9 Prefsfile\ng_MakeLogFile 1.000\n");
  const int status = vmtest::RunTestInFreshProcess("AntiGravHallInTheGame.DISABLED_GameProcess", home.path(),
                                                   {"VM_HALL_REPORT=" + reportPath});
  const std::string report = vmtest::ReadFile(reportPath);
  // VM_HALL_SHOT names a file to keep the picture of the floating crates in.
  if (const char* keep = getenv("VM_HALL_SHOT"))
    for (const auto& entry : std::filesystem::directory_iterator(home / "Vellmoor/Screenshots"))
      std::filesystem::copy_file(entry.path(), keep, std::filesystem::copy_options::overwrite_existing);
  ASSERT_TRUE(WIFEXITED(status)) << report;
  EXPECT_EQ(WEXITSTATUS(status), 0) << report;
  // Within 2 s of the press both crates are higher, and effects were asked for.
  EXPECT_EQ(HallValue(report, "button"), 1.0f) << report;
  EXPECT_GT(HallValue(report, "crates rose", 0), 0.5f) << report;
  EXPECT_GT(HallValue(report, "crates rose", 1), 0.5f) << report;
  EXPECT_GT(HallValue(report, "crates rose", 2), 0.0f) << report;  // effects
  // On the plate the player is 5 higher within 6 s.
  EXPECT_GT(HallValue(report, "player rose"), 5.0f) << report;
  EXPECT_LE(HallValue(report, "player rose", 1), 6000.0f) << report;
  // A second press: the crates are back on the plate.
  EXPECT_NEAR(HallValue(report, "crates back"), 0.0f, 0.3f) << report;
  EXPECT_NEAR(HallValue(report, "crates back", 1), 0.0f, 0.3f) << report;
  EXPECT_EQ(HallValue(report, "crates back", 2), 0.0f) << report;  // the button is off
  // Walking from Trigger_JumpWalk: thrown more than 10 up within 2 s, then on the gallery.
  EXPECT_GT(HallValue(report, "jump rose"), 10.0f) << report;
  EXPECT_LE(HallValue(report, "jump rose", 1), 2000.0f) << report;
  EXPECT_NEAR(HallValue(report, "landed feet"), dl::kGalleryHeight, 0.3f) << report;
  EXPECT_GT(HallValue(report, "landed feet", 1), dl::kGalleryZ0) << report;
  // Room 2's trigger stands over a field of room 2.
  EXPECT_GE(HallValue(report, "room2 field"), 0.0f) << report;
  EXPECT_GE(HallValue(report, "room2 field", 1), -24.0f) << report;
  EXPECT_LE(HallValue(report, "room2 field", 1), 24.0f) << report;
  EXPECT_LE(HallValue(report, "room2 field", 2), -48.0f) << report;
  EXPECT_GE(HallValue(report, "room2 field", 2), -96.0f) << report;
}

}  // namespace
