/*
 * Runs a derived object's Run on its own thread through a static entry routine, and ends it by
 * raising a flag and then joining.
 */
#include "shell/thread.h"

#include "shell/log.h"

CThread::~CThread() { Stop(); }

bool CThread::Start(size_t stackSize) {
  if (threadHandle.Running()) {
    LogLevel(1, "CThread::Start: the thread is already started\n");
    return false;
  }
  // Cleared before the thread exists, because an earlier Stop leaves it set.
  stopRequested = false;
  return threadHandle.Start(&CThread::ThreadProc, this, stackSize);
}

int CThread::ThreadProc(void* object) { return static_cast<CThread*>(object)->Run(); }

bool CThread::SetPriority(int priority) { return threadHandle.SetPriority(priority); }

void CThread::Stop() {
  stopRequested = true;
  threadHandle.Join();
}
