// Props on screen through the dynamic path of the model renderer (headless, shaders on):
// surface states by name prefix, lights, the model's units, animated against cached props, and
// a loaded prop's picture the right way up.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "anim/propmodels.h"
#include "platform/gfx/gfx.h"
#include "player/player.h"
#include "render/instancelists.h"
#include "render/render.h"
#include "render/texturemanager.h"
#include "script/proptypes.h"
#include "shell/gameclock.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/gfxsupport.h"
#include "support/testsupport.h"
#include "ui/ui.h"
#include "vorsk_testkit.h"
#include "world/lwoimport.h"
#include "world/objmanager.h"
#include "world/objrender.h"
#include "world/records.h"
#include "world/world.h"

namespace {

constexpr int kWidth = 160, kHeight = 120;

// One quad of a test prop: its surface name, corners x0..x1, y0..y1 at depth z (model units),
// and its colour texture.
struct QuadSpec {
  const char* name;
  float x0, x1, y0, y1, z;
  uint32_t argb;
};

class PropDrawTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    const std::string oldWorkDir = WorkDir;
    WorkDir = vmtest::SourceDir();
    g_UseShader = 1;
    g_PixelShaderVersion = 0x200;
    ASSERT_TRUE(vmtest::StartGameWindowAndDevice(kWidth, kHeight));
    ASSERT_EQ(LoadShaders(), 1);
    WorkDir = oldWorkDir;
  }
  static void TearDownTestSuite() {
    GetTextureManager()->ReleaseAll(false);
    vmtest::StopGameWindowAndDevice();
  }
  void SetUp() override {
    g_UseShader = 1;
    m_Ambient[0] = g_RedAmbient, m_Ambient[1] = g_GreenAmbient, m_Ambient[2] = g_BlueAmbient;
    g_RedAmbient = g_GreenAmbient = g_BlueAmbient = 128;
    m_Viewer = g_Viewer;
    g_Viewer = ActorRecord{};
    g_Viewer.m_Position[0] = g_Viewer.m_Position[1] = g_Viewer.m_Position[2] = 0.0f;
    g_Viewer.m_CutsceneMode = 1;  // the eye at the position
    m_StaticEnd = g_StaticLights[0];
    m_DynamicEnd = g_DynamicLights[0];
    g_StaticLights[0].radius = -1.0f;
    g_DynamicLights[0].radius = -1.0f;
    // The instance's object: a placed object without a model, current in the manager.
    m_Slot = g_ObjManager.AddObject(0, 120, 0, 0, 0, -1, 0);
    ASSERT_GE(m_Slot, 0);
    g_ObjManager.SetCurrent(0, m_Slot);
    g_RenderPassMode = 2;
  }
  void TearDown() override {
    g_RenderPassMode = 0;
    g_ObjManager.RemoveObject(m_Slot, 0);
    for (MeshSurface* s : m_Surfaces) {
      delete[] s->vertices;
      delete[] s->indices;
      delete s;
    }
    g_StaticLights[0] = m_StaticEnd;
    g_DynamicLights[0] = m_DynamicEnd;
    g_Viewer = m_Viewer;
    g_RedAmbient = m_Ambient[0], g_GreenAmbient = m_Ambient[1], g_BlueAmbient = m_Ambient[2];
  }

  // The texture-manager slot number of a 4 x 4 texture of one colour.
  int Texture(uint32_t argb) {
    char name[32];
    std::snprintf(name, sizeof name, "solid%08x.tga", argb);
    TextureSlot* t = GetTextureManager()->GetTexture(name, "", false);
    EXPECT_NE(t, nullptr);
    if (!t->texture) t->texture = vmtest::SolidTexture(argb);
    t->used = 1;
    std::strcpy(t->name, name);
    return t->slotNumber;
  }
  // A surface of two triangles facing the viewer, drawn from both sides.
  MeshSurface* Quad(const QuadSpec& q) {
    auto* s = new MeshSurface{};
    m_Surfaces.push_back(s);
    std::snprintf(s->name, sizeof s->name, "%s", q.name);
    s->vertexCount = 6;
    s->vertices = new Vertex[6];
    s->triangleCount = 2;
    s->indices = new uint32_t[6];
    const float corners[6][2] = {{q.x0, q.y0}, {q.x0, q.y1}, {q.x1, q.y0}, {q.x1, q.y0}, {q.x0, q.y1}, {q.x1, q.y1}};
    for (int v = 0; v < 6; ++v) {
      Vertex& x = s->vertices[v];
      x.position[0] = corners[v][0], x.position[1] = corners[v][1], x.position[2] = q.z;
      // Stored normals point to the back of the face, as the converter leaves them.
      x.normal[2] = 1.0f;
      x.uv[0] = x.uv[1] = 0.5f;
      s->indices[v] = v;
    }
    s->doubleSided = 1;
    s->textures[0] = Texture(q.argb);
    return s;
  }
  // A null-ended surface list of quads.
  std::vector<MeshSurface*> Prop(const std::vector<QuadSpec>& quads) {
    std::vector<MeshSurface*> list;
    for (const QuadSpec& q : quads) list.push_back(Quad(q));
    list.push_back(nullptr);
    return list;
  }
  // Draws the surfaces at game position (x, y, z) with scale s through the object stage.
  static void Draw(std::vector<MeshSurface*>& surfaces, float x, float y, float z, float s = 1.0f / 6.0f) {
    RenderPropsRequest r{};
    r.surfaces = surfaces.data();
    r.eye[0] = x, r.eye[1] = y, r.eye[2] = z;
    r.scale[0] = r.scale[1] = r.scale[2] = s;
    r.ids[0] = g_RedAmbient, r.ids[1] = g_GreenAmbient, r.ids[2] = g_BlueAmbient;
    r.passFlag = 1;
    RenderAnimatedProps(r);
  }
  static void Begin() { GetRender()->BeginFrame(); }
  static std::vector<uint8_t> End() {
    GetRender()->EndFrame();
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    EXPECT_TRUE(GfxCaptureFrame(&rgb, &w, &h));
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);
    if (const char* dump = std::getenv("VM_DUMP_FRAME")) {
      FILE* f = std::fopen(dump, "wb");
      std::fprintf(f, "P6 %d %d 255\n", w, h);
      std::fwrite(rgb.data(), 1, rgb.size(), f);
      std::fclose(f);
    }
    return rgb;
  }
  static const uint8_t* Pixel(const std::vector<uint8_t>& rgb, int x, int y) {
    return &rgb[((size_t)y * kWidth + x) * 3];
  }
  // The screen pixel of a point (x, y) in world units at depth z before the viewer.
  static void ScreenOf(float x, float y, float z, int* px, int* py) {
    const float t = std::tan(0.9250245f / 2.0f);
    *px = (int)std::lround(kWidth / 2.0f + x / (z * t * kWidth / kHeight) * kWidth / 2.0f);
    *py = (int)std::lround(kHeight / 2.0f - y / (z * t) * kHeight / 2.0f);
  }
  static float Brightness(const uint8_t* p) { return (float)p[0] + p[1] + p[2]; }

  int m_Slot = -1;
  int m_Ambient[3] = {};
  ActorRecord m_Viewer;
  LightRecord m_StaticEnd{}, m_DynamicEnd{};
  std::vector<MeshSurface*> m_Surfaces;
};

#define EXPECT_RGB(p, r, g, b)                 \
  do {                                         \
    const uint8_t* p_ = (p);                   \
    EXPECT_NEAR(p_[0], (r), 2) << "red";       \
    EXPECT_NEAR(p_[1], (g), 2) << "green";     \
    EXPECT_NEAR(p_[2], (b), 2) << "blue";      \
  } while (0)

// Quads of one prop before a blue background, with the ambient at 128 and no light.
TEST_F(PropDrawTest, SurfacesDrawByTheirNamePrefix) {
  constexpr uint32_t kClear = 0x14FF0000u, kHalf = 0x80FF0000u, kRed = 0xFFFF0000u;
  auto background = Prop({{"wall", -20, 20, -15, 15, 20, 0xFF0000FFu}});
  auto prop = Prop({
      {"plain", -6.0f, -3.5f, 0.5f, 2.5f, 10, kClear},
      {"a01_fence", -3.0f, -0.5f, 0.5f, 2.5f, 10, kClear},
      {"pa01_glass", 0.5f, 3.0f, 0.5f, 2.5f, 10, kHalf},
      {"plain2", 3.5f, 6.0f, 0.5f, 2.5f, 10, kHalf},
      {"f_lamp", -6.0f, -3.5f, -2.5f, -0.5f, 10, kRed},
      {"plain3", -3.0f, -0.5f, -2.5f, -0.5f, 10, kRed},
      {"PA01_screen", 0.5f, 3.0f, -2.5f, -0.5f, 10, kHalf},
  });
  // Drawn after the glass, behind it.
  auto later = Prop({{"box", 0.7f, 2.8f, -2.3f, -0.7f, 12, 0xFF00FF00u}});
  Begin();
  Draw(background, 0, 0, 0);
  Draw(prop, 0, 0, 0);
  Draw(later, 0, 0, 0);
  const std::vector<uint8_t> rgb = End();
  int x, y;
  auto at = [&](float cx, float cy, float z) {
    ScreenOf(cx, cy, z, &x, &y);
    return Pixel(rgb, x, y);
  };
  EXPECT_RGB(at(0.0f, 7.0f, 20), 0, 0, 128);         // the background
  EXPECT_RGB(at(-4.75f, 1.5f, 10), 128, 0, 0);       // plain: alpha 20 is not cut out
  EXPECT_RGB(at(-1.75f, 1.5f, 10), 0, 0, 128);       // "a01_": alpha 20 is
  EXPECT_RGB(at(1.75f, 1.5f, 10), 64, 0, 64);        // "pa01_": half and half
  EXPECT_RGB(at(4.75f, 1.5f, 10), 128, 0, 0);        // plain: alpha ignored
  EXPECT_RGB(at(-4.75f, -1.5f, 10), 255, 0, 0);      // "f_": full colour
  EXPECT_RGB(at(-1.75f, -1.5f, 10), 128, 0, 0);
  EXPECT_RGB(at(1.75f, -1.5f, 12), 0, 128, 0);       // through the glass, not mixed with it
  EXPECT_RGB(at(1.75f, -2.4f, 10), 64, 0, 64);       // the glass's own edge
}

TEST_F(PropDrawTest, ALightBrightensAPlainSurfaceButNotAFlatColourOne) {
  auto prop = Prop({{"f_lamp", -6.0f, -3.5f, -1.0f, 1.0f, 10, 0xFFFF0000u},
                    {"plain", -3.0f, -0.5f, -1.0f, 1.0f, 10, 0xFFFF0000u}});
  auto draw = [&] {
    Begin();
    Draw(prop, 0, 0, 0);
    return End();
  };
  const std::vector<uint8_t> dark = draw();
  // A light before the two quads, in the level's coordinates.
  LightRecord light{};
  light.x = 3.25f, light.y = 0.0f, light.z = -7.0f;
  light.radius = 30.0f;
  light.colour[0] = light.colour[1] = light.colour[2] = 255;
  light.state = 1;
  g_StaticLights[0] = light;
  g_StaticLights[1].radius = -1.0f;
  const std::vector<uint8_t> lit = draw();
  int x, y;
  ScreenOf(-4.75f, 0, 10, &x, &y);
  EXPECT_RGB(Pixel(lit, x, y), 255, 0, 0);
  EXPECT_RGB(Pixel(dark, x, y), 255, 0, 0);
  ScreenOf(-1.75f, 0, 10, &x, &y);
  EXPECT_RGB(Pixel(dark, x, y), 128, 0, 0);
  EXPECT_GT(Pixel(lit, x, y)[0], 128 + 40);
}

// The same quad as a model scaled to world units (drawn at 1/6) and as a model in its own
// units (drawn at 1 x 6), at equal distances from one light.
TEST_F(PropDrawTest, AWorldScaledModelAndAModelInItsOwnUnitsLookTheSame) {
  auto world = Prop({{"plain", -4.0f, -1.0f, -1.5f, 1.5f, 10, 0xFFFFFFFFu}});
  const float k = 1.0f / 6.0f;
  auto own = Prop({{"plain", 1.0f * k, 4.0f * k, -1.5f * k, 1.5f * k, 10 * k, 0xFFFFFFFFu}});
  LightRecord light{};
  light.z = -7.0f;
  light.radius = 12.0f;
  light.colour[0] = light.colour[1] = light.colour[2] = 200;
  light.state = 1;
  g_StaticLights[0] = light;
  g_StaticLights[1].radius = -1.0f;
  g_RedAmbient = g_GreenAmbient = g_BlueAmbient = 40;
  Begin();
  Draw(world, 0, 0, 0, 1.0f / 6.0f);
  Draw(own, 0, 0, 0, 1.0f);
  const std::vector<uint8_t> rgb = End();
  // Mirror images: pixel counts and the brightness of mirrored pixels agree.
  int left = 0, right = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      if (Brightness(Pixel(rgb, x, y)) == 0) continue;
      (x < kWidth / 2 ? left : right)++;
    }
  EXPECT_GT(left, 100);
  EXPECT_NEAR(left, right, kHeight / 4);
  for (float cx : {1.5f, 2.5f, 3.5f}) {
    int xl, xr, y;
    ScreenOf(-cx, 0.5f, 10, &xl, &y);
    ScreenOf(cx, 0.5f, 10, &xr, &y);
    SCOPED_TRACE(cx);
    const uint8_t* l = Pixel(rgb, xl, y);
    EXPECT_RGB(Pixel(rgb, xr, y), l[0], l[1], l[2]);
    EXPECT_GT(l[0], 40 + 10) << "lit";
  }
}

// The console sets the ambient colour as plain integers; a vertex colour takes them as bytes.
TEST_F(PropDrawTest, AnAmbientOutsideAByteIsClampedInTheVertexColour) {
  auto prop = Prop({{"plain", -2.0f, 2.0f, -1.5f, 1.5f, 10, 0xFFFFFFFFu}});
  g_RedAmbient = 300, g_GreenAmbient = -20, g_BlueAmbient = 128 + 256;
  Begin();
  Draw(prop, 0, 0, 0);
  const std::vector<uint8_t> rgb = End();
  int x, y;
  ScreenOf(0, 0, 10, &x, &y);
  EXPECT_RGB(Pixel(rgb, x, y), 255, 0, 255);
}

// Two fans of one turning blade (a full turn a second) side by side: the left one animated and
// driven by a script animation, the right one cached.
TEST_F(PropDrawTest, AnAnimatedFanTurnsWithin100MsAndACachedOneStaysAsItWas) {
  vmtest::TempDir dir;
  const std::string oldWorkDir = WorkDir;
  WorkDir = dir.path();
  auto fan = [&](const std::string& name) {
    const std::string folder = dir / "Data/Objects/Props/";
    skintest::ObjectSpec blade;
    blade.points = {{-0.2f, -0.03f, 0}, {0.2f, -0.03f, 0}, {-0.2f, 0.03f, 0}, {0.2f, 0.03f, 0}};
    blade.polygons = {{0, 1, 2}, {2, 1, 3}};
    vmtest::WriteFile(folder + name + "_LOD1.lwo", skintest::ObjectBytes(blade));
    lws::Writer w(false, false);
    for (const char* key : {"FirstFrame 0", "LastFrame 30", "PreviewFirstFrame 0", "PreviewLastFrame 30",
                            "FramesPerSecond 30"})
      w.Line(key);
    w.ObjectLayer(name + "_LOD1.lwo");
    lws::FullMotion m = skintest::Still();
    skintest::Keys(m, 5, {{0.0f, 0.0f}, {2.0f * skintest::kPi, 1.0f}});
    w.MotionBlock("ObjectMotion", m);
    vmtest::WriteFile(folder + name + "Setup.lws", w.Text());
    const int slot = LoadProp(name.c_str(), nullptr);
    EXPECT_GE(slot, kFirstLoadedPropSlot);
    const int white = Texture(0xFFFFFFFFu);
    for (VorskSurface* s : g_PropModels[slot].meshes[0]->surfaces)
      if (s) s->textures[0] = white, s->doubleSided = 1;
    return slot;
  };
  const int animatedSlot = fan("FanA"), cachedSlot = fan("FanB");
  WorkDir = oldWorkDir;
  const PropType saved = g_PropTypes[7];
  g_PropTypes[7].Animated = 1;
  ObjectRecord animated, cached;
  animated.type = animatedSlot, cached.type = cachedSlot;
  animated.propIndex = 7;
  animated.scriptAnimRunning = 1, animated.scriptAnimSlot = -1;
  animated.position[0] = 2.0f, cached.position[0] = -2.0f;
  animated.position[2] = cached.position[2] = -10.0f;
  TurnOnPause();
  const int32_t now = (int32_t)GameTimeMsFloat();
  auto frame = [&](int elapsedMs) {
    animated.lastAnimTick = cached.lastAnimTick = now - elapsedMs;
    Begin();
    AnimateObjectProp(&animated, false);
    AnimateObjectProp(&cached, false);
    RenderAnimatedPropPasses();
    return End();
  };
  const std::vector<uint8_t> first = frame(100);
  const std::vector<uint8_t> second = frame(100);
  TurnOffPause();
  g_PropTypes[7] = saved;
  FreeAllProps(0);
  int changedLeft = 0, changedRight = 0, litLeft = 0, litRight = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const bool left = x < kWidth / 2;
      const uint8_t* a = Pixel(first, x, y);
      const uint8_t* b = Pixel(second, x, y);
      if (Brightness(a) > 0) ++(left ? litLeft : litRight);
      if (std::abs(a[0] - b[0]) > 2 || std::abs(a[1] - b[1]) > 2 || std::abs(a[2] - b[2]) > 2)
        ++(left ? changedLeft : changedRight);
    }
  EXPECT_GT(litLeft, 20);
  EXPECT_GT(litRight, 20) << "the cached fan is on screen";
  EXPECT_GT(changedLeft, 10) << "the animated fan turned by 36 degrees";
  EXPECT_EQ(changedRight, 0);
}

// A prop's picture stands as its UVs say: LightWave's v runs up the picture, so the corner
// given v 1 shows the picture's top row. A quad of the prop whose upper corners have v 1 shows
// the picture's top half (red) above its bottom half (green), whichever row order the file
// stores.
TEST_F(PropDrawTest, APropsPictureStandsTheWayItsUvsSay) {
  struct Folders {
    std::string work = WorkDir, textures = TexturesDir;
    ~Folders() { WorkDir = work, TexturesDir = textures; }
  } kept;
  vmtest::TempDir dir;
  WorkDir = dir.path();
  TexturesDir = dir / "Data/Textures/";
  struct Case {
    const char* name;
    bool topLeft;
  };
  for (const Case& c : {Case{"PicTopLeft", true}, Case{"PicBottomLeft", false}}) {
    SCOPED_TRACE(c.name);
    const std::string image = std::string(c.name) + ".tga";
    ASSERT_TRUE(vmtest::WriteTwoToneTga(TexturesDir + image, 0xFF0000u, 0x00FF00u, 4, c.topLeft));
    skintest::ObjectSpec quad;
    quad.points = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}};
    quad.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    quad.polygons = {{0, 1, 2}, {0, 2, 3}};
    quad.clips = {"Data\\Textures\\" + image};
    lwo2::Surface surface;
    surface.name = "S";
    surface.colour = {1, 1, 1};
    surface.hasSidedness = true;
    surface.sidedness = 3;
    lwo2::Block colour;
    colour.image = 1;
    colour.uvMap = "uv";
    surface.blocks.push_back(colour);
    quad.surfaces = {surface};
    const std::string folder = dir / "Data/Objects/Props/";
    vmtest::WriteFile(folder + c.name + ".lwo", skintest::ObjectBytes(quad));
    lws::Writer w(false, false);
    for (const char* key : {"FirstFrame 0", "LastFrame 1", "FramesPerSecond 30"}) w.Line(key);
    w.ObjectLayer(std::string(c.name) + ".lwo");
    w.MotionBlock("ObjectMotion", skintest::Still());
    vmtest::WriteFile(folder + c.name + "Setup.lws", w.Text());
    ObjectRecord prop;
    prop.type = LoadProp(c.name, nullptr);
    ASSERT_GE(prop.type, kFirstLoadedPropSlot);
    prop.position[2] = -30.0f;
    // As the object stage does: the world's projection, the instance queued, the passes.
    Begin();
    GetRender()->SetPerspectiveProjection(0.3f, 500.0f, true);
    AnimateObjectProp(&prop, false);
    RenderAnimatedPropPasses();
    const std::vector<uint8_t> rgb = End();
    FreeAllProps(0);
    // The rows the quad covers, and the colour in its middle column a quarter in from its top
    // and from its bottom.
    int top = kHeight, bottom = -1;
    for (int y = 0; y < kHeight; ++y)
      if (Brightness(Pixel(rgb, kWidth / 2, y)) > 0) top = std::min(top, y), bottom = std::max(bottom, y);
    ASSERT_TRUE(top > 0 && bottom < kHeight - 1 && bottom - top > 8) << "the quad is on screen: " << top << " " << bottom;
    const uint8_t* upper = Pixel(rgb, kWidth / 2, top + (bottom - top) / 4);
    const uint8_t* lower = Pixel(rgb, kWidth / 2, bottom - (bottom - top) / 4);
    EXPECT_GT(upper[0], 60);
    EXPECT_EQ(upper[1], 0) << "the picture's top above";
    EXPECT_EQ(lower[0], 0);
    EXPECT_GT(lower[1], 60) << "its bottom below";
  }
}

}  // namespace
