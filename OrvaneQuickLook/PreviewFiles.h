#pragma once
// Small file helpers of the previews: capped reads, the media type of image bytes, and
// writing an output file whole or not at all.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::quicklook {

// A regular file's bytes when it holds at most `limit` of them; none otherwise (or when it
// cannot be read). Without `followLinks` a symbolic link is not read.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> readCappedFile(const std::string& path, std::size_t limit,
                                                                      bool followLinks = true);

// "image/png", "image/jpeg", "image/gif", "image/bmp", "image/webp" or "image/svg+xml" from the
// bytes themselves; none for anything else.
[[nodiscard]] std::optional<std::string> imageMediaType(const std::vector<std::uint8_t>& bytes);

// The path from the root: a relative one is taken from the working folder, "." and ".."
// resolved in the text.
std::string absolutePath(const std::string& path);

// Replaces `path` with `bytes` in one step; on failure nothing is left at `path` that was not
// there before. The error is the system's, as text.
[[nodiscard]] std::expected<void, std::string> writeOutput(const std::string& path, std::string_view bytes);

}  // namespace orvane::quicklook
