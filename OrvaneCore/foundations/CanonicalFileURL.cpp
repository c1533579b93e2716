/*
 * Turns file URLs and paths into one standard form and derives other paths from it. Each value
 * carries the path as spelled, a case-folded id used for comparing, and a hint whether it is a
 * directory. Input from outside goes through fromURL, which standardizes the text and resolves the
 * item if it is a link; the path operations then build on that result. Tests of equality and
 * containment use the ids, while names handed back keep the spelling of the stored path.
 */
#include "OrvaneCore/foundations/CanonicalFileURL.h"

#include <algorithm>

#include "Platform/FileStat.h"
#include "Platform/PathOps.h"
#include "Platform/Text.h"

namespace orvane {

namespace path = platform::path;

// The id is folded from the member, as the parameter has been moved from by then; path_ must
// therefore be initialized before id_.
CanonicalFileURL::CanonicalFileURL(std::string path, bool isDirectory)
    : path_(std::move(path)), id_(platform::identityFolded(path_)), isDirectoryHint_(isDirectory) {}

// Does no checking or cleaning, so the caller must pass an absolute path already in standard form,
// without a trailing slash.
CanonicalFileURL CanonicalFileURL::fromNormalizedPath(std::string path, bool isDirectory) {
  return CanonicalFileURL(std::move(path), isDirectory);
}

// Extends path and id side by side and so avoids folding the parent's path again for each listed
// name. The name must be a single plain component, because nothing is standardized here.
CanonicalFileURL CanonicalFileURL::appendingListedName(std::string_view name) const {
  // Folding is per character and "/" neither composes nor gives case context, so the
  // identity of the whole path is the parent's identity, "/", and the name's identity.
  const bool atRoot = path_ == "/";
  std::string path;
  path.reserve(path_.size() + 1 + name.size());
  path.append(path_);
  if (!atRoot) path.push_back('/');
  path.append(name);
  std::string id;
  id.reserve(id_.size() + 1 + name.size());
  id.append(id_);
  if (!atRoot) id.push_back('/');
  bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    // For ASCII names folding is just lower-casing, done in place: "Note.MD" adds "note.md" to the
    // id.
    for (char c : name) id.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c);
  } else {
    id.append(platform::identityFolded(name));
    // The folded text may differ in length from the reserved size, so spare memory is given back.
    id.shrink_to_fit();
  }
  // The directory hint is left false whatever the item is.
  return CanonicalFileURL(std::move(path), std::move(id), false);
}

std::optional<CanonicalFileURL> CanonicalFileURL::fromURL(const platform::URL& url) {
  if (!url.isFileURL()) return std::nullopt;
  platform::URL absolute = url.absoluteURL();
  const std::string& raw = absolute.rawPath();
  // An embedded NUL is refused because system calls would end the path there and act on another
  // file.
  if (raw.empty() || raw.front() != '/' || raw.find('\0') != std::string::npos) return std::nullopt;
  // Read now, because the trailing slash that may carry this information is stripped further down.
  bool isDirectory = absolute.hasDirectoryPath();

  // The link flag is read on the path as given, before any standardization.
  bool isLink = platform::isSymbolicLink(absolute.path());

  std::string standardized;
  // These forms need the full standardization; other paths take the lighter one and go through the
  // full one only if the result still starts with "/..".
  if (raw.rfind("/private/", 0) == 0 || raw.find("//") != std::string::npos) {
    standardized = path::fullStandardized(raw);
  } else {
    standardized = path::lightStandardized(raw);
    if (standardized.rfind("/..", 0) == 0) standardized = path::fullStandardized(standardized);
  }
  if (isLink) standardized = path::resolvingSymlinks(standardized);
  // The stored path never ends in "/" (the root excepted); the directory hint keeps it.
  while (standardized.size() > 1 && standardized.back() == '/') standardized.pop_back();
  return CanonicalFileURL(std::move(standardized), isDirectory);
}

std::optional<CanonicalFileURL> CanonicalFileURL::fromFilePath(std::string_view filePath) {
  // A relative path is refused here and not completed from the current directory.
  if (filePath.empty() || filePath.front() != '/') return std::nullopt;
  return fromURL(platform::URL::fileURL(filePath));
}

platform::URL CanonicalFileURL::url() const { return platform::URL::fileURL(path_, isDirectoryHint_); }

std::string CanonicalFileURL::filename() const { return path::lastComponent(path_); }
std::string CanonicalFileURL::filenameStem() const { return path::stem(path_); }
std::string CanonicalFileURL::pathExtension() const { return path::extension(path_); }

// Does not pass through fromURL, so a link at the joined path is not resolved, unlike in
// appendingRelativePath.
CanonicalFileURL CanonicalFileURL::appendingComponent(std::string_view component,
                                                      std::optional<bool> isDirectory) const {
  std::string joined = path::appending(path_, component);
  // Without an explicit answer a trailing slash decides: "Sub/" is a directory, "Sub" is not.
  bool directory = isDirectory.value_or(!component.empty() && component.back() == '/');
  return CanonicalFileURL(path::fullStandardized(joined), directory);
}

CanonicalFileURL CanonicalFileURL::appendingRelativePath(std::string_view relativePath) const {
  std::string joined = path::appending(path_, relativePath);
  if (auto made = fromURL(platform::URL::fileURL(joined))) return *made;
  // Only a NUL byte in `relativePath` gets here; keep the text standardized and unresolved.
  return CanonicalFileURL(path::fullStandardized(joined), false);
}

CanonicalFileURL CanonicalFileURL::appendingPathExtension(std::string_view extension) const {
  std::string joined = path_;
  // An empty extension adds no dot: "/n/a" with "md" gives "/n/a.md", with "" it stays "/n/a".
  if (!extension.empty()) joined += "." + std::string(extension);
  if (auto made = fromURL(platform::URL::fileURL(joined, isDirectoryHint_))) return *made;
  return CanonicalFileURL(path::fullStandardized(joined), isDirectoryHint_);
}

CanonicalFileURL CanonicalFileURL::deletingLastPathComponent() const {
  // The root is its own parent, so a loop that climbs must stop when the path no longer changes.
  if (path_ == "/") return *this;
  return CanonicalFileURL(path::parent(path_), true);
}

// A path contains itself. Ids are compared, so letter case plays no part.
bool CanonicalFileURL::contains(const CanonicalFileURL& other) const {
  if (id_ == other.id_) return true;
  // The root needs its own rule, because its id already ends in the slash that the next test looks
  // for after the prefix.
  if (id_ == "/") return other.id_.starts_with('/');
  // The slash check keeps siblings apart: "/n/a" contains "/n/a/x" but not "/n/ab".
  return other.id_.size() > id_.size() && other.id_.starts_with(id_) && other.id_[id_.size()] == '/';
}

CanonicalFileURL CanonicalFileURL::commonAncestor(const CanonicalFileURL& other) const {
  auto mine = pathComponents();
  auto theirs = other.pathComponents();
  std::size_t matched = 0;
  // Components match by folded form, but the result is built from this path's own spelling.
  while (matched < mine.size() && matched < theirs.size() &&
         platform::identityFolded(mine[matched]) == platform::identityFolded(theirs[matched])) {
    ++matched;
  }
  // At most the root matched, so there is nothing to join.
  if (matched <= 1) return CanonicalFileURL("/", true);
  std::string joined;
  for (std::size_t i = 0; i < matched; ++i) {
    if (i > 0) joined += '/';
    joined += mine[i];
  }
  // The root component "/" doubles the first slash when joined.
  std::string::size_type at;
  while ((at = joined.find("//")) != std::string::npos) joined.replace(at, 2, "/");
  return CanonicalFileURL(path::fullStandardized(joined), true);
}

// An empty string means the same item, and no value means the item is not below `base`.
std::optional<std::string> CanonicalFileURL::relativePathFrom(const CanonicalFileURL& base) const {
  if (id_ == base.id_) return std::string();
  // Adding a slash to the root would give "//", which no id starts with.
  std::string prefix = base.id_ == "/" ? "/" : base.id_ + "/";
  if (!id_.starts_with(prefix)) return std::nullopt;
  auto components = pathComponents();
  // The prefix test ran on ids, so the base is skipped by number of components and the rest keeps
  // its spelling: "/n/Sub/X.md" from "/N" gives "Sub/X.md".
  std::size_t skip = base.componentCount();
  std::string result;
  for (std::size_t i = skip; i < components.size(); ++i) {
    if (!result.empty()) result += '/';
    result += components[i];
  }
  return result;
}

// Climbs from the directory to the common ancestor, then descends to this item. From "/r/a/b" to
// "/r/c/x.md" the ancestor is "/r", two levels up, which gives "../../c/x.md". For the directory
// itself the result is empty.
std::string CanonicalFileURL::relativePathFromDirectory(const CanonicalFileURL& directory) const {
  CanonicalFileURL ancestor = directory.commonAncestor(*this);
  std::size_t ancestorCount = ancestor.componentCount();
  std::size_t directoryCount = directory.componentCount();
  std::vector<std::string> parts;
  for (std::size_t i = ancestorCount; i < directoryCount; ++i) parts.emplace_back("..");
  auto components = pathComponents();
  for (std::size_t i = std::min(components.size(), ancestorCount); i < components.size(); ++i) {
    parts.push_back(components[i]);
  }
  std::string result;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) result += '/';
    result += parts[i];
  }
  return result;
}

// Moves an item along with its folder: "/r/Old/Sub/deep.md" with "/r/Old" replaced by "/r/New"
// becomes "/r/New/Sub/deep.md".
CanonicalFileURL CanonicalFileURL::replacingAncestor(const CanonicalFileURL& oldFolder,
                                                     const CanonicalFileURL& newFolder) const {
  std::size_t oldCount = oldFolder.componentCount();
  // The old folder itself is returned unchanged, like a path outside it, so a caller must set the
  // folder's own new location separately.
  if (oldCount >= componentCount() || !oldFolder.contains(*this)) return *this;
  auto components = pathComponents();
  std::string joined = newFolder.path_;
  for (std::size_t i = oldCount; i < components.size(); ++i) {
    joined = path::appending(joined, components[i]);
  }
  return CanonicalFileURL(path::fullStandardized(joined), isDirectoryHint_);
}

std::size_t CanonicalFileURL::componentCount() const { return path::componentCount(path_); }

std::vector<std::string> CanonicalFileURL::pathComponents() const { return path::components(path_); }

}  // namespace orvane
