// The folders of a level-script test: its log file goes to a temporary home and g_LevelPath
// names "<a temporary folder>/Level/"; the earlier log settings and level path come back at
// the end of the scope.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/testsupport.h"
#include "world/records.h"

class ScriptFolders {
public:
  ScriptFolders() : m_OldUserDir(UserDir), m_OldMake(g_MakeLogFile) {
    UserDir = m_Home.path();
    g_MakeLogFile = 1;
    LogCloseFile();
    std::memcpy(m_OldLevelPath, g_LevelPath, sizeof g_LevelPath);
    std::snprintf(g_LevelPath, sizeof g_LevelPath, "%s/Level/", m_Dir.path().c_str());
  }
  ~ScriptFolders() {
    std::memcpy(g_LevelPath, m_OldLevelPath, sizeof g_LevelPath);
    LogCloseFile();
    g_MakeLogFile = m_OldMake;
    UserDir = m_OldUserDir;
  }
  ScriptFolders(const ScriptFolders&) = delete;
  ScriptFolders& operator=(const ScriptFolders&) = delete;

  std::string Log() const { return vmtest::ReadFile(LogFilePath()); }

protected:
  vmtest::TempDir m_Home, m_Dir;

private:
  std::string m_OldUserDir;
  uint32_t m_OldMake = 0;
  char m_OldLevelPath[sizeof g_LevelPath];
};
