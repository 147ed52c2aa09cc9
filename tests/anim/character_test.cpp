// The character manager on the headless device with the real texture manager: scenes and
// objects written into a temporary data folder, images in TexturesDir and the two object
// folders, messages in the log.
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "anim/vorskcharacter.h"
#include "render/imageio.h"
#include "render/materialtags.h"
#include "render/texturemanager.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "support/gfxsupport.h"
#include "vorsk_testkit.h"

using namespace skintest;

namespace {

class CharacterTest : public SkinTest {
protected:
  void SetUp() override {
    SkinTest::SetUp();
    m_OldUserDir = UserDir;
    m_OldMake = g_MakeLogFile;
    g_MakeLogFile = 1;
    UserDir = m_Home.path();
    LogCloseFile();
    g_UseShader = -1;
    ASSERT_TRUE(vmtest::StartGameWindowAndDevice(64, 64));
    manager = GetTextureManager();
    manager->ReleaseAll(false);
    for (const char* image : {"Data/Textures/default.tga", "Data/Textures/skin.tga", "Data/Textures/bump.tga",
                              "Data/objects/Addons/addon.tga", "Data/objects/SharedAnimStuff/shared.tga"})
      Image(image);
    char path[1024];
    m_Default = VorskManager::LoadCharacterTexture("default.tga", nullptr, 0, "", path);
    ASSERT_NE(m_Default, 0);
  }
  void TearDown() override {
    m_Source.Release();  // after the characters loaded against it
    manager->ReleaseAll(false);
    vmtest::StopGameWindowAndDevice();
    LogCloseFile();
    UserDir = m_OldUserDir;
    g_MakeLogFile = m_OldMake;
    SkinTest::TearDown();
  }
  void Image(const std::string& relative) {
    const std::string path = m_Dir / relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const uint8_t pixels[4 * 4 * 4] = {255, 0, 0, 255};
    ASSERT_TRUE(WriteTga(path.c_str(), pixels, 4, 4, 32)) << path;
  }
  std::string Log() {
    LogCloseFile();
    return vmtest::ReadFile(m_Home / "Vellmoor Logfile.txt");
  }
  // An object of one triangle per surface, each surface with its colour image.
  void TexturedObject(const std::string& name, const std::vector<std::pair<std::string, std::string>>& surfaces,
                      float offset = 0.0f) {
    ObjectSpec o;
    for (size_t i = 0; i < surfaces.size(); ++i) {
      const float x = offset + (float)i;
      o.points.push_back({x, 0, 0});
      o.points.push_back({x + 1, 0, 0});
      o.points.push_back({x, 1, -2});
      o.polygons.push_back({(uint32_t)(3 * i), (uint32_t)(3 * i + 1), (uint32_t)(3 * i + 2)});
      o.tags.push_back((uint16_t)i);
      o.clips.push_back(surfaces[i].second);
      lwo2::Surface s;
      s.name = surfaces[i].first;
      lwo2::Block b;
      b.image = (uint32_t)i + 1;
      s.blocks.push_back(b);
      if (surfaces[i].first == "bumpy") {
        s.hasBump = true;
        lwo2::Block bump;
        bump.channel = "BUMP";
        bump.image = (uint32_t)i + 1;
        s.blocks.push_back(bump);
      }
      o.surfaces.push_back(s);
    }
    WriteObject(name, o);
  }
  std::string Scene(const std::vector<std::string>& objects, const std::string& name = "chars/scene.lws") {
    lws::Writer w;
    for (const std::string& o : objects) {
      if (o.empty()) {
        w.Null("holder", {});
        continue;
      }
      w.ObjectLayer(o);
      w.MotionBlock("ObjectMotion", Still());
    }
    std::filesystem::create_directories(std::filesystem::path(m_Dir / name).parent_path());
    return WriteScene(w, name);
  }
  int Slot(const VorskCharacter& c, int mesh, int surface, int k = 0) {
    return c.meshes[mesh]->surfaces[surface]->textures[k];
  }

  cTextureManager* manager = nullptr;
  int m_Default = 0;
  VorskCharacter m_Source;
  vmtest::TempDir m_Home;
  std::string m_OldUserDir;
  uint32_t m_OldMake = 0;
};

TEST_F(CharacterTest, TexturesFromTheirFoldersAndTheDefault) {
  TexturedObject("chars/a.lwo", {{"skin [glass]", "skin.tga"}, {"bumpy", "skin.tga"}, {"addon", "addon.tga"}});
  TexturedObject("chars/b.lwo", {{"other", "SKIN.TGA"}, {"shared", "shared.tga"}, {"lost", "missing.tga"}}, 5);
  const std::string path = Scene({"a.lwo", "b.lwo"});
  VorskCharacter c;
  VorskManager::LoadCharacter(&c, path.c_str(), nullptr);
  ASSERT_NE(c.meshes[0], nullptr) << Log();
  EXPECT_EQ(c.meshCount, 2);
  EXPECT_EQ(c.meshes[2], nullptr);
  // Two surfaces with the same images share all four slots (also across meshes); one colour
  // image alone is not enough ("bumpy" has a bump map, "other" has none).
  const int skin = Slot(c, 0, 0);
  EXPECT_NE(skin, 0);
  EXPECT_NE(skin, m_Default);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(Slot(c, 1, 0, k), Slot(c, 0, 0, k)) << k;
  EXPECT_EQ(Slot(c, 1, 0, 2), 0) << "no bump map";
  EXPECT_EQ(Slot(c, 0, 1, 2), skin);  // the bump image of "bumpy"
  // Addons and SharedAnimStuff; a missing image takes the default slot, which keeps its name.
  const int addon = Slot(c, 0, 2), shared = Slot(c, 1, 1);
  EXPECT_NE(addon, m_Default);
  EXPECT_NE(shared, m_Default);
  EXPECT_NE(manager->Slot(addon)->texture, nullptr);
  EXPECT_STREQ(manager->Slot(shared)->name, "shared.tga");
  EXPECT_EQ(Slot(c, 1, 2), m_Default);
  EXPECT_STREQ(manager->Slot(m_Default)->name, "default.tga");
  EXPECT_EQ(manager->GetTexture("missing.tga", "", false)->used, 0) << "no slot keeps a missing name";
  const std::string log = Log();
  const size_t line = log.find("Can not load texture ");
  ASSERT_NE(line, std::string::npos);
  EXPECT_NE(log.find("SharedAnimStuff/missing.tga", line), std::string::npos) << log;
  // The images found in a later folder, and the one found nowhere, leave no line of the
  // folders that did not hold them: the missing image has its one line.
  EXPECT_EQ(log.find("Can not read file"), std::string::npos) << log;
  EXPECT_EQ(log.find("Load_TGA : Can not load texture"), std::string::npos) << log;
  EXPECT_EQ(log.find("Can not load texture ", line + 1), std::string::npos) << log;
  // Materials from the surface names.
  const SurfaceMaterial* glass = c.meshes[0]->surfaces[0]->material;
  ASSERT_NE(glass, nullptr);
  EXPECT_EQ(glass->SpecialShader, 4);
  EXPECT_EQ(glass->ImpactMaterial, 5);
  EXPECT_EQ(c.meshes[0]->surfaces[1]->material->SpecialShader, -1);
  EXPECT_EQ(c.meshes[0]->surfaces[1]->material->ImpactMaterial, -1);
  // Bounds over both meshes, in model units.
  EXPECT_FLOAT_EQ(c.boundsMin[0], 0.0f);
  EXPECT_FLOAT_EQ(c.boundsMax[0], 8.0f);
  EXPECT_FLOAT_EQ(c.boundsMin[2], -2.0f);
  EXPECT_FLOAT_EQ(c.extents[2], 2.0f);
  EXPECT_FLOAT_EQ(c.extent[0], 8.0f);

  // A lost device: the slot from the absolute TexturesDir comes back.
  manager->ReleaseAll(true);
  EXPECT_EQ(manager->Slot(skin)->texture, nullptr);
  manager->ReloadAll();
  EXPECT_NE(manager->Slot(skin)->texture, nullptr);
  EXPECT_NE(manager->Slot(addon)->texture, nullptr);

  // Posing after the object geometry went: the meshes keep what they need.
  EXPECT_EQ(c.scene->objects[0]->lwo->layers[0]->pointCount, 0);
  c.meshes[0]->set_time(0.5f, c.meshes, -1.0f, 0);
  EXPECT_VEC3(c.meshes[0]->surfaces[0]->vertices[0].position, 0, 0, 0);

  // A second load releases the first; meshCount restarts.
  const std::string one = Scene({"a.lwo"}, "chars/one.lws");
  VorskManager::LoadCharacter(&c, one.c_str(), nullptr);
  EXPECT_EQ(c.meshCount, 1);
  EXPECT_EQ(c.meshes[1], nullptr);
  EXPECT_EQ(Slot(c, 0, 0), skin) << "slots are shared by name across loads";
}

TEST_F(CharacterTest, SurfacesShareSlotsOnlyWhenEveryImageMatchesAndBoundsStartAtTheVertices) {
  // Both coloured by wood.tga; their bump maps differ.
  for (const auto& [object, bump] : {std::pair<std::string, std::string>{"chars/a.lwo", "woodA_n.tga"},
                                     {"chars/b.lwo", "metalB_n.tga"}}) {
    ObjectSpec o;
    o.points = {{2000, 0, 0}, {3000, 0, 0}, {2000, 1, 0}};
    o.polygons = {{0, 1, 2}};
    o.clips = {"wood.tga", bump};
    lwo2::Surface s;
    s.name = "wood";
    lwo2::Block colour;
    colour.image = 1;
    lwo2::Block bumpBlock;
    bumpBlock.channel = "BUMP";
    bumpBlock.image = 2;
    s.blocks = {colour, bumpBlock};
    s.hasBump = true;
    o.surfaces.push_back(s);
    WriteObject(object, o);
  }
  Image("Data/Textures/wood.tga");
  Image("Data/Textures/woodA_n.tga");
  Image("Data/Textures/metalB_n.tga");
  VorskCharacter c;
  VorskManager::LoadCharacter(&c, Scene({"a.lwo", "b.lwo"}).c_str(), nullptr);
  ASSERT_EQ(c.meshCount, 2) << Log();
  EXPECT_STREQ(c.meshes[1]->surfaces[0]->textureNames[2], "metalB_n.tga");
  EXPECT_EQ(Slot(c, 1, 0, 0), Slot(c, 0, 0, 0));
  EXPECT_NE(Slot(c, 1, 0, 2), Slot(c, 0, 0, 2));
  EXPECT_STREQ(manager->Slot(Slot(c, 1, 0, 2))->name, "metalB_n.tga");
  // The model spans x 2000 to 3000: the bounds are its own, not widened to +-1000.
  EXPECT_FLOAT_EQ(c.boundsMin[0], 2000.0f);
  EXPECT_FLOAT_EQ(c.boundsMax[0], 3000.0f);
  EXPECT_FLOAT_EQ(c.boundsMin[1], 0.0f);
  EXPECT_FLOAT_EQ(c.boundsMax[1], 1.0f);
  EXPECT_FLOAT_EQ(c.boundsMax[2], 0.0f);
}

TEST_F(CharacterTest, LoadedAgainstASourceSharesObjectsAndSlots) {
  TexturedObject("chars/a.lwo", {{"skin", "skin.tga"}});
  const std::string first = Scene({"a.lwo"});
  VorskManager::LoadCharacter(&m_Source, first.c_str(), nullptr);
  ASSERT_NE(m_Source.meshes[0], nullptr);
  std::filesystem::remove(m_Dir / "chars/a.lwo");  // nothing is read again
  const std::string second = Scene({"A.LWO"}, "chars/walk.lws");
  VorskCharacter c;
  VorskManager::LoadCharacter(&c, second.c_str(), &m_Source);
  ASSERT_NE(c.meshes[0], nullptr) << Log();
  EXPECT_EQ(c.meshes[0]->shared, 1);
  EXPECT_EQ(c.meshes[0]->points, m_Source.meshes[0]->points);
  EXPECT_EQ(c.meshes[0]->surfaces[0], m_Source.meshes[0]->surfaces[0]);
  EXPECT_EQ(Slot(c, 0, 0), Slot(m_Source, 0, 0));
  c.Release();
  EXPECT_EQ(c.meshes[0], nullptr);
  EXPECT_EQ(m_Source.meshes[0]->surfaces[0]->triangleCount, 1);
}

TEST_F(CharacterTest, ReaderErrorsAndEmptyCharacters) {
  VorskCharacter never;
  never.Release();
  never.Release();
  EXPECT_EQ(never.meshes[0], nullptr);
  EXPECT_EQ(never.scene, nullptr);

  const std::string missing = m_Dir / "chars/none.lws";
  VorskCharacter c;
  VorskManager::LoadCharacter(&c, missing.c_str(), nullptr);
  EXPECT_EQ(c.meshes[0], nullptr);
  EXPECT_NE(Log().find("ERROR VorskManager : File not found : '" + missing + "'"), std::string::npos);

  // Each reader code with its message; the object codes carry the reader's text.
  ObjectSpec two;
  two.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  two.polygons = {{0, 1, 2}};
  two.twoLayers = true;
  WriteObject("chars/two.lwo", two);
  vmtest::WriteFile(m_Dir / "chars/notform.lwo", "JUNKJUNKJUNK");
  vmtest::WriteFile(m_Dir / "chars/notlwo2.lwo", std::string("FORM\0\0\0\4LWOB", 12));
  const struct {
    std::string text, message;
  } cases[] = {
      {"JUNK\n", "No LWSC Header : '"},
      {"LWSC\n2\n", "Fileversion must be 3 : '"},
      {"LWSC\n3\nLoadObjectLayer 1 two.lwo\n", " File : '"},
      {"LWSC\n3\nLoadObjectLayer 1 notform.lwo\n", " File : '"},
      {"LWSC\n3\nLoadObjectLayer 1 notlwo2.lwo\n", " File : '"},
      {"LWSC\n3\nAddNullObject n\nObjectMotion\nNumChannels 12\n", " File : '"},
      {"LWSC\n3\nAddNullObject n\nObjectMotion\nNumChannels 1\nChannel 0\nNoBrace\n", "' File: '"},
  };
  for (const auto& k : cases) {
    const std::string path = m_Dir / "chars/bad.lws";
    vmtest::WriteFile(path, k.text);
    LogCloseFile();
    VorskManager::LoadCharacter(&c, path.c_str(), nullptr);
    EXPECT_EQ(c.meshes[0], nullptr) << k.text;
    EXPECT_NE(Log().find("ERROR VorskManager : "), std::string::npos) << k.text;
    EXPECT_NE(Log().find(k.message + path + "'"), std::string::npos) << k.text << Log();
  }

  // A scene of items without vertices keeps the starting bounds.
  const std::string empty = Scene({""}, "chars/empty.lws");
  VorskManager::LoadCharacter(&c, empty.c_str(), nullptr);
  ASSERT_NE(c.meshes[0], nullptr);
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(c.boundsMax[a], -1000.0f);
    EXPECT_EQ(c.boundsMin[a], 1000.0f);
    EXPECT_EQ(c.extents[a], 0.0f);
  }

  // A path without a separator: the scene folder is empty, so objects are found from the
  // current folder.
  TexturedObject("chars/a.lwo", {{"skin", "skin.tga"}});
  Scene({"a.lwo"}, "chars/plain.lws");
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir((m_Dir / "chars").c_str()), 0);
  VorskManager::LoadCharacter(&c, "plain.lws", nullptr);
  EXPECT_EQ(chdir(old), 0);
  EXPECT_NE(c.meshes[0], nullptr);
}

// An object found nowhere is left out wherever it stands in the scene: the character loads with
// the other objects, and the log names the missing one.
TEST_F(CharacterTest, AMissingObjectIsLeftOutWhateverItsPlace) {
  TexturedObject("chars/good.lwo", {{"skin", "skin.tga"}});
  for (bool missingLast : {false, true}) {
    SCOPED_TRACE(missingLast ? "good, missing" : "missing, good");
    const std::string path =
        Scene(missingLast ? std::vector<std::string>{"good.lwo", "nothere.lwo"}
                          : std::vector<std::string>{"nothere.lwo", "good.lwo"});
    LogCloseFile();
    std::remove((m_Home / "Vellmoor Logfile.txt").c_str());
    VorskCharacter c;
    VorskManager::LoadCharacter(&c, path.c_str(), nullptr);
    EXPECT_EQ(g_LwError, 0);
    ASSERT_NE(c.meshes[0], nullptr) << Log();
    EXPECT_EQ(c.meshCount, 2);
    const int good = missingLast ? 0 : 1;
    ASSERT_NE(c.scene->objects[good]->lwo, nullptr);
    EXPECT_EQ(c.scene->objects[1 - good]->lwo, nullptr);
    EXPECT_GT(c.boundsMax[0], -1000.0f);  // the good object's triangle was measured
    const std::string log = Log();
    EXPECT_NE(log.find("Can not find object : "), std::string::npos) << log;
    EXPECT_NE(log.find("nothere.lwo"), std::string::npos) << log;
    EXPECT_EQ(log.find("ERROR VorskManager"), std::string::npos) << log;
  }
}

TEST_F(CharacterTest, LinkedMeshesSkinWithTheItemsSkeleton) {
  ObjectSpec o;
  o.points = {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}};
  o.polygons = {{0, 1, 2}};
  o.weights = {{"w", {1, 1, 1}}, {"x", {0, 0, 1}}};
  WriteObject("chars/glove.lwo", o);
  lws::Writer a;
  a.ObjectLayer("glove.lwo");
  a.MotionBlock("ObjectMotion", Still());
  a.AddBone(MakeBone("w", 0, 0, 0, "w"));
  a.AddBone(MakeBone("x", 0, 0, 0, "x"));
  VorskCharacter glove, holder;
  VorskManager::LoadCharacter(&glove, WriteScene(a, "chars/glove.lws").c_str(), nullptr);
  ASSERT_NE(glove.meshes[0], nullptr);
  lws::Writer b;
  b.Null("Holder", {});
  lws::Bone bone = MakeBone("h", 0, 0, 0, "w");
  bone.motion = Still(0, 0, 0, kPi / 2);
  b.AddBone(bone);
  VorskManager::LoadCharacter(&holder, WriteScene(b, "chars/holder.lws").c_str(), nullptr);
  ASSERT_NE(holder.meshes[0], nullptr);
  EXPECT_EQ(holder.LinkSceneObject("nobody", glove.meshes, 1), 1);
  EXPECT_EQ(holder.LinkSceneObject("HOLDER", glove.meshes, 1), 0);
  holder.meshes[0]->set_time(0.0f, holder.meshes, -1.0f, 0);
  // Turned a quarter by the holder's one bone; the point's weight on a second bone, past the
  // holder's skeleton, is left out.
  EXPECT_VEC3(At(glove.meshes[0], 1, 0, 0)->position, 0, 0, -1);
  EXPECT_VEC3(At(glove.meshes[0], 0, 1, 0)->position, 0, 1, 0);
  holder.Release();  // the links belong to the holder's scene
}

// A generated character: an arm of two weight maps and a texture, two bones; loaded by the
// manager and posed before, inside and after its keys.
TEST_F(CharacterTest, WholePathFromFilesToPose) {
  ObjectSpec o;
  o.points = {{0, 0, 0.5f}, {0, 0, 1.5f}, {0, 0.2f, 1.5f}, {0, 0, 1}, {0.1f, 0, 0.5f}};
  o.polygons = {{0, 4, 3}, {3, 1, 2}};
  o.weights = {{"w1", {1, 0, 0, 0.5f, 1}}, {"w2", {0, 1, 1, 0.5f, 0}}};
  o.uvs = {{0, 0}, {0, 1}, {0.2f, 1}, {0, 0.5f}, {0.1f, 0}};
  o.clips = {"skin.tga"};
  lwo2::Surface s;
  s.name = "arm";
  lwo2::Block b;
  b.image = 1;
  b.uvMap = "uv";
  s.blocks = {b};
  o.surfaces = {s};
  WriteObject("chars/arm.lwo", o);
  lws::Writer w;
  w.ObjectLayer("arm.lwo");
  w.MotionBlock("ObjectMotion", Still());
  w.AddBone(MakeBone("upper", 0, 0, 0, "w1"));
  lws::Bone lower = MakeBone("lower", 0, 0, 1, "w2", 0);
  Keys(lower.motion, 3, {{0, 1}, {kPi / 2, 2}}, 2 /* repeat before */, 4 /* offset repeat after */);
  w.AddBone(lower);
  const std::string path = WriteScene(w, "chars/arm.lws");
  VorskCharacter c;
  VorskManager::LoadCharacter(&c, path.c_str(), nullptr);
  ASSERT_NE(c.meshes[0], nullptr) << Log();
  VorskLib* arm = c.meshes[0];
  EXPECT_NE(arm->surfaces[0]->textures[0], m_Default) << arm->surfaces[0]->textureNames[0] << Log();
  const Vertex* hand = At(arm, 0, 0, 1.5f);
  const struct {
    float time, heading;
  } poses[] = {
      {1.5f, kPi / 4},       // inside the keys
      {0.5f, kPi / 4},       // before: repeat folds 0.5 to 1.5
      {2.5f, kPi * 3 / 4},   // after: offset repeat adds one period's change
      {3.0f, kPi},           // two periods on, at the first key's time
  };
  for (const auto& p : poses) {
    arm->set_time(p.time, c.meshes, -1.0f, 0);
    EXPECT_VEC3(hand->position, 0.5f * std::sin(p.heading), 0, 1 + 0.5f * std::cos(p.heading));
    EXPECT_VEC3(At(arm, 0, 0, 1)->position, 0, 0, 1);
  }
}

}  // namespace
