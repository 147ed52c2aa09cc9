// Items in a real physics world: a lift item whose object owns an "i" mesh, driven by an
// active linked item, carries a box; contacts and rays on the mesh reach the item.
#include <gtest/gtest.h>

#include <cmath>

#include "items/items.h"
#include "physics/physics.h"
#include "physics/physics_testkit.h"
#include "physics/physops_fixture.h"
#include "platform/physkit/physkit.h"
#include "script/script.h"
#include "support/testsupport.h"
#include "world/objmanager.h"

namespace {

// An item that records the contacts it is told of.
struct ContactProbe : cItem_class {
  std::vector<ObjectRecord*> touching;  // m_OtherObject of each notice, null for a null notice
  void OnContact(const ContactNotice* contact) override {
    touching.push_back(contact ? contact->m_OtherObject : nullptr);
    cItem_class::OnContact(contact);
  }
};

class ItemWorldTest : public physicstest::PhysicsWorldTest {
protected:
  void TearDown() override {
    GetItemManager()->DeleteAllItems();
    physicstest::PhysicsWorldTest::TearDown();
  }
  // The lift: an object with its actor at the origin owning a cube mesh of half size 1.
  ObjectRecord* Lift(physkit::Body** mesh) {
    m_Surfaces.push_back(physicstest::CubeSurface("lift", 1.0f));
    *mesh = Physics()->CreateMeshBody(m_Surfaces.back(), "i");
    if (*mesh) new MyCollisionListener(*mesh);  // as the prop's static mesh gets it
    auto* o = new ObjectRecord();
    o->view = new ActorRecord{};
    o->view->SetPosition(0, 0, 0, 0);
    o->size[0] = o->size[1] = o->size[2] = 2.0f;
    o->m_OwnBodies[0] = *mesh;
    o->m_NumOwnBodies = 1;
    m_Objects.push_back(o);
    return o;
  }
  // A dynamic box of half size 0.5 at a physics point, named "p" with the object as its user
  // value (what the prop bodies carry).
  physkit::Body* Box(ObjectRecord* owner, physkit::Vec3 at) {
    physkit::BodySettings s;
    s.shape = physkit::MakeBox({0.5f, 0.5f, 0.5f}, 0);
    s.mass = 10.0f;
    s.continuous = true;
    s.position = at;
    physkit::Body* body = physkit::AddBody(Physics()->m_World, s);
    physkit::Release(s.shape);
    physkit::SetName(body, 'p');
    physkit::SetUserValue(body, owner);
    return body;
  }
};

TEST_F(ItemWorldTest, ADrivenLiftMovesItsMeshItsActorFollowsAndABoxRidesUp) {
  StartWorld();
  physkit::Body* mesh = nullptr;
  ObjectRecord* o = Lift(&mesh);
  ASSERT_NE(mesh, nullptr);
  auto* lift = new ContactProbe();
  auto* button = new cItem_class();
  lift->AttachObject(o);
  o->item = lift;
  lift->AddLinkedItem(button);
  lift->m_MoveExtentsMax[1] = 3.0f;
  button->m_Active = 1;
  button->m_MoveOnActive[1] = 1.0f;
  GetItemManager()->AddItem(button);
  GetItemManager()->AddItem(lift);

  ObjectRecord* crate = new ObjectRecord();
  crate->view = new ActorRecord{};
  m_Objects.push_back(crate);
  physkit::Body* box = Box(crate, {0, 1.6f, 0});
  for (int i = 0; i < 60; ++i) UpdateAfter(16);  // the box settles on the mesh
  const float rest = physkit::Position(box).y;
  EXPECT_NEAR(rest, 1.5f, 0.1f);

  g_ItemFrameTime = 0.016f;  // 1 unit a second
  for (int frame = 0; frame < 200; ++frame) {
    lift->Update();
    UpdateAfter(16);
  }
  for (int i = 0; i < 30; ++i) UpdateAfter(16);
  lift->Update();  // the actor takes the mesh's position of the last frame
  EXPECT_FLOAT_EQ(lift->m_Offset[1], 3.0f);
  EXPECT_NEAR(physkit::Position(mesh).y, 3.0f, 0.01f);
  EXPECT_NEAR(o->view->m_Position[1], 3.0f, 0.01f);
  EXPECT_NEAR(o->view->m_Position[0], 0.0f, 0.01f);
  EXPECT_NEAR(physkit::Position(box).y, rest + 3.0f, 0.15f);

  // A ray straight down onto the mesh hits the item's object.
  RayCastResult result{};
  const float from[3] = {0.9f, 10.0f, 0.9f};
  Physics()->RaycastHAVOK(from, 0, -1, 0, nullptr, 20.0f, &result, nullptr);
  EXPECT_LT(result.m_Distance, 1e9f);
  EXPECT_EQ(result.m_HitObject, o);
}

TEST_F(ItemWorldTest, ABoxLandingOnTheMeshReachesTheItemsContactHandler) {
  StartWorld();
  physkit::Body* mesh = nullptr;
  ObjectRecord* o = Lift(&mesh);
  auto* lift = new ContactProbe();
  lift->AttachObject(o);
  o->item = lift;
  GetItemManager()->AddItem(lift);
  ObjectRecord* crate = new ObjectRecord();
  crate->view = new ActorRecord{};
  m_Objects.push_back(crate);
  Box(crate, {0, 4.0f, 0});
  for (int i = 0; i < 60; ++i) UpdateAfter(16);
  ASSERT_FALSE(lift->touching.empty());
  EXPECT_EQ(lift->touching[0], crate);
  EXPECT_EQ(GetItemManager()->FindItemByBody(mesh), lift);
}

TEST_F(ItemWorldTest, TheTouchingPropsImpactMaterialSoundsOnceAndNeverForThePlayer) {
  StartWorld();
  physops::ImpactSounds sounds;
  Type(0, "crate", 0, 10.0f).ImpactMaterial = 1;  // metal
  ObjectRecord* crate = Prop(0, 0, 5, 0);
  physkit::Body* box = Box(crate, {0, 5, 0});
  physkit::SetLinearVelocity(box, {0, -20, 0});
  cItem_class item;
  ContactNotice contact;
  contact.m_OtherBody = box;
  contact.m_OtherObject = crate;
  item.OnContact(&contact);
  item.OnContact(&contact);  // the flag stands until the physics' pose copy clears it
  auto started = sounds.Started();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(sounds.SampleOf(started[0]).rfind("Hit_Metal", 0), 0u);
  EXPECT_EQ(crate->m_ImpactSoundPlayed, 1);

  ObjectRecord* viewerObject = g_Viewer.m_Object;  // the player's own object never sounds
  g_Viewer.m_Object = crate;
  crate->m_ImpactSoundPlayed = 0;
  item.OnContact(&contact);
  g_Viewer.m_Object = viewerObject;
  EXPECT_EQ(sounds.Started().size(), 1u);
}

// The object block of a prop with a body in the world and an item: the body's velocities and
// the item's record come back; a cut block fails the stream.
TEST_F(ItemWorldTest, TheObjectBlockOfAPropWithABodyAndAnItemRoundTrips) {
  StartWorld();
  vmtest::TempDir dir;
  const int slot = g_ObjManager.AddObject(0, 100, 0, 5, 0, -1, 0);
  ASSERT_GE(slot, 0);
  ObjectRecord* o = g_ObjManager.Record(slot);
  physkit::Body* body = Box(o, {0, 5, 0});
  PhysicsThreadClass* P = Physics();
  P->m_Bodies[P->m_NumBodies++] = PhysicsBodyEntry{body, {}, o, -1, (int32_t)GameTimeMs()};
  o->HasBody = 1;
  auto* item = new cItem_class();
  item->AttachObject(o);
  o->item = item;
  GetItemManager()->AddItem(item);
  item->SetName("Crate01");
  item->m_Countdown = 1234;
  physkit::SetLinearVelocity(body, {1, 2, 3});
  physkit::SetAngularVelocity(body, {0.5f, 0, 0});

  const std::string path = dir / "block.vmg";
  g_ObjManager.SetCurrent(0, slot);
  SaveGameBegin(std::fopen(path.c_str(), "wb"), 1);
  g_ObjManager.TransferCurrent();
  ASSERT_EQ(SaveGameClose(), 1);
  const std::string bytes = vmtest::ReadFile(path);

  physkit::SetLinearVelocity(body, {0, 0, 0});
  physkit::SetAngularVelocity(body, {0, 0, 0});
  item->SetName("scrambled");
  item->m_Countdown = 0;
  SaveGameBegin(std::fopen(path.c_str(), "rb"), 0);
  g_ObjManager.TransferCurrent();
  EXPECT_EQ(SaveGameClose(), 1);
  const physkit::Vec3 v = physkit::LinearVelocity(body), w = physkit::AngularVelocity(body);
  EXPECT_NEAR(v.x, 1.0f, 1e-5f);
  EXPECT_NEAR(v.y, 2.0f, 1e-5f);
  EXPECT_NEAR(v.z, 3.0f, 1e-5f);
  EXPECT_NEAR(w.x, 0.5f, 1e-5f);
  EXPECT_EQ(item->m_Name, "Crate01");
  EXPECT_EQ(item->m_Countdown, 1234);

  for (size_t n = 0; n < bytes.size(); ++n) {
    vmtest::WriteFile(path, bytes.substr(0, n));
    SaveGameBegin(std::fopen(path.c_str(), "rb"), 0);
    g_ObjManager.TransferCurrent();
    EXPECT_EQ(SaveGameClose(), 0) << n;
    EXPECT_TRUE(item->m_LinkIds.empty());
  }
  P->m_NumBodies--;
  o->item = nullptr;
  g_ObjManager.RemoveObject(slot, 0);
}

}  // namespace
