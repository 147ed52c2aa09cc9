// Savegame speed on the demo level: the real game is started headless, New Game is clicked,
// and once the level has settled every item with an object is switched on, so doors and
// movers are mid-travel when the benchmarks run (inside the main loop's turn hook).
// - BM_WriteSavegame: SaveGame against the same bytes written through AtomicFileWriter.
// - BM_ReadSavegame: the file read with ReadFileBytes plus TransferGameState reading its
//   body, against ReadFileBytes alone, both timed the same way (pairtiming.h: medians over
//   the iterations of the loading thread's processor time, and of elapsed time); the level
//   reload that LoadGame does first is not timed. Each iteration reads the file several times
//   in a row, and every read is a sample of the baseline. Goal: ratio at most 3. The first
//   of those reads, right after the transfer, is given apart as well (first_ns, first_ratio):
//   it pays for fresh buffer pages and cold caches that the later reads do not.
// - BM_RestoreProps/N: the cost of each placed prop in a restore. Savegames of the demo level
//   with about N more props placed (copies of the level's own fixed props beside them,
//   N = 50, 500 and as many of 1,500 as the object table holds) are read as BM_ReadSavegame
//   reads, in turns with the demo level's own savegame; per_prop_ns is the difference of the
//   medians (thread processor time) over the props added (per_prop_wall_ns in elapsed time).
//   Fifteen turns each: at 50 props the difference is a few tenths of a millisecond, which
//   medians of fewer turns do not resolve. Goal: per_prop_ns at 1,500 within 1.5 times that
//   at 50.
// - BM_LoadGame: the whole LoadGame, reload included, for information.
// - BM_QuickLoadVsLevelLoad: LoadGame against LoadLevelByName of the same level (goal: at
//   most 1.3).
// Run: build with -DVM_BUILD_BENCH=ON, then bench/bench_savegame_bench (it has its own main:
// the benchmarks run once the game is up; Google Benchmark's options work as usual).
#include <benchmark/benchmark.h>

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "short.h"
#include "headless.h"
#include "pairtiming.h"
#include "items/items.h"
#include "physics/physics.h"
#include "platform/files/files.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/levelchange.h"
#include "shell/log.h"
#include "shell/mainloop.h"
#include "shell/startup.h"
#include "ui/ui.h"
#include "world/levelload.h"
#include "world/objmanager.h"
#include "world/scenefiles.h"
#include "world/records.h"

namespace {

const char* const kSaveName = "SaveBench.vmg";

int g_Argc = 0;
char** g_Argv = nullptr;

double Ms(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

std::string SavePath() { return SaveGameDir + "/" + kSaveName; }

// Processor time of the process (every thread) in ms.
double CpuMs() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

// The size of the savegame header: magic, version, the path's length and the path.
size_t HeaderSize(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 12) return 0;
  int32_t n;
  memcpy(&n, bytes.data() + 8, 4);
  return n > 0 && 12 + (size_t)n <= bytes.size() ? 12 + (size_t)n : 0;
}

// What LoadGame does before it reads the body: the level named in the header loaded again,
// without what the savegame brings back.
bool ReloadLevel(const std::vector<uint8_t>& bytes) {
  const size_t header = HeaderSize(bytes);
  if (header == 0) return false;
  const std::string folder(reinterpret_cast<const char*>(bytes.data()) + 12);
  std::string level;
  return JoinDataPath(WorkDir, folder + "levelgame.brk", &level) && LoadLevelByName(level.c_str(), 1) != 0;
}

void BM_WriteSavegame(benchmark::State& state) {
  double save = 0, plain = 0;
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    const int saved = SaveGame(kSaveName);
    save += Ms(t0);
    if (saved != 1 || !ReadFileBytes(SavePath(), &bytes)) {
      state.SkipWithError("SaveGame failed");
      return;
    }
    t0 = std::chrono::steady_clock::now();
    AtomicFileWriter writer(SaveGameDir + "/Plain.vmg");
    const bool written = writer.Write(bytes.data(), bytes.size()) && writer.Commit();
    plain += Ms(t0);
    if (!written) {
      state.SkipWithError("AtomicFileWriter failed");
      return;
    }
  }
  const double n = (double)state.iterations();
  state.counters["bytes"] = (double)bytes.size();
  state.counters["savegame_ms"] = save / n;
  state.counters["plain_ms"] = plain / n;
  state.counters["ratio"] = plain > 0 ? save / plain : 0;
}

void BM_ReadSavegame(benchmark::State& state) {
  std::vector<uint8_t> kept;
  if (SaveGame(kSaveName) != 1 || !ReadFileBytes(SavePath(), &kept) || HeaderSize(kept) == 0) {
    state.SkipWithError("no savegame to read");
    return;
  }
  constexpr int kPlainReads = 5;
  benchpair::Samples read, plain, first;
  for (auto _ : state) {
    state.PauseTiming();
    const bool reloaded = ReloadLevel(kept);
    state.ResumeTiming();
    if (!reloaded) {
      state.SkipWithError("the level reload failed");
      return;
    }
    const auto t0 = benchpair::Stamp::Now();
    std::vector<uint8_t> bytes;
    bool ok = ReadFileBytes(SavePath(), &bytes);
    const size_t header = HeaderSize(bytes);
    FILE* file = ok && header ? fmemopen(bytes.data() + header, bytes.size() - header, "rb") : nullptr;
    SaveGameBegin(file, 0);
    ok = file && TransferGameState();
    ok = SaveGameClose() == 1 && ok;
    read.Add(t0, benchpair::Stamp::Now());
    if (!ok) {
      state.SkipWithError("TransferGameState refused the savegame");
      return;
    }

    for (int r = 0; r < kPlainReads; ++r) {
      const auto p0 = benchpair::Stamp::Now();
      std::vector<uint8_t> again;
      ok = ReadFileBytes(SavePath(), &again);
      const auto p1 = benchpair::Stamp::Now();
      (r == 0 ? first : plain).Add(p0, p1);
      benchmark::DoNotOptimize(again.data());
      if (!ok) {
        state.SkipWithError("ReadFileBytes failed");
        return;
      }
    }
  }
  SaveGameBegin(nullptr, 0);
  SaveGameClose();
  state.counters["bytes"] = (double)kept.size();
  benchpair::Report(state, "read_transfer", read, "plain", plain);
  state.counters["first_ns"] = first.MedianCpuNs();
  state.counters["first_ratio"] = first.MedianCpuNs() > 0 ? read.MedianCpuNs() / first.MedianCpuNs() : 0;
}

// Reads the savegame body of bytes into the reloaded level (the reload is not timed); false
// when the level or the body is refused.
bool RestoreTimed(const std::vector<uint8_t>& bytes, benchpair::Samples* samples) {
  if (!ReloadLevel(bytes)) return false;
  const size_t header = HeaderSize(bytes);
  const auto t0 = benchpair::Stamp::Now();
  FILE* file = fmemopen(const_cast<uint8_t*>(bytes.data()) + header, bytes.size() - header, "rb");
  SaveGameBegin(file, 0);
  bool ok = file && TransferGameState();
  ok = SaveGameClose() == 1 && ok;
  samples->Add(t0, benchpair::Stamp::Now());
  return ok;
}

// The savegame of the running demo level with `extra` more props: copies of the level's fixed
// props (no body, no item, not "DYN_") beside them. Returns the props it placed.
int SavegameWithMoreProps(int extra, std::vector<uint8_t>* bytes) {
  std::vector<int> sources;
  for (int i = g_ObjManager.First(); i != -1; i = g_ObjManager.Next()) {
    const ObjectRecord* o = g_ObjManager.GetCurrent();
    if (o->name[0] && !o->HasBody && !o->item && strncasecmp(o->name, "DYN_", 4) != 0) sources.push_back(i);
  }
  std::vector<int> placed;
  for (int n = 0; n < extra && !sources.empty(); ++n) {
    const ObjectRecord source = *g_ObjManager.Record(sources[(size_t)n % sources.size()]);
    float position[3];
    memcpy(position, source.view ? source.view->m_Position : source.position, sizeof position);
    // Each round of copies stands beside the last (a grid of 6 a row, a prop's size apart), so
    // that copies do not stack in one another as no level places them.
    const int round = n / (int)sources.size() + 1;
    const float step = std::max({source.size[0], source.size[1], source.size[2], 1.0f}) + 1.0f;
    position[0] += (float)(round % 6 + 1) * step;
    position[2] += (float)(round / 6) * step;
    const float* angles = source.view ? source.view->m_BodyAngles : source.angles;
    if (!SpawnProp(source.name, position, angles[0], angles[1], angles[2])) break;
    placed.push_back(g_ObjManager.GetCurrentIndex());
  }
  const bool saved = SaveGame("PropsBench.vmg") == 1 && ReadFileBytes(SaveGameDir + "/PropsBench.vmg", bytes);
  for (int slot : placed) g_ObjManager.RemoveObject(slot, 0);
  return saved ? (int)placed.size() : -1;
}

void BM_RestoreProps(benchmark::State& state) {
  std::vector<uint8_t> base, more;
  int free = 0;
  for (int i = 0; i < kMaxObjects; ++i) free += g_ObjManager.Record(i)->type == -1;
  const int wanted = std::min((int)state.range(0), free - 10);
  const int added = SavegameWithMoreProps(wanted, &more);
  if (SaveGame(kSaveName) != 1 || !ReadFileBytes(SavePath(), &base) || HeaderSize(base) == 0 || added <= 0 ||
      HeaderSize(more) == 0) {
    state.SkipWithError("no savegames to read");
    return;
  }
  benchpair::Samples baseTimes, moreTimes;
  for (auto _ : state) {
    if (!RestoreTimed(base, &baseTimes) || !RestoreTimed(more, &moreTimes)) {
      state.SkipWithError("a restore failed");
      return;
    }
  }
  // Back to the demo level's own state for the benchmarks after this one.
  if (!RestoreTimed(base, &baseTimes)) state.SkipWithError("the last restore failed");
  state.counters["props"] = added;
  state.counters["base_ns"] = baseTimes.MedianCpuNs();
  state.counters["restore_ns"] = moreTimes.MedianCpuNs();
  state.counters["per_prop_ns"] = (moreTimes.MedianCpuNs() - baseTimes.MedianCpuNs()) / added;
  state.counters["per_prop_wall_ns"] = (moreTimes.MedianWallNs() - baseTimes.MedianWallNs()) / added;
}

void BM_LoadGame(benchmark::State& state) {
  if (SaveGame(kSaveName) != 1) {
    state.SkipWithError("SaveGame failed");
    return;
  }
  double load = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    const bool loaded = LoadGame(kSaveName);
    load += Ms(t0);
    if (!loaded) {
      state.SkipWithError("LoadGame failed");
      return;
    }
  }
  state.counters["loadgame_ms"] = load / (double)state.iterations();
}

// F9 against a plain level load: each iteration times LoadGame of the quick save and
// LoadLevelByName of the same level as New Game loads it (props and script included), in
// turns, both elapsed and in processor time of the process (the loading screen's drawing
// runs in the OpenGL driver's threads). Goal: F9 at most 1.3 times the plain load.
void BM_QuickLoadVsLevelLoad(benchmark::State& state) {
  std::vector<uint8_t> kept;
  if (SaveGame(kSaveName) != 1 || !ReadFileBytes(SavePath(), &kept) || HeaderSize(kept) == 0) {
    state.SkipWithError("no savegame to load");
    return;
  }
  std::string level;
  if (!JoinDataPath(WorkDir, std::string(reinterpret_cast<const char*>(kept.data()) + 12) + "levelgame.brk", &level)) {
    state.SkipWithError("the savegame names no level");
    return;
  }
  double quick = 0, plain = 0, quickCpu = 0, plainCpu = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    double c0 = CpuMs();
    const bool reloaded = LoadLevelByName(level.c_str(), 0) != 0;
    plainCpu += CpuMs() - c0;
    plain += Ms(t0);
    t0 = std::chrono::steady_clock::now();
    c0 = CpuMs();
    const bool loaded = LoadGame(kSaveName);
    quickCpu += CpuMs() - c0;
    quick += Ms(t0);
    if (!reloaded || !loaded) {
      state.SkipWithError(reloaded ? "LoadGame failed" : "the level did not load");
      return;
    }
  }
  const double n = (double)state.iterations();
  state.counters["loadgame_ms"] = quick / n;
  state.counters["loadlevel_ms"] = plain / n;
  state.counters["ratio"] = plain > 0 ? quick / plain : 0;
  state.counters["loadgame_cpu_ms"] = quickCpu / n;
  state.counters["loadlevel_cpu_ms"] = plainCpu / n;
  state.counters["cpu_ratio"] = plainCpu > 0 ? quickCpu / plainCpu : 0;
}

BENCHMARK(BM_WriteSavegame)->Unit(benchmark::kMillisecond)->Iterations(vmbench::Runs(20));
BENCHMARK(BM_ReadSavegame)->Unit(benchmark::kMillisecond)->Iterations(vmbench::Runs(15));
BENCHMARK(BM_RestoreProps)->Unit(benchmark::kMillisecond)->Iterations(vmbench::Runs(15))->Arg(50)->Arg(500)->Arg(1500);
BENCHMARK(BM_LoadGame)->Unit(benchmark::kMillisecond)->Iterations(vmbench::Runs(3));
BENCHMARK(BM_QuickLoadVsLevelLoad)->Unit(benchmark::kMillisecond)->Iterations(vmbench::Runs(3));

// ---- The game around the benchmarks ----

enum Phase { kMenu, kSettle, kMoving };
Phase g_Phase = kMenu;
int g_MenuTurn = 0;  // the turn the menu first showed (after the logo movies)
uint64_t g_PhaseStart = 0;

void Enter(Phase phase) {
  g_Phase = phase;
  g_PhaseStart = GameTimeMs();
}

void Click(int turn, int at, int x, int y) {
  if (turn == at) PlatPushMouseMove(x, y);
  if (turn == at + 2) PlatPushMouseButton(kPlatMouseLeft, true, x, y);
  if (turn == at + 4) PlatPushMouseButton(kPlatMouseLeft, false, x, y);
}

void Finish(int code) {
  fflush(stdout);
  fflush(stderr);
  LogCloseFile();
  benchheadless::RemoveTree(benchheadless::g_UserFolder);
  _exit(code);
}

void Turn(int turn) {
  if (turn > 20000) {
    fprintf(stderr, "the game did not reach the level (phase %d)\n", (int)g_Phase);
    Finish(2);
  }
  // The logo movies end at the first turn they play, as Esc would end them.
  if (g_VideoPlayer.IsPlaying()) {
    g_VideoPlayer.Close();
    g_MenuTurn = turn;
  }
  const int menu = g_MenuTurn;
  Click(turn, menu + 3, 500, 280);  // New Game
  Click(turn, menu + 9, 500, 320);  // Normal
  switch (g_Phase) {
    case kMenu:
      if (turn > g_MenuTurn + 20 && g_MenuState == 0 && GetPhysics() && GetPhysics()->m_ViewerCapsule) Enter(kSettle);
      break;
    case kSettle:
      if (GameTimeMs() - g_PhaseStart > 500) {
        for (cItem_class* item : GetItemManager()->m_Items)
          if (item && item->m_Object) item->SetActive(true);
        Enter(kMoving);
      }
      break;
    case kMoving:
      if (GameTimeMs() - g_PhaseStart > 700) {
        benchmark::Initialize(&g_Argc, g_Argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        Finish(0);
      }
      break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  g_Argc = argc;
  g_Argv = argv;
  if (!getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  if (!getenv("SDL_AUDIODRIVER")) setenv("SDL_AUDIODRIVER", "dummy", 1);
  // The game's user folder goes to a folder of its own.
  std::string home = "/tmp/vm-savegame-bench-XXXXXX";
  if (!mkdtemp(home.data())) return 1;
  benchheadless::g_UserFolder = home;
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  if (chdir(VM_SOURCE_DIR) != 0) return 1;
  g_MainLoopTurnHook = Turn;
  return VellmoorMain();
}
