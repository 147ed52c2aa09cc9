// The output device: SDL audio in 44.1 kHz float stereo with the mixer as its callback.
#include <SDL.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/sound/sound.h"
#include "platform/system/log.h"

namespace {

SDL_AudioDeviceID g_Device = 0;
std::string g_DriverName;
bool g_Held = false;

void SDLCALL AudioCallback(void*, Uint8* stream, int len) {
  SndRender(reinterpret_cast<float*>(stream), len / (int)(sizeof(float) * kSndMixChannels));
}

// Starts SDL's audio on the named driver (null: SDL's own choice, SDL_AUDIODRIVER included) and
// opens the default device. On failure *why holds SDL's message and audio is shut down again.
bool TryOpen(const char* driver, std::string* why) {
  if (driver) SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver, SDL_HINT_OVERRIDE);
  int rc = SDL_InitSubSystem(SDL_INIT_AUDIO);
  if (driver) SDL_ResetHint(SDL_HINT_AUDIODRIVER);
  if (rc != 0) {
    *why = SDL_GetError();
    return false;
  }
  SDL_AudioSpec want{};
  want.freq = kSndMixRate;
  want.format = AUDIO_F32SYS;
  want.channels = kSndMixChannels;
  want.samples = 1024;
  want.callback = AudioCallback;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to whatever the hardware wants.
  g_Device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (g_Device == 0) {
    *why = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  const char* name = SDL_GetCurrentAudioDriver();
  g_DriverName = name ? name : "";
  SDL_PauseAudioDevice(g_Device, g_Held ? 1 : 0);
  return true;
}

pid_t g_ExitHandlerPid = 0;

// Every exit() (FatalExit, a return from main, ExitGame) runs the exit handlers and static
// destructors while SDL's audio thread may be in the callback: the device is closed first, which
// waits for a running callback to return, so that no mix runs over the mixer's lists as they are
// destroyed. Registered when a device first opens, long after those lists were built, it runs
// before their destructors.
void CloseDeviceAtExit() {
  if (getpid() == g_ExitHandlerPid) SndCloseDevice();
}

bool Opened() {
  if (g_ExitHandlerPid == 0 && std::atexit(CloseDeviceAtExit) == 0) g_ExitHandlerPid = getpid();
  return true;
}

}  // namespace

bool SndOpenDevice() {
  if (g_Device != 0) return true;
  std::string why;
  if (TryOpen(nullptr, &why)) {
    LogDebug("Sound device opened on the %s driver", g_DriverName.c_str());
    return Opened();
  }
  LogDebug("No sound device (%s); using the dummy sound driver", why.c_str());
  if (TryOpen("dummy", &why)) return Opened();
  LogDebug("The dummy sound driver failed too: %s", why.c_str());
  return false;
}

void SndCloseDevice() {
  if (g_Device == 0) return;
  SDL_CloseAudioDevice(g_Device);  // waits for a running callback to return
  g_Device = 0;
  g_DriverName.clear();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SndDeviceOpen() { return g_Device != 0; }

const char* SndDriverName() { return g_DriverName.c_str(); }

void SndHoldDevice(bool hold) {
  g_Held = hold;
  if (g_Device != 0) SDL_PauseAudioDevice(g_Device, hold ? 1 : 0);
}
