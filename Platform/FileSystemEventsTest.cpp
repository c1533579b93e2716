/*
 * Runs the watcher on real temporary folders and checks what reaches the consumer. `Recorder`
 * stores batches on the watcher's thread and wakes the test thread, which waits for a path with
 * given flags instead of relying on fixed delays alone. The cases go from plain changes and moves
 * to a flooded kernel queue and an exhausted watch limit. Each recorder is declared before its
 * watcher, so the watcher is destroyed first and its thread cannot call into a dead recorder.
 */
#include "Platform/FileSystemEvents.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "testing/CapturingLogSink.h"
#include "testing/TempDir.h"
#include "testing/Unprivileged.h"

namespace orvane::platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Collects delivered batches and lets a test wait for an expected event.
class Recorder {
 public:
  // The returned function keeps a plain pointer to this recorder, which must outlive the watcher.
  FileSystemWatcher::Deliver deliver() {
    return [this](FileSystemEventBatch batch) {
      std::lock_guard lock(mutex_);
      batches_.push_back(std::move(batch));
      changed_.notify_all();
    };
  }
  // Waits until an event for `path` with all of `flags` arrived.
  bool waitFor(const std::string& path, std::uint32_t flags, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return findLocked(path, flags); });
  }
  bool has(const std::string& path, std::uint32_t flags) {
    std::lock_guard lock(mutex_);
    return findLocked(path, flags);
  }
  std::vector<FileSystemEventBatch> batches() {
    std::lock_guard lock(mutex_);
    // A copy, so the test can walk it unlocked while further batches arrive.
    return batches_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    batches_.clear();
  }

 private:
  bool findLocked(const std::string& path, std::uint32_t flags) {
    for (const auto& batch : batches_) {
      for (const auto& event : batch) {
        // All flags must sit on one event. Asking for created and file (0x10100) does not match a
        // created directory (0x20100), because only 0x100 is common to both.
        if (event.path == path && (event.flags & flags) == flags) return true;
      }
    }
    return false;
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<FileSystemEventBatch> batches_;
};

std::unique_ptr<FileSystemWatcher> watch(const std::string& root, Recorder& recorder,
                                         std::chrono::milliseconds latency = 50ms) {
  auto watcher = FileSystemWatcher::start({root}, {latency}, recorder.deliver());
  EXPECT_TRUE(watcher) << (watcher ? "" : watcher.error().message());
  return watcher ? std::move(*watcher) : nullptr;
}

TEST(FileSystemWatcher, ReportsCreationsChangesAndRemovalsInOneCoalescedBatch) {
  testing::TempDir dir;
  dir.mkdir("sub");
  Recorder recorder;
  auto watcher = watch(dir.path(), recorder, 200ms);
  // This is the next identifier to be handed out, so the first event may carry exactly this
  // number; hence the comparison below allows equality.
  auto before = FileSystemWatcher::currentEventID();
  dir.write("sub/a.md", "one");
  dir.write("sub/a.md", "two");
  fs::remove(dir / "sub/a.md");
  ASSERT_TRUE(recorder.waitFor(dir / "sub/a.md", kEventRemoved | kEventIsFile));
  auto batches = recorder.batches();
  ASSERT_EQ(batches.size(), 1u) << "a burst within the window is one batch";
  EXPECT_TRUE(recorder.has(dir / "sub/a.md", kEventCreated | kEventIsFile));
  EXPECT_TRUE(recorder.has(dir / "sub/a.md", kEventModified));
  std::uint64_t last = before;
  for (const auto& event : batches[0]) {
    EXPECT_GE(event.eventID, last) << "identifiers increase";
    last = event.eventID;
  }
}

TEST(FileSystemWatcher, RenamesReportBothPathsAndMovedFoldersKeepBeingWatched) {
  testing::TempDir dir;
  dir.write("Notes/a.md", "x");
  dir.mkdir("Archive");
  Recorder recorder;
  auto watcher = watch(dir.path(), recorder);
  fs::rename(dir / "Notes/a.md", dir / "Notes/b.md");
  ASSERT_TRUE(recorder.waitFor(dir / "Notes/b.md", kEventRenamed | kEventIsFile));
  // No wait is needed: the old path's event is emitted before the new path's, so it came in the
  // same batch or an earlier one.
  EXPECT_TRUE(recorder.has(dir / "Notes/a.md", kEventRenamed | kEventIsFile));

  fs::rename(dir / "Notes", dir / "Archive/Old Notes");
  ASSERT_TRUE(recorder.waitFor(dir / "Archive/Old Notes", kEventRenamed | kEventIsDirectory));
  dir.write("Archive/Old Notes/c.md", "x");
  EXPECT_TRUE(recorder.waitFor(dir / "Archive/Old Notes/c.md", kEventCreated))
      << "events inside a moved folder carry its new path";
}

TEST(FileSystemWatcher, NewFoldersAreWatchedAndTheirContentsReported) {
  testing::TempDir dir;
  Recorder recorder;
  auto watcher = watch(dir.path(), recorder);
  testing::TempDir outside;
  outside.write("Tree/Inner/deep.md", "x");
  // `b` and `c` may exist before `a` has its watch; they are then found by listing `a`, not
  // through records of their own.
  fs::create_directories(dir / "a/b/c");
  dir.write("a/b/c/x.md", "x");
  // The old half of this move happens outside the tree, so no cookie matches and the folder is
  // treated as new. Both temporary folders must share a file system, or the rename throws.
  fs::rename(outside / "Tree", dir / "Moved In");
  ASSERT_TRUE(recorder.waitFor(dir / "a/b/c/x.md", kEventCreated));
  ASSERT_TRUE(recorder.waitFor(dir / "Moved In/Inner/deep.md", kEventCreated | kEventIsFile));
  recorder.clear();
  dir.write("Moved In/Inner/later.md", "x");
  EXPECT_TRUE(recorder.waitFor(dir / "Moved In/Inner/later.md", kEventCreated));
  EXPECT_EQ(watcher->watchedFolderCount(), 6u);  // root, a, b, c, Moved In, Inner

  fs::rename(dir / "Moved In", outside / "Gone");
  ASSERT_TRUE(recorder.waitFor(dir / "Moved In", kEventRenamed | kEventIsDirectory));
  for (int i = 0; i < 50 && watcher->watchedFolderCount() != 4u; ++i) std::this_thread::sleep_for(10ms);
  // Six folders less `Moved In` and `Inner` leaves four. The loop above allows up to 50 waits of
  // 10 ms for the count to drop.
  EXPECT_EQ(watcher->watchedFolderCount(), 4u) << "a folder moved out is no longer watched";
}

TEST(FileSystemWatcher, AFolderMovedOutAndStraightBackInStaysWatched) {
  testing::TempDir dir;
  testing::TempDir outside;
  dir.mkdir("Box/Inner");
  Recorder recorder;
  auto watcher = watch(dir.path(), recorder);
  // Both moves land in one read of the queue: the way out must not cancel the way back.
  fs::rename(dir / "Box", outside / "Box");
  fs::rename(outside / "Box", dir / "Box");
  // Gives the watcher time to settle both moves before the write, so that a watch dropped by
  // mistake would show as a missing event.
  std::this_thread::sleep_for(100ms);
  dir.write("Box/Inner/after.md", "x");
  EXPECT_TRUE(recorder.waitFor(dir / "Box/Inner/after.md", kEventCreated));
}

TEST(FileSystemWatcher, AnOverflowedQueueIsRecrawledAndEveryFolderReported) {
  testing::TempDir dir;
  dir.mkdir("one");
  dir.mkdir("two");
  dir.mkdir("quiet");
  std::mutex gate;
  std::unique_lock hold(gate);
  Recorder recorder;
  bool first = true;
  auto deliver = recorder.deliver();
  auto watcher = FileSystemWatcher::start({dir.path()}, {10ms}, [&](FileSystemEventBatch batch) {
    if (first) {
      first = false;
      std::lock_guard wait(gate);  // the watcher stops reading while the test floods the queue
    }
    deliver(std::move(batch));
  });
  ASSERT_TRUE(watcher);
  dir.write("one/first.md", "x");
  std::this_thread::sleep_for(200ms);  // the first batch is now blocked in delivery
  dir.mkdir("two/made during the flood");
  // The file creations alone, 20,000 of them, exceed the queue, before counting their writes and
  // closes.
  for (int i = 0; i < 20000; ++i) {  // more than the default queue of 16,384 events
    std::ofstream(dir / ("one/f" + std::to_string(i))).put('x');
  }
  // Released before the first assertion that can leave the test from here: an early return would
  // destroy the watcher, whose destructor would wait for a thread still stuck on the gate.
  hold.unlock();
  ASSERT_TRUE(recorder.waitFor(dir / "one", kEventMustScanSubDirs | kEventListingChanged | kEventIsDirectory, 20s));
  EXPECT_TRUE(recorder.waitFor(dir / "two/made during the flood", kEventMustScanSubDirs));
  // One crawl adds its folder events without a delivery in between, so `quiet` came in the same
  // batch as the folders waited for above.
  EXPECT_TRUE(recorder.has(dir / "quiet", kEventMustScanSubDirs));
  // Nothing was added or removed in `quiet`, so its modification time still equals the stamp from
  // the first crawl.
  EXPECT_FALSE(recorder.has(dir / "quiet", kEventListingChanged)) << "its listing is as it was crawled";
  recorder.clear();
  dir.write("two/made during the flood/after.md", "x");
  EXPECT_TRUE(recorder.waitFor(dir / "two/made during the flood/after.md", kEventCreated))
      << "folders made while events were lost are watched after the crawl";
}

TEST(FileSystemWatcher, AtTheWatchLimitItKeepsWorkingAndSaysWhy) {
  testing::TempDir dir;
  for (int i = 0; i < 8; ++i) dir.mkdir("f" + std::to_string(i) + "/inner");
  // The body answers with a number: 77 asks for a skip, 10 to 14 tell which step failed, and 0 is
  // success.
  auto result = testing::runAsNamespaceRoot([&] {
    if (!testing::writeProcSys("/proc/sys/user/max_inotify_watches", 5)) return 77;
    testing::ScopedLogCapture capture;
    Recorder recorder;
    auto watcher = FileSystemWatcher::start({dir.path()}, {10ms}, recorder.deliver());
    if (!watcher) return 10;
    auto degradation = (*watcher)->degradation();
    if (!degradation.isDegraded() || degradation.error != std::errc::no_space_on_device) return 11;
    // Eight folders, eight inner ones and the root make 17. With 5 of them watched, the other 12
    // must be listed as unwatched, each once.
    if (degradation.unwatchedFolders.size() + (*watcher)->watchedFolderCount() != 17) return 12;
    auto lines = capture.lines();
    // Many folders are refused, but only the first refusal is logged.
    if (lines.size() != 1 || lines[0].find("fs.inotify.max_user_watches") == std::string::npos) return 13;
    // What is watched still reports.
    std::ofstream(dir / "new.md").put('x');
    // The root is watched before anything below it, so it holds one of the few watches.
    return recorder.waitFor(dir / "new.md", kEventCreated) ? 0 : 14;
  });
  if (!result) GTEST_SKIP() << "no user namespaces here";
  if (*result == 77) GTEST_SKIP() << "the namespace's watch limit cannot be lowered here";
  EXPECT_EQ(*result, 0);
}

}  // namespace
}  // namespace orvane::platform
