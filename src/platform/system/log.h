// The program's log: printf-style lines to the log file "<folder>/Vellmoor Logfile.txt" and,
// once the shell has attached it, to the developer console. The file is opened (emptied) by
// the first line written in a run and flushed after every line, so it is the crash trail.
//
// This is the log's core (levels, file, format). It sits below every other layer and includes
// nothing of them: the shell attaches the console and names the user folder through the two
// hooks below when the program starts (shell/log.h).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#define VM_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

// Non-zero: LogFile and LogLevel lines go to the file too (console variable and preference).
extern uint32_t g_MakeLogFile;
// LogLevel lines above this level go nowhere (console variable and preference; 5 at start).
extern uint32_t g_DebugLevel;

// Always appends the line to the log file. No console output.
void LogDebug(const char* format, ...) VM_PRINTF(1, 2);
// Appends the line to the log file only while g_MakeLogFile is non-zero.
void LogFile(const char* format, ...) VM_PRINTF(1, 2);
// Nothing when level > g_DebugLevel (unsigned). Otherwise the console gets the message with
// one trailing line end removed (an empty message goes nowhere), and the file gets it as
// formatted when g_MakeLogFile is non-zero.
void LogLevel(unsigned level, const char* format, ...) VM_PRINTF(2, 3);

// Closes the log file; the next line opens it again (emptying it). Used when the user folder
// changes and by tests.
void LogCloseFile();
// The path the log file is (or will be) written to.
const char* LogFilePath();

// Where LogLevel's console lines go (one line, its trailing line end removed); null: nowhere.
using LogConsoleSink = void (*)(const char* line);
void LogSetConsoleSink(LogConsoleSink sink);
// The folder the log file is made in, asked each time the file is opened; null (or no hook):
// the empty folder, that is "/Vellmoor Logfile.txt", which an ordinary user cannot create.
using LogFolderSource = const char* (*)();
void LogSetFolderSource(LogFolderSource source);

// "prefix: text", or text alone when it already begins with "prefix:" (a title or a program
// name put before a message that starts with it is written once).
std::string LogPrefixed(const char* prefix, const char* text);
