#include "platform/files/files.h"

#include <cstdio>

#include <new>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/system/system.h"
#include "platform/system/log.h"

namespace {

// ---- Folder listings -------------------------------------------------------------------

// One folder's names, grouped by their ASCII-folded form; each group is sorted so that the
// choice among names differing only in case does not depend on the order readdir returns.
// The folder's identity and change times, taken before its names were read: a name created,
// removed or renamed in it later changes them. A listing whose folder had not changed for a
// while before it was read is "settled": a miss is then answered by one stat of the folder,
// and the folder is read again only when it changed. A folder changed just before its listing
// (within the file system's timestamp granularity) is read again on every miss.
struct Listing {
  std::unordered_map<std::string, std::vector<std::string>> byFolded;
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime{}, ctime{};
  bool settled = false;
};

std::mutex g_CacheLock;
std::unordered_map<std::string, Listing> g_Cache;  // key: the folder's real absolute path
size_t g_ListingsRead = 0;

// The answers for absolute paths each of whose names was found in a listing held above: such
// an answer is made from those listings alone (a name found is never checked against the
// disk), so it stands while none of the listings it was read from is stored again or dropped;
// a store or drop of a folder's listing forgets the answers read through that folder. A level
// load asks for the same folders' files over and over.
std::unordered_map<std::string, std::string> g_Resolved;
// For every folder whose listing gave kept answers, the paths asked (some may be gone already).
std::unordered_map<std::string, std::vector<std::string>> g_ResolvedThrough;
size_t g_ResolvedLinks = 0;  // paths held in g_ResolvedThrough
uint64_t g_ListingChanges = 0;  // stores and drops of listings
constexpr size_t kMostResolvedLinks = 32768;

void ListingChanged(const std::string& dir) {
  ++g_ListingChanges;
  auto through = g_ResolvedThrough.find(dir);
  if (through == g_ResolvedThrough.end()) return;
  for (const std::string& path : through->second) g_Resolved.erase(path);
  g_ResolvedLinks -= through->second.size();
  g_ResolvedThrough.erase(through);
}

constexpr time_t kSettledSeconds = 2;

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool Unchanged(const Listing& listing, const struct stat& st) {
  return listing.dev == st.st_dev && listing.ino == st.st_ino && SameTime(listing.mtime, st.st_mtim) &&
         SameTime(listing.ctime, st.st_ctim);
}

std::string FoldCase(const std::string& name) {
  std::string folded = name;
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return folded;
}

bool ReadListing(const std::string& dir, Listing* listing) {
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  ++g_ListingsRead;
  listing->byFolded.clear();
  struct stat st;
  listing->settled = false;
  if (fstat(dirfd(d), &st) == 0) {
    listing->dev = st.st_dev;
    listing->ino = st.st_ino;
    listing->mtime = st.st_mtim;
    listing->ctime = st.st_ctim;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const time_t changed = std::max(st.st_mtim.tv_sec, st.st_ctim.tv_sec);
    listing->settled = now.tv_sec - changed > kSettledSeconds;
  }
  while (dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    listing->byFolded[FoldCase(e->d_name)].push_back(e->d_name);
  }
  closedir(d);
  for (auto& entry : listing->byFolded) std::sort(entry.second.begin(), entry.second.end());
  return true;
}

bool MatchName(const Listing& listing, const std::string& name, std::string* real) {
  auto it = listing.byFolded.find(FoldCase(name));
  if (it == listing.byFolded.end()) return false;
  const std::vector<std::string>& names = it->second;
  *real = std::find(names.begin(), names.end(), name) != names.end() ? name : names.front();
  return true;
}

// The real spelling of name inside dir. False when dir cannot be listed or holds no such
// name even after a fresh listing.
bool FindInFolder(const std::string& dir, const std::string& name, std::string* real) {
  std::lock_guard<std::mutex> hold(g_CacheLock);
  auto it = g_Cache.find(dir);
  if (it != g_Cache.end() && MatchName(it->second, name, real)) return true;
  if (it != g_Cache.end() && it->second.settled) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0 && Unchanged(it->second, st)) return false;
  }
  // Not listed yet, or the folder may have changed since: read it again.
  Listing fresh;
  if (!ReadListing(dir, &fresh)) {
    if (it != g_Cache.end()) {
      g_Cache.erase(it);
      ListingChanged(dir);
    }
    return false;
  }
  Listing& stored = g_Cache[dir];
  stored = std::move(fresh);
  ListingChanged(dir);
  return MatchName(stored, name, real);
}

std::vector<std::string> SplitComponents(const std::string& path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string::npos) end = path.size();
    if (end > i) parts.push_back(path.substr(i, end - i));
    i = end + 1;
  }
  return parts;
}

std::string BackslashesToSlashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace

size_t FolderListingsRead() {
  std::lock_guard<std::mutex> hold(g_CacheLock);
  return g_ListingsRead;
}

// ---- Resolver --------------------------------------------------------------------------

std::string ResolvePath(const std::string& path) {
  if (path.empty()) return {};
  std::string p = BackslashesToSlashes(path);
  bool trailingSlash = p.back() == '/';
  const bool absolute = p[0] == '/';
  uint64_t listingsBefore = 0;
  if (absolute) {
    std::lock_guard<std::mutex> hold(g_CacheLock);
    auto known = g_Resolved.find(p);
    if (known != g_Resolved.end()) return known->second;
    listingsBefore = g_ListingChanges;
  }

  std::vector<std::string> resolved;
  if (p[0] != '/') {
    std::string cwd = SysCurrentDir();
    if (cwd.empty()) {
      // Without a current directory there is nothing to match against: fold slashes only.
      std::string folded;
      for (char c : p)
        if (c != '/' || folded.empty() || folded.back() != '/') folded += c;
      return folded;
    }
    resolved = SplitComponents(cwd);  // getcwd already gives the real names
  }

  // Components from index `missingFrom` on do not exist; nothing below them can be listed.
  size_t missingFrom = SIZE_MAX;
  bool allFound = true;  // no lookup missed (a miss may look at the disk)
  std::vector<std::string> listed;  // the folders whose listings answered
  std::string dir;
  for (const std::string& part : SplitComponents(p)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!resolved.empty()) resolved.pop_back();
      if (resolved.size() <= missingFrom) missingFrom = SIZE_MAX;
      continue;
    }
    std::string real;
    if (missingFrom == SIZE_MAX) {
      dir.clear();
      for (const std::string& r : resolved) dir += "/" + r;
      if (dir.empty()) dir = "/";
      if (absolute) listed.push_back(dir);
      if (!FindInFolder(dir, part, &real)) {
        allFound = false;
        missingFrom = resolved.size();
        real = part;
      }
    } else {
      real = part;
    }
    resolved.push_back(real);
  }

  std::string out;
  for (const std::string& r : resolved) out += "/" + r;
  if (out.empty()) return "/";
  if (trailingSlash) out += '/';
  if (absolute && allFound) {
    std::lock_guard<std::mutex> hold(g_CacheLock);
    // Kept only when no listing changed while the names were looked up.
    if (g_ListingChanges == listingsBefore) {
      if (g_ResolvedLinks + listed.size() > kMostResolvedLinks) {
        g_Resolved.clear();
        g_ResolvedThrough.clear();
        g_ResolvedLinks = 0;
      }
      if (g_Resolved.emplace(p, out).second) {
        for (const std::string& folder : listed) g_ResolvedThrough[folder].push_back(p);
        g_ResolvedLinks += listed.size();
      }
    }
  }
  return out;
}

FILE* OpenFile(const std::string& path, const char* mode) { return fopen(ResolvePath(path).c_str(), mode); }

bool JoinDataPath(const std::string& root, const std::string& name, std::string* out) {
  std::string n = BackslashesToSlashes(name);
  char first = (char)(n.empty() ? 0 : (n[0] | 0x20));
  if (n.size() >= 2 && first >= 'a' && first <= 'z' && n[1] == ':') {
    LogLevel(0, "Refused the data path \"%s\": a drive letter has no meaning here", name.c_str());
    return false;
  }
  // Climbing above the root is refused by the text alone, before anything is looked up.
  int depth = 0;
  std::string relative;
  for (const std::string& part : SplitComponents(n)) {
    if (part == ".") continue;
    if (part == "..") {
      if (--depth < 0) {
        LogLevel(0, "Refused the data path \"%s\": it leaves its folder %s", name.c_str(), root.c_str());
        return false;
      }
    } else {
      ++depth;
    }
    relative += relative.empty() ? part : "/" + part;
  }
  if (n.size() > 1 && n.back() == '/') relative += '/';
  // An empty root means the current directory.
  *out = ResolvePath(root.empty() ? relative : root + "/" + relative);
  return true;
}

// ---- AtomicFileWriter ------------------------------------------------------------------

AtomicFileWriter::AtomicFileWriter(const std::string& path) { Open(path); }

AtomicFileWriter::~AtomicFileWriter() { Discard(); }

bool AtomicFileWriter::Open(const std::string& path) {
  Discard();
  m_Path = ResolvePath(path);
  if (m_Path.empty() || m_Path.back() == '/') {
    LogLevel(0, "Cannot write \"%s\": not a file name", path.c_str());
    return false;
  }
  std::string temp = m_Path + ".tmp-XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    LogLevel(0, "Cannot write %s: the temporary file cannot be created (%s)", m_Path.c_str(), strerror(errno));
    return false;
  }
  m_TempPath = temp;
  // mkstemp makes the file private (0600); a replaced file keeps its own mode instead.
  struct stat st;
  mode_t mode = 0644;
  if (stat(m_Path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
  fchmod(fd, mode);
  m_File = fdopen(fd, "wb");
  if (!m_File) {
    int err = errno;
    close(fd);
    unlink(m_TempPath.c_str());
    m_TempPath.clear();
    LogLevel(0, "Cannot write %s: %s", m_Path.c_str(), strerror(err));
    return false;
  }
  return true;
}

void AtomicFileWriter::Fail(const char* what) {
  int err = errno;
  if (m_File) fclose(m_File);
  m_File = nullptr;
  if (!m_TempPath.empty()) unlink(m_TempPath.c_str());
  m_TempPath.clear();
  LogLevel(0, "Cannot write %s: %s failed (%s); the old file is kept", m_Path.c_str(), what, strerror(err));
}

bool AtomicFileWriter::Write(const void* bytes, size_t n) {
  if (!m_File) return false;
  if (n == 0) return true;
  if (fwrite(bytes, 1, n, m_File) != n) {
    Fail("writing");
    return false;
  }
  return true;
}

bool AtomicFileWriter::Printf(const char* format, ...) {
  if (!m_File) return false;
  va_list args;
  va_start(args, format);
  int written = vfprintf(m_File, format, args);
  va_end(args);
  if (written < 0) {
    Fail("writing");
    return false;
  }
  return true;
}

namespace {
std::string g_ScratchFolder;  // resolved, with a trailing slash; empty: none

bool InScratchFolder(const std::string& path) {
  return !g_ScratchFolder.empty() && path.compare(0, g_ScratchFolder.size(), g_ScratchFolder) == 0;
}
}  // namespace

void SetScratchFolder(const std::string& folder) {
  g_ScratchFolder = folder.empty() ? std::string() : ResolvePath(folder);
  if (!g_ScratchFolder.empty() && g_ScratchFolder.back() != '/') g_ScratchFolder += '/';
}

bool AtomicFileWriter::Commit() {
  if (!m_File) return false;  // never opened, or already failed and logged
  if (fflush(m_File) != 0 || ferror(m_File)) {
    Fail("writing");
    return false;
  }
  const bool scratch = InScratchFolder(m_Path);
  if (!scratch && fsync(fileno(m_File)) != 0) {
    Fail("syncing");
    return false;
  }
  FILE* f = m_File;
  m_File = nullptr;
  if (fclose(f) != 0) {
    Fail("closing");
    return false;
  }
  if (rename(m_TempPath.c_str(), m_Path.c_str()) != 0) {
    Fail("renaming");
    return false;
  }
  m_TempPath.clear();
  if (scratch) return true;
  // Make the rename itself durable; a folder that cannot be synced does not undo the write.
  size_t slash = m_Path.rfind('/');
  std::string dir = slash == 0 ? "/" : m_Path.substr(0, slash);
  int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return true;
}

void AtomicFileWriter::Discard() {
  if (m_File) fclose(m_File);
  m_File = nullptr;
  if (!m_TempPath.empty()) unlink(m_TempPath.c_str());
  m_TempPath.clear();
}

namespace {

template <typename Buffer>
bool ReadWholeRegularFile(const std::string& path, Buffer* out) {
  out->clear();
  FILE* f = OpenFile(path, "rb");
  if (!f) return false;
  struct stat st;
  bool ok = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    try {
      out->resize((size_t)st.st_size);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  if (ok && !out->empty()) ok = fread(out->data(), 1, out->size(), f) == out->size();
  fclose(f);
  if (!ok) out->clear();
  return ok;
}

}  // namespace

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* out) { return ReadWholeRegularFile(path, out); }
bool ReadFileText(const std::string& path, std::string* out) { return ReadWholeRegularFile(path, out); }
