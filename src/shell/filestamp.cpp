/*
 * Stats the resolved path afresh on each call, for change stamps and regular-file checks.
 */
#include "shell/filestamp.h"

#include <sys/stat.h>

#include "platform/files/files.h"

FileStamp StampOf(const char* path) {
  FileStamp stamp;
  struct stat info;
  // Any stat failure, not only absence, returns the default stamp, so two failures compare equal.
  if (!path || stat(ResolvePath(path).c_str(), &info) != 0) return stamp;
  stamp.exists = true;
  stamp.device = info.st_dev;
  stamp.inode = info.st_ino;
  stamp.size = info.st_size;
  stamp.modified = info.st_mtim;
  stamp.changed = info.st_ctim;
  return stamp;
}

bool RegularFileAt(const char* path) {
  struct stat info;
  // stat follows symbolic links, so a link to a regular file passes.
  return path && path[0] && stat(ResolvePath(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}
