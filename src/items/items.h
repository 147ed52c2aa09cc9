// The interactive level objects and their manager.
#pragma once

class cItem_class {
public:
  virtual ~cItem_class() = default;
  // Makes the item act on its current active state.
  virtual void ApplyState() {}
};

class cItemManager {
public:
  void UpdateItems();
  void DrawItemOverlays();
  // Prints "Available Items:" and every item's name on the console.
  void ListItems();
};

// The item manager, created on first use.
cItemManager* GetItemManager();
// The first live item whose name matches without regard to case, or null (logged).
cItem_class* FindItemByName(const char* name);
