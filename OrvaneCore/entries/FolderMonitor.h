#pragma once
// The folder monitor: file-system events under some folders as batches of
// `FolderContentChangeEvent`, read by one consumer. The monitor keeps no state about files.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "OrvaneCore/foundations/CanonicalFileURL.h"
#include "OrvaneCore/foundations/PlainFolder.h"
#include "Platform/FileSystemEvents.h"

namespace orvane {

struct FolderContentChangeEvent {
  // What happened, with the bit values of the per-item event flags; bits that are no member
  // here are kept in `rawValue` but not named.
  struct Flags {
    std::int64_t rawValue = 0;
    static constexpr std::int64_t isDirectory = 0x20000;
    static constexpr std::int64_t isFile = 0x10000;
    static constexpr std::int64_t isHardlink = 0x100000;
    static constexpr std::int64_t isLastHardlink = 0x200000;
    static constexpr std::int64_t isSymlink = 0x40000;
    static constexpr std::int64_t created = 0x100;
    static constexpr std::int64_t modified = 0x1000;
    static constexpr std::int64_t removed = 0x200;
    static constexpr std::int64_t renamed = 0x800;
    static constexpr std::int64_t changeOwner = 0x4000;
    static constexpr std::int64_t finderInfoModified = 0x2000;  // never set: Linux keeps no such metadata
    static constexpr std::int64_t inodeMetaModified = 0x400;
    static constexpr std::int64_t xattrsModified = 0x8000;

    static Flags fromEventFlags(std::uint32_t eventFlags) { return {static_cast<std::int64_t>(eventFlags)}; }
    bool contains(std::int64_t member) const { return (rawValue & member) == member; }
    bool operator==(const Flags&) const = default;
    // The member names present, in table order, joined by ", ".
    std::string description() const;
  };

  std::uint64_t eventID = 0;
  CanonicalFileURL canonicalFileURL;
  Flags flags;

  // The path becomes a file URL, then a canonical one (reading the item's link flag).
  static FolderContentChangeEvent make(std::uint64_t eventID, const std::string& eventPath, Flags flags);

  platform::URL url() const { return canonicalFileURL.url(); }
  const std::string& eventPath() const { return canonicalFileURL.path(); }
  std::string filename() const { return canonicalFileURL.filename(); }
  // "/home/me/Notes/a.md (4711) flags: isFile, modified"
  std::string description() const;
};

using FolderContentChangeBatch = std::vector<FolderContentChangeEvent>;

// The consumer's end of a monitor: batches in the order they happened, buffered without
// limit. Destroying it stops the watcher; no event arrives afterwards.
class FolderEventStream {
 public:
  ~FolderEventStream();
  FolderEventStream(const FolderEventStream&) = delete;
  FolderEventStream& operator=(const FolderEventStream&) = delete;

  // Waits for the next batch; no value once the stream has ended or `stop` is requested.
  std::optional<FolderContentChangeBatch> next(std::stop_token stop);
  // The same, giving up after `timeout`.
  std::optional<FolderContentChangeBatch> next(std::stop_token stop, std::chrono::milliseconds timeout);
  // Whether the stream ended (setup failed).
  bool hasEnded() const;
  // Folders left unwatched at the watch limit, and why (any thread).
  platform::WatchDegradation degradation() const;
  // For a stream made without crawling: watch a folder before listing it, or a whole
  // subtree (a package's interior). Any thread.
  void watchFolder(const std::string& path);
  void watchTree(const std::string& path);

  struct Shared;

 private:
  friend struct FolderMonitor;
  friend class FolderEventFeed;
  FolderEventStream() = default;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<platform::FileSystemWatcher> watcher_;
};

// The producing end of a stream fed by its owner rather than by the file system
// (`FolderMonitor::makeFedStream`): for events that come from elsewhere, and for tests that
// must not wait on the kernel. Copies share the stream; once the stream is gone, feeding it
// does nothing. Any thread.
class FolderEventFeed {
 public:
  FolderEventFeed() = default;
  // Appends one batch for the consumer.
  void deliver(FolderContentChangeBatch batch) const;
  // Ends the stream: the consumer reads what was delivered, then no value.
  void end() const;

 private:
  friend struct FolderMonitor;
  std::weak_ptr<FolderEventStream::Shared> shared_;
};

struct FolderMonitor {
  FolderMonitor() = delete;
  enum class Granularity { directory, file };
  // All bits set: from now on (the only starting point inotify can give).
  static constexpr std::uint64_t kSinceNow = ~std::uint64_t{0};

  // Starts watching `folders`. A failed setup is logged ("Folder event stream setup failed" on
  // the workspace category) and gives a stream that has already ended. `sinceWhen` other than
  // `kSinceNow` also starts from now: no history of events exists. With `directory`
  // granularity, events name the folder whose contents changed.
  // With `crawl` false only the folders themselves are watched at first; the caller then
  // names every folder below them through the stream as it reads it.
  static std::unique_ptr<FolderEventStream> makeEventStream(const std::vector<PlainFolder>& folders,
                                                            std::chrono::duration<double> latency,
                                                            std::uint64_t sinceWhen, Granularity granularity,
                                                            bool crawl = true);
  // A stream that watches nothing: what the feed delivers is what it yields.
  static std::pair<std::unique_ptr<FolderEventStream>, FolderEventFeed> makeFedStream();
};

}  // namespace orvane
