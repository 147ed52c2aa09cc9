// The release of the loaded level's tables, shared by the test programs and the fuzz targets.
#include <cstring>

#include "support/testsupport.h"
#include "world/gametextures.h"
#include "world/records.h"
#include "world/roomsurfaces.h"

namespace vmtest {

void ReleaseLevelTables() {
  for (int r = 0; r < kMaxRooms && g_Rooms[r].points; ++r) FreeRoomSurfaces(&g_Rooms[r]);
  FreeLevelTextures(0);
  for (int i = 0; i < kMaxObjectTypes; ++i)
    if (g_ObjectTypes[i].points || g_ObjectTypes[i].faces || g_ObjectTypes[i].textures) {
      FreeTextureSet(&g_ObjectTypes[i]);
      memset(&g_ObjectTypes[i], 0, sizeof g_ObjectTypes[i]);
    }
  ClearRoomTable();
  ClearLightmapTable();
  ClearLevelTextureTable();
}

}  // namespace vmtest
