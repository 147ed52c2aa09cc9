// What the kit's test programs share: the game's collision rule and a report collector.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/physkit/physkit.h"

namespace kittest {

// The game's rule: one non-zero group never touches itself, else the layers must be equal.
class GameRule : public physkit::CollisionFilter {
 public:
  bool IsCollisionEnabled(uint32_t a, uint32_t b) const override {
    if ((a >> 16) != 0 && (a >> 16) == (b >> 16)) return false;
    return (a & 0xFFFF) == (b & 0xFFFF);
  }
};

// The kit's report lines, collected by CollectReport.
inline std::vector<std::string> g_Reports;
inline void CollectReport(const char* text) { g_Reports.push_back(text); }

}  // namespace kittest
