// The blast orb over a real physics world: the ground probe, the push and its ramp, the route
// requests over AI path fields, the floating chase in an anti-gravity field, the alarm (touch,
// blinking between the two looks, countdown, break-up, going off), the per-frame switch of the
// item manager, and the savegame record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "items/itemclasses.h"
#include "items/items.h"
#include "physics/physics.h"
#include "physics/physics_testkit.h"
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

namespace {

constexpr float kFrame = 0.02f;
constexpr int kFrameMs = 20;
// The orb's two looks: definitions 1 and 2 (the name search starts at 1 and stops at the first
// empty name), shown by models in slots 131 and 132.
constexpr int kCalm = 1, kAlarm = 2, kPlain = 3;
constexpr int kCalmSlot = 131, kAlarmSlot = 132;

class OrbTest : public physicstest::PhysicsWorldTest {
protected:
  void SetUp() override {
    physicstest::PhysicsWorldTest::SetUp();
    g_Paused = 0;
    m_OldUserDir = UserDir;
    UserDir = m_Home.path();
    LogCloseFile();
    GetItemManager()->DeleteAllItems();
    for (int i = 0; i < 4; ++i) m_OldLooks[i] = g_PropTypes[1 + i];
    m_OldPath = g_PathObject;
    std::memset(static_cast<void*>(&g_PathObject), 0, sizeof g_PathObject);
    Look(kCalm, "OrbCalm", "OrbAlarm");
    Look(kAlarm, "OrbAlarm", "OrbCalm");
    Look(kPlain, "OrbPlain", "");
    g_PropTypes[4] = PropType{};
    m_CalmModel.Build(kCalmSlot, 1, {{"OrbCalm.lwo", {"shell"}}});
    std::snprintf(g_PropModels[kCalmSlot].name, sizeof g_PropModels[kCalmSlot].name, "OrbCalm");
    m_AlarmModel.Build(kAlarmSlot, 1, {{"OrbAlarm.lwo", {"shell"}}});
    std::snprintf(g_PropModels[kAlarmSlot].name, sizeof g_PropModels[kAlarmSlot].name, "OrbAlarm");

    vmtest::WriteFile(m_Home / "alarm.wav", vmtest::ShortWav());
    SndHoldDevice(true);
    m_Sound = std::make_unique<cSoundManager>();
    ASSERT_GE(m_Sound->LoadWav((m_Home / "alarm.wav").c_str(), "Item_blastorbAlarm"), 0);
    m_OldSound = g_SoundManager;
    g_SoundManager = m_Sound.get();
  }
  // The world: a flat floor at height 0 over x and z -200..200, and the slopes made before.
  void Start() {
    std::vector<MeshSurface*> surfaces = {physicstest::FloorSurface(0, 0, 0, 200)};
    surfaces.insert(surfaces.end(), m_Slopes.begin(), m_Slopes.end());
    AddRoom(0, surfaces);
    StartWorld();
  }
  void TearDown() override {
    GetItemManager()->DeleteAllItems();
    for (cItem_class* item : m_Items) delete item;
    m_Items.clear();
    g_SoundManager = m_OldSound;
    m_Sound.reset();
    SndHoldDevice(false);
    if (g_PathObject.faces) g_Pathfinder.FreeAdjacency();
    g_PathObject = m_OldPath;
    m_CalmModel.Clear();
    m_AlarmModel.Clear();
    physicstest::PhysicsWorldTest::TearDown();
    for (int i = 0; i < 4; ++i) g_PropTypes[1 + i] = m_OldLooks[i];
    LogCloseFile();
    UserDir = m_OldUserDir;
  }
  static void Look(int index, const char* name, const char* other) {
    PropType& t = g_PropTypes[index];
    t = PropType{};
    std::snprintf(t.Name, sizeof t.Name, "%s", name);
    std::snprintf(t.ShowPropOnDeActivate, sizeof t.ShowPropOnDeActivate, "%s", other);
    t.Shape = 4;  // sphere
    t.Mass = 40;
    t.Friction = 0.5f;
    t.ItemType = kItemTypeBlastorb;
  }
  // An orb with a sphere body at a game point, attached as the factory attaches it (not
  // registered with the manager unless told), hunting the player.
  cItemBlastorb* Orb(float x, float y, float z, int look = kCalm, bool managed = false) {
    ObjectRecord* o = Prop(0, x, y, z);
    o->propIndex = look;
    o->type = look == kAlarm ? kAlarmSlot : kCalmSlot;
    Physics()->CreatePropBody(o, -1, 0);
    auto* orb = new cItemBlastorb();
    orb->AttachObject(o);
    orb->m_ItemType = kItemTypeBlastorb;
    o->item = orb;
    if (managed)
      GetItemManager()->AddItem(orb);
    else
      m_Items.push_back(orb);
    return orb;
  }
  static void Player(float x, float y, float z) {
    g_Viewer.m_Position[0] = x, g_Viewer.m_Position[1] = y, g_Viewer.m_Position[2] = z;
  }
  // One update of the orb after a frame of game time.
  static void Frame(cItem_class* item) {
    physicstest::g_Now += kFrameMs;
    item->Update();
  }
  // The velocity the update added to the orb's body, in game axes (the body is not stepped).
  std::vector<float> PushOf(cItemBlastorb* orb) {
    float before[3], after[3];
    Physics()->GetBodyLinearVelocity(before, orb->m_Object);
    Frame(orb);
    Physics()->GetBodyLinearVelocity(after, orb->m_Object);
    return {-(after[0] - before[0]), after[1] - before[1], -(after[2] - before[2])};
  }
  static float Length(const std::vector<float>& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
  // A slope under game point (x, 0, z): a square of half size 6 tilted about z so that its
  // normal's y is ny.
  void Slope(float x, float z, float ny) {
    const float rise = std::sqrt(1.0f - ny * ny) / ny;  // height per unit of x
    MeshSurface* s = physicstest::FloorSurface(-x, 0, -z, 6);
    for (int v = 0; v < s->vertexCount; ++v)
      s->vertices[v].position[1] = -(s->vertices[v].position[0] + x) * rise;
    m_Slopes.push_back(s);
  }
  std::vector<std::string> AlarmSounds() {
    std::vector<std::string> names;
    for (const SoundInstance& in : m_Sound->instances)
      if (in.sample >= 0 && !in.stopRequest) names.push_back(m_Sound->samples[in.sample].name);
    return names;
  }
  std::string Log() { return vmtest::ReadFile(LogFilePath()); }

  physicstest::PlayerRecords m_Player;
  vmtest::TempDir m_Home;
  std::string m_OldUserDir;
  PropType m_OldLooks[4]{};
  ObjectType m_OldPath{};
  physicstest::HandModel m_CalmModel, m_AlarmModel;
  std::unique_ptr<cSoundManager> m_Sound;
  cSoundManager* m_OldSound = nullptr;
  std::vector<cItem_class*> m_Items;
  std::vector<MeshSurface*> m_Slopes;  // handed to the room before the world starts
};

// The ground probe and the push of one update at full ramp: rolling (level, unit direction)
// only on ground whose normal's y exceeds 0.6 and within the orb's size; floating (towards the
// player, not normalised) only in an anti-gravity field within 18; nothing while off or
// without a target.
TEST_F(OrbTest, ThePushOfOneUpdateFollowsTheGroundTheFieldAndTheSwitch) {
  Slope(1000, 0, 0.61f);
  Slope(1100, 0, 0.6f);
  Slope(1200, 0, 0.59f);
  Start();
  struct Case {
    const char* what;
    float at[3];
    float player[3];  // relative to the orb
    bool floating, on, target;
    float push[3];    // expected, per unit of 65 x frame time
    bool rolls;       // grounded and chasing: kept alive
  } cases[] = {
      {"flat floor, 1 below", {0, 1, 0}, {30, 7, 40}, false, true, true, {0.6f, 0, 0.8f}, true},
      {"normal y 0.61", {1000, 1, 0}, {0, 0, -30}, false, true, true, {0, 0, -1}, true},
      {"normal y 0.6 is too steep", {1100, 1, 0}, {0, 0, -30}, false, true, true, {0, 0, 0}, false},
      {"normal y 0.59", {1200, 1, 0}, {0, 0, -30}, false, true, true, {0, 0, 0}, false},
      {"2.5 above the floor: beyond its size 2", {0, 2.5f, 50}, {30, 0, 0}, false, true, true, {0, 0, 0}, false},
      {"floating within 18: towards the player, not normalised", {0, 30, 100}, {3, 4, 12}, true, true, true, {3, 4, 12}, false},
      {"floating 18 away", {0, 30, 150}, {0, 18, 0}, true, true, true, {0, 0, 0}, false},
      {"switched off", {50, 1, 0}, {30, 0, 0}, false, false, true, {0, 0, 0}, false},
      {"without a target", {-50, 1, 0}, {30, 0, 0}, false, true, false, {0, 0, 0}, false},
  };
  cItemTimer off;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cItemBlastorb* orb = Orb(c.at[0], c.at[1], c.at[2], kPlain);
    Player(c.at[0] + c.player[0], c.at[1] + c.player[1], c.at[2] + c.player[2]);
    if (!c.on) orb->AddLinkedItem(&off);
    if (!c.target) orb->m_Target = nullptr;
    if (c.floating) orb->m_Object->m_AntiGravCount = 1;
    Frame(orb);  // the first update runs with no frame time
    orb->m_SpeedRamp = 1.0f;
    const std::vector<float> push = PushOf(orb);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(push[a], c.push[a] * 65.0f * kFrame, 1e-4f) << a;
    EXPECT_EQ(orb->m_Object->view->m_Health == 99999.0f, c.rolls);
  }
}

// The push grows with the ramp from 0 at birth to 65 x frame time after 15 s of updates, also
// while the orb is off; the glove's pull or push sets it back to 0.
TEST_F(OrbTest, ThePushRampsUpOverFifteenSecondsAndTheGloveResetsIt) {
  Start();
  cItemBlastorb* orb = Orb(0, 1, 0);
  Player(30, 1, 0);
  EXPECT_EQ(Length(PushOf(orb)), 0.0f);  // at birth
  cItemTimer link;
  orb->AddLinkedItem(&link);  // off
  int frames = 1;
  for (; frames < 740; ++frames) Frame(orb);
  EXPECT_LT(orb->m_SpeedRamp, 1.0f);
  link.m_Active = 1;
  EXPECT_NEAR(Length(PushOf(orb)), 65.0f * kFrame * (739 * kFrame / 15.0f), 1e-4f);
  link.m_Active = 0;
  for (frames = 741; frames < 760; ++frames) Frame(orb);
  EXPECT_EQ(orb->m_SpeedRamp, 1.0f);
  link.m_Active = 1;
  EXPECT_NEAR(Length(PushOf(orb)), 65.0f * kFrame, 1e-5f);

  cItemSleeve sleeve(&g_Viewer);
  sleeve.ResetChaseSpeed(orb->m_Object);
  EXPECT_EQ(Length(PushOf(orb)), 0.0f);
  EXPECT_NEAR(orb->m_SpeedRamp, kFrame / 15.0f, 1e-7f);
  Frame(orb);  // (a push this small is below what the physics takes)
  EXPECT_NEAR(Length(PushOf(orb)), 65.0f * kFrame * 2 * kFrame / 15.0f, 1e-6f);
}

// Route requests over a row of four fields (x 0..40): one per change of the player's field;
// while the step finds the orb on its route it keeps it; a failed step rolls straight and
// level at the player and asks again in the next update. The speed limit is drawn once.
TEST_F(OrbTest, TheOrbAsksForARouteOncePerFieldChangeAndAgainAfterAFailedStep) {
  std::vector<Point3> points;
  for (int i = 0; i <= 4; ++i) {
    points.push_back({-10.0f * i, 0.0f, 0.0f});
    points.push_back({-10.0f * i, 0.0f, -10.0f});
  }
  points.push_back(kEndPoint);
  std::vector<FaceRecord> faces;
  for (int i = 0; i < 4; ++i) {
    FaceRecord f{};
    f.p[0] = 2 * i, f.p[1] = 2 * i + 2, f.p[2] = 2 * i + 3, f.p[3] = 2 * i + 1;
    faces.push_back(f);
  }
  FaceRecord end{};
  end.p[0] = end.p[1] = end.p[2] = end.p[3] = -1;
  faces.push_back(end);
  g_PathObject.points = points.data();
  g_PathObject.pointCount = (int)points.size() - 1;
  g_PathObject.faces = faces.data();
  g_Pathfinder.BuildAdjacency(g_PathObject.faces);
  Start();

  cItemBlastorb* orb = Orb(5, 1, 5);
  ObjectRecord* o = orb->m_Object;
  orb->m_SpeedRamp = 1.0f;
  // FindSetPath notes the field it found the orb on; the steering step leaves that alone.
  auto asked = [&] {
    const bool was = o->m_LastPathField != -99;
    o->m_LastPathField = -99;
    return was;
  };
  RandomSeed(7);
  Player(35, 0, 5);
  asked();
  Frame(orb);
  EXPECT_TRUE(asked());
  EXPECT_EQ(orb->m_TargetField, 3);
  EXPECT_EQ(o->path[3], 3);
  EXPECT_NEAR(orb->m_MoveDir[0], 1.0f, 1e-5f);  // at the edge x = 10
  Frame(orb);
  EXPECT_FALSE(asked());
  Player(36, 0, 6);  // same field
  Frame(orb);
  EXPECT_FALSE(asked());
  Player(25, 0, 5);  // the next field
  Frame(orb);
  EXPECT_TRUE(asked());
  EXPECT_EQ(orb->m_TargetField, 2);
  // One draw of the speed limit in all those updates.
  const uint32_t next = RandomNext();
  RandomSeed(7);
  RandomNext();
  EXPECT_EQ(next, RandomNext());

  // A route the orb is not on: the step fails, the orb rolls straight and level at the player
  // (20 higher, on the same field) and asks again in its next update.
  Player(25, 20, 9);
  Frame(orb);
  EXPECT_FALSE(asked());
  o->path[0] = 3;
  o->path[1] = -1;
  Frame(orb);
  EXPECT_FALSE(asked());
  EXPECT_EQ(orb->m_TargetField, -1);
  const float l = std::sqrt(20.0f * 20.0f + 4.0f * 4.0f);
  EXPECT_NEAR(orb->m_MoveDir[0], 20.0f / l, 1e-6f);
  EXPECT_EQ(orb->m_MoveDir[1], 0.0f);
  EXPECT_NEAR(orb->m_MoveDir[2], 4.0f / l, 1e-6f);
  Frame(orb);
  EXPECT_TRUE(asked());
  EXPECT_EQ(orb->m_TargetField, 2);
  EXPECT_NEAR(orb->m_MoveDir[0], 1.0f, 1e-5f);
  // A player on no field: nothing to ask for.
  Player(5, 0, 25);
  Frame(orb);
  Frame(orb);
  EXPECT_FALSE(asked());
}

// Touching: only the player's first touch alarms, and only an orb whose definition names a
// second look; a second look that names no definition keeps the look and alarms all the same.
// The alarm loops at the orb and follows it.
TEST_F(OrbTest, OnlyThePlayersFirstTouchStartsTheAlarm) {
  Start();
  struct Case {
    const char* what;
    int look;
    const char* second;  // null: as defined
    bool byPlayer;
    int alarms;
    int lookAfter;
  } cases[] = {
      {"the player's touch", kCalm, nullptr, true, 1, kAlarm},
      {"another object's touch", kCalm, nullptr, false, 0, kCalm},
      {"no second look", kPlain, nullptr, true, 0, kPlain},
      {"a second look without definition", kPlain, "OrbGone", true, 1, kPlain},
  };
  ObjectRecord* crate = Prop(0, 20, 1, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Look(kPlain, "OrbPlain", c.second ? c.second : "");
    cItemBlastorb* orb = Orb(4, 1, 3, c.look);
    ContactNotice touch;
    touch.m_OtherObject = c.byPlayer ? &g_ViewerObjectRecord : crate;
    orb->m_SinceContact = 5.0f;
    orb->OnContact(&touch);
    EXPECT_EQ(orb->m_SinceContact, 0.0f);
    orb->OnContact(&touch);
    orb->OnContact(nullptr);
    EXPECT_EQ(AlarmSounds().size(), (size_t)c.alarms);
    EXPECT_EQ(orb->m_Object->propIndex, c.lookAfter);
    if (c.alarms) {
      const SoundInstance& in = m_Sound->instances[orb->m_AlarmSound.Instance()];
      EXPECT_STREQ(m_Sound->samples[in.sample].name, "Item_blastorbAlarm");
      EXPECT_EQ(in.flags, kSoundFlagLoop);
      EXPECT_EQ(in.range, 75.0f);
      EXPECT_EQ(in.x, -4.0f);
      EXPECT_EQ(in.z, -3.0f);
      orb->m_Object->view->SetPosition(7, 1, 9, 0);
      Frame(orb);
      EXPECT_EQ(in.x, -7.0f);
      EXPECT_EQ(in.z, -9.0f);
      // Going away stops it.
      m_Items.erase(std::find(m_Items.begin(), m_Items.end(), orb));
      delete orb;
      EXPECT_EQ(in.stopRequest, 1);
    }
  }
}

// The alarm: a blink every 0.25 s (the script id cleared with it), the orb alive while it rolls,
// dead once more than 4.0 s of alarm have run and broken up in the update after; going off
// pauses blink and countdown with the sound still on; an alarm that could not play (-1) runs
// all the same; floating within 4 of the player alarms.
// The alarm after all sounds were stopped: the orb neither moves nor stops the sound that took
// its number, and its alarm, started once, stays silent.
TEST_F(OrbTest, ItsAlarmEndedElsewhereIsNotItsToMoveOrStop) {
  Start();
  Player(30, 1, 0);
  cItemBlastorb* orb = nullptr;
  auto drop = [&] {
    m_Items.erase(std::remove(m_Items.begin(), m_Items.end(), orb), m_Items.end());
    delete orb;
    orb = nullptr;
  };
  loopcheck::Check({"blast orb", "Item_blastorbAlarm",
                    [&] {
                      if (orb) drop();
                      orb = Orb(0, 1, 0);
                      Frame(orb);
                      ContactNotice touch;
                      touch.m_OtherObject = &g_ViewerObjectRecord;
                      orb->OnContact(&touch);
                    },
                    [&] { Frame(orb); },
                    [&] {
                      orb->m_AlarmTime = 5.0f;  // the alarm has run out: it stops and breaks up
                      Frame(orb);
                    },
                    drop, false});
  if (orb) drop();
}

TEST_F(OrbTest, TheAlarmBlinksCountsDownAndBreaksTheOrbUp) {
  Start();
  for (int look : {kCalm, kAlarm})
    std::snprintf(g_PropTypes[look].DestroyedProps[0], sizeof g_PropTypes[look].DestroyedProps[0], "OrbShellNone");
  cItemBlastorb* orb = Orb(0, 1, 0);
  ObjectRecord* o = orb->m_Object;
  o->scriptId = 77;
  Player(30, 1, 0);
  cItemTimer link;
  link.m_Active = 1;
  orb->AddLinkedItem(&link);
  Frame(orb);
  ContactNotice touch;
  touch.m_OtherObject = &g_ViewerObjectRecord;
  orb->OnContact(&touch);
  ASSERT_EQ(o->propIndex, kAlarm);
  EXPECT_EQ(o->scriptId, 77);

  std::vector<int> flips;
  int last = o->propIndex, frame = 0;
  for (; frame < 100; ++frame) {
    Frame(orb);
    if (o->propIndex != last) flips.push_back(frame), last = o->propIndex;
  }
  // 0.25 s of 0.02 s frames: the timer goes below 0 in the 13th update.
  EXPECT_EQ(flips, (std::vector<int>{12, 25, 38, 51, 64, 77, 90}));
  EXPECT_EQ(o->scriptId, 0);
  EXPECT_EQ(o->view->m_Health, 99999.0f);
  EXPECT_NEAR(orb->m_AlarmTime, 100 * kFrame, 1e-4f);

  // Off: paused.
  link.m_Active = 0;
  const float alarmTime = orb->m_AlarmTime, blink = orb->m_BlinkTimer;
  for (int i = 0; i < 30; ++i) Frame(orb);
  EXPECT_EQ(orb->m_AlarmTime, alarmTime);
  EXPECT_EQ(orb->m_BlinkTimer, blink);
  EXPECT_EQ(AlarmSounds().size(), 1u);
  link.m_Active = 1;

  while (!orb->m_BreakUpPending && frame < 1000) {
    const float before = orb->m_AlarmTime;
    Frame(orb);
    ++frame;
    if (orb->m_BreakUpPending) {
      EXPECT_LE(before, 4.0f);
    }
  }
  ASSERT_EQ(orb->m_BreakUpPending, 1);
  EXPECT_GT(orb->m_AlarmTime, 4.0f);
  EXPECT_EQ(o->view->m_Dead, 1);
  EXPECT_EQ(o->view->m_Health, -1.0f);
  EXPECT_EQ(Log().find("OrbShellNone"), std::string::npos);
  const uint64_t lastUpdate = orb->m_LastUpdate;
  Frame(orb);  // the break-up, without the base update
  EXPECT_EQ(orb->m_BreakUpPending, 0);
  EXPECT_EQ(orb->m_LastUpdate, lastUpdate);
  const std::string log = Log();
  const bool brokeUp = log.find("OrbShellNone") != std::string::npos;
  EXPECT_TRUE(brokeUp);
  const float ramp = orb->m_SpeedRamp;
  for (int i = 0; i < 5; ++i) Frame(orb);  // dead: every update returns at once
  EXPECT_EQ(orb->m_SpeedRamp, ramp);
  EXPECT_EQ(orb->m_LastUpdate, lastUpdate);

  // Without a sound manager the alarm is instance -1 and runs all the same.
  g_SoundManager = nullptr;
  cItemBlastorb* silent = Orb(60, 1, 0);
  silent->OnContact(&touch);
  EXPECT_EQ(silent->m_AlarmSound.Instance(), -1);
  for (int i = 0; i < 20; ++i) Frame(silent);
  EXPECT_GT(silent->m_AlarmTime, 0.3f);
  EXPECT_EQ(silent->m_Object->propIndex, kCalm);  // blinked back
  g_SoundManager = m_Sound.get();

  // Floating within 4 of the player: the second look and the alarm.
  cItemBlastorb* floater = Orb(-60, 40, 0);
  floater->m_Object->m_AntiGravCount = 1;
  Player(-60, 43.5f, 0);
  Frame(floater);
  EXPECT_EQ(floater->m_Object->propIndex, kAlarm);
  EXPECT_EQ(floater->m_AlarmStarted, 1);
}

// An orb whose destruction props cannot be made stays where it died: its alarm ends when it
// dies, not with the level; one killed from elsewhere while it wails falls silent at its next
// update. A touch of the dead orb starts no second alarm.
TEST_F(OrbTest, TheAlarmEndsWhenTheOrbDies) {
  Start();
  Player(30, 1, 0);
  ContactNotice touch;
  touch.m_OtherObject = &g_ViewerObjectRecord;
  cItemBlastorb* orb = Orb(0, 1, 0);
  Frame(orb);
  orb->OnContact(&touch);
  ASSERT_EQ(AlarmSounds().size(), 1u);
  for (int i = 0; i < 400 && !orb->m_Object->view->m_Dead; ++i) Frame(orb);
  ASSERT_EQ(orb->m_Object->view->m_Dead, 1);
  EXPECT_TRUE(AlarmSounds().empty()) << "silent once dead";
  for (int i = 0; i < 1500; ++i) Frame(orb);  // 30 s
  EXPECT_TRUE(AlarmSounds().empty());
  orb->OnContact(&touch);
  EXPECT_TRUE(AlarmSounds().empty());

  cItemBlastorb* other = Orb(60, 1, 0);
  Frame(other);
  other->OnContact(&touch);
  ASSERT_EQ(AlarmSounds().size(), 1u);
  other->m_Object->view->m_Dead = 1;
  Frame(other);
  EXPECT_TRUE(AlarmSounds().empty());
}

// Through the item manager, which shows the look of m_Active after every update: an orb
// switched on (as the level script does) blinks every 0.25 s; one left off flips every frame.
TEST_F(OrbTest, TheManagersSwitchLeavesAnActiveOrbBlinkingAndFlipsAnInactiveOne) {
  Start();
  Player(30, 1, 0);
  for (int active = 1; active >= 0; --active) {
    SCOPED_TRACE(active ? "switched on" : "left off");
    GetItemManager()->DeleteAllItems();
    GetItemManager()->m_LastTick = GameTimeMs();
    cItemBlastorb* orb = Orb(0, 1, 0, kCalm, true);
    if (active) orb->SetActive(true);
    EXPECT_EQ(orb->m_Object->propIndex, kCalm);
    ContactNotice touch;
    touch.m_OtherObject = &g_ViewerObjectRecord;
    orb->OnContact(&touch);
    std::vector<int> flips;
    int last = orb->m_Object->propIndex;
    for (int frame = 0; frame < 50; ++frame) {
      physicstest::g_Now += kFrameMs;
      GetItemManager()->UpdateItems();
      if (orb->m_Object->propIndex != last) flips.push_back(frame), last = orb->m_Object->propIndex;
    }
    // The orb's first update has no frame time; then a blink every 13th 0.02 s frame. Left off,
    // the manager flips the look after every update, undoing the orb's own blinks.
    if (active)
      EXPECT_EQ(flips, (std::vector<int>{13, 26, 39}));
    else
      EXPECT_EQ(flips.size(), 47u);
    // ApplyState does nothing at all.
    const int look = orb->m_Object->propIndex;
    orb->ApplyState();
    EXPECT_EQ(orb->m_Object->propIndex, look);
  }
  GetItemManager()->DeleteAllItems();
}

// ---- Savegame record ----

class OrbSaveTest : public OrbTest {
protected:
  std::string Write(cItem_class* item) {
    return vmtest::WriteItemRecord(*item, m_Home / "orb.vmg");
  }
  int Read(cItem_class* item, const std::string& bytes) {
    return vmtest::ReadItemRecord(*item, bytes, m_Home / "orb.vmg");
  }
};

// The record round-trips; a save during the alarm loads a silent orb whose countdown goes on
// from the saved time once the player touches it again; every cut record and a NaN or
// infinity in each float is refused, and a refused read leaves the orb's fields as they were.
// A record the game wrote, patched at one float beyond what play produces, is refused: an alarm
// time outside 0..4.5 (it ends one item frame of up to 0.5 s past 4), a blink timer outside
// 0..0.25, a speed ramp outside 0..1. The ends of the ranges load.
TEST_F(OrbSaveTest, RecordsBeyondWhatPlayProducesAreRefusedAndTheirEndsLoad) {
  Start();
  cItemBlastorb* orb = Orb(0, 1, 0);
  Frame(orb);
  const std::string bytes = Write(orb);
  struct Case {
    size_t at;
    float value;
    int loads;
  } cases[] = {
      {17, -1e30f, 0}, {17, 4.6f, 0}, {17, 0.0f, 1},     {17, 4.5f, 1},  {21, 1e30f, 0}, {21, -0.01f, 0},
      {21, 0.25f, 1},  {21, 0.0f, 1}, {25, -1e30f, 0},   {25, 1.01f, 0}, {25, 0.0f, 1},  {25, 1.0f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.at << " value " << c.value);
    std::string patched = bytes;
    std::memcpy(&patched[c.at], &c.value, 4);
    cItemBlastorb fresh;
    fresh.AttachObject(nullptr);
    EXPECT_EQ(Read(&fresh, patched), c.loads);
  }
}

TEST_F(OrbSaveTest, RecordsRoundTripAndCutOrCorruptOnesLeaveTheOrbAsItWas) {
  Start();
  Player(30, 1, 0);
  cItemBlastorb* orb = Orb(0, 1, 0);
  orb->SetName("Orb01");
  for (int i = 0; i < 10; ++i) Frame(orb);
  ContactNotice touch;
  touch.m_OtherObject = &g_ViewerObjectRecord;
  orb->OnContact(&touch);
  for (int i = 0; i < 60; ++i) Frame(orb);
  orb->m_MoveDir[0] = 0.25f, orb->m_MoveDir[1] = -0.5f, orb->m_MoveDir[2] = 0.75f;
  orb->m_SinceContact = 1.5f;
  const std::string bytes = Write(orb);
  ASSERT_GT(bytes.size(), 29u);

  cItemBlastorb* back = Orb(0, 1, 0);
  back->m_SpeedRamp = 0.0f;
  ASSERT_EQ(Read(back, bytes), 1);
  EXPECT_EQ(back->m_Name, "Orb01");
  EXPECT_EQ(back->m_SinceContact, 1.5f);
  EXPECT_EQ(back->m_BreakUpPending, 0);
  EXPECT_EQ(back->m_MoveDir[1], -0.5f);
  EXPECT_EQ(back->m_AlarmTime, orb->m_AlarmTime);
  EXPECT_EQ(back->m_BlinkTimer, orb->m_BlinkTimer);
  EXPECT_EQ(back->m_SpeedRamp, orb->m_SpeedRamp);
  // Silent and waiting: no alarm, no countdown until the player's touch.
  EXPECT_EQ(back->m_AlarmStarted, 0);
  const float saved = back->m_AlarmTime;
  for (int i = 0; i < 20; ++i) Frame(back);
  EXPECT_EQ(back->m_AlarmTime, saved);
  back->OnContact(&touch);
  Frame(back);
  EXPECT_NEAR(back->m_AlarmTime, saved + kFrame, 1e-5f);

  // The orb's own fields as AttachObject left them.
  auto untouched = [](const cItemBlastorb& o) {
    return o.m_SinceContact == 0.0f && o.m_BreakUpPending == 0 && o.m_MoveDir[0] == 0.0f && o.m_MoveDir[1] == 0.0f &&
           o.m_MoveDir[2] == 0.0f && o.m_AlarmTime == 0.0f && o.m_BlinkTimer == 0.25f && o.m_SpeedRamp == 0.0f;
  };
  for (size_t n = 0; n < bytes.size(); ++n) {
    cItemBlastorb fresh;
    fresh.AttachObject(nullptr);
    EXPECT_EQ(Read(&fresh, bytes.substr(0, n)), 0) << n;
    EXPECT_TRUE(untouched(fresh)) << n;
  }
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // The floats of the class block: m_SinceContact, m_MoveDir x 3, m_AlarmTime, m_BlinkTimer,
  // m_SpeedRamp (m_BreakUpPending is the byte at 4).
  for (size_t at : {0u, 5u, 9u, 13u, 17u, 21u, 25u}) {
    for (float bad : {nan, inf}) {
      std::string corrupt = bytes;
      std::memcpy(&corrupt[at], &bad, 4);
      cItemBlastorb fresh;
      fresh.AttachObject(nullptr);
      EXPECT_EQ(Read(&fresh, corrupt), 0) << at;
      EXPECT_TRUE(untouched(fresh)) << at;
      EXPECT_EQ(fresh.m_Name, "");  // refused before the base block
    }
  }
  EXPECT_NE(Log().find("blast orb"), std::string::npos);
}

}  // namespace
