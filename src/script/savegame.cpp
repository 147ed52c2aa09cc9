// The savegame file: whether a savegame is there.
#include <cstdio>
#include <string>

#include "platform/files/files.h"
#include "script/script.h"
#include "shell/startup.h"

bool SavegameExists(const char* fileName) {
  FILE* file = OpenFile(SaveGameDir + "/" + fileName, "rb");
  g_SaveGame.file = file;
  if (!file) return false;
  std::fclose(file);
  g_SaveGame.file = nullptr;
  return true;
}
