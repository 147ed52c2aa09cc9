// The token reader behind the game's text data files (level scripts, prop definitions, item
// settings, weapon scripts, subtitles).
//
// It reads one character at a time from a buffered stdio stream that the caller opened in
// binary mode and handed over; from then on the ScriptFile owns the stream and closes it in
// Close or its destructor. It allocates nothing and logs nothing: the end of the file is
// reported through the result 0, and the caller decides what a strange token means. Every
// token is cut to the buffer it is read into, so no input can write past a buffer.
//
// Tokens are separated by runs of delimiters: comma, blank, tab, LF and CR. The weapon script
// file has rules of its own (WeaponFile): a zero byte is a delimiter too, a 0xFF byte ends a
// token like the end of the file does (it is consumed and begins no token), and a token cut at
// its buffer loses the character at the cut. In every other file 0xFF is the letter "ÿ".
#pragma once
#include <cstdio>

class ScriptFile {
public:
  enum class Rules { Text, WeaponFile };

  // Takes ownership of file (null: no file open).
  explicit ScriptFile(FILE* file = nullptr, Rules rules = Rules::Text) : m_File(file), m_Rules(rules) {}
  ~ScriptFile() { Close(); }
  ScriptFile(const ScriptFile&) = delete;
  ScriptFile& operator=(const ScriptFile&) = delete;

  // Reads the next token into buffer (at most size - 1 characters and a terminating zero).
  // With a null buffer (or a size below 1) the whole token is skipped, whatever its length.
  // 1 while the stream has not come to its end after the read, else 0: a last token with no
  // delimiter after it is stored but answered with 0; when the file ended before any token
  // the buffer holds "". Without a file: 0 and "".
  int ReadToken(char* buffer, int size);
  // The next token (at most 1023 characters) as a decimal number, as atof reads it, narrowed
  // to a float (beyond the float range: an infinity). "" (the end of the file) and text that
  // is not a number give 0. The end of the file is not reported.
  float ReadFloat();
  // The next token (at most 1023 characters) as a whole number, as atoi reads it; a value
  // beyond the int range gives INT_MAX or INT_MIN. Text that is not a number, and the end of
  // the file, give 0.
  int ReadInt();
  // Closes the stream when one is open; the ScriptFile then holds none.
  void Close();

  bool IsOpen() const { return m_File != nullptr; }

private:
  bool IsDelimiter(int c) const;
  bool EndsToken(int c) const;

  FILE* m_File;
  Rules m_Rules;
};
