// On a real device (offscreen window, software OpenGL): the particle textures' slots and their
// form after a lost device, and the effect quad pass drawing over a striped scene copy.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "fx/fx.h"
#include "fxtest.h"
#include "platform/gfx/gfx.h"
#include "platform/shader/shader.h"
#include "player/player.h"
#include "render/render.h"
#include "render/shaders.h"
#include "render/texturemanager.h"
#include "shell/settings.h"
#include "shell/window.h"
#include "support/gfxsupport.h"
#include "tga/tgawriter.h"
#include "world/portals.h"
#include "world/records.h"

namespace {

bool IsVolume(const TextureSlot* slot) {
  GfxSurfaceDesc desc{};
  return slot && slot->texture && GfxGetLevelDesc(slot->texture, 0, &desc) == kGfxOk && desc.type == kGfxRtypeVolume;
}

class FxDeviceTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldUseShader = g_UseShader;
    g_UseShader = -1;  // the device without the game's shader set; the pass compiles its own
    m_Started = vmtest::StartGameWindowAndDevice(kW, kH);
    m_SavedViewer = g_Viewer;
  }
  void TearDown() override {
    g_Viewer = m_SavedViewer;
    if (m_Started) {
      GetTextureManager()->ReleaseAll(false);
      vmtest::StopGameWindowAndDevice();
    }
    g_UseShader = m_OldUseShader;
  }
  void Sprite(const std::string& name) {
    const std::vector<uint8_t> bytes = tga::Bytes(4, 4, [](int, int) { return tga::Rgba{255, 255, 255, 128}; });
    vmtest::WriteFile(m_Work / ("data/effects/Textures/" + name), std::string(bytes.begin(), bytes.end()));
  }

  static constexpr int kW = 320, kH = 240;
  fxtest::FixedClock m_Clock{90000};
  fxtest::LogCapture m_Log;
  fxtest::WorkFolder m_Work;
  bool m_Started = false;
  int32_t m_OldUseShader = 0;
  ActorRecord m_SavedViewer;
};

TEST_F(FxDeviceTest, ParticleTextureSlots) {
  ASSERT_TRUE(m_Started);
  Sprite("default.tga");
  Sprite("puff.tga");
  cTextureManager* tm = GetTextureManager();
  tm->LoadStaticTextures();  // default.tga as a plain texture; the others are missing
  TextureSlot* plainDefault = GetRender()->m_StaticTextures[kStaticDefault];
  ASSERT_NE(plainDefault, nullptr);
  ASSERT_NE(plainDefault->texture, nullptr);

  // Two descriptions of one name share one slot.
  ParticleSystemDescriptor a, b, byDefault;
  a.m_TextureName = b.m_TextureName = "puff.tga";
  a.LoadTexture();
  b.LoadTexture();
  ASSERT_NE(a.m_Texture, nullptr);
  EXPECT_EQ(a.m_Texture, b.m_Texture);
  EXPECT_TRUE(IsVolume(a.m_Texture));
  byDefault.LoadTexture();
  EXPECT_EQ(byDefault.m_Texture, plainDefault) << "the static slot keeps its form";

  // A missing file leaves no slot; the slot it took serves the next new name; a second try
  // of the missing name loads it once the file is there.
  ParticleSystemDescriptor missing, next;
  missing.m_TextureName = "later.tga";
  missing.LoadTexture();
  EXPECT_EQ(missing.m_Texture, nullptr);
  TextureSlot* freed = tm->GetTexture("probe.tga", "", true);  // the lowest free slot now
  Sprite("next.tga");
  next.m_TextureName = "next.tga";
  next.LoadTexture();
  EXPECT_EQ(next.m_Texture, freed);
  EXPECT_STREQ(next.m_Texture->name, "next.tga");
  Sprite("later.tga");
  missing.LoadTexture();
  ASSERT_NE(missing.m_Texture, nullptr);
  EXPECT_STREQ(missing.m_Texture->name, "later.tga");
  // A copy keeps the place its name was found at; given another name it takes that name's slot.
  ParticleSystemDescriptor renamed = a;
  renamed.m_TextureName = "next.tga";
  renamed.LoadTexture();
  EXPECT_EQ(renamed.m_Texture, next.m_Texture);
  // Outside the folder, or too long a name: no slot.
  for (const std::string& name : {std::string("..\\puff.tga"), std::string("C:\\puff.tga"), std::string(600, 'p')}) {
    ParticleSystemDescriptor outside;
    outside.m_TextureName = name;
    outside.LoadTexture();
    EXPECT_EQ(outside.m_Texture, nullptr) << name.substr(0, 20);
  }

  // After a lost device the particle slot comes back as a volume texture, the static one plain.
  tm->ReleaseAll(true);
  tm->ReloadAll();
  EXPECT_TRUE(IsVolume(a.m_Texture));
  ASSERT_NE(plainDefault->texture, nullptr);
  EXPECT_FALSE(IsVolume(plainDefault));
  // Effects ask for plain textures.
  EXPECT_EQ(LoadEffectTexture("default.tga"), plainDefault);
  EXPECT_EQ(LoadEffectTexture("nothing.tga"), nullptr);
}

// Draws the effect quad with the blast wave's shader and a solid ring texture that moves
// the scene lookup by a fixed step to the right.
struct TestQuadEffect : cFx_class {
  void Update() override {
    EffectQuad q{};
    q.centre[0] = 0.0f;
    q.centre[1] = 0.0f;
    q.centre[2] = 20.0f;
    q.halfX = q.halfY = q.halfZ = 5.0f;
    q.visible = EffectQuadProjectTest;
    q.shader = shader;
    q.texture = &ring;
    q.constants = [](const ShaderEntry* e, void*) {
      if (e->pixelConstants) e->pixelConstants->SetFloat("fader", 1.0f);
    };
    q.centre[2] = ahead;
    DrawEffectQuad(this, q);
  }
  TextureSlot ring{};
  const char* shader = "blastwave_PS";
  float ahead = 20.0f;
};

int Stripe(int x) { return (x / 16) % 2 ? 230 : 20; }

// The quad pass's cull list is counted: with its second corner on (-1, -1, -1), the first
// behind the eye and the far ones ahead, the quad is drawn; with its first corner there and
// the whole box behind the eye, it is not.
TEST_F(FxDeviceTest, AQuadCullCornerOnTheEndMarkIsTestedAsAnyOther) {
  ASSERT_TRUE(m_Started);
  WorkDir = vmtest::SourceDir();
  const int index = ShaderRegistry::CompilePixelShader("blastwave.hlsl", "blastwave_PS", -1, 2);
  ASSERT_GE(index, 0) << m_Log.Text();
  ASSERT_GE(ShaderRegistry::CompileVertexShader("blastwave.hlsl", "blastwave_VS", index, 2), 0);
  ActorRecord& v = g_Viewer;
  memset(v.m_Position, 0, sizeof v.m_Position);
  memset(v.m_ViewAngles, 0, sizeof v.m_ViewAngles);
  v.m_BreathOffset = v.m_ShakeIntensity = v.m_SwayPhase = v.m_DeathAmount = 0.0f;
  v.m_CutsceneMode = 1;
  v.m_MoveChar = 'h';
  const struct {
    const char* what;
    float centre[3], eyeZ;
    bool drawn;
  } rows[] = {
      {"second corner on the mark", {-3, 1, 1}, 0.0f, true},
      {"first corner on the mark, box behind the eye", {1, 1, 1}, -10.0f, false},
  };
  TestQuadEffect effect;
  effect.Start(0, 0, 0, 0, 0, 0, 1, 800.0f);
  RenderClass* r = GetRender();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    v.m_Position[2] = row.eyeZ;
    EffectQuad q{};
    memcpy(q.centre, row.centre, sizeof q.centre);
    q.halfX = q.halfY = q.halfZ = 2.0f;
    q.visible = EffectQuadProjectTest;
    q.shader = "blastwave_PS";
    r->BeginFrame();
    r->CopyBackBufferToScene();
    r->SetPerspectiveProjection(0.3f, 500.0f, true);
    const bool drew = DrawEffectQuad(&effect, q);
    r->EndFrame();
    EXPECT_EQ(drew, row.drawn);
  }
  ShaderRegistry::ReleaseAll();
}

TEST_F(FxDeviceTest, QuadPassShiftsTheSceneInsideTheQuadOnly) {
  ASSERT_TRUE(m_Started);
  WorkDir = vmtest::SourceDir();  // the shipped shader files
  const int index = ShaderRegistry::CompilePixelShader("blastwave.hlsl", "blastwave_PS", -1, 2);
  ASSERT_GE(index, 0) << m_Log.Text();
  ASSERT_GE(ShaderRegistry::CompileVertexShader("blastwave.hlsl", "blastwave_VS", index, 2), 0);
  // The eye at the origin looking along +z, no shake, no roll.
  ActorRecord& v = g_Viewer;
  memset(v.m_Position, 0, sizeof v.m_Position);
  memset(v.m_ViewAngles, 0, sizeof v.m_ViewAngles);
  v.m_BreathOffset = v.m_ShakeIntensity = v.m_SwayPhase = v.m_DeathAmount = 0.0f;
  v.m_CutsceneMode = 1;
  v.m_MoveChar = 'h';

  TestQuadEffect effect;
  // Ring texel (red 1, green 0.5, alpha 1): the lookup moves by 0.06 of the width, no height.
  effect.ring.texture = vmtest::SolidTexture(0xFFFF8000u);
  ASSERT_NE(effect.ring.texture, nullptr);
  effect.Start(0, 0, 0, 0, 0, 0, 1, 800.0f);
  effect.m_FadeInTime = effect.m_FadeOutTime = 0.4f;

  RenderClass* r = GetRender();
  std::vector<uint8_t> frame;
  auto draw = [&](TestQuadEffect* e) {
    r->BeginFrame();
    for (int x = 0; x < kW; x += 16) {
      const uint32_t c = 0xFF000000u | (uint32_t)Stripe(x) * 0x010101u;
      r->Draw2DQuad(nullptr, (float)x, (float)kH, 16, kH, false, &c, 1000.0f);
    }
    r->CopyBackBufferToScene();
    r->SetPerspectiveProjection(0.3f, 500.0f, true);
    if (e) e->Update();
    r->EndFrame();
    int w = 0, h = 0;
    ASSERT_TRUE(GfxCaptureFrame(&frame, &w, &h));
    ASSERT_EQ(w, kW);
  };
  auto grey = [&](int x, int y) { return (int)frame[((size_t)y * kW + x) * 3]; };

  draw(&effect);
  const int shift = (int)std::lround(0.06 * kW);
  int inside = 0, shifted = 0, outside = 0, kept = 0;
  for (int y = 20; y < kH - 20; y += 7) {
    for (int x = 2; x < kW - 30; ++x) {
      if (x % 16 < 2 || x % 16 > 13 || (x + shift) % 16 < 2 || (x + shift) % 16 > 13) continue;  // edges
      const bool inQuad = x > kW * 0.34 && x < kW * 0.66 && y > kH * 0.28 && y < kH * 0.72;
      const bool farOut = x < kW * 0.28 || x > kW * 0.72 || y < kH * 0.2 || y > kH * 0.8;
      if (inQuad) {
        ++inside;
        shifted += std::abs(grey(x, y) - Stripe(x + shift)) <= 3;
      } else if (farOut) {
        ++outside;
        kept += std::abs(grey(x, y) - Stripe(x)) <= 3;
      }
    }
  }
  ASSERT_GT(inside, 100);
  EXPECT_GE(shifted, inside * 95 / 100) << shifted << " of " << inside;
  EXPECT_EQ(kept, outside);

  // A box behind the eye and an unknown shader draw nothing, while the fade still advances.
  for (int pass = 0; pass < 2; ++pass) {
    TestQuadEffect other;
    other.ring.texture = effect.ring.texture;
    if (pass == 0) other.ahead = -20.0f;
    else other.shader = "nosuch_PS";
    other.Start(0, 0, 0, 0, 0, 0, 1, 800.0f);
    other.m_FadeInTime = other.m_FadeOutTime = 0.4f;
    fxtest::g_Clock += 100;
    draw(&other);
    EXPECT_NEAR(other.m_Fade, 0.25f, 1e-4f);
    int same = 0, all = 0;
    for (int y = 20; y < kH - 20; y += 11)
      for (int x = 2; x < kW; x += 3)
        if (x % 16 >= 2 && x % 16 <= 13) {
          ++all;
          same += std::abs(grey(x, y) - Stripe(x)) <= 3;
        }
    EXPECT_EQ(same, all) << pass;
  }
  GfxReleaseTexture(effect.ring.texture);
  ShaderRegistry::ReleaseAll();
}

// The real blast wave and heat shimmer over a striped scene copy, with their shipped shaders
// and pictures: each moves the stripes inside its quad and leaves everything else alone; the
// shimmer draws only through a portal of the visible room it stands in.
TEST_F(FxDeviceTest, BlastWaveAndShimmerShiftTheStripesInsideTheirQuadsOnly) {
  ASSERT_TRUE(m_Started);
  WorkDir = vmtest::SourceDir();
  for (const char* name : {"blastwave", "heatshimmer"}) {
    const int index = ShaderRegistry::CompilePixelShader((std::string(name) + ".hlsl").c_str(),
                                                         (std::string(name) + "_PS").c_str(), -1, 2);
    ASSERT_GE(index, 0) << name << m_Log.Text();
    ASSERT_GE(ShaderRegistry::CompileVertexShader((std::string(name) + ".hlsl").c_str(),
                                                  (std::string(name) + "_VS").c_str(), index, 2),
              0);
  }
  ActorRecord& v = g_Viewer;
  memset(v.m_Position, 0, sizeof v.m_Position);
  memset(v.m_ViewAngles, 0, sizeof v.m_ViewAngles);
  v.m_BreathOffset = v.m_ShakeIntensity = v.m_SwayPhase = v.m_DeathAmount = 0.0f;
  v.m_CutsceneMode = 1;
  v.m_MoveChar = 'h';
  RoomRecord* oldVisible[2] = {g_VisibleRooms[0], g_VisibleRooms[1]};
  auto room = std::make_unique<RoomRecord>();
  for (int a = 0; a < 3; ++a) {
    room->Box[2 * a] = 100.0f;
    room->Box[2 * a + 1] = -100.0f;
  }

  RenderClass* r = GetRender();
  std::vector<uint8_t> frame;
  auto draw = [&](cFx_class* e) {
    r->BeginFrame();
    for (int x = 0; x < kW; x += 16) {
      const uint32_t c = 0xFF000000u | (uint32_t)Stripe(x) * 0x010101u;
      r->Draw2DQuad(nullptr, (float)x, (float)kH, 16, kH, false, &c, 1000.0f);
    }
    r->CopyBackBufferToScene();
    r->SetPerspectiveProjection(0.3f, 500.0f, true);
    e->Update();
    r->EndFrame();
    int w = 0, h = 0;
    ASSERT_TRUE(GfxCaptureFrame(&frame, &w, &h));
  };
  // Pixels changed inside the quad's screen square (a half size of 5 at 20 ahead), and
  // outside it with a margin.
  auto changes = [&](int* inside, int* outside) {
    *inside = *outside = 0;
    for (int y = 4; y < kH - 4; y += 3)
      for (int x = 2; x < kW - 2; ++x) {
        const bool changed = std::abs((int)frame[((size_t)y * kW + x) * 3] - Stripe(x)) > 3;
        const bool in = x > kW * 0.3 && x < kW * 0.7 && y > kH * 0.23 && y < kH * 0.77;
        const bool out = x < kW * 0.26 || x > kW * 0.74 || y < kH * 0.17 || y > kH * 0.83;
        if (in) *inside += changed;
        if (out) *outside += changed;
      }
  };
  int inside = 0, outside = 0;

  cFX_BlastWave wave;
  ASSERT_NE(wave.m_Texture, nullptr);
  wave.Start(0, -2, 20, 0, 0, 0, 1, 800.0f);  // its quad two above: centred 20 ahead
  wave.m_Fade = 0.5f;                         // half size 5
  draw(&wave);
  changes(&inside, &outside);
  EXPECT_GT(inside, 300);
  EXPECT_EQ(outside, 0);
  // Behind the eye: nothing drawn, the fade still steps.
  cFX_BlastWave behind;
  behind.Start(0, -2, -20, 0, 0, 0, 1, 800.0f);
  behind.m_Fade = 0.5f;
  fxtest::g_Clock += 40;
  draw(&behind);
  changes(&inside, &outside);
  EXPECT_EQ(inside + outside, 0);
  EXPECT_NEAR(behind.m_Fade, 0.6f, 1e-4f);

  cFX_Fire fire;
  ASSERT_NE(fire.m_Texture, nullptr);
  fire.Start(0, -1.2f, 20, 0, 0, 0, 1, -1.0f);  // centred 1.2 above: 20 ahead
  const float extents[3] = {5, 5, 5};
  fire.SetExtents(extents);
  struct Case {
    bool listed;
    int rects;
    bool drawn;
  };
  const Case cases[] = {{false, 1, false}, {true, 0, false}, {true, 1, true}};
  for (const Case& c : cases) {
    g_VisibleRooms[0] = c.listed ? room.get() : nullptr;
    g_VisibleRooms[1] = nullptr;
    room->PortalRectCount = (int16_t)c.rects;
    room->PortalRectMin[0] = room->PortalRectMin[1] = 0.0f;
    room->PortalRectMax[0] = (float)kW;
    room->PortalRectMax[1] = (float)kH;
    fxtest::g_Clock += 250;
    const float before = fire.m_Fade;
    draw(&fire);
    changes(&inside, &outside);
    EXPECT_EQ(inside > 100, c.drawn) << c.listed << c.rects << " " << inside;
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(fire.m_Fade, 1.0f) << "an endless shimmer stands at full strength";
    (void)before;
  }
  g_VisibleRooms[0] = oldVisible[0];
  g_VisibleRooms[1] = oldVisible[1];
  GetTextureManager()->ReleaseAll(false);
  ShaderRegistry::ReleaseAll();
}

}  // namespace
