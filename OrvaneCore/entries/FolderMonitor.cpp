/*
 * Carries file-system events from a platform watcher, or from a hand-fed source, to one reader
 * through a shared queue. The producing side converts each platform batch and appends it, and the
 * reading side blocks in next() until a batch, the end or a stop request. The stream owns the
 * queue, while producers hold a weak reference and do nothing once it is gone. The queue and its
 * end flag are touched under one mutex, and producers notify after releasing it.
 */
#include "OrvaneCore/entries/FolderMonitor.h"

#include <array>
#include <utility>

#include "OrvaneCore/foundations/OrvaneLogger.h"
#include "Platform/PathOps.h"

namespace orvane {

namespace {
const OrvaneLogger& logger() {
  static const OrvaneLogger instance(LogCategory::workspace);
  return instance;
}
}  // namespace

std::string FolderContentChangeEvent::Flags::description() const {
  // The row order is the output order, so 0x11000 gives "isFile, modified" whichever bit was set
  // first. The array size must equal the number of rows: a missing row would be zero-filled, and
  // contains(0) is true, so a null name would be appended.
  static constexpr std::array<std::pair<std::int64_t, const char*>, 13> kNames{{
      {isDirectory, "isDir"},
      {isFile, "isFile"},
      {isHardlink, "isHardlink"},
      {isLastHardlink, "isLastHardlink"},
      {isSymlink, "isSymlink"},
      {created, "created"},
      {modified, "modified"},
      {removed, "removed"},
      {renamed, "renamed"},
      {changeOwner, "changeOwner"},
      {finderInfoModified, "finderInfoModified"},
      {inodeMetaModified, "inodeMetaModified"},
      {xattrsModified, "xattrsModified"},
  }};
  std::string text;
  for (const auto& [bit, name] : kNames) {
    if (!contains(bit)) continue;
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

FolderContentChangeEvent FolderContentChangeEvent::make(std::uint64_t eventID, const std::string& eventPath,
                                                        Flags flags) {
  auto url = CanonicalFileURL::fromURL(platform::URL::fileURL(eventPath));
  // Event paths are absolute and NUL-free, so a value always results; keep the text if not.
  return {eventID, url ? *url : CanonicalFileURL::fromNormalizedPath(eventPath), flags};
}

std::string FolderContentChangeEvent::description() const {
  return eventPath() + " (" + std::to_string(eventID) + ") flags: " + flags.description();
}

// Kept apart from the stream so that a producer that has already locked its weak pointer can
// finish its call while the stream is being destroyed.
struct FolderEventStream::Shared {
  mutable std::mutex mutex;
  // The `_any` variant is needed because only it has waits that take a stop token.
  std::condition_variable_any arrived;
  std::deque<FolderContentChangeBatch> batches;
  // Goes from false to true once and is not reset. Batches queued before that stay readable.
  bool ended = false;
};

FolderEventStream::~FolderEventStream() {
  watcher_.reset();  // joins the watcher thread: nothing is delivered after this
}

std::optional<FolderContentChangeBatch> FolderEventStream::next(std::stop_token stop) {
  std::unique_lock lock(shared_->mutex);
  // The predicate is tested under the lock before sleeping, so a batch delivered before this call
  // is seen at once, and a spurious wake-up goes back to waiting.
  shared_->arrived.wait(lock, stop, [&] { return !shared_->batches.empty() || shared_->ended; });
  // Tests the queue and not the cause of the wake-up: a batch already waiting is still returned
  // after end() or a stop request, so the queue drains before the first empty result.
  if (shared_->batches.empty()) return std::nullopt;
  FolderContentChangeBatch batch = std::move(shared_->batches.front());
  shared_->batches.pop_front();
  return batch;
}

std::optional<FolderContentChangeBatch> FolderEventStream::next(std::stop_token stop,
                                                                std::chrono::milliseconds timeout) {
  std::unique_lock lock(shared_->mutex);
  // The timeout covers the whole wait, not each wake-up. An empty result may mean timeout, stop or
  // end; hasEnded() tells the last from the others.
  shared_->arrived.wait_for(lock, stop, timeout, [&] { return !shared_->batches.empty() || shared_->ended; });
  if (shared_->batches.empty()) return std::nullopt;
  FolderContentChangeBatch batch = std::move(shared_->batches.front());
  shared_->batches.pop_front();
  return batch;
}

bool FolderEventStream::hasEnded() const {
  std::lock_guard lock(shared_->mutex);
  // An ended stream with two batches still queued reports false until next() has taken both.
  return shared_->ended && shared_->batches.empty();
}

platform::WatchDegradation FolderEventStream::degradation() const {
  // There is no watcher in a fed stream or after a failed setup; the default value then stands for
  // nothing degraded.
  return watcher_ ? watcher_->degradation() : platform::WatchDegradation{};
}

void FolderEventStream::watchFolder(const std::string& path) {
  if (watcher_) watcher_->watchFolder(path);
}

void FolderEventStream::watchTree(const std::string& path) {
  if (watcher_) watcher_->watchTree(path);
}

std::unique_ptr<FolderEventStream> FolderMonitor::makeEventStream(const std::vector<PlainFolder>& folders,
                                                                  std::chrono::duration<double> latency,
                                                                  std::uint64_t /*sinceWhen*/,
                                                                  Granularity granularity, bool crawl) {
  // The constructor is private and open to this friend, so std::make_unique could not call it.
  std::unique_ptr<FolderEventStream> stream(new FolderEventStream());
  stream->shared_ = std::make_shared<FolderEventStream::Shared>();
  std::vector<std::string> roots;
  for (const auto& folder : folders) roots.push_back(folder.canonicalFileURL().path());

  std::weak_ptr<FolderEventStream::Shared> weak = stream->shared_;
  FolderEventFeed feed;
  feed.shared_ = weak;
  // Captures the feed by value, and with it only the weak reference, so the callback does not keep
  // the queue alive by itself.
  auto deliver = [feed, granularity](platform::FileSystemEventBatch batch) {
    FolderContentChangeBatch converted;
    converted.reserve(batch.size());
    for (auto& event : batch) {
      std::string path = std::move(event.path);
      std::uint32_t flags = event.flags;
      // A change to /r/sub/new.md is reported as /r/sub with the directory flag alone. Events that
      // ask for a rescan of subfolders keep their own path and flags. Nothing is merged: three
      // changed files in a folder give three events with the same path.
      if (granularity == Granularity::directory && !(flags & platform::kEventMustScanSubDirs)) {
        path = platform::path::parent(path);
        flags = platform::kEventIsDirectory | (flags & platform::kEventMustScanSubDirs);
      }
      converted.push_back(FolderContentChangeEvent::make(
          event.eventID, path, FolderContentChangeEvent::Flags::fromEventFlags(flags)));
    }
    feed.deliver(std::move(converted));
  };
  // The cast truncates: 0.25 s becomes 250 ms, but 0.0015 s becomes 1 ms.
  auto latencyMs = std::chrono::duration_cast<std::chrono::milliseconds>(latency);
  auto watcher = platform::FileSystemWatcher::start(std::move(roots), {latencyMs, crawl}, std::move(deliver));
  if (!watcher) {
    logger().error("Folder event stream setup failed", watcher.error());
    // Without this a reader in next() would wait for a batch that no one can send. The caller
    // still gets a usable stream, never a null pointer.
    feed.end();
    return stream;
  }
  stream->watcher_ = std::move(*watcher);
  return stream;
}

std::pair<std::unique_ptr<FolderEventStream>, FolderEventFeed> FolderMonitor::makeFedStream() {
  std::unique_ptr<FolderEventStream> stream(new FolderEventStream());
  stream->shared_ = std::make_shared<FolderEventStream::Shared>();
  FolderEventFeed feed;
  feed.shared_ = stream->shared_;
  return {std::move(stream), std::move(feed)};
}

void FolderEventFeed::deliver(FolderContentChangeBatch batch) const {
  // Holding the locked pointer keeps the queue alive to the end of the call. A default-made feed
  // has nothing to lock and returns here too.
  auto shared = shared_.lock();
  if (!shared) return;
  {
    std::lock_guard lock(shared->mutex);
    shared->batches.push_back(std::move(batch));
  }
  shared->arrived.notify_all();
}

void FolderEventFeed::end() const {
  auto shared = shared_.lock();
  if (!shared) return;
  {
    std::lock_guard lock(shared->mutex);
    // Set under the mutex so that a reader cannot test the old value and then fall asleep after
    // the notification has passed.
    shared->ended = true;
  }
  shared->arrived.notify_all();
}

}  // namespace orvane
