/*
 * Stores settings for files and folders in SQLite: an item has a row in entry_record, and its keys
 * and values are rows in entry_setting. The open functions first identify the file by reading
 * alone, then configure the connection and prepare the full set of statements, which needs the
 * schema in place. After that an operation borrows one prepared statement, binds its parameters,
 * steps it and translates SQLite failures into EntrySettingsError. Callers group operations with
 * beginRead or beginWrite and end them with commit or rollback.
 */
#include "OrvaneCore/access/internal/EntrySettingsDatabase.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "OrvaneCore/access/internal/ItemProbe.h"
#include "Platform/PathOps.h"

namespace orvane::internal {
namespace {

// Several records may share a path or an identity, as neither index is unique. Settings go away
// with their record through the cascade, which SQLite carries out only on connections with
// foreign_keys on. WITHOUT ROWID stores the settings in key order, so those of one record lie
// together.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE entry_record (
  id INTEGER PRIMARY KEY,
  canonical_path TEXT NOT NULL,
  normalized_path TEXT,
  volume TEXT,
  inode INTEGER,
  last_seen REAL NOT NULL,
  kind INTEGER NOT NULL CHECK (kind IN (0, 1)),
  file_handle BLOB
);
CREATE INDEX entry_record_path ON entry_record (normalized_path, volume, inode, kind);
CREATE INDEX entry_record_identity ON entry_record (volume, inode);
CREATE INDEX entry_record_expiry ON entry_record (kind, last_seen);
CREATE TABLE entry_setting (
  record INTEGER NOT NULL REFERENCES entry_record (id) ON DELETE CASCADE,
  key TEXT NOT NULL,
  value BLOB NOT NULL,
  PRIMARY KEY (record, key)
) WITHOUT ROWID;
)sql";

// recordFromRow reads these columns by position, so their order here and the indexes there must
// change together.
constexpr std::string_view kRecordColumns =
    "id, canonical_path, normalized_path, volume, inode, last_seen, kind, file_handle";

// SQLite integers are signed 64-bit, so the bits are kept and the number may change: 2^64-1 is
// stored as -1. Tests for equality still work, comparisons by size would not; recordFromRow
// reverses the cast.
std::int64_t storedInode(std::uint64_t inode) { return std::bit_cast<std::int64_t>(inode); }

// Whether a failure to open `path` comes from permissions: the file, or the folder it would
// be created in, exists and cannot be written. (A missing folder is another failure.)
bool looksWritable(const std::string& path) {
  // An existing file is judged by its own permissions, not by those of its folder.
  if (::access(path.c_str(), F_OK) == 0) return ::access(path.c_str(), W_OK) == 0;
  std::string folder = platform::path::parent(path);
  // A missing folder also answers true, because permissions are then not what stopped the opening.
  // If the folder exists but cannot be written, the answer is false.
  return ::access(folder.c_str(), F_OK) != 0 || ::access(folder.c_str(), W_OK) == 0;
}

struct HeaderState {
  std::int64_t applicationId = 0;
  std::int64_t version = 0;
  std::int64_t objects = 0;
  // A new database has both numbers at zero and no schema objects. The object count matters
  // because another program may have created tables without ever setting the two numbers.
  bool isFresh() const { return applicationId == 0 && version == 0 && objects == 0; }
};

// Runs three separate queries; for a view that no other process can change in between, the caller
// must hold a transaction, as openMain does for its second reading.
std::expected<HeaderState, sqlite::Error> readHeader(sqlite::Connection& connection) {
  HeaderState state;
  auto applicationId = connection.queryInt64("PRAGMA application_id");
  if (!applicationId) return std::unexpected(applicationId.error());
  auto version = connection.queryInt64("PRAGMA user_version");
  if (!version) return std::unexpected(version.error());
  auto objects = connection.queryInt64("SELECT count(*) FROM sqlite_schema");
  if (!objects) return std::unexpected(objects.error());
  state.applicationId = applicationId->value_or(0);
  state.version = version->value_or(0);
  state.objects = objects->value_or(0);
  return state;
}

}  // namespace

// Seconds since the epoch with fractions, the same unit for stored times and for the cutoffs they
// are compared with.
double storedTime(std::chrono::system_clock::time_point time) {
  return std::chrono::duration<double>(time.time_since_epoch()).count();
}

std::chrono::system_clock::time_point timeFromStored(double seconds) {
  // A damaged value must not overflow the conversion: clamp to ±200 years.
  if (!std::isfinite(seconds)) seconds = 0;
  // Clamping alone would let NaN through, hence the test before it, which also turns infinities
  // into the epoch. 6.3e9 seconds is about 199.6 years, within the roughly 292 years that a 64-bit
  // nanosecond count can hold.
  seconds = std::clamp(seconds, -6.3e9, 6.3e9);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds)));
}

// Prepared once per connection and reused, which saves parsing the SQL on each call.
struct EntrySettingsDatabase::Statements {
  sqlite::Statement beginRead, beginWrite, commit, rollback;
  sqlite::Statement byPath, byPathWithSettings, byId, byIdentity, countIdentity, settingsOf;
  sqlite::Statement insertRecord, setPath, setIdentity, setLastSeen, deleteRecord, upsertSetting;
  sqlite::Statement expired, deleteIfExpired;
};

EntrySettingsDatabase::EntrySettingsDatabase(sqlite::Connection connection, std::string displayPath)
    : connection_(std::move(connection)), displayPath_(std::move(displayPath)) {}

// Defined after Statements is complete, because destroying it through a std::unique_ptr needs the
// full type.
EntrySettingsDatabase::~EntrySettingsDatabase() = default;

// For a database that has already been identified: SQLITE_NOTADB now means damage, whereas
// openingError takes it as a foreign file. Switching on the primary code groups the extended
// codes, while the default branch passes the full code on.
EntrySettingsError EntrySettingsDatabase::errorFrom(const sqlite::Error& error) const {
  switch (error.primary()) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return {EntrySettingsError::Damaged{displayPath_, error.describe()}};
    case SQLITE_READONLY: return {EntrySettingsError::ReadOnly{displayPath_, error.describe()}};
    default: return {EntrySettingsError::Database{error.code, error.message, displayPath_}};
  }
}

namespace {

// Failures while a file is being identified say what the file is, not just what failed.
EntrySettingsError openingError(const sqlite::Error& error, const std::string& displayPath, bool isMemory) {
  switch (error.primary()) {
    case SQLITE_NOTADB: return {EntrySettingsError::NotEntrySettingsDatabase{displayPath, "not an SQLite database"}};
    case SQLITE_CORRUPT: return {EntrySettingsError::Damaged{displayPath, error.describe()}};
    case SQLITE_READONLY: return {EntrySettingsError::ReadOnly{displayPath, error.describe()}};
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      // SQLite reports these codes for several causes, so the file system is asked whether
      // permissions explain them. An in-memory database has no file to ask about. If the path
      // looks writable, the error falls through to the general case.
      if (!isMemory && !looksWritable(displayPath)) return {EntrySettingsError::ReadOnly{displayPath, error.describe()}};
      [[fallthrough]];
    default: return {EntrySettingsError::Database{error.code, error.message, displayPath}};
  }
}

// Decides from reads alone whether the file is an entry settings database this program may
// use: nothing is written to a file that is not ours. Answers whether it is still empty.
std::expected<bool, EntrySettingsError> identify(sqlite::Connection& db, const std::string& displayPath,
                                                 bool isMemory) {
  auto header = readHeader(db);
  if (!header) return std::unexpected(openingError(header.error(), displayPath, isMemory));
  // True leaves the decision to the caller: openMain goes on to create the schema, openForReading
  // refuses the file.
  if (header->isFresh()) return true;
  // Tested before the version, because user_version has a meaning of its own in another program's
  // database.
  if (header->applicationId != EntrySettingsDatabase::kApplicationId) {
    return std::unexpected(EntrySettingsError{
        EntrySettingsError::NotEntrySettingsDatabase{displayPath, "another program's SQLite database"}});
  }
  if (header->version > EntrySettingsStore::kSchemaVersion) {
    return std::unexpected(EntrySettingsError{
        EntrySettingsError::NewerSchema{displayPath, header->version, EntrySettingsStore::kSchemaVersion}});
  }
  // The file carries our application id but no usable version. Negative numbers end up here too,
  // as user_version is signed.
  if (header->version < 1) {
    return std::unexpected(
        EntrySettingsError{EntrySettingsError::Damaged{displayPath, "no schema version in an entry settings database"}});
  }
  // Reads every page once: a damaged file is found now, while falling back is still
  // harmless, rather than half-way through a later save.
  auto check = db.queryText("PRAGMA quick_check");
  if (!check) return std::unexpected(openingError(check.error(), displayPath, isMemory));
  // quick_check answers "ok" when it finds nothing wrong; other text describes a problem and goes
  // into the error. A missing answer counts as damage.
  if (check->value_or("") != "ok") {
    return std::unexpected(EntrySettingsError{EntrySettingsError::Damaged{displayPath, check->value_or("")}});
  }
  return false;
}

}  // namespace

auto EntrySettingsDatabase::openMain(const std::string& location, bool isMemory, const std::string& displayPath)
    -> Result<std::unique_ptr<EntrySettingsDatabase>> {
  auto failed = [&](const sqlite::Error& error) { return std::unexpected(openingError(error, displayPath, isMemory)); };
  // The in-memory location is given as a URI, and its connection uses SQLite's full mutex, which
  // serialises calls from several threads.
  auto connection = sqlite::Connection::open(
      location, {.readOnly = false, .create = true, .uri = isMemory, .fullMutex = isMemory});
  if (!connection) return failed(connection.error());
  // Set before the first query, so that even identification waits for a lock held by another
  // process instead of failing at once.
  connection->setBusyTimeout(kBusyTimeoutMilliseconds);
  std::unique_ptr<EntrySettingsDatabase> database(new EntrySettingsDatabase(std::move(*connection), displayPath));
  sqlite::Connection& db = database->connection_;

  // Must precede the journal mode change, which writes to the file's header.
  if (auto identified = identify(db, displayPath, isMemory); !identified) return std::unexpected(identified.error());

  // In-memory databases cannot use write-ahead logging, so the switch is left out for them.
  if (!isMemory) {
    auto mode = db.queryText("PRAGMA journal_mode=WAL");
    if (!mode) return failed(mode.error());
    if (mode->value_or("") != "wal") {
      return std::unexpected(EntrySettingsError{
          EntrySettingsError::ReadOnly{displayPath, "cannot switch to write-ahead logging (" + mode->value_or("") + ")"}});
    }
  }
  // A larger page cache than the default 2 MiB keeps more of a big store's index pages.
  for (const char* pragma : {"PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON", "PRAGMA cache_size=-8192"}) {
    // These run before the transaction below because SQLite ignores a change of foreign_keys
    // inside one. A negative cache_size counts in KiB, so -8192 means 8 MiB.
    if (auto done = db.exec(pragma); !done) return failed(done.error());
  }

  // Take the write lock before creating the schema: another process may be creating it too,
  // and whoever comes second must find it made. This also proves the file writable.
  if (auto locked = db.exec("BEGIN IMMEDIATE"); !locked) {
    // Another process holding the write lock past the timeout means the file is in use, not
    // unusable: writes will wait for their turn.
    if (locked.error().primary() != SQLITE_BUSY) return failed(locked.error());
  } else {
    // The earlier identification ran without the write lock, so the header is read again now that
    // no other process can change it.
    auto current = readHeader(db);
    if (!current) {
      (void)db.exec("ROLLBACK");
      return failed(current.error());
    }
    if (current->isFresh()) {
      // Tables, application id and version are written in one transaction, so after a crash the
      // file is either still fresh or complete. The version alone would make isFresh() false and
      // the tables would never be created.
      std::string create = std::string(kSchema) + "PRAGMA application_id=" + std::to_string(kApplicationId) + ";" +
                           "PRAGMA user_version=" + std::to_string(EntrySettingsStore::kSchemaVersion) + ";";
      if (auto made = db.exec(create); !made) {
        (void)db.exec("ROLLBACK");
        return failed(made.error());
      }
      if (auto committed = db.exec("COMMIT"); !committed) {
        (void)db.exec("ROLLBACK");
        return failed(committed.error());
      }
    } else {
      (void)db.exec("ROLLBACK");
      // Another process filled the file between the two readings. Its result is accepted only if
      // both numbers are exactly the expected ones.
      if (current->applicationId != kApplicationId || current->version != EntrySettingsStore::kSchemaVersion) {
        return std::unexpected(EntrySettingsError{
            EntrySettingsError::NotEntrySettingsDatabase{displayPath, "changed by another program while opening"}});
      }
    }
  }
  // SQLite may quietly open a file read-only although writing was asked for, so a successful open
  // does not prove write access. This matters most when the lock was busy and nothing above tried
  // to write.
  if (db.isReadOnly()) {
    return std::unexpected(EntrySettingsError{EntrySettingsError::ReadOnly{displayPath, "opened read-only"}});
  }
  // Comes last because preparing a statement fails while the tables it names do not exist.
  if (auto prepared = database->prepareStatements(); !prepared) return std::unexpected(prepared.error());
  return database;
}

auto EntrySettingsDatabase::openForReading(const std::string& path) -> Result<std::unique_ptr<EntrySettingsDatabase>> {
  // Asked separately so that a missing file gets its own error rather than a general failure to
  // open.
  if (::access(path.c_str(), F_OK) != 0) {
    return std::unexpected(EntrySettingsError{EntrySettingsError::NoSuchFile{path}});
  }
  // Read-write without create, so that a database in WAL mode can share its index file;
  // a file this user may not write is opened read-only instead.
  auto connection = sqlite::Connection::open(path, {.readOnly = false, .create = false});
  if (!connection) connection = sqlite::Connection::open(path, {.readOnly = true, .create = false});
  if (!connection) return std::unexpected(openingError(connection.error(), path, false));
  connection->setBusyTimeout(kBusyTimeoutMilliseconds);
  std::unique_ptr<EntrySettingsDatabase> database(new EntrySettingsDatabase(std::move(*connection), path));
  sqlite::Connection& db = database->connection_;
  // query_only makes SQLite refuse changes through this connection even when the file was opened
  // for writing.
  if (auto done = db.exec("PRAGMA query_only=ON; PRAGMA foreign_keys=ON;"); !done) {
    return std::unexpected(openingError(done.error(), path, false));
  }
  auto identified = identify(db, path, false);
  if (!identified) return std::unexpected(identified.error());
  // identify accepts a fresh file, but without permission to write there is no schema to read and
  // none can be created.
  if (*identified) {
    return std::unexpected(EntrySettingsError{EntrySettingsError::NotEntrySettingsDatabase{path, "an empty file"}});
  }
  if (auto prepared = database->prepareStatements(); !prepared) return std::unexpected(prepared.error());
  return database;
}

auto EntrySettingsDatabase::openReader(const std::string& location, bool isMemory, const std::string& displayPath)
    -> Result<std::unique_ptr<EntrySettingsDatabase>> {
  // With create off, the database must already exist, so openMain has to come first. The identity
  // checks are not repeated here.
  auto connection = sqlite::Connection::open(
      location, {.readOnly = false, .create = false, .uri = isMemory, .fullMutex = isMemory});
  if (!connection) {
    return std::unexpected(EntrySettingsError{
        EntrySettingsError::Database{connection.error().code, connection.error().message, displayPath}});
  }
  connection->setBusyTimeout(kBusyTimeoutMilliseconds);
  std::unique_ptr<EntrySettingsDatabase> database(new EntrySettingsDatabase(std::move(*connection), displayPath));
  // A shared in-memory database locks whole tables between connections; reading without
  // those locks keeps the main connection's writes from failing while the sweep reads.
  // What it may read early is re-checked before anything is deleted.
  std::string pragmas = "PRAGMA foreign_keys=ON; PRAGMA query_only=ON;";
  if (isMemory) pragmas += "PRAGMA read_uncommitted=ON;";
  if (auto done = database->connection_.exec(pragmas); !done) return std::unexpected(database->errorFrom(done.error()));
  if (auto prepared = database->prepareStatements(); !prepared) return std::unexpected(prepared.error());
  return database;
}

// Fills a local set and hands it over only after the last statement is prepared, so a failure
// leaves no partly filled set in statements_.
auto EntrySettingsDatabase::prepareStatements() -> Result<void> {
  auto statements = std::make_unique<Statements>();
  const std::string columns(kRecordColumns);
  // The numbered parameters are bound by the methods below, so a change here needs a matching
  // change there. In byPathWithSettings the LEFT JOIN keeps a record that has no settings; an
  // inner join would make it look absent.
  const std::pair<sqlite::Statement*, std::string> all[] = {
      {&statements->beginRead, "BEGIN"},
      {&statements->beginWrite, "BEGIN IMMEDIATE"},
      {&statements->commit, "COMMIT"},
      {&statements->rollback, "ROLLBACK"},
      // Equal keys come out of the index in id order: the oldest record at a path wins.
      {&statements->byPath, "SELECT " + columns + " FROM entry_record WHERE normalized_path = ?1 LIMIT 1"},
      // Answered from the path index alone (it covers these columns) and the settings.
      {&statements->byPathWithSettings,
       "WITH r AS (SELECT id, volume, inode, kind FROM entry_record WHERE normalized_path = ?1 LIMIT 1) "
       "SELECT r.id, r.volume, r.inode, r.kind, s.key, s.value FROM r LEFT JOIN entry_setting AS s ON s.record = r.id"},
      {&statements->byId, "SELECT " + columns + " FROM entry_record WHERE id = ?1"},
      {&statements->byIdentity, "SELECT " + columns + " FROM entry_record WHERE volume = ?1 AND inode = ?2 ORDER BY id"},
      {&statements->countIdentity, "SELECT count(*) FROM entry_record WHERE volume = ?1 AND inode = ?2"},
      {&statements->settingsOf, "SELECT key, value FROM entry_setting WHERE record = ?1"},
      {&statements->insertRecord,
       "INSERT INTO entry_record (canonical_path, normalized_path, volume, inode, last_seen, kind, file_handle) "
       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"},
      {&statements->setPath, "UPDATE entry_record SET canonical_path = ?2, normalized_path = ?3 WHERE id = ?1"},
      {&statements->setIdentity, "UPDATE entry_record SET inode = ?2, file_handle = ?3 WHERE id = ?1"},
      {&statements->setLastSeen, "UPDATE entry_record SET last_seen = ?2 WHERE id = ?1"},
      {&statements->deleteRecord, "DELETE FROM entry_record WHERE id = ?1"},
      {&statements->upsertSetting,
       "INSERT INTO entry_setting (record, key, value) VALUES (?1, ?2, ?3) "
       "ON CONFLICT (record, key) DO UPDATE SET value = excluded.value"},
      {&statements->expired,
       "SELECT " + columns + " FROM entry_record "
       "WHERE (kind = 0 AND last_seen < ?1) OR (kind = 1 AND last_seen < ?2) ORDER BY id"},
      {&statements->deleteIfExpired,
       "DELETE FROM entry_record WHERE id = ?1 AND ((kind = 0 AND last_seen < ?2) OR (kind = 1 AND last_seen < ?3))"},
  };
  for (const auto& [statement, sql] : all) {
    auto prepared = connection_.prepare(sql);
    // SQLite resolves table and column names while preparing, so a file with the right id and
    // version but different tables is found here.
    if (!prepared) {
      return std::unexpected(EntrySettingsError{
          EntrySettingsError::Damaged{displayPath_, "unexpected schema: " + prepared.error().describe()}});
    }
    *statement = std::move(*prepared);
  }
  statements_ = std::move(statements);
  return {};
}

namespace {

std::expected<EntryRecord, std::string> recordFromRow(const sqlite::Statement& row) {
  EntryRecord record;
  record.id = row.int64(0);
  record.canonicalPath = row.text(1);
  // NULL stays "no value" and does not become an empty string or zero, which would look like real
  // data.
  if (!row.isNull(2)) record.normalizedPath = row.text(2);
  if (!row.isNull(3)) record.volume = row.text(3);
  if (!row.isNull(4)) record.inode = std::bit_cast<std::uint64_t>(row.int64(4));
  record.lastSeen = timeFromStored(row.real(5));
  std::int64_t kind = row.int64(6);
  // The CHECK in the schema guards writes, not what a damaged file holds, so the number is tested
  // before it is cast to EntryKind.
  if (kind != 0 && kind != 1) return std::unexpected("record " + std::to_string(record.id) + " has kind " + std::to_string(kind));
  record.kind = static_cast<EntryKind>(kind);
  if (!row.isNull(7)) {
    auto bytes = row.blob(7);
    record.fileHandle = decodeFileHandle(std::string(bytes.begin(), bytes.end()));
  }
  return record;
}

}  // namespace

// Steps the statement once. An error is in the outer result; an empty optional inside means there
// are no more rows. Parameters must be bound beforehand.
auto EntrySettingsDatabase::singleRecord(sqlite::Statement& statement) -> Result<std::optional<EntryRecord>> {
  auto row = statement.step();
  if (!row) return std::unexpected(errorFrom(row.error()));
  if (!*row) return std::optional<EntryRecord>();
  auto record = recordFromRow(statement);
  if (!record) return std::unexpected(EntrySettingsError{EntrySettingsError::Damaged{displayPath_, record.error()}});
  return std::optional<EntryRecord>(std::move(*record));
}

// Each singleRecord call advances the same statement by one row until it answers with no record.
// One unreadable row fails the whole list, so callers never get a partial one.
auto EntrySettingsDatabase::allRecords(sqlite::Statement& statement) -> Result<std::vector<EntryRecord>> {
  std::vector<EntryRecord> records;
  for (;;) {
    auto record = singleRecord(statement);
    if (!record) return std::unexpected(record.error());
    if (!*record) return records;
    records.push_back(std::move(**record));
  }
}

auto EntrySettingsDatabase::runChange(sqlite::Statement& statement) -> Result<void> {
  if (auto done = statement.run(); !done) return std::unexpected(errorFrom(done.error()));
  return {};
}

// A plain BEGIN takes no lock yet: the snapshot is fixed by the first read, and in write-ahead
// mode later reads in the transaction see that same state.
auto EntrySettingsDatabase::beginRead() -> Result<void> {
  sqlite::Use use(statements_->beginRead);
  return runChange(*use);
}

// Takes the write lock at once, waiting up to the busy timeout. A transaction that started as a
// reader could fail at its first write instead, after work had been done.
auto EntrySettingsDatabase::beginWrite() -> Result<void> {
  sqlite::Use use(statements_->beginWrite);
  return runChange(*use);
}

// Ends read and write transactions alike. A COMMIT that fails as busy leaves the transaction open,
// so the caller still has to roll back.
auto EntrySettingsDatabase::commit() -> Result<void> {
  sqlite::Use use(statements_->commit);
  return runChange(*use);
}

void EntrySettingsDatabase::rollback() {
  // SQLite ends a transaction by itself after some errors, such as a full disk. Autocommit is then
  // on again and a ROLLBACK would only fail.
  if (sqlite3_get_autocommit(connection_.handle())) return;  // nothing open
  sqlite::Use use(statements_->rollback);
  (void)use->run();
}

auto EntrySettingsDatabase::recordAtPath(std::string_view normalizedPath) -> Result<std::optional<EntryRecord>> {
  sqlite::Use use(statements_->byPath);
  use->bindText(1, normalizedPath);
  return singleRecord(*use);
}

// One query returns a row per setting with the record's columns repeated: three settings give
// three rows, none gives one row with a NULL key. Being a single statement, it sees record and
// settings in one consistent state without a transaction.
auto EntrySettingsDatabase::recordWithSettingsAtPath(std::string_view normalizedPath)
    -> Result<std::optional<RecordWithSettings>> {
  sqlite::Use use(statements_->byPathWithSettings);
  use->bindText(1, normalizedPath);
  std::optional<RecordWithSettings> found;
  for (;;) {
    auto row = use->step();
    if (!row) return std::unexpected(errorFrom(row.error()));
    if (!*row) return found;
    // Only the first row fills in the record; later rows repeat those columns and add just a
    // setting.
    if (!found) {
      std::int64_t kind = use->int64(3);
      if (kind != 0 && kind != 1) {
        return std::unexpected(EntrySettingsError{EntrySettingsError::Damaged{displayPath_, "a record has kind " + std::to_string(kind)}});
      }
      found = RecordWithSettings{use->int64(0), std::nullopt, std::nullopt, static_cast<EntryKind>(kind), {}};
      if (!use->isNull(1)) found->volume = use->text(1);
      if (!use->isNull(2)) found->inode = std::bit_cast<std::uint64_t>(use->int64(2));
    }
    // A NULL key comes from the LEFT JOIN for a record without settings, so it adds nothing and
    // the settings stay empty.
    if (!use->isNull(4)) found->settings.insert_or_assign(use->text(4), use->blob(5));
  }
}

auto EntrySettingsDatabase::recordWithId(std::int64_t id) -> Result<std::optional<EntryRecord>> {
  sqlite::Use use(statements_->byId);
  use->bindInt64(1, id);
  return singleRecord(*use);
}

auto EntrySettingsDatabase::recordsWithIdentity(const std::string& volume, std::uint64_t inode)
    -> Result<std::vector<EntryRecord>> {
  sqlite::Use use(statements_->byIdentity);
  use->bindText(1, volume);
  // The inode is bound in its signed form, as it was stored; otherwise large numbers would not
  // match.
  use->bindInt64(2, storedInode(inode));
  return allRecords(*use);
}

auto EntrySettingsDatabase::countWithIdentity(const std::string& volume, std::uint64_t inode) -> Result<std::int64_t> {
  sqlite::Use use(statements_->countIdentity);
  use->bindText(1, volume);
  use->bindInt64(2, storedInode(inode));
  auto row = use->step();
  if (!row) return std::unexpected(errorFrom(row.error()));
  // count(*) yields a row even when nothing matches, so the zero is only a fallback.
  return *row ? use->int64(0) : 0;
}

// An id that does not exist gives empty settings, the same as a record that has none.
auto EntrySettingsDatabase::settingsOf(std::int64_t record) -> Result<EntrySettings> {
  sqlite::Use use(statements_->settingsOf);
  use->bindInt64(1, record);
  EntrySettings settings;
  for (;;) {
    auto row = use->step();
    if (!row) return std::unexpected(errorFrom(row.error()));
    if (!*row) return settings;
    settings.insert_or_assign(use->text(0), use->blob(1));
  }
}

auto EntrySettingsDatabase::insertRecord(const EntryRecord& record) -> Result<std::int64_t> {
  sqlite::Use use(statements_->insertRecord);
  use->bindText(1, record.canonicalPath);
  use->bindOptionalText(2, record.normalizedPath);
  use->bindOptionalText(3, record.volume);
  // An unbound parameter is NULL in SQLite. Since resetting a statement keeps its old bindings,
  // this relies on them having been cleared after the previous use.
  if (record.inode) use->bindInt64(4, storedInode(*record.inode));
  use->bindDouble(5, storedTime(record.lastSeen));
  use->bindInt64(6, static_cast<std::int64_t>(record.kind));
  // Declared outside the block so that the bytes outlive the statement's run, in case the binding
  // only points at them.
  std::string handle;
  if (record.fileHandle) {
    handle = encodeFileHandle(*record.fileHandle);
    use->bindBlob(7, {reinterpret_cast<const std::uint8_t*>(handle.data()), handle.size()});
  }
  if (auto done = runChange(*use); !done) return std::unexpected(done.error());
  // SQLite assigned the id. It has to be read before another insert on this connection replaces
  // it.
  return connection_.lastInsertRowid();
}

// Replaces both spellings together so that they cannot drift apart. Without a normalized path the
// record is no longer found by recordAtPath, since NULL equals nothing in SQL. An unknown id
// changes no row and still succeeds.
auto EntrySettingsDatabase::setPath(std::int64_t id, const std::string& canonicalPath,
                                    const std::optional<std::string>& normalizedPath) -> Result<void> {
  sqlite::Use use(statements_->setPath);
  use->bindInt64(1, id);
  use->bindText(2, canonicalPath);
  use->bindOptionalText(3, normalizedPath);
  return runChange(*use);
}

// Overwrites inode and handle together: one that is not given is left unbound and becomes NULL,
// rather than keeping its old value. The volume stays as it was.
auto EntrySettingsDatabase::setIdentity(std::int64_t id, std::optional<std::uint64_t> inode,
                                        const std::optional<platform::FileHandle>& handle) -> Result<void> {
  sqlite::Use use(statements_->setIdentity);
  use->bindInt64(1, id);
  if (inode) use->bindInt64(2, storedInode(*inode));
  std::string stored;
  if (handle) {
    stored = encodeFileHandle(*handle);
    use->bindBlob(3, {reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size()});
  }
  return runChange(*use);
}

// Moves the record's expiry, because expiredRecords and deleteIfExpired compare this time with
// their cutoffs.
auto EntrySettingsDatabase::setLastSeen(std::int64_t id, TimePoint lastSeen) -> Result<void> {
  sqlite::Use use(statements_->setLastSeen);
  use->bindInt64(1, id);
  use->bindDouble(2, storedTime(lastSeen));
  return runChange(*use);
}

// The settings go with the record through the cascade, so no second statement is needed. Deleting
// an unknown id succeeds.
auto EntrySettingsDatabase::deleteRecord(std::int64_t id) -> Result<void> {
  sqlite::Use use(statements_->deleteRecord);
  use->bindInt64(1, id);
  return runChange(*use);
}

auto EntrySettingsDatabase::upsertSetting(std::optional<std::int64_t> record, const std::string& key,
                                          const SettingBytes& value) -> Result<void> {
  // Without an id there is nothing to attach the setting to, so this is reported without touching
  // the database.
  if (!record) return std::unexpected(EntrySettingsError{EntrySettingsError::MissingRecord{key}});
  sqlite::Use use(statements_->upsertSetting);
  use->bindInt64(1, *record);
  use->bindText(2, key);
  use->bindBlob(3, value);
  // Calls run() directly and not runChange, because the raw SQLite code is needed below to
  // recognise a missing record.
  auto done = use->run();
  if (done) return {};
  // The schema enforces what validation promises: no setting without its record.
  if (done.error().code == SQLITE_CONSTRAINT_FOREIGNKEY || done.error().code == SQLITE_CONSTRAINT_NOTNULL) {
    return std::unexpected(EntrySettingsError{EntrySettingsError::MissingRecord{key}});
  }
  return std::unexpected(errorFrom(done.error()));
}

// Kind 0 is measured against the file cutoff and kind 1 against the folder cutoff. The comparison
// is strict: with a cutoff of 1000, a record last seen at 999.5 is listed and one at exactly 1000
// is not.
auto EntrySettingsDatabase::expiredRecords(TimePoint fileCutoff, TimePoint folderCutoff)
    -> Result<std::vector<EntryRecord>> {
  sqlite::Use use(statements_->expired);
  use->bindDouble(1, storedTime(fileCutoff));
  use->bindDouble(2, storedTime(folderCutoff));
  return allRecords(*use);
}

// Repeats the expiry test inside the DELETE, so a record that was seen again after expiredRecords
// listed it survives and the answer is false. The cutoffs are parameters 2 and 3 here, not 1 and
// 2.
auto EntrySettingsDatabase::deleteIfExpired(std::int64_t id, TimePoint fileCutoff, TimePoint folderCutoff)
    -> Result<bool> {
  sqlite::Use use(statements_->deleteIfExpired);
  use->bindInt64(1, id);
  use->bindDouble(2, storedTime(fileCutoff));
  use->bindDouble(3, storedTime(folderCutoff));
  if (auto done = runChange(*use); !done) return std::unexpected(done.error());
  // SQLite does not count rows removed by a cascade, so this is 1 for a deleted record however
  // many settings it had, and 0 otherwise.
  return connection_.changes() > 0;
}

// In write-ahead mode FULL syncs the log at each commit. NORMAL syncs mainly at checkpoints, so a
// power cut may lose the latest commits but does not damage the file. Call it outside a
// transaction, where SQLite allows the change.
auto EntrySettingsDatabase::setFullSync(bool full) -> Result<void> {
  auto done = connection_.exec(full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
  if (!done) return std::unexpected(errorFrom(done.error()));
  return {};
}

// With 1000, a commit that leaves the log at 1000 pages or more triggers a checkpoint. With 0 the
// log keeps growing until checkpoint() is called or the setting is turned on again.
auto EntrySettingsDatabase::setAutomaticCheckpoints(bool enabled) -> Result<void> {
  auto done = connection_.exec(enabled ? "PRAGMA wal_autocheckpoint=1000" : "PRAGMA wal_autocheckpoint=0");
  if (!done) return std::unexpected(errorFrom(done.error()));
  return {};
}

// PASSIVE copies what it can without waiting for readers or writers. Success therefore does not
// mean that the whole log has been copied; the rest is left for a later checkpoint.
auto EntrySettingsDatabase::checkpoint() -> Result<void> {
  auto done = connection_.exec("PRAGMA wal_checkpoint(PASSIVE)");
  if (!done) return std::unexpected(errorFrom(done.error()));
  return {};
}

}  // namespace orvane::internal
