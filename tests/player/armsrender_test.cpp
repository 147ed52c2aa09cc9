// The first-person arms' frame on the demo arms (the shipped scenes, read from the source
// tree) and an injected clock: re-posing on refresh ticks, the draw requests of each mesh,
// the hiding rules, the finger effects of every charging state, the blended pose, and the
// limits of the renderer's slot block.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "anim/lws.h"
#include "anim/vorsk.h"
#include "anim/vorskcharacter.h"
#include "fx/fx.h"
#include "platform/system/system.h"
#include "player/player.h"
#include "player/weapons.h"
#include "render/render.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/testsupport.h"
#include "world/lwoimport.h"

namespace {

uint64_t s_Tick = 0;
uint64_t FakeTick() { return s_Tick; }

// What the arms asked the renderer to draw in the frame.
struct Drawn {
  std::vector<MeshSurface*> surfaces;
  float eye[3];
  int mode;
  GfxVertexBuffer** slots;
  bool refill;
};
std::vector<Drawn> s_Drawn;
void Record(RenderPropsRequest r) {
  Drawn d;
  for (int i = 0; r.surfaces[i]; ++i) d.surfaces.push_back(r.surfaces[i]);
  std::copy(r.eye, r.eye + 3, d.eye);
  d.mode = r.mode;
  d.slots = r.bufferSlots;
  d.refill = r.flagByte != 0;
  s_Drawn.push_back(d);
}

int Row(int state) { return state <= 11 ? state - 1 : state - 2; }

const char* const kLeft = "FPSleeveV2_Left.lwo";
const char* const kRight = "FPSleeveV2_Right.lwo";

VorskLib* Mesh(VorskCharacter* c, const char* name) {
  for (int m = 0; c && c->meshes[m]; ++m)
    if (!strcasecmp(c->meshes[m]->object->fileName, name)) return c->meshes[m];
  return nullptr;
}

bool Live(const ParticleSystemInstance* s) {
  const auto& live = g_WeaponParticleSystems.m_Live;
  return s && std::find(live.begin(), live.end(), s) != live.end();
}
// Live effects in slots first .. first + count - 1.
int LiveIn(int first, int count) {
  int n = 0;
  for (int i = first; i < first + count; ++i) n += Live(g_FingerEffects[i]);
  return n;
}
struct SetCounts {
  int leftMax, leftRelease, rightMax, rightRelease, goHold, goRelease;
  bool operator==(const SetCounts&) const = default;
};
SetCounts Counts() {
  return {LiveIn(kFingerLeftMax, 15), LiveIn(kFingerLeftRelease, 15), LiveIn(kFingerRightMax, 15),
          LiveIn(kFingerRightRelease, 15), LiveIn(kFingerGoHold, 30), LiveIn(kFingerGoRelease, 30)};
}
std::ostream& operator<<(std::ostream& o, const SetCounts& c) {
  return o << c.leftMax << " " << c.leftRelease << " " << c.rightMax << " " << c.rightRelease << " " << c.goHold << " "
           << c.goRelease;
}

class ArmsTest : public testing::Test {
protected:
  void SetUp() override {
    m_OldViewer = g_Viewer;
    m_OldWorkDir = WorkDir;
    m_OldUserDir = UserDir;
    m_OldShow = g_ShowWeapon;
    m_OldPaused = g_Paused;
    g_Paused = 0;
    WorkDir = vmtest::SourceDir();
    UserDir = m_Home.path();
    LogCloseFile();
    s_Tick = 100000;
    SysSetTickSource(FakeTick);
    FreePlayerWeaponData(0);
    LoadFirstPersonSleeve();
    ASSERT_EQ(g_SleeveAnimModels.size(), 15u);
    ASSERT_NE(Mesh(g_WeaponModels[1].character, kLeft), nullptr);
    GetRender();
    g_ArmsRenderProps = Record;
    g_ShowWeapon = 1;
    g_ArmsTickTime = 0;
    g_ArmsMeshChecks = 0;
    g_SleeveRandomRange = [](float a, float) { return a; };
    ActorRecord& v = g_Viewer;
    v.m_LifeFactor = 1.0f;
    v.m_CutsceneMode = v.m_ScriptControl = 0;
    v.m_LookMode = 0;
    v.m_CrouchKey = v.m_WaterState = 0;
    s_Drawn.clear();
  }
  void TearDown() override {
    DeleteAllParticleSystems(&g_WeaponParticleSystems);
    FreePlayerWeaponData(0);
    g_ArmsRenderProps = RenderAnimatedProps;
    g_SleeveRandomRange = RandomRange;
    SysSetTickSource(nullptr);
    g_Paused = m_OldPaused;
    g_ShowWeapon = m_OldShow;
    g_Viewer = m_OldViewer;
    LogCloseFile();
    WorkDir = m_OldWorkDir;
    UserDir = m_OldUserDir;
  }
  // Frames of ms milliseconds each.
  void Frames(int n, uint64_t ms) {
    for (int i = 0; i < n; ++i) {
      s_Tick += ms;
      WeaponActionRender();
    }
  }
  std::string Log() {
    LogCloseFile();
    return vmtest::ReadFile(m_Home / "Vellmoor Logfile.txt");
  }

  vmtest::TempDir m_Home;
  ActorRecord m_OldViewer;
  std::string m_OldWorkDir, m_OldUserDir;
  uint32_t m_OldShow = 1;
  uint8_t m_OldPaused = 0;
};

// At 100 frames a second the arms are re-posed and their buffers refilled every fourth frame;
// each of the two meshes is drawn every frame, in first person, from its own ten slots.
TEST_F(ArmsTest, RePosedOnRefreshTicksDrawnEveryFrame) {
  Frames(1, 10);  // the first frame completes the walk's fade
  VorskLib* left = Mesh(g_ArmsModel, kLeft);
  ASSERT_NE(left, nullptr);
  const Vertex* v = &left->surfaces[0]->vertices[0];
  std::vector<int> refills;
  std::vector<bool> moved;
  for (int f = 0; f < 16; ++f) {
    const float before[3] = {v->position[0], v->position[1], v->position[2]};
    s_Drawn.clear();
    Frames(1, 10);
    ASSERT_EQ(s_Drawn.size(), 2u);
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(s_Drawn[k].mode, 1);
      EXPECT_EQ(s_Drawn[k].slots, g_Render->m_FirstPersonBuffers[k]);
      EXPECT_EQ(s_Drawn[k].refill, s_Drawn[0].refill);
    }
    if (s_Drawn[0].refill) refills.push_back(f);
    moved.push_back(std::memcmp(before, v->position, sizeof before) != 0);
  }
  ASSERT_EQ(refills.size(), 4u);
  for (size_t i = 1; i < refills.size(); ++i) EXPECT_EQ(refills[i] - refills[i - 1], 4);
  for (int f = 0; f < 16; ++f)
    if (std::find(refills.begin(), refills.end(), f) == refills.end()) EXPECT_FALSE(moved[f]) << "frame " << f;
}

// Dying sinks the arms; hiding and cut-scenes stop the drawing and the finger effects but not
// the animation.
TEST_F(ArmsTest, SinkingAndHiding) {
  struct Case {
    float life;
    uint32_t show;
    int cutscene, script, look;
    bool drawn;
    float y;
  } const cases[] = {
      {1.0f, 1, 0, 0, 0, true, 0.0f},   {0.5f, 1, 0, 0, 0, true, -5.0f}, {0.0f, 1, 0, 0, 0, true, -10.0f},
      {1.0f, 0, 0, 0, 0, false, 0.0f},  {1.0f, 1, 1, 0, 0, false, 0.0f}, {1.0f, 1, 0, 1, 0, false, 0.0f},
      {1.0f, 1, 1, 0, 1, true, 0.0f},   {1.0f, 1, 0, 1, 1, true, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.life << " show " << c.show << " cut " << c.cutscene << " script " << c.script
                                    << " look " << c.look);
    g_Viewer.m_LifeFactor = c.life;
    g_ShowWeapon = c.show;
    g_Viewer.m_CutsceneMode = c.cutscene;
    g_Viewer.m_ScriptControl = c.script;
    g_Viewer.m_LookMode = (uint8_t)c.look;
    // A pull charge: the buildup chains to the hold whether drawn or not.
    g_SleeveState = 2;
    s_Drawn.clear();
    Frames(12, 50);
    EXPECT_EQ(g_SleeveState, 3);
    EXPECT_EQ(s_Drawn.size(), c.drawn ? 24u : 0u);
    for (const Drawn& d : s_Drawn) {
      EXPECT_EQ(d.eye[0], 0.0f);
      EXPECT_FLOAT_EQ(d.eye[1], c.y);
      EXPECT_EQ(d.eye[2], 0.0f);
    }
    EXPECT_EQ(LiveIn(kFingerLeftMax, 15), c.drawn ? 15 : 0);
    g_SleeveState = 1;
    Frames(1, 10);
    DeleteAllParticleSystems(&g_WeaponParticleSystems);
  }
}

// The six effect sets by state and play time: one effect per finger bone of the hand (both for
// GO) while the state holds, the release sets only for the first 0.3 s (left) or 0.4 s.
TEST_F(ArmsTest, FingerEffectsByState) {
  Frames(1, 10);
  struct Step {
    int state;
    float rowTime;  // the play time of the state's row at the frame
    SetCounts live;
  } const steps[] = {
      {1, 0.0f, {0, 0, 0, 0, 0, 0}},      {3, 0.2f, {15, 0, 0, 0, 0, 0}},   {3, 50.0f, {15, 0, 0, 0, 0, 0}},
      {4, 0.0f, {0, 15, 0, 0, 0, 0}},     {4, 0.29f, {0, 15, 0, 0, 0, 0}},  {4, 0.31f, {0, 0, 0, 0, 0, 0}},
      {6, 0.1f, {0, 0, 15, 0, 0, 0}},     {7, 0.39f, {0, 0, 0, 15, 0, 0}},  {7, 0.41f, {0, 0, 0, 0, 0, 0}},
      {9, 0.5f, {0, 0, 0, 0, 30, 0}},     {10, 0.1f, {0, 0, 0, 0, 0, 30}},  {10, 0.41f, {0, 0, 0, 0, 0, 0}},
      {3, 100.5f, {0, 0, 0, 0, 0, 0}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "state " << s.state << " at " << s.rowTime);
    std::vector<ParticleSystemInstance*> before(g_FingerEffects, g_FingerEffects + kFingerEffectSlots);
    g_SleeveState = s.state;
    g_SleeveAnimTimes[Row(s.state)] = s.rowTime;
    UpdateSleeveFingerEffects(g_ArmsModel);
    EXPECT_EQ(Counts(), s.live);
    // An effect switched off runs out: no endless emission, no repeat.
    for (int i = 0; i < kFingerEffectSlots; ++i)
      if (before[i] && !g_FingerEffects[i] && Live(before[i])) {
        EXPECT_GE(before[i]->m_EmitTimer, -9.0f);
        EXPECT_TRUE(before[i]->m_Triggered);
        EXPECT_EQ(before[i]->m_RepeatWait, 0.0f);
      }
  }

  // Each effect sits on its bone in the arms' view frame, its sizes scaled down for it.
  g_SleeveState = 9;
  g_SleeveAnimTimes[Row(9)] = 0.5f;
  UpdateSleeveFingerEffects(g_ArmsModel);
  struct Where {
    int slot;
    const char* mesh;
    const char* bone;
  } const where[] = {{kFingerGoHold, kRight, "R_Finger1a"}, {kFingerGoHold + 14, kRight, "R_Thumb3"},
                     {kFingerGoHold + 15, kLeft, "L_Finger1a"}, {kFingerGoHold + 29, kLeft, "L_Thumb3"}};
  ParticleSystemDescriptor file;
  ASSERT_TRUE(LoadParticleSystemFile(&file, vmtest::SourceDir() + "/data/effects/Sleeve_GOMax.psys"));
  for (const Where& w : where) {
    SCOPED_TRACE(w.bone);
    float p[3];
    ASSERT_EQ(Mesh(g_ArmsModel, w.mesh)->GetBoneTranslation(w.bone, p), 0);
    const ParticleSystemInstance* s = g_FingerEffects[w.slot];
    ASSERT_TRUE(Live(s));
    EXPECT_FLOAT_EQ(s->m_Position[0], -p[0]);
    EXPECT_FLOAT_EQ(s->m_Position[1], p[1]);
    EXPECT_FLOAT_EQ(s->m_Position[2], -p[2] - 0.073f);
    EXPECT_TRUE(s->m_FirstPerson);
    EXPECT_FLOAT_EQ(s->m_Desc.m_StartSizeMax, file.m_StartSizeMax / g_WorldScale);
    EXPECT_FLOAT_EQ(s->m_Desc.m_MaxSpeed[1], file.m_MaxSpeed[1] / g_WorldScale);
    EXPECT_FLOAT_EQ(s->m_Desc.m_MinPos[2], file.m_MinPos[2] / g_WorldScale);
  }

  // The slots are forgotten, not stopped, when the manager deletes its systems.
  DeleteAllParticleSystems(&g_WeaponParticleSystems);
  for (ParticleSystemInstance* s : g_FingerEffects) EXPECT_EQ(s, nullptr);
}

// The one-hand operations nothing calls run their own set only; a missing file leaves the
// slot empty and is tried again; a missing bone puts the effect at (0, 0, -0.073).
TEST_F(ArmsTest, SingleSetsMissingFilesAndBones) {
  Frames(1, 10);
  g_SleeveState = 6;
  g_SleeveAnimTimes[Row(6)] = 0.1f;
  UpdateLeftMaxFingerEffects(g_ArmsModel);
  UpdateRightReleaseFingerEffects(g_ArmsModel);
  EXPECT_EQ(Counts(), (SetCounts{0, 0, 0, 0, 0, 0}));
  UpdateRightMaxFingerEffects(g_ArmsModel);
  EXPECT_EQ(Counts(), (SetCounts{0, 0, 15, 0, 0, 0}));
  g_SleeveState = 4;
  UpdateLeftReleaseFingerEffects(g_ArmsModel);
  EXPECT_EQ(Counts(), (SetCounts{0, 15, 15, 0, 0, 0})) << "the right-hand set waits for its own update";

  ParticleSystemInstance* slot = nullptr;
  g_SleeveState = 3;
  for (int i = 0; i < 2; ++i) {
    UpdateFingerEffect(3, g_ArmsModel, &slot, 100.0f, "NoSuchEffect.psys", "L_Finger1a", kLeft);
    EXPECT_EQ(slot, nullptr);
  }
  UpdateFingerEffect(3, g_ArmsModel, &slot, 100.0f, "Sleeve_leftMax.psys", "NoSuchBone", kLeft);
  ASSERT_TRUE(Live(slot));
  EXPECT_EQ(std::vector<float>(slot->m_Position, slot->m_Position + 3), (std::vector<float>{0.0f, 0.0f, -0.073f}));
  UpdateFingerEffect(3, nullptr, &slot, 100.0f, "Sleeve_leftMax.psys", "L_Finger1a", kLeft);
  EXPECT_EQ(slot, nullptr) << "a null model empties the slot";
}

// A finished effect the manager deleted empties its slot (the next frame starts a new one and
// a state change never touches the freed one); marking a system twice shrinks it once.
TEST_F(ArmsTest, SlotsNeverOutliveTheirInstancesAndMarkingOnce) {
  Frames(1, 10);
  g_SleeveState = 3;
  g_SleeveAnimTimes[Row(3)] = 0.2f;
  UpdateSleeveFingerEffects(g_ArmsModel);
  ASSERT_EQ(LiveIn(kFingerLeftMax, 15), 15);
  RemoveParticleSystem(&g_WeaponParticleSystems, g_FingerEffects[kFingerLeftMax + 3]);
  RemoveParticleSystem(&g_WeaponParticleSystems, g_FingerEffects[kFingerLeftMax + 7]);
  UpdateSleeveFingerEffects(g_ArmsModel);
  EXPECT_EQ(LiveIn(kFingerLeftMax, 15), 15) << "started again";
  RemoveParticleSystem(&g_WeaponParticleSystems, g_FingerEffects[kFingerLeftMax]);
  g_SleeveState = 1;
  UpdateSleeveFingerEffects(g_ArmsModel);  // stops the others; the removed one is not touched
  EXPECT_EQ(Counts(), (SetCounts{0, 0, 0, 0, 0, 0}));
  ForgetFinishedFingerEffects();

  ParticleSystemInstance* parent = g_WeaponParticleSystems.SpawnParticleSystem("Sleeve_leftMax.psys", 0, 0, 0);
  ASSERT_NE(parent, nullptr);
  ParticleSystemInstance* child = SpawnChildParticleSystem(&g_WeaponParticleSystems, parent, "Sleeve_GOMax.psys", 0, 0, 0);
  ASSERT_NE(child, nullptr);
  const float parentSize = parent->m_Desc.m_StopSizeMin, childSize = child->m_Desc.m_StopSizeMin;
  MarkFirstPersonEffect(child, true);
  MarkFirstPersonEffect(parent, true);
  MarkFirstPersonEffect(parent, true);
  EXPECT_FLOAT_EQ(parent->m_Desc.m_StopSizeMin, parentSize / 6.0f);
  EXPECT_FLOAT_EQ(child->m_Desc.m_StopSizeMin, childSize / 6.0f) << "reached twice, shrunk once";
  EXPECT_TRUE(parent->m_FirstPerson && child->m_FirstPerson);
  MarkFirstPersonEffect(parent, false);
  EXPECT_FALSE(parent->m_FirstPerson);
  EXPECT_FLOAT_EQ(parent->m_Desc.m_StopSizeMin, parentSize / 6.0f);
}

// ---- Blending ----

// The channels of the hold scene's objects replaced by constants: the channel-wise mix of the
// walk scene at walkTime (weight w) and the hold scene at holdTime (1 - w), positions and
// rotations; scales stay the hold scene's.
void KeyTheMix(float w, float walkTime, float holdTime) {
  LwsScene* walk = g_WeaponModels[1].character->scene;
  LwsScene* hold = g_WeaponModels[3].character->scene;
  auto mix = [&](LwsMotion* to, const LwsMotion* from) {
    if (!to || !from) return;
    for (int c = 0; c < 6; ++c) {
      LwsEnvelope& e = to->channels[c];
      if (e.keyCount < 1) continue;
      const float value = w * EvalEnvelope(walkTime, &from->channels[c]) + (1.0f - w) * EvalEnvelope(holdTime, &e);
      e.keyCount = 1;
      e.keys[0].value = value;
      e.keys[0].time = 0.0f;
      e.keys[0].next = e.keys[0].prev = nullptr;
    }
  };
  for (int o = 0; o < kLwsMaxObjects && hold->objects[o]; ++o) {
    LwsObject* to = hold->objects[o];
    const LwsObject* from = walk->objects[o];
    ASSERT_NE(from, nullptr);
    ASSERT_STREQ(to->fileName, from->fileName);
    mix(to->motion.get(), from->motion.get());
    ASSERT_EQ(to->bones.size(), from->bones.size());
    for (size_t b = 0; b < to->bones.size(); ++b) mix(to->bones[b]->motion.get(), from->bones[b]->motion.get());
  }
}

struct Fingers {
  float left[3], right[3];
};
Fingers FingersOf(VorskCharacter* c) {
  Fingers f{};
  Mesh(c, kLeft)->GetBoneTranslation("L_Finger2c", f.left);
  Mesh(c, kRight)->GetBoneTranslation("R_Finger2c", f.right);
  return f;
}

// With the walk row fading out at 0.75 while the hold is current at 0.25, each hand's finger
// stands where a scene keyed with the channel-wise mix puts it plainly; each hand blends
// through its own buffers. With no other row above 0.0001 the plain pose is drawn.
TEST_F(ArmsTest, BlendedPoseIsTheChannelMixForEachHand) {
  for (const float walkWeight : {0.75f, 0.00005f}) {
    SCOPED_TRACE(walkWeight);
    g_SleeveState = 3;
    g_ArmsModel = g_WeaponModels[3].character;
    g_SleeveAnimCurrent = Row(3);
    for (float& w : g_SleeveAnimWeights) w = 0.0f;
    g_SleeveAnimWeights[Row(1)] = walkWeight;
    g_SleeveAnimWeights[Row(3)] = 0.25f;
    const float walkTime = 0.37f, holdTime = 0.61f;
    g_SleeveAnimTimes[Row(1)] = walkTime;
    g_SleeveAnimTimes[Row(3)] = holdTime;
    // No time passes: no fade, no clock step; a refresh tick.
    g_WeaponObject.lastAnimTick = (int32_t)s_Tick;
    g_ArmsTickTime = 0;
    WeaponActionRender();
    ASSERT_EQ(g_ArmsTickTime, (int32_t)s_Tick);
    const Fingers blended = FingersOf(g_ArmsModel);

    if (walkWeight > 0.5f) KeyTheMix(1.0f - 0.25f, walkTime, holdTime);
    for (int k = 0; g_ArmsModel->meshes[k]; ++k)
      g_ArmsModel->meshes[k]->set_time(holdTime, &g_ArmsModel->meshes[k], -1.0f, 0);
    const Fingers plain = FingersOf(g_ArmsModel);
    for (int a = 0; a < 3; ++a) {
      EXPECT_NEAR(blended.left[a], plain.left[a], 1e-4f) << a;
      EXPECT_NEAR(blended.right[a], plain.right[a], 1e-4f) << a;
    }
    if (walkWeight > 0.5f) {
      // Really blended: the pure hold puts the left finger elsewhere.
      FreePlayerWeaponData(0);
      LoadFirstPersonSleeve();
      VorskCharacter* hold = g_WeaponModels[3].character;
      for (int k = 0; hold->meshes[k]; ++k) hold->meshes[k]->set_time(holdTime, &hold->meshes[k], -1.0f, 0);
      const Fingers pure = FingersOf(hold);
      EXPECT_GT(std::fabs(pure.left[0] - blended.left[0]) + std::fabs(pure.left[1] - blended.left[1]) +
                    std::fabs(pure.left[2] - blended.left[2]),
                1e-3f);
    }
  }
}

// ---- The slot block's limits ----

// A scene of count named meshes (each with surfaces empty surfaces of triangles each),
// standing in for the arms; no table rows, so nothing replaces it.
struct FakeArms {
  FakeArms(int count, int surfaces, int triangles) {
    FreePlayerWeaponData(0);
    for (int m = 0; m < count; ++m) {
      auto* o = new LwsObject();
      std::snprintf(o->fileName, sizeof o->fileName, "Part%d.lwo", m);
      objects.push_back(o);
      auto* mesh = new VorskLib();
      mesh->object = o;
      for (int s = 0; s < surfaces; ++s) {
        auto* surface = new MeshSurface();
        std::snprintf(surface->name, sizeof surface->name, "Skin%d", s);
        surface->triangleCount = triangles;
        mesh->AddSurface(surface);
      }
      character.meshes[m] = mesh;
    }
    character.meshCount = count;
    g_ArmsModel = &character;
  }
  ~FakeArms() {
    g_ArmsModel = nullptr;
    for (int m = 0; character.meshes[m]; ++m) {
      delete character.meshes[m];
      character.meshes[m] = nullptr;
    }
    for (LwsObject* o : objects) delete o;
  }
  VorskCharacter character;
  std::vector<LwsObject*> objects;
};

// Past the first 30 checks, a mesh past the tenth or a surface past a mesh's tenth is never
// drawn into the block; each is logged once.
TEST_F(ArmsTest, TheSlotBlockHoldsAfterTheChecksStopped) {
  FakeArms arms(11, 12, 2);
  g_ArmsMeshChecks = 30;
  g_ArmsTickTime = (int32_t)s_Tick + 1000;  // no refresh tick: nothing to pose
  Frames(2, 10);
  ASSERT_EQ(s_Drawn.size(), 20u);
  for (size_t i = 0; i < s_Drawn.size(); ++i) {
    EXPECT_EQ(s_Drawn[i].slots, g_Render->m_FirstPersonBuffers[i % 10]);
    EXPECT_EQ(s_Drawn[i].surfaces.size(), 10u);
  }
  const std::string log = Log();
  EXPECT_NE(log.find("The arms have more than 10 meshes: Part10.lwo"), std::string::npos) << log;
  size_t n = 0;
  for (size_t at = log.find("more than 10 meshes"); at != std::string::npos; at = log.find("more than 10 meshes", at + 1))
    ++n;
  EXPECT_EQ(n, 1u);
  EXPECT_NE(log.find("Arms mesh Part0.lwo has more than 10 surfaces"), std::string::npos) << log;
}

// The first checks end the program with their texts and a code that reports the failure:
// eleven named meshes, or a surface of 4200 triangles.
TEST_F(ArmsTest, OversizedArmsEndTheProgram) {
  testing::GTEST_FLAG(death_test_style) = "threadsafe";
  const auto failed = [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; };
  const auto frame = [this](int meshes, int triangles) {
    FakeArms arms(meshes, 2, triangles);
    g_ArmsTickTime = (int32_t)s_Tick + 1000;  // no refresh tick: nothing to pose
    Frames(1, 10);
    return (int)s_Drawn.size();
  };
  EXPECT_EXIT(frame(11, 2), failed, "Weapon has more than 10 surfaces!");
  EXPECT_EXIT(frame(2, 4200), failed, "Weapon surface Skin0 has more than 4200 poly!");
  // Ten meshes of 4199 triangles are fine.
  EXPECT_EQ(frame(10, 4199), 10);
  EXPECT_EQ(g_ArmsMeshChecks, 10);
}

}  // namespace
