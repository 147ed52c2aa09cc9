// The static turret in a real physics world on a small prop set of its own (a turret base,
// its gun and a bullet): the target it picks, the aim and its sounds, the bursts, the music,
// the gun it places and keeps, and its savegame record. Frames of 0.02 s on the test clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "anim/propmodels.h"
#include "items/items.h"
#include "physics/physics.h"
#include "physics/physics_testkit.h"
#include "physics/physops_fixture.h"
#include "platform/physkit/physkit.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/input.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "shell/utils.h"
#include "items/itemsave_support.h"
#include "items/loopsound_check.h"
#include "support/testsupport.h"
#include "world/geometry.h"
#include "world/lwoimport.h"
#include "world/objmanager.h"

namespace {

using physicstest::g_Now;

constexpr int kGunSlot = 140;
constexpr int kBulletSlot = 141;
constexpr int kTypes = 6;  // prop definitions 1..6 of these tests

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

float Angle(const float a[3], const float b[3]) {
  const float la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  const float lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
  const float c = (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (la * lb);
  return std::acos(std::clamp(c, -1.0f, 1.0f)) * 57.2957795f;
}

class TurretTest : public physicstest::PhysicsWorldTest {
protected:
  void SetUp() override {
    physicstest::PhysicsWorldTest::SetUp();
    m_Player = std::make_unique<physicstest::PlayerRecords>();
    g_Paused = 0;
    g_PausedTotalMs = 0;  // the game clock reads the test clock as it is
    m_OldUserDir = UserDir;
    UserDir = m_Home.path();
    m_OldWorkDir = WorkDir;
    LogCloseFile();
    GetItemManager()->DeleteAllItems();
    GetItemManager()->m_LastTick = GameTimeMs();
    g_ItemFrameTime = 0.02f;
    g_TurretLeadSamples = {};
    g_TurretMusicTime = 0;
    m_OldKeys = g_KeyBindings;
    for (KeyBinding& k : m_Keys.entry) k = {0, -1};
    g_KeyBindings = &m_Keys;
    m_OldHeld = g_Viewer.m_HeldObject;
    for (int i = 0; i < kTypes; ++i) m_OldTypes[i] = g_PropTypes[1 + i];
    Define(0, "DYN_TurretBase", 0, 4000.0f, kItemTypeTurretStatic);
    std::snprintf(g_PropTypes[1].DestroyedProps[0], sizeof g_PropTypes[1].DestroyedProps[0], "DYN_TestScrap");
    Define(1, "DYN_TurretAutoBullet_INIT", 1, 2.0f, kItemTypeBullet);
    Define(2, "DYN_Crate", 0, 10.0f, 0);
    Define(3, "DYN_Lift", 0, 10.0f, kItemTypeMoveItem);
    Define(4, "Glass", 0, 0.0f, kItemTypeWindowGlass);
    Define(5, "Panel", 0, 0.0f, kItemTypeButton);
    m_Gun.Build(kGunSlot, 1, {{"DYN_TurretAutoAim_INIT.lwo", {"gun"}}});
    m_BulletModel.Build(kBulletSlot, 1, {{"DYN_TurretAutoBullet_INIT.lwo", {"bullet"}}}, 0.2f);
    for (int i = 0; i < kMaxObjects; ++i) m_UsedBefore.push_back(g_ObjManager.Record(i)->type != -1);
    AddRoom(0, {physicstest::FloorSurface(0, 0, 0, 300.0f, "floor")});
    StartWorld();
    m_Sounds = std::make_unique<physops::ImpactSounds>(std::initializer_list<const char*>{
        "Item_TurretLockOn", "Item_TurretRotateStartStop", "Item_TurretShoot", "Item_TurretRotateFastLoop",
        "Item_TurretRotateSlowLoop"});
  }
  void TearDown() override {
    Clear();
    m_Sounds.reset();
    physicstest::PhysicsWorldTest::TearDown();
    m_Player.reset();
    m_Gun.Clear();
    m_BulletModel.Clear();
    for (int i = 0; i < kTypes; ++i) g_PropTypes[1 + i] = m_OldTypes[i];
    g_KeyBindings = m_OldKeys;
    g_Viewer.m_HeldObject = m_OldHeld;
    WorkDir = m_OldWorkDir;
    UserDir = m_OldUserDir;
    LogCloseFile();
  }
  // Every item goes, the objects the turrets placed (guns, bullets) leave the table, and every
  // body but the player's leaves the world.
  void Clear() {
    GetItemManager()->DeleteAllItems();
    for (int i = 0; i < kMaxObjects; ++i)
      if (!m_UsedBefore[(size_t)i] && g_ObjManager.Record(i)->type != -1) {
        Physics()->RemoveObjectBody(g_ObjManager.Record(i), 1);
        g_ObjManager.RemoveObject(i, 0);
      }
    for (int row = Physics()->m_NumBodies - 1; row > 0; --row) Physics()->RemoveRow(row);
  }
  void Define(int i, const char* name, int shape, float mass, int item) {
    PropType& t = g_PropTypes[1 + i];
    t = PropType{};
    std::snprintf(t.Name, sizeof t.Name, "%s", name);
    t.Shape = shape;
    t.Mass = mass;
    t.Friction = 0.5f;
    t.ItemType = item;
  }
  std::string Log() { return vmtest::ReadFile(LogFilePath()); }

  // A prop object of definition 1 + i with a body in the next row of the table.
  ObjectRecord* Body(int i, float x, float y, float z, float size = 2.0f) {
    ObjectRecord* o = Prop(0, x, y, z, size, size, size);
    o->propIndex = 1 + i;
    Physics()->CreatePropBody(o, -1, 0);
    return o;
  }
  // The turret standing on the floor at game (x, z), its base 2 high, with its item registered.
  cItemTurret_Static* Turret(float x = 0.0f, float z = 0.0f, const char* name = "Turret01") {
    ObjectRecord* o = Body(0, x, 1.0f, z);
    auto* turret = new cItemTurret_Static();
    turret->m_ItemType = kItemTypeTurretStatic;
    turret->SetName(name);
    turret->AttachObject(o);
    o->item = turret;
    GetItemManager()->AddItem(turret);
    Physics()->Update();  // the pose copy gives the body's rotation rows
    return turret;
  }
  // An item of the class on an object of definition 1 + i that owns a cube mesh ("i").
  template <class T>
  T* MeshItem(int i, int type, float x, float y, float z, float half) {
    m_Surfaces.push_back(physicstest::CubeSurface("mesh", half));
    physkit::Body* mesh = Physics()->CreateMeshBody(m_Surfaces.back(), "i");
    const float at[3] = {-x, y, -z}, size[3] = {2 * half, 2 * half, 2 * half};
    Physics()->PlaceStaticBody(mesh, at, size);
    ObjectRecord* o = Prop(0, x, y, z, 2 * half, 2 * half, 2 * half);
    o->propIndex = 1 + i;
    o->m_OwnBodies[0] = mesh;
    o->m_NumOwnBodies = 1;
    T* item = new T();
    item->m_ItemType = type;
    item->AttachObject(o);
    o->item = item;
    GetItemManager()->AddItem(item);
    return item;
  }
  // The player's body standing on the floor at game (x, z).
  void PlacePlayer(float x, float z, float y = 3.46f) {
    const float at[3] = {x, y, z};
    Physics()->m_ViewerCapsule->SetPosition(&g_Viewer, at);
    g_Viewer.m_Position[0] = x, g_Viewer.m_Position[1] = y, g_Viewer.m_Position[2] = z;
  }
  void SetVelocity(ObjectRecord* o, float x, float y, float z) {
    const int row = Physics()->FindRowByOwner(o);
    ASSERT_GE(row, 0);
    physkit::SetLinearVelocity(Physics()->m_Bodies[row].m_Body, {x, y, z});
  }
  // One turn: the items, then the physics, after 20 ms.
  void Frame(int n = 1) {
    for (int i = 0; i < n; ++i) {
      g_Now += 20;
      GetItemManager()->UpdateItems();
      Physics()->Update();
    }
  }
  // Frames with the player held at game (x, z): a target standing still leaves no lead.
  void Hold(int n, float x, float z, float y = 3.46f) {
    for (int i = 0; i < n; ++i) {
      PlacePlayer(x, z, y);
      Frame();
    }
  }
  int Played(const char* name) const {
    int n = 0;
    for (const SoundInstance* in : m_Sounds->Started())
      if (m_Sounds->SampleOf(in) == name) ++n;
    return n;
  }
  // Instances of the sample that still play (no stop asked).
  int Playing(const char* name) const {
    int n = 0;
    for (const SoundInstance* in : m_Sounds->Started())
      if (m_Sounds->SampleOf(in) == name && !in->stopRequest) ++n;
    return n;
  }
  // Bullet objects in the object table.
  std::vector<ObjectRecord*> Bullets() const {
    std::vector<ObjectRecord*> out;
    for (int i = 0; i < kMaxObjects; ++i) {
      ObjectRecord* o = g_ObjManager.Record(i);
      if (o->type == kBulletSlot) out.push_back(o);
    }
    return out;
  }
  static const float* BodyRows(cItemTurret_Static* t) { return t->m_Object->m_RotationMatrix; }

  std::unique_ptr<physicstest::PlayerRecords> m_Player;
  std::unique_ptr<physops::ImpactSounds> m_Sounds;
  physicstest::HandModel m_Gun, m_BulletModel;
  vmtest::TempDir m_Home;
  std::string m_OldUserDir, m_OldWorkDir;
  KeyBindings m_Keys{};
  KeyBindings* m_OldKeys = nullptr;
  ObjectRecord* m_OldHeld = nullptr;
  PropType m_OldTypes[kTypes]{};
  std::vector<bool> m_UsedBefore;
};

// ---- The target ----

// Who FindTurretTarget picks: the player in view within 90 degrees of the gun's heading at
// once, else the fastest body; never a carried object, a mover, a turret or a bullet, and a
// crouching or walking player never by speed.
TEST_F(TurretTest, TheTargetIsThePlayerInViewElseTheFastestBodyThatMayBeTargeted) {
  enum Who { kNobody, kPlayer, kCrate, kOther };
  struct Case {
    const char* what;
    float player[2];          // game x, z (the gun looks along game -z at first)
    float playerSpeed;        // m/s across
    bool crouch, walk, always;
    int other;                // definition of a second body at (-6, -20) moving at 5, -1 none
    bool otherHeld;
    bool wall;                // a panel between the turret and the player
    Who expected;
  } cases[] = {
      {"the player in view, standing", {3, -30}, 0, false, false, false, 2, false, false, kPlayer},
      {"the player in view beats a faster crate", {3, -30}, 0, false, false, false, 2, false, false, kPlayer},
      {"the player in view, crouching", {3, -30}, 0, true, false, false, -1, false, false, kPlayer},
      {"the player in view, walking", {3, -30}, 0, false, true, false, -1, false, false, kPlayer},
      {"the player behind the gun, moving", {3, 30}, 8, false, false, false, -1, false, false, kPlayer},
      {"the player behind the gun, moving, and a slower crate", {3, 30}, 8, false, false, false, 2, false, false,
       kPlayer},
      {"behind, crouching: the crate", {3, 30}, 8, true, false, false, 2, false, false, kCrate},
      {"behind, walking: the crate", {3, 30}, 8, false, true, false, 2, false, false, kCrate},
      {"behind, crouching, nothing else", {3, 30}, 8, true, false, false, -1, false, false, kNobody},
      {"behind, standing still", {3, 30}, 0, false, false, false, -1, false, false, kNobody},
      {"a carried crate", {3, 30}, 0, false, false, false, 2, true, false, kNobody},
      {"a mover", {3, 30}, 0, false, false, false, 3, false, false, kNobody},
      {"another turret", {3, 30}, 0, false, false, false, 0, false, false, kNobody},
      {"a bullet", {3, 30}, 0, false, false, false, 1, false, false, kNobody},
      {"the player out of range, moving", {3, -70}, 8, false, false, false, -1, false, false, kNobody},
      {"the player behind a wall, still", {3, -30}, 0, false, false, false, -1, false, true, kNobody},
      {"the player behind a wall, always seen", {3, -30}, 0, false, false, true, -1, false, true, kPlayer},
      {"always seen, yet behind the gun", {3, 30}, 0, false, false, true, -1, false, false, kNobody},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cItemTurret_Static* turret = Turret(200, 200);
    turret->m_AlwaysSeesPlayer = c.always ? 1 : 0;
    PlacePlayer(200 + c.player[0], 200 + c.player[1]);
    physkit::SetLinearVelocity(Physics()->m_Bodies[0].m_Body, {c.playerSpeed, 0, 0});
    g_Viewer.m_CrouchKey = c.crouch ? 1 : 0;
    m_Keys.entry[kBindWalk] = {c.walk ? 1 : 0, c.walk ? 40 : -1};
    ObjectRecord* other = nullptr;
    if (c.other >= 0) {
      other = Body(c.other, 194, 5, 180);
      if (c.other != 2) {  // a turret, bullet or mover carries its item
        auto* item = new cItem_class();
        item->m_ItemType = g_PropTypes[1 + c.other].ItemType;
        other->item = item;
        GetItemManager()->AddItem(item);
      }
      SetVelocity(other, c.other == 2 && c.playerSpeed > 0 ? 5.0f : 20.0f, 0, 0);
      if (c.otherHeld) g_Viewer.m_HeldObject = other;
    }
    if (c.wall) MeshItem<cItem_class>(5, kItemTypeButton, 200, 3, 190, 2.0f);
    ActorRecord* target = FindTurretTarget(turret, BodyRows(turret));
    ActorRecord* expected = c.expected == kPlayer ? &g_Viewer : c.expected == kCrate ? other->view : nullptr;
    EXPECT_EQ(target, expected);

    g_Viewer.m_HeldObject = nullptr;
    g_Viewer.m_CrouchKey = 0;
    m_Keys.entry[kBindWalk] = {0, -1};
    Clear();
  }

  // A row whose object has no actor is passed over.
  cItemTurret_Static* turret = Turret(200, 200);
  ObjectRecord* crate = Body(2, 195, 5, 190);
  SetVelocity(crate, 3, 0, 0);
  ObjectRecord* bare = Body(2, 205, 5, 190);
  SetVelocity(bare, 30, 0, 0);
  ActorRecord* keep = bare->view;
  bare->view = nullptr;
  PlacePlayer(2000, 2000);
  EXPECT_EQ(FindTurretTarget(turret, BodyRows(turret)), crate->view);
  bare->view = keep;
}

// ---- Aim, sounds and bursts ----

TEST_F(TurretTest, TheGunLocksOnInItsSecondAimUpdateLeadsByFiveOrThreeAndKeepsItsPitchInRange) {
  for (bool always : {false, true}) {
    SCOPED_TRACE(always ? "always sees the player" : "sees the player by its ray");
    cItemTurret_Static* turret = Turret(always ? 300 : 0, 0, always ? "Turret02" : "Turret01");
    turret->m_AlwaysSeesPlayer = always ? 1 : 0;
    const float x0 = turret->m_Object->view->m_Position[0];
    const int before = Played("Item_TurretLockOn");
    PlacePlayer(x0 + 3, -30);
    Frame();
    EXPECT_EQ(turret->m_Target, &g_Viewer);
    EXPECT_EQ(Played("Item_TurretLockOn"), before);  // a new target: no lock-on yet
    for (int i = 1; i <= 5; ++i) {
      PlacePlayer(x0 + 3 + 0.2f * i, -30);  // walking along +x
      Frame();
      EXPECT_EQ(Played("Item_TurretLockOn"), before + 1);
    }
    const float* p = turret->m_LastTargetPos;
    EXPECT_NEAR(turret->m_AimPoint[0] - p[0], always ? 3.0f : 5.0f, 0.05f);
    EXPECT_NEAR(turret->m_AimPoint[2] - p[2], 0.0f, 0.05f);
    Clear();
  }

  // The pitch follows the target up to 70 degrees and down to -45, no further.
  cItemTurret_Static* turret = Turret(0, 250, "Turret03");
  turret->m_AlwaysSeesPlayer = 1;
  Hold(40, 1, 250 - 8, 40);
  EXPECT_GT(turret->m_WantedPitch, 70.0f);
  EXPECT_EQ(turret->m_Pitch, 70.0f);
  Hold(80, 1, 250 - 8, -40);
  EXPECT_LT(turret->m_WantedPitch, -45.0f);
  EXPECT_EQ(turret->m_Pitch, -45.0f);
}

// The rotation sounds: nothing within 0.5 degrees, the loop alone up to 5, the start/stop
// sound as well beyond; the loop ends once the gun is within 0.01 degrees and 750 ms have
// passed since the last start/stop decision, with the start/stop sound only after 3000 ms.
TEST_F(TurretTest, TheRotationSoundsFollowTheirThresholds) {
  struct Case {
    const char* what;
    float offset;          // degrees the heading is set away from the wanted one
    int startStop, loop;   // sounds started in the first frame
    int stopAfter;         // further frames until the loop has ended (0: none plays)
    int stopSound;         // start/stop sounds at the loop's end
  } cases[] = {
      {"0.3 degrees", 0.3f, 0, 0, 0, 0},
      // No decision was taken before: the loop ends in the next frame, with the sound.
      {"2 degrees", 2.0f, 0, 1, 1, 1},
      // On target after four frames, yet the loop runs until 750 ms after the start.
      {"10 degrees", 10.0f, 1, 1, 38, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cItemTurret_Static* turret = Turret(0, 0);
    turret->m_AlwaysSeesPlayer = 1;
    turret->m_HoldHeading = 1;
    Hold(25, 3, -30);  // the wanted heading, without turning, on a settled base
    turret->m_Heading = turret->m_WantedHeading - c.offset;
    turret->m_HoldHeading = 0;
    const int startStop = Played("Item_TurretRotateStartStop"), loop = Played("Item_TurretRotateFastLoop");
    Hold(1, 3, -30);
    EXPECT_EQ(Played("Item_TurretRotateStartStop") - startStop, c.startStop);
    EXPECT_EQ(Played("Item_TurretRotateFastLoop") - loop, c.loop);
    if (c.stopAfter) {
      Hold(c.stopAfter - 1, 3, -30);
      EXPECT_EQ(Playing("Item_TurretRotateFastLoop"), 1);
      Hold(1, 3, -30);
      EXPECT_EQ(Playing("Item_TurretRotateFastLoop"), 0);
      EXPECT_FALSE(turret->m_RotateSound.Playing());
      EXPECT_EQ(Played("Item_TurretRotateStartStop") - startStop, c.startStop + c.stopSound);
    }
    EXPECT_NEAR(AngleDifference(turret->m_Heading, turret->m_WantedHeading), 0.0f, 1e-3f);
    Clear();
  }
}

// The rotation loop after all sounds were stopped: the turret does not stop the sound that
// took its number (turning on, on target, or going away), and turning on it starts its loop
// again.
TEST_F(TurretTest, ItsRotationLoopEndedElsewhereIsNotItsToStop) {
  loopcheck::Check({"turret", "Item_TurretRotateFastLoop",
                    [&] {
                      Clear();
                      cItemTurret_Static* turret = Turret(0, 0);
                      turret->m_AlwaysSeesPlayer = 1;
                      turret->m_HoldHeading = 1;
                      Hold(25, 3, -30);
                      turret->m_Heading = turret->m_WantedHeading - 10.0f;
                      turret->m_HoldHeading = 0;
                      Hold(1, 3, -30);
                    },
                    [&] { Hold(1, 3, -30); }, [&] { Hold(40, 3, -30); },  // on target, it stops its loop
                    [&] { Clear(); }, true});
  Clear();
}

// A heading saved near -360 (a direction just past 0) and a player just short of a full turn:
// the two lie 14.5 degrees apart, so the gun finds the player within its 90 degrees and turns
// the short way onto it.
TEST_F(TurretTest, AHeadingNearMinus360TurnsTheShortWay) {
  auto reduce = [](float d) {
    double r = std::fmod((double)d, 360.0);
    if (r > 180.0) r -= 360.0;
    if (r < -180.0) r += 360.0;
    return (float)r;
  };
  cItemTurret_Static* turret = Turret(0, 0);
  turret->m_AlwaysSeesPlayer = 1;
  turret->m_HoldHeading = 1;
  float x = 0, z = 0, wanted = -1;
  for (int a = 0; a < 360 && !(wanted > 347.0f && wanted < 358.0f); a += 2) {
    x = 25.0f * std::sin(a * 0.017453292f), z = 25.0f * std::cos(a * 0.017453292f);
    Hold(3, x, z);
    wanted = turret->m_WantedHeading;
  }
  ASSERT_TRUE(wanted > 347.0f && wanted < 358.0f) << wanted;
  turret->m_Heading = wanted - 705.5f;
  ASSERT_GT(turret->m_Heading, -360.0f);
  turret->m_HoldHeading = 0;
  float gap = std::fabs(reduce(turret->m_WantedHeading - turret->m_Heading));
  for (int i = 0; i < 6; ++i) {
    Hold(1, x, z);
    const float now = std::fabs(reduce(turret->m_WantedHeading - turret->m_Heading));
    EXPECT_TRUE(now < gap || now < 0.01f) << "frame " << i << ": " << gap << " -> " << now;
    gap = now;
  }
  EXPECT_LT(gap, 0.01f);
  EXPECT_EQ(turret->m_Target, &g_Viewer);
}

// Three shots 0.5 s apart, then 1.5 to 3 s; each bullet leaves above the gun along the
// barrel with the turret as its parent; no shot when the aim ray meets something within 8.
TEST_F(TurretTest, TheTurretFiresBurstsOfThreeAtTheTargetButNotAtCloseRange) {
  struct Case {
    const char* what;
    float distance;  // of the player before the gun
    bool fires;
  } cases[] = {{"12 away", 12.0f, true}, {"8 away (7.7 to its capsule)", 8.0f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cItemTurret_Static* turret = Turret(0, 0);
    PlacePlayer(0.5f, -1.0f - c.distance);
    std::vector<uint64_t> shots;
    const uint64_t start = g_Now;
    for (int i = 0; i < 400 && shots.size() < 5; ++i) {
      const int before = Played("Item_TurretShoot");
      PlacePlayer(0.5f, -1.0f - c.distance);
      Frame();
      if (Played("Item_TurretShoot") > before) shots.push_back(g_Now - start);
    }
    if (!c.fires) {
      EXPECT_TRUE(shots.empty());
      EXPECT_TRUE(Bullets().empty());
      Clear();
      continue;
    }
    ASSERT_EQ(shots.size(), 5u);
    for (int k : {1, 2, 4}) {
      EXPECT_GE(shots[k] - shots[k - 1], 500u) << k;
      EXPECT_LE(shots[k] - shots[k - 1], 520u) << k;
    }
    EXPECT_GE(shots[3] - shots[2], 1500u);
    EXPECT_LE(shots[3] - shots[2], 3020u);
    const std::vector<ObjectRecord*> bullets = Bullets();
    ASSERT_EQ(bullets.size(), 5u);
    for (ObjectRecord* b : bullets) {
      EXPECT_EQ(b->m_ParentObject, turret->m_Object);
      ASSERT_NE(b->item, nullptr);
      EXPECT_EQ(b->item->m_ItemType, kItemTypeBullet);
    }
    // The newest bullet flies at 35 along the barrel.
    float v[3];
    Physics()->GetBodyLinearVelocity(v, bullets.back());
    EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 35.0f, 0.5f);
    EXPECT_LT(Angle(v, turret->m_BarrelDir), 2.0f);
    Clear();
  }
}

// Through window glass the turret fires at the player it targets; behind another item's
// object (not physics-driven) it holds its fire.
TEST_F(TurretTest, TheTurretFiresThroughWindowGlassAtThePlayerOnly) {
  struct Case {
    const char* what;
    int definition, type;
    bool fires;
  } cases[] = {{"window glass", 4, kItemTypeWindowGlass, true}, {"a panel", 5, kItemTypeButton, false}};
  float x = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    x += 100.0f;  // each case on its own stretch of floor
    cItemTurret_Static* turret = Turret(x, 0);
    MeshItem<cItem_class>(c.definition, c.type, x + 0.25f, 2.5f, -15, 2.5f);
    int shots = 0;
    for (int i = 0; i < 120; ++i) {
      PlacePlayer(x + 0.5f, -26);  // moving in place: picked by speed behind the pane
      physkit::SetLinearVelocity(Physics()->m_Bodies[0].m_Body, {-0.5f, 0, 0});
      const int before = Played("Item_TurretShoot");
      Frame();
      shots += Played("Item_TurretShoot") - before;
    }
    EXPECT_EQ(turret->m_Target, &g_Viewer);
    EXPECT_EQ(shots > 0, c.fires);
    Clear();
  }
}

// ---- Contacts, destruction, music ----

TEST_F(TurretTest, ABulletCostsOnePerNoticeAndTheTurretBreaksOnceBelowZero) {
  cItemTurret_Static* turret = Turret(0, 0);
  ActorRecord* self = turret->m_Object->view;
  self->m_Health = 2.5f;
  ObjectRecord* crate = Body(2, 20, 5, 20);
  ObjectRecord* bullet = Body(1, 25, 5, 20, 0.4f);
  bullet->item = new cItem_class();
  bullet->item->m_ItemType = kItemTypeBullet;
  ContactNotice hit;
  hit.m_OtherObject = bullet;
  turret->m_SinceContact = 3.0f;
  turret->OnContact(&hit);
  EXPECT_EQ(self->m_Health, 1.5f);
  EXPECT_EQ(turret->m_SinceContact, 0.0f);
  hit.m_OtherObject = crate;
  turret->OnContact(&hit);
  turret->OnContact(nullptr);
  EXPECT_EQ(self->m_Health, 1.5f);
  hit.m_OtherObject = bullet;
  turret->OnContact(&hit);
  turret->OnContact(&hit);
  EXPECT_EQ(self->m_Health, -0.5f);
  delete bullet->item;
  bullet->item = nullptr;

  LogCloseFile();
  Frame(3);
  EXPECT_EQ(turret->m_Intact, 0);
  EXPECT_EQ(Count(Log(), "no prop definition for DYN_TestScrap"), 1);  // its destruction props, once
}

// The music switches while the player is in the turret's room within range and comes back
// 4 s after, at a search that meets another body in range; the turret's end brings it back.
TEST_F(TurretTest, TheMusicSwitchesWhileThePlayerIsNearAndReturnsFourSecondsAfter) {
  cItemTurret_Static* turret = Turret(0, 0);
  Body(2, 30, 1, 20);  // a crate in range
  PlacePlayer(3, -30);
  Frame();
  EXPECT_EQ(g_SoundManager->musicSwitched, 1);
  const uint64_t seen = g_Now;
  for (int i = 0; i < 100; ++i) {
    PlacePlayer(3, -30);
    Frame();
  }
  EXPECT_EQ(g_SoundManager->musicSwitched, 1);
  const uint64_t left = g_Now;
  EXPECT_GT(left, seen);
  PlacePlayer(500, 500);
  while (g_Now < left + 3980) {
    Frame();
    ASSERT_EQ(g_SoundManager->musicSwitched, 1) << g_Now - left;
  }
  Frame(3);
  EXPECT_EQ(g_SoundManager->musicSwitched, 0);

  PlacePlayer(3, -30);
  Frame();
  EXPECT_EQ(g_SoundManager->musicSwitched, 1);
  GetItemManager()->RemoveObjectReferences(turret);
  EXPECT_EQ(g_SoundManager->musicSwitched, 0);
  EXPECT_EQ(g_TurretMusicTime, (int32_t)g_Now);
}

// ---- The gun ----

TEST_F(TurretTest, TheGunIsPlacedTurnedAndCopiedAndOnlyTouchedWhileItsSlotHoldsIt) {
  cItemTurret_Static* turret = Turret(0, 0);
  ObjectRecord* gun = turret->GunObject();
  ASSERT_NE(gun, nullptr);
  EXPECT_EQ(gun->type, kGunSlot);
  EXPECT_EQ(gun->size[0], 2.0f * g_WorldScale * 0.5f);
  EXPECT_EQ(gun->boxMax[1], g_WorldScale * 0.5f);
  EXPECT_EQ(gun->HasBody, 0);

  turret->m_AlwaysSeesPlayer = 1;
  Hold(40, 20, -20);  // 45 degrees off the gun's first heading
  // Its own rotation rows, a copy of the gun matrix that turns the barrel (-z) at the player.
  ASSERT_NE(gun->m_RotationMatrix, nullptr);
  EXPECT_NE(gun->m_RotationMatrix, turret->m_GunMatrix);
  EXPECT_EQ(gun->m_ItemTurned, 1);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(gun->m_RotationMatrix[r * 4 + c], turret->m_GunMatrix[c * 4 + r]);
  const float* g = gun->view->m_Position;
  const float* t = turret->m_Object->view->m_Position;
  EXPECT_NEAR(g[1] - t[1], 1.0f, 0.01f);
  const float toPlayer[3] = {-(g_Viewer.m_Position[0] - g[0]), g_Viewer.m_Position[1] - g[1],
                             -(g_Viewer.m_Position[2] - g[2])};
  EXPECT_LT(Angle(turret->m_BarrelDir, toPlayer), 1.0f);

  // The slot taken by another object: the turret stops aiming, says so once, and its end
  // leaves the newcomer alone.
  const int slot = turret->m_AimSlot;
  g_ObjManager.RemoveObject(slot, 0);
  ASSERT_EQ(g_ObjManager.AddObject(0, kGunSlot, 0, 0, 0, -1, 0), slot);
  ObjectRecord* newcomer = g_ObjManager.Record(slot);
  EXPECT_EQ(turret->GunObject(), nullptr);
  const float heading = turret->m_Heading;
  LogCloseFile();
  PlacePlayer(-20, -20);
  Frame(20);
  EXPECT_EQ(turret->m_Heading, heading);
  EXPECT_EQ(Count(Log(), "lost its gun"), 1);
  GetItemManager()->RemoveObjectReferences(turret);
  EXPECT_EQ(newcomer->removeFlag, 0);

  // The end of a turret whose gun still stands marks the gun for removal.
  cItemTurret_Static* other = Turret(50, 0, "Turret02");
  ObjectRecord* otherGun = other->GunObject();
  ASSERT_NE(otherGun, nullptr);
  GetItemManager()->RemoveObjectReferences(other);
  EXPECT_EQ(otherGun->removeFlag, 1);
}

TEST_F(TurretTest, ATurretWithoutItsGunOrBulletLogsOnceAndDoesNotAimOrFire) {
  // No gun model: logged once; no aim, yet contacts, the base update and destruction work.
  m_Gun.Clear();
  vmtest::TempDir emptyWork;
  WorkDir = emptyWork.path();
  LogCloseFile();
  cItemTurret_Static* turret = Turret(0, 0);
  EXPECT_EQ(turret->GunObject(), nullptr);
  turret->m_AlwaysSeesPlayer = 1;
  PlacePlayer(20, -20);
  Frame(30);
  EXPECT_EQ(turret->m_Heading, 0.0f);
  EXPECT_EQ(turret->m_Target, nullptr);
  EXPECT_EQ(Played("Item_TurretShoot"), 0);
  EXPECT_EQ(Count(Log(), "DYN_TurretAutoAim_INIT not found"), 1);
  EXPECT_EQ(Count(Log(), "lost its gun"), 0);
  EXPECT_GT(turret->m_TimeAlive, 0u);  // the base update ran
  // Without its gun and not a prop: nothing at all each frame, not even the base update.
  const int32_t type = turret->m_Object->type;
  const uint64_t alive = turret->m_TimeAlive;
  turret->m_Object->type = 96;
  Frame(5);
  EXPECT_EQ(turret->m_TimeAlive, alive);
  turret->m_Object->type = type;
  turret->m_Object->view->m_Health = -1.0f;
  Frame();
  EXPECT_EQ(turret->m_Intact, 0);
  Clear();

  // No bullet model: the turret aims, but gives no shot, logged once.
  m_Gun.Build(kGunSlot, 1, {{"DYN_TurretAutoAim_INIT.lwo", {"gun"}}});
  m_BulletModel.Clear();
  LogCloseFile();
  cItemTurret_Static* blank = Turret(0, 0, "Turret02");
  ASSERT_NE(blank->GunObject(), nullptr);
  PlacePlayer(0.5f, -20);
  Frame(150);
  EXPECT_EQ(blank->m_Target, &g_Viewer);
  EXPECT_EQ(Played("Item_TurretShoot"), 0);
  EXPECT_TRUE(Bullets().empty());
  EXPECT_EQ(Count(Log(), "DYN_TurretAutoBullet_INIT cannot be made"), 1);
}

// ---- Savegame ----

class TurretSaveTest : public TurretTest {
protected:
  std::string Write(cItem_class* item) {
    return vmtest::WriteItemRecord(*item, m_Home / "turret.vmg");
  }
  int Read(cItem_class* item, const std::string& bytes) {
    return vmtest::ReadItemRecord(*item, bytes, m_Home / "turret.vmg");
  }
  // The own fields as one comparable text.
  static std::string Fields(const cItemTurret_Static* t) {
    char text[512];
    std::snprintf(text, sizeof text, "%a %a %a|%a %a %a|%d|%a|%d|%a %a %a %a|%a|%a|%d|%d", t->m_AimPoint[0],
                  t->m_AimPoint[1], t->m_AimPoint[2], t->m_LastTargetPos[0], t->m_LastTargetPos[1],
                  t->m_LastTargetPos[2], t->m_LastSearchTime, t->m_SinceContact, t->m_Intact, t->m_WantedPitch,
                  t->m_WantedHeading, t->m_Pitch, t->m_Heading, t->m_Cooldown, t->m_Range, t->m_Burst,
                  t->m_AlwaysSeesPlayer);
    return text;
  }
};

TEST_F(TurretSaveTest, TheRecordRoundTripsAndACutOrBadRecordChangesNothing) {
  cItemTurret_Static* a = Turret(0, 0);
  a->m_AimPoint[0] = 1.5f, a->m_AimPoint[1] = -2.0f, a->m_AimPoint[2] = 3.25f;
  a->m_LastTargetPos[2] = 7.0f;
  a->m_LastSearchTime = 123456;
  a->m_SinceContact = 0.75f;
  a->m_Intact = 0;
  a->m_WantedPitch = 12.0f, a->m_WantedHeading = 200.0f, a->m_Pitch = 11.0f, a->m_Heading = 199.0f;
  a->m_Cooldown = -0.25f;
  a->m_Range = 45.0f;
  a->m_Burst = 2;
  a->m_AlwaysSeesPlayer = 1;
  a->m_Countdown = 4321;
  const std::string bytes = Write(a);
  // The own fields in their order, 62 bytes, then the base record.
  ASSERT_GT(bytes.size(), 66u);
  float f;
  std::memcpy(&f, bytes.data() + 8, 4);
  EXPECT_EQ(f, 3.25f);
  EXPECT_EQ(bytes[32], 0);  // m_Intact
  std::memcpy(&f, bytes.data() + 53, 4);
  EXPECT_EQ(f, 45.0f);      // m_Range
  EXPECT_EQ(bytes[57], 2);  // m_Burst
  EXPECT_EQ(bytes[61], 1);  // m_AlwaysSeesPlayer

  cItemTurret_Static* b = Turret(50, 0, "Turret02");
  ASSERT_EQ(Read(b, bytes), 1);
  EXPECT_EQ(Fields(b), Fields(a));
  EXPECT_EQ(b->m_Countdown, 4321);
  EXPECT_EQ(b->m_Name, "Turret01");

  // Every cut record fails and leaves the own fields as they were.
  cItemTurret_Static* c = Turret(100, 0, "Turret03");
  const std::string fresh = Fields(c);
  for (size_t n = 0; n < bytes.size(); ++n) {
    ASSERT_EQ(Read(c, bytes.substr(0, n)), 0) << n;
    ASSERT_EQ(Fields(c), fresh) << n;
  }

  // Numbers a turret cannot run with are refused with a log line, nothing taken.
  struct Bad {
    const char* what;
    size_t at;
    float value;
    bool isInt;
    int intValue;
  } bad[] = {
      {"a NaN aim point", 4, std::numeric_limits<float>::quiet_NaN(), false, 0},
      {"an infinite heading", 45, std::numeric_limits<float>::infinity(), false, 0},
      {"a range below 0", 53, -1.0f, false, 0},
      {"a range of 3e38", 53, 3e38f, false, 0},
      {"a wanted heading of -1e30", 37, -1e30f, false, 0},
      {"a pitch of 100", 41, 100.0f, false, 0},
      {"a wanted pitch of 1e30", 33, 1e30f, false, 0},
      {"an aim point of 1e30", 0, 1e30f, false, 0},
      {"a cooldown of 1e30", 49, 1e30f, false, 0},
      {"a burst of 3", 57, 0, true, 3},
      {"a burst of -1", 57, 0, true, -1},
  };
  for (const Bad& x : bad) {
    SCOPED_TRACE(x.what);
    std::string changed = bytes;
    if (x.isInt)
      std::memcpy(&changed[x.at], &x.intValue, 4);
    else
      std::memcpy(&changed[x.at], &x.value, 4);
    LogCloseFile();
    EXPECT_EQ(Read(c, changed), 0);
    EXPECT_EQ(Fields(c), fresh);
    EXPECT_EQ(Count(Log(), "Savegame: turret "), 1);
  }

  // Any finite heading is one the gun may have turned to: it is read into one turn.
  for (const float heading : {541.25f, -180.9f, 1e30f, -3e38f}) {
    SCOPED_TRACE(heading);
    std::string changed = bytes;
    std::memcpy(&changed[45], &heading, 4);
    ASSERT_EQ(Read(c, changed), 1);
    EXPECT_GT(c->m_Heading, -360.0f);
    EXPECT_LT(c->m_Heading, 360.0f);
    EXPECT_EQ(c->m_Heading, std::fmod(heading, 360.0f));  // the same direction
  }
}

// The player circles the turret faster than its gun turns (radius 3 at 9.4 units/s, either
// way): the gun never catches up and its heading runs on, yet every savegame taken meanwhile
// loads into another turret, and the heading stays within one turn.
TEST_F(TurretSaveTest, ATargetCirclingFasterThanTheGunTurnsLeavesRecordsThatLoad) {
  for (const float way : {1.0f, -1.0f}) {
    SCOPED_TRACE(way);
    cItemTurret_Static* turret = Turret(0, 0);
    turret->m_AlwaysSeesPlayer = 1;
    cItemTurret_Static* other = Turret(100, 0, "Turret02");
    const float* t = turret->m_Object->view->m_Position;
    constexpr float kRadius = 3.0f, kSpeed = 9.4f;
    float angle = 0.0f, lowest = 0.0f, highest = 0.0f;
    int loaded = 0;
    for (int frame = 1; frame <= 1000; ++frame) {
      angle += way * kSpeed / kRadius * 0.02f;
      PlacePlayer(t[0] + kRadius * std::sin(angle), t[2] + kRadius * std::cos(angle));
      Frame();
      lowest = std::min(lowest, turret->m_Heading);
      highest = std::max(highest, turret->m_Heading);
      if (frame % 50 == 0) {
        loaded += Read(other, Write(turret));
        EXPECT_EQ(other->m_Heading, turret->m_Heading);
      }
    }
    EXPECT_EQ(loaded, 20);
    EXPECT_GT(lowest, -360.0f);
    EXPECT_LT(highest, 360.0f);
    EXPECT_GT(highest - lowest, 180.0f);  // it did turn round
    Clear();
  }
}

// ---- A real engagement ----

// The turret on the floor turns its gun to the player standing in view off its first heading,
// locks on and fires bullets that fly at the player and reach it.
TEST_F(TurretTest, TheTurretTurnsToThePlayerInViewAndItsBulletsReachThePlayer) {
  cItemTurret_Static* turret = Turret(0, 0);
  PlacePlayer(14, -18);
  Frame(10);  // the player's body settles on the floor
  ObjectRecord* first = nullptr;
  for (int i = 0; i < 150 && !first; ++i) {
    Frame();
    const std::vector<ObjectRecord*> b = Bullets();
    if (!b.empty()) first = b.front();
  }
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Played("Item_TurretLockOn"), 1);
  EXPECT_EQ(Played("Item_TurretRotateStartStop"), 1);
  EXPECT_EQ(Played("Item_TurretRotateFastLoop"), 1);
  EXPECT_NEAR(AngleDifference(turret->m_Heading, turret->m_WantedHeading), 0.0f, 0.01f);
  const float* g = turret->GunObject()->view->m_Position;
  const float toPlayer[3] = {-(g_Viewer.m_Position[0] - g[0]), g_Viewer.m_Position[1] - g[1],
                             -(g_Viewer.m_Position[2] - g[2])};
  EXPECT_LT(Angle(turret->m_BarrelDir, toPlayer), 4.0f);

  // The bullet (a sphere of radius 1.2 at the model's scale) flies into the player's capsule
  // (radius 1.16) and knocks it aside.
  const float* p = g_Viewer.m_Position;
  const float stood[3] = {p[0], p[1], p[2]};
  auto distance = [&](ObjectRecord* o) {
    const float* q = o->view->m_Position;
    return std::sqrt((q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]) + (q[2] - p[2]) * (q[2] - p[2]));
  };
  float nearest = distance(first);
  for (int i = 0; i < 30; ++i) {
    Frame();
    nearest = std::min(nearest, distance(first));
  }
  EXPECT_LT(nearest, 3.5f);
  EXPECT_GT(std::hypot(p[0] - stood[0], p[2] - stood[2]), 0.05f);
}

}  // namespace
