// Scanning of zero-terminated texts held in memory in one piece, and whole-file reading.
// A cursor is a pointer to a character pointer; the routines advance it in place and never
// move it past the text's terminating zero. Texts are single bytes (Windows-1252); case
// folding touches ASCII letters only, whatever the process locale.
// Every returned buffer comes from new[]; the caller releases it with delete[].
#pragma once
#include <cstddef>
#include <cstdio>

// Skips tabs, line feeds, carriage returns and blanks; stops on any other character or the end.
void SkipBlanks(char** cursor);

// The text from the cursor up to (not including) the first `ch`; the cursor is left on that
// character. When the text ends first: nullptr, and the cursor is left on the terminating zero.
// The buffer is 5 bytes longer than the text (zero-filled).
char* ReadUntilChar(char** cursor, char ch);

// The text up to the next carriage return or line feed, or the end; the cursor is left on the
// line end (or the terminating zero). Never null; an empty line gives "".
char* ReadLineAlloc(char** cursor);

// As ReadLineAlloc, into out[outSize]: at most outSize - 1 characters are copied and the result
// is always zero-terminated (nothing is written when outSize is 0). The cursor is left on the
// line end even when the line did not fit.
void CopyLine(char** cursor, char* out, size_t outSize);

// Advances past the next carriage return or line feed (that one character only: in a CR LF
// pair the LF remains) and returns it; at the end of the text returns 0 with the cursor on
// the terminating zero.
int SkipLine(char** cursor);

// Reads decimal digits and advances over them; 0 when the cursor is not on a digit. No sign
// is read. A value beyond INT_MAX gives INT_MAX (every digit is still consumed).
int ParseDecimal(char** cursor);

// Copies the run of ASCII letters (A-Z, a-z) at the cursor into out[outSize] and advances over
// the whole run; out is "" when the cursor is not on a letter. At most outSize - 1 letters are
// stored, always zero-terminated (nothing is written when outSize is 0).
void ParseLetters(char** cursor, char* out, size_t outSize);

// Reads an open file from its current position into a new zero-filled buffer of
// (whole length + 1) bytes; *sizeOut (when given) gets the whole length in bytes, not the
// count actually read. nullptr for a null file, an empty file or when memory runs out
// (*sizeOut is then 0).
char* ReadFileToBuffer(FILE* file, int* sizeOut = nullptr);

// The whole length of an open file in bytes; its position is kept. 0 for a null file, a
// folder or a stream that cannot be measured.
int FileSizeOf(FILE* file);

// Length in bytes of the file at path (taken as given); 0 when it cannot be opened.
int FileSizeByName(const char* path);

// The whole file at path (taken as given) as ReadFileToBuffer gives it; the file is closed
// again. nullptr when it cannot be opened or is empty.
char* ReadFileWhole(const char* path, int* sizeOut = nullptr);

// Compares at most n characters (n is limited to 510) of a and b without regard to ASCII case,
// as strncmp does: negative, 0 or positive.
int CompareNoCaseN(const char* a, const char* b, int n);

// Compares the first 511 characters of a and b without regard to ASCII case, as unsigned
// bytes: -1, 0 or 1. Texts that differ only after their first 511 characters compare equal.
int CompareNoCase(const char* a, const char* b);

// Upper-cases the ASCII letters of text in place; returns text.
char* ToUpperInPlace(char* text);
