#pragma once
// The entry settings database: its schema, the checks made before trusting a file, and the
// row operations the store composes. One object per connection; used by one thread.
//
// Schema (version 1 in `PRAGMA user_version`, marked as ours by `PRAGMA application_id`):
//   entry_record(id, canonical_path, normalized_path NULL when detached, volume, inode
//                (unsigned 64-bit bit-cast to signed), last_seen (seconds since 1970, real),
//                kind 0|1, file_handle blob); indexed by path (covering volume, inode and
//                kind), by (volume, inode) and by (kind, last_seen)
//   entry_setting(record → entry_record ON DELETE CASCADE, key, value; primary key (record, key),
//                 stored clustered by it, so one item's settings share a page)

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrvaneCore/access/EntrySettingsStore.h"
#include "OrvaneCore/access/internal/Sqlite.h"

namespace orvane::internal {

class EntrySettingsDatabase {
 public:
  template <class T>
  using Result = std::expected<T, EntrySettingsError>;
  using TimePoint = std::chrono::system_clock::time_point;

  // Marks a file as an entry settings database ("OrSE").
  static constexpr std::int64_t kApplicationId = 0x4F725345;
  // How long a statement waits for another process's write to finish.
  static constexpr int kBusyTimeoutMilliseconds = 2'000;

  // Opens the store's own connection. `location` is a file path, or an SQLite URI when
  // `isMemory` (a shared in-memory database that the sweep's connection can reach too);
  // `displayPath` names the database in errors. The file is only read until it is known
  // to be an entry settings database of a version this program knows, undamaged and
  // writable; a fresh (empty) file gets the schema.
  [[nodiscard]] static Result<std::unique_ptr<EntrySettingsDatabase>> openMain(const std::string& location,
                                                                               bool isMemory,
                                                                               const std::string& displayPath);
  // Opens an existing database with the same checks, to read it only: nothing is created,
  // and every write fails with `ReadOnly`.
  [[nodiscard]] static Result<std::unique_ptr<EntrySettingsDatabase>> openForReading(const std::string& path);
  // A second connection that only reads (the sweep's, on its own thread).
  [[nodiscard]] static Result<std::unique_ptr<EntrySettingsDatabase>> openReader(const std::string& location,
                                                                                 bool isMemory,
                                                                                 const std::string& displayPath);

  // Transactions. A write transaction takes the write lock at once, so what a lookup read
  // is still true when its changes commit, whatever other processes do.
  [[nodiscard]] Result<void> beginRead();
  [[nodiscard]] Result<void> beginWrite();
  [[nodiscard]] Result<void> commit();
  void rollback();

  [[nodiscard]] Result<std::optional<EntryRecord>> recordAtPath(std::string_view normalizedPath);
  [[nodiscard]] Result<std::optional<EntryRecord>> recordWithId(std::int64_t id);
  // The identity of the record at a path with its settings, read by one statement (so
  // consistent without a transaction of its own) from the path index and the settings.
  struct RecordWithSettings {
    std::int64_t id = 0;
    std::optional<std::string> volume;
    std::optional<std::uint64_t> inode;
    EntryKind kind = EntryKind::file;
    EntrySettings settings;
  };
  [[nodiscard]] Result<std::optional<RecordWithSettings>> recordWithSettingsAtPath(std::string_view normalizedPath);
  [[nodiscard]] Result<std::vector<EntryRecord>> recordsWithIdentity(const std::string& volume, std::uint64_t inode);
  [[nodiscard]] Result<std::int64_t> countWithIdentity(const std::string& volume, std::uint64_t inode);
  [[nodiscard]] Result<EntrySettings> settingsOf(std::int64_t record);

  // Inserts a record (its `id` is ignored); answers the new id.
  [[nodiscard]] Result<std::int64_t> insertRecord(const EntryRecord& record);
  // `normalizedPath` absent detaches the record from every path.
  [[nodiscard]] Result<void> setPath(std::int64_t id, const std::string& canonicalPath,
                                     const std::optional<std::string>& normalizedPath);
  [[nodiscard]] Result<void> setIdentity(std::int64_t id, std::optional<std::uint64_t> inode,
                                         const std::optional<platform::FileHandle>& handle);
  [[nodiscard]] Result<void> setLastSeen(std::int64_t id, TimePoint lastSeen);
  // Deletes the record and, through the cascade, its settings.
  [[nodiscard]] Result<void> deleteRecord(std::int64_t id);
  // Inserts or replaces one setting of `record`. A setting needs its record: without one
  // (absent, or no such row) this fails with `MissingRecord` and nothing is written.
  [[nodiscard]] Result<void> upsertSetting(std::optional<std::int64_t> record, const std::string& key,
                                           const SettingBytes& value);

  // Files last seen before `fileCutoff` and folders before `folderCutoff`, by id.
  [[nodiscard]] Result<std::vector<EntryRecord>> expiredRecords(TimePoint fileCutoff, TimePoint folderCutoff);
  // Deletes the record if it is still expired; answers whether it was.
  [[nodiscard]] Result<bool> deleteIfExpired(std::int64_t id, TimePoint fileCutoff, TimePoint folderCutoff);

  // Commit durability: FULL syncs every commit; NORMAL leaves the WAL unsynced until a
  // checkpoint (still atomic; a power loss may undo the latest commits).
  [[nodiscard]] Result<void> setFullSync(bool full);
  [[nodiscard]] Result<void> setAutomaticCheckpoints(bool enabled);
  [[nodiscard]] Result<void> checkpoint();

  const std::string& displayPath() const { return displayPath_; }
  sqlite::Connection& connection() { return connection_; }
  // How an SQLite failure reads as a store error.
  EntrySettingsError errorFrom(const sqlite::Error& error) const;

 private:
  EntrySettingsDatabase(sqlite::Connection connection, std::string displayPath);
  [[nodiscard]] Result<void> prepareStatements();
  [[nodiscard]] Result<std::optional<EntryRecord>> singleRecord(sqlite::Statement& statement);
  // Every remaining row of the statement as a record.
  [[nodiscard]] Result<std::vector<EntryRecord>> allRecords(sqlite::Statement& statement);
  [[nodiscard]] Result<void> runChange(sqlite::Statement& statement);

  sqlite::Connection connection_;
  std::string displayPath_;
  struct Statements;
  std::unique_ptr<Statements> statements_;

 public:
  ~EntrySettingsDatabase();
};

// Seconds since 1970 as stored, and back.
double storedTime(std::chrono::system_clock::time_point time);
std::chrono::system_clock::time_point timeFromStored(double seconds);

}  // namespace orvane::internal
