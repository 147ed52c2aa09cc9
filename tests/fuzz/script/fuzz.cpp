// The level script as the level load reads it: Script.txt with its blocks, the files its
// Include lines name, and the voice script. An input is Script.txt, then further files of
// the level folder, each behind a line "#fuzz-file" and named by the first line of its part
// (a bare file name, at most 40 characters; anything else names it "inc<n>.txt").
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "fuzzkit.h"
#include "items/items.h"
#include "script/levelscript.h"
#include "script/script.h"
#include "script/scripttables.h"
#include "shell/settings.h"
#include "world/records.h"

namespace {
std::string NameOf(std::string* part, size_t n) {
  const size_t end = part->find('\n');
  std::string name = part->substr(0, end);
  if (!name.empty() && name.back() == '\r') name.pop_back();
  bool plain = !name.empty() && name.size() <= 40 && name[0] != '.';
  for (char c : name) plain = plain && (std::isalnum((unsigned char)c) || c == '_' || c == '.' || c == '-');
  if (!plain) return "inc" + std::to_string(n) + ".txt";
  part->erase(0, end == std::string::npos ? part->size() : end + 1);
  return name;
}
// The scene's markers the script's blocks name: each line of Script.txt that begins with a word
// starting "Spawn" or "Trigger" adds that marker (at most 16), so that the blocks are read
// into their records.
void AddMarkersOf(const std::string& script) {
  int added = 0;
  for (size_t at = 0; at < script.size() && added < 16; at = script.find('\n', at) + 1) {
    size_t end = at;
    while (end < script.size() && !std::isspace((unsigned char)script[end])) ++end;
    const std::string word = script.substr(at, std::min<size_t>(end - at, 31));
    if (word.rfind("Spawn", 0) == 0) {
      AddSpawn(word.c_str(), 1.0f, 2.0f, 3.0f, 0.0f, 90.0f, 0.0f);
      ++added;
    } else if (word.rfind("Trigger", 0) == 0) {
      AddTrigger(word.c_str(), 1.0f, 2.0f, 3.0f, 4.0f, 0.0f, 90.0f, 0.0f);
      ++added;
    }
    if (script.find('\n', at) == std::string::npos) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> parts = fuzzkit::Split(data, size, "#fuzz-file", 8);
  std::vector<std::string> written;
  for (size_t i = 1; i < parts.size(); ++i)
    written.push_back(fuzzkit::WriteScratch("script/" + NameOf(&parts[i], i), parts[i]));
  written.push_back(fuzzkit::WriteScratch("script/Script.txt", parts[0]));
  std::snprintf(g_LevelPath, sizeof g_LevelPath, "%s/script/", fuzzkit::ScratchDir().c_str());
  std::snprintf(g_subtitleLanguage, sizeof g_subtitleLanguage, "English");
  AddMarkersOf(parts[0]);
  try {
    LoadLevelScript(written.back().c_str());
  } catch (const fuzzkit::FatalExitCalled&) {
    // The end of the file inside an IfKilled block ends the game.
  }
  std::memset(static_cast<void*>(g_Goals), 0, sizeof g_Goals);
  ClearScriptTables();
  GetItemManager()->DeleteAllItems();
  fuzzkit::RemoveScratch(written);
  return 0;
}
