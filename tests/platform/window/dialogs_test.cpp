// Message boxes and file dialogs without a display, and the dialog program's arguments and
// answers through a stand-in program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "platform/window/window.h"
#include "shell/log.h"
#include "shell/startup.h"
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
