// The program's log: printf-style lines to the developer console and the log file
// "<UserDir>/Vellmoor Logfile.txt". The file is opened (emptied) by the first line written
// in a run and flushed after every line, so it is the crash trail.
#pragma once
#include <cstdio>

#define VM_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

// Always appends the line to the log file. No console output.
void LogDebug(const char* format, ...) VM_PRINTF(1, 2);
// Appends the line to the log file only while g_MakeLogFile is non-zero.
void LogFile(const char* format, ...) VM_PRINTF(1, 2);
// Nothing when level > g_DebugLevel (unsigned). Otherwise the console gets the message with
// one trailing line end removed (an empty message goes nowhere), and the file gets it as
// formatted when g_MakeLogFile is non-zero.
void LogLevel(unsigned level, const char* format, ...) VM_PRINTF(2, 3);

// Closes the log file; the next line opens it again (emptying it). Used when UserDir
// changes and by tests.
void LogCloseFile();
// The path the log file is (or will be) written to.
const char* LogFilePath();
