/*
 * Writes small scene files through the LWS writer or as raw text, loads them and compares the
 * resulting LwsScene with what was written. The fixture points WorkDir at a temporary folder, so a
 * test first writes the objects it needs there, then builds the scene text, and its Load helper
 * puts that text in scene.lws and reads it. Results come back in two ways: through the scene's
 * null-ended object list and through the globals g_LwError and g_LwErrorText, so the error must be
 * looked at before the next load. The smoothing tests also measure work by the difference of a
 * running step counter around a load.
 */
#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "anim/lws.h"
#include "lwo_testkit.h"
#include "lws/lwswriter.h"
#include "script/script.h"
#include "shell/startup.h"

using namespace animtest;

namespace {

// Holds the state that outlives a single load: the work folder and the script flag are globals, so
// they are set before each test and put back after it.
class LwsTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldWorkDir = WorkDir;
    // Objects that are not beside the scene are looked for in data/objects below the work folder,
    // so it must be the temporary folder for the search test to find its files.
    WorkDir = m_Dir.path();
    g_LwError = 0;
    // With 1, camera items are left out of the object list; the camera test is the one that
    // switches this to 0.
    g_ScriptLoaded = 1;
  }
  void TearDown() override {
    WorkDir = m_OldWorkDir;
    // The camera test changes the flag in a loop, and an assertion that stops it halfway would
    // leave 0 behind.
    g_ScriptLoaded = 1;
  }
  // A small good object written at path (relative to the temporary folder).
  std::string Object(const std::string& relative, float x = 0.0f) {
    // x becomes the first coordinate of the first point, which lets a test tell which of several
    // files with one name was loaded.
    lwo2::Writer w;
    w.Layer(0, "body");
    w.Points({{x, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    w.Polygons({{0, 1, 2}});
    std::string path = m_Dir / relative;
    vmtest::WriteFile(path, w.Bytes());
    return path;
  }
  // Every call overwrites the same scene.lws, so a scene has to be complete when this returns.
  // g_LwError is not cleared here: loops that expect 0 right after a failing case rely on
  // scene.Load to reset it. share names a scene whose models may be borrowed; null means none.
  void Load(LwsScene& scene, const std::string& text, LwsScene* share = nullptr) {
    std::string path = m_Dir / "scene.lws";
    vmtest::WriteFile(path, text);
    // The prefix is glued in front of object names, so its closing slash is needed. Kept in a
    // member, the string outlives the call.
    m_Prefix = m_Dir.path() + "/anims/";
    scene.Load(path.c_str(), m_Prefix.c_str(), share);
  }
  std::string m_OldWorkDir, m_Prefix;
  vmtest::TempDir m_Dir;
};

// Builds a motion in which just one channel is written. number is the index the reader stores it
// under, 0 to 8; pre and post are the behaviors before the first and after the last key.
lws::FullMotion OneChannel(int number, std::vector<lws::Key> keys, int pre = 1, int post = 1) {
  lws::FullMotion m;
  lws::Channel c;
  c.number = number;
  c.keys = std::move(keys);
  c.pre = pre;
  c.post = post;
  m.channels.push_back(c);
  return m;
}

TEST_F(LwsTest, EveryKeyGoesIntoItsField) {
  Object("anims/body.lwo");
  lws::Writer w(false, false);
  const char* frames[] = {"FirstFrame", "LastFrame", "FrameStep", "PreviewFirstFrame", "PreviewLastFrame",
                          "PreviewFrameStep", "CurrentFrame", "FramesPerSecond"};
  // The eight keys get 10 to 17, all different, so two swapped fields cannot pass the comparison
  // below.
  for (int i = 0; i < 8; ++i) w.Key(frames[i], std::to_string(10 + i));
  // The drive and folders name nothing here: the reader has to cut them off and find body.lwo
  // under the prefix.
  w.ObjectLayer("C:\\art\\body.lwo");
  w.Pivot("PivotPosition", 1, 2, 3);
  w.Pivot("PivotRotation", 4, 5, 6);
  // The number given here is one higher than the index stored: 2 is read back as 1.
  w.UseBonesFrom(2);
  // Channel c holds c + 1, so a channel stored in the wrong place shows.
  const float nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  w.MotionBlock("ObjectMotion", lws::NineChannels(nine));
  lws::Bone root;
  root.name = "Root";
  root.restPosition[1] = 0.5f;
  root.restDirection[0] = 90;
  root.restLength = 0.25f;
  root.weightMap = "RootWeights";
  root.motion = lws::NineChannels(nine);
  root.hasLimits = true;
  root.hLimits[0] = -10;
  root.hLimits[1] = 10;
  root.pLimits[1] = 20;
  root.bLimits[0] = -30;
  w.AddBone(root);
  lws::Bone child = root;
  child.name = "Child";
  child.parentType = 4;
  child.parentBone = 0;
  w.AddBone(child);
  w.ParentItem(4, 3, 0);  // after Child's block: Child's parent
  // A new item ends the bone block, so the next ParentItem belongs to the null and no longer to
  // Child.
  w.Line("AddNullObject Hand Null");
  w.ParentItem(4, 1, 0);
  w.ObjectLayer("anims/body.lwo");
  w.ParentItem(1, 0, 5);  // an object item: its model's layer
  LwsScene scene;
  Load(scene, w.Text());
  ASSERT_EQ(g_LwError, 0) << g_LwErrorText;
  int32_t* fields[] = {&scene.firstFrame, &scene.lastFrame, &scene.frameStep, &scene.previewFirstFrame,
                       &scene.previewLastFrame, &scene.previewFrameStep, &scene.currentFrame, &scene.framesPerSecond};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(*fields[i], 10 + i) << frames[i];
  LwsObject* body = scene.objects[0];
  ASSERT_NE(body, nullptr);
  EXPECT_STREQ(body->fileName, "body.lwo");
  ASSERT_NE(body->lwo, nullptr);
  // The ParentItem lines above came after bones or after other items, so the first object's own
  // link must still be unset, which is -1.
  EXPECT_EQ(body->lwo->currentLayer->parent, -1);
  EXPECT_EQ(body->lwo->currentLayer->parentObject, -1);
  EXPECT_EQ(body->pivotPosition[2], 3.0f);
  EXPECT_EQ(body->pivotRotation[0], 4.0f);
  EXPECT_EQ(body->useBonesFrom, 1);
  ASSERT_TRUE(body->motion);
  for (int c = 0; c < 9; ++c) {
    ASSERT_EQ(body->motion->channels[c].keyCount, 1);
    EXPECT_EQ(body->motion->channels[c].keys[0].value, (float)(c + 1));
  }
  ASSERT_EQ(body->bones.size(), 2u);
  LwsBone* b0 = body->bones[0].get();
  EXPECT_STREQ(b0->name, "Root");
  EXPECT_EQ(b0->parent, -1);
  EXPECT_EQ(b0->restPosition[1], 0.5f);
  EXPECT_EQ(b0->restDirection[0], 90.0f);
  EXPECT_EQ(b0->restLength, 0.25f);
  EXPECT_STREQ(b0->weightMapName, "RootWeights");
  EXPECT_EQ(b0->hLimits[0], -10.0f);
  EXPECT_EQ(b0->hLimits[1], 10.0f);
  EXPECT_EQ(b0->pLimits[1], 20.0f);
  EXPECT_EQ(b0->bLimits[0], -30.0f);
  ASSERT_TRUE(b0->motion);
  // Child's own block said parent 0; the ParentItem line written after it replaces that with 3.
  EXPECT_EQ(body->bones[1]->parent, 3);
  LwsObject* hand = scene.objects[1];
  EXPECT_STREQ(hand->itemName, "Hand Null");
  // A null has no model, so its link is kept in the item itself, while an object item with a model
  // keeps it in the model's current layer, as checked for the third item.
  EXPECT_EQ(hand->parentType, 4);
  EXPECT_EQ(hand->parentBone, 1);
  EXPECT_EQ(hand->parentObject, 0);
  LwsObject* second = scene.objects[2];
  ASSERT_NE(second->lwo, nullptr);
  EXPECT_EQ(second->lwo->currentLayer->parentType, 1);
  EXPECT_EQ(second->lwo->currentLayer->parent, 0);
  EXPECT_EQ(second->lwo->currentLayer->parentObject, 5);
  // The list ends with a null entry, and code that walks the items stops there.
  EXPECT_EQ(scene.objects[3], nullptr);
}

TEST_F(LwsTest, MotionsReadBackKeyByKey) {
  std::vector<lws::Key> keys;
  // One key for each shape 0 to 5. Values and times are multiples of 0.25, which text and float
  // both hold exactly, so the comparisons can ask for equality.
  for (int shape = 0; shape <= 5; ++shape) {
    lws::Key k;
    k.value = 0.5f * shape;
    k.time = 0.25f * shape;
    k.shape = shape;
    // Each parameter is unique across the keys: shape 2 with i = 3 gives 2 + 0.125 * 4 = 2.5.
    for (int i = 0; i < 6; ++i) k.p[i] = shape + 0.125f * (i + 1);
    keys.push_back(k);
  }
  lws::FullMotion m = OneChannel(4, keys, 2, 3);
  lws::Channel again;  // channel 7 given twice: the later one stays
  again.number = 7;
  again.keys = {keys[0]};
  m.channels.push_back(again);
  again.keys = {keys[1], keys[2]};
  m.channels.push_back(again);
  lws::Writer w;
  w.Line("AddNullObject N");
  w.MotionBlock("ObjectMotion", m);
  LwsScene scene;
  Load(scene, w.Text());
  ASSERT_EQ(g_LwError, 0) << g_LwErrorText;
  const LwsMotion& motion = *scene.objects[0]->motion;
  const LwsEnvelope& e = motion.channels[4];
  ASSERT_EQ(e.keyCount, 6);
  EXPECT_EQ(e.preBehavior, 2);
  EXPECT_EQ(e.postBehavior, 3);
  for (int k = 0; k < 6; ++k) {
    const LwsKey& key = e.keys[k];
    EXPECT_EQ(key.value, keys[k].value);
    EXPECT_EQ(key.time, keys[k].time);
    EXPECT_EQ(key.shape, k);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(key.p[i], keys[k].p[i]);
    // The named fields must agree with the first three of the six parameters, whatever the key's
    // shape.
    EXPECT_EQ(key.tension, key.p[0]);
    EXPECT_EQ(key.continuity, key.p[1]);
    EXPECT_EQ(key.bias, key.p[2]);
    // Keys are linked in file order, with null at both ends; the links point into the envelope's
    // own key array.
    EXPECT_EQ(key.prev, k ? &e.keys[k - 1] : nullptr);
    EXPECT_EQ(key.next, k < 5 ? &e.keys[k + 1] : nullptr);
  }
  // The second block for channel 7 replaces the first one and is not added to it: 2 keys, not 3.
  EXPECT_EQ(motion.channels[7].keyCount, 2);
  EXPECT_EQ(motion.channels[7].keys[1].prev, &motion.channels[7].keys[0]);
  // A channel the file never gives stays empty with a null key pointer, so keyCount must be
  // checked before keys is used.
  EXPECT_EQ(motion.channels[0].keyCount, 0);
  EXPECT_EQ(motion.channels[0].keys, nullptr);
}

TEST_F(LwsTest, ObjectsAreLookedForInOrderAndAMissingOneIsLoggedAndSkipped) {
  // The x of each file stands for its folder: 1 for the prefix, 2 for Addons, 3 for
  // SharedAnimStuff. a.lwo exists in the first two and must give 1, b.lwo in the last two and must
  // give 2, c.lwo only in the last and gives 3.
  Object("anims/a.lwo", 1.0f);
  Object("data/objects/Addons/a.lwo", 2.0f);
  Object("data/objects/Addons/b.lwo", 2.0f);
  Object("data/objects/SharedAnimStuff/b.lwo", 3.0f);
  Object("data/objects/SharedAnimStuff/c.lwo", 3.0f);
  lws::Writer w;
  for (const char* name : {"a.lwo", "b.lwo", "c.lwo", "missing.lwo", "..", "x\\..\\..\\c.lwo"}) w.ObjectLayer(name);
  LwsScene scene;
  Load(scene, w.Text());
  const float want[] = {1.0f, 2.0f, 3.0f};
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(scene.objects[i]->lwo, nullptr) << i;
    EXPECT_EQ(scene.objects[i]->lwo->currentLayer->points[0], want[i]);
  }
  EXPECT_EQ(scene.objects[3]->lwo, nullptr);
  // The name ".." leads to no model, but the item keeps its place in the list, so the indexes of
  // later items do not shift.
  EXPECT_EQ(scene.objects[4]->lwo, nullptr);
  // A folder path is cut from the name: only the file name is looked for.
  ASSERT_NE(scene.objects[5]->lwo, nullptr);
  EXPECT_STREQ(scene.objects[5]->fileName, "c.lwo");
  EXPECT_EQ(g_LwError, 0);  // the last object was found

  // A missing last object leaves no code either: the outcome does not hang on the order.
  lws::Writer missingLast;
  missingLast.ObjectLayer("a.lwo");
  missingLast.ObjectLayer("missing.lwo");
  LwsScene scene2;
  Load(scene2, missingLast.Text());
  EXPECT_EQ(g_LwError, 0) << g_LwErrorText;
  EXPECT_NE(scene2.objects[0]->lwo, nullptr);
  EXPECT_EQ(scene2.objects[1]->lwo, nullptr);
}

TEST_F(LwsTest, SharedModelsMatchInAnyLetterCaseAndLoadNothing) {
  Object("anims/Body.lwo");
  lws::Writer w;
  w.ObjectLayer("Body.lwo");
  LwsScene first;
  Load(first, w.Text());
  ASSERT_NE(first.objects[0]->lwo, nullptr);
  lws::Writer w2;
  // Only the letter case differs from the name in the first scene. The match is made against that
  // scene's items.
  w2.ObjectLayer("BODY.LWO");
  w2.ParentItem(4, 2, 0);
  LwsScene second;
  Load(second, w2.Text(), &first);
  EXPECT_EQ(second.objects[0]->lwo, first.objects[0]->lwo);
  // The mark says the model belongs to another scene; Release has to leave such a model alone.
  EXPECT_EQ(second.objects[0]->shared, 1);
  // ParentItem writes into the shared model's layer.
  EXPECT_EQ(first.objects[0]->lwo->currentLayer->parent, 2);
  second.Release();  // frees nothing of the first scene's model
  // Had Release freed the borrowed model, this would read freed memory.
  EXPECT_EQ(first.objects[0]->lwo->currentLayer->pointCount, 3);
}

// An object whose corners are smoothed over every kind of point: a bumpy grid of quads and
// triangles, a crumpled fan of 100 triangles about one point, and a morph map that lifts every
// third point. bump changes its heights.
std::string BumpyObject(const std::string& path, float bump = 1.0f) {
  std::vector<lwo2::Vec3> pts;
  // The seed is fixed, so two calls with the same bump write the same object, and calls with
  // different bumps differ only in how far the heights are stretched.
  uint32_t seed = 7;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    // Dropping the low 8 bits leaves 24, which a float holds exactly; divided by 2^24 the result
    // lies in 0 to just under 1.
    return (float)(seed >> 8) / 16777216.0f;
  };
  const uint32_t side = 12;
  for (uint32_t r = 0; r < side; ++r)
    for (uint32_t c = 0; c < side; ++c) pts.push_back({(float)c, bump * (next() - 0.5f), (float)r});
  std::vector<std::vector<uint32_t>> polygons;
  for (uint32_t r = 0; r + 1 < side; ++r)
    for (uint32_t c = 0; c + 1 < side; ++c) {
      // Corners of one grid cell, with e diagonal to a: row 1, column 2 gives a = 14, b = 15, d =
      // 26, e = 27.
      const uint32_t a = r * side + c, b = a + 1, d = a + side, e = d + 1;
      // Of the 121 cells 81 stay quads and 40 are split in two, so corners of both kinds meet in
      // one point.
      if ((r + c) % 3)
        polygons.push_back({a, b, e, d});
      else
        polygons.push_back({a, b, e}), polygons.push_back({a, e, d});
    }
  // Taken before the push, so it is the index the hub is about to get: 144, after the 12 * 12 grid
  // points.
  const uint32_t hub = (uint32_t)pts.size();
  pts.push_back({20, 0, 0});
  for (uint32_t k = 0; k < 100; ++k) {
    const float a = 6.2831853f * (float)k / 100.0f;
    pts.push_back({20 + std::cos(a), bump * (next() - 0.5f), std::sin(a)});
  }
  // The remainder closes the ring: for k = 99 the next rim point is hub + 1 again, not one past
  // the last point.
  for (uint32_t k = 0; k < 100; ++k) polygons.push_back({hub, hub + 1 + (k + 1) % 100, hub + 1 + k});
  std::vector<lwo2::VMapEntry> lift;
  // 245 points give 82 entries, 0 to 243. The hub, 144, is one of them, so the morph touches all
  // 100 triangles of the fan.
  for (uint32_t p = 0; p < pts.size(); p += 3) lift.push_back({p, {0.0f, 0.5f * next(), 0.0f}});
  lwo2::Writer w = OneLayer(pts, polygons, [&](lwo2::Writer& maps) { maps.VertexMap("MORF", 3, "lift", lift); });
  lwo2::Surface s;
  // Must be the tag OneLayer puts on the polygons, or they would not use this surface and its
  // smoothing.
  s.name = "S";
  s.hasSmoothing = true;
  s.smoothAngle = 1.2f;
  w.AddSurface(s);
  vmtest::WriteFile(path, w.Bytes());
  return path;
}

// Whether two models have the same normals bit for bit: corners, faces and triangles, in
// every morph map.
bool SameNormals(const Lwo* a, const Lwo* b) {
  // A missing model or layer counts as different, so a failed load cannot pass as a match.
  if (!a || !b || !a->currentLayer || !b->currentLayer) return false;
  const LwoLayer &x = *a->currentLayer, &y = *b->currentLayer;
  // Lengths are compared first, and memcmp is skipped for empty spans, whose data pointer may be
  // null.
  auto same = [](std::span<const float> u, std::span<const float> v) {
    return u.size() == v.size() && (u.empty() || memcmp(u.data(), v.data(), u.size_bytes()) == 0);
  };
  // The loops below index b by a's counts, so the counts have to agree before anything else is
  // read.
  if (x.polygons.size() != y.polygons.size() || x.surfaces.size() != y.surfaces.size()) return false;
  for (size_t i = 0; i < x.polygons.size(); ++i) {
    const LwoPolygon &p = x.polygons[i], &q = y.polygons[i];
    if (memcmp(p.cornerNormals, q.cornerNormals, sizeof p.cornerNormals) || memcmp(p.normal, q.normal, sizeof p.normal) ||
        !same(p.morphCornerNormals, q.morphCornerNormals) || !same(p.morphNormals, q.morphNormals))
      return false;
  }
  for (size_t k = 0; k < x.surfaces.size(); ++k) {
    const auto &s = x.surfaces[k]->triangles, &t = y.surfaces[k]->triangles;
    if (s.size() != t.size()) return false;
    for (size_t i = 0; i < s.size(); ++i)
      if (memcmp(s[i].normals, t[i].normals, sizeof s[i].normals) || !same(s[i].morphNormals, t[i].morphNormals))
        return false;
  }
  // Two models without polygons have nothing to compare and give false, so a positive result means
  // that normals were really looked at.
  return !x.polygons.empty();
}

// A scene of items of the given object files, each hung on a bone of its own number.
std::string ItemsOf(const std::vector<std::string>& files) {
  lws::Writer w;
  for (size_t i = 0; i < files.size(); ++i) {
    w.ObjectLayer(files[i]);
    // Bones count from 1 here, so item 0 is told apart from a link to bone 0, and each copy's link
    // is different.
    w.ParentItem(4, (int)i + 1, 0);
  }
  return w.Text();
}

// Items that name one object file smooth it once, whatever their number: each item owns a
// model of its own (the parent link of one is not another's) with the normals of the scene of
// one item, bit for bit. Between items of other files too.
TEST_F(LwsTest, ItemsOfOneObjectFileSmoothItOnceAndAllTakeTheNormalsOfOneItem) {
  BumpyObject(m_Dir / "anims/thing.lwo");
  BumpyObject(m_Dir / "anims/other.lwo", 2.0f);
  // The counter only runs on, so a load's cost is the difference around it. The scene stays loaded
  // for the caller to inspect.
  auto stepsOf = [&](LwsScene& scene, const std::vector<std::string>& files) {
    const size_t before = LwoSmoothingSteps();
    Load(scene, ItemsOf(files));
    EXPECT_EQ(g_LwError, 0) << g_LwErrorText;
    return LwoSmoothingSteps() - before;
  };
  LwsScene one, other;
  // The two initializers run in order, one after the other, which matters because both use the
  // same counter and the same scene file.
  const size_t thingSteps = stepsOf(one, {"thing.lwo"}), otherSteps = stepsOf(other, {"other.lwo"});
  // Without these two checks the test could pass for nothing: zero steps would equal zero steps,
  // and equal normals could not show a model taken from the wrong file.
  ASSERT_GT(thingSteps, 0u);
  ASSERT_FALSE(SameNormals(one.objects[0]->lwo, other.objects[0]->lwo));
  struct Case {
    const char* what;
    std::vector<std::string> files;
    size_t steps;
  } cases[] = {
      {"20 items of one file", std::vector<std::string>(20, "thing.lwo"), thingSteps},
      {"items of two files in turn", {"thing.lwo", "other.lwo", "thing.lwo", "other.lwo", "thing.lwo"},
       thingSteps + otherSteps},
  };
  for (const Case& c : cases) {
    LwsScene scene;
    // The 20 items cost as much as one. The count is not zero either, though the file was loaded
    // before: outside a copy scope nothing is carried from one scene load to the next.
    EXPECT_EQ(stepsOf(scene, c.files), c.steps) << c.what;
    for (size_t i = 0; i < c.files.size(); ++i) {
      const LwsObject* item = scene.objects[i];
      ASSERT_NE(item->lwo, nullptr) << c.what << " " << i;
      // These are copies the item owns, unlike a model borrowed from another scene, which is
      // marked 1.
      EXPECT_EQ(item->shared, 0) << c.what << " " << i;
      for (size_t j = 0; j < i; ++j) EXPECT_NE(item->lwo, scene.objects[j]->lwo) << c.what << " " << i;
      EXPECT_EQ(item->lwo->currentLayer->parent, (int)i + 1) << c.what << " " << i;
      EXPECT_EQ(item->lwo->currentLayer->parentType, 4) << c.what << " " << i;
      const LwsScene& alone = c.files[i] == "thing.lwo" ? one : other;
      EXPECT_TRUE(SameNormals(item->lwo, alone.objects[0]->lwo)) << c.what << " " << i;
    }
  }
}

// Under one copy scope (a level load's), scenes that name one object file smooth it once, and
// their models outlive the scope; a file changed between two scenes is read again.
TEST_F(LwsTest, ScenesUnderOneCopyScopeSmoothEachObjectFileOnce) {
  BumpyObject(m_Dir / "anims/thing.lwo");
  LwsScene alone;
  const size_t before = LwoSmoothingSteps();
  Load(alone, ItemsOf({"thing.lwo"}));
  const size_t once = LwoSmoothingSteps() - before;
  // Declared before the block so that the models are still in use once the scope has ended.
  LwsScene first, second, changed, changedAlone;
  {
    const LwoCopyScope level;
    const size_t start = LwoSmoothingSteps();
    Load(first, ItemsOf({"thing.lwo", "thing.lwo"}));
    Load(second, ItemsOf({"thing.lwo"}));
    // Three items in two scenes cost one smoothing, since the second scene takes the result kept
    // by the scope.
    EXPECT_EQ(LwoSmoothingSteps() - start, once);
    // Same path and, as only float values change, same length: neither is enough to notice that
    // the kept copy is out of date.
    BumpyObject(m_Dir / "anims/thing.lwo", 3.0f);
    Load(changed, ItemsOf({"thing.lwo"}));
  }
  // Loaded after the scope has ended, so it gives the changed file's normals without help from any
  // kept copy.
  Load(changedAlone, ItemsOf({"thing.lwo"}));
  for (const LwsScene* scene : {&first, &second}) EXPECT_TRUE(SameNormals(scene->objects[0]->lwo, alone.objects[0]->lwo));
  EXPECT_TRUE(SameNormals(first.objects[1]->lwo, alone.objects[0]->lwo));
  EXPECT_FALSE(SameNormals(changed.objects[0]->lwo, alone.objects[0]->lwo));
  EXPECT_TRUE(SameNormals(changed.objects[0]->lwo, changedAlone.objects[0]->lwo));
}

TEST_F(LwsTest, EdgeCasesOfThePart) {
  struct Case {
    const char* name;
    std::string text;
    int code;
    std::string errorText;
  };
  auto header = std::string("LWSC\n3\n");
  // An empty errorText skips the text check. A key count of 0 does not end the envelope early: the
  // reader still asks for a Key and reports Behaviors as the wrong token. Nine channels are the
  // limit, so 10 fails.
  Case cases[] = {
      {"fractional fps", header + "FramesPerSecond 29.97\n", 0, ""},
      {"no first frame", header + "LastFrame 5\n", 0, ""},
      {"crlf empty bone name", "LWSC\r\n3\r\nAddNullObject N\r\nAddBone\r\nBoneName\r\nBoneRestLength 2\r\n", 0, ""},
      {"lf bone name takes the next line", header + "AddNullObject N\nAddBone\nBoneName\nBoneRestLength 2\n", 0, ""},
      {"zero keys then behaviors",
       header + "AddNullObject N\nObjectMotion\nNumChannels 1\nChannel 0\n{ Envelope\n 0\n Behaviors 1 1\n}\n", 4,
       "bad token \"Behaviors\" must be \"Key\"\n"},
      {"ten channels", header + "AddNullObject N\nObjectMotion\nNumChannels 10\n", 5, "many channels in motion 10\n"},
      {"limits after another add",
       header + "AddNullObject N\nAddBone\nBoneName B\nAddLight\nHLimits 5 6\n", 0, ""},
  };
  for (const Case& k : cases) {
    LwsScene scene;
    Load(scene, k.text);
    EXPECT_EQ(g_LwError, k.code) << k.name;
    if (!k.errorText.empty()) {
      EXPECT_STREQ(g_LwErrorText, k.errorText.c_str()) << k.name;
    }
    if (!strcmp(k.name, "fractional fps")) {
      // The fraction is cut off, not rounded: 29.97 gives 29.
      EXPECT_EQ(scene.framesPerSecond, 29);
    }
    if (!strcmp(k.name, "no first frame")) {
      EXPECT_EQ(scene.firstFrame, 0);
      EXPECT_EQ(scene.lastFrame, 5);
    }
    if (!strcmp(k.name, "crlf empty bone name")) {
      // With CRLF an empty name stays empty and the next line is still read as a key; with LF
      // alone, the case below, that line is swallowed as the name and its rest length is lost.
      EXPECT_STREQ(scene.objects[0]->bones[0]->name, "");
      EXPECT_EQ(scene.objects[0]->bones[0]->restLength, 2.0f);
    }
    if (!strcmp(k.name, "lf bone name takes the next line")) {
      EXPECT_STREQ(scene.objects[0]->bones[0]->name, "BoneRestLength 2");
    }
    if (!strcmp(k.name, "limits after another add")) {
      // AddLight closes the bone, so limits that follow it must not reach the bone before.
      EXPECT_EQ(scene.objects[0]->bones[0]->hLimits[0], 0.0f);
    }
  }
  // A bone's ParentItem of type 1 changes nothing; type 4 with bone 2 sets 2.
  for (int type : {1, 4}) {
    lws::Writer w;
    w.Line("AddNullObject N");
    lws::Bone b;
    b.name = "B";
    b.parentType = type;
    b.parentBone = 2;
    w.AddBone(b);
    LwsScene scene;
    Load(scene, w.Text());
    EXPECT_EQ(scene.objects[0]->bones[0]->parent, type == 4 ? 2 : -1);
  }
}

TEST_F(LwsTest, CameraKeysOnlyWhileALevelScriptLoads) {
  lws::Writer w;
  const float nine[9] = {1, 2, 3, 4, 5, 6, 1, 1, 1};
  w.Camera("Cam", lws::NineChannels(nine));
  for (int scriptLoaded : {0, 1}) {
    // With 0 the camera becomes an ordinary item with name and motion; with 1 the list stays
    // empty. Neither is an error.
    g_ScriptLoaded = scriptLoaded;
    LwsScene scene;
    Load(scene, w.Text());
    EXPECT_EQ(g_LwError, 0);
    if (scriptLoaded == 0) {
      ASSERT_NE(scene.objects[0], nullptr);
      EXPECT_STREQ(scene.objects[0]->itemName, "Cam");
      EXPECT_TRUE(scene.objects[0]->motion);
    } else {
      EXPECT_EQ(scene.objects[0], nullptr);
    }
  }
}

TEST_F(LwsTest, ErrorCodesFromTheirSmallestScenes) {
  std::string path = m_Dir / "objs";
  // Objects for codes 6 (broken), 7, 8, 10.
  lwo2::Writer broken;
  broken.Layer(0, "x");
  broken.Points({{0, 0, 0}, {1, 0, 0}});
  // A polygon of two points is what makes this object fail, with code 6.
  broken.Polygons({{0, 1}}, "BONE");
  vmtest::WriteFile(m_Dir / "anims/broken.lwo", broken.Bytes());
  vmtest::WriteFile(m_Dir / "anims/junk.lwo", "JUNKJUNKJUNK");
  std::string ilbm = lwo2::Writer().Bytes();
  // In an IFF file the form type follows the 4 bytes of "FORM" and the 4 of the length, so this
  // leaves a sound container of the wrong type.
  memcpy(&ilbm[8], "ILBM", 4);
  vmtest::WriteFile(m_Dir / "anims/ilbm.lwo", ilbm);
  lwo2::Writer two;
  two.Layer(0, "a");
  two.Layer(1, "b");
  vmtest::WriteFile(m_Dir / "anims/two.lwo", two.Bytes());
  Object("anims/good.lwo");
  std::string h = "LWSC\n3\n";
  struct Case {
    const char* name;
    std::string text;
    int code;
    const char* textHas;
    int items;
  } cases[] = {
      {"no lwsc", "LWSD\n3\n", 2, nullptr, 0},
      {"version 2", "LWSC\n2\n", 3, nullptr, 0},
      {"missing brace", h + "AddNullObject N\nObjectMotion\nNumChannels 1\nChannel 0\nEnvelope\n", 4,
       "bad token \"Envelope\" must be \"{\"", 1},
      {"many channels", h + "AddNullObject N\nObjectMotion\nNumChannels 10\n", 5, "10", 1},
      {"broken object", h + "LoadObjectLayer 1 broken.lwo\nLoadObjectLayer 1 good.lwo\n", 6,
       "polygon consists of 2 vertex", 1},
      {"junk object", h + "LoadObjectLayer 1 junk.lwo\nLoadObjectLayer 1 good.lwo\n", 7, "bad main chunk", 1},
      {"ilbm object", h + "LoadObjectLayer 1 ilbm.lwo\nLoadObjectLayer 1 good.lwo\n", 8, "not lwo2", 1},
      {"two layers", h + "LoadObjectLayer 1 two.lwo\nAddNullObject N\n", 10, "more than one layer", 2},
      // An object of two layers fails the scene wherever it stands among the objects.
      {"two layers first", h + "LoadObjectLayer 1 two.lwo\nLoadObjectLayer 1 good.lwo\n", 10, "two.lwo", 2},
      {"two layers between", h + "LoadObjectLayer 1 good.lwo\nLoadObjectLayer 1 two.lwo\nLoadObjectLayer 1 good.lwo\n", 10,
       "more than one layer", 3},
      {"channel 9", h + "AddNullObject N\nObjectMotion\nNumChannels 1\nChannel 9\n", 11, "channel 9", 1},
      {"channel -1", h + "AddNullObject N\nObjectMotion\nNumChannels 1\nChannel -1\n", 11, "channel -1", 1},
      {"keys -5", h + "AddNullObject N\nObjectMotion\nNumChannels 1\nChannel 0\n{ Envelope\n -5\n", 11, "key count -5", 1},
      {"keys 2^31-1", h + "AddNullObject N\nObjectMotion\nNumChannels 1\nChannel 0\n{ Envelope\n 2147483647\n", 11,
       "key count 2147483647", 1},
      {"good after missing", h + "LoadObjectLayer 1 missing.lwo\nLoadObjectLayer 1 good.lwo\n", 0, nullptr, 2},
  };
  for (const Case& k : cases) {
    LwsScene scene;
    Load(scene, k.text);
    EXPECT_EQ(g_LwError, k.code) << k.name;
    if (k.textHas) {
      EXPECT_NE(std::string(g_LwErrorText).find(k.textHas), std::string::npos) << k.name << ": " << g_LwErrorText;
    }
    int items = 0;
    while (scene.objects[items]) ++items;
    // The count shows where reading stopped. Codes 6 to 8 end the load at the bad object, so the
    // good one after it is never added: 1 item. Two layers give code 10, but the remaining items
    // are still read: 2 or 3.
    EXPECT_EQ(items, k.items) << k.name;
    if (k.code >= 6 && k.code <= 8) {
      EXPECT_EQ(scene.objects[0]->lwo, nullptr) << k.name;
    }
  }
  LwsScene none;
  // A scene file that does not exist gives code 1.
  none.Load((m_Dir / "nothing.lws").c_str(), "");
  EXPECT_EQ(g_LwError, 1);
  // 299 items fit; the 300th stops the load with code 11.
  for (int count : {299, 300}) {
    std::string text = h;
    for (int i = 0; i < count; ++i) text += "AddNullObject N" + std::to_string(i) + "\n";
    LwsScene many;
    Load(many, text);
    EXPECT_EQ(g_LwError, count == 299 ? 0 : 11);
    EXPECT_NE(many.objects[298], nullptr);
    // Slot 299 stays null even when 300 items are asked for, which keeps the end mark of the list
    // in place.
    EXPECT_EQ(many.objects[299], nullptr);
  }
}

// Every float of a scene is held to +-1000 (a level lies within +-500 scene units; angles,
// scales, bone values and key times are far smaller): a key of 1e37 became infinite at the
// world scale and took a cut-scene player or an animated body with it.
TEST_F(LwsTest, FloatsBeyondAThousandAreHeld) {
  LwsScene scene;
  Load(scene,
       "LWSC\n3\nAddNullObject N\nPivotPosition 1000 -1000.5 2e30\nObjectMotion\nNumChannels 1\nChannel 0\n"
       "{ Envelope\n 2\n Key 1e37 0 0 0 0 0 0 0 0\n Key -999.5 1e6 0 5000 0 0 0 0 -1e10\n Behaviors 1 1\n}\n"
       "AddBone\nBoneName B\nBoneRestPosition 1001 0 -3e38\nBoneRestDirection 0 7000 0\nBoneRestLength 1e20\n"
       "BoneMotion\nNumChannels 0\n");
  ASSERT_EQ(g_LwError, 0);
  const LwsObject* item = scene.objects[0];
  ASSERT_NE(item, nullptr);
  ASSERT_NE(item->motion, nullptr);
  ASSERT_EQ(item->bones.size(), 1u);
  const LwsEnvelope& channel = item->motion->channels[0];
  // A Key line holds value, time, shape and then six parameters: in the second one 1e6 is the
  // time, 5000 is p[0] and -1e10 is p[5].
  ASSERT_EQ(channel.keyCount, 2);
  const LwsBone& bone = *item->bones[0];
  struct Case {
    const char* what;
    float read, expected;
  } cases[] = {
      {"pivot at the end", item->pivotPosition[0], 1000.0f},
      {"pivot past the end", item->pivotPosition[1], -1000.0f},
      {"pivot 2e30", item->pivotPosition[2], 1000.0f},
      {"key value 1e37", channel.keys[0].value, 1000.0f},
      {"key value inside", channel.keys[1].value, -999.5f},
      {"key time 1e6", channel.keys[1].time, 1000.0f},
      {"key parameter 5000", channel.keys[1].p[0], 1000.0f},
      {"key parameter -1e10", channel.keys[1].p[5], -1000.0f},
      {"bone rest position 1001", bone.restPosition[0], 1000.0f},
      {"bone rest position -3e38", bone.restPosition[2], -1000.0f},
      {"bone rest direction 7000", bone.restDirection[1], 1000.0f},
      {"bone rest length 1e20", bone.restLength, 1000.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read, c.expected) << c.what;
  // Time 0 is the first key's own time, so the result is its value after holding, 1000 and not
  // 1e37.
  EXPECT_EQ(EvalEnvelope(0.0f, &channel), 1000.0f);
  // Halfway between the keys at 0 and 1000, where the held parameters take part in the curve; only
  // finiteness is asked for.
  EXPECT_TRUE(std::isfinite(EvalEnvelope(500.0f, &channel)));
}

TEST_F(LwsTest, HostileTextIsBounded) {
  std::string h = "LWSC\n3\n";
  std::string longToken(5000, 'A');
  // The end of the file inside a motion is code 4, because the block's remaining tokens are
  // required, while a bone cut short is accepted. A channel count of -1 is no error, unlike a
  // negative key count, which gives code 11.
  struct Case {
    const char* name;
    std::string text;
    int code;
  } cases[] = {
      {"long token", h + "AddNullObject N\n" + longToken + " FirstFrame 7\nLastFrame 9\n", 0},
      {"long line", h + "AddNullObject " + std::string(3000, 'n') + " FirstFrame 7\nLastFrame 9\n", 0},
      {"cr alone", "LWSC\r3\rLastFrame 9\rAddNullObject N\rAddBone\rBoneName B\r", 0},
      {"junk hex", h + "AddNullObject N\nParentItem zz12\nLastFrame 9\n", 0},
      {"eof in motion", h + "AddNullObject N\nObjectMotion\nNumChannels 2\nChannel 0\n{ Envelope\n 1\n Key 1 0 0 0 0 0 0 0 0", 4},
      {"eof in bone", h + "AddNullObject N\nAddBone\nBoneName B\nBoneRestLength", 0},
      {"no behaviors", h + "AddNullObject N\nObjectMotion\nNumChannels 1\nChannel 0\n{ Envelope\n 1\n Key 1 0 0 0 0 0 0 0 0\n}\n", 4},
      {"no closing brace", h + "AddNullObject N\nObjectMotion\nNumChannels 1\nChannel 0\n{ Envelope\n 1\n Key 1 0 0 0 0 0 0 0 0\n Behaviors 1 1\n", 4},
      {"channels -1", h + "AddNullObject N\nObjectMotion\nNumChannels -1\nLastFrame 9\n", 0},
      {"huge numbers", h + "LastFrame 99999999999999\nAddNullObject N\nPivotPosition 1e99 nan inf\n", 0},
      {"empty", "", 2},
  };
  for (const Case& k : cases) {
    LwsScene scene;
    Load(scene, k.text);
    EXPECT_EQ(g_LwError, k.code) << k.name;
    if (!strcmp(k.name, "long token") || !strcmp(k.name, "long line")) {
      EXPECT_EQ(scene.firstFrame, 0) << k.name;  // the cut rest never poses as a key
      EXPECT_EQ(scene.lastFrame, 9) << k.name;
    }
    if (!strcmp(k.name, "long line")) {
      // Text is cut to 1023 characters, leaving room for the closing zero in 1024 bytes.
      EXPECT_EQ(strlen(scene.objects[0]->itemName), 1023u);
    }
    if (!strcmp(k.name, "cr alone")) {
      // A lone carriage return ends a line as well.
      EXPECT_EQ(scene.lastFrame, 9);
      ASSERT_NE(scene.objects[0], nullptr);
      EXPECT_STREQ(scene.objects[0]->bones[0]->name, "B");
    }
    if (!strcmp(k.name, "junk hex")) {
      EXPECT_EQ(scene.lastFrame, 9);
    }
    if (!strcmp(k.name, "huge numbers")) {
      // Integers too large for 32 bits stop at the largest value and do not wrap round.
      EXPECT_EQ(scene.lastFrame, INT32_MAX);
      // 1e99 is beyond a float's range, so like nan and inf it becomes 0; a large number a float
      // can hold, such as 2e30, becomes 1000.
      for (float f : scene.objects[0]->pivotPosition) EXPECT_EQ(f, 0.0f);
    }
  }
  // A token of 1023 characters in the error text is cut to its 1024 bytes.
  LwsScene scene;
  // The token itself just fits, but the words the message adds around it do not, so the cut falls
  // inside the message.
  Load(scene, h + "AddNullObject N\nObjectMotion\n" + std::string(1023, 'T') + "\n");
  EXPECT_EQ(g_LwError, 4);
  EXPECT_EQ(strlen(g_LwErrorText), 1023u);
}

}  // namespace
