// Windows-style paths on a case-sensitive file system, and safe writing of files.
//
// Every path the game opens passes through ResolvePath, so data made on a Windows disk
// ("Data\LevelData\Level1\Script.txt" for a folder that is really data/levelData/level1)
// loads unchanged. Names are bytes (Windows-1252); only ASCII letters are folded.
// All routines here may be called from any thread.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// The path as it really exists on disk:
// - backslashes become slashes and repeated slashes fold into one;
// - a relative path is taken from the current directory, so the result is always absolute;
// - "." is dropped and ".." removes the component before it, by the text alone ("/.." is "/");
// - each component is looked up in its folder without regard to ASCII case; a name that
//   matches exactly wins over one that differs in case only;
// - a component that does not exist is kept as given, and so is everything after it, so the
//   path of a file about to be created resolves its existing folders and keeps the new name;
// - a trailing slash is kept. "" gives "".
// Folder listings are cached and read again when a lookup finds nothing and the folder has
// changed since (its change times; a folder changed just before it was listed is always read
// again), so a file created after its folder was listed is found.
std::string ResolvePath(const std::string& path);
// How many folder listings the resolver has read so far (for tests of its cache).
size_t FolderListingsRead();

// fopen of ResolvePath(path). nullptr as fopen, errno set.
FILE* OpenFile(const std::string& path, const char* mode);

// The whole content of the file at ResolvePath(path). False (and *out empty) when it cannot
// be opened or read, or is not a regular file (a folder opens too, but has nothing to read).
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* out);
bool ReadFileText(const std::string& path, std::string* out);

// Joins a file name taken from data (level script, savegame, props, scene, prefs) to the
// folder it belongs to, as the original game did: backslashes become slashes, and a leading
// slash or backslash means "from root" (the savegame's "\data\leveldata\..."). A name with a
// drive letter ("C:..."), or with a ".." that would climb out of root, is refused: a log line
// names it and false is returned with *out untouched. Otherwise *out is the resolved path.
bool JoinDataPath(const std::string& root, const std::string& name, std::string* out);

// Files whose final path lies inside this folder are the program's scratch files, made again
// whenever they are needed (the level import's object and level files): Commit still writes
// them to a temporary file and renames it into place, but does not wait for the disk (no
// fsync). An empty folder (the start) syncs every file.
void SetScratchFolder(const std::string& folder);

// Writes a file so that a crash or a full disk never leaves half a file over a good one:
// the bytes go to "<final>.tmp-XXXXXX" in the same folder, every write is checked, and
// Commit flushes, syncs, closes and renames the temporary file into place. Any failure
// logs one line, removes the temporary file and leaves the old file as it was; later writes
// and Commit then return false. Destroying the writer without Commit discards the bytes.
class AtomicFileWriter {
public:
  AtomicFileWriter() = default;
  // Same as Open(path); check IsOpen().
  explicit AtomicFileWriter(const std::string& path);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Creates the temporary file beside ResolvePath(path). The folder must exist.
  // The file gets the mode of the file it replaces, or 0644 for a new file.
  bool Open(const std::string& path);
  bool IsOpen() const { return m_File != nullptr; }

  // Appends n bytes. False (and the writer failed) when they could not all be written.
  bool Write(const void* bytes, size_t n);
  // Appends printf-formatted text.
  bool Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The open stream for code that writes through stdio itself; its errors are caught by
  // Commit. nullptr when the writer is not open.
  FILE* File() const { return m_File; }

  // Puts the file in place. True only when every byte reached the disk and the rename worked.
  bool Commit();
  // Drops the temporary file; the final file is not touched.
  void Discard();

  // The resolved final path.
  const std::string& Path() const { return m_Path; }

private:
  void Fail(const char* what);

  FILE* m_File = nullptr;
  std::string m_Path;
  std::string m_TempPath;
};
