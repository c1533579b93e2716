#pragma once
// A thin owner of SQLite connections and prepared statements: results as std::expected,
// extended result codes always on, statements reset when their use ends. One connection
// is used by one thread at a time (the caller's duty; connections are opened without
// SQLite's own mutex unless asked).

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace orvane::sqlite {

struct Error {
  int code = 0;  // extended result code
  std::string message;
  int primary() const { return code & 0xff; }
  std::string describe() const;
};

class Statement {
 public:
  Statement() = default;
  explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}
  ~Statement();
  Statement(Statement&& other) noexcept : statement_(std::exchange(other.statement_, nullptr)) {}
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters are numbered from 1.
  void bindNull(int index);
  void bindInt64(int index, std::int64_t value);
  void bindDouble(int index, double value);
  void bindText(int index, std::string_view value);
  void bindBlob(int index, std::span<const std::uint8_t> value);
  void bindOptionalText(int index, const std::optional<std::string>& value);

  // True when a row is ready; false when the statement is done.
  [[nodiscard]] std::expected<bool, Error> step();
  // Steps until done (for statements that answer no rows).
  [[nodiscard]] std::expected<void, Error> run();
  // Back to the start, parameters cleared. Never fails (a step's error was already answered).
  void reset();

  bool isNull(int column) const;
  std::int64_t int64(int column) const;
  double real(int column) const;
  // Text as stored (any bytes, NUL included).
  std::string text(int column) const;
  std::vector<std::uint8_t> blob(int column) const;

 private:
  sqlite3_stmt* statement_ = nullptr;
};

// Resets a statement when the scope ends, so a cached statement never keeps a read
// transaction open or holds stale parameters.
class Use {
 public:
  explicit Use(Statement& statement) : statement_(statement) {}
  ~Use() { statement_.reset(); }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;
  Statement* operator->() { return &statement_; }
  Statement& operator*() { return statement_; }

 private:
  Statement& statement_;
};

class Connection {
 public:
  struct OpenOptions {
    bool readOnly = false;
    bool create = true;
    bool uri = false;
    bool fullMutex = false;
  };
  [[nodiscard]] static std::expected<Connection, Error> open(const std::string& location, OpenOptions options);

  Connection() = default;
  ~Connection();
  Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  [[nodiscard]] std::expected<void, Error> exec(const std::string& sql);
  [[nodiscard]] std::expected<Statement, Error> prepare(std::string_view sql);
  // The first column of the first row of `sql`, as an integer (none when no row).
  [[nodiscard]] std::expected<std::optional<std::int64_t>, Error> queryInt64(const std::string& sql);
  [[nodiscard]] std::expected<std::optional<std::string>, Error> queryText(const std::string& sql);

  void setBusyTimeout(int milliseconds);
  std::int64_t lastInsertRowid() const;
  int changes() const;
  bool isReadOnly() const;
  Error lastError() const;
  sqlite3* handle() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

}  // namespace orvane::sqlite
