// Shared by the particle and effect tests: the log file of a test in a folder of its own, an
// injected clock, and the working folder moved to a temporary one.
#pragma once
#include <string>

#include "platform/system/system.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/testsupport.h"

namespace fxtest {

inline uint64_t g_Clock = 0;
inline uint64_t Clock() { return g_Clock; }

// The log goes to home's file while it lives; Text() reads what was written since.
class LogCapture {
public:
  LogCapture() {
    m_OldUserDir = UserDir;
    UserDir = m_Home.path();
    m_OldMake = g_MakeLogFile;
    g_MakeLogFile = 1;
    LogCloseFile();
  }
  ~LogCapture() {
    LogCloseFile();
    g_MakeLogFile = m_OldMake;
    UserDir = m_OldUserDir;
  }
  std::string Text() const { return vmtest::ReadFile(LogFilePath()); }
  int Count(const std::string& part) const {
    const std::string log = Text();
    int n = 0;
    for (size_t at = log.find(part); at != std::string::npos; at = log.find(part, at + 1)) ++n;
    return n;
  }

private:
  vmtest::TempDir m_Home;
  std::string m_OldUserDir;
  uint32_t m_OldMake = 0;
};

// WorkDir moved to a fresh temporary folder while it lives.
class WorkFolder {
public:
  WorkFolder() : m_Old(WorkDir) { WorkDir = m_Dir.path(); }
  ~WorkFolder() { WorkDir = m_Old; }
  std::string operator/(const std::string& relative) const { return m_Dir / relative; }
  const std::string& path() const { return m_Dir.path(); }

private:
  vmtest::TempDir m_Dir;
  std::string m_Old;
};

// The clock under test control while it lives (the game not paused, no pause behind it).
class FixedClock {
public:
  explicit FixedClock(uint64_t start) {
    g_Clock = start;
    SysSetTickSource(Clock);
    g_Paused = 0;
    g_PausedTotalMs = 0;
    GameTimeMs();
  }
  ~FixedClock() {
    g_Paused = 0;
    g_PausedTotalMs = 0;
    SysSetTickSource(nullptr);
  }
};

}  // namespace fxtest
