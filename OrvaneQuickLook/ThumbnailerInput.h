#pragma once
// The input a thumbnailer is given (%i): a path, or a file:// URI (percent-encoded, with an
// empty host or "localhost"). Other URIs name nothing this program can read.

#include <optional>
#include <string>
#include <string_view>

namespace orvane::quicklook {

[[nodiscard]] std::optional<std::string> thumbnailerInputPath(std::string_view input);

}  // namespace orvane::quicklook
