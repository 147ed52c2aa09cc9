/*
 * Maps a surface name to its special shader kind and impact material by searching the lowered name
 * for each tag of a fixed table, and creates the shared MaterialShaders object on first request.
 */
#include "render/materialtags.h"

#include <cstring>
#include <string>

// Table order decides, not the position in the name: "[metal][glass]" gives glass. The closing
// brackets keep "[water]" from matching "[watertoxic]".
const MaterialTag MaterialTagTable[kMaterialTagCount] = {
    {"[glass]", 5, 4},       {"[metal]", 1, -1},      {"[metalbarrel]", 2, -1}, {"[water]", 7, -1},
    {"[stone]", 3, -1},      {"[wood]", 4, -1},       {"[ground]", 6, -1},      {"[watertoxic]", 7, 5},
    {"[force]", 6, 7},       {"[force2]", 6, 8},      {"[turretred]", 6, 9},    {"[turretblue]", 6, 10},
};

MaterialShaders* g_MaterialShaders = nullptr;

MaterialShaders* GetMaterialShaders() {
  if (!g_MaterialShaders) g_MaterialShaders = new MaterialShaders();
  return g_MaterialShaders;
}

int MaterialShaders::ParseMaterialTag(const char* surfaceName, int* impactMaterial) const {
  if (!surfaceName || !*surfaceName) return -1;
  // Names are Windows-1252 bytes: only ASCII letters are folded, whatever the locale.
  std::string lowered(surfaceName);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  for (const MaterialTag& row : MaterialTagTable) {
    if (strstr(lowered.c_str(), row.tag)) {
      if (impactMaterial) *impactMaterial = row.impactMaterial;
      return row.specialShaderKind;
    }
  }
  return -1;
}
