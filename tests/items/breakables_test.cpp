// Breakable crates, window glass and bullets over a real physics world: objects placed as the
// level places props (hand-made models, destruction rows with their fragments). The damage each
// kind takes from each kind of contact, the one-time replacement by the destruction props, the
// bullet's own rules, the savegame records; then bullets and a thrown crate on Bullet, frame by
// frame from an injected clock (frames of 0.02 s).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "anim/propmodels.h"
#include "items/items.h"
#include "physics/physics.h"
#include "physics/physics_testkit.h"
#include "platform/physkit/physkit.h"
#include "platform/system/system.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/objupdate.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/utils.h"
#include "items/itemsave_support.h"
#include "support/testsupport.h"
#include "world/objmanager.h"
#include "world/scenefiles.h"

namespace {

using physicstest::HandModel;

// Prop-model slots of these tests and the definition rows they write (1 .. kRows).
enum Slot { kCrate = 140, kPlankA, kPlankB, kPane, kShardA, kShardB, kBullet, kSlots = 7 };
constexpr int kRows = 16;

struct Row {
  const char* name;
  int itemType;
  int shape;
  float mass;
  int health;
  const char* dest[2];
};
const Row kDefinitions[] = {
    {"DYN_BoxA", kItemTypeBreakable, 0, 20, 300, {"DYN_PlankA", "DYN_PlankB"}},
    {"DYN_BoxB", kItemTypeBreakableNoLaserDamage, 0, 20, 300, {"DYN_PlankA", "DYN_PlankB"}},
    {"DYN_BoxC", kItemTypeBreakableNoLaserDamageButBulletDamage, 0, 20, 300, {"DYN_PlankA", "DYN_PlankB"}},
    {"DYN_BoxD", kItemTypeBulletDamageBreakable, 0, 20, 300, {"DYN_PlankA", "DYN_PlankB"}},
    {"GlassPane", kItemTypeWindowGlass, 0, 20, 300, {"DYN_GlassShardA", "DYN_GlassShardB"}},
    {"ArmouredPane", kItemTypeWindowGlassNoDamage, 0, 20, 300, {"DYN_GlassShardA", "DYN_GlassShardB"}},
    {"DYN_Bullet", kItemTypeBullet, 4, 2, 1, {"", ""}},
    {"DYN_Drone", kItemTypeDrone, 0, 10, 100, {"", ""}},
    {"DYN_Rock", 0, 0, 10, 100, {"", ""}},
    {"DYN_Thrown", 0, 0, 100, 100, {"", ""}},
    {"DYN_Turret", kItemTypeTurretStatic, 0, 40, 200, {"", ""}},
    {"DYN_PlankA", 0, 0, 5, 20, {"", ""}},
    {"DYN_PlankB", 0, 0, 5, 20, {"", ""}},
    {"DYN_GlassShardA", 0, 0, 5, 20, {"", ""}},
    {"DYN_GlassShardB", 0, 0, 5, 20, {"", ""}},
};

class BreakTest : public physicstest::PhysicsWorldTest {
protected:
  void SetUp() override {
    PhysicsWorldTest::SetUp();
    SysSetTickSource(physicstest::TestClock);
    g_Paused = 0;
    m_OldWorkDir = WorkDir;
    m_OldUserDir = UserDir;
    WorkDir = m_Empty.path();  // no prop scenes on disk: only the hand-made models load
    UserDir = m_Home.path();
    m_OldMakeLog = g_MakeLogFile;
    g_MakeLogFile = 1;
    LogCloseFile();
    for (int i = 0; i <= kRows; ++i) m_OldRows[i] = g_PropTypes[1 + i];
    for (int s = 0; s < kSlots; ++s) m_OldSlots[s] = g_PropModels[kCrate + s];
    m_OldViewerHealth = g_Viewer.m_Health;
    m_OldViewerDead = g_Viewer.m_Dead;
    m_OldHeld = g_Viewer.m_HeldObject;
    g_Viewer.m_HeldObject = nullptr;
    GetItemManager()->DeleteAllItems();
    GetItemManager()->m_LastTick = GameTimeMs();
    g_ItemFrameTime = 0.02f;

    AddRoom(0, {physicstest::FloorSurface(0, 0, 0, 200)});
    StartWorld();
    m_Models[0].Build(kCrate, 1, {{"CrateModel.lwo", {"crate"}}}, 0.25f);  // 3 units
    m_Models[1].Build(kPlankA, 1, {{"DYN_PlankA.lwo", {"plank"}}}, 0.1f);
    m_Models[2].Build(kPlankB, 1, {{"DYN_PlankB.lwo", {"plank"}}}, 0.1f);
    m_Models[3].Build(kPane, 1, {{"PaneModel.lwo", {"glass"}}}, 0.5f);  // 6 units
    m_Models[4].Build(kShardA, 1, {{"DYN_GlassShardA.lwo", {"shard"}}}, 0.1f);
    m_Models[5].Build(kShardB, 1, {{"DYN_GlassShardB.lwo", {"shard"}}}, 0.1f);
    m_Models[6].Build(kBullet, 1, {{"BulletModel.lwo", {"bullet"}}}, 0.2f / 6.0f);  // 0.4 across
    for (int i = 0; i <= kRows; ++i) std::memset(&g_PropTypes[1 + i], 0, sizeof(PropType));
    int r = 1;
    for (const Row& row : kDefinitions) {
      PropType& t = g_PropTypes[r++];
      std::snprintf(t.Name, sizeof t.Name, "%s", row.name);
      t.ItemType = row.itemType;
      t.Shape = row.shape;
      t.Mass = row.mass;
      t.Friction = 0.5f;
      t.Health = row.health;
      for (int k = 0; k < 2; ++k) std::snprintf(t.DestroyedProps[k], sizeof t.DestroyedProps[k], "%s", row.dest[k]);
    }
  }
  void TearDown() override {
    GetItemManager()->DeleteAllItems();
    g_ObjManager.RemoveObject(-1, 0);
    g_Viewer.m_HeldObject = m_OldHeld;
    g_Viewer.m_Health = m_OldViewerHealth;
    g_Viewer.m_Dead = m_OldViewerDead;
    for (HandModel& m : m_Models) m.Clear();
    for (int s = 0; s < kSlots; ++s) g_PropModels[kCrate + s] = m_OldSlots[s];
    for (int i = 0; i <= kRows; ++i) g_PropTypes[1 + i] = m_OldRows[i];
    PhysicsWorldTest::TearDown();
    SysSetTickSource(nullptr);
    LogCloseFile();
    g_MakeLogFile = m_OldMakeLog;
    WorkDir = m_OldWorkDir;
    UserDir = m_OldUserDir;
  }

  // A prop placed as the level places it: the model slot its name calls for, its definition's
  // health, a body for "DYN_" names and the "i" meshes for the others, its item.
  ObjectRecord* Place(const char* name, float x, float y, float z) {
    const std::string n = name;
    const int slot = n == "DYN_Bullet"                                       ? kBullet
                     : n == "GlassPane" || n == "ArmouredPane"               ? kPane
                     : n.rfind("DYN_Plank", 0) == 0                          ? kPlankA
                     : n.rfind("DYN_GlassShard", 0) == 0                     ? kShardA
                                                                             : kCrate;
    EXPECT_GT(CreatePropObject(slot, x, y, z, 0, 0, 0, name), 0) << name;
    ObjectRecord* o = g_ObjManager.GetCurrent();
    EXPECT_STREQ(o->name, name);
    return o;
  }
  // The contact of the other object's body (or of none) as the listener hands it over.
  static ContactNotice Touch(ObjectRecord* other) {
    ContactNotice n;
    n.m_OtherObject = other;
    n.m_OtherBody = other ? GetPhysics()->BodyOf(other) : nullptr;
    return n;
  }
  static float Health(const ObjectRecord* o) { return o->view->m_Health; }
  // Used objects whose name begins with prefix.
  static int Count(const char* prefix) {
    int n = 0;
    for (int i = 0; i < kMaxObjects; ++i) {
      const ObjectRecord* o = g_ObjManager.Record(i);
      n += o->type != -1 && std::strncmp(o->name, prefix, std::strlen(prefix)) == 0;
    }
    return n;
  }
  // One frame of 0.02 s: physics, items, objects.
  void Frame(int n = 1) {
    for (int i = 0; i < n; ++i) {
      physicstest::g_Now += 20;
      Physics()->Update();
      GetItemManager()->UpdateItems();
      UpdateGameObjects();
    }
  }
  static int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  std::string Log() { return vmtest::ReadFile(LogFilePath()); }

  vmtest::TempDir m_Empty, m_Home;
  std::string m_OldWorkDir, m_OldUserDir;
  uint32_t m_OldMakeLog = 0;
  PropType m_OldRows[kRows + 1]{};
  PropModel m_OldSlots[kSlots]{};
  float m_OldViewerHealth = 0.0f;
  int32_t m_OldViewerDead = 0;
  ObjectRecord* m_OldHeld = nullptr;
  HandModel m_Models[kSlots];
};

// ---- Breakables and glass ----

// Each of the six kinds touched by a plain prop, a drone and a bullet (each moving at 20;
// masses 10, 10 and 2): what its own contact rule takes, and whether the next update replaces
// it by its two destruction props.
TEST_F(BreakTest, EachKindTakesItsOwnDamageFromEachKindOfContact) {
  const char* kinds[] = {"DYN_BoxA", "DYN_BoxB", "DYN_BoxC", "DYN_BoxD", "GlassPane", "ArmouredPane"};
  const char* touchers[] = {"DYN_Rock", "DYN_Drone", "DYN_Bullet"};
  // Health left of 300, per kind (rows) and toucher (columns).
  const float expected[6][3] = {
      {280, 280, 296},  // impact damage from every contact
      {280, 280, 296},
      {280, 300, -1},   // only objects without an item; a bullet breaks it
      {280, 300, -1},
      {280, 240, 199},  // a drone 60, a bullet 101
      {300, 300, 300},  // never
  };
  float x = -150.0f;
  for (int k = 0; k < 6; ++k)
    for (int t = 0; t < 3; ++t) {
      SCOPED_TRACE(std::string(kinds[k]) + " touched by " + touchers[t]);
      ObjectRecord* target = Place(kinds[k], x, 50.0f, 0.0f);
      ObjectRecord* other = Place(touchers[t], x, 50.0f, 20.0f);
      x += 15.0f;
      ASSERT_NE(target->item, nullptr);
      ASSERT_EQ(target->item->m_ItemType, kDefinitions[k].itemType);
      Physics()->SetBodyLinearVelocity(other, 0.0f, -20.0f, 0.0f);
      target->item->m_SinceDamage = 1.0f;  // past the gap between two impacts
      const ContactNotice contact = Touch(other);
      target->item->OnContact(&contact);
      EXPECT_NEAR(Health(target), expected[k][t], 1e-3f);

      const int planks = Count("DYN_Plank"), shards = Count("DYN_GlassShard");
      target->item->Update();
      target->item->Update();
      const bool broken = expected[k][t] < 0.0f;
      EXPECT_EQ(Count("DYN_Plank") - planks + Count("DYN_GlassShard") - shards, broken ? 2 : 0);
      EXPECT_EQ(target->removeFlag, broken ? 1 : 0);
    }
}

// Health exactly 0 hides a breakable without breaking it; below 0 its destruction props come
// once; glass stays drawn while damaged; a NODAMAGE pane never breaks, whatever its health.
TEST_F(BreakTest, ZeroHidesBelowZeroBreaksOnceAndTheArmouredPaneNeverBreaks) {
  ObjectRecord* crate = Place("DYN_BoxA", 0, 50, 0);
  auto* item = dynamic_cast<cItemBreakable*>(crate->item);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->m_Intact, 1);
  EXPECT_EQ(item->m_SinceContact, 0.0f);
  EXPECT_TRUE(item->IsPresent());
  crate->view->m_Health = 0.0f;
  EXPECT_FALSE(item->IsPresent());
  item->Update();
  EXPECT_EQ(Count("DYN_Plank"), 0);
  EXPECT_EQ(item->m_Intact, 1);
  crate->view->m_Health = -0.5f;
  item->Update();
  item->Update();
  EXPECT_EQ(Count("DYN_Plank"), 2);
  EXPECT_EQ(item->m_Intact, 0);

  ObjectRecord* glass = Place("GlassPane", 20, 50, 0);
  glass->view->m_Health = 0.0f;
  EXPECT_TRUE(glass->item->IsPresent());
  ObjectRecord* pane = Place("ArmouredPane", 40, 50, 0);
  auto* armoured = dynamic_cast<cItemWindowGlass_nodamage*>(pane->item);
  ASSERT_NE(armoured, nullptr);
  EXPECT_EQ(armoured->m_Intact, 0);
  pane->view->m_Health = -500.0f;
  for (int i = 0; i < 3; ++i) armoured->Update();
  EXPECT_TRUE(armoured->IsPresent());
  EXPECT_EQ(Count("DYN_GlassShard"), 0);
  EXPECT_EQ(pane->removeFlag, 0);
  // Its contacts start its contact clock again; the others' clocks only grow.
  armoured->m_SinceContact = 3.0f;
  const ContactNotice none = Touch(nullptr);
  armoured->OnContact(&none);
  EXPECT_EQ(armoured->m_SinceContact, 0.0f);
}

// ---- Bullet ----

TEST_F(BreakTest, TheBulletsRules) {
  ObjectRecord* turret = Place("DYN_Turret", 0, 50, 0);
  auto fire = [&](float x) {
    ObjectRecord* b = Place("DYN_Bullet", x, 50, 30);
    b->m_ParentObject = turret;
    Physics()->SetBodyLinearVelocity(b, 0.0f, 0.0f, 20.0f);
    EXPECT_NE(dynamic_cast<cItemBullet*>(b->item), nullptr);
    return b;
  };
  const std::string line = "cItemBullet was hit with";
  size_t logSeen = Log().size();
  auto newLines = [&] {
    const std::string log = Log();
    const int n = Occurrences(log.substr(logSeen), line);
    logSeen = log.size();
    return n;
  };

  // Its own object and the turret that fired it: nothing.
  ObjectRecord* bullet = fire(-40);
  for (ObjectRecord* o : {bullet, turret}) {
    const ContactNotice c = Touch(o);
    bullet->item->OnContact(&c);
  }
  EXPECT_EQ(Health(bullet), 1.0f);
  EXPECT_EQ(Health(turret), 200.0f);
  EXPECT_EQ(newLines(), 0);

  // Another turret: destroyed. The bullet breaks; one log line with mass, speed and damage.
  ObjectRecord* other = Place("DYN_Turret", 30, 50, 0);
  {
    Physics()->SetBodyLinearVelocity(other, 0.0f, 5.0f, 0.0f);
    const ContactNotice c = Touch(other);
    bullet->item->OnContact(&c);
  }
  EXPECT_EQ(Health(other), -1.0f);
  EXPECT_NEAR(Health(bullet), -1.0f - 40.0f / 50.0f * 5.0f, 1e-4f);
  EXPECT_FALSE(bullet->item->IsPresent());
  EXPECT_EQ(newLines(), 1);
  EXPECT_NE(Log().find("cItemBullet was hit with 40.000 Mass  and 5.000 LinearVelocity   damage 4.000"),
            std::string::npos);

  // Without destruction props: the update after the break removes it.
  auto* item = dynamic_cast<cItemBullet*>(bullet->item);
  item->Update();
  EXPECT_EQ(item->m_Intact, 0);
  EXPECT_EQ(bullet->removeFlag, 0);
  item->Update();
  EXPECT_EQ(bullet->removeFlag, 1);
  UpdateGameObjects();
  EXPECT_EQ(bullet->type, -1);

  // A wall (no other object): it breaks, with no log line.
  ObjectRecord* walled = fire(-20);
  const ContactNotice wall = Touch(nullptr);
  walled->item->OnContact(&wall);
  walled->item->OnContact(nullptr);
  EXPECT_EQ(Health(walled), -1.0f);
  EXPECT_EQ(newLines(), 0);

  // The player at 710: 210 left; a second bullet kills.
  g_Viewer.m_Health = 710.0f;
  g_Viewer.m_Dead = 0;
  for (float expectedHealth : {210.0f, -290.0f}) {
    ObjectRecord* b = fire(expectedHealth > 0 ? 60.0f : 70.0f);
    const ContactNotice c = Touch(&g_ViewerObjectRecord);
    b->item->OnContact(&c);
    EXPECT_EQ(g_Viewer.m_Health, expectedHealth);
    EXPECT_EQ(g_Viewer.m_Dead, expectedHealth < 0 ? 1 : 0);
    EXPECT_LT(Health(b), 0.0f);
  }
  EXPECT_EQ(newLines(), 2);

  // Glass: 101 by its own rule, 301 more by the bullet's; a BULLETDAMGE_BREAKABLE crate 101
  // by the bullet's rule after its own set it to -1.
  ObjectRecord* glass = Place("GlassPane", 90, 50, 0);
  ObjectRecord* crate = Place("DYN_BoxD", 110, 50, 0);
  for (ObjectRecord* target : {glass, crate}) {
    ObjectRecord* b = fire(target == glass ? 90.0f : 110.0f);
    const ContactNotice toTarget = Touch(b), toBullet = Touch(target);
    target->item->OnContact(&toTarget);
    b->item->OnContact(&toBullet);
  }
  EXPECT_EQ(Health(glass), 300.0f - 101.0f - 301.0f);
  EXPECT_EQ(Health(crate), -1.0f - 101.0f);

  // The carried crate: out of the glove, launched at 10..30 in a random direction.
  ObjectRecord* carried = Place("DYN_Rock", 130, 50, 0);
  g_Viewer.m_HeldObject = carried;
  carried->m_ImpactSoundPlayed = 1;  // no impact sound draws a random number first
  ObjectRecord* b = fire(130);  // placing draws random numbers: seeded after it
  RandomSeed(4711);
  float d[3];
  for (float& c : d) c = RandomRange(-1.0f, 1.0f);
  const float strength = RandomRange(10.0f, 30.0f);
  const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  RandomSeed(4711);
  const ContactNotice c = Touch(carried);
  b->item->OnContact(&c);
  EXPECT_EQ(g_Viewer.m_HeldObject, nullptr);
  float v[3];
  Physics()->GetBodyLinearVelocity(v, carried);
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(v[a], d[a] / length * strength, 1e-3f) << a;
  const float speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  EXPECT_GE(speed, 10.0f);
  EXPECT_LE(speed, 30.0f);
}

// ---- Savegame records ----

class BreakSaveTest : public BreakTest {
protected:
  std::string Write(cItem_class* item) {
    return vmtest::WriteItemRecord(*item, m_Home / "item.vmg");
  }
  int Read(cItem_class* item, const std::string& bytes) {
    return vmtest::ReadItemRecord(*item, bytes, m_Home / "item.vmg");
  }
};

struct Fields {
  float since;
  int intact;
  float reservedA, reservedB;
  bool operator==(const Fields&) const = default;
};
Fields FieldsOf(cItem_class* item) {
  if (auto* i = dynamic_cast<cItemBreakable*>(item)) return {i->m_SinceContact, i->m_Intact, 0, 0};
  if (auto* i = dynamic_cast<cItemWindowGlass*>(item)) return {i->m_SinceContact, i->m_Intact, 0, 0};
  if (auto* i = dynamic_cast<cItemWindowGlass_nodamage*>(item)) return {i->m_SinceContact, i->m_Intact, 0, 0};
  auto* i = dynamic_cast<cItemBullet*>(item);
  return {i->m_SinceContact, i->m_Intact, i->m_ReservedA, i->m_ReservedB};
}
void SetFields(cItem_class* item, const Fields& f) {
  auto set = [&](auto* i) {
    i->m_SinceContact = f.since;
    i->m_Intact = (uint8_t)f.intact;
  };
  if (auto* i = dynamic_cast<cItemBreakable*>(item)) return set(i);
  if (auto* i = dynamic_cast<cItemWindowGlass*>(item)) return set(i);
  if (auto* i = dynamic_cast<cItemWindowGlass_nodamage*>(item)) return set(i);
  auto* i = dynamic_cast<cItemBullet*>(item);
  set(i);
  i->m_ReservedA = f.reservedA;
  i->m_ReservedB = f.reservedB;
}

// The four records: their own fields, then the base record. They come back whole; every cut
// record and a field that is not a number are refused (logged) and leave the item as it was.
TEST_F(BreakSaveTest, RecordsRoundTripAndCutOrCorruptOnesAreRefused) {
  const char* kinds[] = {"DYN_BoxC", "GlassPane", "ArmouredPane", "DYN_Bullet"};
  float x = 0.0f;
  for (const char* kind : kinds) {
    SCOPED_TRACE(kind);
    const bool bullet = std::strcmp(kind, "DYN_Bullet") == 0;
    cItem_class* item = Place(kind, x, 50, 0)->item;
    ObjectRecord* spare = Place(kind, x + 10, 50, 0);
    x += 20.0f;
    item->SetName("Saved01");
    const Fields saved{2.5f, 0, bullet ? 11.0f : 0.0f, bullet ? 99.0f : 0.0f};
    SetFields(item, saved);
    const std::string bytes = Write(item);
    float first;
    std::memcpy(&first, bytes.data(), 4);
    EXPECT_EQ(first, 2.5f);
    EXPECT_EQ(bytes[4], 0);

    cItem_class* back = spare->item;
    const Fields fresh = FieldsOf(back);
    ASSERT_EQ(Read(back, bytes), 1);
    EXPECT_EQ(FieldsOf(back), saved);
    EXPECT_EQ(back->m_Name, "Saved01");

    for (size_t n = 0; n < bytes.size(); ++n) {
      SetFields(back, fresh);
      EXPECT_EQ(Read(back, bytes.substr(0, n)), 0) << n;
      EXPECT_EQ(FieldsOf(back), fresh) << n;
    }
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<size_t> floats = {0};
    if (bullet) floats.insert(floats.end(), {5, 9});
    for (size_t at : floats) {
      std::string bad = bytes;
      std::memcpy(&bad[at], at == 5 ? &inf : &nan, 4);
      SetFields(back, fresh);
      EXPECT_EQ(Read(back, bad), 0) << at;
      EXPECT_EQ(FieldsOf(back), fresh) << at;
    }
  }
  const std::string log = Log();
  for (const char* kind : {"breakable", "window glass", "bullet"})
    EXPECT_NE(log.find(std::string("Savegame: ") + kind), std::string::npos) << kind;
}

// Saved between the drop of its health below 0 and the next update, a breakable is still
// intact in its record: the update after the load spawns its destruction props.
TEST_F(BreakSaveTest, ASaveBetweenTheDropAndTheUpdateSpawnsThePropsAfterTheLoad) {
  ObjectRecord* crate = Place("DYN_BoxA", 0, 50, 0);
  crate->view->m_Health = -20.0f;
  const std::string bytes = Write(crate->item);
  auto* item = dynamic_cast<cItemBreakable*>(crate->item);
  item->m_Intact = 0;  // as after a break
  ASSERT_EQ(Read(item, bytes), 1);
  EXPECT_EQ(item->m_Intact, 1);
  item->Update();
  EXPECT_EQ(Count("DYN_Plank"), 2);
}

// ---- On Bullet ----

class BreakWorldTest : public BreakTest {
protected:
  // A bullet launched at 60 toward a point: frames until it is gone (at most 2 s).
  ObjectRecord* Shoot(float x, float y, float z, float toX, float toZ, ObjectRecord* parent = nullptr) {
    ObjectRecord* b = Place("DYN_Bullet", x, y, z);
    b->m_ParentObject = parent;
    const float dx = toX - x, dz = toZ - z, l = std::sqrt(dx * dx + dz * dz);
    const float dir[3] = {-dx / l, 0.0f, -dz / l};  // physics axes
    Physics()->LaunchBody(b, dir, 60.0f);
    const int unique = b->uniqueId;
    for (int f = 0; f < 100 && b->type != -1 && b->uniqueId == unique; ++f) Frame();
    EXPECT_TRUE(b->type == -1 || b->uniqueId != unique) << "the bullet is gone";
    return b;
  }
};

// Three bullets shatter a glass pane (101 each by its own rule: its "i" mesh hands the pane no
// bullet object to hurt) into its two shards; a bullet stops at the armoured pane beside it,
// which stays whole.
TEST_F(BreakWorldTest, BulletsShatterAGlassPaneAndStopAtTheArmouredPane) {
  ObjectRecord* glass = Place("GlassPane", 0, 3, -20);
  ObjectRecord* armoured = Place("ArmouredPane", 20, 3, -20);
  ASSERT_GT(glass->m_NumOwnBodies, 0);
  Frame(5);
  const int glassId = glass->uniqueId;
  for (int shot = 0; shot < 3; ++shot) {
    SCOPED_TRACE(shot);
    EXPECT_EQ(Count("DYN_GlassShard"), 0);
    Shoot(0, 3, 0, 0, -20);
    if (shot < 2) EXPECT_NEAR(Health(glass), 300.0f - 101.0f * (float)(shot + 1), 1e-3f);
  }
  Frame(2);
  EXPECT_EQ(Count("DYN_GlassShardA"), 1);
  EXPECT_EQ(Count("DYN_GlassShardB"), 1);
  EXPECT_TRUE(glass->type == -1 || glass->uniqueId != glassId) << "the pane is gone";

  Shoot(20, 3, 0, 20, -20);
  Frame(5);
  EXPECT_EQ(armoured->view->m_Health, 300.0f);
  EXPECT_STREQ(armoured->name, "ArmouredPane");
  EXPECT_TRUE(armoured->item->IsPresent());
  EXPECT_EQ(Count("DYN_GlassShard"), 2);
  EXPECT_EQ(Count("DYN_Bullet"), 0);
}

// A bullet breaks a BREAKABLE_NOLASERDAMAGE_BUT_BULLETDAMAGE crate into its planks; a heavy
// crate thrown at 40 breaks a BREAKABLE one of health 60.
TEST_F(BreakWorldTest, ABulletBreaksATargetCrateAndAThrownCrateBreaksABreakableOne) {
  ObjectRecord* target = Place("DYN_BoxC", 0, 1.5f, -20);
  ObjectRecord* breakable = Place("DYN_BoxA", 30, 1.5f, -20);
  breakable->view->m_Health = 60.0f;
  Frame(25);  // they settle; the impact gap has passed
  ASSERT_NEAR(target->view->m_Position[1], 1.5f, 0.2f);
  const int targetId = target->uniqueId, breakableId = breakable->uniqueId;

  Shoot(0, 1.5f, 0, 0, -20);
  Frame(2);
  EXPECT_TRUE(target->type == -1 || target->uniqueId != targetId) << "the crate is gone";
  EXPECT_EQ(Count("DYN_PlankA"), 1);
  EXPECT_EQ(Count("DYN_PlankB"), 1);

  ObjectRecord* thrown = Place("DYN_Thrown", 30, 1.6f, -8);
  const float dir[3] = {0.0f, 0.0f, 1.0f};  // physics +z: game -z, at the crate
  Physics()->LaunchBody(thrown, dir, 40.0f);
  for (int f = 0; f < 50 && breakable->uniqueId == breakableId && breakable->type != -1; ++f) Frame();
  Frame(2);
  EXPECT_TRUE(breakable->type == -1 || breakable->uniqueId != breakableId) << "the breakable is gone";
  EXPECT_EQ(Count("DYN_PlankA"), 2);
  EXPECT_EQ(Count("DYN_PlankB"), 2);
  EXPECT_NE(Log().find("Item was hit with 100.000 Mass"), std::string::npos);
}

}  // namespace
