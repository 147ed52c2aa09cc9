#include "script/levelscript.h"

#include <sys/stat.h>
#include <strings.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "physics/physics.h"
#include "platform/files/files.h"
#include "script/script.h"
#include "shell/langfiles.h"
#include "shell/log.h"
#include "shell/objupdate.h"
#include "shell/settings.h"
#include "world/records.h"

// 1 at program start; 0 while a level script is being loaded.
int g_ScriptLoaded = 1;

namespace {

// How much of an overlong word a log line shows.
constexpr int kLoggedChars = 64;

bool Is(const char* token, const char* keyword) { return strcasecmp(token, keyword) == 0; }
bool BeginsWith(const char* token, const char* keyword) {
  return strncasecmp(token, keyword, strlen(keyword)) == 0;
}
bool IsComment(const char* token) { return token[0] == '/' && token[1] == '/'; }

// The files of the Include chain being read now, by identity on disk, outermost first.
std::vector<std::pair<dev_t, ino_t>> g_IncludeChain;

struct ChainLink {
  ChainLink(dev_t device, ino_t inode) { g_IncludeChain.emplace_back(device, inode); }
  ~ChainLink() { g_IncludeChain.pop_back(); }
  ChainLink(const ChainLink&) = delete;
  ChainLink& operator=(const ChainLink&) = delete;
};

bool InChain(dev_t device, ino_t inode) {
  for (const auto& link : g_IncludeChain)
    if (link.first == device && link.second == inode) return true;
  return false;
}

// Counts the entries of one Goal or LevelSettings block into g_Goals. Entries past the table
// are not written; the block's first one logs a line.
class GoalWriter {
public:
  explicit GoalWriter(const char* block) : m_Block(block) {}
  void Write(int e, const char* key, const char* value) {
    if (SetGoalEntry(e, key, value) || m_FullLogged) return;
    LogDebug("Script : %s block holds more than %d goal entries; the rest are not stored", m_Block, kGoalLines);
    m_FullLogged = true;
  }

private:
  const char* m_Block;
  bool m_FullLogged = false;
};

// The Include line after its keyword: the rest of the line names a file of the level folder.
// The name is not offered to the block parsers afterwards.
void ReadInclude(ScriptFile& file, char* token) {
  file.ReadLine(token, kScriptTokenBufferSize);
  size_t length = strlen(token);
  while (length > 0 && (token[length - 1] == ' ' || token[length - 1] == '\t')) token[--length] = 0;
  SelectVoiceScript(token);
  LogDebug("Include %s", token);
  std::string path;
  if (JoinDataPath(g_LevelPath, token, &path))
    LoadLevelScriptFile(path.c_str());
  else
    LogDebug("Script : Error loading %s", token);
  token[0] = 0;
}

// A number of the script as atof reads it; one that does not convert to a finite float
// ("nan", "inf", "1e999") counts as 0, with a log line.
float ScriptNumber(const char* text, const char* where) {
  const double value = strtod(text, nullptr);
  if (std::isfinite(value) && std::fabs(value) <= FLT_MAX) return (float)value;
  LogDebug("Script : %s value %.*s is not a finite number; 0 is used", where, kLoggedChars, text);
  return 0.0f;
}

}  // namespace

void SelectVoiceScript(char* fileName) {
  if (!Is(fileName, "script_voices_en.txt")) return;
  static const struct {
    const char* language;
    const char* file;
  } kVoiceScripts[] = {
      {"German", "script_voices_de.txt"},
      {"Spanish", "script_voices_es.txt"},
      {"French", "script_voices_fr.txt"},
      {"Italian", "script_voices_it.txt"},
  };
  const char* english = "script_voices_en.txt";
  const char* file = english;
  const char* language = OfferedTextLanguage(g_subtitleLanguage);
  for (const auto& entry : kVoiceScripts)
    if (Is(language, entry.language)) file = entry.file;
  // A level that ships no voice script of the language plays the English one.
  std::string wanted, inEnglish;
  if (file != english && JoinDataPath(g_LevelPath, file, &wanted) && JoinDataPath(g_LevelPath, english, &inEnglish) &&
      LanguageFileOrEnglish(wanted, inEnglish, "voice script") == inEnglish)
    file = english;
  memcpy(fileName, file, kVoiceScriptNameSize);
}

void ParseLevelSettings(char* token, ScriptFile& file) {
  if (!Is(token, "LevelSettings")) return;
  GoalWriter goals("LevelSettings");
  int e = 0;
  while (file.ReadToken(token, kScriptTokenBufferSize)) {
    if (strcmp(token, "}") == 0) break;
    if (Is(token, "Waterheight")) {
      file.ReadLine(token, kScriptTokenBufferSize);
      GetPhysics()->SetWaterHeight(ScriptNumber(token, "Waterheight"));
    } else if (Is(token, "MoreThan1param")) {
      const int more = file.ReadToken(token, kScriptTokenBufferSize);
      goals.Write(e, "MoreThan1param", token);
      ++e;
      if (!more) break;
    } else if (strcmp(token, "{") == 0) {
    } else if (IsComment(token)) {
      file.ReadLine(nullptr, 0);
    } else if (e < INT32_MAX) {
      ++e;
    }
  }
  token[0] = 0;
}

void ParseGoalBlock(char* token, ScriptFile& file) {
  if (!Is(token, "Goal")) return;
  GoalWriter goals("Goal");
  int e = 0;
  while (file.ReadToken(token, kScriptTokenBufferSize)) {
    if (strcmp(token, "}") == 0) break;
    if (strcmp(token, "{") == 0) continue;
    if (IsComment(token)) {
      file.ReadLine(nullptr, 0);
      continue;
    }
    // The key is kept to a little more than its field holds, so that its cut is logged.
    char key[sizeof g_Goals[0].command + 1];
    const size_t length = strnlen(token, sizeof key - 1);
    memcpy(key, token, length);
    key[length] = 0;
    const int more = file.ReadToken(token, kScriptTokenBufferSize);
    goals.Write(e, key, token);
    if (e < INT32_MAX) ++e;
    if (!more) break;
  }
  token[0] = 0;
}

int LoadLevelScriptFile(const char* path) {
  LogDebug("Script1");
  // Each file of the chain holds its token buffer and an open file until its Include returns.
  if (g_IncludeChain.size() >= (size_t)kMaxIncludeDepth) {
    LogDebug("Script : %s is not read: Include chains end %d files deep", path ? path : "", kMaxIncludeDepth);
    return 0;
  }
  const std::string resolved = ResolvePath(path ? path : "");
  struct stat status;
  // A folder opens with fopen too; only a regular file is a script.
  FILE* stream = nullptr;
  if (stat(resolved.c_str(), &status) == 0 && S_ISREG(status.st_mode)) stream = fopen(resolved.c_str(), "rb");
  if (!stream) {
    LogDebug("Script : Error loading %s", path ? path : "");
    return 0;
  }
  if (InChain(status.st_dev, status.st_ino)) {
    fclose(stream);
    LogDebug("Script : %s is already being read; not included again", path);
    return 0;
  }
  ChainLink link(status.st_dev, status.st_ino);
  ScriptFile file(stream);
  std::unique_ptr<char[]> buffer(new char[kScriptTokenBufferSize]);
  char* token = buffer.get();
  while (file.ReadToken(token, kScriptTokenBufferSize)) {
    if (IsComment(token)) {
      file.ReadLine(nullptr, 0);
      continue;
    }
    if (BeginsWith(token, "Include")) {
      ReadInclude(file, token);
      continue;
    }
    ParseLevelSettings(token, file);
    ParseItemSettings(token, file);
    ParseGoalBlock(token, file);
    ParseTriggerBlock(token, file);
    ParseSpawnBlock(token, file);
    ParseAnimBlock(token, file);
  }
  return 0;
}

int LoadLevelScript(const char* path) {
  g_InfoFlags[kInfoTextureFlag] = 0;
  g_ScriptLoaded = 0;
  if (g_SinglePlayer) {
    g_NumBots = 0;
    g_SpawnMode = 0;
  }
  g_AnimScriptCount = 0;
  g_IfKilledCount = 0;
  ClearSequenceNames();
  ForgetPendingCheckpoint();
  LoadLevelScriptFile(path);
  g_ScriptLoaded = 1;
  return 0;
}
