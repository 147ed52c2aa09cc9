#include "shell/fatal.h"

#include <cstdio>
#include <cstdlib>

#include "shell/log.h"

[[noreturn]] void FatalExit(const char* title, const char* message) {
  LogDebug("%s: %s", title ? title : "", message ? message : "");
  fprintf(stderr, "Vellmoor: %s: %s\n", title ? title : "", message ? message : "");
  exit(1);
}
