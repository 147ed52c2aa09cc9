// Normalising a path from data or settings before it is opened. The result still goes
// through the resolver of platform/files (backslashes, case, repeated slashes) when opened.
#pragma once
#include <cstddef>
#include <string>

// Normalises the NUL-terminated path in a buffer of `size` bytes, in place:
// - a path that begins with "/" is an absolute Linux path (UserDir and the folders below it)
//   and is left as it is;
// - otherwise every ":" at position 0 or 2..254 becomes "/" (position 1 is a drive letter's);
//   a drive letter followed directly by a name gets a "\" after its colon ("C:levels" gives
//   "C:\levels"); a path that neither has a drive letter nor begins with "\" is relative and
//   becomes WorkDir + "/" + path (so ":data:font.tga" names WorkDir/data/font.tga); when only
//   colons were replaced and the result does not begin with "/", the colons come back.
// When the result and its NUL would not fit in `size` bytes, the buffer is left unchanged and
// one line is logged.
void FixPath(char* path, size_t size);
// The same; the readers and writers of files call this name.
void FixFilePath(char* path, size_t size);
// The same on a string, without a size limit.
std::string FixPathString(const std::string& path);
