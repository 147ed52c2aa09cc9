// The savegame steps of the item record.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "items/items.h"
#include "items/items_local.h"
#include "script/script.h"
#include "shell/log.h"

// Guards and text steps for the shared stream g_SaveGame. SaveGameRefuse sets the flag SaveGameOk
// reads, and SaveGameCanRead lets a loader refuse a stored count before allocating for it, as the
// laser does with its spark ids.
bool SaveGameOk() { return !g_SaveGame.failed; }

void SaveGameRefuse() { g_SaveGame.failed = true; }

bool SaveGameCanRead(int64_t bytes) {
  FILE* file = g_SaveGame.file;
  if (!file || bytes < 0) return false;
  const long here = std::ftell(file);
  if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return false;
  const long end = std::ftell(file);
  // The read position must be restored, or the next transfer would start at the file's end.
  if (std::fseek(file, here, SEEK_SET) != 0) return false;
  return end >= here && (int64_t)(end - here) >= bytes;
}

void TransferItemText(std::string& text, const std::string& what) {
  char buffer[kItemTextBuffer] = {};
  if (g_SaveGame.mode == 1) {
    // A longer text is cut to what a reader's buffer takes, logged once for each text.
    if (text.size() > sizeof buffer - 1) {
      static std::set<std::string> logged;
      if (logged.insert(what).second)
        LogDebug("Savegame: %s of %zu characters is cut to %zu", what.c_str(), text.size(), sizeof buffer - 1);
    }
    // At most 1023 bytes are copied into the zeroed buffer, so a terminating zero remains.
    std::memcpy(buffer, text.data(), text.size() < sizeof buffer - 1 ? text.size() : sizeof buffer - 1);
    SaveGameTransferString(buffer, sizeof buffer);
    return;
  }
  if (SaveGameTransferString(buffer, sizeof buffer) > 0) text = buffer;
}
