#include "platform/system/system.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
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

// Set by the sanitizers when the build has them: what runs when one of them ends the process.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {
bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t k = write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= (size_t)k;
  }
  return true;
}
}  // namespace

bool SysRunApart(const std::function<std::string()>& job, std::string* answer, std::string* why,
                 int timeoutSeconds, bool* ranApart) {
  answer->clear();
  why->clear();
  if (ranApart) *ranApart = false;
  int fds[2];
  pid_t pid = -1;
  if (pipe2(fds, O_CLOEXEC) == 0) {
    pid = fork();
    if (pid < 0) {
      close(fds[0]);
      close(fds[1]);
    }
  }
  if (pid < 0) {
    *answer = job();
    return true;
  }
  if (pid == 0) {
    // The child dies as the plain process it is, whatever handlers the parent had (a fuzzer's,
    // a sanitizer's): its end is the parent's to report.
    close(fds[0]);
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(nullptr);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGALRM, SIGINT, SIGTERM, SIGPIPE})
      signal(sig, SIG_DFL);
    std::string out;
    try {
      out = job();
    } catch (...) {
      _exit(3);
    }
    const uint64_t n = out.size();
    const bool sent = WriteAll(fds[1], (const char*)&n, sizeof n) && WriteAll(fds[1], out.data(), out.size());
    _exit(sent ? 0 : 4);
  }
  if (ranApart) *ranApart = true;
  close(fds[1]);
  std::string got;
  bool timedOut = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  char buf[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p = {fds[0], POLLIN, 0};
    const int r = poll(&p, 1, (int)std::min<int64_t>(left.count(), 1000));
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) continue;
    const ssize_t k = read(fds[0], buf, sizeof buf);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    got.append(buf, (size_t)k);
  }
  close(fds[0]);
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) {
    *why = "still working after " + std::to_string(timeoutSeconds) + " s";
    return false;
  }
  if (WIFSIGNALED(status)) {
    const char* name = strsignal(WTERMSIG(status));
    *why = "stopped by signal " + std::to_string(WTERMSIG(status)) + (name ? std::string(" (") + name + ")" : "");
    return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *why = "ended with exit code " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return false;
  }
  uint64_t n = 0;
  if (got.size() < sizeof n || (memcpy(&n, got.data(), sizeof n), n != got.size() - sizeof n)) {
    *why = "ended before it answered";
    return false;
  }
  *answer = got.substr(sizeof n);
  return true;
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
