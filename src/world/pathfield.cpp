#include "world/pathfield.h"

#include <string>

#include "player/player.h"
#include "shell/log.h"
#include "world/lwoimport.h"
#include "world/objectfile.h"
#include "world/records.h"

int LoadAiPathField(const char* levelFolder) {
  std::string path = std::string(levelFolder ? levelFolder : "") + "Paths.lwo";
  char objectName[1024];
  // A level without a path field is no error; one whose file cannot be read is logged.
  if (!LwoFilePresent(path.c_str())) return 0;
  if (ConvertLwoToObjectFile(path.c_str(), "", -1, objectName, sizeof objectName) == -1) return 0;
  g_Pathfinder.FreeAdjacency();
  // A file that gives no fields (one that is not read, or that holds no polygons) counts as no
  // path object; the path finder keeps no fields of an earlier level.
  if (!LoadObject(objectName, &g_PathObject, 0) || !g_PathObject.faces || g_PathObject.faces[0].p[0] == -1) {
    LogLevel(1, "AI path field %s has no fields\n", path.c_str());
    return 0;
  }
  g_Pathfinder.BuildAdjacency(g_PathObject.faces);
  return 1;
}
