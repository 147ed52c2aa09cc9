/*
 * Gives the log two callbacks, a console printer and a folder lookup.
 */
#include "shell/log.h"

#include "shell/console.h"
#include "shell/startup.h"

namespace {

// Passing the line through "%s" keeps its percent signs literal.
void ToConsole(const char* line) { ConsolePrint(&g_Console, "%s", line); }
const char* UserFolder() { return UserDir.c_str(); }

}  // namespace

bool AttachShellToLog() {
  LogSetConsoleSink(ToConsole);
  LogSetFolderSource(UserFolder);
  return true;
}
