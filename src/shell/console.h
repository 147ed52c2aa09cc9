// The developer console: a drop-down text window that shows the log lines, keeps a one-line
// input with a history and runs typed lines against its command table.
#pragma once
#include <cstdint>

constexpr int kConsoleLineChars = 300;
constexpr int kConsoleHistoryLines = 15;
constexpr int kConsoleOutputLines = 1000;

struct ConsoleRecord {
  int32_t width;           // screen width in pixels
  int32_t height;          // screen height in pixels
  float widthF;
  float inputOffset;       // distance of the input line from the middle of the screen
  int32_t toggleRequest;   // 1 while an open/close request waits for the next draw
  int32_t viewRequest;     // 1 while a view request waits for the next draw
  int32_t state;           // 0 closed, 1 open (typing), 2 view (output shown, no typing)
  int32_t cursor;          // length of the input line (0..298)
  int32_t historyIndex;    // next history line that Up recalls
  int32_t scroll;          // newest output line shown, from 1 (newest) up to 1000
  char history[kConsoleHistoryLines][kConsoleLineChars];  // index 0 newest
  char input[kConsoleLineChars];
  char output[kConsoleOutputLines][kConsoleLineChars];    // index 0 newest
};

extern ConsoleRecord g_Console;

// Formats the message (at most 299 characters are kept), moves every output line one place
// older (the oldest is lost) and puts the message into line 0.
void ConsolePrint(ConsoleRecord* console, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---------------------------------------------------------------------------------------------
// The command table

// Row types.
constexpr int32_t kConsoleFloat = 0;
constexpr int32_t kConsoleInt = 1;
constexpr int32_t kConsoleText = 3;
// Command rows carry type 0; their handler, not the type, marks them.
constexpr int32_t kConsoleCommand = 0;
// A text variable holds this many bytes, its terminator included.
constexpr int kConsoleTextChars = 256;

// A command handler: the row's argument and the text after the name and its blank, or null
// when the line holds nothing but the name (or the name runs straight into other characters).
using ConsoleHandler = void (*)(int32_t argument, const char* text);

// One row of the command table: a setting shown and changed by name (variable set, handler
// null) or a command (handler set, variable null).
struct ConsoleEntry {
  char name[56];
  int32_t type;            // kConsoleFloat, kConsoleInt or kConsoleText (kConsoleCommand for commands)
  void* variable;          // float, 32-bit integer or 256-byte text
  int32_t argument;        // passed to the handler (0 in every row)
  ConsoleHandler handler;
};

constexpr int kConsoleEntries = 62;
// Searched in this order; the first row whose name is a prefix of the line wins.
extern const ConsoleEntry g_ConsoleEntries[kConsoleEntries];

// ---------------------------------------------------------------------------------------------
// The console routines

// Records the screen size, puts the input line four line heights of font 1 above the middle of
// the screen, and empties the input, output and history with the console closed. The three
// numbers and the font name ("font.tga") after the size are not used.
void InitConsole(ConsoleRecord* console, int width, int height, int unused1 = 0, int unused2 = 0,
                 int unused3 = 0, const char* fontName = "font.tga");
// One typed character (Windows-1252 byte): Backspace (8) removes the last one, Enter (13) runs
// the line, '<' and '`' are ignored, anything else is added (a full line of 299 characters has
// its last character replaced). Ignored while the console is closed.
void ConsoleKeyChar(ConsoleRecord* console, int character);
// Runs the input line: puts it at the head of the history, executes it against the table and
// empties the input. An empty line does nothing.
void ConsoleExecute(ConsoleRecord* console);
// Executes a text against the table, printing on g_Console, without touching the history or
// the input line.
void ConsoleExecuteText(const char* text);
// mode 0: one line older (at most line 1000); 1: one line newer (at least line 1); 3: newest.
void ConsoleScroll(ConsoleRecord* console, int mode);
// Copies history line historyIndex into the input and moves historyIndex on, back to 0 after
// the last line that is not empty.
void ConsoleRecallHistory(ConsoleRecord* console);
// Empties the input and every output line; the newest line is shown.
void ConsoleClearOutput(ConsoleRecord* console);
// Empties the input line.
void ConsoleClearInput(ConsoleRecord* console);
// Inserts a line (cut to 299 characters) at the head of the history; the oldest is lost.
void ConsolePushHistory(ConsoleRecord* console, const char* text);
// Records the screen size and puts the input line at half the screen height.
void ConsoleSetSize(ConsoleRecord* console, int width, int height);
// Serves the open/close and view requests and draws the console; once per frame.
void consoleDraw(ConsoleRecord* console);

// ---------------------------------------------------------------------------------------------
// The command handlers of the table (they print on g_Console)

void ConsolePocketLamp(int32_t argument, const char* text);
void ConsoleSetWeapon(int32_t argument, const char* text);
void ConsoleGameMode(int32_t argument, const char* text);
void ConsoleStartClient(int32_t argument, const char* text);
void ConsoleStartServer(int32_t argument, const char* text);
void ConsoleConnect(int32_t argument, const char* text);
void ConsoleCloseConn(int32_t argument, const char* text);
void ConsoleConnPlayers(int32_t argument, const char* text);
void ConsoleShowIP(int32_t argument, const char* text);
void ConsoleReloadShader(int32_t argument, const char* text);
void ConsoleBotsRS(int32_t argument, const char* text);
void ConsoleReloadWS(int32_t argument, const char* text);
void ConsoleReloadPT(int32_t argument, const char* text);
void ConsoleGo(int32_t argument, const char* text);
void ConsoleUseItem(int32_t argument, const char* text);
void ConsolePrintItems(int32_t argument, const char* text);
void ConsoleSetGamma(int32_t argument, const char* text);
void ConsoleNextLevel(int32_t argument, const char* text);
void ConsoleSetGo(int32_t argument, const char* text);
void ConsoleHelp(int32_t argument, const char* text);
