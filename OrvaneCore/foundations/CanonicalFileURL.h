#pragma once
// The one way the core names files and folders: a file URL in normal form plus its
// identity text `id` (the path composed to NFC, then lower-cased with full case mapping).
// Two spellings of the same item — letter case, decomposed or precomposed accents, "." and
// ".." components, a symbolic link given as the URL — compare equal, because equality,
// hashing and containment look at `id` only. `path()` keeps the letters the input or the
// file system gave.
//
// An immutable value, safe on any thread. The factories and the `appending` forms that
// normalize read the link flag of one item synchronously; `appendingComponent` and
// `deletingLastPathComponent` touch nothing.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Url.h"

namespace orvane {

class CanonicalFileURL {
 public:
  // The full normalization of a URL. No value for a URL that is not a file URL, or whose
  // path holds a NUL byte (no file can have that name, and the OS would cut it short).
  [[nodiscard]] static std::optional<CanonicalFileURL> fromURL(const platform::URL& url);
  // No value unless `path` begins with "/"; a trailing "/" marks a folder.
  [[nodiscard]] static std::optional<CanonicalFileURL> fromFilePath(std::string_view path);

  // The normalized URL (made on demand from the stored path).
  platform::URL url() const;
  const std::string& id() const { return id_; }
  const std::string& path() const { return path_; }
  const std::string& description() const { return path_; }
  bool hasDirectoryPath() const { return isDirectoryHint_; }
  std::string filename() const;
  std::string filenameStem() const;
  std::string pathExtension() const;
  const CanonicalFileURL& canonicalFileURL() const { return *this; }

  // Appends one component, then the full file standardization; no link test. Never fails.
  CanonicalFileURL appendingComponent(std::string_view component,
                                      std::optional<bool> isDirectory = std::nullopt) const;
  // Appends a relative path (one or more components), then the full normalization.
  CanonicalFileURL appendingRelativePath(std::string_view relativePath) const;
  // Appends "." and an extension, then the full normalization.
  CanonicalFileURL appendingPathExtension(std::string_view extension) const;
  // The parent folder; the root stays itself.
  CanonicalFileURL deletingLastPathComponent() const;

  // True for this value itself and everything below it (compared on `id`).
  bool contains(const CanonicalFileURL& other) const;
  // The deepest folder containing both, spelled with this value's letters.
  CanonicalFileURL commonAncestor(const CanonicalFileURL& other) const;
  // This value's path below `base`, as this value spells it: "" for `base` itself, no value
  // when it is not below `base`.
  [[nodiscard]] std::optional<std::string> relativePathFrom(const CanonicalFileURL& base) const;
  // The path from `directory` to this value, with ".." steps where needed.
  std::string relativePathFromDirectory(const CanonicalFileURL& directory) const;
  // Re-roots this value from `oldFolder` onto `newFolder` when `oldFolder` lies strictly
  // above it; this value unchanged otherwise.
  CanonicalFileURL replacingAncestor(const CanonicalFileURL& oldFolder,
                                     const CanonicalFileURL& newFolder) const;

  std::size_t componentCount() const;
  std::vector<std::string> pathComponents() const;

  bool operator==(const CanonicalFileURL& other) const { return id_ == other.id_; }

  // Builds a value from a path already in normal form (an absolute, fully standardized
  // path of an item the caller knows is not a symbolic link, such as one listed by a
  // directory enumeration below a normalized folder). Skips the metadata read.
  static CanonicalFileURL fromNormalizedPath(std::string path, bool isDirectory = false);
  // The item a listing of this folder names (`name` valid UTF-8, neither "." nor "..", no
  // "/", not a symbolic link): its identity is this folder's with the name's fold appended,
  // so only the name is folded.
  CanonicalFileURL appendingListedName(std::string_view name) const;

 private:
  CanonicalFileURL(std::string path, bool isDirectory);
  CanonicalFileURL(std::string path, std::string id, bool isDirectory)
      : path_(std::move(path)), id_(std::move(id)), isDirectoryHint_(isDirectory) {}
  std::string path_;
  std::string id_;
  bool isDirectoryHint_ = false;
};

// Anything with a file identity.
template <class T>
concept CanonicalFileURLConvertible = requires(const T& value) {
  { value.canonicalFileURL() } -> std::convertible_to<const CanonicalFileURL&>;
};

}  // namespace orvane

template <>
struct std::hash<orvane::CanonicalFileURL> {
  std::size_t operator()(const orvane::CanonicalFileURL& url) const noexcept {
    return std::hash<std::string>{}(url.id());
  }
};
