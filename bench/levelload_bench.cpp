// Level load speed: LoadLevelByName of the bundled demo level (Mission001_Blackouts) end to
// end on the headless device, against plain whole-file reads of every file of the same level
// folder in the same run. Reports ms per load, ms per plain read of the folder and their ratio
// (no goal: the load converts, builds and uploads; the baseline shows a loaded machine), and
// the run's first load apart from the later ones. The program first runs the game's own
// start-up (window, device, static textures, fonts, menu pictures, sounds), so its first load
// is what New Game costs a player. Beside the elapsed time each load gives the processor time
// and the page faults of the loading thread, which a busy machine does not change.
// Run: build with -DVM_BUILD_BENCH=ON, then bench/bench_levelload_bench.
#include <benchmark/benchmark.h>

#include "short.h"
#include "headless.h"
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "platform/window/window.h"
#include "render/render.h"
#include "shell/input.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/window.h"
#include "world/world.h"

namespace {

constexpr int kW = 320;
constexpr int kH = 240;
const char* const kMission = "/Data/LevelData/Mission001_Blackouts/";

void ListFiles(const std::string& path, std::vector<std::string>* out) {
  DIR* dir = opendir(path.c_str());
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string full = path + "/" + name;
    struct stat st;
    if (stat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      ListFiles(full, out);
    else
      out->push_back(full);
  }
  closedir(dir);
}

bool SetUp() {
  static int ready = -1;
  if (ready >= 0) return ready == 1;
  ready = 0;
  g_UseShader = -1;
  if (!benchheadless::StartFolders("vm-levelload-bench") || !benchheadless::StartGame(kW, kH)) return false;
  ready = 1;
  return true;
}

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Processor time of the calling thread in ms: on a busy machine the elapsed time follows the
// other programs' load.
double ThreadCpuMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

// Minor and major page faults of the calling thread so far: the first touch of fresh memory
// costs a fault a page, whatever else the machine runs.
double ThreadPageFaults() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return (double)(u.ru_minflt + u.ru_majflt);
}

// The resident memory of the process in MB (VmRSS) and its peak so far (VmHWM): what the
// faults of a load leave in use.
void ResidentMb(double* rss, double* peak) {
  *rss = *peak = 0.0;
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    long kb = 0;
    if (std::sscanf(line, "VmRSS: %ld", &kb) == 1) *rss = (double)kb / 1024.0;
    if (std::sscanf(line, "VmHWM: %ld", &kb) == 1) *peak = (double)kb / 1024.0;
  }
  std::fclose(f);
}

// Both in one run: each iteration loads the level once and reads the folder's files once.
void BM_LoadLevelVsPlainReads(benchmark::State& state) {
  if (!SetUp()) {
    state.SkipWithError("no headless device");
    return;
  }
  const std::string folder = ResolvePath(WorkDir + kMission);
  std::vector<std::string> files;
  ListFiles(folder, &files);
  if (files.empty()) {
    state.SkipWithError("the demo level is not in Data/LevelData");
    return;
  }
  const std::string level = folder + "level.brk";
  double loadMs = 0.0, readMs = 0.0, loadCpuMs = 0.0;
  // The first load after the start-up also pays what a program does once per level folder
  // (the first decodes and uploads of the level's pictures, the first shaders of its effects,
  // the import's work buffers); the later ones show a level loaded again (a checkpoint, F9,
  // New Game once more), which keeps what did not change.
  double firstMs = -1.0, firstCpuMs = -1.0, laterMs = 0.0, laterCpuMs = 0.0;
  double firstFaults = 0.0, laterFaults = 0.0;
  double firstRssMb = 0.0, firstPeakMb = 0.0;
  int later = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    double rss0 = 0.0, peak0 = 0.0;
    if (firstMs < 0.0) ResidentMb(&rss0, &peak0);
    auto t0 = std::chrono::steady_clock::now();
    const double c0 = ThreadCpuMs();
    const double f0 = ThreadPageFaults();
    benchmark::DoNotOptimize(LoadLevelByName(level.c_str(), 0));
    const double cpu = ThreadCpuMs() - c0;
    const double faults = ThreadPageFaults() - f0;
    loadCpuMs += cpu;
    auto t1 = std::chrono::steady_clock::now();
    if (firstMs < 0.0) {
      firstMs = Ms(t1 - t0);
      firstCpuMs = cpu;
      firstFaults = faults;
      double rss1 = 0.0, peak1 = 0.0;
      ResidentMb(&rss1, &peak1);
      firstRssMb = rss1 - rss0;
      firstPeakMb = peak1 - peak0;
    } else {
      laterMs += Ms(t1 - t0);
      laterCpuMs += cpu;
      laterFaults += faults;
      ++later;
    }
    for (const std::string& f : files) {
      std::vector<uint8_t> data;
      ReadFileBytes(f, &data);
      bytes += (int64_t)data.size();
      benchmark::DoNotOptimize(data.data());
    }
    auto t2 = std::chrono::steady_clock::now();
    loadMs += Ms(t1 - t0);
    readMs += Ms(t2 - t1);
  }
  const double n = (double)state.iterations();
  state.counters["load_ms"] = loadMs / n;
  state.counters["load_cpu_ms"] = loadCpuMs / n;
  state.counters["plain_read_ms"] = readMs / n;
  state.counters["first_load_ms"] = firstMs;
  state.counters["first_load_cpu_ms"] = firstCpuMs;
  state.counters["later_load_ms"] = later ? laterMs / later : 0.0;
  state.counters["later_load_cpu_ms"] = later ? laterCpuMs / later : 0.0;
  state.counters["first_load_faults"] = firstFaults;
  state.counters["later_load_faults"] = later ? laterFaults / later : 0.0;
  // What the first load adds to the resident memory, and to its peak.
  state.counters["first_load_rss_mb"] = firstRssMb;
  state.counters["first_load_peak_rss_mb"] = firstPeakMb;
  state.counters["ratio"] = readMs > 0.0 ? loadMs / readMs : 0.0;
  state.counters["folder_bytes"] = (double)bytes / n;
  state.counters["files"] = (double)files.size();
}
BENCHMARK(BM_LoadLevelVsPlainReads)->Unit(benchmark::kMillisecond)->Iterations(vmbench::Runs(5));

}  // namespace
