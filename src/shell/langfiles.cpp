#include "shell/langfiles.h"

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

}  // namespace

std::string LanguageFileOrEnglish(const std::string& wanted, const std::string& english, const char* what) {
  if (wanted == english || IsRegularFile(wanted) || !IsRegularFile(english)) return wanted;
  // Samples are loaded from the sound manager's callers too: the set is shared.
  static std::mutex lock;
  static std::set<std::string> logged;
  std::lock_guard<std::mutex> guard(lock);
  if (logged.insert(wanted).second)
    LogDebug("No %s %s in the chosen language; the English one is used: %s", what ? what : "file", wanted.c_str(),
             english.c_str());
  return english;
}
