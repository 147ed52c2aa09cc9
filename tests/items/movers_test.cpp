// The moving and rotating items, frame by frame on an injected clock (frames of 0.02 s): their
// paths, links, hatch contacts, the elevator's cable, the travel sound, the savegame records,
// and the meshes they move in a real physics world.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "anim/propmodels.h"
#include "items/items.h"
#include "items/loopsound_check.h"
#include "physics/physics.h"
#include "physics/physics_testkit.h"
#include "physics/physops_fixture.h"
#include "platform/physkit/physkit.h"
#include "platform/system/system.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "items/itemsave_support.h"
#include "support/testsupport.h"
#include "ui/text.h"
#include "world/objmanager.h"

namespace {

uint64_t g_MoverTick = 0;
uint64_t MoverTick() { return g_MoverTick; }

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The path as an ItemSettings SetMoveItemData line gives it, in the parser's order.
struct Path {
  float vector[3];
  float time;
  bool loop;
  float endWait;
  bool noAccel;
  float phase;
};
void GivePath(cItemMoveItem* m, const Path& p) {
  m->SetMoveData(p.vector, p.time, p.endWait);
  m->SetLoop(p.loop);
  if (p.noAccel) m->m_NoAccel = 1;
  m->SetStartPhase(p.phase);
}
const Path kLift = {{0, 20, 0}, 4.0f, false, 2.0f, true, 0.0f};      // NOLOOP, NOACCEL
const Path kLiftLoop = {{0, 20, 0}, 4.0f, true, 2.0f, true, 0.0f};   // LOOP, NOACCEL

// Items without a physics world: objects with an actor and no bodies, so that a moving item
// moves the actor alone.
class MoverTest : public ::testing::Test {
protected:
  void SetUp() override {
    g_MoverTick = 1000000;
    SysSetTickSource(MoverTick);
    g_Paused = 0;
    m_OldUserDir = UserDir;
    UserDir = m_Home.path();
    m_OldMakeLog = g_MakeLogFile;
    g_MakeLogFile = 1;
    LogCloseFile();
    for (int i = 0; i < kTypes; ++i) m_OldTypes[i] = g_PropTypes[kFirstType + i];
    GetItemManager()->DeleteAllItems();
    GetItemManager()->m_LastTick = GameTimeMs();
  }
  void TearDown() override {
    GetItemManager()->DeleteAllItems();
    for (ObjectRecord* o : m_Objects) {
      delete o->view;
      delete o;
    }
    for (int i = 0; i < kTypes; ++i) g_PropTypes[kFirstType + i] = m_OldTypes[i];
    SysSetTickSource(nullptr);
    LogCloseFile();
    g_MakeLogFile = m_OldMakeLog;
    UserDir = m_OldUserDir;
  }
  std::string Log() { return vmtest::ReadFile(LogFilePath()); }

  // A placed object at the position, of a prop definition named typeName ("" none).
  ObjectRecord* Object(float x, float y, float z, const char* typeName = "") {
    auto* o = new ObjectRecord();
    o->view = new ActorRecord();
    o->view->SetPosition(x, y, z, 0);
    if (typeName[0]) {
      const int index = kFirstType + m_NextType++;
      g_PropTypes[index] = PropType{};
      std::snprintf(g_PropTypes[index].Name, sizeof g_PropTypes[index].Name, "%s", typeName);
      o->propIndex = index;
    }
    m_Objects.push_back(o);
    return o;
  }
  template <class T>
  T* Add(T* item, int type, const char* name, ObjectRecord* object) {
    item->m_ItemType = type;
    item->SetName(name);
    item->AttachObject(object);
    if (object) object->item = item;
    GetItemManager()->AddItem(item);
    return item;
  }
  cItemMoveItem* Mover(const char* name, ObjectRecord* object) {
    return Add(new cItemMoveItem(), kItemTypeMoveItem, name, object);
  }
  cItemRotateItem* Rotor(const char* name, ObjectRecord* object) {
    return Add(new cItemRotateItem(), kItemTypeRotateItem, name, object);
  }
  cItem_class* Button(bool on) {
    auto* b = new cItem_class();
    b->m_Active = on ? 1 : 0;
    GetItemManager()->AddItem(b);
    return b;
  }
  // One frame of 0.02 s.
  void Frame(int n = 1) {
    for (int i = 0; i < n; ++i) {
      g_MoverTick += 20;
      GetItemManager()->UpdateItems();
    }
  }

  static constexpr int kFirstType = 1;
  static constexpr int kTypes = 8;
  PropType m_OldTypes[kTypes]{};
  int m_NextType = 0;
  vmtest::TempDir m_Home;
  std::string m_OldUserDir;
  uint32_t m_OldMakeLog = 0;
  std::vector<ObjectRecord*> m_Objects;
};

// Offsets after a number of frames, each case on a fresh item at (3, 1, -2).
TEST_F(MoverTest, PathCasesAsTheScriptGivesThem) {
  enum Links { kNone, kOn, kOff };
  struct Case {
    const char* what;
    bool hasPath;
    Path path;
    Links links;
    int frames;
    float offsetY;    // expected m_TravelOffset[1] (x and z stay 0)
    float tolerance;  // 0: exactly
    int advancing;
  } cases[] = {
      // NOACCEL: the first frame of a leg stands still, then 5 units a second.
      {"noaccel first frame still", true, kLiftLoop, kNone, 1, 0.0f, 0.0f, 1},
      {"noaccel second frame", true, kLiftLoop, kNone, 2, 0.1f, 1e-6f, 1},
      {"noaccel after 2 s", true, kLiftLoop, kNone, 101, 10.0f, 1e-3f, 1},
      // Without LOOP the item stops exactly at the far end and stays while its links are on.
      {"stops at the far end", true, kLift, kOn, 260, 20.0f, 0.0f, 1},
      {"stays at the far end", true, kLift, kOn, 700, 20.0f, 0.0f, 1},
      // Acceleration: the factor grows by the frame time, full after 1 s of travel:
      // 0.001 n (n - 1) for n <= 51 frames, then 0.1 a frame.
      {"ramp at 0.5 s", true, {{0, 20, 0}, 4, false, 0, false, 0}, kNone, 26, 0.65f, 1e-4f, 1},
      {"ramp at 1 s", true, {{0, 20, 0}, 4, false, 0, false, 0}, kNone, 51, 2.55f, 1e-4f, 1},
      {"full speed after the ramp", true, {{0, 20, 0}, 4, false, 0, false, 0}, kNone, 101, 7.55f, 1e-3f, 1},
      // Phase 1.5: halfway along, on the way back (no wait at the start of a return).
      {"phase 1.5 first frame", true, {{0, 20, 0}, 4, true, 2, true, 1.5f}, kNone, 1, 10.0f, 0.0f, 0},
      {"phase 1.5 returns", true, {{0, 20, 0}, 4, true, 2, true, 1.5f}, kNone, 11, 9.0f, 1e-4f, 0},
      // With links the first update sets the direction from their state.
      {"phase 1.5 links on", true, {{0, 20, 0}, 4, true, 2, true, 1.5f}, kOn, 11, 11.0f, 1e-4f, 1},
      // No motion without a path, with a zero vector, or with a time of 0.
      {"no move data", false, {}, kNone, 300, 0.0f, 0.0f, 1},
      {"zero vector", true, {{0, 0, 0}, 4, true, 0, true, 0}, kNone, 300, 0.0f, 0.0f, 1},
      {"time 0", true, {{0, 20, 0}, 0, true, 0, true, 0}, kOn, 300, 0.0f, 0.0f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GetItemManager()->DeleteAllItems();
    ObjectRecord* o = Object(3, 1, -2);
    cItemMoveItem* m = Mover("Lift", o);
    if (c.hasPath) GivePath(m, c.path);
    if (c.links != kNone) m->AddLinkedItem(Button(c.links == kOn));
    Frame(c.frames);
    if (c.tolerance == 0.0f)
      EXPECT_EQ(m->m_TravelOffset[1], c.offsetY);
    else
      EXPECT_NEAR(m->m_TravelOffset[1], c.offsetY, c.tolerance);
    EXPECT_EQ(m->m_TravelOffset[0], 0.0f);
    EXPECT_EQ(m->m_TravelOffset[2], 0.0f);
    EXPECT_EQ(m->m_Advancing, c.advancing);
    // The object's actor is at the start plus the offset.
    EXPECT_EQ(o->view->m_Position[0], 3.0f);
    EXPECT_FLOAT_EQ(o->view->m_Position[1], 1.0f + m->m_TravelOffset[1]);
    EXPECT_EQ(o->view->m_Position[2], -2.0f);
  }
}

// LOOP with NOACCEL: 0.1 a frame both ways, a 2 s wait at the top, one still frame at the
// bottom turn (the first frame of the leg), for two whole cycles.
TEST_F(MoverTest, ALoopingLiftWaitsAtTheTopAndTurnsAtTheBottom) {
  cItemMoveItem* m = Mover("Lift", Object(0, 0, 0));
  GivePath(m, kLiftLoop);
  std::vector<float> y = {0.0f};
  for (int f = 0; f < 1000; ++f) {
    Frame();
    y.push_back(m->m_TravelOffset[1]);
  }
  std::vector<int> stillRuns;  // lengths of the runs of frames without motion
  int run = 0;
  float top = 0.0f;
  for (size_t f = 1; f < y.size(); ++f) {
    const float d = y[f] - y[f - 1];
    top = std::max(top, y[f]);
    if (d == 0.0f) {
      ++run;
      continue;
    }
    EXPECT_NEAR(std::fabs(d), 0.1f, 1e-3f) << "frame " << f;
    if (run) stillRuns.push_back(run);
    run = 0;
  }
  EXPECT_NEAR(top, 20.0f, 1e-3f);
  ASSERT_EQ(stillRuns.size(), 4u);
  EXPECT_EQ(stillRuns[0], 1);         // the start
  EXPECT_NEAR(stillRuns[1], 100, 1);  // 2 s at the top
  EXPECT_EQ(stillRuns[2], 1);         // the bottom turn, no wait
  EXPECT_NEAR(stillRuns[3], 100, 1);
  EXPECT_GE(*std::min_element(y.begin(), y.end()), -1e-3f);
}

TEST_F(MoverTest, KeepPosOnOffHoldsTheItemWhereItsLinksGoOffAndResumes) {
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "keep" : "return");
    GetItemManager()->DeleteAllItems();
    cItemMoveItem* m = Mover("Lift", Object(0, 0, 0));
    GivePath(m, kLift);
    m->m_KeepPosOnOff = keep;
    cItem_class* button = Button(true);
    m->AddLinkedItem(button);
    Frame(51);
    const float held = m->m_TravelOffset[1];
    EXPECT_NEAR(held, 5.0f, 1e-3f);
    button->m_Active = 0;
    Frame(50);
    EXPECT_EQ(m->m_TravelOffset[1], held);
    if (keep) {
      EXPECT_EQ(m->m_Advancing, 1);  // held where it was
      EXPECT_EQ(m->m_Returning, 0);
    } else {
      EXPECT_EQ(m->m_Returning, 1);  // on its way back, waiting out its 2 s end wait first
      EXPECT_EQ(m->m_Advancing, 0);
      Frame(60);
      EXPECT_LT(m->m_TravelOffset[1], held - 0.5f);
    }
    button->m_Active = 1;
    const float before = m->m_TravelOffset[1];
    Frame(10);
    EXPECT_NEAR(m->m_TravelOffset[1], before + 1.0f, 1e-3f);  // out again, at full speed
  }
}

TEST_F(MoverTest, SetMoveTimeChangesTheSpeedAtOnceAndRefusesTimesNotAbove0) {
  cItemMoveItem* m = Mover("Lift01", Object(0, 0, 0));
  GivePath(m, kLift);
  Frame(41);
  EXPECT_NEAR(m->m_TravelOffset[1], 4.0f, 1e-3f);
  m->SetMoveTime(2.0f);
  EXPECT_EQ(m->m_MoveSpeed, 10.0f);
  EXPECT_EQ(m->m_MoveTime, 2.0f);
  Frame();
  EXPECT_NEAR(m->m_TravelOffset[1], 4.2f, 1e-3f);  // same direction, twice the step
  EXPECT_EQ(m->m_MoveDir[1], 1.0f);
  EXPECT_EQ(m->m_Advancing, 1);

  for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    m->SetMoveTime(bad);
    EXPECT_EQ(m->m_MoveSpeed, 10.0f);
    EXPECT_EQ(m->m_MoveTime, 2.0f);
  }
  EXPECT_EQ(Count(Log(), "SetMoveTime : Lift01"), 3);
  Frame();
  EXPECT_NEAR(m->m_TravelOffset[1], 4.4f, 1e-3f);
}

TEST_F(MoverTest, ARotatingItemNeeds3SecondsToFullRateAnd3ToStop) {
  ObjectRecord* o = Object(0, 0, 0);
  o->view->SetBodyAngles(10, 20, 30);
  cItemRotateItem* r = Rotor("Fan01", o);
  EXPECT_EQ(r->m_Angles[1], 20.0f);
  r->m_RotationRate[1] = 90.0f;
  r->m_Active = 1;
  Frame(75);
  EXPECT_NEAR(r->m_SpinFactor, 0.5f, 1e-4f);
  EXPECT_EQ(r->m_SpinOn, 1);
  Frame(76);
  EXPECT_EQ(r->m_SpinFactor, 1.0f);
  float before = r->m_Angles[1];
  Frame();
  EXPECT_NEAR(r->m_Angles[1] - before, 1.8f, 1e-3f);  // 90 degrees a second
  EXPECT_EQ(r->m_Angles[0], 10.0f);
  EXPECT_EQ(r->m_Angles[2], 30.0f);
  EXPECT_EQ(o->view->m_BodyAngles[1], r->m_Angles[1]);

  r->m_Active = 0;
  Frame(75);
  EXPECT_NEAR(r->m_SpinFactor, 0.5f, 1e-4f);
  EXPECT_EQ(r->m_SpinOn, 0);
  Frame(76);
  EXPECT_EQ(r->m_SpinFactor, 0.0f);
  Frame();  // the last share of the rate applies in the frame after
  before = r->m_Angles[1];
  Frame(10);
  EXPECT_EQ(r->m_Angles[1], before);

  // Linked: on while every link is on, inverted by m_OnOff; m_Active follows.
  cItem_class* button = Button(false);
  r->AddLinkedItem(button);
  r->m_OnOff = 1;
  Frame();
  EXPECT_EQ(r->m_SpinOn, 1);
  EXPECT_EQ(r->m_Active, 1);
  button->m_Active = 1;
  Frame();
  EXPECT_EQ(r->m_SpinOn, 0);
  EXPECT_EQ(r->m_Active, 0);
}

// A hatch ("Hatch" in its prop definition's name, with case) touched while it is at least 0.1
// open opens again at full speed; other items and a closed hatch do not.
TEST_F(MoverTest, AnOpenHatchReopensOnContact) {
  struct Case {
    const char* type;
    int backFrames;  // frames back after the links went off
    bool reopens;
  } cases[] = {{"HatchFloor", 20, true}, {"hatchfloor", 20, false}, {"Platform", 20, false}, {"HatchFloor", 300, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.backFrames));
    GetItemManager()->DeleteAllItems();
    cItemMoveItem* m = Mover("Hatch01", Object(0, 0, 0, c.type));
    GivePath(m, {{6, 0, 0}, 1.5f, false, 0.0f, false, 0.0f});
    cItem_class* button = Button(true);
    m->AddLinkedItem(button);
    Frame(150);
    EXPECT_EQ(m->m_TravelOffset[0], 6.0f);
    button->m_Active = 0;
    Frame(c.backFrames);
    const float before = m->m_TravelOffset[0];
    EXPECT_EQ(m->m_Returning, 1);
    ContactNotice notice;
    m->OnContact(&notice);
    EXPECT_EQ(m->m_SinceContact, 0.0f);
    Frame();
    if (c.reopens) {
      EXPECT_NEAR(m->m_TravelOffset[0] - before, 0.08f, 1e-4f);  // 4 units a second at once
      Frame();  // the links are still off: back again
      EXPECT_EQ(m->m_Returning, 1);
    } else {
      EXPECT_LE(m->m_TravelOffset[0], before);
    }
  }
}

// "DYN_Elevator" (case ignored) at the start of the definition's name adds the cable model
// 6.0 above the platform; it follows the platform's actor.
TEST_F(MoverTest, AnElevatorsCableFollows6AboveIt) {
  physicstest::HandModel cableModel;
  cableModel.Build(131, 1, {{"STAT_EleveatorCable_INIT", {"cable"}}}, 0.5f);
  const int marker = g_ObjManager.AddObject(0, 131, 50, 50, 50, -1, 0);
  ASSERT_GE(marker, 0);
  g_ObjManager.SetCurrent(0, marker);

  cItemMoveItem* lift = Mover("Lift01", Object(4, 2, 7, "dyn_elevatorLift"));
  EXPECT_EQ(g_ObjManager.CurrentSlot(), marker);
  ASSERT_NE(lift->m_Cable, nullptr);
  ObjectRecord* cable = lift->m_Cable;
  const int cableSlot = g_ObjManager.IndexOfId(cable->uniqueId);
  EXPECT_EQ(cable->type, 131);
  EXPECT_EQ(cable->view->m_Position[1], 8.0f);
  EXPECT_EQ(cable->size[1], 6.0f);  // 2 x 6 x the model's extent
  EXPECT_EQ(cable->boxMin[0], -3.0f);
  EXPECT_EQ(cable->boxMax[2], 3.0f);

  GivePath(lift, kLift);
  lift->AddLinkedItem(Button(true));
  Frame(101);
  const ActorRecord* a = lift->m_Object->view;
  EXPECT_NEAR(a->m_Position[1], 12.0f, 1e-3f);
  EXPECT_EQ(cable->view->m_Position[0], a->m_Position[0]);
  EXPECT_EQ(cable->view->m_Position[1], a->m_Position[1] + 6.0f);
  EXPECT_EQ(cable->view->m_Position[2], a->m_Position[2]);

  // No cable for other names.
  for (const char* type : {"ElevatorLift", "XDYN_ElevatorLift", "DYN_Elevato"})
    EXPECT_EQ(Mover("Other", Object(0, 0, 0, type))->m_Cable, nullptr) << type;

  // A cable model that cannot be loaded: no cable, one log line.
  cableModel.Clear();
  vmtest::TempDir emptyWork;
  const std::string oldWork = WorkDir;
  WorkDir = emptyWork.path();
  EXPECT_EQ(Mover("Lift02", Object(0, 0, 0, "DYN_ElevatorLift"))->m_Cable, nullptr);
  WorkDir = oldWork;
  EXPECT_EQ(Count(Log(), "Elevator cable STAT_EleveatorCable_INIT not found"), 1);

  GetItemManager()->DeleteAllItems();
  g_ObjManager.RemoveObject(cableSlot, 0);
  g_ObjManager.RemoveObject(marker, 0);
}

// ---- Savegame records ----

class MoverSaveTest : public MoverTest {
protected:
  std::string Write(cItem_class* item) {
    return vmtest::WriteItemRecord(*item, m_Home / "item.vmg");
  }
  // 1 when the whole record was read.
  int Read(cItem_class* item, const std::string& bytes) {
    return vmtest::ReadItemRecord(*item, bytes, m_Home / "item.vmg");
  }
  static float FloatAt(const std::string& bytes, size_t at) {
    float v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  }
};

TEST_F(MoverSaveTest, AMovingItemSavedInMidTravelContinuesAsItWould) {
  cItemMoveItem* a = Mover("Lift01", Object(1, 2, 3));
  GivePath(a, {{0, 20, 0}, 4.0f, true, 2.0f, false, 0.0f});
  a->m_KeepPosOnOff = 1;
  a->m_Id = 0x01020304;
  Frame(60);
  const std::string bytes = Write(a);
  // The own fields first, m_KeepPosOnOff at both ends, then the base record.
  ASSERT_GT(bytes.size(), 99u);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(FloatAt(bytes, 1 + 4), a->m_TravelOffset[1]);
  EXPECT_EQ(FloatAt(bytes, 13), 1.0f);  // m_StartPosition
  EXPECT_EQ(FloatAt(bytes, 17), 2.0f);
  EXPECT_EQ(bytes[25], 0);              // m_Returning
  EXPECT_EQ(bytes[26], 1);              // m_Advancing
  EXPECT_EQ(FloatAt(bytes, 39), 2.0f);  // m_EndWait
  EXPECT_EQ(FloatAt(bytes, 51), 20.0f); // m_MoveVector y
  EXPECT_EQ(FloatAt(bytes, 60), a->m_AccelFactor);
  EXPECT_EQ(FloatAt(bytes, 64), 4.0f);  // m_MoveTime
  EXPECT_EQ(FloatAt(bytes, 80), 5.0f);  // m_MoveSpeed
  EXPECT_EQ(FloatAt(bytes, 84), 20.0f); // m_MoveDistance
  EXPECT_EQ(bytes[92], 1);              // m_Loop
  EXPECT_EQ(bytes[94], 1);              // m_KeepPosOnOff again
  EXPECT_EQ(std::string(bytes.data() + 95, 4), std::string("\x04\x03\x02\x01", 4));  // the base's m_Id

  cItemMoveItem* b = Mover("", Object(1, 2, 3));
  ASSERT_EQ(Read(b, bytes), 1);
  EXPECT_EQ(b->m_Name, "Lift01");
  EXPECT_EQ(b->m_KeepPosOnOff, 1);
  EXPECT_EQ(b->m_Loop, 1);
  EXPECT_EQ(b->m_NoAccel, 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(b->m_TravelOffset[i], a->m_TravelOffset[i]);
    EXPECT_EQ(b->m_LastTravelOffset[i], a->m_LastTravelOffset[i]);
    EXPECT_EQ(b->m_MoveDir[i], a->m_MoveDir[i]);
  }
  EXPECT_EQ(b->m_AccelFactor, a->m_AccelFactor);
  EXPECT_EQ(b->m_WaitLeft, a->m_WaitLeft);
  EXPECT_EQ(b->m_SinceContact, a->m_SinceContact);
  Frame(400);  // both travel on, through the top and its wait
  EXPECT_EQ(b->m_TravelOffset[1], a->m_TravelOffset[1]);
  EXPECT_EQ(b->m_Returning, a->m_Returning);
  EXPECT_EQ(b->m_Object->view->m_Position[1], a->m_Object->view->m_Position[1]);
}

TEST_F(MoverSaveTest, ARotatingItemsRecordRoundTrips) {
  cItemRotateItem* a = Rotor("Fan01", Object(0, 0, 0));
  a->m_RotationRate[0] = 5;
  a->m_RotationRate[1] = 90;
  a->m_Active = 1;
  Frame(80);
  const std::string bytes = Write(a);
  EXPECT_EQ(FloatAt(bytes, 4), a->m_SpinFactor);
  EXPECT_EQ(FloatAt(bytes, 12), 90.0f);
  EXPECT_EQ(FloatAt(bytes, 24), a->m_Angles[1]);
  EXPECT_EQ(bytes[32], 1);  // m_SpinOn

  cItemRotateItem* b = Rotor("", Object(0, 0, 0));
  ASSERT_EQ(Read(b, bytes), 1);
  EXPECT_EQ(b->m_Name, "Fan01");
  EXPECT_EQ(b->m_SinceContact, a->m_SinceContact);
  EXPECT_EQ(b->m_SpinFactor, a->m_SpinFactor);
  EXPECT_EQ(b->m_SpinOn, 1);
  EXPECT_EQ(b->m_Active, 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(b->m_RotationRate[i], a->m_RotationRate[i]);
    EXPECT_EQ(b->m_Angles[i], a->m_Angles[i]);
  }
  Frame(30);
  EXPECT_EQ(b->m_Angles[1], a->m_Angles[1]);
  EXPECT_EQ(b->m_Object->view->m_BodyAngles[1], a->m_Object->view->m_BodyAngles[1]);
}

// Cut records fail the read at every length; a value that is not a number refuses the record.
TEST_F(MoverSaveTest, CutAndCorruptRecordsAreRefused) {
  cItemMoveItem* mover = Mover("Lift01", Object(0, 0, 0));
  GivePath(mover, kLift);
  cItemRotateItem* rotor = Rotor("Fan01", Object(0, 0, 0));
  Frame(10);
  const std::string moverBytes = Write(mover), rotorBytes = Write(rotor);
  for (size_t n = 0; n < moverBytes.size(); ++n) {
    cItemMoveItem fresh;
    EXPECT_EQ(Read(&fresh, moverBytes.substr(0, n)), 0) << n;
    EXPECT_TRUE(fresh.m_LinkIds.empty());
  }
  for (size_t n = 0; n < rotorBytes.size(); ++n) {
    cItemRotateItem fresh;
    EXPECT_EQ(Read(&fresh, rotorBytes.substr(0, n)), 0) << n;
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::string bad = moverBytes;
  std::memcpy(&bad[5], &nan, 4);  // m_TravelOffset y
  cItemMoveItem fresh;
  EXPECT_EQ(Read(&fresh, bad), 0);
  EXPECT_EQ(fresh.m_Name, "");  // the base record was not read
  bad = rotorBytes;
  std::memcpy(&bad[20], &nan, 4);  // m_Angles x
  cItemRotateItem freshRotor;
  EXPECT_EQ(Read(&freshRotor, bad), 0);
  EXPECT_EQ(Count(Log(), "holds a value that is not a number"), 2);
}

// The level script's paths are held to what a level can use: each axis of the path within
// 6000, a start phase within 0..2, a time and an end wait within an hour, and a time too small
// to step by crosses the path at once. Whatever the line, every frame leaves the item on its
// path with a finite speed, and its record (as play leaves it) reads back.
TEST_F(MoverSaveTest, ScriptPathsAreHeldToWhatALevelCanUseAndEveryStatePlayMakesLoads) {
  const float big = std::numeric_limits<float>::max();
  struct Case {
    const char* line;  // SetMoveItemData Lift01 ...
    Path path;
    float heldPath;   // y of the path held
    float heldPhase;  // the start offset, as a share of the held path (after phase > 1 turns)
    int framesToTop;  // frames until the far end is reached first (-1: not checked); at once is
                      // two steps of half the path after the first frame, still as ever
  } cases[] = {
      {"0 20 0 1e-38 NOLOOP 0 NOACCEL 0", {{0, 20, 0}, 1e-38f, false, 0, true, 0}, 20, 0, 3},
      {"0 20 0 1e-38 LOOP 0 NOACCEL 0", {{0, 20, 0}, 1e-38f, true, 0, true, 0}, 20, 0, -1},
      {"0 1e10 0 4 LOOP 0 NOACCEL 1e30", {{0, 1e10f, 0}, 4.0f, true, 0, true, 1e30f}, 6000, 1, -1},
      {"0 -3.4e38 0 1e30 NOLOOP 1e30 ACCEL -5", {{0, -big, 0}, 1e30f, false, 1e30f, false, -5}, -6000, 0, -1},
      {"0 20 0 0.0001 LOOP 1e-30 NOACCEL 1.5", {{0, 20, 0}, 0.0001f, true, 1e-30f, true, 1.5f}, 20, 0.5f, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    GetItemManager()->DeleteAllItems();
    cItemMoveItem* m = Mover("Lift01", Object(3, 1, -2));
    GivePath(m, c.path);
    EXPECT_EQ(m->m_MoveVector[1], c.heldPath);
    EXPECT_NEAR(m->m_TravelOffset[1], c.heldPath * c.heldPhase, 1e-3f);
    EXPECT_TRUE(std::isfinite(m->m_MoveSpeed));
    EXPECT_LE(m->m_MoveTime, 3600.0f);
    EXPECT_GE(m->m_EndWait, 0.0f);
    EXPECT_LE(m->m_EndWait, 3600.0f);
    int reached = -1;
    for (int f = 1; f <= 300; ++f) {
      Frame();
      for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(std::isfinite(m->m_TravelOffset[i])) << f;
        ASSERT_LE(std::fabs(m->m_TravelOffset[i]), std::fabs(m->m_MoveVector[i]) + 1e-3f) << f;
        ASSERT_TRUE(std::isfinite(m->m_Object->view->m_Position[i])) << f;
      }
      if (reached < 0 && m->m_TravelOffset[1] == c.heldPath) reached = f;
      if (f % 50 == 0) {
        cItemMoveItem* back = Mover("", Object(3, 1, -2));
        ASSERT_EQ(Read(back, Write(m)), 1) << f;
      }
    }
    if (c.framesToTop > 0) EXPECT_EQ(reached, c.framesToTop);
  }
  const std::string log = Log();
  EXPECT_NE(log.find("a path of 1e+10 is held at 6000"), std::string::npos);
  EXPECT_NE(log.find("a start phase of 1e+30 is held at 2"), std::string::npos);
  EXPECT_NE(log.find("too small to step by"), std::string::npos);

  // SetSpeedOnMoveItem's time: too small to step by is at once, beyond an hour an hour.
  GetItemManager()->DeleteAllItems();
  cItemMoveItem* m = Mover("Lift02", Object(0, 0, 0));
  GivePath(m, kLift);
  m->SetMoveTime(1e-38f);
  EXPECT_EQ(m->m_MoveTime, kMoverShortestTime);
  EXPECT_EQ(m->m_MoveSpeed, 20.0f / kMoverShortestTime);
  Frame(3);
  EXPECT_EQ(m->m_TravelOffset[1], 20.0f);
  m->SetMoveTime(1e30f);
  EXPECT_EQ(m->m_MoveTime, 3600.0f);
  EXPECT_EQ(m->m_MoveSpeed, 20.0f / 3600.0f);
}

// A record beyond what play gives a moving item is refused whole (the base record is not
// read); the ends of the ranges load.
TEST_F(MoverSaveTest, ARecordBeyondTheRangesPlayGivesIsRefused) {
  cItemMoveItem* mover = Mover("Lift01", Object(425, 2, -139));
  GivePath(mover, kLiftLoop);
  Frame(30);
  const std::string bytes = Write(mover);
  struct Case {
    const char* what;
    size_t at;
    float value;
    bool loads;
  } cases[] = {
      {"travel offset y at the path's end", 5, 6000.0f, true},
      {"travel offset y beyond", 5, 6000.5f, false},
      {"start y -3e38", 17, -3e38f, false},
      {"start y 1e30", 17, 1e30f, false},
      {"start y at the world's reach", 17, -6000.0f, true},
      {"last offset x", 27, -1e30f, false},
      {"end wait an hour", 39, 3600.0f, true},
      {"end wait below 0", 39, -1.0f, false},
      {"wait left for ever", 43, 1e30f, false},
      {"wait left long run out", 43, -1e30f, true},
      {"path y beyond", 51, 6001.0f, false},
      {"speed factor above 1", 60, 1.5f, false},
      {"move time beyond an hour", 64, 3601.0f, false},
      {"direction y 2", 72, 2.0f, false},
      {"speed at the most", 80, kMoverMaxSpeed, true},
      {"speed 1e30", 80, 1e30f, false},
      {"speed below 0", 80, -1.0f, false},
      {"distance beyond the longest path", 84, 10393.0f, false},
      {"time since contact below 0", 88, -1.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = bytes;
    std::memcpy(&bad[c.at], &c.value, 4);
    cItemMoveItem fresh;
    EXPECT_EQ(Read(&fresh, bad), c.loads ? 1 : 0);
    EXPECT_EQ(fresh.m_Name, c.loads ? "Lift01" : "");
  }
}

// ---- In a real physics world ----

class MoverWorldTest : public physicstest::PhysicsWorldTest {
protected:
  void SetUp() override {
    physicstest::PhysicsWorldTest::SetUp();
    SysSetTickSource(physicstest::TestClock);
    g_Paused = 0;
    m_OldUserDir = UserDir;
    UserDir = m_Home.path();
    m_OldMakeLog = g_MakeLogFile;
    g_MakeLogFile = 1;
    m_OldDebugLevel = g_DebugLevel;
    g_DebugLevel = 9;  // the sound manager's own "not found" lines are logged too
    LogCloseFile();
    GetItemManager()->DeleteAllItems();
    GetItemManager()->m_LastTick = GameTimeMs();
  }
  void TearDown() override {
    GetItemManager()->DeleteAllItems();
    physicstest::PhysicsWorldTest::TearDown();
    SysSetTickSource(nullptr);
    LogCloseFile();
    g_DebugLevel = m_OldDebugLevel;
    g_MakeLogFile = m_OldMakeLog;
    UserDir = m_OldUserDir;
  }
  // An object at the origin owning an "i" cube mesh of half size 1.
  ObjectRecord* MeshObject(physkit::Body** mesh) {
    m_Surfaces.push_back(physicstest::CubeSurface("platform", 1.0f));
    *mesh = Physics()->CreateMeshBody(m_Surfaces.back(), "i");
    auto* o = new ObjectRecord();
    o->view = new ActorRecord{};
    o->view->SetPosition(0, 0, 0, 0);
    o->size[0] = o->size[1] = o->size[2] = 2.0f;
    o->m_OwnBodies[0] = *mesh;
    o->m_NumOwnBodies = 1;
    m_Objects.push_back(o);
    return o;
  }
  // A switched-on rotating item on a MeshObject, listed.
  cItemRotateItem* MeshRotor(physkit::Body** mesh) {
    ObjectRecord* o = MeshObject(mesh);
    auto* r = new cItemRotateItem();
    r->m_ItemType = kItemTypeRotateItem;
    r->AttachObject(o);
    o->item = r;
    r->m_Active = 1;
    GetItemManager()->AddItem(r);
    return r;
  }
  cItemMoveItem* Mover(ObjectRecord* o, const char* name, const char* sample) {
    auto* m = new cItemMoveItem();
    m->m_ItemType = kItemTypeMoveItem;
    m->SetName(name);
    m->AttachObject(o);
    o->item = m;
    m->m_SoundSample = sample;
    m->m_SoundRange = 60.0f;
    GivePath(m, {{0, 2, 0}, 1.0f, false, 0.0f, true, 0.0f});
    GetItemManager()->AddItem(m);
    return m;
  }
  void Frame(int n = 1) {
    for (int i = 0; i < n; ++i) {
      physicstest::g_Now += 20;
      GetItemManager()->UpdateItems();
      Physics()->Update();
    }
  }
  std::string Log() { return vmtest::ReadFile(LogFilePath()); }

  vmtest::TempDir m_Home;
  std::string m_OldUserDir;
  uint32_t m_OldMakeLog = 0;
  uint32_t m_OldDebugLevel = 0;
};

// The travel loop after all sounds were stopped: the item neither moves nor stops the sound
// that took its number (going on, arriving, or going away), and travelling on it starts its
// loop again.
TEST_F(MoverWorldTest, ItsTravelLoopEndedElsewhereIsNotItsToMoveOrStop) {
  StartWorld();
  physops::ImpactSounds sounds({"Item_Platform"});
  cItemMoveItem* m = nullptr;
  auto drop = [&] {
    GetItemManager()->RemoveObjectReferences(m);  // deletes it
    m = nullptr;
  };
  loopcheck::Check({"moving item", "Item_Platform",
                    [&] {
                      if (m) drop();
                      physkit::Body* mesh = nullptr;
                      m = Mover(MeshObject(&mesh), "Lift01", "Item_Platform");
                      Frame(2);
                    },
                    [&] { Frame(2); },
                    [&] { Frame(60); },  // arrived, it stops its loop
                    drop, true});
  if (m) drop();
}

// A moving item on an "i" mesh moves the mesh body, its actor rides on it, and the travel
// sound starts with the motion, follows the actor and stops at the far end.
TEST_F(MoverWorldTest, AMoverMovesItsMeshAndItsTravelSoundStartsFollowsAndStops) {
  StartWorld();
  physops::ImpactSounds sounds({"Item_Platform"});
  physkit::Body* mesh = nullptr;
  ObjectRecord* o = MeshObject(&mesh);
  ASSERT_NE(mesh, nullptr);
  cItemMoveItem* m = Mover(o, "Lift01", "Item_Platform");

  Frame();  // the first frame of the leg stands still
  EXPECT_TRUE(sounds.Started().empty());
  Frame();
  auto started = sounds.Started();
  ASSERT_EQ(started.size(), 1u);
  const SoundInstance* s = started[0];
  EXPECT_EQ(sounds.SampleOf(s), "Item_Platform");
  EXPECT_EQ(s->flags, kSoundFlagLoop);
  EXPECT_FLOAT_EQ(s->volume, 0.8f);
  EXPECT_EQ(s->range, 60.0f);
  EXPECT_EQ(m->m_SoundInstance.Instance(), (int)(s - g_SoundManager->instances));

  Frame(25);
  EXPECT_NEAR(physkit::Position(mesh).y, 1.0f, 0.05f);
  EXPECT_NEAR(o->view->m_Position[1], physkit::Position(mesh).y, 0.05f);
  EXPECT_EQ(s->y, -o->view->m_Position[1]);  // the sound follows the actor
  EXPECT_EQ(s->stopRequest, 0);

  Frame(60);
  EXPECT_EQ(m->m_TravelOffset[1], 2.0f);
  EXPECT_NEAR(physkit::Position(mesh).y, 2.0f, 0.01f);
  EXPECT_NEAR(o->view->m_Position[1], 2.0f, 0.01f);
  EXPECT_FALSE(m->m_SoundInstance.Playing());
  for (const SoundInstance* in : sounds.Started()) EXPECT_EQ(in->stopRequest, 1);
  EXPECT_EQ(sounds.Started().size(), 1u);  // it never started again at the far end
}

// Without a sample the sound manager is never asked; a sample it does not know is asked for
// once. Each is logged once.
TEST_F(MoverWorldTest, AMissingTravelSoundIsLoggedOncePerItem) {
  StartWorld();
  physops::ImpactSounds sounds({"Item_Platform"});
  physkit::Body* mesh1 = nullptr;
  physkit::Body* mesh2 = nullptr;
  Mover(MeshObject(&mesh1), "Hatch01", "");
  ObjectRecord* second = MeshObject(&mesh2);
  Mover(second, "Lift02", "Item_Nowhere");
  Frame(40);
  EXPECT_NEAR(physkit::Position(mesh1).y, 1.5f, 0.1f);
  EXPECT_TRUE(sounds.Started().empty());
  const std::string log = Log();
  EXPECT_EQ(Count(log, "MoveItem Hatch01 has no sound sample"), 1);
  EXPECT_EQ(Count(log, "Sound  not found"), 0);
  EXPECT_EQ(Count(log, "MoveItem Lift02: sound sample Item_Nowhere not found"), 1);
  EXPECT_EQ(Count(log, "Sound Item_Nowhere not found"), 1);
}

TEST_F(MoverWorldTest, ARotatingItemTurnsItsMeshBody) {
  StartWorld();
  physkit::Body* mesh = nullptr;
  cItemRotateItem* r = MeshRotor(&mesh);
  r->m_RotationRate[1] = 90.0f;
  Frame(200);
  // A ray along x at the cube's corner height misses the turned cube's face where the
  // unturned one would be hit at exactly 1: the face is now nearer or farther.
  ASSERT_GT(r->m_Angles[1], 100.0f);
  const float heading = std::fmod(r->m_Angles[1], 90.0f);
  ASSERT_GT(heading, 20.0f);
  ASSERT_LT(heading, 70.0f);
  float fraction = 0.0f;
  physkit::Body* hit = Ray({5, 0, 0}, {0, 0, 0}, &fraction);
  ASSERT_EQ(hit, mesh);
  const float distance = 5.0f * (1.0f - fraction);  // from the centre to the surface along x
  EXPECT_GT(distance, 1.05f);                       // a turned cube reaches farther than 1
}

// A rotating item at the fastest rate a script may give, or read with an angle of 3.4e38,
// keeps its angles within one turn and its mesh body's rotation a number; a saved rate beyond
// what the record holds is refused.
TEST_F(MoverWorldTest, ARotatingItemsAnglesStayWithinOneTurnAndItsBodyANumber) {
  StartWorld();
  physkit::Body* mesh = nullptr;
  cItemRotateItem* r = MeshRotor(&mesh);
  r->SetName("Fan01");
  r->m_RotationRate[0] = kRotateMaxRate;
  r->m_RotationRate[2] = -kRotateMaxRate;
  auto expectSound = [&] {
    for (float angle : r->m_Angles) {
      EXPECT_GT(angle, -360.0f);
      EXPECT_LT(angle, 360.0f);
    }
    const physkit::Quat q = physkit::Rotation(mesh);
    EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w));
  };
  Frame(200);
  expectSound();

  std::string bytes = vmtest::WriteItemRecord(*r, m_Home / "fan.vmg");
  const float huge = 3.4e38f, tooFast = 3e38f;
  std::memcpy(&bytes[20], &huge, 4);  // m_Angles x
  ASSERT_EQ(vmtest::ReadItemRecord(*r, bytes, m_Home / "fan.vmg"), 1);
  expectSound();
  Frame(3);
  expectSound();
  std::memcpy(&bytes[8], &tooFast, 4);  // m_RotationRate x
  EXPECT_EQ(vmtest::ReadItemRecord(*r, bytes, m_Home / "fan.vmg"), 0);
  EXPECT_EQ(r->m_RotationRate[0], kRotateMaxRate);
}

// CarryObjectsOnTop (no caller yet) finds the body resting on the item's object with a ray
// down from its actor, queues its move by the step, and shows the debug line.
TEST_F(MoverWorldTest, CarryObjectsOnTopQueuesTheMoveOfABodyRestingOnThePlatform) {
  StartWorld();
  physkit::Body* mesh = nullptr;
  ObjectRecord* o = MeshObject(&mesh);
  cItemMoveItem* m = Mover(o, "Lift01", "");
  Type(0, "Crate", 0, 10.0f);
  ObjectRecord* crate = Prop(0, 0, 1.6f, 0, 1, 1, 1);
  physkit::BodySettings s;
  s.shape = physkit::MakeBox({0.5f, 0.5f, 0.5f}, 0);
  s.mass = 10.0f;
  s.position = {0, 1.6f, 0};
  physkit::Body* box = physkit::AddBody(Physics()->m_World, s);
  physkit::Release(s.shape);
  physkit::SetName(box, 'p');
  physkit::SetUserValue(box, crate);
  PhysicsThreadClass* P = Physics();
  P->m_Bodies[P->m_NumBodies++] = PhysicsBodyEntry{box, {}, crate, -1, (int32_t)GameTimeMs()};
  crate->HasBody = 1;
  for (int i = 0; i < 40; ++i) UpdateAfter(20);
  const float rest = physkit::Position(box).y;
  ASSERT_NEAR(rest, 1.5f, 0.1f);
  crate->view->SetPosition(0, rest, 0, 0);

  const int32_t oldSdt = g_sdt;
  g_sdt = 1;
  const int queued = ScreenTexts.count;
  P->DropPendingMoves(nullptr);
  m->CarryObjectsOnTop(0.25f, 0.5f, 0.0f);
  g_sdt = oldSdt;
  EXPECT_EQ(m->m_PlatformRay.m_HitObject, o);
  ASSERT_EQ(P->m_PendingBodies.size(), 1u);
  EXPECT_EQ(P->m_PendingBodies[0], box);
  EXPECT_NEAR(P->m_PendingMoves[0][0], 0.25f, 1e-4f);
  EXPECT_NEAR(P->m_PendingMoves[0][1], 0.5f, 1e-4f);
  ASSERT_EQ(ScreenTexts.count, queued + 1);
  EXPECT_STREQ(ScreenTexts.items[queued].text, "Move item on Platform : Crate ");
  EXPECT_EQ(ScreenTexts.items[queued].x, 50.0f);
  ScreenTexts.count = queued;
  P->DropPendingMoves(nullptr);
  P->m_NumBodies--;
  crate->HasBody = 0;
}

}  // namespace
