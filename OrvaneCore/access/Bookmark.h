#pragma once
// A remembered grant to a folder: the folder together with bookmark data from which the
// folder can be found again in a later run, after a rename or a move.
//
// The data is a versioned record of our own (path, volume identifier, device and inode,
// and the kernel's file handle where the file system gives one). Resolving answers the
// recorded path while the same folder is still there; otherwise it looks for the folder's
// identity (through the file handle when the process may open handles, else by a search
// bounded in levels, items and time around the old place) and reports a found folder as
// stale, so that the caller can store fresh data. Nothing found is no resolution.
//
// `Bookmark` is an immutable value; `make` reads the disk and may run on any thread.
// `resolve` starts access and runs on the main thread.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "OrvaneCore/access/SecurityScoped.h"
#include "OrvaneCore/foundations/CanonicalFileURL.h"
#include "OrvaneCore/foundations/PlainFolder.h"

namespace orvane {

// Why bookmark data could not be read.
struct BookmarkDataError {
  enum class Defect {
    unknownFormat,       // not bookmark data of ours
    unsupportedVersion,  // ours, from a version this build cannot read (`version`)
    truncated,           // cut short
    malformed,           // a field out of its bounds, unknown flags, or bytes left over
  };
  Defect defect = Defect::unknownFormat;
  std::uint8_t version = 0;
  bool operator==(const BookmarkDataError&) const = default;
  std::string describe() const;
};

struct BookmarkError {
  // The folder's identity could not be read (`error` is the OS error; EILSEQ for a path
  // that is not UTF-8 text, which the bookmark file cannot hold).
  struct CreationFailed {
    CanonicalFileURL url;
    std::error_code error;
    bool operator==(const CreationFailed&) const = default;
  };
  struct ResolutionFailed {
    BookmarkDataError error;
    bool operator==(const ResolutionFailed&) const = default;
  };
  std::variant<CreationFailed, ResolutionFailed> value;
  bool operator==(const BookmarkError&) const = default;
  std::string describe() const;
};

class Bookmark {
 public:
  struct Resolution {
    // Access to it is started; it ends when the last copy of the scope goes.
    SecurityScoped<PlainFolder> scopedFolder;
    // The folder was found somewhere other than where the data says: make it again.
    bool isStale = false;

    // May differ from the bookmark's folder after a rename or a move.
    const PlainFolder& folder() const { return scopedFolder.resource(); }
    // Fresh data for `folder()`, made as `make` does.
    [[nodiscard]] std::expected<Bookmark, BookmarkError> refreshedBookmark() const;
  };

  // Records the folder as it is now. Fails with `creationFailed` when its identity cannot be
  // read or its path cannot be recorded.
  [[nodiscard]] static std::expected<Bookmark, BookmarkError> make(const PlainFolder& folder);
  // Pairs a folder with existing data (as stored); the data is not checked here.
  Bookmark(PlainFolder plainFolder, std::string data)
      : plainFolder_(std::move(plainFolder)), data_(std::move(data)) {}

  const PlainFolder& plainFolder() const { return plainFolder_; }
  const std::string& data() const { return data_; }
  const CanonicalFileURL& canonicalFileURL() const { return plainFolder_.canonicalFileURL(); }
  const std::string& id() const { return canonicalFileURL().id(); }

  // Equal folder identity and byte-for-byte equal data.
  bool operator==(const Bookmark& other) const { return id() == other.id() && data_ == other.data_; }

  // The folder the data names now, with access started. No value when it is gone, cannot be
  // told apart from another item, is no longer a plain folder, or access is refused.
  // Fails with `resolutionFailed` when the data is damaged, foreign or from an unknown
  // version. Main thread; may search the disk for a bounded time.
  [[nodiscard]] std::expected<std::optional<Resolution>, BookmarkError> resolve() const;

  std::string describe() const;

 private:
  PlainFolder plainFolder_;
  std::string data_;
};

}  // namespace orvane

template <>
struct std::hash<orvane::Bookmark> {
  std::size_t operator()(const orvane::Bookmark& bookmark) const noexcept {
    std::size_t seed = std::hash<std::string>{}(bookmark.id());
    return seed ^ (std::hash<std::string>{}(bookmark.data()) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
  }
};
