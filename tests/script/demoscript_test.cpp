// The demo level's level script as a level load reads it (headless): the water height, the
// goals of the subtitle language, the items its ItemSettings block links, and the console's go
// reading it again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "demolevel/demoscript.h"
#include "items/itemclasses.h"
#include "items/items.h"
#include "physics/physics.h"
#include "platform/gfx/gfx.h"
#include "render/texturemanager.h"
#include "script/levelscript.h"
#include "script/proptypes.h"
#include "script/script.h"
#include "shell/console.h"
#include "shell/log.h"
#include "shell/objupdate.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/gfxsupport.h"
#include "support/testsupport.h"
#include "world/levelload.h"
#include "world/lwoimport.h"
#include "world/records.h"
#include "world/world.h"

namespace {

namespace dl = demolevel;

class DemoScriptTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { ASSERT_TRUE(vmtest::StartDemoLevelDevice()); }
  static void TearDownTestSuite() { vmtest::StopDemoLevelDevice(); }

  void SetUp() override {
    m_Folders.emplace(m_Home.path());
    m_OldGameMode = g_GameMode;
    g_GameMode = 1;
    ResetPropScript();  // the level load reads Props.txt, as a fresh game's does
    m_OldMake = g_MakeLogFile;
    g_MakeLogFile = 1;
    LogCloseFile();
    std::memcpy(m_OldLanguage, g_subtitleLanguage, sizeof g_subtitleLanguage);
    std::memset(static_cast<void*>(g_Goals), 0, sizeof g_Goals);
    AllocImportBuffers();
    ClearImportWorkArea();
  }
  void TearDown() override {
    g_ObjManager.RemoveObject(-1, 0);
    vmtest::ReleaseLevelTables();
    ClearImportWorkArea();
    GetPhysics()->SetWaterHeight(-500.0f);
    std::memset(static_cast<void*>(g_Goals), 0, sizeof g_Goals);
    std::memcpy(g_subtitleLanguage, m_OldLanguage, sizeof g_subtitleLanguage);
    LogCloseFile();
    g_MakeLogFile = m_OldMake;
    g_GameMode = m_OldGameMode;
    m_Folders.reset();
  }

  void Load(const char* language) {
    std::snprintf(g_subtitleLanguage, sizeof g_subtitleLanguage, "%s", language);
    ASSERT_EQ(LoadLevelByName((WorkDir + "/Data/LevelData/Mission001_Blackouts/level.brk").c_str(), 0), 1);
  }
  std::string Log() { return vmtest::ReadFile(LogFilePath()); }

  vmtest::TempDir m_Home;
  std::optional<vmtest::DemoLevelFolders> m_Folders;
  uint32_t m_OldGameMode = 1, m_OldMake = 0;
  char m_OldLanguage[sizeof g_subtitleLanguage];
};

TEST_F(DemoScriptTest, TheLevelLoadReadsTheScriptAndTheVoiceScriptOfItsLanguage) {
  for (const char* language : {"English", "German"}) {
    SCOPED_TRACE(language);
    LogCloseFile();
    std::remove(LogFilePath());
    Load(language);
    EXPECT_FLOAT_EQ(GetPhysics()->GetWaterHeight(), dl::kScriptWaterHeight);
    EXPECT_EQ(g_ScriptLoaded, 1);
    // The voice script's objective over Script.txt's, the second pair as Script.txt gives it.
    const dl::VoiceScript& voices = dl::kVoiceScripts[std::strcmp(language, "German") == 0 ? 1 : 0];
    EXPECT_STREQ(g_Goals[0].command, "Objective");
    EXPECT_STREQ(g_Goals[0].params[0], voices.objective);
    EXPECT_STREQ(g_Goals[1].command, dl::kScriptGoals[1].key);
    EXPECT_STREQ(g_Goals[1].params[0], dl::kScriptGoals[1].value);
    const std::string log = Log();
    const size_t script = log.find("Load Script\n");
    ASSERT_NE(script, std::string::npos);
    EXPECT_NE(log.find("Script1\n", script), std::string::npos);
    EXPECT_NE(log.find(std::string("Include ") + voices.file + "\n", script), std::string::npos) << log;
    EXPECT_EQ(log.find("Script : Error loading"), std::string::npos) << log;
    EXPECT_EQ(log.find("Script : block"), std::string::npos) << log;
    // The voice script's ItemSettings block gives the blast door's button its refusal in the
    // language, the rest of the line as it stands.
    const cItem_class* button = FindItemByName(dl::kScriptBlastButton);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->m_CustomMessage, voices.blastButtonMessage);
  }
}

// The ItemSettings block on the props of Props.lws: the button drives the door with its hold
// time, the fan turns. The console's go reads the script again without clearing anything, so
// the links and the fan's rotation are added a second time.
TEST_F(DemoScriptTest, ItemSettingsLinkTheDemoPropsAndGoAddsThemAgain) {
  Load("English");
  cItem_class* button = FindItemByName(dl::kScriptButton);
  cItem_class* door = FindItemByName(dl::kScriptDoor);
  cItem_class* fan = FindItemByName(dl::kScriptFan);
  if (!button && !door && !fan) GTEST_SKIP() << "the demo level's Props.lws places no script items yet";
  ASSERT_TRUE(button && door && fan);
  auto* rotor = dynamic_cast<cItemRotateItem*>(fan);
  ASSERT_NE(rotor, nullptr);
  const std::string log = Log();
  for (const char* line : {"Skip :", "ItemSettings:", "FindItemByName", "not found"})
    EXPECT_EQ(log.find(line), std::string::npos) << line << "\n" << log;

  // The puzzle room's items: of their classes, the movers with their paths.
  auto* lift = dynamic_cast<cItemMoveItem*>(FindItemByName(dl::kScriptLift));
  auto* hatch = dynamic_cast<cItemMoveItem*>(FindItemByName(dl::kScriptHatch));
  auto* blastButton = dynamic_cast<cItemButton*>(FindItemByName(dl::kScriptBlastButton));
  cItem_class* liftButton = FindItemByName(dl::kScriptLiftButton);
  ASSERT_TRUE(lift && hatch && blastButton && liftButton);
  EXPECT_NE(dynamic_cast<cItemButton*>(liftButton), nullptr);
  EXPECT_NE(dynamic_cast<cItemButton*>(FindItemByName(dl::kScriptHatchButton)), nullptr);
  EXPECT_NE(dynamic_cast<cItemDoorSlideUp*>(FindItemByName(dl::kScriptSlideDoor)), nullptr);
  EXPECT_NE(dynamic_cast<cItemBlastDoorSlideUp*>(FindItemByName(dl::kScriptBlastDoor)), nullptr);
  for (const auto& [mover, data] : {std::pair{lift, dl::kScriptLiftMove}, std::pair{hatch, dl::kScriptHatchMove}}) {
    SCOPED_TRACE(data.item);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(mover->m_MoveVector[i], data.path[i]);
    EXPECT_FLOAT_EQ(mover->m_MoveTime, data.time);
    EXPECT_FLOAT_EQ(mover->m_EndWait, data.endWait);
    EXPECT_EQ(mover->m_Loop, data.loop ? 1 : 0);
    EXPECT_EQ(mover->m_NoAccel, data.accel ? 0 : 1);
  }
  EXPECT_EQ(blastButton->m_KeepActive, 1);

  for (int reads : {1, 2}) {
    SCOPED_TRACE(reads);
    EXPECT_EQ(std::count(door->m_LinkedItems.begin(), door->m_LinkedItems.end(), button), reads);
    EXPECT_EQ(button->m_CountdownReload, dl::kScriptButtonHoldMs);
    EXPECT_NE(fan->m_Active, 0);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(rotor->m_RotationRate[i], reads * dl::kScriptFanRotation[i]);
    for (const dl::ButtonLink& link : dl::kScriptPuzzleLinks) {
      cItem_class* driven = FindItemByName(link.item);
      ASSERT_NE(driven, nullptr) << link.item;
      EXPECT_EQ(std::count(driven->m_LinkedItems.begin(), driven->m_LinkedItems.end(), FindItemByName(link.button)),
                reads)
          << link.button << " " << link.item;
    }
    EXPECT_EQ(liftButton->m_CountdownReload, dl::kScriptLiftButtonHoldMs);
    if (reads == 1) ConsoleGo(0, "Trigger_CourseLedge");
  }
  EXPECT_EQ(g_ScriptLoaded, 1);
}

// The generated files are the bytes the description gives: CR LF line ends, Windows-1252.
TEST_F(DemoScriptTest, TheGeneratedFilesHoldTheDescription) {
  const std::string folder = WorkDir + "/data/" + dl::kFolder + "/";
  EXPECT_EQ(vmtest::ReadFile(folder + "Script.txt"), dl::ScriptText());
  for (const dl::VoiceScript& v : dl::kVoiceScripts) EXPECT_EQ(vmtest::ReadFile(folder + v.file), dl::VoiceScriptText(v));
  EXPECT_NE(vmtest::ReadFile(folder + "script_voices_de.txt").find("\xD6" "ffne_die_T\xFC" "r"), std::string::npos);
  EXPECT_NE(vmtest::ReadFile(folder + "script_voices_de.txt").find("\tSetCustomMessage Button01 \xD6" "ffne zuerst die Luke.\r\n"),
            std::string::npos);
  EXPECT_NE(vmtest::ReadFile(folder + "script_voices_en.txt").find("\tSetCustomMessage Button01 Open the hatch first.\r\n"),
            std::string::npos);
  // The puzzle room's lines, after the ones of rooms 2 and 3, then the exit door's, then the
  // control and store rooms', then the anti-gravity hall's, the hazard hall's and the turret
  // gallery's, in this order.
  const std::string script = dl::ScriptText();
  const size_t fan = script.find("\tSetItemActive Fan01\r\n");
  ASSERT_NE(fan, std::string::npos);
  EXPECT_EQ(script.substr(fan + 22, script.find("}", fan) - fan - 22),
            "\tUseButton LiftButton Lift01\r\n"
            "\tSetHoldTimer LiftButton 10000\r\n"
            "\tSetMoveItemData Lift01 0 20 0 4 NOLOOP 2 ACCEL 0\r\n"
            "\tUseButton HatchButton Hatch01\r\n"
            "\tSetMoveItemData Hatch01 6 0 0 1.5 NOLOOP 0 ACCEL 0\r\n"
            "\tUseButton HatchButton Button01\r\n"
            "\tUseButton Button01 BlastDoor01\r\n"
            "\tKeepItemActive Button01\r\n"
            "\tUseTrigger Trigger_ExitDoor ExitDoor\r\n"
            "\tSetHoldTimer Trigger_ExitDoor 3000\r\n"
            "\tUseItem KeyCard01 KeyButton\r\n"
            "\tUseButton KeyButton KeyDoor01\r\n"
            "\tKeepItemActive KeyButton\r\n"
            "\tUseItem Fuse01 FuseBox01\r\n"
            "\tUseItem FuseBox01 PowerDoor01\r\n"
            // The anti-gravity hall's field, its button and the jump pad.
            "\tSetAntiGravExtents AntiGrav01 -10 0 -10 10 24 10\r\n"
            "\tSetAntiGravForce AntiGrav01 0 10.5 0\r\n"
            "\tUseButtonSetAntiGrav AntiGravButton AntiGrav01 0 10.5 0\r\n"
            "\tSetForceRadius JumpPad01 4.5\r\n"
            "\tSetForceLength JumpPad01 5\r\n"
            "\tSetForcestrength JumpPad01 15\r\n"
            // The hazard hall's laser, orbs and drone, and the turret gallery's timer.
            "\tSetLaserRot Laser01 20 0 0 0.25 0\r\n"
            "\tSetLaserDamage Laser01 3\r\n"
            "\tSetItemActive Orb01\r\n"
            "\tSetItemActive Orb02\r\n"
            "\tUseTrigger Trigger_HazardHall Orb01\r\n"
            "\tUseTrigger Trigger_HazardHall Orb02\r\n"
            "\tUseTrigger Trigger_HazardHall Drone01\r\n"
            "\tSetHoldTimer Trigger_HazardHall 120000\r\n"
            "\tUseButton TimerButton Timer01\r\n");
  EXPECT_NE(dl::ScriptText().find("Waterheight -1\r\n"), std::string::npos);
  EXPECT_EQ(dl::ScriptText().rfind("Include script_voices_en.txt\r\n"), dl::ScriptText().size() - 30);
}

}  // namespace
