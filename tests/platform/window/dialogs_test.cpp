// Message boxes and file dialogs without a display, and the dialog program's arguments and
// answers through a stand-in program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "platform/window/window.h"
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
  PlatSetFileDialogProgram((m_Dir / "no-such-program").c_str());
  EXPECT_FALSE(PlatFileDialog(false, nullptr, out, sizeof out));
  EXPECT_NE(Log().find("cannot start"), std::string::npos);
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
