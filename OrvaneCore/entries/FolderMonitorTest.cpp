/*
 * Checks the text form of events, the watcher against real temporary folders, and the queue
 * through a feed. The file-system tests start the stream before making their change, because only
 * events from then on are reported. They then gather batches until the expected event appears,
 * since how the events are split into batches is not fixed.
 */
#include "OrvaneCore/entries/FolderMonitor.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/CapturingLogSink.h"
#include "testing/TempDir.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Flags = FolderContentChangeEvent::Flags;

TEST(FolderContentChangeEvent, DescribesItsFlagsInTableOrderAndKeepsUnnamedBits) {
  // The bit 0x1 has no row in the name table: it must be missing from the text yet survive in
  // `rawValue`.
  auto event = FolderContentChangeEvent::make(4711, "/home/me/Notes/a.md",
                                              Flags{Flags::modified | Flags::isFile | 0x1});
  EXPECT_EQ(event.description(), "/home/me/Notes/a.md (4711) flags: isFile, modified");
  EXPECT_EQ(event.flags.rawValue & 0x1, 0x1);
  EXPECT_EQ(event.filename(), "a.md");
  EXPECT_EQ((Flags{Flags::renamed | Flags::isDirectory | Flags::inodeMetaModified}).description(),
            "isDir, renamed, inodeMetaModified");
  EXPECT_EQ(Flags{}.description(), "");
}

// Returns everything read so far, whether the wanted event came or not, so the caller's
// expectations decide the result. The five seconds apply to each wait for a batch, not to the
// whole collection.
std::vector<FolderContentChangeEvent> collectUntil(FolderEventStream& stream, const std::string& path,
                                                   std::int64_t flags) {
  std::vector<FolderContentChangeEvent> all;
  while (auto batch = stream.next(std::stop_token{}, 5s)) {
    all.insert(all.end(), batch->begin(), batch->end());
    for (const auto& event : all) {
      if (event.eventPath() == path && event.flags.contains(flags)) return all;
    }
  }
  return all;
}

TEST(FolderMonitor, ARenameArrivesAsTwoRenamedEvents) {
  testing::TempDir dir;
  dir.write("a.md", "x");
  auto stream = FolderMonitor::makeEventStream({*PlainFolder::fromFilePath(dir.path())}, 50ms,
                                               FolderMonitor::kSinceNow, FolderMonitor::Granularity::file);
  ASSERT_FALSE(stream->hasEnded());
  std::filesystem::rename(dir / "a.md", dir / "b.md");
  auto events = collectUntil(*stream, dir / "b.md", Flags::renamed);
  int renamed = 0;
  for (const auto& event : events) {
    // contains() needs both bits set. The count of two is one event for the old name and one for
    // the new, so the event for a.md must have been read by the time b.md ends the collection.
    if (event.flags.contains(Flags::renamed | Flags::isFile)) ++renamed;
  }
  EXPECT_EQ(renamed, 2);
}

TEST(FolderMonitor, DirectoryGranularityNamesTheChangedFolder) {
  testing::TempDir dir;
  // Made before the stream starts, so that the initial crawl already finds it and the write below
  // falls in a watched folder.
  dir.mkdir("sub");
  auto stream = FolderMonitor::makeEventStream({*PlainFolder::fromFilePath(dir.path())}, 50ms,
                                               FolderMonitor::kSinceNow, FolderMonitor::Granularity::directory);
  dir.write("sub/new.md", "x");
  auto events = collectUntil(*stream, dir / "sub", Flags::isDirectory);
  ASSERT_FALSE(events.empty());
  // Checks every event, not just the one waited for: the path of new.md itself must not come
  // through.
  for (const auto& event : events) EXPECT_EQ(event.eventPath(), dir / "sub");
}

TEST(FolderMonitor, AFailedSetupIsLoggedAndEndsTheStream) {
  testing::TempDir dir;
  auto folder = *PlainFolder::fromFilePath(dir.mkdir("gone"));
  // Removed only after the folder value was made, so that the failure falls in the start of the
  // watcher.
  std::filesystem::remove(dir / "gone");
  testing::ScopedLogCapture capture;
  auto stream = FolderMonitor::makeEventStream({folder}, 50ms, FolderMonitor::kSinceNow,
                                               FolderMonitor::Granularity::file);
  EXPECT_TRUE(stream->hasEnded());
  // This overload has no timeout, so it returns here only because the stream was ended.
  EXPECT_FALSE(stream->next(std::stop_token{}));
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_TRUE(capture.lines()[0].starts_with("Folder event stream setup failed \u2014 "));
}

TEST(FolderMonitor, AFedStreamYieldsWhatItsFeedDeliversThenEnds) {
  auto [stream, feed] = FolderMonitor::makeFedStream();
  feed.deliver({FolderContentChangeEvent::make(1, "/home/me/Notes/a.md", Flags{Flags::created})});
  // Ended before anything is read: the batch must still come out first, and only the read after it
  // gives no value.
  feed.end();
  auto batch = stream->next(std::stop_token{});
  ASSERT_TRUE(batch);
  ASSERT_EQ(batch->size(), 1u);
  EXPECT_EQ((*batch)[0].eventPath(), "/home/me/Notes/a.md");
  EXPECT_FALSE(stream->next(std::stop_token{}));
  EXPECT_TRUE(stream->hasEnded());
  stream.reset();
  feed.deliver({});  // the consumer is gone: nothing happens
}

}  // namespace
}  // namespace orvane
