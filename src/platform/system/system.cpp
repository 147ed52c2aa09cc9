#include "platform/system/system.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;
// Made on first use: clocks are read by static initialisers of other files (g_Viewer's timers).
Clock::time_point ProcessStart() {
  static const Clock::time_point start = Clock::now();
  return start;
}
std::atomic<uint64_t (*)()> g_TickSource{nullptr};
}  // namespace

uint64_t SysTickMs() {
  if (auto source = g_TickSource.load()) return source();
  return (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - ProcessStart()).count();
}

void SysSetTickSource(uint64_t (*source)()) { g_TickSource.store(source); }

bool SysTickSourceInjected() { return g_TickSource.load() != nullptr; }

uint64_t SysPerfCounter() {
  return (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - ProcessStart()).count();
}

uint64_t SysPerfFrequency() { return 1000000000ull; }

void SysReadTickAndCounter(uint64_t* tickMs, uint64_t* counter) {
  const Clock::duration since = Clock::now() - ProcessStart();
  *counter = (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  if (auto source = g_TickSource.load())
    *tickMs = source();
  else
    *tickMs = (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

namespace {
bool SendAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= (size_t)k;
  }
  return true;
}

bool SendMessage(int fd, const std::string& message) {
  const uint64_t n = message.size();
  return SendAll(fd, (const char*)&n, sizeof n) && SendAll(fd, message.data(), message.size());
}

// Reads exactly n bytes, waiting until deadline when timed. 0: done, 1: the other end closed or
// failed, 2: out of time.
int ReceiveAll(int fd, char* p, size_t n, std::chrono::steady_clock::time_point deadline, bool timed) {
  while (n > 0) {
    if (timed) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return 2;
      pollfd pf = {fd, POLLIN, 0};
      const int r = poll(&pf, 1, (int)std::min<int64_t>(left, 1000));
      if (r < 0 && errno != EINTR) return 1;
      if (r <= 0) continue;
    }
    const ssize_t k = recv(fd, p, n, 0);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return 1;
    p += k;
    n -= (size_t)k;
  }
  return 0;
}

// 0: a message, 1: closed or failed, 2: out of time, 3: longer than maxSize (nothing of it read).
int ReceiveMessage(int fd, std::string* message, std::chrono::steady_clock::time_point deadline, bool timed,
                   size_t maxSize) {
  uint64_t n = 0;
  const int r = ReceiveAll(fd, (char*)&n, sizeof n, deadline, timed);
  if (r != 0) return r;
  if (n > maxSize) return 3;
  message->resize((size_t)n);
  return ReceiveAll(fd, message->data(), message->size(), deadline, timed);
}
}  // namespace

bool SysChildProcess::Channel::Read(std::string* message, size_t maxSize) {
  return ReceiveMessage(fd, message, {}, false, maxSize) == 0;
}

bool SysChildProcess::Channel::Write(const std::string& message) { return SendMessage(fd, message); }

pid_t SysSpawnChild(const std::string& program, const std::vector<std::string>& args, int stdoutFd, int channelFd,
                    std::string* why) {
  why->clear();
  // The descriptors handed over are first copied above the standard ones (close-on-exec), so
  // that no move in the child meets a descriptor it still has to move (a dup2 onto itself
  // would keep its close-on-exec flag).
  int out = -1, channel = -1;
  auto lift = [why](int fd, int* lifted) {
    if (fd < 0) return true;
    *lifted = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    if (*lifted >= 0) return true;
    *why = std::string("no descriptor: ") + strerror(errno);
    return false;
  };
  auto drop = [&] {
    if (out >= 0) close(out);
    if (channel >= 0) close(channel);
  };
  if (!lift(stdoutFd, &out) || !lift(channelFd, &channel)) {
    drop();
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out >= 0)
    posix_spawn_file_actions_adddup2(&actions, out, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (channel >= 0) posix_spawn_file_actions_adddup2(&actions, channel, SysChildProcess::kChannelFd);
  // Whatever this process left open without close-on-exec (a library's files, the window
  // system's connection, the sound device, the log) stays here.
  posix_spawn_file_actions_addclosefrom_np(&actions, channel >= 0 ? SysChildProcess::kChannelFd + 1 : 3);
  // The child starts with default signal handling and nothing blocked, whatever this process
  // set up (a fuzzer's or a sanitizer's handlers, a thread's mask).
  sigset_t all, none;
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int err = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  drop();
  if (err != 0) {
    *why = program + ": " + strerror(err);
    return -1;
  }
  return pid;
}

bool SysChildProcess::Start(const std::string& program, const std::vector<std::string>& args, std::string* why) {
  Stop();
  why->clear();
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    *why = std::string("no socket: ") + strerror(errno);
    return false;
  }
  const pid_t pid = SysSpawnChild(program, args, -1, fds[1], why);
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return false;
  }
  // A child that stops taking what is sent (stopped, stalled) cannot hold this side in a send:
  // one that takes nothing for this long counts as gone, and the send fails (a send call that
  // moved some bytes before it returns, so a whole send waits at most about twice this).
  const timeval sendLimit = {2, 0};
  setsockopt(fds[0], SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
  m_Pid = pid;
  m_Fd = fds[0];
  return true;
}

bool SysChildProcess::Ended(std::string* why) {
  if (m_Pid <= 0) return false;
  int status = 0;
  if (waitpid(m_Pid, &status, WNOHANG) != m_Pid) return false;
  m_Status = status;
  m_Pid = -1;
  if (m_Fd >= 0) close(m_Fd);
  m_Fd = -1;
  *why = SysDescribeWaitStatus(status);
  return true;
}

bool SysChildProcess::Send(const std::string& message) { return m_Fd >= 0 && SendMessage(m_Fd, message); }

SysChildProcess::Result SysChildProcess::Receive(std::string* message, std::chrono::steady_clock::time_point deadline,
                                                 size_t maxSize, std::string* why) {
  why->clear();
  message->clear();
  if (!Running()) {
    *why = "no helper process";
    return Result::Ended;
  }
  const int r = ReceiveMessage(m_Fd, message, deadline, true, maxSize);
  if (r == 0) return Result::Answered;
  message->clear();
  if (r == 2) {
    Reap(true);
    *why = "no answer in time";
    return Result::TimedOut;
  }
  if (r == 3) {
    Reap(true);
    *why = "an answer longer than " + std::to_string(maxSize) + " bytes";
    return Result::TooLarge;
  }
  *why = Reap(false);
  return Result::Ended;
}

void SysChildProcess::Stop() {
  if (Running()) Reap(false);
}

// Closes the socket (a serving child then returns), kills the child when asked or when it has
// not ended two seconds later, waits for it and tells how it ended.
std::string SysChildProcess::Reap(bool killNow) {
  if (m_Fd >= 0) close(m_Fd);
  m_Fd = -1;
  if (m_Pid <= 0) return "no helper process";
  int status = 0;
  pid_t done = 0;
  if (killNow) {
    kill(m_Pid, SIGKILL);
  } else {
    for (int k = 0; k < 200 && (done = waitpid(m_Pid, &status, WNOHANG)) == 0; k++) usleep(10000);
    if (done == 0) kill(m_Pid, SIGKILL);
  }
  if (done != m_Pid)
    while (waitpid(m_Pid, &status, 0) < 0 && errno == EINTR) {
    }
  m_Pid = -1;
  m_Status = status;
  return SysDescribeWaitStatus(status);
}

std::string SysDescribeWaitStatus(int status) {
  if (WIFSIGNALED(status)) {
    const char* name = strsignal(WTERMSIG(status));
    return "stopped by signal " + std::to_string(WTERMSIG(status)) + (name ? std::string(" (") + name + ")" : "");
  }
  if (WIFEXITED(status)) return "ended with exit code " + std::to_string(WEXITSTATUS(status));
  return "ended";
}

void SysSleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string SysCurrentDir() {
  char buf[4096];
  if (!getcwd(buf, sizeof buf)) return {};
  std::string s(buf);
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string SysUserDataDir() {
  const char* xdg = getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') {
    std::string s(xdg);
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  }
  const char* home = getenv("HOME");
  if (home && home[0] == '/') {
    std::string s(home);
    while (!s.empty() && s.back() == '/') s.pop_back();  // HOME "/" gives "/.local/share"
    return s + "/.local/share";
  }
  return {};
}

bool SysIsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SysFileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool SysCreateDir(const std::string& path, bool* existed) {
  if (existed) *existed = false;
  if (mkdir(path.c_str(), 0755) == 0) return true;
  if (errno == EEXIST && SysIsDirectory(path)) {
    if (existed) *existed = true;
    return true;
  }
  return false;
}

bool SysCreateDirs(const std::string& path) {
  if (path.empty()) return false;
  if (SysIsDirectory(path)) return true;
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/') {
      std::string part = path.substr(0, i);
      if (!SysIsDirectory(part) && !SysCreateDir(part)) return false;
    }
  }
  return SysCreateDir(path);
}

int SysLanguageFromLocale(const char* locale) {
  if (!locale || !locale[0]) return 9;
  auto is = [&](const char* code) { return strncmp(locale, code, 2) == 0 && (locale[2] == 0 || locale[2] == '_' || locale[2] == '.' || locale[2] == '@'); };
  if (is("de")) return 7;
  if (is("fr")) return 12;
  if (is("es")) return 10;
  if (is("it")) return 16;
  return 9;
}

int SysUiPrimaryLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = getenv(name);
    if (v && v[0]) return SysLanguageFromLocale(v);
  }
  return 9;
}

struct SysRecursiveLock::Impl {
  std::recursive_mutex m;
};
SysRecursiveLock::SysRecursiveLock() : m_Impl(std::make_unique<Impl>()) {}
SysRecursiveLock::~SysRecursiveLock() = default;
void SysRecursiveLock::Lock() { m_Impl->m.lock(); }
void SysRecursiveLock::Unlock() { m_Impl->m.unlock(); }
bool SysRecursiveLock::TryLock() { return m_Impl->m.try_lock(); }

struct SysThread::Impl {
  pthread_t thread{};
  int (*routine)(void*) = nullptr;
  void* arg = nullptr;
  int result = 0;
  std::atomic<pid_t> tid{0};
  static void* Entry(void* self) {
    auto* impl = static_cast<Impl*>(self);
    impl->tid.store((pid_t)syscall(SYS_gettid));
    impl->result = impl->routine(impl->arg);
    return nullptr;
  }
};

SysThread::SysThread() = default;

SysThread::~SysThread() {
  if (m_Started) Join();
}

bool SysThread::Start(int (*routine)(void*), void* arg, size_t stackSize) {
  if (m_Started || !routine) return false;
  m_Impl = std::make_unique<Impl>();
  m_Impl->routine = routine;
  m_Impl->arg = arg;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stackSize > 0) {
    if (stackSize < (size_t)PTHREAD_STACK_MIN) stackSize = PTHREAD_STACK_MIN;
    pthread_attr_setstacksize(&attr, stackSize);
  }
  int rc = pthread_create(&m_Impl->thread, &attr, &Impl::Entry, m_Impl.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    m_Impl.reset();
    return false;
  }
  m_Started = true;
  return true;
}

int SysThread::Join() {
  if (!m_Started) return 0;
  pthread_join(m_Impl->thread, nullptr);
  m_Started = false;
  return m_Impl->result;
}

bool SysThread::SetPriority(int priority) {
  if (!m_Started) return false;
  // Wait briefly until the thread has published its id.
  for (int i = 0; i < 1000 && m_Impl->tid.load() == 0; ++i) std::this_thread::yield();
  pid_t tid = m_Impl->tid.load();
  if (tid == 0) return false;
  if (priority > 2) priority = 2;
  if (priority < -2) priority = -2;
  // Only lowering is allowed without privileges; a refused raise is not an error for the game.
  return setpriority(PRIO_PROCESS, (id_t)tid, -priority * 5) == 0;
}

void* SysAlignedAlloc(size_t size, size_t alignment) {
  if (alignment < sizeof(void*)) alignment = sizeof(void*);
  if (size > SIZE_MAX - alignment) return nullptr;  // rounding up would wrap to a tiny block
  size_t rounded = (size + alignment - 1) / alignment * alignment;
  if (rounded == 0) rounded = alignment;
  return std::aligned_alloc(alignment, rounded);
}

void SysAlignedFree(void* p) { std::free(p); }
