// The editor's clipboard file read into the clipboard, and the same bytes as the undo file
// read into the edited room of a small level (the level file of levelfile/corpus).
#include "editor/editor.h"
#include "editor/editorstate.h"
#include "fuzzkit.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzkit::LoadSmallLevel();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzkit::WriteScratch("clipboard.clp", data, size);
  ReadClipboardFile(path.c_str(), 0);
  g_EditRoom = 0;
  ReadClipboardFile(path.c_str(), 1);
  return 0;
}
