// Every button and wall panel of both demo missions shows its front to the room: headless on
// real Bullet, straight behind it lies the wall (or the ledge's face) it hangs on, and before
// it open room. No click or beam tells that apart, as the item works either way round.
#include <gtest/gtest.h>
#include <strings.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "demolevel/demolevel.h"
#include "demolevel2/mission2.h"
#include "items/itemclasses.h"
#include "items/items.h"
#include "physics/physics.h"
#include "physics/physics_testkit.h"
#include "platform/system/system.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "shell/gameclock.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/gfxsupport.h"
#include "support/testsupport.h"
#include "world/levelload.h"
#include "world/lwoimport.h"
#include "world/objmanager.h"
#include "world/world.h"

namespace {

namespace dl = demolevel;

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

class ButtonFacingTest : public ::testing::Test {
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
    physicstest::g_Now = 1000000;
    SysSetTickSource(physicstest::TestClock);
  }
  void TearDown() override {
    g_ObjManager.RemoveObject(-1, 0);
    vmtest::ReleaseLevelTables();
    ClearImportWorkArea();
    SysSetTickSource(nullptr);
    g_PhysicsClock = m_OldClock;
    g_GameMode = m_OldGameMode;
    g_Viewer.m_Object = m_OldViewerObject;
    g_ViewerObjectRecord.view = m_OldViewerView;
    m_Folders.reset();
  }

  vmtest::TempDir m_Home;
  std::optional<vmtest::DemoLevelFolders> m_Folders;
  uint32_t m_OldGameMode = 1;
  uint64_t (*m_OldClock)() = nullptr;
  ObjectRecord* m_OldViewerObject = nullptr;
  ActorRecord* m_OldViewerView = nullptr;
};

// A prop's front (the side its cover and lamp stand out on) is its model's -z, which heading 0
// turns to the world's +z and heading 270 to -x. From the item's middle a ray back meets the
// level's own surface within 1.5; a ray forward meets nothing for 4.
TEST_F(ButtonFacingTest, EveryButtonAndPanelOfBothMissionsFacesItsRoom) {
  constexpr float kPi = 3.14159265f;
  const Mission missions[] = {
      {"/Data/LevelData/Mission001_Blackouts/level.brk", dl::kProps, std::size(dl::kProps)},
      {"/Data/LevelData/Mission002_InlineV2/level.brk", mission2::kProps, std::size(mission2::kProps)},
  };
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

}  // namespace
