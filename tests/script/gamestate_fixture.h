// A small game for the game-state tests: a physics world with the player's body, the clock
// standing still, and prop definitions with hand-made models (a crate with a body, a lamp, a
// button linked items can use, a door item, and a prop whose model is missing).
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "items/items.h"
#include "physics/physics_testkit.h"
#include "platform/system/system.h"
#include "script/script.h"
#include "shell/sound.h"
#include "world/objmanager.h"
#include "world/scenefiles.h"

namespace gamestate {

// Bytes written through g_SaveGame by transfer (mode 1).
inline std::string Written(const std::function<void()>& transfer, bool* ok = nullptr) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&buffer, &size);
  SaveGameBegin(file, 1);
  transfer();
  const int closed = SaveGameClose();
  if (ok) *ok = closed == 1;
  std::string bytes(buffer ? buffer : "", size);
  std::free(buffer);
  return bytes;
}

class GameStateTest : public physicstest::PhysicsWorldTest {
protected:
  static constexpr int kDefinitions = 6;  // entries 1..5 and the empty one that ends them
  static constexpr int kFirstModel = 131;

  void SetUp() override {
    physicstest::PhysicsWorldTest::SetUp();
    // The game clock on the test clock: a save's ages (the spawn checks') do not move between
    // two saves however long the load between them takes.
    SysSetTickSource(physicstest::TestClock);
    g_ObjManager.RemoveObject(-1, 0);
    GetItemManager()->DeleteAllItems();
    ClearScriptTables();
    for (int i = 0; i < kDefinitions; ++i) m_OldDefinitions[i] = g_PropTypes[1 + i];
    for (int i = 0; i < 3; ++i) m_OldModels[i] = g_PropModels[kFirstModel + i];
    Definition(1, "DYN_Crate").Mass = 10.0f;
    Definition(2, "Lamp").NoCollision = 1;
    PropType& button = Definition(3, "Button");
    button.NoCollision = 1;
    button.ItemType = kItemTypeButton;
    PropType& door = Definition(4, "Door");
    door.NoCollision = 1;
    door.ItemType = kItemTypeDoorSlideUp;
    Definition(5, "DYN_Ghost").Mass = 10.0f;
    std::memset(&g_PropTypes[6], 0, sizeof g_PropTypes[6]);
    Model(1, {{"DYN_Crate.lwo", {"box"}}});
    m_Models[0].Build(kFirstModel, 1, {{"Lamp.lwo", {"lamp"}}});
    m_Models[1].Build(kFirstModel + 1, 1, {{"Button.lwo", {"button"}}});
    m_Models[2].Build(kFirstModel + 2, 1, {{"Door.lwo", {"door"}}});
    BeforeWorld();
    StartWorld();
  }
  void TearDown() override {
    g_Viewer.m_HeldObject = nullptr;
    g_Viewer.m_HeldObjectHandle = 0;
    g_ObjManager.RemoveObject(-1, 0);
    GetItemManager()->DeleteAllItems();
    ClearScriptTables();
    for (int i = 0; i < 3; ++i) {
      m_Models[i].Clear();
      g_PropModels[kFirstModel + i] = m_OldModels[i];
      m_OldModels[i] = PropModel{};
    }
    for (int i = 0; i < kDefinitions; ++i) g_PropTypes[1 + i] = m_OldDefinitions[i];
    SysSetTickSource(nullptr);
    physicstest::PhysicsWorldTest::TearDown();
  }

  // Rooms a test puts in g_Rooms go in here, before the world is made.
  virtual void BeforeWorld() {}

  PropType& Definition(int index, const char* name) {
    PropType& t = g_PropTypes[index];
    std::memset(&t, 0, sizeof t);
    std::snprintf(t.Name, sizeof t.Name, "%s", name);
    t.Friction = 0.5f;
    return t;
  }
  // Places the prop as a level does; the new object, or null when none was placed.
  ObjectRecord* Place(const char* name, float x, float y, float z) {
    const float position[3] = {x, y, z};
    SpawnProp(name, position, 0.0f, 0.0f, 0.0f);
    ObjectRecord* o = g_ObjManager.GetCurrent();
    return g_ObjManager.GetCurrentIndex() >= 0 && !std::strcmp(o->name, name) ? o : nullptr;
  }
  static int SlotOf(const ObjectRecord* o) { return (int)(o - g_ObjManager.m_Objects); }

  std::string Save() {
    bool ok = false;
    const std::string bytes = Written([] { EXPECT_TRUE(TransferGameState()); }, &ok);
    EXPECT_TRUE(ok);
    return bytes;
  }
  // Reads bytes as the game state; whether the body was taken.
  bool Load(const std::string& bytes) {
    std::string copy = bytes.empty() ? std::string(1, '\0') : bytes;
    FILE* file = fmemopen(copy.data(), bytes.size() ? bytes.size() : 1, "rb");
    if (bytes.empty()) std::fgetc(file);
    SaveGameBegin(file, 0);
    const bool taken = TransferGameState();
    const int closed = SaveGameClose();
    EXPECT_EQ(taken, closed == 1);
    return taken;
  }
  // Where the object count lies: behind the difficulty, the reserved word, the player's 147
  // bytes, the script tables, the music name and the water.
  size_t ObjectsAt() {
    const size_t script = Written([] { TransferScriptState(); }).size();
    const size_t music = g_SoundManager ? Written([] { g_SoundManager->SerializeMusic(); }).size() : 5;
    return 4 + 4 + 147 + script + music + 12;
  }

  PropType m_OldDefinitions[kDefinitions]{};
  PropModel m_OldModels[3]{};
  physicstest::HandModel m_Models[3];
};

}  // namespace gamestate
