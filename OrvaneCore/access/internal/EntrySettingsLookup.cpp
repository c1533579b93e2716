#include "OrvaneCore/access/internal/EntrySettingsLookup.h"

#include "Platform/MainExecutor.h"

namespace orvane::internal {
namespace {

template <class T>
using Result = SettingsResult<T>;

bool handlesDiffer(const std::optional<platform::FileHandle>& recorded,
                   const std::optional<platform::FileHandle>& current) {
  return recorded && current && recorded->type == current->type && recorded->bytes != current->bytes;
}

}  // namespace

// Asking the executor costs two system calls; a thread's answer cannot change, so each
// thread asks once (and a "no" is asked again, so the stop comes from the executor itself,
// with its message).
void assertMainThread(std::source_location where) {
  thread_local const bool onMain = platform::MainExecutor::shared().isCurrent();
  if (!onMain) platform::MainExecutor::shared().assertCurrent(where);
}

EntrySettingsError fileSystemError(std::error_code code, const std::string& path) {
  if (code.category() == std::generic_category() && code.message().starts_with("Unknown error")) {
    code = std::make_error_code(std::errc::io_error);
  }
  return {EntrySettingsError::FileSystem{code, path}};
}

Result<std::optional<Identity>> readIdentity(const CanonicalFileURL& url) {
  auto stat = internal::probeItem(url.path());
  if (!stat) return std::unexpected(fileSystemError(stat.error(), url.path()));
  if (!*stat) return std::optional<Identity>();
  auto volume = internal::volumeOf(url.path(), **stat);
  if (!volume) return std::unexpected(fileSystemError(volume.error(), url.path()));
  return std::optional<Identity>(
      Identity{url, **stat, VolumeAndInode{volume->identifier, (*stat)->inode, volume->supportsPersistentIDs}, {}});
}

Result<EntryKind> onDiskKindAt(const std::string& path) {
  auto stat = internal::probeItem(path);
  if (!stat) return std::unexpected(fileSystemError(stat.error(), path));
  if (!*stat) return std::unexpected(EntrySettingsError{EntrySettingsError::NoSuchFile{path}});
  return internal::isPlainFolder(path, **stat) ? EntryKind::folder : EntryKind::file;
}

SettingsResult<Lookup> LookupRun::run() {
  auto atPath = db_.recordAtPath(url_.id());
  if (!atPath) return std::unexpected(atPath.error());
  auto read = readIdentity(url_);
  if (!read) return std::unexpected(read.error());
  if (!*read) return Lookup{Lookup::NoEntry{{EntrySettingsError::NoSuchFile{url_.path()}}}};
  identity_ = std::move(**read);
  const VolumeAndInode& vi = identity_->volumeAndInode;

  if (!*atPath) {
    auto match = identitySearch();
    if (!match) return std::unexpected(match.error());
    if (*match) {
      bool take = (*match)->definite;
      if (!take) {
        if (auto from = CanonicalFileURL::fromFilePath((*match)->record.canonicalPath)) {
          auto plausible = movePlausible((*match)->record, *from, url_);
          if (!plausible) return std::unexpected(plausible.error());
          take = *plausible;
        }
      }
      if (take) return Lookup{Lookup::RecordOfMovedEntry{std::move((*match)->record), std::nullopt, vi}};
    }
    return Lookup{Lookup::NoRecord{vi}};
  }

  EntryRecord record = std::move(**atPath);
  if (record.volume.has_value() != vi.volume.has_value() || (record.volume && *record.volume != *vi.volume)) {
    return Lookup{Lookup::RecordOfAnotherEntry{std::move(record), vi}};
  }
  bool sameInode = record.inode == vi.inode;  // equal, or both absent
  if (!sameInode) return afterInodeChange(std::move(record));
  if (record.kind == kind_) return Lookup{Lookup::RecordOfEntry{std::move(record), vi}};
  return Lookup{Lookup::RecordOfAnotherEntry{std::move(record), vi}};
}

// The record at the path names another inode than the entry's.
SettingsResult<Lookup> LookupRun::afterInodeChange(EntryRecord atPath) {
  const VolumeAndInode& vi = identity_->volumeAndInode;
  auto match = identitySearch();
  if (!match) return std::unexpected(match.error());
  if (*match) {
    // The entry has a record of its own elsewhere: decide what became of the path's item.
    std::optional<Displaced> displaced;
    bool keepMatch = true;
    if (!atPath.inode) {
      displaced = Displaced{Displaced::Deleted{atPath}};
    } else {
      const InodeResolution& where = resolution(atPath);
      switch (where.outcome) {
        case InodeResolution::Outcome::gone:
          displaced = Displaced{Displaced::Deleted{atPath}};
          break;
        case InodeResolution::Outcome::notFound:
        case InodeResolution::Outcome::notSearched:
          // Not finding it nearby proves nothing: keep its settings where identity can
          // still find them, rather than deleting them on a guess.
          displaced = Displaced{Displaced::Detached{atPath}};
          break;
        case InodeResolution::Outcome::found: {
          auto newURL = CanonicalFileURL::fromFilePath(where.path);
          if (!newURL) {
            keepMatch = false;
            break;
          }
          auto newKind = onDiskKindAt(newURL->path());
          if (!newKind) {
            if (!newKind.error().isNoSuchFile()) return std::unexpected(newKind.error());
            keepMatch = false;  // gone again since it was found
            break;
          }
          auto atNewPath = db_.recordAtPath(newURL->id());
          if (!atNewPath) return std::unexpected(atNewPath.error());
          if (*newKind == atPath.kind && (!*atNewPath || (*atNewPath)->id == (*match)->record.id)) {
            displaced = Displaced{Displaced::Moved{atPath, *newURL}};
          } else {
            keepMatch = false;
          }
          break;
        }
      }
    }
    if (keepMatch) return Lookup{Lookup::RecordOfMovedEntry{std::move((*match)->record), std::move(displaced), vi}};
  }

  // Did the path's item move away, leaving its path to a different item?
  if (vi.volumeSupportsPersistentIDs && atPath.inode) {
    const InodeResolution& where = resolution(atPath);
    if (where.outcome == InodeResolution::Outcome::found) {
      if (auto newURL = CanonicalFileURL::fromFilePath(where.path)) {
        auto plausible = movePlausible(atPath, url_, *newURL);
        if (!plausible) return std::unexpected(plausible.error());
        if (*plausible) {
          auto atNewPath = db_.recordAtPath(newURL->id());
          if (!atNewPath) return std::unexpected(atNewPath.error());
          if (!*atNewPath) return Lookup{Lookup::RecordOfEntryMovedAway{std::move(atPath), *newURL, vi}};
        }
      }
    }
  }
  // Otherwise the path decides: after an editor's save that replaced the file, the record at
  // the path stays the entry's own, and its inode is updated on the next write.
  if (atPath.kind == kind_) return Lookup{Lookup::RecordOfEntry{std::move(atPath), vi}};
  return Lookup{Lookup::RecordOfAnotherEntry{std::move(atPath), vi}};
}

// Records of the entry's volume and inode: exactly one whose path is now empty is the
// entry's, definitely; failing that, exactly one whose path holds another item may be.
SettingsResult<std::optional<LookupRun::Match>> LookupRun::identitySearch() {
  const VolumeAndInode& vi = identity_->volumeAndInode;
  if (!vi.inode || !vi.volume || !vi.volumeSupportsPersistentIDs) return std::nullopt;
  auto records = db_.recordsWithIdentity(*vi.volume, *vi.inode);
  if (!records) return std::unexpected(records.error());
  std::vector<EntryRecord> vacated;
  std::vector<EntryRecord> reoccupied;
  for (auto& record : *records) {
    if (record.kind != kind_) continue;
    // The same inode number under another file handle: the number was freed and reused,
    // so the record belongs to an item that no longer exists.
    if (handlesDiffer(record.fileHandle, identity_->currentHandle())) continue;
    auto stat = internal::probeItem(record.canonicalPath);
    if (!stat) return std::unexpected(fileSystemError(stat.error(), record.canonicalPath));
    if (!*stat) {
      vacated.push_back(std::move(record));
    } else if ((*stat)->inode != *vi.inode) {
      reoccupied.push_back(std::move(record));
    }
  }
  if (vacated.size() == 1) return Match{std::move(vacated.front()), true};
  if (vacated.empty() && reoccupied.size() == 1) return Match{std::move(reoccupied.front()), false};
  return std::nullopt;
}

// Whether the record's item may be taken to have moved from `from` to `to`.
SettingsResult<bool> LookupRun::movePlausible(const EntryRecord& record, const CanonicalFileURL& from,
                                              const CanonicalFileURL& to) {
  auto stat = internal::probeItem(to.path());
  if (!stat) return std::unexpected(fileSystemError(stat.error(), to.path()));
  if (!*stat) return std::unexpected(EntrySettingsError{EntrySettingsError::NoSuchFile{to.path()}});
  EntryKind kind = internal::isPlainFolder(to.path(), **stat) ? EntryKind::folder : EntryKind::file;
  if (record.kind != kind) return false;
  if (record.kind == EntryKind::folder) return true;
  // A hard-linked file has several paths; following one of them by inode would be a guess.
  if ((*stat)->type == platform::FileType::regular && (*stat)->linkCount >= 2) return false;
  // A rename within one folder while another item takes the old name is not followed.
  if (from.deletingLastPathComponent().id() == to.deletingLastPathComponent().id()) return false;
  if (!record.volume || !record.inode) return false;
  auto count = db_.countWithIdentity(*record.volume, *record.inode);
  if (!count) return std::unexpected(count.error());
  return *count == 1;
}

const InodeResolution& LookupRun::resolution(const EntryRecord& record) {
  if (!resolution_) {
    internal::InodeQuery query{identity_->stat.device, *record.inode, record.fileHandle, record.canonicalPath,
                               identity_->pathOnVolume()};
    resolution_ = internal::resolveInode(query, options_.resolveByFileHandle, options_.lookupSearch);
  }
  return *resolution_;
}

SettingsResult<void> applyDisplaced(EntrySettingsDatabase& db, const Displaced& displaced) {
  return std::visit(
      [&](const auto& change) -> SettingsResult<void> {
        using Change = std::decay_t<decltype(change)>;
        if constexpr (std::is_same_v<Change, Displaced::Deleted>) {
          return db.deleteRecord(change.record.id);
        } else if constexpr (std::is_same_v<Change, Displaced::Moved>) {
          if (change.record.normalizedPath == change.to.id()) return {};
          return db.setPath(change.record.id, change.to.path(), change.to.id());
        } else {
          return db.setPath(change.record.id, change.record.canonicalPath, std::nullopt);
        }
      },
      displaced.value);
}

SettingsResult<void> refreshRecord(EntrySettingsDatabase& db, const EntryRecord& record, Identity& identity) {
  if (record.normalizedPath != identity.url.id()) {
    if (auto done = db.setPath(record.id, identity.url.path(), identity.url.id()); !done) return done;
  }
  const auto& handle = identity.currentHandle();
  if (record.inode != identity.volumeAndInode.inode || record.fileHandle != handle) {
    return db.setIdentity(record.id, identity.volumeAndInode.inode, handle);
  }
  return {};
}

SettingsResult<std::int64_t> createRecord(EntrySettingsDatabase& db, EntryKind kind, Identity& identity,
                                          std::chrono::system_clock::time_point now) {
  EntryRecord record;
  record.canonicalPath = identity.url.path();
  record.normalizedPath = identity.url.id();
  record.volume = identity.volumeAndInode.volume;
  record.inode = identity.volumeAndInode.inode;
  record.lastSeen = now;
  record.kind = kind;
  record.fileHandle = identity.currentHandle();
  return db.insertRecord(record);
}

}  // namespace orvane::internal
