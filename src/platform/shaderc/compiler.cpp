// The shader compiler's helper program: glslang's HLSL front end turns one entry point of a
// text into SPIR-V, asked by the game over a socket. It runs apart from the game because the
// compiler may crash, stall or grow without bound on what a level brings; so it bounds its own
// memory and processor time, ends when the game ends, and tells by its exit code whether a
// crash was the compiler's (the text's failure) or its own code's (a fault of this program).
#define ENABLE_HLSL 1
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "platform/shaderc/protocol.h"
#include "platform/system/system.h"

extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace shaderc {
namespace {

// ---- telling the compiler's crashes from this program's ----

// Set while a call into glslang runs, and only then: every call of this program into glslang
// is made through Glslang() below, and every callback of glslang into this program's code (the
// includer's) clears it again for its own time.
volatile sig_atomic_t g_InCompiler = 0;

struct InCompiler {
  sig_atomic_t before;
  explicit InCompiler(bool on) : before(g_InCompiler) { g_InCompiler = on ? 1 : 0; }
  ~InCompiler() { g_InCompiler = before; }
};

// f, a call into glslang, counted as the compiler's.
template <class F>
auto Glslang(F&& f) -> decltype(f()) {
  InCompiler here(true);
  return f();
}

// glslang's objects are destroyed as the compiler's too.
struct GlslangDelete {
  template <class T>
  void operator()(T* p) const {
    InCompiler here(true);
    delete p;
  }
};
template <class T>
using GlslangOwned = std::unique_ptr<T, GlslangDelete>;

// The processor time this process has used, in nanoseconds.
int64_t ProcessorNs() {
  timespec t = {};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

#ifdef VM_SHADERC_PLANTED_FAULTS
// The tests' build of this program: a crash in the callback VM_SHADERC_PLANTED_FAULT names.
void PlantedFault(const char* callback) {
  const char* which = getenv("VM_SHADERC_PLANTED_FAULT");
  if (which && strcmp(which, callback) == 0) raise(SIGSEGV);
}
// With VM_SHADERC_PLANTED_FAULT "stall", an include whose text holds "planted stall" holds
// the compile for good, as a text the compiler takes longer on than the game waits.
void PlantedStall(const std::string& text) {
  const char* which = getenv("VM_SHADERC_PLANTED_FAULT");
  if (which && strcmp(which, "stall") == 0 && text.find("planted stall") != std::string::npos)
    for (;;) pause();
}
// With VM_SHADERC_PLANTED_FAULT "spin", an include whose text holds "planted spin <ms>" keeps
// the processor busy that long each time the compiler reads it ("planted spin forever": for
// good), as a text the compiler works hard on.
void PlantedSpin(const std::string& text) {
  const char* which = getenv("VM_SHADERC_PLANTED_FAULT");
  const size_t at = text.find("planted spin ");
  if (!which || strcmp(which, "spin") != 0 || at == std::string::npos) return;
  const char* what = text.c_str() + at + 13;
  const bool forever = strncmp(what, "forever", 7) == 0;
  const double ms = atof(what);
  const int64_t start = ProcessorNs();
  while (forever || ProcessorNs() - start < (int64_t)(ms * 1e6)) {
  }
}
// VM_SHADERC_PLANTED_CPU_MS: the processor time one text may take, in milliseconds.
int64_t CpuAllowanceNs() {
  const char* ms = getenv("VM_SHADERC_PLANTED_CPU_MS");
  return (ms && atoi(ms) > 0 ? atoi(ms) : kCpuSecondsPerText * 1000) * int64_t(1000000);
}
#else
// The processor time one text may take.
int64_t CpuAllowanceNs() { return kCpuSecondsPerText * int64_t(1000000000); }
inline void PlantedFault(const char*) {}
inline void PlantedStall(const std::string&) {}
inline void PlantedSpin(const std::string&) {}
#endif

void OnFatalSignal(int sig) {
  if (g_InCompiler) _exit(kExitCompilerSignal + sig);
  // This program's own fault: it ends by the signal, as the game expects of a crash here.
  signal(sig, SIG_DFL);
  raise(sig);
}

// A sanitizer's report: inside the compiler (built without the sanitizers, its crashes still
// land here) it is the text's failure; otherwise the sanitizer's own exit code stands.
void OnSanitizerDeath() {
  if (g_InCompiler) _exit(kExitCompilerReport);
}

void OnOutOfMemory() {
  static const char text[] = "vellmoor-shaderc: the text needs more memory than the compiler may use\n";
  (void)!write(2, text, sizeof text - 1);
  _exit(kExitOutOfMemory);
}

// ---- the processor time of one request ----
//
// Each request may use CpuAllowanceNs() of processor time, counted from its taking: the watch
// below ends the helper when it has, and a soft processor-time limit placed a little beyond
// stands behind the watch (its SIGXCPU). Only the soft limit is moved, once a request: a
// process may raise it again up to its hard limit, but never raise the hard one.

int64_t g_CpuAllowanceNs = 0;
// The process's processor time when the request in work was taken; -1 between requests.
std::atomic<int64_t> g_RequestStartNs{-1};
constexpr int kCpuBackstopSeconds = 5;

void OnOutOfTime() {
  static const char text[] = "vellmoor-shaderc: the text needs more processor time than the compiler may use\n";
  (void)!write(2, text, sizeof text - 1);
  _exit(kExitOutOfTime);
}

bool RequestUsedUpItsTime() {
  const int64_t start = g_RequestStartNs.load();
  return start >= 0 && ProcessorNs() - start >= g_CpuAllowanceNs;
}

// A SIGXCPU is the text's when the request in work has used up its time (the limit behind
// the watch); any other (one sent from outside) ends the helper as the signal does.
void OnProcessorTimeSignal(int sig) {
  if (RequestUsedUpItsTime()) OnOutOfTime();
  signal(sig, SIG_DFL);
  raise(sig);
}

// The processor time of the request taken now: its start, and the soft limit behind the watch
// (never past the hard limit, which stays as the helper found it).
void AllowProcessorTime() {
  const int64_t now = ProcessorNs();
  g_RequestStartNs = now;
  struct rlimit rl = {};
  if (getrlimit(RLIMIT_CPU, &rl) != 0) return;
  rlim_t soft = (rlim_t)((now + g_CpuAllowanceNs) / 1000000000 + 1 + kCpuBackstopSeconds);
  if (rl.rlim_max != RLIM_INFINITY && soft > rl.rlim_max) soft = rl.rlim_max;
  rl.rlim_cur = soft;
  setrlimit(RLIMIT_CPU, &rl);
}

// A request's processor time, from its taking to its result.
struct RequestTime {
  RequestTime() { AllowProcessorTime(); }
  ~RequestTime() { g_RequestStartNs = -1; }
};

size_t ResidentBytes() {
  FILE* f = fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long size = 0, resident = 0;
  const int n = fscanf(f, "%lu %lu", &size, &resident);
  fclose(f);
  return n == 2 ? (size_t)resident * (size_t)sysconf(_SC_PAGESIZE) : 0;
}

// ---- the watch ----
//
// While a request is in work, a thread looks every 10 ms at the memory the process holds, the
// processor time the request has used and whether the game is still there (the kernel's
// parent-death signal follows the game's thread that started the helper, not the game as a
// whole). Between requests it sleeps, and the main thread waits on the socket and the game's
// end (WaitForRequest).

std::mutex g_WatchLock;
std::condition_variable g_WatchWake;
bool g_Working = false;

void Watch(int parent) {
  const size_t limit = (size_t)kMemoryLimitMb << 20;
  std::unique_lock<std::mutex> lock(g_WatchLock);
  for (;;) {
    g_WatchWake.wait(lock, [] { return g_Working; });
    while (g_Working) {
      lock.unlock();
      if (getppid() != parent) _exit(0);
      if (ResidentBytes() > limit) OnOutOfMemory();
      if (RequestUsedUpItsTime()) OnOutOfTime();
      lock.lock();
      g_WatchWake.wait_for(lock, std::chrono::milliseconds(10), [] { return !g_Working; });
    }
  }
}

// The watch's time: from the request's arrival to its result.
struct Working {
  Working() { Set(true); }
  ~Working() { Set(false); }
  static void Set(bool on) {
    {
      std::lock_guard<std::mutex> lock(g_WatchLock);
      g_Working = on;
    }
    g_WatchWake.notify_all();
  }
};

// A descriptor that becomes readable when the game ends, or -1 (a kernel without pidfd_open).
int OpenParentWatch(int parent) {
#ifdef SYS_pidfd_open
  const int fd = (int)syscall(SYS_pidfd_open, parent, 0);
  if (fd >= 0 && getppid() != parent) _exit(0);  // the game ended before the descriptor was made
  return fd;
#else
  (void)parent;
  return -1;
#endif
}

// Waits until the next request has arrived on fd (or the socket closed); ends the helper when
// the game ends meanwhile. Without parentFd the game is looked for once a second.
void WaitForRequest(int fd, int parentFd, int parent) {
  for (;;) {
    pollfd pf[2] = {{fd, POLLIN, 0}, {parentFd, POLLIN, 0}};
    const int n = poll(pf, parentFd >= 0 ? 2 : 1, parentFd >= 0 ? -1 : 1000);
    if (getppid() != parent) _exit(0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;  // the read that follows tells
    if (parentFd >= 0 && pf[1].revents) _exit(0);
    if (pf[0].revents) return;
  }
}

// Limits and handlers, set before the compiler's first step.
void SetUpProcess(int parent) {
  // The game's end ends the helper: the kernel's signal, and a watch of the parent below.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(0);

  static char altStack[64 * 1024];
  stack_t ss = {};
  ss.ss_sp = altStack;
  ss.ss_size = sizeof altStack;
  sigaltstack(&ss, nullptr);
  // Signals a sanitizer already handles keep its handler (its report is wanted; the death
  // callback sorts it); the others come here.
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
    struct sigaction old = {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler != SIG_DFL) continue;
    struct sigaction sa = {};
    sa.sa_handler = OnFatalSignal;
    sa.sa_flags = SA_ONSTACK | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(OnSanitizerDeath);
  std::set_new_handler(OnOutOfMemory);

  g_CpuAllowanceNs = CpuAllowanceNs();
  struct sigaction xcpu = {};
  xcpu.sa_handler = OnProcessorTimeSignal;
  xcpu.sa_flags = SA_ONSTACK | SA_NODEFER;
  sigemptyset(&xcpu.sa_mask);
  sigaction(SIGXCPU, &xcpu, nullptr);

#ifndef VM_SANITIZED
  // An address-space limit as a hard stop behind the watch below (the sanitizers reserve
  // terabytes of address space, so there only the watch bounds the memory).
  const rlim_t as = (rlim_t)kMemoryLimitMb * 2 << 20;
  struct rlimit rl = {as, as};
  setrlimit(RLIMIT_AS, &rl);
#endif

  std::thread(Watch, parent).detach();
}

// ---- the request and its includes ----

struct Request {
  std::string source, sourceName, entry;
  bool vertex = false;
  bool fixedFunctionFog = true;
};

using IncludeFn = std::function<bool(const char* header, const char* includer, std::string* name, std::string* text)>;

class Includer : public glslang::TShader::Includer {
public:
  explicit Includer(IncludeFn read) : m_Read(std::move(read)) {}
  // The callbacks are this program's code, not the compiler's.
  IncludeResult* includeLocal(const char* header, const char* includer, size_t) override {
    InCompiler here(false);
    return Find(header, includer);
  }
  IncludeResult* includeSystem(const char* header, const char* includer, size_t) override {
    InCompiler here(false);
    return Find(header, includer);
  }
  void releaseInclude(IncludeResult* result) override {
    InCompiler here(false);
    PlantedFault("release");
    if (!result) return;
    delete static_cast<std::string*>(result->userData);
    delete result;
  }

private:
  IncludeResult* Find(const char* header, const char* includer) {
    PlantedFault("include");
    std::string name, text;
    if (!m_Read(header, includer, &name, &text)) return nullptr;
    PlantedStall(text);
    PlantedSpin(text);
    auto* keep = new std::string(std::move(text));
    return new IncludeResult(name, keep->data(), keep->size(), keep);
  }

  IncludeFn m_Read;
};

// ---- the compiler's steps ----

const EShMessages kMessages =
    (EShMessages)(EShMsgReadHlsl | EShMsgSpvRules | EShMsgVulkanRules | EShMsgHlslDX9Compatible);

// What a TShader reads: the arrays it is given must outlive it.
struct ShaderInput {
  explicit ShaderInput(const Request& req)
      : text(req.source.c_str()), length((int)req.source.size()), name(req.sourceName.c_str()) {}
  const char* text;
  int length;
  const char* name;
};

EShLanguage Language(const Request& req) { return req.vertex ? EShLangVertex : EShLangFragment; }

void SetUp(glslang::TShader& sh, const Request& req, ShaderInput& in) {
  sh.setStringsWithLengthsAndNames(&in.text, &in.length, &in.name, 1);
  sh.setEnvInput(glslang::EShSourceHlsl, Language(req), glslang::EShClientVulkan, 100);
  sh.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
  sh.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
  sh.setEntryPoint(req.entry.c_str());
  sh.setSourceEntryPoint(req.entry.c_str());
  sh.setEnvTargetHlslFunctionality1();
  // Unannotated samplers take the free registers; the block of globals keeps out of their way.
  sh.setAutoMapBindings(true);
  sh.setShiftBinding(glslang::EResUbo, 64);
  if (!req.vertex) sh.setPreamble("#define VPOS SV_Position\n");
}

void EndLine(std::string* errors) {
  if (errors->empty() || errors->back() != '\n') *errors += "\n";
}

// Includes read and #if applied. A text the preprocessor refuses is refused here: the compiler
// would go on past the error into a text it was never meant to read.
bool Preprocess(const Request& req, const IncludeFn& read, std::string* preprocessed, std::string* errors) {
  ShaderInput in(req);
  Includer includer(read);
  GlslangOwned<glslang::TShader> pre(Glslang([&] { return new glslang::TShader(Language(req)); }));
  Glslang([&] { SetUp(*pre, req, in); });
  if (!Glslang([&] {
        return pre->preprocess(GetDefaultResources(), 100, ENoProfile, false, false, kMessages, preprocessed,
                               includer);
      })) {
    *errors += Glslang([&] { return std::string(pre->getInfoLog()); });
    EndLine(errors);
    return false;
  }
  return true;
}

// HLSL -> SPIR-V.
bool Compile(const Request& req, const IncludeFn& read, std::vector<uint32_t>* spirv, std::string* errors) {
  ShaderInput in(req);
  Includer includer(read);
  GlslangOwned<glslang::TShader> sh(Glslang([&] { return new glslang::TShader(Language(req)); }));
  Glslang([&] { SetUp(*sh, req, in); });
  if (!Glslang([&] { return sh->parse(GetDefaultResources(), 100, false, kMessages, includer); })) {
    *errors += Glslang([&] { return std::string(sh->getInfoLog()); });
    EndLine(errors);
    return false;
  }
  // The program refers to the shader: it goes first.
  GlslangOwned<glslang::TProgram> program(Glslang([] { return new glslang::TProgram; }));
  Glslang([&] { program->addShader(sh.get()); });
  if (!Glslang([&] { return program->link(kMessages) && program->mapIO(); })) {
    *errors += req.sourceName + ": " + req.entry + ": " + Glslang([&] { return std::string(program->getInfoLog()); });
    EndLine(errors);
    program.reset();
    return false;
  }
  glslang::SpvOptions options;
  options.disableOptimizer = false;  // drops unused inputs and constants, as the D3D compiler did
  GlslangOwned<spv::SpvBuildLogger> logger(Glslang([] { return new spv::SpvBuildLogger; }));
  Glslang([&] { glslang::GlslangToSpv(*program->getIntermediate(Language(req)), *spirv, logger.get(), &options); });
  program.reset();
  if (spirv->empty()) {
    *errors += req.sourceName + ": " + req.entry + ": SPIR-V generation failed: " +
               Glslang([&] { return logger->getAllMessages(); }) + "\n";
    return false;
  }
  return true;
}

// ---- texts the compiler does not survive ----
//
// glslang's HLSL front end goes on past its first error with parts of the tree missing, and
// some of its steps then end the process. The check below runs on the preprocessed text
// (includes read, #if applied, macros expanded) and refuses, with a message of its own, a shape
// found to lead there that is an error of the file anyway. (Crashes on other texts cost only
// their own translation: this program ends and the game starts another.)

// Identifiers and single punctuation characters; numbers become "0", strings "\"";
// preprocessor lines (#line, #pragma) are skipped.
std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> tok;
  size_t i = 0, n = text.size();
  bool lineStart = true;
  while (i < n) {
    char c = text[i];
    if (c == '\n') {
      lineStart = true;
      i++;
      continue;
    }
    if (isspace((unsigned char)c)) {
      i++;
      continue;
    }
    if (c == '#' && lineStart) {
      while (i < n && text[i] != '\n') i++;
      continue;
    }
    lineStart = false;
    if (isalpha((unsigned char)c) || c == '_') {
      size_t b = i;
      while (i < n && (isalnum((unsigned char)text[i]) || text[i] == '_')) i++;
      tok.push_back(text.substr(b, i - b));
    } else if (isdigit((unsigned char)c) || c == '.') {
      if (c == '.' && (i + 1 >= n || !isdigit((unsigned char)text[i + 1]))) {
        tok.push_back(".");
        i++;
        continue;
      }
      while (i < n && (isalnum((unsigned char)text[i]) || text[i] == '.')) i++;
      tok.push_back("0");
    } else if (c == '"') {
      i++;
      while (i < n && text[i] != '"' && text[i] != '\n') i++;
      i++;
      tok.push_back("\"");
    } else {
      tok.push_back(std::string(1, c));
      i++;
    }
  }
  return tok;
}

bool IsIdentifier(const std::string& t) { return isalpha((unsigned char)t[0]) || t[0] == '_'; }

// The first variable name made twice by the declarations at global scope, or "". (A constant
// redeclared with another type ends the process inside the compiler.) Function declarations
// (a name followed by "("), struct, typedef and buffer declarations add no names.
std::string GlobalDeclaredTwice(const std::vector<std::string>& tok) {
  // Index past the bracket group that opens at k ("{", "(", "[").
  auto skipGroup = [&](size_t k) {
    const std::string open = tok[k];
    const std::string close = open == "{" ? "}" : open == "(" ? ")" : "]";
    int depth = 0;
    for (; k < tok.size(); k++) {
      if (tok[k] == open) depth++;
      if (tok[k] == close && --depth == 0) return k + 1;
    }
    return tok.size();
  };
  std::set<std::string> names;
  size_t k = 0;
  while (k < tok.size()) {
    // One statement at global scope.
    const std::string& head = tok[k];
    const bool noNames = head == "struct" || head == "typedef" || head == "cbuffer" || head == "tbuffer" ||
                         head == "namespace" || head == "interface" || head == "class";
    std::vector<std::string> made;
    bool function = false, declarator = true;  // at the start of a declarator's name part
    std::string last;
    while (k < tok.size() && tok[k] != ";") {
      const std::string& t = tok[k];
      if (t == "{") {
        k = skipGroup(k);
        // A body (function, struct, buffer) that no "=" opened ends the statement, but a
        // struct's, whose declarators may follow.
        if (function || (declarator && head != "struct")) break;
        continue;
      }
      if (t == "(" || t == "[") {
        if (t == "(" && declarator && !last.empty()) function = true;
        if (declarator && !last.empty()) {
          made.push_back(last);
          declarator = false;
        }
        k = skipGroup(k);
        continue;
      }
      if (t == "<" && declarator && !last.empty()) {
        // A template argument or an annotation: skipped to its ">".
        while (k < tok.size() && tok[k] != ">" && tok[k] != ";") k++;
        if (k < tok.size() && tok[k] == ">") k++;
        continue;
      }
      if (declarator && (t == ":" || t == "=" || t == ",")) {
        if (!last.empty()) made.push_back(last);
        declarator = false;
      }
      if (t == ",") {
        declarator = true;
        last.clear();
      } else if (declarator && IsIdentifier(t)) {
        last = t;
      }
      k++;
    }
    if (k < tok.size() && tok[k] == ";") {
      if (declarator && !last.empty()) made.push_back(last);
      k++;
    }
    if (noNames || function) continue;
    for (const std::string& name : made)
      if (!names.insert(name).second) return name;
  }
  return std::string();
}

// The names declared with a register annotation, "name : register(cN)" or
// "name[...] : register(cN)", one pass over the tokens (a bracket is looked back over once).
std::set<std::string> AnnotatedConstants(const std::vector<std::string>& tok) {
  auto isRegister = [](const std::string& t) {
    if (t.size() < 2 || (t[0] != 'c' && t[0] != 'C')) return false;
    for (size_t i = 1; i < t.size(); i++)
      if (!isdigit((unsigned char)t[i])) return false;
    return true;
  };
  std::set<std::string> names;
  for (size_t k = 1; k + 4 < tok.size(); k++) {
    if (tok[k] != ":" || tok[k + 1] != "register" || tok[k + 2] != "(" || !isRegister(tok[k + 3]) ||
        tok[k + 4] != ")")
      continue;
    size_t name = k - 1;
    if (tok[name] == "]") {
      // Back to its "[" over anything but brackets (the stretches looked over never overlap).
      size_t open = name;
      while (open > 0 && tok[open - 1] != "[" && tok[open - 1] != "]") open--;
      if (open < 2 || tok[open - 1] != "[") continue;
      name = open - 2;
    }
    if (IsIdentifier(tok[name])) names.insert(tok[name]);
  }
  return names;
}

// The log as sent: at most kMaxLog bytes.
std::string Bounded(std::string log) {
  if (log.size() <= kMaxLog) return log;
  static const char cut[] = "\n(further messages left out)\n";
  log.resize(kMaxLog - (sizeof cut - 1));
  return log + cut;
}

bool ParseRequest(const std::string& message, Request* req) {
  std::string stage, fog;
  size_t at = 1;
  if (message.empty() || message[0] != 'T' || !Get(message, &at, &stage) || !Get(message, &at, &fog) ||
      !Get(message, &at, &req->entry) || !Get(message, &at, &req->sourceName) || !Get(message, &at, &req->source))
    return false;
  req->vertex = stage == "V";
  req->fixedFunctionFog = fog == "1";
  return true;
}

// One request: preprocess, check, compile. False when the game is gone.
bool Translate(SysChildProcess::Channel& channel, const Request& req) {
  // Each include is asked for once per request (the preprocessor and the compiler both read it).
  std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>> asked;
  auto ask = [&](const char* header, const char* includer, std::string* name, std::string* text) {
    const auto key = std::make_pair(std::string(header ? header : ""), std::string(includer ? includer : "\n"));
    auto hit = asked.find(key);
    if (hit == asked.end()) {
      std::string q = "I", answer;
      Put(&q, includer ? "1" : "0");
      Put(&q, key.first);
      Put(&q, includer ? includer : "");
      if (!channel.Write(q) || !channel.Read(&answer)) _exit(0);  // the game is gone
      size_t k = 1;
      std::pair<std::string, std::string> found;
      if (answer.empty() || answer[0] != '1' || !Get(answer, &k, &found.first) || !Get(answer, &k, &found.second))
        found.first = "\n";  // not found
      hit = asked.emplace(key, std::move(found)).first;
    }
    if (hit->second.first == "\n") return false;
    *name = hit->second.first;
    *text = hit->second.second;
    return true;
  };
  std::string log, preprocessed;
  std::vector<uint32_t> words;
  bool ok = Preprocess(req, ask, &preprocessed, &log);
  if (ok && preprocessed.size() > kMaxPreprocessed) {
    log += req.sourceName + ": " + req.entry + ": the text is too large once its macros and includes are expanded (" +
           std::to_string(preprocessed.size() >> 10) + " KB, at most " + std::to_string(kMaxPreprocessed >> 10) +
           " KB)\n";
    ok = false;
  }
  std::string annotated;  // one name a line
  if (ok) {
    const std::vector<std::string> tokens = Tokens(preprocessed);
    const std::string twice = GlobalDeclaredTwice(tokens);
    if (!twice.empty()) {
      log += req.sourceName + ": " + req.entry + ": the global '" + twice + "' is declared twice\n";
      ok = false;
    }
    for (const std::string& name : AnnotatedConstants(tokens)) annotated += name + "\n";
  }
  std::string().swap(preprocessed);
  if (ok) ok = Compile(req, ask, &words, &log);
  if (ok && words.size() * sizeof(uint32_t) > kMaxSpirv) {
    log += req.sourceName + ": " + req.entry + ": the compiled shader is too large\n";
    ok = false;
  }
  std::string r = "R";
  Put(&r, ok ? "1" : "0");
  Put(&r, Bounded(log));
  Put(&r, ok ? std::string((const char*)words.data(), words.size() * sizeof(uint32_t)) : std::string());
  Put(&r, ok ? annotated : std::string());
  return channel.Write(r);
}

}  // namespace

int Serve(int fd, int parent) {
  SetUpProcess(parent);
  const int parentFd = OpenParentWatch(parent);
  Glslang([] { glslang::InitializeProcess(); });
  SysChildProcess::Channel channel{fd};
  std::string message;
  try {
    for (;;) {
      WaitForRequest(fd, parentFd, parent);
      Working working;
      if (!channel.Read(&message)) break;
      Request req;
      if (!ParseRequest(message, &req)) return kExitInternalFault;
      std::string().swap(message);
      if (!channel.Write("A")) break;
      RequestTime time;
      if (!Translate(channel, req)) break;
    }
  } catch (const std::bad_alloc&) {
    OnOutOfMemory();
  } catch (...) {
    return kExitInternalFault;
  }
  return 0;
}

}  // namespace shaderc
