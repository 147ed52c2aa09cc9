// The descriptors a child process holds, read from /proc once they have settled.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <system_error>

namespace vmtest {

// The names of the descriptors process pid holds ("0", "1", ...), read until they are
// `expected`, for at most 10 s: while a program starts, the loader opens and closes files of its
// own on the lowest free numbers for a moment, whereas a descriptor handed down stays for good.
// Returns the last list read.
inline std::set<std::string> SettledDescriptors(int pid, const std::set<std::string>& expected) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  std::set<std::string> fds;
  for (int k = 0; k < 1000; ++k) {
    fds.clear();
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator(dir, error)) fds.insert(e.path().filename().string());
    if (fds == expected) break;
    usleep(10000);
  }
  return fds;
}

}  // namespace vmtest
