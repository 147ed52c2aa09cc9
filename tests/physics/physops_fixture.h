// A physics manager with a real world for the body-operation, contact and ray tests: the
// world and filter as the level start makes them, rows of the body table filled by hand, room
// and item meshes, and a sound manager whose instances the impact tests read.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "physics/physics.h"
#include "player/player.h"
#include "shell/gameclock.h"
#include "shell/sound.h"
#include "support/testsupport.h"
#include "world/objmanager.h"

namespace physops {

using physkit::Body;
using physkit::Vec3;

constexpr float kDt = 0.008f;

// A level object with its actor.
class TestObject {
 public:
  TestObject() {
    m_Record->view = &m_Actor;
    m_Actor.m_Object = m_Record.get();
  }
  ~TestObject() {
    delete[] m_Record->m_RotationMatrix;
    m_Record->m_RotationMatrix = nullptr;
    m_Record->view = nullptr;
    m_Record->item = nullptr;
  }
  TestObject(const TestObject&) = delete;
  TestObject& operator=(const TestObject&) = delete;
  ObjectRecord* get() const { return m_Record.get(); }
  ObjectRecord* operator->() const { return m_Record.get(); }
  ActorRecord& actor() { return m_Actor; }

 private:
  std::unique_ptr<ObjectRecord> m_Record = std::make_unique<ObjectRecord>();
  ActorRecord m_Actor{};
};

// A room surface with its material record (impact material, negative for none).
struct TestSurface {
  explicit TestSurface(int impactMaterial) : material{0, impactMaterial} { surface->material = &material; }
  ~TestSurface() { surface->material = nullptr; }
  TestSurface(const TestSurface&) = delete;
  TestSurface& operator=(const TestSurface&) = delete;
  SurfaceMaterial material;
  std::unique_ptr<MeshSurface> surface = std::make_unique<MeshSurface>();
};

class PhysicsWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    physkit::StartKit(nullptr);
    P->m_World = physkit::CreateWorld(physkit::WorldSettings{});
    P->m_Filter = new MyCollisionFilter();
    physkit::SetCollisionFilter(P->m_World, P->m_Filter);
    P->m_WorldActive = 1;
    P->m_NumBodies = 0;
    P->DropPendingMoves(nullptr);
    // Row 0 is the player's body, as in a level; it waits far away (physics (2000, 0, 2000)),
    // so no tested body sits in the row the rules single out.
    m_OldViewerObject = g_Viewer.m_Object;
    m_OldViewerView = g_ViewerObjectRecord.view;
    g_Viewer.m_Object = &g_ViewerObjectRecord;
    g_ViewerObjectRecord.view = &g_Viewer;
    P->m_ViewerCapsule = new cItemViewerCapsule();
    ASSERT_EQ(P->m_Bodies[0].m_Owner, &g_ViewerObjectRecord);
    const float far[3] = {-2000.0f, 0.0f, -2000.0f};
    P->m_ViewerCapsule->SetPosition(&g_Viewer, far);
  }
  void TearDown() override {
    delete P->m_ViewerCapsule;
    P->m_ViewerCapsule = nullptr;
    P->ReleaseWorld();
    P->m_WorldActive = 0;
    g_Viewer.m_Object = m_OldViewerObject;
    g_ViewerObjectRecord.view = m_OldViewerView;
  }

  // A dynamic prop body of the object at a physics point, as the prop creation makes it:
  // named "p", the object as user value, a listener, the next row of the table.
  Body* AddProp(TestObject& object, physkit::Shape* shape, Vec3 at, float mass) {
    physkit::BodySettings s;
    s.shape = shape;
    s.mass = mass;
    s.continuous = true;
    s.position = at;
    Body* body = physkit::AddBody(P->m_World, s);
    physkit::Release(shape);
    physkit::SetName(body, 'p');
    physkit::SetUserValue(body, object.get());
    new MyCollisionListener(body);
    P->m_Bodies[P->m_NumBodies++] = PhysicsBodyEntry{body, {}, object.get(), -1, (int32_t)GameTimeMs()};
    object->HasBody = 1;
    object->m_Mass = mass;
    object.actor().m_Position[0] = -at.x;
    object.actor().m_Position[1] = at.y;
    object.actor().m_Position[2] = -at.z;
    return body;
  }
  Body* AddBox(TestObject& object, Vec3 at, float half = 0.5f, float mass = 10.0f) {
    return AddProp(object, physkit::MakeBox({half, half, half}, 0), at, mass);
  }

  // A flat mesh at height y over [-extent, extent] in both x and z, cells of 10.
  Body* AddMesh(char name, void* user, float y = 0.0f, float extent = 40.0f, physkit::Motion motion = physkit::Motion::Fixed,
                float x0 = 0.0f) {
    int cells = std::max(1, int(std::lround(2 * extent / 10.0f)));
    float cell = 2 * extent / cells;
    std::vector<float> v;
    std::vector<int32_t> idx;
    for (int j = 0; j <= cells; ++j)
      for (int i = 0; i <= cells; ++i) v.insert(v.end(), {x0 - extent + i * cell, y, -extent + j * cell});
    for (int j = 0; j < cells; ++j)
      for (int i = 0; i < cells; ++i) {
        int a = j * (cells + 1) + i, b = a + 1, c = a + cells + 1, d = c + 1;
        idx.insert(idx.end(), {a, c, b, b, c, d});
      }
    physkit::BodySettings s;
    s.shape = physkit::MakeMesh(v.data(), int(v.size() / 3), 12, idx.data(), int(idx.size() / 3));
    s.motion = motion;
    s.friction = 1.0f;
    Body* body = physkit::AddBody(P->m_World, s);
    physkit::Release(s.shape);
    physkit::SetName(body, name);
    physkit::SetUserValue(body, user);
    return body;
  }
  // A room surface mesh ("s").
  Body* AddFloor(TestSurface& surface, float y = 0.0f) { return AddMesh('s', surface.surface.get(), y); }
  // A key-framed item mesh ("i") of the object, a flat square at height y kept in its
  // own-body list.
  Body* AddItemMesh(TestObject& object, void* surface, float y = 0.0f, float extent = 2.0f) {
    Body* body = AddMesh('i', surface, y, extent, physkit::Motion::Keyframed);
    object->m_OwnBodies[object->m_NumOwnBodies++] = body;
    return body;
  }

  void Run(int steps) {
    for (int i = 0; i < steps; ++i) physkit::Step(P->m_World, kDt);
  }

  PhysicsThreadClass* P = GetPhysics();
  ObjectRecord* m_OldViewerObject = nullptr;
  ActorRecord* m_OldViewerView = nullptr;
};

// A sound manager with the impact samples loaded; its instances show what was played.
class ImpactSounds {
 public:
  ImpactSounds()
      : ImpactSounds({"Hit_Metal1", "Hit_Metal2", "Hit_Metal3", "Hit_Metal4", "Hit_MetalBarrel", "Hit_Glass1",
                      "Hit_Glass2", "Hit_Stone1", "Hit_Stone2"}) {}
  // A manager with these samples loaded in place of the impact samples.
  explicit ImpactSounds(std::initializer_list<const char*> names) : m_Old(g_SoundManager) {
    for (const char* name : names) {
      std::string path = m_Dir / (std::string(name) + ".wav");
      vmtest::WriteFile(path, Wav16(200));
      m_Manager->LoadWav(path.c_str(), name);
    }
    g_SoundManager = m_Manager.get();
  }
  ~ImpactSounds() { g_SoundManager = m_Old; }
  ImpactSounds(const ImpactSounds&) = delete;
  ImpactSounds& operator=(const ImpactSounds&) = delete;

  // The instances started, in slot order (each start takes the first free slot).
  std::vector<const SoundInstance*> Started() const {
    std::vector<const SoundInstance*> out;
    for (const SoundInstance& in : m_Manager->instances)
      if (in.sample >= 0) out.push_back(&in);
    return out;
  }
  std::string SampleOf(const SoundInstance* in) const { return m_Manager->samples[in->sample].name; }

 private:
  static std::string Wav16(int frames) {
    auto u32 = [](uint32_t v) { return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)}; };
    auto u16 = [](uint32_t v) { return std::string{(char)v, (char)(v >> 8)}; };
    std::string fmt = u16(1) + u16(1) + u32(22050) + u32(44100) + u16(2) + u16(16);
    std::string data(frames * 2, '\0');
    std::string body = "WAVE" + std::string("fmt ") + u32(16) + fmt + "data" + u32(data.size()) + data;
    return "RIFF" + u32(body.size()) + body;
  }

  vmtest::TempDir m_Dir;
  std::unique_ptr<cSoundManager> m_Manager = std::make_unique<cSoundManager>();
  cSoundManager* m_Old;
};

}  // namespace physops
