/*
 * Turns a thumbnailer's argument into a local path, passing plain paths through unchanged and
 * refusing URLs that are not local files.
 */
#include "OrvaneQuickLook/ThumbnailerInput.h"

#include "Platform/Url.h"

namespace orvane::quicklook {

std::optional<std::string> thumbnailerInputPath(std::string_view input) {
  if (input.empty()) return std::nullopt;
  std::size_t colon = input.find(':');
  std::size_t slash = input.find('/');
  bool hasScheme = colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash);
  if (!hasScheme) return std::string(input);
  auto url = platform::URL::parse(input);
  if (!url || !url->isFileURL()) return std::nullopt;
  if (url->host() && !url->host()->empty() && *url->host() != "localhost") return std::nullopt;
  std::string path = url->path();
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

}  // namespace orvane::quicklook
