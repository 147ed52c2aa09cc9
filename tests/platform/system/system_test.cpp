#include "platform/system/system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <set>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "support/childfds.h"
#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;

// ---- Folders ----

TEST(SysUserDataDirTest, FollowsTheXdgRule) {
  struct Case {
    const char* xdg;   // nullptr: unset
    const char* home;  // nullptr: unset
    const char* expected;
  } cases[] = {
      {"/data/xdg", "/home/u", "/data/xdg"},
      {"/data/xdg//", "/home/u", "/data/xdg"},
      {nullptr, "/home/u", "/home/u/.local/share"},
      {"", "/home/u/", "/home/u/.local/share"},
      {"relative/xdg", "/home/u", "/home/u/.local/share"},  // a relative value is ignored
      {nullptr, "/", "/.local/share"},
      {"/", "/home/u", "/"},
      {nullptr, nullptr, ""},
      {"relative", "relative/home", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " / " + (c.home ? c.home : "(unset)"));
    vmtest::ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    vmtest::ScopedEnv home("HOME", c.home);
    EXPECT_EQ(SysUserDataDir(), c.expected);
  }
}

TEST(SysCreateDirsTest, CreatesEveryMissingParent) {
  vmtest::TempDir dir;
  std::string deep = dir / "a/b/c";
  EXPECT_TRUE(SysCreateDirs(deep));
  EXPECT_TRUE(SysIsDirectory(deep));
  EXPECT_TRUE(SysCreateDirs(deep));  // already there
  EXPECT_TRUE(SysCreateDirs(dir / "a/b/d/"));
  EXPECT_TRUE(SysIsDirectory(dir / "a/b/d"));

  vmtest::WriteFile(dir / "file", "x");
  EXPECT_FALSE(SysCreateDirs(dir / "file/sub"));
  EXPECT_FALSE(SysCreateDirs(dir / "file"));
  EXPECT_FALSE(SysCreateDirs(""));

  bool existed = true;
  EXPECT_TRUE(SysCreateDir(dir / "one", &existed));
  EXPECT_FALSE(existed);
  EXPECT_TRUE(SysCreateDir(dir / "one", &existed));
  EXPECT_TRUE(existed);
  EXPECT_FALSE(SysCreateDir(dir / "file", &existed));
  EXPECT_FALSE(SysCreateDir(dir / "missing/two", &existed));
}

// ---- UI language ----

TEST(SysLanguageTest, MapsLocalesToPrimaryLanguageIds) {
  struct Case {
    const char* locale;
    int id;
  } cases[] = {
      {"de_DE.UTF-8", 7}, {"fr_FR", 12}, {"es", 10}, {"it_IT@euro", 16}, {"en_US", 9},
      {"C", 9},           {"", 9},       {"dex", 9}, {"de.UTF-8", 7},    {"POSIX", 9},
  };
  for (const Case& c : cases) EXPECT_EQ(SysLanguageFromLocale(c.locale), c.id) << c.locale;
  EXPECT_EQ(SysLanguageFromLocale(nullptr), 9);
}

TEST(SysLanguageTest, LcAllWinsOverLcMessagesWhichWinsOverLang) {
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    int id;
  } cases[] = {
      {"fr_FR", "de_DE", "it_IT", 12},
      {nullptr, "de_DE", "it_IT", 7},
      {"", "de_DE", "it_IT", 7},  // an empty value counts as unset
      {nullptr, nullptr, "it_IT", 16},
      {nullptr, "", "es_ES", 10},
      {nullptr, nullptr, nullptr, 9},
  };
  for (const Case& c : cases) {
    vmtest::ScopedEnv all("LC_ALL", c.lcAll);
    vmtest::ScopedEnv messages("LC_MESSAGES", c.lcMessages);
    vmtest::ScopedEnv lang("LANG", c.lang);
    EXPECT_EQ(SysUiPrimaryLanguage(), c.id) << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-")
                                            << " " << (c.lang ? c.lang : "-");
  }
}

// ---- Clock ----

uint64_t g_FakeTicks = 0;
uint64_t FakeTicks() { return g_FakeTicks; }

TEST(SysTickTest, IsMonotonicAndCanBeDrivenByATestSource) {
  uint64_t previous = SysTickMs();
  for (int i = 0; i < 1000; ++i) {
    uint64_t now = SysTickMs();
    ASSERT_GE(now, previous);
    previous = now;
  }
  uint64_t p1 = SysPerfCounter();
  EXPECT_GE(SysPerfCounter(), p1);
  EXPECT_GT(SysPerfFrequency(), 0u);

  g_FakeTicks = 5000000000ull;  // past 32 bits: the clock must not wrap
  SysSetTickSource(&FakeTicks);
  EXPECT_EQ(SysTickMs(), 5000000000ull);
  g_FakeTicks += 16;
  EXPECT_EQ(SysTickMs(), 5000000016ull);
  SysSetTickSource(nullptr);
  EXPECT_LT(SysTickMs(), 5000000000ull);
  EXPECT_GE(SysTickMs(), previous);
}

TEST(SysTickTest, TickAndCounterReadTogetherAreOneInstant) {
  // Without a tick source the tick count is the counter's milliseconds, and both lie between
  // separate reads taken before and after; with one, the tick count is the source's.
  for (int i = 0; i < 1000; ++i) {
    uint64_t tickBefore = SysTickMs(), counterBefore = SysPerfCounter();
    uint64_t tick = 0, counter = 0;
    SysReadTickAndCounter(&tick, &counter);
    ASSERT_EQ(tick, counter * 1000 / SysPerfFrequency());
    ASSERT_GE(counter, counterBefore);
    ASSERT_GE(tick, tickBefore);
    ASSERT_LE(counter, SysPerfCounter());
    ASSERT_LE(tick, SysTickMs());
  }
  g_FakeTicks = 5000000000ull;
  SysSetTickSource(&FakeTicks);
  uint64_t tick = 0, counter = 0, counterBefore = SysPerfCounter();
  SysReadTickAndCounter(&tick, &counter);
  SysSetTickSource(nullptr);
  EXPECT_EQ(tick, 5000000000ull);
  EXPECT_GE(counter, counterBefore);
}

// ---- Locks and threads ----

int TryLockOnce(void* arg) {
  auto* lock = static_cast<SysRecursiveLock*>(arg);
  if (!lock->TryLock()) return 0;
  lock->Unlock();
  return 1;
}

TEST(SysLockTest, TheOwnerMayLockAgainAndOthersWaitForTheLastUnlock) {
  SysRecursiveLock lock;
  auto otherThreadGetsIt = [&lock] {
    SysThread t;
    EXPECT_TRUE(t.Start(&TryLockOnce, &lock, 0));
    return t.Join() == 1;
  };
  EXPECT_TRUE(otherThreadGetsIt());
  lock.Lock();
  EXPECT_TRUE(lock.TryLock());  // re-entrant on the owning thread
  {
    SysLockGuard guard(lock);  // third level
    EXPECT_FALSE(otherThreadGetsIt());
  }
  lock.Unlock();
  EXPECT_FALSE(otherThreadGetsIt());  // still held once
  lock.Unlock();
  EXPECT_TRUE(otherThreadGetsIt());
}

struct Gate {
  std::atomic<bool> open{false};
  std::atomic<int> value{0};
};

int WaitAtGate(void* arg) {
  auto* gate = static_cast<Gate*>(arg);
  while (!gate->open.load()) std::this_thread::yield();
  return gate->value.load() * 2;
}

TEST(SysThreadTest, StartRunsTheRoutineAndJoinReturnsItsResult) {
  Gate gate;
  SysThread t;
  EXPECT_EQ(t.Join(), 0);  // nothing ran yet
  EXPECT_FALSE(t.Start(nullptr, &gate, 0));
  ASSERT_TRUE(t.Start(&WaitAtGate, &gate, 1));  // a tiny stack is raised to the minimum
  EXPECT_TRUE(t.Running());
  EXPECT_FALSE(t.Start(&WaitAtGate, &gate, 0));  // one routine at a time
  gate.value = 21;
  gate.open = true;
  EXPECT_EQ(t.Join(), 42);
  EXPECT_FALSE(t.Running());
  EXPECT_EQ(t.Join(), 0);

  // The same object can run again, with a given stack size.
  gate.value = 5;
  ASSERT_TRUE(t.Start(&WaitAtGate, &gate, 256 * 1024));
  EXPECT_EQ(t.Join(), 10);
}

TEST(SysThreadTest, DestroyingARunningThreadWaitsForIt) {
  Gate gate;
  std::atomic<bool> done{false};
  struct Arg {
    Gate* gate;
    std::atomic<bool>* done;
  } arg{&gate, &done};
  {
    SysThread t;
    ASSERT_TRUE(t.Start(
        [](void* p) {
          auto* a = static_cast<Arg*>(p);
          int r = WaitAtGate(a->gate);
          a->done->store(true);
          return r;
        },
        &arg, 0));
    gate.open = true;
  }
  EXPECT_TRUE(done.load());
}

// ---- Memory ----

TEST(SysAlignedAllocTest, ReturnsWritableBlocksOnTheAskedBoundary) {
  for (size_t alignment : {size_t(16), size_t(64), size_t(256), size_t(4096)}) {
    for (size_t size : {size_t(0), size_t(1), size_t(100), size_t(5000)}) {
      void* p = SysAlignedAlloc(size, alignment);
      ASSERT_NE(p, nullptr) << size << " @ " << alignment;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u) << size << " @ " << alignment;
      memset(p, 0xAB, size);
      SysAlignedFree(p);
    }
  }
  void* p = SysAlignedAlloc(100);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
  SysAlignedFree(p);
  SysAlignedFree(nullptr);
}

TEST(SysAlignedAllocTest, AnImpossibleSizeGivesNull) {
  // Rounding such a size up to the alignment must not wrap around to a tiny block.
  EXPECT_EQ(SysAlignedAlloc(SIZE_MAX - 10, 64), nullptr);
  EXPECT_EQ(SysAlignedAlloc(SIZE_MAX, 4096), nullptr);
}

}  // namespace

// A helper program: its answers come back whole, and one that dies, exits, stops answering or
// announces an answer too long is a failure with the reason while this process goes on and can
// start another. The helpers here are shell commands on the socket (descriptor 3).
TEST(SysChildProcessTest, AnswersWholeOrSaysWhyItGaveNone) {
  using Result = SysChildProcess::Result;
  const auto later = [] { return std::chrono::steady_clock::now() + std::chrono::seconds(60); };
  SysChildProcess child;
  std::string answer, why;
  // cat echoes each framed message as it came.
  ASSERT_TRUE(child.Start("/bin/sh", {"-c", "exec cat <&3 >&3"}, &why)) << why;
  std::string big(100 << 10, '\0');
  for (size_t k = 0; k < big.size(); k++) big[k] = (char)(k * 131 + 7);
  for (const std::string& m : {big, std::string()}) {
    ASSERT_TRUE(child.Send(m));
    ASSERT_EQ(child.Receive(&answer, later(), 1 << 20, &why), Result::Answered) << why;
    EXPECT_EQ(answer, m);
  }
  child.Stop();
  EXPECT_FALSE(child.Running());

  struct Case {
    const char* script;
    bool now;  // the deadline is now
    Result result;
    const char* why;
  };
  const Case cases[] = {
      {"kill -SEGV $$", false, Result::Ended, "stopped by signal 11"},
      {"exit 2", false, Result::Ended, "ended with exit code 2"},
      {"exec sleep 100", true, Result::TimedOut, "no answer in time"},
      {"printf '\\377\\377\\377\\377\\377\\377\\377\\177' >&3; exec sleep 100", false, Result::TooLarge,
       "an answer longer than 1024 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    ASSERT_TRUE(child.Start("/bin/sh", {"-c", c.script}, &why)) << why;
    answer = "stale";
    EXPECT_EQ(child.Receive(&answer, c.now ? std::chrono::steady_clock::now() : later(), 1024, &why), c.result);
    EXPECT_EQ(why.rfind(c.why, 0), 0u) << why;
    EXPECT_EQ(answer, "");
    EXPECT_FALSE(child.Running());
    EXPECT_FALSE(child.Send("x"));
  }

  // A child that ended by itself while idle is seen, reaped and told.
  ASSERT_TRUE(child.Start("/bin/sh", {"-c", "exit 5"}, &why)) << why;
  // (A minute at most: a bound for a shell that never ends, not a measure; a busy machine may
  // take seconds to start one.)
  for (int k = 0; k < 6000 && !child.Ended(&why); k++) usleep(10000);
  EXPECT_FALSE(child.Running());
  EXPECT_EQ(why, "ended with exit code 5");
  EXPECT_TRUE(WIFEXITED(child.LastStatus()) && WEXITSTATUS(child.LastStatus()) == 5);

  // No program: no child, and why.
  EXPECT_FALSE(child.Start("/nonexistent/helper", {}, &why));
  EXPECT_NE(why.find("/nonexistent/helper"), std::string::npos) << why;
  EXPECT_FALSE(child.Running());
}

// The child holds its socket, /dev/null as stdin and stdout, and this process's stderr; no other
// descriptor of this process, whether or not it was opened close-on-exec.
TEST(SysChildProcessTest, ChildHoldsOnlyItsSocketAndStderr) {
  int leaky[2];
  ASSERT_EQ(pipe(leaky), 0);  // without O_CLOEXEC
  SysChildProcess child;
  std::string why;
  ASSERT_TRUE(child.Start("/bin/sh", {"-c", "exec sleep 100"}, &why)) << why;
  const std::string dir = "/proc/" + std::to_string(child.Pid()) + "/fd";
  // The loader's own files come and go while the shell and then sleep start; a descriptor
  // handed down stays (and fails the test after 10 s).
  const std::set<std::string> expected{"0", "1", "2", "3"};
  const std::set<std::string> fds = vmtest::SettledDescriptors(child.Pid(), expected);
  EXPECT_EQ(fds, expected);
  char target[256] = {};
  EXPECT_GT(readlink((dir + "/0").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "/dev/null");
  child.Stop();
  close(leaky[0]);
  close(leaky[1]);
}
