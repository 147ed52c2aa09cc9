// Shots against placed objects and the player: the generated collision models of characters
// and the demo props' meshes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "anim/anim.h"
#include "anim/lws.h"
#include "anim/propmodels.h"
#include "anim/vorsk.h"
#include "physics/physics.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "shell/log.h"
#include "shell/startup.h"
#include "support/testsupport.h"
#include "world/world.h"

namespace {

// Arguments that CheckHitObjects receives by address, preset so that an untouched field can be
// told from a written one.
struct Shot {
  float point[3] = {-9, -9, -9}, a[3] = {-9, -9, -9}, b[3] = {-9, -9, -9}, c[3] = {-9, -9, -9};
  int material = -1;
  // nearest is a fraction of the 300-unit shot, so a hit 18.5 units away gives about 0.0617. The
  // preset 1000 lies far above that, and a test that still finds 1000 has seen a miss.
  float distance = -1, nearest = 1000;
  ActorRecord* actor = nullptr;
  // index starts at -2 because -1 is the answer for a hit on the player.
  int part = 0, index = -2;
};

// The tests work on the global viewer, object manager and model table. SetUp copies the viewer,
// its record and WorkDir by value, and TearDown writes them back whole, so a test may change
// viewer fields without undoing each one.
class ShotTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_SavedViewer = g_Viewer;
    m_SavedRecord = g_ViewerObjectRecord;
    m_SavedWorkDir = WorkDir;
    // Has to come before LoadCharacterCollisionModels and, in the derived fixture, LoadProp, which
    // read their models from the source tree.
    WorkDir = vmtest::SourceDir();
    g_ObjManager.RemoveObject(-1, 0);
    // The shooter stands at the origin looking along -z, the eye on its position.
    g_Viewer.m_Position[0] = g_Viewer.m_Position[1] = g_Viewer.m_Position[2] = 0.0f;
    for (int i = 0; i < 3; ++i) g_Viewer.m_ViewAngles[i] = g_Viewer.m_BodyAngles[i] = 0.0f;
    // Cut-scene mode puts the shooter's eye on its position. It also keeps the player from being
    // hit, so ThePlayerAsTarget switches it off.
    g_Viewer.m_CutsceneMode = 1;
    g_Viewer.m_ScriptControl = 0;
    g_Viewer.m_ShakeIntensity = 0.0f, g_Viewer.m_BreathOffset = 0.0f;
    g_Viewer.m_Dead = 0;
    // An object whose uniqueId equals this id is passed over as the shooter itself.
    g_Viewer.m_NetId = 1;
    LoadCharacterCollisionModels();
    // A fatal failure in SetUp makes gtest skip the test body, while TearDown still runs.
    ASSERT_TRUE(g_PropModels[kMaleCollisionModel].meshes[0]) << "genprops writes data/Objects/Characters";
    ASSERT_TRUE(g_PropModels[kFemaleCollisionModel].meshes[0]);
  }
  void TearDown() override {
    g_ObjManager.RemoveObject(-1, 0);
    g_PropModels[kMaleCollisionModel].Release();
    g_PropModels[kFemaleCollisionModel].Release();
    g_Viewer = m_SavedViewer;
    g_ViewerObjectRecord = m_SavedRecord;
    WorkDir = m_SavedWorkDir;
  }
  // Adds an object and brings its actor to the same place, unturned and without shake or breath,
  // so hit points follow from x, y and z alone. Tests read the slot from GetCurrentIndex right
  // afterwards, before adding anything else.
  static ObjectRecord* Place(int type, float x, float y, float z) {
    const int slot = g_ObjManager.AddObject(0, type, x, y, z, -1, 0);
    EXPECT_GE(slot, 0);
    ObjectRecord* o = g_ObjManager.Record(slot);
    ActorRecord* a = o->view;
    a->m_Position[0] = x, a->m_Position[1] = y, a->m_Position[2] = z;
    for (int i = 0; i < 3; ++i) a->m_BodyAngles[i] = 0.0f;
    a->m_ShakeIntensity = 0.0f, a->m_BreathOffset = 0.0f;
    return o;
  }
  // The player's shot (eye at (x, y, 0) looking along -z) against the object in slot.
  static Shot ShootAt(int slot, float x, float y, Shot shot = {}) {
    g_Viewer.m_Position[0] = x, g_Viewer.m_Position[1] = y;
    // CheckHitObjects takes no slot argument, so the target must be made current first.
    g_ObjManager.SetCurrent(0, slot);
    g_ObjManager.CheckHitObjects(shot.point, shot.a, shot.b, shot.c, &shot.material, &shot.distance, &shot.nearest,
                                 &g_Viewer, 0, 0, &shot.actor, &shot.part, &shot.index);
    // The parameter is a copy: a preset passed in by the caller stays as it was, and the result
    // comes back by value.
    return shot;
  }
  ActorRecord m_SavedViewer;
  ObjectRecord m_SavedRecord;
  std::string m_SavedWorkDir;
};

TEST_F(ShotTest, ZonesFromTheCollisionModelsSurfaces) {
  ObjectRecord* man = Place(5, 0, 0, -20);
  // These two flags select the male collision model; clearing Male further down switches the same
  // object to the female one.
  man->IsCharacter = 1, man->Male = 1;
  const int slot = g_ObjManager.GetCurrentIndex();
  struct Case {
    const char* what;
    float x, y;
    int part;
  } cases[] = {{"head", 0, 5.9f, 4}, {"top of the head", 0, 6.6f, 4}, {"body", 0, 4.4f, 3}, {"arm", 1.2f, 4.4f, 1}, {"leg", -0.45f, 1.6f, 2},
               {"between the legs", 0, 1.6f, 0}, {"beside the arm", 1.6f, 4.4f, 0}};
  for (const Case& c : cases) {
    const Shot s = ShootAt(slot, c.x, c.y);
    EXPECT_EQ(s.part, c.part) << c.what;
    // A miss leaves nearest at its preset, and the remaining fields have nothing to compare.
    if (!c.part) {
      EXPECT_EQ(s.nearest, 1000) << c.what;
      continue;
    }
    EXPECT_EQ(s.material, 9) << c.what;
    EXPECT_EQ(s.actor, man->view) << c.what;
    EXPECT_EQ(s.index, slot) << c.what;
    // The front of the figure faces the shooter: level point = the negated world point.
    EXPECT_NEAR(s.point[0], -c.x, 1e-4f) << c.what;
    EXPECT_NEAR(s.point[1], -c.y, 1e-4f) << c.what;
    // The figure's centre is at world z -20 and its front is nearer the eye. With the sign turned,
    // a front at -19.5 reads 19.5.
    EXPECT_GT(s.point[2], 18.5f) << c.what;
    EXPECT_LT(s.point[2], 20.0f) << c.what;
    // The eye is at z 0, so the point's z is also the distance travelled: 19.5 / 300 = 0.065.
    EXPECT_NEAR(s.nearest * 300.0f, s.point[2], 1e-3f) << c.what << ": the fraction of the 300-unit shot";
    EXPECT_NEAR(std::fabs(s.a[2]), 1.0f, 1e-5f) << c.what;
    EXPECT_EQ(s.a[2], s.c[2]) << c.what;
  }
  // The narrower female model: the male's arm position misses her arm.
  man->Male = 0;
  EXPECT_EQ(ShootAt(slot, 1.2f, 4.4f).part, 0);
  EXPECT_EQ(ShootAt(slot, 0.96f, 4.4f).part, 1);
}

TEST_F(ShotTest, BesideTheCharacterBoxNoTriangleIsTested) {
  ObjectRecord* man = Place(5, 0, 0, -20);
  man->IsCharacter = 1, man->Male = 1;
  const int slot = g_ObjManager.GetCurrentIndex();
  g_VorskHitIndex = 77;  // the triangle test resets it
  // At x 3.0 the shot passes outside the box, and the surviving 77 shows that the triangle test
  // did not run.
  EXPECT_EQ(ShootAt(slot, 3.0f, 4.4f).part, 0);
  EXPECT_EQ(g_VorskHitIndex, 77);
  // x 2.4 is inside the box though already clear of the arm. Only the overwritten index matters
  // here, so the result is dropped.
  ShootAt(slot, 2.4f, 4.4f);
  EXPECT_NE(g_VorskHitIndex, 77);
}

TEST_F(ShotTest, HelmetInFrontOfTheBodyWinsWithItsPointAndNormals) {
  ObjectRecord* man = Place(5, 0, 0, -20);
  man->IsCharacter = 1, man->Male = 1;
  man->view->m_HelmetValue = 100;
  const int slot = g_ObjManager.GetCurrentIndex();
  // The helmet model: the male collision model, posed 1.2 units nearer the shooter.
  VorskCharacter& helmet = g_PropModels[kMaleCollisionModel];
  // moved owns the shifted vertices and perSurface points into them. The object keeps a bare
  // pointer to perSurface's array, so both must outlive the shots.
  std::vector<std::vector<Vertex>> moved;
  std::vector<const Vertex*> perSurface;
  const VorskLib* mesh = helmet.meshes[0];
  for (int s = 0; mesh->surfaces[s]; ++s) {
    // The vertices are copied because the body is tested with the same model; shifting them in
    // place would move the body too.
    moved.emplace_back(mesh->surfaces[s]->vertices, mesh->surfaces[s]->vertices + mesh->surfaces[s]->vertexCount);
    // 0.2 in mesh units comes out as 1.2 world units, a factor of 6.
    for (Vertex& v : moved.back()) v.position[2] -= 0.2f;
  }
  for (auto& m : moved) perSurface.push_back(m.data());
  man->helmetModel = &helmet;
  man->modelBlocks[2][0] = perSurface.data();

  Shot s = ShootAt(slot, 0, 4.4f);
  EXPECT_EQ(s.part, 5);
  EXPECT_EQ(s.material, 11);
  // The helmet's front is at 18.3 and the body's at 19.5, so the nearer helmet wins.
  EXPECT_NEAR(s.point[2], 20.0f - 0.5f - 1.2f, 1e-3f) << "the helmet's own point";
  EXPECT_NEAR(std::fabs(s.a[2]), 1.0f, 1e-5f);
  EXPECT_EQ(s.b[2], s.a[2]);
  // Without the helmet value the body answers.
  man->view->m_HelmetValue = 0;
  s = ShootAt(slot, 0, 4.4f);
  EXPECT_EQ(s.part, 3);
  EXPECT_NEAR(s.point[2], 20.0f - 0.5f, 1e-3f);
  // The object stays in the manager until TearDown, so its pointers to the local vectors are
  // cleared before those go out of scope.
  man->helmetModel = nullptr;
  man->modelBlocks[2][0] = nullptr;
}

// The roles are swapped: a placed object's actor shoots and g_Viewer is the target.
TEST_F(ShotTest, ThePlayerAsTarget) {
  ObjectRecord* bot = Place(5, 0, 4.4f, -20);
  ActorRecord* shooter = bot->view;
  shooter->m_CutsceneMode = 1;  // its eye on its position
  // Must differ from the viewer's id 1, or the player would be taken for the shooter. The last
  // case below sets up exactly that match.
  shooter->m_NetId = 7;
  // The player's figure stands on its feet, kViewerFeetDepth below its position: here on y 0,
  // so the shot at 4.4 meets the body.
  g_Viewer.m_Position[0] = g_Viewer.m_Position[2] = 0.0f;
  g_Viewer.m_Position[1] = kViewerFeetDepth;
  g_Viewer.m_EyeHeight = 1.16f;
  g_Viewer.m_CutsceneMode = 0;
  g_ViewerObjectRecord.Male = 1;
  // Each call starts from a fresh Shot, so an earlier hit cannot hide a later one. The 1 where
  // ShootAt passes 0 makes the player the target instead of the current object.
  auto shoot = [&] {
    Shot s;
    g_ObjManager.CheckHitObjects(s.point, s.a, s.b, s.c, &s.material, &s.distance, &s.nearest, shooter, 0, 1, &s.actor,
                                 &s.part, &s.index);
    return s;
  };
  Shot s = shoot();
  EXPECT_EQ(s.part, 3);
  EXPECT_EQ(s.index, -1);
  EXPECT_EQ(s.actor, nullptr) << "not written for the player";
  struct Case {
    const char* what;
    // A pointer to member lets one loop set, test and restore each field, so every condition is
    // tried on its own.
    int ActorRecord::*field;
    int value;
  } cases[] = {{"in a cut-scene", &ActorRecord::m_CutsceneMode, 1},
               {"dead", &ActorRecord::m_Dead, 1},
               {"under script control", &ActorRecord::m_ScriptControl, 1},
               {"by its own id", &ActorRecord::m_NetId, 7}};
  for (const Case& c : cases) {
    const int old = g_Viewer.*c.field;
    g_Viewer.*c.field = c.value;
    EXPECT_EQ(shoot().nearest, 1000) << c.what;
    g_Viewer.*c.field = old;
  }
  // With all fields restored the shot hits again, so the misses came from those fields and not
  // from the aim.
  EXPECT_EQ(shoot().part, 3);
}

TEST_F(ShotTest, ADeadShooterOrTheObjectItselfHitsNothing) {
  ObjectRecord* man = Place(5, 0, 0, -20);
  man->IsCharacter = 1, man->Male = 1;
  const int slot = g_ObjManager.GetCurrentIndex();
  g_Viewer.m_Dead = 1;
  EXPECT_EQ(ShootAt(slot, 0, 4.4f).nearest, 1000);
  g_Viewer.m_Dead = 0;
  // The object now carries the shooter's own id, so the shot goes through it.
  g_Viewer.m_NetId = man->uniqueId;
  EXPECT_EQ(ShootAt(slot, 0, 4.4f).nearest, 1000);
}

class PropShotTest : public ShotTest {
protected:
  void SetUp() override {
    // The base goes first because LoadProp depends on the WorkDir it sets.
    ShotTest::SetUp();
    m_Crate = LoadProp("DYN_Crate", nullptr);
    m_Pipe = LoadProp("STAT_Pipe", nullptr);
    ASSERT_GE(m_Crate, kFirstLoadedPropSlot);
    ASSERT_GE(m_Pipe, kFirstLoadedPropSlot);
  }
  void TearDown() override {
    g_PropModels[m_Crate].Release();
    g_PropModels[m_Pipe].Release();
    ShotTest::TearDown();
  }
  // For a prop the object type is its slot in g_PropModels, so the slot from LoadProp goes
  // straight to Place.
  ObjectRecord* PlaceProp(int slot) {
    ObjectRecord* o = Place(slot, 0, 0, -20);
    // A cube of side 3 centred at z -20 has its front face at -18.5, the 18.5 the tests expect.
    for (int i = 0; i < 3; ++i) o->size[i] = 3.0f;
    o->propIndex = 0;
    return o;
  }
  int m_Crate = -1, m_Pipe = -1;
};

TEST_F(PropShotTest, MaterialsFromTextureNamesAndTheNoCollisionFlag) {
  ObjectRecord* crate = PlaceProp(m_Crate);
  const int slot = g_ObjManager.GetCurrentIndex();
  // Renaming the texture in the loaded mesh is enough: the material is worked out from the name at
  // each shot.
  MeshSurface* surface = g_PropModels[m_Crate].meshes[0]->surfaces[0];
  struct Case {
    const char* texture;
    // Folder, extension and letter case do not matter, but the rest must match whole: WATER.tga
    // gives 7, while waterfall.tga leaves the material alone.
    int material;
  } cases[] = {{"Data\\Textures\\WATER.tga", 7}, {"stone.tga", 11}, {"Wood", 11}, {"metal.png", 12},
               {"glass.tga", 11}, {"ground.tga", 3}, {"prop_crate.tga", 5}, {"waterfall.tga", 5}};
  for (const Case& c : cases) {
    std::snprintf(surface->textureNames[0], sizeof surface->textureNames[0], "%s", c.texture);
    Shot start;
    // 5 is none of the materials the known names give, so finding it afterwards means the name was
    // not recognised.
    start.material = 5;
    const Shot s = ShootAt(slot, 0, 0, start);
    EXPECT_EQ(s.material, c.material) << c.texture;
    EXPECT_EQ(s.actor, crate->view) << c.texture;
    EXPECT_EQ(s.part, 0) << "props leave the body part";
    // The crate's front face, 1.5 before its centre.
    EXPECT_NEAR(s.point[2], 18.5f, 1e-3f) << c.texture;
    EXPECT_NEAR(s.nearest, 18.5f / 300.0f, 1e-5f) << c.texture;
  }
  // A farther hit than the best so far changes nothing.
  Shot near;
  // 0.01 of the shot is 3 units, well before the crate's face at 18.5.
  near.nearest = 0.01f;
  EXPECT_EQ(ShootAt(slot, 0, 0, near).actor, nullptr);
  g_PropTypes[3].NoCollision = 1;
  crate->propIndex = 3;
  EXPECT_EQ(ShootAt(slot, 0, 0).nearest, 1000);
  // g_PropTypes is global and TearDown does not restore it, so the flag is cleared here.
  g_PropTypes[3].NoCollision = 0;
}

TEST_F(PropShotTest, OnlyTheFinestLevelOfDetailIsTested) {
  PlaceProp(m_Pipe);
  const int slot = g_ObjManager.GetCurrentIndex();
  PropModel& pipe = g_PropModels[m_Pipe];
  ASSERT_TRUE(pipe.meshes[1]) << "the pipe has two levels";
  // These point into the meshes' own name buffers, so writing through them changes the level a
  // mesh claims without reloading it.
  char* first = pipe.meshes[0]->object->fileName;
  char* second = pipe.meshes[1]->object->fileName;
  ASSERT_NE(std::strstr(first, "LOD1"), nullptr);
  ASSERT_NE(std::strstr(second, "LOD2"), nullptr);
  // The pipe lies along some axis through its centre: find a shot that hits it.
  Shot s = ShootAt(slot, 0, 0);
  ASSERT_LT(s.nearest, 1000);
  // LOD1 renamed "lod1" in its mark ("LOD" is looked for as written), LOD2 still LOD2: the
  // second is never tested, a name without "LOD" always is.
  const std::string kept = first;
  for (const char* name : {"STAT_Pipe_Lod2.lwo", "STAT_Pipe_LOD1x.lwo", "STAT_Pipe_LoD1.lwo"}) {
    // first is a plain char pointer, so sizeof would give the size of the pointer; the bound is
    // written out instead.
    std::snprintf(first, 1024, "%s", name);
    EXPECT_LT(ShootAt(slot, 0, 0).nearest, 1000) << name << ": no \"LOD\" or LOD1: tested";
  }
  std::snprintf(first, 1024, "%s", "STAT_Pipe_LOD10.lwo");
  EXPECT_EQ(ShootAt(slot, 0, 0).nearest, 1000) << "LOD10 is level 10, not level 1";
  std::snprintf(first, 1024, "%s", "STAT_Pipe_LOD2b.lwo");
  EXPECT_EQ(ShootAt(slot, 0, 0).nearest, 1000) << "both levels named LOD2: nothing tested";
  // The lower-case lod3 is passed over and the LOD1 after it decides.
  std::snprintf(first, 1024, "%s", "STAT_Pipe_lod3LOD1.lwo");
  EXPECT_LT(ShootAt(slot, 0, 0).nearest, 1000);
  std::snprintf(first, 1024, "%s", "");
  EXPECT_EQ(ShootAt(slot, 0, 0).nearest, 1000) << "an empty name is never tested";
  std::snprintf(first, 1024, "%s", kept.c_str());
}

// Turned targets: the shot meets the turned model, and the normal stands on the face hit (two
// hits on one face, at x1 and x2, differ by a vector along it). The crate is a cube, so at
// heading 90 its front face lies where it lies unturned.
TEST_F(PropShotTest, TurnedTargetsAreHitOnTheirFacesWithTheirNormals) {
  // x1 and x2 must meet the same face. At 30 degrees the crate's nearest edge lies 1.5 cos 30 -
  // 1.5 sin 30 = 0.549 off centre and its outline ends at 2.049, so 0.8 and 1.1 share a face
  // whichever way it turns.
  struct Case {
    const char* what;
    bool character;
    float heading, y, x1, x2;
  } cases[] = {{"crate", false, 0, 0, 0.8f, 1.1f},     {"crate", false, 90, 0, 0.8f, 1.1f},
               {"crate", false, 270, 0, 0.8f, 1.1f},   {"crate", false, 45, 0, 0.8f, 1.1f},
               {"crate", false, -30, 0, 0.8f, 1.1f},   {"crate", false, 30, 0, 0.8f, 1.1f},
               {"figure", true, 20, 4.4f, 0.0f, 0.2f}, {"figure", true, -20, 4.4f, 0.0f, 0.2f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " at heading " + std::to_string(c.heading));
    ObjectRecord* o = c.character ? Place(5, 0, 0, -20) : PlaceProp(m_Crate);
    o->IsCharacter = c.character, o->Male = 1;
    // Set after placing, because Place zeroes the body angles.
    o->view->m_BodyAngles[1] = c.heading;
    const int slot = g_ObjManager.GetCurrentIndex();
    const Shot s1 = ShootAt(slot, c.x1, c.y), s2 = ShootAt(slot, c.x2, c.y);
    ASSERT_LT(s1.nearest, 1000);
    ASSERT_LT(s2.nearest, 1000);
    EXPECT_NEAR(s1.point[0], -c.x1, 1e-3f);
    EXPECT_NEAR(s1.point[1], -c.y, 1e-3f);
    if (!c.character && std::fmod(c.heading, 90.0f) == 0.0f) {
      EXPECT_NEAR(s1.point[2], 18.5f, 1e-3f);
    }
    const float along[3] = {s2.point[0] - s1.point[0], s2.point[1] - s1.point[1], s2.point[2] - s1.point[2]};
    // A vector along the face is at right angles to its normal, so the dot product is 0. For the
    // unturned crate it is (-0.3, 0, 0) against a normal along z.
    EXPECT_NEAR(along[0] * s1.a[0] + along[1] * s1.a[1] + along[2] * s1.a[2], 0.0f, 1e-3f)
        << "normal " << s1.a[0] << " " << s1.a[1] << " " << s1.a[2];
    // Needed beside the dot product, which a zero vector would also satisfy.
    EXPECT_NEAR(std::hypot(s1.a[0], s1.a[1], s1.a[2]), 1.0f, 1e-4f);
    // Every case places its target at the same spot, so the old one must go before the next.
    g_ObjManager.RemoveObject(slot, 0);
  }
}

TEST_F(PropShotTest, AMissingModelIsLoggedOncePerSlot) {
  PlaceProp(200);
  const int slot = g_ObjManager.GetCurrentIndex();
  g_PropModels[200].Release();
  // The log message quotes this name, and the counter below searches for it.
  std::snprintf(g_PropModels[200].name, sizeof g_PropModels[200].name, "%s", "GoneProp");
  auto count = [] {
    std::ifstream in(LogFilePath());
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    int n = 0;
    for (size_t at = all.find("FATAL ERROR Checkhit: GoneProp Not loaded"); at != std::string::npos;
         at = all.find("FATAL ERROR Checkhit: GoneProp Not loaded", at + 1))
      ++n;
    return n;
  };
  // The log may already hold such lines, so only the increase is checked: three shots add one.
  const int before = count();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ShootAt(slot, 0, 0).nearest, 1000);
  EXPECT_EQ(count(), before + 1);
  // A model index outside the table is skipped.
  g_ObjManager.Record(slot)->type = 700;
  EXPECT_EQ(ShootAt(slot, 0, 0).nearest, 1000);
  g_ObjManager.Record(slot)->type = 200;
}

}  // namespace
