// What the fuzz targets share. Each target is one file tests/fuzz/<name>/fuzz.cpp that defines
// LLVMFuzzerTestOneInput (and, where it needs one, LLVMFuzzerInitialize); libFuzzer drives it
// in the clang fuzz build, and replay.cpp runs it on the kept inputs in the test build.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzkit {

// A folder of this process's own under the temporary folder (made on first use, removed at
// exit), with the log and the user folder pointed into it and the console kept quiet: the
// readers' log lines go to a file nobody reads, so a run spends its time in the readers.
const std::string& ScratchDir();

// Writes the bytes to ScratchDir()/name (creating its folders) and returns the full path.
std::string WriteScratch(const std::string& name, const uint8_t* data, size_t size);
std::string WriteScratch(const std::string& name, const std::string& bytes);

// Splits an input into parts at each line that is exactly the marker (the line end behind it
// belongs to the marker). Used by targets that need several files or packets from one input.
// At most `limit` parts; the last takes the rest.
std::vector<std::string> Split(const uint8_t* data, size_t size, const std::string& marker, size_t limit = 64);

// Reads levelfile/corpus/two_rooms.level into the level tables, as the level load does, for
// the readers that work on a loaded level's rooms.
void LoadSmallLevel();

// For the targets that play a demo level: the game's folders on the source tree's data, with
// the savegames in the scratch folder. Answers the full path of the level folder (below
// data/LevelData/); stops the run with a line when that folder lacks `probe` or the prop
// definitions are missing (the data targets were not built).
std::string UseDemoLevelFolders(const std::string& level, const std::string& probe);

// Removes the files (paths from WriteScratch), so the next input does not find them.
void RemoveScratch(const std::vector<std::string>& paths);

// Thrown in place of the process's fatal exit (FatalExit is wrapped in every fuzz target): a
// reader whose documented answer to an input is to end the game ends only that input.
struct FatalExitCalled {};

}  // namespace fuzzkit
