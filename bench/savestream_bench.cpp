// Savegame stream cost: 10,000 records shaped like an item's base record (150 bytes: two
// empty texts and 35 numbers of 4 bytes) written and read back field by field through the
// savegame stream, against the same fields passed by plain fwrite and fread calls in the same
// run, to a file in /tmp. Each iteration runs both; the counters give ms per 10,000 records
// for each and the ratio stream / plain (goal: 1.3 or less).
// Run: build with -DVM_BUILD_BENCH=ON, then bench/bench_savestream_bench.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "script/script.h"

namespace {

// Also sets the size of the check after the loop: 10,000 records of 150 bytes must give a stream
// file of 1,500,000 bytes.
constexpr int kRecords = 10000;

// In memory a record takes 2,188 bytes because of the two text arrays, while only the used part of
// each text goes to the file. A field added here has to be passed in TransferStream, WritePlain
// and ReadPlain alike, and kRecordBytes has to follow.
struct ItemLike {
  char name[1024];
  char text[1024];
  int32_t type, id, state, flags, linkCount, soundInstance, objectHandle, activeTimer;
  float timeAlive, health, damage, toggleTime, driveSpeed, driveMax, driveValue, snapBack;
  float position[3];
  float angles[3];
  float offset[3];
  int32_t spare[8];
  float scale[2];
};
// 2 x 5 bytes of empty texts + 35 x 4 bytes of numbers.
constexpr size_t kRecordBytes = 150;

// One function serves both directions: the second argument of SaveGameBegin (1 to write, 0 to
// read) decides whether the fields are stored or filled. The order of the calls is therefore the
// file layout. Results of single transfers are not looked at here; the caller takes failure from
// SaveGameClose.
void TransferStream(ItemLike* r) {
  SaveGameTransferString(r->name, sizeof r->name);
  SaveGameTransferString(r->text, sizeof r->text);
  int32_t* ints[] = {&r->type, &r->id, &r->state, &r->flags, &r->linkCount, &r->soundInstance, &r->objectHandle, &r->activeTimer};
  for (int32_t* v : ints) SaveGameTransfer(v, 4);
  float* floats[] = {&r->timeAlive, &r->health, &r->damage, &r->toggleTime, &r->driveSpeed, &r->driveMax, &r->driveValue, &r->snapBack};
  for (float* v : floats) SaveGameTransfer(v, 4);
  SaveGameTransfer(r->position, sizeof r->position);
  SaveGameTransfer(r->angles, sizeof r->angles);
  SaveGameTransfer(r->offset, sizeof r->offset);
  // The spare numbers go one call each, while position, angles, offset and scale go as blocks. The
  // plain functions split their calls the same way, so that the ratio compares like with like.
  for (int32_t& v : r->spare) SaveGameTransfer(&v, 4);
  SaveGameTransfer(r->scale, sizeof r->scale);
}

// The same fields with plain stdio calls and no checks.
void WritePlain(FILE* f, ItemLike* r) {
  for (char* s : {r->name, r->text}) {
    // The length counts the terminating zero, so an empty text is stored as length 1 and one zero
    // byte, 5 bytes in all.
    int32_t length = (int32_t)strlen(s) + 1;
    fwrite(&length, 4, 1, f);
    fwrite(s, 1, (size_t)length, f);
  }
  int32_t* ints[] = {&r->type, &r->id, &r->state, &r->flags, &r->linkCount, &r->soundInstance, &r->objectHandle, &r->activeTimer};
  for (int32_t* v : ints) fwrite(v, 4, 1, f);
  float* floats[] = {&r->timeAlive, &r->health, &r->damage, &r->toggleTime, &r->driveSpeed, &r->driveMax, &r->driveValue, &r->snapBack};
  for (float* v : floats) fwrite(v, 4, 1, f);
  fwrite(r->position, sizeof r->position, 1, f);
  fwrite(r->angles, sizeof r->angles, 1, f);
  fwrite(r->offset, sizeof r->offset, 1, f);
  for (int32_t& v : r->spare) fwrite(&v, 4, 1, f);
  fwrite(r->scale, sizeof r->scale, 1, f);
}

void ReadPlain(FILE* f, ItemLike* r) {
  // In this loop s is a plain pointer and sizeof would give the pointer's size, so the bound below
  // repeats the 1024 of the arrays.
  for (char* s : {r->name, r->text}) {
    int32_t length = 0;
    if (fread(&length, 4, 1, f) != 1 || length < 1 || length > 1024) return;
    if (fread(s, 1, (size_t)length, f) != (size_t)length) return;
  }
  int32_t* ints[] = {&r->type, &r->id, &r->state, &r->flags, &r->linkCount, &r->soundInstance, &r->objectHandle, &r->activeTimer};
  for (int32_t* v : ints) benchmark::DoNotOptimize(fread(v, 4, 1, f));
  float* floats[] = {&r->timeAlive, &r->health, &r->damage, &r->toggleTime, &r->driveSpeed, &r->driveMax, &r->driveValue, &r->snapBack};
  for (float* v : floats) benchmark::DoNotOptimize(fread(v, 4, 1, f));
  benchmark::DoNotOptimize(fread(r->position, sizeof r->position, 1, f));
  benchmark::DoNotOptimize(fread(r->angles, sizeof r->angles, 1, f));
  benchmark::DoNotOptimize(fread(r->offset, sizeof r->offset, 1, f));
  for (int32_t& v : r->spare) benchmark::DoNotOptimize(fread(&v, 4, 1, f));
  benchmark::DoNotOptimize(fread(r->scale, sizeof r->scale, 1, f));
}

// The process id in the name keeps two runs at the same time from writing to each other's files.
std::string TempPath(const char* name) { return std::string("/tmp/vm_savestream_") + std::to_string(getpid()) + name; }

double Ms(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_TenThousandItemRecords(benchmark::State& state) {
  std::vector<ItemLike> records(kRecords);
  for (int i = 0; i < kRecords; ++i) {
    ItemLike& r = records[(size_t)i];
    // Leaves both texts empty, which the 150 bytes per record depend on.
    memset(&r, 0, sizeof r);
    r.type = i % 29;
    r.id = i + 1;
    r.health = 100.0f - (float)(i % 50);
    r.position[0] = (float)i;
  }
  // Reads go to a second set of records, so every iteration writes the same source data.
  std::vector<ItemLike> back(kRecords);
  const std::string streamPath = TempPath("_stream"), plainPath = TempPath("_plain");
  double writeStream = 0, writePlain = 0, readStream = 0, readPlain = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    // Opening and closing are inside each timed part, so flushing buffered data at close counts
    // for both sides. Mode "wb" empties the file first, so its size stays that of one iteration.
    SaveGameBegin(fopen(streamPath.c_str(), "wb"), 1);
    for (ItemLike& r : records) TransferStream(&r);
    if (!SaveGameClose()) state.SkipWithError("the stream failed while writing");
    writeStream += Ms(t0);

    t0 = std::chrono::steady_clock::now();
    FILE* f = fopen(plainPath.c_str(), "wb");
    for (ItemLike& r : records) WritePlain(f, &r);
    fclose(f);
    writePlain += Ms(t0);

    // The read parts need the files written just above in the same iteration.
    t0 = std::chrono::steady_clock::now();
    SaveGameBegin(fopen(streamPath.c_str(), "rb"), 0);
    for (ItemLike& r : back) TransferStream(&r);
    if (!SaveGameClose()) state.SkipWithError("the stream failed while reading");
    readStream += Ms(t0);

    t0 = std::chrono::steady_clock::now();
    f = fopen(plainPath.c_str(), "rb");
    for (ItemLike& r : back) ReadPlain(f, &r);
    fclose(f);
    readPlain += Ms(t0);
    benchmark::DoNotOptimize(back.data());
  }
  // The times are sums over all iterations; dividing by n gives the mean, while the ratios use the
  // sums directly since n would cancel out.
  const double n = (double)state.iterations();
  state.counters["bytes_per_record"] = (double)kRecordBytes;
  state.counters["write_stream_ms"] = writeStream / n;
  state.counters["write_plain_ms"] = writePlain / n;
  state.counters["write_ratio"] = writePlain > 0 ? writeStream / writePlain : 0;
  state.counters["read_stream_ms"] = readStream / n;
  state.counters["read_plain_ms"] = readPlain / n;
  state.counters["read_ratio"] = readPlain > 0 ? readStream / readPlain : 0;
  // kRecordBytes is a figure worked out by hand, so it is checked against the stream file's real
  // size before the file is removed.
  if (FILE* check = fopen(streamPath.c_str(), "rb")) {
    fseek(check, 0, SEEK_END);
    if (ftell(check) != (long)(kRecordBytes * kRecords)) state.SkipWithError("the records are not 150 bytes each");
    fclose(check);
  }
  unlink(streamPath.c_str());
  unlink(plainPath.c_str());
}
BENCHMARK(BM_TenThousandItemRecords)->Unit(benchmark::kMillisecond);

}  // namespace
