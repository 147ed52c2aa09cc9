// A particle system in the demo level, drawn the way the game frame draws it (headless, shaders
// on): placed before the player at the start, its particles light the pixels their level points
// project to from the start view, and nothing away from them changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "demolevel/demolevel.h"
#include "fx/fx.h"
#include "fxtest.h"
#include "platform/gfx/gfx.h"
#include "player/player.h"
#include "render/d3dxmath.h"
#include "render/materialtags.h"
#include "render/render.h"
#include "render/shaders.h"
#include "render/texturemanager.h"
#include "script/proptypes.h"
#include "shell/gameclock.h"
#include "shell/objupdate.h"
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

constexpr int kW = 320, kH = 240;
constexpr float kEye = 6.0f;

class PsysDemoViewTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_Old[0] = WorkDir;
    m_Old[1] = UserDir;
    m_Old[2] = TempDir;
    m_Old[3] = TexturesDir;
    m_OldUseShader = g_UseShader;
    m_OldSoftp = g_softp;
    // The load's hold of the game clock ends below: the load's time counts as a pause, which
    // the next test must not inherit.
    m_OldPausedTotal = g_PausedTotalMs;
    WorkDir = vmtest::SourceDir();
    UserDir = m_Home.path();
    TempDir = m_Home.path();
    TexturesDir = WorkDir + "/Data/Textures/";
    g_UseShader = 1;
    g_PixelShaderVersion = 0x200;
    m_Started = vmtest::StartGameWindowAndDevice(kW, kH);
    if (!m_Started) return;
    g_OnlyLightmaps = 0;
    g_GameMode = 1;
    g_RenderShadow = 0;
    g_UseBloom = g_softp = g_useao = 0;
    g_UseDepthBlur = 0;
    AllocImportBuffers();
    ClearImportWorkArea();
    ASSERT_EQ(LoadShaders(), 1);
    ResetPropScript();
    ASSERT_EQ(LoadLevelByName((WorkDir + "/Data/LevelData/Mission001_Blackouts/level.brk").c_str(), 0), 1);
    // The systems are stepped on their own: their first step is the first frame after the
    // load, which lets the game clock go on.
    ReleaseGameClockHold();
    g_Viewer = ActorRecord{};
    PlacePlayerAtSpawn(&g_Viewer);
    // The eye at the start, standing, looking along -z.
    const dl::Marker& start = dl::kMarkers[0];
    g_Viewer.m_Position[0] = start.position.x;
    g_Viewer.m_Position[1] = start.position.y + kEye;
    g_Viewer.m_Position[2] = start.position.z;
    g_Viewer.m_ViewHeight = 0.0f;
    g_Viewer.m_CutsceneMode = 1;
    g_Viewer.m_ViewAngles[0] = g_Viewer.m_ViewAngles[1] = g_Viewer.m_ViewAngles[2] = 0.0f;
    g_VisibleRoomsGameMode = 1;
  }
  void TearDown() override {
    if (m_Started) {
      DeleteAllParticleSystems(&g_ParticleSystems);
      // The cached descriptions hold textures the release below gives back.
      ClearParticleSystemCaches();
      vmtest::ReleaseLevelTables();
      ClearImportWorkArea();
      ShaderRegistry::ReleaseAll();
      GetTextureManager()->ReleaseAll(0);
      vmtest::StopGameWindowAndDevice();
    }
    g_softp = m_OldSoftp;
    g_UseShader = m_OldUseShader;
    g_PausedTotalMs = m_OldPausedTotal;
    WorkDir = m_Old[0];
    UserDir = m_Old[1];
    TempDir = m_Old[2];
    TexturesDir = m_Old[3];
  }

  // One frame in the game frame's order; the particles of the manager drawn when asked.
  static std::vector<uint8_t> Frame(bool particles) {
    RenderClass* r = GetRender();
    r->SetOrthoProjection2D();
    // The force fields' caustics move with their phase counters at every draw: each frame
    // starts them at the same phase, so that only the particles tell two frames apart.
    g_ForceFieldPhase = 0;
    g_ForceFieldRedPhase = 0;
    r->BeginFrame();
    BuildVisibleRoomAndDoCollision(&g_Viewer);
    ObjectRender(0);
    RenderLevel();
    ObjectRender(1);
    if (particles) RenderParticleSystems(&g_ParticleSystems, 0);
    r->EndFrame();
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    EXPECT_TRUE(GfxCaptureFrame(&rgb, &w, &h));
    EXPECT_EQ(w, kW);
    return rgb;
  }
  // The pixel a level point is seen at from the eye (heading 0, pitch 0), as the level's
  // camera projects it.
  static bool Project(float px, float py, float pz, float* x, float* y) {
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 0.9250245f, static_cast<float>(kW) / kH, 0.3f, 500.0f);
    const float* e = g_Viewer.m_Position;
    D3DXVECTOR3 view = {-px + e[0], py - e[1], -pz + e[2]}, clip;
    if (view.z <= 0.3f) return false;
    D3DXVec3TransformCoord(&clip, &view, &projection);
    *x = (clip.x * 0.5f + 0.5f) * kW;
    *y = (0.5f - clip.y * 0.5f) * kH;
    return *x >= 0 && *x < kW && *y >= 0 && *y < kH;
  }
  static int Brightness(const std::vector<uint8_t>& rgb, int x, int y) {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * kW + x) * 3];
    return p[0] + p[1] + p[2];
  }

  vmtest::TempDir m_Home;
  fxtest::FixedClock m_Clock{90000};
  fxtest::LogCapture m_Log;
  std::string m_Old[4];
  int32_t m_OldUseShader = 0, m_OldSoftp = 0;
  uint64_t m_OldPausedTotal = 0;
  bool m_Started = false;
};

TEST_F(PsysDemoViewTest, ASystemBeforeThePlayerAtTheStartLightsThePixelsWhereItsParticlesProject) {
  ASSERT_TRUE(m_Started);
  // Seven units ahead of the eye, a little below it, in the middle of room 1. The managers keep
  // the level's points negated, as the level's own spawns give them.
  const dl::Marker& start = dl::kMarkers[0];
  const float at[3] = {start.position.x, start.position.y + 4.0f, start.position.z - 7.0f};
  ParticleSystemInstance* sparks = g_ParticleSystems.SpawnParticleSystem("laserSparkle.psys", -at[0], -at[1], -at[2]);
  ASSERT_NE(sparks, nullptr) << m_Log.Text();
  ASSERT_NE(sparks->m_Desc.m_Texture, nullptr);
  // A third of a second of game time in frames of 20 ms, the visible rooms known as in the game.
  for (int i = 0; i < 16; ++i) {
    BuildVisibleRoomAndDoCollision(&g_Viewer);
    fxtest::g_Clock += 20;
    UpdateParticleSystems(&g_ParticleSystems);
  }
  ASSERT_TRUE(sparks->m_Visible);
  ASSERT_GE(sparks->m_LiveCount, 8u);

  // Without it and with it: the same frame but for the system.
  std::vector<ParticleSystemInstance*>& live = g_ParticleSystems.m_Live;
  const auto place = std::find(live.begin(), live.end(), sparks);
  ASSERT_NE(place, live.end());
  const size_t index = (size_t)(place - live.begin());
  live.erase(place);
  Frame(false);
  const std::vector<uint8_t> without = Frame(true);
  const int othersDrawn = g_ParticleSystems.m_DrawnParticles;
  live.insert(live.begin() + (long)index, sparks);
  const std::vector<uint8_t> with = Frame(true);
  EXPECT_EQ(g_ParticleSystems.m_DrawnParticles, othersDrawn + (int)sparks->m_LiveCount);

  // Each spark that still shows brightens the pixel its level point projects to.
  struct Spot {
    float x, y, radius;
  };
  std::vector<Spot> spots;
  int bright = 0, lit = 0;
  std::string unlit;
  for (uint32_t i = 0; i < sparks->m_LiveCount; ++i) {
    const ParticleVertex& v = sparks->m_Vertices[i];
    float x = 0, y = 0;
    ASSERT_TRUE(Project(-v.position[0], -v.position[1], -v.position[2], &x, &y)) << i;
    // The sprite's half side in pixels, at the particle's distance (never below two pixels).
    const float distance = -(-v.position[2]) + g_Viewer.m_Position[2];
    const float perUnit = kH / (2.0f * std::tan(0.9250245f / 2.0f) * distance);
    spots.push_back({x, y, std::max(2.0f, v.size * perUnit)});
    // Only sparks that must show: half opaque at least and a pixel wide at least. A faded spark
    // a tenth of a pixel wide lights its pixel or not by its sub-pixel place.
    if ((v.colour >> 24) < 128 || v.size * perUnit < 1.0f) continue;
    ++bright;
    // The brightest gain on the pixel or its neighbours: a spark near its end is about a
    // pixel wide, and which of them the rasteriser fills depends on the sub-pixel place.
    int gain = -999;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int px = std::clamp((int)x + dx, 0, kW - 1), py = std::clamp((int)y + dy, 0, kH - 1);
        gain = std::max(gain, Brightness(with, px, py) - Brightness(without, px, py));
      }
    lit += gain >= 24;
    if (gain < 24)
      unlit += "spark " + std::to_string(i) + " at " + std::to_string(x) + ", " + std::to_string(y) + " size " +
               std::to_string(v.size) + " alpha " + std::to_string(v.colour >> 24) + " gain " +
               std::to_string(gain) + "\n";
  }
  ASSERT_GE(bright, 3) << "sparks that show";
  EXPECT_GE(lit * 10, bright * 9) << lit << " of " << bright << " sparks lit their pixel\n" << unlit;

  // Away from every spark (three sprite sizes and two pixels), the picture is the same.
  int changed = 0, away = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      bool near = false;
      for (const Spot& s : spots)
        if (std::hypot(x + 0.5f - s.x, y + 0.5f - s.y) < 3.0f * s.radius + 2.0f) {
          near = true;
          break;
        }
      if (near) continue;
      ++away;
      changed += std::abs(Brightness(with, x, y) - Brightness(without, x, y)) > 3;
    }
  EXPECT_GT(away, kW * kH / 2);
  EXPECT_EQ(changed, 0);
}

}  // namespace
