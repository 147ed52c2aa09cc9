/*
 * Turns a script keyword and its parameters into a ScriptLine: Read claims the next slot, stores
 * the keyword, then passes each parameter through the same token buffer into its field. Both
 * copies go through CopyBlockField, which keeps them zero-terminated. ClampedScriptInt stands
 * apart and converts number text.
 */
#include "script/blocklines.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "script/itemsettings.h"
#include "shell/log.h"

namespace {

// How much of an overlong word a log line shows.
constexpr int kLoggedChars = 64;

}  // namespace

void CopyBlockField(char* field, int size, const char* text, const char* block, const char* what) {
  memset(field, 0, (size_t)size);
  size_t n = strlen(text);
  // With size 8, a text of 8 characters is already cut to 7, since the last byte must stay zero.
  if (n >= (size_t)size) {
    LogDebug("Script : %s %s %.*s... is longer than %d characters and was cut", block, what, kLoggedChars, text,
             size - 1);
    n = (size_t)size - 1;
  }
  memcpy(field, text, n);
}

int ReadBlockRest(ScriptFile& file, char* token) {
  int more = file.ReadLine(token, kScriptTokenBufferSize);
  if (more && strlen(token) == (size_t)kScriptTokenBufferSize - 1) more = file.ReadLine(nullptr, 0);
  return more;
}

int32_t ClampedScriptInt(const char* text) {
  // strtoll saturates at its own limits, so digits beyond 64 bits still end at the right int32
  // bound.
  const long long value = strtoll(text, nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return (int32_t)value;
}

BlockLineWriter::BlockLineWriter(ScriptLine* lines, int capacity, const char* block)
    : m_Lines(lines), m_Capacity(lines ? capacity : 0), m_Block(block) {}

ScriptLine* BlockLineWriter::Read(ScriptFile& file, char* token, const char* shape) {
  ScriptLine* line = nullptr;
  if (m_Next < m_Capacity) {
    line = &m_Lines[m_Next++];
    memset(line, 0, sizeof *line);
    // Must come before the parameter loop, whose first read overwrites the keyword in token.
    CopyBlockField(line->command, sizeof line->command, token, m_Block, "command");
  } else if (m_Lines && !m_FullLogged) {
    LogDebug("Script : %s holds more than %d lines; the rest are not stored", m_Block, m_Capacity);
    m_FullLogged = true;
  }
  for (int p = 0; shape[p] && p < kScriptParams; ++p) {
    if (shape[p] == 'R')
      ReadBlockRest(file, token);
    else
      file.ReadToken(token, kScriptTokenBufferSize);
    if (line) CopyBlockField(line->params[p], sizeof line->params[p], token, m_Block, "parameter");
  }
  return line;
}

void BlockLineWriter::DropLast() {
  // m_FullLogged stays set, so overflowing again after a drop logs nothing more.
  if (m_Next <= 0) return;
  --m_Next;
  memset(&m_Lines[m_Next], 0, sizeof m_Lines[m_Next]);
}
