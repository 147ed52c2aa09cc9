// Hostile object and scene files: a mutation loop with a fixed seed over written and real
// files. Run under the AddressSanitizer build, any read out of bounds or leak fails it.
#include <cstring>
#include <random>

#include <cmath>
#include <limits>

#include "anim/lws.h"
#include "anim/vorsk.h"
#include "anim/vorskcharacter.h"
#include "lwo_testkit.h"
#include "render/texturemanager.h"
#include "shell/settings.h"
#include "support/gfxsupport.h"
#include "lws/lwswriter.h"
#include "shell/startup.h"

using namespace animtest;

namespace {

// Objects to mutate: what the writer makes with every chunk kind, and the real files.
std::vector<std::string> ObjectSeeds() {
  // The written object must stay first: both scene loops below take objects[0] as their intact
  // object, and its weight map "bone" is the one their bones name.
  std::vector<std::string> seeds;
  lwo2::Writer w;
  w.Tags({"S", "T"});
  w.Layer(0, "body");
  w.Points({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}});
  w.VertexMap("WGHT", 1, "bone", {{0, {1}}, {4, {0.5f}}});
  w.VertexMap("MORF", 3, "m", {{4, {0, 0, 1}}});
  w.VertexMap("TXUV", 2, "uv", {{0, {0, 0}}, {2, {1, 1}}});
  w.Polygons({{0, 1, 2, 3}, {0, 1, 4}});
  // The second polygon gets tag 1, "T", but the one surface added below is "S", so the object also
  // holds a polygon whose surface the file does not define.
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

// Applies one of five edits to a copy of the input. The generator comes in by reference, so
// successive calls go on through one fixed sequence; adding or removing a draw anywhere changes
// the files of every later round.
std::string Mutate(const std::string& in, std::mt19937& rng) {
  std::string s = in;
  if (s.empty()) return s;
  // An index below n. For n = 0 it gives 0, since a remainder by zero is undefined.
  auto pick = [&](size_t n) { return n ? (size_t)(rng() % n) : 0; };
  switch (rng() % 5) {
    case 0:  // byte flips
      // One to eight writes. Positions may coincide and a new byte may equal the old one, so a
      // round can leave the file as it was.
      for (int i = 0, n = 1 + (int)(rng() % 8); i < n; ++i) s[pick(s.size())] = (char)rng();
      break;
    case 1:  // cut
      // The new length is below the old one and may be 0, so the empty file is among the inputs.
      s.resize(pick(s.size()));
      break;
    case 2: {  // a size rewritten: big, small, odd
      // The position is not aligned to a chunk, so it meets a real size field by chance. With four
      // bytes or fewer it is 0, and the bound in the loop below keeps the write inside the string.
      size_t at = pick(s.size() > 4 ? s.size() - 4 : 1);
      static const uint32_t sizes[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x0000FFFFu, 0, 1, 3, 0x00010001u};
      uint32_t v = sizes[rng() % 7];
      // Highest byte first, the byte order of LWO2 numbers: 0x0000FFFF is written as 00 00 FF FF.
      for (int k = 0; k < 4 && at + k < s.size(); ++k) s[at + k] = (char)(v >> (24 - 8 * k));
      break;
    }
    case 3: {  // a slice repeated (chunks twice)
      // Since a is below the size, at least one byte is left to copy. With 1000 bytes and a = 900,
      // pick gives 0 to 99 and len is 1 to 100, so the slice ends inside the string.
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

// Loads 300 mutations of each seed and accepts two outcomes: a loaded object whose polygon indices
// all fit their layer, or a failure with a code from 6 to 8, a message and no layers left behind.
TEST(LwoHostile, MutatedObjectsFailThroughTheErrorState) {
  vmtest::TempDir dir;
  std::mt19937 rng(20261213);
  std::string path = dir / "m.lwo";
  for (const std::string& seed : ObjectSeeds()) {
    // Mutate returns an empty string unchanged, so an empty seed would spend its 300 rounds on the
    // same empty file.
    ASSERT_FALSE(seed.empty());
    for (int i = 0; i < 300; ++i) {
      vmtest::WriteFile(path, Mutate(seed, rng));
      // The code is a global that outlives a load; clearing it ties the value checked below to
      // this round.
      g_LwError = 0;
      Lwo lwo;
      Lwo::Result r = lwo.Load(path.c_str());
      if (r == Lwo::kLoaded) {
        // Code 10 is accepted beside a successful load; the codes 6 to 8 belong to the failures
        // below.
        EXPECT_TRUE(g_LwError == 0 || g_LwError == 10) << g_LwError;
        // An edit can shorten the point list or raise an index. In either case a loaded polygon
        // has to index its own layer's points, so a layer without points cannot hold a polygon
        // with corners.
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
  // Puts the chunk under test behind a valid layer with three points, so indices 0 to 2 are good
  // and the result depends on that chunk.
  auto chunk = [](const char* id, const std::string& data) {
    lwo2::Writer w;
    w.Layer(0, "l");
    w.Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    w.Raw(id, data);
    return w.Bytes();
  };
  // One point of 12 bytes and one byte over.
  std::string pts13 = std::string(13, '\1');
  std::string longName(5000, 'n');
  // No zero byte follows "abc", so the name runs up to the end of the chunk's data.
  std::string noTerminator;
  lwo2::PutId(&noTerminator, "TXUV");
  lwo2::PutU2(&noTerminator, 2);
  noTerminator += "abc";
  // A texture map entry normally has two values; this one declares three and supplies three for
  // point 0.
  std::string oddDim;
  lwo2::PutId(&oddDim, "TXUV");
  lwo2::PutU2(&oddDim, 3);
  lwo2::PutS0(&oddDim, "uv");
  lwo2::PutVX(&oddDim, 0);
  for (int i = 0; i < 3; ++i) lwo2::PutF4(&oddDim, 1);
  // 1023 is the largest count that fits the ten bits LWO2 gives the corner count. Every corner is
  // point 0, which exists, so the expected error comes from the count and not from an index.
  std::string bigPolygon;
  lwo2::PutId(&bigPolygon, "FACE");
  lwo2::PutU2(&bigPolygon, 1023);
  for (int i = 0; i < 1023; ++i) lwo2::PutVX(&bigPolygon, 0);
  // The first two indices are valid and 70000 is far past the three points. It is also too large
  // for a two-byte index, so the four-byte form is read.
  std::string pastPoints;
  lwo2::PutId(&pastPoints, "FACE");
  lwo2::PutU2(&pastPoints, 3);
  lwo2::PutVX(&pastPoints, 0);
  lwo2::PutVX(&pastPoints, 1);
  lwo2::PutVX(&pastPoints, 70000);
  // The BLOK declares 400 bytes but six follow, the id and size of an IMAG that itself declares
  // 900 and has none.
  std::string surfPast;
  lwo2::PutS0(&surfPast, "S");
  lwo2::PutS0(&surfPast, "");
  lwo2::PutId(&surfPast, "BLOK");
  lwo2::PutU2(&surfPast, 400);
  lwo2::PutId(&surfPast, "IMAG");
  lwo2::PutU2(&surfPast, 900);
  // The STIL sub-chunk declares 60000 bytes and has the eight of "name.png".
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
    // The g_LwError expected after the load: 0 where the reader gets past the odd chunk, 6 where
    // it refuses the object.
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
         // Two points' worth of data under a declared size of 0x7FFFFFF0. Added to a file offset
         // of 16 or more, that size no longer fits a signed 32-bit integer.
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
  // The checks in this test are EXPECTs, which do not return, so the restore at the end is
  // reached. An ASSERT here could leave WorkDir on this test's temporary folder for the tests that
  // follow.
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
  // Type 4 is a bone: the null item hangs on bone 1 of item 0, the second of the two added above.
  w.ParentItem(4, 1, 0);
  w.Pivot("PivotPosition", 1, 2, 3);
  w.UseBonesFrom(1);
  w.ObjectLayer("obj.lwo");
  const std::string scene = w.Text();
  std::string prefix = dir.path() + "/";
  for (int i = 0; i < 600; ++i) {
    // Even rounds pair the mutated scene with the intact object, so the scene reader gets beyond
    // the object load; odd rounds mutate both.
    vmtest::WriteFile(dir / "obj.lwo", i % 2 ? Mutate(objects[rng() % objects.size()], rng) : objects[0]);
    vmtest::WriteFile(dir / "s.lws", Mutate(scene, rng));
    // -1 lies outside the accepted codes, so the check below also fails if the scene load never
    // sets the code.
    g_LwError = -1;
    LwsScene s;
    s.Load((dir / "s.lws").c_str(), prefix.c_str());
    EXPECT_TRUE(g_LwError >= 0 && g_LwError <= 11 && g_LwError != 9) << g_LwError;
    // Loads the same scene again with s as its source, even when s failed. Being declared after s,
    // it is destroyed first, so the source outlives it.
    LwsScene shared;
    shared.Load((dir / "s.lws").c_str(), prefix.c_str(), &s);
  }
  WorkDir = oldWorkDir;
}

// Times and weights every loaded character is posed at.
void PoseEverywhere(VorskCharacter& c) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Eighteen poses per mesh, with no result checked: they have to return and stay within memory.
  // The undefined time compares false with everything, so a plain range test does not catch it.
  for (float t : {-1.0f, 0.0f, 0.5f, 1e30f, -1e30f, nan})
    for (float weight : {-1.0f, 0.0f, 1.0f})
      for (int m = 0; m < c.meshCount; ++m) c.meshes[m]->set_time(t, c.meshes, weight, 0);
  // Runs on the state left by the last pose, the undefined time with weight 1.
  for (int m = 0; m < c.meshCount; ++m) c.meshes[m]->SetRagdollMesh(c.meshes);
}

// Scene values that mean nothing that exists: each converts and poses with the link dropped.
TEST(VorskHostile, BadLinksTimesAndWeights) {
  vmtest::TempDir dir;
  std::string oldWorkDir = WorkDir, oldTextures = TexturesDir;
  WorkDir = dir.path();
  TexturesDir = dir.path() + "/Data/Textures/";
  g_UseShader = -1;
  ASSERT_TRUE(vmtest::StartGameWindowAndDevice(64, 64));
  // An object with weights of 1e-7, weights summing to zero, coinciding texture coordinates.
  lwo2::Writer o;
  o.Tags({"S"});
  o.Layer(0, "body");
  o.Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  // Point 1 has 0.5 in "a" and -0.5 in "b"; the sum is 0, so normalising over both would divide by
  // zero. Point 0 has nothing but 1e-7.
  o.VertexMap("WGHT", 1, "a", {{0, {1e-7f}}, {1, {0.5f}}, {2, {1}}});
  o.VertexMap("WGHT", 1, "b", {{1, {-0.5f}}, {3, {1}}});
  // Three equal coordinates give the first polygon no area in texture space. The second shares
  // points 1 and 2, so it has none either, whatever point 3 gets.
  o.VertexMap("TXUV", 2, "uv", {{0, {0.5f, 0.5f}}, {1, {0.5f, 0.5f}}, {2, {0.5f, 0.5f}}});
  o.Polygons({{0, 1, 2}, {1, 2, 3}});
  o.PolygonTags({{0, 0}, {1, 0}});
  lwo2::Surface surface;
  surface.name = "S";
  o.AddSurface(surface);
  vmtest::WriteFile(dir / "obj.lwo", o.Bytes());

  // Writes one bone as scene text. An empty map, motion = false and parent = -2 each leave out
  // their lines, which is how the cases get bones with parts missing.
  auto bone = [](const std::string& name, const std::string& map, int parent, bool motion = true) {
    std::string text = "AddBone\nBoneName " + name + "\nBoneRestLength 1\n";
    if (!map.empty()) text += "BoneWeightMapName " + map + "\n";
    if (motion) {
      text += "BoneMotion\nNumChannels 9\n";
      for (int c = 0; c < 9; ++c) {
        // Channel 3: keys out of order and at one time; channel 4: a 2D Bezier that never
        // meets its tolerance.
        if (c == 3)
          text += "Channel 3\n{ Envelope\n  3\n  Key 1 1 0 0 0 0 0 0 0\n  Key 2 0 0 0 0 0 0 0 0\n"
                  "  Key 3 0 0 0 0 0 0 0 0\nBehaviors 4 3\n}\n";
        else if (c == 4)
          text += "Channel 4\n{ Envelope\n  2\n  Key 0 0 5 0 0 10000000 1 0 0\n"
                  "  Key 1 1 5 -10000000 1 0 0 0 0\nBehaviors 2 4\n}\n";
        else
          text += "Channel " + std::to_string(c) + "\n{ Envelope\n  1\n  Key " + (c >= 6 ? "1" : "0") +
                  " 0 0 0 0 0 0 0 0\nBehaviors 1 1\n}\n";
      }
    }
    if (parent != -2) {
      char id[16];
      // The type 4 goes in the top four bits, the bone in the next twelve and the item, here 0, in
      // the low sixteen: parent 7 gives 40070000. The item stays 0 whichever object the bone is
      // written under.
      snprintf(id, sizeof id, "%08X", (4u << 28) | (((unsigned)parent & 0xFFFu) << 16));
      text += std::string("ParentItem ") + id + "\n";
    }
    return text;
  };
  const char* header = "LWSC\n3\n\nFirstFrame 0\nLastFrame 60\nFramesPerSecond 30\n\n";
  struct Case {
    const char* what;
    std::string body;
  } cases[] = {
      {"skeleton source past the items, item without a motion, bone parents on itself and past the bones",
       "LoadObjectLayer 1 obj.lwo\nUseBonesFrom 99\n" + bone("r", "a", 0) + bone("s", "b", 7) + bone("t", "", 2, false)},
      {"a skeleton source that comes later, a parent object past the items",
       "LoadObjectLayer 1 obj.lwo\nUseBonesFrom 2\nParentItem 1000004D\nLoadObjectLayer 1 obj.lwo\n" + bone("r", "a", -2) +
           bone("s", "b", 0)},
      {"a parent bone past the parent's bones, parent chains that loop",
       "LoadObjectLayer 1 obj.lwo\n" + bone("r", "a", -2) + "LoadObjectLayer 1 obj.lwo\nParentItem 40050000\n" +
           "LoadObjectLayer 1 obj.lwo\nParentItem 10000003\nLoadObjectLayer 1 obj.lwo\nParentItem 10000002\n"},
      {"bones in a loop of parents", "LoadObjectLayer 1 obj.lwo\n" + bone("r", "a", 1) + bone("s", "b", 0)},
      {"a null item on a bone that does not exist",
       "AddNullObject holder\nParentItem 40090000\n" + bone("h", "a", -2)},
  };
  for (const Case& k : cases) {
    vmtest::WriteFile(dir / "s.lws", header + k.body);
    VorskCharacter c;
    VorskManager::LoadCharacter(&c, (dir / "s.lws").c_str(), nullptr);
    ASSERT_NE(c.meshes[0], nullptr) << k.what;
    // Comes before the link checks: in the cases whose parents loop, posing also has to come to an
    // end.
    PoseEverywhere(c);
    for (int m = 0; m < c.meshCount; ++m) {
      const VorskLib* mesh = c.meshes[m];
      for (int b = 0; b < mesh->boneCount; ++b) {
        const int p = mesh->bones[b].parent;
        EXPECT_TRUE(p == -1 || (p >= 0 && p < mesh->boneCount && p != b)) << k.what;
      }
      EXPECT_TRUE(mesh->parentTop == -1 || (mesh->parentTop >= 0 && mesh->parentTop < c.meshCount)) << k.what;
    }
  }
  // The first case's mesh: own bones, the self-parent and the far parent are roots, the
  // object without a motion poses at the origin; of weights 0.5 and -0.5 the negative one is
  // left out.
  vmtest::WriteFile(dir / "s.lws", header + cases[0].body);
  VorskCharacter c;
  VorskManager::LoadCharacter(&c, (dir / "s.lws").c_str(), nullptr);
  VorskLib* mesh = c.meshes[0];
  ASSERT_EQ(mesh->boneCount, 3);
  // Bone r names parent 0, its own index; s names 7 where the last index is 2.
  EXPECT_EQ(mesh->bones[0].parent, -1);
  EXPECT_EQ(mesh->bones[1].parent, -1);
  EXPECT_EQ(mesh->bones[2].parent, -1) << "parent 2 is the bone itself";
  mesh->set_time(0.5f, c.meshes, -1.0f, 0);
  // Keys out of order or at one time give finite channels, so finite positions.
  for (int j = 0; j < mesh->surfaces[0]->vertexCount; ++j) {
    const Vertex& v = mesh->surfaces[0]->vertices[j];
    for (int a = 0; a < 3; ++a) EXPECT_TRUE(std::isfinite(v.position[a])) << j;
    // Vertices are recognised by their rest position, which posing leaves alone, and not by index.
    // x = 1 is point 1: once -0.5 is dropped, 0.5 is normalised by itself to exactly 1.
    if (v.initialPosition[0] == 1.0f) {
      ASSERT_EQ(v.weightCount, 1) << "the negative weight is left out";
      EXPECT_EQ(v.weights[0].weight, 1.0f);
    }
    if (v.initialPosition[0] == 0.0f && v.initialPosition[1] == 0.0f && v.initialPosition[2] == 0.0f)
      EXPECT_EQ(v.weightCount, 0) << "1e-7 is no weight";
    // z = 0 selects points 0 to 2, the ones with texture coordinates; point 3 lies at z = 1.
    if (v.initialPosition[2] == 0.0f) EXPECT_EQ(v.initialTangent[0], 0.0f) << "coinciding coordinates: no tangent";
  }

  // More than 50 bones, one with more than nine children.
  std::string many = "LoadObjectLayer 1 obj.lwo\n" + bone("root", "a", -2);
  // Bones 1 to 59 all hang on bone 0, which gives 60 bones and 59 children of the root. Odd ones
  // share the map "b", even ones have none.
  for (int i = 1; i < 60; ++i) many += bone("b" + std::to_string(i), i % 2 ? "b" : "", 0);
  vmtest::WriteFile(dir / "s.lws", header + many);
  // Loading into c again releases what it held, so the pointer mesh must not be used from here on.
  VorskManager::LoadCharacter(&c, (dir / "s.lws").c_str(), nullptr);
  ASSERT_NE(c.meshes[0], nullptr);
  EXPECT_EQ(c.meshes[0]->boneCount, 60);
  EXPECT_EQ(c.meshes[0]->bones[0].children.size(), 59u);
  PoseEverywhere(c);
  // c lives until the end of the test, so it has to be released by hand while the texture manager
  // and device still stand. The loop's characters ended with their rounds.
  c.Release();
  GetTextureManager()->ReleaseAll(false);
  vmtest::StopGameWindowAndDevice();
  WorkDir = oldWorkDir;
  TexturesDir = oldTextures;
}

// The reader's mutation loop carried on through the character manager and posing.
TEST(VorskHostile, MutatedCharactersLoadAndPose) {
  vmtest::TempDir dir;
  std::string oldWorkDir = WorkDir, oldTextures = TexturesDir;
  WorkDir = dir.path();
  TexturesDir = dir.path() + "/Data/Textures/";
  g_UseShader = -1;
  ASSERT_TRUE(vmtest::StartGameWindowAndDevice(64, 64));
  std::mt19937 rng(11);
  std::vector<std::string> objects = ObjectSeeds();
  lws::Writer w;
  w.ObjectLayer("obj.lwo");
  const float nine[9] = {0, 1, 2, 0.1f, 0.2f, 0.3f, 1, 1, 1};
  lws::FullMotion motion = lws::NineChannels(nine);
  // A second key with the 2D Bezier type and, below, an oscillating end behaviour: late times are
  // folded back between the keys and then go through the curve's search for its parameter.
  motion.channels[3].keys.push_back({1.0f, 1.0f, 5, {0.3f, 0.2f, 0.1f, 0.4f, 0, 0}});
  motion.channels[3].post = 3;
  w.MotionBlock("ObjectMotion", motion);
  lws::Bone b;
  b.name = "Root";
  b.weightMap = "bone";
  b.motion = motion;
  b.hasLimits = true;
  w.AddBone(b);
  b.parentType = 4;
  w.AddBone(b);
  w.Line("AddNullObject N");
  w.ParentItem(4, 1, 0);
  w.ObjectLayer("obj.lwo");
  w.ParentItem(1, 0, 0);
  // UseBonesFrom counts items from 1 and ParentItem from 0, so this line and the one above both
  // mean the first object.
  w.UseBonesFrom(1);
  const std::string scene = w.Text();
  const int rounds = 300;
  for (int i = 0; i < rounds; ++i) {
    // Of every six rounds one leaves both files intact, one mutates the object alone, two the
    // scene alone and two both. The intact rounds make sure that loading against a source and
    // posing are reached.
    vmtest::WriteFile(dir / "obj.lwo", i % 2 ? Mutate(objects[rng() % objects.size()], rng) : objects[0]);
    vmtest::WriteFile(dir / "s.lws", i % 3 ? Mutate(scene, rng) : scene);
    VorskCharacter source, c;
    VorskManager::LoadCharacter(&source, (dir / "s.lws").c_str(), nullptr);
    // A mutated scene may fail to load, which shows as a null first mesh; the second load is tried
    // just against a source that has meshes to share.
    if (source.meshes[0]) {
      PoseEverywhere(source);
      VorskManager::LoadCharacter(&c, (dir / "s.lws").c_str(), &source);
      if (c.meshes[0]) PoseEverywhere(c);
    }
    c.Release();  // before its source
  }
  GetTextureManager()->ReleaseAll(false);
  vmtest::StopGameWindowAndDevice();
  WorkDir = oldWorkDir;
  TexturesDir = oldTextures;
}

}  // namespace
