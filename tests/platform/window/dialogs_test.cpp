// Message boxes and file dialogs without a display, and the dialog program's arguments and
// answers through a stand-in program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/window.h"
#include "script/levelscript.h"
#include "script/proptypes.h"
#include "script/scriptfile.h"
#include "script/itemsettings.h"
#include "shell/log.h"
#include "shell/startup.h"
#include "support/childfds.h"
#include "support/testsupport.h"

namespace {

// Points the log at a fresh folder and writes stand-in dialog programs there.
class DialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_OldUserDir = UserDir;
    UserDir = m_Dir.path();
    LogCloseFile();
  }
  void TearDown() override {
    PlatSetFileDialogProgram(nullptr);
    LogCloseFile();
    UserDir = m_OldUserDir;
  }
  std::string Log() { return vmtest::ReadFile(m_Dir / "Vellmoor Logfile.txt"); }

  // A program that writes its arguments, one a line, to "args" and prints DIALOG_ANSWER,
  // then ends with DIALOG_CODE.
  std::string StandIn(const std::string& name) {
    std::string path = m_Dir / name;
    vmtest::WriteFile(path,
                      "#!/bin/sh\n"
                      "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$DIALOG_ARGS\"\n"
                      "printf '%s\\n' \"$DIALOG_ANSWER\"\n"
                      "exit ${DIALOG_CODE:-0}\n");
    chmod(path.c_str(), 0755);
    return path;
  }
  std::string Args() { return vmtest::ReadFile(m_Dir / "args"); }

  vmtest::TempDir m_Dir;
  std::string m_OldUserDir;
};

TEST_F(DialogTest, BoxesWithoutDisplayAreLoggedAndAnswerCancel) {
  ASSERT_TRUE(PlatIsHeadless());
  EXPECT_EQ(PlatMessageBox("Vellmoor", "pReally SAVE ?", PlatBoxButtons::YesNoCancel, PlatBoxIcon::None), 0);
  EXPECT_EQ(PlatMessageBox("Error", "Mode Switch Failed.", PlatBoxButtons::Ok, PlatBoxIcon::Warning), 0);
  EXPECT_EQ(PlatMessageBox(nullptr, nullptr, PlatBoxButtons::Ok, PlatBoxIcon::Error), 0);
  std::string log = Log();
  EXPECT_NE(log.find("MessageBox Vellmoor: pReally SAVE ?\n"), std::string::npos) << log;
  EXPECT_NE(log.find("MessageBox Error: Mode Switch Failed.\n"), std::string::npos) << log;
}

TEST_F(DialogTest, FileDialogWithoutDisplayAnswersEmpty) {
  char out[288] = "stale";
  EXPECT_FALSE(PlatFileDialog(false, nullptr, out, sizeof out));
  EXPECT_STREQ(out, "");
  EXPECT_NE(Log().find("FileDialog: no display"), std::string::npos);
}

TEST_F(DialogTest, ZenityGetsArgumentsWithoutAShellAndAnswersThePath) {
  PlatSetFileDialogProgram(StandIn("zenity").c_str());
  vmtest::ScopedEnv args("DIALOG_ARGS", (m_Dir / "args").c_str());
  vmtest::ScopedEnv answer("DIALOG_ANSWER", "/home/u/levels/my level.lvl");
  char out[288];

  // Quotes, blanks and $ reach the program untouched as one argument.
  ASSERT_TRUE(PlatFileDialog(true, "/tmp/it's \"a\" $HOME.lvl", out, sizeof out));
  EXPECT_STREQ(out, "/home/u/levels/my level.lvl");
  EXPECT_EQ(Args(),
            "--file-selection\n--title=Save As\n--save\n--confirm-overwrite\n"
            "--filename=/tmp/it's \"a\" $HOME.lvl\n");

  ASSERT_TRUE(PlatFileDialog(false, "", out, sizeof out));
  EXPECT_EQ(Args(), "--file-selection\n--title=Open\n");
}

TEST_F(DialogTest, KdialogArguments) {
  PlatSetFileDialogProgram(StandIn("kdialog").c_str());
  vmtest::ScopedEnv args("DIALOG_ARGS", (m_Dir / "args").c_str());
  vmtest::ScopedEnv answer("DIALOG_ANSWER", "/x/y.lws");
  char out[288];
  ASSERT_TRUE(PlatFileDialog(false, "/x/old.lws", out, sizeof out));
  EXPECT_STREQ(out, "/x/y.lws");
  EXPECT_EQ(Args(), "--title\nOpen\n--getopenfilename\n/x/old.lws\n");
  ASSERT_TRUE(PlatFileDialog(true, nullptr, out, sizeof out));
  EXPECT_EQ(Args(), "--title\nSave As\n--getsavefilename\n");
}

TEST_F(DialogTest, CancelFailureAndOverlongPathsAnswerEmpty) {
  PlatSetFileDialogProgram(StandIn("zenity").c_str());
  vmtest::ScopedEnv args("DIALOG_ARGS", (m_Dir / "args").c_str());
  char out[16];
  {
    vmtest::ScopedEnv answer("DIALOG_ANSWER", "");
    vmtest::ScopedEnv code("DIALOG_CODE", "1");
    strcpy(out, "stale");
    EXPECT_FALSE(PlatFileDialog(false, nullptr, out, sizeof out));
    EXPECT_STREQ(out, "");
  }
  {
    vmtest::ScopedEnv answer("DIALOG_ANSWER", "/a");
    vmtest::ScopedEnv code("DIALOG_CODE", "5");
    EXPECT_FALSE(PlatFileDialog(false, nullptr, out, sizeof out));
    EXPECT_NE(Log().find("ended with code 5"), std::string::npos);
  }
  {
    vmtest::ScopedEnv answer("DIALOG_ANSWER", "/0123456789abcd");  // 15 characters fit
    EXPECT_TRUE(PlatFileDialog(false, nullptr, out, sizeof out));
    EXPECT_STREQ(out, "/0123456789abcd");
  }
  {
    vmtest::ScopedEnv answer("DIALOG_ANSWER", "/0123456789abcde");  // 16 do not
    EXPECT_FALSE(PlatFileDialog(false, nullptr, out, sizeof out));
    EXPECT_STREQ(out, "");
    EXPECT_NE(Log().find("longer than 15 characters"), std::string::npos);
  }
  // The reason names the program: the line names it once.
  const std::string missing = m_Dir / "no-such-program";
  PlatSetFileDialogProgram(missing.c_str());
  EXPECT_FALSE(PlatFileDialog(false, nullptr, out, sizeof out));
  EXPECT_NE(Log().find("\nFileDialog: cannot start " + missing + ": No such file or directory\n"), std::string::npos)
      << Log();
}

// A TERM or an INT while the dialog program is up (the stand-in sends it, then would hold for
// 20 s) ends the program and answers as a cancel; the signal is still the quit request the
// pump delivers as WM_CLOSE, as with no dialog up.
TEST_F(DialogTest, TermOrIntWhileTheDialogIsUpEndsItAsACancelAndTheQuitComes) {
  ASSERT_TRUE(PlatIsHeadless());  // the video system is up: TERM and INT are the quit request
  const std::string path = m_Dir / "zenity";
  vmtest::WriteFile(path,
                    "#!/bin/sh\n"
                    "echo $$ > \"$DIALOG_PID\"\n"
                    "kill -$DIALOG_SIGNAL $PPID\n"
                    "exec sleep 20\n");  // one process: ending it leaves no sleep behind
  chmod(path.c_str(), 0755);
  PlatSetFileDialogProgram(path.c_str());
  vmtest::ScopedEnv pidFile("DIALOG_PID", (m_Dir / "pid").c_str());
  for (int sig : {SIGTERM, SIGINT}) {
    struct sigaction current = {};
    sigaction(sig, nullptr, &current);
    if (current.sa_handler == SIG_IGN) continue;  // started with it ignored: it stays so
    SCOPED_TRACE(sig);
    PlatDiscardMessages();
    PlatForgetQuitSignal();  // each signal is the first this process has had
    vmtest::ScopedEnv signal("DIALOG_SIGNAL", std::to_string(sig).c_str());
    char out[64] = "stale";
    EXPECT_FALSE(PlatFileDialog(true, nullptr, out, sizeof out));
    EXPECT_STREQ(out, "");
    EXPECT_TRUE(PlatLastFileDialogShown());
    EXPECT_NE(Log().find("FileDialog: closed by signal " + std::to_string(sig) + "; no file chosen\n"),
              std::string::npos)
        << Log();
    const int program = atoi(vmtest::ReadFile(m_Dir / "pid").c_str());
    ASSERT_GT(program, 0);
    EXPECT_FALSE(vmtest::ProcessRunning(program));
    PlatMessage msg{};
    bool closeCame = false;
    while (PlatPeekMessage(&msg)) {
      PlatGetMessage(&msg);
      closeCame |= msg.message == kWmClose;
    }
    EXPECT_TRUE(closeCame);
  }
  PlatDiscardMessages();
  PlatForgetQuitSignal();
}

// The box side of the test below: a real box under the display the test made.
TEST(DialogChild, Box) {
  const char* report = getenv("VM_BOX_REPORT");
  if (!report) GTEST_SKIP() << "the box side of DialogBoxTest";
  alarm(600);  // a safety net only
  if (PlatIsHeadless()) _exit(40);
  PlatDiscardMessages();
  FILE* up = fopen(report, "w");  // the video system is up: a process of this one's from now on is the box's
  if (!up) _exit(41);
  fputs("video\n", up);
  fclose(up);
  const int answer = PlatMessageBox("Vellmoor", "pReally SAVE ?", PlatBoxButtons::YesNoCancel, PlatBoxIcon::Warning);
  PlatMessage msg{};
  bool closeCame = false;
  while (PlatPeekMessage(&msg)) {
    PlatGetMessage(&msg);
    closeCame |= msg.message == kWmClose;
  }
  FILE* f = fopen(report, "w");
  if (!f) _exit(41);
  fprintf(f, "answer %d shown %d close %d\n", answer, PlatLastMessageBoxShown() ? 1 : 0, closeCame ? 1 : 0);
  fclose(f);
  _exit(0);
}

// A question box up under a display: TERM closes it with its default answer (Cancel, as Escape
// would), the box's process goes, and the quit request is delivered as elsewhere.
TEST(DialogBoxTest, TermWhileAQuestionBoxIsUpClosesItWithItsDefaultAnswer) {
  vmtest::VirtualDisplay display;
  if (!display.Ok()) GTEST_SKIP() << "no Xvfb";
  vmtest::TempDir home;
  const std::string report = home / "report";
  const pid_t pid = vmtest::StartTestInFreshProcess(
      "DialogChild.Box", home.path(),
      {"VM_BOX_REPORT=" + report, "SDL_VIDEODRIVER=x11", "DISPLAY=" + display.Name()}, home / "stderr");
  ASSERT_GT(pid, 0);
  int status = 0;
  bool ended = false;
  const std::vector<pid_t> box =
      vmtest::WaitForBox(pid, [&] { return vmtest::ReadFile(report) == "video\n"; }, &status, &ended);
  ASSERT_FALSE(ended) << "ended without a box: " << vmtest::ReadFile(report) << vmtest::ReadFile(home / "stderr");
  if (box.empty() && !ended && kill(pid, SIGKILL) == 0) waitpid(pid, &status, 0);
  ASSERT_FALSE(box.empty()) << "no box within a minute";

  kill(pid, SIGTERM);
  ended = vmtest::WaitForChild(pid, 60, &status);
  if (!ended) {
    for (pid_t p : vmtest::ChildProcesses(pid)) kill(p, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  for (pid_t p : box) {
    EXPECT_FALSE(vmtest::ProcessRunning(p)) << "the box's process " << p << " outlived it";
    if (vmtest::ProcessRunning(p)) kill(p, SIGKILL);
  }
  ASSERT_TRUE(ended) << "the box still held the process a minute after TERM";
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(vmtest::ReadFile(report), "answer 0 shown 1 close 1\n");
}

// ---- Once TERM or INT has asked the game to end ----

// The box side of the test below: the steps of one case, in a process of its own under the
// display the test made. VM_BOXES_QUIT_FIRST: the quit request (the signal the test sends once
// the video system is up) comes before the first step; otherwise the test sends it while the
// first box is up. Each step's answer is appended to the report, then "close N" (whether the
// quit request reached the pump).
TEST(DialogChild, Boxes) {
  const char* steps = getenv("VM_BOXES_STEPS");
  const char* report = getenv("VM_BOX_REPORT");
  if (!steps || !report) GTEST_SKIP() << "the box side of DialogBoxTest";
  alarm(600);  // a safety net only
  UserDir = getenv("XDG_DATA_HOME");
  WorkDir = getenv("VM_BOXES_WORK");
  PlatSetFileDialogProgram(getenv("VM_BOXES_DIALOG"));
  LogCloseFile();
  if (PlatIsHeadless()) _exit(40);
  PlatDiscardMessages();
  auto note = [&](const std::string& line, const char* mode) {
    FILE* f = fopen(report, mode);
    if (!f) _exit(41);
    fputs(line.c_str(), f);
    fclose(f);
  };
  note("video\n", "w");  // the video system is up: TERM and INT are the quit request from now on
  bool closeCame = false;
  PlatMessage msg{};
  if (getenv("VM_BOXES_QUIT_FIRST")) {
    // The quit request reaches the game (as it does in its main loop) before any box.
    while (!closeCame) {
      PlatGetMessage(&msg);
      closeCame |= msg.message == kWmClose;
    }
  }
  auto box = [&](const char* caption, const char* text, PlatBoxButtons buttons, PlatBoxIcon icon) {
    const int answer = PlatMessageBox(caption, text, buttons, icon);
    note("box " + std::to_string(answer) + " shown " + std::to_string(PlatLastMessageBoxShown() ? 1 : 0) + "\n", "a");
  };
  auto dialog = [&](bool save) {
    char out[288] = "stale";
    const bool chosen = PlatFileDialog(save, nullptr, out, sizeof out);
    note("file " + std::to_string(chosen ? 1 : 0) + " \"" + out + "\" shown " +
             std::to_string(PlatLastFileDialogShown() ? 1 : 0) + "\n",
         "a");
  };
  const std::string what = steps;
  if (what == "shader") {  // an effect file that does not compile, on its way to the exit
    box("Fx Compile Error", "effect.fx(3): error X3000: syntax error", PlatBoxButtons::Ok, PlatBoxIcon::Warning);
    box("Info", "Shaders not available - Exiting!", PlatBoxButtons::Ok, PlatBoxIcon::None);
  } else if (what == "props") {  // a box for each unknown key
    LoadPropScript((WorkDir + "\\Data\\Props.txt").c_str());
  } else if (what == "triggers") {  // the level script's blocks for triggers not in the scene
    ScriptFile file;
    static char token[kScriptTokenBufferSize];
    for (const char* name : {"TriggerGone1", "TriggerGone2", "TriggerGone3"}) {
      snprintf(token, sizeof token, "%s", name);
      ParseTriggerBlock(token, file);
    }
  } else if (what == "exit") {  // the sound manager's box on the game's way out
    box("Error!", "Sound was not initialized and cannot Exit!", PlatBoxButtons::Ok, PlatBoxIcon::Error);
  } else if (what == "question") {
    box("Vellmoor", "pReally SAVE ?", PlatBoxButtons::YesNoCancel, PlatBoxIcon::Warning);
    dialog(false);
  } else if (what == "save") {
    dialog(true);
  }
  while (PlatPeekMessage(&msg)) {
    PlatGetMessage(&msg);
    closeCame |= msg.message == kWmClose;
  }
  note("close " + std::to_string(closeCame ? 1 : 0) + "\n", "a");
  _exit(0);
}

enum QuitWhen { kAtTheFirstBox, kBefore };
struct QuitCase {
  const char* steps;  // DialogChild.Boxes's
  int sig;
  QuitWhen when;
  std::vector<std::string> lines;  // in this order in the log; %d the signal
  std::string report;              // after "video"
};

// One case of the test below, in a process of its own.
void RunQuitCase(const QuitCase& c, const std::string& display) {
  SCOPED_TRACE(std::string(c.steps) + " signal " + std::to_string(c.sig) +
               (c.when == kBefore ? " before the first box" : " at the first box"));
  vmtest::TempDir home, work;
  vmtest::WriteFile(work / "Data/Props.txt", "Crate\n{\nBogusOne\nBogusTwo\nBogusThree\n}\n");
  // The dialog program, were it started: it would answer long after the test's bound. (Not on
  // PATH: SDL may show its boxes with zenity.)
  const std::string dialog = work / "zenity";
  vmtest::WriteFile(dialog, "#!/bin/sh\nexec sleep 600\n");
  chmod(dialog.c_str(), 0755);
  const std::string report = home / "report";
  std::vector<std::string> env = {"VM_BOX_REPORT=" + report, "VM_BOXES_STEPS=" + std::string(c.steps),
                                  "VM_BOXES_WORK=" + work.path(), "VM_BOXES_DIALOG=" + dialog, "SDL_VIDEODRIVER=x11",
                                  "DISPLAY=" + display};
  if (c.when == kBefore) env.push_back("VM_BOXES_QUIT_FIRST=1");
  const pid_t pid = vmtest::StartTestInFreshProcess("DialogChild.Boxes", home.path(), env, home / "stderr");
  ASSERT_GT(pid, 0);
  int status = 0;
  bool ended = false;
  auto endAll = [&] {
    for (pid_t p : vmtest::ChildProcesses(pid)) kill(p, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  };
  // Up to the signal: the first box is up, or the video system is (the game waits for its quit).
  std::vector<pid_t> before;
  if (c.when == kAtTheFirstBox) {
    before = vmtest::WaitForBox(pid, [&] { return vmtest::ReadFile(report).rfind("video\n", 0) == 0; }, &status,
                                &ended);
    if (before.empty() && !ended) endAll();
    ASSERT_FALSE(before.empty()) << (ended ? "ended without a box: " : "no box within a minute: ")
                                 << vmtest::ReadFile(report) << vmtest::ReadFile(home / "stderr");
  } else {
    for (int i = 0; i < 1200 && vmtest::ReadFile(report) != "video\n" && !ended; ++i) {
      ended = waitpid(pid, &status, WNOHANG) == pid;
      usleep(50000);
    }
    if (!ended && vmtest::ReadFile(report) != "video\n") endAll();
    ASSERT_EQ(vmtest::ReadFile(report), "video\n") << vmtest::ReadFile(home / "stderr");
    ASSERT_FALSE(ended);
  }
  kill(pid, c.sig);
  // From here on the process only ends: a box or a dialog program of its that comes up once
  // the box that was up has gone (its line is in the log; SDL may try another kind of box
  // before it gives that one up) holds it, and fails the case at once.
  const std::string logPath = home / "Vellmoor Logfile.txt";
  std::vector<pid_t> held;
  for (int i = 0; i < 1200 && !ended && held.empty(); ++i) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (ended) break;
    if (c.when == kBefore || vmtest::ReadFile(logPath).find(" (closed by signal ") != std::string::npos)
      for (pid_t p : vmtest::ChildProcesses(pid))
        if (std::find(before.begin(), before.end(), p) == before.end()) held.push_back(p);
    if (held.empty()) usleep(20000);
  }
  if (!ended) endAll();
  const std::string log = vmtest::ReadFile(logPath);
  ASSERT_TRUE(held.empty()) << "a box or dialog came up after the signal and held the process:\n" << log;
  ASSERT_TRUE(ended) << "the process had not ended a minute after the signal:\n" << log;
  for (pid_t p : before) EXPECT_FALSE(vmtest::ProcessRunning(p)) << "the box's process " << p << " outlived it";
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n" << log;
  EXPECT_EQ(WEXITSTATUS(status), 0) << vmtest::ReadFile(home / "stderr");
  EXPECT_EQ(vmtest::ReadFile(report), "video\n" + c.report) << log;
  size_t at = 0;
  for (const std::string& line : c.lines) {
    std::string expected = line;
    const size_t mark = expected.find("%d");
    if (mark != std::string::npos) expected.replace(mark, 2, std::to_string(c.sig));
    const size_t found = log.find(std::string("\n") + expected + "\n", at);
    EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << expected << "\n" << log;
    if (found != std::string::npos) at = found + 1;
  }
}

// Once TERM or INT has asked the game to end, whether while a box is up or before it, every
// later box and file dialog answers as its default at once (OK; Cancel; no file), without a
// box or a dialog program, and the quit request still reaches the pump. Cases: the two boxes
// of an effect file that does not compile, the signal at the first; the props.txt reader's box
// for each unknown key, the signal at the first or before it; the level script's box for each
// trigger not in the scene, and the sound manager's box on the game's way out, after the
// signal; a question and the file dialogs after it.
TEST(DialogBoxTest, OnceTermOrIntAsksTheGameToEndEveryLaterBoxAndDialogAnswersAtOnce) {
  vmtest::VirtualDisplay display;
  if (!display.Ok()) GTEST_SKIP() << "no Xvfb";
  const std::string props = "FATAL ERROR in props.txt! Check log.";
  const QuitCase cases[] = {
      {"shader",
       SIGTERM,
       kAtTheFirstBox,
       {"MessageBox Fx Compile Error: effect.fx(3): error X3000: syntax error (closed by signal %d; answered 1)",
        "MessageBox Info: Shaders not available - Exiting! (not shown: the game was asked to end by signal %d; "
        "answered 1)"},
       "box 1 shown 1\nbox 1 shown 1\nclose 1\n"},
      {"shader",
       SIGINT,
       kAtTheFirstBox,
       {"MessageBox Fx Compile Error: effect.fx(3): error X3000: syntax error (closed by signal %d; answered 1)",
        "MessageBox Info: Shaders not available - Exiting! (not shown: the game was asked to end by signal %d; "
        "answered 1)"},
       "box 1 shown 1\nbox 1 shown 1\nclose 1\n"},
      {"props",
       SIGTERM,
       kAtTheFirstBox,
       {"MessageBox ERROR in props.txt: " + props + " (closed by signal %d; answered 1)",
        "Unknown Propcommand BogusOne",
        "MessageBox ERROR in props.txt: " + props + " (not shown: the game was asked to end by signal %d; answered 1)",
        "Unknown Propcommand BogusTwo",
        "MessageBox ERROR in props.txt: " + props + " (not shown: the game was asked to end by signal %d; answered 1)",
        "Unknown Propcommand BogusThree"},
       "close 1\n"},
      {"props",
       SIGINT,
       kBefore,
       {"MessageBox ERROR in props.txt: " + props + " (not shown: the game was asked to end by signal %d; answered 1)",
        "Unknown Propcommand BogusOne",
        "MessageBox ERROR in props.txt: " + props + " (not shown: the game was asked to end by signal %d; answered 1)",
        "Unknown Propcommand BogusTwo",
        "MessageBox ERROR in props.txt: " + props + " (not shown: the game was asked to end by signal %d; answered 1)",
        "Unknown Propcommand BogusThree"},
       "close 1\n"},
      {"triggers",
       SIGTERM,
       kBefore,
       {"Script Error! Trigger TriggerGone1 Not found in lws",
        "MessageBox ERROR: FATAL ERROR! Trigger 'TriggerGone1' not found (not shown: the game was asked to end by "
        "signal %d; answered 1)",
        "Script Error! Trigger TriggerGone2 Not found in lws",
        "MessageBox ERROR: FATAL ERROR! Trigger 'TriggerGone2' not found (not shown: the game was asked to end by "
        "signal %d; answered 1)",
        "Script Error! Trigger TriggerGone3 Not found in lws",
        "MessageBox ERROR: FATAL ERROR! Trigger 'TriggerGone3' not found (not shown: the game was asked to end by "
        "signal %d; answered 1)"},
       "close 1\n"},
      {"exit",
       SIGTERM,
       kBefore,
       {"MessageBox Error!: Sound was not initialized and cannot Exit! (not shown: the game was asked to end by "
        "signal %d; answered 1)"},
       "box 1 shown 1\nclose 1\n"},
      {"question",
       SIGINT,
       kBefore,
       {"MessageBox Vellmoor: pReally SAVE ? (not shown: the game was asked to end by signal %d; answered 0)",
        "FileDialog: not shown: the game was asked to end by signal %d; no file chosen"},
       "box 0 shown 1\nfile 0 \"\" shown 1\nclose 1\n"},
      {"save",
       SIGTERM,
       kBefore,
       {"FileDialog: not shown: the game was asked to end by signal %d; no file chosen"},
       "file 0 \"\" shown 1\nclose 1\n"},
  };
  for (const QuitCase& c : cases) RunQuitCase(c, display.Name());
}

}  // namespace

namespace {

// The pid of this process's child whose program is called name (once it runs it), -1 when
// none shows within 20 s.
int ChildRunning(const std::string& name) {
  for (int k = 0; k < 2000; ++k) {
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
      const std::string pid = e.path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(e.path() / "stat");
      std::string line;
      std::getline(stat, line);
      // pid (comm) state ppid ...: the fields after the last ')'.
      const size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      int ppid = -1;
      char state = 0;
      if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || ppid != getpid()) continue;
      char exe[256] = {};
      if (readlink((e.path() / "exe").c_str(), exe, sizeof exe - 1) > 0 && std::string(exe).find(name) != std::string::npos)
        return std::stoi(pid);
    }
    usleep(10000);
  }
  return -1;
}

}  // namespace

// The dialog program holds none of the game's descriptors: stdin on /dev/null, stdout the pipe
// its answer comes back through, and stderr; nothing that was left open without
// close-on-exec here (a window system connection, the sound device, a file).
TEST_F(DialogTest, TheDialogProgramHoldsOnlyItsPipeAndTheStandardDescriptors) {
  // The video system comes up on this thread, as in the game: SDL keeps data of its own for the
  // thread that starts it, which a thread of the test's would leave behind.
  ASSERT_TRUE(PlatIsHeadless());
  int leaky[2];
  ASSERT_EQ(pipe(leaky), 0);  // without O_CLOEXEC
  const int file = open((m_Dir / "open.txt").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(file, 0);
  const std::string path = m_Dir / "zenity";
  vmtest::WriteFile(path, "#!/bin/sh\nexec sleep 30\n");
  chmod(path.c_str(), 0755);
  PlatSetFileDialogProgram(path.c_str());
  char out[64] = "stale";
  bool chosen = true;
  std::thread dialog([&] { chosen = PlatFileDialog(false, nullptr, out, sizeof out); });
  const int pid = ChildRunning("sleep");
  std::set<std::string> fds;
  std::string in, answer;
  if (pid > 0) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    fds = vmtest::SettledDescriptors(pid, {"0", "1", "2"});
    auto target = [&](const char* fd) {
      char to[256] = {};
      return readlink((dir + "/" + fd).c_str(), to, sizeof to - 1) > 0 ? std::string(to) : std::string();
    };
    in = target("0");
    answer = target("1");
    kill(pid, SIGKILL);
  }
  dialog.join();
  ASSERT_GT(pid, 0) << "the dialog program never ran";
  EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2"}));
  EXPECT_EQ(in, "/dev/null");
  EXPECT_EQ(answer.rfind("pipe:", 0), 0u) << answer;
  EXPECT_FALSE(chosen) << "a dialog program killed chose nothing";
  EXPECT_STREQ(out, "");
  close(file);
  close(leaky[0]);
  close(leaky[1]);
}
