// vellmoor-shaderc: the game's shader compiler, a helper program the game starts next to
// itself (see src/platform/shaderc). Started as "vellmoor-shaderc --serve <game's process id>"
// with its socket as descriptor 3.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/shaderc/protocol.h"
#include "platform/system/system.h"

int main(int argc, char** argv) {
  if (argc != 3 || strcmp(argv[1], "--serve") != 0) {
    fprintf(stderr, "vellmoor-shaderc: the game's shader compiler; the game starts it itself\n");
    return shaderc::kExitBadStart;
  }
  // No exit handlers nor leak checks: the game reads how this process ended.
  _exit(shaderc::Serve(SysChildProcess::kChannelFd, atoi(argv[2])));
}
