// Area damage: what an explosion does to the player and to the placed objects around it (the
// fall-off, the box, damage over time, teams, god mode, pushes, ragdoll impulses, the view
// shake and the hit voices), and the sound manager's playing of samples by name that the hit
// voices go through.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "items/items.h"
#include "platform/sound/sound.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "shell/log.h"
#include "shell/paths.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "support/testsupport.h"
#include "world/objmanager.h"
#include "world/world.h"

namespace {

constexpr int kPropModel = 130;
constexpr int kPropType = 7;  // a definition entry these tests own

// u of the player's fall-off: (1 - dist / radius)^(1/16), dist = |d| - 2 (at least 0).
float Falloff(float length, float radius) {
  const float dist = std::fmax(length - 2.0f, 0.0f);
  return std::pow(1.0f - dist / radius, 1.0f / 16.0f);
}

class AreaDamageTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldViewer = g_Viewer;
    m_OldOwn = g_ViewerObjectRecord;
    m_OldGodMode = g_GodMode;
    m_OldToggle = g_HitVoiceToggle;
    m_OldWorkDir = WorkDir;
    m_OldUserDir = UserDir;
    m_OldMakeLog = g_MakeLogFile;
    m_OldType = g_PropTypes[kPropType];
    WorkDir = m_Dir.path();
    UserDir = m_Dir.path();
    g_MakeLogFile = 1;
    LogCloseFile();
    for (const char* voice : {"Male1Hit1", "Male1Hit2", "Female1Hit1"})
      vmtest::WriteFile(m_Dir / (std::string("data/sound/") + voice + ".wav"), vmtest::ShortWav());
    SndHoldDevice(true);
    m_Sound = std::make_unique<cSoundManager>();
    m_OldSound = g_SoundManager;
    g_SoundManager = m_Sound.get();

    g_ObjManager.RemoveObject(-1, 0);
    GetItemManager()->DeleteAllItems();
    g_PropTypes[kPropType] = PropType{};
    g_HitVoiceToggle = 0;
    ResetPlayer();
  }
  // The player alive, unhurt and far from the tests' blasts; god mode off.
  static void ResetPlayer() {
    g_GodMode = 0;
    g_Viewer.m_Health = 710.0f;
    g_Viewer.m_Dead = 0;
    g_Viewer.m_Team = 1;
    g_Viewer.m_LastDamage = 0.0f;
    g_Viewer.m_HitIndicator = 0.0f;
    g_Viewer.m_ShakeIntensity = 0.0f;
    for (float& v : g_Viewer.m_HitDirection) v = 0.0f;
    SetPlayer(500, 0, 500);
    ClearPush(g_ViewerObjectRecord);
  }
  void TearDown() override {
    g_ObjManager.RemoveObject(-1, 0);
    GetItemManager()->DeleteAllItems();
    g_SoundManager = m_OldSound;
    m_Sound.reset();
    SndHoldDevice(false);
    g_PropTypes[kPropType] = m_OldType;
    g_Viewer = m_OldViewer;
    g_ViewerObjectRecord.pushCounter = m_OldOwn.pushCounter;
    g_ViewerObjectRecord.pushStrength = m_OldOwn.pushStrength;
    std::memcpy(g_ViewerObjectRecord.pushDir, m_OldOwn.pushDir, sizeof m_OldOwn.pushDir);
    g_GodMode = m_OldGodMode;
    g_HitVoiceToggle = m_OldToggle;
    LogCloseFile();
    g_MakeLogFile = m_OldMakeLog;
    WorkDir = m_OldWorkDir;
    UserDir = m_OldUserDir;
  }
  static void SetPlayer(float x, float y, float z) {
    g_Viewer.m_Position[0] = x, g_Viewer.m_Position[1] = y, g_Viewer.m_Position[2] = z;
  }
  static void ClearPush(ObjectRecord& o) {
    o.pushCounter = 0;
    o.pushStrength = 0.0f;
    o.pushDir[0] = o.pushDir[1] = o.pushDir[2] = 0.0f;
  }
  // A placed object at world (x, y, z): a prop with a body and a prop model unless told
  // otherwise, of team 0, with 1000 health.
  static ObjectRecord* Place(float x, float y, float z, bool body = true, int type = kPropModel) {
    const int slot = g_ObjManager.AddObject(1, type, x, y, z, -1, 0);
    EXPECT_GE(slot, 0);
    ObjectRecord* o = g_ObjManager.Record(slot);
    o->view->m_Position[0] = x, o->view->m_Position[1] = y, o->view->m_Position[2] = z;
    o->view->m_Team = 0;
    o->view->m_Health = 1000.0f;
    o->view->m_Dead = 0;
    o->HasBody = body ? 1 : 0;
    o->propIndex = kPropType;
    ClearPush(*o);
    return o;
  }
  static void Blast(Point3 centre, float damage, float radius, int dot = 0, float shake = 0.0f,
                    Point3 lo = {0, 0, 0}, Point3 hi = {0, 0, 0}) {
    ApplyAreaDamage(&centre, damage, radius, dot, shake, &lo, &hi);
  }
  // The names of the sounds started since the last call, in instance order.
  std::vector<std::string> TakeSounds() {
    std::vector<std::string> names;
    for (int i = m_SoundsSeen; i < kSoundInstanceSlots; ++i) {
      const SoundInstance& in = m_Sound->instances[i];
      if (in.sample < 0) continue;
      names.push_back(m_Sound->samples[in.sample].name);
      m_SoundsSeen = i + 1;
    }
    return names;
  }
  const SoundInstance* LastInstance() {
    const SoundInstance* last = nullptr;
    for (const SoundInstance& in : m_Sound->instances)
      if (in.sample >= 0) last = &in;
    return last;
  }

  vmtest::TempDir m_Dir;
  std::unique_ptr<cSoundManager> m_Sound;
  cSoundManager* m_OldSound = nullptr;
  int m_SoundsSeen = 0;
  ActorRecord m_OldViewer;
  ObjectRecord m_OldOwn;
  int32_t m_OldGodMode = 0, m_OldToggle = 0;
  std::string m_OldWorkDir, m_OldUserDir;
  uint32_t m_OldMakeLog = 0;
  PropType m_OldType{};
};

// The player's share: the fall-off over the radius (the distance shortened by 2), the strict
// box without fall-off (z tested negated), god mode, the push and the shake.
TEST_F(AreaDamageTest, ThePlayerTakesTheFallOffTheBoxAndThePushTheCaseGives) {
  struct Case {
    const char* what;
    float offset[3];  // the player's position minus the centre
    float radius;
    Point3 lo, hi;
    int dot;
    float shake;
    bool god;
    float u;          // the share taken; below 0: not hit
    bool pushed;
    float shakeIntensity;  // -1: left alone
  } cases[] = {
      {"at the centre", {0, 0, 0}, 12, {}, {}, 0, 30, false, 1.0f, true, 1.0f},
      {"2 away: the shortened distance is 0", {0, 2, 0}, 12, {}, {}, 0, 30, false, 1.0f, true, 1.0f},
      {"half the radius", {6, 0, 0}, 12, {}, {}, 0, 30, false, Falloff(6, 12), true, 1.0f - 4.0f / 30.0f},
      {"just inside", {0, 0, 13.9f}, 12, {}, {}, 0, 30, false, Falloff(13.9f, 12), true, 1.0f - 11.9f / 30.0f},
      {"just outside: shaken only", {0, 0, 14.1f}, 12, {}, {}, 0, 30, false, -1, false, 1.0f - 12.1f / 30.0f},
      {"inside the radius, outside the shake radius", {6, 0, 0}, 12, {}, {}, 0, 3, false, Falloff(6, 12), false, -1},
      {"damage over time: pushed, not shaken", {6, 0, 0}, 12, {}, {}, 1, 30, false, Falloff(6, 12), true, -1},
      {"inside the box: no fall-off", {2.9f, 0, 0}, -1, {-3, -3, -3}, {3, 3, 3}, 0, 30, false, 1.0f, true, 1.0f - 0.9f / 30.0f},
      {"on the box's bound: outside", {3, 0, 0}, -1, {-3, -3, -3}, {3, 3, 3}, 0, 0, false, -1, false, -1},
      {"the box tests -z: z -2 is inside 0..5", {0, 0, -2}, -1, {-1, -1, 0}, {1, 1, 5}, 0, 0, false, 1.0f, false, -1},
      {"... and z 2 outside", {0, 0, 2}, -1, {-1, -1, 0}, {1, 1, 5}, 0, 0, false, -1, false, -1},
      {"god mode: below zero and alive", {0, 0, 0}, 12, {}, {}, 0, 0, true, 1.0f, false, -1},
  };
  const Point3 centre = {100, 10, -50};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetPlayer();
    g_GodMode = c.god ? 1 : 0;
    g_Viewer.m_Health = 100.0f;
    SetPlayer(centre.x + c.offset[0], centre.y + c.offset[1], centre.z + c.offset[2]);
    Blast(centre, 400.0f, c.radius, c.dot, c.shake, c.lo, c.hi);
    const bool hit = c.u >= 0.0f;
    const float w = c.u * 400.0f;
    if (hit) {
      EXPECT_NEAR(g_Viewer.m_Health, 100.0f - w, 1e-3f);
      EXPECT_EQ(g_Viewer.m_HitIndicator, 1.0f);
      for (int a = 0; a < 3; ++a) EXPECT_NEAR(g_Viewer.m_HitDirection[a], c.offset[a], 1e-4f);
      const bool dies = 100.0f - w < 0.0f && !c.god;
      EXPECT_EQ(g_Viewer.m_Dead, dies ? 1 : 0);
      EXPECT_NEAR(g_Viewer.m_LastDamage, dies ? w : 0.0f, 1e-3f);
      EXPECT_EQ(TakeSounds().size(), 1u);
    } else {
      EXPECT_EQ(g_Viewer.m_Health, 100.0f);
      EXPECT_EQ(g_Viewer.m_HitIndicator, 0.0f);
      EXPECT_TRUE(TakeSounds().empty());
    }
    const ObjectRecord& own = g_ViewerObjectRecord;
    EXPECT_EQ(own.pushCounter, c.pushed ? 1 : 0);
    if (c.pushed) {
      EXPECT_NEAR(own.pushStrength, w + 20.0f * c.u, 1e-3f);
      for (int a = 0; a < 3; ++a) EXPECT_NEAR(own.pushDir[a], -c.offset[a], 1e-4f);  // not normalised
    }
    EXPECT_NEAR(g_Viewer.m_ShakeIntensity, c.shakeIntensity < 0 ? 0.0f : c.shakeIntensity, 1e-5f);
  }
}

// A dead player is left alone: no damage, no voice, no push, no shake.
TEST_F(AreaDamageTest, ADeadPlayerIsLeftAlone) {
  g_Viewer.m_Dead = 2;
  g_Viewer.m_Health = -5.0f;
  SetPlayer(0, 0, 0);
  Blast({0, 0, 0}, 400, 12, 0, 30);
  EXPECT_EQ(g_Viewer.m_Health, -5.0f);
  EXPECT_EQ(g_Viewer.m_Dead, 2);
  EXPECT_EQ(g_ViewerObjectRecord.pushCounter, 0);
  EXPECT_EQ(g_Viewer.m_ShakeIntensity, 0.0f);
  EXPECT_TRUE(TakeSounds().empty());
}

// The placed objects: full damage over the whole radius, the player's team a hundredth but
// the full push, the ragdoll impulse, the strict box (z not negated), damage over time, the
// object at the centre and which objects take damage at all.
TEST_F(AreaDamageTest, ObjectsTakeFullDamageImpulseAndPushAsTheCaseGives) {
  struct Case {
    const char* what;
    float offset[3];
    float damage, radius;
    Point3 lo, hi;
    int dot;
    bool body;
    int type;
    int team;
    uint8_t noDot;
    float healthLoss;  // below 0: not hit
    float impulse;
    bool pushed;
  } cases[] = {
      {"near the edge of the radius: full damage", {3, 0, 4}, 150, 5.01f, {}, {}, 0, true, kPropModel, 0, 0, 150, 1.5f, true},
      {"the player's team: a hundredth, full push", {3, 0, 4}, 150, 10, {}, {}, 0, true, kPropModel, 1, 0, 1.5f, 1.5f, true},
      {"impulse at least 1", {3, 0, 4}, 50, 10, {}, {}, 0, true, kPropModel, 0, 0, 50, 1.0f, true},
      {"impulse at most 3", {3, 0, 4}, 400, 10, {}, {}, 0, true, kPropModel, 0, 0, 400, 3.0f, true},
      {"outside the radius", {3, 0, 4}, 150, 5, {}, {}, 0, true, kPropModel, 0, 0, -1, 0, false},
      {"at the centre: no direction, no push", {0, 0, 0}, 150, 10, {}, {}, 0, true, kPropModel, 0, 0, 150, 1.5f, false},
      {"inside the box", {1.9f, 0, 0}, 150, -1, {-2, -2, -2}, {2, 2, 2}, 0, true, kPropModel, 0, 0, 150, 1.5f, true},
      {"on the box's bound", {2, 0, 0}, 150, -1, {-2, -2, -2}, {2, 2, 2}, 0, true, kPropModel, 0, 0, -1, 0, false},
      {"the box tests z as it is", {0, 0, 2}, 150, -1, {-1, -1, 0}, {1, 1, 5}, 0, true, kPropModel, 0, 0, 150, 1.5f, true},
      {"damage over time: no push", {3, 0, 4}, 150, 10, {}, {}, 1, true, kPropModel, 0, 0, 150, 1.5f, false},
      {"NoDOTDamage: spared damage over time", {3, 0, 4}, 150, 10, {}, {}, 1, true, kPropModel, 0, 1, -1, 0, false},
      {"NoDOTDamage: a blast still hits", {3, 0, 4}, 150, 10, {}, {}, 0, true, kPropModel, 0, 1, 150, 1.5f, true},
      {"no body", {3, 0, 4}, 150, 10, {}, {}, 0, false, kPropModel, 0, 0, -1, 0, false},
      {"a body but no prop model", {3, 0, 4}, 150, 10, {}, {}, 0, true, 96, 0, 0, -1, 0, false},
  };
  const Point3 centre = {-40, 5, 60};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_ObjManager.RemoveObject(-1, 0);
    g_PropTypes[kPropType].NoDOTDamage = c.noDot;
    ObjectRecord* o = Place(centre.x + c.offset[0], centre.y + c.offset[1], centre.z + c.offset[2], c.body, c.type);
    o->view->m_Team = c.team;
    o->pushDir[0] = 9.0f;
    Blast(centre, c.damage, c.radius, c.dot, 0, c.lo, c.hi);
    const ActorRecord& a = *o->view;
    if (c.healthLoss < 0.0f) {
      EXPECT_EQ(a.m_Health, 1000.0f);
      EXPECT_EQ(a.m_HitIndicator, 0.0f);
      EXPECT_EQ(o->pushCounter, 0);
      EXPECT_EQ(o->pushDir[0], 9.0f);
      continue;
    }
    EXPECT_NEAR(a.m_Health, 1000.0f - c.healthLoss, 1e-3f);
    EXPECT_EQ(a.m_HitIndicator, 1.0f);
    const float length = std::sqrt(c.offset[0] * c.offset[0] + c.offset[1] * c.offset[1] + c.offset[2] * c.offset[2]);
    const float l = length < 0.00001f ? 1e13f : length;
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(a.m_HitDirection[k], c.offset[k], 1e-4f);
      EXPECT_NEAR(o->ragdoll.m_RagdollOffset[k], c.offset[k] / l, 1e-5f);
    }
    EXPECT_EQ(o->ragdoll.m_ImpulseStrength, c.impulse);
    EXPECT_EQ(o->pushCounter, c.pushed ? 1 : 0);
    // The push direction and strength are written in every case (full damage for the team).
    EXPECT_NEAR(o->pushDir[0], -c.offset[0] / l, 1e-5f);
    EXPECT_NEAR(o->pushDir[1], c.offset[1] / l, 1e-5f);
    EXPECT_NEAR(o->pushDir[2], -c.offset[2] / l, 1e-5f);
    EXPECT_EQ(o->pushStrength, c.damage + 20.0f);
  }
}

// Death of objects: the killing blow is the full damage (the team's too), and an actor that is
// already dead keeps its state. The item manager's share comes first.
TEST_F(AreaDamageTest, KillingBlowsDeadActorsAndTheItemsShare) {
  ObjectRecord* crate = Place(1, 0, 0);
  crate->view->m_Health = 100.0f;
  ObjectRecord* mate = Place(0, 1, 0);
  mate->view->m_Team = 1;
  mate->view->m_Health = 1.0f;
  ObjectRecord* corpse = Place(0, 0, 1);
  corpse->view->m_Dead = 2;
  corpse->view->m_Health = -10.0f;

  // An item whose object lies 5 from the centre: (1 - 5 / 10) x 200 off its actor.
  ObjectRecord itemObject;
  ActorRecord itemActor{};
  itemObject.view = &itemActor;
  itemActor.m_Position[0] = 5, itemActor.m_Position[1] = 0, itemActor.m_Position[2] = 0;
  itemActor.m_Health = 500.0f;
  auto* item = new cItem_class();
  item->AttachObject(&itemObject);
  GetItemManager()->AddItem(item);

  Blast({0, 0, 0}, 200, 10);
  EXPECT_EQ(crate->view->m_Dead, 1);
  EXPECT_EQ(crate->view->m_LastDamage, 200.0f);
  EXPECT_EQ(mate->view->m_Health, -1.0f);
  EXPECT_EQ(mate->view->m_Dead, 1);
  EXPECT_EQ(mate->view->m_LastDamage, 200.0f);
  EXPECT_EQ(corpse->view->m_Dead, 2);
  EXPECT_EQ(corpse->view->m_LastDamage, 200.0f);
  EXPECT_NEAR(itemActor.m_Health, 400.0f, 1e-3f);
  GetItemManager()->DeleteAllItems();
}

// Two blasts of damage 3e38 near a prop, a character of the player's team and the player (god
// mode on, so that it stays alive for the second one) leave every health a finite number: the
// damage is held at 1e9 and the health stops at -1e9. The killing blow is still marked.
TEST_F(AreaDamageTest, HugeDamageLeavesEveryHealthFinite) {
  ObjectRecord* crate = Place(1, 0, 0);
  crate->view->m_Health = 100.0f;
  ObjectRecord* mate = Place(0, 1, 0);
  mate->view->m_Team = 1;
  g_GodMode = 1;
  SetPlayer(0, 0, 1);
  Blast({0, 0, 0}, 3e38f, 10);
  Blast({0, 0, 0}, 3e38f, 10);
  for (ActorRecord* actor : {crate->view, &g_Viewer}) EXPECT_EQ(actor->m_Health, -1e9f);
  EXPECT_TRUE(std::isfinite(mate->view->m_Health));
  EXPECT_LT(mate->view->m_Health, -1e7f);  // a hundredth of the damage, held at 1e9
  EXPECT_EQ(crate->view->m_Dead, 1);
  EXPECT_EQ(mate->view->m_Dead, 1);
  Blast({0, 0, 0}, std::nanf(""), 10);
  EXPECT_EQ(crate->view->m_Health, -1e9f) << "damage that is no number takes nothing";
  g_GodMode = 0;
}

// The hit voices: the male voice alternates from call to call (for the player and for male
// characters), other characters say "Female1Hit1"; the player's voice plays unattenuated, the
// characters' with the flag that keeps it from being stopped, both at the hit one's position
// negated with range 120. Props say nothing.
TEST_F(AreaDamageTest, HitVoicesAlternateAndPlayWhereTheHitOneIs) {
  ObjectRecord* man = Place(3, 0, 0, false);
  man->IsCharacter = 1;
  man->Male = 1;
  ObjectRecord* woman = Place(0, 4, 0, false);
  woman->IsCharacter = 1;
  Place(0, 0, 5);  // a prop
  SetPlayer(1, 2, 3);

  Blast({0, 0, 0}, 1, 10);
  EXPECT_EQ(g_HitVoiceToggle, 1);
  EXPECT_EQ(TakeSounds(), (std::vector<std::string>{"Male1Hit1", "Male1Hit1", "Female1Hit1"}));
  const SoundInstance& player = m_Sound->instances[0];
  EXPECT_EQ(player.flags, kSoundFlagNoAttenuation);
  EXPECT_EQ(player.x, -1.0f);
  EXPECT_EQ(player.y, -2.0f);
  EXPECT_EQ(player.z, -3.0f);
  EXPECT_EQ(player.range, 120.0f);
  EXPECT_EQ(player.volume, 1.0f);
  const SoundInstance& character = m_Sound->instances[1];
  EXPECT_EQ(character.flags, kSoundFlagCannotStop);
  EXPECT_EQ(character.x, -3.0f);
  EXPECT_EQ(character.range, 120.0f);

  Blast({0, 0, 0}, 1, 10);
  EXPECT_EQ(g_HitVoiceToggle, 0);
  EXPECT_EQ(TakeSounds(), (std::vector<std::string>{"Male1Hit2", "Male1Hit2", "Female1Hit1"}));
  // A call that reaches nobody flips the voice all the same.
  Blast({1000, 0, 0}, 1, 10);
  EXPECT_EQ(g_HitVoiceToggle, 1);
}

// Samples played by name: a name no sample has is loaded from data/sound/<name>.wav once and
// played; a name without a file is logged once and not looked for again, even after the file
// appears; a name that would leave the sound folder is refused.
TEST_F(AreaDamageTest, NamedSamplesLoadOnceAndMissingOnesAreTriedOnce) {
  EXPECT_LT(m_Sound->FindSample("Male1Hit1"), 0);
  const int first = m_Sound->PlaySampleByName("male1hit1", 0, 0.5f, 1, 2, 3, 50);
  ASSERT_GE(first, 0);
  const int slot = m_Sound->FindSample("Male1Hit1");
  ASSERT_GE(slot, 0);
  EXPECT_EQ(m_Sound->instances[first].sample, slot);
  EXPECT_EQ(m_Sound->instances[first].volume, 0.5f);
  EXPECT_EQ(m_Sound->PlaySampleByName("Male1Hit1", 0, 1, 0, 0, 0, 50) >= 0, true);
  EXPECT_EQ(m_Sound->FindSample("Male1Hit1"), slot);  // loaded once

  EXPECT_EQ(m_Sound->PlaySampleByName("Nobody1Hit", 0, 1, 0, 0, 0, 50), -1);
  vmtest::WriteFile(m_Dir / "data/sound/Nobody1Hit.wav", vmtest::ShortWav());
  EXPECT_EQ(m_Sound->PlaySampleByName("Nobody1Hit", 0, 1, 0, 0, 0, 50), -1);
  EXPECT_LT(m_Sound->FindSample("Nobody1Hit"), 0);
  vmtest::WriteFile(m_Dir / "outside.wav", vmtest::ShortWav());
  EXPECT_EQ(m_Sound->PlaySampleByName("../../outside", 0, 1, 0, 0, 0, 50), -1);
  EXPECT_EQ(m_Sound->PlaySampleByName("", 0, 1, 0, 0, 0, 50), -1);
  EXPECT_EQ(m_Sound->PlaySampleByName(nullptr, 0, 1, 0, 0, 0, 50), -1);

  const std::string log = vmtest::ReadFile(LogFilePath());
  size_t count = 0;
  for (size_t at = log.find("Nobody1Hit could not be loaded"); at != std::string::npos;
       at = log.find("Nobody1Hit could not be loaded", at + 1))
    ++count;
  EXPECT_EQ(count, 1u);
}

}  // namespace
