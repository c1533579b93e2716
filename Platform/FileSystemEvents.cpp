/*
 * Turns raw inotify records into batches of path events, by way of tables that link watch
 * descriptors and folder paths. `start` opens the descriptors and adds the first watches on the
 * caller's thread, and only then launches `run`, which polls, passes each record to `handle`,
 * settles unpaired moves once the queue is drained, and delivers the batch when its window has
 * closed. The tables, stamps, generations and degradation are shared with callers' threads under
 * `mutex`, while `pending`, `windowEnd` and `movedFrom` belong to the watcher thread. An eventfd
 * wakes the poll, so that the destructor can join the thread before the descriptors close.
 */
#include "Platform/FileSystemEvents.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>

#include "Platform/AppInfo.h"
#include "Platform/DirectoryEnumerator.h"
#include "Platform/Log.h"
#include "Platform/PathOps.h"

namespace orvane::platform {
namespace {

// Opens and reads are not asked for, so the watcher's own listings raise no events. IN_ONLYDIR
// refuses anything but a directory, and IN_EXCL_UNLINK silences files that are unlinked while
// still open. IN_ISDIR, IN_IGNORED and IN_Q_OVERFLOW arrive unasked.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                     IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                     IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// Shared by all watchers of the process, so one watcher's identifiers may have gaps.
std::atomic<std::uint64_t> gNextEventID{1};

void logError(const std::string& line) {
  LogSink& sink = logSink();
  if (sink.isEnabled(LogLevel::error, "workspace")) {
    sink.write(LogLevel::error, applicationIdentifier(), "workspace", line);
  }
}

// Strictly below: a folder is not below itself. The separator check keeps siblings apart: `/r/ab`
// starts with `/r/a`, but its character at index 4 is `b`, not `/`. The root `/` is its own
// separator and needs no such check.
bool isBelow(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (folder == "/" || path[folder.size()] == '/');
}

}  // namespace

struct FileSystemWatcher::State {
  std::vector<std::string> roots;
  Options options;
  Deliver deliver;
  int inotifyFd = -1;
  int stopFd = -1;
  std::jthread thread;

  mutable std::mutex mutex;  // guards the maps and the degradation (read from other threads)
  std::unordered_map<int, std::string> pathByWatch;
  std::map<std::string, int> watchByPath;  // ordered: a subtree is one contiguous range
  // Each watched folder's modification time when it was last crawled, to tell after lost
  // events which folders' listings changed.
  std::unordered_map<int, std::pair<std::int64_t, std::uint32_t>> crawledStamp;
  // Bumped whenever a watch is (re)added, to tell a folder moved out and back in within one
  // read from one that stayed out.
  std::unordered_map<int, std::uint64_t> watchGeneration;
  WatchDegradation degradation;
  bool limitLogged = false;

  FileSystemEventBatch pending;  // watcher thread only
  std::chrono::steady_clock::time_point windowEnd;

  // The thread must have been joined by now, because `run` polls both descriptors. A value of -1
  // marks one that was never opened, as when `start` fails early.
  ~State() {
    if (inotifyFd >= 0) ::close(inotifyFd);
    if (stopFd >= 0) ::close(stopFd);
  }

  // Takes no lock, so it must run on the watcher thread. Only the first event sets the window and
  // later ones do not extend it: with a latency of 300 ms, events at 0, 200 and 290 ms share the
  // batch due at 300 ms.
  void emit(std::string path, std::uint32_t flags) {
    if (pending.empty()) windowEnd = std::chrono::steady_clock::now() + options.latency;
    pending.push_back({gNextEventID.fetch_add(1), std::move(path), flags});
  }

  enum class WatchResult { watched, overLimit, failed };

  // Watches one directory.
  WatchResult addWatch(const std::string& path) {
    int wd = ::inotify_add_watch(inotifyFd, path.c_str(), kWatchMask);
    // Saved before locking, which may change errno; `start` later builds its error from the
    // restored value.
    int error = errno;
    std::lock_guard lock(mutex);
    if (wd < 0) {
      if (error == ENOSPC) {
        auto& unwatched = degradation.unwatchedFolders;
        if (std::find(unwatched.begin(), unwatched.end(), path) == unwatched.end()) unwatched.push_back(path);
        degradation.error = std::error_code(error, std::generic_category());
        if (!limitLogged) {
          limitLogged = true;
          logError(fmt::format(
              "Cannot watch every folder: the per-user inotify watch limit is reached; raise "
              "fs.inotify.max_user_watches (sysctl) to see changes in all folders — {} | folder={}",
              degradation.error.message(), path));
        }
        return WatchResult::overLimit;
      }
      errno = error;
      return WatchResult::failed;
    }
    // inotify returns the same descriptor for a directory it already watches, even under a new
    // path. If 7 was `/r/a` and is now added as `/r/b`, the `/r/a` entry must go, or `watchByPath`
    // would name 7 twice.
    if (auto old = pathByWatch.find(wd); old != pathByWatch.end() && old->second != path) {
      watchByPath.erase(old->second);
    }
    pathByWatch[wd] = path;
    watchByPath[path] = wd;
    ++watchGeneration[wd];
    // Taken before `watchTree` lists the folder, so a change made during the listing is later
    // compared with the earlier time. A time of 12.5 s is stored as {12, 500000000}.
    if (auto values = readResourceValues(path)) {
      auto since = values->modificationDate.time_since_epoch();
      auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
      crawledStamp[wd] = {seconds.count(),
                          static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())};
    }
    return WatchResult::watched;
  }

  // Watches `folder` and everything below it, breadth-first, never through links. With
  // `report`, what is found inside is reported as created (a folder that just appeared).
  void watchTree(const std::string& folder, bool report) {
    // Breadth-first order means that at the watch limit the folders nearest the top get their
    // watches first. `report` is for the watcher thread only, since `emit` is not locked.
    std::deque<std::string> queue{folder};
    while (!queue.empty()) {
      std::string current = std::move(queue.front());
      queue.pop_front();
      // Watched first, then listed: nothing made in between slips through. A folder over the
      // watch limit is still listed, so that every folder left unwatched is known.
      if (addWatch(current) == WatchResult::failed) continue;
      auto listing = listDirectoryNames(current, {.includeHidden = true, .noFollow = true});
      if (!listing) continue;
      for (const auto& item : *listing) {
        std::string child = path::appending(current, item.name);
        bool isDirectory = item.type == FileType::directory;
        if (report) {
          std::uint32_t kind = isDirectory                            ? kEventIsDirectory
                               : item.type == FileType::symbolicLink ? kEventIsSymlink
                                                                      : kEventIsFile;
          // An item made between the watch and the listing is reported twice, here and by its own
          // record, so consumers must accept repeated creations.
          emit(child, kEventCreated | kind);
        }
        if (isDirectory) queue.push_back(std::move(child));
      }
    }
  }

  // Forgets the watches of `folder` and everything below it.
  void unwatchTree(const std::string& folder, bool removeFromKernel) {
    std::lock_guard lock(mutex);
    auto it = watchByPath.lower_bound(folder);
    while (it != watchByPath.end() && (it->first == folder || isBelow(it->first, folder))) {
      // The kernel drops the watch of a deleted directory by itself, but a directory moved out is
      // still alive and would go on reporting under its stale path. The IN_IGNORED record that
      // follows a removal finds no path in `handle` and is ignored.
      if (removeFromKernel) ::inotify_rm_watch(inotifyFd, it->second);
      pathByWatch.erase(it->second);
      crawledStamp.erase(it->second);
      it = watchByPath.erase(it);
    }
    std::erase_if(degradation.unwatchedFolders,
                  [&](const std::string& p) { return p == folder || isBelow(p, folder); });
  }

  // A directory moved inside the trees: its watches keep their descriptors, under new paths.
  void rerootTree(const std::string& from, const std::string& to) {
    std::lock_guard lock(mutex);
    std::vector<std::pair<std::string, int>> moved;
    auto it = watchByPath.lower_bound(from);
    while (it != watchByPath.end() && (it->first == from || isBelow(it->first, from))) {
      // A watch follows the directory itself, so only the path text changes: moving `/r/Notes` to
      // `/r/Old` turns `/r/Notes/sub` into `/r/Old` plus `/sub`.
      moved.emplace_back(to + it->first.substr(from.size()), it->second);
      it = watchByPath.erase(it);
    }
    for (auto& [path, wd] : moved) {
      pathByWatch[wd] = path;
      watchByPath[path] = wd;
    }
  }

  // Events were lost: crawl again, drop watches of what is gone, report every folder.
  void recrawl() {
    {
      std::lock_guard lock(mutex);
      degradation = {};
    }
    std::unordered_map<int, std::string> before;
    std::unordered_map<int, std::pair<std::int64_t, std::uint32_t>> stampsBefore;
    {
      std::lock_guard lock(mutex);
      // The crawl starts from empty tables, and re-adding a live watch returns its old descriptor,
      // so comparing with this copy shows what was not found again. With 1, 2 and 3 known before
      // and only 1 and 2 met by the crawl, 3 is removed from the kernel.
      before = pathByWatch;
      stampsBefore = crawledStamp;
      pathByWatch.clear();
      watchByPath.clear();
    }
    for (const auto& root : roots) watchTree(root, false);
    std::lock_guard lock(mutex);
    for (const auto& [wd, path] : before) {
      if (!pathByWatch.contains(wd)) {
        ::inotify_rm_watch(inotifyFd, wd);
        crawledStamp.erase(wd);
      }
    }
    for (const auto& [path, wd] : watchByPath) {
      std::uint32_t flags = kEventMustScanSubDirs | kEventKernelDropped | kEventIsDirectory;
      auto old = stampsBefore.find(wd);
      auto now = crawledStamp.find(wd);
      // A descriptor that now has another path, or a stamp missing on either side, counts as a
      // changed listing: a needless re-read costs less than a missed change.
      bool sameFolder = before.contains(wd) && before.at(wd) == path;
      if (!sameFolder || old == stampsBefore.end() || now == crawledStamp.end() || old->second != now->second) {
        flags |= kEventListingChanged;
      }
      if (pending.empty()) windowEnd = std::chrono::steady_clock::now() + options.latency;
      pending.push_back({gNextEventID.fetch_add(1), path, flags});
    }
  }

  std::string pathOf(int wd) {
    std::lock_guard lock(mutex);
    auto it = pathByWatch.find(wd);
    return it == pathByWatch.end() ? std::string() : it->second;
  }

  // Old paths of moves whose new path has not been read yet, by cookie.
  struct MovedFrom {
    std::string path;
    bool isDirectory = false;
    int watch = -1;  // the moved folder's own watch, and its generation then
    std::uint64_t generation = 0;
  };
  std::map<std::uint32_t, MovedFrom> movedFrom;

  void handle(const inotify_event& event) {
    if (event.mask & IN_Q_OVERFLOW) {
      // Remembered old paths must not reach `settleMoves`, which would unwatch them in the tables
      // the crawl has just rebuilt.
      movedFrom.clear();
      recrawl();
      return;
    }
    std::string folder = pathOf(event.wd);
    if (folder.empty()) return;  // a watch already forgotten
    // The kernel has dropped the watch, as it does when a directory is deleted or its file system
    // is unmounted.
    if (event.mask & IN_IGNORED) {
      std::lock_guard lock(mutex);
      if (auto it = pathByWatch.find(event.wd); it != pathByWatch.end()) {
        watchByPath.erase(it->second);
        pathByWatch.erase(it);
      }
      return;
    }
    if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
      // Only a root needs this: for other folders the parent reports the change.
      for (const auto& root : roots) {
        if (root != folder) continue;
        emit(folder, kEventRootChanged | kEventIsDirectory |
                         ((event.mask & IN_DELETE_SELF) ? kEventRemoved : kEventRenamed));
      }
      return;
    }
    bool isDirectory = event.mask & IN_ISDIR;
    // inotify marks only directories, so a new symbolic link is reported as a file here, whereas
    // `watchTree` knows the listed type.
    std::uint32_t kind = isDirectory ? kEventIsDirectory : kEventIsFile;
    // A record about the watched folder itself, such as a change of its attributes, carries no
    // name.
    std::string path = event.len > 0 ? path::appending(folder, event.name) : folder;
    if (event.mask & IN_CREATE) {
      emit(path, kEventCreated | kind);
      if (isDirectory) watchTree(path, true);
    } else if (event.mask & IN_DELETE) {
      emit(path, kEventRemoved | kind);
      if (isDirectory) unwatchTree(path, false);
    } else if (event.mask & IN_MOVED_FROM) {
      emit(path, kEventRenamed | kind);
      MovedFrom from{path, isDirectory};
      if (isDirectory) {
        std::lock_guard lock(mutex);
        if (auto it = watchByPath.find(path); it != watchByPath.end()) {
          from.watch = it->second;
          from.generation = watchGeneration[it->second];
        }
      }
      movedFrom[event.cookie] = std::move(from);
    } else if (event.mask & IN_MOVED_TO) {
      emit(path, kEventRenamed | kind);
      if (auto from = movedFrom.find(event.cookie); from != movedFrom.end()) {
        if (isDirectory) rerootTree(from->second.path, path);
        movedFrom.erase(from);
      } else if (isDirectory) {
        watchTree(path, true);  // moved in from outside: like a new folder
      }
    } else if (event.mask & (IN_MODIFY | IN_CLOSE_WRITE)) {
      emit(path, kEventModified | kind);
    } else if (event.mask & IN_ATTRIB) {
      emit(path, kEventInodeMetaModified | kind);
    }
  }

  // The queue is drained: old paths still waiting for their new path were moved out.
  void settleMoves() {
    for (const auto& [cookie, from] : movedFrom) {
      if (!from.isDirectory) continue;
      bool watchedAgain = false;
      {
        std::lock_guard lock(mutex);
        // Say `Box` has descriptor 5 at generation 1. Moving out records 1; moving back in calls
        // `addWatch`, which gets 5 again and raises the generation to 2, so the watches stay.
        // Without this check the earlier move out would cancel them.
        watchedAgain = from.watch >= 0 && watchGeneration[from.watch] != from.generation;
      }
      // A folder that came back (moved in again within the same read) keeps its watches.
      if (!watchedAgain) unwatchTree(from.path, true);
    }
    movedFrom.clear();
  }

  void run(std::stop_token stop) {
    alignas(inotify_event) char buffer[64 * 1024];
    while (!stop.stop_requested()) {
      int timeout = -1;
      if (!pending.empty()) {
        // With nothing pending the poll waits without limit; 120 ms into a 300 ms window it waits
        // at most 180 ms.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(windowEnd - std::chrono::steady_clock::now());
        timeout = static_cast<int>(std::max<long long>(0, left.count()));
      }
      pollfd fds[2] = {{inotifyFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
      int ready = ::poll(fds, 2, timeout);
      if (ready < 0 && errno != EINTR) break;
      // Stopping comes before reading and delivery, so events still pending are discarded.
      if (fds[1].revents & POLLIN) break;
      if (ready > 0 && (fds[0].revents & POLLIN)) {
        for (;;) {
          ssize_t n = ::read(inotifyFd, buffer, sizeof buffer);
          // The descriptor does not block, so an empty queue ends the loop with EAGAIN. Draining
          // it fully matters because the two halves of a move may fall into different reads.
          if (n <= 0) break;
          for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            handle(*event);
            // Records vary in length: `len` counts the name with its padding, so `a.md` takes 16
            // bytes after the 16-byte header and the next record starts 32 bytes on.
            at += sizeof(inotify_event) + event->len;
          }
        }
        settleMoves();
      }
      if (!pending.empty() && std::chrono::steady_clock::now() >= windowEnd) {
        FileSystemEventBatch batch = std::move(pending);
        pending.clear();
        // Called without the mutex, so the consumer may call back into the watcher. Until it
        // returns, nothing is read and the kernel's queue fills up.
        deliver(std::move(batch));
      }
    }
  }
};

FileSystemWatcher::FileSystemWatcher(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Must not run inside `deliver`, where the thread would be joining itself. The write is what ends
// a poll that has no timeout; the stop request alone would not wake it.
FileSystemWatcher::~FileSystemWatcher() {
  if (state_->thread.joinable()) {
    state_->thread.request_stop();
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(state_->stopFd, &one, sizeof one);
    state_->thread.join();
  }
}

std::expected<std::unique_ptr<FileSystemWatcher>, std::error_code> FileSystemWatcher::start(
    std::vector<std::string> roots, Options options, Deliver deliver) {
  auto state = std::make_unique<State>();
  state->roots = std::move(roots);
  state->options = options;
  state->deliver = std::move(deliver);
  state->inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (state->inotifyFd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  state->stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->stopFd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  for (const auto& root : state->roots) {
    // A root over the watch limit is accepted and shows up in `degradation()`; any other failure
    // ends the start, and the state's destructor closes the descriptors.
    if (state->addWatch(root) == State::WatchResult::failed) {
      return std::unexpected(std::error_code(errno ? errno : ENOENT, std::generic_category()));
    }
  }
  if (options.crawlRoots) {
    for (const auto& root : state->roots) state->watchTree(root, false);
  }
  // The state stays at this heap address when its owner is moved into the watcher, so the pointer
  // holds until the destructor has joined the thread.
  State* raw = state.get();
  state->thread = std::jthread([raw](std::stop_token stop) { raw->run(stop); });
  return std::unique_ptr<FileSystemWatcher>(new FileSystemWatcher(std::move(state)));
}

// A failure is not returned: the watch limit shows in `degradation()`, other errors are dropped.
void FileSystemWatcher::watchFolder(const std::string& path) { (void)state_->addWatch(path); }

void FileSystemWatcher::watchTree(const std::string& path) { state_->watchTree(path, false); }

WatchDegradation FileSystemWatcher::degradation() const {
  std::lock_guard lock(state_->mutex);
  return state_->degradation;
}

std::size_t FileSystemWatcher::watchedFolderCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->pathByWatch.size();
}

std::uint64_t FileSystemWatcher::currentEventID() { return gNextEventID.load(); }

}  // namespace orvane::platform
