// The shot trace on the demo level: from the start through the doorway to room 2's back wall,
// onto the face of a crate in room 1, and down through the pool's water to the basin.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <optional>

#include "demolevel/demolevel.h"
#include "physics/physics.h"
#include "physics/physics_testkit.h"
#include "platform/system/system.h"
#include "player/combat.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/gfxsupport.h"
#include "support/testsupport.h"
#include "world/levelload.h"
#include "world/lwoimport.h"
#include "world/objmanager.h"

namespace {

namespace dl = demolevel;

class ShotsLevelTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { ASSERT_TRUE(vmtest::StartDemoLevelDevice()); }
  static void TearDownTestSuite() { vmtest::StopDemoLevelDevice(); }

  void SetUp() override {
    m_Folders.emplace(m_Home.path());
    m_OldGameMode = g_GameMode;
    g_GameMode = 1;
    m_OldClock = g_PhysicsClock;
    g_PhysicsClock = physicstest::TestClock;
    m_OldViewer = g_Viewer;
    m_OldViewerView = g_ViewerObjectRecord.view;
    g_Viewer.m_Object = &g_ViewerObjectRecord;
    g_ViewerObjectRecord.view = &g_Viewer;
    // A player of its own: an id no placed object holds (a shooter never hits its own id).
    g_Viewer.m_NetId = 0;
    g_Viewer.m_Dead = 0;
    g_Viewer.m_CutsceneMode = g_Viewer.m_ScriptControl = 0;
    g_Viewer.m_EyeHeight = 1.16f;
    AllocImportBuffers();
    ClearImportWorkArea();
    ResetPropScript();
    physicstest::g_Now = 1000000;
    SysSetTickSource(physicstest::TestClock);
    ASSERT_EQ(LoadLevelByName((WorkDir + "/Data/LevelData/Mission001_Blackouts/level.brk").c_str(), 0), 1);
  }
  void TearDown() override {
    g_ObjManager.RemoveObject(-1, 0);
    vmtest::ReleaseLevelTables();
    ClearImportWorkArea();
    SysSetTickSource(nullptr);
    g_PhysicsClock = m_OldClock;
    g_GameMode = m_OldGameMode;
    g_Viewer = m_OldViewer;
    g_ViewerObjectRecord.view = m_OldViewerView;
    m_Folders.reset();
  }
  // The player's trace with its eye at (x, eyeY, z) looking along heading and pitch: the hit
  // point in game coordinates and the material.
  int Trace(float x, float eyeY, float z, float heading, float pitch, float out[3]) {
    g_Viewer.m_Position[0] = x;
    g_Viewer.m_Position[1] = eyeY - g_Viewer.m_ViewHeight;
    g_Viewer.m_Position[2] = z;
    g_Viewer.m_CutsceneMode = 0;
    g_Viewer.m_BobOffset = g_Viewer.m_LandDepth = 0.0f;
    g_Viewer.m_LifeFactor = 1.0f;
    g_Viewer.m_BreathOffset = g_Viewer.m_ShakeIntensity = 0.0f;
    g_Viewer.m_ViewAngles[0] = pitch;
    g_Viewer.m_ViewAngles[1] = heading;
    float hit[3], normal[3], a[3], b[3];
    int material = -2;
    HandleBulletHit(&g_Viewer, hit, normal, a, b, &material, 0);
    for (int i = 0; i < 3; ++i) out[i] = -hit[i];
    m_Normal[0] = -normal[0], m_Normal[1] = -normal[1], m_Normal[2] = -normal[2];
    return material;
  }

  vmtest::TempDir m_Home;
  std::optional<vmtest::DemoLevelFolders> m_Folders;
  uint32_t m_OldGameMode = 1;
  uint64_t (*m_OldClock)() = nullptr;
  ActorRecord m_OldViewer;
  ActorRecord* m_OldViewerView = nullptr;
  float m_Normal[3] = {};
};

TEST_F(ShotsLevelTest, DISABLED_TracesEndOnTheBackWallACratesFaceAndTheBasinBelowTheWater) {
  float p[3];
  // From the start along -z: through the doorway into room 2, up to its back wall (or the
  // button on it).
  EXPECT_NE(Trace(0.0f, 4.0f, -8.0f, 0.0f, 0.0f, p), -1);
  EXPECT_NEAR(p[0], 0.0f, 0.01f);
  EXPECT_LE(p[2], -94.0f);
  EXPECT_GE(p[2], -96.01f);
  EXPECT_GT(m_Normal[2], 0.9f) << "the normal faces back to the player";

  // Level with the front crate's middle: its front face 1.5 before its centre.
  EXPECT_NE(Trace(-8.0f, dl::kCrateMiddle, -8.0f, 0.0f, 0.0f, p), -1);
  EXPECT_NEAR(p[2], -30.0f + dl::kCrateWidth / 2.0f, 0.05f);
  EXPECT_NEAR(p[1], dl::kCrateMiddle, 0.01f);

  // Straight down over the pool's deep end: the water surface lets it through to the bottom.
  EXPECT_NE(Trace(360.0f, 10.0f, -118.0f, 0.0f, 90.0f, p), -1);
  EXPECT_NEAR(p[1], dl::kPoolBottom, 0.05f);
  EXPECT_GT(m_Normal[1], 0.9f);
}

}  // namespace

namespace {

TEST_F(ShotsLevelTest, DISABLED_ABotsTraceMeetsThePlayerInRoomOne) {
  g_Viewer.m_Position[0] = 0.0f;
  g_Viewer.m_Position[1] = 3.46f;
  g_Viewer.m_Position[2] = -8.0f;
  g_Viewer.m_CutsceneMode = g_Viewer.m_ScriptControl = 0;
  g_Viewer.m_Dead = 0;
  g_ViewerObjectRecord.Male = 1;
  const int index = g_ObjManager.AddObject(0, 35, 0.0f, 3.46f, -38.0f, -1, 0);
  ASSERT_GE(index, 0);
  ObjectRecord* bot = g_ObjManager.Record(index);
  bot->m_BotMark = 1;
  ActorRecord* a = bot->view;
  a->m_Team = 2;
  a->m_Position[0] = 0.0f, a->m_Position[1] = 3.46f, a->m_Position[2] = -38.0f;
  a->m_BodyAngles[0] = a->m_BodyAngles[1] = a->m_BodyAngles[2] = 0.0f;
  float hit[3], normal[3], u[3], v[3];
  int material = -2;
  HandleBulletHit(a, hit, normal, u, v, &material, 0);
  EXPECT_EQ(material, 9) << hit[0] << " " << hit[1] << " " << hit[2];
}

}  // namespace

namespace {

// The traces above in a process of their own: the level's props and the player's records start
// as a level load leaves them, whatever the tests before them changed.
TEST(ShotsOnTheDemoLevel, TracesInAFreshProcess) {
  vmtest::TempDir home;
  const int status = vmtest::RunTestInFreshProcess("ShotsLevelTest.DISABLED_*", home.path(), {});
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
