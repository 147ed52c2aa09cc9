// What a file was when something was made from it: device, inode, size and both change times.
// A cache keyed on a path keeps what it made only while the file's stamp is unchanged; an absent
// file has a stamp of its own (exists false), so a file that appears or goes away counts as a change.
#pragma once
#include <sys/types.h>

#include <ctime>

struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{}, changed{};
  bool operator==(const FileStamp& o) const {
    return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
  bool operator!=(const FileStamp& o) const { return !(*this == o); }
};

// The stamp of the file at path, a game path resolved as the file readers resolve it.
FileStamp StampOf(const char* path);
// Whether a regular file lies at path (resolved as above): a folder or nothing there is not one.
// For searches that try several places, where a place without the file is no error.
bool RegularFileAt(const char* path);
