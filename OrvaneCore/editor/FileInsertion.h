#pragma once
// What dropping or pasting one file into a note inserts: its Markdown (none when the file
// cannot be inserted) and, when the asset could not be stored because the process may not
// reach the note's folder, the folder to ask access for. Values; any thread.

#include <optional>
#include <string>
#include <variant>

#include "OrvaneCore/documents/AssetPlacement.h"
#include "OrvaneCore/foundations/CanonicalFileURL.h"
#include "Platform/FileWrapper.h"

namespace orvane {

struct FileInsertion {
  std::optional<std::string> markdown;
  std::optional<CanonicalFileURL> folderToGrant;
  bool operator==(const FileInsertion&) const = default;
};

// A dropped file stored as an asset: the path to write into the note, and the folder to ask
// access for when it could not be stored there yet.
struct StoredFile {
  std::string assetPath;
  std::optional<CanonicalFileURL> folderToGrant;
  bool operator==(const StoredFile&) const = default;
};

// Why a dropped file was not stored: it could not be read, writing its copy failed (a full
// disk, say), in which case inserting its path would leave the note pointing at nothing, or
// it is a symbolic link to no file of the workspace or of a granted folder.
struct StoreFileError {
  struct NotAFileURL {
    std::string url;
    bool operator==(const NotAFileURL&) const = default;
  };
  struct WriteFailed {
    std::string file;
    bool operator==(const WriteFailed&) const = default;
  };
  struct LinkOutOfReach {
    std::string link;
    std::string target;
    bool operator==(const LinkOutOfReach&) const = default;
  };
  std::variant<platform::FileWrapperError, NotAFileURL, WriteFailed, LinkOutOfReach> value;
  bool operator==(const StoreFileError&) const = default;
  std::string describe() const;
};

}  // namespace orvane
