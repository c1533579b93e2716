#pragma once
// What one read of an item's resource values yields for the workspace.

#include <optional>
#include <string>

#include "OrvaneCore/foundations/CanonicalFileURL.h"
#include "Platform/FileStat.h"
#include "Platform/InternedString.h"

namespace orvane {

using Date = platform::SystemTime;

struct FileMetadata {
  bool isDirectory = false;  // an ordinary folder; packages count as files
  Date modificationDate;
  Date creationDate;  // the modification date where the file system keeps no birth time
  bool isOffloaded = false;  // nothing on Linux is offloaded
  platform::InternedString kindDescription;  // shared: few distinct kinds, many items
  std::optional<platform::FileIdentifier> fileIdentifier;

  bool operator==(const FileMetadata&) const = default;

  // Reads the item at `url` (a symbolic link is described, not followed). No value when it
  // cannot be read.
  [[nodiscard]] static std::optional<FileMetadata> read(const CanonicalFileURL& url);
  // Builds the metadata from values already read (a directory listing's).
  static FileMetadata fromResourceValues(const CanonicalFileURL& url,
                                         const platform::ResourceValues& values);
  // What an entry made directly gets when its item cannot be read: a folder dated at the
  // reference instant 1970-01-01 00:00:00 UTC.
  static FileMetadata fallback();

  // The kind description for an item: the library's own names for the package formats,
  // else the type registry's localized description (empty when there is none).
  static platform::InternedString kindDescriptionFor(const std::string& path, platform::FileType type,
                                                     bool isDirectory);

 private:
  static platform::InternedString describe(const std::string& path, const std::string& extension,
                                           platform::FileType type, bool isDirectory);
};

}  // namespace orvane
