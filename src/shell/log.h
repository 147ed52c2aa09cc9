// The program's log as the engine uses it: the core (levels, file, format) is the platform's
// (platform/system/log.h); the shell attaches the developer console to it and makes the file
// in UserDir. Any program that includes this header gets both when it starts.
#pragma once
#include "platform/system/log.h"

// Attaches the console and the user folder to the log. Runs once at start-up (below); calling
// it again changes nothing.
bool AttachShellToLog();

namespace vm_log_detail {
// Made when the program starts, in every program that includes this header.
inline const bool g_ShellAttached = AttachShellToLog();
}  // namespace vm_log_detail
