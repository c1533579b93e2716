#pragma once
// Whole-file replacement that never leaves a half-written file: the bytes go to a temporary
// file in the same folder, which is flushed, given the old file's mode, renamed over the
// target, and the folder is flushed too.

#include <expected>
#include <string>
#include <string_view>
#include <system_error>

namespace orvane::platform {

// `newFileMode` applies when no file exists yet (the process umask still narrows it).
[[nodiscard]] std::expected<void, std::error_code> writeFileAtomically(const std::string& path,
                                                                       std::string_view bytes,
                                                                       unsigned newFileMode = 0644);

// Reads a whole regular file. Fails with the OS error; refuses non-regular files (EINVAL)
// and files larger than `maxBytes` (EFBIG).
[[nodiscard]] std::expected<std::string, std::error_code> readWholeFile(const std::string& path,
                                                                        std::size_t maxBytes);

// Creates a folder and its missing parents (mode 0700 for the ones it creates).
[[nodiscard]] std::expected<void, std::error_code> createDirectories(const std::string& path,
                                                                     unsigned mode = 0700);

}  // namespace orvane::platform
