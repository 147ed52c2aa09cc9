// The one fatal path: the message is logged and printed to stderr, and the process ends with a
// non-zero exit code. It shows no box: the caller shows the message box its condition names
// first (PlatMessageBox, which needs no window and goes to the log without a display).
#pragma once

[[noreturn]] void FatalExit(const char* title, const char* message);

// What FatalExit says before it ends the process: the message in the log and on stderr.
void ReportFatal(const char* title, const char* message);
