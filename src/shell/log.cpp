#include "shell/log.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "shell/console.h"
#include "shell/settings.h"
#include "shell/startup.h"

namespace {

FILE* g_LogFile = nullptr;
std::string g_LogPath;
bool g_LogOpenFailed = false;

constexpr size_t kLogMessageSize = 10000;

// Opens the log file on the first line of a run ("w" empties an earlier run's log).
// A log that cannot be opened never stops the game: the line is dropped and stderr is told once.
FILE* OpenLog() {
  if (g_LogFile) return g_LogFile;
  if (g_LogOpenFailed) return nullptr;
  g_LogPath = UserDir + "/Vellmoor Logfile.txt";
  g_LogFile = fopen(g_LogPath.c_str(), "w");
  if (!g_LogFile) {
    g_LogOpenFailed = true;
    fprintf(stderr, "Vellmoor: cannot open the log file %s: %s\n", g_LogPath.c_str(), strerror(errno));
  }
  return g_LogFile;
}

void WriteLine(const char* message) {
  FILE* f = OpenLog();
  if (!f) return;
  fputs(message, f);
  fputc('\n', f);
  fflush(f);
}

void FormatAndWrite(const char* format, va_list args) {
  char message[kLogMessageSize];
  vsnprintf(message, sizeof message, format, args);
  WriteLine(message);
}

}  // namespace

void LogDebug(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatAndWrite(format, args);
  va_end(args);
}

void LogFile(const char* format, ...) {
  if (!g_MakeLogFile) return;
  va_list args;
  va_start(args, format);
  FormatAndWrite(format, args);
  va_end(args);
}

void LogLevel(unsigned level, const char* format, ...) {
  if (level > g_DebugLevel) return;
  char message[kLogMessageSize];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  // The file keeps the message as formatted (a trailing line end leaves an empty line);
  // the console line loses one trailing line end.
  std::string forFile = message;
  size_t n = strlen(message);
  if (n > 0 && message[n - 1] == '\n') message[--n] = 0;
  if (n == 0) return;
  ConsolePrint(&g_Console, "%s", message);
  if (g_MakeLogFile) WriteLine(forFile.c_str());
}

void LogCloseFile() {
  if (g_LogFile) fclose(g_LogFile);
  g_LogFile = nullptr;
  g_LogOpenFailed = false;
}

const char* LogFilePath() {
  if (!g_LogFile) g_LogPath = UserDir + "/Vellmoor Logfile.txt";
  return g_LogPath.c_str();
}
