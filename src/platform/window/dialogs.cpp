// Modal message boxes (SDL) and the desktop's file dialogs (zenity or kdialog, run directly).
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/window_local.h"
#include "platform/system/log.h"
#include "platform/system/system.h"

namespace {

std::string s_DialogProgramOverride;
bool s_HaveDialogProgramOverride = false;

// The first executable regular file called name in a folder of PATH.
bool FindOnPath(const char* name, std::string* found) {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) {
      *found = candidate;
      return true;
    }
    start = end + 1;
  }
  return false;
}

// ---- TERM, INT and HUP: the game has been asked to end ----
//
// TERM and INT are the game's quit request (SDL's handler; the pump turns it into WM_CLOSE), and
// so is HUP, the terminal the game was started from going away. A box or a dialog waits on a
// process of its own (the desktop's dialog program, or the one SDL shows its box in), which
// knows nothing of that request. So once the video system is up (or has failed to come up),
// OnQuitSignal stands in front of the handler these signals had: it remembers the first of them
// for the rest of the process, wakes the box or dialog that is up, and passes the signal on, so
// the game ends as it does elsewhere. The box or dialog that is up is then ended and answers as
// its default; every later one, even one that comes long after the quit request was taken from
// the queue (the boxes on the game's way out), answers so at once, without being shown.
//
// In the game (PlatKeepEarlyQuitSignals) a watched signal that no handler stands behind (HUP,
// which SDL does not take; TERM and INT when the video system could not start) is the quit
// request as well: the pump delivers it as WM_CLOSE, as SDL delivers its own, instead of the
// signal ending the process with its preferences unwritten.

constexpr int kWatchedSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kWatchedCount = sizeof kWatchedSignals / sizeof kWatchedSignals[0];
struct sigaction s_PreviousAction[kWatchedCount];
struct sigaction s_WatchAction;
bool s_WatchSet = false;
std::atomic<int> s_QuitSignal{0};  // the first watched signal; it stays
std::atomic<int> s_BoxesUp{0};     // boxes and dialogs being shown or waited on
int s_WakeFds[2] = {-1, -1};       // readable once a watched signal has come
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");
// Whether the game takes the watched signals as its quit request (PlatKeepEarlyQuitSignals).
std::atomic<bool> s_GameTakesQuitSignals{false};
// A quit request by a signal with no handler behind the watch, for the pump to deliver.
std::atomic<bool> s_SignalQuitPending{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

// The first watched signal that came before the video system was there to take it.
std::atomic<int> s_EarlyQuitSignal{0};

void KeepEarlyQuitSignal(int sig) {
  int none = 0;
  s_EarlyQuitSignal.compare_exchange_strong(none, sig);
}

int SignalSlot(int sig) {
  for (int i = 0; i < kWatchedCount; ++i)
    if (kWatchedSignals[i] == sig) return i;
  return 0;
}

bool DefaultAction(const struct sigaction& action) {
  return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_DFL;
}

// Whether the signal ends the process by its own action (no handler behind the watch, and not
// the game's quit request).
bool EndsTheProcess(int sig) {
  return DefaultAction(s_PreviousAction[SignalSlot(sig)]) && !s_GameTakesQuitSignals.load();
}

void OnQuitSignal(int sig, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  const struct sigaction& previous = s_PreviousAction[SignalSlot(sig)];
  int none = 0;
  s_QuitSignal.compare_exchange_strong(none, sig);
  if (s_WakeFds[1] >= 0) {
    const char byte = 1;
    ssize_t ignored = write(s_WakeFds[1], &byte, 1);
    (void)ignored;
  }
  if (DefaultAction(previous) && s_GameTakesQuitSignals.load()) {
    s_SignalQuitPending.store(true);
  } else if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction) previous.sa_sigaction(sig, info, context);
  } else if (previous.sa_handler == SIG_DFL) {
    // The process ends by it, once the box or dialog that is up (if any) is gone.
    if (s_BoxesUp.load() == 0) {
      signal(sig, SIG_DFL);
      raise(sig);  // comes when this handler returns
      errno = savedErrno;
      return;
    }
  } else if (previous.sa_handler != SIG_IGN) {
    previous.sa_handler(sig);
  }
  // SDL's handler puts itself back each time it runs: this one stays in front of it.
  sigaction(sig, &s_WatchAction, nullptr);
  errno = savedErrno;
}

// The first watched signal since the watch was set (0: none). The video system sets it as it
// starts; one that came before then (kept by PlatKeepEarlyQuitSignals) is raised again as it
// starts, and one that nothing kept ends the process as it would without the watch.
int QuitSignal() { return s_QuitSignal.load(); }

// Readable once a watched signal has come (-1 when no pipe could be made).
int QuitWakeFd() { return s_WakeFds[0]; }

void DrainQuitWake() {
  char buffer[64];
  if (s_WakeFds[0] >= 0)
    while (read(s_WakeFds[0], buffer, sizeof buffer) > 0) {
    }
}

// While a box or a dialog is up. When it goes and a watched signal whose own action was to end
// the process came meanwhile, the process ends by it now.
class BoxUp {
public:
  BoxUp() { s_BoxesUp.fetch_add(1); }
  ~BoxUp() {
    s_BoxesUp.fetch_sub(1);
    const int sig = s_QuitSignal.load();
    if (sig != 0 && EndsTheProcess(sig)) {
      LogDebug("Signal %d came while a box or a dialog was up: the process ends by it", sig);
      signal(sig, SIG_DFL);
      raise(sig);
    }
  }
  BoxUp(const BoxUp&) = delete;
  BoxUp& operator=(const BoxUp&) = delete;
};

// The processes started by thread tid of this process (its own children file; where the system
// has none, every child of this process).
std::set<pid_t> ChildrenOf(pid_t tid) {
  std::set<pid_t> children;
  std::ifstream list("/proc/self/task/" + std::to_string(tid) + "/children");
  if (list) {
    for (pid_t pid; list >> pid;) children.insert(pid);
    return children;
  }
  DIR* proc = opendir("/proc");
  if (!proc) return children;
  const pid_t self = getpid();
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = (pid_t)atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const size_t close = line.rfind(')');  // the name may hold blanks and parentheses
    int parent = 0;
    if (close != std::string::npos && sscanf(line.c_str() + close + 1, " %*c %d", &parent) == 1 && parent == self)
      children.insert(pid);
  }
  closedir(proc);
  return children;
}

// Shows the box; a TERM or INT while it is up ends the processes SDL started for it (the box
// itself, and any it tries after one fails) until SDL gives up. *signal: that signal, or 0.
int ShowBoxUntilQuit(const SDL_MessageBoxData& data, int* answer, int* signal) {
  BoxUp up;
  const pid_t tid = (pid_t)gettid();
  const std::set<pid_t> before = ChildrenOf(tid);
  int done[2];
  const bool watching = QuitWakeFd() >= 0 && pipe2(done, O_CLOEXEC) == 0;
  std::thread closer;
  if (watching)
    closer = std::thread([&] {
      pollfd fds[2] = {{done[0], POLLIN, 0}, {QuitWakeFd(), POLLIN, 0}};
      for (;;) {
        if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[0].revents) return;  // the box was answered
        if (s_QuitSignal.load()) break;
        DrainQuitWake();  // a byte from a copy of this process (SDL's box) that had the signal
      }
      do {
        for (pid_t pid : ChildrenOf(tid))
          if (!before.count(pid)) kill(pid, SIGKILL);
      } while (poll(fds, 1, 20) <= 0);
    });
  const int result = SDL_ShowMessageBox(&data, answer);
  if (watching) {
    const char byte = 1;
    ssize_t ignored = write(done[1], &byte, 1);
    (void)ignored;
    closer.join();
    close(done[0]);
    close(done[1]);
  }
  *signal = s_QuitSignal.load();
  return result;
}

// Runs args[0] (a path, or a name looked up on PATH; no shell) with its standard output in a
// pipe, started as every child of the game is (SysSpawnChild: it holds none of this process's
// descriptors, its window system connection, sound device, log or files); *output gets what it
// wrote (at most 64 KiB kept), *status the waitpid status. A TERM or INT meanwhile ends the
// program (*signal gets it; 0 otherwise). False when it could not be started.
bool RunAndRead(const std::vector<std::string>& args, std::string* output, int* status, int* signal) {
  *signal = 0;
  std::string program = args[0];
  if (program.find('/') == std::string::npos && !FindOnPath(args[0].c_str(), &program)) {
    LogDebug("FileDialog: cannot start %s: not found on PATH", args[0].c_str());
    return false;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    LogDebug("FileDialog: cannot make a pipe: %s", strerror(errno));
    return false;
  }
  // The dialog is a window on the display; the watch comes with the video system, or stands
  // alone where there is none.
  platwin::EnsureVideo();
  platwin::WatchQuitSignals();
  BoxUp up;
  std::string why;
  const pid_t pid = SysSpawnChild(program, std::vector<std::string>(args.begin() + 1, args.end()), fds[1], -1, &why);
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    // The reason names the program when it is the program that could not be run.
    LogDebug("FileDialog: cannot start %s", LogPrefixed(program.c_str(), why.c_str()).c_str());
    return false;
  }
  char buffer[4096];
  for (;;) {
    pollfd ready[2] = {{fds[0], POLLIN, 0}, {QuitWakeFd(), POLLIN, 0}};
    if (poll(ready, QuitWakeFd() >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (s_QuitSignal.load()) {
      *signal = s_QuitSignal.load();
      kill(pid, SIGKILL);  // a dialog holds nothing of the user's
      break;
    }
    if (QuitWakeFd() >= 0 && ready[1].revents) DrainQuitWake();
    if (!ready[0].revents) continue;
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (output->size() < 65536) output->append(buffer, (size_t)n);
  }
  close(fds[0]);
  while (waitpid(pid, status, 0) < 0) {
    if (errno != EINTR) {
      *status = -1;
      break;
    }
  }
  return true;
}

std::vector<std::string> DialogArguments(const std::string& program, bool save, const char* initialPath) {
  bool kdialog = program.find("kdialog") != std::string::npos;
  const char* title = save ? "Save As" : "Open";
  std::string initial = initialPath ? initialPath : "";
  std::vector<std::string> args{program};
  if (kdialog) {
    args.insert(args.end(), {"--title", title, save ? "--getsavefilename" : "--getopenfilename"});
    if (!initial.empty()) args.push_back(initial);
  } else {
    args.insert(args.end(), {"--file-selection", std::string("--title=") + title});
    if (save) args.insert(args.end(), {"--save", "--confirm-overwrite"});
    if (!initial.empty()) args.push_back("--filename=" + initial);
  }
  return args;
}

}  // namespace

namespace platwin {

void WatchQuitSignals() {
  if (s_WatchSet) return;
  s_WatchSet = true;
  if (pipe2(s_WakeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    s_WakeFds[0] = s_WakeFds[1] = -1;
    LogDebug("MessageBox: cannot make a pipe: %s; TERM and INT wait for the box", strerror(errno));
  }
  s_WatchAction = {};
  s_WatchAction.sa_sigaction = OnQuitSignal;
  s_WatchAction.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&s_WatchAction.sa_mask);
  for (int i = 0; i < kWatchedCount; ++i) {
    struct sigaction current = {};
    sigaction(kWatchedSignals[i], nullptr, &current);
    // An ignored signal stays ignored.
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) continue;
    s_PreviousAction[i] = current;
    sigaction(kWatchedSignals[i], &s_WatchAction, nullptr);
  }
}

// Before the video system: a TERM or an INT is kept until SDL's handlers stand, then raised
// again, so that it becomes the quit request as it would later.
void HoldQuitSignals(sigset_t* previousMask) {
  sigset_t quit;
  sigemptyset(&quit);
  for (int sig : kWatchedSignals) sigaddset(&quit, sig);
  pthread_sigmask(SIG_BLOCK, &quit, previousMask);
  // SDL takes a signal over only where it still has its default action.
  for (int i = 0; i < kWatchedCount; ++i) {
    struct sigaction current = {};
    sigaction(kWatchedSignals[i], nullptr, &current);
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == KeepEarlyQuitSignal)
      signal(kWatchedSignals[i], SIG_DFL);
  }
}

void ReleaseQuitSignals(const sigset_t& previousMask) {
  const int kept = s_EarlyQuitSignal.exchange(0);
  if (kept != 0) {
    LogDebug("Signal %d came before the video system: it ends the game now", kept);
    raise(kept);  // pending until the mask below lets it in
  }
  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
}

bool TakeSignalQuitRequest() { return s_SignalQuitPending.exchange(false); }

}  // namespace platwin

void PlatKeepEarlyQuitSignals() {
  s_GameTakesQuitSignals.store(true);
  for (int sig : kWatchedSignals) {
    struct sigaction current = {};
    sigaction(sig, nullptr, &current);
    // An ignored signal stays ignored, and one somebody handles stays theirs.
    if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL) continue;
    struct sigaction keep = {};
    keep.sa_handler = KeepEarlyQuitSignal;
    keep.sa_flags = SA_RESTART;
    sigemptyset(&keep.sa_mask);
    sigaction(sig, &keep, nullptr);
  }
}

void PlatForgetQuitSignal() {
  s_QuitSignal.store(0);
  s_SignalQuitPending.store(false);
  DrainQuitWake();
}

namespace {
const SDL_MessageBoxButtonData kOkButtons[] = {
    {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 1, "OK"}};
const SDL_MessageBoxButtonData kYesNoCancel[] = {
    {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
    {0, 2, "No"},
    {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "Cancel"}};

// A box's default answer: its Escape button's, as when it is closed.
int DefaultAnswer(PlatBoxButtons buttons) {
  const bool ok = buttons == PlatBoxButtons::Ok;
  const SDL_MessageBoxButtonData* list = ok ? kOkButtons : kYesNoCancel;
  for (int i = 0; i < (ok ? 1 : 3); ++i)
    if (list[i].flags & SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT) return list[i].buttonid;
  return 0;
}

bool s_LastBoxShown = true;
bool s_LastFileDialogShown = true;
bool s_HaveBoxAnswers = false;
std::vector<int> s_BoxAnswers;
size_t s_NextBoxAnswer = 0;
}  // namespace

void PlatSetMessageBoxAnswers(const int* answers, int count) {
  s_HaveBoxAnswers = answers != nullptr;
  s_BoxAnswers.assign(answers ? answers : nullptr, answers && count > 0 ? answers + count : nullptr);
  s_NextBoxAnswer = 0;
}

int PlatMessageBox(const char* caption, const char* text, PlatBoxButtons buttons, PlatBoxIcon icon) {
  if (!caption) caption = "";
  if (!text) text = "";
  s_LastBoxShown = false;
  if (const int signal = QuitSignal()) {
    const int answer = DefaultAnswer(buttons);
    LogDebug("MessageBox %s: %s (not shown: the game was asked to end by signal %d; answered %d)", caption, text,
             signal, answer);
    s_LastBoxShown = true;
    return answer;
  }
  if (s_HaveBoxAnswers) {
    const int answer = s_NextBoxAnswer < s_BoxAnswers.size() ? s_BoxAnswers[s_NextBoxAnswer++] : kPlatBoxNotShown;
    if (answer == kPlatBoxNotShown) {
      LogDebug("MessageBox %s: %s (not shown: no answer)", caption, text);
      return 0;
    }
    LogDebug("MessageBox %s: %s (answered %d)", caption, text, answer);
    s_LastBoxShown = true;
    return answer;
  }
  if (PlatIsHeadless()) {
    LogDebug("MessageBox %s: %s", caption, text);
    return 0;
  }
  std::string captionUtf8 = platwin::Cp1252ToUtf8(caption);
  std::string textUtf8 = platwin::Cp1252ToUtf8(text);
  Uint32 flags = SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  switch (icon) {
    case PlatBoxIcon::Error: flags |= SDL_MESSAGEBOX_ERROR; break;
    case PlatBoxIcon::Warning: flags |= SDL_MESSAGEBOX_WARNING; break;
    default: flags |= SDL_MESSAGEBOX_INFORMATION; break;
  }
  SDL_MessageBoxData data{};
  data.flags = flags;
  data.window = platwin::CurrentWindow();
  data.title = captionUtf8.c_str();
  data.message = textUtf8.c_str();
  if (buttons == PlatBoxButtons::Ok) {
    data.numbuttons = 1;
    data.buttons = kOkButtons;
  } else {
    data.numbuttons = 3;
    data.buttons = kYesNoCancel;
  }
  int answer = -1, signal = 0;
  const int shown = ShowBoxUntilQuit(data, &answer, &signal);
  if (signal != 0) {
    answer = DefaultAnswer(buttons);
    LogDebug("MessageBox %s: %s (closed by signal %d; answered %d)", caption, text, signal, answer);
    s_LastBoxShown = true;
    return answer;
  }
  if (shown != 0) {
    LogDebug("MessageBox %s: %s (not shown: %s)", caption, text, SDL_GetError());
    return 0;
  }
  s_LastBoxShown = true;
  return answer < 0 ? 0 : answer;  // closed without a button: Cancel
}

bool PlatFileDialog(bool save, const char* initialPath, char* out, size_t outSize) {
  if (!out || outSize == 0) return false;
  out[0] = 0;
  s_LastFileDialogShown = false;
  if (const int signal = QuitSignal()) {
    LogDebug("FileDialog: not shown: the game was asked to end by signal %d; no file chosen", signal);
    s_LastFileDialogShown = true;
    return false;
  }
  std::string program;
  if (s_HaveDialogProgramOverride) {
    program = s_DialogProgramOverride;
  } else {
    if (PlatIsHeadless()) {
      LogDebug("FileDialog: no display; no file chosen");
      return false;
    }
    if (!FindOnPath("zenity", &program) && !FindOnPath("kdialog", &program)) {
      LogDebug("FileDialog: neither zenity nor kdialog found on PATH; no file chosen");
      return false;
    }
  }
  std::string output;
  int status = 0, signal = 0;
  if (!RunAndRead(DialogArguments(program, save, initialPath), &output, &status, &signal)) return false;
  if (signal != 0) {
    s_LastFileDialogShown = true;
    LogDebug("FileDialog: closed by signal %d; no file chosen", signal);
    return false;
  }
  if (!WIFEXITED(status)) {
    LogDebug("FileDialog: %s did not end normally", program.c_str());
    return false;
  }
  s_LastFileDialogShown = true;
  int code = WEXITSTATUS(status);
  if (code == 1) return false;  // cancelled
  if (code != 0) {
    LogDebug("FileDialog: %s ended with code %d", program.c_str(), code);
    return false;
  }
  std::string path = output.substr(0, output.find('\n'));
  if (!path.empty() && path.back() == '\r') path.pop_back();
  if (path.empty()) return false;
  if (path.size() >= outSize) {
    LogDebug("FileDialog: the chosen path is longer than %zu characters: %s", outSize - 1, path.c_str());
    return false;
  }
  memcpy(out, path.c_str(), path.size() + 1);
  return true;
}

bool PlatLastMessageBoxShown() { return s_LastBoxShown; }
bool PlatLastFileDialogShown() { return s_LastFileDialogShown; }

void PlatSetFileDialogProgram(const char* program) {
  s_HaveDialogProgramOverride = program != nullptr;
  s_DialogProgramOverride = program ? program : "";
}
