// The sweep of expired records: classification on a thread of its own (which checks the
// disk), then the committing phases in slices on the main executor.

#include <time.h>

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include "OrvaneCore/access/EntrySettingsStore.h"
#include "OrvaneCore/access/internal/EntrySettingsLookup.h"
#include "OrvaneCore/foundations/OrvaneLogger.h"
#include "Platform/MainExecutor.h"

namespace orvane {
namespace internal {
namespace {

template <class T>
using Result = SettingsResult<T>;

const OrvaneLogger& logger() {
  static const OrvaneLogger instance(LogCategory::settings);
  return instance;
}

}  // namespace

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
    case InodeResolution::Outcome::notSearched:
      return FolderPresence::undecided;
    // Not found nearby, even by a search its bounds cut short, is "no path": a folder unseen
    // for a year that is not where it was nor near it has expired.
    case InodeResolution::Outcome::gone:
    case InodeResolution::Outcome::notFound:
      return FolderPresence::notOnDisk;
    case InodeResolution::Outcome::found:
      break;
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
      case FolderPresence::onDisk:
        expired.foldersOnDisk.push_back(record.id);
        break;
      case FolderPresence::notOnDisk:
        expired.ids.push_back(record.id);
        break;
      case FolderPresence::undecided:
        ++expired.undecided;
        break;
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

using internal::assertMainThread;
using internal::EntrySettingsDatabase;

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
        completion(
            std::unexpected(EntrySettingsError{EntrySettingsError::ReadOnly{path, "this store cannot be swept"}}));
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
    internal::SettingsResult<internal::ExpiredRecords> expired =
        [&]() -> internal::SettingsResult<internal::ExpiredRecords> {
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

}  // namespace orvane
