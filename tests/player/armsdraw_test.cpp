// The first-person arms drawn on the headless device with the game's shaders: the demo arms
// (the shipped scenes and textures) in the lower right of the view, hidden by g_ShowWeapon 0,
// the charging hand's finger effects adding light around its fingers, and the sleeve's picture
// the right way up.
#include <gtest/gtest.h>
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "anim/lws.h"
#include "anim/vorsk.h"
#include "anim/vorskcharacter.h"
#include "fx/fx.h"
#include "platform/gfx/gfx.h"
#include "platform/system/system.h"
#include "player/player.h"
#include "player/weapons.h"
#include "render/render.h"
#include "render/shaders.h"
#include "render/texturemanager.h"
#include "shell/gameclock.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/gfxsupport.h"
#include "support/testsupport.h"
#include "world/records.h"

namespace {

constexpr int kW = 320, kH = 240;
uint64_t s_Tick = 0;
uint64_t FakeTick() { return s_Tick; }

class ArmsDrawTest : public testing::Test {
protected:
  static void SetUpTestSuite() {
    const std::string old = WorkDir;
    WorkDir = vmtest::SourceDir();
    g_UseShader = 1;
    g_PixelShaderVersion = 0x200;
    ASSERT_TRUE(vmtest::StartGameWindowAndDevice(kW, kH));
    ASSERT_EQ(LoadShaders(), 1);
    WorkDir = old;
  }
  static void TearDownTestSuite() {
    GetTextureManager()->ReleaseAll(false);
    vmtest::StopGameWindowAndDevice();
  }
  void SetUp() override {
    m_OldWorkDir = WorkDir;
    m_OldTextures = TexturesDir;
    WorkDir = vmtest::SourceDir();
    TexturesDir = WorkDir + "/Data/Textures/";  // the arms' textures
    m_Viewer = g_Viewer;
    g_Viewer = ActorRecord{};
    g_Viewer.m_LifeFactor = 1.0f;
    m_Ambient[0] = g_RedAmbient, m_Ambient[1] = g_GreenAmbient, m_Ambient[2] = g_BlueAmbient;
    g_RedAmbient = g_GreenAmbient = g_BlueAmbient = 160;
    m_StaticEnd = g_StaticLights[0];
    m_DynamicEnd = g_DynamicLights[0];
    g_StaticLights[0].radius = -1.0f;
    g_DynamicLights[0].radius = -1.0f;
    m_Show = g_ShowWeapon;
    g_ShowWeapon = 1;
    g_Paused = 0;
    s_Tick = 200000;
    SysSetTickSource(FakeTick);
    FreePlayerWeaponData(0);
    LoadFirstPersonSleeve();
    g_SleeveRandomRange = [](float a, float) { return a; };
    g_ArmsTickTime = 0;
  }
  void TearDown() override {
    DeleteAllParticleSystems(&g_WeaponParticleSystems);
    FreePlayerWeaponData(0);
    GetRender()->ReleaseFirstPersonBuffers();
    g_SleeveRandomRange = RandomRange;
    SysSetTickSource(nullptr);
    g_ShowWeapon = m_Show;
    g_StaticLights[0] = m_StaticEnd;
    g_DynamicLights[0] = m_DynamicEnd;
    g_RedAmbient = m_Ambient[0], g_GreenAmbient = m_Ambient[1], g_BlueAmbient = m_Ambient[2];
    g_Viewer = m_Viewer;
    WorkDir = m_OldWorkDir;
    TexturesDir = m_OldTextures;
  }
  // One frame after ms milliseconds: the first-person manager's step, then the arms alone on
  // black; worldDepth 0 or more: the depth buffer as the world left it, that far everywhere.
  std::vector<uint8_t> Frame(uint64_t ms, float worldDepth = -1.0f) {
    s_Tick += ms;
    UpdateParticleSystems(&g_WeaponParticleSystems);
    GetRender()->BeginFrame();
    if (worldDepth >= 0.0f) GfxClear(kGfxClearZBuffer, 0, worldDepth, 0);
    WeaponActionRender();
    GetRender()->EndFrame();
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    EXPECT_TRUE(GfxCaptureFrame(&rgb, &w, &h));
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    if (const char* dump = std::getenv("VM_DUMP_FRAME")) {
      FILE* f = std::fopen(dump, "wb");
      std::fprintf(f, "P6 %d %d 255\n", w, h);
      std::fwrite(rgb.data(), 1, rgb.size(), f);
      std::fclose(f);
    }
    return rgb;
  }
  // Mean red, green, blue over x0..x1, y0..y1 (pixels, y from the top).
  static std::vector<float> Mean(const std::vector<uint8_t>& rgb, int x0, int x1, int y0, int y1) {
    std::vector<float> m(3, 0.0f);
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x, ++n)
        for (int c = 0; c < 3; ++c) m[c] += rgb[((size_t)y * kW + x) * 3 + c];
    for (float& v : m) v /= (float)n;
    return m;
  }
  static std::vector<float> LowerRight(const std::vector<uint8_t>& rgb) {
    return Mean(rgb, kW * 60 / 100, kW * 95 / 100, kH * 70 / 100, kH * 98 / 100);
  }
  // The screen pixel of a bone of the arms (the arms' frame: x and z turned, 0.073 nearer).
  static void ScreenOfBone(const char* mesh, const char* bone, int* px, int* py) {
    float p[3] = {};
    for (int m = 0; g_ArmsModel->meshes[m]; ++m)
      if (!strcasecmp(g_ArmsModel->meshes[m]->object->fileName, mesh)) g_ArmsModel->meshes[m]->GetBoneTranslation(bone, p);
    const float x = -p[0], y = p[1], z = -p[2] - 0.073f;
    const float t = std::tan(0.9250245f / 2.0f);
    *px = (int)std::lround(kW / 2.0f + x / (z * t * kW / kH) * kW / 2.0f);
    *py = (int)std::lround(kH / 2.0f - y / (z * t) * kH / 2.0f);
  }

  std::string m_OldWorkDir, m_OldTextures;
  ActorRecord m_Viewer;
  int m_Ambient[3] = {};
  LightRecord m_StaticEnd{}, m_DynamicEnd{};
  uint32_t m_Show = 1;
};

// The right arm fills the lower right with its sleeve's olive cloth and dark glove; with
// g_ShowWeapon 0 the same frame leaves it black.
TEST_F(ArmsDrawTest, TheArmsInTheLowerRight) {
  Frame(10);
  const std::vector<float> shown = LowerRight(Frame(40));
  EXPECT_GT(shown[0] + shown[1] + shown[2], 30.0f) << shown[0] << " " << shown[1] << " " << shown[2];
  EXPECT_GT(shown[1], shown[2] + 3.0f) << "olive: green above blue";
  g_ShowWeapon = 0;
  const std::vector<float> hidden = LowerRight(Frame(40));
  EXPECT_LT(hidden[0] + hidden[1] + hidden[2], 1.0f);
}

// The arms draw over the world: the depth the world left (here a wall right before the eye)
// is cleared first, so the arms come out as over an empty world.
TEST_F(ArmsDrawTest, TheArmsDrawOverTheWorldsDepth) {
  Frame(10);
  const std::vector<float> open = LowerRight(Frame(40));
  ASSERT_GT(open[0] + open[1] + open[2], 30.0f);
  for (float depth : {0.0f, 0.001f, 0.5f}) {
    const std::vector<float> walled = LowerRight(Frame(0, depth));
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(walled[c], open[c], 1.0f) << "depth " << depth << " channel " << c;
  }
}

// While the left hand holds its charge its fingers glow: the first-person particles add light
// around the fingers, against the same pose drawn without them.
TEST_F(ArmsDrawTest, TheChargingHandsFingersGlow) {
  Frame(10);
  g_SleeveState = 3;
  for (int i = 0; i < 12; ++i) Frame(40);
  ASSERT_EQ(g_SleeveState, 3);
  int live = 0;
  for (int i = kFingerLeftMax; i < kFingerLeftMax + kFingerBones; ++i)
    live += g_FingerEffects[i] && g_FingerEffects[i]->m_LiveCount > 0;
  EXPECT_EQ(live, 15);
  const std::vector<uint8_t> glowing = Frame(0);
  // The same pose (no time passes, no refresh tick) without particles.
  DeleteAllParticleSystems(&g_WeaponParticleSystems);
  const std::vector<uint8_t> plain = Frame(0);
  int x = 0, y = 0;
  ScreenOfBone("FPSleeveV2_Left.lwo", "L_Finger2b", &x, &y);
  ASSERT_TRUE(x >= 20 && x < kW - 20 && y >= 20 && y < kH - 20) << x << " " << y;
  // Pixels around the fingers that the motes lit up clearly.
  int lit = 0;
  for (int py = y - 30; py < y + 30; ++py)
    for (int px = x - 30; px < x + 30; ++px) {
      if (px < 0 || px >= kW || py < 0 || py >= kH) continue;
      const size_t at = ((size_t)py * kW + px) * 3;
      const int gain = (glowing[at] + glowing[at + 1] + glowing[at + 2]) - (plain[at] + plain[at + 1] + plain[at + 2]);
      lit += gain > 30;
    }
  EXPECT_GE(lit, 40) << "pixels lit around " << x << " " << y;
  // Far from the hand (the right half's top) nothing changes.
  const std::vector<float> c = Mean(glowing, kW - 40, kW, 0, 40), d = Mean(plain, kW - 40, kW, 0, 40);
  EXPECT_NEAR(c[0] + c[1] + c[2], d[0] + d[1] + d[2], 1.0f);
}

// The sleeve's picture stands as the arms' UVs say: its v runs along the forearm, the
// picture's top at the cuff and its bottom behind the eye. With a picture whose top quarter is
// red and the rest green (the glove blue), each arm shows red nearer the middle of the view
// (higher up) than green, whichever row order the file stores.
TEST_F(ArmsDrawTest, TheSleevesPictureStandsTheWayItsUvsSay) {
  vmtest::TempDir dir;
  const char* const kPictures[] = {"FPSleeve_Sleeve.tga", "FPSleeve_Glove.tga"};
  // The arms' slots go, so that the next load reads the pictures from TexturesDir.
  auto freePictures = [&] {
    for (const char* name : kPictures)
      if (TextureSlot* slot = GetTextureManager()->GetTexture(name, "", false); slot && slot->used) FreeTexture(slot);
  };
  for (bool topLeft : {true, false}) {
    SCOPED_TRACE(topLeft ? "top-left" : "bottom-left");
    ASSERT_TRUE(vmtest::WriteTwoToneTga(dir / kPictures[0], 0xFF0000u, 0x00FF00u, 2, topLeft));
    ASSERT_TRUE(vmtest::WriteTwoToneTga(dir / kPictures[1], 0x0000FFu, 0x0000FFu, 0, topLeft));
    FreePlayerWeaponData(0);
    freePictures();
    TexturesDir = dir.path() + "/";
    LoadFirstPersonSleeve();
    Frame(10);
    const std::vector<uint8_t> rgb = Frame(40);
    freePictures();
    // The mean row of the clearly red and of the clearly green pixels of each half (arm).
    for (int half = 0; half < 2; ++half) {
      SCOPED_TRACE(half ? "right arm" : "left arm");
      double rows[2] = {}, counts[2] = {};
      for (int y = 0; y < kH; ++y)
        for (int x = half * kW / 2; x < (half + 1) * kW / 2; ++x) {
          const uint8_t* p = &rgb[((size_t)y * kW + x) * 3];
          for (int c = 0; c < 2; ++c)
            if (p[c] > p[1 - c] + 20 && p[c] > p[2] + 20) rows[c] += y, ++counts[c];
        }
      ASSERT_GT(counts[0], 50) << "red: the picture's top on the arm";
      ASSERT_GT(counts[1], 50) << "green: its bottom on the arm";
      EXPECT_LT(rows[0] / counts[0] + 10.0, rows[1] / counts[1]) << "the picture's top above its bottom";
    }
  }
}

}  // namespace
