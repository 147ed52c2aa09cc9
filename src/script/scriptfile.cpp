#include "script/scriptfile.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// ReadFloat and ReadInt read their token into a scratch buffer of this size.
constexpr int kNumberTokenSize = 1024;

}  // namespace

bool ScriptFile::IsDelimiter(int c) const {
  switch (c) {
    case ',':
    case ' ':
    case '\t':
    case '\n':
    case '\r':
      return true;
    case 0:
      return m_Rules == Rules::WeaponFile;
    default:
      return false;
  }
}

bool ScriptFile::EndsToken(int c) const {
  return c == EOF || IsDelimiter(c) || (m_Rules == Rules::WeaponFile && c == 0xFF);
}

int ScriptFile::EndResult() const {
  // A stream that fails to read (a folder, an I/O error) never reaches its end-of-file mark;
  // it ends here all the same.
  return (feof(m_File) || ferror(m_File)) ? 0 : 1;
}

int ScriptFile::ReadPlainToken(char* buffer, int size, bool* cut) {
  if (cut) *cut = false;
  if (buffer && size > 0) buffer[0] = 0;
  m_LineEndAfterToken = 0;
  if (!m_File) return 0;
  int c = getc(m_File);
  while (IsDelimiter(c)) c = getc(m_File);

  if (!buffer || size < 1) {
    while (!EndsToken(c)) c = getc(m_File);
  } else {
    int stored = 0;
    while (!EndsToken(c)) {
      if (stored == size - 1) {
        // The token does not fit. The weapon file's reader loses the character at the cut and
        // goes on with the rest as the next token; elsewhere the rest of the token is skipped.
        if (cut) *cut = true;
        if (m_Rules == Rules::Text) {
          while (!EndsToken(c)) c = getc(m_File);
        }
        break;
      }
      buffer[stored++] = (char)c;
      c = getc(m_File);
    }
    buffer[stored] = 0;
  }
  if (c == '\r' || c == '\n') m_LineEndAfterToken = c;
  return EndResult();
}

int ScriptFile::ReadToken(char* buffer, int size, const char* expected) {
  if (!expected) return ReadPlainToken(buffer, size, nullptr);
  char token[kNumberTokenSize];
  bool cut = false;
  const int result = ReadPlainToken(token, sizeof token, &cut);
  if (cut || strcmp(token, expected) != 0) return 0;
  if (buffer && size > 0) {
    // Always terminated, unlike a plain strncpy of size characters.
    const size_t length = std::min(strlen(expected), (size_t)size - 1);
    memcpy(buffer, expected, length);
    memset(buffer + length, 0, (size_t)size - length);
  }
  return result;
}

int ScriptFile::ReadLine(char* buffer, int size) {
  if (buffer && size > 0) buffer[0] = 0;
  m_LineCut = false;
  const int lineEnd = m_LineEndAfterToken;
  m_LineEndAfterToken = 0;
  if (!m_File) return 0;
  if (lineEnd) {
    // The keyword ended its line: the value is empty. The LF of a CR LF pair goes with it.
    if (lineEnd == '\r') {
      const int c = getc(m_File);
      if (c != '\n' && c != EOF) ungetc(c, m_File);
    }
    return EndResult();
  }
  int c = getc(m_File);
  while (c == ' ' || c == '\t') c = getc(m_File);
  const bool store = buffer && size > 0;
  int stored = 0;
  while (c != '\r' && c != '\n' && c != EOF) {
    if (store) {
      if (stored == size - 1) {
        // The buffer is full: the rest of the line stays in the stream.
        ungetc(c, m_File);
        m_LineCut = true;
        break;
      }
      buffer[stored++] = (char)c;
    }
    c = getc(m_File);
  }
  if (store) buffer[stored] = 0;
  return EndResult();
}

float ScriptFile::ReadFloat() {
  char token[kNumberTokenSize];
  ReadToken(token, sizeof token);
  const double value = strtod(token, nullptr);
  // Narrowed without leaving the float range: a double beyond it becomes an infinity.
  if (value > FLT_MAX) return INFINITY;
  if (value < -FLT_MAX) return -INFINITY;
  return (float)value;
}

int ScriptFile::ReadInt() {
  char token[kNumberTokenSize];
  ReadToken(token, sizeof token);
  const long value = strtol(token, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return (int)value;
}

void ScriptFile::Close() {
  if (m_File) fclose(m_File);
  m_File = nullptr;
}
