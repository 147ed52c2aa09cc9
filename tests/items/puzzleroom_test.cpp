// The demo level's puzzle room (room 8) with its real items: headless on real Bullet, a crate
// and the player's body ride the lift up to the ledge, a crate pushed into the closing sliding
// door reopens it, the aim ray finds the lift's button, and the blast door stops the player
// until it is open; then in the real game (a fresh process driven by injected mouse clicks and
// keys), the buttons on the ledge refuse, slide the hatch aside and open the blast door, and
// the sliding door rises before the player walking up to it. Every button and panel of both
// missions faces its room.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "demolevel/demolevel.h"
#include "demolevel/demoscript.h"
#include "demolevel2/mission2.h"
#include "items/itemclasses.h"
#include "items/items.h"
#include "physics/physics.h"
#include "physics/physics_testkit.h"
#include "platform/physkit/character_context.h"
#include "platform/physkit/physkit.h"
#include "platform/system/system.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "render/texturemanager.h"
#include "script/proptypes.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "support/gfxsupport.h"
#include "support/testsupport.h"
#include "ui/ui.h"
#include "world/levelload.h"
#include "world/lwoimport.h"
#include "world/objmanager.h"
#include "world/world.h"

namespace {

namespace dl = demolevel;
using physicstest::g_Now;

constexpr float kFeet = 3.46f;      // the player's body origin above its feet
constexpr float kWalk = 0.2708f;    // the body's move speed for 10.83 units a second
constexpr int kFrameMs = 20;        // one frame of the injected clock

// The description's prop whose item has that name.
const dl::Prop& Described(const char* itemName) {
  for (const dl::Prop& p : dl::kProps)
    if (std::strcmp(p.itemName, itemName) == 0) return p;
  ADD_FAILURE() << "no prop names " << itemName;
  return dl::kProps[0];
}

// The placed object of that prop name nearest to a game point; null when none.
ObjectRecord* PlacedProp(const char* name, dl::Vec at) {
  ObjectRecord* best = nullptr;
  float bestDistance = 1e30f;
  for (int i = 0; i < kMaxObjects; ++i) {
    ObjectRecord* o = g_ObjManager.Record(i);
    if (!o || !o->view || o->type < 0 || strcasecmp(o->name, name) != 0) continue;
    const float* p = o->view->m_Position;
    const float d = std::hypot(p[0] - at.x, p[1] - at.y, p[2] - at.z);
    if (d < bestDistance) {
      bestDistance = d;
      best = o;
    }
  }
  return best;
}

// The room's crate, on the ledge beside the hatch.
const dl::Prop& PuzzleCrate() {
  for (const dl::Prop& p : dl::kProps)
    if (p.room == 8 && std::strcmp(p.name, "DYN_Crate") == 0) return p;
  ADD_FAILURE() << "room 8 has no crate";
  return dl::kProps[0];
}

// The items that are worked from the front: buttons of every kind, panels and fuse boxes.
bool WorkedFromTheFront(int32_t type) {
  return type == kItemTypeButton || type == kItemTypeHoldButton || type == kItemTypeGOButton ||
         type == kItemTypeButtonBroken || type == kItemTypeFuseBox;
}

struct Mission {
  const char* level;
  const dl::Prop* props;
  size_t count;
};

class PuzzleRoomTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { ASSERT_TRUE(vmtest::StartDemoLevelDevice()); }
  static void TearDownTestSuite() { vmtest::StopDemoLevelDevice(); }

  void SetUp() override {
    m_Folders.emplace(m_Home.path());
    m_OldGameMode = g_GameMode;
    g_GameMode = 1;
    m_OldClock = g_PhysicsClock;
    g_PhysicsClock = physicstest::TestClock;
    m_OldViewerObject = g_Viewer.m_Object;
    m_OldViewerView = g_ViewerObjectRecord.view;
    g_Viewer.m_Object = &g_ViewerObjectRecord;
    g_ViewerObjectRecord.view = &g_Viewer;
    AllocImportBuffers();
    ClearImportWorkArea();
    ResetPropScript();
    // One clock for the game, the items and the physics, from the level load on.
    g_Now = 1000000;
    SysSetTickSource(physicstest::TestClock);
    m_OldPaused = g_Paused;
    g_Paused = 0;
    ASSERT_EQ(LoadLevelByName((WorkDir + "/Data/LevelData/Mission001_Blackouts/level.brk").c_str(), 0), 1);
    Physics()->m_LastUpdateTime = (int32_t)g_Now;
    GetItemManager()->m_LastTick = GameTimeMs();
    ASSERT_NE(Body(), nullptr);
  }
  void TearDown() override {
    g_ObjManager.RemoveObject(-1, 0);
    vmtest::ReleaseLevelTables();
    ClearImportWorkArea();
    SysSetTickSource(nullptr);
    g_Paused = m_OldPaused;
    g_PhysicsClock = m_OldClock;
    g_GameMode = m_OldGameMode;
    g_Viewer.m_Object = m_OldViewerObject;
    g_ViewerObjectRecord.view = m_OldViewerView;
    m_Folders.reset();
  }

  PhysicsThreadClass* Physics() { return GetPhysics(); }
  cItemViewerCapsule* Body() { return Physics()->m_ViewerCapsule; }
  // The item of that name and its object.
  cItem_class* Item(const char* name) {
    cItem_class* item = FindItemByName(name);
    EXPECT_NE(item, nullptr) << name;
    return item;
  }
  ObjectRecord* ObjectOf(const char* name) {
    cItem_class* item = Item(name);
    return item ? item->m_Object : nullptr;
  }

  // One frame of 20 ms on the test clock: the items, the physics' fixed steps, then the
  // player's body, as the game's loop runs them.
  void Frame() {
    g_Now += kFrameMs;
    GetItemManager()->UpdateItems();
    Physics()->Update();
    Body()->UpdatePlayer(&g_Viewer);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }

  // The player's body, its feet on the floor at the game point (x, z), at rest.
  void StandAt(float x, float floor, float z) {
    const float at[3] = {x, floor + kFeet + 0.05f, z};
    g_Viewer.SetPosition(at[0], at[1], at[2], 0);
    Body()->SetPosition(&g_Viewer, at);
    Walk(0, 0);
    for (int i = 0; i < 60 && !g_Viewer.m_FeetOnGround; ++i) Frame();
    ASSERT_TRUE(g_Viewer.m_FeetOnGround);
    Frames(10);
  }
  // Walks along the game direction (dx, dz) at walking speed; (0, 0) stops.
  void Walk(float dx, float dz) {
    const float dir[3] = {-dx, 0.0f, -dz};
    Body()->SetMoveInput(&g_Viewer, dir, dx || dz ? kWalk : 0.0f);
    g_Viewer.m_WantedMove[0] = dx;
    g_Viewer.m_WantedMove[2] = dz;
  }
  // The body's position in game axes.
  dl::Vec BodyAt(ObjectRecord* o) {
    const physkit::Vec3 p = physkit::Position(Physics()->BodyOf(o));
    return {-p.x, p.y, -p.z};
  }
  float Feet() { return BodyAt(g_Viewer.m_Object).y - kFeet; }
  int State() { return Physics()->m_CharacterContext->State(); }
  // Presses a button as the use key does, with the object in reach of the player.
  void Use(const char* button) {
    ObjectRecord* o = ObjectOf(button);
    ASSERT_NE(o, nullptr);
    Physics()->UseObject(&g_Viewer, o);
  }

  vmtest::TempDir m_Home;
  std::optional<vmtest::DemoLevelFolders> m_Folders;
  uint32_t m_OldGameMode = 1;
  uint8_t m_OldPaused = 0;
  uint64_t (*m_OldClock)() = nullptr;
  ObjectRecord* m_OldViewerObject = nullptr;
  ActorRecord* m_OldViewerView = nullptr;
};

TEST_F(PuzzleRoomTest, TheLiftCarriesACrateAndThePlayerUpToTheLedge) {
  const dl::Prop& lift = Described(dl::kScriptLift);
  auto* mover = dynamic_cast<cItemMoveItem*>(Item(dl::kScriptLift));
  ASSERT_NE(mover, nullptr);
  ObjectRecord* liftObject = mover->m_Object;
  ASSERT_NE(liftObject, nullptr);
  // The platform has "i" meshes, no rigid body; its top is flush with the floor.
  EXPECT_EQ(liftObject->HasBody, 0);
  EXPECT_GT(liftObject->m_NumOwnBodies, 0);
  EXPECT_NEAR(liftObject->view->m_Position[1] + 0.5f, dl::kPuzzleFloor, 0.01f);

  // The crate off the ledge onto one corner of the platform, the player on another, beside the
  // button.
  ObjectRecord* crate = PlacedProp("DYN_Crate", PuzzleCrate().position);
  ASSERT_NE(crate, nullptr);
  Physics()->SetBodyPosition(crate, dl::kLiftX0 + 2.0f, dl::kPuzzleFloor + 1.55f, dl::kLiftZ0 + 2.0f);
  StandAt(dl::kLiftX1 - 2.5f, dl::kPuzzleFloor, dl::kLiftZ1 - 2.5f);
  const float crateRest = BodyAt(crate).y;
  EXPECT_NEAR(crateRest, dl::kPuzzleFloor + 1.5f, 0.1f);
  EXPECT_NEAR(Feet(), dl::kPuzzleFloor, 0.1f);

  Use(dl::kScriptLiftButton);
  EXPECT_NE(Item(dl::kScriptLiftButton)->m_Active, 0);
  // 4 s of travel and a little more; the button holds it up for 10 s.
  int leftGround = 0;
  float lowestFeet = Feet();
  for (int f = 0; f < 260; ++f) {
    Frame();
    leftGround += State() != physkit::kCharacterOnGround;
    lowestFeet = std::min(lowestFeet, Feet());
  }
  EXPECT_NEAR(liftObject->view->m_Position[1], lift.position.y + dl::kPuzzleLedgeHeight, 0.01f);
  EXPECT_NEAR(BodyAt(crate).y, crateRest + dl::kPuzzleLedgeHeight, 0.15f);
  EXPECT_NEAR(Feet(), dl::kPuzzleLedgeHeight, 0.1f);
  EXPECT_EQ(leftGround, 0);
  EXPECT_GT(lowestFeet, dl::kPuzzleFloor - 0.1f);

  // Off the platform toward the back wall: the ledge, level with it.
  Walk(0, -1);
  Frames(40);
  Walk(0, 0);
  Frames(10);
  EXPECT_LT(BodyAt(g_Viewer.m_Object).z, dl::kPuzzleLedgeEdgeZ - 1.0f);
  EXPECT_NEAR(Feet(), dl::kPuzzleLedgeHeight, 0.1f);
}

TEST_F(PuzzleRoomTest, TheAimRayFromTheLiftFindsItsButtonInReach) {
  StandAt((dl::kLiftX0 + dl::kLiftX1) / 2, dl::kPuzzleFloor, (dl::kLiftZ0 + dl::kLiftZ1) / 2);
  ObjectRecord* button = ObjectOf(dl::kScriptLiftButton);
  ASSERT_NE(button, nullptr);
  // The view turned at the button's middle: heading 0 looks along -z, 90 along +x; a positive
  // pitch looks down.
  const float* at = button->view->m_Position;
  const float eye = g_Viewer.m_Position[1] + g_Viewer.m_ViewHeight;
  const float dx = at[0] - g_Viewer.m_Position[0], dz = at[2] - g_Viewer.m_Position[2];
  g_Viewer.m_ViewAngles[1] = std::atan2(dx, -dz) * 57.29578f;
  g_Viewer.m_ViewAngles[0] = std::atan2(eye - at[1], std::hypot(dx, dz)) * 57.29578f;
  ASSERT_NE(Body()->m_Sleeve, nullptr);
  const float distance = Body()->m_Sleeve->UpdateAimTarget(500.0f);
  EXPECT_EQ(Body()->m_AimResult.m_HitObject, button);
  EXPECT_LT(distance, 10.0f);
  // The use key with the aim's object presses it.
  Physics()->UseObject(&g_Viewer, nullptr);
  EXPECT_NE(button->item->m_Active, 0);
}

TEST_F(PuzzleRoomTest, ACratePushedIntoTheClosingSlidingDoorReopensIt) {
  auto* door = dynamic_cast<cItemDoorSlideUp*>(Item(dl::kScriptSlideDoor));
  ASSERT_NE(door, nullptr);
  const dl::Prop& described = Described(dl::kScriptSlideDoor);
  // The player comes near: the door opens all the way.
  StandAt(described.position.x - 8.0f, dl::kPuzzleFloor, described.position.z);
  Frames(80);
  EXPECT_FLOAT_EQ(door->m_Lift, dl::kDoorRise);
  // (The object follows in steps of 0.1.)
  EXPECT_NEAR(door->m_Object->view->m_Position[1], described.position.y + dl::kDoorRise, 0.1f);
  // The player goes back into the pool's room; after the wait the door closes.
  StandAt(390, dl::kPuzzleFloor, -96);
  int frames = 0;
  while (frames < 400 && !(door->m_Lift < 2.5f && door->m_Closing)) {
    Frame();
    ++frames;
  }
  ASSERT_LT(frames, 400) << "the door did not close";
  // The crate shoved at the door's face from just before it, below the door's lower edge.
  ObjectRecord* crate = PlacedProp("DYN_Crate", PuzzleCrate().position);
  ASSERT_NE(crate, nullptr);
  Physics()->SetBodyPosition(crate, described.position.x - 2.1f, dl::kPuzzleFloor + 1.55f, described.position.z);
  physkit::SetLinearVelocity(Physics()->BodyOf(crate), {-10.0f, 0.0f, 0.0f});  // physics x is -game x
  float lowest = door->m_Lift;
  for (int f = 0; f < 10; ++f) {
    Frame();
    lowest = std::min(lowest, door->m_Lift);
  }
  EXPECT_GT(lowest, 0.1f) << "the door closed before the crate came";
  Frames(60);
  EXPECT_GT(door->m_Lift, lowest + 2.0f);
}

TEST_F(PuzzleRoomTest, TheClosedBlastDoorStopsThePlayerAndTheOpenOneLetsThemThrough) {
  auto* door = dynamic_cast<cItemBlastDoorSlideUp*>(Item(dl::kScriptBlastDoor));
  ASSERT_NE(door, nullptr);
  const dl::Prop& described = Described(dl::kScriptBlastDoor);
  const float z = described.position.z;
  StandAt(described.position.x - 8.0f, dl::kPuzzleLedgeHeight, z);
  Walk(1, 0);
  Frames(150);
  Walk(0, 0);
  Frames(5);
  EXPECT_EQ(door->m_Lift, 0.0f);
  const float stopped = BodyAt(g_Viewer.m_Object).x;
  EXPECT_GT(stopped, described.position.x - 3.0f) << "the player did not walk up to it";
  EXPECT_LT(stopped, described.position.x - 0.75f);

  // The hatch's button frees the blast door's, which opens the door.
  Item(dl::kScriptHatchButton)->ApplyState();
  Item(dl::kScriptBlastButton)->ApplyState();
  Frames(150);
  EXPECT_FLOAT_EQ(door->m_Lift, dl::kDoorRise);
  Walk(1, 0);
  Frames(150);
  EXPECT_GT(BodyAt(g_Viewer.m_Object).x, dl::kCrossWallX1 + 2.0f);
  EXPECT_NEAR(Feet(), dl::kPuzzleLedgeHeight, 0.1f);
}

// A prop's front (the side its cover and lamp stand out on) is its model's -z, which heading 0
// turns to the world's +z and heading 270 to -x. From the item's middle a ray back meets the
// level's own surface within 1.5; a ray forward meets nothing for 4.
TEST_F(PuzzleRoomTest, EveryButtonAndPanelOfBothMissionsFacesItsRoom) {
  constexpr float kPi = 3.14159265f;
  const Mission missions[] = {
      {"/Data/LevelData/Mission001_Blackouts/level.brk", dl::kProps, std::size(dl::kProps)},
      {"/Data/LevelData/Mission002_InlineV2/level.brk", mission2::kProps, std::size(mission2::kProps)},
  };
  g_ObjManager.RemoveObject(-1, 0);  // the fixture's load: each mission is loaded below
  vmtest::ReleaseLevelTables();
  ClearImportWorkArea();
  for (const Mission& m : missions) {
    SCOPED_TRACE(m.level);
    ASSERT_EQ(LoadLevelByName((WorkDir + m.level).c_str(), 0), 1);
    int checked = 0;
    for (size_t i = 0; i < m.count; ++i) {
      const dl::Prop& p = m.props[i];
      if (!p.itemName[0]) continue;
      cItem_class* item = FindItemByName(p.itemName);
      ASSERT_NE(item, nullptr) << p.itemName;
      if (!WorkedFromTheFront(item->m_ItemType)) continue;
      SCOPED_TRACE(p.itemName);
      ASSERT_NE(item->m_Object, nullptr);
      const float h = p.heading * kPi / 180.0f;
      const float front[3] = {std::sin(h), 0.0f, std::cos(h)};  // game axes
      const float at[3] = {p.position.x, p.position.y, p.position.z};
      RayCastResult back{}, ahead{};
      // The physics takes directions with x and z negated.
      const float behind = GetPhysics()->RaycastHAVOK(at, front[0], 0.0f, front[2], item->m_Object, 1.5f, &back, nullptr);
      GetPhysics()->RaycastHAVOK(at, -front[0], 0.0f, -front[2], item->m_Object, 4.0f, &ahead, nullptr);
      EXPECT_EQ(back.m_HitKind, 's') << "nothing behind it within 1.5 (heading " << p.heading << ")";
      EXPECT_LT(behind, 1.5f);
      EXPECT_EQ(ahead.m_HitKind, 0) << "something " << ahead.m_Distance << " before it (heading " << p.heading << ")";
      ++checked;
    }
    EXPECT_GE(checked, 2);
    g_ObjManager.RemoveObject(-1, 0);
    vmtest::ReleaseLevelTables();
    ClearImportWorkArea();
  }
}

// ---- The real game ----

const float* At(const ObjectRecord* o) { return o->view->m_Position; }

bool AimAt(const float* point) { return vmtest::AimAt(point, 0.5f); }

enum Phase {
  kMenu, kSettle, kLand, kPressBlocked, kFaceHatchButton, kPressHatch, kFaceBlastButton, kPressBlast,
  kWalkToDoor, kQuit
};
Phase g_Phase = kMenu;
uint64_t g_PhaseStart = 0;
bool g_DoorRun = false;  // the second run: the walk up to the sliding door
int g_Button = 0;        // the use key: 0 up, 1 pressed, 2 let go
float g_HatchStart[3] = {};
bool g_DoorRose = false;

void Enter(Phase phase) {
  vmtest::Note("phase %d at %.2f %.2f %.2f heading %.1f pitch %.1f", (int)phase, g_Viewer.m_Position[0],
               g_Viewer.m_Position[1], g_Viewer.m_Position[2], g_Viewer.m_ViewAngles[1], g_Viewer.m_ViewAngles[0]);
  g_Phase = phase;
  g_PhaseStart = GameTimeMs();
  g_Button = 0;
}
uint64_t Elapsed() { return GameTimeMs() - g_PhaseStart; }
// The use key (the left mouse button) pressed at once and let go 100 ms later.
void UseClick() {
  if (g_Button == 0) {
    PlatPushMouseButton(kPlatMouseLeft, true, 512, 384);
    g_Button = 1;
  } else if (g_Button == 1 && Elapsed() > 100) {
    PlatPushMouseButton(kPlatMouseLeft, false, 512, 384);
    g_Button = 2;
  }
}
ObjectRecord* GameObject(const char* item) {
  cItem_class* i = FindItemByName(item);
  return i ? i->m_Object : nullptr;
}
// Whether a sample of that name started at or after the game time since.
bool Started(const char* sample, uint64_t since) {
  if (!g_SoundManager) return false;
  for (const SoundInstance& in : g_SoundManager->instances)
    if (in.sample >= 0 && in.startTime >= since && strcasecmp(g_SoundManager->samples[in.sample].name, sample) == 0)
      return true;
  return false;
}
ObjectRecord* AimedObject() {
  const cItemViewerCapsule* body = GetPhysics()->m_ViewerCapsule;
  return body ? body->m_AimResult.m_HitObject : nullptr;
}

void Player(int turn) {
  static bool broken = false;
  if (turn > 8000) {
    vmtest::Note("timeout in phase %d", (int)g_Phase);
    _exit(42);
  }
  vmtest::Click(turn, 3, 500, 280);  // New Game
  vmtest::Click(turn, 9, 500, 320);  // Normal
  const ActorRecord& v = g_Viewer;
  switch (g_Phase) {
    case kMenu:
      if (turn > 20 && g_MenuState == 0 && GetPhysics()->m_ViewerCapsule) Enter(kSettle);
      break;
    case kSettle:
      if (Elapsed() > 1000 && v.m_FeetOnGround) {
        if (g_DoorRun) {
          // 25 before the sliding door on the way in, looking at it (+x).
          const dl::Prop& door = Described(dl::kScriptSlideDoor);
          const float at[3] = {door.position.x - 25.0f, dl::kPuzzleFloor + kFeet + 0.05f, door.position.z};
          g_Viewer.SetPosition(at[0], at[1], at[2], 0);
          g_Viewer.SetAngles(0.0f, 90.0f, 0.0f);
          GetPhysics()->m_ViewerCapsule->SetPosition(&g_Viewer, at);
        } else {
          MovePlayerToMarker("Trigger_Ledge");
        }
        Enter(kLand);
      }
      break;
    case kLand:
      if (Elapsed() > 1000 && v.m_FeetOnGround) {
        if (g_DoorRun) {
          vmtest::Note("start %.2f before the door", Described(dl::kScriptSlideDoor).position.x - v.m_Position[0]);
          PlatPushVirtualKey('W', true);
          Enter(kWalkToDoor);
          break;
        }
        ObjectRecord* target = GameObject(dl::kScriptBlastButton);
        vmtest::Note("faces blast button %d", AimedObject() && AimedObject() == target ? 1 : 0);
        broken = false;
        Enter(kPressBlocked);
      }
      break;
    case kPressBlocked: {
      UseClick();
      broken = broken || Started("Item_Broken", g_PhaseStart);
      if (Elapsed() > 1500) {
        auto* door = dynamic_cast<cItemBlastDoorSlideUp*>(FindItemByName(dl::kScriptBlastDoor));
        vmtest::Note("refused %d broken %d lift %.2f", FindItemByName(dl::kScriptBlastButton)->m_Active ? 0 : 1,
                     broken ? 1 : 0, door ? door->m_Lift : -1.0f);
        Enter(kFaceHatchButton);
      }
      break;
    }
    case kFaceHatchButton:
      if (Elapsed() > 300 && (turn & 1) && AimAt(At(GameObject(dl::kScriptHatchButton)))) {
        const float* hatch = At(GameObject(dl::kScriptHatch));
        for (int a = 0; a < 3; ++a) g_HatchStart[a] = hatch[a];
        vmtest::Note("aims at hatch button %d", AimedObject() == GameObject(dl::kScriptHatchButton) ? 1 : 0);
        Enter(kPressHatch);
      }
      break;
    case kPressHatch:
      UseClick();
      if (Elapsed() > 2500) {
        const float* hatch = At(GameObject(dl::kScriptHatch));
        vmtest::Note("hatch moved %.3f up %.3f across %.3f", hatch[0] - g_HatchStart[0], hatch[1] - g_HatchStart[1],
                     hatch[2] - g_HatchStart[2]);
        Enter(kFaceBlastButton);
      }
      break;
    case kFaceBlastButton:
      if (Elapsed() > 300 && (turn & 1) && AimAt(At(GameObject(dl::kScriptBlastButton)))) {
        vmtest::Note("aims at blast button %d", AimedObject() == GameObject(dl::kScriptBlastButton) ? 1 : 0);
        Enter(kPressBlast);
      }
      break;
    case kPressBlast: {
      UseClick();
      auto* door = dynamic_cast<cItemBlastDoorSlideUp*>(FindItemByName(dl::kScriptBlastDoor));
      const float lift = door ? door->m_Lift : -1.0f;
      if (lift >= dl::kDoorRise || Elapsed() > 2500) {
        vmtest::Note("blast door lift %.3f after %d ms", lift, (int)Elapsed());
        Enter(kQuit);
        PlatPushQuit();
      }
      break;
    }
    case kWalkToDoor: {
      const dl::Prop& described = Described(dl::kScriptSlideDoor);
      auto* door = dynamic_cast<cItemDoorSlideUp*>(FindItemByName(dl::kScriptSlideDoor));
      const float lift = door ? door->m_Lift : -1.0f;
      const float ahead = described.position.x - v.m_Position[0];
      if (lift > 0.0f && !g_DoorRose) {
        g_DoorRose = true;
        vmtest::Note("door rises %.2f before it", ahead);
      }
      if (v.m_Position[0] > dl::kPartitionX1 + 2.0f || Elapsed() > 6000) {
        PlatPushVirtualKey('W', false);
        vmtest::Note("passed %d at %.2f after %d ms lift %.2f", v.m_Position[0] > dl::kPartitionX1 + 2.0f ? 1 : 0,
                     v.m_Position[0], (int)Elapsed(), lift);
        Enter(kQuit);
        PlatPushQuit();
      }
      break;
    }
    case kQuit:
      break;
  }
}

TEST(PuzzleRoomInTheGame, DISABLED_GameProcess) {
  const char* report = getenv("VM_PUZZLE_REPORT");
  if (!report) GTEST_SKIP() << "started by the tests below";
  const char* run = getenv("VM_PUZZLE_RUN");
  g_DoorRun = run && std::strcmp(run, "door") == 0;
  vmtest::SetReportPath(report);
  vmtest::RunGameWithHook(Player);
}

// The numbers after key in the report (the words between them skipped), NAN when missing.
float Value(const std::string& report, const char* key, int index = 0) {
  size_t at = report.find(key);
  if (at == std::string::npos) return NAN;
  at += strlen(key);
  float values[3] = {NAN, NAN, NAN};
  sscanf(report.c_str() + at, " %f %*s %f %*s %f", &values[0], &values[1], &values[2]);
  return values[index];
}

struct GameRun {
  int status = -1;
  std::string report, log;
};
GameRun RunPuzzleGame(const char* run) {
  vmtest::TempDir home;
  const std::string reportPath = home / "report.txt";
  vmtest::WriteFile(home / "Vellmoor/brakk.prefs", "// Zelkran9 Prefsfile\ng_MakeLogFile 1.000\n");
  GameRun r;
  r.status = vmtest::RunTestInFreshProcess("PuzzleRoomInTheGame.DISABLED_GameProcess", home.path(),
                                           {"VM_PUZZLE_REPORT=" + reportPath, std::string("VM_PUZZLE_RUN=") + run});
  r.report = vmtest::ReadFile(reportPath);
  r.log = vmtest::ReadFile(home / "Vellmoor/Vellmoor Logfile.txt");
  return r;
}

TEST(PuzzleRoomInTheGame, OnTheLedgeTheButtonsRefuseSlideTheHatchAndOpenTheBlastDoor) {
  const GameRun r = RunPuzzleGame("ledge");
  ASSERT_TRUE(WIFEXITED(r.status)) << "signal " << (WIFSIGNALED(r.status) ? WTERMSIG(r.status) : 0) << "\n" << r.report;
  EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.report;
  // The marker on the ledge faces the blast door's button; before the hatch's button, a click
  // on it is refused with the voice script's message and the refusal sound.
  EXPECT_EQ(Value(r.report, "faces blast button"), 1.0f) << r.report;
  EXPECT_EQ(Value(r.report, "refused"), 1.0f) << r.report;
  EXPECT_EQ(Value(r.report, "refused", 1), 1.0f) << r.report;
  EXPECT_EQ(Value(r.report, "refused", 2), 0.0f) << r.report;
  EXPECT_NE(r.log.find("Open the hatch first."), std::string::npos) << r.log;
  // The hatch's button slides the hatch 6 along x.
  EXPECT_EQ(Value(r.report, "aims at hatch button"), 1.0f) << r.report;
  EXPECT_NEAR(std::fabs(Value(r.report, "hatch moved")), 6.0f, 0.01f) << r.report;
  EXPECT_NEAR(Value(r.report, "hatch moved", 1), 0.0f, 0.01f) << r.report;
  EXPECT_NEAR(Value(r.report, "hatch moved", 2), 0.0f, 0.01f) << r.report;
  // Then the blast door's button opens the door all the way within 2.5 s.
  EXPECT_EQ(Value(r.report, "aims at blast button"), 1.0f) << r.report;
  EXPECT_FLOAT_EQ(Value(r.report, "blast door lift"), dl::kDoorRise) << r.report;
  EXPECT_LE(Value(r.report, "blast door lift", 1), 2500.0f) << r.report;
  EXPECT_EQ(r.log.find("not found!"), std::string::npos);
}

TEST(PuzzleRoomInTheGame, TheSlidingDoorRisesBeforeThePlayerWalkingUpToItAndLetsThemPass) {
  const GameRun r = RunPuzzleGame("door");
  ASSERT_TRUE(WIFEXITED(r.status)) << "signal " << (WIFSIGNALED(r.status) ? WTERMSIG(r.status) : 0) << "\n" << r.report;
  EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.report;
  EXPECT_NEAR(Value(r.report, "start"), 25.0f, 0.5f) << r.report;
  // It begins to rise at its reach of 12 from the eye (the report sees it a frame or two
  // later), while the player is still short of it.
  EXPECT_GT(Value(r.report, "door rises"), 2.0f) << r.report;
  EXPECT_LE(Value(r.report, "door rises"), 12.0f) << r.report;
  EXPECT_EQ(Value(r.report, "passed"), 1.0f) << r.report;
}

}  // namespace
