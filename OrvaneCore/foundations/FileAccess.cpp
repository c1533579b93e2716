/*
 * Turns a file access error into a fixed text by visiting its variant; the not-a-file-URL case
 * also quotes the URL in parentheses.
 */
#include "OrvaneCore/foundations/FileAccess.h"

namespace orvane {

std::string FileAccessError::describe() const {
  struct Describer {
    std::string operator()(const NotAFileURL& e) const {
      return "notAFileURL(" + e.url.absoluteString() + ")";
    }
    std::string operator()(const MissingAssetAccess&) const { return "missingAssetAccess"; }
    std::string operator()(const MissingDocumentURL&) const { return "missingDocumentURL"; }
  };
  return std::visit(Describer{}, value);
}

}  // namespace orvane
