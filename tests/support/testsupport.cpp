/*
 * Runs the game for tests on a clock that moves a fixed step per turn instead of with wall time,
 * and supplies the files, child processes, input and report they need. RunGameForReport starts
 * this same program again for one test; when that test calls RunGameWithHook, the main loop calls
 * SteppedTurn, which advances clock and sound and then runs the test's hook. The hook pushes input
 * and writes notes, and the parent turns the child's exit status and report into test failures. A
 * second thread measures wall time between turns and ends the process when they stop. All of this
 * rests on file-wide state, so a process drives one game.
 */
#include "support/testsupport.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/sound/sound.h"
#include "platform/system/system.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "shell/log.h"
#include "shell/mainloop.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/utils.h"
#include "ui/ui.h"
#include "world/gametextures.h"
#include "world/levelload.h"
#include "world/records.h"
#include "world/roomsurfaces.h"

extern char** environ;

namespace fs = std::filesystem;

namespace vmtest {

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "vmtest-XXXXXX").string();
  char* made = mkdtemp(tmpl.data());
  m_Path = made ? made : tmpl;
}

TempDir::~TempDir() {
  // The error code form keeps a file that cannot be removed from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(m_Path, ec);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : m_Name(name) {
  const char* old = getenv(name);
  // A variable that was unset and one that was set but empty are different, so the destructor
  // needs this flag besides the old text.
  m_HadOld = old != nullptr;
  if (old) m_Old = old;
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (m_HadOld)
    setenv(m_Name.c_str(), m_Old.c_str(), 1);
  else
    unsetenv(m_Name.c_str());
}

LevelBuiltForPlayScope::LevelBuiltForPlayScope(bool builtForPlay) : m_Old(g_LevelBuiltForPlay) {
  g_LevelBuiltForPlay = builtForPlay;
}

LevelBuiltForPlayScope::~LevelBuiltForPlayScope() { g_LevelBuiltForPlay = m_Old; }

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), (std::streamsize)bytes.size());
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A match counts only at the start of a line: looking for "turn" in "return 1" and then "turn 2"
// on the next line passes over the first and gives "turn 2". The last line needs no newline, as
// substr stops at the end of the text.
std::string ReportLineStarting(const std::string& report, const std::string& start) {
  size_t at = report.find(start);
  while (at != std::string::npos && at > 0 && report[at - 1] != '\n') at = report.find(start, at + 1);
  if (at == std::string::npos) return "";
  return report.substr(at, report.find('\n', at) - at);
}

// The added space keeps the key "turn" from finding a line that starts with "turns".
std::string ReportLine(const std::string& report, const std::string& key) { return ReportLineStarting(report, key + " "); }

// The word needs a space on both sides, so the first word of a line is not found. In "pos x 1.5 y
// 2" the word "x" matches at the space before it, and 1 + 2 characters on the number 1.5 begins. A
// missing word gives NAN, which compares unequal to everything.
float ReportValue(const std::string& line, const std::string& word) {
  const size_t at = line.find(" " + word + " ");
  if (at == std::string::npos) return NAN;
  return std::strtof(line.c_str() + at + word.size() + 2, nullptr);
}

bool FileExists(const std::string& path) { return fs::exists(path); }

std::string SourceDir() { return VM_SOURCE_DIR; }
std::string DataDir() { return std::string(VM_SOURCE_DIR) + "/data"; }
std::string SharedFixturesDir() { return VM_SHARED_FIXTURES_DIR; }

namespace {

// The environment of a fresh test process: this one's, with the headless entries and the extra
// ones in place of those of their names.
std::vector<std::string> FreshEnvironment(const std::string& home, const std::vector<std::string>& extraEnv) {
  // True when an extra entry sets the same variable: "LANG=de" gives the prefix "LANG=". Each
  // extra entry must hold an '=', because without one npos + 1 wraps to 0 and the empty prefix
  // matches every entry.
  auto named = [&](const std::string& entry) {
    for (const std::string& extra : extraEnv)
      if (entry.rfind(extra.substr(0, extra.find('=') + 1), 0) == 0) return true;
    return false;
  };
  std::vector<std::string> env;
  for (char** e = environ; *e; e++) {
    const std::string entry = *e;
    bool replaced = named(entry);
    // LC_ALL is dropped without a replacement because it would override the LANG=C set below.
    for (const char* name : {"XDG_DATA_HOME=", "SDL_VIDEODRIVER=", "SDL_AUDIODRIVER=", "LANG=", "LC_ALL="})
      replaced |= entry.rfind(name, 0) == 0;
    if (!replaced) env.push_back(entry);
  }
  // A fixed entry gives way when the caller names the same variable, so a test can ask for another
  // video driver, for example.
  for (const std::string& fixed : {"XDG_DATA_HOME=" + home, std::string("SDL_VIDEODRIVER=offscreen"),
                                   std::string("SDL_AUDIODRIVER=dummy"), std::string("LANG=C")})
    if (!named(fixed)) env.push_back(fixed);
  for (const std::string& extra : extraEnv) env.push_back(extra);
  return env;
}

}  // namespace

// Returns without waiting, so the caller has to reap the child; -1 means it was not started. An
// empty stderrPath leaves the child on this process's standard error.
pid_t StartTestInFreshProcess(const std::string& filter, const std::string& home,
                              const std::vector<std::string>& extraEnv, const std::string& stderrPath) {
  std::vector<std::string> env = FreshEnvironment(home, extraEnv);
  std::vector<char*> envp;
  // These pointers lead into the strings of env, which must stay unchanged until the spawn.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The child runs this same executable. The flag for disabled tests lets the filter name a
  // DISABLED_ test, one that an ordinary run of the program passes over.
  std::string self = "/proc/self/exe", alsoDisabled = "--gtest_also_run_disabled_tests",
              filterArg = "--gtest_filter=" + filter;
  char* argv[] = {self.data(), alsoDisabled.data(), filterArg.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!stderrPath.empty())
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int err = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return err == 0 ? pid : -1;
}

// Gives the raw wait status, to be read with WIFEXITED and its relatives, or -1 when the child
// could not be started or waited for.
int RunTestInFreshProcess(const std::string& filter, const std::string& home, const std::vector<std::string>& extraEnv) {
  const pid_t pid = StartTestInFreshProcess(filter, home, extraEnv, "");
  if (pid < 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return status;
}

// Polls every 50 ms, 20 times a second: 30 seconds are 600 polls. True means the child is reaped
// and *status filled; after a time-out it is still running and still the caller's to end and reap.
bool WaitForChild(pid_t pid, int seconds, int* status) {
  for (int i = 0; i < seconds * 20; ++i) {
    const pid_t done = waitpid(pid, status, WNOHANG);
    if (done == pid) return true;
    if (done < 0 && errno != EINTR) return false;
    usleep(50000);
  }
  return false;
}

bool ProcessRunning(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The line reads like "42 (name) S 1 ...", and the name may itself hold spaces and brackets, so
  // the state letter is counted from the last ')'. A zombie (Z) or dead (X) process counts as not
  // running.
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' && line[close + 2] != 'X';
}

std::vector<pid_t> ChildProcesses(pid_t pid) {
  std::vector<pid_t> children;
  std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (pid_t child; list >> child;)
    if (ProcessRunning(child)) children.push_back(child);
  return children;
}

std::vector<pid_t> BoxProcesses(pid_t pid) {
  auto exe = [](pid_t p) {
    char path[4096] = {};
    // readlink writes no terminator, so the length it returns bounds the string.
    const ssize_t n = readlink(("/proc/" + std::to_string(p) + "/exe").c_str(), path, sizeof path - 1);
    return n > 0 ? std::string(path, (size_t)n) : std::string();
  };
  const std::string own = exe(pid);
  std::vector<pid_t> boxes;
  for (pid_t child : ChildProcesses(pid)) {
    const std::string program = exe(child);
    const std::string name = program.substr(program.rfind('/') + 1);
    // A box is either another copy of the watched program or one of the two dialog tools. The
    // check for an empty own path keeps an unreadable one from matching a child that is unreadable
    // too.
    if ((!own.empty() && program == own) || name == "zenity" || name == "kdialog") boxes.push_back(child);
  }
  return boxes;
}

std::vector<pid_t> WaitForBox(pid_t pid, const std::function<bool()>& ready, int* status, bool* ended) {
  *ended = false;
  // 1200 polls of 50 ms, so about a minute. An empty result with *ended false is a time-out; with
  // *ended true the process has been reaped and must not be waited for again.
  for (int i = 0; i < 1200; ++i) {
    if (ready()) {
      std::vector<pid_t> box = BoxProcesses(pid);
      if (!box.empty()) return box;
    }
    if (waitpid(pid, status, WNOHANG) == pid) {
      *ended = true;
      break;
    }
    usleep(50000);
  }
  return {};
}

VirtualDisplay::VirtualDisplay() {
  int fds[2];
  // Both ends close on exec, so Xvfb keeps only the copy made as descriptor 3 below, the number
  // its -displayfd argument names.
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  // Xvfb chooses a free display and writes its number to the descriptor it is given.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string program = "Xvfb", displayFd = "-displayfd", three = "3", noTcp = "-nolisten", tcp = "tcp",
              screen = "-screen", zero = "0", size = "800x600x24";
  char* argv[] = {program.data(), displayFd.data(), three.data(), noTcp.data(), tcp.data(),
                  screen.data(), zero.data(), size.data(), nullptr};
  const int err = posix_spawnp(&m_Pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // With this end still open here, the read below would never see the end of the pipe if Xvfb
  // stopped without writing a number.
  close(fds[1]);
  if (err != 0) {
    m_Pid = -1;
    close(fds[0]);
    return;
  }
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;  // ends when Xvfb starts or fails
  close(fds[0]);
  // Without a number the name is left alone, and the destructor still ends whatever process was
  // started.
  if (!number.empty()) m_Name = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
  if (m_Pid <= 0) return;
  kill(m_Pid, SIGTERM);
  int status = 0;
  // Xvfb gets 30 seconds to stop after SIGTERM; then it is killed, and the plain wait reaps it.
  if (!WaitForChild(m_Pid, 30, &status)) {
    kill(m_Pid, SIGKILL);
    waitpid(m_Pid, &status, 0);
  }
}

namespace {
// Atomic because the hang watch reads it from its own thread.
std::atomic<uint64_t> s_TurnTick{kSteppedClockStartMs};
uint64_t s_MixedFrames = 0;  // frames of sound mixed since the stepped clock started
bool s_TurnClockHeld = false;
void (*s_TurnHook)(int turn) = nullptr;

uint64_t TurnTick() { return s_TurnTick.load(); }

bool s_WatchMovies = false;

// The hang watch: the wall time the last turn began at, the turn's number, the limit.
std::atomic<int64_t> s_TurnBeganMs{0};
std::atomic<int> s_LastTurn{-1};
// Zero turns the watch off while its thread keeps running.
std::atomic<unsigned> s_HangSeconds{0};
bool s_WatchStarted = false;
pthread_t s_GameThread;
std::string s_ReportPath;
std::string s_Report;

int64_t WallMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// Plain write calls without memory or stdio locks, which a hung game thread might be holding. A
// short write goes on with the rest; an error gives up.
void WriteAll(int fd, const char* text) {
  for (size_t n = strlen(text); n > 0;) {
    const ssize_t w = write(fd, text, n);
    if (w <= 0) return;
    text += w, n -= (size_t)w;
  }
}

// The game thread's stack, taken in the thread when the watch asks (SIGUSR2).
void* s_Frames[64];
// Below zero until the handler has run. The count is stored after backtrace has filled s_Frames,
// so a count of 0 or more tells the watch that the frames are there.
std::atomic<int> s_FrameCount{-1};
void TakeGameStack(int) { s_FrameCount = backtrace(s_Frames, 64); }

// The stack taken, to standard error: this program's frames with their functions, files and
// lines (addr2line), or every frame as backtrace_symbols gives it when that cannot be run.
void ShowGameStack() {
  WriteAll(2, "vmtest: the game thread's stack:\n");
  const int n = s_FrameCount.load();
  if (n <= 0) {
    WriteAll(2, "  (not taken)\n");
    return;
  }
  // This program's frames (the libraries' are left out), as offsets into its file.
  Dl_info own{};
  dladdr((void*)&ShowGameStack, &own);
  // The program is named by its process id, since /proc/self inside addr2line would be addr2line
  // itself.
  std::vector<std::string> args = {"addr2line", "-C", "-f", "-i", "-p", "-e",
                                   "/proc/" + std::to_string(getpid()) + "/exe"};
  for (int i = 0; i < n; ++i) {
    Dl_info info{};
    // Frames whose module has another base address belong to a library, whose offsets would mean
    // nothing in this program's file.
    if (!dladdr(s_Frames[i], &info) || !own.dli_fbase || info.dli_fbase != own.dli_fbase) continue;
    char offset[32];  // of the call: the byte before the return address
    // A return address 0x1235 past the base becomes 0x1234. The return address itself can already
    // belong to the next source line.
    snprintf(offset, sizeof offset, "%#zx", (size_t)((const char*)s_Frames[i] - (const char*)own.dli_fbase) - 1);
    args.push_back(offset);
  }
  pid_t pid = -1;
  // The first seven arguments are fixed, so more than seven means at least one frame. With no
  // address given, addr2line would wait for some on its standard input.
  if (args.size() > 7) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // What addr2line prints goes to standard error, beside the heading above.
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
    if (posix_spawnp(&pid, "addr2line", &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  int status = 0;
  if (pid > 0 && WaitForChild(pid, 30, &status) && WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  if (pid > 0) kill(pid, SIGKILL);
  backtrace_symbols_fd(s_Frames, n, 2);
}

void* WatchTurns(void*) {
  for (;;) {
    sleep(1);
    const unsigned limit = s_HangSeconds.load();
    const int64_t quiet = WallMs() - s_TurnBeganMs.load();
    // Looked at once a second, so a hang is ended up to about a second past the limit.
    if (limit == 0 || quiet < (int64_t)limit * 1000) continue;
    const int turn = s_LastTurn.load();
    char line[400];
    if (turn < 0)
      snprintf(line, sizeof line, "hung: the game began no turn in %lld s (the limit %u s): ended by the hang watch\n",
               (long long)(quiet / 1000), limit);
    else
      snprintf(line, sizeof line,
               "hung: no turn of the game completed in %lld s (the limit %u s) after turn %d began, at %llu ms "
               "of the stepped clock: ended by the hang watch\n",
               (long long)(quiet / 1000), limit, turn, (unsigned long long)s_TurnTick.load());
    WriteAll(2, "vmtest: ");
    WriteAll(2, line);
    if (!s_ReportPath.empty()) {
      // Appends to the file and leaves s_Report alone, which belongs to the game thread.
      const int fd = open(s_ReportPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
      if (fd >= 0) {
        WriteAll(fd, line);
        close(fd);
      }
    }
    // The stack needs memory and a helper program: should the game thread hang holding what
    // they need, the alarm still ends the process (the line above is out).
    alarm(60);
    pthread_kill(s_GameThread, SIGUSR2);
    // Waits up to 5 seconds for the handler; if the signal is not served by then, ShowGameStack
    // says that no stack was taken.
    for (int i = 0; i < 50 && s_FrameCount < 0; ++i) usleep(100000);
    ShowGameStack();
    // _exit runs no exit handlers or destructors, which could block on whatever the game thread
    // holds.
    _exit(kHungExitCode);
  }
  return nullptr;
}

// Called by the main loop through g_MainLoopTurnHook. The progress mark comes first, so the limit
// also covers the work done in here; the clock moves before the test's hook, which therefore sees
// the time of its own turn.
void SteppedTurn(int turn) {
  s_LastTurn = turn;
  s_TurnBeganMs = WallMs();
  g_33fps = 0;
  AdvanceTurnClock();
  // A movie ends at the first turn it plays, as Esc would end it, unless the test watches.
  if (!s_WatchMovies && g_VideoPlayer.IsPlaying()) g_VideoPlayer.Close();
  if (s_TurnHook) s_TurnHook(turn);
}
}  // namespace

void WatchMovies(bool watch) { s_WatchMovies = watch; }

// For long work that completes no turns: the hang limit starts over, while the turn number the
// watch would report stays.
void MarkProgress() { s_TurnBeganMs = WallMs(); }

// Must be called on the thread that runs the game, because the stack is later asked of the calling
// thread. A further call changes only the limit; the thread and the handler are set up once.
void WatchForHang(unsigned seconds) {
  s_HangSeconds = seconds;
  if (s_WatchStarted) return;
  s_WatchStarted = true;
  s_TurnBeganMs = WallMs();
  s_GameThread = pthread_self();
  void* frame[1];
  backtrace(frame, 1);  // loads what backtrace needs now, not in the signal handler
  struct sigaction take = {};
  take.sa_handler = TakeGameStack;
  sigaction(SIGUSR2, &take, nullptr);
  pthread_t watch;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // The watch's own signals stay with the game thread.
  sigset_t all, old;
  sigfillset(&all);
  // A new thread inherits its creator's signal mask, so everything is blocked just before
  // pthread_create and the old mask put back right after.
  pthread_sigmask(SIG_SETMASK, &all, &old);
  pthread_create(&watch, &attr, WatchTurns, nullptr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  pthread_attr_destroy(&attr);
}

void HoldTurnClock(bool hold) { s_TurnClockHeld = hold; }

// While the clock is held neither time nor sound moves, though turns go on.
void AdvanceTurnClock() {
  if (s_TurnClockHeld) return;
  const uint64_t tick = s_TurnTick.fetch_add(kTurnMs) + kTurnMs;
  // The sound of the frame, at the mix rate; what the rounding leaves goes with the next turn.
  const uint64_t frames = (tick - kSteppedClockStartMs) * (uint64_t)kSndMixRate / 1000u;
  static std::vector<float> mix;
  mix.resize((size_t)(frames - s_MixedFrames) * kSndMixChannels);
  if (frames > s_MixedFrames) SndRender(mix.data(), (int)(frames - s_MixedFrames));
  s_MixedFrames = frames;
}

// Only sets things up: the caller enters the main loop itself. The tick source is replaced here so
// that the game reads stepped time from its start-up on.
void DriveGameInTurns(void (*hook)(int turn)) {
  s_TurnHook = hook;
  SysSetTickSource(TurnTick);
  SndHoldDevice(true);  // the device's own thread would mix in wall time
  // The game seeds its generator from the system at start-up: a fixed seed makes every run
  // of a test play the same game (drones, orbs and particles draw from it).
  RandomSeed(20261215u);
  std::srand(1);
  g_33fps = 0;
  g_MainLoopTurnHook = SteppedTurn;
  WatchForHang(kHangSeconds);
}

[[noreturn]] void RunGameWithHook(void (*hook)(int turn)) { RunGameWithHook(hook, SourceDir()); }

// The game may end the process itself with status 0, which would hide a failure recorded in a
// hook. The exit handler replaces that status with kFailedInGameExitCode; it is registered once,
// however often this is called.
void ExitCarriesFailures() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  std::atexit([] {
    if (testing::Test::HasFailure()) {
      fprintf(stderr, "vmtest: the test of this process recorded a failure before its exit\n");
      _exit(kFailedInGameExitCode);
    }
  });
}

namespace {
bool s_FullPicture = false;
bool s_WholeFrames = false;
}  // namespace

// Implies whole frames, since the full picture needs its draws carried out.
void FullPicture() { s_FullPicture = s_WholeFrames = true; }
void WholeFrames() { s_WholeFrames = true; }

[[noreturn]] void RunGameWithHook(void (*hook)(int turn), const std::string& workDir) {
  if (!s_FullPicture) {
    g_RenderShadow = 0;
    g_UseBloom = 0;
  }
  DrawFrames(s_WholeFrames);
  ExitCarriesFailures();
  // Exit code 40 says the working folder could not be entered.
  if (chdir(workDir.c_str()) != 0) _exit(40);
  DriveGameInTurns(hook);
  LogCloseFile();  // a log opened earlier in this process belongs to another folder
  VellmoorMain();
  // Reached only if VellmoorMain returns. A run passes when the game ends the process itself with
  // status 0, so a return gets a code of its own.
  _exit(41);
}

// To be called every turn with the same at: for at = 100 the pointer moves in turn 100, the button
// goes down in 102 and up in 104, each in a turn of its own.
void Click(int turn, int at, int x, int y) {
  if (turn == at) PlatPushMouseMove(x, y);
  if (turn == at + 2) PlatPushMouseButton(kPlatMouseLeft, true, x, y);
  if (turn == at + 4) PlatPushMouseButton(kPlatMouseLeft, false, x, y);
}

// One character a turn: "abc" at turn 10 types a, b and c in turns 10, 11 and 12. The text is cut
// byte by byte, so it must hold single-byte characters only.
void Type(int turn, int at, const char* text) {
  const int i = turn - at;
  if (i < 0 || i >= (int)strlen(text)) return;
  const char one[2] = {text[i], 0};
  PlatPushText(one);
}

void Key(int turn, int at, int vk) {
  if (turn == at) PlatPushVirtualKey(vk, true);
  if (turn == at + 1) PlatPushVirtualKey(vk, false);
}

// Takes seven turns: move, press two turns later, move to the end point with the button down, and
// release there in turn at + 6.
void Drag(int turn, int at, int x0, int y0, int x1, int y1) {
  if (turn == at) PlatPushMouseMove(x0, y0);
  if (turn == at + 2) PlatPushMouseButton(kPlatMouseLeft, true, x0, y0);
  if (turn == at + 4) PlatPushMouseMove(x1, y1);
  if (turn == at + 6) PlatPushMouseButton(kPlatMouseLeft, false, x1, y1);
}

// Turns the view one step towards the point and is to be called each turn until it returns true.
bool AimAt(const float* point, float tolerance) {
  const ActorRecord& v = g_Viewer;
  const float eye = v.m_Position[1] + v.m_ViewHeight;
  const float dx = point[0] - v.m_Position[0], dz = point[2] - v.m_Position[2];
  // In degrees: 0 looks along negative z and 90 along positive x. The pitch below is positive for
  // a point lower than the eye.
  const float heading = std::atan2(dx, -dz) * 57.29578f;
  const float pitch = std::atan2(eye - point[1], std::hypot(dx, dz)) * 57.29578f;
  // Brings the difference into -180 to 180, so the view turns the short way: a heading of 350 seen
  // from 10 gives -20, not 340.
  const float eh = std::remainder(heading - v.m_ViewAngles[1], 360.0f);
  const float ep = pitch - v.m_ViewAngles[0];
  if (std::fabs(eh) < tolerance && std::fabs(ep) < tolerance) return true;
  // Two pixels per degree, at most 40: an error of 5 degrees moves 10 pixels, and from 20 degrees
  // on the step is 40. Under half a degree it truncates to 0, so a much smaller tolerance may
  // never be met.
  auto step = [](float e) { return (int)std::clamp(e * 2.0f, -40.0f, 40.0f); };
  PlatPushMouseMove(512 - step(eh), 384 + step(ep));  // the mouse to the left turns to higher headings
  return false;
}

void SetReportPath(const std::string& path) { s_ReportPath = path; }

// Adds one line of at most 511 characters and writes the whole report again, so the notes made so
// far are on disk even if the process is killed in the next turn.
void Note(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  s_Report += line;
  s_Report += '\n';
  WriteReport();
}

void WriteReport() {
  // Without a path the lines are only kept; the first write after SetReportPath brings them all.
  if (s_ReportPath.empty()) return;
  if (FILE* f = fopen(s_ReportPath.c_str(), "w")) {
    fputs(s_Report.c_str(), f);
    fclose(f);
  }
}

// A whole WAV file with 32 samples of silence, about 1.5 ms: PCM, one channel, 22050 samples a
// second, 44100 bytes a second, 2 bytes a sample, 16 bits. The body is 100 bytes, the size the
// RIFF header names, and the file 108.
std::string ShortWav() {
  // RIFF numbers are stored lowest byte first: 22050 (0x5622) becomes 22 56 00 00.
  auto u32 = [](uint32_t v) { return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)}; };
  auto u16 = [](uint16_t v) { return std::string{(char)v, (char)(v >> 8)}; };
  const std::string pcm(64, '\0');
  const std::string fmt = u16(1) + u16(1) + u32(22050) + u32(44100) + u16(2) + u16(16);
  const std::string body = "WAVE" + std::string("fmt ") + u32(16) + fmt + "data" + u32((uint32_t)pcm.size()) + pcm;
  return "RIFF" + u32((uint32_t)body.size()) + body;
}

std::string RunGameForReport(const std::string& filter, const std::string& reportEnv,
                             std::vector<std::string> extraEnv) {
  // The folder goes when this function returns, so the report is read into memory before that.
  TempDir home;
  const std::string reportPath = home / "report.txt";
  // The child gets home as its XDG_DATA_HOME, and the file has to be there before the game starts.
  WriteFile(home / "Vellmoor/brakk.prefs", "// Zelkran9 Prefsfile\ng_MakeLogFile 1.000\n");
  extraEnv.push_back(reportEnv + "=" + reportPath);
  const int status = RunTestInFreshProcess(filter, home.path(), extraEnv);
  const std::string report = ReadFile(reportPath);
  // -1 is not a wait status, so it is ruled out before the macros read it. The two special exit
  // codes are tested ahead of the general one, and a clean exit still fails unless the child noted
  // "done", which shows that its hook reached the end.
  if (status == -1)
    ADD_FAILURE() << filter << " could not start";
  else if (!WIFEXITED(status))
    ADD_FAILURE() << filter << " ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n" << report;
  else if (WEXITSTATUS(status) == kHungExitCode)
    ADD_FAILURE() << filter << " hung: it stopped completing turns\n" << report;
  else if (WEXITSTATUS(status) == kFailedInGameExitCode)
    ADD_FAILURE() << filter << " recorded a failure in the game process (its output above)\n" << report;
  else if (WEXITSTATUS(status) != 0)
    ADD_FAILURE() << filter << " exited with " << WEXITSTATUS(status) << "\n" << report;
  else if (report.find("done") == std::string::npos)
    ADD_FAILURE() << filter << " did not finish\n" << report;
  // Returned after a failure too, so the caller can still look at what was noted.
  return report;
}

}  // namespace vmtest
