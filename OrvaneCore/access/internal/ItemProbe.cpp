#include "OrvaneCore/access/internal/ItemProbe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <mutex>
#include <unordered_map>

#include "OrvaneCore/foundations/PlainFolder.h"
#include "Platform/PathOps.h"
#include "Platform/Url.h"

namespace orvane::internal {
namespace {

// Long enough to spare every lookup of a burst the volume read; far too short for a
// device number to be reused by another volume in between.
constexpr auto kVolumeCacheLifetime = std::chrono::seconds(2);

struct CachedVolume {
  platform::VolumeInfo info;
  std::chrono::steady_clock::time_point readAt;
};

std::mutex gVolumeMutex;
std::unordered_map<std::uint64_t, CachedVolume>* gVolumes = new std::unordered_map<std::uint64_t, CachedVolume>();

platform::FileType typeOf(std::uint32_t mode) {
  switch (mode & S_IFMT) {
    case S_IFREG: return platform::FileType::regular;
    case S_IFDIR: return platform::FileType::directory;
    case S_IFLNK: return platform::FileType::symbolicLink;
    default: return platform::FileType::other;
  }
}

}  // namespace

std::expected<std::optional<ItemStat>, std::error_code> probeItem(const std::string& path) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
  struct statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
              STATX_TYPE | STATX_INO | STATX_NLINK, &sx) != 0) {
    int error = errno;
    if (error == ENOENT || error == ENOTDIR) return std::nullopt;
    return std::unexpected(std::error_code(error, std::generic_category()));
  }
  ItemStat stat;
  stat.type = typeOf(sx.stx_mode);
  stat.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  stat.inode = sx.stx_ino;
  stat.linkCount = sx.stx_nlink;
  return stat;
}

std::expected<platform::VolumeInfo, std::error_code> volumeOf(const std::string& path, const ItemStat& stat) {
  auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(gVolumeMutex);
    auto found = gVolumes->find(stat.device);
    if (found != gVolumes->end() && now - found->second.readAt < kVolumeCacheLifetime) return found->second.info;
  }
  // Reading the volume opens the item: never open a device node or a FIFO, and read a
  // symbolic link's own volume (its folder's), not its target's.
  bool openItself = stat.type == platform::FileType::regular || stat.type == platform::FileType::directory;
  auto info = platform::readVolumeInfo(openItself ? path : platform::path::parent(path));
  if (!info) return std::unexpected(info.error());
  std::lock_guard lock(gVolumeMutex);
  (*gVolumes)[stat.device] = CachedVolume{*info, now};
  return *info;
}

bool isPlainFolder(const std::string& path, const ItemStat& stat) {
  return stat.type == platform::FileType::directory && !looksLikePackage(platform::URL::fileURL(path));
}

namespace {

// The handle of what is at `path` now, compared with the recorded one: a different handle
// for the same inode number means the number was freed and given to another item.
bool sameItemAsRecorded(const std::string& path, const std::optional<platform::FileHandle>& recorded) {
  if (!recorded) return true;
  auto current = platform::fileHandleOf(path);
  if (!current || current->type != recorded->type) return true;
  return current->bytes == recorded->bytes;
}

bool holdsInode(const std::string& path, std::uint64_t device, std::uint64_t inode) {
  auto stat = probeItem(path);
  return stat && *stat && (*stat)->device == device && (*stat)->inode == inode;
}

}  // namespace

InodeResolution resolveInode(const InodeQuery& query, bool useFileHandle, const platform::InodeSearchLimits& limits,
                             bool maySearch) {
  InodeResolution resolution;
  // Most often the item is still where it was: no need to look anywhere else.
  if (holdsInode(query.formerPath, query.device, query.inode) && sameItemAsRecorded(query.formerPath, query.handle)) {
    resolution.outcome = InodeResolution::Outcome::found;
    resolution.path = query.formerPath;
    return resolution;
  }
  if (useFileHandle && query.handle) {
    auto opened = platform::currentPathOf(*query.handle, query.pathOnVolume);
    if (opened) {
      if (holdsInode(*opened, query.device, query.inode)) {
        resolution.outcome = InodeResolution::Outcome::found;
        resolution.path = *opened;
        return resolution;
      }
    } else if (opened.error() == std::error_code(ESTALE, std::generic_category()) ||
               (opened.error() == std::errc::no_such_file_or_directory && probeItem(query.pathOnVolume).value_or(std::nullopt))) {
      // ENOENT with the volume's path still there: the item is unlinked (kept open elsewhere).
      resolution.outcome = InodeResolution::Outcome::gone;
      return resolution;
    }
    // Not permitted (no CAP_DAC_READ_SEARCH), or the answer did not hold up: search.
  }
  if (!maySearch) {
    resolution.outcome = InodeResolution::Outcome::notSearched;
    return resolution;
  }
  auto searched = platform::searchForIdentifier(platform::FileIdentifier{query.device, query.inode}, query.formerPath,
                                                limits);
  if (!searched.path) {
    resolution.budgetExhausted = searched.budgetExhausted;
    return resolution;
  }
  if (!sameItemAsRecorded(*searched.path, query.handle)) {
    // Inode numbers are unique on a volume at any moment: the recorded item is gone.
    resolution.outcome = InodeResolution::Outcome::gone;
    return resolution;
  }
  resolution.outcome = InodeResolution::Outcome::found;
  resolution.path = *searched.path;
  return resolution;
}

std::string encodeFileHandle(const platform::FileHandle& handle) {
  auto type = static_cast<std::uint32_t>(handle.type);
  std::string stored;
  for (int shift = 0; shift < 32; shift += 8) stored.push_back(static_cast<char>((type >> shift) & 0xff));
  stored += handle.bytes;
  return stored;
}

std::optional<platform::FileHandle> decodeFileHandle(const std::string& stored) {
  // MAX_HANDLE_SZ is 128 bytes; anything longer or shorter than a type is not a handle.
  if (stored.size() <= 4 || stored.size() > 4 + 128) return std::nullopt;
  std::uint32_t type = 0;
  for (int i = 0; i < 4; ++i) type |= static_cast<std::uint32_t>(static_cast<unsigned char>(stored[i])) << (8 * i);
  return platform::FileHandle{static_cast<int>(type), stored.substr(4)};
}

}  // namespace orvane::internal
