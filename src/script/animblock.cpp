// Anim blocks of the level script: one scripted sequence each, its command lines and its
// item. The script animations and subtitle files a sequence names are loaded while its block
// is read, so that starting it later costs no pause.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "anim/anim.h"
#include "anim/lws.h"
#include "items/items.h"
#include "platform/files/files.h"
#include "script/blocklines.h"
#include "script/levelscript.h"
#include "script/script.h"
#include "shell/log.h"
#include "world/records.h"

namespace {

bool Is(const char* token, const char* keyword) { return strcasecmp(token, keyword) == 0; }

// The command keywords, in the order they are tested, with their parameter shapes
// (blocklines.h). Any other word takes one token.
const struct {
  const char* keyword;
  const char* shape;
} kCommands[] = {
    {"BotUseFullNullTransform", ""},
    {"NoBotdamage", ""},
    {"NoCMQuit", ""},
    {"WaitButton", ""},
    {"Objective", "R"},
    {"SetHoldToActivateTimer", "TT"},
    {"PlayMovie", "R"},
    {"WaitUntil", "R"},
    {"Activate", "R"},
    {"SetTarget", "TT"},
    {"OnHealth", "TTT"},
    {"SetRotation", "TTTT"},
    {"SetSpeedOnMoveItem", "TT"},
    {"Credits", ""},
    {"NextLevel", ""},
    {"Deactivate", "R"},
    {"Kill", "R"},
    {"BlackScreen", "R"},
    {"FadeIn", "TT"},
    {"SetInfoTexture", "R"},
    {"SetInfoText", "TR"},
    {"FadeOut", "TT"},
    {"FadeOutEndCM", "TT"},
    {"CinemaBars", ""},
    {"RemoveObject", ""},
    {"MustCarry", "T"},
    {"PlaySample", "TT"},
    {"PlaySampleLoop", "TT"},
    {"PlayMusic", "T"},
    {"ChangeWaterHeight", "TT"},
    {"Text", "TTTTR"},
    {"TextBig", "TTTTR"},
    {"ReplaceCam", "TT"},
    {"BotGo", "T"},
    {"SpawnBotGo", "TT"},
    {"ChangeTarget", "TT"},
    {"Subtitle", "R"},
    {"SubtitleTimer", "TR"},
    {"PlayBotAnim", "TT"},
    {"ReplaceDyn", "TT"},
    {"ReplaceBot", "TT"},
    {"PlayPsys", "TT"},
};

// Most tokens differ from a keyword in their first letter: that is tested first, so the full
// comparison runs for only a few of the keywords.
const char* ShapeOf(const char* token) {
  const int first = tolower((unsigned char)token[0]);
  for (const auto& command : kCommands)
    if (tolower((unsigned char)command.keyword[0]) == first && Is(token, command.keyword)) return command.shape;
  return nullptr;
}

// A file of the level's ScriptAnim folder named by a sequence line (name is the whole word
// as read). A name too long for its parameter (cut, it would name another file), a drive
// letter, a path from the root and a ".." that leaves the folder are refused with a log line.
bool ScriptAnimPath(const char* name, const char* sequence, std::string* path) {
  if (strlen(name) >= (size_t)kScriptParamSize) {
    LogDebug("Script : %s refused the file name %.*s...: longer than %d characters", sequence, kScriptParamSize - 1,
             name, kScriptParamSize - 1);
    return false;
  }
  if (name[0] == '/' || name[0] == '\\') {
    LogDebug("Script : %s refused the path %s: it must name a file of the ScriptAnim folder", sequence, name);
    return false;
  }
  return JoinDataPath(std::string(g_LevelPath) + "ScriptAnim", name, path);
}

// A PlayAnim that is refused (its name, or every script animation taken) leaves the sequence
// with no script animation (slot -1): it plays nothing, and a SubtitleFile after it fills no
// other sequence's texts. The refusal is logged where it is found.
void PlayAnimAtLoad(AnimScriptRecord& sequence, const char* name) {
  std::string path;
  sequence.animSlot = -1;
  if (!ScriptAnimPath(name, sequence.name, &path)) return;
  const int slot = LoadScriptAnim(path.c_str());
  if (slot < 0 || slot >= kScriptAnimSlots) return;
  ScriptAnimRecord& anim = g_ScriptAnims[slot];
  anim.finished = 1;
  anim.lastUpdateMs = -1;
  if (const LwsScene* scene = anim.character.scene)
    anim.time = (float)((double)scene->previewFirstFrame * scene->framesPerSecond / 1000.0);
  sequence.animSlot = slot;
}

// Whether the time mark of a WaitUntil or BlackScreen line is one the sequence clock can
// reach: a mark beyond the 32-bit milliseconds a sequence keeps (about 24.8 days) would hold
// the sequence for good. Refused with a log line.
bool MarkWithinClock(const ScriptLine& line, const char* sequence) {
  const long long mark = strtoll(line.params[0], nullptr, 10);
  if (mark <= INT32_MAX) return true;
  LogDebug("Script : %s refused %s %s: the sequence clock never reaches that mark", sequence, line.command,
           line.params[0]);
  return false;
}

void SubtitleFileAtLoad(const AnimScriptRecord& sequence, const char* name) {
  std::string path;
  if (ScriptAnimPath(name, sequence.name, &path)) ReadSubtitleFile(path.c_str(), sequence.animSlot);
}

}  // namespace

void ParseAnimBlock(char* token, ScriptFile& file) {
  if (strncasecmp(token, "Anim", 4) != 0) return;
  const int i = g_AnimScriptCount;
  // Past the table the block is read all the same and stores nothing.
  AnimScriptRecord* sequence = i >= 0 && i < kScriptTableEntries ? &g_AnimScripts[i] : nullptr;
  if (sequence) {
    // An old voice of the record must not write its end into the new sequence.
    ForgetSequenceVoice(sequence);
    memset(static_cast<void*>(sequence), 0, sizeof *sequence);
    CopyBlockField(sequence->name, sizeof sequence->name, token, "Anim block", "name");
    cItemAnimation* item = new cItemAnimation();
    item->SetName(sequence->name);
    item->m_ItemType = 0;
    item->m_SequenceIndex = i;
    GetItemManager()->AddItem(item);
    sequence->item = item;
  }
  BlockLineWriter lines(sequence ? sequence->lines : nullptr, kAnimScriptLines, sequence ? sequence->name : "");

  while (file.ReadToken(token, kScriptTokenBufferSize)) {
    if (const char* shape = ShapeOf(token)) {
      const bool timeMark = Is(token, "WaitUntil") || Is(token, "BlackScreen");
      ScriptLine* line = lines.Read(file, token, shape);
      if (line && timeMark && !MarkWithinClock(*line, sequence->name)) lines.DropLast();
    } else if (strcmp(token, "}") == 0) {
      break;
    } else if (strcmp(token, "{") == 0) {
    } else if (token[0] == '/' && token[1] == '/') {
      file.ReadLine(nullptr, 0);
    } else {
      const bool playAnim = Is(token, "PlayAnim");
      const bool subtitleFile = Is(token, "SubtitleFile");
      // The token buffer keeps the whole file name after the line is stored.
      const ScriptLine* line = lines.Read(file, token, "T");
      if (line && playAnim) PlayAnimAtLoad(*sequence, token);
      if (line && subtitleFile) SubtitleFileAtLoad(*sequence, token);
    }
  }

  if (sequence) {
    g_AnimScriptCount = i + 1;
  } else {
    LogDebug("FATALERROR TOO MANY ANIMS");
  }
  token[0] = 0;
}

void ReloadSequenceScriptAnims() {
  // The scene reader takes cameras only while the level script is read, as then.
  const int scriptLoaded = g_ScriptLoaded;
  g_ScriptLoaded = 0;
  const int count = g_AnimScriptCount < 0 ? 0 : std::min(g_AnimScriptCount, kScriptTableEntries);
  for (int i = 0; i < count; ++i) {
    AnimScriptRecord& sequence = g_AnimScripts[i];
    for (const ScriptLine& line : sequence.lines) {
      if (!line.command[0]) break;
      // A parameter is stored whole up to its last character: a longer name was refused by
      // the level script load and never loaded.
      char name[kScriptParamSize];
      memcpy(name, line.params[0], sizeof name);
      name[sizeof name - 1] = 0;
      if (Is(line.command, "PlayAnim")) {
        PlayAnimAtLoad(sequence, name);
        LogDebug("Savegame: %.*s plays %s in script animation %d", kScriptNameSize, sequence.name, name,
                 sequence.animSlot);
      } else if (Is(line.command, "SubtitleFile"))
        SubtitleFileAtLoad(sequence, name);
    }
  }
  g_ScriptLoaded = scriptLoaded;
}
