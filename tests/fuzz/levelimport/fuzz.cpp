// The level import from a level folder's "Geom/" LightWave objects, as every level load runs
// it: the room objects converted and read into the room table, their lightmap objects, the
// exits between the rooms and the level file written. An input is the objects in the order
// 01Room1.lwo, 01Room1LM.lwo, 01Room2.lwo, 01Room2LM.lwo, 01Room3.lwo, 01Room3LM.lwo, each
// part behind a line "#fuzz-file"; an empty part leaves its file out. Once with the rooms'
// render surfaces built (the editor's import), once without (the level load's); the tables
// are released after each. The level load's look for room objects with faces must answer
// whether the import made a room.
#include <cstdio>
#include <cstdlib>

#include "editor/editor.h"
#include "fuzzkit.h"
#include "support/testsupport.h"
#include "world/levelimport.h"
#include "world/levelload.h"
#include "world/records.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The empty tables of the start-up (the level texture table with its end).
  vmtest::ReleaseLevelTables();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kNames[] = {"01Room1", "01Room1LM", "01Room2", "01Room2LM", "01Room3", "01Room3LM"};
  const std::vector<std::string> parts = fuzzkit::Split(data, size, "#fuzz-file", 6);
  std::vector<std::string> written;
  for (size_t i = 0; i < parts.size(); ++i)
    if (!parts[i].empty())
      written.push_back(fuzzkit::WriteScratch(std::string("import/Geom/") + kNames[i] + ".lwo", parts[i]));
  const std::string folder = fuzzkit::ScratchDir() + "/import/";
  std::snprintf(g_LevelPath, sizeof g_LevelPath, "%s", folder.c_str());
  for (bool surfaces : {true, false}) {
    int16_t room = 0;
    ImportLevelFromLightWave(&room, folder.c_str(), surfaces);
    // The level load's look for a room object with faces answers what the import made.
    if ((room >= 0) != LevelHasRoomObjects(folder)) {
      std::fprintf(stderr, room >= 0 ? "LevelHasRoomObjects says no room, the import made some\n"
                                     : "LevelHasRoomObjects says rooms, the import made none\n");
      std::abort();
    }
    vmtest::ReleaseLevelTables();
  }
  g_EditRoom = 0;
  fuzzkit::RemoveScratch(written);
  return 0;
}
