// The golden savegame: a small level made by the test (a room, a crate at rest, a button that
// a door is linked to, a trigger, a spawn, a cover and water) with the clock standing still.
// The bytes it must give are written out below field by field; reading them restores it.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "fx/fx.h"
#include "gamestate_fixture.h"
#include "platform/system/system.h"
#include "shell/gameclock.h"
#include "shell/startup.h"
#include "support/testsupport.h"

namespace {

// The expected file, little-endian, built one field at a time.
struct Bytes {
  std::string b;
  Bytes& Word(int32_t v) {
    for (int i = 0; i < 4; ++i) b += (char)((uint32_t)v >> (8 * i));
    return *this;
  }
  Bytes& Float(float f) {
    int32_t v;
    std::memcpy(&v, &f, 4);
    return Word(v);
  }
  Bytes& Floats(std::initializer_list<float> values) {
    for (float f : values) Float(f);
    return *this;
  }
  Bytes& Byte(uint8_t v) {
    b += (char)v;
    return *this;
  }
  Bytes& Text(const char* s) {
    Word((int32_t)std::strlen(s) + 1);
    b.append(s, std::strlen(s) + 1);
    return *this;
  }
  Bytes& Raw(const std::string& bytes) {
    b += bytes;
    return *this;
  }
};

// An actor's record without the player's part.
struct Actor {
  float position[3];
  float bodyAngles[3];
  float viewAngles[3];
  uint8_t lookMode;
  float health;
  float speedFactor;
  int32_t feetOnGround, waterState;
  float jumpRequest;
  int32_t jumped;
  int32_t heldHandle;
  float heldRotation[2];
};
void Describe(Bytes& out, const Actor& a) {
  for (float v : a.position) out.Float(v);
  for (float v : a.bodyAngles) out.Float(v);
  for (float v : a.viewAngles) out.Float(v);
  out.Byte(a.lookMode).Float(a.health).Float(a.speedFactor).Word(a.feetOnGround).Word(a.waterState);
  out.Float(a.jumpRequest).Word(a.jumped).Word(a.heldHandle);
  out.Float(a.heldRotation[1]).Float(a.heldRotation[0]);  // the second one first
}
// A placed prop's actor: its place, no angles, the health of its definition.
Actor PropActor(float x, float y, float z, float health) {
  return Actor{{x, y, z}, {0, 0, 0}, {0, 0, 0}, 0, health, 0, 0, 0, 0, 0, 0, {0, 0}};
}

// An item's base record with the values of an item just made for a prop and named.
void BaseItem(Bytes& out, int32_t id, const char* name, const std::vector<int32_t>& links) {
  out.Word(id).Text("").Text(name).Text("").Text("");  // text, name, custom message, sound sample
  out.Float(0);                                           // time alive
  out.Byte(0);                                            // active
  out.Word(0).Word(0);                                    // countdown, its reload
  out.Byte(0);                                            // on/off
  out.Floats({0, 0, 0});                                  // since damage, mass and velocity thresholds
  out.Byte(0).Byte(0);                                    // impact flag, no collision damage
  for (int v = 0; v < 5; ++v) out.Floats({0, 0, 0});      // extents max, min, move on active, offset, start
  out.Byte(1);                                            // capture the start
  out.Float(0);                                           // snap-back speed
  out.Floats({-1, -1, 0, 0});                             // toggle on and off times, their elapsed times
  out.Byte(1);                                            // toggle state
  out.Float(0);                                           // damage on contact
  out.Word(0);                                            // allowed inactive buttons
  out.Float(0);                                           // sound range
  out.Word((int32_t)links.size());
  for (int32_t id : links) out.Word(id);
}

// The object state around an actor: handle, script id, ten particle slots (the first may hold
// a system's number), the body at rest when it has one.
void ObjectState(Bytes& out, const Actor& actor, int32_t handle, bool body, int32_t firstPsys = 0) {
  Describe(out, actor);
  out.Word(handle).Word(0);
  out.Word(firstPsys);
  for (int k = 1; k < 10; ++k) out.Word(0);
  if (body) out.Floats({0, 0, 0, 1}).Floats({0, 0, 0}).Floats({0, 0, 0});
}
void EntryHead(Bytes& out, const char* name, float x, float y, float z) {
  out.Text(name).Floats({x, y, z}).Floats({0, 0, 0});
}

uint64_t s_FrozenTick = 0;

class GoldenSaveTest : public gamestate::GameStateTest {
protected:
  void BeforeWorld() override { AddRoom(0, {physicstest::FloorSurface(0, 0, 0, 50.0f, "floor")}); }
  void SetUp() override {
    // The clock stands still: the script tables' times are written as ages of that clock, so
    // the expected bytes and the save must see the same instant however slow the build runs.
    s_FrozenTick = SysTickMs();
    SysSetTickSource([] { return s_FrozenTick; });
    gamestate::GameStateTest::SetUp();
  }
  void TearDown() override {
    SysSetTickSource(nullptr);
    DeleteAllParticleSystems(&g_ParticleSystems);
    ClearParticleSystemCaches();
    if (!m_OldWork.empty()) WorkDir = m_OldWork;
    gamestate::GameStateTest::TearDown();
  }

  // The level as its load leaves it: the markers' records with their items first, then the
  // props; the water.
  void MakeLevel() {
    g_LastSpawnUpdate = GameTimeMs() - 250;
    AddTrigger("TriggerDoor", 0, 0, 6, 4, 0, 0, 0);
    AddSpawn("SpawnGuard", 30, 0, 30, 0, 90, 0);
    AddCover("CoverCrate", 4, 0, 0);
    g_PropTypes[1].Health = 100;
    g_PropTypes[3].Health = 10;
    g_PropTypes[4].Health = 300;
    crate = Place("DYN_Crate", 0, 1.5f, 0);
    button = Place("Button", 5, 1, 8);
    door = Place("Door", 0, 0, 12);
    ASSERT_TRUE(crate && button && door && button->item && door->item);
    button->item->SetName("Button01");
    // A steam system over the crate, attached to it.
    m_OldWork = WorkDir;
    WorkDir = m_Work.path();
    ClearParticleSystemCaches();  // this file, not a description earlier tests cached
    ParticleSystemDescriptor steam;
    steam.m_Duration = 2.0f;
    steam.m_RepeatMin = 3.0f;
    steam.m_RepeatMax = 5.0f;
    vmtest::WriteFile(m_Work / "data/effects/steam.psys", "");
    ASSERT_TRUE(SaveParticleSystemFile(steam, m_Work / "data/effects/steam.psys"));
    ParticleSystemInstance* s = g_ParticleSystems.SpawnParticleSystem("steam.psys", 0, -2.5f, 0);
    ASSERT_NE(s, nullptr);
    s->m_RepeatWait = 4.0f;
    s->m_Age = 1.25f;
    crate->AttachedPsys[0] = s;
    door->item->SetName("Door01");
    door->item->AddLinkedItem(button->item);
    PhysicsThreadClass* physics = Physics();
    physics->m_HasWater = true;
    physics->m_WaterHeight = -1.0f;
    physics->m_WaterTarget = 3.0f;
    physics->m_WaterRate = 0.5f;
  }
  // The player with every field of its record set.
  void PlacePlayer() {
    const float at[3] = {20.0f, 5.0f, 20.0f};
    g_Viewer.SetPosition(at[0], at[1], at[2], 0);
    Physics()->m_ViewerCapsule->SetPosition(&g_Viewer, at);
    const float body[3] = {0, 45, 0}, view[3] = {-10, 45, 0};
    std::memcpy(g_Viewer.m_BodyAngles, body, sizeof body);
    std::memcpy(g_Viewer.m_ViewAngles, view, sizeof view);
    g_Viewer.m_LookMode = 1;
    g_Viewer.m_Health = 650;
    g_Viewer.m_SpeedFactor = 0.5f;
    g_Viewer.m_FeetOnGround = 1;
    g_Viewer.m_WaterState = 0;
    g_Viewer.m_JumpRequest = 0;
    g_Viewer.m_Jumped = 0;
    g_Viewer.m_HeldObject = crate;
    g_Viewer.m_CarryMode = 1;
    g_Viewer.m_HeldRotation[0] = 90;
    g_Viewer.m_HeldRotation[1] = 20;
    g_Viewer.m_CrouchKey = 0;
    g_Viewer.m_CrouchAmount = 0.25f;
    cItemViewerCapsule* capsule = Physics()->m_ViewerCapsule;
    capsule->m_Breath = 0.75f;
    capsule->m_MoveCooldownMs = 0;
    capsule->m_PeakHeight = 5.0f;
    capsule->m_HasLanded = 1;
    capsule->m_LastFallHeight = 5.0f;
    capsule->m_PeakFallSpeed = 0;
    capsule->m_FallSpeed = 0;
    capsule->m_UnderwaterTime = 0.5f;
    cItemSleeve* sleeve = capsule->m_Sleeve;
    ASSERT_NE(sleeve, nullptr);
    sleeve->m_GoCharge = 0.5f;
    sleeve->m_GoFree = 1;
    sleeve->m_GoDrain = 0;
    sleeve->m_PushCharge = 0.25f;
    sleeve->m_PullCharge = 1.0f;
    sleeve->m_PushFree = 1;
    sleeve->m_PullFree = 0;
    sleeve->m_Releasing = 0;
    sleeve->m_ReleaseStarted = 0;
    sleeve->m_PullDrain = 0;
    sleeve->m_PushDrain = 0;
    sleeve->m_GoEnabled = 1;
  }

  std::string Expected() {
    Bytes out;
    out.Word(0);  // Normal difficulty
    out.Word(251);  // the spawn checks' time: 250 ms ago, as its age + 1
    Describe(out, Actor{{20, 5, 20}, {0, 45, 0}, {-10, 45, 0}, 1, 650, 0.5f, 1, 0, 0, 0, 1, {90, 20}});
    out.Word(0).Float(0.25f);                           // crouch key and amount
    out.Floats({0.75f}).Word(0).Float(5).Word(1);       // breath, move cooldown, peak height, landed
    out.Floats({5, 0, 0, 5, 0.5f});                     // last fall height, peak and fall speed, again, underwater
    out.Float(0.5f).Byte(1).Float(0).Float(0.25f).Float(1.0f);  // GO charge, free, drain; push, pull charge
    out.Byte(1).Byte(0).Byte(0).Byte(0).Float(0).Float(0).Byte(1);  // free, releasing, drains, GO granted
    // The script tables, as their own section writes them, with the items numbered as the
    // transfer numbers them (list position + 1): the records of the owned items hold their ids.
    int id = 0;
    for (cItem_class* item : GetItemManager()->m_Items)
      if (item) item->m_Id = ++id;
    out.Raw(gamestate::Written([] { TransferScriptState(); }));
    out.Text("");                     // no music
    out.Floats({-1.0f, 3.0f, 0.5f});  // water: height, target, rate
    out.Word(3);
    // Items are numbered in list order: the trigger 1, the spawn 2, the button 3, the door 4.
    EntryHead(out, "DYN_Crate", 0, 1.5f, 0);
    ObjectState(out, PropActor(0, 1.5f, 0, 100), 1, true, 1);
    EntryHead(out, "Button", 5, 1, 8);
    ObjectState(out, PropActor(5, 1, 8, 10), 2, false);
    out.Word(0).Word(0).Word(0).Word(0);  // activation, deactivation, toggle lists, anti-gravity item
    out.Floats({0, 0, 0}).Byte(0).Byte(0).Float(0).Byte(0);  // field force, keep active, latched, since contact, NoUse
    BaseItem(out, 3, "Button01", {});
    EntryHead(out, "Door", 0, 0, 12);
    ObjectState(out, PropActor(0, 0, 12, 300), 3, false);
    out.Float(0).Float(0).Byte(1).Byte(0);  // lift, base height, closing, opening
    out.Float(0).Float(2.0f).Float(0).Float(0);  // applied lift, close delay, ramp time, since contact
    out.Byte(0).Byte(1).Byte(1);            // intact, open and close started
    BaseItem(out, 4, "Door01", {3});
    out.Word(1);  // one particle system
    out.Text("steam.psys");
    out.Word(1);                          // its number
    out.Floats({0, -2.5f, 0});            // position
    out.Floats({3, 5});                   // repeat values
    out.Byte(0).Byte(0);                  // looping sound, suspended
    out.Word(5);                          // removal countdown
    out.Floats({1.25f, 0, 0});            // age, revive time, health
    out.Floats({2.0f, 4.0f});             // emission timer, repeat wait
    out.Byte(0).Byte(0);                  // damage done, triggered
    return out.b;
  }

  vmtest::TempDir m_Work;
  std::string m_OldWork;
  ObjectRecord* crate = nullptr;
  ObjectRecord* button = nullptr;
  ObjectRecord* door = nullptr;
};

// Where two byte strings first differ, for the failure message.
std::string FirstDifference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at " +
         std::to_string(i);
}

TEST_F(GoldenSaveTest, TheLevelWritesTheDescribedBytesAndReadsBack) {
  MakeLevel();
  PlacePlayer();
  const std::string expected = Expected();
  const std::string written = Save();
  ASSERT_EQ(written, expected) << FirstDifference(written, expected);

  // The reload: the markers again, no props; everything else out of place.
  g_Viewer.m_HeldObject = nullptr;
  g_ObjManager.RemoveObject(-1, 0);
  GetItemManager()->DeleteAllItems();
  ClearScriptTables();
  AddTrigger("TriggerDoor", 0, 0, 6, 4, 0, 0, 0);
  AddSpawn("SpawnGuard", 30, 0, 30, 0, 90, 0);
  AddCover("CoverCrate", 4, 0, 0);
  g_Hardcore = 1;
  g_Viewer.SetPosition(-5, 0, -5, 0);
  g_Viewer.m_Health = 1;
  Physics()->m_HasWater = false;
  Physics()->m_WaterHeight = -500.0f;
  Physics()->m_ViewerCapsule->m_Sleeve->m_GoEnabled = 0;

  ASSERT_TRUE(Load(expected));
  EXPECT_EQ(g_Hardcore, 0);
  EXPECT_FLOAT_EQ(g_Viewer.m_Position[0], 20.0f);
  EXPECT_FLOAT_EQ(g_Viewer.m_Health, 650.0f);
  EXPECT_FLOAT_EQ(g_Viewer.m_ViewAngles[0], -10.0f);
  EXPECT_EQ(Physics()->m_ViewerCapsule->m_Sleeve->m_GoEnabled, 1);
  EXPECT_TRUE(Physics()->m_HasWater);
  EXPECT_FLOAT_EQ(Physics()->m_WaterHeight, -1.0f);
  EXPECT_FLOAT_EQ(Physics()->m_WaterTarget, 3.0f);
  ObjectRecord *newCrate = nullptr, *newButton = nullptr, *newDoor = nullptr;
  for (int i = g_ObjManager.First(); i != -1; i = g_ObjManager.Next()) {
    ObjectRecord* o = g_ObjManager.GetCurrent();
    if (!std::strcmp(o->name, "DYN_Crate")) newCrate = o;
    if (!std::strcmp(o->name, "Button")) newButton = o;
    if (!std::strcmp(o->name, "Door")) newDoor = o;
  }
  ASSERT_TRUE(newCrate && newButton && newDoor && newButton->item && newDoor->item);
  EXPECT_EQ(g_Viewer.m_HeldObject, newCrate);
  EXPECT_EQ(newCrate->HasBody, 1);
  EXPECT_FLOAT_EQ(newCrate->view->m_Position[1], 1.5f);
  EXPECT_FLOAT_EQ(newDoor->view->m_Health, 300.0f);
  EXPECT_EQ(newDoor->item->m_Name, "Door01");
  ASSERT_EQ(newDoor->item->m_LinkedItems.size(), 1u);
  EXPECT_EQ(newDoor->item->m_LinkedItems[0], newButton->item);
  ASSERT_EQ(g_ParticleSystems.m_Live.size(), 1u);
  ParticleSystemInstance* steam = g_ParticleSystems.m_Live[0];
  EXPECT_EQ(steam->m_Name, "steam.psys");
  EXPECT_FLOAT_EQ(steam->m_Position[1], -2.5f);
  EXPECT_FLOAT_EQ(steam->m_RepeatWait, 4.0f);
  EXPECT_EQ(newCrate->AttachedPsys[0], steam);
  // Written again, the restored game has the same shape.
  EXPECT_EQ(Save().size(), expected.size());
}

}  // namespace
