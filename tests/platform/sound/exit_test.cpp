// The game ending through exit() while sound plays: exit runs the program's exit handlers and
// static destructors, the mixer's lists among them, while SDL's audio thread would still call the
// mixer. The device's callback has to be stopped before any of that goes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sound/sound.h"
#include "shell/fatal.h"
#include "shell/log.h"
#include "support/testsupport.h"

namespace {

// Set only in the child process: the file SDL's disk driver writes the mix into.
const char kRawEnv[] = "VM_SOUND_EXIT_RAW";
const char kTitle[] = "Error";
const char kMessage[] = "Sound test ends the game";

size_t FileSize(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 ? (size_t)st.st_size : 0;
}

// Waits until the device has written `bytes` more of the mix into the disk file: its callback ran
// that often meanwhile. The bound only ends a wait for a device that stopped.
void WaitForTheCallback(const char* raw, size_t bytes) {
  const size_t start = FileSize(raw);
  for (int i = 0; i < 20000 && FileSize(raw) < start + bytes; ++i) usleep(500);
}

std::vector<int16_t> g_Tone;
SndBuffer* g_Looping = nullptr;  // kept reachable for the sanitizer's leak check at exit
bool g_Ending = false;

// Runs after every exit handler registered later than the test's start, the sound layer's too.
void ReportAnOpenDeviceAtExit() {
  if (SndDeviceOpen()) fprintf(stderr, "sound device still open when the exit handlers ran\n");
}

// This program's objects come before the engine's library in the link, so this one is built
// before the mixer's lists and destroyed after them. When the device is still open then, it
// waits until the callback has run over the destroyed lists a few times: what a slow exit
// (many destructors, a busy machine) lets happen by chance.
struct AfterTheSoundLayer {
  ~AfterTheSoundLayer() {
    const char* raw = getenv(kRawEnv);
    if (!raw || !g_Ending || !SndDeviceOpen()) return;
    fprintf(stderr, "sound device still open after the sound layer's data was destroyed\n");
    WaitForTheCallback(raw, 4 * 1024 * kSndMixChannels * sizeof(float));
  }
} g_AfterTheSoundLayer;

// The child: a looping sound plays on the disk driver (no delay, so the callback runs
// back to back), then the game ends through FatalExit.
TEST(SoundExit, DISABLED_FatalExitWhileSoundPlays) {
  const char* raw = getenv(kRawEnv);
  ASSERT_NE(raw, nullptr);
  std::atexit(ReportAnOpenDeviceAtExit);
  g_Tone.assign(kSndMixRate / 10, 0);
  for (size_t i = 0; i < g_Tone.size(); ++i) g_Tone[i] = (int16_t)((i % 100) * 300 - 15000);
  SndPcmFormat f;
  f.sampleRate = kSndMixRate;
  g_Looping = SndCreateBuffer(f, g_Tone.data(), g_Tone.size() * 2);
  ASSERT_NE(g_Looping, nullptr);
  SndPlay(g_Looping, true);
  ASSERT_TRUE(SndOpenDevice());
  ASSERT_STREQ(SndDriverName(), "disk");
  WaitForTheCallback(raw, 4 * 1024 * kSndMixChannels * sizeof(float));
  ASSERT_TRUE(SndIsPlaying(g_Looping));
  g_Ending = true;
  FatalExit(kTitle, kMessage);
}

TEST(SoundExit, FatalExitWhileSoundPlaysStopsTheCallbackFirst) {
  vmtest::TempDir home;
  const std::string raw = home / "mix.raw", err = home / "stderr.txt";
  const pid_t pid = vmtest::StartTestInFreshProcess(
      "SoundExit.DISABLED_FatalExitWhileSoundPlays", home.path(),
      {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw, "SDL_DISKAUDIODELAY=0", std::string(kRawEnv) + "=" + raw},
      err);
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_TRUE(vmtest::WaitForChild(pid, 300, &status)) << "the child did not end";
  // Apart from the lines SDL's disk driver writes about itself, only FatalExit's line.
  std::string errors;
  std::istringstream lines(vmtest::ReadFile(err));
  for (std::string l; std::getline(lines, l);)
    if (l.rfind("CRITICAL: ", 0) != 0) errors += l + "\n";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n"
                                 << errors;
  EXPECT_EQ(WEXITSTATUS(status), 1) << errors;
  const std::string line = LogPrefixed("Vellmoor", LogPrefixed(kTitle, kMessage).c_str()) + "\n";
  EXPECT_EQ(errors, line);
}

}  // namespace
