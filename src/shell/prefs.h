// The preferences file: an ordered list of "key value" lines kept in memory by one
// configFile_t, g_Prefs. The class knows nothing of settings; LoadPrefs and StorePrefs
// (shell/settings.h) move the settings between g_Prefs and their variables.
//
// File format, one entry per line (text mode; LF, CR or CR LF all end a line, and so does a
// zero byte, so the lines after a stray one are still read):
//   // a comment             kept whole when at most 64 characters long, else dropped
//   Key 1024.000             number: the key, one blank, the value with three decimals
//   Key "some text"          text: the key, one blank, the text in double quotes
// Keys are compared without regard to ASCII case; the first occurrence of a key wins.
#pragma once
#include <cstdint>

// One line of the file. The list owns `text` (when it is a real text) and `next`.
struct ConfigEntry {
  char name[68];      // the key, or for a comment the whole line with its leading "//"
  char* text;         // text value; kConfigCommentMarker for a comment; null for a number
  float value;        // number value; 0.0 for texts and comments
  ConfigEntry* next;  // toward the tail (the oldest entry)
};

// The `text` of a comment entry: all bits set, never dereferenced.
inline char* const kConfigCommentMarker = reinterpret_cast<char*>(UINTPTR_MAX);

// The first line of every new preferences file.
constexpr const char* kPrefsBanner = "// Zelkran9 Prefsfile";

// Longest key and longest comment line that are read; longer ones are dropped.
constexpr int kMaxConfigNameChars = 64;

class configFile_t {
public:
  configFile_t() = default;
  virtual ~configFile_t();
  configFile_t(const configFile_t&) = delete;
  configFile_t& operator=(const configFile_t&) = delete;

  // Adds the lines of the file at path (passed through FixFilePath, then the path resolver).
  // 1 when the file was opened and is not empty, even if no line was usable; 0 otherwise.
  // Entries already in the list stay, and keys of the file already present are ignored.
  // When the list is empty afterwards, the banner comment becomes its only entry.
  virtual int Load(const char* path);

  // Writes every entry, oldest first, to path (passed through FixFilePath). The bytes go to
  // a temporary file that replaces the old one only when every write worked, so a failure
  // leaves the previous file intact; it is logged and false is returned. The list is never
  // changed.
  bool Save(const char* path) const;

  // The value of the entry named `name`; `def` when there is none. A text entry gives 0.0.
  float GetFloat(const char* name, float def) const;
  // The text of the entry named `name`; `def` when there is none or it holds no text. The
  // result points into the list and stays valid until that entry's text is replaced.
  const char* GetString(const char* name, const char* def) const;
  // Sets the value of the entry named `name` (a text entry stays a text entry), or adds a
  // number entry at the head. Names are cut to 67 characters.
  void SetFloat(const char* name, float value);
  // Gives the entry named `name` a copy of text (a number entry becomes a text entry), or
  // adds a text entry at the head.
  void SetString(const char* name, const char* text);

  // The first entry named `name` (ASCII case ignored); null when there is none.
  ConfigEntry* FindEntry(const char* name) const;
  // The entry `index` steps from the head (the newest); null past the tail.
  ConfigEntry* EntryAt(int index) const;
  // Deletes every entry.
  void Clear();
  // Adds the lines of a zero-terminated text by the reading rules of Load; no file, no banner.
  void ParseText(const char* text);

private:
  ConfigEntry* AddEntry(const char* name);
  void AddLine(char* line);
  void AddLines(char* text);

  ConfigEntry* m_Head = nullptr;
};

extern configFile_t g_Prefs;

// Loads UserDir/g_PrefsFileName into g_Prefs; when that gives nothing (no file or an empty
// one), also the bare g_PrefsFileName below the work folder. Then applies the settings
// (LoadPrefs), whether or not a file was read.
void ReadPrefsFile();

// Puts the settings into g_Prefs (StorePrefs) and saves the list to UserDir/g_PrefsFileName,
// whichever file was read. A failed save is logged and leaves the old file intact.
void SavePrefs();
