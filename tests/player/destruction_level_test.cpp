// The demo level's blast door breaking on real Bullet: the barrel on the puzzle room's ledge,
// given the glove's full push from behind it, rolls into the closed blast door faster than the
// door's damage threshold; the door's object goes and its two halves fall and come to rest.
#include <gtest/gtest.h>
#include <strings.h>

#include <cmath>
#include <optional>

#include "demolevel/demolevel.h"
#include "demolevel/demoscript.h"
#include "items/items.h"
#include "physics/physics.h"
#include "physics/physics_testkit.h"
#include "platform/physkit/physkit.h"
#include "platform/system/system.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/objupdate.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/gfxsupport.h"
#include "support/testsupport.h"
#include "world/levelload.h"
#include "world/lwoimport.h"
#include "world/objmanager.h"

namespace {

namespace dl = demolevel;
using physicstest::g_Now;

constexpr float kFeet = 3.46f;  // the player's body origin above its feet
constexpr int kFrameMs = 20;

// The used object of that name nearest the game point; null when none.
ObjectRecord* Nearest(const char* name, dl::Vec at) {
  ObjectRecord* best = nullptr;
  float bestDistance = 1e30f;
  for (int i = 0; i < kMaxObjects; ++i) {
    ObjectRecord* o = g_ObjManager.Record(i);
    if (!o->view || o->type < 0 || strcasecmp(o->name, name) != 0) continue;
    const float* p = o->view->m_Position;
    const float d = std::hypot(p[0] - at.x, p[1] - at.y, p[2] - at.z);
    if (d < bestDistance) {
      bestDistance = d;
      best = o;
    }
  }
  return best;
}

class LedgeBarrelTest : public ::testing::Test {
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
    g_Now = 1000000;
    SysSetTickSource(physicstest::TestClock);
    m_OldPaused = g_Paused;
    g_Paused = 0;
    ASSERT_EQ(LoadLevelByName((WorkDir + "/Data/LevelData/Mission001_Blackouts/level.brk").c_str(), 0), 1);
    Physics()->m_LastUpdateTime = (int32_t)g_Now;
    GetItemManager()->m_LastTick = GameTimeMs();
    ASSERT_NE(Physics()->m_ViewerCapsule, nullptr);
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
  // One frame: the items, the physics, the player's body and the object update.
  void Frame() {
    g_Now += kFrameMs;
    GetItemManager()->UpdateItems();
    Physics()->Update();
    Physics()->m_ViewerCapsule->UpdatePlayer(&g_Viewer);
    UpdateGameObjects();
  }
  float Speed(ObjectRecord* o) {
    float v[3];
    Physics()->GetBodyLinearVelocity(v, o);
    return std::hypot(v[0], v[1], v[2]);
  }

  vmtest::TempDir m_Home;
  std::optional<vmtest::DemoLevelFolders> m_Folders;
  uint32_t m_OldGameMode = 1;
  uint8_t m_OldPaused = 0;
  uint64_t (*m_OldClock)() = nullptr;
  ObjectRecord* m_OldViewerObject = nullptr;
  ActorRecord* m_OldViewerView = nullptr;
};

TEST_F(LedgeBarrelTest, AFullPushRollsTheBarrelIntoTheBlastDoorWhichBreaksIntoItsHalves) {
  const dl::Vec ledge = {dl::kBarrelLedgeX, dl::kPuzzleLedgeHeight, dl::kBarrelLedgeZ};
  ObjectRecord* barrel = Nearest("DYN_Barrel", ledge);
  ASSERT_NE(barrel, nullptr);
  cItem_class* door = FindItemByName(dl::kScriptBlastDoor);
  ASSERT_NE(door, nullptr);
  ObjectRecord* doorObject = door->m_Object;
  const float threshold = g_PropTypes[doorObject->propIndex].DamageVelocityThreshold;
  ASSERT_GT(threshold, 0.0f);
  for (int i = 0; i < 50; ++i) Frame();
  EXPECT_NEAR(barrel->view->m_Position[0], dl::kBarrelLedgeX, 0.1f) << "the barrel lies still on the ledge";
  EXPECT_LT(Speed(barrel), 0.1f);

  // The player 10 behind it, looking along +x at it; the glove's push at full charge.
  const float at[3] = {dl::kBarrelLedgeX - 10.0f, dl::kPuzzleLedgeHeight + kFeet + 0.05f, dl::kBarrelLedgeZ};
  g_Viewer.SetPosition(at[0], at[1], at[2], 0);
  Physics()->m_ViewerCapsule->SetPosition(&g_Viewer, at);
  for (int i = 0; i < 30; ++i) Frame();
  g_Viewer.SetAngles(0.0f, 90.0f, 0.0f);
  cItemSleeve* glove = Physics()->m_ViewerCapsule->m_Sleeve;
  ASSERT_NE(glove, nullptr);
  // A level look passes over the barrel; the aim goes down to its middle.
  const float eye = g_Viewer.m_Position[1] + 2.8f - barrel->view->m_Position[1];
  g_Viewer.SetAngles(std::atan2(eye, barrel->view->m_Position[0] - g_Viewer.m_Position[0]) * 57.29578f, 90.0f, 0.0f);
  glove->UpdateAimTarget(1e4f);
  ASSERT_EQ(Physics()->m_ViewerCapsule->m_AimResult.m_HitObject, barrel) << "the barrel is in aim";
  glove->m_PushCharge = 1.0f;
  glove->Release(true, false);

  float fastest = 0.0f;
  int frames = 0;
  for (; frames < 200 && doorObject->type != -1; ++frames) {
    fastest = std::fmax(fastest, Speed(barrel));
    Frame();
  }
  EXPECT_GT(fastest, threshold) << "the barrel rolls faster than the door's threshold";
  EXPECT_EQ(doorObject->type, -1) << "the door's object is gone after " << frames << " frames";
  EXPECT_EQ(FindItemByName(dl::kScriptBlastDoor), nullptr);

  const dl::Vec doorway = {dl::kCrossWallX0 - 0.8f, dl::kPuzzleLedgeHeight + 8.0f, -152.0f};
  ObjectRecord* halves[2] = {Nearest("DYN_BlastPartA", doorway), Nearest("DYN_BlastPartB", doorway)};
  ASSERT_NE(halves[0], nullptr);
  ASSERT_NE(halves[1], nullptr);
  for (int i = 0; i < 400; ++i) Frame();
  for (ObjectRecord* half : halves) {
    SCOPED_TRACE(half->name);
    EXPECT_EQ(half->HasBody, 1);
    EXPECT_LT(Speed(half), 0.2f) << "at rest";
    // Standing (its middle 8 up) or fallen over, on the ledge and not through it.
    EXPECT_GT(half->view->m_Position[1], dl::kPuzzleLedgeHeight);
    EXPECT_LT(half->view->m_Position[1], dl::kPuzzleLedgeHeight + 8.1f);
    EXPECT_LT(std::fabs(half->view->m_Position[2] - doorway.z), 12.0f) << "near the doorway";
  }
}

}  // namespace
