// The shader compiler's helper program as the game meets it: one that died while idle is
// replaced without cost to the next text; one that stalls, or a text that grows without bound,
// fails that text within the deadline; the helper ends with the game and holds none of its
// descriptors; no helper means failed translations, never the compiler in this process; and a
// fault of the helper's own code is told apart from the compiler's crashes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "platform/shader/shader_local.h"
#include "platform/shaderc/protocol.h"
#include "support/testsupport.h"

namespace {

using Clock = std::chrono::steady_clock;

shader::TranslateRequest Request(const std::string& source, const char* entry = "PS") {
  shader::TranslateRequest req;
  req.source = source;
  req.sourceName = "helper.hlsl";
  req.entry = entry;
  req.stage = ShaderStage::Pixel;
  return req;
}

// A good pixel shader, a different text for each n (no kept translation answers it).
std::string Good(int n) {
  return "float4 tint;\nfloat4 PS() : COLOR { return tint * " + std::to_string(n) + ".0; }\n";
}

// 0.5 KB of macros that double at each step, as 2^doublings terms once expanded.
std::string Exploding(int doublings) {
  std::string s = "#define A0 1\n";
  for (int k = 1; k <= doublings; k++)
    s += "#define A" + std::to_string(k) + " A" + std::to_string(k - 1) + "+A" + std::to_string(k - 1) + "\n";
  return s + "float4 PS() : COLOR { return A" + std::to_string(doublings) + "; }\n";
}

// Whether the process is gone (or a zombie no one reaps).
bool Gone(int pid) {
  if (kill(pid, 0) != 0) return true;
  FILE* f = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return true;
  char state = 0;
  const int n = fscanf(f, "%*d %*s %c", &state);
  fclose(f);
  return n == 1 && state == 'Z';
}

bool WaitGone(int pid, int ms) {
  for (int k = 0; k < ms / 10; k++) {
    if (Gone(pid)) return true;
    usleep(10000);
  }
  return Gone(pid);
}

class ShaderHelper : public ::testing::Test {
protected:
  void SetUp() override {
    shader::SetCompilerHelperProgram("");
    shader::SetTranslationDeadlineMs(0);
    ShaderClearTranslationCache();
  }
  void TearDown() override {
    shader::SetCompilerHelperProgram("");
    shader::SetTranslationDeadlineMs(0);
    ShaderClearTranslationCache();
  }
  bool Translates(const std::string& source, std::string* errors) {
    errors->clear();
    return shader::Translate(Request(source), errors) != nullptr;
  }
  ShaderStats Stats() {
    ShaderStats s;
    ShaderGetStats(&s);
    return s;
  }
};

// A helper killed while idle (the out-of-memory killer, a signal) costs nothing: the next text
// goes to a new helper. The helper holds its socket, stdin and stdout on /dev/null and stderr.
TEST_F(ShaderHelper, IdleHelperKilledThenAGoodShaderTranslates) {
  int leaky[2];
  ASSERT_EQ(pipe(leaky), 0);  // left open without close-on-exec
  std::string errors;
  ASSERT_TRUE(Translates(Good(1), &errors)) << errors;
  const int pid = shader::CompilerHelperPid();
  ASSERT_GT(pid, 0);
  std::set<std::string> fds;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    fds.insert(e.path().filename().string());
  EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2", "3"}));
  close(leaky[0]);
  close(leaky[1]);

  const ShaderStats before = Stats();
  for (int round = 0; round < 2; round++) {
    const int idle = shader::CompilerHelperPid();
    ASSERT_GT(idle, 0);
    ASSERT_EQ(kill(idle, SIGKILL), 0);
    // Dead before the next request (the zombie stays until this process reaps it).
    ASSERT_TRUE(WaitGone(idle, 5000));
    EXPECT_TRUE(Translates(Good(2 + round), &errors)) << errors;
    EXPECT_NE(shader::CompilerHelperPid(), idle);
  }
  EXPECT_EQ(Stats().compilerFailures, before.compilerFailures);
}

// A helper that stops (here by SIGSTOP) fails the text it was given within the deadline, is
// killed and reaped, and the next text goes to a new helper; a text too long for the socket's
// buffers does not hold the game in its send either.
TEST_F(ShaderHelper, StalledHelperFailsItsTranslationWithinTheDeadline) {
  const std::string longText = Good(13) + "// " + std::string(8 << 20, 'x') + "\n";
  struct Case {
    std::string text;
    double most;  // seconds
  };
  const Case cases[] = {{Good(11), 4.0}, {longText, 8.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    std::string errors;
    shader::SetTranslationDeadlineMs(0);
    ShaderClearTranslationCache();
    ASSERT_TRUE(Translates(Good(10), &errors)) << errors;
    const int pid = shader::CompilerHelperPid();
    ASSERT_GT(pid, 0);
    shader::SetTranslationDeadlineMs(1000);
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    const auto start = Clock::now();
    EXPECT_FALSE(Translates(c.text, &errors));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_GE(seconds, 0.9);
    EXPECT_LT(seconds, c.most);
    EXPECT_NE(errors.find("helper.hlsl: PS: the shader compiler failed on this text (no answer within 1.0 s)"),
              std::string::npos)
        << errors;
    EXPECT_TRUE(Gone(pid));
    EXPECT_EQ(shader::CompilerHelperPid(), 0);
    shader::SetTranslationDeadlineMs(0);
    EXPECT_TRUE(Translates(Good(12), &errors)) << errors;
  }
}

// Macros that double 22 and 24 times (0.5 KB of text, millions of terms) fail within the
// deadline, and this process's peak memory hardly grows: it never sees the expanded text.
TEST_F(ShaderHelper, ExplodingMacrosFailWithinTheDeadline) {
  for (int doublings : {22, 24}) {
    SCOPED_TRACE(doublings);
    struct rusage before = {}, after = {};
    getrusage(RUSAGE_SELF, &before);
    const auto start = Clock::now();
    std::string errors;
    EXPECT_FALSE(Translates(Exploding(doublings), &errors));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(seconds, shader::TranslationDeadlineMs() / 1000.0 + 2.0);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 512 * 1024);  // KB
    EXPECT_NE(errors.find("helper.hlsl: PS: "), std::string::npos) << errors;
    EXPECT_LT(errors.size(), shaderc::kMaxLog + 1024);
  }
  std::string errors;
  EXPECT_TRUE(Translates(Good(20), &errors)) << errors;
}

// The game killed while its helper works on a text: the helper ends with it. The game is a
// fresh process running the disabled test below, which kills itself with SIGKILL while its
// helper expands a long text.
TEST_F(ShaderHelper, KilledGameLeavesNoHelper) {
  vmtest::TempDir dir;
  const std::string pidFile = dir / "helper.pid";
  const int status = vmtest::RunTestInFreshProcess("ShaderHelper.DISABLED_GameKilledWhileItsHelperWorks", dir.path(),
                                                   {"VM_TEST_HELPER_PID_FILE=" + pidFile});
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  const int helper = atoi(vmtest::ReadFile(pidFile).c_str());
  ASSERT_GT(helper, 0);
  EXPECT_TRUE(WaitGone(helper, 3000));
}

TEST_F(ShaderHelper, DISABLED_GameKilledWhileItsHelperWorks) {
  const char* pidFile = getenv("VM_TEST_HELPER_PID_FILE");
  ASSERT_NE(pidFile, nullptr);
  shader::TranslateRequest req = Request("#include \"long.h\"\n");
  req.reader = [&](const std::string&, const std::string&, std::string* name, std::string* text) {
    vmtest::WriteFile(pidFile, std::to_string(shader::CompilerHelperPid()));
    std::thread([] {
      usleep(300000);  // the helper at work on the text
      kill(getpid(), SIGKILL);
    }).detach();
    *name = "long.h";
    *text = Exploding(24);
    return true;
  };
  shader::SetTranslationDeadlineMs(60000);
  std::string errors;
  shader::Translate(req, &errors);
  pause();
}

// No helper program: every text fails with the reason (the compiler is never run here, so a
// text it would crash on cannot end this process), and the log says so once.
TEST_F(ShaderHelper, NoHelperFailsTheTextsAndNeverCompilesHere) {
  shader::SetCompilerHelperProgram("/nonexistent/vellmoor-shaderc");
  for (const char* text : {"struct t{};float t", "float4 PS() : COLOR { return 1; }"}) {
    SCOPED_TRACE(text);
    std::string errors;
    EXPECT_FALSE(Translates(text, &errors));
    EXPECT_NE(errors.find("helper.hlsl: PS: no shader compiler (/nonexistent/vellmoor-shaderc: No such file"),
              std::string::npos)
        << errors;
  }
  // A helper that ends at once, before it takes a text: tried twice, then the text fails.
  vmtest::TempDir dir;
  vmtest::WriteFile(dir / "quits", "#!/bin/sh\nexit 0\n");
  chmod((dir / "quits").c_str(), 0755);
  shader::SetCompilerHelperProgram(dir / "quits");
  std::string errors;
  EXPECT_FALSE(Translates(Good(30), &errors));
  EXPECT_NE(errors.find("no shader compiler (the helper ended with exit code 0 at its start)"), std::string::npos)
      << errors;
  shader::SetCompilerHelperProgram("");
  EXPECT_TRUE(Translates(Good(31), &errors)) << errors;
}

// A helper that crashes in its own code, or ends by a sanitizer's exit code, is a fault of this
// program, not of the text: logged and counted, and in the sanitizer and fuzz builds it stops
// the process so that the test or fuzz run fails. (The compiler's own crashes are the text's
// failure: ShaderTranslate.ATextTheCompilerDiesOnFailsOnlyItsTranslation.)
TEST_F(ShaderHelper, AFaultOfTheHelpersOwnCodeIsNotTheTexts) {
  vmtest::TempDir dir;
  // Each fake helper takes the request ("A") and then ends so.
  const char* const ends[] = {"kill -SEGV $$", "exit 1", "exit 70"};
  for (const char* end : ends) {
    SCOPED_TRACE(end);
    vmtest::WriteFile(dir / "faulty",
                      std::string("#!/bin/sh\nhead -c 8 <&3 >/dev/null\nprintf '\\001\\000\\000\\000\\000\\000\\000\\000A' >&3\n") +
                          end + "\n");
    chmod((dir / "faulty").c_str(), 0755);
    shader::SetCompilerHelperProgram(dir / "faulty");
    std::string errors;
#ifdef VM_SANITIZED
    EXPECT_DEATH(Translates(Good(40), &errors), "the shader compiler's helper failed in its own code");
#else
    const ShaderStats before = Stats();
    EXPECT_FALSE(Translates(Good(40), &errors));
    EXPECT_NE(errors.find("helper.hlsl: PS: the shader compiler's helper failed in its own code ("), std::string::npos)
        << errors;
    EXPECT_EQ(Stats().helperFaults, before.helperFaults + 1);
#endif
  }
}

}  // namespace
