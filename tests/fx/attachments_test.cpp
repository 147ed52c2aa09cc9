// What a .psys file brings with it: child systems (also of first-person systems), the named
// effect, and props scattered around the system; the guards against child cycles and runaway
// counts, and no props from systems set up while a savegame is read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "anim/propmodels.h"
#include "fx/fx.h"
#include "fxtest.h"
#include "physics/physics.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "world/lwoimport.h"
#include "world/objmanager.h"

namespace {

// Each test writes descriptors as .psys files into a temporary work folder, spawns one by name
// through the world or the first-person manager, and follows the returned instance to its
// children, its effect and the props it placed. The managers, caches and prop tables are
// process-wide, so the fixtures clear them and a test starts from known counts. The injected clock
// moves only when a test advances it, and refusals are checked through the captured log.
// ScatterTest builds on the same fixture and adds a prop type, its model files and a physics
// world.
class AttachmentsTest : public ::testing::Test {
protected:
  // Systems go first because removing one also removes the effect it holds; DeleteAll then takes
  // the effects no system holds any more. Anything left behind would upset the next test's counts
  // of live systems, cached names and stage entries.
  void TearDown() override {
    DeleteAllParticleSystems(&g_ParticleSystems);
    DeleteAllParticleSystems(&g_WeaponParticleSystems);
    ClearParticleSystemCaches();
    GetFxManager()->DeleteAll();
  }
  // A small system; more keys through edit.
  void Write(const std::string& name, void (*edit)(ParticleSystemDescriptor*) = nullptr,
             std::vector<std::string> children = {}) {
    ParticleSystemDescriptor d;
    d.m_MaxParticles = 4;
    d.m_ChildPsys = std::move(children);
    // Runs last, so an edit can overwrite the defaults above, the children included.
    if (edit) edit(&d);
    vmtest::WriteFile(m_Work / "data/effects/.folder", "");  // the folder
    // A failed ASSERT leaves this helper only; the test itself goes on and meets the failure again
    // at its spawn.
    ASSERT_TRUE(SaveParticleSystemFile(d, m_Work / ("data/effects/" + name)));
  }
  // Counts the system itself and everything below it, so one without children gives 1 and a parent
  // with two plain children gives 3.
  static size_t Count(const ParticleSystemInstance* s) {
    size_t n = 1;
    for (const ParticleSystemInstance* c : s->m_Children) n += Count(c);
    return n;
  }

  // These members outlive TearDown, which therefore still runs with the fixed clock, the log
  // capture and the work folder in place.
  fxtest::FixedClock m_Clock{50000};
  fxtest::LogCapture m_Log;
  fxtest::WorkFolder m_Work;
};

TEST_F(AttachmentsTest, ChildrenAndNamedEffects) {
  Write("a.psys");
  Write("b.psys");
  // The second entry differs from its file in case only and must still be found, keeping the
  // parent's spelling as its name. The third has no file: it is logged and skipped, and the other
  // two still start.
  Write("parent.psys", nullptr, {"a.psys", "B.psys", "missing.psys"});
  ParticleSystemInstance* p = g_ParticleSystems.SpawnParticleSystem("parent.psys", 4, 5, 6);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->m_Children.size(), 2u);
  for (ParticleSystemInstance* c : p->m_Children) {
    EXPECT_EQ(c->m_Position[0], 4.0f);
    EXPECT_EQ(c->m_Position[1], 5.0f);
    EXPECT_EQ(c->m_Position[2], 6.0f);
  }
  EXPECT_EQ(p->m_Children[1]->m_Name, "B.psys");
  EXPECT_EQ(m_Log.Count("psys : missing.psys not found!"), 1);
  EXPECT_EQ(g_ParticleSystems.m_Live.size(), 1u) << "children are no entries of the list";
  EXPECT_EQ(p->m_Effect, nullptr);

  // A first-person parent takes its children from the world manager's cache.
  ParticleSystemInstance* fp = g_WeaponParticleSystems.SpawnParticleSystem("parent.psys", 0, 0, 0);
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(fp->m_Children.size(), 2u);
  // Only the parent's name is cached here. The world manager holds three, the parent from the
  // first spawn and its two children; the missing file adds none.
  EXPECT_EQ(g_WeaponParticleSystems.m_CacheNames.size(), 1u);
  EXPECT_EQ(g_ParticleSystems.m_CacheNames.size(), 3u);

  // fire and blast say which effect class is expected; with neither set there must be no effect
  // and effectMs is not looked at. An effectMs of -1 stands for an effect without an end.
  struct Case {
    const char* file;
    const char* fx;
    float duration;
    bool fire, blast;
    float effectMs;
  };
  // Effect names match in any case. The shimmer takes the system's duration, 2 s giving 2000 ms,
  // but 0 and 0.0005 s both give an endless one. The blast wave lasts 800 ms whatever the duration
  // says.
  const Case cases[] = {
      {"h1.psys", "heatshimmer", 0.0f, true, false, -1.0f},
      {"h2.psys", "HEATSHIMMER", 2.0f, true, false, 2000.0f},
      {"h3.psys", "HeatShimmer", 0.0005f, true, false, -1.0f},
      {"w1.psys", "BLASTWAVE", 5.0f, false, true, 800.0f},
      {"w2.psys", "blastwave", 0.0f, false, true, 800.0f},
      {"u1.psys", "SPARKLE", 1.0f, false, false, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ParticleSystemDescriptor d;
    d.m_MaxParticles = 4;
    d.m_FxName = c.fx;
    d.m_Duration = c.duration;
    d.m_RepeatMin = d.m_RepeatMax = 1.0f;  // no one-shot: the effect stays with the system
    // The shimmer's extents: (0.2 + 0.3) x 1.15, (2 x 1.5 + 0) x 1.2, (0.2 + 0.3) x 1.15.
    d.m_MaxPos[0] = d.m_MaxPos[2] = 0.2f;
    d.m_StopSizeMax = 0.3f;
    d.m_MaxSpeed[1] = 2.0f;
    d.m_MaxLife = 1.5f;
    ASSERT_TRUE(SaveParticleSystemFile(d, m_Work / ("data/effects/" + std::string(c.file))));
    // Taken before the spawn, so the same number shows both that an unknown name adds nothing and
    // that removing the system takes its effect off the stage.
    const size_t before = GetFxManager()->m_Stages[1].size();
    ParticleSystemInstance* s = g_ParticleSystems.SpawnParticleSystem(c.file, 1, 2, 3);
    ASSERT_NE(s, nullptr);
    if (!c.fire && !c.blast) {
      EXPECT_EQ(s->m_Effect, nullptr);
      EXPECT_EQ(GetFxManager()->m_Stages[1].size(), before);
      continue;
    }
    ASSERT_NE(s->m_Effect, nullptr);
    EXPECT_EQ(GetFxManager()->m_Stages[1].back(), s->m_Effect);
    EXPECT_EQ(s->m_Effect->m_Stage, 1);
    EXPECT_EQ(s->m_Effect->m_DurationMs, c.effectMs);
    EXPECT_EQ(s->m_Effect->position[0], 1.0f);
    // Effects keep y with the opposite sign to the system's, while x and z are the same; the
    // system at y 2 has its effect at -2.
    EXPECT_EQ(s->m_Effect->position[1], -2.0f);
    EXPECT_EQ(s->m_Effect->position[2], 3.0f);
    if (c.fire) {
      auto* fire = dynamic_cast<cFX_Fire*>(s->m_Effect);
      ASSERT_NE(fire, nullptr);
      // x and z come to 0.5 x 1.15 = 0.575, which is under the smallest half extent the shimmer
      // accepts, so they are raised to 0.75. y is 3 x 1.2 = 3.6 and stays.
      EXPECT_FLOAT_EQ(fire->m_HalfExtents[0], 0.75f);
      EXPECT_FLOAT_EQ(fire->m_HalfExtents[1], 3.6f);
      EXPECT_FLOAT_EQ(fire->m_HalfExtents[2], 0.75f);
    } else {
      auto* wave = dynamic_cast<cFX_BlastWave*>(s->m_Effect);
      ASSERT_NE(wave, nullptr);
      // The two fades fill the whole life: 0.4 s up and 0.4 s down make the 800 ms.
      EXPECT_EQ(wave->m_FadeInTime, 0.4f);
      EXPECT_EQ(wave->m_FadeOutTime, 0.4f);
    }
    // Moving the system moves its effect; removing it removes the effect.
    s->SetPosition(7, 8, 9);
    EXPECT_EQ(s->m_Effect->position[1], -8.0f);
    RemoveParticleSystem(&g_ParticleSystems, s);
    EXPECT_EQ(GetFxManager()->m_Stages[1].size(), before);
  }
  // Spawn type 1 doubles the box.
  ParticleSystemDescriptor sphere;
  // x is 2 x 1 + 1 = 3 and z is 2 x 2 + 1 = 5, before their factor 1.15. y is speed times life
  // plus the doubled box, 2 x 1 + 2 x 0.5 = 3, before 1.2; the stop size does not enter into y.
  sphere.m_SpawnType = 1;
  sphere.m_MaxPos[0] = 1.0f;
  sphere.m_MaxPos[1] = 0.5f;
  sphere.m_MaxPos[2] = 2.0f;
  sphere.m_StopSizeMax = 1.0f;
  sphere.m_MaxSpeed[1] = 2.0f;
  sphere.m_MaxLife = 1.0f;
  float e[3];
  HeatShimmerExtents(sphere, e);
  EXPECT_FLOAT_EQ(e[0], 3.0f * 1.15f);
  EXPECT_FLOAT_EQ(e[1], 3.0f * 1.2f);
  EXPECT_FLOAT_EQ(e[2], 5.0f * 1.15f);
}

// A grandchild's effect that expires on its own is forgotten by its holder (no dangling
// pointer when the system goes), also under a first-person parent.
TEST_F(AttachmentsTest, ExpiredEffectsOfDeeperChildrenAreForgotten) {
  Write("wave.psys", [](ParticleSystemDescriptor* d) {
    d->m_FxName = "BLASTWAVE";
    d->m_RepeatMin = d->m_RepeatMax = 1.0f;
  });
  Write("mid.psys", nullptr, {"wave.psys"});
  Write("top.psys", nullptr, {"mid.psys"});
  ParticleSystemInstance* world = g_ParticleSystems.SpawnParticleSystem("top.psys", 0, 0, 0);
  ParticleSystemInstance* fp = g_WeaponParticleSystems.SpawnParticleSystem("top.psys", 0, 0, 0);
  ASSERT_NE(world, nullptr);
  ASSERT_NE(fp, nullptr);
  // Both paths run top, mid, wave. The pointers stay valid to the end of the test because neither
  // top system is removed before TearDown.
  ParticleSystemInstance* deep[2] = {world->m_Children.at(0)->m_Children.at(0), fp->m_Children.at(0)->m_Children.at(0)};
  for (ParticleSystemInstance* d : deep) ASSERT_NE(d->m_Effect, nullptr);
  // 900 ms is past the wave's 800 ms. The update has to see the new clock before RemoveExpired can
  // take the wave off the stage.
  fxtest::g_Clock += 900;
  GetFxManager()->UpdateStage1();
  GetFxManager()->RemoveExpired();
  EXPECT_TRUE(GetFxManager()->m_Stages[1].empty());
  for (ParticleSystemInstance* d : deep) EXPECT_EQ(d->m_Effect, nullptr);
}

TEST_F(AttachmentsTest, ChildCyclesAreRefusedAndOneSetUpIsBounded) {
  // The child's name differs in case only, so a cycle check that compared exact spelling would
  // miss it.
  Write("self.psys", nullptr, {"SELF.psys"});
  Write("ping.psys", nullptr, {"pong.psys"});
  Write("pong.psys", nullptr, {"ping.psys"});
  ParticleSystemInstance* self = g_ParticleSystems.SpawnParticleSystem("self.psys", 0, 0, 0);
  ASSERT_NE(self, nullptr);
  EXPECT_TRUE(self->m_Children.empty());
  EXPECT_EQ(m_Log.Count("psys : self.psys: the child SELF.psys is already being set up (a cycle)"), 1);
  ParticleSystemInstance* ping = g_ParticleSystems.SpawnParticleSystem("ping.psys", 0, 0, 0);
  ASSERT_NE(ping, nullptr);
  // ping starts pong, and pong's entry for ping is refused because ping is still being set up. The
  // refused entry is logged under the file that lists it, here pong.psys.
  ASSERT_EQ(ping->m_Children.size(), 1u);
  EXPECT_TRUE(ping->m_Children[0]->m_Children.empty());
  EXPECT_EQ(m_Log.Count("psys : pong.psys: the child ping.psys is already being set up (a cycle)"), 1);
  // The second spawn comes from the cache and is refused the same way.
  ParticleSystemInstance* again = g_ParticleSystems.SpawnParticleSystem("PING.psys", 0, 0, 0);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Count(again), 2u);

  // A fan of 1000 lines, and a chain 300 deep: at most kMaxSystemsPerSetUp children in all.
  Write("leaf.psys");
  Write("fan.psys", nullptr, std::vector<std::string>(1000, "leaf.psys"));
  ParticleSystemInstance* fan = g_ParticleSystems.SpawnParticleSystem("fan.psys", 0, 0, 0);
  ASSERT_NE(fan, nullptr);
  // The first 200 of the 1000 entries start. The other 800 are reported in one line, not one line
  // each.
  EXPECT_EQ(fan->m_Children.size(), (size_t)kMaxSystemsPerSetUp);
  EXPECT_EQ(m_Log.Count("psys : fan.psys: one set-up starts at most 200 systems; 800 child entries from leaf.psys on"),
            1);
  for (int i = 0; i < 300; ++i)
    Write("d" + std::to_string(i) + ".psys", nullptr, {"d" + std::to_string(i + 1) + ".psys"});
  // Ends the chain without a cycle, so only the bound on systems can cut it short.
  Write("d300.psys");
  ParticleSystemInstance* deep = g_ParticleSystems.SpawnParticleSystem("d0.psys", 0, 0, 0);
  ASSERT_NE(deep, nullptr);
  // The spawned system is not part of the bound: d0 plus d1 to d200 makes 201.
  EXPECT_EQ(Count(deep), (size_t)kMaxSystemsPerSetUp + 1);
  // The next set-up has its own budget.
  ParticleSystemInstance* fan2 = g_ParticleSystems.SpawnParticleSystem("fan.psys", 0, 0, 0);
  ASSERT_NE(fan2, nullptr);
  EXPECT_EQ(fan2->m_Children.size(), (size_t)kMaxSystemsPerSetUp);
}

// Props scattered by a system: a prop type with one timed effect point over the demo data's
// debris model, in a running physics world.
class ScatterTest : public AttachmentsTest {
protected:
  void SetUp() override {
    // The old values are saved before the first ASSERT, because TearDown also runs after a failed
    // SetUp and puts back whatever these members hold.
    m_OldGameMode = g_GameMode;
    g_GameMode = 1;
    m_OldViewerObject = g_Viewer.m_Object;
    m_OldViewerView = g_ViewerObjectRecord.view;
    g_Viewer.m_Object = &g_ViewerObjectRecord;
    g_ViewerObjectRecord.view = &g_Viewer;
    m_OldType = g_PropTypes[1];
    m_OldNext = g_PropTypes[2];
    PropType& t = g_PropTypes[1];
    t = PropType{};
    snprintf(t.Name, sizeof t.Name, "DYN_Debris");
    t.Mass = 4.0f;
    t.Friction = 0.5f;
    t.Health = 33;
    snprintf(t.Effects[0].Name, sizeof t.Effects[0].Name, "spark");
    t.Effects[0].Position[1] = 0.5f;
    t.Effects[0].TimeMs = 2000;
    // Left blank so that no earlier definition here answers a lookup by name; a later test puts
    // its prop without model files in this place.
    g_PropTypes[2] = PropType{};
    for (const char* f : {"DYN_DebrisSetup.lws", "DYN_Debris_LOD1.lwo"}) {
      const std::string bytes = vmtest::ReadFile(vmtest::DataDir() + "/Objects/Props/" + f);
      ASSERT_FALSE(bytes.empty()) << f;
      vmtest::WriteFile(m_Work / (std::string("data/Objects/Props/") + f), bytes);
    }
    Write("spark.psys");
    Write("debris.psys", [](ParticleSystemDescriptor* d) {
      d->m_SpawnName = "DYN_Debris";
      d->m_SpawnNum = 3;
      d->m_MaxPos[0] = 4.0f;
      d->m_MaxPos[1] = 2.0f;
      d->m_MaxPos[2] = 6.0f;
      d->m_FxName = "BLASTWAVE";
    }, {"spark.psys"});
    GetPhysics()->InitWorld();
    ASSERT_EQ(GetPhysics()->m_WorldActive, 1);
  }
  // Users go before what they use: the systems, then the objects, then the physics world that
  // holds their bodies and the models they were sized from. The prop types are put back after
  // that.
  void TearDown() override {
    AttachmentsTest::TearDown();
    g_ObjManager.RemoveObject(-1, 0);
    GetPhysics()->Shutdown();
    FreeAllProps(0);
    g_PropTypes[1] = m_OldType;
    g_PropTypes[2] = m_OldNext;
    g_GameMode = m_OldGameMode;
    g_Viewer.m_Object = m_OldViewerObject;
    g_ViewerObjectRecord.view = m_OldViewerView;
  }
  // Scans the whole table. A free record has type -1 and is skipped, and propIndex 1 is the type
  // set up by this fixture, so other objects are not counted.
  std::vector<ObjectRecord*> Debris() {
    std::vector<ObjectRecord*> found;
    for (int i = 0; i < kMaxObjects; ++i) {
      ObjectRecord* o = g_ObjManager.Record(i);
      if (o->type >= 0 && o->propIndex == 1) found.push_back(o);
    }
    return found;
  }
  // Finds the body by its owner, since a scattered prop's m_BodySlot is -999 and cannot serve as
  // an index. Null means the prop has no body.
  const PhysicsBodyEntry* RowOf(const ObjectRecord* o) {
    PhysicsThreadClass* ph = GetPhysics();
    for (int i = 0; i < ph->m_NumBodies; ++i)
      if (ph->m_Bodies[i].m_Owner == o) return &ph->m_Bodies[i];
    return nullptr;
  }

  uint32_t m_OldGameMode = 0;
  ObjectRecord* m_OldViewerObject = nullptr;
  ActorRecord* m_OldViewerView = nullptr;
  PropType m_OldType{}, m_OldNext{};
};

TEST_F(ScatterTest, ThreePropsWithinHalfTheBoxEachWithBodyAndEffects) {
  // An object made beforehand is the current one. Scattering adds three more and must leave the
  // current index where it was.
  const int marker = g_ObjManager.AddObject(1, 0, 0, 0, 0, -1, 0);
  ASSERT_GE(marker, 0);
  ASSERT_EQ(g_ObjManager.GetCurrentIndex(), marker);
  const size_t liveBefore = g_ParticleSystems.m_Live.size();
  ParticleSystemInstance* s = g_ParticleSystems.SpawnParticleSystem("debris.psys", 10, 20, 30);
  ASSERT_NE(s, nullptr) << m_Log.Text();
  EXPECT_EQ(g_ObjManager.GetCurrentIndex(), marker);
  EXPECT_EQ(s->m_Children.size(), 1u);
  EXPECT_NE(s->m_Effect, nullptr);
  const std::vector<ObjectRecord*> debris = Debris();
  ASSERT_EQ(debris.size(), 3u) << m_Log.Text();
  const int slot = debris[0]->type;
  ASSERT_GE(slot, kFirstLoadedPropSlot);
  // A loaded prop's type is its slot in the model table. All three props are measured against the
  // first one's model, so they have to agree.
  const PropModel& model = g_PropModels[slot];
  for (ObjectRecord* o : debris) {
    // Object coordinates: the system's negated position, within half the box maximum.
    EXPECT_LE(std::fabs(o->position[0] + 10.0f), 2.0f);
    // With the system at 20 and a box maximum of 2, y lies between -21 and -19; z in the same way
    // between -33 and -27.
    EXPECT_LE(std::fabs(o->position[1] + 20.0f), 1.0f);
    EXPECT_LE(std::fabs(o->position[2] + 30.0f), 3.0f);
    EXPECT_STREQ(o->name, "DYN_Debris");
    EXPECT_FLOAT_EQ(o->size[0], 2.0f * g_WorldScale * model.extent[0]);
    EXPECT_FLOAT_EQ(o->boxMax[1], g_WorldScale * model.boundsMax[1]);
    ASSERT_NE(o->view, nullptr);
    EXPECT_EQ(o->view->m_Health, 33.0f);
    EXPECT_EQ(o->HasBody, 1);
    EXPECT_EQ(o->m_BodySlot, -999);
    EXPECT_EQ(o->pushCounter, 0);
    const PhysicsBodyEntry* row = RowOf(o);
    ASSERT_NE(row, nullptr);
    // (RandomUnit + 0.3) x the first effect point's 2000 ms.
    EXPECT_GE(row->m_RemoveDelay, 600);
    // A random unit of 0 gives 0.3 x 2000 = 600 ms and one of 1 gives 1.3 x 2000 = 2600 ms.
    EXPECT_LE(row->m_RemoveDelay, 2600);
    ASSERT_NE(o->AttachedPsys[0], nullptr);
    EXPECT_EQ(o->AttachedPsys[0]->m_Name, "spark.psys");
  }
  // The props' own effect systems are in the list; the props are not the system's.
  EXPECT_EQ(g_ParticleSystems.m_Live.size(), liveBefore + 1 + 3);
  RemoveParticleSystem(&g_ParticleSystems, s);
  EXPECT_EQ(Debris().size(), 3u);
}

TEST_F(ScatterTest, CountsNamesAndTheFullTable) {
  struct Case {
    const char* name;
    int count;
    size_t made;
  };
  // Negative and zero counts place nothing, nor does an unknown name. The last name is only the
  // beginning of a real one: the whole name has to match.
  const Case cases[] = {{"DYN_Debris", -1, 0}, {"DYN_Debris", 0, 0}, {"NoSuchProp", 3, 0}, {"DYN_Deb", 3, 0}};
  for (const Case& c : cases) {
    ParticleSystemDescriptor d;
    d.m_MaxParticles = 4;
    d.m_SpawnName = c.name;
    d.m_SpawnNum = c.count;
    ASSERT_TRUE(SaveParticleSystemFile(d, m_Work / "data/effects/c.psys"));
    // Every round rewrites the same file name; without this the spawn would use the descriptor
    // cached from the round before.
    ClearParticleSystemCaches();
    ASSERT_NE(g_ParticleSystems.SpawnParticleSystem("c.psys", 0, 0, 0), nullptr);
    EXPECT_EQ(Debris().size(), c.made) << c.name << " " << c.count;
  }
  // A model that does not load: a definition without its files.
  snprintf(g_PropTypes[2].Name, sizeof g_PropTypes[2].Name, "DYN_Ghost");
  g_PropTypes[2].Mass = 1.0f;
  Write("ghost.psys", [](ParticleSystemDescriptor* d) {
    d->m_SpawnName = "DYN_Ghost";
    d->m_SpawnNum = 2;
  });
  // Counts records of every kind, because Debris() sees only prop type 1 and would miss a record
  // taken for the ghost and never given back.
  const int usedBefore = [] {
    int n = 0;
    for (int i = 0; i < kMaxObjects; ++i) n += g_ObjManager.Record(i)->type != -1;
    return n;
  }();
  ASSERT_NE(g_ParticleSystems.SpawnParticleSystem("ghost.psys", 0, 0, 0), nullptr);
  int used = 0;
  for (int i = 0; i < kMaxObjects; ++i) used += g_ObjManager.Record(i)->type != -1;
  EXPECT_EQ(used, usedBefore);

  // 10^9 props: the table fills and the loop stops at the first refusal, with one line.
  for (int i = 0; i < kMaxObjects - 5; ++i) ASSERT_GE(g_ObjManager.AddObject(1, 0, 0, 0, 0, -1, 0), 0);
  Write("flood.psys", [](ParticleSystemDescriptor* d) {
    d->m_SpawnName = "DYN_Debris";
    d->m_SpawnNum = 1000000000;
  });
  ASSERT_NE(g_ParticleSystems.SpawnParticleSystem("flood.psys", 0, 0, 0), nullptr);
  // The cases above placed nothing, so the fillers left exactly five free records.
  EXPECT_EQ(Debris().size(), 5u);
  EXPECT_EQ(m_Log.Count("psys : flood.psys: the object table is full; 5 of 1000000000 DYN_Debris props placed"), 1);
  // The object manager's own message also comes once only, which shows that the loop did not go on
  // asking after the refusal.
  EXPECT_EQ(m_Log.Count("No Free objects"), 1);
}

// The effect points of scattered props are systems the set-up starts too: a prop whose effect
// point is the system that scatters it is refused as a cycle (one line, one read of the file),
// and a set-up that scatters 300 props with an effect point each starts 200 systems in all.
TEST_F(ScatterTest, EffectPointsOfScatteredPropsObeyTheCycleCheckAndTheBound) {
  snprintf(g_PropTypes[1].Effects[0].Name, sizeof g_PropTypes[1].Effects[0].Name, "LOOP");
  Write("loop.psys", [](ParticleSystemDescriptor* d) {
    d->m_SpawnName = "DYN_Debris";
    d->m_SpawnNum = 3;
  });
  ParticleSystemInstance* loop = g_ParticleSystems.SpawnParticleSystem("loop.psys", 0, 0, 0);
  ASSERT_NE(loop, nullptr);
  const std::vector<ObjectRecord*> debris = Debris();
  EXPECT_EQ(debris.size(), 3u);
  int attached = 0;
  for (ObjectRecord* o : debris) attached += o->AttachedPsys[0] != nullptr;
  EXPECT_EQ(attached, 0);
  EXPECT_EQ(g_ParticleSystems.m_Live.size(), 1u);
  // Three props each name the system again, in capitals, yet the file is cached under one name and
  // the refusal is logged once.
  EXPECT_EQ(g_ParticleSystems.m_CacheNames.size(), 1u);
  EXPECT_EQ(m_Log.Count("psys : loop.psys: LOOP.psys is already being set up (a cycle)"), 1) << m_Log.Text();
  EXPECT_EQ(m_Log.Count("object table is full"), 0);

  // Clears the three props and the live system, so the counts below start from zero.
  g_ObjManager.RemoveObject(-1, 0);
  DeleteAllParticleSystems(&g_ParticleSystems);
  snprintf(g_PropTypes[1].Effects[0].Name, sizeof g_PropTypes[1].Effects[0].Name, "spark");
  Write("many.psys", [](ParticleSystemDescriptor* d) {
    d->m_SpawnName = "DYN_Debris";
    d->m_SpawnNum = 300;
  }, {"spark.psys"});
  ParticleSystemInstance* many = g_ParticleSystems.SpawnParticleSystem("many.psys", 0, 0, 0);
  ASSERT_NE(many, nullptr);
  // The bound is on systems, not props: all 300 are placed, though most of them without a spark.
  EXPECT_EQ(Debris().size(), 300u);
  // The system and its one spark child. The sparks of the props hang on the props and are no
  // children.
  EXPECT_EQ(Count(many), 2u);
  // The system, and 199 props' sparks after its child.
  EXPECT_EQ(g_ParticleSystems.m_Live.size(), (size_t)kMaxSystemsPerSetUp);
  // The child uses the first of the 200 and the props' effect points the other 199; the remaining
  // 101 props share this one line.
  EXPECT_EQ(m_Log.Count("psys : many.psys: one set-up starts at most 200 systems; spark.psys and those after"), 1);
  // The next set-up has its own budget.
  g_ObjManager.RemoveObject(-1, 0);
  DeleteAllParticleSystems(&g_ParticleSystems);
  ASSERT_NE(g_ParticleSystems.SpawnParticleSystem("debris.psys", 0, 0, 0), nullptr);
  for (ObjectRecord* o : Debris()) EXPECT_NE(o->AttachedPsys[0], nullptr);
}

TEST_F(ScatterTest, SystemsSetUpWhileASavegameIsReadScatterNothing) {
  {
    // Scattering is off for as long as this object lives, hence the inner block.
    const ParticlePropScatterPause reading(true);
    ParticleSystemInstance* s = g_ParticleSystems.SpawnParticleSystem("debris.psys", 0, 0, 0);
    ASSERT_NE(s, nullptr);
    // Children and effect still come, at the origin, and follow the restored position.
    EXPECT_EQ(s->m_Children.size(), 1u);
    ASSERT_NE(s->m_Effect, nullptr);
    s->SetPosition(5, 6, 7);
    EXPECT_EQ(s->m_Children[0]->m_Position[0], 5.0f);
    EXPECT_EQ(s->m_Effect->position[1], -6.0f);
    EXPECT_TRUE(Debris().empty());
    // A second pause made with false inside the first does not switch scattering back on.
    const ParticlePropScatterPause writing(false);
    g_ParticleSystems.SpawnParticleSystem("debris.psys", 0, 0, 0);
    EXPECT_TRUE(Debris().empty());
  }
  // Both pauses have ended with the block, so the same file scatters its three props again.
  g_ParticleSystems.SpawnParticleSystem("debris.psys", 0, 0, 0);
  EXPECT_EQ(Debris().size(), 3u);
}

}  // namespace
