// The interactive level objects and their manager.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

struct ObjectRecord;
struct ContactNotice;
namespace physkit {
class Body;
}

class cItem_class {
public:
  virtual ~cItem_class() = default;
  // Makes the item act on its current active state.
  virtual void ApplyState() {}
  // A new contact of the attached object from the physics' contact listener: the notice names
  // the other body and its object; null when the other body has no object.
  virtual void OnContact(const ContactNotice*) {}
  // Writes or reads the item's savegame block, by the direction of g_SaveGame.
  virtual void Serialize();
  // Whether the item's object is in the world this frame (drawn by the object passes).
  bool IsPresent();

  ObjectRecord* m_Object = nullptr;  // the attached level object, null for items without one
};

// The drone item: the physics reads whether it is knocked out.
class cItemDrone : public cItem_class {
public:
  int32_t m_KnockedOut = 0;
};

class cItemManager {
public:
  void UpdateItems();
  void DrawItemOverlays();
  // Prints "Available Items:" and every item's name on the console.
  void ListItems();
  // Destroys every item and empties the list (full level release).
  void DeleteAllItems();
  // Removes the item from every item's linked list and drops the items attached to the
  // removed object.
  void RemoveObjectReferences(cItem_class* item);
  // Adds the item to the manager, which owns it from then on.
  void AddItem(cItem_class* item);
  // Creates the item that the object's prop definition names and attaches it to the object.
  void CreateItemOfType(ObjectRecord* object);
  // Gives name to the nearest item (within 50 units) whose object's box, shrunk by 1.5,
  // contains the point; logs "Itemname %s NOT found!" when there is none.
  void NameNearestItem(const float position[3], const char* name);
  // The item whose attached object owns the physics body, or null.
  cItem_class* FindItemByBody(const physkit::Body* body);

  std::vector<std::unique_ptr<cItem_class>> m_Items;
};

// The item of a trigger (item type 29) and of a spawn (28) of the script tables: named like
// the table entry and carrying its index.
class cItemTrigger : public cItem_class {
public:
  cItemTrigger(const char* name, int tableIndex);
};
class cItemSpawn : public cItem_class {
public:
  cItemSpawn(const char* name, int tableIndex);
};

// The item manager, created on first use.
cItemManager* GetItemManager();
// The first live item whose name matches without regard to case, or null (logged).
cItem_class* FindItemByName(const char* name);
