/*
 * Parses sectioned key/value text into a list of sections and writes that list back out. Loading
 * pulls one non-empty line at a time, cuts the comment, trims the rest and then treats it as a
 * header or a pair, collecting pairs in a section that joins the list only once the next header or
 * the end of the file is reached. Lookups scan linearly and share one case-folding comparison, so
 * the earliest duplicate wins.
 */
#include "fx/inifile.h"

#include <cstring>

#include "platform/files/files.h"

namespace {

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

bool IsTrimmed(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; }

}  // namespace

bool IniEqual(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

bool IniReadLine(FILE* file, std::string* line) {
  line->clear();
  // An int, so that EOF stays distinct from a byte of value 0xFF.
  int c;
  do {
    c = fgetc(file);
    if (c == EOF) return false;
  } while (c == '\r' || c == '\n');
  // The byte that ended the skipping loop is the line's first, so a returned line is never empty.
  // With "a\r\nb" the first call eats the CR and the next call skips the LF.
  do {
    line->push_back((char)c);
    c = fgetc(file);
  } while (c != EOF && c != '\r' && c != '\n');
  return true;
}

void IniTrim(std::string* text) {
  size_t begin = 0, end = text->size();
  while (begin < end && IsTrimmed((*text)[begin])) ++begin;
  while (end > begin && IsTrimmed((*text)[end - 1])) --end;
  *text = text->substr(begin, end - begin);
}

std::string IniSection::GetValue(const std::string& key) const {
  for (const auto& pair : m_Pairs)
    if (IniEqual(pair.first, key)) return pair.second;
  return std::string();
}

bool IniFile::Load(const std::string& path, char commentChar) {
  FILE* file = OpenFile(path, "rb");
  if (!file) return false;
  auto current = std::make_unique<IniSection>();
  std::string line;
  while (IniReadLine(file, &line)) {
    const size_t comment = line.find(commentChar);
    if (comment != std::string::npos) line.resize(comment);
    IniTrim(&line);
    if (line.empty()) continue;
    if (line[0] == '[') {
      // The close bracket is at index 1 or later, so the length cannot wrap: "[a] x" gives "a" and
      // "[]" gives an empty name. A lone "[" is handled apart because size - 2 would wrap.
      const size_t close = line.find(']');
      // Without "]" the last character is taken for the bracket.
      std::string name = close != std::string::npos ? line.substr(1, close - 1)
                                                    : (line.size() > 1 ? line.substr(1, line.size() - 2) : std::string());
      // A section with an empty name is dropped here together with its pairs, which covers both
      // the initial one and "[]".
      if (!current->m_Name.empty()) m_Sections.push_back(std::move(current));
      current = std::make_unique<IniSection>();
      current->m_Name = std::move(name);
      continue;
    }
    // Only the first "=" splits: "a = b=c" gives key "a" and value "b=c". A line without one
    // becomes a key with an empty value.
    const size_t equals = line.find('=');
    std::string key = equals == std::string::npos ? line : line.substr(0, equals);
    std::string value = equals == std::string::npos ? std::string() : line.substr(equals + 1);
    IniTrim(&key);
    IniTrim(&value);
    current->m_Pairs.emplace_back(std::move(key), std::move(value));
  }
  // No header follows the last section, so it is added here.
  if (!current->m_Name.empty()) m_Sections.push_back(std::move(current));
  fclose(file);
  return true;
}

bool IniFile::Save(const std::string& path, const char* header) const {
  std::string text;
  if (header) text += header;
  bool first = true;
  for (const auto& section : m_Sections) {
    if (!first) text += '\n';
    first = false;
    text += '[';
    text += section->m_Name;
    text += "]\n";
    for (const auto& pair : section->m_Pairs) {
      text += pair.first;
      text += " = ";
      text += pair.second;
      text += '\n';
    }
  }
  AtomicFileWriter writer(path);
  if (!writer.IsOpen()) return false;
  writer.Write(text.data(), text.size());
  return writer.Commit();
}

IniSection* IniFile::GetSection(unsigned index) {
  return index < m_Sections.size() ? m_Sections[index].get() : nullptr;
}
const IniSection* IniFile::GetSection(unsigned index) const {
  return index < m_Sections.size() ? m_Sections[index].get() : nullptr;
}

IniSection* IniFile::FindSection(const std::string& name) {
  for (auto& section : m_Sections)
    if (IniEqual(section->m_Name, name)) return section.get();
  return nullptr;
}
const IniSection* IniFile::FindSection(const std::string& name) const {
  for (const auto& section : m_Sections)
    if (IniEqual(section->m_Name, name)) return section.get();
  return nullptr;
}

void IniFile::AddSection(const std::string& name) {
  // Sections are held by pointer, so an IniSection* handed out earlier stays valid when the vector
  // grows.
  m_Sections.push_back(std::make_unique<IniSection>());
  m_Sections.back()->m_Name = name;
}

bool IniFile::AddValue(const std::string& section, const std::string& key, const std::string& value) {
  IniSection* s = FindSection(section);
  if (!s) return false;
  s->m_Pairs.emplace_back(key, value);
  return true;
}

std::string IniFile::GetValue(unsigned index, const std::string& key) const {
  const IniSection* s = GetSection(index);
  return s ? s->GetValue(key) : std::string();
}

std::string IniFile::GetValue(const std::string& section, const std::string& key) const {
  // Later sections of the same name are not searched, even when the key is missing from the first.
  const IniSection* s = FindSection(section);
  return s ? s->GetValue(key) : std::string();
}
