/*
 * Runs the script runtime on a clock the test moves, with its files in a temporary folder and two
 * of its routines swapped for recorders. SetUp saves the globals before overwriting them, and
 * TearDown puts them back before the base world is torn down. The recorders, their lists and the
 * clock are program-wide, and s_Intercept decides whether a call is recorded or passed on. The
 * helpers add to the global script tables and return pointers into them.
 */
#include "script/scriptruntime_fixture.h"

#include <cstdio>
#include <cstring>

#include "script/scripttables.h"
#include "shell/settings.h"
#include "world/records.h"

namespace scriptrt {
bool s_Intercept = false;
std::vector<AnimScriptRecord*> s_SequenceCalls;
std::vector<SpawnRecord*> s_SpawnSteps;
uint64_t s_Tick = 0;
namespace {
uint64_t FakeTick() { return s_Tick; }
}  // namespace
}  // namespace scriptrt

using namespace scriptrt;

// The linker's wrap option sends calls to the __wrap_ name and keeps the routine itself under
// __real_. Both carry the mangled C++ name, so a changed signature needs new names here.
extern "C" void __real__Z13RunAnimScriptP16AnimScriptRecord(AnimScriptRecord* sequence);
extern "C" void __wrap__Z13RunAnimScriptP16AnimScriptRecord(AnimScriptRecord* sequence) {
  if (!s_Intercept) return __real__Z13RunAnimScriptP16AnimScriptRecord(sequence);
  s_SequenceCalls.push_back(sequence);
  sequence->running = 0;
  sequence->currentLine = 1;
}
extern "C" void __real__Z12RunSpawnStepP11SpawnRecordm(SpawnRecord* spawn, uint64_t now);
extern "C" void __wrap__Z12RunSpawnStepP11SpawnRecordm(SpawnRecord* spawn, uint64_t now) {
  if (!s_Intercept) return __real__Z12RunSpawnStepP11SpawnRecordm(spawn, now);
  s_SpawnSteps.push_back(spawn);
  // The count stops at 0: with num 2, two calls bring it to 0 and a third is recorded but takes
  // nothing off.
  if (spawn->num > 0) --spawn->num;
}

namespace scriptrt {

void ScriptRuntimeTest::SetUp() {
  PhysicsWorld::SetUp();
  m_OldViewer = g_Viewer;
  m_OldWorkDir = WorkDir;
  m_OldUserDir = UserDir;
  m_OldMake = g_MakeLogFile;
  m_OldContinue = g_continueLevel;
  WorkDir = m_Dir.path();
  UserDir = m_Dir.path();
  g_MakeLogFile = 1;
  LogCloseFile();
  // The clock is set and installed before g_LastSpawnUpdate is read below, so the time since the
  // last spawn update starts on the test's clock.
  s_Tick = 1000000;
  SysSetTickSource(FakeTick);
  m_OldPaused = g_Paused;
  m_OldPausedTotal = g_PausedTotalMs;
  g_Paused = 0;
  g_PausedTotalMs = 0;
  // No level: a checkpoint's savegame is refused, as without a level folder.
  snprintf(m_OldLevelPath, sizeof m_OldLevelPath, "%s", g_LevelPath);
  g_LevelPath[0] = 0;
  ClearScriptTables();
  g_LastSpawnUpdate = GameTimeMs();
  g_continueLevel = 0;
  g_Viewer.m_Position[0] = g_Viewer.m_Position[1] = g_Viewer.m_Position[2] = 0.0f;
  g_Viewer.m_CutsceneMode = 0;
  g_Viewer.m_ScriptControl = 0;
  g_Viewer.m_RespawnPos = nullptr;
  g_Viewer.m_RespawnAngles = nullptr;
  g_Viewer.m_HeldObject = nullptr;
  g_Viewer.m_ScriptFlag = 0;
  SndHoldDevice(true);
  m_Sound = std::make_unique<cSoundManager>();
  m_OldSound = g_SoundManager;
  g_SoundManager = m_Sound.get();
  s_Intercept = true;
  // The lists outlive a test, so calls left by the one before are dropped.
  s_SequenceCalls.clear();
  s_SpawnSteps.clear();
}

void ScriptRuntimeTest::TearDown() {
  s_Intercept = false;
  g_ObjManager.RemoveObject(-1, 0);
  ClearScriptTables();
  GetItemManager()->DeleteAllItems();
  // The global pointer is turned away from the test's manager before that is destroyed.
  g_SoundManager = m_OldSound;
  m_Sound.reset();
  SndHoldDevice(false);
  SysSetTickSource(nullptr);
  g_Paused = m_OldPaused;
  g_PausedTotalMs = m_OldPausedTotal;
  snprintf(g_LevelPath, sizeof g_LevelPath, "%s", m_OldLevelPath);
  LogCloseFile();
  g_continueLevel = m_OldContinue;
  g_MakeLogFile = m_OldMake;
  WorkDir = m_OldWorkDir;
  UserDir = m_OldUserDir;
  g_Viewer = m_OldViewer;
  PhysicsWorld::TearDown();
}

void ScriptRuntimeTest::WriteSound(const std::string& file, int frames) {
  auto u32 = [](uint32_t v) { return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)}; };
  auto u16 = [](uint32_t v) { return std::string{(char)v, (char)(v >> 8)}; };
  // PCM, one channel, 22050 frames a second at 2 bytes each, hence 44100 bytes a second. The
  // samples are silence. With 100 frames the data is 200 bytes and the RIFF size 4 + 24 + 8 + 200
  // = 236.
  const std::string fmt = u16(1) + u16(1) + u32(22050) + u32(44100) + u16(2) + u16(16);
  const std::string data((size_t)frames * 2, '\0');
  const std::string body = "WAVE" + std::string("fmt ") + u32(16) + fmt + "data" + u32((uint32_t)data.size()) + data;
  vmtest::WriteFile(m_Dir / ("data/sound/" + file), "RIFF" + u32((uint32_t)body.size()) + body);
}

TriggerRecord* ScriptRuntimeTest::Trigger(const char* name, float x, float y, float z, float radius) {
  AddTrigger(name, x, y, z, radius, 0.0f, 0.0f, 0.0f);
  TriggerRecord* t = &g_Triggers[g_TriggerCount - 1];
  t->enabled = 1;
  return t;
}

SpawnRecord* ScriptRuntimeTest::Spawn(const char* name, float x, float y, float z) {
  AddSpawn(name, x, y, z, 0.0f, 0.0f, 0.0f);
  return &g_Spawns[g_SpawnCount - 1];
}

AnimScriptRecord* ScriptRuntimeTest::Sequence(const char* name) {
  AnimScriptRecord* s = &g_AnimScripts[g_AnimScriptCount++];
  memset(s, 0, sizeof *s);
  strncpy(s->name, name, sizeof s->name - 1);
  return s;
}

// Each entry needs at least its command; word i goes to params[i - 1] and words past kScriptParams
// are dropped. Slots after the last entry keep what they held.
void ScriptRuntimeTest::Lines(ScriptLine* lines, std::initializer_list<std::vector<std::string>> commands) {
  for (const auto& command : commands) {
    memset(lines, 0, sizeof *lines);
    strncpy(lines->command, command[0].c_str(), kScriptCommandSize - 1);
    for (size_t i = 1; i < command.size() && i <= kScriptParams; ++i)
      strncpy(lines->params[i - 1], command[i].c_str(), kScriptParamSize - 1);
    ++lines;
  }
}

ObjectRecord* ScriptRuntimeTest::ObjectWithScriptId(int scriptId) {
  const int slot = g_ObjManager.AddObject(1, -2, 0.0f, 0.0f, 0.0f, -1, 0);
  EXPECT_GE(slot, 0);
  ObjectRecord* o = g_ObjManager.Record(slot);
  o->scriptId = scriptId;
  return o;
}

// The pointers lead into m_Sound, so they end with the test; a negative sample marks a free slot.
std::vector<const SoundInstance*> ScriptRuntimeTest::Playing() const {
  std::vector<const SoundInstance*> out;
  for (const SoundInstance& in : m_Sound->instances)
    if (in.sample >= 0) out.push_back(&in);
  return out;
}

}  // namespace scriptrt
