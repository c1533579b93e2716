/*
 * Wraps SQLite's C handles in owning objects and turns its result codes into `Error` values. A
 * `Connection` is opened, prepares a `Statement`, and the caller binds values, steps, and reads
 * the columns of the current row. A statement that has been stepped needs `reset` before it takes
 * new values. Handles pass from object to object by move and are released by the destructors.
 */
#include "OrvaneCore/access/internal/Sqlite.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include <utility>

namespace orvane::sqlite {
namespace {

// Call this before anything else uses `db`: the next call on a connection can replace its message.
// Without a connection the code's general text serves.
Error errorOf(sqlite3* db, int code) {
  const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  return Error{code, message ? message : sqlite3_errstr(code)};
}

}  // namespace

std::string Error::describe() const {
  return fmt::format("{} (SQLite code {})", message, code);
}

Statement::~Statement() { sqlite3_finalize(statement_); }

Statement& Statement::operator=(Statement&& other) noexcept {
  // Without this check a self-move would finalize the statement it is about to keep. The source is
  // left null, which finalize ignores.
  if (this != &other) {
    sqlite3_finalize(statement_);
    statement_ = std::exchange(other.statement_, nullptr);
  }
  return *this;
}

void Statement::bindNull(int index) { sqlite3_bind_null(statement_, index); }
void Statement::bindInt64(int index, std::int64_t value) { sqlite3_bind_int64(statement_, index, value); }
void Statement::bindDouble(int index, double value) { sqlite3_bind_double(statement_, index, value); }
void Statement::bindText(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so `value` need not outlive it.
  sqlite3_bind_text64(statement_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}
void Statement::bindBlob(int index, std::span<const std::uint8_t> value) {
  // A zero-length blob stays a blob, never NULL.
  static const std::uint8_t empty = 0;
  // An empty span may have a null pointer, which SQLite would bind as NULL; hence the address of a
  // real byte with length 0.
  sqlite3_bind_blob64(statement_, index, value.empty() ? &empty : value.data(), value.size(), SQLITE_TRANSIENT);
}
void Statement::bindOptionalText(int index, const std::optional<std::string>& value) {
  if (value) {
    bindText(index, *value);
  } else {
    bindNull(index);
  }
}

std::expected<bool, Error> Statement::step() {
  int code = sqlite3_step(statement_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  return std::unexpected(errorOf(sqlite3_db_handle(statement_), code));
}

std::expected<void, Error> Statement::run() {
  for (;;) {
    auto stepped = step();
    if (!stepped) return std::unexpected(stepped.error());
    // Rows are stepped over and dropped until the statement is done.
    if (!*stepped) return {};
  }
}

void Statement::reset() {
  sqlite3_reset(statement_);
  // A reset alone keeps the old values; cleared, a parameter not bound again is NULL.
  sqlite3_clear_bindings(statement_);
}

bool Statement::isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
std::int64_t Statement::int64(int column) const { return sqlite3_column_int64(statement_, column); }
double Statement::real(int column) const { return sqlite3_column_double(statement_, column); }

std::string Statement::text(int column) const {
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  // Ask for the size after the text: fetching may convert the value, and the size is then that of
  // the converted form. An integer 42 reads as "42", size 2. NULL reads as an empty string;
  // `isNull` tells them apart.
  int size = sqlite3_column_bytes(statement_, column);
  return data ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

std::vector<std::uint8_t> Statement::blob(int column) const {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
  int size = sqlite3_column_bytes(statement_, column);
  // SQLite returns a null pointer for a zero-length blob too, so it and NULL both give an empty
  // vector.
  return data ? std::vector<std::uint8_t>(data, data + size) : std::vector<std::uint8_t>();
}

std::expected<Connection, Error> Connection::open(const std::string& location, OpenOptions options) {
  int flags = SQLITE_OPEN_EXRESCODE | (options.fullMutex ? SQLITE_OPEN_FULLMUTEX : SQLITE_OPEN_NOMUTEX);
  flags |= options.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  if (options.create && !options.readOnly) flags |= SQLITE_OPEN_CREATE;
  if (options.uri) flags |= SQLITE_OPEN_URI;
  sqlite3* db = nullptr;
  int code = sqlite3_open_v2(location.c_str(), &db, flags, nullptr);
  if (code != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message and must be closed, in
    // that order.
    Error error = errorOf(db, code);
    sqlite3_close_v2(db);
    return std::unexpected(std::move(error));
  }
  // Codes carry their detail in the higher bits: SQLITE_BUSY_SNAPSHOT is 517, that is 5 + 2 * 256,
  // and `code & 0xff` gives SQLITE_BUSY, 5.
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

// With statements still open, SQLite puts off the real close until the last is finalized.
Connection::~Connection() { sqlite3_close_v2(db_); }

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

std::expected<void, Error> Connection::exec(const std::string& sql) {
  char* message = nullptr;
  int code = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
  if (code == SQLITE_OK) return {};
  // Build the error before freeing `message`, which SQLite allocated.
  Error error{sqlite3_extended_errcode(db_), message ? message : sqlite3_errstr(code)};
  sqlite3_free(message);
  return std::unexpected(std::move(error));
}

std::expected<Statement, Error> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  int code = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                &statement, nullptr);
  if (code != SQLITE_OK) return std::unexpected(errorOf(db_, code));
  return Statement(statement);
}

std::expected<std::optional<std::int64_t>, Error> Connection::queryInt64(const std::string& sql) {
  auto statement = prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  // No row and a NULL first column both answer no value; a failure is an error instead.
  if (!*row || statement->isNull(0)) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(statement->int64(0));
}

std::expected<std::optional<std::string>, Error> Connection::queryText(const std::string& sql) {
  auto statement = prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  if (!*row || statement->isNull(0)) return std::optional<std::string>();
  return std::optional<std::string>(statement->text(0));
}

void Connection::setBusyTimeout(int milliseconds) { sqlite3_busy_timeout(db_, milliseconds); }
std::int64_t Connection::lastInsertRowid() const { return sqlite3_last_insert_rowid(db_); }
// Counts the rows of the latest finished INSERT, UPDATE or DELETE, so read it before the next one
// runs.
int Connection::changes() const { return sqlite3_changes(db_); }
bool Connection::isReadOnly() const { return sqlite3_db_readonly(db_, "main") == 1; }
Error Connection::lastError() const { return errorOf(db_, sqlite3_extended_errcode(db_)); }

}  // namespace orvane::sqlite
