#pragma once
// Whether something exists at a path, and whether it is a folder (symbolic links followed).
// Synchronous; blocks for one metadata read. Any thread.

#include "OrvaneCore/foundations/CanonicalFileURL.h"
#include "Platform/Url.h"

namespace orvane {

enum class FileExistence { doesNotExist, fileExists, directoryExists };

constexpr bool exists(FileExistence existence) {
  return existence != FileExistence::doesNotExist;
}

FileExistence fileAtURL(const platform::URL& url);
FileExistence fileAtURL(const CanonicalFileURL& url);

}  // namespace orvane
