// On a real device (offscreen window, software OpenGL): particle systems drawn in batches from
// the pool, in world and object space, additive and alpha blended, hidden children, the first-
// person pass, a batch without vertex room; and blood drops on the screen in stage 2.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fx/fx.h"
#include "fxtest.h"
#include "platform/gfx/gfx.h"
#include "player/player.h"
#include "render/render.h"
#include "render/shaders.h"
#include "render/texturemanager.h"
#include "shell/settings.h"
#include "shell/utils.h"
#include "shell/window.h"
#include "support/gfxsupport.h"
#include "tga/tgawriter.h"
#include "ui/ui.h"

namespace {

std::vector<int> s_Requests;  // vertex counts asked of the pool
int s_RefuseRequest = -1;     // this request (index) gets no room

}  // namespace

extern "C" SVertexT* __real__ZN11RenderClass19D3D_GetVertexBufferEi(RenderClass* r, int count);
extern "C" SVertexT* __wrap__ZN11RenderClass19D3D_GetVertexBufferEi(RenderClass* r, int count) {
  s_Requests.push_back(count);
  if ((int)s_Requests.size() - 1 == s_RefuseRequest) return nullptr;
  return __real__ZN11RenderClass19D3D_GetVertexBufferEi(r, count);
}

namespace {

class PsysDrawTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldUseShader = g_UseShader;
    m_OldSoftp = g_softp;
    g_UseShader = -1;
    m_Started = vmtest::StartGameWindowAndDevice(kW, kH);
    m_SavedViewer = g_Viewer;
    s_Requests.clear();
    s_RefuseRequest = -1;
    if (!m_Started) return;
    const std::string work = WorkDir;
    WorkDir = vmtest::SourceDir();  // the shipped shader files
    // Both forms of each shader: for volume textures and for plain ones.
    for (const char* name : {"particle", "particleSoft"})
      for (const char* form : {"_PS", "2D_PS"}) {
        const int index = ShaderRegistry::CompilePixelShader((std::string(name) + ".hlsl").c_str(),
                                                             (std::string(name) + form).c_str(), -1, 2);
        EXPECT_GE(index, 0) << name << form << m_Log.Text();
        if (index >= 0)
          ASSERT_GE(ShaderRegistry::CompileVertexShader((std::string(name) + ".hlsl").c_str(),
                                                        (std::string(name) + "_VS").c_str(), index, 2), 0);
      }
    WorkDir = work;
    // A white sprite, loaded as the descriptions load theirs.
    const std::vector<uint8_t> bytes = tga::Bytes(4, 4, [](int, int) { return tga::Rgba{255, 255, 255, 255}; });
    vmtest::WriteFile(m_Work / "data/effects/Textures/white4.tga", std::string(bytes.begin(), bytes.end()));
    // The eye at the origin looking along +z, no shake, no roll.
    ActorRecord& v = g_Viewer;
    memset(v.m_Position, 0, sizeof v.m_Position);
    memset(v.m_ViewAngles, 0, sizeof v.m_ViewAngles);
    v.m_BreathOffset = v.m_ShakeIntensity = v.m_SwayPhase = v.m_DeathAmount = 0.0f;
    v.m_CutsceneMode = 1;
    v.m_MoveChar = 'h';
  }
  void TearDown() override {
    g_Viewer = m_SavedViewer;
    g_softp = m_OldSoftp;
    if (m_Started) {
      ShaderRegistry::ReleaseAll();
      GetTextureManager()->ReleaseAll(false);
      vmtest::StopGameWindowAndDevice();
    }
    g_UseShader = m_OldUseShader;
  }
  // A system of n particles at (x, y, z) in world coordinates (relative with "ObjSpace"),
  // each of size 4 and the colour given.
  std::unique_ptr<ParticleSystemInstance> System(uint32_t n, float x, float y, float z, uint32_t colour,
                                                 int blend = 1, bool texture = true) {
    auto s = std::make_unique<ParticleSystemInstance>();
    s->m_Desc.m_MaxParticles = (int32_t)n;
    s->m_Desc.m_SourceBlend = blend;
    s->m_Desc.m_TextureName = texture ? "white4.tga" : "none.tga";
    s->Create();
    s->m_LiveCount = n;
    for (uint32_t i = 0; i < n; ++i) {
      ParticleVertex& v = s->m_Vertices[i];
      memset(&v, 0, sizeof v);
      v.position[0] = x;
      v.position[1] = y;
      v.position[2] = z;
      v.size = 4.0f;
      v.colour = colour;
    }
    s->m_Visible = true;
    return s;
  }
  // One frame over a grey background; the systems drawn with the pass flag.
  // `before` runs after the frame has begun, before the particles.
  void Draw(const std::vector<ParticleSystemInstance*>& systems, unsigned char pass, bool* drew = nullptr,
            const std::function<void()>& before = nullptr) {
    RenderClass* r = GetRender();
    r->BeginFrame();
    if (before) before();
    const uint32_t grey = 0xFF808080u;
    const int refuse = s_RefuseRequest;
    s_RefuseRequest = -1;
    r->Draw2DQuad(nullptr, 0.0f, (float)kH, kW, kH, false, &grey, 1000.0f);
    s_Requests.clear();  // only the particles' requests count
    s_RefuseRequest = refuse;
    r->SetPerspectiveProjection(0.3f, 500.0f, true);
    for (ParticleSystemInstance* s : systems) {
      const bool d = RenderParticleSystem(s, pass);
      if (drew) *drew = d;
    }
    r->EndFrame();
    int w = 0, h = 0;
    ASSERT_TRUE(GfxCaptureFrame(&m_Frame, &w, &h));
    ASSERT_EQ(w, kW);
  }
  const uint8_t* Pixel(int x, int y) const { return &m_Frame[((size_t)y * kW + x) * 3]; }
  const uint8_t* Centre() const { return Pixel(kW / 2, kH / 2); }

  static constexpr int kW = 160, kH = 120;
  fxtest::FixedClock m_Clock{90000};
  fxtest::LogCapture m_Log;
  fxtest::WorkFolder m_Work;
  bool m_Started = false;
  int32_t m_OldUseShader = 0, m_OldSoftp = 0;
  ActorRecord m_SavedViewer;
  std::vector<uint8_t> m_Frame;
};

TEST_F(PsysDrawTest, BatchesBlendingAndPlacement) {
  ASSERT_TRUE(m_Started);
  // 1200 particles: three batches.
  auto many = System(1200, 0, 0, 20, 0x80FF0000u);
  bool drew = false;
  Draw({many.get()}, 0, &drew);
  EXPECT_TRUE(drew);
  EXPECT_EQ(s_Requests, (std::vector<int>{3132, 3132, 1116}));
  EXPECT_FALSE(many->m_FirstPerson);

  // Half-transparent red over grey: additive keeps the green, alpha blending halves it.
  const struct {
    int blend;
    int red, green;
  } blends[] = {{0, 255, 128}, {1, 191, 64}, {7, 191, 64}};
  for (const auto& b : blends) {
    auto s = System(1, 0, 0, 20, 0x80FF0000u, b.blend);
    Draw({s.get()}, 0);
    EXPECT_NEAR(Centre()[0], b.red, 4) << b.blend;
    EXPECT_NEAR(Centre()[1], b.green, 4) << b.blend;
  }

  // Object space: the particle at (1, 0, 0) of a system at (-1, 0, 20) shows ahead.
  auto object = System(1, 1, 0, 0, 0xFFFF0000u);
  object->m_Desc.m_ObjSpace = true;
  object->SetPosition(-1, 0, 20);
  Draw({object.get()}, 0);
  EXPECT_GT(Centre()[0], 200);
  EXPECT_LT(Centre()[1], 40);
  object->m_Desc.m_ObjSpace = false;  // the same particle at (1, 0, 0) is beside the eye
  Draw({object.get()}, 0);
  EXPECT_NEAR(Centre()[0], 128, 4);

  // Soft particles with g_softp off draw as plain ones.
  g_softp = 0;
  auto soft = System(1, 0, 0, 20, 0xFF00FF00u);
  soft->m_Desc.m_SoftParticles = true;
  Draw({soft.get()}, 0);
  EXPECT_GT(Centre()[1], 200);
  EXPECT_LT(Centre()[0], 40);
}

TEST_F(PsysDrawTest, ChildrenFirstPersonAndMissingRoom) {
  ASSERT_TRUE(m_Started);
  // A parent without particles hides its child; with particles both draw, the child after.
  auto parent = System(0, 0, 0, 20, 0xFFFF0000u);
  ParticleSystemInstance* child = System(1, 0, 0, 20, 0xFF0000FFu).release();
  parent->m_Children.push_back(child);
  bool drew = true;
  Draw({parent.get()}, 0, &drew);
  EXPECT_FALSE(drew);
  EXPECT_TRUE(s_Requests.empty());
  EXPECT_NEAR(Centre()[2], 128, 4);
  parent->m_LiveCount = 1;
  parent->m_Vertices[0] = child->m_Vertices[0];
  parent->m_Vertices[0].colour = 0xFFFF0000u;
  Draw({parent.get()}, 0, &drew);
  EXPECT_TRUE(drew);
  EXPECT_EQ(s_Requests.size(), 2u);
  EXPECT_GT(Centre()[2], 200) << "the child is drawn over its parent";

  // First person: the identity world, so a turned eye does not move it.
  g_Viewer.m_ViewAngles[1] = 90.0f;
  auto eye = System(1, 0, 0, 20, 0xFF00FF00u);
  Draw({eye.get()}, 0);
  EXPECT_NEAR(Centre()[1], 128, 4) << "the world pass turns with the eye";
  Draw({eye.get()}, 1);
  EXPECT_TRUE(eye->m_FirstPerson);
  EXPECT_GT(Centre()[1], 200);
  g_Viewer.m_ViewAngles[1] = 0.0f;

  // No vertex room for the first batch: it draws nothing, the second still does; no texture
  // slot draws without one.
  auto two = System(600, 0, 0, 20, 0xFFFF0000u);
  s_Requests.clear();
  s_RefuseRequest = 0;
  Draw({two.get()}, 0);
  EXPECT_EQ(s_Requests.size(), 2u);
  s_RefuseRequest = -1;
  auto bare = System(1, 0, 0, 20, 0xFFFF0000u, 1, false);
  EXPECT_EQ(bare->m_Desc.m_Texture, nullptr);
  Draw({bare.get()}, 0, &drew);
  EXPECT_TRUE(drew);

  // The manager counts what the drawn systems hold.
  ParticleSystemManager manager;
  manager.m_Live.push_back(System(5, 0, 0, 20, 0xFFFF0000u).release());
  manager.m_Live.push_back(System(0, 0, 0, 20, 0xFFFF0000u).release());
  manager.m_Live.push_back(System(7, 0, 0, 20, 0xFFFF0000u).release());
  GetRender()->BeginFrame();
  RenderParticleSystems(&manager, 0);
  GetRender()->EndFrame();
  EXPECT_EQ(manager.m_DrawnParticles, 12);
  DeleteAllParticleSystems(&manager);
}

// A description binds its texture once it is read: one slot for a file of 600 texture lines
// (each a spelling of one file), the last name wins, and every spelling of a file shares the
// slot of its joined path.
TEST_F(PsysDrawTest, TextureLinesBindOneSlotKeyedByTheJoinedPath) {
  ASSERT_TRUE(m_Started);
  const std::vector<uint8_t> bytes = tga::Bytes(4, 4, [](int, int) { return tga::Rgba{0, 0, 255, 255}; });
  vmtest::WriteFile(m_Work / "data/effects/Textures/blue4.tga", std::string(bytes.begin(), bytes.end()));
  auto used = [] {
    int n = 0;
    for (int i = 1; i < kTextureManagerSlots; ++i) n += GetTextureManager()->Slot(i)->used != 0;
    return n;
  };
  auto load = [&](const std::string& lines, ParticleSystemDescriptor* d) {
    vmtest::WriteFile(m_Work / "data/effects/t.psys", "[Particle System]\n" + lines);
    return LoadParticleSystemFile(d, m_Work / "data/effects/t.psys");
  };
  const int before = used();
  std::string many;
  for (int i = 0; i < 600; ++i) many += "sTextureName = d" + std::to_string(i) + "/../white4.tga\n";
  ParticleSystemDescriptor d;
  ASSERT_TRUE(load(many + "sTextureName = blue4.tga\n", &d));
  ASSERT_NE(d.m_Texture, nullptr);
  EXPECT_STREQ(d.m_Texture->name, "blue4.tga") << "the last name wins";
  EXPECT_EQ(used(), before + 1);
  ASSERT_TRUE(load(many, &d));
  ASSERT_NE(d.m_Texture, nullptr);
  TextureSlot* white = d.m_Texture;
  EXPECT_STREQ(white->name, "white4.tga");
  EXPECT_EQ(used(), before + 2);
  for (const char* spelling : {"white4.tga", "./white4.tga", ".//white4.tga", "x\\..\\WHITE4.tga", "a/b/../../white4.tga"}) {
    ParticleSystemDescriptor e;
    ASSERT_TRUE(load(std::string("sTextureName = ") + spelling + "\n", &e));
    EXPECT_EQ(e.m_Texture, white) << spelling;
  }
  EXPECT_EQ(used(), before + 2);
}

// The particle shaders draw a plain picture and a volume texture alike: the renderer's
// default.tga (loaded flat by the renderer before any description asks for it), a plain
// picture in a slot, and a volume texture; and soft particles fade into a depth target.
TEST_F(PsysDrawTest, PlainAndVolumePicturesAndSoftParticlesOverTheDepth) {
  ASSERT_TRUE(m_Started);
  const std::string work = WorkDir;
  WorkDir = vmtest::SourceDir();
  GetTextureManager()->LoadStaticTextures();
  WorkDir = work;
  ASSERT_NE(GetRender()->m_StaticTextures[kStaticDefault], nullptr);
  // Two white 4 x 4 textures of the two kinds, in slots of their own.
  auto slotOf = [](const char* name, bool volume) {
    TextureSlot* slot = GetTextureManager()->GetTexture(name, kEffectTextureFolder, true);
    GfxTexture* t = nullptr;
    EXPECT_EQ(volume ? GfxCreateVolumeTexture(4, 4, 2, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &t)
                     : GfxCreateTexture(4, 4, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &t),
              kGfxOk);
    if (volume) {
      GfxLockedBox box{};
      EXPECT_EQ(GfxLockBox(t, 0, &box, nullptr, 0), kGfxOk);
      for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 4; ++y) memset((uint8_t*)box.bits + z * box.slicePitch + y * box.rowPitch, 0xFF, 16);
      GfxUnlockBox(t, 0);
    } else {
      GfxLockedRect rect{};
      EXPECT_EQ(GfxLockRect(t, 0, &rect, nullptr, 0), kGfxOk);
      for (int y = 0; y < 4; ++y) memset((uint8_t*)rect.bits + y * rect.pitch, 0xFF, 16);
      GfxUnlockRect(t, 0);
    }
    slot->texture = t;
    slot->used = 1;
    snprintf(slot->name, sizeof slot->name, "%s", name);
  };
  slotOf("flat.tga", false);
  slotOf("deep.tga", true);
  struct Case {
    const char* texture;
    int blend;
    uint32_t colour;
    int channel;  // the one the particle lights
    int least, most;
  };
  // Red over grey with alpha blending gives the picture's red (the default's checker is 200
  // or 128), never black; green added to grey saturates.
  const Case cases[] = {
      {"default.tga", 1, 0xFFFF0000u, 0, 120, 255}, {"default.tga", 0, 0xFF00FF00u, 1, 240, 255},
      {"flat.tga", 1, 0xFFFF0000u, 0, 250, 255},    {"flat.tga", 0, 0x8000FF00u, 1, 240, 255},
      {"deep.tga", 1, 0xFFFF0000u, 0, 250, 255},    {"deep.tga", 0, 0x8000FF00u, 1, 240, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.texture) + " blend " + std::to_string(c.blend));
    auto s = System(1, 0, 0, 20, c.colour, c.blend);
    s->m_Desc.m_TextureName = c.texture;
    s->m_Desc.LoadTexture();
    ASSERT_NE(s->m_Desc.m_Texture, nullptr);
    Draw({s.get()}, 0);
    EXPECT_GE(Centre()[c.channel], c.least);
    EXPECT_LE(Centre()[c.channel], c.most);
    EXPECT_LT(Centre()[c.channel == 0 ? 1 : 0], 140) << "the other channel";
    if (c.blend == 1) EXPECT_LT(Centre()[1], 40) << "the grey is covered";
  }

  // Soft particles over a depth target the test fills: far behind the particle (1.0) they
  // draw in full; with the scene in front (0.0) they fade out; with g_softp off they ignore
  // the depth.
  RenderClass* r = GetRender();
  if (!r->zbuffertex.surface) {
    const RenderTargetDesc desc{kW, kH, 0, kGfxFmtR32F, g_PresentParams.autoDepthStencilFormat, 0, 0};
    ASSERT_TRUE(r->zbuffertex.Create(desc, false));
  }
  auto fill = [r](uint32_t value) {
    return [r, value] {
      r->zbuffertex.Begin(0);
      GfxClear(kGfxClearTarget, value, 1.0f, 0);
      r->zbuffertex.End();
    };
  };
  const struct {
    const char* texture;
    int softp;
    uint32_t depth;
    int least, most;
  } soft[] = {{"deep.tga", 1, 0xFFFFFFFFu, 240, 255}, {"deep.tga", 1, 0, 120, 136}, {"flat.tga", 1, 0, 120, 136},
              {"flat.tga", 1, 0xFFFFFFFFu, 240, 255}, {"deep.tga", 0, 0, 240, 255}};
  for (const auto& c : soft) {
    SCOPED_TRACE(std::string(c.texture) + " g_softp " + std::to_string(c.softp) + " depth " + std::to_string(c.depth));
    g_softp = c.softp;
    auto s = System(1, 0, 0, 20, 0xFF00FF00u);
    s->m_Desc.m_SoftParticles = true;
    s->m_Desc.m_TextureName = c.texture;
    s->m_Desc.LoadTexture();
    Draw({s.get()}, 0, nullptr, fill(c.depth));
    EXPECT_GE(Centre()[1], c.least);
    EXPECT_LE(Centre()[1], c.most);
  }
}

TEST_F(PsysDrawTest, BloodDropsOnTheScreen) {
  ASSERT_TRUE(m_Started);
  const std::string work = WorkDir;
  WorkDir = vmtest::SourceDir();  // the generated drop picture
  const struct {
    float drops;
    int made;
  } counts[] = {{5.9f, 5}, {0.5f, 0}, {300.0f, 200}, {-1.0f, 0}, {NAN, 0}, {1.0f, 1}};
  for (const auto& c : counts) {
    cFX_screenBlood blood;
    blood.Start(c.drops, 30.0f, 0, 0, 0, 0, 2, 1500.0f);
    EXPECT_EQ(blood.m_Drops, c.made) << c.drops;
    EXPECT_EQ((int)blood.m_Sizes.size(), c.made);
    for (int i = 0; i < c.made; ++i) {
      EXPECT_GE(blood.m_Sizes[i], 10.0f * g_UiScaleX);
      EXPECT_LT(blood.m_Sizes[i], 30.0f * g_UiScaleX);
      EXPECT_LE(blood.m_PictureU[i], 0.75f) << "the eighth picture is never used";
      EXPECT_LT(std::fabs(blood.m_Positions[3 * i]), kW / 2.0f + 1.0f);
    }
    blood.Update();  // also without drops
  }
  cFX_screenBlood* blood = new cFX_screenBlood();
  ASSERT_NE(blood->m_Texture, nullptr);
  blood->Start(5.0f, 30.0f, 0, 0, 0, 0, 2, 1500.0f);
  blood->m_Speeds[0] = 0.0f;
  ASSERT_TRUE(GetFxManager()->AddEffect(blood));
  RenderClass* r = GetRender();
  auto frame = [&] {
    r->BeginFrame();
    GetFxManager()->UpdateStage2();
    r->EndFrame();
    int w = 0, h = 0;
    ASSERT_TRUE(GfxCaptureFrame(&m_Frame, &w, &h));
  };
  fxtest::g_Clock += 200;
  frame();  // fades in
  const std::vector<float> before = blood->m_Positions;
  fxtest::g_Clock += 100;
  frame();
  int red = 0;
  for (int i = 0; i < 5; ++i) {
    const int x = (int)std::lround(before[3 * i] + kW / 2.0f);
    const int y = (int)std::lround(kH / 2.0f - before[3 * i + 1]);
    if (x < 1 || x >= kW - 1 || y < 1 || y >= kH - 1) continue;
    const uint8_t* p = Pixel(x, y);
    red += p[0] > p[1] + 40 && p[0] > p[2] + 40;
  }
  EXPECT_GE(red, 1);
  EXPECT_FLOAT_EQ(blood->m_Positions[1], before[1]) << "a drop of speed 0 stays";
  EXPECT_LT(blood->m_Positions[4], before[4] + 1e-3f);
  // Gone after its time.
  fxtest::g_Clock += 1500;
  frame();
  GetFxManager()->RemoveExpired();
  EXPECT_TRUE(GetFxManager()->m_Stages[2].empty());
  WorkDir = work;
}

}  // namespace
