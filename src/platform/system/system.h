// Operating-system services the engine needs: folders, clocks, sleeping, locks,
// threads, the UI language and aligned memory. Nothing here includes a third-party header.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Milliseconds since the process started, monotonic, 64-bit (never wraps in practice).
uint64_t SysTickMs();
// Replaces the tick source (tests drive the clocks with it); nullptr restores the real one.
void SysSetTickSource(uint64_t (*source)());
// True while a tick source of a test is in place.
bool SysTickSourceInjected();

// High-resolution counter and its frequency in counts per second.
uint64_t SysPerfCounter();
uint64_t SysPerfFrequency();
// The tick count and the counter at one instant: SysTickMs and SysPerfCounter in one clock
// read (the tick count comes from an injected tick source when there is one).
void SysReadTickAndCounter(uint64_t* tickMs, uint64_t* counter);

void SysSleepMs(uint32_t ms);

// The process's current directory, without a trailing slash; "" when it cannot be read.
std::string SysCurrentDir();
// The user's data folder by the XDG rule: $XDG_DATA_HOME when it is an absolute path,
// else $HOME/.local/share. "" when neither can be found.
std::string SysUserDataDir();
// Creates one folder (mode 0755). True when it exists afterwards; *existed tells whether it
// was there already.
bool SysCreateDir(const std::string& path, bool* existed = nullptr);
// Creates a folder and every missing parent. True when it exists afterwards.
bool SysCreateDirs(const std::string& path);
bool SysFileExists(const std::string& path);
bool SysIsDirectory(const std::string& path);

// The primary UI language as a Windows primary language id, from LC_ALL, LC_MESSAGES or LANG
// (the first that is set and not empty): 7 German, 12 French, 10 Spanish, 16 Italian,
// 9 English for anything else.
int SysUiPrimaryLanguage();
// The same from one locale string such as "de_DE.UTF-8" (exposed for tests).
int SysLanguageFromLocale(const char* locale);

// A re-entrant lock (the critical sections of the original design): the owning thread may
// lock it again; every Lock needs its Unlock.
class SysRecursiveLock {
public:
  SysRecursiveLock();
  ~SysRecursiveLock();
  SysRecursiveLock(const SysRecursiveLock&) = delete;
  SysRecursiveLock& operator=(const SysRecursiveLock&) = delete;
  void Lock();
  void Unlock();
  bool TryLock();

private:
  struct Impl;
  std::unique_ptr<Impl> m_Impl;
};

// Scoped holder of a SysRecursiveLock.
class SysLockGuard {
public:
  explicit SysLockGuard(SysRecursiveLock& lock) : m_Lock(lock) { m_Lock.Lock(); }
  ~SysLockGuard() { m_Lock.Unlock(); }
  SysLockGuard(const SysLockGuard&) = delete;
  SysLockGuard& operator=(const SysLockGuard&) = delete;

private:
  SysRecursiveLock& m_Lock;
};

// A joinable thread running routine(arg). stackSize 0 takes the default stack.
class SysThread {
public:
  SysThread();
  ~SysThread();  // joins a thread that is still running
  SysThread(const SysThread&) = delete;
  SysThread& operator=(const SysThread&) = delete;

  bool Start(int (*routine)(void*), void* arg, size_t stackSize);
  // Waits without time limit; returns the routine's result (0 when nothing ran).
  int Join();
  bool Running() const { return m_Started; }
  // Nice-style priority adjustment: Windows-like values -2..2 (lowest..highest).
  bool SetPriority(int priority);

private:
  struct Impl;
  std::unique_ptr<Impl> m_Impl;
  bool m_Started = false;
};

// 64-byte aligned allocation; SysAlignedFree(nullptr) does nothing.
void* SysAlignedAlloc(size_t size, size_t alignment = 64);
void SysAlignedFree(void* p);

// A helper program that serves requests over a socket, for work done by a library that may
// die, stall or grow without bound on what it is given (the shader compiler on a level's
// effect file): when the child dies or stops answering, the exchange fails with the reason and
// this process goes on; Start makes a new child. The child is started from its own program
// image (posix_spawn, no copy of this process) and holds only the socket, as descriptor
// kChannelFd, its stdin and stdout on /dev/null and this process's stderr.
class SysChildProcess {
public:
  static constexpr int kChannelFd = 3;
  // The child's end: Read waits for the next message (false once this side closed, or for a
  // message longer than maxSize), Write sends.
  struct Channel {
    int fd;
    bool Read(std::string* message, size_t maxSize = size_t(1) << 30);
    bool Write(const std::string& message);
  };
  enum class Result { Answered, Ended, TimedOut, TooLarge };
  SysChildProcess() = default;
  SysChildProcess(const SysChildProcess&) = delete;
  SysChildProcess& operator=(const SysChildProcess&) = delete;
  ~SysChildProcess() { Stop(); }
  // Starts program (a path) with args (argv[1..]). False with the reason in *why when no
  // child can be made.
  bool Start(const std::string& program, const std::vector<std::string>& args, std::string* why);
  bool Running() const { return m_Pid > 0; }
  int Pid() const { return m_Pid; }
  // Whether the child has ended on its own since it was last asked; then it is reaped, the
  // object is no longer Running and *why tells how it ended.
  bool Ended(std::string* why);
  // False when the child is gone (see Receive for why).
  bool Send(const std::string& message);
  // The child's next message. When the child ended (Ended), sent nothing until deadline
  // (TimedOut: it is killed) or announced a message longer than maxSize (TooLarge: killed), the
  // reason is in *why and the object is no longer Running; LastStatus tells how it ended.
  Result Receive(std::string* message, std::chrono::steady_clock::time_point deadline, size_t maxSize,
                 std::string* why);
  // The wait status (waitpid) of the child last reaped.
  int LastStatus() const { return m_Status; }
  // Ends the child (closing its socket, then killing it) and waits for it.
  void Stop();

private:
  std::string Reap(bool kill);
  int m_Pid = -1;
  int m_Fd = -1;
  int m_Status = 0;
};

// Starts program (a path) with args (argv[1..]) the way every child of the game starts: from
// its own program image (posix_spawn, no copy of this process), stdin on /dev/null, stdout on
// stdoutFd (-1: /dev/null), this process's stderr, channelFd (unless -1) as descriptor
// SysChildProcess::kChannelFd, and no other descriptor of this process; default signal
// handling, nothing blocked. The given descriptors stay open here. The child's pid, or -1 with
// the reason in *why.
pid_t SysSpawnChild(const std::string& program, const std::vector<std::string>& args, int stdoutFd, int channelFd,
                    std::string* why);

// How a child with this wait status ended: "stopped by signal 9 (Killed)", "ended with exit
// code 2".
std::string SysDescribeWaitStatus(int status);

