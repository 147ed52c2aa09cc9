#include "platform/system/log.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

uint32_t g_MakeLogFile = 0;
uint32_t g_DebugLevel = 5;

namespace {

FILE* s_LogFile = nullptr;
std::string s_LogPath;
bool s_LogOpenFailed = false;
LogConsoleSink s_ConsoleSink = nullptr;
LogFolderSource s_FolderSource = nullptr;

constexpr size_t kLogMessageSize = 10000;

std::string LogPathNow() {
  const char* folder = s_FolderSource ? s_FolderSource() : nullptr;
  return std::string(folder ? folder : "") + "/Vellmoor Logfile.txt";
}

// Opens the log file on the first line of a run ("w" empties an earlier run's log).
// A log that cannot be opened never stops the game: the line is dropped and stderr is told once.
FILE* OpenLog() {
  if (s_LogFile) return s_LogFile;
  if (s_LogOpenFailed) return nullptr;
  s_LogPath = LogPathNow();
  s_LogFile = fopen(s_LogPath.c_str(), "w");
  if (!s_LogFile) {
    s_LogOpenFailed = true;
    fprintf(stderr, "Vellmoor: cannot open the log file %s: %s\n", s_LogPath.c_str(), strerror(errno));
  }
  return s_LogFile;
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
  if (s_ConsoleSink) s_ConsoleSink(message);
  if (g_MakeLogFile) WriteLine(forFile.c_str());
}

void LogCloseFile() {
  if (s_LogFile) fclose(s_LogFile);
  s_LogFile = nullptr;
  s_LogOpenFailed = false;
}

const char* LogFilePath() {
  if (!s_LogFile) s_LogPath = LogPathNow();
  return s_LogPath.c_str();
}

void LogSetConsoleSink(LogConsoleSink sink) { s_ConsoleSink = sink; }

void LogSetFolderSource(LogFolderSource source) { s_FolderSource = source; }

std::string LogPrefixed(const char* prefix, const char* text) {
  if (!prefix) prefix = "";
  if (!text) text = "";
  const size_t n = strlen(prefix);
  if (strncmp(text, prefix, n) == 0 && text[n] == ':') return text;
  return std::string(prefix) + ": " + text;
}
