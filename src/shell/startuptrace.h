// Start-up timing for a program that watches the game start (the start-up benchmark). When the
// environment variable VM_STARTUP_TRACE_FD names an open file descriptor, every step of the
// start-up writes one line "<step> <ns>" to it as the step ends (ns on the monotonic clock, so
// the watcher can set them against its own launch time), the first frame presented by the
// main loop writes "frame", and the descriptor is closed once that frame was shown and the
// start-up has loaded everything. Without the variable nothing is written.
// The watcher best hands a socket (a write to one it closed raises no signal here).
#pragma once

void StartupMark(const char* step);
// The main loop presented a frame: the first one after the start-up is marked "frame".
void StartupFramePresented();
// The start-up has loaded everything (its last step was marked).
void StartupLoaded();
