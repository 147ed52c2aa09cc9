// Modal message boxes (SDL) and the desktop's file dialogs (zenity or kdialog, run directly).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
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

// Runs args[0] (a path, or a name looked up on PATH; no shell) with its standard output in a
// pipe, started as every child of the game is (SysSpawnChild: it holds none of this process's
// descriptors, its window system connection, sound device, log or files); *output gets what it
// wrote (at most 64 KiB kept), *status the waitpid status. False when it could not be started.
bool RunAndRead(const std::vector<std::string>& args, std::string* output, int* status) {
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
  std::string why;
  const pid_t pid = SysSpawnChild(program, std::vector<std::string>(args.begin() + 1, args.end()), fds[1], -1, &why);
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    LogDebug("FileDialog: cannot start %s: %s", args[0].c_str(), why.c_str());
    return false;
  }
  char buffer[4096];
  for (;;) {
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

namespace {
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
  const SDL_MessageBoxButtonData okButtons[] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 1, "OK"}};
  const SDL_MessageBoxButtonData yesNoCancel[] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
      {0, 2, "No"},
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "Cancel"}};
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
    data.buttons = okButtons;
  } else {
    data.numbuttons = 3;
    data.buttons = yesNoCancel;
  }
  int answer = -1;
  if (SDL_ShowMessageBox(&data, &answer) != 0) {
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
  int status = 0;
  if (!RunAndRead(DialogArguments(program, save, initialPath), &output, &status)) return false;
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
