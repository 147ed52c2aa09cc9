// The editor's clipboard file read into the clipboard, and the same bytes as the undo file
// read into the edited room of a small level (the level file of levelfile/corpus). A clipboard
// that reads is written, read and written again: the two files must agree.
#include "editor/editor.h"
#include "editor/editorstate.h"
#include "fuzzkit.h"
#include "writereadwrite.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzkit::LoadSmallLevel();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzkit::WriteScratch("clipboard.clp", data, size);
  if (ReadClipboardFile(path.c_str(), 0)) {
    const std::string first = fuzzkit::ScratchDir() + "/wrw-first.clp";
    const std::string second = fuzzkit::ScratchDir() + "/wrw-second.clp";
    if (WriteClipboardFile(first.c_str())) {
      if (!ReadClipboardFile(first.c_str(), 0)) fuzzkit::WriteReadWriteFailed("clipboard", "the written file does not read");
      if (WriteClipboardFile(second.c_str()) && fuzzkit::FileBytes(first) != fuzzkit::FileBytes(second))
        fuzzkit::WriteReadWriteFailed("clipboard", "the second file differs from the first");
    }
  }
  g_EditRoom = 0;
  ReadClipboardFile(path.c_str(), 1);
  return 0;
}
