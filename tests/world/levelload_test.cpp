#include "world/levelload.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "anim/lwo.h"
#include "anim/propmodels.h"
#include "anim/vorsk.h"
#include "demolevel/demolevel.h"
#include "lwo_testkit.h"
#include "net/net.h"
#include "physics/physics.h"
#include "platform/files/files.h"
#include "platform/system/system.h"
#include "script/proptypes.h"
#include "player/player.h"
#include "player/weapons.h"
#include "shell/gameclock.h"
#include "shell/levelchange.h"
#include "shell/objupdate.h"
#include "shell/settings.h"
#include "support/gfxsupport.h"
#include "anim/anim.h"
#include "render/render.h"
#include "world/levelimages.h"
#include "world/objmanager.h"
#include "world/world.h"

namespace {

using lwo2::Vec3;

// A room object: a floor quad of 10 x 10 at (x0, y, z0) and a box of walls 8 high, with one
// exit face named e_... toward `target` when given.
lwo2::Writer Room(float x0, float y, float z0, const std::string& exitTo = "") {
  lwo2::Writer w;
  std::vector<std::string> tags = {"floor"};
  if (!exitTo.empty()) tags.push_back("e_Exit_Door_" + exitTo);
  w.Tags(tags);
  std::vector<Vec3> points = {{x0, y, z0}, {x0 + 10, y, z0}, {x0 + 10, y, z0 + 10}, {x0, y, z0 + 10},
                              {x0, y + 8, z0}, {x0 + 10, y + 8, z0}};
  std::vector<std::vector<uint32_t>> polygons = {{0, 1, 2, 3}, {0, 4, 5, 1}};
  std::vector<std::pair<uint32_t, uint16_t>> ptags = {{0, 0}, {1, 0}};
  if (!exitTo.empty()) {
    const uint32_t base = (uint32_t)points.size();
    points.insert(points.end(), {{x0 + 10, y, z0 + 4}, {x0 + 10, y, z0 + 6}, {x0 + 10, y + 6, z0 + 6},
                                 {x0 + 10, y + 6, z0 + 4}});
    polygons.push_back({base, base + 1, base + 2, base + 3});
    ptags.push_back({2, 1});
  }
  w.Points(points);
  w.Polygons(polygons);
  w.PolygonTags(ptags);
  for (const std::string& t : tags) {
    lwo2::Surface s;
    s.name = t;
    w.AddSurface(s);
  }
  return w;
}

lwo2::Writer PathField(float x0, float z0) {
  lwo2::Writer w;
  w.Tags({"path"});
  w.Points({{x0, 0, z0}, {x0 + 5, 0, z0}, {x0 + 5, 0, z0 + 5}, {x0, 0, z0 + 5}, {x0 + 10, 0, z0}, {x0 + 10, 0, z0 + 5}});
  w.Polygons({{0, 1, 2, 3}, {1, 4, 5, 2}});
  w.PolygonTags({{0, 0}, {1, 0}});
  lwo2::Surface s;
  s.name = "path";
  w.AddSurface(s);
  return w;
}

const char* const kStepLines[] = {"Load Ai Path", "Load Spawn", "Load particles", "Load Asound", "Load Lights",
                                  "loadlevel: Free all vorskvbuffer", "loadlevel finished (tuneconns)",
                                  "loadlevel finished exit", "Init Physics", "Load Props.txt", "Load Props",
                                  "Load Script"};

class LevelLoadTest : public lwotest::ImportTest {
protected:
  static void SetUpTestSuite() {
    const std::string oldWorkDir = WorkDir;
    WorkDir = vmtest::SourceDir();
    g_UseShader = -1;
    ASSERT_TRUE(vmtest::StartGameWindowAndDevice(320, 240));
    WorkDir = oldWorkDir;
  }
  static void TearDownTestSuite() { vmtest::StopGameWindowAndDevice(); }

  void SetUp() override {
    lwotest::ImportTest::SetUp();
    m_OldGameMode = g_GameMode;
    m_OldCurrent = g_currentLevel;
    g_GameMode = 1;
    m_Folder = m_Dir / "Data/LevelData/Mission009_Test/";
    Save("Data/LevelData/Mission009_Test/Geom/01Room1.lwo", Room(0, 0, 0, "01Room002"));
    Save("Data/LevelData/Mission009_Test/Geom/01Room2.lwo", Room(200, -60, 40, "01Room001"));
    Save("Data/LevelData/Mission009_Test/Paths.lwo", PathField(0, 0));
  }
  void TearDown() override {
    g_GameMode = m_OldGameMode;
    g_currentLevel = m_OldCurrent;
    lwotest::ImportTest::TearDown();
  }
  std::string Log() const { return vmtest::ReadFile(m_Dir / "Vellmoor Logfile.txt"); }
  // The step lines found in the log, in the order they stand there.
  std::vector<std::string> StepsInLog() const {
    const std::string log = Log();
    std::vector<std::string> found;
    size_t at = 0;
    for (const char* line : kStepLines) {
      size_t p = log.find(std::string(line) + "\n", at);
      if (p == std::string::npos) continue;
      found.push_back(line);
      at = p + 1;
    }
    return found;
  }
  int RoomCount() const {
    int n = 0;
    while (n < kMaxRooms && g_Rooms[n].points) ++n;
    return n;
  }

  std::string m_Folder;
  uint32_t m_OldGameMode = 1;
  int m_OldCurrent = -1;
};

TEST_F(LevelLoadTest, TheWholeSequenceRunsInOrderAndFillsTheTables) {
  g_RespawnPoints[0][0] = {5.0f, 5.0f, 5.0f};
  g_SpawnIndex[0] = 7;
  g_currentLevel = -1;
  ASSERT_EQ(LoadLevelByName((m_Folder + "level.brk").c_str(), 0), 1);

  EXPECT_EQ(StepsInLog(), std::vector<std::string>(std::begin(kStepLines), std::end(kStepLines)));
  EXPECT_STREQ(g_LevelPath, m_Folder.c_str());
  EXPECT_EQ(RoomCount(), 2);
  EXPECT_EQ(LastRoomIndex, 1);
  EXPECT_EQ(g_currentLevel, 0);
  // The previous level's respawn points and running indices are gone.
  EXPECT_EQ(g_RespawnPoints[0][0].x, 0.0f);
  EXPECT_TRUE(IsEndPoint(g_RespawnPoints[0][kRespawnListPoints - 1]));
  EXPECT_EQ(g_SpawnIndex[0], 0);
  // The path field: two fields.
  ASSERT_NE(g_PathObject.faces, nullptr);
  EXPECT_EQ(lwotest::Faces(g_PathObject).size(), 2u);
  // Every room got its render surfaces and is no longer being rebuilt.
  for (int r = 0; r < 2; ++r) {
    EXPECT_NE(g_Rooms[r].Surfaces[0], nullptr) << r;
    EXPECT_EQ(g_Rooms[r].Rebuild, 0) << r;
  }
  // The bounds hold both rooms, room 0's minimum corner among them.
  for (int r = 0; r < 2; ++r)
    for (int a = 0; a < 3; ++a) {
      EXPECT_LE(g_LevelBoundsMin[a], g_Rooms[r].Box[a * 2 + 1]) << r << " " << a;
      EXPECT_GE(g_LevelBoundsMax[a], g_Rooms[r].Box[a * 2]) << r << " " << a;
    }
  for (int a = 0; a < 3; ++a) EXPECT_EQ(g_LevelBoundsMin[a], std::min(g_Rooms[0].Box[a * 2 + 1], g_Rooms[1].Box[a * 2 + 1]));
}

TEST_F(LevelLoadTest, SavegameLoadsAndTheEditorLeaveOutTheirParts) {
  struct Case {
    uint32_t gameMode;
    int skipDynamic;
    std::vector<std::string> steps;
  };
  const Case cases[] = {
      {1, 1, {"Load Ai Path", "Load Spawn", "Load Asound", "Load Lights", "loadlevel: Free all vorskvbuffer",
              "loadlevel finished (tuneconns)", "loadlevel finished exit", "Init Physics", "Load Props.txt"}},
      {0, 0, {"Load Ai Path", "Load Spawn", "Load particles", "Load Asound", "Load Lights",
              "loadlevel: Free all vorskvbuffer", "loadlevel finished (tuneconns)", "loadlevel finished exit",
              "Init Physics", "Load Script"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.skipDynamic);
    LogCloseFile();
    g_GameMode = c.gameMode;
    ASSERT_EQ(LoadLevelByName((m_Folder + "level.brk").c_str(), c.skipDynamic), 1);
    EXPECT_EQ(StepsInLog(), c.steps);
    EXPECT_EQ(RoomCount(), 2);
    // The props (or the savegame's) and the player's body come with the game's load only.
    EXPECT_EQ(LevelBuiltForPlay(), c.gameMode != 0);
    EXPECT_EQ(GetPhysics()->m_ViewerCapsule != nullptr, c.gameMode != 0);
  }
  // The console's GameMode 1 builds nothing of the level the editor loaded; the next load in
  // the game's mode builds its level for play, and releasing that level takes its world along.
  g_GameMode = 1;
  EXPECT_FALSE(LevelBuiltForPlay());
  ASSERT_EQ(LoadLevelByName((m_Folder + "level.brk").c_str(), 0), 1);
  EXPECT_TRUE(LevelBuiltForPlay());
  FreeLevelTextures(0);
  EXPECT_FALSE(LevelBuiltForPlay());
  EXPECT_EQ(GetPhysics()->m_ViewerCapsule, nullptr);
}

uint64_t s_RunningTick = 0;
// A clock that runs on through a load: every reading is 40 ms later.
uint64_t RunningTick() { return s_RunningTick += 40; }

// The game clock stands still from the start of a load to the first frame after it, whatever
// the load's readings of the tick count, and the items' first frame after it is a fresh one
// (1 ms), not the load's duration; then the clock runs again.
TEST_F(LevelLoadTest, TheClockStandsStillFromTheLoadToTheFirstFrameAfterIt) {
  s_RunningTick = 5000000;
  SysSetTickSource(RunningTick);
  const uint8_t paused = g_Paused;
  g_Paused = 0;
  for (int skipDynamic : {0, 1}) {
    SCOPED_TRACE(skipDynamic);
    GetItemManager()->UpdateItems();  // a frame before the load
    const uint64_t start = GameTimeMs();
    ASSERT_EQ(LoadLevelByName((m_Folder + "level.brk").c_str(), skipDynamic), 1);
    const uint64_t held = GameTimeMs();
    EXPECT_LE(held - start, 200u);  // the load's own readings would move it by seconds
    EXPECT_EQ(GameTimeMs(), held);
    EXPECT_EQ(GetItemManager()->m_LastTick, held);
    GetItemManager()->UpdateItems();  // the first frame after the load
    EXPECT_LT(g_ItemFrameTime, 0.2f);  // not the load's seconds (1 s at most)
    EXPECT_GT(GameTimeMs(), held);
  }
  g_Paused = paused;
  SysSetTickSource(nullptr);
}

TEST_F(LevelLoadTest, ASecondLoadReplacesTheFirst) {
  ASSERT_EQ(LoadLevelByName((m_Folder + "level.brk").c_str(), 0), 1);
  ASSERT_EQ(LoadLevelByName((m_Folder + "level.brk").c_str(), 0), 1);
  EXPECT_EQ(RoomCount(), 2);
  EXPECT_EQ(lwotest::Faces(g_PathObject).size(), 2u);
}

// A folder without room objects is no level: it is refused before the running level is
// touched, with a line that names it.
TEST_F(LevelLoadTest, AFolderWithoutRoomObjectsIsRefusedAndTheRunningLevelKept) {
  ASSERT_EQ(LoadLevelByName((m_Folder + "level.brk").c_str(), 0), 1);
  const std::string before = g_LevelPath;
  const std::string other = m_Dir / "Data/LevelData/Mission002_InlineV2/";
  // Room objects that are there but of which none gives a face.
  auto rooms = [](const std::function<void(lwo2::Writer&)>& fill) {
    lwo2::Writer w;
    fill(w);
    return w.Bytes();
  };
  const std::vector<Vec3> square = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}};
  std::string lwob = rooms([&](lwo2::Writer& w) { w.Points(square), w.Polygons({{0, 1, 2, 3}}); });
  lwob.replace(8, 4, "LWOB");
  std::string cutInside = rooms([&](lwo2::Writer& w) { w.Points(square), w.Polygons({{0, 1, 2, 3}}); });
  cutInside.resize(cutInside.size() - 3);
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // written under the folder
  };
  const std::string path = PathField(0, 0).Bytes();
  const Case cases[] = {
      {"a missing folder", {}},
      {"side files only", {{"Paths.lwo", path}, {"Script.txt", path}}},
      {"Geom without room objects",
       {{"Geom/01Room1LM.lwo", path}, {"Geom/Room1.lwo", path}, {"Geom/01Room99.lwo", path}, {"Geom/01Room0.lwo", path}}},
      {"an empty object", {{"Geom/01Room1.lwo", lwo2::Writer().Bytes()}}},
      {"a bare FORM", {{"Geom/01Room1.lwo", "FORM"}, {"Geom/01Room2.lwo", ""}}},
      {"not LWO2", {{"Geom/01Room1.lwo", lwob}, {"Geom/01Room3.lwo", "RIFF....WAVEfmt "}}},
      {"points only", {{"Geom/01Room1.lwo", rooms([&](lwo2::Writer& w) { w.Points(square); })}}},
      {"lines and dots", {{"Geom/01Room1.lwo", rooms([&](lwo2::Writer& w) { w.Points(square), w.Polygons({{0, 1}, {2}}); })}}},
      {"corners beyond the points",
       {{"Geom/01Room1.lwo", rooms([&](lwo2::Writer& w) { w.Points(square), w.Polygons({{0, 1, 2, 4}}); })}}},
      {"faces before their points",
       {{"Geom/01Room1.lwo", rooms([&](lwo2::Writer& w) { w.Polygons({{0, 1, 2, 3}}), w.Points(square); })}}},
      {"patches, not faces",
       {{"Geom/01Room1.lwo", rooms([&](lwo2::Writer& w) { w.Points(square), w.Polygons({{0, 1, 2, 3}}, "PTCH"); })}}},
      {"a polygon list cut inside its polygon", {{"Geom/01Room2.lwo", cutInside}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(other);
    for (const auto& [name, bytes] : c.files) SaveBytes("Data/LevelData/Mission002_InlineV2/" + name, bytes);
    LogCloseFile();
    EXPECT_EQ(LoadLevelByName((other + "level.brk").c_str(), 0), 0);
    EXPECT_EQ(g_LevelPath, before);
    EXPECT_EQ(RoomCount(), 2);
    EXPECT_EQ(lwotest::Faces(g_PathObject).size(), 2u);
    EXPECT_NE(Log().find("has no room objects with faces"), std::string::npos) << Log();
    EXPECT_TRUE(StepsInLog().empty()) << Log();
  }
  // One room that gives a face among broken ones is a level, and so is a room whose first
  // layer's polygon list is cut inside a polygon (the import ends that list only) and whose
  // next layer gives a face.
  std::string cutThenGood;
  {
    lwo2::Writer w;
    w.Layer(0, "cut");
    w.Points(square);
    std::string list;
    lwo2::PutId(&list, "FACE");
    lwo2::PutU2(&list, 3);
    lwo2::PutVX(&list, 0);
    w.Raw("POLS", list);
    w.Layer(1, "floor");
    w.Points(square);
    w.Polygons({{0, 1, 2, 3}});
    cutThenGood = w.Bytes();
  }
  const std::vector<std::pair<std::string, std::string>> levels[] = {
      {{"Geom/01Room1.lwo", "FORM"}, {"Geom/01Room7.lwo", Room(0, 0, 0).Bytes()}},
      {{"Geom/01Room1.lwo", cutThenGood}},
  };
  for (const auto& files : levels) {
    SCOPED_TRACE(files.back().first);
    std::filesystem::remove_all(other);
    for (const auto& [name, bytes] : files) SaveBytes("Data/LevelData/Mission002_InlineV2/" + name, bytes);
    EXPECT_TRUE(LevelHasRoomObjects(other));
    EXPECT_EQ(LoadLevelByName((other + "level.brk").c_str(), 0), 1);
    EXPECT_EQ(RoomCount(), 1);
  }
}

TEST_F(LevelLoadTest, APathThatDoesNotFitIsRefused) {
  ASSERT_EQ(LoadLevelByName((m_Folder + "level.brk").c_str(), 0), 1);
  LogCloseFile();
  const std::string before = g_LevelPath;
  // Relative paths grow by the working folder when normalised: one that fits as given may not.
  const std::string relative(2047 - 5, 'a');
  for (const std::string& path : {m_Folder + std::string(3000, 'x') + "/level.brk", relative}) {
    EXPECT_EQ(LoadLevelByName(path.c_str(), 0), 0);
    EXPECT_EQ(g_LevelPath, before);
    EXPECT_EQ(RoomCount(), 2);
  }
  EXPECT_NE(Log().find("does not fit"), std::string::npos);
  EXPECT_EQ(Log().find("Load Ai Path"), std::string::npos);
}

// ---- Level images kept over a load ----

// Room 1 of the fixture (its exit to room 2) with `image` on its floor.
lwo2::Writer TexturedRoom(const std::string& image) {
  lwo2::Writer w;
  w.Tags({"floor", "e_Exit_Door_01Room002"});
  w.Points({{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}, {10, 0, 4}, {10, 0, 6}, {10, 6, 6}, {10, 6, 4}});
  w.Polygons({{0, 1, 2, 3}, {4, 5, 6, 7}});
  w.PolygonTags({{0, 0}, {1, 1}});
  w.Clip(1, image);
  lwo2::Surface floor;
  floor.name = "floor";
  lwo2::Block block;
  block.projection = lwo2::kPlanar;
  block.axis = 1;
  block.size = {10, 10, 10};
  block.image = 1;
  floor.blocks.push_back(block);
  w.AddSurface(floor);
  lwo2::Surface exit;
  exit.name = "e_Exit_Door_01Room002";
  w.AddSurface(exit);
  return w;
}

class LevelImagesTest : public LevelLoadTest {
protected:
  void SetUp() override {
    LevelLoadTest::SetUp();
    const std::string rel = "Data/LevelData/Mission009_Test/";
    Save(rel + "Geom/01Room1.lwo", TexturedRoom(rel + "wall.tga"));
    Save(rel + "Geom/01Room1LM.lwo", lwotest::LightmapObject(0, rel + "lm.tga", {0.1f, 0.1f, 0.9f, 0.1f, 0.9f, 0.9f, 0.1f, 0.9f}));
    vmtest::WriteFile(m_Folder + "wall.tga", lwotest::Tga(8, 8, 200, 100, 50));
    vmtest::WriteFile(m_Folder + "lm.tga", lwotest::Tga(8, 8, 255, 255, 255));
  }
  void Load() { ASSERT_EQ(LoadLevelByName((m_Folder + "level.brk").c_str(), 0), 1); }
  static TextureRecord* Wall() {
    for (int t = 0; t < kMaxTextures && g_Textures[t].data != kSlotEnd; ++t)
      if (strcmp(g_Textures[t].name, "wall.tga") == 0 && g_Textures[t].deviceTexture) return &g_Textures[t];
    return nullptr;
  }
  static int UsedLightmapSlots() {
    int n = 0;
    for (int s = 1; s < kMaxLightmaps; ++s) n += g_Lightmaps[s].data != kSlotEmpty;
    return n;
  }
  static int FloorLightmapSlot() {
    for (int f = 0; g_Rooms[0].faces[f].p[0] != -1; ++f)
      if (g_Rooms[0].faces[f].LightmapSlot) return g_Rooms[0].faces[f].LightmapSlot;
    return 0;
  }
  // The first texel's four bytes; `set` writes them first (a mark no file holds).
  static std::array<uint8_t, 4> Texel(GfxTexture* texture, const uint8_t* set = nullptr) {
    std::array<uint8_t, 4> out{};
    GfxLockedRect locked{};
    if (!texture || GfxLockRect(texture, 0, &locked, nullptr, set ? 0 : kGfxLockReadOnly) != kGfxOk) return out;
    if (set) memcpy(locked.bits, set, 4);
    memcpy(out.data(), locked.bits, 4);
    GfxUnlockRect(texture, 0);
    return out;
  }
};

// A second load takes the device textures of unchanged files as they are (a mark written into
// them survives: nothing was read again); a changed file is read again, the others stay.
TEST_F(LevelImagesTest, UnchangedFilesKeepTheirTexturesAChangedOneIsReadAgain) {
  Load();
  ASSERT_NE(Wall(), nullptr);
  ASSERT_EQ(FloorLightmapSlot(), 1);
  ASSERT_NE(g_Lightmaps[1].deviceTexture, nullptr);
  const uint8_t mark[4] = {1, 2, 3, 4};
  const std::array<uint8_t, 4> marked = {1, 2, 3, 4};
  ASSERT_EQ(Texel(Wall()->deviceTexture, mark), marked);
  ASSERT_EQ(Texel(g_Lightmaps[1].deviceTexture, mark), marked);

  Load();
  ASSERT_NE(Wall(), nullptr);
  EXPECT_EQ(Texel(Wall()->deviceTexture), marked);
  EXPECT_EQ(Wall()->width, 8);
  EXPECT_EQ(Wall()->data, kSlotOnDevice);
  // The lightmap is in the same slot again (no slot of the earlier load stays in use).
  EXPECT_EQ(FloorLightmapSlot(), 1);
  EXPECT_EQ(UsedLightmapSlots(), 1);
  EXPECT_EQ(Texel(g_Lightmaps[1].deviceTexture), marked);
  EXPECT_EQ(g_Rooms[0].LightmapSurface->lightmapTexture, g_Lightmaps[1].deviceTexture);
  EXPECT_EQ(KeptLevelTextureCount(), 0);

  vmtest::WriteFile(m_Folder + "wall.tga", lwotest::Tga(16, 16, 10, 20, 30));
  Load();
  ASSERT_NE(Wall(), nullptr);
  EXPECT_EQ(Wall()->width, 16);
  EXPECT_NE(Texel(Wall()->deviceTexture), marked);
  EXPECT_EQ(Texel(g_Lightmaps[1].deviceTexture), marked);

  // A file that goes away is no longer shown.
  std::remove((m_Folder + "lm.tga").c_str());
  Load();
  EXPECT_EQ(g_Lightmaps[FloorLightmapSlot()].deviceTexture, nullptr);
  EXPECT_EQ(KeptLevelTextureCount(), 0);
}

// The level textures the import decoded are what the load shows: the same pixels as a load
// that decodes the file itself, and a file changed between two loads is decoded again.
TEST_F(LevelImagesTest, PicturesDecodedOnceFollowTheirFiles) {
  const std::string path = m_Folder + "wall.tga";
  struct Case {
    int width;
    uint8_t red;
  };
  const Case cases[] = {{8, 200}, {8, 200}, {16, 7}, {32, 9}};
  BeginLevelImageReuse();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    if (c.red != 200) vmtest::WriteFile(path, lwotest::Tga(c.width, 8, c.red, 1, 2));
    int w = 0, h = 0, plainW = 0, plainH = 0;
    bool accepted = false, plainAccepted = false;
    uint8_t* kept = LoadTgaFileKept(path.c_str(), &w, &h, &accepted);
    uint8_t* plain = LoadTgaFile(path.c_str(), &plainW, &plainH, &plainAccepted);
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(w, plainW);
    EXPECT_EQ(h, plainH);
    EXPECT_EQ(accepted, plainAccepted);
    EXPECT_EQ(memcmp(kept, plain, (size_t)w * h * 4 + (size_t)w * 8), 0);
    SafeFree(kept);
    SafeFree(plain);
  }
  // A missing file gives nothing, as the plain reader does.
  int w = 5, h = 5;
  EXPECT_EQ(LoadTgaFileKept((m_Folder + "none.tga").c_str(), &w, &h, nullptr), nullptr);
  EXPECT_EQ(w, 0);
  // A load that no longer uses a picture lets it go (a rewritten file may have a new inode,
  // so the pictures of its earlier versions may still be counted until then).
  EndLevelImageReuse();
  EXPECT_GE(KeptDecodedImageCount(), 1);
  BeginLevelImageReuse();
  EndLevelImageReuse();
  EXPECT_EQ(KeptDecodedImageCount(), 0);
}

// A reader that only reads a picture is lent the kept one while a load runs: the same bytes
// as the plain reader's block, no second decode, and a picture replaced by a changed file
// stays readable until the load's images are in place. Outside a load the block is the
// caller's own.
TEST_F(LevelImagesTest, BorrowedPicturesAreTheKeptOnesUntilTheLoadEnds) {
  const std::string path = m_Folder + "wall.tga";
  int w = 0, h = 0, plainW = 0, plainH = 0;
  bool accepted = false, plainAccepted = false;
  uint8_t* owned = reinterpret_cast<uint8_t*>(1);
  BeginLevelImageReuse();
  const uint8_t* lent = BorrowTgaFileKept(path.c_str(), &w, &h, &accepted, &owned);
  uint8_t* plain = LoadTgaFile(path.c_str(), &plainW, &plainH, &plainAccepted);
  ASSERT_NE(lent, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(owned, nullptr);
  EXPECT_EQ(w, plainW);
  EXPECT_EQ(h, plainH);
  EXPECT_EQ(accepted, plainAccepted);
  EXPECT_EQ(memcmp(lent, plain, (size_t)w * h * 4 + (size_t)w * 8), 0);
  // Taken again: the same picture; a caller's own copy holds the same bytes.
  int w2 = 0, h2 = 0;
  EXPECT_EQ(BorrowTgaFileKept(path.c_str(), &w2, &h2, nullptr, &owned), lent);
  uint8_t* copy = LoadTgaFileKept(path.c_str(), &w2, &h2, nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, lent);
  EXPECT_EQ(memcmp(copy, plain, (size_t)w * h * 4 + (size_t)w * 8), 0);
  SafeFree(copy);
  // The file changes: the new picture is decoded, the lent one is still there to read.
  vmtest::WriteFile(path, lwotest::Tga(16, 8, 7, 1, 2));
  const uint8_t* changed = BorrowTgaFileKept(path.c_str(), &w2, &h2, nullptr, &owned);
  ASSERT_NE(changed, nullptr);
  EXPECT_EQ(w2, 16);
  EXPECT_EQ(memcmp(lent, plain, (size_t)w * h * 4), 0);
  EXPECT_EQ(BorrowTgaFileKept((m_Folder + "none.tga").c_str(), &w2, &h2, nullptr, &owned), nullptr);
  EXPECT_EQ(owned, nullptr);
  EndLevelImageReuse();
  SafeFree(plain);

  const uint8_t* own = BorrowTgaFileKept(path.c_str(), &w2, &h2, nullptr, &owned);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own, owned);
  EXPECT_EQ(w2, 16);
  SafeFree(owned);
  ReleaseKeptLevelImages();
}

}  // namespace

// ---- The bundled demo level ----

namespace demo {

// (-x, -y, -z) of a world point against a room's stored box (max x, min x, max y, min y,
// max z, min z).
bool InRoomBox(int room, float x, float y, float z) {
  const float* b = g_Rooms[room].Box;
  return -x <= b[0] && -x >= b[1] && -y <= b[2] && -y >= b[3] && -z <= b[4] && -z >= b[5];
}

class DemoLevelLoadTest : public LevelLoadTest {
protected:
  void SetUp() override {
    LevelLoadTest::SetUp();
    WorkDir = vmtest::SourceDir();
    TexturesDir = WorkDir + "/Data/Textures/";
    m_Level = WorkDir + "/Data/LevelData/Mission001_Blackouts/level.brk";
    ASSERT_TRUE(vmtest::FileExists(ResolvePath(WorkDir + "/Data/LevelData/Mission001_Blackouts/Geom/01Room1.lwo")))
        << "the build generates the demo level";
    // Each test's level start reads Props.txt as a fresh game's does, whatever ran before it
    // in this program.
    ResetPropScript();
  }
  void TearDown() override {
    g_NetMode = 0;
    LevelLoadTest::TearDown();
  }
  static int DescribedStaticLights() {
    int n = 0;
    for (const demolevel::Light& l : demolevel::kLights) n += l.type == demolevel::kStatic;
    return n;
  }
  int StaticLightCount() const {
    int n = 0;
    while (n < kMaxStaticLights && !IsEndLight(g_StaticLights[n])) ++n;
    return n;
  }
  std::string m_Level;
};

TEST_F(DemoLevelLoadTest, LoadsWholeAndPlacesThePlayerInTheFirstRoom) {
  g_currentLevel = -1;
  ASSERT_EQ(LoadLevelByName(m_Level.c_str(), 0), 1);
  EXPECT_EQ(StepsInLog(), std::vector<std::string>(std::begin(kStepLines), std::end(kStepLines)));
  EXPECT_EQ(g_currentLevel, 0);

  // Four rooms around a bend and the course behind them, each with its exits, render surfaces
  // and lightmap.
  ASSERT_EQ(RoomCount(), demolevel::kRoomCount);
  for (int r = 0; r < demolevel::kRoomCount; ++r) {
    EXPECT_GE(g_Rooms[r].visibleRooms[0], 0) << r;
    EXPECT_NE(g_Rooms[r].Surfaces[0], nullptr) << r;
    EXPECT_NE(g_Rooms[r].LightmapSurface, nullptr) << r;
  }
  int textures = 0;
  for (int t = 0; t < kMaxTextures && g_Textures[t].data != kSlotEnd; ++t)
    if (g_Textures[t].name[0]) ++textures;
  EXPECT_GE(textures, 4);
  // The static lights, the ambient colour and the fog of lights.lws.
  EXPECT_EQ(StaticLightCount(), DescribedStaticLights());
  EXPECT_GT(g_RedAmbient, 0);
  EXPECT_EQ(g_LevelFog.type, 1);
  // The single-play start and one respawn point for each team.
  EXPECT_FALSE(g_RespawnPoints[0][0].x == 0.0f && g_RespawnPoints[0][0].y == 0.0f && g_RespawnPoints[0][0].z == 0.0f);
  EXPECT_FALSE(g_RespawnPoints[1][0].x == 0.0f && g_RespawnPoints[1][0].z == 0.0f);
  EXPECT_FALSE(g_RespawnPoints[1][128].x == 0.0f && g_RespawnPoints[1][128].z == 0.0f);
  // The bounds hold every room's box.
  for (int r = 0; r < demolevel::kRoomCount; ++r)
    for (int a = 0; a < 3; ++a) {
      EXPECT_LE(g_LevelBoundsMin[a], g_Rooms[r].Box[a * 2 + 1]);
      EXPECT_GE(g_LevelBoundsMax[a], g_Rooms[r].Box[a * 2]);
    }

  g_NetMode = 0;
  g_Viewer = ActorRecord{};
  PlacePlayerAtSpawn(&g_Viewer);
  EXPECT_TRUE(InRoomBox(0, g_Viewer.m_Position[0], g_Viewer.m_Position[1], g_Viewer.m_Position[2]))
      << g_Viewer.m_Position[0] << " " << g_Viewer.m_Position[1] << " " << g_Viewer.m_Position[2];
  EXPECT_EQ(g_Viewer.m_BodyAngles[1], 0.0f);
}

TEST_F(DemoLevelLoadTest, ASavegameLoadAndASecondLoadGiveTheSameLevel) {
  ASSERT_EQ(LoadLevelByName(m_Level.c_str(), 0), 1);
  LogCloseFile();
  ASSERT_EQ(LoadLevelByName(m_Level.c_str(), 1), 1);
  const std::string log = Log();
  EXPECT_EQ(log.find("Load particles"), std::string::npos);
  EXPECT_EQ(log.find("Load Props\n"), std::string::npos);
  EXPECT_EQ(log.find("Load Script"), std::string::npos);
  EXPECT_EQ(log.find("Particles.lws"), std::string::npos);
  EXPECT_EQ(RoomCount(), demolevel::kRoomCount);
  EXPECT_EQ(StaticLightCount(), DescribedStaticLights());
}

// The demo level's scenes name object files many more times than there are different ones
// (the crate, the button, the doors in several props' scenes): a load reads each file, by
// its bytes, once at most, and gives its other items copies.
TEST_F(DemoLevelLoadTest, ALoadReadsEachObjectFileOnceAtMost) {
  std::set<std::string> contents;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(ResolvePath(WorkDir + "/Data"))) {
    const std::string ext = entry.path().extension().string();
    if ((ext == ".lwo" || ext == ".LWO") && entry.path().parent_path().filename() != "Geom")
      contents.insert(vmtest::ReadFile(entry.path().string()));
  }
  ASSERT_GT(contents.size(), 10u);
  const size_t before = LwoObjectReads();
  ASSERT_EQ(LoadLevelByName(m_Level.c_str(), 0), 1);
  EXPECT_LE(LwoObjectReads() - before, contents.size()) << "object files read; different ones in the data";
}

// A second load of the level keeps every prop model and the arms as the first load made them
// (no new load), in the same slots, with the same vertices after the physics has scaled them
// again, and places the same objects.
TEST_F(DemoLevelLoadTest, ASecondLoadKeepsTheModelsAndPlacesTheSameProps) {
  struct Model {
    int slot;
    const VorskLib* mesh;
    uint32_t load;
    std::vector<float> vertices;
  };
  struct Placed {
    std::string name;
    int type;
    float position[3];
    bool operator==(const Placed& o) const {
      return name == o.name && type == o.type && !std::memcmp(position, o.position, sizeof position);
    }
  };
  auto models = [] {
    std::vector<Model> out;
    for (int s = kFirstLoadedPropSlot; s <= kLastLoadedPropSlot; ++s) {
      const PropModel& c = g_PropModels[s];
      if (!c.meshes[0]) continue;
      Model m{s, c.meshes[0], c.loadNumber, {}};
      for (int k = 0; k < kVorskMaxMeshes && c.meshes[k]; ++k)
        for (const VorskSurface* surface : c.meshes[k]->surfaces) {
          if (!surface) break;
          for (int v = 0; v < surface->vertexCount; ++v)
            m.vertices.insert(m.vertices.end(), surface->vertices[v].position, surface->vertices[v].position + 3);
        }
      out.push_back(std::move(m));
    }
    return out;
  };
  auto placed = [] {
    std::vector<Placed> out;
    for (int i = g_ObjManager.First(); i != -1; i = g_ObjManager.Next()) {
      const ObjectRecord* o = g_ObjManager.GetCurrent();
      Placed p{o->name, o->type, {}};
      std::memcpy(p.position, o->position, sizeof p.position);
      out.push_back(p);
    }
    return out;
  };
  FreeAllProps(0);
  ASSERT_EQ(LoadLevelByName(m_Level.c_str(), 0), 1);
  const std::vector<Model> first = models();
  const std::vector<Placed> firstPlaced = placed();
  const VorskCharacter* arms = g_WeaponModels[1].character;
  ASSERT_NE(arms, nullptr);
  const uint32_t armsLoad = arms->loadNumber;
  ASSERT_GE(first.size(), 5u);

  ASSERT_EQ(LoadLevelByName(m_Level.c_str(), 0), 1);
  const std::vector<Model> second = models();
  ASSERT_EQ(second.size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) {
    SCOPED_TRACE(g_PropModels[first[i].slot].name);
    EXPECT_EQ(second[i].slot, first[i].slot);
    EXPECT_EQ(second[i].mesh, first[i].mesh);
    EXPECT_EQ(second[i].load, first[i].load);
    EXPECT_EQ(second[i].vertices, first[i].vertices);
  }
  EXPECT_TRUE(placed() == firstPlaced);
  // A new arms model means the old one was freed: its load number is only read when it stands.
  ASSERT_EQ(g_WeaponModels[1].character, arms);
  EXPECT_EQ(arms->loadNumber, armsLoad);
}

}  // namespace demo
