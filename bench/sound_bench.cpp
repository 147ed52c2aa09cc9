// Mixing cost: 64 playing voices rendered into one second of 44.1 kHz stereo output, in the
// device's 1024-frame blocks. One iteration is one second of sound; the CPU column is the cost
// of that second (goal: 5 ms or less).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/sound/sound.h"

namespace {

void BM_Mix64VoicesOneSecond(benchmark::State& state) {
  // Half the voices mono 22.05 kHz, half stereo 44.1 kHz, all looping, at assorted levels.
  std::vector<SndBuffer*> voices;
  for (int v = 0; v < 64; ++v) {
    bool stereo = v % 2 == 1;
    SndPcmFormat f;
    f.channels = stereo ? 2 : 1;
    f.sampleRate = stereo ? 44100 : 22050;
    f.blockAlign = f.channels * 2;
    size_t frames = (size_t)f.sampleRate * (1 + v % 3) / 2;
    std::vector<int16_t> pcm(frames * (size_t)f.channels);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = (int16_t)(3000 * std::sin(0.01 * (double)(i * (size_t)(v + 1))));
    SndBuffer* b = SndCreateBuffer(f, pcm.data(), pcm.size() * 2);
    SndSetVolume(b, -(v * 37) % 3000);
    SndSetPan(b, (v * 613) % 5000 - 2500);
    SndPlay(b, true);
    voices.push_back(b);
  }
  std::vector<float> out(1024 * 2);
  for (auto _ : state) {
    for (int done = 0; done < kSndMixRate; done += 1024) {
      SndRender(out.data(), std::min(1024, kSndMixRate - done));
      benchmark::DoNotOptimize(out.data());
    }
  }
  for (SndBuffer* b : voices) SndReleaseBuffer(b);
}
BENCHMARK(BM_Mix64VoicesOneSecond)->Unit(benchmark::kMillisecond);

}  // namespace
