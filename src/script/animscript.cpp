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
#include <cstring>
#include <memory>
#include <string>

#include "platform/files/files.h"
#include "player/player.h"
#include "script/proptypes.h"
#include "script/script.h"
#include "shell/gameclock.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/startup.h"
#include "shell/window.h"
#include "ui/screenfade.h"
#include "ui/text.h"
#include "ui/ui.h"
#include "world/objmanager.h"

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

// The mark P1 plus the player's cut-scene time offset and the accumulated wait, as the
// unsigned number WaitUntil and BlackScreen compare T with.
uint32_t ShiftedMark(const AnimScriptRecord* s, int32_t mark) {
  return (uint32_t)mark + (uint32_t)g_Viewer.m_CutsceneTimeShift + (uint32_t)s->accumulatedWait;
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
  std::string path;
  if (JoinDataPath(WorkDir + "/data/Movies", std::string(g_voicesLanguage) + "/" + c.P(1), &path))
    g_VideoPlayer.PlayMovie(&g_Window, path.c_str(), 0);
  else
    LogDebug("Anim PlayMovie : %s refused", c.P(1));
  return kSequenceYield;
}

int WaitUntil(Call& c) {
  return SequenceTime(c.s, Now()) > ShiftedMark(c.s, ScriptParamInt(c.P(1))) ? kSequenceYield : kSequenceWait;
}

int BlackScreen(Call& c) {
  const uint32_t now = Now();
  const int32_t mark = ScriptParamInt(c.P(1));
  const uint32_t t = SequenceTime(c.s, now);
  if (t <= ShiftedMark(c.s, mark)) {
    ScreenFade.direction = 1.0f;
    ScreenFade.durationMs = 1.0f;
    g_FadeStepTime = (int32_t)now;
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

int SetInfoTextCommand(Call& c) {
  SetInfoText(c.P(2), ScriptParamFloat(c.P(1), c.line.command));
  return kSequenceYield | kSequenceRestoreObject;
}

int FadeOut(Call& c) {
  StartScreenFade(1.0f, ScriptParamFloat(c.P(1), c.line.command), ScriptParamFloat(c.P(2), c.line.command));
  return kSequenceYield | kSequenceRestoreObject;
}

int FadeOutEndCM(Call& c) {
  ScreenFade.direction = 1.0f;
  ScreenFade.durationMs = ScriptParamFloat(c.P(1), c.line.command);
  g_FadeStepTime = (int32_t)Now();
  return kSequenceYield | kSequenceRestoreObject;
}

int FadeIn(Call& c) {
  StartScreenFade(-1.0f, ScriptParamFloat(c.P(1), c.line.command), ScriptParamFloat(c.P(2), c.line.command));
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

int World(Call& c) { return RunSequenceWorldCommand(c.s, c.line, c.state); }

struct Command {
  const char* keyword;
  int (*run)(Call&);
};

// In the order of the comparisons; World stands for the commands that act on the level.
const Command kCommands[] = {
    {"SpawnPlayer", World},
    {"SetTarget", World},
    {"Animation", Animation},
    {"AnimationLoop", AnimationLoop},
    {"Text", Text},
    {"TextBig", TextBig},
    {"WaitButton", WaitButton},
    {"PlayMovie", PlayMovie},
    {"WaitUntil", WaitUntil},
    {"SetHoldToActivateTimer", World},
    {"SetItemActive", World},
    {"SetRotation", World},
    {"SetItemInActive", World},
    {"SetSpeedOnMoveItem", World},
    {"BlackScreen", BlackScreen},
    {"Subtitle", Subtitle},
    {"SubtitleTimer", SubtitleTimer},
    {"NoCMQuit", World},
    {"Objective", World},
    {"SetInfoTexture", SetInfoTextureCommand},
    {"SetInfoText", SetInfoTextCommand},
    {"FadeIn", FadeIn},
    {"FadeOut", FadeOut},
    {"FadeOutEndCM", FadeOutEndCM},
    {"PlayAnim", World},
    {"PlayMusic", World},
    {"ChangeWaterHeight", World},
    {"MustCarry", MustCarry},
    {"PlaySample", PlaySample},
    {"PlaySampleLoop", PlaySampleLoop},
    {"ReplaceDyn", World},
    {"ReplaceBot", World},
    {"Activate", World},
    {"LookMode", LookMode},
    {"DeActivate", World},
    {"Kill", World},
    {"ReplaceCam", World},
    {"BotUseFullNullTransform", World},
    {"RemoveObject", World},
    {"SetBotDamage", World},
    {"PlayPsys", World},
    {"PlayBotAnim", World},
    {"NoBotDamage", World},
    {"NextLevel", World},
    {"Credits", World},
    {"OnHealth", World},
    {"BotBehaviour", World},
    {"BotGo", World},
    {"ChangeTarget", World},
    {"SpawnBotGo", World},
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
  state.scratch = g_Scratch.get();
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
