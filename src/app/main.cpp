#include "platform/window/window.h"
#include "shell/startup.h"

// A quit asked for while the game's own static objects are made (which can take a while on a
// busy machine) is kept as one asked for in main, not left to end the process by the signal.
__attribute__((constructor(101))) static void KeepQuitSignalsFromTheStart() { PlatKeepEarlyQuitSignals(); }

int main() { return VellmoorMain(); }
