/*
 * Lists a folder once and maps the folded identity of each name to its spelling, then answers
 * lookups from that map after one direct look at the disk.
 */
#include "OrvaneCore/foundations/SiblingNames.h"

#include <sys/stat.h>

#include <algorithm>

#include "Platform/DirectoryEnumerator.h"
#include "Platform/PathOps.h"
#include "Platform/Text.h"

namespace orvane {

SiblingNames::SiblingNames(const CanonicalFileURL& folder) : folder_(folder) {
  auto listing = platform::listDirectory(folder.path(), {.includeHidden = true});
  if (!listing) return;
  for (const auto& item : listing->items) insert(item.name);
  for (const auto& name : listing->unreadable) insert(name);
}

std::optional<std::string> SiblingNames::takenName(std::string_view name) const {
  struct stat st {};
  std::string exact = platform::path::appending(folder_.path(), name);
  // Uses lstat so that a dangling symbolic link still counts as taken. Asking the disk also finds
  // an item created under the exact name after the listing.
  if (::lstat(exact.c_str(), &st) == 0) return std::string(name);
  if (auto it = byIdentity_.find(platform::identityFolded(name)); it != byIdentity_.end()) return it->second;
  return std::nullopt;
}

std::vector<std::string> SiblingNames::names() const {
  std::vector<std::string> out;
  out.reserve(byIdentity_.size());
  for (const auto& [identity, name] : byIdentity_) out.push_back(name);
  std::sort(out.begin(), out.end());
  return out;
}

void SiblingNames::insert(std::string name) {
  // On a repeated identity emplace keeps the spelling that came first.
  byIdentity_.emplace(platform::identityFolded(name), std::move(name));
}

}  // namespace orvane
