// Light mode: its keys on the static and the dynamic light table, new lights at the eye
// point, the face ambient keys, the lightmap release and the lightmap command's questions; and
// the release on the headless demo level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "editor/editorinput.h"
#include "editor/editorstate.h"
#include "editor/levelreread.h"
#include "editor/lightmode.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "render/render.h"
#include "script/proptypes.h"
#include "shell/log.h"
#include "shell/objupdate.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/utils.h"
#include "shell/window.h"
#include "editor/demoeditlevel.h"
#include "support/gfxsupport.h"
#include "support/testsupport.h"
#include "world/levelload.h"
#include "world/lightbake.h"
#include "world/lwoimport.h"
#include "world/portals.h"
#include "world/records.h"
#include "world/roomsurfaces.h"
#include "world/world.h"

namespace {

LightRecord Light(float radius, int colour = 100) {
  LightRecord l{};
  l.x = 1, l.y = 2, l.z = 3, l.radius = radius;
  for (int16_t& c : l.colour) c = (int16_t)colour;
  l.state = 1;
  return l;
}
LightRecord End() {
  LightRecord l = Light(-1.0f);
  l.x = l.y = l.z = -1.0f;
  return l;
}

FaceRecord Tri(int a, int b, int c) {
  FaceRecord f{};
  f.p[0] = a, f.p[1] = b, f.p[2] = c, f.p[3] = -1;
  return f;
}

class LightModeTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldUser = UserDir;
    UserDir = m_Dir.path();
    m_OldMake = g_MakeLogFile, m_OldLevel = g_DebugLevel;
    g_MakeLogFile = 1, g_DebugLevel = 5;
    LogCloseFile();
    ClearRoomTable();
    ClearLightmapTable();
    for (LightRecord& l : g_StaticLights) l = End();
    for (LightRecord& l : g_DynamicLights) l = End();
    EditMode = 5;
    g_EditStaticLights = 1;
    g_EditLight = 0;
    g_EditLightType = 0;
    g_EditAmbientAll = 1;
    g_EditRoom = 0;
    g_EditStepSize = 0.025f;
    g_Viewer = ActorRecord{};
    g_BakeProgressStream = nullptr;
    // Three rooms of one triangle each, face colours 100, 200 and 250.
    for (int r = 0; r < 3; ++r) {
      m_Points[r] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, kEndPoint};
      m_Faces[r] = {Tri(0, 1, 2), Tri(-1, -1, -1)};
      m_Faces[r][0].Colour[0] = m_Faces[r][0].Colour[1] = m_Faces[r][0].Colour[2] = (int16_t)(r == 0 ? 100 : r == 1 ? 200 : 250);
      g_Rooms[r].points = m_Points[r].data();
      g_Rooms[r].faces = m_Faces[r].data();
    }
  }
  void TearDown() override {
    PlatSetMessageBoxAnswers(nullptr, 0);
    for (int r = 0; r < 3; ++r) {
      FreeRoomSurfaces(&g_Rooms[r]);
      g_Rooms[r].points = nullptr, g_Rooms[r].faces = nullptr;
    }
    for (int s = 1; s < kMaxLightmaps; ++s)
      if (uint8_t* p = SlotPixels(g_Lightmaps[s].data)) SafeFree(p);
    ClearLightmapTable();
    for (LightRecord& l : g_StaticLights) l = End();
    for (LightRecord& l : g_DynamicLights) l = End();
    g_BakeListAlloc = AllocMem;
    g_BakeProgressStream = stdout;
    EditMode = 1;
    g_EditStaticLights = 1;
    LogCloseFile();
    UserDir = m_OldUser;
    g_MakeLogFile = m_OldMake, g_DebugLevel = m_OldLevel;
  }
  void Keys(const char* keys) {
    for (const char* k = keys; *k; ++k) LightModeKeys(8, (uint8_t)*k);
  }
  std::string Log() {
    LogCloseFile();
    return vmtest::ReadFile(m_Dir / "Vellmoor Logfile.txt");
  }

  vmtest::TempDir m_Dir;
  std::string m_OldUser;
  uint32_t m_OldMake = 0, m_OldLevel = 0;
  std::vector<Point3> m_Points[3];
  std::vector<FaceRecord> m_Faces[3];
};

TEST_F(LightModeTest, KeysOnTheCurrentLight) {
  struct Case {
    const char* name;
    std::vector<LightRecord> table;  // from record 0; the end record follows
    int current;
    const char* keys;
    int expectCurrent;
    // Record checks: index, red, radius, type, state.
    int record;
    int red;
    float radius;
    int type, state;
  } cases[] = {
      {"x at 252", {Light(5, 252)}, 0, "x", 0, 0, 255, 5, 0, 1},
      {"X at 3", {Light(5, 3)}, 0, "X", 0, 0, 0, 5, 0, 1},
      {"R at 0.1", {Light(0.1f)}, 0, "R", 0, 0, 100, 0.0f, 0, 1},
      {"r, R and d on the end record", {Light(5)}, 1, "rRd", 1, 1, 100, -1.0f, 0, 1},
      {"colour, type and state write into the end record", {Light(5)}, 1, "xot", 1, 1, 105, -1.0f, 2, 0},
      {"+ stops on the end record", {Light(5), Light(6)}, 0, "+++", 2, 2, 100, -1.0f, 0, 1},
      {"- stops at 0", {Light(5)}, 0, "--", 0, 0, 100, 5, 0, 1},
      {"f and F keep the selection", {Light(5), Light(6)}, 1, "fF", 1, 1, 100, 6, 0, 1},
      {"o toggles", {Light(5)}, 0, "oo", 0, 0, 100, 5, 0, 1},
  };
  for (Case& c : cases) {
    for (LightRecord& l : g_StaticLights) l = End();
    for (size_t i = 0; i < c.table.size(); ++i) g_StaticLights[i] = c.table[i];
    g_EditLight = (int16_t)c.current;
    g_EditLightType = 0;
    Keys(c.keys);
    EXPECT_EQ(g_EditLight, c.expectCurrent) << c.name;
    const LightRecord& l = g_StaticLights[c.record];
    EXPECT_EQ(l.colour[0], c.red) << c.name;
    EXPECT_FLOAT_EQ(l.radius, c.radius) << c.name;
    EXPECT_EQ(l.type, c.type) << c.name;
    EXPECT_EQ(l.state, c.state) << c.name;
  }
}

TEST_F(LightModeTest, TypeCounterDeleteAndMoves) {
  g_StaticLights[0] = Light(5), g_StaticLights[1] = Light(6), g_StaticLights[2] = Light(7), g_StaticLights[3] = Light(8);
  // 't' steps 0, 2, 3 .. 7, 0 and runs on from light to light.
  Keys("t");
  EXPECT_EQ(g_StaticLights[0].type, 2);
  Keys("+t");
  EXPECT_EQ(g_StaticLights[1].type, 3);
  Keys("tttt");
  EXPECT_EQ(g_StaticLights[1].type, 7);
  Keys("t");
  EXPECT_EQ(g_StaticLights[1].type, 0);
  // Delete keeps the successors' order and makes the light before current.
  g_EditLight = 1;
  Keys("d");
  EXPECT_EQ(g_EditLight, 0);
  EXPECT_FLOAT_EQ(g_StaticLights[1].radius, 7);
  EXPECT_FLOAT_EQ(g_StaticLights[2].radius, 8);
  EXPECT_TRUE(IsEndLight(g_StaticLights[3]));
  Keys("d");  // at index 0
  EXPECT_EQ(g_EditLight, 0);
  EXPECT_FLOAT_EQ(g_StaticLights[0].radius, 7);
  // Moves by the step along the key's axis.
  g_EditStepSize = 0.5f;
  Keys("1447");
  EXPECT_FLOAT_EQ(g_StaticLights[0].x, 1.5f);
  EXPECT_FLOAT_EQ(g_StaticLights[0].y, 3.0f);
  EXPECT_FLOAT_EQ(g_StaticLights[0].z, 3.5f);
  Keys("258");
  EXPECT_FLOAT_EQ(g_StaticLights[0].x, 1.0f);
  EXPECT_FLOAT_EQ(g_StaticLights[0].y, 2.5f);
  EXPECT_FLOAT_EQ(g_StaticLights[0].z, 3.0f);
  // 's' switches tables; 'm' leaves the mode.
  Keys("s");
  EXPECT_EQ(g_EditStaticLights, 0);
  Keys("m");
  EXPECT_EQ(EditMode, 6);
}

TEST_F(LightModeTest, NewLightsAtTheEyePoint) {
  g_Viewer.m_Position[0] = 1, g_Viewer.m_Position[1] = 2, g_Viewer.m_Position[2] = 3;
  g_Viewer.m_ViewHeight = 1.5f, g_Viewer.m_BobOffset = 0.1f, g_Viewer.m_LandPhase = 0, g_Viewer.m_LifeFactor = 2.0f;
  g_StaticLights[0] = Light(5);
  g_StaticLights[1].type = 4;  // kept: a new light keeps the fields it does not set
  for (int cut : {1, 0}) {
    g_Viewer.m_CutsceneMode = cut;
    g_EditLight = 0;
    Keys("n");
    const int i = cut ? 1 : 2;
    EXPECT_EQ(g_EditLight, i);
    const LightRecord& l = g_StaticLights[i];
    EXPECT_FLOAT_EQ(l.x, -1.0f);
    EXPECT_FLOAT_EQ(l.z, -3.0f);
    EXPECT_FLOAT_EQ(l.y, cut ? -2.0f : -(2.0f + 1.6f * 2.0f));
    EXPECT_FLOAT_EQ(l.radius, 10.0f);
    EXPECT_EQ(l.state, 1);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(l.colour[k], 255);
    EXPECT_TRUE(IsEndLight(g_StaticLights[i + 1]));
    EXPECT_FLOAT_EQ(g_StaticLights[i + 1].x, -1.0f);
  }
  EXPECT_EQ(g_StaticLights[1].type, 4);

  // A full static table: the question, nothing changes.
  for (int i = 0; i < kMaxStaticLights; ++i) g_StaticLights[i] = Light(3);
  const int answers[] = {1};
  PlatSetMessageBoxAnswers(answers, 1);
  g_EditLight = 5;
  Keys("n");
  EXPECT_EQ(g_EditLight, 5);
  EXPECT_NE(Log().find("pTo many lights !!!"), std::string::npos);
  // The last record of the table stays the end record: no light goes there, the level file
  // has no place for it.
  g_StaticLights[kMaxStaticLights - 1] = End();
  PlatSetMessageBoxAnswers(answers, 1);
  Keys("n");
  EXPECT_EQ(g_EditLight, 5);
  EXPECT_TRUE(IsEndLight(g_StaticLights[kMaxStaticLights - 1]));
}

TEST_F(LightModeTest, TheDynamicTableEndsAtFifty) {
  // The static record behind the dynamic table's last would be touched by an 800-record walk.
  g_StaticLights[0] = Light(9);
  for (LightRecord& l : g_DynamicLights) l = Light(1);
  const LightRecord before = g_StaticLights[0];
  g_EditStaticLights = 0;
  g_EditLight = kMaxDynamicLights - 1;
  const int answers[] = {1, 1};
  PlatSetMessageBoxAnswers(answers, 2);
  Keys("+");
  EXPECT_EQ(g_EditLight, kMaxDynamicLights - 1);
  Keys("n");  // none free among 50: the question
  EXPECT_EQ(g_EditLight, kMaxDynamicLights - 1);
  EXPECT_NE(Log().find("pTo many lights !!!"), std::string::npos);
  Keys("d1");
  EXPECT_EQ(g_EditLight, kMaxDynamicLights - 2);
  EXPECT_FLOAT_EQ(g_DynamicLights[kMaxDynamicLights - 1].radius, 1.0f);
  // An index left from the static table names the dynamic table's last record.
  g_EditLight = 300;
  Keys("x");
  EXPECT_EQ(g_EditLight, kMaxDynamicLights - 1);
  EXPECT_EQ(g_DynamicLights[kMaxDynamicLights - 1].colour[0], 105);
  EXPECT_EQ(memcmp(&before, &g_StaticLights[0], sizeof before), 0);
  // A free dynamic record is only selected.
  g_DynamicLights[7] = End();
  Keys("n");
  EXPECT_EQ(g_EditLight, 7);
  EXPECT_FLOAT_EQ(g_DynamicLights[7].radius, -1.0f);
}

TEST_F(LightModeTest, AmbientKeys) {
  Keys("[");
  EXPECT_EQ(m_Faces[0][0].Colour[0], 105);
  EXPECT_EQ(m_Faces[1][0].Colour[0], 200);
  Keys("qwE");
  EXPECT_EQ(m_Faces[0][0].Colour[0], 110);
  EXPECT_EQ(m_Faces[0][0].Colour[1], 110);
  EXPECT_EQ(m_Faces[0][0].Colour[2], 100);
  // 'g' over the three rooms, g_EditRoom restored; 255 at most.
  g_EditRoom = 1;
  Keys("gg");
  EXPECT_EQ(g_EditRoom, 1);
  EXPECT_EQ(m_Faces[0][0].Colour[0], 120);
  EXPECT_EQ(m_Faces[1][0].Colour[0], 210);
  EXPECT_EQ(m_Faces[2][0].Colour[0], 255);
  Keys("G");
  EXPECT_EQ(m_Faces[2][0].Colour[0], 250);
  // Without rooms nothing is read.
  ClearRoomTable();
  Keys("gG[");
}

TEST_F(LightModeTest, ReleaseAndLightmapQuestions) {
  auto fill = [] {
    g_Lightmaps[3].size = 4;
    if (!SlotPixels(g_Lightmaps[3].data)) g_Lightmaps[3].data = (intptr_t)AllocMem(64);
    g_Lightmaps[5].data = kSlotOnDevice;
  };
  fill();
  g_StaticLights[0] = Light(5);
  // No to "Really DELETE ALL Lightmaps ?" keeps every lightmap; Yes releases them.
  const int answers[] = {2, 1, 0, 1, 2, 2, 1};
  PlatSetMessageBoxAnswers(answers, 7);
  Keys("D");
  EXPECT_NE(g_Lightmaps[3].data, kSlotEmpty);
  Keys("D");
  EXPECT_EQ(g_Lightmaps[3].data, kSlotEmpty);
  EXPECT_EQ(g_Lightmaps[5].data, kSlotOnDevice);
  // 'A': Cancel does nothing; Yes with lists that cannot be had releases nothing and does not
  // save; No asks whether to add and runs the command for the edited room.
  fill();
  Keys("A");
  EXPECT_NE(g_Lightmaps[3].data, kSlotEmpty);
  g_BakeListAlloc = [](size_t) -> void* { return nullptr; };
  Keys("A");
  EXPECT_NE(g_Lightmaps[3].data, kSlotEmpty);
  g_BakeListAlloc = AllocMem;
  Keys("A");  // No, then No to the add question
  EXPECT_EQ(g_Lightmaps[3].data, kSlotEmpty);
  fill();
  Keys("A");  // Yes: the command, then the save question (the answers are used up: no box)
  EXPECT_EQ(g_Lightmaps[3].data, kSlotEmpty);
  const std::string log = Log();
  EXPECT_NE(log.find("Really DELETE ALL Lightmaps ?"), std::string::npos);
  EXPECT_NE(log.find("Add these lmaps to exisitng lmaps ?"), std::string::npos);
  const size_t save = log.find("pReally SAVE ?");
  ASSERT_NE(save, std::string::npos) << log;
  EXPECT_EQ(log.find("pReally SAVE ?", save + 1), std::string::npos) << log;
  EXPECT_GT(save, log.rfind("Add these lmaps")) << log;
}

// ---- On the headless demo level ----

class LightModeLevelTest : public vmtest::DemoEditLevelTest {
protected:
  void SetUp() override {
    vmtest::DemoEditLevelTest::SetUp();
    if (HasFatalFailure()) return;
    g_ShowOnlyActiveRoom = 0;
    for (void*& buffer : g_WorkBuffers)
      if (!buffer) buffer = AllocMem(600000);
    g_BakeProgressStream = nullptr;
    EditMode = 5;
  }
  void TearDown() override {
    PlatSetMessageBoxAnswers(nullptr, 0);
    g_BakeProgressStream = stdout;
    EditMode = 1;
    vmtest::DemoEditLevelTest::TearDown();
  }
  void Draw() {
    RenderClass* render = GetRender();
    render->BeginFrame();
    for (int r = 0; r < kMaxRooms && g_Rooms[r].points; ++r) render->RoomRender(&g_Rooms[r], 0, g_Textures, 1);
    render->EndFrame();
  }
  // Rooms whose lightmap record holds a texture; slots with a device texture, with pixels,
  // marked 1.
  void Count(int* rooms, int* textures, int* pixels, int* marked) {
    *rooms = *textures = *pixels = *marked = 0;
    for (int r = 0; r < kMaxRooms && g_Rooms[r].points; ++r)
      *rooms += g_Rooms[r].LightmapSurface && g_Rooms[r].LightmapSurface->lightmapTexture;
    for (int s = 1; s < kMaxLightmaps; ++s) {
      *textures += g_Lightmaps[s].deviceTexture != nullptr;
      *pixels += SlotPixels(g_Lightmaps[s].data) != nullptr;
      *marked += g_Lightmaps[s].data == kSlotOnDevice;
    }
  }

};

TEST_F(LightModeLevelTest, ReleasedLightmapsAreNotDrawnAndComeBackWithTheSurfaces) {
  Draw();
  int rooms, textures, pixels, marked;
  Count(&rooms, &textures, &pixels, &marked);
  ASSERT_GT(rooms, 0);
  ASSERT_GT(marked, 0);
  const int markedBefore = marked;
  const int answers[] = {1};
  PlatSetMessageBoxAnswers(answers, 1);
  LightModeKeys(8, 'D');
  Count(&rooms, &textures, &pixels, &marked);
  EXPECT_EQ(rooms, 0);
  EXPECT_EQ(textures, 0);
  EXPECT_EQ(pixels, 0);
  EXPECT_EQ(marked, markedBefore);
  Draw();  // a frame without lightmaps

  // Rebuilt surfaces read the images of the marked slots again.
  for (int r = 0; r < kMaxRooms && g_Rooms[r].points; ++r) {
    FreeRoomSurfaces(&g_Rooms[r]);
    BuildRoomSurfaces(&g_Rooms[r]);
  }
  Count(&rooms, &textures, &pixels, &marked);
  EXPECT_GT(rooms, 0);
  EXPECT_GT(textures, 0);
  Draw();

  // The command over the level's static lights: again nothing held, the marks kept.
  ASSERT_GT(CountLights(g_StaticLights, kMaxStaticLights), 0);
  ASSERT_TRUE(CalculateLightmapsForLight(-1, 0));
  Count(&rooms, &textures, &pixels, &marked);
  EXPECT_EQ(rooms, 0);
  EXPECT_EQ(textures, 0);
  EXPECT_EQ(pixels, 0);
  EXPECT_EQ(marked, markedBefore);
  Draw();
}

TEST_F(LightModeLevelTest, AFullTableOfNewLightsSurvivesASaveAndReload) {
  for (LightRecord& l : g_StaticLights) l = LightRecord{}, l.x = l.y = l.z = l.radius = -1.0f;
  const int answers[] = {1};
  PlatSetMessageBoxAnswers(answers, 1);
  g_Viewer.m_CutsceneMode = 1;
  for (int i = 0; i < kMaxStaticLights; ++i) {
    g_Viewer.m_Position[0] = (float)i;
    LightModeKeys(8, 'n');
  }
  const int shown = CountLights(g_StaticLights, kMaxStaticLights);
  EXPECT_EQ(shown, kMaxStaticLights - 1);
  std::vector<LightRecord> before(g_StaticLights, g_StaticLights + shown);
  ASSERT_TRUE(vmtest::SaveAndReadLevel(m_Home / "level.brk"));
  ASSERT_EQ(CountLights(g_StaticLights, kMaxStaticLights), shown);
  for (int i = 0; i < shown; ++i) {
    EXPECT_EQ(g_StaticLights[i].x, before[(size_t)i].x) << i;
    EXPECT_EQ(g_StaticLights[i].radius, before[(size_t)i].radius) << i;
  }
}

}  // namespace
