#include "shell/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/log.h"

void ReportFatal(const char* title, const char* message) {
  // The title and the program's name are each written once: a title that is the program's name
  // ("Vellmoor") or a message that begins with its title ("ERROR: Can not create ...") is not
  // prefixed again.
  const std::string line = LogPrefixed(title, message);
  LogDebug("%s", line.c_str());
  fprintf(stderr, "%s\n", LogPrefixed("Vellmoor", line.c_str()).c_str());
}

[[noreturn]] void FatalExit(const char* title, const char* message) {
  ReportFatal(title, message);
  exit(1);
}
