/*
 * Reads the type and an identifier of the file system holding a path. The UUID from the kernel is
 * preferred; where none is given, the fsid from fstatfs serves, and when that is zero there is no
 * identifier. Both queries use one descriptor, so they describe the same file system even if the
 * path changes in between.
 */
#include "Platform/VolumeInfo.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/types.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

// Linux 6.7+ answers the file system UUID of any supporting file system through this
// ioctl; the C library headers of older distributions do not declare it yet.
#ifndef FS_IOC_GETFSUUID
struct fsuuid2 {
  __u8 len;
  __u8 uuid[16];
};
#define FS_IOC_GETFSUUID _IOR(0x15, 0, struct fsuuid2)
#endif

#ifndef F2FS_SUPER_MAGIC
#define F2FS_SUPER_MAGIC 0xF2F52010
#endif

namespace orvane::platform {
namespace {

bool isPersistentFileSystem(std::uint64_t type) {
  switch (type) {
    case EXT2_SUPER_MAGIC:  // also ext3 and ext4
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC: return true;
    default: return false;
  }
}

std::optional<std::string> fileSystemUUID(int fd) {
  fsuuid2 answer{};
  // Fails where the kernel or file system lacks this ioctl; the length check keeps the loops below
  // within the 16-byte array.
  if (::ioctl(fd, FS_IOC_GETFSUUID, &answer) != 0 || answer.len == 0 || answer.len > 16) {
    return std::nullopt;
  }
  bool allZero = true;
  for (int i = 0; i < answer.len; ++i) allZero = allZero && answer.uuid[i] == 0;
  if (allZero) return std::nullopt;
  // A shorter ID is written as plain hex without dashes: 8 bytes give 16 digits.
  if (answer.len != 16) {
    std::string hex;
    for (int i = 0; i < answer.len; ++i) hex += fmt::format("{:02x}", answer.uuid[i]);
    return hex;
  }
  const auto* u = answer.uuid;
  return fmt::format("{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
                     u[0], u[1], u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13],
                     u[14], u[15]);
}

}  // namespace

std::expected<VolumeInfo, std::error_code> readVolumeInfo(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  // O_PATH needs no read permission on the file itself. fstatfs accepts such a descriptor but the
  // ioctl does not, so the fsid is used.
  if (fd < 0 && (errno == EACCES || errno == EPERM)) fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) {
    // Saved first because close may change errno.
    int error = errno;
    ::close(fd);
    return std::unexpected(std::error_code(error, std::generic_category()));
  }
  VolumeInfo info;
  info.fileSystemType = static_cast<std::uint64_t>(fs.f_type);
  auto uuid = fileSystemUUID(fd);
  ::close(fd);
  if (uuid) {
    info.identifier = *uuid;
  } else {
    unsigned int words[2];
    static_assert(sizeof words == sizeof fs.f_fsid);
    // Copied as bytes because f_fsid has no portable member names; words 1 and 0xAB give
    // "fsid:00000001000000ab".
    std::memcpy(words, &fs.f_fsid, sizeof words);
    if (words[0] != 0 || words[1] != 0) info.identifier = fmt::format("fsid:{:08x}{:08x}", words[0], words[1]);
  }
  // ext4 and btrfs derive f_fsid from the on-disk UUID, so either identifier is stable there.
  info.supportsPersistentIDs = info.identifier.has_value() && isPersistentFileSystem(info.fileSystemType);
  return info;
}

}  // namespace orvane::platform
