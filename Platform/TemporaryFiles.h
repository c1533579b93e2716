#pragma once
// Scratch folders in the process's temporary directory ($TMPDIR, else /tmp), for handing
// copies of files to other programs. Each folder is new, private to the user (mkdtemp) and
// never cleaned up here: its user removes it.
//
// Any thread.

#include <expected>
#include <optional>
#include <string>
#include <system_error>

#include "Platform/Url.h"

namespace orvane::platform {

// A new, uniquely named folder "TMP.XXXXXX" in the temporary directory. Fails with the OS
// error when it cannot be made (there is no path to answer for a folder that is not there).
[[nodiscard]] std::expected<std::string, std::error_code> temporaryUniqueDirectoryPath();
// The same as a file URL.
[[nodiscard]] std::expected<URL, std::error_code> temporaryUniqueDirectoryURL();

// Copies the item at `url` (a file, or a folder with everything in it; symbolic links inside
// are copied as links, never followed) into a new unique temporary folder under its own
// last path component. None when there is no input, the folder cannot be made or the copy
// fails (nothing is left behind then).
[[nodiscard]] std::optional<URL> copyFileURLToTemporaryDirectory(const std::optional<URL>& url);

}  // namespace orvane::platform
