#pragma once
// Putting a new item into a folder without ever replacing one: it is built under a hidden
// name beside its destination and then moved there with RENAME_NOREPLACE, so a file that
// appeared at the destination meanwhile is never overwritten and nothing half-written is
// ever seen under the destination's name.

#include <expected>
#include <string>
#include <system_error>

#include "Platform/FileWrapper.h"

namespace orvane::internal {

// A random version-4 UUID in its standard text form (lower-case hex, 8-4-4-4-12).
std::string makeUUIDString();

// Writes `wrapper` (a file or a folder) as the new item `destination`. EEXIST when
// something is already there; nothing is left behind on failure.
[[nodiscard]] std::expected<void, std::error_code> storeNewItem(
    const platform::FileWrapper& wrapper, const std::string& destination);

// Copies the regular file `source` (symbolic links at `source` followed) to the new file
// `destination`, streaming it; the same rules as storeNewItem. The copy is on disk when this
// returns, unless `sync` is false: then the caller makes it durable (one sync of the file
// system for many copies) before anything refers to it.
[[nodiscard]] std::expected<void, std::error_code> copyNewFile(const std::string& source,
                                                               const std::string& destination,
                                                               bool sync = true);

}  // namespace orvane::internal
