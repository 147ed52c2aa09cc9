// Insides of the window layer shared by its source files. Only this layer sees SDL.
#pragma once
#include <SDL.h>
#include <signal.h>

#include <cstdint>
#include <string>

#include "platform/window/window.h"

namespace platwin {

// Starts SDL's video and event subsystems on first use; false (logged once) when they
// cannot be had.
bool EnsureVideo();
// From the first call on (EnsureVideo makes it once SDL's handlers are in place, or once the
// video system failed), a TERM, an INT or a HUP is remembered for the boxes and the file
// dialogs (dialogs.cpp) and then goes on to the handler it had (in the game, to the pump where
// it had none).
void WatchQuitSignals();
// Around SDL's start: TERM, INT and HUP are held back in this thread and those kept since
// PlatKeepEarlyQuitSignals get their default action again, for SDL to take them over; then a
// signal kept meanwhile is raised again and the held ones come in.
void HoldQuitSignals(sigset_t* previousMask);
void ReleaseQuitSignals(const sigset_t& previousMask);
// A quit request by a signal that no handler of SDL's takes (HUP; TERM and INT without the
// video system), once: the pump delivers it as WM_CLOSE.
bool TakeSignalQuitRequest();
bool VideoReady();
SDL_Window* CurrentWindow();
// The offscreen or dummy driver: no screen, no focus, no real pointer.
bool DriverWithoutDisplay();

// The window procedure, called directly (Windows' SendMessage); 0 without one.
intptr_t CallWindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam);

// The pump's queue.
void QueueMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
// A new window starts without focus or minimisation.
void ResetWindowState();

// The cursor moved to client coordinates (x, y) of the window.
void NoteClientCursor(int x, int y);

// Windows-1252 bytes to UTF-8 (for SDL), and UTF-8 to Windows-1252 (characters outside
// Windows-1252 and malformed bytes are dropped).
std::string Cp1252ToUtf8(const char* text);
std::string Utf8ToCp1252(const char* text);

}  // namespace platwin
