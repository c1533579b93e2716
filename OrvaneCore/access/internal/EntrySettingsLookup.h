#pragma once
// How the entry settings store classifies an item against its records, and the writes that
// bring the records in line with what it found (EntrySettingsLookup.md). Main executor,
// inside a transaction the caller holds.

#include <expected>
#include <optional>
#include <source_location>
#include <string>
#include <system_error>

#include "OrvaneCore/access/EntrySettingsStore.h"
#include "OrvaneCore/access/internal/EntrySettingsDatabase.h"
#include "OrvaneCore/access/internal/ItemProbe.h"
#include "Platform/PathOps.h"

namespace orvane::internal {

template <class T>
using SettingsResult = std::expected<T, EntrySettingsError>;

// The main-executor check of every entry point. Asking the executor costs two system calls;
// a thread's answer cannot change, so each thread asks once (and a "no" is asked again, so
// the stop comes from the executor itself, with its message).
void assertMainThread(std::source_location where = std::source_location::current());

// A file-system failure about `path`; an errno the generic category does not know reads as
// an input/output error.
EntrySettingsError fileSystemError(std::error_code code, const std::string& path);

// What the entry at a URL is on disk, read once per operation.
struct Identity {
  CanonicalFileURL url;
  internal::ItemStat stat;
  VolumeAndInode volumeAndInode;
  std::optional<std::optional<platform::FileHandle>> handle;  // read on first need

  const std::optional<platform::FileHandle>& currentHandle() {
    if (!handle) handle = platform::fileHandleOf(url.path());
    return *handle;
  }
  // An existing item on the entry's volume that may be opened without side effects.
  std::string pathOnVolume() const {
    bool openable = stat.type == platform::FileType::regular || stat.type == platform::FileType::directory;
    return openable ? url.path() : platform::path::parent(url.path());
  }
};

// No value when nothing is at the URL.
SettingsResult<std::optional<Identity>> readIdentity(const CanonicalFileURL& url);
// Folder for a plain folder, file for anything else (packages included).
SettingsResult<EntryKind> onDiskKindAt(const std::string& path);

// One classification of an entry against the stored records. Reads only; the caller holds
// the transaction that keeps what it reads consistent.
class LookupRun {
 public:
  LookupRun(EntrySettingsDatabase& database, const EntrySettingsStoreOptions& options, const CanonicalFileURL& url,
            EntryKind kind)
      : db_(database), options_(options), url_(url), kind_(kind) {}

  SettingsResult<Lookup> run();
  // The entry as read by `run` (absent when it was not on disk).
  std::optional<Identity>& identity() { return identity_; }

 private:
  struct Match {
    EntryRecord record;
    bool definite = false;
  };

  SettingsResult<std::optional<Match>> identitySearch();
  SettingsResult<bool> movePlausible(const EntryRecord& record, const CanonicalFileURL& from,
                                     const CanonicalFileURL& to);
  const InodeResolution& resolution(const EntryRecord& record);
  SettingsResult<Lookup> afterInodeChange(EntryRecord atPath);

  EntrySettingsDatabase& db_;
  const EntrySettingsStoreOptions& options_;
  const CanonicalFileURL& url_;
  EntryKind kind_;
  std::optional<Identity> identity_;
  std::optional<InodeResolution> resolution_;  // of the path's record's inode, made once
};

// The writes that bring records in line with what a lookup found.
SettingsResult<void> applyDisplaced(EntrySettingsDatabase& db, const Displaced& displaced);
// The record now names the entry's path (a change of letter case alone keeps its spelling),
// inode and file handle.
SettingsResult<void> refreshRecord(EntrySettingsDatabase& db, const EntryRecord& record, Identity& identity);
// A new record for the entry, seen `now`; answers its id.
SettingsResult<std::int64_t> createRecord(EntrySettingsDatabase& db, EntryKind kind, Identity& identity,
                                          std::chrono::system_clock::time_point now);

}  // namespace orvane::internal
