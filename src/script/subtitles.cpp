// Subtitle files of the script animations: one timed text a line, "start duration text",
// the numbers in ms of the animation's time, separated by blanks, tabs or commas.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "anim/anim.h"
#include "platform/files/files.h"
#include "script/blocklines.h"
#include "script/levelscript.h"
#include "shell/log.h"

namespace {

// The file at path opened for reading when it is a regular file, else null. The open does not
// wait: a FIFO would hold the level load until something wrote into it.
FILE* OpenRegularFile(const char* path) {
  const int fd = open(ResolvePath(path ? path : "").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* file = fdopen(fd, "rb");
  if (!file) close(fd);
  return file;
}

}  // namespace

void ReadSubtitleFile(const char* path, int slot) {
  if (slot < 0 || slot >= kScriptAnimSlots) {
    LogDebug("Subtitle %s : no script animation %d; not read", path, slot);
    return;
  }
  ScriptFile file(OpenRegularFile(path));
  if (!file.IsOpen()) {
    LogDebug("Can not find subtitle %s", path);
    return;
  }
  std::unique_ptr<char[]> buffer(new char[kScriptTokenBufferSize]);
  char* token = buffer.get();
  ScriptAnimText* texts = g_ScriptAnims[slot].texts;
  int k = 0;
  while (file.ReadToken(token, kScriptTokenBufferSize)) {
    const int32_t start = ClampedScriptInt(token);
    file.ReadToken(token, kScriptTokenBufferSize);
    const int32_t duration = ClampedScriptInt(token);
    // A line without a text takes its text from the next line.
    if (ReadBlockRest(file, token) && token[0] == 0) ReadBlockRest(file, token);
    if (k == kScriptAnimTexts) {
      LogDebug("Subtitle %s holds more than %d lines; the rest are not stored", path, kScriptAnimTexts);
      ++k;
    }
    if (k >= kScriptAnimTexts) continue;
    ScriptAnimText& text = texts[k++];
    CopyBlockField(text.text, sizeof text.text, token, path, "text");
    text.start = start;
    text.duration = duration;
  }
}
