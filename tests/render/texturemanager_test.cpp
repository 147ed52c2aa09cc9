// The texture manager: find-or-allocate by name, the eleven effect textures, releases for a
// level change and for a lost device, reloading, and the full table.
#include "render/texturemanager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include <memory>
#include <string>

#include "platform/gfx/gfx.h"
#include "render/imageio.h"
#include "render/render.h"
#include "render/textures.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/utils.h"
#include "support/gfxsupport.h"
#include "support/testsupport.h"

namespace {

// A slot as its caller fills it after a load.
void MarkLoaded(TextureSlot* slot, const char* name) {
  slot->used = 1;
  snprintf(slot->name, sizeof slot->name, "%s", name);
}

// Lookups on a table of its own: no device needed.
TEST(TextureManagerTable, SameNameInAnyCaseIsOneSlotAndKeepsItsFirstFolder) {
  auto m = std::make_unique<cTextureManager>();
  TextureSlot* a = m->GetTexture("Rock.tga", "\\data\\a\\", false);
  ASSERT_EQ(a, &m->m_Slots[1]);
  EXPECT_EQ(a->slotNumber, 1);
  EXPECT_STREQ(m->Folder(1), "\\data\\a\\");
  // Not yet loaded: the same name asked for again gets the same free slot.
  EXPECT_EQ(m->GetTexture("Rock.tga", "\\data\\a\\", false), a);
  MarkLoaded(a, "Rock.tga");

  a->slotNumber = 77;
  TextureSlot* b = m->GetTexture("ROCK.TGA", "\\data\\b\\", true);
  EXPECT_EQ(b, a);
  EXPECT_NE(b->used, 0) << "a used word other than 0 tells the caller not to load again";
  EXPECT_EQ(b->slotNumber, 1) << "the number is rewritten on every hit";
  EXPECT_STREQ(m->Folder(1), "\\data\\a\\");
  EXPECT_EQ(b->volume, 0);
  EXPECT_EQ(m->GetTexture("rock.tga", "", false), a);

  TextureSlot* c = m->GetTexture("Rock2.tga", "\\x\\", true);
  EXPECT_EQ(c, &m->m_Slots[2]);
  EXPECT_EQ(c->volume, 1);
  EXPECT_EQ(m->Slot(0), nullptr);
  EXPECT_EQ(m->Slot(500), nullptr);
}

TEST(TextureManagerTable, FullReleaseFreesEverySlotAndFoldersKeepTheirTextUntilReused) {
  auto m = std::make_unique<cTextureManager>();
  for (int i = 1; i <= 3; ++i) {
    std::string name = "t" + std::to_string(i) + ".tga";
    std::string folder = "\\f" + std::to_string(i) + "\\";
    MarkLoaded(m->GetTexture(name.c_str(), folder.c_str(), false), name.c_str());
  }
  // A slot holding a pixel copy gives it back on release (the sanitizer build sees a leak
  // otherwise).
  m->m_Slots[2].used = reinterpret_cast<intptr_t>(AllocMem(64));
  m->ReleaseAll(false);
  for (int i = 0; i < kTextureManagerSlots; ++i) ASSERT_EQ(m->m_Slots[i].used, 0) << i;
  EXPECT_STREQ(m->m_Slots[1].name, "");
  EXPECT_STREQ(m->Folder(2), "\\f2\\");
  EXPECT_STREQ(m->Folder(3), "\\f3\\");

  TextureSlot* again = m->GetTexture("t3.tga", "\\new\\", false);
  EXPECT_EQ(again, &m->m_Slots[1]);
  EXPECT_STREQ(m->Folder(1), "\\new\\");
  EXPECT_STREQ(m->Folder(2), "\\f2\\");
}

TEST(TextureManagerTable, OverlongNamesAndFoldersAreRefused) {
  auto m = std::make_unique<cTextureManager>();
  const std::string fits(511, 'n'), tooLong(512, 'n');
  EXPECT_EQ(m->GetTexture(tooLong.c_str(), "\\f\\", false), nullptr);
  EXPECT_EQ(m->GetTexture("a.tga", tooLong.c_str(), false), nullptr);
  EXPECT_EQ(m->m_Slots[1].slotNumber, 0) << "a refused request writes nothing";
  TextureSlot* s = m->GetTexture(fits.c_str(), fits.c_str(), false);
  ASSERT_EQ(s, &m->m_Slots[1]);
  EXPECT_EQ(std::string(m->Folder(1)), fits);
}

TEST(TextureManagerTable, TheFiveHundredthNameEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto m = std::make_unique<cTextureManager>();
  for (int i = 1; i < kTextureManagerSlots; ++i) {
    std::string name = "n" + std::to_string(i);
    TextureSlot* s = m->GetTexture(name.c_str(), "", false);
    ASSERT_EQ(s, &m->m_Slots[i]);
    MarkLoaded(s, name.c_str());
  }
  // Names already in the table are still found.
  EXPECT_EQ(m->GetTexture("N499", "", false), &m->m_Slots[499]);
  EXPECT_EXIT(m->GetTexture("one more", "", false), ::testing::ExitedWithCode(1),
              "cTextureManager: no more free Textures!");
}

// The generated caustics volumes: the waves move from slice to slice, one period over the
// depth, so the last slice leads back to the first about as smoothly as its neighbours.
TEST(CausticsVolumes, SlicesMoveTheWavesAndWrap) {
  for (const char* name : {"caustics.dds", "caustics_nrm.dds"}) {
    SCOPED_TRACE(name);
    DdsImage dds;
    ASSERT_TRUE(ReadDdsFile((vmtest::DataDir() + "/effects/Textures/" + name).c_str(), &dds));
    ASSERT_TRUE(dds.volume);
    ASSERT_EQ(dds.depth, 16);
    EXPECT_EQ(dds.width, 64);
    EXPECT_EQ(dds.levels.size(), 7u) << "a full chain down to 1 x 1 x 1";
    std::vector<std::vector<uint8_t>> slices(dds.depth);
    for (int z = 0; z < dds.depth; ++z) ASSERT_TRUE(DdsToRgba(dds, 0, z, &slices[z]));
    auto change = [&](int a, int b) {
      double sum = 0;
      for (size_t i = 0; i < slices[a].size(); ++i) sum += std::abs(slices[a][i] - slices[b][i]);
      return sum / slices[a].size();
    };
    double largest = 0;
    for (int z = 0; z + 1 < dds.depth; ++z) {
      EXPECT_GT(change(z, z + 1), 0.5) << "slice " << z << " moves";
      largest = std::max(largest, change(z, z + 1));
    }
    EXPECT_LT(change(dds.depth - 1, 0), largest * 1.5) << "no jump where the depth wraps";
    EXPECT_GT(change(0, dds.depth / 2), largest) << "half a period is further than one step";
  }
}

// The effect textures from the repository's data folder on the headless device.
class TextureManagerDevice : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldUserDir = UserDir;
    m_OldWorkDir = WorkDir;
    m_OldMake = g_MakeLogFile;
    g_MakeLogFile = 1;
    UserDir = m_Home.path();
    WorkDir = vmtest::SourceDir();
    LogCloseFile();
    g_UseShader = -1;
    ASSERT_TRUE(vmtest::StartGameWindowAndDevice(64, 64));
    manager = GetTextureManager();
    manager->ReleaseAll(false);
  }
  void TearDown() override {
    manager->ReleaseAll(false);
    vmtest::StopGameWindowAndDevice();
    LogCloseFile();
    UserDir = m_OldUserDir;
    WorkDir = m_OldWorkDir;
    g_MakeLogFile = m_OldMake;
  }
  std::string Log() {
    LogCloseFile();
    return vmtest::ReadFile(m_Home / "Vellmoor Logfile.txt");
  }
  cTextureManager* manager = nullptr;

private:
  vmtest::TempDir m_Home;
  std::string m_OldUserDir, m_OldWorkDir;
  uint32_t m_OldMake = 0;
};

const struct {
  const char* file;
  bool volume;
  StaticTextureId id;
} kStaticRows[] = {
    {"caustics_nrm.tga", true, kStaticCausticsNrm},   {"caustics.tga", true, kStaticCaustics},
    {"forcegradient.tga", false, kStaticForceGradient}, {"forcegradientRed.tga", false, kStaticForceGradientRed},
    {"noise.tga", false, kStaticNoise},                 {"default.tga", false, kStaticDefault},
    {"white.tga", false, kStaticWhite},                 {"black.tga", false, kStaticBlack},
    {"TestMip.tga", false, kStaticTestMip},             {"Test512.tga", false, kStaticTest512},
    {"Test256.tga", false, kStaticTest256},
};

TEST_F(TextureManagerDevice, StaticTexturesTakeSlotsOneToElevenInTableOrder) {
  manager->LoadStaticTextures();
  RenderClass* render = GetRender();
  for (int i = 0; i < kStaticTextureCount; ++i) {
    const auto& row = kStaticRows[i];
    TextureSlot* slot = &manager->m_Slots[i + 1];
    SCOPED_TRACE(row.file);
    EXPECT_STREQ(slot->name, row.file);
    EXPECT_EQ(slot->used, 1);
    EXPECT_EQ(slot->volume, row.volume ? 1 : 0);
    EXPECT_NE(slot->texture, nullptr);
    EXPECT_GT(slot->width, 0);
    EXPECT_STREQ(manager->Folder(i + 1), "\\data\\effects\\Textures\\");
    EXPECT_EQ(render->m_StaticTextures[row.id], slot);
    GfxSurfaceDesc desc{};
    ASSERT_EQ(GfxGetLevelDesc(slot->texture, 0, &desc), kGfxOk);
    EXPECT_EQ(desc.type, row.volume ? kGfxRtypeVolume : kGfxRtypeSurface);
  }
  EXPECT_EQ(manager->m_Slots[12].used, 0);
  // The caustics come from their volume files: moving slices, not a depth-1 copy of the TGA.
  GfxSurfaceDesc caustics{};
  GfxGetLevelDesc(manager->m_Slots[2].texture, 0, &caustics);
  EXPECT_GT(caustics.depth, 1u);

  // A second call finds every slot in use and loads nothing again.
  GfxTexture* white = manager->m_Slots[7].texture;
  manager->LoadStaticTextures();
  EXPECT_EQ(manager->m_Slots[7].texture, white);
  EXPECT_EQ(manager->m_Slots[12].used, 0);
}

TEST_F(TextureManagerDevice, ALevelChangeKeepsTheEffectTexturesInTheirSlotsAndFreesTheRest) {
  manager->LoadStaticTextures();
  TextureSlot* level = manager->GetTexture("Rock.tga", "\\data\\textures\\", false);
  ASSERT_EQ(level, &manager->m_Slots[12]);
  MarkLoaded(level, "Rock.tga");
  GfxTexture* white = manager->m_Slots[7].texture;
  manager->ReleaseAllButStaticTextures();
  // As a full release and a new load would leave them, without decoding them again.
  for (int i = 0; i < kStaticTextureCount; ++i) {
    SCOPED_TRACE(kStaticRows[i].file);
    EXPECT_STREQ(manager->m_Slots[i + 1].name, kStaticRows[i].file);
    EXPECT_EQ(manager->m_Slots[i + 1].used, 1);
    EXPECT_EQ(GetRender()->m_StaticTextures[kStaticRows[i].id], &manager->m_Slots[i + 1]);
  }
  EXPECT_EQ(manager->m_Slots[7].texture, white);
  EXPECT_EQ(manager->m_Slots[12].used, 0);
  EXPECT_EQ(manager->m_Slots[12].name[0], 0);

  // A table whose first slots hold something else is freed whole and loaded again.
  manager->ReleaseAll(false);
  TextureSlot* first = manager->GetTexture("Rock.tga", "\\data\\textures\\", false);
  ASSERT_EQ(first, &manager->m_Slots[1]);
  MarkLoaded(first, "Rock.tga");
  manager->ReleaseAllButStaticTextures();
  for (int i = 0; i < kStaticTextureCount; ++i) EXPECT_STREQ(manager->m_Slots[i + 1].name, kStaticRows[i].file);
  EXPECT_EQ(manager->m_Slots[12].used, 0);
}

TEST_F(TextureManagerDevice, MissingStaticTextureLeavesAFreeSlotThatTheRendererStillGets) {
  vmtest::TempDir empty;
  WorkDir = empty.path();
  manager->LoadStaticTextures();
  EXPECT_EQ(manager->m_Slots[1].used, 0);
  EXPECT_EQ(GetRender()->m_StaticTextures[kStaticCausticsNrm], &manager->m_Slots[1]);
  // Every row asks for the lowest free slot, so all eleven share slot 1.
  EXPECT_EQ(GetRender()->m_StaticTextures[kStaticTest256], &manager->m_Slots[1]);
  EXPECT_NE(Log().find("Can not load Test256.tga\n"), std::string::npos);
}

TEST_F(TextureManagerDevice, DeviceOnlyReleaseKeepsSlotsAndReloadGivesTexturesBack) {
  manager->LoadStaticTextures();
  // A texture from a folder under WorkDir, and one whose reload path cannot fit the buffer.
  TextureSlot* own = manager->GetTexture("white.tga", "data\\effects\\Textures\\", false);
  ASSERT_EQ(own, &manager->m_Slots[7]) << "the static slot is found by name";
  // The longest folder and name a slot takes: with any WorkDir in front, the path passes 1023.
  const std::string longFolder(kTextureNameSize - 1, 'd'),
      longName = std::string(kTextureNameSize - 5, 'n') + ".tga";
  TextureSlot* far = manager->GetTexture(longName.c_str(), longFolder.c_str(), false);
  ASSERT_EQ(far, &manager->m_Slots[12]);
  MarkLoaded(far, longName.c_str());
  far->used = reinterpret_cast<intptr_t>(AllocMem(16));  // given back by the reload

  manager->ReleaseAll(true);
  for (int i = 1; i <= 12; ++i) {
    EXPECT_NE(manager->m_Slots[i].used, 0) << i;
    EXPECT_EQ(manager->m_Slots[i].texture, nullptr) << i;
  }
  EXPECT_EQ(manager->GetTexture("CAUSTICS.TGA", "", false), &manager->m_Slots[2]);
  EXPECT_EQ(manager->m_Slots[2].texture, nullptr);

  manager->ReloadAll();
  for (int i = 1; i <= 11; ++i) EXPECT_NE(manager->m_Slots[i].texture, nullptr) << i;
  EXPECT_EQ(manager->m_Slots[2].volume, 1);
  EXPECT_EQ(far->used, 1) << "still in use, without a texture";
  EXPECT_EQ(far->texture, nullptr);
  EXPECT_EQ(GetRender()->m_StaticTextures[kStaticWhite], &manager->m_Slots[7]);
  const std::string log = Log();
  size_t at = 0;
  for (const char* line : {"texture path longer than 1023 characters not reloaded",
                           "Lost device : reinitialized 500  Vorsktextures\n",
                           "Lost device : reinitializing static textures\n",
                           "Lost device : reinitialized static textures\n"}) {
    size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << log;
    at = found;
  }
}

}  // namespace
