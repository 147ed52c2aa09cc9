// The sliding doors, frame by frame from an injected clock (frames of 0.02 s): proximity and
// linked opening, the accelerating slide, the close delay, the contact reversal, the apply
// steps, the final door's two parts, the destruction check, the sounds and the savegame
// record; then doors on "i" meshes in a real physics world.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "items/items.h"
#include "physics/physics.h"
#include "physics/physics_testkit.h"
#include "physics/physops_fixture.h"
#include "platform/physkit/physkit.h"
#include "platform/system/system.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/sound.h"
#include "items/finaldoor_lowerpart.h"
#include "support/testsupport.h"
#include "world/objmanager.h"

// The destruction props and the prop effects the doors start, counted on their way through.
namespace {
int g_DestructionCalls = 0;
std::vector<ObjectRecord*> g_EffectObjects;
std::vector<std::vector<float>> g_EffectArgs;  // index, x, y, z and the three angles
}  // namespace

extern "C" void __real__Z21SpawnDestructionPropsP12ObjectRecord(ObjectRecord* object);
extern "C" void __wrap__Z21SpawnDestructionPropsP12ObjectRecord(ObjectRecord* object) {
  ++g_DestructionCalls;
  __real__Z21SpawnDestructionPropsP12ObjectRecord(object);
}
extern "C" void __real__Z17AttachPropEffectsP12ObjectRecordiffffff(ObjectRecord* object, int index, float x, float y,
                                                                     float z, float a, float b, float c);
extern "C" void __wrap__Z17AttachPropEffectsP12ObjectRecordiffffff(ObjectRecord* object, int index, float x, float y,
                                                                     float z, float a, float b, float c) {
  g_EffectObjects.push_back(object);
  g_EffectArgs.push_back({(float)index, x, y, z, a, b, c});
  __real__Z17AttachPropEffectsP12ObjectRecordiffffff(object, index, x, y, z, a, b, c);
}

namespace {

uint64_t g_Tick = 0;
uint64_t FakeTick() { return g_Tick; }


enum class Kind { SlideUp, Blast, Final };
const char* KindName(Kind k) { return k == Kind::SlideUp ? "slide-up" : k == Kind::Blast ? "blast" : "final"; }

// The door fields the three classes share, read from any of them.
struct DoorView {
  float lift, appliedLift, rampTime, closeDelay;
  int opening, closing, intact, openStarted, closeStarted;
};
template <class D>
DoorView ViewOf(const D* d) {
  return {d->m_Lift, d->m_AppliedLift, d->m_RampTime, d->m_CloseDelay, d->m_Opening, d->m_Closing, d->m_Intact,
          d->m_OpenStarted, d->m_CloseStarted};
}
DoorView ViewOf(cItem_class* item) {
  if (auto* d = dynamic_cast<cItemDoorSlideUp*>(item)) return ViewOf(d);
  if (auto* d = dynamic_cast<cItemBlastDoorSlideUp*>(item)) return ViewOf(d);
  return ViewOf(dynamic_cast<cItemFinalDoor*>(item));
}

// Sets a door's slide state (the shared fields) directly.
template <class D>
void SetSlide(D* d, float lift, float applied, float ramp, int opening, int closing, float closeDelay) {
  d->m_Lift = lift;
  d->m_AppliedLift = applied;
  d->m_RampTime = ramp;
  d->m_Opening = (uint8_t)opening;
  d->m_Closing = (uint8_t)closing;
  d->m_CloseDelay = closeDelay;
}
void SetSlide(cItem_class* item, float lift, float applied, float ramp, int opening, int closing, float closeDelay) {
  if (auto* d = dynamic_cast<cItemDoorSlideUp*>(item)) return SetSlide(d, lift, applied, ramp, opening, closing, closeDelay);
  if (auto* d = dynamic_cast<cItemBlastDoorSlideUp*>(item))
    return SetSlide(d, lift, applied, ramp, opening, closing, closeDelay);
  SetSlide(dynamic_cast<cItemFinalDoor*>(item), lift, applied, ramp, opening, closing, closeDelay);
}

class DoorTest : public ::testing::Test {
protected:
  static constexpr float kX = 3.0f, kY = 1.0f, kZ = -2.0f;  // where the doors stand

  void SetUp() override {
    g_Tick = 1000000;
    SysSetTickSource(FakeTick);
    g_Paused = 0;
    m_OldViewer = g_Viewer;
    g_Viewer.m_CutsceneMode = 1;  // the eye point is the position (one test raises it)
    g_Viewer.m_ViewHeight = 2.8f;
    g_Viewer.m_LifeFactor = 1.0f;
    g_Viewer.m_BobOffset = 0.0f;
    g_Viewer.m_LandDepth = 0.0f;
    PlayerAt(1000.0f);
    GetItemManager()->DeleteAllItems();
    GetItemManager()->m_LastTick = GameTimeMs();
    g_DestructionCalls = 0;
    g_EffectObjects.clear();
    g_EffectArgs.clear();
  }
  void TearDown() override {
    GetItemManager()->DeleteAllItems();
    m_Lower.reset();
    for (ObjectRecord* o : m_Objects) {
      delete o->view;
      delete o;
    }
    g_Viewer = m_OldViewer;
    SysSetTickSource(nullptr);
  }

  // The player at distance d in +x from the doors' position.
  void PlayerAt(float d) { g_Viewer.SetPosition(kX + d, kY, kZ, 0); }

  ObjectRecord* Object(float x, float y, float z) {
    auto* o = new ObjectRecord();
    o->view = new ActorRecord();
    o->view->SetPosition(x, y, z, 0);
    o->view->m_Health = 100.0f;
    o->propIndex = 0;
    m_Objects.push_back(o);
    return o;
  }
  // A door of the kind on a new object at the doors' position, registered with the manager.
  cItem_class* Door(Kind kind, float y = kY) {
    if (kind == Kind::Final && !m_Lower) m_Lower = std::make_unique<vmtest::FinalDoorLowerPart>(1);
    cItem_class* door = kind == Kind::SlideUp ? (cItem_class*)new cItemDoorSlideUp()
                        : kind == Kind::Blast ? (cItem_class*)new cItemBlastDoorSlideUp()
                                              : (cItem_class*)new cItemFinalDoor();
    ObjectRecord* o = Object(kX, y, kZ);
    door->AttachObject(o);
    o->item = door;
    GetItemManager()->AddItem(door);
    return door;
  }
  // One frame: 20 ms of game time, then the items' update.
  void Frame(int n = 1) {
    for (int i = 0; i < n; ++i) {
      g_Tick += 20;
      GetItemManager()->UpdateItems();
    }
  }
  // The names of the sounds started so far, in order.
  std::vector<std::string> Played() const {
    std::vector<std::string> names;
    for (const SoundInstance* in : m_Sounds.Started()) names.push_back(m_Sounds.SampleOf(in));
    return names;
  }

  physops::ImpactSounds m_Sounds{{"dooropen1", "doorclose1", "blastdooropen1", "blastdoorclose1", "item_finalDoorOpen"}};
  ActorRecord m_OldViewer;
  std::vector<ObjectRecord*> m_Objects;
  std::unique_ptr<vmtest::FinalDoorLowerPart> m_Lower;
  cItem_class m_Links[2];
};

// ---- Opening: distance, links, m_OnOff ----

TEST_F(DoorTest, WhatOpensADoor) {
  struct Case {
    const char* what;
    Kind kind;
    int links;            // linked items, -1 none
    int activeLinks;      // how many of them are active
    int onOff;
    float distance;       // of the player from the door
    int cutscene;         // 0: the eye is raised by the view height (2.8)
    bool opens;
  } cases[] = {
      {"proximity door, player at 11.9", Kind::SlideUp, -1, 0, 0, 11.9f, 1, true},
      {"proximity door, player at 12.1", Kind::SlideUp, -1, 0, 0, 12.1f, 1, false},
      {"eye point raised: 11.0 away is 11.35", Kind::SlideUp, -1, 0, 0, 11.0f, 0, true},
      {"eye point raised: 11.8 away is 12.13", Kind::SlideUp, -1, 0, 0, 11.8f, 0, false},
      {"linked door, links active, player far", Kind::SlideUp, 2, 2, 0, 500.0f, 1, true},
      {"linked door, one link off, player close", Kind::SlideUp, 2, 1, 0, 1.0f, 1, false},
      {"linked door inverted, links active", Kind::SlideUp, 2, 2, 1, 500.0f, 1, false},
      {"linked door inverted, links off", Kind::SlideUp, 2, 0, 1, 500.0f, 1, true},
      {"blast door without links, at the start", Kind::Blast, -1, 0, 0, 500.0f, 1, true},
      {"blast door without links, inverted", Kind::Blast, -1, 0, 1, 500.0f, 1, false},
      {"blast door, link off, player close", Kind::Blast, 1, 0, 0, 1.0f, 1, false},
      {"blast door, link on", Kind::Blast, 1, 1, 0, 500.0f, 1, true},
      {"final door without links", Kind::Final, -1, 0, 0, 500.0f, 1, true},
      {"final door, link off", Kind::Final, 1, 0, 0, 1.0f, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GetItemManager()->DeleteAllItems();
    g_Viewer.m_CutsceneMode = c.cutscene;
    PlayerAt(c.distance);
    cItem_class* door = Door(c.kind);
    door->m_OnOff = (uint8_t)c.onOff;
    for (int l = 0; l < c.links; ++l) {
      m_Links[l].m_Active = l < c.activeLinks ? 1 : 0;
      door->AddLinkedItem(&m_Links[l]);
    }
    Frame(150);  // 3 s: every kind is fully open
    const float top = c.kind == Kind::Final ? 4.2f : 8.0f;
    EXPECT_EQ(ViewOf(door).lift, c.opens ? top : 0.0f);
    // The object stands at the applied lift, within the apply step of the lift.
    EXPECT_NEAR(door->m_Object->view->m_Position[1], kY + (c.opens ? top : 0.0f), 0.1f);
  }
}

// After n frames the lift is 0.02 x factor x 0.02 x (0 + 1 + ... + (n - 1)); the door stops
// exactly at its top. The object follows in steps larger than the apply threshold.
TEST_F(DoorTest, TheSlideAcceleratesAndStopsExactlyAtTheTop) {
  struct Case {
    Kind kind;
    float factor, top, threshold;
    int topFrame;  // the first frame whose lift would pass the top
  } cases[] = {
      {Kind::SlideUp, 20.0f, 8.0f, 0.1f, 46},  // 0.92 s
      {Kind::Blast, 4.5f, 8.0f, 0.01f, 95},    // 1.9 s
      {Kind::Final, 2.5f, 4.2f, 0.0f, 93},     // 1.86 s
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(KindName(c.kind));
    GetItemManager()->DeleteAllItems();
    PlayerAt(c.kind == Kind::SlideUp ? 1000.0f : 1.0f);
    cItem_class* door = Door(c.kind);
    if (c.kind == Kind::SlideUp) door->AddLinkedItem(&m_Links[0]);
    m_Links[0].m_Active = 0;
    Frame();  // the first frame has no frame time yet
    ASSERT_EQ(ViewOf(door).lift, 0.0f);
    m_Links[0].m_Active = 1;
    const float step = 0.02f * c.factor * 0.02f;
    for (int n = 1; n < c.topFrame; ++n) {
      Frame();
      const DoorView v = ViewOf(door);
      ASSERT_NEAR(v.lift, step * (float)(n * (n - 1) / 2), 2e-4f) << n;
      ASSERT_EQ(v.opening, 1) << n;
      ASSERT_LE(std::fabs(v.lift - v.appliedLift), c.threshold + 1e-6f) << n;
      ASSERT_FLOAT_EQ(door->m_Object->view->m_Position[1], kY + v.appliedLift) << n;
    }
    Frame();
    EXPECT_EQ(ViewOf(door).lift, c.top);
    EXPECT_EQ(ViewOf(door).rampTime, 0.0f);
    EXPECT_EQ(ViewOf(door).opening, 0);
    EXPECT_FLOAT_EQ(door->m_Object->view->m_Position[1], kY + ViewOf(door).appliedLift);
    EXPECT_LE(c.top - ViewOf(door).appliedLift, c.threshold);
    Frame(100);
    EXPECT_EQ(ViewOf(door).lift, c.top);
  }
}

// A proximity door waits 2 s from the last frame in which it was opening, then closes; an
// open door between 12 and 16 stays.
TEST_F(DoorTest, AProximityDoorClosesTwoSecondsAfterItsLastOpeningFrame) {
  cItem_class* door = Door(Kind::SlideUp);
  PlayerAt(5.0f);
  Frame(80);
  ASSERT_EQ(ViewOf(door).lift, 8.0f);

  PlayerAt(20.0f);
  Frame();  // the last opening frame (the open door alternates its opening flag at the top)
  Frame(95);
  EXPECT_EQ(ViewOf(door).lift, 8.0f);
  Frame(10);
  EXPECT_LT(ViewOf(door).lift, 8.0f);
  EXPECT_EQ(ViewOf(door).closing, 1);
  Frame(60);
  EXPECT_EQ(ViewOf(door).lift, 0.0f);
  // The object rests at the last applied lift, less than the apply step above the bottom.
  EXPECT_FLOAT_EQ(door->m_Object->view->m_Position[1], kY + ViewOf(door).appliedLift);
  EXPECT_LE(ViewOf(door).appliedLift, 0.1f);

  // Between 12 and 16 (from the door's own position, which rises with it) it stays open
  // however long; its delay runs out meanwhile, so beyond 16 it closes at once.
  PlayerAt(5.0f);
  Frame(80);
  EXPECT_EQ(ViewOf(door).lift, 8.0f);
  PlayerAt(13.0f);  // 15.2 from the raised door's position
  Frame(250);
  EXPECT_EQ(ViewOf(door).lift, 8.0f);
  PlayerAt(17.0f);
  Frame(2);
  EXPECT_LT(ViewOf(door).lift, 8.0f);
}

// A linked door closes in the first frame one of its items is off.
TEST_F(DoorTest, ALinkedDoorStartsToCloseInTheFirstFrameALinkGoesOff) {
  cItem_class* door = Door(Kind::SlideUp);
  door->AddLinkedItem(&m_Links[0]);
  m_Links[0].m_Active = 1;
  Frame(80);
  ASSERT_EQ(ViewOf(door).lift, 8.0f);
  m_Links[0].m_Active = 0;
  Frame(2);  // the first frame starts the ramp, the second moves
  EXPECT_LT(ViewOf(door).lift, 8.0f);
  EXPECT_EQ(ViewOf(door).closing, 1);
}

// ---- Contacts ----

TEST_F(DoorTest, ATouchedDoorAtLeastATenthOpenReopensWithItsRampFromZero) {
  struct Case {
    const char* what;
    Kind kind;
    float lift;
    int opening, closing;
    bool reverses;        // opening afterwards, ramp 0
    bool rampKept;        // an opening door keeps its ramp
    bool rises;           // after the next frames the lift is above the contact's
  } cases[] = {
      {"closing proximity door at 5", Kind::SlideUp, 5.0f, 0, 1, true, false, true},
      {"closing proximity door at 0.1", Kind::SlideUp, 0.1f, 0, 1, true, false, true},
      {"closing proximity door at 0.09", Kind::SlideUp, 0.09f, 0, 1, false, false, false},
      {"opening proximity door at 3", Kind::SlideUp, 3.0f, 1, 0, true, true, true},
      {"closing blast door with its link off", Kind::Blast, 5.0f, 0, 1, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GetItemManager()->DeleteAllItems();
    cItem_class* door = Door(c.kind);
    if (c.kind == Kind::Blast) {
      m_Links[0].m_Active = 0;
      door->AddLinkedItem(&m_Links[0]);
    }
    Frame();
    SetSlide(door, c.lift, c.lift, 0.5f, c.opening, c.closing, -1.0f);
    ContactNotice contact;
    door->OnContact(&contact);
    const DoorView v = ViewOf(door);
    EXPECT_EQ(v.opening, c.reverses ? 1 : c.opening);
    EXPECT_EQ(v.closing, c.reverses ? 0 : c.closing);
    EXPECT_EQ(v.rampTime, c.reverses && !c.rampKept ? 0.0f : 0.5f);
    Frame(3);
    if (c.rises)
      EXPECT_GT(ViewOf(door).lift, c.lift);
    else
      EXPECT_LT(ViewOf(door).lift, c.lift);
  }
}

// The slide-up door's contact restarts its contact clock; the blast door's takes impact
// damage (its damage clock restarts) and leaves that clock running.
TEST_F(DoorTest, ContactsRestartTheSlideUpDoorsClockAndDamageTheBlastDoor) {
  auto* slide = dynamic_cast<cItemDoorSlideUp*>(Door(Kind::SlideUp));
  auto* blast = dynamic_cast<cItemBlastDoorSlideUp*>(Door(Kind::Blast));
  Frame(10);
  ASSERT_NEAR(slide->m_SinceContact, 0.18f, 1e-5f);  // the first frame has no frame time
  ContactNotice contact;
  slide->OnContact(&contact);
  blast->OnContact(&contact);
  EXPECT_EQ(slide->m_SinceContact, 0.0f);
  EXPECT_GT(slide->m_SinceDamage, 0.1f);
  EXPECT_NEAR(blast->m_SinceContact, 0.18f, 1e-5f);
  EXPECT_EQ(blast->m_SinceDamage, 0.0f);
}

// ---- Applying the lift ----

TEST_F(DoorTest, SmallLiftChangesWaitUntilTheyPassTheApplyStep) {
  struct Case {
    Kind kind;
    float change;
    bool applied;
  } cases[] = {
      {Kind::SlideUp, 0.05f, false},
      {Kind::SlideUp, 0.15f, true},
      {Kind::Blast, 0.005f, false},
      {Kind::Blast, 0.05f, true},
      {Kind::Final, 0.005f, true},  // every frame
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(KindName(c.kind)) + " " + std::to_string(c.change));
    GetItemManager()->DeleteAllItems();
    cItem_class* door = Door(c.kind);
    door->AddLinkedItem(&m_Links[0]);
    m_Links[0].m_Active = 1;
    Frame();
    // Opening with the ramp at 0: the lift stays where it is set for one frame.
    SetSlide(door, 2.0f + c.change, 2.0f, 0.0f, 1, 0, 2.0f);
    Frame();
    ASSERT_EQ(ViewOf(door).lift, 2.0f + c.change);
    EXPECT_FLOAT_EQ(door->m_Object->view->m_Position[1], kY + (c.applied ? 2.0f + c.change : 0.0f));
    EXPECT_EQ(ViewOf(door).appliedLift, c.applied ? 2.0f + c.change : 2.0f);
  }
}

// The final door's lower part sinks as far as the upper part rises; it is spawned at 4.5
// below the door with an empty name, and the object table's cursor is put back.
TEST_F(DoorTest, TheFinalDoorsLowerPartSinksAsTheUpperPartRises) {
  m_Lower = std::make_unique<vmtest::FinalDoorLowerPart>(1);
  const int other = g_ObjManager.AddObject(0, m_Lower->Slot(), 50, 0, 50, -1, 0);
  ASSERT_GE(other, 0);
  ASSERT_EQ(g_ObjManager.GetCurrentIndex(), other);
  auto* door = dynamic_cast<cItemFinalDoor*>(Door(Kind::Final, 10.0f));
  EXPECT_EQ(g_ObjManager.GetCurrentIndex(), other);
  ASSERT_NE(door->m_LowerPart, nullptr);
  ObjectRecord* lower = door->m_LowerPart;
  EXPECT_STREQ(lower->name, "");
  EXPECT_FLOAT_EQ(door->m_LowerBaseY, 5.5f);
  EXPECT_FLOAT_EQ(lower->view->m_Position[1], 5.5f);
  EXPECT_FLOAT_EQ(lower->view->m_Position[0], kX);
  EXPECT_FLOAT_EQ(lower->view->m_Position[2], kZ);

  for (int f = 0; f < 150; ++f) {
    Frame();
    const float rise = door->m_Object->view->m_Position[1] - 10.0f;
    ASSERT_NEAR(5.5f - lower->view->m_Position[1], rise, 1e-5f) << f;
    ASSERT_NEAR(rise, door->m_Lift, 1e-5f) << f;
  }
  EXPECT_EQ(door->m_Lift, 4.2f);
  EXPECT_NEAR(lower->view->m_Position[1], 1.3f, 1e-5f);

  // m_OnOff closes it: both parts go back.
  door->m_OnOff = 1;
  Frame(150);
  EXPECT_EQ(door->m_Lift, 0.0f);
  EXPECT_FLOAT_EQ(door->m_Object->view->m_Position[1], 10.0f);
  EXPECT_FLOAT_EQ(lower->view->m_Position[1], 5.5f);
}

// With the object table full nothing is placed: the door goes without a lower part and
// leaves the object that happens to be current (and its name) alone.
TEST_F(DoorTest, AFullObjectTableLeavesTheFinalDoorWithoutALowerPart) {
  m_Lower = std::make_unique<vmtest::FinalDoorLowerPart>(1);
  int last = -1;
  for (int i = 0; i < kMaxObjects; ++i) {
    const int slot = g_ObjManager.AddObject(0, m_Lower->Slot(), 100, 0, 100, -1, 0);
    if (slot < 0) break;
    last = slot;
    std::snprintf(g_ObjManager.Record(slot)->name, sizeof g_ObjManager.Record(slot)->name, "Filler");
  }
  ASSERT_EQ(g_ObjManager.AddObject(0, m_Lower->Slot(), 100, 0, 100, -1, 0), -1);
  ASSERT_GE(last, 0);
  g_ObjManager.SetCurrent(0, last);
  auto* door = dynamic_cast<cItemFinalDoor*>(Door(Kind::Final, 10.0f));
  EXPECT_EQ(door->m_LowerPart, nullptr);
  EXPECT_EQ(g_ObjManager.GetCurrentIndex(), last);
  EXPECT_STREQ(g_ObjManager.Record(last)->name, "Filler");
  Frame(150);  // the upper part alone
  EXPECT_EQ(door->m_Lift, 4.2f);
  EXPECT_FLOAT_EQ(door->m_Object->view->m_Position[1], 14.2f);
  EXPECT_FLOAT_EQ(g_ObjManager.Record(last)->view->m_Position[1], 0.0f);
}

// ---- Destruction ----

TEST_F(DoorTest, ABrokenBlastOrFinalDoorSpawnsItsDestructionPropsOnce) {
  struct Case {
    Kind kind;
    float health;
    int calls;
  } cases[] = {
      {Kind::SlideUp, -5.0f, 0},  // cleared at attach
      {Kind::Blast, 5.0f, 0},
      {Kind::Blast, 0.0f, 0},
      {Kind::Blast, -5.0f, 1},
      {Kind::Final, -5.0f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(KindName(c.kind)) + " " + std::to_string(c.health));
    GetItemManager()->DeleteAllItems();
    g_DestructionCalls = 0;
    cItem_class* door = Door(c.kind);
    EXPECT_EQ(ViewOf(door).intact, c.kind == Kind::SlideUp ? 0 : 1);
    door->m_Object->view->m_Health = c.health;
    Frame(20);
    EXPECT_EQ(g_DestructionCalls, c.calls);
    EXPECT_EQ(ViewOf(door).intact, c.calls ? 0 : c.kind == Kind::SlideUp ? 0 : 1);
    // Until the destruction props exist, the door stays, and a blast or final door without
    // links goes on opening.
    ASSERT_EQ(GetItemManager()->m_Items.size(), 1u);
    if (c.kind != Kind::SlideUp) {
      EXPECT_GT(ViewOf(door).lift, 0.0f);
    }
  }
}

// ---- Sounds and effects ----

// A door that opens before it has once closed is silent, and so is its first closing; from
// then on each opening plays its sound and starts the effects once, and each closing plays
// its sound once.
TEST_F(DoorTest, TheFirstOpeningAndClosingAreSilentThenEachPlaysOnce) {
  struct Case {
    const char* what;
    Kind kind;
    int startFrames;  // frames before the first opening (player far, links off)
    const char* open;
    const char* close;
    float volume;
  } cases[] = {
      {"slide-up door, player next to it at the start", Kind::SlideUp, 0, "dooropen1", "doorclose1", 1.0f},
      {"slide-up door approached after 3 s", Kind::SlideUp, 150, "dooropen1", "doorclose1", 1.0f},
      {"blast door opened after 3 s", Kind::Blast, 150, "blastdooropen1", "blastdoorclose1", 0.9f},
      {"final door opened after 3 s", Kind::Final, 150, "item_finalDoorOpen", "item_finalDoorOpen", 0.9f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GetItemManager()->DeleteAllItems();
    physops::ImpactSounds sounds{{"dooropen1", "doorclose1", "blastdooropen1", "blastdoorclose1", "item_finalDoorOpen"}};
    auto played = [&] {
      std::vector<std::string> names;
      for (const SoundInstance* in : sounds.Started()) names.push_back(sounds.SampleOf(in));
      return names;
    };
    cItem_class* door = Door(c.kind);
    // Only what the openings start counts (the final door's lower part, spawned with it, may
    // bring effects of its own).
    g_EffectObjects.clear();
    g_EffectArgs.clear();
    door->m_Object->propIndex = 7;
    door->m_Object->view->m_BodyAngles[1] = 30.0f;
    const bool proximity = c.kind == Kind::SlideUp;
    if (!proximity) door->AddLinkedItem(&m_Links[0]);
    auto open = [&](bool on) {
      PlayerAt(proximity && on ? 2.0f : 100.0f);
      m_Links[0].m_Active = on ? 1 : 0;
    };
    open(false);
    Frame(c.startFrames);
    open(true);
    Frame(150);
    open(false);
    Frame(300);
    ASSERT_EQ(ViewOf(door).lift, 0.0f);
    std::vector<std::string> expected;
    if (c.startFrames) expected = {c.open, c.close};
    EXPECT_EQ(played(), expected);
    EXPECT_EQ(g_EffectObjects.size(), c.startFrames ? 1u : 0u);

    open(true);
    Frame(150);
    open(false);
    Frame(300);
    expected.push_back(c.open);
    expected.push_back(c.close);
    EXPECT_EQ(played(), expected);
    ASSERT_EQ(g_EffectObjects.size(), c.startFrames ? 2u : 1u);
    EXPECT_EQ(g_EffectObjects.back(), door->m_Object);
    // At the object's position (less than the apply step above the bottom) and angles.
    const std::vector<float>& args = g_EffectArgs.back();
    EXPECT_EQ(args[0], 7.0f);
    EXPECT_EQ(args[1], kX);
    EXPECT_NEAR(args[2], kY, 0.1f);
    EXPECT_EQ(args[3], kZ);
    EXPECT_EQ(args[5], 30.0f);
    for (const SoundInstance* in : sounds.Started()) {
      EXPECT_FLOAT_EQ(in->volume, c.volume);
      EXPECT_EQ(in->flags, 4);
      EXPECT_EQ(in->range, 44.0f);
      EXPECT_FLOAT_EQ(in->x, -kX);
      EXPECT_FLOAT_EQ(in->z, -kZ);
    }
  }
  EXPECT_TRUE(Played().empty());  // the fixture's manager heard nothing
}

// ---- Savegame ----

// The door's own fields, little-endian with no padding, then the base record; the final
// door adds its lower base height and never its lower part.
TEST_F(DoorTest, TheRecordIsTheDoorsFieldsThenTheBaseRecord) {
  vmtest::TempDir dir;
  for (Kind kind : {Kind::SlideUp, Kind::Blast, Kind::Final}) {
    SCOPED_TRACE(KindName(kind));
    GetItemManager()->DeleteAllItems();
    cItem_class* door = Door(kind, 10.0f);
    door->SetName("Door7");
    door->AddLinkedItem(&m_Links[0]);
    m_Links[0].m_Active = 1;
    Frame(20);
    const std::string whole = dir / "door.vmg", base = dir / "base.vmg";
    SaveGameBegin(std::fopen(whole.c_str(), "wb"), 1);
    door->Serialize();
    ASSERT_EQ(SaveGameClose(), 1);
    SaveGameBegin(std::fopen(base.c_str(), "wb"), 1);
    door->cItem_class::Serialize();
    ASSERT_EQ(SaveGameClose(), 1);
    const std::string bytes = vmtest::ReadFile(whole), baseBytes = vmtest::ReadFile(base);
    const size_t own = kind == Kind::Final ? 33 : 29;
    ASSERT_EQ(bytes.size(), own + baseBytes.size());
    EXPECT_EQ(bytes.substr(own), baseBytes);
    auto f = [&](size_t at) {
      float v;
      std::memcpy(&v, bytes.data() + at, 4);
      return v;
    };
    const DoorView v = ViewOf(door);
    const size_t k = kind == Kind::Final ? 4 : 0;  // the lower base height comes third
    EXPECT_EQ(f(0), v.lift);
    EXPECT_EQ(f(4), 10.0f);
    if (k) {
      EXPECT_EQ(f(8), 5.5f);
    }
    EXPECT_EQ(bytes[8 + k], (char)v.closing);
    EXPECT_EQ(bytes[9 + k], (char)v.opening);
    EXPECT_EQ(f(10 + k), v.appliedLift);
    EXPECT_EQ(f(14 + k), v.closeDelay);
    EXPECT_EQ(f(18 + k), v.rampTime);
    EXPECT_EQ(bytes[26 + k], (char)v.intact);
    EXPECT_EQ(bytes[27 + k], (char)v.openStarted);
    EXPECT_EQ(bytes[28 + k], (char)v.closeStarted);

    // Every cut of the record fails the read.
    for (size_t n = 0; n < bytes.size(); n += 3) {
      vmtest::WriteFile(whole, bytes.substr(0, n));
      SaveGameBegin(std::fopen(whole.c_str(), "rb"), 0);
      door->Serialize();
      EXPECT_EQ(SaveGameClose(), 0) << n;
    }
    door->m_LinkIds.clear();
  }
}

// A door record holding a float that is not a number (the final door's lower base height
// included), or one the slide can never leave (a lift beyond the door's top or below 0, a
// height out of reach, a close delay beyond its start, a ramp or contact time below 0), is
// refused before the base record, for every class.
TEST_F(DoorTest, ARecordWithAValueThatIsNotANumberOrOutOfRangeIsRefused) {
  vmtest::TempDir dir;
  for (Kind kind : {Kind::SlideUp, Kind::Blast, Kind::Final}) {
    SCOPED_TRACE(KindName(kind));
    GetItemManager()->DeleteAllItems();
    cItem_class* saved = Door(kind, 10.0f);
    saved->SetName("Door7");
    const std::string path = dir / "door.vmg";
    SaveGameBegin(std::fopen(path.c_str(), "wb"), 1);
    saved->Serialize();
    ASSERT_EQ(SaveGameClose(), 1);
    const std::string bytes = vmtest::ReadFile(path);
    const size_t k = kind == Kind::Final ? 4 : 0;
    // The record with value at offset at: refused, the door's fields and base record untouched.
    auto expectRefused = [&](size_t at, float value) {
      SCOPED_TRACE(::testing::Message() << at << " " << value);
      std::string corrupt = bytes;
      std::memcpy(&corrupt[at], &value, 4);
      vmtest::WriteFile(path, corrupt);
      cItem_class* loaded = Door(kind, 10.0f);
      SaveGameBegin(std::fopen(path.c_str(), "rb"), 0);
      loaded->Serialize();
      EXPECT_EQ(SaveGameClose(), 0);
      EXPECT_NE(loaded->m_Name, "Door7");  // the base record was not read
      EXPECT_EQ(ViewOf(loaded).lift, 0.0f);
    };
    std::vector<size_t> floats = {0, 4, 10 + k, 14 + k, 18 + k, 22 + k};  // lift, base, applied, delay, ramp, contact
    if (k) floats.push_back(8);  // the lower part's base height
    for (const size_t at : floats)
      for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        expectRefused(at, bad);
    const float top = kind == Kind::Final ? 4.2f : 8.0f;
    const std::vector<std::pair<size_t, float>> outOfRange = {
        {0, 1e30f},     {0, top + 0.01f}, {0, -0.01f},    {4, 1e30f},      {10 + k, top + 1.0f},
        {10 + k, -1.0f}, {14 + k, 2.5f},  {18 + k, -0.5f}, {22 + k, -1.0f}};
    for (const auto& [at, value] : outOfRange) expectRefused(at, value);
  }
}

// A door saved in the middle of its opening goes on at the saved lift and ramp time.
TEST_F(DoorTest, ADoorLoadedInMidOpeningContinuesItsSlide) {
  vmtest::TempDir dir;
  for (Kind kind : {Kind::SlideUp, Kind::Blast, Kind::Final}) {
    SCOPED_TRACE(KindName(kind));
    GetItemManager()->DeleteAllItems();
    m_Links[0].m_Active = 1;
    cItem_class* saved = Door(kind);
    saved->AddLinkedItem(&m_Links[0]);
    Frame(30);
    const DoorView at = ViewOf(saved);
    ASSERT_GT(at.lift, 0.0f);
    ASSERT_EQ(at.opening, 1);
    const std::string path = dir / "door.vmg";
    SaveGameBegin(std::fopen(path.c_str(), "wb"), 1);
    saved->Serialize();
    ASSERT_EQ(SaveGameClose(), 1);

    Frame(10);
    const float expected = ViewOf(saved).lift;
    GetItemManager()->DeleteAllItems();

    cItem_class* loaded = Door(kind);
    SaveGameBegin(std::fopen(path.c_str(), "rb"), 0);
    loaded->Serialize();
    ASSERT_EQ(SaveGameClose(), 1);
    loaded->m_LinkIds.clear();  // the link's item is not in the manager here
    loaded->AddLinkedItem(&m_Links[0]);
    EXPECT_EQ(ViewOf(loaded).lift, at.lift);
    EXPECT_EQ(ViewOf(loaded).rampTime, at.rampTime);
    EXPECT_EQ(ViewOf(loaded).opening, 1);
    loaded->m_FrameTime = 0.02f;  // the clock's step, as a running game has it
    Frame(10);
    EXPECT_NEAR(ViewOf(loaded).lift, expected, 1e-4f);
  }
}

// ---- In a real physics world ----

class DoorWorldTest : public physicstest::PhysicsWorldTest {
protected:
  void SetUp() override {
    physicstest::PhysicsWorldTest::SetUp();
    m_Player = std::make_unique<physicstest::PlayerRecords>();
    GetItemManager()->DeleteAllItems();
    GetItemManager()->m_LastTick = GameTimeMs();
  }
  void TearDown() override {
    GetItemManager()->DeleteAllItems();
    m_Lower.reset();
    physicstest::PhysicsWorldTest::TearDown();
    m_Player.reset();
  }
  // The world, with a floor at height 0 around the origin when asked; the player far away.
  void Begin(bool floor = false) {
    if (floor) AddRoom(0, {physicstest::FloorSurface(0, 0, 0, 40.0f, "floor")});
    StartWorld();
    g_Viewer.SetPosition(2000.0f, 0.0f, 2000.0f, 0);
  }
  // A door on its own "i" mesh, a cube of half size 1 around the object at game (x, 0, z).
  template <class D>
  D* MeshDoor(float x, float z, physkit::Body** mesh) {
    m_Surfaces.push_back(physicstest::CubeSurface("door", 1.0f));
    *mesh = Physics()->CreateMeshBody(m_Surfaces.back(), "i");
    new MyCollisionListener(*mesh);
    const float at[3] = {-x, 0.0f, -z}, size[3] = {2, 2, 2};
    Physics()->PlaceStaticBody(*mesh, at, size);
    auto* o = new ObjectRecord();
    o->view = new ActorRecord{};
    o->view->SetPosition(x, 0, z, 0);
    o->size[0] = o->size[1] = o->size[2] = 2.0f;
    o->m_OwnBodies[0] = *mesh;
    o->m_NumOwnBodies = 1;
    m_Objects.push_back(o);
    auto* door = new D();
    door->AttachObject(o);
    o->item = door;
    GetItemManager()->AddItem(door);
    return door;
  }
  // One turn of the game: the items, then the physics, after 20 ms.
  void Turn(int n = 1) {
    for (int i = 0; i < n; ++i) {
      physicstest::g_Now += 20;
      GetItemManager()->UpdateItems();
      Physics()->Update();
    }
  }

  std::unique_ptr<physicstest::PlayerRecords> m_Player;
  std::unique_ptr<vmtest::FinalDoorLowerPart> m_Lower;
  cItem_class m_Button;
};

TEST_F(DoorWorldTest, ADoorOnAnItemMeshMovesTheMeshAndARayFindsItsObject) {
  Begin();
  physkit::Body* mesh = nullptr;
  auto* door = MeshDoor<cItemDoorSlideUp>(10.0f, 0.0f, &mesh);
  door->AddLinkedItem(&m_Button);
  m_Button.m_Active = 1;
  Turn(80);
  EXPECT_EQ(door->m_Lift, 8.0f);
  EXPECT_NEAR(door->m_AppliedLift, 8.0f, 0.1f);
  EXPECT_NEAR(physkit::Position(mesh).y, door->m_AppliedLift, 0.01f);
  EXPECT_NEAR(physkit::Position(mesh).x, -10.0f, 0.01f);
  EXPECT_FLOAT_EQ(door->m_Object->view->m_Position[1], door->m_AppliedLift);
  RayCastResult result{};
  const float from[3] = {10.5f, 20.0f, 0.5f};  // a game point above the door
  Physics()->RaycastHAVOK(from, 0, -1, 0, nullptr, 30.0f, &result, nullptr);
  EXPECT_EQ(result.m_HitObject, door->m_Object);
  EXPECT_EQ(GetItemManager()->FindItemByBody(mesh), door);

  // Closed again, the mesh is back at the bottom.
  m_Button.m_Active = 0;
  Turn(80);
  EXPECT_EQ(door->m_Lift, 0.0f);
  EXPECT_NEAR(physkit::Position(mesh).y, door->m_AppliedLift, 0.01f);
  EXPECT_LE(door->m_AppliedLift, 0.1f);
}

TEST_F(DoorWorldTest, AMeshOnlyMovesOncetheLiftChangePassesTheApplyStep) {
  struct Case {
    bool blast;
    float change;
    bool moves;
  } cases[] = {{false, 0.05f, false}, {false, 0.15f, true}, {true, 0.005f, false}, {true, 0.05f, true}};
  Begin();
  float x = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.change));
    x += 10.0f;
    physkit::Body* mesh = nullptr;
    cItem_class* door = c.blast ? (cItem_class*)MeshDoor<cItemBlastDoorSlideUp>(x, 0.0f, &mesh)
                                : (cItem_class*)MeshDoor<cItemDoorSlideUp>(x, 0.0f, &mesh);
    door->AddLinkedItem(&m_Button);
    m_Button.m_Active = 1;
    Turn();
    SetSlide(door, 2.0f + c.change, 2.0f, 0.0f, 1, 0, 2.0f);
    // The mesh stands at the applied lift of 2.
    const float at[3] = {-x, 2.0f, 0.0f}, size[3] = {2, 2, 2};
    Physics()->PlaceStaticBody(mesh, at, size);
    Turn();
    EXPECT_NEAR(physkit::Position(mesh).y, c.moves ? 2.0f + c.change : 2.0f, 0.002f);
    GetItemManager()->DeleteAllItems();
  }
}

// A crate on the floor under a closing proximity door reaches the door through the mesh's
// listener when the door comes down on it: the door opens again before it crushes the crate.
TEST_F(DoorWorldTest, ADoorClosingOnACrateReopens) {
  Begin(true);
  physkit::Body* mesh = nullptr;
  auto* door = MeshDoor<cItemDoorSlideUp>(10.0f, 0.0f, &mesh);
  Turn();
  SetSlide(door, 4.0f, 4.0f, 0.1f, 0, 1, -1.0f);
  const float at[3] = {-10.0f, 4.0f, 0.0f}, size[3] = {2, 2, 2};
  Physics()->PlaceStaticBody(mesh, at, size);
  Type(0, "crate", 0, 10.0f);
  ObjectRecord* crate = Prop(0, 10.0f, 0.5f, 0.0f, 1, 1, 1);
  physkit::BodySettings s;
  s.shape = physkit::MakeBox({0.5f, 0.5f, 0.5f}, 0);
  s.mass = 10.0f;
  s.position = {-10.0f, 0.5f, 0.0f};
  physkit::Body* box = physkit::AddBody(Physics()->m_World, s);
  physkit::Release(s.shape);
  physkit::SetName(box, 'p');
  physkit::SetUserValue(box, crate);
  float lowest = door->m_Lift;
  for (int i = 0; i < 100 && door->m_Opening == 0; ++i) {
    Turn();
    lowest = std::min(lowest, door->m_Lift);
  }
  ASSERT_EQ(door->m_Opening, 1);
  EXPECT_GT(lowest, 1.0f);  // the door's bottom (lift - 1) stopped near the crate's top
  const float reopenedAt = door->m_Lift;
  Turn(20);
  EXPECT_GT(door->m_Lift, reopenedAt);
  EXPECT_NEAR(physkit::Position(box).y, 0.5f, 0.1f);
}

// The final door in the world: its lower part is a spawned prop with its own "i" mesh, which
// sinks as the upper part's mesh rises.
TEST_F(DoorWorldTest, TheFinalDoorsLowerMeshSinksAsItsUpperMeshRises) {
  Begin();
  m_Lower = std::make_unique<vmtest::FinalDoorLowerPart>(1);
  physkit::Body* upper = nullptr;
  auto* door = MeshDoor<cItemFinalDoor>(10.0f, 0.0f, &upper);
  ASSERT_NE(door->m_LowerPart, nullptr);
  ASSERT_EQ(door->m_LowerPart->m_NumOwnBodies, 1);
  physkit::Body* lower = door->m_LowerPart->m_OwnBodies[0];
  EXPECT_NEAR(physkit::Position(lower).y, -4.5f, 0.01f);
  Turn(150);
  EXPECT_EQ(door->m_Lift, 4.2f);
  EXPECT_NEAR(physkit::Position(upper).y, 4.2f, 0.01f);
  EXPECT_NEAR(physkit::Position(lower).y, -8.7f, 0.01f);
  EXPECT_NEAR(physkit::Position(lower).x, -10.0f, 0.01f);
}

// A door whose object has a prop body puts the body at the lift with the negated angles.
TEST_F(DoorWorldTest, ADoorWithAPropBodySetsTheBodysTransform) {
  Begin();
  Type(0, "door", 0, 50.0f);
  ObjectRecord* o = Prop(0, 10.0f, 0.0f, 0.0f);
  physkit::BodySettings s;
  s.shape = physkit::MakeBox({1, 1, 1}, 0);
  s.mass = 50.0f;
  s.position = {-10.0f, 0.0f, 0.0f};
  physkit::Body* body = physkit::AddBody(Physics()->m_World, s);
  physkit::Release(s.shape);
  physkit::SetName(body, 'p');
  physkit::SetUserValue(body, o);
  PhysicsThreadClass* P = Physics();
  P->m_Bodies[P->m_NumBodies++] = PhysicsBodyEntry{body, {}, o, -1, (int32_t)GameTimeMs()};
  o->HasBody = 1;
  auto* door = new cItemBlastDoorSlideUp();
  door->AttachObject(o);
  o->item = door;
  GetItemManager()->AddItem(door);
  for (int i = 0; i < 60; ++i) {
    physicstest::g_Now += 20;
    GetItemManager()->UpdateItems();
    if (door->m_Lift > 2.0f) break;
    Physics()->Update();
  }
  ASSERT_GT(door->m_Lift, 0.0f);
  EXPECT_FLOAT_EQ(physkit::Position(body).y, door->m_AppliedLift);
  EXPECT_FLOAT_EQ(physkit::Position(body).x, -10.0f);
  P->m_NumBodies--;
}

}  // namespace
