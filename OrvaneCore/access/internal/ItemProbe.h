#pragma once
// The file-system questions the entry settings store asks: what is at a path (one statx,
// links described, not followed), which volume an item is on, and where an inode went.
// Thread-safe; used from the main executor and from the sweep's thread.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <system_error>

#include "Platform/FileHandle.h"
#include "Platform/FileStat.h"
#include "Platform/InodeSearch.h"
#include "Platform/VolumeInfo.h"

namespace orvane::internal {

struct ItemStat {
  platform::FileType type = platform::FileType::other;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint32_t linkCount = 0;
};

// What is at `path`. No value when nothing is (ENOENT, ENOTDIR, or a text no item can
// have: relative, or holding a NUL byte); any other failure is the OS error.
[[nodiscard]] std::expected<std::optional<ItemStat>, std::error_code> probeItem(const std::string& path);

// The volume of the item described by `stat` at `path`. Answers are kept per device for a
// short while: a lookup then costs one statx, not an open, fstatfs and ioctl each time.
[[nodiscard]] std::expected<platform::VolumeInfo, std::error_code> volumeOf(const std::string& path,
                                                                            const ItemStat& stat);

// Folder (1) for a directory that is not a package, file (0) otherwise.
bool isPlainFolder(const std::string& path, const ItemStat& stat);

// Where the item with `inode` on the volume of `pathOnVolume` (device `device`) went.
struct InodeResolution {
  enum class Outcome {
    found,  // `path` holds it now
    gone,   // proven: the kernel says the handle is stale, or its inode now names another item
    // Not found within the search bounds (`budgetExhausted` tells whether a bound ended
    // the search): proves nothing about where, or whether, the item is.
    notFound,
    // A search was needed and not allowed.
    notSearched,
  };
  Outcome outcome = Outcome::notFound;
  std::string path;
  bool budgetExhausted = false;
};

struct InodeQuery {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::optional<platform::FileHandle> handle;  // the handle recorded with the inode
  std::string formerPath;                      // where the item was last seen
  std::string pathOnVolume;                    // any existing item on the same volume
};

// By file handle first (when allowed and the process may open handles), else by a bounded
// search from the former path's nearest existing folder.
InodeResolution resolveInode(const InodeQuery& query, bool useFileHandle, const platform::InodeSearchLimits& limits,
                             bool maySearch = true);

// The stored form of a file handle: its type (4 bytes, little-endian) then its bytes.
std::string encodeFileHandle(const platform::FileHandle& handle);
[[nodiscard]] std::optional<platform::FileHandle> decodeFileHandle(const std::string& stored);

}  // namespace orvane::internal
