#include "platform/system/system.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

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
