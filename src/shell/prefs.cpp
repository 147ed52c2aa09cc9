#include "shell/prefs.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "shell/log.h"
#include "shell/paths.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/textscan.h"

configFile_t g_Prefs;

namespace {

// Numbers are read and written with a '.' whatever locale the process runs in.
locale_t CLocale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
  return c ? c : LC_GLOBAL_LOCALE;
}

// Reads a value the way "%f" does; text that does not begin with a number gives 0.0.
// Out-of-range values become +-inf or 0 (no undefined behaviour); callers clamp.
float ScanFloat(const char* text) {
  char* end = nullptr;
  float v = strtof_l(text, &end, CLocale());
  return end == text ? 0.0f : v;
}

bool IsComment(const ConfigEntry* e) { return e->text == kConfigCommentMarker; }
bool HoldsText(const ConfigEntry* e) { return e->text && !IsComment(e); }

char* CopyText(const char* text) {
  size_t n = strlen(text);
  char* copy = new char[n + 1];
  memcpy(copy, text, n + 1);
  return copy;
}

void FreeText(ConfigEntry* e) {
  if (HoldsText(e)) delete[] e->text;
  e->text = nullptr;
}

}  // namespace

configFile_t::~configFile_t() { Clear(); }

void configFile_t::Clear() {
  while (m_Head) {
    ConfigEntry* next = m_Head->next;
    FreeText(m_Head);
    delete m_Head;
    m_Head = next;
  }
}

ConfigEntry* configFile_t::FindEntry(const char* name) const {
  for (ConfigEntry* e = m_Head; e; e = e->next)
    if (CompareNoCase(e->name, name) == 0) return e;
  return nullptr;
}

ConfigEntry* configFile_t::EntryAt(int index) const {
  if (index < 0) return nullptr;
  ConfigEntry* e = m_Head;
  for (; e && index > 0; --index) e = e->next;
  return e;
}

ConfigEntry* configFile_t::AddEntry(const char* name) {
  ConfigEntry* e = new ConfigEntry{};
  snprintf(e->name, sizeof e->name, "%s", name);
  e->next = m_Head;
  m_Head = e;
  return e;
}

float configFile_t::GetFloat(const char* name, float def) const {
  const ConfigEntry* e = FindEntry(name);
  return e ? e->value : def;
}

const char* configFile_t::GetString(const char* name, const char* def) const {
  const ConfigEntry* e = FindEntry(name);
  return e && HoldsText(e) ? e->text : def;
}

void configFile_t::SetFloat(const char* name, float value) {
  ConfigEntry* e = FindEntry(name);
  if (!e) e = AddEntry(name);
  e->value = value;
}

void configFile_t::SetString(const char* name, const char* text) {
  ConfigEntry* e = FindEntry(name);
  if (!e) e = AddEntry(name);
  char* copy = CopyText(text);  // before freeing: text may be the entry's own
  FreeText(e);
  e->text = copy;
}

// One line without its line end, blanks before it already skipped. Malformed lines are
// dropped without a word, as the format has always done.
void configFile_t::AddLine(char* line) {
  if (line[0] == '/' && line[1] == '/') {
    // Comments are never merged: duplicates survive.
    if (strlen(line) <= (size_t)kMaxConfigNameChars) AddEntry(line)->text = kConfigCommentMarker;
    return;
  }
  char* cursor = line;
  char* key = ReadUntilChar(&cursor, ' ');  // a tab does not end the key
  if (!key) return;                         // no blank: a key without a value
  bool usable = strlen(key) <= (size_t)kMaxConfigNameChars && !FindEntry(key);
  if (usable) {
    SkipBlanks(&cursor);
    if (*cursor == '"') {
      ++cursor;
      char* text = ReadUntilChar(&cursor, '"');  // what follows the closing quote is ignored
      if (text) {
        AddEntry(key)->text = CopyText(text);
        delete[] text;
      }
    } else {
      AddEntry(key)->value = ScanFloat(cursor);
    }
  }
  delete[] key;
}

void configFile_t::AddLines(char* text) {
  char* cursor = text;
  for (;;) {
    SkipBlanks(&cursor);
    if (!*cursor) return;
    char* line = ReadLineAlloc(&cursor);
    AddLine(line);
    delete[] line;
  }
}

void configFile_t::ParseText(const char* text) {
  std::vector<char> copy(text, text + strlen(text) + 1);
  AddLines(copy.data());
}

int configFile_t::Load(const char* path) {
  int result = 0;
  FILE* file = OpenFile(FixPathString(path), "rb");
  if (file) {
    int size = 0;
    char* buffer = ReadFileToBuffer(file, &size);
    fclose(file);
    if (buffer) {
      // A zero byte ends its line, not the file: the keys after it are still read, so the
      // next save does not write their defaults over the player's values.
      std::replace(buffer, buffer + size, '\0', '\n');
      AddLines(buffer);
      delete[] buffer;
      result = 1;
    }
  }
  if (!m_Head) AddEntry(kPrefsBanner)->text = kConfigCommentMarker;
  return result;
}

bool configFile_t::Save(const char* path) const {
  std::string fixed = FixPathString(path);
  AtomicFileWriter writer(fixed);
  bool ok = writer.IsOpen();
  if (ok) {
    // The newest entry is at the head: write tail first, in order of arrival.
    std::vector<const ConfigEntry*> entries;
    for (const ConfigEntry* e = m_Head; e; e = e->next) entries.push_back(e);
    locale_t previous = uselocale(CLocale());
    for (size_t i = entries.size(); ok && i-- > 0;) {
      const ConfigEntry* e = entries[i];
      if (IsComment(e))
        ok = writer.Printf("%s\n", e->name);
      else if (e->text)
        ok = writer.Printf("%s \"%s\"\n", e->name, e->text);
      else
        ok = writer.Printf("%s %.3f\n", e->name, (double)e->value);
    }
    uselocale(previous);
    ok = ok && writer.Commit();
  }
  if (!ok) LogLevel(0, "Preferences not saved to %s", fixed.c_str());
  return ok;
}

void ReadPrefsFile() {
  std::string userFile = UserDir + "/" + g_PrefsFileName;
  if (!g_Prefs.Load(userFile.c_str())) g_Prefs.Load(g_PrefsFileName);
  LoadPrefs();
}

void SavePrefs() {
  std::string userFile = UserDir + "/" + g_PrefsFileName;
  StorePrefs();
  g_Prefs.Save(userFile.c_str());
}
