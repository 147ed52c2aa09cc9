/*
 * Rewrites a path according to its first characters. FixPathString does the work on a copy, and
 * FixPath writes the result back into the caller's buffer only when it fits.
 */
#include "shell/paths.h"

#include <cstring>

#include "shell/log.h"
#include "shell/startup.h"

std::string FixPathString(const std::string& input) {
  if (!input.empty() && input[0] == '/') return input;
  std::string path = input;
  // Positions past the end read as NUL, as they would in the original's buffer.
  auto at = [&path](size_t i) { return i < path.size() ? path[i] : '\0'; };

  bool replacedColon = false;
  for (size_t i = 0; i < path.size() && i <= 254; ++i) {
    if (i != 1 && path[i] == ':') {
      path[i] = '/';
      replacedColon = true;
    }
  }
  bool changed = false;
  if (at(1) == ':' && at(2) != '\\') {
    path.insert(2, 1, '\\');
    changed = true;
  }
  // An empty input also passes this test and becomes WorkDir plus "/".
  if (!changed && at(1) != ':' && at(0) != '\\' && at(1) != '\\') {
    path = WorkDir + "/" + path;
    changed = true;
  }
  // A path such as "\a:b" gained neither a backslash nor WorkDir, so it is returned with its colon
  // intact.
  if (replacedColon && !changed && at(0) != '/') path = input;
  return path;
}

void FixPath(char* path, size_t size) {
  if (!path || size == 0) return;
  size_t length = strnlen(path, size);
  if (length == size) {
    LogLevel(0, "FixPath: the path in a buffer of %zu bytes is not terminated; left unchanged", size);
    return;
  }
  std::string fixed = FixPathString(std::string(path, length));
  // The NUL counts too: "C:levels" grows to 9 characters and needs 10 bytes.
  if (fixed.size() + 1 > size) {
    LogLevel(0, "FixPath: \"%s\" becomes %zu bytes, more than its buffer of %zu holds; left unchanged", path,
             fixed.size() + 1, size);
    return;
  }
  memcpy(path, fixed.c_str(), fixed.size() + 1);
}

void FixFilePath(char* path, size_t size) { FixPath(path, size); }
