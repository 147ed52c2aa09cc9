// Reading the command and settings lines of the level script's blocks.
//
// A keyword's parameters are described by a shape: one letter per parameter, in order, 'T'
// for the next token and 'R' for the rest of the line. The words are read through the block's
// token buffer (kScriptTokenBufferSize bytes) and stored in the next line of a record's list:
// the command as written and each parameter, cut to their fields with a log line. A list
// that is full still has its lines read, so the file stays in step; the first line that does
// not fit logs once.
#pragma once
#include <cstdint>

#include "script/scriptfile.h"
#include "script/scripttables.h"

class BlockLineWriter {
public:
  // lines holds capacity lines (null and 0: nothing is stored and nothing is logged, for a
  // record that does not exist); block names the record in log lines.
  BlockLineWriter(ScriptLine* lines, int capacity, const char* block);

  // token holds the keyword just read. Reads its parameters by shape and stores the line;
  // the stored line (cleared first, so no earlier parameter stays in it), or null when the
  // list was full. The token buffer is overwritten.
  ScriptLine* Read(ScriptFile& file, char* token, const char* shape);
  // Lines written so far.
  int Count() const { return m_Next; }
  // Takes back the line the last Read stored (a line refused once read); the list goes on
  // from its place.
  void DropLast();

private:
  ScriptLine* m_Lines;
  int m_Capacity;
  const char* m_Block;
  int m_Next = 0;
  bool m_FullLogged = false;
};

// The rest of the current line into the token buffer. A line longer than the buffer is read
// to its end all the same (the part past the buffer is dropped), so no piece of it is taken
// for the next word.
int ReadBlockRest(ScriptFile& file, char* token);
// text into a zero-filled field of size bytes; a longer text is cut to size - 1 characters
// with a log line naming what it is (block and kind).
void CopyBlockField(char* field, int size, const char* text, const char* block, const char* what);
// A decimal number as atoi reads it (leading blanks, a sign, digits up to the first other
// character; no number gives 0), held to the int32 range.
int32_t ClampedScriptInt(const char* text);
