#include "tools/orvane/Notes.h"

#include "OrvaneCore/foundations/DocumentTypes.h"
#include "OrvaneCore/foundations/FileExistence.h"
#include "Platform/TypeRegistry.h"
#include "tools/orvane/Paths.h"

namespace orvane::cli {

std::expected<std::shared_ptr<MarkdownCoreDocument>, Failure> openNote(const std::string& argument) {
  std::string path = absolutePath(argument);
  auto url = CanonicalFileURL::fromURL(platform::URL::fileURL(path));
  if (!url || fileAtURL(*url) == FileExistence::doesNotExist) {
    return std::unexpected(Failure{ErrorCode::notFound, "no such note: " + path, path});
  }
  DocumentTypes::markdown();  // the note types are declared before the registry is asked
  std::string type = platform::TypeRegistry::shared().typeForExtension(url->url().pathExtension()).value_or("");
  auto document = MarkdownCoreDocument::make();
  if (auto read = document->readFromURL(url->url(), type); !read) {
    return std::unexpected(Failure{ErrorCode::notANote, "cannot read " + path + " — " + read.error().describe(), path});
  }
  return document;
}

}  // namespace orvane::cli
