/*
 * Checks that a bracketed tag in a material name yields a kind as return value and an impact
 * material through the pointer, using the one shared MaterialShaders object.
 */
#include "render/materialtags.h"

#include <gtest/gtest.h>

namespace {

TEST(MaterialTags, NamesGiveKindAndImpactMaterial) {
  // Tags match whole and in any letter case: "[METALBARREL]" gives impact 2, "[metalbarre]"
  // nothing. Kind -1 can still come with an impact, as "floor[metal]" does.
  struct Case {
    const char* name;
    int kind;
    int impact;  // 99: left unchanged
  } cases[] = {
      {"window[glass]", 4, 5},        {"floor[metal]", -1, 1},         {"Metal_Floor[METALBARREL]", -1, 2},
      {"pipe[water]", -1, 7},         {"wall[stone]", -1, 3},          {"crate[Wood]", -1, 4},
      {"path[ground]", -1, 6},        {"pool[watertoxic]", 5, 7},      {"door[force]", 7, 6},
      {"fence[force2]", 8, 6},        {"gun[turretred]", 9, 6},        {"gun[TurretBlue]", 10, 6},
      {"wall[glass][metal]", 4, 5},   {"wall[metal][glass]", 4, 5},    // glass is searched first
      {"crate", -1, 99},              {"", -1, 99},                    {"metal glass", -1, 99},
      {"[metalbarre]", -1, 99},       {"[water ]", -1, 99},
  };
  MaterialShaders* shaders = GetMaterialShaders();
  ASSERT_EQ(shaders, GetMaterialShaders());
  for (const Case& c : cases) {
    // Set afresh for each name, so a value left by the previous case cannot pass for a write.
    int impact = 99;
    EXPECT_EQ(shaders->ParseMaterialTag(c.name, &impact), c.kind) << c.name;
    EXPECT_EQ(impact, c.impact) << c.name;
  }
  int impact = 99;
  EXPECT_EQ(shaders->ParseMaterialTag(nullptr, &impact), -1);
  EXPECT_EQ(impact, 99);
}

TEST(MaterialTags, LongNamesAreSearchedWhole) {
  // The tag starts at offset 5000, so a search that stopped earlier would return -1 and leave
  // impact 0.
  std::string name(5000, 'x');
  name += "[force2]";
  int impact = 0;
  EXPECT_EQ(GetMaterialShaders()->ParseMaterialTag(name.c_str(), &impact), 8);
  EXPECT_EQ(impact, 6);
}

}  // namespace
