// Particle-system instances: set-up, the emission cycle's start, triggering, suspending,
// moving, the 52-byte savegame block, allocation failure and the end; and the callers that
// start, move, finish and let go of instances.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fx/fx.h"
#include "fxtest.h"
#include "script/proptypes.h"
#include "script/script.h"
#include "platform/sound/sound.h"
#include "shell/sound.h"
#include "world/objmanager.h"
#include "world/scenefiles.h"

namespace {

ParticleSystemDescriptor Desc(float duration, float repeatMin, float repeatMax) {
  ParticleSystemDescriptor d;
  d.m_MaxParticles = 10;
  d.m_Duration = duration;
  d.m_RepeatMin = repeatMin;
  d.m_RepeatMax = repeatMax;
  return d;
}

class InstanceTest : public ::testing::Test {
protected:
  fxtest::FixedClock m_Clock{50000};
  fxtest::LogCapture m_Log;
  fxtest::WorkFolder m_Work;
};

TEST_F(InstanceTest, SetUpAndTheEmissionCycle) {
  const struct Case {
    float duration, repeatMin, repeatMax;
    bool triggered;
    float timer;         // after set-up
    float waitLo, waitHi;  // the repeat wait drawn
  } cases[] = {
      {0.5f, 0.0f, 0.0f, true, 0.5f, 0.0f, 0.0f},     // one-shot burst
      {0.0f, 0.0f, 0.0f, false, -10.0f, 0.0f, 0.0f},  // endless
      {0.5f, 2.0f, 2.0f, false, 0.5f, 0.0f, 0.0f},    // equal repeat values: no repeat
      {0.5f, 2.0f, 2.5f, false, 0.5f, 2.0f, 2.5f},    // waits once before the first burst
      {0.00005f, 0.0f, 0.0f, true, -10.0f, 0.0f, 0.0f},  // a burst too short is endless
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.duration);
    ParticleSystemInstance s;
    auto* child = new ParticleSystemInstance();
    s.m_Children.push_back(child);
    EXPECT_EQ(s.InitFromDescriptor(Desc(c.duration, c.repeatMin, c.repeatMax)), c.triggered);
    EXPECT_EQ(s.m_Triggered, c.triggered);
    EXPECT_EQ(s.m_Dormant, !c.triggered);
    EXPECT_FLOAT_EQ(s.m_EmitTimer, c.timer);
    EXPECT_GE(s.m_RepeatWait, c.waitLo);
    EXPECT_LE(s.m_RepeatWait, c.waitHi);
    EXPECT_EQ(child->m_Triggered, c.triggered) << "a one-shot triggers its children";
    EXPECT_EQ(ParticleSystemRunning(&s), c.timer != 0.0f || c.waitHi > 0.0f);
    ASSERT_TRUE(s.Create());
    ASSERT_NE(s.m_Vertices, nullptr);
    EXPECT_EQ(s.m_LastTick, 50000u);
    EXPECT_EQ(s.m_Sound, -1);
    // The arrays hold Max Particles + 2 entries (ASAN sees a write past them).
    s.m_Vertices[11].colour = 1;
    s.m_Motion[11].life = 1.0f;
  }
}

TEST_F(InstanceTest, TriggeringSuspendingAndMoving) {
  const struct Case {
    float timer, wait;
    uint8_t flag;
    float timerAfter;
    bool triggered;
  } cases[] = {
      {-10.0f, 0.0f, 1, 0.1f, true},   // endless: 0.1 s more
      {0.7f, 1.0f, 1, 0.7f, true},     // in a burst: keeps it, loses the repeat
      {-1.0f, 0.0f, 1, -1.0f, true},   // burst over: only the flag
      {-10.0f, 2.0f, 0, -10.0f, false},  // untriggered: repeat off, timer alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timer);
    ParticleSystemInstance s;
    auto* child = new ParticleSystemInstance();
    s.m_Children.push_back(child);
    s.m_EmitTimer = c.timer;
    s.m_RepeatWait = c.wait;
    s.m_Desc.m_RepeatMin = 1.0f;
    s.m_Desc.m_RepeatMax = 3.0f;
    s.SetActive(c.flag);
    EXPECT_FLOAT_EQ(s.m_EmitTimer, c.timerAfter);
    EXPECT_EQ(s.m_RepeatWait, 0.0f);
    EXPECT_EQ(s.m_Desc.m_RepeatMin, 0.0f);
    EXPECT_EQ(s.m_Desc.m_RepeatMax, 0.0f);
    EXPECT_EQ(s.m_Triggered, c.triggered);
    EXPECT_EQ(child->m_Triggered, c.triggered);
  }

  ParticleSystemInstance s;
  auto* child = new ParticleSystemInstance();
  auto* grandchild = new ParticleSystemInstance();
  child->m_Children.push_back(grandchild);
  s.m_Children.push_back(child);
  cFx_class shimmer, childEffect;
  s.m_Effect = &shimmer;
  child->m_Effect = &childEffect;
  s.SetSuspended(1);
  EXPECT_TRUE(s.m_Suspended && child->m_Suspended);
  EXPECT_FALSE(grandchild->m_Suspended);
  s.SetSuspended(0);
  EXPECT_FALSE(s.m_Suspended || child->m_Suspended);
  s.SetPosition(1, 2, 3);
  const float point[3] = {4, 5, 6};
  for (int pass = 0; pass < 2; ++pass) {
    const float x = pass ? 4.0f : 1.0f, y = pass ? 5.0f : 2.0f, z = pass ? 6.0f : 3.0f;
    for (const cFx_class* e : {&shimmer, &childEffect}) {
      EXPECT_EQ(e->position[0], x);
      EXPECT_EQ(e->position[1], -y);
      EXPECT_EQ(e->position[2], z);
    }
    for (const ParticleSystemInstance* i : std::vector<const ParticleSystemInstance*>{&s, child, grandchild}) {
      EXPECT_EQ(i->m_Position[0], x);
      EXPECT_EQ(i->m_Position[1], y);
      EXPECT_EQ(i->m_Position[2], z);
    }
    s.SetPositionV(point);
  }
  s.m_Effect = child->m_Effect = nullptr;
}

// The block as the stream writes it, little-endian.
struct Block {
  std::string bytes;
  template <class T>
  Block& Put(T v) {
    bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    return *this;
  }
};

Block HandBuilt(float x, uint8_t looping, uint8_t triggered) {
  Block b;
  b.Put<int32_t>(7).Put(x).Put(2.0f).Put(3.0f).Put(1.5f).Put(2.5f).Put(looping).Put<uint8_t>(1);
  b.Put<int32_t>(4).Put(10.0f).Put(0.25f).Put(33.0f).Put(-1.0f).Put(1.75f).Put<uint8_t>(0).Put(triggered);
  return b;
}

TEST_F(InstanceTest, SavegameBlock) {
  ParticleSystemInstance s;
  auto* child = new ParticleSystemInstance();
  s.m_Children.push_back(child);
  cFx_class effect;
  s.m_Effect = &effect;
  s.m_SaveId = 7;
  s.SetPosition(1.0f, 2.0f, 3.0f);
  s.m_Desc.m_RepeatMin = 1.5f;
  s.m_Desc.m_RepeatMax = 2.5f;
  s.m_LoopingSound = true;
  s.m_Suspended = true;
  s.m_RemoveCountdown = 4;
  s.m_Age = 10.0f;
  s.m_ReviveAfter = 0.25f;
  s.m_Health = 33.0f;
  s.m_EmitTimer = -1.0f;
  s.m_RepeatWait = 1.75f;
  s.m_DamageDone = false;
  s.m_Triggered = true;
  const std::string path = m_Work / "state.sav";
  SaveGameBegin(fopen(path.c_str(), "wb"), 1);
  s.TransferState();
  ASSERT_EQ(SaveGameClose(), 1);
  const std::string image = HandBuilt(1.0f, 1, 1).bytes;
  ASSERT_EQ(image.size(), 52u);
  EXPECT_EQ(vmtest::ReadFile(path), image);

  // Read into a fresh instance: every field, the effect at (x, -y, z) and the child at the
  // position; flag bytes 2 and 255 read as set.
  auto read = [&](const std::string& bytes, ParticleSystemInstance* into) {
    vmtest::WriteFile(path, bytes);
    SaveGameBegin(fopen(path.c_str(), "rb"), 0);
    into->TransferState();
    return SaveGameClose() == 1;
  };
  ParticleSystemInstance back;
  auto* backChild = new ParticleSystemInstance();
  back.m_Children.push_back(backChild);
  cFx_class backEffect;
  back.m_Effect = &backEffect;
  ASSERT_TRUE(read(HandBuilt(1.0f, 2, 255).bytes, &back));
  EXPECT_EQ(back.m_SaveId, 7);
  EXPECT_EQ(back.m_Desc.m_RepeatMax, 2.5f);
  EXPECT_FALSE(back.m_LoopingSound) << "no sound is read, so there is no looping sound to own";
  EXPECT_TRUE(back.m_Triggered);
  EXPECT_TRUE(back.m_Suspended);
  EXPECT_EQ(back.m_RemoveCountdown, 4);
  EXPECT_EQ(back.m_EmitTimer, -1.0f);
  EXPECT_EQ(back.m_RepeatWait, 1.75f);
  EXPECT_EQ(backEffect.position[1], -2.0f);
  EXPECT_EQ(backChild->m_Position[2], 3.0f);
  // Cut short, or a NaN position: refused, nothing taken.
  ParticleSystemInstance refused;
  EXPECT_FALSE(read(image.substr(0, 40), &refused));
  EXPECT_FALSE(read(HandBuilt(std::nanf(""), 1, 1).bytes, &refused));
  // A place beyond the world's edge (and what a prop thrown out can reach) is refused too; the
  // writer writes a place out there at the end of the range, so it reads back.
  EXPECT_FALSE(read(HandBuilt(6000.5f, 1, 1).bytes, &refused));
  EXPECT_FALSE(read(HandBuilt(-1e30f, 1, 1).bytes, &refused));
  s.SetPosition(1e30f, 2.0f, 3.0f);
  SaveGameBegin(fopen(path.c_str(), "wb"), 1);
  s.TransferState();
  ASSERT_EQ(SaveGameClose(), 1);
  EXPECT_EQ(vmtest::ReadFile(path), HandBuilt(6000.0f, 1, 1).bytes);
  EXPECT_EQ(refused.m_SaveId, 0);
  EXPECT_EQ(refused.m_EmitTimer, -10.0f);
  EXPECT_EQ(refused.m_Position[0], 0.0f);
  s.m_Effect = nullptr;
  back.m_Effect = nullptr;
}

// The timers a block may hold are those play gives: an emission timer of at most an hour (a
// file's duration, a prop effect's time) and any below 0, however far (an endless system's
// falls from -10 for ever, and must load); a repeat wait of at most an hour; a removal
// countdown of 0..5. Beyond, a system would emit, wait or stay listed for ever: refused. The
// writer writes a countdown outside 0..5 at its nearer end.
TEST_F(InstanceTest, SavegameTimersThatPlayCannotEndAreRefusedAndEndlessSystemsLoad) {
  const std::string path = m_Work / "timers.sav";
  struct Case {
    const char* what;
    size_t at;  // in the 52-byte block
    bool isCount;
    double value;
    bool loads;
  } cases[] = {
      {"timer an hour", 42, false, 3600.0, true},
      {"timer just past an hour", 42, false, 3600.5, false},
      {"timer 1e30", 42, false, 1e30, false},
      {"timer of an endless system", 42, false, -10.0, true},
      {"timer of an endless system after ages", 42, false, -3.0e38, true},
      {"wait an hour", 46, false, 3600.0, true},
      {"wait past an hour", 46, false, 3601.0, false},
      {"wait 1e30", 46, false, 1e30, false},
      {"countdown 0", 26, true, 0, true},
      {"countdown 5", 26, true, 5, true},
      {"countdown 6", 26, true, 6, false},
      {"countdown -1", 26, true, -1, false},
      {"countdown 2^31-1", 26, true, 2147483647.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = HandBuilt(1.0f, 0, 0).bytes;
    if (c.isCount) {
      const int32_t v = (int32_t)c.value;
      std::memcpy(&bytes[c.at], &v, 4);
    } else {
      const float v = (float)c.value;
      std::memcpy(&bytes[c.at], &v, 4);
    }
    vmtest::WriteFile(path, bytes);
    ParticleSystemInstance into;
    SaveGameBegin(fopen(path.c_str(), "rb"), 0);
    into.TransferState();
    EXPECT_EQ(SaveGameClose() == 1, c.loads);
    EXPECT_EQ(into.m_SaveId, c.loads ? 7 : 0);
  }
  // An endless system read with a timer far below -10 still runs and emits.
  ParticleSystemInstance endless;
  endless.m_Desc.m_EmitRate = 0.01f;
  endless.m_Desc.m_MaxParticles = 50;
  endless.m_FirstPerson = true;
  ASSERT_TRUE(endless.Create());
  std::string bytes = HandBuilt(1.0f, 0, 0).bytes;
  const float ages = -1.0e6f, none = 0.0f;
  std::memcpy(&bytes[42], &ages, 4);
  std::memcpy(&bytes[46], &none, 4);
  bytes[25] = 0;  // not suspended
  vmtest::WriteFile(path, bytes);
  SaveGameBegin(fopen(path.c_str(), "rb"), 0);
  endless.TransferState();
  ASSERT_EQ(SaveGameClose(), 1);
  for (int i = 0; i < 5; ++i) endless.Update(0.02f);
  EXPECT_TRUE(ParticleSystemRunning(&endless));
  EXPECT_GT(endless.m_LiveCount, 0);
  // Written, a countdown outside 0..5 lies at its nearer end; the system keeps its own.
  ParticleSystemInstance odd;
  odd.m_RemoveCountdown = 99;
  SaveGameBegin(fopen(path.c_str(), "wb"), 1);
  odd.TransferState();
  ASSERT_EQ(SaveGameClose(), 1);
  int32_t written = 0;
  std::memcpy(&written, vmtest::ReadFile(path).data() + 26, 4);
  EXPECT_EQ(written, 5);
  EXPECT_EQ(odd.m_RemoveCountdown, 99);
}

void* FailingAlloc(size_t) { return nullptr; }
int s_Allocs = 0;
void* SecondFails(size_t bytes) { return ++s_Allocs == 2 ? nullptr : ::operator new[](bytes, std::nothrow); }

TEST_F(InstanceTest, AllocationFailureAndTheEnd) {
  for (auto alloc : {FailingAlloc, SecondFails}) {
    s_Allocs = 0;
    auto* s = new ParticleSystemInstance();
    s->m_Name = "boom.psys";
    auto* effect = new cFx_class();
    effect->Start(0, 0, 0, 0, 0, 0, 1, -1.0f);
    ASSERT_TRUE(GetFxManager()->AddEffect(effect));
    s->m_Effect = effect;
    s->InitFromDescriptor(Desc(0.0f, 0.0f, 0.0f));
    g_ParticleArrayAlloc = alloc;
    EXPECT_FALSE(s->Create());
    g_ParticleArrayAlloc = [](size_t b) { return ::operator new[](b, std::nothrow); };
    EXPECT_STREQ(s->m_ErrorText, "Out of Memory!");
    EXPECT_EQ(s->m_Vertices, nullptr);
    EXPECT_EQ(s->m_Motion, nullptr);
    EXPECT_EQ(s->m_Effect, nullptr);
    EXPECT_TRUE(GetFxManager()->m_Stages[1].empty()) << "the effect is removed";
    delete s;
  }
  EXPECT_EQ(m_Log.Count("psys : boom.psys: Out of Memory!"), 2);

  // The end: a looping sound stops, a one-shot sound plays on and no longer names its owner.
  vmtest::WriteFile(m_Work / "a.wav", vmtest::ShortWav());
  SndHoldDevice(true);
  auto sound = std::make_unique<cSoundManager>();
  cSoundManager* old = g_SoundManager;
  g_SoundManager = sound.get();
  ASSERT_GE(sound->LoadWav((m_Work / "a.wav").c_str(), "hiss"), 0);
  auto* looping = new ParticleSystemInstance();
  auto* once = new ParticleSystemInstance();
  looping->m_Sound = sound->PlaySound("hiss", -1, 0, 1.0f, 0, 0, 0, 10.0f);
  looping->m_LoopingSound = true;
  once->m_Sound = sound->PlaySound("hiss", -1, 0, 1.0f, 0, 0, 0, 10.0f, 0, &once->m_SoundOwner);
  ASSERT_GE(looping->m_Sound, 0);
  ASSERT_GE(once->m_Sound, 0);
  const int loopingSound = looping->m_Sound, onceSound = once->m_Sound;
  delete looping;
  delete once;
  EXPECT_EQ(sound->instances[loopingSound].stopRequest, 1);
  EXPECT_EQ(sound->instances[onceSound].stopRequest, 0);
  sound->Update();  // must not write into the freed instance (ASAN)
  g_SoundManager = old;
  sound.reset();
  SndHoldDevice(false);
}

TEST_F(InstanceTest, ASystemStopsOnlyTheLoopItStillOwns) {
  // A loop, suspended (stopped), then triggered and released: a one-shot plays and ends, and
  // another loop takes its instance number. Neither the system's death nor its deletion may
  // stop that stranger; and a loop the sound manager ended elsewhere starts again.
  vmtest::WriteFile(m_Work / "a.wav", vmtest::ShortWav());
  SndHoldDevice(true);
  auto sound = std::make_unique<cSoundManager>();
  cSoundManager* old = g_SoundManager;
  g_SoundManager = sound.get();
  ASSERT_GE(sound->LoadWav((m_Work / "a.wav").c_str(), "hiss"), 0);
  ParticleSystemDescriptor d = Desc(0.0f, 0.0f, 0.0f);
  d.m_SoundName = "hiss";
  d.m_SoundRange = 10.0f;
  d.m_EmitRate = 2.0f;  // no particles: the system dies as soon as its timer runs out
  for (const bool deleteWhileRunning : {false, true}) {
    SCOPED_TRACE(deleteWhileRunning ? "deleted" : "dies");
    auto* s = new ParticleSystemInstance();
    s->InitFromDescriptor(d);
    ASSERT_TRUE(s->Create());
    s->Update(0.02f);
    const int loop = s->m_Sound;
    ASSERT_GE(loop, 0);
    EXPECT_TRUE(s->m_LoopingSound);
    s->SetSuspended(1);
    s->Update(0.02f);
    EXPECT_EQ(sound->instances[loop].stopRequest, 1);
    EXPECT_EQ(s->m_Sound, -1);
    EXPECT_FALSE(s->m_LoopingSound) << "the loop has gone";
    sound->Update();
    s->SetActive(1);
    s->SetSuspended(0);
    s->Update(0.02f);
    const int once = s->m_Sound;
    ASSERT_GE(once, 0);
    EXPECT_EQ(sound->instances[once].flags & kSoundFlagCannotStop, kSoundFlagCannotStop);
    sound->instances[once].stopRequest = 1;  // its last sample played
    sound->Update();
    EXPECT_EQ(s->m_SoundOwner, -1);
    const int stranger = sound->PlaySound("hiss", -1, kSoundFlagLoop, 1.0f, 0, 0, 0, 10.0f);
    ASSERT_EQ(stranger, once) << "the freed number is taken again";
    if (deleteWhileRunning) {
      delete s;
    } else {
      for (int i = 0; i < 20 && !ParticleSystemDead(s); ++i) s->Update(0.02f);
      EXPECT_TRUE(ParticleSystemDead(s));
      s->Update(0.02f);
      EXPECT_EQ(sound->instances[stranger].stopRequest, 0) << "the dead system stopped a stranger";
      delete s;
    }
    EXPECT_EQ(sound->instances[stranger].stopRequest, 0) << "the deleted system stopped a stranger";
    sound->StopSound(stranger);
    sound->Update();
  }

  // A loop ended by the sound manager (StopAll) is not the system's: it starts its own again
  // and, deleted, stops only that.
  auto* s = new ParticleSystemInstance();
  s->InitFromDescriptor(d);
  ASSERT_TRUE(s->Create());
  s->Update(0.02f);
  const int first = s->m_Sound;
  ASSERT_GE(first, 0);
  sound->StopAll();
  sound->Update();
  const int stranger = sound->PlaySound("hiss", -1, kSoundFlagLoop, 1.0f, 0, 0, 0, 10.0f);
  ASSERT_EQ(stranger, first);
  sound->instances[stranger].x = 77.0f;
  s->Update(0.02f);
  EXPECT_EQ(sound->instances[stranger].x, 77.0f) << "a stranger's sound is not moved";
  const int again = s->m_Sound;
  EXPECT_NE(again, stranger);
  EXPECT_GE(again, 0);
  EXPECT_TRUE(s->m_LoopingSound);
  delete s;
  EXPECT_EQ(sound->instances[stranger].stopRequest, 0);
  EXPECT_EQ(sound->instances[again].stopRequest, 1);
  sound->Update();  // must not write into the freed instance (ASAN)
  g_SoundManager = old;
  sound.reset();
  SndHoldDevice(false);
}

// ---- Callers ----

std::vector<std::unique_ptr<ParticleSystemInstance>> s_Made;
std::vector<std::string> s_Names;

bool s_HandMadeSpawns = false;

}  // namespace

extern "C" ParticleSystemInstance* __real__ZN21ParticleSystemManager19SpawnParticleSystemEPKcfff(
    ParticleSystemManager*, const char* file, float x, float y, float z);

// While a caller test runs, the spawn answers hand-made instances; otherwise the real one.
extern "C" ParticleSystemInstance* __wrap__ZN21ParticleSystemManager19SpawnParticleSystemEPKcfff(
    ParticleSystemManager* manager, const char* file, float x, float y, float z) {
  if (!s_HandMadeSpawns) return __real__ZN21ParticleSystemManager19SpawnParticleSystemEPKcfff(manager, file, x, y, z);
  s_Names.push_back(file);
  s_Made.push_back(std::make_unique<ParticleSystemInstance>());
  s_Made.back()->SetPosition(x, y, z);
  return s_Made.back().get();
}

namespace {

TEST_F(InstanceTest, PropEffectsAndObjectRemoval) {
  s_HandMadeSpawns = true;
  constexpr int kType = kMaxPropTypes - 1;
  // Records too large for the stack live on the heap.
  auto saved = std::make_unique<PropType>(g_PropTypes[kType]);
  PropType& type = g_PropTypes[kType];
  type = *std::make_unique<PropType>();
  snprintf(type.Name, sizeof type.Name, "TestPipe");
  const int32_t times[3] = {500, 0, -1};
  for (int k = 0; k < 3; ++k) {
    snprintf(type.Effects[k].Name, sizeof type.Effects[k].Name, "steam%d", k);
    type.Effects[k].TimeMs = times[k];
  }
  auto object = std::make_unique<ObjectRecord>();
  AttachPropEffects(object.get(), kType, 0, 0, 0, 0, 0, 0);
  ASSERT_EQ(s_Made.size(), 3u);
  EXPECT_EQ(s_Names[0], "steam0.psys");
  EXPECT_FLOAT_EQ(s_Made[0]->m_EmitTimer, 0.5f) << "a burst of the point's time";
  EXPECT_FLOAT_EQ(s_Made[1]->m_EmitTimer, 0.1f) << "0: triggered at once";
  EXPECT_TRUE(s_Made[1]->m_Triggered);
  EXPECT_FLOAT_EQ(s_Made[2]->m_EmitTimer, -10.0f) << "-1: left as it is";
  EXPECT_FALSE(s_Made[2]->m_Triggered);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(object->AttachedPsys[k], s_Made[k].get());
  g_PropTypes[kType] = *saved;

  // Removing the object finishes what it carries: 0.1 s more for the endless one.
  auto owner = std::make_unique<ObjManager>();
  ObjManager& manager = *owner;
  const int index = manager.AddObject(0, 100, 1, 2, 3, -1, 0);
  ASSERT_GE(index, 0);
  for (int k = 0; k < 3; ++k) manager.m_Objects[index].AttachedPsys[k] = s_Made[k].get();
  manager.RemoveObject(index, 0);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(manager.m_Objects[index].AttachedPsys[k], nullptr);
    EXPECT_TRUE(s_Made[k]->m_Triggered);
  }
  EXPECT_FLOAT_EQ(s_Made[0]->m_EmitTimer, 0.5f);
  EXPECT_FLOAT_EQ(s_Made[2]->m_EmitTimer, 0.1f);
  s_Made.clear();
  s_Names.clear();
  s_HandMadeSpawns = false;
}

}  // namespace
