// Trigger blocks of the level script: a trigger's flags, its command lines and its IfKilled
// blocks. The lines are stored as written; the per-frame update and the trigger commands act
// on them later.
//
// The block is outside input. Every word and value is cut to its field with a log line; lines
// past a record's slots and IfKilled blocks past a trigger's or the table's are read (so the
// file stays in step) but not stored, logged once per block.
#include <strings.h>

#include <cctype>
#include <cstring>
#include <string>

#include "platform/window/window.h"
#include "script/levelscript.h"
#include "script/script.h"
#include "shell/fatal.h"
#include "shell/log.h"

namespace {

// How much of an overlong word a log line shows.
constexpr int kLoggedChars = 64;

bool Is(const char* token, const char* keyword) { return strcasecmp(token, keyword) == 0; }
bool IsComment(const char* token) { return token[0] == '/' && token[1] == '/'; }

// What a word of a Trigger or IfKilled block does.
enum class Act {
  IfKilled,
  Line,       // a command line: the keyword, then `tokens` tokens as P1, P2, ...
  RestLine,   // a command line: the keyword, then the rest of the line as P1
  GloveOverload,
  Respawner,
  RemoveProp,
  Close,
  Open,
  Comment,
  DeactivateOnEnter,
  PropActivation,
  ItemActivation,
  JustPropActivation,
  JustItemActivation,
  On,
  Off,
};

struct Word {
  const char* word;  // compared without regard to case; null matches any word
  Act act;
  int tokens;
};

// The words of a Trigger block, in the order they are tested. "//" stands for any word that
// begins with it.
constexpr Word kTriggerWords[] = {
    {"IfKilled", Act::IfKilled, 0},
    {"Objective", Act::RestLine, 0},
    {"NoCMQuit", Act::Line, 0},
    {"ChangeTarget", Act::Line, 2},
    {"Setrotation", Act::Line, 4},
    {"MoreThan1param", Act::Line, 1},
    {"SetGloveOverload", Act::GloveOverload, 0},
    {"Respawner", Act::Respawner, 0},
    {"NextLevel", Act::Line, 0},
    {"PlaySample", Act::Line, 2},
    {"PlaySampleLoop", Act::Line, 2},
    {"MustCarry", Act::Line, 1},
    {"PlayMusic", Act::Line, 1},
    {"ChangeWaterHeight", Act::Line, 2},
    {"SetSpeedOnMoveItem", Act::Line, 2},
    {"RemoveProp", Act::RemoveProp, 0},
    {"}", Act::Close, 0},
    {"{", Act::Open, 0},
    {"//", Act::Comment, 0},
    {"DeactivateOnEnter", Act::DeactivateOnEnter, 0},
    {"PropActivation", Act::PropActivation, 0},
    {"ItemActivation", Act::ItemActivation, 0},
    {"Animation", Act::Line, 1},
    {"JustPropActivation", Act::JustPropActivation, 0},
    {"JustItemActivation", Act::JustItemActivation, 0},
    {"ON", Act::On, 0},
    {"OFF", Act::Off, 0},
    {nullptr, Act::Line, 1},
};

// The command lines of an IfKilled block (after its then, up to its endif).
constexpr Word kIfKilledWords[] = {
    {"Animation", Act::Line, 1},
    {"PlayMusic", Act::Line, 1},
    {"PlaySample", Act::Line, 2},
    {"PlaySampleLoop", Act::Line, 2},
    {"Objective", Act::RestLine, 0},
    {"ChangeTarget", Act::Line, 2},
    {"//", Act::Comment, 0},
    {nullptr, Act::Line, 1},
};

template <size_t N>
const Word& Find(const Word (&words)[N], const char* token) {
  // A word whose first letter differs is passed over without the full comparison.
  const int first = tolower((unsigned char)token[0]);
  for (const Word& w : words) {
    if (!w.word) return w;
    if (strcmp(w.word, "//") == 0 ? IsComment(token)
                                  : tolower((unsigned char)w.word[0]) == first && Is(token, w.word))
      return w;
  }
  return words[N - 1];
}

// Where lines and IfKilled blocks past their tables are read to; nothing reads them back.
ScriptLine g_ScratchLine;
IfKilledRecord g_ScratchBlock;

// The end of the file inside an IfKilled block ends the game: its box, then a failed exit.
[[noreturn]] void IfKilledFatal(const char* text) {
  PlatMessageBox("Script", text, PlatBoxButtons::Ok, PlatBoxIcon::None);
  FatalExit("Script", text);
}

class TriggerReader {
public:
  TriggerReader(ScriptFile& file, char* token, TriggerRecord& trigger)
      : m_File(file), m_Token(token), m_Trigger(trigger) {}

  void ReadBlock() {
    while (Next()) {
      const Word& w = Find(kTriggerWords, m_Token);
      switch (w.act) {
        case Act::IfKilled: ReadIfKilled(); break;
        case Act::Line:
        case Act::RestLine: ReadLine(TriggerLine(), w); break;
        case Act::GloveOverload: m_Trigger.setGloveOverload = 1; break;
        case Act::Respawner: m_Trigger.respawner = 1; break;
        case Act::RemoveProp: ReadRemoveProp(); break;
        case Act::Close: return;
        case Act::Open: break;
        case Act::Comment: m_File.ReadLine(nullptr, 0); break;
        case Act::DeactivateOnEnter: m_Trigger.deactivateOnEnter = 1; break;
        case Act::PropActivation: m_Trigger.propActivation = 1; break;
        case Act::ItemActivation: ReadItemActivation(); break;
        case Act::JustPropActivation: m_Trigger.propActivation = 1, m_Trigger.just = 1; break;
        case Act::JustItemActivation:
          m_Trigger.just = 1;
          ReadItemActivation();
          break;
        case Act::On: m_Trigger.active = 1; break;
        case Act::Off: m_Trigger.active = 0; break;
      }
    }
  }

private:
  int Next() { return m_File.ReadToken(m_Token, kScriptTokenBufferSize); }

  // Text into a zero-filled field of size bytes, cut to size - 1 characters with a log line.
  void Copy(char* field, size_t size, const char* text, const char* what) {
    memset(field, 0, size);
    size_t n = strlen(text);
    if (n >= size) {
      LogDebug("Script : Trigger %s %s %.*s... is longer than %zu characters and was cut", m_Trigger.name, what,
               kLoggedChars, text, size - 1);
      n = size - 1;
    }
    memcpy(field, text, n);
  }

  // The rest of the line into the token buffer: its first piece stays there, the rest of an
  // overlong line is read past.
  void ReadRest() {
    m_File.ReadLine(m_Token, kScriptTokenBufferSize);
    size_t length = strlen(m_Token);
    if (length < (size_t)kScriptTokenBufferSize - 1) return;
    const std::string first(m_Token, length);
    while (length == (size_t)kScriptTokenBufferSize - 1) {
      m_File.ReadLine(m_Token, kScriptTokenBufferSize);
      length = strlen(m_Token);
    }
    memcpy(m_Token, first.data(), first.size() + 1);
  }

  // The trigger's next line slot; past its last one a scratch line that is not kept.
  ScriptLine* TriggerLine() {
    if (m_Line < kTriggerLines) return &m_Trigger.lines[m_Line++];
    if (!m_LinesFullLogged)
      LogDebug("Script : Trigger %s holds more than %d lines; the rest are not stored", m_Trigger.name,
               kTriggerLines);
    m_LinesFullLogged = true;
    return &g_ScratchLine;
  }

  // One command line: the keyword as written, then its parameters by w.
  void ReadLine(ScriptLine* line, const Word& w) {
    memset(line, 0, sizeof *line);
    Copy(line->command, sizeof line->command, m_Token, "command");
    if (w.act == Act::RestLine) {
      ReadRest();
      Copy(line->params[0], sizeof line->params[0], m_Token, "parameter");
      return;
    }
    for (int p = 0; p < w.tokens; ++p) {
      Next();
      Copy(line->params[p], sizeof line->params[p], m_Token, "parameter");
    }
  }

  void ReadItemActivation() {
    Next();
    Copy(m_Trigger.itemActivation, sizeof m_Trigger.itemActivation, m_Token, "ItemActivation");
  }

  void ReadRemoveProp() {
    ReadRest();
    if (const SpawnRecord* spawn = FindSpawnByName(m_Token)) {
      m_Trigger.removePropId = spawn->scriptId;
      return;
    }
    LogDebug("Script : Trigger %s RemoveProp %.*s names no spawn; nothing is removed", m_Trigger.name, kLoggedChars,
             m_Token);
  }

  // IfKilled spawn names... then lines... endif. The record is the table's next entry when
  // the trigger and the table have room; otherwise the block is read into scratch and not kept.
  void ReadIfKilled() {
    const int b = g_IfKilledCount;
    IfKilledRecord* block = &g_ScratchBlock;
    if (m_IfKilled >= kTriggerIfKilled || b < 0 || b >= kScriptTableEntries) {
      if (!m_IfKilledFullLogged)
        LogDebug("Script : Trigger %s: more than %d IfKilled blocks for the trigger or %d for the level; "
                 "the rest are not stored",
                 m_Trigger.name, kTriggerIfKilled, kScriptTableEntries);
      m_IfKilledFullLogged = true;
    } else {
      block = &g_IfKilledBlocks[b];
      NoteIfKilledBlocksWritten(b + 1);
      m_Trigger.ifKilled[m_IfKilled++] = b + 1;
    }
    block->armed = 0;
    bool full = false;

    // The spawns it watches, up to then.
    int s = 0;
    Next();
    if (!Is(m_Token, "then")) {
      for (;;) {
        if (IsComment(m_Token)) {
          m_File.ReadLine(nullptr, 0);
        } else if (s < kIfKilledSpawns) {
          const SpawnRecord* spawn = FindSpawnByName(m_Token);
          if (!spawn) LogDebug("Trigger %s Ifkilled Spawn %s not found", m_Trigger.name, m_Token);
          block->spawns[s++] = spawn ? (int32_t)(spawn - g_Spawns) + 1 : 0;
        } else if (!full) {
          LogDebug("Script : Trigger %s: an IfKilled block watches more than %d spawns; the rest are not stored",
                   m_Trigger.name, kIfKilledSpawns);
          full = true;
        }
        if (!Next()) IfKilledFatal("IfKilled Fatal ScriptError!");
        if (Is(m_Token, "then")) break;
      }
    }

    // Its command lines, up to endif.
    full = false;
    int m = 0;
    Next();
    while (!Is(m_Token, "endif")) {
      const Word& w = Find(kIfKilledWords, m_Token);
      if (w.act == Act::Comment) {
        m_File.ReadLine(nullptr, 0);
      } else if (m < kIfKilledLines) {
        ReadLine(&block->lines[m++], w);
      } else {
        if (!full)
          LogDebug("Script : Trigger %s: an IfKilled block holds more than %d lines; the rest are not stored",
                   m_Trigger.name, kIfKilledLines);
        full = true;
        ReadLine(&g_ScratchLine, w);
      }
      if (!Next()) IfKilledFatal("Ifkilled Then Fatal ScriptError!");
    }
    if (block != &g_ScratchBlock) g_IfKilledCount = b + 1;
  }

  ScriptFile& m_File;
  char* m_Token;
  TriggerRecord& m_Trigger;
  int m_Line = 0;      // the next line slot
  int m_IfKilled = 0;  // the next IfKilled slot
  bool m_LinesFullLogged = false;
  bool m_IfKilledFullLogged = false;
};

}  // namespace

void ParseTriggerBlock(char* token, ScriptFile& file) {
  if (strncasecmp(token, "Trigger", 7) != 0) return;
  TriggerRecord* trigger = FindTriggerByName(token);
  if (!trigger) {
    LogDebug("Script Error! Trigger %s Not found in lws", token);
    const std::string text = std::string("FATAL ERROR! Trigger '") + token + "' not found";
    PlatMessageBox("ERROR", text.c_str(), PlatBoxButtons::Ok, PlatBoxIcon::None);
    token[0] = 0;
    return;
  }
  TriggerReader(file, token, *trigger).ReadBlock();
  token[0] = 0;
}
