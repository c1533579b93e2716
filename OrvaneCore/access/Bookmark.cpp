#include "OrvaneCore/access/Bookmark.h"

#include <linux/magic.h>
#include <sys/stat.h>

#include <cerrno>

#include "OrvaneCore/access/internal/BookmarkBlob.h"
#include "OrvaneCore/foundations/OrvaneLogger.h"
#include "Platform/InodeSearch.h"
#include "Platform/MainExecutor.h"
#include "Platform/PathOps.h"
#include "Platform/Text.h"
#include "Platform/VolumeInfo.h"

namespace orvane {
namespace {

using internal::BookmarkRecord;

// Where a moved folder is looked for when its file handle cannot be opened: the old
// folder's parent, then up to two more levels, which covers a rename in place and a move
// into a sibling or cousin folder; at most 20,000 items and 200 ms, because resolving runs
// on the main thread and a miss is answered as "no resolution", not as an error.
constexpr platform::InodeSearchLimits kMovedFolderSearch{
    .maxItems = 20'000, .maxTime = std::chrono::milliseconds(200), .levelsUp = 2};

const OrvaneLogger& logger() {
  static const OrvaneLogger instance(LogCategory::workspace);
  return instance;
}

// tmpfs numbers inodes for as long as its contents exist, which is all a bookmark needs.
bool identityOutlivesMounts(const platform::VolumeInfo& volume) {
  return volume.supportsPersistentIDs || volume.fileSystemType == TMPFS_MAGIC;
}

std::optional<struct stat> statFollowing(const std::string& path) {
  struct stat values {};
  if (::stat(path.c_str(), &values) != 0) return std::nullopt;
  return values;
}

// Either the same volume identifier or the same device number: a volume keeps its
// identifier when it comes back under another device number, and an identifier may change
// form (the statfs id before the kernel could report the file system's UUID).
bool onRecordedVolume(const BookmarkRecord& record, const struct stat& values, const std::string& path) {
  if (values.st_dev == record.device) return true;
  if (!record.volumeIdentifier) return false;
  auto volume = platform::readVolumeInfo(path);
  return volume && volume->identifier == record.volumeIdentifier;
}

// The handle holds the inode's generation where the file system has one, so it also tells
// a new folder that was given the number of a deleted one apart from the original.
bool isRecordedFolder(const BookmarkRecord& record, const std::string& path) {
  auto values = statFollowing(path);
  if (!values || !S_ISDIR(values->st_mode) || values->st_ino != record.inode) return false;
  if (!onRecordedVolume(record, *values, path)) return false;
  if (!record.fileHandle) return true;
  auto handle = platform::fileHandleOf(path);
  return !handle || *handle == *record.fileHandle;
}

// The recorded path, or its closest ancestor that still exists.
std::string closestExisting(std::string path) {
  while (path != "/" && !statFollowing(path)) path = platform::path::parent(path);
  return path;
}

struct Location {
  std::string path;
  bool moved = false;
};

std::optional<Location> locate(const BookmarkRecord& record) {
  if (isRecordedFolder(record, record.path)) return Location{record.path, false};
  if (!record.identityIsDurable) {
    // Inode numbers here are handed out afresh at each mount; one found elsewhere could be
    // any folder. The path is all that can be trusted.
    auto values = statFollowing(record.path);
    if (values && S_ISDIR(values->st_mode)) return Location{record.path, false};
    return std::nullopt;
  }

  const std::string anchor = closestExisting(record.path);
  auto anchorValues = statFollowing(anchor);
  if (!anchorValues) return std::nullopt;
  const bool anchorOnVolume = onRecordedVolume(record, *anchorValues, anchor);

  if (record.fileHandle && anchorOnVolume) {
    auto found = platform::currentPathOf(*record.fileHandle, anchor);
    if (found) {
      if (isRecordedFolder(record, *found)) return Location{*found, *found != record.path};
    } else if (found.error().value() == ESTALE || found.error().value() == ENOENT) {
      return std::nullopt;  // the kernel says the folder no longer exists
    }
    // Not allowed to open handles (EPERM without CAP_DAC_READ_SEARCH): search instead.
  }

  // The device number may have changed with a remount; the inode has not.
  platform::FileIdentifier identifier{anchorOnVolume ? anchorValues->st_dev : record.device, record.inode};
  auto search = platform::searchForIdentifier(identifier, record.path, kMovedFolderSearch);
  if (search.path && isRecordedFolder(record, *search.path)) return Location{*search.path, true};
  if (search.budgetExhausted) {
    logger().debug("Search for a moved bookmarked folder ran out of budget",
                   LogContext{{"path", record.path}});
  }
  return std::nullopt;
}

}  // namespace

std::string BookmarkDataError::describe() const {
  switch (defect) {
    case Defect::unknownFormat: return "not bookmark data of this application";
    case Defect::unsupportedVersion:
      return "bookmark data of version " + std::to_string(version) + ", which this version cannot read";
    case Defect::truncated: return "bookmark data cut short";
    case Defect::malformed: return "malformed bookmark data";
  }
  return "unreadable bookmark data";
}

std::string BookmarkError::describe() const {
  if (const auto* creation = std::get_if<CreationFailed>(&value)) {
    return "creationFailed(" + creation->url.path() + ": " + creation->error.message() + ")";
  }
  return "resolutionFailed(" + std::get<ResolutionFailed>(value).error.describe() + ")";
}

std::string Bookmark::describe() const { return "Bookmark(" + canonicalFileURL().path() + ")"; }

std::expected<Bookmark, BookmarkError> Bookmark::make(const PlainFolder& folder) {
  const CanonicalFileURL& url = folder.canonicalFileURL();
  auto failed = [&](std::error_code error) {
    return std::unexpected(BookmarkError{BookmarkError::CreationFailed{url, error}});
  };
  const std::string& path = url.path();
  if (!platform::isValidUtf8(path)) return failed(std::make_error_code(std::errc::illegal_byte_sequence));
  auto values = statFollowing(path);
  if (!values) return failed({errno, std::generic_category()});
  if (!S_ISDIR(values->st_mode)) return failed(std::make_error_code(std::errc::not_a_directory));
  auto volume = platform::readVolumeInfo(path);
  if (!volume) return failed(volume.error());

  BookmarkRecord record{
      .path = path,
      .volumeIdentifier = volume->identifier,
      .device = values->st_dev,
      .inode = values->st_ino,
      .identityIsDurable = identityOutlivesMounts(*volume),
      .fileHandle = platform::fileHandleOf(path),
  };
  if (record.fileHandle && record.fileHandle->bytes.size() > internal::kMaxFileHandleBytes) record.fileHandle.reset();
  if (record.volumeIdentifier && record.volumeIdentifier->size() > internal::kMaxVolumeIdentifierBytes) {
    record.volumeIdentifier.reset();
  }
  auto data = internal::encodeBookmarkRecord(record);
  if (!data) return failed(std::make_error_code(std::errc::filename_too_long));
  return Bookmark(folder, std::move(*data));
}

std::expected<Bookmark, BookmarkError> Bookmark::Resolution::refreshedBookmark() const {
  return Bookmark::make(folder());
}

std::expected<std::optional<Bookmark::Resolution>, BookmarkError> Bookmark::resolve() const {
  platform::MainExecutor::shared().assertCurrent();
  auto record = internal::decodeBookmarkRecord(data_);
  if (!record) return std::unexpected(BookmarkError{BookmarkError::ResolutionFailed{record.error()}});

  auto location = locate(*record);
  if (!location) return std::nullopt;
  auto url = CanonicalFileURL::fromFilePath(location->path);
  if (!url) return std::nullopt;
  auto scoped = SecurityScoped<CanonicalFileURL>::start(*url);
  if (!scoped) return std::nullopt;  // access refused
  auto folder = scoped->plainFolder();
  if (!folder || !*folder) return std::nullopt;  // dropping the scope stops the access again

  // A folder reached through a link now, or spelled differently, is stale as well.
  const bool stale = location->moved || url->id() != platform::identityFolded(record->path);
  if (location->moved) {
    logger().info("Found a moved bookmarked folder",
                  LogContext{{"from", record->path}, {"to", url->path()}});
  }
  return Resolution{std::move(**folder), stale};
}

}  // namespace orvane
