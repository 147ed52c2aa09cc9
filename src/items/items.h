// The interactive level objects and their manager.
#pragma once

class cItem_class {
public:
  virtual ~cItem_class() = default;
  // Makes the item act on its current active state.
  virtual void ApplyState() {}
  // Writes or reads the item's savegame block, by the direction of g_SaveGame.
  virtual void Serialize();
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
};

// The item manager, created on first use.
cItemManager* GetItemManager();
// The first live item whose name matches without regard to case, or null (logged).
cItem_class* FindItemByName(const char* name);
