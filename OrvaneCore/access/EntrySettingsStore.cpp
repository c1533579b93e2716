/*
 * Finds, reads and writes per-item settings by first working out which stored record belongs to
 * the item on disk. Each entry point that touches the database goes through one
 * `EntrySettingsDatabase` connection. Reads and writes wrap a single `LookupRun` in a transaction
 * and hand its `Lookup` to a small lambda that acts on the case found. `save` and `noteSeen` share
 * `adoptOwnRecord`, which repairs moved or displaced records before anything else is written. The
 * factories decide between a file and an in-memory database, and `production` settles that choice
 * once per process.
 */
#include "OrvaneCore/access/EntrySettingsStore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "OrvaneCore/access/ApplicationSupport.h"
#include "OrvaneCore/access/internal/EntrySettingsLookup.h"
#include "OrvaneCore/foundations/OrvaneLogger.h"
#include "Platform/MainExecutor.h"
#include "Platform/PathOps.h"

namespace orvane {

using internal::assertMainThread;
using internal::EntrySettingsDatabase;
using internal::fileSystemError;
using internal::LookupRun;
using internal::onDiskKindAt;
using internal::readIdentity;

namespace {

const OrvaneLogger& logger() {
  static const OrvaneLogger instance(LogCategory::settings);
  return instance;
}

template <class T>
using Result = internal::SettingsResult<T>;

// Numbers the in-memory databases of this process. Without it two in-memory stores would share one
// name and, through the shared cache, one set of contents.
std::atomic<unsigned> gMemoryDatabases{0};

// Null means nothing is bound on this thread, and `current` then answers `production`.
thread_local std::shared_ptr<EntrySettingsStore> tCurrentStore;

// Creates `folder` and its missing parents, private to the user as XDG folders should be.
std::error_code createFolders(const std::string& folder) {
  std::string partial;
  // `mkdir` makes only the last component of a path, so the path is built up and created one level
  // at a time.
  for (const auto& component : platform::path::components(folder)) {
    partial = partial.empty() ? component : platform::path::appending(partial, component);
    // A component that already exists keeps its own mode. EEXIST is also what a plain file gives,
    // which is why the finished path is checked after the loop.
    if (::mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return {errno, std::generic_category()};
  }
  // `stat` follows symbolic links, so a link to a folder is accepted, while a file of that name
  // gives `not_a_directory`.
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return {errno, std::generic_category()};
  if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------------------

EntrySettingsStore::EntrySettingsStore(std::unique_ptr<internal::EntrySettingsDatabase> database, std::string path,
                                       std::string readerLocation, Clock now, EntrySettingsStoreOptions options)
    : database_(std::move(database)),
      path_(std::move(path)),
      readerLocation_(std::move(readerLocation)),
      now_(std::move(now)),
      options_(std::move(options)) {}

// Defined here because the header only forward-declares `EntrySettingsDatabase`, and destroying
// the `unique_ptr` needs the complete type.
EntrySettingsStore::~EntrySettingsStore() = default;

Result<std::shared_ptr<EntrySettingsStore>> EntrySettingsStore::open(const std::string& path, Clock now,
                                                                     EntrySettingsStoreOptions options) {
  assertMainThread();
  if (path == "/dev/null" || path == ":memory:") return inMemory(std::move(now), std::move(options));
  auto database = EntrySettingsDatabase::openMain(path, false, path);
  if (!database) return std::unexpected(database.error());
  // The constructor is private, so `make_shared` cannot call it. The path is given twice: as the
  // database's own path and as the place where a sweep's second connection finds it.
  return std::shared_ptr<EntrySettingsStore>(
      new EntrySettingsStore(std::move(*database), path, path, std::move(now), std::move(options)));
}

Result<std::shared_ptr<EntrySettingsStore>> EntrySettingsStore::openForReading(const std::string& path, Clock now) {
  assertMainThread();
  auto database = EntrySettingsDatabase::openForReading(path);
  if (!database) return std::unexpected(database.error());
  // No reader location: a sweep of a store opened for reading fails before it starts.
  return std::shared_ptr<EntrySettingsStore>(
      new EntrySettingsStore(std::move(*database), path, "", std::move(now), {}));
}

std::string EntrySettingsStore::productionDatabasePath() {
  return platform::path::appending(applicationSupportFolder().path(), kDatabaseFileName);
}

std::shared_ptr<EntrySettingsStore> EntrySettingsStore::inMemory(Clock now, EntrySettingsStoreOptions options) {
  assertMainThread();
  // A named, shared in-memory database, so that the sweep's own connection reaches it.
  std::string uri = fmt::format("file:orvane-entry-settings-{}-{}?mode=memory&cache=shared", ::getpid(),
                                gMemoryDatabases.fetch_add(1));
  // In process 4711 the third store gets the name
  // `file:orvane-entry-settings-4711-2?mode=memory&cache=shared`. SQLite drops such a database
  // when its last connection closes, so the store's own connection is what keeps the contents
  // alive.
  auto database = EntrySettingsDatabase::openMain(uri, true, ":memory:");
  std::string readerLocation = uri;
  if (!database) {
    readerLocation.clear();  // sweeps then report the database error
    // A plain `:memory:` database is private to its connection, so there is no location that a
    // second connection could use.
    database = EntrySettingsDatabase::openMain(":memory:", true, ":memory:");
  }
  if (!database) {
    // This function has no way to answer an error and its callers rely on getting a store, so a
    // second failure ends the process.
    std::fprintf(stderr, "orvane: cannot make an in-memory settings database: %s\n", database.error().describe().c_str());
    std::abort();
  }
  // The empty path is what `isInMemory` tests; the database's name goes only into the reader
  // location.
  return std::shared_ptr<EntrySettingsStore>(
      new EntrySettingsStore(std::move(*database), "", readerLocation, std::move(now), std::move(options)));
}

EntrySettingsStore::Opened EntrySettingsStore::openInFolderOrFallBack(const std::string& folder, Clock now,
                                                                      EntrySettingsStoreOptions options) {
  assertMainThread();
  std::string path = platform::path::appending(folder, kDatabaseFileName);
  // Joins the two steps that can fail, making the folder and opening the database, into one
  // result, so both lead to the same fallback.
  Result<std::shared_ptr<EntrySettingsStore>> opened = [&]() -> Result<std::shared_ptr<EntrySettingsStore>> {
    if (auto created = createFolders(folder)) return std::unexpected(fileSystemError(created, folder));
    // `now` and `options` are copied here, not moved, because the fallback below needs them again
    // if this fails.
    return open(path, now, options);
  }();
  if (opened) return Opened{std::move(*opened), std::nullopt};
  logger().error("Could not open the entry settings database; settings are kept in memory until the program ends "
                 "and the file is left as it is",
                 opened.error(), LogContext{{"path", path}});
  return Opened{inMemory(std::move(now), std::move(options)), opened.error()};
}

namespace {
const EntrySettingsStore::Opened& productionOpened() {
  // Initialised once, so the outcome holds for the rest of the process: after a failure
  // `production` keeps answering the same in-memory store and `openProduction` the same error,
  // with no second attempt.
  static const EntrySettingsStore::Opened opened = EntrySettingsStore::openInFolderOrFallBack(
      applicationSupportFolder().path(), [] { return std::chrono::system_clock::now(); });
  return opened;
}
}  // namespace

std::shared_ptr<EntrySettingsStore> EntrySettingsStore::production() {
  assertMainThread();
  return productionOpened().store;
}

Result<void> EntrySettingsStore::openProduction() {
  assertMainThread();
  const auto& opened = productionOpened();
  if (opened.error) return std::unexpected(*opened.error);
  return {};
}

std::shared_ptr<EntrySettingsStore> EntrySettingsStore::current() {
  // Checked first, so a thread with a bound store neither opens the production database nor
  // reaches the main-thread check in `production`.
  if (tCurrentStore) return tCurrentStore;
  return production();
}

// Keeps the earlier binding so that scopes can nest. The binding is per thread, so a scope must
// end on the thread that began it, and nested scopes in reverse order. Binding a null store makes
// `current` answer `production` again.
EntrySettingsStore::ScopedCurrent::ScopedCurrent(std::shared_ptr<EntrySettingsStore> store)
    : previous_(std::exchange(tCurrentStore, std::move(store))) {}

EntrySettingsStore::ScopedCurrent::~ScopedCurrent() { tCurrentStore = std::move(previous_); }

Result<Lookup> EntrySettingsStore::lookup(const CanonicalFileURL& url, EntryKind kind) {
  assertMainThread();
  return inReadTransaction<Lookup>(url, kind, [](LookupRun&, Lookup& found) -> Result<Lookup> { return found; });
}

Result<EntrySettings> EntrySettingsStore::settings(const CanonicalFileURL& url, EntryKind kind) {
  assertMainThread();
  // The common case costs one statx and one statement: the record at the path is the item's
  // own (same volume, inode and kind). Anything else takes the full lookup.
  {
    // Three outcomes: an error, no item on disk (empty settings), or the item's identity.
    auto identity = readIdentity(url);
    if (!identity) return std::unexpected(identity.error());
    if (!*identity) return EntrySettings{};
    auto atPath = database_->recordWithSettingsAtPath(url.id());
    if (!atPath) return std::unexpected(atPath.error());
    const VolumeAndInode& vi = (*identity)->volumeAndInode;
    // If an editor's save replaced inode 120 by inode 345 at the same path, the inode comparison
    // fails here and the full lookup decides whose record it is. Asking with the other kind also
    // ends up there.
    if (*atPath && (*atPath)->volume == vi.volume && (*atPath)->inode == vi.inode && (*atPath)->kind == kind) {
      return std::move((*atPath)->settings);
    }
  }
  // Only these two cases carry the item's own record. In `RecordOfEntryMovedAway` and
  // `RecordOfAnotherEntry` the record belongs to a different item, whose settings must not show up
  // here, so they answer empty like the cases without a record.
  return inReadTransaction<EntrySettings>(url, kind, [&](LookupRun&, Lookup& found) -> Result<EntrySettings> {
    if (auto* own = std::get_if<Lookup::RecordOfEntry>(&found.value)) return database_->settingsOf(own->record.id);
    if (auto* moved = std::get_if<Lookup::RecordOfMovedEntry>(&found.value)) {
      return database_->settingsOf(moved->record.id);
    }
    return EntrySettings{};
  });
}

// The definition can stay in this file because only methods here instantiate it. `use` runs inside
// the same transaction as the lookup, so its queries see the state the lookup was based on.
template <class T>
Result<T> EntrySettingsStore::inReadTransaction(const CanonicalFileURL& url, EntryKind kind,
                                                const std::function<Result<T>(LookupRun&, Lookup&)>& use) {
  if (auto begun = database_->beginRead(); !begun) return std::unexpected(begun.error());
  // The inner lambda gathers every early return, so the rollback below runs on success and failure
  // alike, after the `LookupRun` is gone.
  auto answer = [&]() -> Result<T> {
    LookupRun run(*database_, options_, url, kind);
    auto found = run.run();
    if (!found) return std::unexpected(found.error());
    return use(run, *found);
  }();
  database_->rollback();  // read only: nothing to keep
  return answer;
}

Result<void> EntrySettingsStore::inWriteTransaction(const CanonicalFileURL& url, EntryKind kind,
                                                    const std::function<Result<void>(LookupRun&, Lookup&)>& write) {
  EntrySettingsDatabase& db = *database_;
  // Nothing has begun if this fails, so it returns without a rollback.
  if (auto begun = db.beginWrite(); !begun) return std::unexpected(begun.error());
  auto done = [&]() -> Result<void> {
    LookupRun run(db, options_, url, kind);
    auto found = run.run();
    if (!found) return std::unexpected(found.error());
    if (auto written = write(run, *found); !written) return written;
    // The commit is part of the lambda so that a failed commit is also rolled back below.
    return db.commit();
  }();
  if (!done) db.rollback();  // nothing half-applied stays
  return done;
}

// Must run inside a write transaction, since it may change several records. `own` points into
// `found`, and a copy is returned.
Result<std::optional<EntryRecord>> EntrySettingsStore::adoptOwnRecord(LookupRun& run, const Lookup& found) {
  EntrySettingsDatabase& db = *database_;
  const EntryRecord* own = nullptr;
  if (auto* atPath = std::get_if<Lookup::RecordOfEntry>(&found.value)) {
    own = &atPath->record;
  } else if (auto* moved = std::get_if<Lookup::RecordOfMovedEntry>(&found.value)) {
    // The displaced record is dealt with first, so that it has left this path before the item's
    // own record is refreshed.
    if (moved->displacing) {
      if (auto done = internal::applyDisplaced(db, *moved->displacing); !done) return std::unexpected(done.error());
    }
    own = &moved->record;
  } else if (auto* away = std::get_if<Lookup::RecordOfEntryMovedAway>(&found.value)) {
    // Say a.md was renamed to b.md and a new a.md was made: the old record is pointed at b.md with
    // its settings. `own` stays null because the new a.md has no record yet, and `save` then
    // creates one.
    if (auto done = db.setPath(away->record.id, away->newPath.path(), away->newPath.id()); !done) {
      return std::unexpected(done.error());
    }
  }
  if (!own) return std::optional<EntryRecord>();
  // `own` is set only in cases that describe an item on disk, so there is an identity to
  // dereference.
  if (auto done = internal::refreshRecord(db, *own, *run.identity()); !done) return std::unexpected(done.error());
  // The copy still has the `lastSeen` from before this call, which `noteSeen` compares with the
  // clock.
  return std::optional<EntryRecord>(*own);
}

Result<void> EntrySettingsStore::save(const EntrySettings& settings, const CanonicalFileURL& url, EntryKind kind) {
  assertMainThread();
  return inWriteTransaction(url, kind, [&](LookupRun& run, Lookup& found) -> Result<void> {
    // Leaves before anything is written, and guarantees that the item has an identity for the
    // steps below.
    if (auto* missing = std::get_if<Lookup::NoEntry>(&found.value)) return std::unexpected(missing->error);
    EntrySettingsDatabase& db = *database_;
    auto own = adoptOwnRecord(run, found);
    if (!own) return std::unexpected(own.error());
    // The 0 is only a placeholder; without an own record it is replaced by the id from
    // `createRecord`.
    Result<std::int64_t> target = *own ? Result<std::int64_t>((*own)->id) : Result<std::int64_t>(0);
    if (!*own) {
      // Any other record at the path belongs to another item: it goes with its settings.
      if (auto* other = std::get_if<Lookup::RecordOfAnotherEntry>(&found.value)) {
        if (auto removed = db.deleteRecord(other->record.id); !removed) return removed;
      }
      // By now the path is free: a record whose item moved away was re-pointed by
      // `adoptOwnRecord`, and another item's record was just deleted.
      target = internal::createRecord(db, kind, *run.identity(), now_());
    }
    if (!target) return std::unexpected(target.error());
    // Unlike `noteSeen`, this renews the time on every save, even when `settings` is empty.
    if (auto seen = db.setLastSeen(*target, now_()); !seen) return seen;
    for (const auto& [key, value] : settings) {
      // A failure at any key undoes the whole transaction, including the record changes above, so
      // the keys are stored all together or not at all.
      if (auto stored = db.upsertSetting(*target, key, value); !stored) return stored;
    }
    return {};
  });
}

Result<void> EntrySettingsStore::noteSeen(const CanonicalFileURL& url, EntryKind kind) {
  assertMainThread();
  return inWriteTransaction(url, kind, [&](LookupRun& run, Lookup& found) -> Result<void> {
    // Success without changes: the transaction commits with nothing in it.
    if (std::holds_alternative<Lookup::NoEntry>(found.value)) return {};
    auto own = adoptOwnRecord(run, found);
    if (!own) return std::unexpected(own.error());
    // At most one write a day per record: noting an item on every open stays free.
    if (*own) {
      auto now = now_();
      // The comparison is strict: a record last seen exactly 86,400 seconds ago is left alone, one
      // seen 86,401 seconds ago is renewed. If the clock was set back the difference is negative
      // and nothing is written.
      if (now - (*own)->lastSeen > kSeenInterval) return database_->setLastSeen((*own)->id, now);
    }
    return {};
  });
}

Result<EntryInspection> EntrySettingsStore::inspect(const CanonicalFileURL& url, std::optional<EntryKind> kind) {
  assertMainThread();
  if (!kind) {
    auto onDisk = onDiskKindAt(url.path());
    // A missing item is not an error here, because its record may still be worth showing; its kind
    // is then taken to be `file`.
    if (!onDisk && !onDisk.error().isNoSuchFile()) return std::unexpected(onDisk.error());
    kind = onDisk.value_or(EntryKind::file);
  }
  return inReadTransaction<EntryInspection>(url, *kind, [&](LookupRun&, Lookup& found) -> Result<EntryInspection> {
    EntryInspection inspection{*kind, found, std::nullopt, {}};
    std::visit(
        [&](const auto& result) {
          // Picks the record out of the four cases that have one; `NoEntry` and `NoRecord` have
          // none. For an item that moved away or another item, this is that other item's record,
          // so the settings shown can differ from what `settings` answers for the same path.
          if constexpr (requires { result.record; }) inspection.record = result.record;
        },
        found.value);
    if (std::holds_alternative<Lookup::NoEntry>(found.value)) {
      auto atPath = database_->recordAtPath(url.id());
      if (!atPath) return std::unexpected(atPath.error());
      inspection.record = *atPath;
    }
    if (inspection.record) {
      auto settings = database_->settingsOf(inspection.record->id);
      if (!settings) return std::unexpected(settings.error());
      inspection.settings = std::move(*settings);
    }
    return inspection;
  });
}

Result<VolumeAndInode> EntrySettingsStore::readVolumeAndInode(const CanonicalFileURL& url) {
  auto identity = readIdentity(url);
  if (!identity) return std::unexpected(identity.error());
  // `readIdentity` reports a missing item as an empty value, not as an error; callers of this
  // method get it as `NoSuchFile`.
  if (!*identity) return std::unexpected(EntrySettingsError{EntrySettingsError::NoSuchFile{url.path()}});
  return (*identity)->volumeAndInode;
}

Result<EntryKind> EntrySettingsStore::onDiskKind(const CanonicalFileURL& url) { return onDiskKindAt(url.path()); }

// ---------------------------------------------------------------------------------------

std::string EntrySettingsError::describe() const {
  return std::visit(
      [](const auto& error) -> std::string {
        using Case = std::decay_t<decltype(error)>;
        if constexpr (std::is_same_v<Case, NoSuchFile>) {
          return fmt::format("The file “{}” doesn’t exist.", error.path);
        } else if constexpr (std::is_same_v<Case, FileSystem>) {
          return fmt::format("{} (errno {}) — {}", error.code.message(), error.code.value(), error.path);
        } else if constexpr (std::is_same_v<Case, Database>) {
          return fmt::format("database error: {} (SQLite code {}) — {}", error.message, error.code, error.path);
        } else if constexpr (std::is_same_v<Case, NotEntrySettingsDatabase>) {
          return fmt::format("not an entry settings database ({}) — {}", error.reason, error.path);
        } else if constexpr (std::is_same_v<Case, NewerSchema>) {
          return fmt::format("the database has schema version {}, newer than the {} this program knows — {}",
                             error.version, error.supported, error.path);
        } else if constexpr (std::is_same_v<Case, Damaged>) {
          return fmt::format("the database is damaged: {} — {}", error.detail, error.path);
        } else if constexpr (std::is_same_v<Case, ReadOnly>) {
          return fmt::format("the database cannot be written: {} — {}", error.detail, error.path);
        } else if constexpr (std::is_same_v<Case, MissingRecord>) {
          // For the key `folds` this gives: The operation couldn’t be completed: the setting
          // “folds” has no record (code 1570).
          return fmt::format("The operation couldn’t be completed: the setting “{}” has no {} (code {}).",
                             error.settingKey, MissingRecord::kValidationKey, MissingRecord::kCode);
        } else {
          // The remaining case is `SweepInProgress`. A case added to the variant needs its own
          // branch above, or it would be described with this text.
          return "an entry settings sweep is already running";
        }
      },
      value);
}

std::string_view Lookup::caseName() const {
  // Indexed by the variant's position, so the names must stay in the order of the alternatives in
  // `Lookup::value`: `NoEntry` is 0 and `NoRecord` is 5.
  static constexpr std::string_view kNames[] = {"noEntry",           "recordOfEntry",       "recordOfMovedEntry",
                                                "recordOfEntryMovedAway", "recordOfAnotherEntry", "noRecord"};
  return kNames[value.index()];
}

}  // namespace orvane

