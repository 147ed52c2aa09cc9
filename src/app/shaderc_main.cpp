// vellmoor-shaderc: the game's shader compiler, a helper program the game starts next to
// itself (see src/platform/shaderc). Started as "vellmoor-shaderc --serve <game's process id>"
// with its socket as descriptor 3.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/shaderc/protocol.h"
#include "platform/system/system.h"

#ifdef VM_SANITIZED
// A report of undefined behaviour ends the helper, as any other sanitizer report: the game
// then sees a fault of this program (inside the compiler it is the text's failure).
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }
#endif

int main(int argc, char** argv) {
  if (argc != 3 || strcmp(argv[1], "--serve") != 0) {
    fprintf(stderr, "vellmoor-shaderc: the game's shader compiler; the game starts it itself\n");
    return shaderc::kExitBadStart;
  }
  // No exit handlers nor leak checks: the game reads how this process ended.
  _exit(shaderc::Serve(SysChildProcess::kChannelFd, atoi(argv[2])));
}
