// The script runtime on an injected clock: a physics world with the player's capsule, a
// sound manager on the dummy driver read through its instances, the script tables, items,
// the log, and the work folder a temporary one (data/sound under it).
//
// This program links RunAnimScript and RunSpawnStep wrapped: while s_Intercept is set the
// wrappers only record the call and stand in for the routine (a sequence runs to its end at
// line 1; a spawn step uses up one NUM); otherwise they pass the call on.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "items/items.h"
#include "physics/physops_fixture.h"
#include "platform/sound/sound.h"
#include "platform/system/system.h"
#include "player/player.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/levelchange.h"
#include "shell/log.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "support/testsupport.h"
#include "world/objmanager.h"
#include "world/records.h"

namespace scriptrt {

extern bool s_Intercept;
extern std::vector<AnimScriptRecord*> s_SequenceCalls;
extern std::vector<SpawnRecord*> s_SpawnSteps;
extern uint64_t s_Tick;

class ScriptRuntimeTest : public physops::PhysicsWorld {
protected:
  void SetUp() override;
  void TearDown() override;

  std::string Log() {
    LogCloseFile();
    return vmtest::ReadFile(m_Dir / "Vellmoor Logfile.txt");
  }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // A 16-bit mono WAV of frames frames at 22050 Hz written to data/sound/<file>.
  void WriteSound(const std::string& file, int frames);
  // An enabled, active trigger at (x, y, z).
  TriggerRecord* Trigger(const char* name, float x, float y, float z, float radius);
  SpawnRecord* Spawn(const char* name, float x, float y, float z);
  // A running sequence table entry with the given name.
  AnimScriptRecord* Sequence(const char* name);
  // Writes command lines from the first slot on: each entry is the command and its parameters.
  static void Lines(ScriptLine* lines, std::initializer_list<std::vector<std::string>> commands);
  // A level object carrying the script id.
  ObjectRecord* ObjectWithScriptId(int scriptId);
  // The live sound instances, in slot order.
  std::vector<const SoundInstance*> Playing() const;
  std::string SampleOf(const SoundInstance* in) const { return m_Sound->samples[in->sample].name; }
  void Advance(uint64_t ms) { s_Tick += ms; }

  vmtest::TempDir m_Dir;
  std::unique_ptr<cSoundManager> m_Sound;
  cSoundManager* m_OldSound = nullptr;
  std::string m_OldWorkDir, m_OldUserDir;
  uint32_t m_OldMake = 0;
  int m_OldContinue = 0;
  uint8_t m_OldPaused = 0;
  uint64_t m_OldPausedTotal = 0;
  char m_OldLevelPath[sizeof g_LevelPath] = {};
  ActorRecord m_OldViewer{};
  // The level stands for one loaded for play: its items and objects are looked for.
  vmtest::LevelBuiltForPlayScope m_BuiltForPlay{true};
};

}  // namespace scriptrt
