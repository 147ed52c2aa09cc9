// The data generators' file writer: the bytes go to "<path>.tmp", which is renamed into place
// only when every write and the close succeeded, so a failed run never leaves half a file.
#pragma once
#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

inline bool WriteFileAtomically(const std::string& path, const void* data, size_t size) {
  const std::string temp = path + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

// One file a generator writes: its path and the function that makes its bytes.
struct GeneratedFile {
  std::string path;
  std::function<std::string()> bytes;
};

// Writes each file that is missing or older than the running tool, so a build only rewrites
// what a newer tool may change. False, with a line on stderr, when a file cannot be written.
inline bool WriteOutdatedFiles(const char* tool, const std::vector<GeneratedFile>& files, const std::string& where) {
  struct stat self;
  const time_t toolTime = stat("/proc/self/exe", &self) == 0 ? self.st_mtime : 0;
  int written = 0;
  for (const GeneratedFile& f : files) {
    struct stat st;
    if (stat(f.path.c_str(), &st) == 0 && st.st_mtime >= toolTime) continue;
    const std::string bytes = f.bytes();
    if (!WriteFileAtomically(f.path, bytes.data(), bytes.size())) {
      std::fprintf(stderr, "%s: cannot write %s\n", tool, f.path.c_str());
      return false;
    }
    ++written;
  }
  if (written) std::printf("%s: wrote %d of %zu files into %s\n", tool, written, files.size(), where.c_str());
  return true;
}
