// The savegame steps of the item record.
#include <cstdio>
#include <cstring>

#include "items/items.h"
#include "items/items_local.h"
#include "script/script.h"
#include "shell/log.h"

bool SaveGameOk() { return true; }

void SaveGameRefuse() {}

bool SaveGameCanRead(int64_t bytes) {
  FILE* file = g_SaveGame.file;
  if (!file || bytes < 0) return false;
  const long here = std::ftell(file);
  if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return false;
  const long end = std::ftell(file);
  std::fseek(file, here, SEEK_SET);
  return end >= here && (int64_t)(end - here) >= bytes;
}

void TransferItemText(std::string& text) {
  if (g_SaveGame.mode == 1) {
    int32_t length = (int32_t)text.size() + 1;
    SaveGameTransfer(&length, 4);
    SaveGameTransfer(text.data(), (size_t)length);  // the string's own terminating zero
    return;
  }
  int32_t length = 0;
  SaveGameTransfer(&length, 4);
  if (!SaveGameOk()) return;
  if (length <= 0 || length > kItemTextBuffer) {
    LogDebug("Savegame: an item text of length %d does not fit its buffer", length);
    SaveGameRefuse();
    return;
  }
  char buffer[kItemTextBuffer] = {};
  SaveGameTransfer(buffer, (size_t)length);
  if (!SaveGameOk()) return;
  text.assign(buffer, strnlen(buffer, (size_t)length));
}
