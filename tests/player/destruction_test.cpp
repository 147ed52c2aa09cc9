// Destruction props on real Bullet: a destroyed door gives way to the fragments its prop
// definition names, each at the door's position plus its turned centre offset, with the
// definition's health less the overkill, the door's velocity, rotation and script id; the door
// is removed, a held door becomes the held fragment. Missing models, NoOffCenter, effect-only
// models, the name prefix rule and a full object table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "anim/propmodels.h"
#include "physics/physics.h"
#include "physics/physics_testkit.h"
#include "platform/physkit/physkit.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "shell/objupdate.h"
#include "shell/startup.h"
#include "support/testsupport.h"
#include "world/objmanager.h"

namespace {

using physicstest::HandModel;

constexpr int kDoorModel = 131, kPartAModel = 132, kPartBModel = 133;
constexpr int kRows = 5;  // definition rows 1 .. 5 belong to these tests

class DestructionTest : public physicstest::PhysicsWorldTest {
protected:
  void SetUp() override {
    PhysicsWorldTest::SetUp();
    m_OldWorkDir = WorkDir;
    WorkDir = m_Empty.path();  // no prop scenes on disk: only the hand-made models load
    for (int i = 0; i < kRows + 1; ++i) m_OldRows[i] = g_PropTypes[1 + i];
    for (int s = 0; s < 3; ++s) m_OldSlots[s] = g_PropModels[kDoorModel + s];
    m_OldHeld = g_Viewer.m_HeldObject;
    m_OldCarry = g_Viewer.m_CarryMode;
    AddRoom(0, {physicstest::FloorSurface(0, 0, 0, 100)});
    StartWorld();
    m_DoorModel.Build(kDoorModel, 1, {{"BlastDoorTest.lwo", {"door"}}});
    m_PartA.Build(kPartAModel, 1, {{"DYN_PartA.lwo", {"part"}}});
    m_PartB.Build(kPartBModel, 1, {{"DYN_PartB.lwo", {"part"}}});
    Definitions({"BlastDoorTest", "DYN_PartA", "DYN_PartB"});
  }
  void TearDown() override {
    g_ObjManager.RemoveObject(-1, 0);
    g_Viewer.m_HeldObject = m_OldHeld;
    g_Viewer.m_CarryMode = m_OldCarry;
    m_DoorModel.Clear();
    m_PartA.Clear();
    m_PartB.Clear();
    for (int s = 0; s < 3; ++s) g_PropModels[kDoorModel + s] = m_OldSlots[s];
    for (int i = 0; i < kRows + 1; ++i) g_PropTypes[1 + i] = m_OldRows[i];
    WorkDir = m_OldWorkDir;
    PhysicsWorldTest::TearDown();
  }

  // Rows 1, 2, ... with these names (the first one the door's: HealthDest2 300 DYN_PartA
  // DYN_PartB); the parts have health 100 and 80 and centre offsets (-3, 1, 0) and (3, 0, 0).
  void Definitions(const std::vector<const char*>& names) {
    for (int i = 0; i < kRows + 1; ++i) std::memset(&g_PropTypes[1 + i], 0, sizeof(PropType));
    for (size_t i = 0; i < names.size(); ++i) {
      PropType& t = g_PropTypes[1 + i];
      std::snprintf(t.Name, sizeof t.Name, "%s", names[i]);
      t.Mass = 50.0f;
      t.Friction = 0.5f;
      if (std::strcmp(names[i], "BlastDoorTest") == 0) {
        t.Health = 300;
        std::snprintf(t.DestroyedProps[0], sizeof t.DestroyedProps[0], "DYN_PartA");
        std::snprintf(t.DestroyedProps[1], sizeof t.DestroyedProps[1], "DYN_PartB");
      } else if (std::strcmp(names[i], "DYN_PartA") == 0) {
        t.Health = 100;
        t.CenterOffset[0] = -3.0f;
        t.CenterOffset[1] = 1.0f;
      } else if (std::strcmp(names[i], "DYN_PartB") == 0) {
        t.Health = 80;
        t.CenterOffset[0] = 3.0f;
      } else {
        t.Health = 7;
      }
    }
  }
  int Row(const char* name) {
    for (int r = 1; r <= kRows; ++r)
      if (std::strcmp(g_PropTypes[r].Name, name) == 0) return r;
    return 0;
  }

  // The door: a placed object with a body at (0, 10, 0), turned 90 degrees, health -50,
  // moving along physics x at 2, with five carried words, a script id and the bot word.
  ObjectRecord* Door() {
    const int index = g_ObjManager.AddObject(0, kDoorModel, 0.0f, 10.0f, 0.0f, -1, 0);
    EXPECT_GE(index, 0);
    ObjectRecord* door = g_ObjManager.Record(index);
    std::snprintf(door->name, sizeof door->name, "BlastDoorTest");
    door->propIndex = Row("BlastDoorTest");
    for (float& s : door->size) s = 6.0f;
    door->view->SetBodyAngles(0.0f, 90.0f, 0.0f);
    door->view->m_Health = -50.0f;
    door->scriptId = 4711;
    door->m_BotMark = 1;
    for (int w = 0; w < 5; ++w) door->m_FragmentWords[w] = 10 + w;
    Physics()->CreatePropBody(door, -1, 0);
    Physics()->SetBodyLinearVelocity(door, 2.0f, 0.0f, 0.0f);
    EXPECT_NE(door->m_RotationMatrix, nullptr);
    return door;
  }
  // The used objects of the table other than the door, in slot order.
  std::vector<ObjectRecord*> Fragments(const ObjectRecord* door) {
    std::vector<ObjectRecord*> out;
    for (int i = 0; i < kMaxObjects; ++i) {
      ObjectRecord* o = g_ObjManager.Record(i);
      if (o->type != -1 && o != door) out.push_back(o);
    }
    return out;
  }
  int UsedObjects() {
    int n = 0;
    for (int i = 0; i < kMaxObjects; ++i) n += g_ObjManager.Record(i)->type != -1;
    return n;
  }

  vmtest::TempDir m_Empty;
  std::string m_OldWorkDir;
  PropType m_OldRows[kRows + 1]{};
  PropModel m_OldSlots[3]{};
  ObjectRecord* m_OldHeld = nullptr;
  int16_t m_OldCarry = 0;
  HandModel m_DoorModel, m_PartA, m_PartB;
};

TEST_F(DestructionTest, TheDoorGivesWayToItsTwoHalvesWhichTakeOverItsStateAndFallToRest) {
  ObjectRecord* door = Door();
  const int doorIndex = (int)(door - g_ObjManager.Record(0));
  g_Viewer.m_HeldObject = door;
  g_Viewer.m_CarryMode = 1;
  Physics()->m_ViewerCapsule->m_Sleeve->m_GrabCandidate = door;
  g_ObjManager.SetCurrent(0, doorIndex);

  SpawnDestructionProps(door);
  EXPECT_EQ(door->removeFlag, 1);
  EXPECT_EQ(g_ObjManager.GetCurrentIndex(), doorIndex) << "the cursor comes back";
  EXPECT_EQ(Physics()->m_ViewerCapsule->m_Sleeve->m_GrabCandidate, nullptr);
  const std::vector<ObjectRecord*> parts = Fragments(door);
  ASSERT_EQ(parts.size(), 2u);
  struct Expected {
    const char* name;
    float at[3];   // the door's position plus the offset turned by heading 90, its y negated
    float health;  // the row's less the overkill of 50
  } expected[] = {{"DYN_PartA", {0.0f, 9.0f, 3.0f}, 50.0f}, {"DYN_PartB", {0.0f, 10.0f, -3.0f}, 30.0f}};
  float velocity[3];
  for (int k = 0; k < 2; ++k) {
    const ObjectRecord* part = parts[(size_t)k];
    SCOPED_TRACE(expected[k].name);
    EXPECT_STREQ(part->name, expected[k].name);
    EXPECT_EQ(part->propIndex, Row(expected[k].name));
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(part->view->m_Position[a], expected[k].at[a], 1e-4f) << a;
    EXPECT_FLOAT_EQ(part->view->m_BodyAngles[1], 90.0f);
    EXPECT_EQ(part->view->m_Health, expected[k].health);
    EXPECT_EQ(part->scriptId, 4711);
    EXPECT_EQ(part->m_BotMark, 0);
    EXPECT_EQ(part->view->m_Team, 0);
    EXPECT_EQ(std::vector<int32_t>(part->m_FragmentWords, part->m_FragmentWords + 5),
              (std::vector<int32_t>{10, 11, 12, 13, 14}));
    ASSERT_NE(part->m_RotationMatrix, nullptr);
    EXPECT_NE(part->m_RotationMatrix, door->m_RotationMatrix) << "a copy of its own";
    EXPECT_EQ(std::memcmp(part->m_RotationMatrix, door->m_RotationMatrix, 48), 0);
    // Made in the frame the door's body was made (no pose copy between): it faces as the
    // door's body faced.
    const physkit::Rows faces = physkit::RotationRows(Physics()->BodyOf(door));
    const physkit::Rows partFaces = physkit::RotationRows(Physics()->BodyOf(const_cast<ObjectRecord*>(part)));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(partFaces.m[i][j], faces.m[i][j], 1e-5f) << i << j;
    EXPECT_EQ(part->size[0], 6.0f) << "the model's extent 0.5 x 2 x 6";
    EXPECT_EQ(part->HasBody, 1);
    Physics()->GetBodyLinearVelocity(velocity, const_cast<ObjectRecord*>(part));
    EXPECT_NEAR(velocity[0], 2.0f, 1e-4f);
  }
  EXPECT_EQ(g_Viewer.m_HeldObject, parts[0]) << "the first fragment is held in the door's place";
  EXPECT_EQ(g_Viewer.m_CarryMode, 0);

  // A second call does nothing: the door is already removed.
  SpawnDestructionProps(door);
  EXPECT_EQ(Fragments(door).size(), 2u);

  // The object update removes the door; the halves fall to the floor and rest there.
  UpdateGameObjects();
  EXPECT_EQ(door->type, -1);
  for (int i = 0; i < 300; ++i) UpdateAfter(20);
  for (ObjectRecord* part : parts) {
    EXPECT_NEAR(part->view->m_Position[1], 3.0f, 0.3f) << part->name << " rests on the floor";
    Physics()->GetBodyLinearVelocity(velocity, part);
    EXPECT_LT(std::hypot(velocity[0], velocity[1], velocity[2]), 0.05f) << part->name;
  }
}

TEST_F(DestructionTest, MissingModelsNoOffCenterEffectsOnlyAndTheNamePrefix) {
  struct Case {
    const char* what;
    std::vector<const char*> rows;
    bool partBModel, noOffCenterA, effectOnlyA;
    std::vector<const char*> names;  // the fragments left, in order
    std::vector<const char*> rowOf;  // their definition rows
    float aAt[3];                    // where DYN_PartA stands, when it is left
  } cases[] = {
      {"a fragment without a model", {"BlastDoorTest", "DYN_PartA", "DYN_PartB"}, false, false, false,
       {"DYN_PartA"}, {"DYN_PartA"}, {0.0f, 9.0f, 3.0f}},
      {"NoOffCenter", {"BlastDoorTest", "DYN_PartA", "DYN_PartB"}, true, true, false,
       {"DYN_PartA", "DYN_PartB"}, {"DYN_PartA", "DYN_PartB"}, {0.0f, 10.0f, 0.0f}},
      {"an effect-only model", {"BlastDoorTest", "DYN_PartA", "DYN_PartB"}, true, false, true,
       {"DYN_PartB"}, {"DYN_PartB"}, {}},
      // "DYN_Part" begins both names: an earlier row takes them (its offset is none).
      {"an earlier row's name begins the fragment's", {"BlastDoorTest", "DYN_Part", "DYN_PartA", "DYN_PartB"}, true,
       false, false, {"DYN_PartA", "DYN_PartB"}, {"DYN_Part", "DYN_Part"}, {0.0f, 10.0f, 0.0f}},
      {"no definition at all", {"BlastDoorTest", "DYN_PartB"}, true, false, false, {"DYN_PartB"}, {"DYN_PartB"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Definitions(c.rows);
    if (c.noOffCenterA) g_PropTypes[Row("DYN_PartA")].NoOffCenter = 1;
    if (c.partBModel)
      m_PartB.Build(kPartBModel, 1, {{"DYN_PartB.lwo", {"part"}}});
    else
      m_PartB.Clear();
    g_PropModels[kPartAModel].effectOnly = c.effectOnlyA ? 1 : 0;
    const int before = UsedObjects();
    ObjectRecord* door = Door();
    SpawnDestructionProps(door);
    EXPECT_EQ(door->removeFlag, 1);
    const std::vector<ObjectRecord*> parts = Fragments(door);
    ASSERT_EQ(parts.size(), c.names.size());
    for (size_t k = 0; k < parts.size(); ++k) {
      EXPECT_STREQ(parts[k]->name, c.names[k]);
      EXPECT_EQ(parts[k]->propIndex, Row(c.rowOf[k]));
      EXPECT_EQ(parts[k]->view->m_Health, (float)g_PropTypes[Row(c.rowOf[k])].Health + 50.0f * -1.0f);
      if (std::strcmp(c.names[k], "DYN_PartA") == 0)
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(parts[k]->view->m_Position[a], c.aAt[a], 1e-4f) << a;
    }
    EXPECT_EQ(UsedObjects(), before + 1 + (int)c.names.size());
    g_ObjManager.RemoveObject(-1, 0);
  }
  g_PropModels[kPartAModel].effectOnly = 0;
}

TEST_F(DestructionTest, WithTheObjectTableFullTheFragmentsAreLeftOutAndTheDoorStillGoes) {
  ObjectRecord* door = Door();
  std::vector<int> fillers;
  for (int index; (index = g_ObjManager.AddObject(0, kPartAModel, 0.0f, -50.0f, 0.0f, -1, 0)) >= 0;)
    fillers.push_back(index);
  ASSERT_EQ(UsedObjects(), kMaxObjects);
  SpawnDestructionProps(door);
  EXPECT_EQ(door->removeFlag, 1);
  EXPECT_EQ(UsedObjects(), kMaxObjects);
  for (int index : fillers) EXPECT_STREQ(g_ObjManager.Record(index)->name, "");
}

TEST_F(DestructionTest, AKilledPropWithDestructionPropsIsReplacedAndLosesItsBodyAtOnce) {
  ObjectRecord* door = Door();
  ActorRecord* actor = door->view;
  actor->m_Dead = 1;
  RespawnPlayer(actor);
  EXPECT_EQ(actor->m_Dead, 1) << "it waits for its removal";
  EXPECT_EQ(door->removeFlag, 1);
  EXPECT_EQ(Physics()->BodyOf(door), nullptr);
  EXPECT_EQ(Fragments(door).size(), 2u);

  // Without destruction props a killed prop lives on.
  g_PropTypes[Row("BlastDoorTest")].DestroyedProps[0][0] = 0;
  g_PropTypes[Row("BlastDoorTest")].DestroyedProps[1][0] = 0;
  ObjectRecord* crate = Door();
  crate->view->m_Dead = 1;
  RespawnPlayer(crate->view);
  EXPECT_EQ(crate->view->m_Dead, 0);
  EXPECT_EQ(crate->removeFlag, 0);
  EXPECT_NE(Physics()->BodyOf(crate), nullptr);
}

}  // namespace
