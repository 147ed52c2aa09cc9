// Base class of the program's worker objects: a derived class implements Run, the thread's
// body, and polls stopRequested to end.
#pragma once
#include <atomic>
#include <cstddef>

#include "platform/system/system.h"

class CThread {
public:
  CThread() = default;
  // Stops a thread that is still running. A derived class whose Run uses the derived
  // object's own members must call Stop in its own destructor: by the time this one runs,
  // the derived part is already gone.
  virtual ~CThread();
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;

  // The thread's body; its result is the thread's exit code.
  virtual int Run() = 0;

  // Clears stopRequested and starts Run on a new thread with stackSize bytes of stack
  // (0 = the default). False when the thread cannot be created, or when a thread started
  // earlier has not been stopped yet (Stop it first; that returns at once when Run has ended).
  bool Start(size_t stackSize);
  // The thread routine: runs object's Run and returns its result.
  static int ThreadProc(void* object);
  // Scheduling priority, -2 (lowest) to 2 (highest); raising it may be refused without
  // privileges. False when no thread runs or the system refuses.
  bool SetPriority(int priority);
  // Sets stopRequested and waits without time limit until the thread has ended. Returns at
  // once when no thread was started.
  void Stop();

  // Set by Stop; written by the stopping thread and read by Run without a lock.
  std::atomic<bool> stopRequested{false};

protected:
  SysThread threadHandle;  // the running thread; not started before Start
};
