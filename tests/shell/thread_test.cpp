#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "shell/thread.h"

namespace {

// Counts its runs and loops until asked to stop; everything it touches outlives the object,
// so the base destructor may stop it.
struct Probe {
  std::atomic<int> runs{0};
  std::atomic<int> ended{0};
  std::atomic<bool> started{false};
  std::thread::id runThread;
};

class LoopingThread : public CThread {
public:
  explicit LoopingThread(Probe& probe) : m_Probe(probe) {}
  int Run() override {
    m_Probe.runThread = std::this_thread::get_id();
    m_Probe.runs++;
    m_Probe.started = true;
    while (!stopRequested) std::this_thread::yield();
    m_Probe.ended++;
    return 42;
  }

private:
  Probe& m_Probe;
};

// Returns at once, without waiting for Stop.
class OneShotThread : public CThread {
public:
  int Run() override {
    runs++;
    return 7;
  }
  std::atomic<int> runs{0};
};

void WaitUntilStarted(const Probe& p) {
  while (!p.started) std::this_thread::yield();
}

TEST(CThreadTest, NeverStartedObjectIsAPlainObject) {
  Probe p;
  {
    LoopingThread t(p);
    EXPECT_FALSE(t.stopRequested);
    t.Stop();  // nothing to wait for: returns at once
    EXPECT_TRUE(t.stopRequested);
    EXPECT_FALSE(t.SetPriority(-1));
  }
  EXPECT_EQ(p.runs, 0);
}

TEST(CThreadTest, StartRunsOnANewThreadAndStopWaitsForTheEnd) {
  for (size_t stack : {size_t(0), size_t(256 * 1024)}) {
    SCOPED_TRACE(stack);
    Probe p;
    LoopingThread t(p);
    ASSERT_TRUE(t.Start(stack));
    WaitUntilStarted(p);
    EXPECT_NE(p.runThread, std::this_thread::get_id());
    EXPECT_EQ(p.ended, 0);  // still running until asked
    EXPECT_TRUE(t.SetPriority(-1));  // lowering needs no privileges
    t.Stop();
    EXPECT_EQ(p.ended, 1);
    EXPECT_EQ(p.runs, 1);
  }
}

TEST(CThreadTest, StartTwiceIsRefusedUntilStoppedThenRestartClearsTheRequest) {
  Probe p;
  LoopingThread t(p);
  ASSERT_TRUE(t.Start(0));
  EXPECT_FALSE(t.Start(0));
  WaitUntilStarted(p);
  t.Stop();
  p.started = false;
  ASSERT_TRUE(t.Start(0));
  EXPECT_FALSE(t.stopRequested);
  WaitUntilStarted(p);
  t.Stop();
  EXPECT_EQ(p.runs, 2);
  EXPECT_EQ(p.ended, 2);
}

TEST(CThreadTest, RunThatEndsByItselfNeedsStopBeforeARestart) {
  OneShotThread t;
  ASSERT_TRUE(t.Start(0));
  t.Stop();  // returns once Run has returned
  EXPECT_EQ(t.runs, 1);
  ASSERT_TRUE(t.Start(0));
  t.Stop();
  EXPECT_EQ(t.runs, 2);
}

TEST(CThreadTest, ThreadProcReturnsTheExitCodeOfRun) {
  Probe p;
  LoopingThread t(p);
  t.stopRequested = true;  // Run returns at once
  EXPECT_EQ(CThread::ThreadProc(&t), 42);
  OneShotThread o;
  EXPECT_EQ(CThread::ThreadProc(&o), 7);
}

TEST(CThreadTest, DestructorStopsARunningThread) {
  Probe p;
  {
    LoopingThread t(p);
    ASSERT_TRUE(t.Start(0));
    WaitUntilStarted(p);
  }
  EXPECT_EQ(p.ended, 1);
}

}  // namespace
