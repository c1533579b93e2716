#pragma once
// Kernel file handles: a name for an item that survives renames and moves on its volume.
// Opening one needs CAP_DAC_READ_SEARCH; without it the caller falls back to searching.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <system_error>

namespace orvane::platform {

struct FileHandle {
  int type = 0;
  std::string bytes;  // the file system's opaque handle
  bool operator==(const FileHandle&) const = default;
};

// The handle of the item at `path` (the item itself when it is a symbolic link). No value
// where the file system gives none.
[[nodiscard]] std::optional<FileHandle> fileHandleOf(const std::string& path);

// Where the item named by `handle` is now, opened through any path on the same volume.
// ESTALE or ENOENT: the item is gone; EPERM: the process may not open handles.
[[nodiscard]] std::expected<std::string, std::error_code> currentPathOf(const FileHandle& handle,
                                                                        const std::string& pathOnVolume);

}  // namespace orvane::platform
