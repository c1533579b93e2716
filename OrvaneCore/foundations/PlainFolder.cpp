/*
 * Narrows a location step by step: a path becomes a URL, a URL becomes canonical, and a canonical
 * URL becomes a folder if the disk agrees. A step that fails ends the chain with no value, so the
 * checks in the last step apply to every way in.
 */
#include "OrvaneCore/foundations/PlainFolder.h"

#include "OrvaneCore/foundations/FileExistence.h"
#include "Platform/PathOps.h"
#include "Platform/Text.h"

namespace orvane {
namespace {
bool hasPackageExtension(const std::string& path) {
  return platform::lowercased(platform::path::extension(path)) == "textbundle";
}
}  // namespace

bool looksLikePackage(const platform::URL& url) { return hasPackageExtension(url.path()); }
bool looksLikePackage(const CanonicalFileURL& url) { return hasPackageExtension(url.path()); }

std::optional<PlainFolder> PlainFolder::fromCanonicalFileURL(const CanonicalFileURL& url) {
  // A symbolic link to a directory passes, because the existence check follows links.
  if (fileAtURL(url) != FileExistence::directoryExists || looksLikePackage(url)) return std::nullopt;
  return PlainFolder(url);
}

std::optional<PlainFolder> PlainFolder::fromURL(const platform::URL& url) {
  auto canonical = CanonicalFileURL::fromURL(url);
  if (!canonical) return std::nullopt;
  return fromCanonicalFileURL(*canonical);
}

std::optional<PlainFolder> PlainFolder::fromFilePath(std::string_view path) {
  if (path.empty()) return std::nullopt;
  return fromURL(platform::URL::fileURL(path));
}

}  // namespace orvane
