#pragma once
// A folder that was an ordinary directory (not a package) when the value was made.
// Immutable value; equality and hashing by the folder's `id`.

#include <optional>
#include <string>
#include <string_view>

#include "OrvaneCore/foundations/CanonicalFileURL.h"
#include "Platform/Url.h"

namespace orvane {

// Whether a folder is a package the user sees as one document. Linux has no package flag,
// so the extension decides: "textbundle" in any letter case.
bool looksLikePackage(const platform::URL& url);
bool looksLikePackage(const CanonicalFileURL& url);

class PlainFolder {
 public:
  // No value unless an item exists there as a directory and is not a package.
  [[nodiscard]] static std::optional<PlainFolder> fromCanonicalFileURL(const CanonicalFileURL& url);
  [[nodiscard]] static std::optional<PlainFolder> fromURL(const platform::URL& url);
  // A trailing "/" marks a directory; there is no leading-"/" test (relative paths are
  // taken from the current directory).
  [[nodiscard]] static std::optional<PlainFolder> fromFilePath(std::string_view path);

  const CanonicalFileURL& canonicalFileURL() const { return url_; }
  platform::URL url() const { return url_.url(); }
  const std::string& description() const { return url_.path(); }
  std::string folderName() const { return url_.filename(); }
  CanonicalFileURL appendingComponent(std::string_view component) const {
    return url_.appendingComponent(component);
  }

  bool operator==(const PlainFolder& other) const { return url_ == other.url_; }

 private:
  explicit PlainFolder(CanonicalFileURL url) : url_(std::move(url)) {}
  CanonicalFileURL url_;
};

}  // namespace orvane

template <>
struct std::hash<orvane::PlainFolder> {
  std::size_t operator()(const orvane::PlainFolder& folder) const noexcept {
    return std::hash<orvane::CanonicalFileURL>{}(folder.canonicalFileURL());
  }
};
