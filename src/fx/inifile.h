// Key/value documents: named sections of "key = value" lines, as the particle-system files
// (".psys") keep them. Every value is kept as text; lookups ignore the case of A to Z only
// and answer the first match in order. Sections and pairs keep file (or append) order, and
// duplicates of both are kept.
#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct IniSection {
  std::string m_Name;
  std::vector<std::pair<std::string, std::string>> m_Pairs;  // key, value

  // The value of the first pair whose key matches, else "".
  std::string GetValue(const std::string& key) const;
};

class IniFile {
public:
  // Reads the file and appends its sections. The comment character cuts every line where it
  // first stands, also inside a value. Pairs before the first header are lost. False only
  // when the file cannot be opened (the document is then unchanged).
  bool Load(const std::string& path, char commentChar);
  // Writes the header text (as it stands, may be null), then "[name]" per section with a
  // blank line between sections and one "key = value" line per pair. The file is written
  // to a temporary name and renamed into place; false when that fails (the old file stays).
  bool Save(const std::string& path, const char* header) const;
  // Null when index is not below the section count.
  IniSection* GetSection(unsigned index);
  const IniSection* GetSection(unsigned index) const;
  // The first section of that name, or null.
  IniSection* FindSection(const std::string& name);
  const IniSection* FindSection(const std::string& name) const;
  // Appends an empty section (an existing one of that name is not looked for).
  void AddSection(const std::string& name);
  // Appends the pair to the first section of that name; false (nothing changed) when there
  // is none.
  bool AddValue(const std::string& section, const std::string& key, const std::string& value);
  // The value of key in the section at index ("" when the index is past the count or the key
  // is missing).
  std::string GetValue(unsigned index, const std::string& key) const;
  // The same for the first section of that name.
  std::string GetValue(const std::string& section, const std::string& key) const;

  std::vector<std::unique_ptr<IniSection>> m_Sections;
};

// Whether two names are equal when A to Z are folded onto a to z (nothing else folds).
bool IniEqual(const std::string& a, const std::string& b);
// Reads one line: CR and LF bytes before it are skipped, the line runs to the next CR or LF
// (consumed, not stored) or the end of the file. False when the file ends before any byte.
bool IniReadLine(FILE* file, std::string* line);
// Removes blanks, tabs, CR and LF from both ends.
void IniTrim(std::string* text);
