/*
 * Common ground for the fuzz targets: it gives the process a temporary folder, points the engine's
 * global folders into it, and prepares fixture levels and input files. The folder is made on the
 * first ScratchDir() call, and the other helpers that need it go through that call, so the
 * engine's settings are in place before they do their work. Trouble with the fixtures or the
 * folder aborts the run, while the engine's own fatal exit becomes an exception that a target can
 * catch.
 */
#include "fuzzkit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/files/files.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/log.h"
#include "world/levelfile.h"
#include "world/records.h"

namespace fuzzkit {

namespace {
std::string MakeScratch() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vmfuzz-XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable buffer with a closing zero.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) {
    std::perror("fuzz scratch folder");
    std::abort();
  }
  std::string dir = buf.data();
  // Static because the exit handler is a plain function pointer and can capture nothing. It exists
  // before atexit is called, so it is destroyed only after the handler has run.
  static std::string removeAtExit;
  removeAtExit = dir;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(removeAtExit, ec);
  });
  UserDir = dir + "/user";
  TempDir = UserDir + "/temp";
  std::filesystem::create_directories(TempDir);
  // The files the readers write here are thrown away: no waiting for the disk.
  SetScratchFolder(dir);
  g_DebugLevel = 0;
  g_MakeLogFile = 0;
  LogCloseFile();
  return dir;
}
}  // namespace

const std::string& ScratchDir() {
  static const std::string dir = MakeScratch();
  return dir;
}

// The name may contain subfolders, which are made as needed. An existing file is replaced, and
// empty input leaves an empty file.
std::string WriteScratch(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = ScratchDir() + "/" + name;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::abort();
  }
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  return path;
}

std::string WriteScratch(const std::string& name, const std::string& bytes) {
  return WriteScratch(name, (const uint8_t*)bytes.data(), bytes.size());
}

// Cuts the input at marker lines into at most limit parts, and at least one. With marker M and
// limit 2, "a\nM\nb\nM\nc" gives "a\n" and "b\nM\nc": the last part keeps any further markers.
std::vector<std::string> Split(const uint8_t* data, size_t size, const std::string& marker, size_t limit) {
  std::vector<std::string> parts;
  const std::string all((const char*)data, size);
  size_t start = 0;
  while (parts.size() + 1 < limit) {
    size_t at = all.find(marker, start);
    // Only a whole line counts: at the start or behind a line end, followed by a line end or
    // the input's end.
    while (at != std::string::npos) {
      const bool lineStart = at == 0 || all[at - 1] == '\n';
      const size_t after = at + marker.size();
      const bool lineEnd = after == all.size() || all[after] == '\n' || all[after] == '\r';
      if (lineStart && lineEnd) break;
      at = all.find(marker, at + 1);
    }
    if (at == std::string::npos) break;
    parts.push_back(all.substr(start, at - start));
    start = at + marker.size();
    if (start < all.size() && all[start] == '\r') ++start;
    if (start < all.size() && all[start] == '\n') ++start;
  }
  parts.push_back(all.substr(start));
  return parts;
}

void LoadSmallLevel() {
  ScratchDir();
  std::snprintf(g_LevelPath, sizeof g_LevelPath, "%s/", ScratchDir().c_str());
  const std::string path = std::string(VM_FUZZ_DIR) + "/levelfile/corpus/two_rooms.level";
  FILE* file = std::fopen(path.c_str(), "rb");
  LevelChunkStats stats;
  if (!file || !ReadLevelChunks(file, &stats)) {
    std::fprintf(stderr, "%s: not a level file\n", path.c_str());
    std::abort();
  }
  std::fclose(file);
}

// Sets folders only and loads no level. The probe file shows that the level's data has been built;
// saves go to the scratch folder, away from the source tree.
std::string UseDemoLevelFolders(const std::string& level, const std::string& probe) {
  ScratchDir();
  WorkDir = std::string(VM_SOURCE_DIR);
  TexturesDir = WorkDir + "/data/Textures/";
  SaveGameDir = ScratchDir() + "/save";
  std::filesystem::create_directories(SaveGameDir);
  const std::string folder = WorkDir + "/data/LevelData/" + level + "/";
  if (!std::filesystem::exists(folder + probe) || !std::filesystem::exists(WorkDir + "/data/Props.txt")) {
    std::fprintf(stderr, "%s holds no demo level: build the data targets first\n", folder.c_str());
    std::abort();
  }
  return folder;
}

// Takes full paths, as WriteScratch() returns them; a file that is already gone is ignored.
void RemoveScratch(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) std::remove(path.c_str());
}

}  // namespace fuzzkit

// The fatal exit of the engine, wrapped by the linker.
extern "C" [[noreturn]] void __wrap__Z9FatalExitPKcS0_(const char*, const char*) { throw fuzzkit::FatalExitCalled{}; }
