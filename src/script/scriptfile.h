// The token reader behind the game's text data files (level scripts, prop definitions, item
// settings, weapon scripts, subtitles).
//
// It reads one character at a time from a buffered stdio stream that the caller opened in
// binary mode and handed over; from then on the ScriptFile owns the stream and closes it in
// Close or its destructor. It allocates nothing and logs nothing: the end of the file is
// reported through the result 0, and the caller decides what a strange token means. Every
// token is cut to the buffer it is read into, so no input can write past a buffer; a read
// error of the stream ends the file like its end does.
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
  //
  // With an expected word the token (at most 1023 characters; a longer one matches nothing)
  // is consumed and compared with it, letter case counting. A different token answers 0 and
  // leaves buffer untouched; the same one is copied into buffer (cut to size - 1 characters,
  // the rest of the buffer zero-filled) and answers as above.
  int ReadToken(char* buffer, int size, const char* expected = nullptr);
  // Reads the rest of the current line, without its leading blanks and tabs, into buffer (at
  // most size - 1 characters and a terminating zero); blanks and commas inside stay. The CR
  // or LF that ends the line is consumed. A line longer than the buffer stops at the cut and
  // the rest of it stays to be read. With a null buffer (or a size below 1) the rest of the
  // line is skipped, whatever its length. Answers as ReadToken.
  //
  // Right after a token whose delimiter ended its line (the keyword stood last on it) the
  // value is empty and the next read starts on the next line, with LF, CR LF and CR line
  // ends alike: a line end is never taken for the start of a value.
  int ReadLine(char* buffer, int size);
  // Whether the last ReadLine stopped at the end of its buffer before the line's end (the rest
  // of the line stays to be read), rather than on a line end or the end of the file.
  bool LineCut() const { return m_LineCut; }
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
  // The plain token read; *cut (may be null) tells whether characters were left out.
  int ReadPlainToken(char* buffer, int size, bool* cut);
  int EndResult() const;

  FILE* m_File;
  Rules m_Rules;
  int m_LineEndAfterToken = 0;  // the CR or LF that ended the last token, else 0
  bool m_LineCut = false;       // the last ReadLine stopped at its buffer's end
};
