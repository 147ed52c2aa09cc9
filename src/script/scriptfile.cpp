#include "script/scriptfile.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>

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

int ScriptFile::ReadToken(char* buffer, int size) {
  if (buffer && size > 0) buffer[0] = 0;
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
  return feof(m_File) ? 0 : 1;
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
