// Shadows in the demo level, headless with shaders on: the beam's band on room 1's floor seen
// from the start, a raised crate's shadow, the light's depth image, the depth and normal
// buffers, the map's quality and a lost device.
#include <gtest/gtest.h>
#include <strings.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "anim/propmodels.h"
#include "anim/vorsk.h"
#include "demolevel/demolevel.h"
#include "physics/physics.h"
#include "platform/gfx/gfx.h"
#include "player/player.h"
#include "render/instancelists.h"
#include "render/materialtags.h"
#include "render/render.h"
#include "render/renderclass_local.h"
#include "render/shadows.h"
#include "render/texturemanager.h"
#include "script/proptypes.h"
#include "shell/gameclock.h"
#include "shell/objupdate.h"
#include "world/levelload.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/window.h"
#include "support/gfxsupport.h"
#include "support/testsupport.h"
#include "world/lwoimport.h"
#include "world/objmanager.h"
#include "world/objrender.h"
#include "world/portals.h"
#include "world/world.h"
#include "ui/menu.h"
#include "ui/optionpages.h"

namespace {

// The window of the suite (the glow suite takes a larger one).
int g_Width = 320, g_Height = 240;
constexpr float kEye = 6.0f;
namespace dl = demolevel;

ObjectRecord* PlacedProp(const char* name, dl::Vec at) {
  ObjectRecord* best = nullptr;
  float bestDistance = 1e30f;
  for (int i = 0; i < kMaxObjects; ++i) {
    ObjectRecord* o = g_ObjManager.Record(i);
    if (!o || !o->view || o->type < 0 || strcasecmp(o->name, name) != 0) continue;
    const float* p = o->view->m_Position;
    const float d = std::hypot(p[0] - at.x, p[1] - at.y, p[2] - at.z);
    if (d < bestDistance) bestDistance = d, best = o;
  }
  return best;
}

// Where the fixed light lays a point of the level on the floor (y 0): along the light's
// direction, which in level axes has x and z turned over.
dl::Vec ShadowOnFloor(dl::Vec p) {
  const float* d = GetRender()->m_LightDirection;
  const float t = p.y / -d[1];
  return {p.x - d[0] * t, 0.0f, p.z - d[2] * t};
}

class ShadowLevelTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    const std::string oldWorkDir = WorkDir;
    WorkDir = vmtest::SourceDir();
    g_UseShader = 1;
    g_PixelShaderVersion = 0x200;
    ASSERT_TRUE(vmtest::StartGameWindowAndDevice(g_Width, g_Height));
    WorkDir = oldWorkDir;
  }
  static void TearDownTestSuite() {
    GetTextureManager()->ReleaseAll(0);
    vmtest::StopGameWindowAndDevice();
  }

  void SetUp() override {
    m_Old[0] = WorkDir;
    m_Old[1] = UserDir;
    m_Old[2] = TempDir;
    m_Old[3] = TexturesDir;
    WorkDir = vmtest::SourceDir();
    UserDir = m_Home.path();
    TempDir = m_Home.path();
    TexturesDir = WorkDir + "/Data/Textures/";
    g_UseShader = 1;
    g_OnlyLightmaps = 0;
    g_GameMode = 1;
    g_UseBloom = g_softp = g_useao = 0;
    g_UseDepthBlur = 0;
    AllocImportBuffers();
    ClearImportWorkArea();
    ASSERT_EQ(LoadShaders(), 1);
    ResetPropScript();
    ASSERT_EQ(LoadLevelByName((WorkDir + "/Data/LevelData/Mission001_Blackouts/level.brk").c_str(), 0), 1);
    g_Viewer = ActorRecord{};
    PlacePlayerAtSpawn(&g_Viewer);
    TurnOnPause();
    // The eye at the start, standing, looking along -z.
    const dl::Marker& start = dl::kMarkers[0];
    PlaceEye(start.position.x, start.position.y + kEye, start.position.z);
    g_VisibleRoomsGameMode = 1;
    SetQuality(4);
  }
  void TearDown() override {
    TurnOffPause();
    g_RenderShadow = 0;
    GetRender()->InitShadowMaps(g_Width, g_Height);
    g_useao = 0;
    vmtest::ReleaseLevelTables();
    ClearImportWorkArea();
    WorkDir = m_Old[0];
    UserDir = m_Old[1];
    TempDir = m_Old[2];
    TexturesDir = m_Old[3];
  }

  static void PlaceEye(float x, float y, float z) {
    g_Viewer.m_Position[0] = x;
    g_Viewer.m_Position[1] = y;
    g_Viewer.m_Position[2] = z;
    g_Viewer.m_ViewHeight = 0.0f;
    g_Viewer.m_CutsceneMode = 1;
    g_Viewer.m_ViewAngles[0] = g_Viewer.m_ViewAngles[1] = 0.0f;
  }
  static void SetQuality(int quality) {
    g_RenderShadow = quality;
    GetRender()->InitShadowMaps(g_Width, g_Height);
  }
  // One frame in the game's order, read back; with shadows off the setting is 0 for it.
  static std::vector<uint8_t> Frame(bool shadows = true, bool post = false) {
    RenderClass* r = GetRender();
    const int quality = g_RenderShadow;
    if (!shadows) g_RenderShadow = 0;
    r->SetOrthoProjection2D();
    g_ForceFieldPhase = 0;
    g_ForceFieldRedPhase = 0;
    r->BeginFrame();
    BuildVisibleRoomAndDoCollision(&g_Viewer);
    r->RenderShadowMap();
    ObjectRender(0);
    RenderLevel();
    r->AddShadowPass();
    ObjectRender(1);
    if (post) {
      r->AmbientOcclusionPass();
      r->PostProcessPass();
    }
    r->EndFrame();
    g_RenderShadow = quality;
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    EXPECT_TRUE(GfxCaptureFrame(&rgb, &w, &h));
    return rgb;
  }
public:
  static std::vector<uint8_t> SettledFrameForGlow() { return SettledFrame(); }

protected:
  // The second frame: the first fills the props' buffers, which the shadow pass draws from.
  static std::vector<uint8_t> SettledFrame(bool shadows = true, bool post = false) {
    Frame(shadows, post);
    return Frame(shadows, post);
  }
  // The pixel a level point is seen at from the eye (heading 0, pitch 0).
  static bool Project(dl::Vec p, int* x, int* y) {
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 0.9250245f, static_cast<float>(g_Width) / g_Height, 0.3f, 500.0f);
    const float* e = g_Viewer.m_Position;
    D3DXVECTOR3 view = {-p.x + e[0], p.y - e[1], -p.z + e[2]}, clip;
    if (view.z <= 0.3f) return false;
    D3DXVec3TransformCoord(&clip, &view, &projection);
    *x = static_cast<int>((clip.x * 0.5f + 0.5f) * g_Width);
    *y = static_cast<int>((0.5f - clip.y * 0.5f) * g_Height);
    return *x >= 0 && *x < g_Width && *y >= 0 && *y < g_Height;
  }
  static int Brightness(const std::vector<uint8_t>& rgb, int x, int y) {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * g_Width + x) * 3];
    return p[0] + p[1] + p[2];
  }
  // The middle of the pixels at least `by` darker in `dark` than in `light`.
  struct Blob {
    double x = 0, y = 0;
    int count = 0;
  };
  static Blob Darker(const std::vector<uint8_t>& dark, const std::vector<uint8_t>& light, int by) {
    Blob b;
    for (int y = 0; y < g_Height; ++y)
      for (int x = 0; x < g_Width; ++x)
        if (Brightness(light, x, y) - Brightness(dark, x, y) >= by) b.x += x, b.y += y, ++b.count;
    if (b.count) b.x /= b.count, b.y /= b.count;
    return b;
  }

  vmtest::TempDir m_Home;
  std::string m_Old[4];
};

const dl::Prop& Beam() {
  for (const dl::Prop& p : dl::kProps)
    if (std::strcmp(p.name, "STAT_Beam") == 0) return p;
  return dl::kProps[0];
}

}  // namespace

TEST_F(ShadowLevelTest, TheBeamLaysADarkBandOnTheFloorAndTheMapHoldsIt) {
  const std::vector<uint8_t> off = SettledFrame(false);
  const std::vector<uint8_t> on = SettledFrame(true);
  ASSERT_EQ(on.size(), off.size());
  const dl::Prop& beam = Beam();
  ASSERT_STREQ(beam.name, "STAT_Beam");
  // The band: under the beam's middle, and a little to its sides along it.
  for (float along : {-4.0f, 0.0f, 4.0f}) {
    const dl::Vec band = ShadowOnFloor({beam.position.x + along, beam.position.y, beam.position.z});
    int x = 0, y = 0;
    ASSERT_TRUE(Project(band, &x, &y)) << along;
    EXPECT_GT(Brightness(off, x, y) - Brightness(on, x, y), 40) << "at " << x << ", " << y;
  }
  // The beam itself and the floor away from it are the same with and without shadows.
  for (dl::Vec same : {dl::Vec{beam.position.x, beam.position.y, beam.position.z}, dl::Vec{2, 0, -40},
                       dl::Vec{6, 0, -30}}) {
    int x = 0, y = 0;
    ASSERT_TRUE(Project(same, &x, &y));
    EXPECT_NEAR(Brightness(on, x, y), Brightness(off, x, y), 6) << same.x << " " << same.y << " " << same.z;
  }
  // Nothing is brighter with shadows.
  int brighter = 0;
  for (int y = 0; y < g_Height; ++y)
    for (int x = 0; x < g_Width; ++x) brighter += Brightness(on, x, y) - Brightness(off, x, y) > 6;
  EXPECT_EQ(brighter, 0);

  // The light's depth image holds the beam where it lies: its faces turned away from the
  // light (the pass culls the others), the underside, raised by the shadow pass's 0.065.
  RenderClass* r = GetRender();
  const int size = r->m_ShadowMapSize;
  GfxSurface* plain = nullptr;
  ASSERT_EQ(GfxCreateOffscreenPlainSurface(size, size, kGfxFmtR32F, kGfxPoolSystemMem, &plain), kGfxOk);
  ASSERT_EQ(GfxGetRenderTargetData(r->ShadowMap.surface, plain), kGfxOk);
  GfxLockedRect locked{};
  ASSERT_EQ(GfxLockSurface(plain, &locked, nullptr, 0), kGfxOk);
  const D3DXMATRIX bias = ShadowBiasMatrix(size);
  D3DXMATRIX toMap;
  D3DXMatrixMultiply(&toMap, &r->m_ShadowMatrix, &bias);
  auto depthAt = [&](dl::Vec p) {
    D3DXVECTOR3 s = {-p.x, p.y, -p.z}, t;
    D3DXVec3TransformCoord(&t, &s, &toMap);
    const int u = static_cast<int>(t.x * size), v = static_cast<int>(t.y * size);
    if (u < 0 || v < 0 || u >= size || v >= size) return -1.0f;
    return reinterpret_cast<const float*>(static_cast<const uint8_t*>(locked.bits) + v * locked.pitch)[u];
  };
  const float underside = beam.position.y - 0.8f + 0.065f;
  const float overBeam = depthAt({beam.position.x + 3, underside, beam.position.z});
  D3DXVECTOR3 bottom = {-(beam.position.x + 3), underside, -beam.position.z}, clip;
  D3DXVec3TransformCoord(&clip, &bottom, &r->m_ShadowMatrix);
  EXPECT_NEAR(overBeam, clip.z, 0.001f) << "the beam's underside in the map";
  EXPECT_LT(overBeam, 1.0f);
  const float beside = depthAt({beam.position.x + 3, beam.position.y, beam.position.z + 6});
  EXPECT_EQ(beside, 1.0f) << "no caster there: the clear (white)";
  GfxUnlockSurface(plain);
  GfxReleaseSurface(plain);
}

TEST_F(ShadowLevelTest, ARaisedCratesShadowMovesWithIt) {
  ObjectRecord* crate = nullptr;
  for (const dl::Prop& p : dl::kProps)
    if (std::strcmp(p.name, "DYN_Crate") == 0 && p.room == 1) {
      crate = PlacedProp(p.name, p.position);
      break;
    }
  ASSERT_NE(crate, nullptr);
  ASSERT_NE(crate->view, nullptr);
  // 5 above the floor, ahead of the start and nearer than the beam's band.
  auto put = [&](float x) {
    crate->view->m_Position[0] = x;
    crate->view->m_Position[1] = dl::kCrateMiddle + 5.0f;
    crate->view->m_Position[2] = -21.0f;
  };
  put(-4.0f);
  const std::vector<uint8_t> left = SettledFrame();
  const std::vector<uint8_t> leftOff = SettledFrame(false);
  put(4.0f);
  const std::vector<uint8_t> right = SettledFrame();
  const std::vector<uint8_t> rightOff = SettledFrame(false);
  for (float x : {-4.0f, 4.0f}) {
    const dl::Vec under = ShadowOnFloor({x, dl::kCrateMiddle + 5.0f, -21.0f});
    int px = 0, py = 0;
    ASSERT_TRUE(Project(under, &px, &py)) << x;
    const std::vector<uint8_t>& with = x < 0 ? left : right;
    const std::vector<uint8_t>& without = x < 0 ? leftOff : rightOff;
    const std::vector<uint8_t>& elsewhere = x < 0 ? right : left;
    EXPECT_GT(Brightness(without, px, py) - Brightness(with, px, py), 40) << "under the crate at " << x;
    EXPECT_GT(Brightness(elsewhere, px, py) - Brightness(with, px, py), 40) << "not there once it moved";
  }
  const Blob a = Darker(left, leftOff, 40), b = Darker(right, rightOff, 40);
  ASSERT_GT(a.count, 20);
  ASSERT_GT(b.count, 20);
}

TEST_F(ShadowLevelTest, QualityTwoAndEightPutTheBandInTheSamePlace) {
  const std::vector<uint8_t> off = SettledFrame(false);
  SetQuality(2);
  const Blob low = Darker(SettledFrame(), off, 40);
  SetQuality(8);
  ASSERT_EQ(GetRender()->m_ShadowMapSize, 2048);
  const Blob high = Darker(SettledFrame(), off, 40);
  ASSERT_GT(low.count, 100);
  ASSERT_GT(high.count, 100);
  EXPECT_NEAR(low.x, high.x, 2.0);
  EXPECT_NEAR(low.y, high.y, 2.0);
}

TEST_F(ShadowLevelTest, WithAmbientOcclusionTheDepthAndNormalBuffersAreFilled) {
  g_useao = 1;
  SettledFrame();
  RenderClass* r = GetRender();
  GfxSurface* plain = nullptr;
  ASSERT_EQ(GfxCreateOffscreenPlainSurface(g_Width, g_Height, kGfxFmtR32F, kGfxPoolSystemMem, &plain), kGfxOk);
  ASSERT_EQ(GfxGetRenderTargetData(r->zbuffertex.surface, plain), kGfxOk);
  GfxLockedRect locked{};
  ASSERT_EQ(GfxLockSurface(plain, &locked, nullptr, 0), kGfxOk);
  int deep = 0;
  for (int y = 0; y < g_Height; ++y)
    for (int x = 0; x < g_Width; ++x) {
      const float d = reinterpret_cast<const float*>(static_cast<const uint8_t*>(locked.bits) + y * locked.pitch)[x];
      deep += d > 0.0f && d < 1.0f;
    }
  GfxUnlockSurface(plain);
  GfxReleaseSurface(plain);
  EXPECT_GT(deep, g_Width * g_Height * 9 / 10) << "the rooms fill the view";
  ASSERT_EQ(GfxCreateOffscreenPlainSurface(g_Width, g_Height, kGfxFmtX8R8G8B8, kGfxPoolSystemMem, &plain), kGfxOk);
  ASSERT_EQ(GfxGetRenderTargetData(r->pNormalMapBuffer.surface, plain), kGfxOk);
  ASSERT_EQ(GfxLockSurface(plain, &locked, nullptr, 0), kGfxOk);
  int written = 0;
  for (int y = 0; y < g_Height; ++y)
    for (int x = 0; x < g_Width; ++x) {
      const uint8_t* p = static_cast<const uint8_t*>(locked.bits) + y * locked.pitch + x * 4;
      written += !(p[0] == 255 && p[1] == 255 && p[2] == 255);
    }
  GfxUnlockSurface(plain);
  GfxReleaseSurface(plain);
  EXPECT_GT(written, g_Width * g_Height * 9 / 10) << "the frame's white clear is overwritten";
}

TEST_F(ShadowLevelTest, AForcedDeviceLossKeepsThePicture) {
  const std::vector<uint8_t> before = SettledFrame();
  const int oldActive = g_AppActive;
  g_AppActive = 1;
  GfxForceDeviceLoss();
  GetRender()->EndFrame();
  ASSERT_TRUE(GetRender()->TestCooperativeLevel());
  g_AppActive = oldActive;
  ASSERT_NE(GetRender()->ShadowMap.surface, nullptr);
  ASSERT_NE(GetRender()->ShadowMapFS.surface, nullptr);
  const std::vector<uint8_t> after = SettledFrame();
  ASSERT_EQ(after.size(), before.size());
  int differing = 0;
  for (size_t i = 0; i < after.size(); ++i) differing += std::abs(static_cast<int>(after[i]) - before[i]) > 2;
  EXPECT_LT(differing, static_cast<int>(after.size() / 200));
}

// The glow target after a frame with bloom: per pixel (of the target, half the screen's) red,
// green and blue.
std::vector<uint8_t> GlowFrame(int* w, int* h) {
  g_UseBloom = 1;
  ShadowLevelTest::SettledFrameForGlow();
  g_UseBloom = 0;
  RenderClass* r = GetRender();
  *w = r->g_pTexBloomScreen.desc.width, *h = r->g_pTexBloomScreen.desc.height;
  std::vector<uint8_t> out;
  GfxSurface* plain = nullptr;
  if (GfxCreateOffscreenPlainSurface(*w, *h, kGfxFmtX8R8G8B8, kGfxPoolSystemMem, &plain) != kGfxOk) return out;
  GfxLockedRect locked{};
  if (GfxGetRenderTargetData(r->g_pTexBloomScreen.surface, plain) == kGfxOk &&
      GfxLockSurface(plain, &locked, nullptr, 0) == kGfxOk) {
    for (int y = 0; y < *h; ++y)
      for (int x = 0; x < *w; ++x) {
        const uint8_t* p = static_cast<const uint8_t*>(locked.bits) + y * locked.pitch + x * 4;
        out.insert(out.end(), {p[2], p[1], p[0]});
      }
    GfxUnlockSurface(plain);
  }
  GfxReleaseSurface(plain);
  return out;
}

// The glow suite sees the start view at 1024 x 768: room 2's button lamp, 88 units away, is
// under a pixel of the half-size glow target in the small window of the other tests.
class GlowLevelTest : public ShadowLevelTest {
protected:
  static void SetUpTestSuite() {
    g_Width = 1024, g_Height = 768;
    ShadowLevelTest::SetUpTestSuite();
  }
  static void TearDownTestSuite() {
    ShadowLevelTest::TearDownTestSuite();
    g_Width = 320, g_Height = 240;
  }
  // Where a level point lands in the half-size glow target.
  static bool ProjectHalf(dl::Vec p, int* x, int* y) {
    const bool in = Project(p, x, y);
    *x /= 2, *y /= 2;
    return in;
  }
};

TEST_F(GlowLevelTest, TheGlowTargetIsLitAtTheExitSignAndTheButtonLampOnly) {
  // From the start: the sign over the door to room 2 glows green and room 2's button lamp
  // beyond the door red. Room 3's force field, seen through the door, also glows blue: its
  // material shader draws the glow pass as well.
  const dl::Fitting* sign = nullptr;
  for (const dl::Fitting& f : dl::kFittings)
    if (f.glow[0]) sign = &f;
  ASSERT_NE(sign, nullptr);
  const float wall = -48.0f + dl::kFittingGap;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ASSERT_TRUE(ProjectHalf({sign->a1, sign->b1, wall}, &x0, &y0));
  ASSERT_TRUE(ProjectHalf({sign->a0, sign->b0, wall}, &x1, &y1));
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);

  const dl::Prop* button = nullptr;
  for (const dl::Prop& p : dl::kProps)
    if (p.room == 2 && std::strcmp(p.name, "ButtonRest") == 0) button = &p;
  ASSERT_NE(button, nullptr);
  int lx = 0, ly = 0;
  ASSERT_TRUE(ProjectHalf({button->position.x, button->position.y + 0.5f, button->position.z}, &lx, &ly));

  int w = 0, h = 0;
  std::vector<uint8_t> g = GlowFrame(&w, &h);
  ASSERT_EQ(g.size(), static_cast<size_t>(w * h * 3));
  int green = 0, red = 0, field = 0, other = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &g[(static_cast<size_t>(y) * w + x) * 3];
      if (p[0] + p[1] + p[2] <= 6) continue;
      const bool atSign = x >= x0 - 2 && x <= x1 + 2 && y >= y0 - 2 && y <= y1 + 2;
      const bool atLamp = std::abs(x - lx) <= 4 && std::abs(y - ly) <= 4;
      if (atSign && p[1] > 2 * p[0] && p[1] > 2 * p[2]) ++green;
      else if (atLamp && p[0] > 2 * p[1] && p[0] > 2 * p[2]) ++red;
      else if (p[2] > p[0] && p[2] >= p[1] && x < x0) ++field;
      else ++other;
    }
  EXPECT_GT(green, (x1 - x0) * (y1 - y0) / 2) << "the sign";
  EXPECT_GE(red, 2) << "the button lamp";
  EXPECT_GT(field, 0) << "the force field";
  EXPECT_EQ(other, 0);
}

TEST_F(GlowLevelTest, BothButtonsCarryTheirLampsGlowImage) {
  for (const char* name : {"ButtonRest", "ButtonLit"}) {
    const int model = LoadProp(name, nullptr);
    ASSERT_GE(model, 0) << name;
    ASSERT_NE(g_PropModels[model].meshes[0], nullptr) << name;
    int glowing = 0;
    for (int k = 0; g_PropModels[model].meshes[k]; ++k)
      for (MeshSurface* ms : g_PropModels[model].meshes[k]->surfaces)
        if (ms && std::strcmp(ms->name, "f_Lamp") == 0) glowing += ms->textures[3] != 0;
    EXPECT_EQ(glowing, 1) << name;
  }
}

// The whole picture with glow against the same without: a halo around the exit sign and the
// button lamp that falls off with distance.
TEST_F(GlowLevelTest, TheExitSignAndTheButtonLampGlowWithAHalo) {
  const dl::Fitting* sign = nullptr;
  for (const dl::Fitting& f : dl::kFittings)
    if (f.glow[0]) sign = &f;
  ASSERT_NE(sign, nullptr);
  const float wall = -48.0f + dl::kFittingGap;
  int x0 = 0, top = 0, x1 = 0, bottom = 0;
  ASSERT_TRUE(Project({sign->a1, sign->b1, wall}, &x0, &top));
  ASSERT_TRUE(Project({sign->a0, sign->b0, wall}, &x1, &bottom));
  if (x0 > x1) std::swap(x0, x1);
  if (top > bottom) std::swap(top, bottom);
  const dl::Prop* button = nullptr;
  for (const dl::Prop& p : dl::kProps)
    if (p.room == 2 && std::strcmp(p.name, "ButtonRest") == 0) button = &p;
  ASSERT_NE(button, nullptr);
  int lx = 0, ly = 0;
  ASSERT_TRUE(Project({button->position.x, button->position.y + 0.5f, button->position.z}, &lx, &ly));

  g_UseBloom = 0;
  const std::vector<uint8_t> plain = SettledFrame(true, true);
  g_UseBloom = 1;
  const std::vector<uint8_t> glowing = SettledFrame(true, true);
  g_UseBloom = 0;
  auto gain = [&](int x, int y) { return Brightness(glowing, x, y) - Brightness(plain, x, y); };
  // Above the sign, on the wall over its middle: brighter, less so farther up.
  const int mx = (x0 + x1) / 2;
  int last = 1 << 20;
  for (int d : {3, 10, 20}) {
    const int g = gain(mx, top - d);
    EXPECT_GT(g, 6) << "above the sign at " << d;
    EXPECT_LT(g, last) << "falling off at " << d;
    last = g;
  }
  EXPECT_LE(std::abs(gain(mx, top - 150)), 6) << "the wall far above";
  // Beside the lamp: a red halo, fainter farther off.
  EXPECT_GT(gain(lx + 4, ly), 6);
  EXPECT_GT(gain(lx + 4, ly), gain(lx + 14, ly));
}


// Ambient occlusion reaches the picture through the final pass with glow: where room 1's far
// wall meets the floor the picture darkens more than in the middle of that wall.
TEST_F(ShadowLevelTest, WithAmbientOcclusionACornerDarkensMoreThanTheMiddleOfAWall) {
  g_UseBloom = 1;
  const std::vector<uint8_t> open = SettledFrame(true, true);
  g_useao = 1;
  const std::vector<uint8_t> occluded = SettledFrame(true, true);
  g_useao = 0;
  g_UseBloom = 0;
  // Left of the door, on the far wall (z -48): at the floor, and 8 up.
  auto darkening = [&](dl::Vec p) {
    int x = 0, y = 0;
    EXPECT_TRUE(Project(p, &x, &y));
    int sum = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) sum += Brightness(open, x + dx, y + dy) - Brightness(occluded, x + dx, y + dy);
    return sum / 9;
  };
  const int corner = darkening({-14, 0.4f, -47.6f});
  const int wall = darkening({-14, 8, -48});
  EXPECT_GT(corner, wall + 6) << corner << " against " << wall;
}

// The depth target after a frame, per pixel of the window.
std::vector<float> DepthTarget() {
  RenderClass* r = GetRender();
  std::vector<float> out;
  GfxSurface* plain = nullptr;
  if (GfxCreateOffscreenPlainSurface(g_Width, g_Height, kGfxFmtR32F, kGfxPoolSystemMem, &plain) != kGfxOk) return out;
  GfxLockedRect locked{};
  if (GfxGetRenderTargetData(r->zbuffertex.surface, plain) == kGfxOk &&
      GfxLockSurface(plain, &locked, nullptr, 0) == kGfxOk) {
    for (int y = 0; y < g_Height; ++y)
      for (int x = 0; x < g_Width; ++x)
        out.push_back(reinterpret_cast<const float*>(static_cast<const uint8_t*>(locked.bits) + y * locked.pitch)[x]);
    GfxUnlockSurface(plain);
  }
  GfxReleaseSurface(plain);
  return out;
}

// Depth blur: from room 5's west wall, low, the view runs through the door into room 6 and its
// duct (all at z -120), over the pool and into the puzzle room, to its partition 273 away. With
// the blur on, what lies past "near_blur" (0.315 of the 500 view depth, about 160 away) softens,
// while the near floor and room 6's wall around the duct (113 away) stay as they were.
TEST_F(GlowLevelTest, WithDepthBlurTheFarWallSoftensAndTheNearFloorStaysSharp) {
  PlaceEye(137, 2.75f, -120);
  g_Viewer.m_ViewAngles[1] = 90.0f;  // along +x
  g_UseBloom = 1;
  const std::vector<uint8_t> sharp = SettledFrame(true, true);
  g_UseDepthBlur = 1;
  const std::vector<uint8_t> blurred = SettledFrame(true, true);
  const std::vector<float> depth = DepthTarget();
  g_UseDepthBlur = 0;
  g_UseBloom = 0;
  ASSERT_EQ(depth.size(), static_cast<size_t>(g_Width * g_Height));
  // Contrast between neighbours, summed over the pixels whose depth (and their neighbours')
  // lies in [lo, hi).
  auto contrast = [&](const std::vector<uint8_t>& rgb, float lo, float hi, int* count) {
    long sum = 0;
    *count = 0;
    for (int y = 0; y + 1 < g_Height; ++y)
      for (int x = 0; x + 1 < g_Width; ++x) {
        const size_t i = static_cast<size_t>(y) * g_Width + x;
        bool in = true;
        for (size_t j : {i, i + 1, i + g_Width}) in = in && depth[j] >= lo && depth[j] < hi;
        if (!in) continue;
        ++*count;
        sum += std::abs(Brightness(rgb, x, y) - Brightness(rgb, x + 1, y)) +
               std::abs(Brightness(rgb, x, y) - Brightness(rgb, x, y + 1));
      }
    return sum;
  };
  int far = 0, near = 0;
  const long farSharp = contrast(sharp, 0.4f, 1.0f, &far), farBlurred = contrast(blurred, 0.4f, 1.0f, &far);
  ASSERT_GT(far, 200) << "the far wall through the doors is in view";
  EXPECT_LT(farBlurred * 10, farSharp * 9) << farBlurred << " against " << farSharp << " over " << far;
  // The near floor: below the middle of the picture, within 30 units, unchanged.
  int changed = 0;
  for (int y = g_Height * 3 / 4; y < g_Height; ++y)
    for (int x = 0; x < g_Width; ++x) {
      const size_t i = static_cast<size_t>(y) * g_Width + x;
      if (depth[i] <= 0.0f || depth[i] >= 30.0f / 500.0f) continue;
      ++near;
      for (int c = 0; c < 3; ++c) changed += std::abs(int{sharp[i * 3 + c]} - blurred[i * 3 + c]) > 2;
    }
  ASSERT_GT(near, g_Width * g_Height / 10) << "the near floor is in view";
  EXPECT_LT(changed, near / 100) << "the near floor stays sharp";
  // Room 6's wall around the duct, nearer than the blur's start.
  int wall = 0;
  changed = 0;
  for (size_t i = 0; i < depth.size(); ++i) {
    if (depth[i] < 100.0f / 500.0f || depth[i] >= 150.0f / 500.0f) continue;
    ++wall;
    for (int c = 0; c < 3; ++c) changed += std::abs(int{sharp[i * 3 + c]} - blurred[i * 3 + c]) > 2;
  }
  ASSERT_GT(wall, 1000) << "room 6's wall is in view";
  EXPECT_LT(changed, wall / 100) << "a wall short of the blur's start stays sharp";
}

// The graphics page on the device, with the demo level drawn: gamma clicks brighten the
// picture the window shows (the ramp applies at present), step by step.
TEST_F(ShadowLevelTest, GammaClicksBrightenThePresentedPictureStepByStep) {
  const float oldGamma = g_GammaValue, oldW = g_ScreenWidthF, oldH = g_ScreenHeightF;
  g_ScreenWidthF = static_cast<float>(g_Width), g_ScreenHeightF = static_cast<float>(g_Height);
  g_MenuScaleX = g_MenuScaleY = 1.0f;
  g_GammaValue = 0.0f;
  GetRender()->updateGammaRamp();
  GfxKeepPresentedWindow(true);
  auto shown = [] {
    SettledFrame();
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    EXPECT_TRUE(GfxReadPresentedWindow(&rgb, &w, &h));
    double sum = 0;
    for (uint8_t v : rgb) sum += v;
    return rgb.empty() ? 0.0 : sum / static_cast<double>(rgb.size());
  };
  double last = shown();
  EXPECT_GT(last, 20.0) << "the level is drawn";
  ShowGfxMenu();
  MenuButton* gamma = &g_MenuButtons[3];
  for (const char* caption : {"Gamma : 0.1", "Gamma : 0.2"}) {
    gamma->action(gamma);
    EXPECT_STREQ(gamma->caption, caption);
    const double now = shown();
    EXPECT_GT(now, last + 3.0) << caption;
    last = now;
  }
  GfxKeepPresentedWindow(false);
  g_GammaValue = oldGamma;
  GetRender()->updateGammaRamp();
  g_MenuButtonCount = 0;
  g_MenuPageDraw = nullptr;
  g_ScreenWidthF = oldW, g_ScreenHeightF = oldH;
}

// The faked adapter: 1024 x 768 and 1280 x 720.
uint32_t TwoModes() { return 2; }
bool TwoMode(uint32_t index, GfxDisplayMode* mode) {
  if (index > 1) return false;
  *mode = index == 0 ? GfxDisplayMode{1024, 768, 60, kGfxFmtX8R8G8B8} : GfxDisplayMode{1280, 720, 60, kGfxFmtX8R8G8B8};
  return true;
}

// Apply with a second resolution re-creates window and device at that size: the back buffer,
// the scene copy and the full-screen shadow target are 1280 x 720, and the demo level still
// draws with the beam's band.
TEST_F(ShadowLevelTest, ApplyAtASecondResolutionResizesTheBackBufferAndTargets) {
  RenderClass* r = GetRender();
  const AdapterModeSource oldSource = g_AdapterModeSource;
  const std::vector<DisplayModeF> oldModes = r->m_DisplayModes;
  const float oldW = g_ScreenWidthF, oldH = g_ScreenHeightF;
  const int oldWidth = g_Width, oldHeight = g_Height;
  g_AdapterModeSource = {TwoModes, TwoMode};
  r->EnumDisplayModes();
  g_ScreenWidthF = static_cast<float>(g_Width), g_ScreenHeightF = static_cast<float>(g_Height);
  g_MenuScaleX = g_MenuScaleY = 1.0f;
  const std::vector<uint8_t> before = SettledFrame();
  ShowGfxMenu();
  g_MenuButtons[0].action(&g_MenuButtons[0]);
  EXPECT_STREQ(g_MenuButtons[0].caption, "1280 X 720");
  ASSERT_NE(g_GfxApplyButton, nullptr);
  g_GfxApplyButton->action(g_GfxApplyButton);
  EXPECT_EQ(r->g_pTexScene.desc.width, static_cast<uint32_t>(g_Width)) << "nothing happens inside the frame";
  RunRequestedGfxApply();
  EXPECT_EQ(g_GfxApplyButton, nullptr) << "the page is rebuilt without its Apply";
  g_Width = 1280, g_Height = 720;
  EXPECT_EQ(g_PresentParams.backBufferWidth, 1280u);
  EXPECT_EQ(g_PresentParams.backBufferHeight, 720u);
  EXPECT_EQ(r->g_pTexScene.desc.width, 1280u);
  EXPECT_EQ(r->g_pTexScene.desc.height, 720u);
  ASSERT_NE(r->ShadowMapFS.surface, nullptr);
  EXPECT_EQ(r->ShadowMapFS.desc.width, 1280u);
  EXPECT_EQ(r->ShadowMapFS.desc.height, 720u);
  const std::vector<uint8_t> lit = SettledFrame();
  const std::vector<uint8_t> plain = SettledFrame(false);
  ASSERT_EQ(lit.size(), static_cast<size_t>(1280 * 720 * 3));
  EXPECT_GT(Darker(lit, plain, 30).count, 1000) << "the beam's band on the floor";
  // Back to the suite's window.
  g_MenuButtonCount = 0;
  g_MenuPageDraw = nullptr;
  g_AdapterModeSource = oldSource;
  g_Width = oldWidth, g_Height = oldHeight;
  g_ScreenWidthF = static_cast<float>(g_Width), g_ScreenHeightF = static_cast<float>(g_Height);
  r->LostDeviceReinit(true);
  r->m_DisplayModes = oldModes;
  EXPECT_EQ(g_PresentParams.backBufferWidth, static_cast<uint32_t>(g_Width));
  EXPECT_EQ(SettledFrame().size(), before.size());
  g_ScreenWidthF = oldW, g_ScreenHeightF = oldH;
}
