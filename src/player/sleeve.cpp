// The first-person sleeve: the fifteen arm scenes, the animation states the glove, the
// movement and the carry logic switch between, the per-frame fades and clocks, and the four
// sound channels of the charge and release sounds.
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "anim/lws.h"
#include "anim/propmodels.h"
#include "anim/vorskcharacter.h"
#include "platform/files/files.h"
#include "player/player.h"
#include "player/weapons.h"
#include "shell/log.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "shell/texttable.h"
#include "shell/utils.h"
#include "ui/ui.h"

ObjectRecord g_WeaponObject;
int32_t& g_SleeveState = g_WeaponObject.lastAction;
WeaponModelRecord g_WeaponModels[kWeaponModelSlots] = {};

std::vector<VorskCharacter*> g_SleeveAnimModels;
std::vector<int32_t> g_SleeveAnimStates;
std::vector<bool> g_SleeveAnimLoops;
std::vector<float> g_SleeveAnimTimes;
std::vector<float> g_SleeveAnimWeights;

VorskCharacter* g_ArmsModel = nullptr;
int32_t g_SleeveAnimCurrent = -1;

int32_t g_SleeveBuildupSound = -1, g_SleeveBuildupEnded = 0;
int32_t g_SleeveMaxSound = -1, g_SleeveMaxEnded = 0;
int32_t g_SleeveRelRightSound = -1, g_SleeveRelRightEnded = 0;
int32_t g_SleeveRelLeftSound = -1, g_SleeveRelLeftEnded = 0;

float (*g_SleeveRandomRange)(float a, float b) = RandomRange;

namespace {

constexpr const char* kSleeveFolder = "Data/Objects/FP_Sleeve/";

// The scenes in load order: the state each plays, its file and its loop flag.
const struct {
  int state;
  const char* file;
  bool loops;
} kSleeveScenes[kSleeveSceneCount] = {
    {1, "FPSleeve_walk.lws", true},
    {2, "FPSleeve_ForceBuildup_Left.lws", false},
    {3, "FPSleeve_ForceMax_Left.lws", true},
    {4, "FPSleeve_ForceRelease_Left.lws", false},
    {5, "FPSleeve_ForceBuildup_Right.lws", false},
    {6, "FPSleeve_ForceMax_Right.lws", true},
    {7, "FPSleeve_ForceRelease_Right.lws", false},
    {8, "FPSleeve_GO_Load.lws", false},
    {9, "FPSleeve_GO_Hold.lws", true},
    {10, "FPSleeve_GO_Release.lws", false},
    {11, "FPSleeve_Carry.lws", true},
    {13, "FPSleeve_idle1.lws", true},
    {14, "FPSleeve_idle2.lws", true},
    {15, "FPSleeve_idle3.lws", true},
    {16, "FPSleeve_idle4.lws", true},
};

bool IsChargeState(int s) { return s == 2 || s == 3 || s == 5 || s == 6 || s == 8 || s == 9; }

// ---- Sound channels ----

struct Channel {
  int32_t& instance;
  int32_t& ended;
  bool Playing() const { return instance != -1 && ended == 0; }
};
Channel BuildupChannel() { return {g_SleeveBuildupSound, g_SleeveBuildupEnded}; }
Channel MaxChannel() { return {g_SleeveMaxSound, g_SleeveMaxEnded}; }
Channel RelRightChannel() { return {g_SleeveRelRightSound, g_SleeveRelRightEnded}; }
Channel RelLeftChannel() { return {g_SleeveRelLeftSound, g_SleeveRelLeftEnded}; }

// Plays name at the listener on the channel (marker 0 first); the instance, -1 when the
// sample is missing or there is no sound manager, goes into the channel.
void Play(Channel c, const char* name, int flags) {
  c.ended = 0;
  c.instance = g_SoundManager ? g_SoundManager->PlaySound(name, 0, flags, 1.0f, 0.0f, 0.0f, 0.0f, 10.0f, 0, &c.ended)
                              : -1;
}

// A playing channel is stopped and freed. The stopped instance forgets the channel's marker:
// it ends at the sound manager's next update and would otherwise mark a sound started on the
// channel in the meantime as ended.
void Stop(Channel c) {
  if (!c.Playing()) return;
  if (g_SoundManager) {
    g_SoundManager->StopSound(c.instance);
    g_SoundManager->ForgetOwner(&c.ended);
  }
  c.ended = 0;
  c.instance = -1;
}

// The buildup sound, when the max channel is silent and the buildup channel free.
void BuildupSound() {
  if (MaxChannel().Playing() || g_SleeveBuildupSound != -1) return;
  Play(BuildupChannel(), g_SleeveState == 8 ? "Player_SleeveGOForceBuildup" : "SleeveBuildup", 2);
}

void MaxSound() { Play(MaxChannel(), g_SleeveState == 9 ? "Player_SleeveGOForceMax" : "SleeveMAX", 3); }

void ReleaseSound(Channel c, const char* name) {
  if (c.instance == -1) Play(c, name, 2);
}

// Every row of state s gets weight 1, every other row 0.
void OneHot(int s) {
  for (size_t j = 0; j < g_SleeveAnimWeights.size(); ++j) g_SleeveAnimWeights[j] = g_SleeveAnimStates[j] == s ? 1.0f : 0.0f;
}

void Release(int from1, int from2, int to, Channel channel, const char* sound) {
  if (g_SleeveState != from1 && g_SleeveState != from2) return;
  StopSleeveChargeSounds();
  ReleaseSound(channel, sound);
  g_SleeveState = to;
  OneHot(to);
}

void Buildup(int charging, int held) {
  if (g_SleeveState != held) g_SleeveState = charging;
  BuildupSound();
}

// ---- Clocks ----

// The play range of a row's scene in seconds; false for a scene without length (frame rate
// not above 0, or a last frame not after the first), whose start is then 0 when the rate
// is not above 0.
bool RowRange(size_t j, float* start, float* end) {
  const VorskCharacter* c = g_SleeveAnimModels[j];
  const LwsScene* s = c ? c->scene : nullptr;
  const int fps = s ? s->framesPerSecond : 0;
  *start = fps > 0 ? (float)s->firstFrame / (float)fps : 0.0f;
  *end = fps > 0 ? (float)s->lastFrame / (float)fps : 0.0f;
  return fps > 0 && s->lastFrame > s->firstFrame;
}

// A time past the end taken back by as many whole lengths as bring it to the end or below,
// in one division: the result lies in (end - length, end].
float WrapTime(float time, float end, float length) {
  const double k = std::ceil(((double)time - end) / length);
  float t = (float)((double)time - k * length);
  if (t > end) t -= length;
  if (t <= end - length) t += length;
  return t;
}

// Advances row j by dt; true when it reached its end this frame. A row without length stays
// at its start and reaches its end every time it advances.
bool AdvanceTime(size_t j, float dt) {
  float start = 0.0f, end = 0.0f;
  float& time = g_SleeveAnimTimes[j];
  if (!RowRange(j, &start, &end)) {
    time = start;
    return true;
  }
  time += dt;
  if (!(time > end)) return false;
  time = WrapTime(time, end, end - start);
  return true;
}

// What a row that reached its end does: a buildup that is playing chains to its hold, a
// release or an idle asks for a new idle; a row that does not loop holds its last frame.
void RowEnded(size_t j, float* c) {
  const int s = g_SleeveAnimStates[j];
  if ((s == 2 || s == 5 || s == 8) && s == g_SleeveState) {
    g_SleeveState = s + 1;
    for (size_t k = 0; k < g_SleeveAnimWeights.size(); ++k) {
      if (g_SleeveAnimStates[k] == g_SleeveState) {
        g_ArmsModel = g_SleeveAnimModels[k];
        *c = g_SleeveAnimWeights[k];
        g_SleeveAnimWeights[k] = 1.0f;
      } else {
        g_SleeveAnimWeights[k] = 0.0f;
      }
    }
  } else if (s == 4 || s == 7 || s == 10 || s > 12) {
    g_SleeveState = 12;
  }
  float start = 0.0f, end = 0.0f;
  if (!g_SleeveAnimLoops[j] && RowRange(j, &start, &end)) g_SleeveAnimTimes[j] = end;
}

void Advance(size_t j, float dt, float* c) {
  if (AdvanceTime(j, dt)) RowEnded(j, c);
}

}  // namespace

const char* SleeveSceneFile(int state) {
  for (const auto& row : kSleeveScenes)
    if (row.state == state) return row.file;
  return nullptr;
}

bool SleeveStateLoops(int state) {
  for (const auto& row : kSleeveScenes)
    if (row.state == state) return row.loops;
  return false;
}

// ---- Loading and release ----

namespace {

// The scenes KeepFirstPersonSleeve kept, in load order (all of them or none). A cache for the
// life of the process: the list itself is never destroyed, so scenes still kept when the program
// ends without the game's shutdown (which frees them) stay reachable rather than lost.
std::vector<VorskCharacter*>& s_KeptSleeve = *new std::vector<VorskCharacter*>();

// Frees scenes in load order; those loaded against the walk scene (the first) go before it.
void FreeSleeveScenes(std::vector<VorskCharacter*>* scenes) {
  for (size_t i = scenes->size(); i-- > 0;) delete (*scenes)[i];
  scenes->clear();
}

}  // namespace

void LoadFirstPersonSleeve() {
  // 1-2. Empty slots, a fresh arms record with its stopwatch.
  for (WeaponModelRecord& slot : g_WeaponModels) slot = WeaponModelRecord{};
  g_WeaponObject = ObjectRecord();
  g_WeaponObject.stopwatch = new ProfileTimer();
  g_WeaponObject.stopwatch->StartInterval(1000.0f);
  g_WeaponObject.lastAnimTick = -1;  // 4294967295 as the unsigned last reading
  g_SleeveState = 1;

  UpdateLoadingScreen(19.0f, 0.0f, GetText(1));

  // 4-5. The walk scene first; the others take the meshes it holds under the same names. Kept
  // scenes were all read, from files that have not changed since.
  // (Each must be the scene its row names now: the data folder may have moved since.)
  bool kept = s_KeptSleeve.size() == (size_t)kSleeveSceneCount;
  for (int i = 0; i < kSleeveSceneCount && kept; ++i) {
    std::string path;
    const VorskCharacter* c = s_KeptSleeve[(size_t)i];
    kept = JoinDataPath(WorkDir, std::string(kSleeveFolder) + kSleeveScenes[i].file, &path) && !c->sources.empty() &&
           c->sources[0].path == path;
  }
  for (int i = 0; i < kSleeveSceneCount; ++i)
    g_WeaponModels[kSleeveScenes[i].state].character = kept ? s_KeptSleeve[(size_t)i] : new VorskCharacter();
  if (kept)
    s_KeptSleeve.clear();
  else
    FreeSleeveScenes(&s_KeptSleeve);
  VorskCharacter* walk = g_WeaponModels[1].character;
  bool read[kSleeveSceneCount] = {};
  for (int i = 0; i < kSleeveSceneCount && kept; ++i) read[i] = true;
  for (int i = 0; i < kSleeveSceneCount && !kept; ++i) {
    std::string path;
    VorskCharacter* c = g_WeaponModels[kSleeveScenes[i].state].character;
    if (!JoinDataPath(WorkDir, std::string(kSleeveFolder) + kSleeveScenes[i].file, &path)) continue;
    VorskManager::LoadCharacter(c, path.c_str(), i == 0 ? nullptr : walk);
    read[i] = g_LwError == 0;
  }

  UpdateLoadingScreen(19.0f, 1.0f, GetText(1));

  // 7. The table, in state order.
  for (int i = 0; i < kSleeveSceneCount; ++i) {
    const auto& row = kSleeveScenes[i];
    VorskCharacter* c = g_WeaponModels[row.state].character;
    g_SleeveAnimModels.push_back(c);
    g_SleeveAnimStates.push_back(row.state);
    g_SleeveAnimLoops.push_back(row.loops);
    g_SleeveAnimTimes.push_back(0.0f);
    g_SleeveAnimWeights.push_back(0.0f);
    // A scene without length would never wrap; it stays at its start instead. (A scene that
    // was not read has no length either; the loader has said why.)
    const LwsScene* s = c->scene;
    if (read[i] && (!s || s->framesPerSecond <= 0 || s->lastFrame <= s->firstFrame))
      LogDebug("Sleeve scene %s has no length (frames %d to %d at %d per second): it stays at its start\n",
               row.file, s ? s->firstFrame : 0, s ? s->lastFrame : 0, s ? s->framesPerSecond : 0);
  }

  LoadWeaponScripts();
}

void KeepFirstPersonSleeve() {
  bool loaded = false;
  for (const auto& row : kSleeveScenes) loaded = loaded || g_WeaponModels[row.state].character;
  if (loaded) {
    FreeSleeveScenes(&s_KeptSleeve);
    bool unchanged = true;
    std::unordered_map<std::string, FileStamp> seen;
    for (const auto& row : kSleeveScenes) {
      const VorskCharacter* c = g_WeaponModels[row.state].character;
      unchanged = unchanged && c && c->SourcesUnchanged(&seen);
    }
    if (unchanged) {
      for (const auto& row : kSleeveScenes) {
        VorskCharacter*& c = g_WeaponModels[row.state].character;
        c->ReleaseVertexBuffers();
        s_KeptSleeve.push_back(c);
        c = nullptr;
      }
    }
  }
  std::vector<VorskCharacter*> kept;
  kept.swap(s_KeptSleeve);
  FreePlayerWeaponData(0);
  kept.swap(s_KeptSleeve);
}

void MarkKeptSleeveTextureSlots(bool* keep) {
  for (const VorskCharacter* c : s_KeptSleeve) MarkTextureSlotsOf(*c, keep);
}

void FreePlayerWeaponData(int keep) {
  if (keep) return;
  FreeSleeveScenes(&s_KeptSleeve);
  // The scenes loaded against the walk scene go before it.
  for (int pass = 0; pass < 2; ++pass)
    for (int n = 0; n < kWeaponModelSlots - 1; ++n) {
      if ((n == 1) != (pass == 1)) continue;
      delete g_WeaponModels[n].character;
      g_WeaponModels[n].character = nullptr;
    }
  delete g_WeaponObject.stopwatch;
  g_WeaponObject.stopwatch = nullptr;
  g_SleeveAnimModels.clear();
  g_SleeveAnimStates.clear();
  g_SleeveAnimLoops.clear();
  g_SleeveAnimTimes.clear();
  g_SleeveAnimWeights.clear();
  // Nothing may point into what was freed: the next level's first frame takes the walk row.
  g_ArmsModel = nullptr;
  g_SleeveAnimCurrent = -1;
}

// ---- State routines ----

void SleeveBuildupLeft() { Buildup(2, 3); }
void SleeveBuildupRight() { Buildup(5, 6); }
void SleeveBuildupGO() { Buildup(8, 9); }

void SleeveReleaseLeft() { Release(2, 3, 4, RelLeftChannel(), "SleeveRelLeft"); }
void SleeveReleaseRight() { Release(5, 6, 7, RelRightChannel(), "SleeveRelRight"); }
void SleeveReleaseGO() { Release(8, 9, 10, RelRightChannel(), "SleeveRelRight"); }

void SleeveSetCarry() {
  if (IsChargeState(g_SleeveState)) return;
  StopSleeveChargeSounds();
  g_SleeveState = 11;
}

void SleeveStop(int force) {
  if (g_SleeveState >= 12) return;
  if (!force && g_SleeveState >= 2 && g_SleeveState <= 10) return;
  g_SleeveState = 13;
  StopSleeveChargeSounds();
}

void SleeveIdle() {
  const int s = g_SleeveState;
  if (s >= 12 || s == 1 || s == 4 || s == 7 || s == 10) return;
  g_SleeveState = 13;
  StopSleeveChargeSounds();
}

void SleeveWalk(int force) {
  if (!force && IsChargeState(g_SleeveState)) return;
  g_SleeveState = 1;
  StopSleeveChargeSounds();
}

// ---- Sounds ----

void UpdateSleeveSounds() {
  for (Channel c : {RelLeftChannel(), RelRightChannel(), MaxChannel()})
    if (c.ended == -1) {
      c.ended = 0;
      c.instance = -1;
    }
  if (g_SleeveBuildupEnded == -1 && g_SleeveBuildupSound != -1) {
    g_SleeveBuildupEnded = 0;
    g_SleeveBuildupSound = -1;
    if (g_SleeveMaxSound == -1 && g_SleeveMaxEnded == 0) MaxSound();
  }
}

void StopSleeveChargeSounds() {
  Stop(MaxChannel());
  Stop(BuildupChannel());
}

void PlaySleeveReleaseRightSound() {
  StopSleeveChargeSounds();
  ReleaseSound(RelRightChannel(), "SleeveRelRight");
}

void PlaySleeveReleaseLeftSound() {
  StopSleeveChargeSounds();
  ReleaseSound(RelLeftChannel(), "SleeveRelLeft");
}

void PlaySleeveBuildupSound() { BuildupSound(); }

void PlaySleeveMaxSound() {
  if (g_SleeveMaxSound == -1) MaxSound();
}

// ---- The per-frame update ----

float UpdateSleeveAnimation(uint32_t elapsedMs, float dt) {
  if (g_SleeveState == 12) {
    int n = (int)g_SleeveRandomRange(0.0f, 3.5f);
    if (n > 3) n = 3;
    if (n < 0) n = 0;
    g_SleeveState = 13 + n;
  }
  const size_t rows = g_SleeveAnimModels.size();
  float c = 1.0f;
  if (g_SleeveAnimCurrent >= 0 && (size_t)g_SleeveAnimCurrent < rows) c = g_SleeveAnimWeights[g_SleeveAnimCurrent];

  const float fade = (float)elapsedMs / 300.0f;
  for (size_t j = 0; j < rows; ++j) {
    float& w = g_SleeveAnimWeights[j];
    if (g_SleeveAnimStates[j] != g_SleeveState) {
      w -= fade;
      if (w < 0.0f) w = 0.0f;
      if (w > 0.0001f || g_SleeveAnimStates[j] == 1) {
        Advance(j, dt, &c);
      } else {
        float start = 0.0f, end = 0.0f;
        RowRange(j, &start, &end);
        g_SleeveAnimTimes[j] = start;
      }
      continue;
    }
    w += fade;
    if (w > 1.0f) {
      w = 1.0f;
      bool others = false;
      for (size_t k = 0; k < rows && !others; ++k) others = k != j && g_SleeveAnimWeights[k] > 0.001f;
      if (!others) {
        g_ArmsModel = g_SleeveAnimModels[j];
        g_SleeveAnimCurrent = (int32_t)j;
        c = 1.0f;
      }
    }
    Advance(j, dt, &c);
  }
  return c;
}
