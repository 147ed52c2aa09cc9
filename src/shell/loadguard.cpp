/*
 * Counts nested scopes in s_Depth, while s_Running keeps the outermost one's name until the count
 * is back at zero.
 */
#include "shell/loadguard.h"

#include "shell/log.h"

namespace {
int s_Depth = 0;
bool s_OwnStep = false;
std::string s_Running;
}  // namespace

LoadSaveScope::LoadSaveScope(const std::string& what) {
  if (s_Depth > 0 && !s_OwnStep) {
    LogDebug("%s refused: %s is running; it is not started", what.c_str(), s_Running.c_str());
    return;
  }
  // The permission is spent here: a level change at depth 1 lets its load in as 2, and a scope
  // inside that is refused.
  s_OwnStep = false;
  m_Held = true;
  if (s_Depth++ == 0) s_Running = what;
}

LoadSaveScope::~LoadSaveScope() {
  if (!m_Held) return;
  if (--s_Depth == 0) s_Running.clear();
}

LoadSaveOwnStep::LoadSaveOwnStep() { s_OwnStep = s_Depth > 0; }

LoadSaveOwnStep::~LoadSaveOwnStep() { s_OwnStep = false; }

bool LoadSaveRunning() { return s_Depth > 0; }

const std::string& LoadSaveRunningName() { return s_Running; }
