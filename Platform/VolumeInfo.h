#pragma once
// What the core needs to know about the volume an item lives on: a stable identifier and
// whether inode numbers there are persistent enough to follow an item across renames.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <system_error>

namespace orvane::platform {

struct VolumeInfo {
  // The file system's UUID ("8-4-4-4-12" lower-case hex) when it reports one; otherwise the
  // statfs file-system id as "fsid:<hex>", which is stable for a mounted volume. Absent only
  // when neither is known (an all-zero answer means none).
  std::optional<std::string> identifier;
  // True only on file systems whose inode numbers survive remounts (ext2/3/4, xfs, btrfs,
  // f2fs) and that have an identifier.
  bool supportsPersistentIDs = false;
  std::uint64_t fileSystemType = 0;  // statfs f_type
};

// Reads the volume of the item at `path` (symbolic links followed). Fails with the OS error.
[[nodiscard]] std::expected<VolumeInfo, std::error_code> readVolumeInfo(const std::string& path);

}  // namespace orvane::platform
