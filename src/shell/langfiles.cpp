/*
 * Settles a requested language on one the game offers, and a missing language file on its English
 * counterpart. Both fallbacks record what they reported in one mutex-guarded set, so a repeated
 * request falls back again without logging again.
 */
#include "shell/langfiles.h"

#include <strings.h>
#include <sys/stat.h>

#include <mutex>
#include <set>

#include "platform/files/files.h"
#include "shell/log.h"

namespace {

bool IsRegularFile(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(ResolvePath(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The language files and names already reported this run: a voice language is asked for at
// every line, and samples are loaded from the sound manager's callers too.
std::mutex s_LoggedLock;
std::set<std::string> s_Logged;

bool FirstTime(const std::string& key) {
  std::lock_guard<std::mutex> guard(s_LoggedLock);
  return s_Logged.insert(key).second;
}

template <int N>
const char* Offered(const char* const (&list)[N], const char* kind, const char* name) {
  // Null is handled as "", which matches no entry and so gives list[0]; strcasecmp must not
  // receive null.
  if (!name) name = "";
  for (const char* offered : list)
    if (strcasecmp(offered, name) == 0) return offered;
  // The kind is part of the key: "Dutch" asked for as voice and then as text makes two entries and
  // two log lines.
  if (FirstTime(std::string(kind) + " language\n" + name))
    LogDebug("The %s language \"%.64s\" is not offered; English is used", kind, name);
  return list[0];
}

}  // namespace

const char* const kVoiceLanguages[kVoiceLanguageCount] = {"English", "German"};
const char* const kTextLanguages[kTextLanguageCount] = {"English", "German", "Spanish", "Italian", "French"};

const char* OfferedVoiceLanguage(const char* name) { return Offered(kVoiceLanguages, "voice", name); }
const char* OfferedTextLanguage(const char* name) { return Offered(kTextLanguages, "text", name); }

std::string LanguageFileOrEnglish(const std::string& wanted, const std::string& english, const char* what) {
  // Equal paths return before any disk access. When both files are missing, nothing is recorded,
  // so a later fallback for this path can still log.
  if (wanted == english || IsRegularFile(wanted) || !IsRegularFile(english)) return wanted;
  if (FirstTime(wanted))
    LogDebug("No %s %s in the chosen language; the English one is used: %s", what ? what : "file", wanted.c_str(),
             english.c_str());
  return english;
}

void ForgetLanguageLogLines() {
  std::lock_guard<std::mutex> guard(s_LoggedLock);
  s_Logged.clear();
}
