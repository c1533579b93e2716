#pragma once
// The verdict on whether the process may use a file, and the errors of resolving assets.

#include <string>
#include <variant>

#include "OrvaneCore/foundations/CanonicalFileURL.h"
#include "Platform/Url.h"

namespace orvane {

class FileAccess {
 public:
  enum class Case { available, missing, restricted };

  // Inside an accessible folder, and it exists.
  static FileAccess available(CanonicalFileURL url) { return {Case::available, std::move(url)}; }
  // Inside an accessible folder, but nothing is there.
  static FileAccess missing(CanonicalFileURL url) { return {Case::missing, std::move(url)}; }
  // Outside every accessible folder; access must be requested for `commonAncestor`.
  static FileAccess restricted(CanonicalFileURL commonAncestor) {
    return {Case::restricted, std::move(commonAncestor)};
  }

  Case kind() const { return case_; }
  // The payload: the item for `available` and `missing`, the folder to request otherwise.
  const CanonicalFileURL& url() const { return url_; }
  bool operator==(const FileAccess&) const = default;

 private:
  FileAccess(Case c, CanonicalFileURL url) : case_(c), url_(std::move(url)) {}
  Case case_;
  CanonicalFileURL url_;
};

struct FileAccessError {
  struct NotAFileURL {
    platform::URL url;
    bool operator==(const NotAFileURL&) const = default;
  };
  struct MissingAssetAccess {
    bool operator==(const MissingAssetAccess&) const = default;
  };
  struct MissingDocumentURL {
    bool operator==(const MissingDocumentURL&) const = default;
  };
  std::variant<NotAFileURL, MissingAssetAccess, MissingDocumentURL> value;

  bool operator==(const FileAccessError&) const = default;
  std::string describe() const;
};

}  // namespace orvane
