#pragma once
// Lists one folder: each item's name with its resource values, read relative to the
// folder's descriptor (one statx per item, symbolic links described, never followed).

#include <expected>
#include <functional>
#include <string_view>
#include <string>
#include <system_error>
#include <vector>

#include "Platform/FileStat.h"

namespace orvane::platform {

struct DirectoryItem {
  std::string name;
  ResourceValues values;
};

struct DirectoryListing {
  std::vector<DirectoryItem> items;
  // Names that were listed but whose values could not be read (vanished, no permission).
  std::vector<std::string> unreadable;
};

struct ListingOptions {
  bool includeHidden = false;  // names starting with "."
  // Refuse to open the folder itself through a symbolic link.
  bool noFollow = false;
};

struct DirectoryName {
  std::string name;
  FileType type;
};

// Names and types only, from the directory entries themselves (one statx only where the
// file system does not say the type): for walks that need no dates.
[[nodiscard]] std::expected<std::vector<DirectoryName>, std::error_code> listDirectoryNames(
    const std::string& path, ListingOptions options = {});

// Calls `visit` with each item's name and values in listing order, without gathering them
// (values null: listed, but could not be read). Fails like `listDirectory`.
[[nodiscard]] std::expected<void, std::error_code> forEachDirectoryItem(
    const std::string& path, ListingOptions options,
    const std::function<void(std::string_view name, const ResourceValues* values)>& visit);

// Items in the order the file system returns them; "." and ".." are never listed.
// Fails with the OS error when the folder cannot be opened or read.
[[nodiscard]] std::expected<DirectoryListing, std::error_code> listDirectory(
    const std::string& path, ListingOptions options = {});

}  // namespace orvane::platform
