#pragma once
// Small per-item settings (a folder's sort order and permanent filter, a document's folds)
// kept in an SQLite database beside the application, outside the user's notes.
//
// Settings belong to the item, not to its path: each record carries the item's volume
// identifier, inode number and (where the file system gives one) kernel file handle as
// well as its path. So settings follow an item that is renamed or moved, survive an
// editor's save that replaces the file by a new inode at the same path, and are not
// inherited by a different item that later takes the old name. Records of items unseen
// for a long time are swept away.
//
// Threads: a store and every operation but the classification phase of `sweep` belong to
// the main executor; each entry point checks it. Operations block the caller (they read
// the disk and the database). Stores are reference objects held by `std::shared_ptr`.
//
// Durability: every `save` commits its own transaction with a synchronous WAL commit, so a
// save that returned survives a crash or power loss, and a process killed mid-write
// leaves either the old or the new contents. A database this program cannot trust (not
// SQLite, another program's, from a newer version, damaged, read-only) is never written:
// opening it fails, and `production` falls back to an in-memory store with one log line.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "OrvaneCore/foundations/CanonicalFileURL.h"
#include "Platform/FileHandle.h"
#include "Platform/InodeSearch.h"

namespace orvane {

namespace internal {
class EntrySettingsDatabase;
class LookupRun;
struct SweepState;
}  // namespace internal

// The stored kind of a record. The on-disk kind of an item is `folder` for a directory that
// is not a package, `file` for everything else (packages included).
enum class EntryKind : std::int16_t { file = 0, folder = 1 };

using SettingBytes = std::vector<std::uint8_t>;
// Settings of one item: key → opaque bytes (the encodings belong to the settings' users).
using EntrySettings = std::map<std::string, SettingBytes>;

struct EntrySettingsError {
  // The item is not on disk (the platform's "no such file" read error).
  struct NoSuchFile {
    std::string path;
    bool operator==(const NoSuchFile&) const = default;
  };
  // A file-system call failed; `path` is the item it was about.
  struct FileSystem {
    std::error_code code;
    std::string path;
    bool operator==(const FileSystem&) const = default;
  };
  // SQLite failed (busy past the timeout, disk full, I/O error, …).
  struct Database {
    int code = 0;  // SQLite's extended result code
    std::string message;
    std::string path;
    bool operator==(const Database&) const = default;
  };
  // The file is not an entry settings database: not SQLite at all, or another program's.
  struct NotEntrySettingsDatabase {
    std::string path;
    std::string reason;
    bool operator==(const NotEntrySettingsDatabase&) const = default;
  };
  // Written by a newer version of this program, which may have changed its meaning.
  struct NewerSchema {
    std::string path;
    std::int64_t version = 0;
    std::int64_t supported = 0;
    bool operator==(const NewerSchema&) const = default;
  };
  // SQLite reports the database damaged.
  struct Damaged {
    std::string path;
    std::string detail;
    bool operator==(const Damaged&) const = default;
  };
  // The database or its folder cannot be written.
  struct ReadOnly {
    std::string path;
    std::string detail;
    bool operator==(const ReadOnly&) const = default;
  };
  // A setting without its record failed validation (the "missing mandatory property"
  // error, code 1570, on the key "record").
  struct MissingRecord {
    std::string settingKey;
    static constexpr int kCode = 1570;
    static constexpr std::string_view kValidationKey = "record";
    bool operator==(const MissingRecord&) const = default;
  };
  // `sweep` was asked while another sweep of the same store was still running.
  struct SweepInProgress {
    bool operator==(const SweepInProgress&) const = default;
  };

  std::variant<NoSuchFile, FileSystem, Database, NotEntrySettingsDatabase, NewerSchema, Damaged, ReadOnly,
               MissingRecord, SweepInProgress>
      value;

  bool operator==(const EntrySettingsError&) const = default;
  bool isNoSuchFile() const { return std::holds_alternative<NoSuchFile>(value); }
  std::string describe() const;
};

// One stored record (a snapshot; changing it changes nothing in the store).
struct EntryRecord {
  std::int64_t id = 0;
  // The item's path as last recorded, with its own letter case.
  std::string canonicalPath;
  // The `CanonicalFileURL` id by which the record is found from a path. Absent for a
  // detached record: one whose item left its path to another item and could not be found
  // (it is then found only by identity, until it expires).
  std::optional<std::string> normalizedPath;
  std::optional<std::string> volume;
  std::optional<std::uint64_t> inode;
  std::chrono::system_clock::time_point lastSeen;
  EntryKind kind = EntryKind::file;
  // The kernel's name for the item, which tells a different item that reused the inode.
  std::optional<platform::FileHandle> fileHandle;
  bool operator==(const EntryRecord&) const = default;
};

// An item's volume and inode, read fresh for each operation.
struct VolumeAndInode {
  std::optional<std::string> volume;
  std::optional<std::uint64_t> inode;
  bool volumeSupportsPersistentIDs = false;
  bool operator==(const VolumeAndInode&) const = default;
};

// What became of a record that occupied a path now taken by another item.
struct Displaced {
  // Its item no longer exists: the record is deleted with its settings.
  struct Deleted {
    EntryRecord record;
    bool operator==(const Deleted&) const = default;
  };
  // Its item lives at `to` now: the record is re-pointed there.
  struct Moved {
    EntryRecord record;
    CanonicalFileURL to;
    bool operator==(const Moved&) const = default;
  };
  // Its item could not be found within the search bounds, which proves nothing: the record
  // leaves the path but keeps its settings and identity, so it can still be followed.
  struct Detached {
    EntryRecord record;
    bool operator==(const Detached&) const = default;
  };
  std::variant<Deleted, Moved, Detached> value;
  bool operator==(const Displaced&) const = default;
};

// How one item relates to the stored records.
struct Lookup {
  // The item is not on disk.
  struct NoEntry {
    EntrySettingsError error;
    bool operator==(const NoEntry&) const = default;
  };
  // The record at the item's path is the item's own.
  struct RecordOfEntry {
    EntryRecord record;
    VolumeAndInode volumeAndInode;
    bool operator==(const RecordOfEntry&) const = default;
  };
  // The item's own record was found by identity at another path (it was moved or renamed
  // here); the record that sat at this path, if any, is displaced.
  struct RecordOfMovedEntry {
    EntryRecord record;
    std::optional<Displaced> displacing;
    VolumeAndInode volumeAndInode;
    bool operator==(const RecordOfMovedEntry&) const = default;
  };
  // The record at the item's path belongs to an item that moved to `newPath`; the item at
  // the path is a different one without a record.
  struct RecordOfEntryMovedAway {
    EntryRecord record;
    CanonicalFileURL newPath;
    VolumeAndInode volumeAndInode;
    bool operator==(const RecordOfEntryMovedAway&) const = default;
  };
  // The record at the item's path belongs to some other item (other volume, other kind, or
  // an item that cannot be followed); saving replaces it.
  struct RecordOfAnotherEntry {
    EntryRecord record;
    VolumeAndInode volumeAndInode;
    bool operator==(const RecordOfAnotherEntry&) const = default;
  };
  // No record at the path and none found by identity.
  struct NoRecord {
    VolumeAndInode volumeAndInode;
    bool operator==(const NoRecord&) const = default;
  };
  std::variant<NoEntry, RecordOfEntry, RecordOfMovedEntry, RecordOfEntryMovedAway, RecordOfAnotherEntry, NoRecord>
      value;
  bool operator==(const Lookup&) const = default;
  // "noEntry", "recordOfEntry", … (for logs and the command line).
  std::string_view caseName() const;
};

// What a read-only inspection of an item found (for diagnostics such as the command line).
struct EntryInspection {
  EntryKind kind = EntryKind::file;  // the kind the item was classified as
  Lookup lookup;
  // The record the lookup names; for a missing item, the record at its path if any.
  std::optional<EntryRecord> record;
  EntrySettings settings;  // that record's settings
};

struct SweepResult {
  std::size_t deleted = 0;  // expired records removed with their settings
  std::size_t renewed = 0;  // expired folder records whose folder is still on disk
  // Expired folder records left unchecked because the sweep's total search budget ran
  // out: kept as they are, checked by the next sweep.
  std::size_t undecided = 0;
  // The pieces of work the sweep did on the main executor: how many, the longest in wall
  // time (which includes any time the system gave to other processes meanwhile) and the
  // longest in the main thread's own processor time.
  std::size_t mainThreadSlices = 0;
  std::chrono::steady_clock::duration longestMainThreadSlice{};
  std::chrono::nanoseconds longestMainThreadSliceCpu{};
};

struct EntrySettingsStoreOptions {
  // Find where an inode went through the record's kernel file handle when the process
  // may open handles (CAP_DAC_READ_SEARCH); otherwise, or when false, by a bounded search
  // of the record's former neighbourhood.
  bool resolveByFileHandle = true;
  // Search bounds for lookups, which run on the main executor: the old folder's subtree and
  // its parent's, at most 10,000 items or 25 ms.
  platform::InodeSearchLimits lookupSearch{10'000, std::chrono::milliseconds(25), 1};
  // Search bounds for one expired folder during a sweep (off the main executor)…
  platform::InodeSearchLimits sweepSearch{50'000, std::chrono::milliseconds(250), 2};
  // …and for all of one sweep's searches together; folders left over wait for the next sweep.
  std::chrono::milliseconds sweepSearchBudget{10'000};
  // How long one slice of the sweep's committing work runs on the main executor before it
  // commits and yields (its commit comes on top of this).
  std::chrono::microseconds sweepSliceTime{1'000};
  // Runs on the sweep's thread once the expired records are classified, before anything is
  // committed: lets a test act between the two phases. Empty in production.
  std::function<void()> afterSweepClassification;
};

class EntrySettingsStore : public std::enable_shared_from_this<EntrySettingsStore> {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  using SweepCompletion = std::function<void(std::expected<SweepResult, EntrySettingsError>)>;

  static constexpr std::string_view kDatabaseFileName = "EntrySettings.sqlite";
  // The schema version this program writes (kept in the database's user_version).
  static constexpr std::int64_t kSchemaVersion = 1;
  // Files unseen for 90 days and folders unseen for 365 days are expired.
  static constexpr std::chrono::seconds kFileExpiry{7'776'000};
  static constexpr std::chrono::seconds kFolderExpiry{31'536'000};
  // `noteSeen` renews `lastSeen` at most this often.
  static constexpr std::chrono::seconds kSeenInterval{86'400};

  // Opens the database at `path`, creating it (not its folder) when absent; "/dev/null" or
  // ":memory:" gives a fresh in-memory database. Fails, leaving the file untouched, when it
  // is not an entry settings database, comes from a newer schema, is damaged, or cannot be
  // written. Main executor.
  [[nodiscard]] static std::expected<std::shared_ptr<EntrySettingsStore>, EntrySettingsError> open(
      const std::string& path, Clock now, EntrySettingsStoreOptions options = {});
  // Opens an existing database only to read it (for diagnostics such as the command line):
  // nothing is created or changed; `save`, `sweep` and a `noteSeen` that would change
  // something fail with `ReadOnly`.
  // A missing file is `NoSuchFile`. Main executor.
  [[nodiscard]] static std::expected<std::shared_ptr<EntrySettingsStore>, EntrySettingsError> openForReading(
      const std::string& path, Clock now);
  // Where `production` keeps its database: `applicationSupportFolder()/EntrySettings.sqlite`.
  static std::string productionDatabasePath();
  // A store whose database lives in memory: the process works normally, nothing persists.
  static std::shared_ptr<EntrySettingsStore> inMemory(Clock now, EntrySettingsStoreOptions options = {});

  struct Opened {
    std::shared_ptr<EntrySettingsStore> store;  // never null
    std::optional<EntrySettingsError> error;    // why `store` is the in-memory fallback
  };
  // Creates `folder` with every missing parent, then opens `folder/EntrySettings.sqlite`.
  // When that fails the answer is an in-memory store and the error, logged once (category
  // settings). Main executor.
  static Opened openInFolderOrFallBack(const std::string& folder, Clock now, EntrySettingsStoreOptions options = {});

  // The process's store under `applicationSupportFolder()`, with the system clock; made on
  // first use. If that fails, an in-memory fallback (made once) with one log line.
  static std::shared_ptr<EntrySettingsStore> production();
  // Makes `production` if not yet made; answers its creation error, if it failed.
  [[nodiscard]] static std::expected<void, EntrySettingsError> openProduction();
  // The store bound on this thread by the innermost live `ScopedCurrent`, else `production`.
  static std::shared_ptr<EntrySettingsStore> current();
  class ScopedCurrent {
   public:
    explicit ScopedCurrent(std::shared_ptr<EntrySettingsStore> store);
    ~ScopedCurrent();
    ScopedCurrent(const ScopedCurrent&) = delete;
    ScopedCurrent& operator=(const ScopedCurrent&) = delete;

   private:
    std::shared_ptr<EntrySettingsStore> previous_;
  };

  ~EntrySettingsStore();
  EntrySettingsStore(const EntrySettingsStore&) = delete;
  EntrySettingsStore& operator=(const EntrySettingsStore&) = delete;

  // The item's settings; empty when it has no record or is not on disk. Changes nothing.
  [[nodiscard]] std::expected<EntrySettings, EntrySettingsError> settings(const CanonicalFileURL& url, EntryKind kind);
  // Upserts the given keys (others are kept) on the item's record, creating or replacing
  // the record as the lookup says, and renews `lastSeen`; one transaction. A missing item
  // fails with `NoSuchFile` and writes nothing.
  [[nodiscard]] std::expected<void, EntrySettingsError> save(const EntrySettings& settings, const CanonicalFileURL& url,
                                                             EntryKind kind);
  // Brings the item's record up to date (path, inode, displaced records) and renews
  // `lastSeen` at most once a day. Never creates a record; a missing item is no error.
  [[nodiscard]] std::expected<void, EntrySettingsError> noteSeen(const CanonicalFileURL& url, EntryKind kind);
  // Classifies the item against the stored records. Changes nothing.
  [[nodiscard]] std::expected<Lookup, EntrySettingsError> lookup(const CanonicalFileURL& url, EntryKind kind);
  // The lookup with the kind read from disk (or `kind`), the record it names and that
  // record's settings. Changes nothing.
  [[nodiscard]] std::expected<EntryInspection, EntrySettingsError> inspect(const CanonicalFileURL& url,
                                                                           std::optional<EntryKind> kind = std::nullopt);

  // Removes records of files unseen for 90 days and of folders unseen for 365 days that are
  // no longer on disk; an expired folder still on disk is kept and its `lastSeen` renewed.
  // The expired records are classified on a background thread with its own connection;
  // the changes are then committed on the main executor in short slices (see
  // `sweepSliceTime`), re-checking expiry so that an item seen meanwhile survives.
  // `completion` runs on the main executor (not at all if the store goes away first).
  void sweep(SweepCompletion completion);

  // The database file ("" for an in-memory store).
  const std::string& databasePath() const { return path_; }
  bool isInMemory() const { return path_.empty(); }

  // The item's volume identifier and inode. `NoSuchFile` when it is not on disk.
  [[nodiscard]] static std::expected<VolumeAndInode, EntrySettingsError> readVolumeAndInode(const CanonicalFileURL& url);
  // The on-disk kind of the item; `NoSuchFile` when it is not on disk.
  [[nodiscard]] static std::expected<EntryKind, EntrySettingsError> onDiskKind(const CanonicalFileURL& url);

 private:
  friend struct internal::SweepState;

  EntrySettingsStore(std::unique_ptr<internal::EntrySettingsDatabase> database, std::string path,
                     std::string readerLocation, Clock now, EntrySettingsStoreOptions options);

  // One lookup of the item inside a transaction, handed to `use`. A read transaction is
  // always rolled back; a write transaction commits when `write` succeeds and is rolled back
  // otherwise, so nothing half-applied stays.
  template <class T>
  std::expected<T, EntrySettingsError> inReadTransaction(
      const CanonicalFileURL& url, EntryKind kind,
      const std::function<std::expected<T, EntrySettingsError>(internal::LookupRun&, Lookup&)>& use);
  std::expected<void, EntrySettingsError> inWriteTransaction(
      const CanonicalFileURL& url, EntryKind kind,
      const std::function<std::expected<void, EntrySettingsError>(internal::LookupRun&, Lookup&)>& write);
  // Inside a write: brings the entry's own record (at its path, or found where it moved
  // from) up to date and applies what it displaced; re-points a record whose item moved
  // away. Answers the own record as it was found, or none.
  std::expected<std::optional<EntryRecord>, EntrySettingsError> adoptOwnRecord(internal::LookupRun& run,
                                                                               const Lookup& found);

  std::unique_ptr<internal::EntrySettingsDatabase> database_;  // main executor
  std::string path_;
  std::string readerLocation_;  // how the sweep's own connection reaches this database
  Clock now_;
  EntrySettingsStoreOptions options_;
  std::shared_ptr<internal::SweepState> sweep_;  // main executor; the running sweep, if any
};

// The setting key of a document's folds (a folder's order and filter: entries/SortOrderPayload.h).
inline constexpr std::string_view kFoldsSettingKey = "folds";

}  // namespace orvane
