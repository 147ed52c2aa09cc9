// The sound manager: named samples played by name with attenuation and pan, and music that
// cross-fades between named tracks.
#pragma once

class cSoundManager {
public:
  void LoadAllSounds();
  // Plays a sound by name; returns the instance index, -1 when none.
  int PlaySound(const char* name, int sampleIndex, int flags, float volume, float x, float y, float z,
                float range, void* owner);
  void SetVolume(int instance, float volume);
  void StopAll();
  // Attenuation and pan of every playing instance; once per frame.
  void Update();
  // Cross-fades to the named track; with null advances the running fade.
  void PlayMusic(const char* name);
  void Exit();
};

// The sound manager (null before the start-up creates it and after the shutdown).
extern cSoundManager* g_SoundManager;
