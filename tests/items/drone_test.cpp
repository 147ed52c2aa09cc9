// The drone over a real physics world: sight, path and straight flight, rams, knock-outs,
// recovery (its random draws replayed from a seeded generator), the shared break-up delay,
// its move sound (seen in the sound manager's instances) and jets, its savegame record, and a
// drone that hunts a player body and is knocked down by a crate in a small room.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fx/fx.h"
#include "items/itemclasses.h"
#include "items/items.h"
#include "physics/physics.h"
#include "physics/physics_testkit.h"
#include "platform/physkit/physkit.h"
#include "platform/sound/sound.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "shell/utils.h"
#include "items/itemsave_support.h"
#include "items/loopsound_check.h"
#include "support/testsupport.h"
#include "world/objmanager.h"
#include "world/records.h"

namespace dronetest {

constexpr int kFrameMs = 20;
constexpr float kFieldHeight = 490.0f;  // game height of the path fields, far above the empty world

class DroneTest : public physicstest::PhysicsWorldTest {
protected:
  void SetUp() override {
    physicstest::PhysicsWorldTest::SetUp();
    m_Player.emplace();
    g_Paused = 0;
    m_OldUserDir = UserDir;
    UserDir = m_Home.path();
    g_DroneBreakUpDelay = 0;
    g_Viewer.m_HeldObject = nullptr;
    g_Viewer.m_Health = 710.0f;
    g_Viewer.m_Dead = 0;
    g_ViewerObjectRecord.item = nullptr;

    vmtest::WriteFile(m_Home / "hum.wav", vmtest::ShortWav());
    SndHoldDevice(true);
    m_Sound = std::make_unique<cSoundManager>();
    ASSERT_GE(m_Sound->LoadWav((m_Home / "hum.wav").c_str(), "Item_DroneMove"), 0);
    m_OldSound = g_SoundManager;
    g_SoundManager = m_Sound.get();

    m_OldPath = g_PathObject;
    std::memset(static_cast<void*>(&g_PathObject), 0, sizeof g_PathObject);

    Rooms();
    StartWorld();
    Type(0, "HoverDrone", 4, 60).ItemType = kItemTypeDrone;
    Type(1, "Crate", 0, 150);
    Type(2, "Pane", 0, 10);
  }
  void TearDown() override {
    for (cItem_class* item : m_Items) delete item;  // drones stop their sounds
    for (ObjectRecord* o : m_Objects)
      for (ParticleSystemInstance*& p : o->AttachedPsys) p = nullptr;  // the test's own systems
    m_Systems.clear();
    if (g_PathObject.faces) g_Pathfinder.FreeAdjacency();
    g_PathObject = m_OldPath;
    g_SoundManager = m_OldSound;
    m_Sound.reset();
    SndHoldDevice(false);
    physicstest::PhysicsWorldTest::TearDown();
    m_Player.reset();
    g_DroneBreakUpDelay = 0;
    UserDir = m_OldUserDir;
  }

  // The rooms of the world, put in g_Rooms before it starts; none here.
  virtual void Rooms() {}
  // A prop with a body in the table at a game point.
  ObjectRecord* Body(int type, float x, float y, float z, float sx = 2.4f, float sy = 2.4f, float sz = 2.4f) {
    ObjectRecord* o = Prop(type, x, y, z, sx, sy, sz);
    Physics()->CreatePropBody(o, -1, 0);
    return o;
  }
  // A drone (with its body) hovering at the game point.
  cItemDrone* Drone(float x, float y, float z) {
    ObjectRecord* o = Body(0, x, y, z);
    auto* drone = new cItemDrone();
    drone->AttachObject(o);
    drone->m_ItemType = kItemTypeDrone;
    o->item = drone;
    m_Items.push_back(drone);
    return drone;
  }
  // The player's body and actor at a game point (the body's origin; the eye is 2.8 above).
  void PlacePlayer(float x, float y, float z) {
    const float at[3] = {x, y, z};
    Physics()->m_ViewerCapsule->SetPosition(&g_Viewer, at);
    g_Viewer.SetPosition(x, y, z, 0);
  }
  // n frames of 0.02 s: the clock moves on, then every drone given updates in order.
  void Frame(std::initializer_list<cItemDrone*> drones, int n = 1) {
    for (int i = 0; i < n; ++i) {
      physicstest::g_Now += kFrameMs;
      for (cItemDrone* d : drones) d->Update();
    }
  }
  // Four square fields 10 wide along x (x 0..40, z 0..10) at kFieldHeight, stored negated.
  void PathFields() {
    for (int i = 0; i <= 4; ++i) {
      m_Points.push_back({-10.0f * i, -kFieldHeight, 0.0f});
      m_Points.push_back({-10.0f * i, -kFieldHeight, -10.0f});
    }
    m_Points.push_back(kEndPoint);
    for (int i = 0; i < 4; ++i) {
      FaceRecord f{};
      f.p[0] = 2 * i, f.p[1] = 2 * i + 2, f.p[2] = 2 * i + 3, f.p[3] = 2 * i + 1;
      m_Faces.push_back(f);
    }
    FaceRecord end{};
    end.p[0] = end.p[1] = end.p[2] = end.p[3] = -1;
    m_Faces.push_back(end);
    g_PathObject.points = m_Points.data();
    g_PathObject.pointCount = (int)m_Points.size() - 1;
    g_PathObject.faces = m_Faces.data();
    g_Pathfinder.BuildAdjacency(g_PathObject.faces);
  }
  static float Speed(ObjectRecord* o) {
    float v[3];
    GetPhysics()->GetBodyLinearVelocity(v, o);
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  }
  static std::vector<float> Velocity(ObjectRecord* o) {
    float v[3];
    GetPhysics()->GetBodyLinearVelocity(v, o);
    return {v[0], v[1], v[2]};
  }
  physkit::Body* BodyOf(ObjectRecord* o) { return Physics()->FindBodyEntry(o)->m_Body; }
  // A contact notice from the other object's body.
  ContactNotice Notice(ObjectRecord* other) {
    ContactNotice n;
    n.m_OtherObject = other;
    n.m_OtherBody = other ? BodyOf(other) : nullptr;
    return n;
  }
  const SoundInstance& Instance(int i) { return m_Sound->instances[i]; }
  // Whether the instance plays the drone's loop and has not been asked to stop.
  bool Humming(int i) {
    if (i < 0 || i >= kSoundInstanceSlots) return false;
    const SoundInstance& in = Instance(i);
    return in.sample >= 0 && std::strcmp(m_Sound->samples[in.sample].name, "Item_DroneMove") == 0 &&
           !in.stopRequest;
  }
  // A hand-made system attached to the object in slot, with one child.
  ParticleSystemInstance* Attach(ObjectRecord* o, int slot, const char* name) {
    auto parent = std::make_unique<ParticleSystemInstance>();
    parent->m_Name = name;
    auto child = std::make_unique<ParticleSystemInstance>();
    child->m_Name = "child.psys";
    parent->m_Children.push_back(child.get());
    m_Children.push_back(std::move(child));
    o->AttachedPsys[slot] = parent.get();
    m_Systems.push_back(std::move(parent));
    return o->AttachedPsys[slot];
  }

  std::optional<physicstest::PlayerRecords> m_Player;
  vmtest::TempDir m_Home;
  std::string m_OldUserDir;
  std::unique_ptr<cSoundManager> m_Sound;
  cSoundManager* m_OldSound = nullptr;
  std::vector<cItem_class*> m_Items;
  ObjectType m_OldPath{};
  std::vector<Point3> m_Points;
  std::vector<FaceRecord> m_Faces;
  // Children first: a parent deletes its children itself, so the test lets go of them.
  std::vector<std::unique_ptr<ParticleSystemInstance>> m_Children;
  std::vector<std::unique_ptr<ParticleSystemInstance>> m_Systems;

public:
  ~DroneTest() override {
    for (auto& c : m_Children) c.release();  // deleted by their parents
  }
};

// ---- Hunting ----

// The drone sees the player straight, or through a pane of WINDOWGLASS, and then flies
// straight; a pane that takes no damage, or any other object, hides the player, and the drone
// asks for a route to the player's field.
TEST_F(DroneTest, ItSeesThePlayerOnlyThroughGlassThatTakesDamage) {
  PathFields();
  struct Case {
    const char* what;
    int between;       // -1 nothing, else the item type of a pane between them (0: no item)
    bool sees;
  } cases[] = {
      {"nothing between", -1, true},
      {"WINDOWGLASS", kItemTypeWindowGlass, true},
      {"WINDOWGLASS_NODAMAGE", kItemTypeWindowGlassNoDamage, false},
      {"a crate", 0, false},
      {"a pane of another item type", kItemTypeBreakable, false},
  };
  PlacePlayer(35, kFieldHeight, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cItemDrone* d = Drone(5, 495, 5);
    ObjectRecord* pane = nullptr;
    cItem_class paneItem;
    if (c.between >= 0) {
      pane = Body(2, 20, 493, 5, 1, 10, 10);
      if (c.between > 0) {
        paneItem.m_ItemType = c.between;
        pane->item = &paneItem;
      }
    }
    for (int a = 0; a < 80; ++a) d->m_Object->path[a] = 77;  // what a route request would change
    Frame({d});
    if (c.sees) {
      ASSERT_NE(d->m_SightHit.m_HitObject, nullptr);
      EXPECT_EQ(d->m_TargetField, -1);
      EXPECT_EQ(d->m_Object->path[0], 77) << "no route asked for";
      // Straight at the eye point (35, 492.8, 5).
      const float len = std::sqrt(30.0f * 30.0f + 2.2f * 2.2f);
      EXPECT_NEAR(d->m_MoveDir[0], 30.0f / len, 1e-4f);
      EXPECT_NEAR(d->m_MoveDir[1], -2.2f / len, 1e-4f);
    } else {
      EXPECT_EQ(d->m_SightHit.m_HitObject, pane);
      EXPECT_EQ(d->m_TargetField, 3);
      EXPECT_EQ(d->m_Object->path[0], 0);
      EXPECT_EQ(d->m_Object->path[3], 3);
    }
    if (pane) {
      pane->item = nullptr;
      Physics()->RemoveObjectBody(pane, 1);
    }
    Physics()->RemoveObjectBody(d->m_Object, 1);
  }
}

// Out of sight on one field: a frame with a new route and a path step (aiming 4 above the
// shared edge), then a frame of straight flight at the eye, and so on. The push is 25 x the
// frame time along the direction.
TEST_F(DroneTest, OutOfSightItAlternatesPathStepsAndStraightFlight) {
  PathFields();
  PlacePlayer(35, kFieldHeight, 5);
  Body(1, 20, 493, 5, 1, 10, 10);  // a crate hides the player
  cItemDrone* d = Drone(5, 495, 5);
  const float pathLen = std::sqrt(26.0f), eyeLen = std::sqrt(30.0f * 30.0f + 2.2f * 2.2f);
  Frame({d});  // the frame time becomes 0.02
  for (int frame = 1; frame <= 4; ++frame) {
    SCOPED_TRACE(frame);
    const std::vector<float> before = Velocity(d->m_Object);
    Frame({d});
    const bool path = frame % 2 == 0;  // the first frame planned already
    EXPECT_EQ(d->m_TargetField, path ? 3 : -1);
    const float want[3] = {path ? 5 / pathLen : 30 / eyeLen, path ? -1 / pathLen : -2.2f / eyeLen, 0};
    const std::vector<float> after = Velocity(d->m_Object);
    for (int a = 0; a < 3; ++a) {
      EXPECT_NEAR(d->m_MoveDir[a], want[a], 1e-4f) << a;
      const float sign = a == 1 ? 1.0f : -1.0f;  // physics axes
      EXPECT_NEAR(after[(size_t)a] - before[(size_t)a], sign * want[a] * 25 * 0.02f, 1e-4f) << a;
    }
  }
}

// A contact with the player's object rams when more than 0.25 s passed since the previous
// contact of any kind: 177 off the player's health (a living player falling below 0 is killed
// at -1.0, a dead one just loses more) and a second of backing off. A knocked-out drone never
// rams.
TEST_F(DroneTest, ARamCostsTheFirstContactAfterAQuarterSecond) {
  struct Case {
    const char* what;
    int frames;         // frames between the first update and the contact
    bool knockedOut;
    float health;
    int dead;
    float wantHealth;
    int wantDead;
  } cases[] = {
      {"a full player", 20, false, 710, 0, 533, 0},
      {"health 100", 20, false, 100, 0, -1.0f, 1},
      {"health 177 exactly", 20, false, 177, 0, 0, 0},
      {"a dead player", 20, false, -30, 2, -207, 2},
      {"0.24 s after the last contact", 12, false, 710, 0, 710, 0},
      {"knocked out", 20, true, 710, 0, 710, 0},
  };
  PlacePlayer(-300, 0, -300);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cItemDrone* d = Drone(100, 300, 100);
    Frame({d});
    d->m_KnockedOut = c.knockedOut;
    Frame({d}, c.frames);
    d->m_KnockedOut = c.knockedOut;
    g_Viewer.m_Health = c.health;
    g_Viewer.m_Dead = c.dead;
    const ContactNotice n = Notice(&g_ViewerObjectRecord);
    d->OnContact(&n);
    EXPECT_FLOAT_EQ(g_Viewer.m_Health, c.wantHealth);
    EXPECT_EQ(g_Viewer.m_Dead, c.wantDead);
    const bool rammed = c.wantHealth != c.health;
    EXPECT_EQ(d->m_StruckPlayer, rammed ? 1 : 0);
    EXPECT_EQ(d->m_BackOffTime, rammed ? 1.0f : 0.0f);
    EXPECT_EQ(d->m_SinceContact, 0.0f);
    Physics()->RemoveObjectBody(d->m_Object, 1);
  }
}

// Pressed against the player, with contacts every 0.2 s, the drone costs 177 once; backing off
// it pushes away across the floor (40 x the frame time) with the vertical part towards the eye.
TEST_F(DroneTest, ADronePressedAgainstThePlayerCostsOnceAndBacksOff) {
  PlacePlayer(110, 300, 100);  // eye (110, 302.8, 100), the drone below it and to the -x side
  cItemDrone* d = Drone(100, 298, 100);
  g_Viewer.m_Health = 710;
  const ContactNotice n = Notice(&g_ViewerObjectRecord);
  Frame({d}, 20);
  d->OnContact(&n);
  EXPECT_EQ(g_Viewer.m_Health, 533.0f);
  for (int i = 0; i < 5; ++i) {
    Frame({d}, 10);
    d->OnContact(&n);
  }
  EXPECT_EQ(g_Viewer.m_Health, 533.0f);

  // The backing-off frame: direction = away from the eye; the push mirrors its height part.
  d->m_BackOffTime = 1.0f;
  d->m_StruckPlayer = 1;
  const std::vector<float> before = Velocity(d->m_Object);
  Frame({d});
  const float len = std::sqrt(100.0f + 4.8f * 4.8f);
  EXPECT_NEAR(d->m_MoveDir[0], -10 / len, 1e-5f);
  EXPECT_NEAR(d->m_MoveDir[1], -4.8f / len, 1e-5f);
  EXPECT_EQ(d->m_StruckPlayer, 0);
  EXPECT_FLOAT_EQ(d->m_BackOffTime, 0.98f);
  const std::vector<float> after = Velocity(d->m_Object);
  EXPECT_NEAR(after[0] - before[0], 10 / len * 40 * 0.02f, 1e-4f);  // physics x is game -x
  EXPECT_NEAR(after[1] - before[1], 4.8f / len * 40 * 0.02f, 1e-4f);  // up, towards the eye
}

// An object heavier than 99 whose body is faster than 20 knocks the drone out.
TEST_F(DroneTest, OnlyAHeavyFastHitKnocksItOut) {
  struct Case {
    float mass, speed;
    bool knocked;
  } cases[] = {{100, 21, true}, {99, 21, false}, {100, 20, false}, {150, 25, true}, {1000, 0, false}};
  PlacePlayer(-300, 0, -300);
  cItemDrone* d = Drone(100, 300, 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mass << " at " << c.speed);
    d->m_KnockedOut = 0;
    ObjectRecord* crate = Body(1, 200, 300, 200);
    crate->m_Mass = c.mass;
    Physics()->SetBodyLinearVelocity(crate, 0, 0, -c.speed);
    const ContactNotice n = Notice(crate);
    d->OnContact(&n);
    EXPECT_EQ(d->m_KnockedOut, c.knocked ? 1 : 0);
    Physics()->RemoveObjectBody(crate, 1);
  }
  d->OnContact(nullptr);  // level geometry: nothing happens
  EXPECT_EQ(d->m_KnockedOut, 0);
}

// Knocked out it falls silent (the loop stopped, the "dronemove" jets and their children
// paused, other systems left alone), can be carried, and recovers after 10.0 s, the next time
// after a drawn 9..11 s. It is dropped from the sleeve in the update after the recovery, and
// its first chasing update starts the loop and the jets again.
TEST_F(DroneTest, AKnockedOutDroneFallsSilentAndRecovers) {
  PlacePlayer(-300, 0, -300);
  cItemDrone* d = Drone(100, 300, 100);
  ParticleSystemInstance* jet = Attach(d->m_Object, 2, "dronemove.psys");
  ParticleSystemInstance* smoke = Attach(d->m_Object, 5, "smoke.psys");
  ParticleSystemInstance* shortName = Attach(d->m_Object, 6, "dronemov");

  RandomSeed(4711);
  RandomRange(7.0f, 8.0f);  // the first speed limit
  const float nextKnockOut = RandomRange(9.0f, 11.0f);
  RandomRange(7.0f, 8.0f);  // the speed limit after the recovery
  const float afterThem = RandomRange(0.0f, 1.0f);
  RandomSeed(4711);
  Frame({d});
  const int sound = d->m_MoveSound.Instance();
  ASSERT_TRUE(Humming(sound));
  EXPECT_EQ(sound, 0) << "instance 0 is an instance like any other";
  EXPECT_NEAR(Instance(sound).x, -100.0f, 1e-4f);
  EXPECT_NEAR(Instance(sound).y, -300.0f, 1e-4f);
  EXPECT_EQ(Instance(sound).flags, kSoundFlagLoop);
  EXPECT_EQ(Instance(sound).range, 25.0f);

  d->m_KnockedOut = 1;
  g_Viewer.m_HeldObject = d->m_Object;
  Frame({d});
  EXPECT_EQ(Instance(sound).stopRequest, 1);
  EXPECT_FALSE(d->m_MoveSound.Playing());
  EXPECT_TRUE(jet->m_Suspended);
  EXPECT_TRUE(jet->m_Children[0]->m_Suspended);
  EXPECT_FALSE(smoke->m_Suspended);
  EXPECT_FALSE(shortName->m_Suspended);
  EXPECT_FLOAT_EQ(d->m_KnockOutTime, 10.0f - 0.02f);

  // 10.0 s of knock-out: still out after 9.98 s, back by 10.02 s.
  Frame({d}, 498);
  EXPECT_EQ(d->m_KnockedOut, 1);
  EXPECT_EQ(g_Viewer.m_HeldObject, d->m_Object) << "a knocked-out drone stays carried";
  Frame({d});
  if (d->m_KnockedOut) Frame({d});
  ASSERT_EQ(d->m_KnockedOut, 0);
  EXPECT_EQ(d->m_KnockOutTime, nextKnockOut);
  EXPECT_EQ(g_Viewer.m_HeldObject, d->m_Object) << "the recovering update keeps it carried";
  EXPECT_TRUE(Humming(d->m_MoveSound.Instance())) << "it chased in the same update";
  EXPECT_FALSE(jet->m_Suspended);
  EXPECT_FALSE(jet->m_Children[0]->m_Suspended);
  Frame({d});
  EXPECT_EQ(g_Viewer.m_HeldObject, nullptr);
  // The speed limit was drawn again after the recovery: the generator stands where the
  // replay's third draw left it.
  EXPECT_EQ(RandomRange(0.0f, 1.0f), afterThem);

  // The second knock-out lasts the drawn time.
  d->m_KnockedOut = 1;
  const int frames = (int)std::ceil(nextKnockOut / 0.02f);
  Frame({d}, frames - 2);
  EXPECT_EQ(d->m_KnockedOut, 1);
  Frame({d}, 3);
  EXPECT_EQ(d->m_KnockedOut, 0);
}

// Break-ups of pending drones come one at a time, in the fifth drone update after the last;
// meanwhile the waiting drones live with 250 health. Negative health without a contact is
// broken up only when the delay is out, and otherwise revived.
TEST_F(DroneTest, BreakUpsWaitForTheSharedDelay) {
  PlacePlayer(-300, 0, -300);
  cItemDrone* drones[3] = {Drone(100, 300, 100), Drone(120, 300, 100), Drone(140, 300, 100)};
  for (cItemDrone* d : drones) {
    d->m_Object->view->m_Health = 5.0f;
    d->m_KnockedOut = 1;
    d->m_SinceContact = 1.0f;
    d->m_SinceDamage = 1.0f;
    ObjectRecord* crate = Body(1, d->m_Object->view->m_Position[0], 280, 100);
    Physics()->SetBodyLinearVelocity(crate, 0, 5, 0);
    const ContactNotice n = Notice(crate);
    d->OnContact(&n);  // impact damage of a knocked-out drone: 150 x 5 / 10
    EXPECT_EQ(d->m_Object->view->m_Health, -1.0f);
    EXPECT_EQ(d->m_BreakUpPending, 1);
    EXPECT_EQ(d->m_Object->view->m_Dead, 1);
    Physics()->RemoveObjectBody(crate, 1);
  }
  std::vector<int> brokenAt;  // drone update numbers of the break-ups
  std::vector<int> order;
  int update = 0;
  for (int frame = 0; frame < 6; ++frame) {
    physicstest::g_Now += kFrameMs;
    for (int i = 0; i < 3; ++i) {
      cItemDrone* d = drones[i];
      const uint8_t pending = d->m_BreakUpPending;
      d->Update();
      ++update;
      if (!pending) continue;
      EXPECT_EQ(d->m_Object->view->m_Health, 250.0f);
      if (!d->m_BreakUpPending) {
        brokenAt.push_back(update);
        order.push_back(i);
      } else {
        EXPECT_EQ(d->m_Object->view->m_Dead, 0) << "revived while waiting";
      }
    }
  }
  EXPECT_EQ(brokenAt, (std::vector<int>{1, 6, 11}));
  EXPECT_EQ(order, (std::vector<int>{0, 2, 1}));
  // The first one broke up while dead: it stays dead, silent and still.
  EXPECT_EQ(drones[0]->m_Object->view->m_Dead, 1);
  EXPECT_FALSE(drones[0]->m_MoveSound.Playing());

  struct Case {
    int delay;
    bool broken;
  } cases[] = {{0, true}, {3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delay);
    cItemDrone* d = Drone(200, 300, 100);
    d->m_Object->view->m_Health = -40.0f;
    g_DroneBreakUpDelay = c.delay;
    Frame({d});
    EXPECT_EQ(g_DroneBreakUpDelay, c.broken ? 4 : c.delay - 1);
    EXPECT_EQ(d->m_Object->view->m_Health, 250.0f);
    EXPECT_EQ(d->m_Object->view->m_Dead, 0);
    EXPECT_EQ(d->m_BreakUpPending, 0);
    EXPECT_TRUE(Humming(d->m_MoveSound.Instance())) << "it goes on hunting";
    Physics()->RemoveObjectBody(d->m_Object, 1);
  }
}

// The drone's move loop after all sounds were stopped: it neither moves nor stops the sound
// that took its number, and a chasing drone starts its loop again.
TEST_F(DroneTest, ItsLoopEndedElsewhereIsNotItsToMoveOrStop) {
  PlacePlayer(-300, 0, -300);
  cItemDrone* d = nullptr;
  auto drop = [&] {
    m_Items.erase(std::remove(m_Items.begin(), m_Items.end(), d), m_Items.end());
    delete d;
    d = nullptr;
  };
  loopcheck::Check({"drone", "Item_DroneMove",
                    [&] {
                      if (d) drop();
                      d = Drone(100, 300, 100);
                      Frame({d});
                    },
                    [&] { Frame({d}, 2); },
                    [&] {
                      d->m_KnockedOut = 1;  // knocked out, it falls silent
                      Frame({d});
                    },
                    drop, true});
  if (d) drop();
}

// A dead drone stops its loop and does nothing more; a drone switched off by its link stops
// pushing but leaves its loop playing where it was last moved.
TEST_F(DroneTest, DeadItFallsSilentSwitchedOffItKeepsItsSound) {
  PlacePlayer(-300, 0, -300);
  cItem_class link;
  link.m_Active = 1;
  cItemDrone* d = Drone(100, 300, 100);
  d->AddLinkedItem(&link);
  Frame({d}, 3);
  const int sound = d->m_MoveSound.Instance();
  ASSERT_TRUE(Humming(sound));

  link.m_Active = 0;
  d->m_Object->view->SetPosition(104, 300, 100, 0);
  const std::vector<float> before = Velocity(d->m_Object);
  Frame({d}, 5);
  EXPECT_EQ(Velocity(d->m_Object), before);
  EXPECT_EQ(d->m_MoveSound.Instance(), sound);
  EXPECT_TRUE(Humming(sound));
  EXPECT_EQ(Instance(sound).x, -100.0f) << "left where it was last moved";

  link.m_Active = 1;
  Frame({d});
  EXPECT_EQ(Instance(sound).x, -104.0f);
  d->m_Object->view->m_Dead = 1;
  Frame({d});
  EXPECT_EQ(Instance(sound).stopRequest, 1);
  EXPECT_FALSE(d->m_MoveSound.Playing());
  const std::vector<float> still = Velocity(d->m_Object);
  d->m_SpeedFactor = 0.5f;
  Frame({d}, 3);
  EXPECT_EQ(Velocity(d->m_Object), still);
  EXPECT_EQ(d->m_SpeedFactor, 0.5f) << "no update steps after death";
}

// The glove takes the thrust away; it grows back by 1/20 per second.
TEST_F(DroneTest, ItsThrustComesBackOverTwentySeconds) {
  PlacePlayer(-300, 0, -300);
  cItemDrone* d = Drone(100, 300, 100);
  Frame({d});
  d->m_SpeedFactor = 0.0f;
  const std::vector<float> before = Velocity(d->m_Object);
  Frame({d});
  EXPECT_EQ(Velocity(d->m_Object), before) << "no thrust";
  EXPECT_FLOAT_EQ(d->m_SpeedFactor, 0.001f);
  Frame({d}, 500);
  EXPECT_NEAR(d->m_SpeedFactor, 0.501f, 1e-3f);
  Frame({d}, 600);
  EXPECT_EQ(d->m_SpeedFactor, 1.0f);
}

// ---- Savegame ----

class DroneSaveTest : public DroneTest {
protected:
  std::string Write(cItem_class* item) {
    return vmtest::WriteItemRecord(*item, m_Home / "drone.vmg");
  }
  int Read(cItem_class* item, const std::string& bytes) {
    return vmtest::ReadItemRecord(*item, bytes, m_Home / "drone.vmg");
  }
  static float FloatAt(const std::string& bytes, size_t at) {
    float v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  }
  // The drone's own saved fields, to compare.
  static std::vector<float> Own(const cItemDrone* d) {
    return {d->m_SpeedFactor, d->m_SinceContact, (float)d->m_BreakUpPending, d->m_MoveDir[0], d->m_MoveDir[1],
            d->m_MoveDir[2], (float)d->m_KnockedOut, d->m_KnockOutTime, (float)d->m_StruckPlayer, d->m_BackOffTime};
  }
};

// The record keeps a knocked-out drone's remaining time; after the load its loop starts
// again in its first chasing update.
TEST_F(DroneSaveTest, AKnockedOutDroneKeepsItsTimeThroughASavegame) {
  PlacePlayer(-300, 0, -300);
  cItemDrone* a = Drone(100, 300, 100);
  a->SetName("Drone01");
  a->m_Id = 0x0A0B0C0D;
  Frame({a}, 10);
  a->m_KnockedOut = 1;
  a->m_SpeedFactor = 0.25f;
  a->m_StruckPlayer = 1;
  a->m_BackOffTime = 0.5f;
  a->m_BreakUpPending = 0;
  Frame({a}, 100);
  const std::string bytes = Write(a);
  ASSERT_GT(bytes.size(), 35u);
  EXPECT_EQ(FloatAt(bytes, 0), a->m_SpeedFactor);
  EXPECT_EQ(FloatAt(bytes, 4), a->m_SinceContact);
  EXPECT_EQ(bytes[8], 0);                                 // m_BreakUpPending
  EXPECT_EQ(FloatAt(bytes, 9), a->m_MoveDir[0]);
  EXPECT_EQ(bytes[21], 1);                                // m_KnockedOut
  EXPECT_EQ(FloatAt(bytes, 22), a->m_KnockOutTime);
  EXPECT_EQ(bytes[26], 1);                                // m_StruckPlayer
  EXPECT_EQ(FloatAt(bytes, 27), 0.5f);                    // m_BackOffTime
  EXPECT_EQ(std::string(bytes.data() + 31, 4), std::string("\x0D\x0C\x0B\x0A", 4));  // the base's m_Id

  cItemDrone* b = Drone(100, 300, 100);
  ASSERT_EQ(Read(b, bytes), 1);
  EXPECT_EQ(b->m_Name, "Drone01");
  EXPECT_EQ(Own(b), Own(a));
  EXPECT_FALSE(b->m_MoveSound.Playing());
  EXPECT_EQ(b->m_TargetField, -1);
  EXPECT_EQ(b->m_SpeedSet, 0);
  const float left = b->m_KnockOutTime;
  ASSERT_GT(left, 1.0f);
  Frame({b}, (int)std::ceil(left / 0.02f) - 1);  // its first update counts no time
  EXPECT_EQ(b->m_KnockedOut, 1);
  EXPECT_FALSE(b->m_MoveSound.Playing());
  Frame({b}, 4);
  EXPECT_EQ(b->m_KnockedOut, 0);
  EXPECT_TRUE(Humming(b->m_MoveSound.Instance()));
}

// A record cut anywhere, or holding a NaN or an infinity in any float of the drone's block,
// is refused, and the drone keeps every field of its own.
TEST_F(DroneSaveTest, CutAndCorruptRecordsAreRefusedWithoutChangingTheDrone) {
  PlacePlayer(-300, 0, -300);
  cItemDrone* a = Drone(100, 300, 100);
  a->SetName("Drone01");
  Frame({a}, 10);
  a->m_KnockedOut = 1;
  a->m_KnockOutTime = 3.5f;
  a->m_SpeedFactor = 0.75f;
  a->m_BackOffTime = 0.25f;
  const std::string bytes = Write(a);

  cItemDrone* b = Drone(100, 300, 100);
  b->m_MoveDir[0] = 0.5f;
  const std::vector<float> untouched = Own(b);
  const size_t floats[] = {0, 4, 9, 13, 17, 22, 27};
  const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()};
  for (size_t at : floats)
    for (float value : bad) {
      SCOPED_TRACE(testing::Message() << "offset " << at << " value " << value);
      std::string corrupt = bytes;
      std::memcpy(&corrupt[at], &value, 4);
      EXPECT_EQ(Read(b, corrupt), 0);
      EXPECT_EQ(Own(b), untouched);
      EXPECT_EQ(b->m_Name, "") << "the base record was not read either";
    }
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(Read(b, bytes.substr(0, cut)), 0);
    EXPECT_EQ(Own(b), untouched);
  }
  ASSERT_EQ(Read(b, bytes), 1);
  EXPECT_EQ(Own(b), Own(a));
  LogCloseFile();
  EXPECT_NE(vmtest::ReadFile(LogFilePath()).find("Savegame: drone  holds a value that is not a number"), std::string::npos);
}

// A record the game wrote, patched at one float beyond what play produces, is refused: a speed
// factor outside 0..1, a knock-out time outside 0..11, a back-off time outside -0.5..1 (it
// may end up to one item frame of 0.5 s below 0). The ends of the ranges load.
TEST_F(DroneSaveTest, RecordsBeyondWhatPlayProducesAreRefusedAndTheirEndsLoad) {
  PlacePlayer(-300, 0, -300);
  cItemDrone* a = Drone(100, 300, 100);
  a->SetName("Drone01");
  Frame({a}, 10);
  const std::string bytes = Write(a);
  struct Case {
    size_t at;
    float value;
    int loads;
  } cases[] = {
      {0, -1e30f, 0}, {0, 1.0001f, 0}, {0, 0.0f, 1},   {0, 1.0f, 1},    {22, 1e30f, 0}, {22, -0.5f, 0},
      {22, 11.0f, 1}, {22, 0.0f, 1},   {27, 1e30f, 0}, {27, -0.75f, 0}, {27, -0.5f, 1}, {27, 1.0f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.at << " value " << c.value);
    std::string patched = bytes;
    std::memcpy(&patched[c.at], &c.value, 4);
    cItemDrone* b = Drone(100, 300, 100);
    EXPECT_EQ(Read(b, patched), c.loads);
  }
}

// ---- A drone in a room ----

// A room with a floor at y 0 and a ledge at y 10 for the player; the drone rests on the floor.
class DroneRoomTest : public DroneTest {
protected:
  void Rooms() override {
    AddRoom(0, {physicstest::FloorSurface(0, 0, 0, 200), physicstest::FloorSurface(40, 10, 0, 6)});
  }
  // One frame: the clock moves on, the physics steps, the drone updates.
  void Step(cItemDrone* d, int n = 1) {
    for (int i = 0; i < n; ++i) {
      UpdateAfter(kFrameMs);
      d->Update();
    }
  }
};

// Awake, the drone hovers up from the floor to the eye of the player on the ledge; a 150-mass
// crate driven into it at 25 knocks it out, and it falls to the floor.
TEST_F(DroneRoomTest, ADroneClimbsToThePlayersEyeAndACrateKnocksItDown) {
  PlacePlayer(40, 13.5f, 0);
  cItemDrone* d = Drone(0, 1.3f, 0);
  float bestGap = 1e9f;
  int frames = 0;
  for (; frames < 500; ++frames) {  // 10 s
    UpdateAfter(kFrameMs);
    ASSERT_LT(Speed(d->m_Object), 8.001f) << "its speed limit, after the physics step";
    d->Update();
    const float* p = d->m_Object->view->m_Position;
    float eye[3] = {g_Viewer.m_Position[0], g_Viewer.m_Position[1] + 2.8f, g_Viewer.m_Position[2]};
    const float gap = std::hypot(p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]);
    bestGap = std::min(bestGap, gap);
    if (std::fabs(p[1] - eye[1]) < 1.0f && gap < 4.0f) break;
  }
  EXPECT_LT(frames, 500) << "closest " << bestGap;
  EXPECT_TRUE(Humming(d->m_MoveSound.Instance()));

  Physics()->RemoveObjectBody(d->m_Object, 1);

  // A drone hovering in the room's middle; a 150-mass crate comes at it along x. The drone
  // slows the crate below 20 as they meet: the speed it struck with decides.
  PlacePlayer(-150, 3.5f, 0);  // far off on the crate's side, its eye at the drone's height
  struct Case {
    float speed;
    bool knocked;
  } cases[] = {{25, true}, {19, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    cItemDrone* hover = Drone(0, 6, 0);
    Step(hover);
    ObjectRecord* crate = Body(1, -12, 6, 0, 2, 2, 2);
    ASSERT_EQ(crate->m_Mass, 150.0f);
    Physics()->SetBodyLinearVelocity(crate, -c.speed, 0, 0);  // game +x
    bool met = false;  // a contact notice came (its time since contact started again)
    for (frames = 0; frames < 50 && !hover->m_KnockedOut; ++frames) {
      const float since = hover->m_SinceContact;
      Step(hover);
      met = met || hover->m_SinceContact < since;
    }
    EXPECT_TRUE(met);
    ASSERT_EQ(hover->m_KnockedOut, c.knocked ? 1 : 0);
    if (c.knocked) {
      EXPECT_FALSE(hover->m_MoveSound.Playing());
      Step(hover, 150);  // 3 s: it drops to the floor
      EXPECT_LT(hover->m_Object->view->m_Position[1], 2.0f);
      EXPECT_EQ(hover->m_KnockedOut, 1);
    }
    Physics()->RemoveObjectBody(crate, 1);
    Physics()->RemoveObjectBody(hover->m_Object, 1);
  }
}

}  // namespace dronetest
