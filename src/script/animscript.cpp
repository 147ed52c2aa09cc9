// The sequence executor: runs a scripted sequence's command lines from its current line until
// a command yields or waits, honouring the voice, subtitle and info-box waits first, and draws
// the sequence's subtitle while it waits.
//
// The lines come from the level script or a savegame and are distrusted: every field is read
// through a terminated copy, whole numbers are clamped into the int32 range, a float that is
// not finite counts as 0 (logged), a current line outside 0..64 ends the sequence (logged),
// and a nested call deeper than kSequenceMaxDepth returns at once (logged), as does every
// nested call after it until the outermost call has returned. Main thread only.
#include <strings.h>

#include <climits>
#include <cstdio>
#include <set>
#include <cstring>
#include <memory>
#include <string>

#include "anim/anim.h"
#include "anim/lws.h"
#include "anim/propmodels.h"
#include "anim/vorsk.h"
#include "fx/fx.h"
#include "items/itemclasses.h"
#include "items/items.h"
#include "physics/physics.h"
#include "platform/files/files.h"
#include "platform/window/window.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/levelchange.h"
#include "shell/langfiles.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "shell/window.h"
#include "ui/screenfade.h"
#include "ui/text.h"
#include "ui/ui.h"
#include "world/lwoimport.h"
#include "world/objmanager.h"

// Set by the command that starts the credits; the frame pauses the game clock meanwhile.
unsigned char g_OutroPending = 0;
// The sequence executor's flag word; the level load clears it.
int32_t g_ScriptFlag = 0;

namespace {

constexpr int kSubtitleLineChars = 55;  // a subtitle line holds at most this many characters
constexpr int kSubtitleLineStep = 25;   // layout units between two subtitle lines

int g_Depth = 0;  // RunAnimScript calls now running, nested ones included
// Set when a call went past the nesting limit: until the outermost call has returned, no
// nested call runs, so sequences that start each other without a wait end in bounded time.
bool g_NestingCut = false;
std::unique_ptr<ActorRecord> g_Scratch;

// Game time as the sequence records keep it: 32-bit ms, compared by unsigned differences.
uint32_t Now() { return (uint32_t)GameTimeMs(); }

int32_t ClampInt(int64_t value) {
  return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : (int32_t)value;
}

bool Is(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// The sequence time T: ms since the start time of the last fresh start.
uint32_t SequenceTime(const AnimScriptRecord* s, uint32_t now) { return now - (uint32_t)s->startTime; }

// The mark P1 plus the player's cut-scene time offset and the accumulated wait, which
// WaitUntil and BlackScreen compare T with. Signed and wide: a mark that lies before the start
// (below 0) has passed, never wrapped round to a mark the clock cannot reach.
int64_t ShiftedMark(const AnimScriptRecord* s, int32_t mark) {
  return (int64_t)mark + g_Viewer.m_CutsceneTimeShift + s->accumulatedWait;
}

// ---- Subtitles ----

// Cuts text into subtitle lines and hands each (start, length) to emit. A full piece of 55
// characters is cut before its last space, which begins the next line; a full piece with no
// space after its first character is cut at 55, so every line makes progress.
template <typename Emit>
void BreakSubtitle(const char* text, size_t length, Emit emit) {
  size_t at = 0;
  while (at < length) {
    size_t piece = length - at;
    if (piece >= (size_t)kSubtitleLineChars) {
      piece = kSubtitleLineChars;
      for (size_t k = kSubtitleLineChars - 1; k > 0; --k)
        if (text[at + k] == ' ') {
          piece = k;
          break;
        }
    }
    emit(at, piece);
    at += piece;
  }
}

void DrawSubtitle(const AnimScriptRecord* s) {
  const size_t length = strnlen(s->subtitle, sizeof s->subtitle);
  int count = 0;
  BreakSubtitle(s->subtitle, length, [&](size_t, size_t) { ++count; });
  if (!g_subtitle) return;
  const int n = kSubtitleLineStep * count / 19;
  int offset = n > 5 ? 125 - kSubtitleLineStep * n : 0;
  static const unsigned char kWhite[4] = {255, 255, 255, 255};
  BreakSubtitle(s->subtitle, length, [&](size_t at, size_t piece) {
    char line[kSubtitleLineChars + 1];
    memcpy(line, s->subtitle + at, piece);
    line[piece] = 0;
    const int x = (int)(512.0f - MeasureText(line, kFontNormal) * 0.5f);
    ScreenTexts.Print(line, (float)x, (float)(80 - offset), kWhite, kFontNormal, g_UiScaleX, g_UiScaleY);
    offset += kSubtitleLineStep;
  });
}

// ---- Commands ----

struct Call {
  AnimScriptRecord* s;
  const ScriptLine& line;  // terminated copy of the current line
  SequenceCallState& state;
  const char* P(int i) const { return line.params[i - 1]; }
};

// Fresh-start fields of a sequence (running word apart).
void ResetSequence(AnimScriptRecord* s, uint32_t now) {
  s->voiceInstance = -1;
  s->subtitle[0] = 0;
  s->startTime = (int32_t)now;
  s->accumulatedWait = 0;
  s->currentLine = 0;
}

int Animation(Call& c) {
  if (AnimScriptRecord* target = FindAnimScriptByName(c.P(1)))
    RunAnimScript(target);
  else
    LogDebug("Anim Animation : Can not find %s in list", c.P(1));
  return kSequenceContinue;
}

int AnimationLoop(Call& c) {
  if (AnimScriptRecord* target = FindAnimScriptByName(c.P(1))) {
    ResetSequence(target, Now());
    target->running = 0;
    RunAnimScript(target);
  } else {
    LogDebug("Anim AnimationLoop : Can not find %s in list", c.P(1));
  }
  return kSequenceWait;
}

int TextCommand(Call& c, int font) {
  const int64_t mark = ScriptParamInt(c.P(1));
  if ((int64_t)SequenceTime(c.s, Now()) <= mark) return kSequenceWait;
  float x = ScriptParamFloat(c.P(3), c.line.command);
  if (x < 0.0f) x = 512.0f - MeasureText(c.P(5), font) * 0.5f;
  AddInfoText(ScriptParamInt(c.P(2)), c.P(5), x, ScriptParamFloat(c.P(4), c.line.command), font);
  return kSequenceYield;
}
int Text(Call& c) { return TextCommand(c, kFontMenu); }
int TextBig(Call& c) { return TextCommand(c, kFontBig); }

int WaitButton(Call&) {
  g_InfoFlags[1] = 1;
  return kSequenceYield;
}

// The movie of the voice language under data/Movies; a name that leaves the folder is refused.
int PlayMovie(Call& c) {
  std::string path, english;
  if (JoinDataPath(WorkDir + "/data/Movies", std::string(OfferedVoiceLanguage(g_voicesLanguage)) + "/" + c.P(1), &path)) {
    // A voice language without the movie plays the English one.
    if (JoinDataPath(WorkDir + "/data/Movies", std::string("English/") + c.P(1), &english))
      path = LanguageFileOrEnglish(path, english, "movie");
    g_VideoPlayer.PlayMovie(&g_Window, path.c_str(), 0);
  } else
    LogDebug("Anim PlayMovie : %s refused", c.P(1));
  return kSequenceYield;
}

int WaitUntil(Call& c) {
  return (int64_t)SequenceTime(c.s, Now()) > ShiftedMark(c.s, ScriptParamInt(c.P(1))) ? kSequenceYield : kSequenceWait;
}

int BlackScreen(Call& c) {
  const uint32_t now = Now();
  const int32_t mark = ScriptParamInt(c.P(1));
  const uint32_t t = SequenceTime(c.s, now);
  if ((int64_t)t <= ShiftedMark(c.s, mark)) {
    ScreenFade.direction = 1.0f;
    ScreenFade.durationMs = 1.0f;
    // One millisecond back: the overlay's next step reaches the target even when it comes in
    // the same millisecond as this line (a game clock that holds still through a frame would
    // otherwise step by nothing, every frame, and the picture would never darken).
    g_FadeStepTime = (int32_t)(now - 1u);
    g_Viewer.m_ScriptControl = 1;
    return kSequenceWait;
  }
  LogLevel(0, "BlackScreen %d    Totaltime %d     Delay %d", mark, (int)t, c.s->accumulatedWait);
  return kSequenceContinue;
}

// Copies text into the subtitle field, cut to the field.
void SetSubtitle(AnimScriptRecord* s, const char* text) {
  snprintf(s->subtitle, sizeof s->subtitle, "%s", text);
}

int Subtitle(Call& c) {
  SetSubtitle(c.s, c.P(1));
  return kSequenceContinue;
}

int SubtitleTimer(Call& c) {
  c.s->subtitleCountdown = ScriptParamInt(c.P(1));
  SetSubtitle(c.s, c.P(2));
  return kSequenceYield;
}

// What the fades and the info box take. A fade runs until its value passes its target and the
// box shows until its time runs out; a WaitButton is granted only at one of those moments, so
// a fade that never ends (a duration below 0 or beyond any cut-scene, a target the value never
// passes) would hold every sequence for good. Cut-scenes fade over less than a second and show
// the box for seconds.
constexpr float kLongestFadeMs = 60000.0f;
constexpr float kLongestInfoSeconds = 3600.0f;

// Parameter i as a float held to low..high (-0 becomes 0), with a line when held.
float HeldParam(const Call& c, int i, const char* what, float low, float high) {
  const float value = ScriptParamFloat(c.P(i), c.line.command);
  const float held = value > low ? (value < high ? value : high) : low;
  if (held != value)
    LogDebug("Anim %.*s %s: %s %.32s is outside %g to %g; held at %g", kScriptNameSize, c.s->name, c.line.command, what,
             c.P(i), (double)low, (double)high, (double)held);
  return held;
}
float FadeDuration(const Call& c) { return HeldParam(c, 1, "duration", 0.0f, kLongestFadeMs); }
float FadeTarget(const Call& c) { return HeldParam(c, 2, "target", 0.0f, 1.0f); }

int SetInfoTextCommand(Call& c) {
  SetInfoText(c.P(2), HeldParam(c, 1, "time", 0.0f, kLongestInfoSeconds));
  return kSequenceYield | kSequenceRestoreObject;
}

int FadeOut(Call& c) {
  StartScreenFade(1.0f, FadeDuration(c), FadeTarget(c));
  return kSequenceYield | kSequenceRestoreObject;
}

int FadeOutEndCM(Call& c) {
  ScreenFade.direction = 1.0f;
  ScreenFade.durationMs = FadeDuration(c);
  g_FadeStepTime = (int32_t)Now();
  return kSequenceYield | kSequenceRestoreObject;
}

int FadeIn(Call& c) {
  StartScreenFade(-1.0f, FadeDuration(c), FadeTarget(c));
  return kSequenceContinue;
}

int SetInfoTextureCommand(Call& c) {
  SetInfoTexture(c.P(1));
  return kSequenceContinue;
}

// Look mode keeps mouse look but stops the player and shows the cinema bars.
int LookMode(Call& c) {
  const bool on = Is(c.P(1), "ON");
  LogLevel(0, on ? "Activate Lookmode" : "Deactivate Lookmode");
  g_Viewer.m_LookMode = on ? 1 : 0;
  return kSequenceContinue;
}

int MustCarry(Call& c) {
  const ObjectRecord* held = g_Viewer.m_HeldObject;
  bool holds = held != nullptr;
  if (holds && !Is(c.P(1), "NULL"))
    holds = held->propIndex > 0 && held->propIndex < kMaxPropTypes &&
            strncasecmp(g_PropTypes[held->propIndex].Name, c.P(1), sizeof g_PropTypes[0].Name) == 0;
  return holds ? kSequenceContinue : kSequenceWait | kSequenceRestoreObject;
}

// The voice ("NULL") or a sample at a spawn, trigger or item; the time spent loading is added
// to the accumulated wait.
int PlaySampleCommand(Call& c, bool loop) {
  const uint64_t t0 = GameTimeMs();
  const bool voice = Is(c.P(2), "NULL");
  const int instance = PlayScriptSample(c.P(1), c.P(2), loop, g_voicesLanguage, voice ? &c.s->voiceInstance : nullptr);
  if (voice) c.s->voiceInstance = instance;
  c.s->accumulatedWait = ClampInt((int64_t)c.s->accumulatedWait + (int64_t)(GameTimeMs() - t0));
  return kSequenceYield | kSequenceRestoreObject;
}
int PlaySample(Call& c) { return PlaySampleCommand(c, false); }
int PlaySampleLoop(Call& c) { return PlaySampleCommand(c, true); }


// ---- Commands that act on the level ----

constexpr int kCameraSlots = 32;  // the player's cut-scene camera list, end mark included
// Names the player's cut-scene fields point at: copies kept by the script runtime, since the
// line a command reads is a copy that ends with the call.
char g_CameraNames[kCameraSlots][kScriptParamSize];
char g_SpawnMarkerName[kScriptParamSize];
// Scene names whose failed PlayBotAnim load was shown this level (the box and line once).
std::set<std::string> g_FailedBotScenes;
// One log line per call for each refused limit.

std::string Lower(const char* text) {
  std::string out(text);
  for (char& ch : out) ch = (char)tolower((unsigned char)ch);
  return out;
}

int SpawnIndex(const SpawnRecord* spawn) { return (int)(spawn - g_Spawns); }

// The sequence's script animation, or null (logged once per sequence name, command and
// reason) when its slot lies outside the records or holds no loaded scene.
ScriptAnimRecord* SequenceAnim(const AnimScriptRecord* s, const char* command) {
  static std::set<std::string> logged;
  const int slot = s->animSlot;
  const bool inRange = slot >= 0 && slot < kScriptAnimSlots;
  if (inRange && g_ScriptAnims[slot].character.scene)
    return &g_ScriptAnims[slot];
  char name[kScriptNameSize + 1] = {};
  memcpy(name, s->name, kScriptNameSize);
  if (logged.insert(Lower(name) + "/" + command + (inRange ? "/empty" : "/range")).second) {
    if (inRange)
      LogDebug("Anim %s %s: the sequence's script animation %d has no scene; the command does nothing", name, command, slot);
    else
      LogDebug("Anim %s %s: script animation slot %d is outside 0 to %d; the command does nothing", name, command, slot,
               kScriptAnimSlots - 1);
  }
  return nullptr;
}

int SetItemActiveCommand(Call& c, bool on) {
  if (cItem_class* item = FindItemByName(c.P(1)))
    item->SetActive(on);
  else if (ScriptLogsMissingItems())
    LogDebug("Animation: %s %s not found!", on ? "SetItemActive" : "SetItemInActive", c.P(1));
  return kSequenceContinue;
}
int SetItemActive(Call& c) { return SetItemActiveCommand(c, true); }
int SetItemInActive(Call& c) { return SetItemActiveCommand(c, false); }

// Rates only into a rotating item; any other item counts as not found.
int SetRotation(Call& c) {
  if (!ScriptSetRotationRates(c.P(1), c.P(2), c.P(3), c.P(4), "SetRotation") && ScriptLogsMissingItems())
    LogDebug("Animation: %s %s not found!", "SetRotation", c.P(1));
  return kSequenceContinue;
}

int SetSpeedOnMoveItem(Call& c) {
  cItem_class* item = FindItemByName(c.P(1));
  auto* mover = item && item->m_ItemType == kItemTypeMoveItem ? dynamic_cast<cItemMoveItem*>(item) : nullptr;
  if (mover)
    mover->SetMoveTime(ScriptParamFloat(c.P(2), "SetSpeedOnMoveItem"));
  else if (ScriptLogsMissingItems())
    LogDebug("Trigger: %s %s not found or Target is NOT a MOVEITEM!", "SetSpeedOnMoveItem", c.P(1));
  return kSequenceContinue;
}

// Re-arms only a hold or GO button that is done; one not yet done is left as it is.
int SetHoldToActivateTimer(Call& c) {
  cItem_class* item = FindItemByName(c.P(1));
  const float seconds = ScriptParamFloat(c.P(2), "SetHoldToActivateTimer");
  if (item && item->m_ItemType == kItemTypeHoldButton) {
    if (auto* button = dynamic_cast<cItemHoldButton*>(item)) {
      if (button->m_HoldDone) button->SetHoldTime(seconds);
      return kSequenceContinue;
    }
  } else if (item && item->m_ItemType == kItemTypeGOButton) {
    if (auto* button = dynamic_cast<cItemGOButton*>(item)) {
      if (button->m_HoldDone) button->SetHoldTime(seconds);
      return kSequenceContinue;
    }
  }
  if (ScriptLogsMissingItems()) LogDebug("SetHoldToActivateTimer: %s %s not found!", "SetHoldToActivateTimer", c.P(1));
  return kSequenceContinue;
}

int Activate(Call& c) {
  LogLevel(0, "Trigger Activate %s", c.P(1));
  if (SpawnRecord* spawn = FindSpawnByName(c.P(1))) {
    spawn->active = 1;
    SetSpawnEnabled(SpawnIndex(spawn), 1);
  } else if (TriggerRecord* trigger = FindTriggerByName(c.P(1))) {
    trigger->active = 1;
  } else {
    LogDebug("Activate %s NOT FOUND!", c.P(1));
  }
  return kSequenceContinue;
}

// A spawn's saved NUM is cleared too: a later Activate restores 0.
int DeActivate(Call& c) {
  if (SpawnRecord* spawn = FindSpawnByName(c.P(1))) {
    spawn->active = 0;
    SetSpawnEnabled(SpawnIndex(spawn), 0);
    spawn->num = 0;
    spawn->savedNum = 0;
  } else if (TriggerRecord* trigger = FindTriggerByName(c.P(1))) {
    trigger->active = 0;
  } else {
    LogDebug("DeActivate %s NOT FOUND!", c.P(1));
  }
  return kSequenceContinue;
}

// A sequence's voice is stopped only while it runs (KillSequenceVoice).
int Kill(Call& c) {
  if (TriggerRecord* trigger = FindTriggerByName(c.P(1))) {
    trigger->hit = 0;
    trigger->killed = 1;
  } else if (SpawnRecord* spawn = FindSpawnByName(c.P(1))) {
    ScriptKillSpawnPsys(spawn);
  } else if (AnimScriptRecord* sequence = FindAnimScriptByName(c.P(1))) {
    KillSequenceVoice(sequence);
  } else {
    LogDebug("Kill %s NOT FOUND! or not a Trigger!", c.P(1));
  }
  return kSequenceContinue;
}

int SetBotDamage(Call& c) {
  const SpawnRecord* spawn = FindSpawnByName(c.P(1));
  if (ObjectRecord* object = ScriptSpawnedObject(spawn))
    object->m_NoBotDamage = 0;
  else if (!spawn || ScriptLogsMissingItems())
    LogLevel(0, "SetBotDamage %s not found", c.P(1));
  return kSequenceContinue;
}

int SetTarget(Call& c) {
  ScriptSetTarget(c.P(1), c.P(2), true);
  return kSequenceContinue;
}

int ChangeTarget(Call& c) {
  ScriptChangeTarget(c.P(1), c.P(2));
  return kSequenceContinue;
}

// The marker is kept in the runtime's own storage; the movement step moves the player there
// when the cut-scene ends.
int SpawnPlayer(Call& c) {
  snprintf(g_SpawnMarkerName, sizeof g_SpawnMarkerName, "%s", c.P(1));
  g_Viewer.m_SpawnMarker = g_SpawnMarkerName;
  return kSequenceContinue;
}

int NoCMQuit(Call&) {
  g_Viewer.m_ScriptFlag = 1;
  return kSequenceContinue;
}

int ReplaceCam(Call& c) {
  if (!SequenceAnim(c.s, "ReplaceCam")) return kSequenceContinue;
  const int index = c.state.cameraCount;
  if (index < 0 || index >= kCameraSlots - 1) {
    if (!c.state.limitLog->cameras)
      LogDebug("ReplaceCam %s: a call lists at most %d cameras; the rest are left out", c.P(1), kCameraSlots - 1);
    c.state.limitLog->cameras = true;
    return kSequenceContinue;
  }
  ActorRecord* a = &g_Viewer;
  snprintf(g_CameraNames[index], sizeof g_CameraNames[index], "%s", c.P(1));
  a->m_CameraObjects[index] = g_CameraNames[index];
  // -1 ends the list: a mark below 0 (the camera from the start) is held at 0.
  int32_t mark = ScriptParamInt(c.P(2));
  if (mark < 0) {
    LogDebug("ReplaceCam %s: start mark %.32s is below 0; held at 0", c.P(1), c.P(2));
    mark = 0;
  }
  a->m_CameraSwitchTimes[index] = mark;
  a->m_CameraSwitchTimes[index + 1] = -1;
  c.state.cameraCount = index + 1;
  a->m_CutsceneStart = (int32_t)Now();
  if (a->m_CutsceneMode == 0) {
    a->m_CutsceneAnim = c.s->animSlot;
    const float shake = 15.0f * a->m_ShakeIntensity * a->m_ShakeIntensity;
    for (int i = 0; i < 3; ++i) a->m_SavedPosition[i] = a->m_Position[i];
    a->m_SavedAngles[0] = a->m_ViewAngles[0] + a->m_BreathOffset + shake * a->m_ShakeOffset[0];
    a->m_SavedAngles[1] = a->m_BodyAngles[1] + shake * a->m_ShakeOffset[1];
    a->m_SavedAngles[2] = a->m_ViewAngles[2];
  }
  a->m_ScriptControl = 0;
  a->m_CutsceneMode = 1;
  return kSequenceContinue;
}

int Objective(Call& c) {
  AddInfoText(15000, c.P(1), 5.0f, 73.0f, 3);
  return kSequenceContinue;
}

int Credits(Call&) {
  g_OutroPending = 1;
  return kSequenceContinue;
}

int NextLevel(Call&) {
  StepToNextMission();
  return kSequenceContinue;
}

int PlayMusic(Call& c) {
  std::string path;
  if (!JoinDataPath(WorkDir + "/data/sound", c.P(1), &path)) {
    LogDebug("PlayMusic: sample name %s refused", c.P(1));
    return kSequenceContinue;
  }
  if (g_SoundManager) {
    g_SoundManager->LoadWav(path.c_str(), c.P(1));
    g_SoundManager->PlayMusic(c.P(1), 1);
  }
  return kSequenceContinue;
}

int ChangeWaterHeight(Call& c) {
  const float height = ScriptParamFloat(c.P(1), "ChangeWaterHeight");
  const float rate = ScriptParamFloat(c.P(2), "ChangeWaterHeight");
  if (PhysicsThreadClass* physics = GetPhysics()) physics->ChangeWaterHeight(height, rate);
  return kSequenceContinue;
}

// The system's name must fit the particle manager with ".psys"; a path in it is refused.
int PlayPsys(Call& c) {
  const float* at = nullptr;
  if (const SpawnRecord* spawn = FindSpawnByName(c.P(2)))
    at = spawn->position;
  else if (const TriggerRecord* trigger = FindTriggerByName(c.P(2)))
    at = trigger->centre;
  if (!at) return kSequenceContinue;
  const std::string name = std::string(c.P(1)) + ".psys";
  if (!c.P(1)[0] || name.size() >= sizeof(SpawnRecord::psysName) || strpbrk(c.P(1), "/\\:") ||
      strstr(c.P(1), "..")) {
    LogDebug("PlayPsys %s refused: not a particle system name", c.P(1));
    return kSequenceContinue;
  }
  ParticleSystemInstance* psys = g_ParticleSystems.SpawnParticleSystem(name.c_str(), -at[0], -at[1], -at[2]);
  if (!psys) return kSequenceContinue;
  if (psys->m_EmitTimer < -9.0f) psys->m_EmitTimer = 0.1f;
  psys->m_Desc.m_RepeatMin = 0.0f;
  psys->m_Desc.m_RepeatMax = 0.0f;
  psys->m_RepeatWait = 0.0f;
  psys->m_Triggered = true;
  for (ParticleSystemInstance* child : psys->m_Children)
    if (child) child->SetActive(1);
  return kSequenceContinue;
}

int PlayAnim(Call& c) {
  ScriptAnimRecord* anim = SequenceAnim(c.s, "PlayAnim");
  if (!anim) return kSequenceContinue;
  const LwsScene* scene = anim->character.scene;
  anim->time = (float)scene->previewFirstFrame * (float)scene->framesPerSecond / 1000.0f;
  anim->finished = 0;
  anim->lastUpdateMs = -1;
  return kSequenceContinue;
}

// The first loaded prop model whose first mesh's name (bot) or model name (prop) begins with
// prefix, without regard to case; -1 none.
int FindPropModel(const char* prefix, bool bot) {
  const size_t length = strlen(prefix);
  for (int slot = 0; slot < kPropModelSlots - 1; ++slot) {
    const PropModel& model = g_PropModels[slot];
    if (!model.meshes[0]) continue;
    const LwsObject* object = model.meshes[0]->object;
    const char* name = bot ? (object ? object->fileName : "") : model.name;
    if (strncasecmp(name, prefix, length) == 0) return slot;
  }
  return -1;
}

// The first prop definition from entry 1 whose name is a prefix of the model's name; 0 none.
int FindPropTypeFor(const char* modelName) {
  for (int i = 1; i < kMaxPropTypes && g_PropTypes[i].Name[0]; ++i) {
    const size_t length = strnlen(g_PropTypes[i].Name, sizeof g_PropTypes[i].Name);
    if (strncasecmp(g_PropTypes[i].Name, modelName, length) == 0) return i;
  }
  return 0;
}

int ReplaceObject(Call& c, bool bot) {
  const char* command = bot ? "ReplaceBot" : "ReplaceDyn";
  ScriptAnimRecord* anim = SequenceAnim(c.s, command);
  // The lines after this one act on the object it places, or on none when it places nothing:
  // never on an earlier line's.
  c.state.botObject = nullptr;
  if (bot) {
    c.state.botMark = 1;
    c.state.waypointCount = 0;
  }
  if (!anim) return kSequenceContinue;
  // An item the scene lacks gives no place: the buffer still holds an earlier line's (or none).
  bool found = false;
  QueryScriptAnimData(c.s->animSlot, c.P(1), c.state.placePosition, c.state.placeAngles, c.state.placeMatrix, &found);
  if (!found) {
    char name[kScriptNameSize + 1] = {};
    memcpy(name, c.s->name, kScriptNameSize);
    LogDebug("Anim %s %s: the script animation has no item %s; nothing placed", name, command, c.P(1));
    return kSequenceContinue;
  }
  const int slot = FindPropModel(c.P(2), bot);
  if (slot < 0) return kSequenceContinue;
  const float* at = c.state.placePosition;
  if (g_ObjManager.AddObject(0, slot, at[0], at[1], at[2], -1, 0) < 0) {
    LogDebug("%s %s: the object table refused the object", command, c.P(1));
    return kSequenceContinue;
  }
  g_ObjManager.SetCurrentViewAngles(c.state.placeAngles[0], c.state.placeAngles[1], c.state.placeAngles[2]);
  ObjectRecord* object = g_ObjManager.GetCurrent();
  c.state.botObject = object;
  if (!object) return kSequenceContinue;
  const PropModel& model = g_PropModels[slot];
  for (int i = 0; i < 3; ++i) {
    object->size[i] = model.extents[i] * g_WorldScale * 2.0f;
    object->boxMin[i] = model.boundsMin[i] * g_WorldScale;
    object->boxMax[i] = model.boundsMax[i] * g_WorldScale;
  }
  memset(object->scriptAnimState, 0, sizeof object->scriptAnimState);
  memcpy(object->scriptAnimState, c.P(1), strnlen(c.P(1), sizeof object->scriptAnimState - 1));
  object->scriptAnimRunning = 1;
  memcpy(object->scriptAnimMatrix, c.state.placeMatrix, sizeof object->scriptAnimMatrix);
  object->scriptAnimSlot = c.s->animSlot;
  object->m_BotMark = c.state.botMark;
  if (object->view) object->view->m_Team = 2;
  LogDebug("Add Object %s. AnimIndex %d", c.P(1), c.s->animSlot);
  if (c.state.botMark != 0) return kSequenceContinue;

  if (object->view) object->view->m_Team = 0;
  if (const int type = FindPropTypeFor(model.name)) {
    object->propIndex = type;
    if (object->view) object->view->m_Health = (float)g_PropTypes[type].Health;
    object->m_Dynamic = 1;
    if (!g_PropTypes[type].NoPhysicsInit)
      if (PhysicsThreadClass* physics = GetPhysics()) physics->CreatePropBody(object, -1, 0);
  }
  const int type = object->propIndex;
  if (type > 0 && type < kMaxPropTypes && g_PropTypes[type].AttachSound[0] && g_SoundManager) {
    const PropType& prop = g_PropTypes[type];
    float eye[3] = {at[0], at[1], at[2]};
    if (object->view) {
      const ActorRecord* a = object->view;
      eye[0] = a->m_Position[0];
      eye[1] = a->m_Position[1] + a->m_EyeHeight;
      eye[2] = a->m_Position[2];
    }
    object->soundEnded = 0;
    object->soundInstance = g_SoundManager->PlaySound(prop.AttachSound, 0, kSoundFlagLoop, 1.0f, -eye[0], -eye[1],
                                                      -eye[2], prop.AttachSoundRadius, 0, &object->soundEnded);
  }
  return kSequenceContinue;
}
int ReplaceBot(Call& c) { return ReplaceObject(c, true); }
int ReplaceDyn(Call& c) { return ReplaceObject(c, false); }

int PlayBotAnim(Call& c) {
  const uint64_t t0 = GameTimeMs();
  const int entry = 90 + (g_BotAnimSlot >= 0 && g_BotAnimSlot < 10 ? g_BotAnimSlot : 0);
  VorskCharacter* character = &g_Characters[entry];
  std::string path;
  if (JoinDataPath(WorkDir + "/data/objects/ScriptAnims", c.P(1), &path)) {
    VorskManager::LoadCharacter(character, path.c_str(), nullptr);
  } else {
    character->Release();
    path = c.P(1);
  }
  if (!character->meshes[0]) {
    // Shown once per scene name and level: the sequence still waits on this line.
    if (g_FailedBotScenes.insert(Lower(c.P(1))).second) {
      LogDebug("Script PlayBotAnim : Error loading %s", path.c_str());
      PlatMessageBox("ERROR", "FATAL ERROR! Can not load Scriptanim. Watch log for more infos!", PlatBoxButtons::Ok,
                     PlatBoxIcon::Error);
    }
    return kSequenceWait;
  }
  // Without a figure the lines after this one act on no object, not on an earlier line's.
  c.state.botObject = nullptr;
  SpawnRecord* spawn = FindSpawnByName(c.P(2));
  if (!spawn) {
    LogDebug("HandleScriptanim Playbotanim FindSpawn %s NOT Found!", c.P(2));
    return kSequenceContinue;
  }
  ObjectRecord* object = ScriptSpawnedObject(spawn);
  if (!object) {
    SpawnBot(spawn);
    spawn->num = ClampInt((int64_t)spawn->num + 1);
    object = ScriptSpawnedObject(spawn);
    if (!object) return kSequenceContinue;
  }
  c.state.botObject = object;
  const uint64_t now = GameTimeMs();
  object->m_CharAnimPlaying = 1;
  object->m_CharAnim = object->m_NextCharAnim = entry;
  object->m_CharAnimBlend = 0.0f;
  if (object->m_CharAnimHeld == 0) object->m_CharAnimFresh = 1;
  object->m_CharAnimHeld = 0;
  object->m_CharAnimStartMs = (int32_t)now;
  object->lastAnimTick = (int32_t)now;
  const LwsScene* scene = character->scene;
  object->m_CharAnimTime = scene ? (float)scene->previewFirstFrame * (float)scene->framesPerSecond / 1000.0f : 0.0f;
  for (ValueFader& fader : object->faders) {
    fader.target = fader.current;
    fader.start = 0.0f;
    fader.speed = 100.0f;
    fader.Update();
  }
  g_BotAnimSlot = (entry - 90 + 1) % 10;
  c.s->accumulatedWait = ClampInt((int64_t)c.s->accumulatedWait + (int64_t)(GameTimeMs() - t0));
  return kSequenceContinue;
}

int NoBotDamage(Call& c) {
  if (c.state.botObject) c.state.botObject->m_NoBotDamage = 1;
  return kSequenceContinue;
}

int RemoveObjectCommand(Call& c) {
  if (c.state.botObject) c.state.botObject->removeFlag = 1;
  return kSequenceContinue;
}

int BotUseFullNullTransform(Call&) { return kSequenceContinue; }

int BotBehaviour(Call& c) {
  SpawnRecord* spawn = FindSpawnByName(c.P(1));
  ObjectRecord* object = c.state.botObject;
  if (!spawn || !object) return kSequenceContinue;
  object->scriptId = spawn->scriptId;
  if (object->view) object->view->m_WeaponType[1] = spawn->weaponType;
  g_ObjManager.SetAction(0, -1, MapSurfaceKind(spawn->weaponType), -1);
  ApplySpawnBotSettings(object, spawn);
  return kSequenceContinue;
}

// Adds the waypoint at point to the object's list; a tenth waypoint is refused (logged once
// per call) and the list keeps its end mark.
void AddWaypoint(Call& c, ObjectRecord* object, const float point[3]) {
  const int index = c.state.waypointCount;
  if (index < 0 || index >= ObjectRecord::kWaypointSlots - 1) {
    if (!c.state.limitLog->waypoints)
      LogDebug("%s %s: an object keeps at most %d waypoints; the rest are left out", c.line.command, c.P(1),
               ObjectRecord::kWaypointSlots - 1);
    c.state.limitLog->waypoints = true;
    return;
  }
  int square = -1;
  if (ActorRecord* scratch = c.state.scratch) {
    scratch->SetPosition(point[0], point[1], point[2], 0);
    square = FindAISquare(scratch, 1);
  }
  object->m_Go = 1;
  object->m_Waypoints[index] = square;
  for (int i = 0; i < 3; ++i) object->m_WaypointPositions[index][i] = point[i];
  c.state.waypointCount = index + 1;
  object->m_Waypoints[index + 1] = -1;
  object->m_CurrentWaypoint = 0;
}

// The position of the cover, else the spawn, of that name; null when neither exists.
const float* CoverOrSpawnPosition(const char* name) {
  if (const CoverRecord* cover = FindCoverByName(name)) return cover->position;
  if (const SpawnRecord* spawn = FindSpawnByName(name)) return spawn->position;
  return nullptr;
}

int BotGo(Call& c) {
  ObjectRecord* object = c.state.botObject;
  if (!object) return kSequenceContinue;
  const float* point = CoverOrSpawnPosition(c.P(1));
  if (!point) {
    LogDebug("Script Error! BotGo Cover %s not found!", c.P(1));
    return kSequenceContinue;
  }
  AddWaypoint(c, object, point);
  return kSequenceContinue;
}

int SpawnBotGo(Call& c) {
  SpawnRecord* spawn = FindSpawnByName(c.P(1));
  if (spawn != c.state.lastSpawnBotGo) c.state.waypointCount = 0;
  c.state.lastSpawnBotGo = spawn;
  if (!spawn) return kSequenceContinue;
  ObjectRecord* object = ScriptSpawnedObject(spawn);
  if (!object) {
    SpawnBot(spawn);
    object = ScriptSpawnedObject(spawn);
    if (!object) return kSequenceContinue;
  }
  const float* point = CoverOrSpawnPosition(c.P(2));
  if (!point) {
    LogDebug("Script Error! SpawnBotGo Cover %s not found!", c.P(2));
    return kSequenceContinue;
  }
  AddWaypoint(c, object, point);
  return kSequenceContinue;
}

int OnHealth(Call& c) {
  LogLevel(0, "OnHealth %s on Spawn %s Activate %s ", c.P(1), c.P(2), c.P(3));
  const SpawnRecord* spawn = FindSpawnByName(c.P(2));
  if (!ScriptSpawnedObject(spawn)) {
    if (!spawn || ScriptLogsMissingItems()) LogLevel(0, "OnHealth Bot not found %s ! ", c.P(2));
  } else if (!FindAnimScriptByName(c.P(3)))
    LogLevel(0, "OnHealth Animscript %s NotFound! ", c.P(3));
  return kSequenceContinue;
}

struct Command {
  const char* keyword;
  int (*run)(Call&);
};

// In the order of the comparisons.
const Command kCommands[] = {
    {"SpawnPlayer", SpawnPlayer},
    {"SetTarget", SetTarget},
    {"Animation", Animation},
    {"AnimationLoop", AnimationLoop},
    {"Text", Text},
    {"TextBig", TextBig},
    {"WaitButton", WaitButton},
    {"PlayMovie", PlayMovie},
    {"WaitUntil", WaitUntil},
    {"SetHoldToActivateTimer", SetHoldToActivateTimer},
    {"SetItemActive", SetItemActive},
    {"SetRotation", SetRotation},
    {"SetItemInActive", SetItemInActive},
    {"SetSpeedOnMoveItem", SetSpeedOnMoveItem},
    {"BlackScreen", BlackScreen},
    {"Subtitle", Subtitle},
    {"SubtitleTimer", SubtitleTimer},
    {"NoCMQuit", NoCMQuit},
    {"Objective", Objective},
    {"SetInfoTexture", SetInfoTextureCommand},
    {"SetInfoText", SetInfoTextCommand},
    {"FadeIn", FadeIn},
    {"FadeOut", FadeOut},
    {"FadeOutEndCM", FadeOutEndCM},
    {"PlayAnim", PlayAnim},
    {"PlayMusic", PlayMusic},
    {"ChangeWaterHeight", ChangeWaterHeight},
    {"MustCarry", MustCarry},
    {"PlaySample", PlaySample},
    {"PlaySampleLoop", PlaySampleLoop},
    {"ReplaceDyn", ReplaceDyn},
    {"ReplaceBot", ReplaceBot},
    {"Activate", Activate},
    {"LookMode", LookMode},
    {"DeActivate", DeActivate},
    {"Kill", Kill},
    {"ReplaceCam", ReplaceCam},
    {"BotUseFullNullTransform", BotUseFullNullTransform},
    {"RemoveObject", RemoveObjectCommand},
    {"SetBotDamage", SetBotDamage},
    {"PlayPsys", PlayPsys},
    {"PlayBotAnim", PlayBotAnim},
    {"NoBotDamage", NoBotDamage},
    {"NextLevel", NextLevel},
    {"Credits", Credits},
    {"OnHealth", OnHealth},
    {"BotBehaviour", BotBehaviour},
    {"BotGo", BotGo},
    {"ChangeTarget", ChangeTarget},
    {"SpawnBotGo", SpawnBotGo},
};

int Dispatch(Call& c) {
  for (const Command& command : kCommands)
    if (Is(c.line.command, command.keyword)) return command.run(c);
  if (strncasecmp(c.line.command, "Anim", 4) != 0) LogDebug("Script Error! Anim %s Unknown!", c.line.command);
  return kSequenceContinue;
}

// Runs lines from the current one (step 6 of a call).
void RunLines(AnimScriptRecord* s) {
  s->subtitle[0] = 0;
  const int remembered = g_ObjManager.GetCurrentIndex();
  SequenceCallState state;
  SequenceLimitLog limits;
  state.scratch = g_Scratch.get();
  state.limitLog = &limits;
  for (;;) {
    if (s->currentLine >= kAnimScriptLines) {
      g_ObjManager.SetCurrent(0, remembered);
      return;
    }
    ScriptLine line;
    memcpy(&line, &s->lines[s->currentLine], sizeof line);
    line.command[sizeof line.command - 1] = 0;
    for (auto& param : line.params) param[sizeof param - 1] = 0;
    if (!line.command[0]) {
      s->running = 0;
      return;
    }
    Call call{s, line, state};
    const int step = Dispatch(call);
    // A nested call on the same sequence may have moved its line to the limit already.
    if ((step & kSequenceWait) == 0 && s->currentLine < kAnimScriptLines) ++s->currentLine;
    if (step & (kSequenceYield | kSequenceWait)) {
      if (step & kSequenceRestoreObject) g_ObjManager.SetCurrent(0, remembered);
      return;
    }
  }
}

}  // namespace

void RunAnimScript(AnimScriptRecord* s) {
  if (!s) return;
  if (g_Depth >= kSequenceMaxDepth || (g_NestingCut && g_Depth > 0)) {
    if (!g_NestingCut)
      LogDebug("Anim %.*s: sequences nested deeper than %d calls; this one is not run", kScriptNameSize, s->name,
               kSequenceMaxDepth);
    g_NestingCut = true;
    return;
  }
  if (!g_Scratch) g_Scratch = std::make_unique<ActorRecord>();
  const uint32_t now = Now();
  if (s->running == 0) {
    ResetSequence(s, now);
    s->subtitleCountdown = -1;
    s->lastRunTime = (int32_t)now;
  } else if (s->currentLine < 0 || s->currentLine > kAnimScriptLines) {
    LogDebug("Anim %.*s: current line %d is outside 0 to %d; the sequence ends", kScriptNameSize, s->name,
             (int)s->currentLine, kAnimScriptLines);
    s->running = 0;
    return;
  }
  const uint32_t elapsed = now - (uint32_t)s->lastRunTime;
  s->running = 1;
  s->lastRunTime = (int32_t)now;

  if (s->voiceInstance != -1 || s->subtitleCountdown > 0) {
    s->subtitleCountdown = ClampInt((int64_t)s->subtitleCountdown - (int64_t)elapsed);
    if (s->subtitle[0]) DrawSubtitle(s);
    return;
  }
  if (g_InfoFlags[0] || g_InfoFlags[1]) return;

  ++g_Depth;
  RunLines(s);
  if (--g_Depth == 0) g_NestingCut = false;
}

void StartAnimScript(AnimScriptRecord* s) {
  if (!s) return;
  s->running = 0;
  RunAnimScript(s);
}

void RunAnimScriptByIndex(int index, uint8_t run) {
  if (run && index >= 0 && index < g_AnimScriptCount && index < kScriptTableEntries) RunAnimScript(&g_AnimScripts[index]);
}

ActorRecord* SequenceScratchActor() { return g_Scratch.get(); }

int g_BotAnimSlot = 0;

int RunSequenceWorldCommand(AnimScriptRecord* sequence, const ScriptLine& line, SequenceCallState& state) {
  if (!sequence) return kSequenceContinue;
  ScriptLine copy = line;
  copy.command[sizeof copy.command - 1] = 0;
  for (auto& param : copy.params) param[sizeof param - 1] = 0;
  SequenceLimitLog limits;
  if (!state.limitLog) state.limitLog = &limits;
  Call call{sequence, copy, state};
  const int step = Dispatch(call);
  if (state.limitLog == &limits) state.limitLog = nullptr;
  return step;
}

void ClearSequenceNames() {
  memset(g_CameraNames, 0, sizeof g_CameraNames);
  memset(g_SpawnMarkerName, 0, sizeof g_SpawnMarkerName);
  g_FailedBotScenes.clear();
  for (int i = 0; i < kCameraSlots; ++i) {
    g_Viewer.m_CameraObjects[i] = nullptr;
    g_Viewer.m_CameraSwitchTimes[i] = -1;
  }
  g_Viewer.m_SpawnMarker = nullptr;
}

void ForgetSequenceVoice(AnimScriptRecord* s) {
  if (s && g_SoundManager) g_SoundManager->ForgetOwner(&s->voiceInstance);
}

bool KillSequenceVoice(AnimScriptRecord* s) {
  if (!s || !s->running || s->voiceInstance < 0) return false;
  const int instance = s->voiceInstance;
  ForgetSequenceVoice(s);
  if (g_SoundManager) g_SoundManager->StopSound(instance);
  s->voiceInstance = -1;
  s->running = 0;
  return true;
}
