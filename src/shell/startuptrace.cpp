#include "shell/startuptrace.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// -1: not looked up yet; -2: no trace (or it ended).
int g_TraceFd = -1;
bool g_FrameMarked = false;
bool g_Loaded = false;

int TraceFd() {
  if (g_TraceFd != -1) return g_TraceFd;
  g_TraceFd = -2;
  const char* value = getenv("VM_STARTUP_TRACE_FD");
  if (!value || !*value) return g_TraceFd;
  char* end = nullptr;
  const long fd = strtol(value, &end, 10);
  // Only a descriptor the process was started with (not one of the standard three).
  if (*end != 0 || fd < 3 || fd > 1023 || fcntl((int)fd, F_GETFD) == -1) return g_TraceFd;
  // Not handed on to the programs the game starts.
  fcntl((int)fd, F_SETFD, FD_CLOEXEC);
  g_TraceFd = (int)fd;
  return g_TraceFd;
}

// The trace ends with the start-up: its first frame shown and everything loaded.
void EndTraceWhenDone() {
  if (!g_FrameMarked || !g_Loaded) return;
  if (g_TraceFd >= 0) close(g_TraceFd);
  g_TraceFd = -2;
}

}  // namespace

void StartupMark(const char* step) {
  const int fd = TraceFd();
  if (fd < 0) return;
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  char line[96];
  const int n = snprintf(line, sizeof line, "%.48s %lld\n", step,
                         (long long)now.tv_sec * 1000000000LL + (long long)now.tv_nsec);
  // A watcher that went away ends the trace, never the game: on a socket the write raises no
  // signal; any other descriptor is written plainly.
  ssize_t written = send(fd, line, (size_t)n, MSG_NOSIGNAL);
  if (written < 0 && errno == ENOTSOCK) written = write(fd, line, (size_t)n);
  if (n <= 0 || written != n) {
    close(fd);
    g_TraceFd = -2;
  }
}

void StartupFramePresented() {
  if (g_FrameMarked) return;
  g_FrameMarked = true;
  StartupMark("frame");
  EndTraceWhenDone();
}

void StartupLoaded() {
  g_Loaded = true;
  EndTraceWhenDone();
}
