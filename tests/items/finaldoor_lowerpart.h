// The prop a final door spawns as its lower part, for tests that make final doors (without it
// the spawn ends the process): a hand-made model named "DYN_FinalDoorMetal1Lower_INIT" (one
// cube surface) in a prop-model slot, and an item-static definition (no rigid body; "i"
// meshes in a running world) in a definition row, which must lie in the table's unbroken run
// from row 1. Going away it removes the lower parts placed meanwhile and gives the slot and
// the row back.
#pragma once
#include <cstdio>
#include <cstring>

#include "physics/physics_testkit.h"
#include "script/proptypes.h"
#include "world/objmanager.h"

namespace vmtest {

class FinalDoorLowerPart {
public:
  static constexpr const char* kName = "DYN_FinalDoorMetal1Lower_INIT";

  explicit FinalDoorLowerPart(int row, int slot = 131)
      : m_Row(row), m_Slot(slot), m_OldType(g_PropTypes[row]), m_OldModel(g_PropModels[slot]) {
    PropType& t = g_PropTypes[row];
    std::memset(&t, 0, sizeof t);
    std::snprintf(t.Name, sizeof t.Name, "DYN_FinalDoorMetal1Lower");
    t.ItemStatic = 1;
    m_Model.Build(slot, 1, {{kName, {"lower"}}}, 0.5f);
  }
  ~FinalDoorLowerPart() {
    for (int i = 0; i < kMaxObjects; ++i) {
      ObjectRecord* r = g_ObjManager.Record(i);
      if (r && r->type == m_Slot) g_ObjManager.RemoveObject(i, 0);
    }
    m_Model.Clear();
    g_PropModels[m_Slot] = m_OldModel;
    m_OldModel = PropModel{};
    g_PropTypes[m_Row] = m_OldType;
  }
  FinalDoorLowerPart(const FinalDoorLowerPart&) = delete;
  FinalDoorLowerPart& operator=(const FinalDoorLowerPart&) = delete;

  int Slot() const { return m_Slot; }

private:
  int m_Row, m_Slot;
  PropType m_OldType;
  PropModel m_OldModel;
  physicstest::HandModel m_Model;
};

}  // namespace vmtest
