// The level script load: LoadLevelScript on a generated Script.txt of 5,000 ItemSettings
// entries over a level of named items, against the same file read token by token with
// ScriptFile::ReadToken alone, in the same run. BM_LevelScriptRatio alternates the two and
// reports both in milliseconds per read and their ratio (goal at 1,000 items: at most 3).
// Item lookups by name are linear, so the ratio grows with the item count (100, 1,000 and
// 10,000 items).
//
// BM_BlockScriptRatio does the same for the blocks of a level's markers: a spawn scene of n
// triggers and n spawns (filled straight into the tables) and a script of n Trigger blocks
// (each with an IfKilled block naming two spawns), n Spawn blocks and n Anim blocks of 20
// lines (goal at 1,000 markers: at most 3). The block parsers find their markers by name, and
// those lookups are linear: BM_MarkerLookup times one lookup over 100 and 1,000 markers.
// Run: bench/bench_levelscript_bench.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "items/items.h"
#include "script/levelscript.h"
#include "script/script.h"
#include "script/scriptfile.h"

namespace {

constexpr int kEntries = 5000;

struct Level {
  std::string folder, path;

  explicit Level(int items) {
    char templ[] = "/tmp/vm-levelscript-XXXXXX";
    folder = mkdtemp(templ) ? templ : "/tmp";
    path = folder + "/Script.txt";
    cItemManager* manager = GetItemManager();
    manager->DeleteAllItems();
    for (int i = 0; i < items; ++i) {
      auto* item = new cItem_class();
      item->SetName(("Item" + std::to_string(i)).c_str());
      manager->AddItem(item);
    }
    // Keys every item takes and that change nothing that grows from read to read.
    std::mt19937 random(7);
    std::string text = "LevelSettings\r\n{\r\n\tWaterheight -1\r\n}\r\nItemSettings\r\n{\r\n";
    for (int e = 0; e < kEntries; ++e) {
      const std::string name = "Item" + std::to_string(random() % items);
      switch (e % 4) {
        case 0: text += "\tSetHoldTimer " + name + " 5000\r\n"; break;
        case 1: text += "\tSetToggleTimer " + name + " 1.5 0.5\r\n"; break;
        case 2: text += "\tSetItemActive " + name + "\r\n"; break;
        default: text += "\tSetItemInActive " + name + "\r\n"; break;
      }
    }
    text += "}\r\nGoal\r\n{\r\n\tObjective Reach_the_pool\r\n}\r\n";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file) {
      std::fwrite(text.data(), 1, text.size(), file);
      std::fclose(file);
    }
  }
  ~Level() {
    GetItemManager()->DeleteAllItems();
    std::remove(path.c_str());
    rmdir(folder.c_str());
  }
  // The baseline: every token of the file, nothing else.
  int ReadTokens() const {
    ScriptFile file(std::fopen(path.c_str(), "rb"));
    std::unique_ptr<char[]> token(new char[kScriptTokenBufferSize]);
    int tokens = 0;
    while (file.ReadToken(token.get(), kScriptTokenBufferSize)) ++tokens;
    return tokens;
  }
};

void BM_LoadLevelScript(benchmark::State& state) {
  Level level((int)state.range(0));
  for (auto _ : state) LoadLevelScript(level.path.c_str());
}

void BM_ReadTokensOnly(benchmark::State& state) {
  Level level((int)state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(level.ReadTokens());
}

void BM_LevelScriptRatio(benchmark::State& state) {
  Level level((int)state.range(0));
  using Clock = std::chrono::steady_clock;
  double load = 0.0, tokens = 0.0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    LoadLevelScript(level.path.c_str());
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(level.ReadTokens());
    const auto t2 = Clock::now();
    load += std::chrono::duration<double, std::milli>(t1 - t0).count();
    tokens += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  const double reads = (double)state.iterations();
  state.counters["LoadLevelScript_ms"] = load / reads;
  state.counters["ReadToken_ms"] = tokens / reads;
  state.counters["ratio"] = tokens > 0.0 ? load / tokens : 0.0;
}

// A level's markers and the script of their blocks.
struct BlockLevel {
  std::string folder, path;
  int markers;

  explicit BlockLevel(int n) : markers(n) {
    char templ[] = "/tmp/vm-blockscript-XXXXXX";
    folder = mkdtemp(templ) ? templ : "/tmp";
    path = folder + "/Script.txt";
    std::string text;
    for (int i = 0; i < n; ++i) {
      const std::string id = std::to_string(i), next = std::to_string((i + 1) % n);
      text += "TriggerMarker" + id + "\r\n{\r\n\tPropActivation\r\n\tObjective Reach the pool, then the door.\r\n"
              "\tPlaySample vo_welcome.wav NULL\r\n\tRemoveProp SpawnMarker" + id + "\r\n"
              "\tIfKilled SpawnMarker" + id + " SpawnMarker" + next + " then\r\n"
              "\t\tAnimation AnimMarker" + id + "\r\n\tendif\r\n\tSetItemActive Door" + id + "\r\n}\r\n";
    }
    for (int i = 0; i < n; ++i) {
      text += "SpawnMarker" + std::to_string(i) + "\r\n{\r\n\tON\r\n\tNUM -1\r\n\tPause 5\r\n"
              "\tObject DYN_Crate\r\n}\r\n";
    }
    static const char* const kAnimLines[] = {
        "Subtitle Welcome to the level, and mind the pool.", "PlaySample vo_welcome.wav NULL", "WaitUntil 4000",
        "SubtitleTimer 3000 Reach the pool.", "Text 0.5 0.5 1 3000 Centred text", "SetTarget SpawnMarker0 Player",
        "FadeIn 500 0", "CinemaBars", "Activate TriggerMarker0", "ChangeTarget SpawnMarker0 Player"};
    for (int i = 0; i < n; ++i) {
      text += "AnimMarker" + std::to_string(i) + "\r\n{\r\n";
      for (int l = 0; l < 20; ++l) text += std::string("\t") + kAnimLines[l % 10] + "\r\n";
      text += "}\r\n";
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file) {
      std::fwrite(text.data(), 1, text.size(), file);
      std::fclose(file);
    }
    FillScene();
  }
  ~BlockLevel() {
    ClearScriptTables();
    GetItemManager()->DeleteAllItems();
    std::remove(path.c_str());
    rmdir(folder.c_str());
  }
  // The tables as the spawn scene loader leaves them (the sequences a read adds go too).
  void FillScene() const {
    ClearScriptTables();
    GetItemManager()->DeleteAllItems();
    for (int i = 0; i < markers; ++i) {
      const float x = (float)i;
      AddTrigger(("TriggerMarker" + std::to_string(i)).c_str(), x, 0, 0, 1, 0, 0, 0);
      AddSpawn(("SpawnMarker" + std::to_string(i)).c_str(), x, 0, 2, 0, 0, 0);
    }
  }
  int ReadTokens() const {
    ScriptFile file(std::fopen(path.c_str(), "rb"));
    std::unique_ptr<char[]> token(new char[kScriptTokenBufferSize]);
    int tokens = 0;
    while (file.ReadToken(token.get(), kScriptTokenBufferSize)) ++tokens;
    return tokens;
  }
};

void BM_BlockScriptRatio(benchmark::State& state) {
  BlockLevel level((int)state.range(0));
  using Clock = std::chrono::steady_clock;
  double load = 0.0, tokens = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    level.FillScene();
    state.ResumeTiming();
    const auto t0 = Clock::now();
    LoadLevelScript(level.path.c_str());
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(level.ReadTokens());
    const auto t2 = Clock::now();
    load += std::chrono::duration<double, std::milli>(t1 - t0).count();
    tokens += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  const double reads = (double)state.iterations();
  state.counters["LoadLevelScript_ms"] = load / reads;
  state.counters["ReadToken_ms"] = tokens / reads;
  state.counters["ratio"] = tokens > 0.0 ? load / tokens : 0.0;
}

// One trigger and one spawn lookup by name, over names spread through the table.
void BM_MarkerLookup(benchmark::State& state) {
  const int n = (int)state.range(0);
  BlockLevel level(n);
  std::vector<std::string> triggers, spawns;
  for (int i = 0; i < n; ++i) {
    triggers.push_back("triggermarker" + std::to_string(i));
    spawns.push_back("SPAWNMARKER" + std::to_string(i));
  }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FindTriggerByName(triggers[i].c_str()));
    benchmark::DoNotOptimize(FindSpawnByName(spawns[i].c_str()));
    i = (i + 1) % triggers.size();
  }
}

}  // namespace

BENCHMARK(BM_BlockScriptRatio)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkerLookup)->Arg(100)->Arg(1000);
BENCHMARK(BM_LoadLevelScript)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTokensOnly)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LevelScriptRatio)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
