#include "OrvaneCore/access/EntrySettingsStore.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <source_location>
#include <stop_token>
#include <thread>

#include <fmt/format.h>

#include "OrvaneCore/access/ApplicationSupport.h"
#include "OrvaneCore/access/internal/EntrySettingsDatabase.h"
#include "OrvaneCore/access/internal/ItemProbe.h"
#include "OrvaneCore/foundations/OrvaneLogger.h"
#include "Platform/MainExecutor.h"
#include "Platform/PathOps.h"

namespace orvane {

using internal::EntrySettingsDatabase;
using internal::InodeResolution;

namespace {

const OrvaneLogger& logger() {
  static const OrvaneLogger instance(LogCategory::settings);
  return instance;
}

template <class T>
using Result = std::expected<T, EntrySettingsError>;

// The main-executor check of every entry point. Asking the executor costs two system calls;
// a thread's answer cannot change, so each thread asks once (and a "no" is asked again, so
// the stop comes from the executor itself, with its message).
void assertMainThread(std::source_location where = std::source_location::current()) {
  thread_local const bool onMain = platform::MainExecutor::shared().isCurrent();
  if (!onMain) platform::MainExecutor::shared().assertCurrent(where);
}

EntrySettingsError fileSystemError(std::error_code code, const std::string& path) {
  // An errno the generic category does not know reads as an input/output error.
  if (code.category() == std::generic_category() && code.message().starts_with("Unknown error")) {
    code = std::make_error_code(std::errc::io_error);
  }
  return {EntrySettingsError::FileSystem{code, path}};
}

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

bool handlesDiffer(const std::optional<platform::FileHandle>& recorded,
                   const std::optional<platform::FileHandle>& current) {
  return recorded && current && recorded->type == current->type && recorded->bytes != current->bytes;
}

// One classification of an entry against the stored records. Reads only; the caller holds
// the transaction that keeps what it reads consistent.
class LookupRun {
 public:
  LookupRun(EntrySettingsDatabase& database, const EntrySettingsStoreOptions& options, const CanonicalFileURL& url,
            EntryKind kind)
      : db_(database), options_(options), url_(url), kind_(kind) {}

  Result<Lookup> run();
  // The entry as read by `run` (absent when it was not on disk).
  std::optional<Identity>& identity() { return identity_; }

 private:
  struct Match {
    EntryRecord record;
    bool definite = false;
  };

  Result<std::optional<Match>> identitySearch();
  Result<bool> movePlausible(const EntryRecord& record, const CanonicalFileURL& from, const CanonicalFileURL& to);
  const InodeResolution& resolution(const EntryRecord& record);
  Result<Lookup> afterInodeChange(EntryRecord atPath);

  EntrySettingsDatabase& db_;
  const EntrySettingsStoreOptions& options_;
  const CanonicalFileURL& url_;
  EntryKind kind_;
  std::optional<Identity> identity_;
  std::optional<InodeResolution> resolution_;  // of the path's record's inode, made once
};

Result<Lookup> LookupRun::run() {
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
Result<Lookup> LookupRun::afterInodeChange(EntryRecord atPath) {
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
        case InodeResolution::Outcome::gone: displaced = Displaced{Displaced::Deleted{atPath}}; break;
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
Result<std::optional<LookupRun::Match>> LookupRun::identitySearch() {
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
Result<bool> LookupRun::movePlausible(const EntryRecord& record, const CanonicalFileURL& from,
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

// Writes that bring records in line with what a lookup found.

Result<void> applyDisplaced(EntrySettingsDatabase& db, const Displaced& displaced) {
  return std::visit(
      [&](const auto& change) -> Result<void> {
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

Result<void> refresh(EntrySettingsDatabase& db, const EntryRecord& record, Identity& identity) {
  // A change of letter case alone is the same path: the record keeps its spelling.
  if (record.normalizedPath != identity.url.id()) {
    if (auto done = db.setPath(record.id, identity.url.path(), identity.url.id()); !done) return done;
  }
  const auto& handle = identity.currentHandle();
  if (record.inode != identity.volumeAndInode.inode || record.fileHandle != handle) {
    return db.setIdentity(record.id, identity.volumeAndInode.inode, handle);
  }
  return {};
}

Result<std::int64_t> createRecord(EntrySettingsDatabase& db, EntryKind kind, Identity& identity,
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

std::atomic<unsigned> gMemoryDatabases{0};

thread_local std::shared_ptr<EntrySettingsStore> tCurrentStore;

// Creates `folder` and its missing parents, private to the user as XDG folders should be.
std::error_code createFolders(const std::string& folder) {
  std::string partial;
  for (const auto& component : platform::path::components(folder)) {
    partial = partial.empty() ? component : platform::path::appending(partial, component);
    if (::mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return {errno, std::generic_category()};
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return {errno, std::generic_category()};
  if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The sweep: classification on a thread of its own, then the committing phases in slices
// on the main executor.

namespace internal {

struct ExpiredRecords {
  std::vector<std::int64_t> ids;            // to delete (files; folders no longer on disk)
  std::vector<std::int64_t> foldersOnDisk;  // expired folders still on disk: renewed
  std::size_t undecided = 0;
};

struct SweepState {
  using Store = EntrySettingsStore;
  // A pause between slices, so the main executor's loop gets its turn.
  static constexpr auto kSlicePause = std::chrono::milliseconds(1);

  EntrySettingsStore::SweepCompletion completion;  // main executor, as is all but the handshake
  std::chrono::system_clock::time_point fileCutoff;
  std::chrono::system_clock::time_point folderCutoff;
  ExpiredRecords expired;
  bool renewing = true;
  std::size_t next = 0;
  bool checkpointsPaused = false;
  SweepResult result;

  // The worker waits for the commits to end before it checkpoints (guarded by `mutex`).
  std::mutex mutex;
  std::condition_variable_any commitsEnded;
  bool commitsDone = false;

  std::jthread worker;  // last: stopped and joined before anything it uses goes away

  static void classified(const std::shared_ptr<Store>& store, const std::shared_ptr<SweepState>& state,
                         Result<ExpiredRecords> expired);
  static void slice(const std::shared_ptr<Store>& store, const std::shared_ptr<SweepState>& state);
  static void finish(const std::shared_ptr<Store>& store, const std::shared_ptr<SweepState>& state,
                     Result<SweepResult> outcome);
  static void postSlice(const std::shared_ptr<Store>& store, const std::shared_ptr<SweepState>& state);
};

namespace {

enum class FolderPresence { onDisk, notOnDisk, undecided };

// The calling thread's own processor time: what a slice cost, whatever else ran meanwhile.
std::chrono::nanoseconds threadCpuTime() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

FolderPresence folderPresence(const EntryRecord& record, const EntrySettingsStoreOptions& options,
                              std::chrono::steady_clock::time_point searchDeadline) {
  if (!record.volume || !record.inode) return FolderPresence::notOnDisk;
  auto failed = [&](const EntrySettingsError& error) {
    logger().error("Could not tell whether a folder with settings is still on disk", error,
                   LogContext{{"path", record.canonicalPath}});
    return FolderPresence::notOnDisk;
  };
  // The nearest existing ancestor tells which volume the folder's neighbourhood is on now.
  std::string ancestor = record.canonicalPath;
  std::optional<ItemStat> stat;
  for (;;) {
    auto probed = probeItem(ancestor);
    if (!probed) return failed(fileSystemError(probed.error(), ancestor));
    std::string parent = platform::path::parent(ancestor);
    if (*probed || parent == ancestor || ancestor.empty()) {
      stat = *probed;
      break;
    }
    ancestor = std::move(parent);
  }
  if (!stat) return FolderPresence::notOnDisk;
  auto volume = volumeOf(ancestor, *stat);
  if (!volume) return failed(fileSystemError(volume.error(), ancestor));
  if (!volume->identifier || *volume->identifier != *record.volume || !volume->supportsPersistentIDs) {
    return FolderPresence::notOnDisk;
  }
  InodeQuery query{stat->device, *record.inode, record.fileHandle, record.canonicalPath, ancestor};
  // Past the sweep's total search budget a folder that would need searching is left
  // unchecked for the next sweep.
  bool maySearch = std::chrono::steady_clock::now() < searchDeadline;
  auto where = resolveInode(query, options.resolveByFileHandle, options.sweepSearch, maySearch);
  switch (where.outcome) {
    case InodeResolution::Outcome::notSearched: return FolderPresence::undecided;
    // Not found nearby, even by a search its bounds cut short, is "no path": a folder unseen
    // for a year that is not where it was nor near it has expired.
    case InodeResolution::Outcome::gone:
    case InodeResolution::Outcome::notFound: return FolderPresence::notOnDisk;
    case InodeResolution::Outcome::found: break;
  }
  if (!CanonicalFileURL::fromFilePath(where.path)) return FolderPresence::notOnDisk;
  auto kind = onDiskKindAt(where.path);
  if (!kind) {
    if (kind.error().isNoSuchFile()) return FolderPresence::notOnDisk;
    return failed(kind.error());
  }
  return *kind == EntryKind::folder ? FolderPresence::onDisk : FolderPresence::notOnDisk;
}

Result<ExpiredRecords> classifyExpired(EntrySettingsDatabase& reader, std::chrono::system_clock::time_point fileCutoff,
                                       std::chrono::system_clock::time_point folderCutoff,
                                       const EntrySettingsStoreOptions& options, std::stop_token stop) {
  // Read everything first: the statement (and its read transaction) ends before the slow
  // file-system checks begin.
  auto records = reader.expiredRecords(fileCutoff, folderCutoff);
  if (!records) return std::unexpected(records.error());
  ExpiredRecords expired;
  auto searchDeadline = std::chrono::steady_clock::now() + options.sweepSearchBudget;
  for (const auto& record : *records) {
    if (stop.stop_requested()) break;
    if (record.kind == EntryKind::file) {
      expired.ids.push_back(record.id);
      continue;
    }
    switch (folderPresence(record, options, searchDeadline)) {
      case FolderPresence::onDisk: expired.foldersOnDisk.push_back(record.id); break;
      case FolderPresence::notOnDisk: expired.ids.push_back(record.id); break;
      case FolderPresence::undecided: ++expired.undecided; break;
    }
  }
  return expired;
}

}  // namespace

void SweepState::classified(const std::shared_ptr<Store>& store, const std::shared_ptr<SweepState>& state,
                            Result<ExpiredRecords> expired) {
  if (!expired) return finish(store, state, std::unexpected(expired.error()));
  state->expired = std::move(*expired);
  state->result.undecided = state->expired.undecided;
  // A checkpoint copies the whole log into the database and syncs it: far more than a slice
  // may take. The sweep's own thread checkpoints once the commits are done.
  if (auto paused = store->database_->setAutomaticCheckpoints(false); !paused) {
    return finish(store, state, std::unexpected(paused.error()));
  }
  state->checkpointsPaused = true;
  slice(store, state);
}

void SweepState::postSlice(const std::shared_ptr<Store>& store, const std::shared_ptr<SweepState>& state) {
  platform::MainExecutor::shared().postAfter(
      kSlicePause, [weakStore = std::weak_ptr<Store>(store), weakState = std::weak_ptr<SweepState>(state)] {
        auto store = weakStore.lock();
        auto state = weakState.lock();
        if (store && state && store->sweep_ == state) slice(store, state);
      });
}

void SweepState::slice(const std::shared_ptr<Store>& store, const std::shared_ptr<SweepState>& state) {
  auto started = std::chrono::steady_clock::now();
  auto startedCpu = threadCpuTime();
  auto deadline = started + store->options_.sweepSliceTime;
  EntrySettingsDatabase& db = *store->database_;
  const std::vector<std::int64_t>& ids = state->renewing ? state->expired.foldersOnDisk : state->expired.ids;

  if (state->next < ids.size()) {
    // Losing a slice to a power cut only means redoing it next time: no sync per slice.
    auto work = [&]() -> Result<std::size_t> {
      if (auto relaxed = db.setFullSync(false); !relaxed) return std::unexpected(relaxed.error());
      if (auto begun = db.beginWrite(); !begun) return std::unexpected(begun.error());
      auto now = store->now_();
      std::size_t changed = 0;
      do {
        std::int64_t id = ids[state->next++];
        if (state->renewing) {
          if (auto renewed = db.setLastSeen(id, now); !renewed) return std::unexpected(renewed.error());
          changed += static_cast<std::size_t>(db.connection().changes());
        } else {
          auto deleted = db.deleteIfExpired(id, state->fileCutoff, state->folderCutoff);
          if (!deleted) return std::unexpected(deleted.error());
          changed += *deleted ? 1 : 0;
        }
      } while (state->next < ids.size() && std::chrono::steady_clock::now() < deadline);
      if (auto committed = db.commit(); !committed) return std::unexpected(committed.error());
      return changed;
    }();
    if (!work) db.rollback();
    auto restored = db.setFullSync(true);
    state->result.longestMainThreadSlice =
        std::max(state->result.longestMainThreadSlice, std::chrono::steady_clock::now() - started);
    state->result.longestMainThreadSliceCpu =
        std::max(state->result.longestMainThreadSliceCpu, threadCpuTime() - startedCpu);
    ++state->result.mainThreadSlices;
    if (!work) return finish(store, state, std::unexpected(work.error()));
    if (!restored) return finish(store, state, std::unexpected(restored.error()));
    (state->renewing ? state->result.renewed : state->result.deleted) += *work;
  }

  if (state->next < ids.size()) return postSlice(store, state);
  if (state->renewing) {
    state->renewing = false;
    state->next = 0;
    if (!state->expired.ids.empty()) return postSlice(store, state);
  }
  if (auto resumed = db.setAutomaticCheckpoints(true); !resumed) {
    return finish(store, state, std::unexpected(resumed.error()));
  }
  state->checkpointsPaused = false;
  {
    std::lock_guard lock(state->mutex);
    state->commitsDone = true;
  }
  state->commitsEnded.notify_all();
}

void SweepState::finish(const std::shared_ptr<Store>& store, const std::shared_ptr<SweepState>& state,
                        Result<SweepResult> outcome) {
  if (store->sweep_ != state) return;
  if (state->checkpointsPaused) (void)store->database_->setAutomaticCheckpoints(true);
  auto completion = std::move(state->completion);
  state->worker.request_stop();
  store->sweep_.reset();
  if (completion) completion(std::move(outcome));
}

}  // namespace internal

// ---------------------------------------------------------------------------------------

EntrySettingsStore::EntrySettingsStore(std::unique_ptr<internal::EntrySettingsDatabase> database, std::string path,
                                       std::string readerLocation, Clock now, EntrySettingsStoreOptions options)
    : database_(std::move(database)),
      path_(std::move(path)),
      readerLocation_(std::move(readerLocation)),
      now_(std::move(now)),
      options_(std::move(options)) {}

EntrySettingsStore::~EntrySettingsStore() = default;

Result<std::shared_ptr<EntrySettingsStore>> EntrySettingsStore::open(const std::string& path, Clock now,
                                                                     EntrySettingsStoreOptions options) {
  assertMainThread();
  if (path == "/dev/null" || path == ":memory:") return inMemory(std::move(now), std::move(options));
  auto database = EntrySettingsDatabase::openMain(path, false, path);
  if (!database) return std::unexpected(database.error());
  return std::shared_ptr<EntrySettingsStore>(
      new EntrySettingsStore(std::move(*database), path, path, std::move(now), std::move(options)));
}

Result<std::shared_ptr<EntrySettingsStore>> EntrySettingsStore::openForReading(const std::string& path, Clock now) {
  assertMainThread();
  auto database = EntrySettingsDatabase::openForReading(path);
  if (!database) return std::unexpected(database.error());
  // No reader location: a sweep of a store opened for reading fails before it starts.
  return std::shared_ptr<EntrySettingsStore>(new EntrySettingsStore(std::move(*database), path, "", std::move(now), {}));
}

std::string EntrySettingsStore::productionDatabasePath() {
  return platform::path::appending(applicationSupportFolder().path(), kDatabaseFileName);
}

std::shared_ptr<EntrySettingsStore> EntrySettingsStore::inMemory(Clock now, EntrySettingsStoreOptions options) {
  assertMainThread();
  // A named, shared in-memory database, so that the sweep's own connection reaches it.
  std::string uri = fmt::format("file:orvane-entry-settings-{}-{}?mode=memory&cache=shared", ::getpid(),
                                gMemoryDatabases.fetch_add(1));
  auto database = EntrySettingsDatabase::openMain(uri, true, ":memory:");
  std::string readerLocation = uri;
  if (!database) {
    readerLocation.clear();  // sweeps then report the database error
    database = EntrySettingsDatabase::openMain(":memory:", true, ":memory:");
  }
  if (!database) {
    std::fprintf(stderr, "orvane: cannot make an in-memory settings database: %s\n", database.error().describe().c_str());
    std::abort();
  }
  return std::shared_ptr<EntrySettingsStore>(
      new EntrySettingsStore(std::move(*database), "", readerLocation, std::move(now), std::move(options)));
}

EntrySettingsStore::Opened EntrySettingsStore::openInFolderOrFallBack(const std::string& folder, Clock now,
                                                                      EntrySettingsStoreOptions options) {
  assertMainThread();
  std::string path = platform::path::appending(folder, kDatabaseFileName);
  Result<std::shared_ptr<EntrySettingsStore>> opened = [&]() -> Result<std::shared_ptr<EntrySettingsStore>> {
    if (auto created = createFolders(folder)) return std::unexpected(fileSystemError(created, folder));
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
  if (tCurrentStore) return tCurrentStore;
  return production();
}

EntrySettingsStore::ScopedCurrent::ScopedCurrent(std::shared_ptr<EntrySettingsStore> store)
    : previous_(std::exchange(tCurrentStore, std::move(store))) {}

EntrySettingsStore::ScopedCurrent::~ScopedCurrent() { tCurrentStore = std::move(previous_); }

Result<Lookup> EntrySettingsStore::lookup(const CanonicalFileURL& url, EntryKind kind) {
  assertMainThread();
  if (auto begun = database_->beginRead(); !begun) return std::unexpected(begun.error());
  LookupRun run(*database_, options_, url, kind);
  auto found = run.run();
  database_->rollback();  // read only: nothing to keep
  return found;
}

Result<EntrySettings> EntrySettingsStore::settings(const CanonicalFileURL& url, EntryKind kind) {
  assertMainThread();
  // The common case costs one statx and one statement: the record at the path is the item's
  // own (same volume, inode and kind). Anything else takes the full lookup.
  {
    auto identity = readIdentity(url);
    if (!identity) return std::unexpected(identity.error());
    if (!*identity) return EntrySettings{};
    auto atPath = database_->recordWithSettingsAtPath(url.id());
    if (!atPath) return std::unexpected(atPath.error());
    const VolumeAndInode& vi = (*identity)->volumeAndInode;
    if (*atPath && (*atPath)->volume == vi.volume && (*atPath)->inode == vi.inode && (*atPath)->kind == kind) {
      return std::move((*atPath)->settings);
    }
  }
  if (auto begun = database_->beginRead(); !begun) return std::unexpected(begun.error());
  auto answer = [&]() -> Result<EntrySettings> {
    LookupRun run(*database_, options_, url, kind);
    auto found = run.run();
    if (!found) return std::unexpected(found.error());
    if (auto* own = std::get_if<Lookup::RecordOfEntry>(&found->value)) return database_->settingsOf(own->record.id);
    if (auto* moved = std::get_if<Lookup::RecordOfMovedEntry>(&found->value)) {
      return database_->settingsOf(moved->record.id);
    }
    return EntrySettings{};
  }();
  database_->rollback();
  return answer;
}

Result<void> EntrySettingsStore::save(const EntrySettings& settings, const CanonicalFileURL& url, EntryKind kind) {
  assertMainThread();
  EntrySettingsDatabase& db = *database_;
  if (auto begun = db.beginWrite(); !begun) return std::unexpected(begun.error());
  auto done = [&]() -> Result<void> {
    LookupRun run(db, options_, url, kind);
    auto found = run.run();
    if (!found) return std::unexpected(found.error());
    if (auto* missing = std::get_if<Lookup::NoEntry>(&found->value)) return std::unexpected(missing->error);
    Identity& identity = *run.identity();
    auto target = std::visit(
        [&](const auto& result) -> Result<std::int64_t> {
          using Case = std::decay_t<decltype(result)>;
          if constexpr (std::is_same_v<Case, Lookup::RecordOfEntry>) {
            if (auto done = refresh(db, result.record, identity); !done) return std::unexpected(done.error());
            return result.record.id;
          } else if constexpr (std::is_same_v<Case, Lookup::RecordOfMovedEntry>) {
            if (result.displacing) {
              if (auto done = applyDisplaced(db, *result.displacing); !done) return std::unexpected(done.error());
            }
            if (auto done = refresh(db, result.record, identity); !done) return std::unexpected(done.error());
            return result.record.id;
          } else if constexpr (std::is_same_v<Case, Lookup::RecordOfEntryMovedAway>) {
            auto moved = db.setPath(result.record.id, result.newPath.path(), result.newPath.id());
            if (!moved) return std::unexpected(moved.error());
            return createRecord(db, kind, identity, now_());
          } else if constexpr (std::is_same_v<Case, Lookup::RecordOfAnotherEntry>) {
            if (auto removed = db.deleteRecord(result.record.id); !removed) return std::unexpected(removed.error());
            return createRecord(db, kind, identity, now_());
          } else if constexpr (std::is_same_v<Case, Lookup::NoRecord>) {
            return createRecord(db, kind, identity, now_());
          } else {
            return std::unexpected(EntrySettingsError{EntrySettingsError::NoSuchFile{url.path()}});
          }
        },
        found->value);
    if (!target) return std::unexpected(target.error());
    if (auto seen = db.setLastSeen(*target, now_()); !seen) return seen;
    for (const auto& [key, value] : settings) {
      if (auto stored = db.upsertSetting(*target, key, value); !stored) return stored;
    }
    return db.commit();
  }();
  if (!done) db.rollback();
  return done;
}

Result<void> EntrySettingsStore::noteSeen(const CanonicalFileURL& url, EntryKind kind) {
  assertMainThread();
  EntrySettingsDatabase& db = *database_;
  if (auto begun = db.beginWrite(); !begun) return std::unexpected(begun.error());
  auto done = [&]() -> Result<void> {
    LookupRun run(db, options_, url, kind);
    auto found = run.run();
    if (!found) return std::unexpected(found.error());
    const EntryRecord* seen = nullptr;
    if (auto* own = std::get_if<Lookup::RecordOfEntry>(&found->value)) {
      if (auto done = refresh(db, own->record, *run.identity()); !done) return done;
      seen = &own->record;
    } else if (auto* moved = std::get_if<Lookup::RecordOfMovedEntry>(&found->value)) {
      if (moved->displacing) {
        if (auto done = applyDisplaced(db, *moved->displacing); !done) return done;
      }
      if (auto done = refresh(db, moved->record, *run.identity()); !done) return done;
      seen = &moved->record;
    } else if (auto* away = std::get_if<Lookup::RecordOfEntryMovedAway>(&found->value)) {
      if (auto done = db.setPath(away->record.id, away->newPath.path(), away->newPath.id()); !done) return done;
    }
    // At most one write a day per record: noting an item on every open stays free.
    if (seen) {
      auto now = now_();
      if (now - seen->lastSeen > kSeenInterval) {
        if (auto done = db.setLastSeen(seen->id, now); !done) return done;
      }
    }
    return db.commit();
  }();
  if (!done) db.rollback();
  return done;
}

Result<EntryInspection> EntrySettingsStore::inspect(const CanonicalFileURL& url, std::optional<EntryKind> kind) {
  assertMainThread();
  if (!kind) {
    auto onDisk = onDiskKindAt(url.path());
    if (!onDisk && !onDisk.error().isNoSuchFile()) return std::unexpected(onDisk.error());
    kind = onDisk.value_or(EntryKind::file);
  }
  if (auto begun = database_->beginRead(); !begun) return std::unexpected(begun.error());
  auto answer = [&]() -> Result<EntryInspection> {
    LookupRun run(*database_, options_, url, *kind);
    auto found = run.run();
    if (!found) return std::unexpected(found.error());
    EntryInspection inspection{*kind, *found, std::nullopt, {}};
    std::visit(
        [&](const auto& result) {
          if constexpr (requires { result.record; }) inspection.record = result.record;
        },
        found->value);
    if (std::holds_alternative<Lookup::NoEntry>(found->value)) {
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
  }();
  database_->rollback();
  return answer;
}

void EntrySettingsStore::sweep(SweepCompletion completion) {
  assertMainThread();
  if (sweep_) {
    platform::MainExecutor::shared().post([completion = std::move(completion)] {
      if (completion) completion(std::unexpected(EntrySettingsError{EntrySettingsError::SweepInProgress{}}));
    });
    return;
  }
  if (readerLocation_.empty()) {
    // Opened for reading, or the private in-memory database of last resort.
    platform::MainExecutor::shared().post([completion = std::move(completion), path = databasePath()] {
      if (completion) {
        completion(std::unexpected(EntrySettingsError{EntrySettingsError::ReadOnly{path, "this store cannot be swept"}}));
      }
    });
    return;
  }
  auto state = std::make_shared<internal::SweepState>();
  state->completion = std::move(completion);
  auto now = now_();
  state->fileCutoff = now - kFileExpiry;
  state->folderCutoff = now - kFolderExpiry;
  sweep_ = state;

  std::weak_ptr<EntrySettingsStore> weakStore = weak_from_this();
  std::weak_ptr<internal::SweepState> weakState = state;
  state->worker = std::jthread([location = readerLocation_, isMemory = isInMemory(),
                                displayPath = isInMemory() ? std::string(":memory:") : path_,
                                fileCutoff = state->fileCutoff, folderCutoff = state->folderCutoff, options = options_,
                                weakStore, weakState, raw = state.get()](std::stop_token stop) {
    auto deliver = [&](auto task) { platform::MainExecutor::shared().post(std::move(task)); };
    std::unique_ptr<EntrySettingsDatabase> reader;
    Result<internal::ExpiredRecords> expired = [&]() -> Result<internal::ExpiredRecords> {
      auto opened = EntrySettingsDatabase::openReader(location, isMemory, displayPath);
      if (!opened) return std::unexpected(opened.error());
      reader = std::move(*opened);
      return internal::classifyExpired(*reader, fileCutoff, folderCutoff, options, stop);
    }();
    if (stop.stop_requested()) return;
    if (options.afterSweepClassification) options.afterSweepClassification();
    bool failed = !expired;
    deliver([weakStore, weakState, expired = std::move(expired)]() mutable {
      auto store = weakStore.lock();
      auto state = weakState.lock();
      if (store && state && store->sweep_ == state) internal::SweepState::classified(store, state, std::move(expired));
    });
    if (failed) return;
    {
      std::unique_lock lock(raw->mutex);
      if (!raw->commitsEnded.wait(lock, stop, [raw] { return raw->commitsDone; })) return;
    }
    // Off the main executor: copy the sweep's changes from the log into the database.
    if (!isMemory) (void)reader->checkpoint();
    deliver([weakStore, weakState] {
      auto store = weakStore.lock();
      auto state = weakState.lock();
      if (store && state && store->sweep_ == state) internal::SweepState::finish(store, state, state->result);
    });
  });
}

Result<VolumeAndInode> EntrySettingsStore::readVolumeAndInode(const CanonicalFileURL& url) {
  auto identity = readIdentity(url);
  if (!identity) return std::unexpected(identity.error());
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
          return fmt::format("The operation couldn’t be completed: the setting “{}” has no {} (code {}).",
                             error.settingKey, MissingRecord::kValidationKey, MissingRecord::kCode);
        } else {
          return "an entry settings sweep is already running";
        }
      },
      value);
}

std::string_view Lookup::caseName() const {
  static constexpr std::string_view kNames[] = {"noEntry",           "recordOfEntry",       "recordOfMovedEntry",
                                                "recordOfEntryMovedAway", "recordOfAnotherEntry", "noRecord"};
  return kNames[value.index()];
}

}  // namespace orvane
