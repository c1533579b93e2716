#pragma once
// A recursive file-system watcher on inotify: every directory of each tree is watched, and
// what happens below the roots arrives in batches, on the watcher's own thread.
//
// - A directory that appears (created or moved in) is watched first, then listed, and what
//   it already holds is reported as created, so nothing made in between is missed.
// - Moves are paired by cookie: both the old and the new path are reported as renamed, and
//   the watches of a moved directory follow it; a directory moved out of the trees loses
//   its watches.
// - Events are coalesced: the first event after a quiet spell opens a window (`latency`);
//   when it closes, the batch is delivered whole.
// - When the kernel's queue overflows, events were lost: the trees are crawled again and
//   every watched directory is reported with `kEventMustScanSubDirs`, those whose listing
//   changed since their last crawl also with `kEventListingChanged`, so the consumer can
//   re-read what changed and only refresh the rest.
// - When the per-user watch limit is reached, the watcher keeps running with what it
//   watches, logs one error naming fs.inotify.max_user_watches, and reports the folders
//   left unwatched through `degradation()`.
// Symbolic links are never followed.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace orvane::platform {

// Event flags; their bit values are part of the event stream's stable interface.
inline constexpr std::uint32_t kEventMustScanSubDirs = 0x1;
inline constexpr std::uint32_t kEventKernelDropped = 0x4;
inline constexpr std::uint32_t kEventRootChanged = 0x20;
inline constexpr std::uint32_t kEventCreated = 0x100;
inline constexpr std::uint32_t kEventRemoved = 0x200;
inline constexpr std::uint32_t kEventInodeMetaModified = 0x400;
inline constexpr std::uint32_t kEventRenamed = 0x800;
inline constexpr std::uint32_t kEventModified = 0x1000;
inline constexpr std::uint32_t kEventIsFile = 0x10000;
inline constexpr std::uint32_t kEventIsDirectory = 0x20000;
inline constexpr std::uint32_t kEventIsSymlink = 0x40000;
// With kEventMustScanSubDirs after lost events: the folder's own listing changed since it
// was last crawled (names added, removed or renamed). Without it only the items inside may
// have changed (contents, times), so refreshing them is enough.
inline constexpr std::uint32_t kEventListingChanged = 0x400000;

struct FileSystemEvent {
  std::uint64_t eventID;  // increasing within the process
  std::string path;
  std::uint32_t flags;
};
using FileSystemEventBatch = std::vector<FileSystemEvent>;

struct WatchDegradation {
  std::vector<std::string> unwatchedFolders;  // folders below the roots that get no events
  std::error_code error;                      // why (ENOSPC: the watch limit)
  bool isDegraded() const { return !unwatchedFolders.empty(); }
};

class FileSystemWatcher {
 public:
  struct Options {
    std::chrono::milliseconds latency{300};
    // Crawl the roots and watch every folder below them at start. Off: only the roots are
    // watched, and the owner names each folder with `watchFolder` before it lists it (so a
    // walk the owner makes anyway is not made twice, and nothing slips in between).
    bool crawlRoots = true;
  };
  using Deliver = std::function<void(FileSystemEventBatch)>;

  // Watches the trees at `roots` (existing directories). `deliver` runs on the watcher's
  // thread, one batch at a time. Fails when inotify is unavailable or a root cannot be
  // watched at all.
  [[nodiscard]] static std::expected<std::unique_ptr<FileSystemWatcher>, std::error_code> start(
      std::vector<std::string> roots, Options options, Deliver deliver);

  // Stops the thread; no delivery happens after the destructor returns.
  ~FileSystemWatcher();
  FileSystemWatcher(const FileSystemWatcher&) = delete;
  FileSystemWatcher& operator=(const FileSystemWatcher&) = delete;

  // Watches one folder (no listing), or a folder and everything below it. Any thread.
  void watchFolder(const std::string& path);
  void watchTree(const std::string& path);

  // Any thread.
  WatchDegradation degradation() const;
  std::size_t watchedFolderCount() const;

  // The next event identifier the process will hand out; no event older than this is
  // delivered by watchers started afterwards ("from now on").
  static std::uint64_t currentEventID();

  struct State;

 private:
  explicit FileSystemWatcher(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace orvane::platform
