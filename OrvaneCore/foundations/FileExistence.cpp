/*
 * Maps the platform's answer about a path onto the core's own three-way result. Both overloads end
 * in the same lookup, and only the plain URL needs a test for being a file URL first.
 */
#include "OrvaneCore/foundations/FileExistence.h"

#include "Platform/FileStat.h"

namespace orvane {
namespace {
FileExistence existenceAt(const std::string& path) {
  switch (platform::itemExistence(path)) {
    case platform::ItemExistence::none: return FileExistence::doesNotExist;
    case platform::ItemExistence::file: return FileExistence::fileExists;
    case platform::ItemExistence::directory: return FileExistence::directoryExists;
  }
  // Reached only by a value outside the listed enumerators.
  return FileExistence::doesNotExist;
}
}  // namespace

FileExistence fileAtURL(const platform::URL& url) {
  if (!url.isFileURL()) return FileExistence::doesNotExist;
  return existenceAt(url.path());
}

FileExistence fileAtURL(const CanonicalFileURL& url) { return existenceAt(url.path()); }

}  // namespace orvane
