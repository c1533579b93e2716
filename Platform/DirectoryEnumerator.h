#pragma once
// Lists one folder: each item's name with its resource values, read relative to the
// folder's descriptor (one statx per item, symbolic links described, never followed).

#include <expected>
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

// Items in the order the file system returns them; "." and ".." are never listed.
// Fails with the OS error when the folder cannot be opened or read.
[[nodiscard]] std::expected<DirectoryListing, std::error_code> listDirectory(
    const std::string& path, ListingOptions options = {});

}  // namespace orvane::platform
