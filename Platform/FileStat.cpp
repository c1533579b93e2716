/*
 * Reads an item's metadata and converts it to the program's own types. Both statx readers end in
 * one call, with the working folder as the base for plain paths, and fromStatx accepts the answer
 * only if the essential fields were filled in. The two simpler queries use lstat and stat, so they
 * treat links differently.
 */
#include "Platform/FileStat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace orvane::platform {
namespace {

// The nanoseconds count forward even before 1970: -1 s with 500,000,000 ns is half a second before
// the epoch.
SystemTime toTimePoint(const struct statx_timestamp& ts) {
  return SystemTime(std::chrono::duration_cast<SystemTime::duration>(
      std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
}

std::optional<ResourceValues> fromStatx(const struct statx& sx) {
  constexpr unsigned kNeeded = STATX_TYPE | STATX_MTIME | STATX_INO;
  // The kernel may fill in fewer fields than asked for, and the mask names the valid ones. A
  // missing birth time is tolerated, a missing type, date or inode is not.
  if ((sx.stx_mask & kNeeded) != kNeeded) return std::nullopt;
  ResourceValues values;
  switch (sx.stx_mode & S_IFMT) {
    case S_IFREG: values.type = FileType::regular; break;
    case S_IFDIR: values.type = FileType::directory; break;
    case S_IFLNK: values.type = FileType::symbolicLink; break;
    default: values.type = FileType::other; break;
  }
  values.modificationDate = toTimePoint(sx.stx_mtime);
  if (sx.stx_mask & STATX_BTIME) values.creationDate = toTimePoint(sx.stx_btime);
  values.identifier = FileIdentifier{makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino, 0};
  if (sx.stx_mask & STATX_BTIME) {
    // A birth time of 2 s and 5 ns becomes 2,000,000,005. Exactly 0 is moved to 1, because 0 in an
    // identifier means unknown.
    values.identifier.birthNanoseconds = static_cast<std::int64_t>(sx.stx_btime.tv_sec) * 1'000'000'000 + sx.stx_btime.tv_nsec;
    if (values.identifier.birthNanoseconds == 0) values.identifier.birthNanoseconds = 1;
  }
  values.size = sx.stx_size;
  values.mode = sx.stx_mode;
  return values;
}

constexpr unsigned kMask = STATX_TYPE | STATX_MODE | STATX_MTIME | STATX_BTIME | STATX_INO | STATX_SIZE;

}  // namespace

std::optional<ResourceValues> readResourceValues(const std::string& path) {
  return readResourceValuesAt(AT_FDCWD, path.c_str());
}

std::optional<ResourceValues> readResourceValuesAt(int directoryFd, const char* name) {
  struct statx sx {};
  if (statx(directoryFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kMask, &sx) != 0) {
    return std::nullopt;
  }
  return fromStatx(sx);
}

bool isSymbolicLink(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return false;
  return S_ISLNK(st.st_mode);
}

// As stat follows links, a dangling one answers none. Whatever exists and is not a folder, even a
// FIFO, answers file.
ItemExistence itemExistence(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return ItemExistence::none;
  return S_ISDIR(st.st_mode) ? ItemExistence::directory : ItemExistence::file;
}

}  // namespace orvane::platform
