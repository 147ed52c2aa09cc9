// The one fatal path: the message is shown (logged and printed when there is no display)
// and the process ends with a non-zero exit code.
#pragma once

[[noreturn]] void FatalExit(const char* title, const char* message);
