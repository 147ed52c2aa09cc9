// The developer console's drawing (consoleDraw in shell/console.h) and its own text queue.
#pragma once

struct ConsoleRecord;
class TextManager;

// The console's text queue, drawn in two halves around the console's background.
extern TextManager g_ConsoleTexts;

// Serves a pending request: the view request first (closed -> view, view -> closed; nothing
// while open), else the open/close request (closed or view -> open, open -> closed). Takes the
// console's size from the current screen first. Does nothing without a request.
void ConsoleServeRequests(ConsoleRecord* console);
// Queues the input line and the output lines that fit in the upper half of the screen, in
// the small font, on `texts` (y from the bottom of the screen).
void ConsoleQueueLines(const ConsoleRecord* console, TextManager* texts);
