// Hostile object and scene files: a mutation loop with a fixed seed over written and real
// files. Run under the AddressSanitizer build, any read out of bounds or leak fails it.
#include <cstring>
#include <random>

#include "anim/lws.h"
#include "lwo_testkit.h"
#include "lws/lwswriter.h"
#include "shell/startup.h"

using namespace animtest;

namespace {

// Objects to mutate: what the writer makes with every chunk kind, and the real files.
std::vector<std::string> ObjectSeeds() {
  std::vector<std::string> seeds;
  lwo2::Writer w;
  w.Tags({"S", "T"});
  w.Layer(0, "body");
  w.Points({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}});
  w.VertexMap("WGHT", 1, "bone", {{0, {1}}, {4, {0.5f}}});
  w.VertexMap("MORF", 3, "m", {{4, {0, 0, 1}}});
  w.VertexMap("TXUV", 2, "uv", {{0, {0, 0}}, {2, {1, 1}}});
  w.Polygons({{0, 1, 2, 3}, {0, 1, 4}});
  w.PolygonTags({{0, 0}, {1, 1}});
  w.DiscontinuousVertexMap("TXUV", 2, "uv", {{0, 1, {0.5f, 0.5f}}});
  w.Clip(1, "C:\\x\\skin.png");
  lwo2::Surface s;
  s.name = "S";
  s.hasSpecular = s.hasBump = s.hasSmoothing = true;
  s.smoothAngle = 1.5f;
  s.comment = "c";
  lwo2::Block b;
  b.image = 1;
  b.uvMap = "uv";
  s.blocks = {b, b};
  w.AddSurface(s);
  seeds.push_back(w.Bytes());
  for (const char* name :
       {"boxuv.lwo", "uvtest.lwo", "box_2uv_1unused.lwo", "hierarchy.lwo", "concave_polygon.lwo", "Subdivision.lwo"})
    seeds.push_back(vmtest::ReadFile(RealFile(name)));
  return seeds;
}

std::string Mutate(const std::string& in, std::mt19937& rng) {
  std::string s = in;
  if (s.empty()) return s;
  auto pick = [&](size_t n) { return n ? (size_t)(rng() % n) : 0; };
  switch (rng() % 5) {
    case 0:  // byte flips
      for (int i = 0, n = 1 + (int)(rng() % 8); i < n; ++i) s[pick(s.size())] = (char)rng();
      break;
    case 1:  // cut
      s.resize(pick(s.size()));
      break;
    case 2: {  // a size rewritten: big, small, odd
      size_t at = pick(s.size() > 4 ? s.size() - 4 : 1);
      static const uint32_t sizes[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x0000FFFFu, 0, 1, 3, 0x00010001u};
      uint32_t v = sizes[rng() % 7];
      for (int k = 0; k < 4 && at + k < s.size(); ++k) s[at + k] = (char)(v >> (24 - 8 * k));
      break;
    }
    case 3: {  // a slice repeated (chunks twice)
      size_t a = pick(s.size()), len = 1 + pick(std::min<size_t>(s.size() - a, 400));
      s.insert(a, s.substr(a, len));
      break;
    }
    default: {  // a run of 0xFF (four-byte indices, huge counts)
      size_t a = pick(s.size());
      for (size_t k = a; k < s.size() && k < a + 6; ++k) s[k] = (char)0xFF;
      break;
    }
  }
  return s;
}

TEST(LwoHostile, MutatedObjectsFailThroughTheErrorState) {
  vmtest::TempDir dir;
  std::mt19937 rng(20261213);
  std::string path = dir / "m.lwo";
  for (const std::string& seed : ObjectSeeds()) {
    ASSERT_FALSE(seed.empty());
    for (int i = 0; i < 300; ++i) {
      vmtest::WriteFile(path, Mutate(seed, rng));
      g_LwError = 0;
      Lwo lwo;
      Lwo::Result r = lwo.Load(path.c_str());
      if (r == Lwo::kLoaded) {
        EXPECT_TRUE(g_LwError == 0 || g_LwError == 10) << g_LwError;
        for (int l = 0; l < lwo.layerCount; ++l)
          for (const LwoPolygon& p : lwo.layers[l]->polygons)
            for (int k = 0; k < p.vertexCount; ++k) ASSERT_LT(p.vertices[k], lwo.layers[l]->pointCount);
      } else {
        EXPECT_TRUE(g_LwError >= 6 && g_LwError <= 8) << g_LwError;
        EXPECT_NE(g_LwErrorText[0], 0);
        EXPECT_EQ(lwo.layerCount, 0);
      }
    }
  }
}

TEST(LwoHostile, BadInputTable) {
  vmtest::TempDir dir;
  std::string path = dir / "bad.lwo";
  auto chunk = [](const char* id, const std::string& data) {
    lwo2::Writer w;
    w.Layer(0, "l");
    w.Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    w.Raw(id, data);
    return w.Bytes();
  };
  std::string pts13 = std::string(13, '\1');
  std::string longName(5000, 'n');
  std::string noTerminator;
  lwo2::PutId(&noTerminator, "TXUV");
  lwo2::PutU2(&noTerminator, 2);
  noTerminator += "abc";
  std::string oddDim;
  lwo2::PutId(&oddDim, "TXUV");
  lwo2::PutU2(&oddDim, 3);
  lwo2::PutS0(&oddDim, "uv");
  lwo2::PutVX(&oddDim, 0);
  for (int i = 0; i < 3; ++i) lwo2::PutF4(&oddDim, 1);
  std::string bigPolygon;
  lwo2::PutId(&bigPolygon, "FACE");
  lwo2::PutU2(&bigPolygon, 1023);
  for (int i = 0; i < 1023; ++i) lwo2::PutVX(&bigPolygon, 0);
  std::string pastPoints;
  lwo2::PutId(&pastPoints, "FACE");
  lwo2::PutU2(&pastPoints, 3);
  lwo2::PutVX(&pastPoints, 0);
  lwo2::PutVX(&pastPoints, 1);
  lwo2::PutVX(&pastPoints, 70000);
  std::string surfPast;
  lwo2::PutS0(&surfPast, "S");
  lwo2::PutS0(&surfPast, "");
  lwo2::PutId(&surfPast, "BLOK");
  lwo2::PutU2(&surfPast, 400);
  lwo2::PutId(&surfPast, "IMAG");
  lwo2::PutU2(&surfPast, 900);
  std::string clipPast;
  lwo2::PutU4(&clipPast, 1);
  lwo2::PutId(&clipPast, "STIL");
  lwo2::PutU2(&clipPast, 60000);
  clipPast += "name.png";
  std::string nameLong;
  lwo2::PutS0(&nameLong, longName);
  struct Case {
    const char* name;
    std::string bytes;
    int code;
  } cases[] = {
      {"points not a multiple of 12", chunk("PNTS", pts13), 0},
      {"map string without terminator", chunk("VMAP", noTerminator), 0},
      {"map of odd dimension", chunk("VMAP", oddDim), 0},
      {"1023 corners", chunk("POLS", bigPolygon), 6},
      {"index past points", chunk("POLS", pastPoints), 6},
      {"sub-chunks past their SURF and BLOK", chunk("SURF", surfPast), 0},
      {"sub-chunk past its CLIP", chunk("CLIP", clipPast), 0},
      {"chunk past the form", [] {
         lwo2::Writer w;
         w.Layer(0, "l");
         w.Raw("PNTS", std::string(24, '\0'), 0x7FFFFFF0);
         return w.Bytes();
       }(), 0},
      {"name of thousands of characters", chunk("TAGS", nameLong), 0},
      {"map before any points", [] {
         lwo2::Writer w;
         w.Layer(0, "l");
         w.VertexMap("WGHT", 1, "w", {{0, {1}}});
         w.VertexMap("MORF", 3, "m", {{0, {1, 1, 1}}});
         w.Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
         w.Polygons({{0, 1, 2}});
         return w.Bytes();
       }(), 0},
  };
  for (const Case& k : cases) {
    vmtest::WriteFile(path, k.bytes);
    g_LwError = 0;
    Lwo lwo;
    lwo.Load(path.c_str());
    EXPECT_EQ(g_LwError, k.code) << k.name << ": " << g_LwErrorText;
  }
}

TEST(LwsHostile, MutatedScenesWithTheirObjects) {
  vmtest::TempDir dir;
  std::string oldWorkDir = WorkDir;
  WorkDir = dir.path();
  std::mt19937 rng(7);
  std::vector<std::string> objects = ObjectSeeds();
  // One scene of every key, its objects beside it.
  lws::Writer w;
  w.Key("FramesPerSecond", "30");
  w.ObjectLayer("obj.lwo");
  const float nine[9] = {0, 1, 2, 0.1f, 0.2f, 0.3f, 1, 1, 1};
  w.MotionBlock("ObjectMotion", lws::NineChannels(nine));
  lws::Bone b;
  b.name = "Root";
  b.weightMap = "bone";
  b.motion = lws::NineChannels(nine);
  b.hasLimits = true;
  b.parentType = 4;
  w.AddBone(b);
  w.AddBone(b);
  w.Line("AddNullObject N");
  w.ParentItem(4, 1, 0);
  w.Pivot("PivotPosition", 1, 2, 3);
  w.UseBonesFrom(1);
  w.ObjectLayer("obj.lwo");
  const std::string scene = w.Text();
  std::string prefix = dir.path() + "/";
  for (int i = 0; i < 600; ++i) {
    vmtest::WriteFile(dir / "obj.lwo", i % 2 ? Mutate(objects[rng() % objects.size()], rng) : objects[0]);
    vmtest::WriteFile(dir / "s.lws", Mutate(scene, rng));
    g_LwError = -1;
    LwsScene s;
    s.Load((dir / "s.lws").c_str(), prefix.c_str());
    EXPECT_TRUE(g_LwError >= 0 && g_LwError <= 11 && g_LwError != 9) << g_LwError;
    LwsScene shared;
    shared.Load((dir / "s.lws").c_str(), prefix.c_str(), &s);
  }
  WorkDir = oldWorkDir;
}

}  // namespace
