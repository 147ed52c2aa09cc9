// The data generators' file writer: the bytes go to "<path>.tmp", which is renamed into place
// only when every write and the close succeeded, so a failed run never leaves half a file.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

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
