// The level script load: LoadLevelScript on a generated Script.txt of 5,000 ItemSettings
// entries over a level of named items, against the same file read token by token with
// ScriptFile::ReadToken alone, in the same run. BM_LevelScriptRatio alternates the two and
// reports both in milliseconds per read and their ratio (goal at 1,000 items: at most 3).
// Item lookups by name are linear, so the ratio grows with the item count (100, 1,000 and
// 10,000 items).
// Run: bench/bench_levelscript_bench.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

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

}  // namespace

BENCHMARK(BM_LoadLevelScript)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTokensOnly)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LevelScriptRatio)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
