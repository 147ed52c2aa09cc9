// One load, save or level change at a time. Each of them holds a LoadSaveScope for the whole
// of its run. Meanwhile the loading screen and the loader's own steps pump the window and read
// the keys, so a quick-save or quick-load key, a console command or a trigger could otherwise
// start a second one inside the first, before the first has made its game whole.
#pragma once
#include <string>

class LoadSaveScope {
public:
  // what names the operation in the log line of a refusal ("LoadGame QuickSave.vmg").
  explicit LoadSaveScope(const std::string& what);
  ~LoadSaveScope();
  LoadSaveScope(const LoadSaveScope&) = delete;
  LoadSaveScope& operator=(const LoadSaveScope&) = delete;
  // Another load, save or level change is running: this one must not start. The refusal has
  // been logged.
  bool Refused() const { return !m_Held; }

private:
  bool m_Held = false;
};

// Lets the load, save or level change running now start one step of its own: the level load
// of a savegame load or of a level change, the checkpoint save that ends a level change. The
// next scope taken inside it is let through; anything that step starts in turn is refused.
class LoadSaveOwnStep {
public:
  LoadSaveOwnStep();
  ~LoadSaveOwnStep();
  LoadSaveOwnStep(const LoadSaveOwnStep&) = delete;
  LoadSaveOwnStep& operator=(const LoadSaveOwnStep&) = delete;
};

// Whether a load, save or level change is running, and which one ("" when none).
bool LoadSaveRunning();
const std::string& LoadSaveRunningName();
