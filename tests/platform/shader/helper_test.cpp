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
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "platform/shader/shader.h"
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

// A program at the helper's path: a shell script with this body.
std::string FakeHelper(const vmtest::TempDir& dir, const std::string& name, const std::string& body) {
  const std::string path = dir / name;
  vmtest::WriteFile(path, "#!/bin/sh\n" + body + "\n");
  chmod(path.c_str(), 0755);
  return path;
}

// What a fake helper writes to take the request it is sent: the "A" message.
const char kTakeRequest[] =
    "head -c 8 <&3 >/dev/null\nprintf '\\001\\000\\000\\000\\000\\000\\000\\000A' >&3";

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The times the threads of process pid have gone to sleep so far.
long Sleeps(int pid) {
  long total = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += atol(line.c_str() + 24);
  }
  return total;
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
// goes to a new helper. The helper holds its socket, stdin and stdout on /dev/null, stderr and
// the handle by which it waits for the game's end.
TEST_F(ShaderHelper, IdleHelperKilledThenAGoodShaderTranslates) {
  int leaky[2];
  ASSERT_EQ(pipe(leaky), 0);  // left open without close-on-exec
  std::string errors;
  ASSERT_TRUE(Translates(Good(1), &errors)) << errors;
  const int pid = shader::CompilerHelperPid();
  ASSERT_GT(pid, 0);
  std::set<std::string> fds;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    if (std::filesystem::read_symlink(e.path()).string() != "anon_inode:[pidfd]")  // its own watch of the game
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
  const std::string longText = Good(13) + "// " + std::string(3 << 20, 'x') + "\n";  // under the compiler's 4 MB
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
  EXPECT_NE(errors.find("no shader compiler (the helper ended at its start: ended with exit code 0)"), std::string::npos)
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

// A source, an effect or an include larger than the compiler takes is refused by its size,
// unread, with its name, and so is an effect whose includes, each within the limit, pass it
// together: this process never holds their texts.
TEST_F(ShaderHelper, TextsLargerThanTheCompilerTakesAreRefusedUnread) {
  vmtest::TempDir dir;
  auto sparse = [&](const std::string& name) {  // 256 MB that take no room on the disk
    const std::string path = dir / name;
    vmtest::WriteFile(path, "");
    EXPECT_EQ(truncate(path.c_str(), 256 << 20), 0);
    return path;
  };
  const std::string bigSource = sparse("big.hlsl"), bigEffect = sparse("big.fx"), bigInclude = sparse("big.h");
  vmtest::WriteFile(dir / "main.hlsl", "#include \"big.h\"\nfloat4 PS() : COLOR { return 1; }\n");
  vmtest::WriteFile(dir / "main.fx",
                    "#include \"big.h\"\nfloat4 PS() : COLOR { return 1; }\n"
                    "technique T { pass P { PixelShader = compile ps_2_0 PS(); } }\n");
  // 24 names of one include of 3.5 MB of comment lines.
  std::string comments;
  while (comments.size() < (7u << 19)) comments += "// " + std::string(96, 'x') + "\n";
  vmtest::WriteFile(dir / "part0.h", comments);
  std::string many;
  for (int k = 0; k < 24; k++) {
    if (k > 0) {
      EXPECT_EQ(link((dir / "part0.h").c_str(), (dir / ("part" + std::to_string(k) + ".h")).c_str()), 0);
    }
    many += "#include \"part" + std::to_string(k) + ".h\"\n";
  }
  vmtest::WriteFile(dir / "many.fx", many + "float4 PS() : COLOR { return 1; }\n"
                                            "technique T { pass P { PixelShader = compile ps_2_0 PS(); } }\n");
  struct rusage before = {}, after = {};
  getrusage(RUSAGE_SELF, &before);
  const std::string tooLarge = ": the file is larger than the shader compiler takes (262144 KB, at most 4096 KB)";
  const struct {
    std::string path;  // opened
    std::string why;   // the message
    bool effect;
  } cases[] = {
      {bigSource, bigSource + tooLarge, false},
      {dir / "main.hlsl", bigInclude + tooLarge, false},
      {bigEffect, bigEffect + tooLarge, true},
      {dir / "main.fx", bigInclude + tooLarge, true},
      {dir / "many.fx",
       dir / "part1.h" +
           ": together with the texts read before it, the file is larger than the shader compiler takes (at most "
           "4096 KB)",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string errors;
    if (c.effect) {
      ShaderEffect* effect = nullptr;
      EXPECT_FALSE(ShaderCreateEffectFromFile(c.path.c_str(), &effect, &errors));
      ShaderReleaseEffect(effect);
    } else {
      HlslShader* shader = nullptr;
      EXPECT_FALSE(ShaderCompileFile(c.path.c_str(), "PS", "ps_2_0", &shader, &errors));
      ShaderRelease(shader);
    }
    EXPECT_NE(errors.find(c.why), std::string::npos) << errors.substr(0, 2000);
  }
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);  // KB
}

// An effect whose text stalls the compiler costs one deadline, not one per entry point: its
// other entry points fail at once, and so do a shader file's other entry points.
TEST_F(ShaderHelper, ATextThatRanOutOfTimeFailsItsOtherEntryPointsAtOnce) {
  vmtest::TempDir dir;
  shader::SetCompilerHelperProgram(FakeHelper(dir, "stalls", std::string(kTakeRequest) + "\nexec sleep 60"));
  shader::SetTranslationDeadlineMs(1000);
  std::string effect;
  std::string technique = "technique T {\n";
  for (int k = 0; k < 4; k++) {
    effect += "float4 VS" + std::to_string(k) + "(float4 p : POSITION) : POSITION { return p; }\n";
    effect += "float4 PS" + std::to_string(k) + "() : COLOR { return " + std::to_string(k) + "; }\n";
    technique += "  pass P" + std::to_string(k) + " { VertexShader = compile vs_2_0 VS" + std::to_string(k) +
                 "(); PixelShader = compile ps_2_0 PS" + std::to_string(k) + "(); }\n";
  }
  effect += technique + "}\n";
  auto start = Clock::now();
  std::string errors;
  ShaderEffect* fx = nullptr;
  EXPECT_FALSE(ShaderCreateEffectFromSource(effect, "stall.fx", dir.path().c_str(), &fx, &errors));
  EXPECT_LT(SecondsSince(start), 1.8);
  EXPECT_NE(errors.find("stall.fx: VS0: the shader compiler failed on this text (no answer within 1.0 s)"),
            std::string::npos)
      << errors;
  for (const char* entry : {"PS0", "VS1", "PS3"})
    EXPECT_NE(errors.find(std::string("stall.fx: ") + entry +
                          ": the shader compiler failed on this text (on VS0: no answer within 1.0 s)"),
              std::string::npos)
        << entry << "\n" << errors;

  start = Clock::now();
  errors.clear();
  for (const char* entry : {"PS1", "PS2", "PS3"}) {
    HlslShader* shader = nullptr;
    EXPECT_FALSE(ShaderCompileSource(effect, "stall.hlsl", dir.path().c_str(), entry, "ps_2_0", &shader, &errors));
  }
  EXPECT_LT(SecondsSince(start), 1.8);
  EXPECT_NE(errors.find("stall.hlsl: PS3: the shader compiler failed on this text (on PS1: no answer within 1.0 s)"),
            std::string::npos)
      << errors;
}

// A helper killed from outside (a user, the system's out-of-memory killer) while it works on a
// good text fails that request alone: the text's other entry points, and the same entry point
// asked again, go to a new helper and translate. So does a SIGXCPU from outside, sent before
// the request used up its processor time.
TEST_F(ShaderHelper, AHelperKilledFromOutsideFailsThatRequestAlone) {
  const struct {
    int sig;
    const char* how;
  } cases[] = {{SIGKILL, "stopped by signal 9"}, {SIGXCPU, "stopped by signal 24"}};
  // The helpers started here write no core file at SIGXCPU.
  struct rlimit core = {};
  ASSERT_EQ(getrlimit(RLIMIT_CORE, &core), 0);
  const struct rlimit noCore = {0, core.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &noCore), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sig);
    ShaderClearTranslationCache();
    shader::TranslateRequest req = Request(
        "#include \"part.h\"\nfloat4 PS() : COLOR { return Part(); }\nfloat4 PS2() : COLOR { return Part() * 2; }\n");
    bool killNow = true;
    req.reader = [&](const std::string&, const std::string&, std::string* name, std::string* text) {
      if (killNow) kill(shader::CompilerHelperPid(), c.sig);  // the helper has taken the request
      killNow = false;
      *name = "part.h";
      *text = "float4 Part() { return 1; }\n";
      return true;
    };
    std::string errors;
    EXPECT_EQ(shader::Translate(req, &errors), nullptr);
    EXPECT_NE(errors.find(std::string("helper.hlsl: PS: the shader compiler failed on this text (") + c.how),
              std::string::npos)
        << errors;
    for (const char* entry : {"PS2", "PS"}) {
      SCOPED_TRACE(entry);
      req.entry = entry;
      errors.clear();
      EXPECT_NE(shader::Translate(req, &errors), nullptr) << errors;
    }
  }
  shader::StopCompilerHelper();
  setrlimit(RLIMIT_CORE, &core);
}

#ifdef VM_SHADERC_PLANTED_PATH
// A text whose include stalls the compiler costs one deadline for all its entry points, but
// only while the include reads the same and until the shaders are loaded again: mended, or in
// the next load, the text is sent to the compiler anew. The planted helper stalls on an
// include that says so.
TEST_F(ShaderHelper, ATextThatRanOutOfTimeIsTriedAgainOnceMendedOrInTheNextLoad) {
  vmtest::TempDir dir;
  const std::string file = dir / "main.hlsl";
  vmtest::WriteFile(file,
                    "#include \"part.h\"\nfloat4 PS() : COLOR { return Part(); }\n"
                    "float4 PS2() : COLOR { return Part() * 2; }\n");
  const std::string stalls = "// planted stall\nfloat4 Part() { return 1; }\n";
  shader::SetCompilerHelperProgram(VM_SHADERC_PLANTED_PATH);
  setenv("VM_SHADERC_PLANTED_FAULT", "stall", 1);
  auto compile = [&](const char* entry, std::string* errors) {
    errors->clear();
    HlslShader* s = nullptr;
    const bool ok = ShaderCompileFile(file.c_str(), entry, "ps_2_0", &s, errors);
    ShaderRelease(s);
    return ok;
  };
  // PS stalls and fails at the deadline; PS2 then fails at once, from what PS met (the helper
  // runs before the short deadline is set: only the stall meets it).
  auto stallOnce = [&](int n) {
    std::string errors;
    ASSERT_TRUE(Translates(Good(90 + n), &errors)) << errors;
    shader::SetTranslationDeadlineMs(1000);
    EXPECT_FALSE(compile("PS", &errors));
    EXPECT_NE(errors.find(": PS: the shader compiler failed on this text (no answer within 1.0 s)"), std::string::npos)
        << errors;
    EXPECT_FALSE(compile("PS2", &errors));
    EXPECT_NE(errors.find(": PS2: the shader compiler failed on this text (on PS: no answer within 1.0 s)"),
              std::string::npos)
        << errors;
    shader::SetTranslationDeadlineMs(0);
  };
  std::string errors;
  vmtest::WriteFile(dir / "part.h", stalls);
  stallOnce(0);
  vmtest::WriteFile(dir / "part.h", "float4 Part() { return 1; }\n");  // mended
  EXPECT_TRUE(compile("PS2", &errors)) << errors;
  EXPECT_TRUE(compile("PS", &errors)) << errors;

  vmtest::WriteFile(dir / "part.h", stalls + "// again\n");
  stallOnce(1);
  ShaderForgetCompilerFailures();  // a new load of the shaders: PS stalls again at its own deadline
  stallOnce(2);
  unsetenv("VM_SHADERC_PLANTED_FAULT");
}

// The processor time process pid has used, in seconds.
double ProcessorSeconds(int pid) {
  FILE* f = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return 0;
  unsigned long user = 0, system = 0;
  const int n = fscanf(f, "%*d %*s %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system);
  fclose(f);
  return n == 2 ? (double)(user + system) / (double)sysconf(_SC_CLK_TCK) : 0;
}

// The planted helper with a short processor time per text (milliseconds), spinning on includes
// that say so; the environment is put back at the end.
struct SpinningHelper {
  explicit SpinningHelper(const char* cpuMs) {
    setenv("VM_SHADERC_PLANTED_FAULT", "spin", 1);
    setenv("VM_SHADERC_PLANTED_CPU_MS", cpuMs, 1);
    shader::SetCompilerHelperProgram(VM_SHADERC_PLANTED_PATH);
    // Only the helper's processor time bounds these texts, whatever the machine's load.
    shader::SetTranslationDeadlineMs(30000);
  }
  ~SpinningHelper() {
    shader::SetCompilerHelperProgram("");
    unsetenv("VM_SHADERC_PLANTED_FAULT");
    unsetenv("VM_SHADERC_PLANTED_CPU_MS");
  }
};

// A text including part.h, whose text is given, with the entry points PS and PS2.
shader::TranslateRequest WithPart(int n, const std::string& part) {
  shader::TranslateRequest req =
      Request("#include \"part.h\"\nfloat4 PS() : COLOR { return Part() * " + std::to_string(n) +
              ".0; }\nfloat4 PS2() : COLOR { return Part() * 2; }\n");
  req.reader = [part](const std::string&, const std::string&, std::string* name, std::string* text) {
    *name = "part.h";
    *text = part;
    return true;
  };
  return req;
}

// Each request has the helper's processor time to itself: texts that each take half of it,
// sent one after another to one helper, all translate, well past the time of one request in
// all. (The planted helper is given 0.8 s a text here, and spins 0.2 s each of the two times
// the compiler reads the include; a first text takes the compiler's own start.)
TEST_F(ShaderHelper, EveryRequestHasTheProcessorTimeToItself) {
  SpinningHelper helper("800");
  std::string errors;
  ASSERT_TRUE(Translates(Good(120), &errors)) << errors;
  const int pid = shader::CompilerHelperPid();
  for (int k = 0; k < 6; k++) {
    SCOPED_TRACE(k);
    EXPECT_NE(shader::Translate(WithPart(k, "// planted spin 200\nfloat4 Part() { return 1; }\n"), &errors), nullptr)
        << errors;
    EXPECT_EQ(shader::CompilerHelperPid(), pid);
  }
  EXPECT_GT(ProcessorSeconds(pid), 2.4);
}

// A text that uses up its request's processor time fails with that reason, and its other
// entry points at once; the next text has a new helper and the whole time again.
TEST_F(ShaderHelper, ATextThatUsesUpItsProcessorTimeFailsItsOtherEntryPointsAtOnce) {
  SpinningHelper helper("600");
  std::string errors;
  const shader::TranslateRequest spins = WithPart(1, "// planted spin forever\nfloat4 Part() { return 1; }\n");
  EXPECT_EQ(shader::Translate(spins, &errors), nullptr);
  EXPECT_NE(errors.find("helper.hlsl: PS: the shader compiler failed on this text (it used up the compiler's "
                        "processor time"),
            std::string::npos)
      << errors;
  shader::TranslateRequest other = spins;
  other.entry = "PS2";
  errors.clear();
  EXPECT_EQ(shader::Translate(other, &errors), nullptr);
  EXPECT_NE(errors.find("helper.hlsl: PS2: the shader compiler failed on this text (on PS: it used up the "
                        "compiler's processor time"),
            std::string::npos)
      << errors;
  EXPECT_TRUE(Translates(Good(121), &errors)) << errors;
}

// A compiler program whose first start takes longer than the deadline: the request goes to a
// second helper and translates; nothing says there is no compiler, and the texts after go to
// that helper. The stand-in's first start never takes its request; then it runs the helper.
TEST_F(ShaderHelper, AHelperSlowAtItsFirstStartIsStartedAgain) {
  vmtest::TempDir dir;
  const std::string once = dir / "started";
  shader::SetCompilerHelperProgram(FakeHelper(
      dir, "slow", "if [ ! -e '" + once + "' ]; then : > '" + once + "'; exec sleep 60; fi\nexec '" +
                       std::string(VM_SHADERC_PLANTED_PATH) + "' \"$@\""));
  const ShaderStats before = Stats();
  const auto start = Clock::now();
  std::string errors;
  EXPECT_TRUE(Translates(Good(100), &errors)) << errors;
  EXPECT_GE(SecondsSince(start), shader::TranslationDeadlineMs() / 1000.0 - 0.1);
  EXPECT_EQ(errors, "");
  const int pid = shader::CompilerHelperPid();
  EXPECT_GT(pid, 0);
  EXPECT_TRUE(Translates(Good(101), &errors)) << errors;
  EXPECT_EQ(shader::CompilerHelperPid(), pid);
  EXPECT_EQ(Stats().compilerFailures, before.compilerFailures);
}
#endif

// The deadline of a translation runs from the helper's taking of the request: a helper that
// takes 2.5 s to start and 2.5 s to answer meets a deadline of 4 s. (The stand-in answers with a
// failed translation whose log says so.)
TEST_F(ShaderHelper, TheDeadlineRunsFromTheTakenRequest) {
  vmtest::TempDir dir;
  // "R" "0" "slow\n" "" "": 39 bytes after the length.
  const std::string answer =
      "printf '\\047\\000\\000\\000\\000\\000\\000\\000R"
      "\\001\\000\\000\\000\\000\\000\\000\\0000"
      "\\005\\000\\000\\000\\000\\000\\000\\000slow\\n"
      "\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000' >&3";
  shader::SetCompilerHelperProgram(
      FakeHelper(dir, "slow",
                 "sleep 2.5\n" + std::string(kTakeRequest) + "\nsleep 2.5\n" + answer + "\nexec cat <&3 >/dev/null"));
  shader::SetTranslationDeadlineMs(4000);
  std::string errors;
  EXPECT_FALSE(Translates(Good(110), &errors));
  EXPECT_EQ(errors, "slow\n");
}

// A program at the helper's path that never takes a request is started twice, then no more
// until the shaders are loaded again: the texts after fail at once, and no message blames a
// text.
TEST_F(ShaderHelper, AHelperThatNeverAnswersIsGivenUpAfterTwoDeadlines) {
  vmtest::TempDir dir;
  const std::string silent = FakeHelper(dir, "silent", "exec sleep 60");
  shader::SetCompilerHelperProgram(silent);
  shader::SetTranslationDeadlineMs(500);
  const auto start = Clock::now();
  std::string all;
  for (int k = 0; k < 6; k++) {
    std::string errors;
    EXPECT_FALSE(Translates(Good(50 + k), &errors));
    EXPECT_EQ(errors.find("helper.hlsl"), std::string::npos) << errors;
    all += errors;
  }
  EXPECT_LT(SecondsSince(start), 2.2);
  EXPECT_NE(all.find("no shader compiler (the compiler program " + silent + " does not answer)"), std::string::npos)
      << all;
  EXPECT_EQ(shader::CompilerHelperPid(), 0);
  // The next load of the shaders starts the program again: two more deadlines, then given up.
  ShaderForgetCompilerFailures();
  const auto again = Clock::now();
  std::string errors;
  EXPECT_FALSE(Translates(Good(57), &errors));
  EXPECT_GE(SecondsSince(again), 0.9);
  EXPECT_EQ(errors, "no shader compiler (the compiler program " + silent + " does not answer)\n");
  shader::SetCompilerHelperProgram("");
  shader::SetTranslationDeadlineMs(0);
  EXPECT_TRUE(Translates(Good(56), &errors)) << errors;
}

// Whatever ends a helper before it took its first request (a usage line, the loader's 127, a
// crash) means there is no compiler, never a fault of the helper's own code.
TEST_F(ShaderHelper, AHelperThatEndsAtItsStartIsNoCompiler) {
  vmtest::TempDir dir;
  const struct {
    const char* body;
    const char* how;
  } cases[] = {
      {"echo 'usage: vellmoor-shaderc --serve <pid>' >&2\nexit 1", "ended with exit code 1"},
      {"exit 127", "ended with exit code 127"},
      {"kill -SEGV $$", "stopped by signal 11 (Segmentation fault)"},
      {"exit 70", "ended with exit code 70"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    shader::SetCompilerHelperProgram(FakeHelper(dir, "ends", c.body));
    const ShaderStats before = Stats();
    for (int k = 0; k < 2; k++) {
      std::string errors;
      EXPECT_FALSE(Translates(Good(60 + k), &errors));
      EXPECT_NE(errors.find(std::string("helper.hlsl: PS: no shader compiler (the helper ended at its start: ") +
                            c.how + ")"),
                std::string::npos)
          << errors;
    }
    EXPECT_EQ(Stats().helperFaults, before.helperFaults);
  }
}

#ifdef VM_SHADERC_PLANTED_PATH
// A fault in the helper's own code that the compiler calls back (the include callbacks) is the
// helper's fault, not the compiler's crash on the text. The planted helper is this build's
// helper with a crash in the callback its environment names.
TEST_F(ShaderHelper, AFaultInTheCallbacksOfTheHelperIsItsOwn) {
  vmtest::TempDir dir;
  vmtest::WriteFile(dir / "common.h", "float4 tint;\n");
  vmtest::WriteFile(dir / "main.hlsl", "#include \"common.h\"\nfloat4 PS() : COLOR { return tint; }\n");
  shader::SetCompilerHelperProgram(VM_SHADERC_PLANTED_PATH);
  for (const char* callback : {"include", "release"}) {
    SCOPED_TRACE(callback);
    setenv("VM_SHADERC_PLANTED_FAULT", callback, 1);
    shader::StopCompilerHelper();
    ShaderClearTranslationCache();
    HlslShader* s = nullptr;
    std::string errors;
#ifdef VM_SANITIZED
    EXPECT_DEATH(ShaderCompileFile((dir / "main.hlsl").c_str(), "PS", "ps_2_0", &s, &errors),
                 "the shader compiler's helper failed in its own code");
#else
    const ShaderStats before = Stats();
    EXPECT_FALSE(ShaderCompileFile((dir / "main.hlsl").c_str(), "PS", "ps_2_0", &s, &errors));
    EXPECT_NE(errors.find("main.hlsl: PS: the shader compiler's helper failed in its own code (stopped by signal 11"),
              std::string::npos)
        << errors;
    EXPECT_EQ(Stats().helperFaults, before.helperFaults + 1);
#endif
  }
  unsetenv("VM_SHADERC_PLANTED_FAULT");
}
#endif

// The helper sleeps between requests: it neither reads its memory nor looks for the game
// until it is given work.
TEST_F(ShaderHelper, AnIdleHelperSleeps) {
  std::string errors;
  ASSERT_TRUE(Translates(Good(70), &errors)) << errors;
  const int pid = shader::CompilerHelperPid();
  ASSERT_GT(pid, 0);
  usleep(100000);
  const long before = Sleeps(pid);
  usleep(1000000);
  EXPECT_LT(Sleeps(pid) - before, 5);
  EXPECT_TRUE(Translates(Good(71), &errors)) << errors;
  EXPECT_EQ(shader::CompilerHelperPid(), pid);
}

// A process forked after the helper started starts its own, and leaves the parent's alone.
TEST_F(ShaderHelper, AForkedChildStartsItsOwnHelper) {
  std::string errors;
  ASSERT_TRUE(Translates(Good(80), &errors)) << errors;
  const int parents = shader::CompilerHelperPid();
  ASSERT_GT(parents, 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int result = 0;
    if (shader::CompilerHelperPid() != 0) result |= 1;  // the parent's is not the child's
    std::string e;
    if (!Translates(Good(81), &e)) result |= 2;
    const int own = shader::CompilerHelperPid();
    if (own <= 0 || own == parents) result |= 4;
    shader::StopCompilerHelper();
    _exit(result);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(Gone(parents));
  EXPECT_EQ(shader::CompilerHelperPid(), parents);
  EXPECT_TRUE(Translates(Good(82), &errors)) << errors;
  EXPECT_EQ(shader::CompilerHelperPid(), parents);
}

}  // namespace
