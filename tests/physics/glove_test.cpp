// The player's force glove on a real Bullet world with an injected clock: charging, releases
// and their effect on the object in aim (or on the player), energy and its recovery, item use,
// the refusals, GO, the energy wave it starts, its savegame block and the key handler's calls.
// The aim is set by hand here (the aim ray has its own tests); each frame is the charge step
// of a held button followed by the glove's update, 10 ms apart.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fx/fx.h"
#include "items/itemclasses.h"
#include "items/items.h"
#include "physops_fixture.h"
#include "platform/system/system.h"
#include "script/script.h"
#include "shell/console.h"
#include "shell/gameclock.h"
#include "shell/input.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/testsupport.h"

namespace {

using physops::ImpactSounds;
using physops::TestObject;
using physops::Vec3;

uint64_t g_Clock = 0;
uint64_t Clock() { return g_Clock; }

// An item whose slot-7 use is counted.
class UsableItem : public cItem_class {
public:
  explicit UsableItem(int type) { m_ItemType = type; }
  void Use() override { ++m_Uses; }
  int m_Uses = 0;
};

enum Button { kNone, kPull, kPush, kGo };

class GloveTest : public physops::PhysicsWorld {
protected:
  void SetUp() override {
    g_Clock = 500000;
    SysSetTickSource(Clock);
    // The game clock reads the test clock as it is: no pause now or before.
    m_OldPaused = g_Paused;
    m_OldPausedTotal = g_PausedTotalMs;
    g_Paused = 0;
    g_PausedTotalMs = 0;
    m_SavedViewer = g_Viewer;
    physops::PhysicsWorld::SetUp();
    g_Viewer.m_Position[0] = g_Viewer.m_Position[1] = g_Viewer.m_Position[2] = 0.0f;
    g_Viewer.m_HeldObject = nullptr;
    g_Viewer.m_CarryMode = 0;
    g_Viewer.m_WaterState = 0;
    g_Viewer.m_LookMode = 0;
    g_Viewer.m_CutsceneMode = 1;  // the eye is the position itself
    g_Viewer.m_Health = 710.0f;
    m_OldUserDir = UserDir;
    UserDir = m_Home.path();
    LogCloseFile();
    m_OldMakeLog = g_MakeLogFile;
    g_MakeLogFile = 1;
    P->m_HasWater = false;
    P->m_WaterHeight = -500.0f;
    G = P->m_ViewerCapsule->m_Sleeve;
    ASSERT_NE(G, nullptr);
    // The look direction L is game +z: m_AimDir holds -L after the aim ray.
    SetLook(0.0f, 0.0f, 1.0f);
    Aim(nullptr, 1e10f);
    Frame();  // the first update ends the releasing state the glove starts in
    ASSERT_EQ(G->m_Releasing, 0);
  }
  void TearDown() override {
    LogCloseFile();
    g_MakeLogFile = m_OldMakeLog;
    UserDir = m_OldUserDir;
    physops::PhysicsWorld::TearDown();
    g_Viewer = m_SavedViewer;
    g_Paused = m_OldPaused;
    g_PausedTotalMs = m_OldPausedTotal;
    SysSetTickSource(nullptr);
  }

  cItemViewerCapsule* Body() { return P->m_ViewerCapsule; }
  void SetLook(float x, float y, float z) {
    G->m_AimDir[0] = -x;
    G->m_AimDir[1] = -y;
    G->m_AimDir[2] = -z;
  }
  // What the aim ray would have found: the object (null: nothing movable) at the distance.
  void Aim(ObjectRecord* target, float distance) {
    Body()->m_AimResult.m_HitObject = target;
    Body()->m_AimResult.m_Distance = distance;
    G->m_AimDistance = distance;
  }
  // One frame of 10 ms: the held button's charge step, then the glove's update.
  void Frame(Button held = kNone) {
    g_Clock += 10;
    if (held == kPull) G->Use(0, 0);
    if (held == kPush) G->Use(1, 0);
    if (held == kGo) G->Use(0, 1);
    G->Update();
  }
  void Hold(Button held, int ms) {
    for (int t = 0; t < ms; t += 10) Frame(held);
  }
  // The object's velocity (game axes).
  Vec3 Velocity(ObjectRecord* object) {
    float v[3] = {};
    P->GetBodyLinearVelocity(v, object);
    return {-v[0], v[1], -v[2]};
  }
  void Stop(ObjectRecord* object) { P->SetBodyLinearVelocity(object, 0.0f, 0.0f, 0.0f); }
  int LogCount(const std::string& text) {
    const std::string log = vmtest::ReadFile(m_Home / "Vellmoor Logfile.txt");
    int n = 0;
    for (size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1)) ++n;
    return n;
  }
  static int Played(const ImpactSounds& sounds, const char* name) {
    int n = 0;
    for (const SoundInstance* in : sounds.Started()) n += sounds.SampleOf(in) == name;
    return n;
  }

  cItemSleeve* G = nullptr;
  vmtest::TempDir m_Home;
  std::string m_OldUserDir;
  uint32_t m_OldMakeLog = 0;
  uint8_t m_OldPaused = 0;
  uint64_t m_OldPausedTotal = 0;
  ActorRecord m_SavedViewer;
};

constexpr float kTargetSpeedAt10 = 44.0f * (1.0f - 10.0f / 192.0f);  // per unit of charge

// ---- Releases ----

// A push held for 1.5 s on fresh energy is released at 0.5 in the first update without a
// charge step: the crate 10 units away gains 20.85 along L and the push drain becomes 0.375,
// which still lets the next push reach 1.0.
TEST_F(GloveTest, APushOfOneAndAHalfSecondsShovesTheCrateAlongTheLook) {
  TestObject crate;
  AddBox(crate, Vec3{0, 0, -10}, 0.5f, 50.0f);  // game z 10, ahead
  Aim(crate.get(), 10.0f);
  Hold(kPush, 1500);
  EXPECT_NEAR(G->m_PushCharge, 0.5f, 1e-4f);
  EXPECT_EQ(G->m_PushFree, 1);  // the update after the charge step sets it again
  EXPECT_EQ(Velocity(crate.get()).z, 0.0f);  // nothing happens while it charges
  Frame();
  const Vec3 v = Velocity(crate.get());
  EXPECT_NEAR(v.z, 20.85f, 0.01f);
  EXPECT_NEAR(v.z, 0.5f * kTargetSpeedAt10, 1e-3f);
  EXPECT_EQ(v.x, 0.0f);
  EXPECT_EQ(v.y, 0.0f);
  EXPECT_NEAR(G->m_PushDrain, 0.375f, 1e-4f);
  EXPECT_EQ(G->m_PushCharge, 0.0f);
  EXPECT_EQ(G->m_Releasing, 0);  // both charges are spent
  EXPECT_NEAR(Body()->m_FlightSpeedLimit, 0.5f * kTargetSpeedAt10, 1e-3f);
  EXPECT_EQ(LogCount("PULL! 0.000  Distance: 10.000"), 1);  // logged for a push as well

  Hold(kPush, 3000);
  EXPECT_NEAR(G->m_PushCharge, 1.0f, 1e-3f);
}

// Release thresholds: 0.05 is never released (it decays), and a pull above 0.75 hands the
// crate to the carry logic while it draws it towards the player.
TEST_F(GloveTest, ReleaseThresholdsAndTheGrabCandidate) {
  TestObject crate;
  AddBox(crate, Vec3{0, 0, -10}, 0.5f, 50.0f);
  Aim(crate.get(), 10.0f);
  struct Case {
    const char* what;
    Button kind;
    float charge;
    bool released, candidate;
  } cases[] = {
      {"pull at 0.8", kPull, 0.8f, true, true},       {"pull at 0.75", kPull, 0.75f, true, false},
      {"pull at 0.05", kPull, 0.05f, false, false},   {"push at 0.05", kPush, 0.05f, false, false},
      {"push at 0.051", kPush, 0.051f, true, false},  {"push at 0.9", kPush, 0.9f, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stop(crate.get());
    G->m_PullDrain = G->m_PushDrain = 0.0f;
    G->m_GrabCandidate = &g_ViewerObjectRecord;  // a release always sets it
    (c.kind == kPull ? G->m_PullCharge : G->m_PushCharge) = c.charge;
    Frame();
    const float toward = c.kind == kPull ? -1.0f : 1.0f;
    EXPECT_NEAR(Velocity(crate.get()).z, c.released ? toward * c.charge * kTargetSpeedAt10 : 0.0f, 1e-3f);
    EXPECT_NEAR(c.kind == kPull ? G->m_PullDrain : G->m_PushDrain, c.released ? 0.75f * c.charge : 0.0f, 1e-6f);
    if (c.released) {
      EXPECT_EQ(G->m_GrabCandidate, c.candidate ? crate.get() : nullptr);
    }
    EXPECT_EQ(G->m_PullCharge, 0.0f);  // released, or decayed at 6 per second
    EXPECT_EQ(G->m_PushCharge, 0.0f);
  }
}

// A pull is not released while an object is carried, and cannot be charged then either.
TEST_F(GloveTest, NoPullWhileCarrying) {
  TestObject carried;
  g_Viewer.m_HeldObject = carried.get();
  Hold(kPull, 500);
  EXPECT_EQ(G->m_PullCharge, 0.0f);
  G->m_PullCharge = 0.5f;
  Frame();
  EXPECT_EQ(G->m_PullDrain, 0.0f);
  EXPECT_EQ(g_Viewer.m_HeldObject, carried.get());
}

// Bodies of 20,000 (not anti-gravity) keep a tenth of the vertical part; 20,001 and more do
// not move but still lose health to GO, like any other target.
TEST_F(GloveTest, HeavyTargetsAndGoDamage) {
  SetLook(0.0f, 0.6f, 0.8f);
  struct Case {
    const char* what;
    float mass;
    int antiGrav;
    bool moves;
    float vertical;  // share of the vertical part kept
  } cases[] = {
      {"mass 19999", 19999.0f, 0, true, 1.0f},
      {"mass 20000", 20000.0f, 0, true, 0.1f},
      {"mass 20000 held by anti-gravity", 20000.0f, 1, true, 1.0f},
      {"mass 20001", 20001.0f, 0, false, 0.0f},
  };
  float z = -10.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestObject target;
    AddBox(target, Vec3{0, 0, z}, 0.5f, c.mass);
    z -= 10.0f;
    target->m_AntiGravCount = c.antiGrav;
    target.actor().m_Health = 710.0f;
    Aim(target.get(), 10.0f);
    G->m_PushCharge = 0.5f;
    Frame();
    const Vec3 v = Velocity(target.get());
    const float s = c.moves ? 0.5f * kTargetSpeedAt10 : 0.0f;
    EXPECT_NEAR(v.x, 0.0f, 1e-5f);
    EXPECT_NEAR(v.y, s * 0.6f * c.vertical, 1e-3f);
    EXPECT_NEAR(v.z, s * 0.8f, 1e-3f);

    // GO: granted, charged to 0.4 and released on the same target: 750 x 0.4 off its
    // health; it pushes with the push charge, which is at rest, so nothing moves.
    Stop(target.get());
    G->m_GoEnabled = 1;
    G->m_GoDrain = 0.0f;
    G->m_GoCharge = 0.4f;
    Frame();
    EXPECT_NEAR(target.actor().m_Health, 710.0f - 300.0f, 1e-3f);
    EXPECT_EQ(Velocity(target.get()).z, 0.0f);
    EXPECT_NEAR(G->m_GoDrain, 0.3f, 1e-6f);
    EXPECT_EQ(G->m_GoCharge, 0.0f);
    P->RemoveObjectBody(target.get(), 1);
  }
}

// With nothing movable in aim (no object, or one under water) a push drives the player
// backwards and a pull towards the aim point at 31 x charge, with ground control suspended
// for 4 s. GO, look mode and an aim beyond 55 units leave the player alone.
TEST_F(GloveTest, NothingMovableInAimDrivesThePlayer) {
  TestObject sunk;
  AddBox(sunk, Vec3{0, -40, -10}, 0.5f, 50.0f);
  sunk->size[0] = 1.0f;
  struct Case {
    const char* what;
    Button kind;
    ObjectRecord* target;
    float distance;
    int lookMode;
    float along;  // player speed along L per unit of charge; 0: not driven
  } cases[] = {
      {"push at a wall", kPush, nullptr, 20.0f, 0, -31.0f},
      {"pull at a wall", kPull, nullptr, 20.0f, 0, 31.0f},
      {"push at a crate under water", kPush, sunk.get(), 10.0f, 0, -31.0f},
      {"push in look mode", kPush, nullptr, 20.0f, 1, 0.0f},
      {"push at nothing within 55", kPush, nullptr, 55.0f, 0, 0.0f},
      {"GO at a wall", kGo, nullptr, 20.0f, 0, 0.0f},
  };
  P->m_HasWater = true;
  P->m_WaterHeight = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stop(&g_ViewerObjectRecord);
    Body()->m_SuspendMs = 0;
    Body()->m_SuspendStart = 0;
    g_Viewer.m_LookMode = (uint8_t)c.lookMode;
    Aim(c.target, c.distance);
    if (c.kind == kGo) {
      G->m_GoEnabled = 1;
      G->m_GoDrain = 0.0f;
      G->m_GoCharge = 0.5f;
    } else {
      (c.kind == kPull ? G->m_PullCharge : G->m_PushCharge) = 0.5f;
    }
    Frame();
    const Vec3 v = Velocity(&g_ViewerObjectRecord);
    EXPECT_NEAR(v.z, c.along * 0.5f, 1e-3f);
    EXPECT_NEAR(v.x, 0.0f, 1e-5f);
    if (c.along != 0.0f) {
      EXPECT_EQ(Body()->m_SuspendMs, 4000);
      EXPECT_EQ(Body()->m_SuspendStart, (int32_t)g_Clock);
      EXPECT_EQ(Body()->m_FlightSpeedLimit, 15.5f);
    } else {
      EXPECT_EQ(Body()->m_SuspendMs, 0);
    }
    EXPECT_EQ(Velocity(sunk.get()).z, 0.0f);  // a target under water is not moved
  }
}

// Before its first aim ray a glove's aim distance is the ray's "no hit": a release then
// reaches nothing, neither a target nor the player.
TEST_F(GloveTest, AReleaseBeforeTheFirstAimRayReachesNothing) {
  cItemSleeve fresh(&g_Viewer);
  EXPECT_EQ(fresh.m_AimDistance, 1e10f);
  fresh.m_PushCharge = 0.5f;
  fresh.Release(true, false);
  EXPECT_EQ(Velocity(&g_ViewerObjectRecord).z, 0.0f);
  EXPECT_EQ(Body()->m_SuspendMs, 0);
  EXPECT_EQ(LogCount("PULL!"), 0);
}

// A push while carrying throws the carried object: it becomes the target at distance 1.
TEST_F(GloveTest, APushThrowsTheCarriedObject) {
  TestObject carried;
  AddBox(carried, Vec3{0, 0, -3}, 0.5f, 20.0f);
  g_Viewer.m_HeldObject = carried.get();
  Aim(nullptr, 30.0f);  // the aim ray passes the carried object
  G->m_PushCharge = 0.6f;
  Frame();
  EXPECT_EQ(g_Viewer.m_HeldObject, nullptr);
  EXPECT_EQ(g_Viewer.m_CarryMode, 1);
  EXPECT_EQ(G->m_AimDistance, 1.0f);
  EXPECT_EQ(Body()->m_AimResult.m_HitObject, carried.get());
  EXPECT_NEAR(Velocity(carried.get()).z, 0.6f * 44.0f * (1.0f - 1.0f / 192.0f), 1e-3f);
  EXPECT_EQ(Velocity(&g_ViewerObjectRecord).z, 0.0f);
}

// ---- Energy ----

// A full pull leaves the drain at 0.75, so the next reaches only 0.5 and leaves it at 1.0;
// the pull after that shows "Out of Energy. Recharging..." (once) and cannot charge. 2 s after
// the last action the drain falls by 0.5 per second, and pulls reach 1.0 again.
TEST_F(GloveTest, PullEnergyRunsOutAndRecovers) {
  ImpactSounds sounds({"Item_Broken"});
  Hold(kPull, 2000);
  EXPECT_NEAR(G->m_PullCharge, 1.0f, 1e-4f);
  Frame();
  EXPECT_NEAR(G->m_PullDrain, 0.75f, 1e-4f);
  Hold(kPull, 2000);
  EXPECT_NEAR(G->m_PullCharge, 0.5f, 2e-4f);
  Frame();
  EXPECT_EQ(G->m_PullDrain, 1.0f);
  EXPECT_EQ(Played(sounds, "Item_Broken"), 0);

  Hold(kPull, 500);
  EXPECT_EQ(G->m_PullCharge, 0.0f);
  EXPECT_EQ(G->m_OutOfEnergyShown, 1);
  EXPECT_EQ(Played(sounds, "Item_Broken"), 1);
  EXPECT_EQ(LogCount("InfoText 5000 ms: Out of Energy. Recharging..."), 1);

  // The refused pull was the last action.
  Hold(kNone, 2000);
  EXPECT_EQ(G->m_PullDrain, 1.0f);
  Hold(kNone, 1000);
  EXPECT_NEAR(G->m_PullDrain, 0.5f, 1e-4f);
  Hold(kPull, 2000);
  EXPECT_NEAR(G->m_PullCharge, 1.0f, 1e-3f);
  EXPECT_EQ(G->m_OutOfEnergyShown, 0);
  EXPECT_EQ(Played(sounds, "Item_Broken"), 1);
}

// GO: "setgo" plays "Item_GO" only while the GO drain is above 0.01 and grants GO; GO drops
// the carried object and any pending pull, charges in 2 s, never recovers, and running out
// while charging withdraws it.
TEST_F(GloveTest, GoIsGrantedChargesAndRunsOut) {
  ImpactSounds sounds({"Item_Broken", "Item_GO"});
  G->m_GoDrain = 0.5f;
  Frame(kPull);  // not granted: any charge step holds the GO drain full
  EXPECT_EQ(G->m_GoDrain, 1.0f);
  Hold(kNone, 100);
  ConsoleSetGo(0, nullptr);
  ConsoleSetGo(0, nullptr);
  EXPECT_EQ(Played(sounds, "Item_GO"), 1);
  EXPECT_EQ(G->m_GoEnabled, 1);
  EXPECT_EQ(G->m_GoDrain, 0.0f);

  TestObject carried;
  g_Viewer.m_HeldObject = carried.get();
  Hold(kGo, 2000);
  EXPECT_EQ(g_Viewer.m_HeldObject, nullptr);
  EXPECT_NEAR(G->m_GoCharge, 1.0f, 1e-4f);
  G->m_PullCharge = 0.3f;  // a pull waiting for its release
  Frame();
  EXPECT_NEAR(G->m_GoDrain, 0.75f, 1e-4f);
  EXPECT_EQ(G->m_PullCharge, 0.0f);  // dropped by the GO release, not released
  EXPECT_EQ(G->m_PullDrain, 0.0f);

  Hold(kNone, 5000);  // GO energy does not recover
  EXPECT_NEAR(G->m_GoDrain, 0.75f, 1e-4f);
  Hold(kGo, 1500);
  EXPECT_NEAR(G->m_GoCharge, 0.5f, 2e-4f);
  Frame();
  EXPECT_EQ(G->m_GoDrain, 1.0f);
  Frame(kGo);
  EXPECT_EQ(G->m_GoEnabled, 0);
  EXPECT_EQ(Played(sounds, "Item_Broken"), 1);
  EXPECT_EQ(LogCount("InfoText 5000 ms: Out of Energy. Recharging..."), 1);
  Hold(kGo, 500);
  EXPECT_EQ(G->m_GoCharge, 0.0f);
  EXPECT_EQ(Played(sounds, "Item_Broken"), 1);

  ConsoleSetGo(0, nullptr);  // granted again: the drain was full
  EXPECT_EQ(Played(sounds, "Item_GO"), 2);
  Hold(kGo, 2000);
  EXPECT_NEAR(G->m_GoCharge, 1.0f, 1e-4f);
}

// Under water every charge step is refused: the underwater text and the broken sound come
// back every 5 s while a button stays held, and no charge grows; a charge of 0.05 or less
// left from before decays.
TEST_F(GloveTest, UnderWaterTheGloveRefuses) {
  ImpactSounds sounds({"Item_Broken"});
  G->m_PushCharge = 0.04f;
  g_Viewer.m_WaterState = 2;
  Frame(kPush);
  EXPECT_EQ(G->m_PushCharge, 0.0f);
  EXPECT_EQ(G->m_PushDrain, 0.0f);
  EXPECT_EQ(Played(sounds, "Item_Broken"), 1);
  Hold(kPush, 5000);
  EXPECT_EQ(Played(sounds, "Item_Broken"), 1);
  Hold(kPull, 7000);
  EXPECT_EQ(Played(sounds, "Item_Broken"), 3);  // at about 5 s and 10 s
  EXPECT_EQ(LogCount("InfoText 5000 ms: Gloves are inoperative underwater."), 3);
  EXPECT_EQ(G->m_PushCharge, 0.0f);
  EXPECT_EQ(G->m_PullCharge, 0.0f);
  g_Viewer.m_WaterState = 0;
  Frame(kPush);
  EXPECT_GT(G->m_PushCharge, 0.0f);
}

// ---- Item use ----

// Holding the pull button at a hold button 9.9 units away uses it in every frame; at 10 units
// the use ends and the same step starts a pull. A used item that the item manager removes is
// forgotten, and a new level's world forgets it too.
TEST_F(GloveTest, TheHoldButtonIsUsedWhileThePlayerStaysNear) {
  TestObject object;
  UsableItem button(12);
  object->item = &button;
  button.m_Object = object.get();
  object.actor().m_Position[2] = 9.9f;
  Aim(object.get(), 9.9f);
  Hold(kPull, 100);
  EXPECT_EQ(button.m_Uses, 10);
  EXPECT_EQ(G->m_UsedItem, &button);
  EXPECT_EQ(G->m_PullCharge, 0.0f);
  Hold(kPush, 50);  // the push button uses it as well while it is the used item
  EXPECT_EQ(button.m_Uses, 15);

  object.actor().m_Position[2] = 10.0f;
  Aim(object.get(), 10.0f);
  Frame(kPull);
  EXPECT_EQ(button.m_Uses, 15);
  EXPECT_EQ(G->m_UsedItem, nullptr);
  Frame(kPull);
  EXPECT_GT(G->m_PullCharge, 0.0f);
  object->item = nullptr;

  // Other objects with items in aim: the generic target rules decide, then the mass and the
  // charges.
  struct Case {
    const char* what;
    int type;
    float mass, pullCharge;
    bool used;
  } cases[] = {{"a crate item", 3, 10.0f, 0.0f, true},
               {"a drone that is awake", 9, 10.0f, 0.0f, false},
               {"a button of mass 1001", 11, 1001.0f, 0.0f, false},
               {"a button while a pull is charged", 11, 0.0f, 0.1f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestObject other;
    UsableItem item(c.type);
    other->item = &item;
    item.m_Object = other.get();
    other->m_Mass = c.mass;
    other->HasBody = 1;
    Aim(other.get(), 5.0f);
    G->m_UsedItem = nullptr;
    Frame();
    G->m_PullCharge = c.pullCharge;
    G->Use(0, 0);
    EXPECT_EQ(item.m_Uses, c.used ? 1 : 0);
    EXPECT_EQ(G->m_UsedItem, c.used ? &item : nullptr);
    G->m_UsedItem = nullptr;
    other->item = nullptr;
    Hold(kNone, 100);
  }
}

TEST_F(GloveTest, AnItemTheManagerRemovesIsForgotten) {
  cItemManager* manager = GetItemManager();
  auto* removed = new UsableItem(12);
  UsableItem kept(12);
  manager->AddItem(removed);
  G->m_UsedItem = &kept;
  manager->RemoveObjectReferences(removed);  // another item: the glove keeps its own
  EXPECT_EQ(G->m_UsedItem, &kept);
  removed = new UsableItem(12);
  manager->AddItem(removed);
  G->m_UsedItem = removed;
  manager->RemoveObjectReferences(removed);  // destroyed
  EXPECT_EQ(G->m_UsedItem, nullptr);
  Hold(kPull, 50);  // nothing reads the freed item
  EXPECT_GT(G->m_PullCharge, 0.0f);
}

// ---- The chase speeds ----

TEST_F(GloveTest, ResetChaseSpeedStopsDronesAndBlastOrbs) {
  cItemDrone drone;
  drone.m_ItemType = 9;
  drone.m_KnockedOut = 1;  // a knocked-out drone may be pulled
  cItemBlastorb orb;
  orb.m_ItemType = 10;
  orb.m_SpeedRamp = 0.7f;
  UsableItem other(3);
  struct Case {
    const char* what;
    cItem_class* item;
  } cases[] = {{"drone", &drone}, {"blast orb", &orb}, {"other item", &other}, {"no item", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestObject o;
    o->item = c.item;
    G->ResetChaseSpeed(o.get());
  }
  G->ResetChaseSpeed(nullptr);
  EXPECT_EQ(drone.m_SpeedFactor, 0.0f);
  EXPECT_EQ(orb.m_SpeedRamp, 0.0f);

  // Through a release: a pull at a drone stops it chasing.
  drone.m_SpeedFactor = 1.0f;
  TestObject target;
  AddBox(target, Vec3{0, 0, -10}, 0.5f, 30.0f);
  target->item = &drone;
  Aim(target.get(), 10.0f);
  G->m_PullCharge = 0.3f;
  Frame();
  EXPECT_EQ(drone.m_SpeedFactor, 0.0f);
  EXPECT_LT(Velocity(target.get()).z, 0.0f);
  target->item = nullptr;
}

// ---- The energy wave ----

// The wave of each kind of release: its start point (the eye lowered by 0.5 for push and GO,
// the aim point lowered by 0.5 for a pull, in physics axes), direction (L in physics axes for
// push and GO, -L for a pull), length, its flags and strength (c + 0.2) / 1.2.
TEST_F(GloveTest, TheEnergyWaveOfEachRelease) {
  g_Viewer.m_Position[0] = 1.0f;
  g_Viewer.m_Position[1] = 2.0f;
  g_Viewer.m_Position[2] = 3.0f;
  G->m_AimDistance = 10.0f;
  G->m_PushCharge = 0.4f;
  G->m_PullCharge = 0.9f;
  TestObject carried;
  struct Case {
    const char* what;
    bool push, go, carrying;
    float look[3];
    float start[3], direction[3];
    bool impactDone, variant;
    float strength;
  } cases[] = {
      {"push", true, false, false, {0.6f, 0, 0.8f}, {-1, 1.5f, -3}, {-0.6f, 0, -0.8f}, false, false, 0.5f},
      {"push that throws", true, false, true, {0.6f, 0, 0.8f}, {-1, 1.5f, -3}, {-0.6f, 0, -0.8f}, true, false, 0.5f},
      {"pull", false, false, false, {0, 0.6f, 0.8f}, {-1, 7.5f, -11}, {0, -0.6f, 0.8f}, true, false, 11.0f / 12.0f},
      {"GO", false, true, true, {0, 0.6f, 0.8f}, {-1, 1.5f, -3}, {0, 0.6f, -0.8f}, false, true, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLook(c.look[0], c.look[1], c.look[2]);
    g_Viewer.m_HeldObject = c.carrying ? carried.get() : nullptr;
    std::unique_ptr<cFX_EnergyWave> wave(G->MakeEnergyWave(c.push, c.go));
    ASSERT_NE(wave, nullptr);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(wave->position[k], c.start[k], 1e-5f) << k;
      EXPECT_NEAR(wave->m_Origin[k], c.start[k], 1e-5f) << k;
      EXPECT_NEAR(wave->m_Direction[k], c.direction[k], 1e-6f) << k;
    }
    EXPECT_EQ(wave->m_Distance, 10.0f);
    EXPECT_EQ(wave->m_Remaining, 10.0f);
    EXPECT_EQ(wave->m_ImpactDone, c.impactDone);
    EXPECT_EQ(wave->m_Variant, c.variant);
    EXPECT_NEAR(wave->m_Strength, c.strength, 1e-6f);
    EXPECT_EQ(wave->m_Stage, 1);
    EXPECT_EQ(wave->m_DurationMs, 4000.0f);
    EXPECT_EQ(wave->m_FadeInTime, 0.4f);
    EXPECT_EQ(wave->m_RemainingRatio, 1.0f);
  }
  g_Viewer.m_HeldObject = nullptr;
}

// ---- Savegame ----

class GloveSavegameTest : public GloveTest {
protected:
  // The bytes the glove (or, with body, the player's body) writes.
  std::string Write(bool body) {
    const std::string path = m_Home / "block.bin";
    SaveGameBegin(std::fopen(path.c_str(), "wb"), 1);
    if (body)
      Body()->Serialize();
    else
      G->Serialize();
    EXPECT_EQ(SaveGameClose(), 1);
    return vmtest::ReadFile(path);
  }
  // Reads the bytes back into the glove.
  void Read(const std::string& bytes) {
    const std::string path = m_Home / "block.bin";
    vmtest::WriteFile(path, bytes);
    SaveGameBegin(std::fopen(path.c_str(), "rb"), 0);
    G->Serialize();
    EXPECT_EQ(SaveGameClose(), 1);
  }
  static std::string F(float v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
  static std::string B(uint8_t v) { return std::string(1, (char)v); }
  // A block with these values, in the stored order.
  static std::string Block(float goCharge, float goDrain, float push, float pull, float pullDrain, float pushDrain) {
    return F(goCharge) + B(1) + F(goDrain) + F(push) + F(pull) + B(0) + B(1) + B(0) + B(1) + F(pullDrain) +
           F(pushDrain) + B(1);
  }
};

TEST_F(GloveSavegameTest, TheThirtyByteBlockInItsOrderAndBack) {
  G->m_GoCharge = 0.1f;
  G->m_GoFree = 1;
  G->m_GoDrain = 0.2f;
  G->m_PushCharge = 0.3f;
  G->m_PullCharge = 0.4f;
  G->m_PushFree = 0;
  G->m_PullFree = 1;
  G->m_Releasing = 0;
  G->m_ReleaseStarted = 1;
  G->m_PullDrain = 0.5f;
  G->m_PushDrain = 0.6f;
  G->m_GoEnabled = 1;
  const std::string block = Write(false);
  ASSERT_EQ(block.size(), 30u);
  EXPECT_EQ(block, Block(0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f));
  // It follows the body's nine fields.
  const std::string all = Write(true);
  ASSERT_EQ(all.size(), 36u + 30u);
  EXPECT_EQ(all.substr(36), block);

  G->m_GoCharge = G->m_GoDrain = G->m_PushCharge = G->m_PullCharge = G->m_PullDrain = G->m_PushDrain = 0.9f;
  G->m_GoFree = G->m_PushFree = G->m_PullFree = G->m_Releasing = G->m_ReleaseStarted = G->m_GoEnabled = 7;
  Read(block);
  EXPECT_EQ(Write(false), block);
  EXPECT_EQ(LogCount("Savegame: the glove's"), 0);
}

// Charges and drains read back as NaN become 0, and other values are held to 0..1, each
// with a log line; what lies in range is kept.
TEST_F(GloveSavegameTest, ValuesOutOfRangeAreHeldToZeroToOne) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  Read(Block(nan, 1.5f, -0.25f, inf, -inf, 0.75f));
  EXPECT_EQ(G->m_GoCharge, 0.0f);
  EXPECT_EQ(G->m_GoDrain, 1.0f);
  EXPECT_EQ(G->m_PushCharge, 0.0f);
  EXPECT_EQ(G->m_PullCharge, 1.0f);
  EXPECT_EQ(G->m_PullDrain, 0.0f);
  EXPECT_EQ(G->m_PushDrain, 0.75f);
  EXPECT_EQ(LogCount("Savegame: the glove's"), 5);
  EXPECT_EQ(LogCount("Savegame: the glove's GO charge of nan"), 1);
  // A read cut short leaves the rest as it was, and the stream refuses the savegame.
  G->m_PushDrain = 0.25f;
  const std::string path = m_Home / "short.bin";
  vmtest::WriteFile(path, Block(0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f).substr(0, 20));
  SaveGameBegin(std::fopen(path.c_str(), "rb"), 0);
  G->Serialize();
  EXPECT_EQ(SaveGameClose(), 0);
  EXPECT_EQ(G->m_PushCharge, 0.5f);
  EXPECT_EQ(G->m_PushDrain, 0.25f);
}

// ---- The key handler ----

// HandleKeyActions with the glove's real charge steps: the binding states stand in for the
// mouse buttons (entry 28 the left, 29 the right).
class GloveInputTest : public GloveTest {
protected:
  void SetUp() override {
    GloveTest::SetUp();
    m_SavedBindings = g_KeyBindings;
    g_KeyBindings = &m_Bindings;
    m_OldGameMode = g_GameMode;
    g_GameMode = 1;
    SetDefaultGameKeys(&m_Bindings);
    g_Viewer.m_CutsceneMode = 0;
    g_Viewer.m_ScriptControl = 0;
    g_Viewer.m_Dead = 0;
    g_InfoFlags[0] = g_InfoFlags[1] = 0;
    g_Paused = 0;
    // One frame with nothing pressed (and something carried) clears the key handler's latches.
    TestObject carried;
    g_Viewer.m_HeldObject = carried.get();
    Keys(false, false);
    g_Viewer.m_HeldObject = nullptr;
  }
  void TearDown() override {
    g_KeyBindings = m_SavedBindings;
    g_GameMode = m_OldGameMode;
    GloveTest::TearDown();
  }
  // One game frame: the key handler with these buttons, then the glove's update.
  void Keys(bool left, bool right) {
    g_Clock += 10;
    for (auto& e : m_Bindings.entry) e.state = 0;
    m_Bindings.entry[kBindPull].state = left ? 1 : 0;
    m_Bindings.entry[kBindPush].state = right ? 1 : 0;
    HandleKeyActions();
    G->Update();
  }

  KeyBindings m_Bindings{};
  KeyBindings* m_SavedBindings = nullptr;
  uint32_t m_OldGameMode = 1;
};

// A pull held and let go is released by the glove's next update (the key handler leaves the
// charge alone when the button goes up).
TEST_F(GloveInputTest, APullHeldAndLetGoIsReleased) {
  Aim(nullptr, 20.0f);
  for (int i = 0; i < 100; ++i) Keys(true, false);
  EXPECT_NEAR(G->m_PullCharge, 0.5f, 1e-4f);
  Keys(false, false);
  EXPECT_EQ(G->m_PullCharge, 0.0f);
  EXPECT_NEAR(G->m_PullDrain, 0.375f, 1e-4f);
  EXPECT_EQ(LogCount("PULL! 0.500  Distance: 20.000"), 1);
  EXPECT_GT(Velocity(&g_ViewerObjectRecord).z, 15.0f);  // drawn towards the wall
}

// Both buttons charge GO once it is granted, and nothing without it.
TEST_F(GloveInputTest, BothButtonsChargeGoOnlyOnceGranted) {
  for (int i = 0; i < 50; ++i) Keys(true, true);
  EXPECT_EQ(G->m_GoCharge, 0.0f);
  EXPECT_EQ(G->m_PullCharge, 0.0f);
  EXPECT_EQ(G->m_PushCharge, 0.0f);
  Keys(false, false);
  G->m_GoEnabled = 1;
  G->m_GoDrain = 0.0f;
  for (int i = 0; i < 50; ++i) Keys(true, true);
  EXPECT_NEAR(G->m_GoCharge, 0.25f, 1e-4f);
  EXPECT_EQ(G->m_PullCharge, 0.0f);
  EXPECT_EQ(G->m_PushCharge, 0.0f);
}

// The push latch: a short right click charges too little to throw, and letting go sets the
// drop request, which the glove's update turns into dropping the carried object.
TEST_F(GloveInputTest, LettingGoOfThePushDropsTheCarriedObject) {
  TestObject carried;
  g_Viewer.m_HeldObject = carried.get();
  for (int i = 0; i < 3; ++i) Keys(false, true);
  EXPECT_GT(G->m_PushCharge, 0.0f);
  EXPECT_EQ(G->m_DropRequest, 0);
  EXPECT_EQ(g_Viewer.m_HeldObject, carried.get());
  g_Clock += 10;
  for (auto& e : m_Bindings.entry) e.state = 0;
  HandleKeyActions();
  EXPECT_EQ(G->m_DropRequest, 1);
  G->Update();
  EXPECT_EQ(G->m_DropRequest, 0);
  EXPECT_EQ(g_Viewer.m_HeldObject, nullptr);
  EXPECT_EQ(g_Viewer.m_CarryMode, 0);  // dropped, not thrown
}

int g_SleeveUses = 0;
void CountSleeveUse(cItemSleeve*, int, int) { ++g_SleeveUses; }

// Without the player's body the key handler makes no call to a glove.
TEST_F(GloveInputTest, NoCallWithoutThePlayersBody) {
  const InputCalls saved = g_InputCalls;
  g_InputCalls.sleeveUse = CountSleeveUse;
  g_SleeveUses = 0;
  cItemViewerCapsule* body = P->m_ViewerCapsule;
  Keys(true, false);
  EXPECT_EQ(g_SleeveUses, 1);
  P->m_ViewerCapsule = nullptr;
  for (int i = 0; i < 3; ++i) {
    g_Clock += 10;
    for (auto& e : m_Bindings.entry) e.state = 0;
    m_Bindings.entry[kBindPull].state = i != 1;
    m_Bindings.entry[kBindPush].state = i != 0;
    HandleKeyActions();
  }
  P->m_ViewerCapsule = body;
  g_InputCalls = saved;
  EXPECT_EQ(g_SleeveUses, 1);
}

}  // namespace
