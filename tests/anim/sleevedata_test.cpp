// The generated first-person arms (tools/gensleeve from tools/demosleeve/demosleeve.h): the
// fifteen scenes of data/Objects/FP_Sleeve loaded through the character manager as the level
// load does (the walk scene first, the others against it), their limits, bones, textures and
// motions; the generator's output; and the glove's test stand in the demo level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "anim/lws.h"
#include "anim/vorsk.h"
#include "anim/vorskcharacter.h"
#include "demolevel/demolevel.h"
#include "demoprops/demoprops.h"
#include "demosleeve/demosleeve.h"
#include "player/player.h"
#include "render/texturemanager.h"
#include "script/script.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/gfxsupport.h"
#include "support/testsupport.h"
#include "world/scenefiles.h"

namespace {

namespace ds = demosleeve;

class SleeveDataTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldWorkDir = WorkDir;
    m_OldTextures = TexturesDir;
    m_OldUserDir = UserDir;
    m_OldMake = g_MakeLogFile;
    WorkDir = vmtest::SourceDir();
    TexturesDir = vmtest::DataDir() + "/Textures/";
    g_MakeLogFile = 1;
    UserDir = m_Home.path();
    LogCloseFile();
    g_UseShader = -1;
    ASSERT_TRUE(vmtest::StartGameWindowAndDevice(64, 64));
    GetTextureManager()->ReleaseAll(false);
    // As the level load does: the walk scene alone, every other one against it.
    m_Characters.resize(ds::kSceneCount);
    for (int i = 0; i < ds::kSceneCount; ++i) {
      const std::string path = vmtest::DataDir() + "/" + ds::kFolder + "/" + ds::kScenes[i].file;
      VorskManager::LoadCharacter(&m_Characters[i], path.c_str(), i ? &m_Characters[0] : nullptr);
    }
  }
  void TearDown() override {
    for (int i = ds::kSceneCount - 1; i >= 0; --i) m_Characters[i].Release();  // the walk scene last
    GetTextureManager()->ReleaseAll(false);
    vmtest::StopGameWindowAndDevice();
    LogCloseFile();
    WorkDir = m_OldWorkDir;
    TexturesDir = m_OldTextures;
    UserDir = m_OldUserDir;
    g_MakeLogFile = m_OldMake;
  }
  std::string Log() {
    LogCloseFile();
    return vmtest::ReadFile(m_Home / "Vellmoor Logfile.txt");
  }
  // Every vertex position of a mesh, surface after surface.
  static std::vector<float> Positions(const VorskLib* mesh) {
    std::vector<float> out;
    for (const VorskSurface* s : mesh->surfaces) {
      if (!s) break;
      for (int v = 0; v < s->vertexCount; ++v) out.insert(out.end(), s->vertices[v].position, s->vertices[v].position + 3);
    }
    return out;
  }
  static float Largest(const std::vector<float>& a, const std::vector<float>& b) {
    float most = 0.0f;
    for (size_t k = 0; k + 2 < a.size() && k + 2 < b.size(); k += 3)
      most = std::max(most, std::hypot(a[k] - b[k], a[k + 1] - b[k + 1], a[k + 2] - b[k + 2]));
    return most;
  }
  // The poses of a character's mesh at every frame of its scene.
  static std::vector<std::vector<float>> Frames(VorskCharacter& c, int mesh) {
    const LwsScene* s = c.scene;
    std::vector<std::vector<float>> out;
    for (int f = s->firstFrame; f <= s->lastFrame; ++f) {
      c.meshes[mesh]->set_time((float)f / (float)s->framesPerSecond, c.meshes, -1.0f, 0);
      out.push_back(Positions(c.meshes[mesh]));
    }
    return out;
  }

  vmtest::TempDir m_Home;
  std::vector<VorskCharacter> m_Characters;
  std::string m_OldWorkDir, m_OldTextures, m_OldUserDir;
  uint32_t m_OldMake = 0;
};

// All fifteen load without an error line, each holding the two arms (the other fourteen
// sharing the walk scene's), within the renderer's limits, with their own textures and every
// bone of the finger effects moving points.
TEST_F(SleeveDataTest, TheFifteenScenesLoadWithinTheLimits) {
  ASSERT_EQ(ds::kSceneCount, 15);
  const std::string log = Log();
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
  // (The texture loader's look for a DDS beside each image is no error.)
  EXPECT_EQ(log.find("Can not find"), std::string::npos) << log;
  EXPECT_EQ(log.find("Can not load"), std::string::npos) << log;
  char path[1024];
  const int fallback = VorskManager::LoadCharacterTexture("default.tga", nullptr, 0, "", path);
  for (int i = 0; i < ds::kSceneCount; ++i) {
    const VorskCharacter& c = m_Characters[i];
    SCOPED_TRACE(ds::kScenes[i].file);
    ASSERT_NE(c.meshes[0], nullptr);
    ASSERT_EQ(c.meshCount, 2);
    EXPECT_LE(c.meshCount, ds::kMaxMeshes);
    for (int m = 0; m < 2; ++m) {
      const VorskLib* mesh = c.meshes[m];
      const char* side = m == 0 ? "L_" : "R_";
      EXPECT_STREQ(mesh->object->fileName, m == 0 ? ds::kLeftObject : ds::kRightObject);
      EXPECT_EQ(mesh->shared, i == 0 ? 0 : 1);
      ASSERT_EQ(mesh->SurfaceCount(), 2);
      for (int k = 0; k < 2; ++k) {
        const VorskSurface* s = mesh->surfaces[k];
        EXPECT_GT(s->triangleCount, 0);
        EXPECT_LT(s->triangleCount, ds::kMaxSurfaceTriangles);
        EXPECT_NE(s->textures[0], 0) << s->name;
        EXPECT_NE(s->textures[0], fallback) << s->name << " " << s->textureNames[0];
      }
      // The bones in order, each weighted on some point.
      ASSERT_EQ(mesh->boneCount, ds::kBoneCount);
      std::vector<int> moved(ds::kBoneCount, 0);
      for (int p = 0; p < mesh->pointCount; ++p)
        for (int w = 0; w < mesh->points[p].weightCount; ++w)
          if (mesh->points[p].weights[w].weight > 0) ++moved[mesh->points[p].weights[w].bone];
      for (int b = 0; b < ds::kBoneCount; ++b) {
        EXPECT_EQ(std::string(mesh->bones[b].name), side + std::string(ds::kBones[b]));
        EXPECT_GT(moved[b], 0) << mesh->bones[b].name;
      }
    }
  }
  // The finger bones by the names the finger effects look for.
  const char* fingers[] = {"Finger1a", "Finger1b", "Finger1c", "Finger2a", "Finger2b", "Finger2c", "Finger3a", "Finger3b",
                           "Finger3c", "Finger4a", "Finger4b", "Finger4c", "Thumb1",   "Thumb2",   "Thumb3"};
  for (int b = 0; b < 15; ++b) {
    EXPECT_STREQ(m_Characters[0].meshes[0]->bones[ds::kBoneCount - 15 + b].name, (std::string("L_") + fingers[b]).c_str());
    EXPECT_STREQ(m_Characters[0].meshes[1]->bones[ds::kBoneCount - 15 + b].name, (std::string("R_") + fingers[b]).c_str());
  }
}

// The frame ranges: walking, the holds and carrying about a second, the buildups half a second,
// the releases 0.4 s, GO's load a second, the idles 2 to 4 s; a looping scene ends in the pose
// it starts with.
TEST_F(SleeveDataTest, FrameRangesAndLoops) {
  for (int i = 0; i < ds::kSceneCount; ++i) {
    VorskCharacter& c = m_Characters[i];
    ASSERT_NE(c.scene, nullptr);
    const int state = ds::kScenes[i].state;
    SCOPED_TRACE(ds::kScenes[i].file);
    ASSERT_GT(c.scene->framesPerSecond, 0);
    ASSERT_GT(c.scene->lastFrame, c.scene->firstFrame);
    const float seconds = (float)(c.scene->lastFrame - c.scene->firstFrame) / (float)c.scene->framesPerSecond;
    float low = 0.9f, high = 1.1f;  // 1, 3, 6, 9, 11 and GO's load (8)
    if (state == 2 || state == 5) low = 0.5f, high = 0.5f;
    if (state == 4 || state == 7 || state == 10) low = 0.4f, high = 0.4f;
    if (state >= 13) low = 2.0f, high = 4.0f;
    EXPECT_GE(seconds, low - 1e-4f);
    EXPECT_LE(seconds, high + 1e-4f);
    if (ds::kScenes[i].loops)
      for (int m = 0; m < 2; ++m) {
        const std::vector<std::vector<float>> frames = Frames(c, m);
        EXPECT_LT(Largest(frames.front(), frames.back()), 1e-4f) << "mesh " << m;
      }
  }
}

// The bones show the action: measured from the walk scene's first pose, the left hand moves
// for a pull, the right one for a push, both for GO, while the other hand stays nearly still.
TEST_F(SleeveDataTest, TheHandsShowTheAction) {
  std::vector<float> rest[2];
  for (int m = 0; m < 2; ++m) {
    m_Characters[0].meshes[m]->set_time(0.0f, m_Characters[0].meshes, -1.0f, 0);
    rest[m] = Positions(m_Characters[0].meshes[m]);
  }
  const float kMoves = 0.05f, kStill = 0.02f;  // LightWave units; a finger is about 0.07 long
  for (int i = 0; i < ds::kSceneCount; ++i) {
    const int state = ds::kScenes[i].state;
    if (state < 2 || state > 10) continue;
    SCOPED_TRACE(ds::kScenes[i].file);
    float most[2] = {0, 0};
    for (int m = 0; m < 2; ++m)
      for (const std::vector<float>& frame : Frames(m_Characters[i], m)) most[m] = std::max(most[m], Largest(rest[m], frame));
    const bool left = state <= 4 || state >= 8, right = state >= 5;
    EXPECT_EQ(most[0] > kMoves, left) << most[0];
    EXPECT_EQ(most[1] > kMoves, right) << most[1];
    if (!left) {
      EXPECT_LT(most[0], kStill);
    }
    if (!right) {
      EXPECT_LT(most[1], kStill);
    }
  }
}

#ifdef VM_GENSLEEVE
// The generator writes only what is missing or older than itself, the same bytes every time.
TEST(SleeveDataGenerator, WritesOnlyWhatIsMissingAndTheSameBytes) {
  vmtest::TempDir dir;
  const std::string command = std::string(VM_GENSLEEVE) + " " + dir.path() + " > /dev/null";
  ASSERT_EQ(system(command.c_str()), 0);
  const std::string repo = vmtest::DataDir();
  const std::string folder = std::string(ds::kFolder) + "/";
  std::vector<std::string> files = {folder + ds::kLeftObject, folder + ds::kRightObject,
                                    std::string("Textures/") + ds::kSleeveSurface.texture,
                                    std::string("Textures/") + ds::kGloveSurface.texture};
  for (const ds::Scene& s : ds::kScenes) files.push_back(folder + s.file);
  for (const std::string& file : files) {
    const std::string bytes = vmtest::ReadFile(dir / file);
    EXPECT_FALSE(bytes.empty()) << file;
    EXPECT_EQ(bytes, vmtest::ReadFile(repo + "/" + file)) << file;
  }

  const std::string object = dir / (folder + ds::kRightObject), scene = dir / (folder + ds::kScenes[0].file);
  const std::string bytes = vmtest::ReadFile(object);
  vmtest::WriteFile(scene, "kept");  // newer than the tool: left alone
  ASSERT_EQ(remove(object.c_str()), 0);
  ASSERT_EQ(system(command.c_str()), 0);
  EXPECT_EQ(vmtest::ReadFile(object), bytes);
  EXPECT_EQ(vmtest::ReadFile(scene), "kept");
}
#endif

// The glove's test stand: moved there, the player looks down the aim ray the glove casts at a
// crate resting on the floor, about 10 ahead, and the ray meets no other prop of the room first: from the marker itself and from the
// eye of the body standing under it.
TEST(SleeveTestStand, TriggerGloveAimsAtARestingCrate) {
  namespace dl = demolevel;
  const std::string folder = vmtest::DataDir() + "/LevelData/Mission001_Blackouts/";
  LoadSpawnScene((folder + "SpawnPoints.lws").c_str());
  const dl::Marker* marker = nullptr;
  for (const dl::Marker& m : dl::kMarkers)
    if (!strcmp(m.name, "Trigger_Glove")) marker = &m;
  ASSERT_NE(marker, nullptr);
  ASSERT_EQ(marker->kind, dl::kTrigger);
  ASSERT_NE(FindTriggerByName("Trigger_Glove"), nullptr);
  MovePlayerToMarker("Trigger_Glove");
  EXPECT_NEAR(g_Viewer.m_Position[0], marker->position.x, 1e-3f);
  EXPECT_NEAR(g_Viewer.m_Position[2], marker->position.z, 1e-3f);
  // The glove casts (v0, -v1, v2) in the physics' axes, whose x and z are the level's negated.
  float v[3];
  ViewDirectionVector(v, &g_Viewer);
  const float dir[3] = {-v[0], -v[1], -v[2]};

  const dl::Room& room = dl::kRooms[0];
  ASSERT_EQ(room.number, marker->room);
  const float floor = room.box.y0;
  // The body's origin stands 3.46 above its feet, the eye 4.6 - 1.5 above the origin.
  const float eyeAbove = 4.6f - 1.5f;
  for (float origin : {marker->position.y, floor + 3.46f}) {
    SCOPED_TRACE(origin);
    const float eye[3] = {marker->position.x, origin + eyeAbove, marker->position.z};
    // The nearest prop of the room along the ray (slab test against each prop's box).
    const dl::Prop* nearest = nullptr;
    float nearestAt = 1e30f;
    for (const dl::Prop& p : dl::kProps) {
      if (p.room != marker->room) continue;
      float lo = 0.0f, hi = 1e30f;
      for (const demoprops::Solid& s : demoprops::kSolids) {
        if (strcmp(s.prop, p.name) != 0 || s.lod != 1) continue;
        const float centre[3] = {p.position.x + s.centre.x, p.position.y + s.centre.y, p.position.z + s.centre.z};
        const float half[3] = {s.size.x / 2, (s.kind == demoprops::kBox ? s.size.y : s.size.x) / 2,
                               (s.kind == demoprops::kBox ? s.size.z : s.size.x) / 2};
        lo = 0.0f, hi = 1e30f;
        for (int a = 0; a < 3; ++a) {
          if (std::fabs(dir[a]) < 1e-9f) {
            if (std::fabs(eye[a] - centre[a]) > half[a]) hi = -1.0f;
            continue;
          }
          float t0 = (centre[a] - half[a] - eye[a]) / dir[a], t1 = (centre[a] + half[a] - eye[a]) / dir[a];
          if (t0 > t1) std::swap(t0, t1);
          lo = std::max(lo, t0), hi = std::min(hi, t1);
        }
        if (lo <= hi && lo < nearestAt) nearestAt = lo, nearest = &p;
      }
    }
    ASSERT_NE(nearest, nullptr);
    EXPECT_STREQ(nearest->name, "DYN_Crate");
    EXPECT_GT(nearestAt, 8.5f);
    EXPECT_LT(nearestAt, 11.0f);
    // It rests on the floor (its box is 3 high), 10 from the marker across the floor.
    EXPECT_NEAR(nearest->position.y - 1.5f, floor, 0.1f);
    EXPECT_NEAR(std::hypot(nearest->position.x - marker->position.x, nearest->position.z - marker->position.z), 10.0f,
                0.01f);
  }
}

}  // namespace
