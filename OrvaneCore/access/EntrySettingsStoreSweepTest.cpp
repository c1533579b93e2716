// The expiry sweep: what it removes, keeps and renews, and that it shares the main
// executor in slices.

#include "OrvaneCore/access/EntrySettingsStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <future>

#include "OrvaneCore/access/internal/EntrySettingsDatabase.h"
#include "Platform/MainExecutor.h"
#include "testing/ManualClock.h"
#include "testing/TempDir.h"
#include "testing/Urls.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Days = std::chrono::duration<int, std::ratio<86'400>>;

// Copies exactly the characters of the view, with no terminating null, so "v" becomes one byte.
SettingBytes bytes(std::string_view text) { return SettingBytes(text.begin(), text.end()); }
using testing::url;

// Runs a sweep to its end on the main executor.
std::expected<SweepResult, EntrySettingsError> sweepToEnd(EntrySettingsStore& store) {
  // Empty means the sweep has not reported yet. Once set, the inner expected tells a result from
  // an error, so a failed sweep also ends the wait below.
  std::optional<std::expected<SweepResult, EntrySettingsError>> outcome;
  store.sweep([&](auto result) { outcome = std::move(result); });
  // The calling thread has to run the executor itself here. Blocking on a future instead would
  // keep the sweep's main-executor work from running.
  EXPECT_TRUE(platform::MainExecutor::shared().runUntil([&] { return outcome.has_value(); }, 60s));
  // On a timeout the caller gets an error value rather than a read of an empty optional, so its
  // own check of the result stops the test.
  if (!outcome) return std::unexpected(EntrySettingsError{EntrySettingsError::SweepInProgress{}});
  return *outcome;
}

struct Mode {
  const char* name;
  bool byHandle;
};
// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const Mode& mode, std::ostream* out) { *out << mode.name; }

// Runs each TEST_P once per Mode, with a new directory and clock each time, so no records carry
// over between tests.
class EntrySettingsSweepTest : public ::testing::TestWithParam<Mode> {
 protected:
  // The mode overrides whatever resolveByFileHandle the caller passed. The path is the same on
  // each call, so a test can fill the database file first and then open a store on it.
  std::shared_ptr<EntrySettingsStore> openStore(EntrySettingsStoreOptions options = {}) {
    options.resolveByFileHandle = GetParam().byHandle;
    auto opened = EntrySettingsStore::open(dir_.mkdir("data") + "/EntrySettings.sqlite", clock_.nowFunction(), options);
    EXPECT_TRUE(opened) << opened.error().describe();
    return *opened;
  }
  // ASSERT_TRUE needs a function returning void and leaves only this helper. The calling test
  // records the failure and goes on.
  void save(EntrySettingsStore& store, const std::string& path, EntryKind kind) {
    auto saved = store.save({{"k", bytes("v")}}, url(path), kind);
    ASSERT_TRUE(saved) << saved.error().describe();
  }
  std::int64_t idOf(EntrySettingsStore& store, const std::string& path) {
    auto inspected = store.inspect(url(path));
    EXPECT_TRUE(inspected && inspected->record) << path;
    // A missing record is reported above and then returned as -1, which lets the test go on
    // without reading an empty optional.
    return inspected && inspected->record ? inspected->record->id : -1;
  }
  // Counts through a connection of its own, so it sees only what the store has committed. The
  // slice test depends on this: rows deleted in an open transaction would still be counted here.
  std::int64_t recordCount(EntrySettingsStore& store) {
    sqlite3* db = nullptr;
    sqlite3_open(store.databasePath().c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM entry_record", -1, &statement, nullptr);
    // A query that yields no row, for example on a busy database, gives -1. That value can't pass
    // for a partial count, which has to be above 0.
    std::int64_t count = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return count;
  }

  testing::TempDir dir_;
  // Time moves only through advance(), which is why the tests can compare lastSeen with now() for
  // equality.
  testing::ManualClock clock_;
};

INSTANTIATE_TEST_SUITE_P(Modes, EntrySettingsSweepTest,
                         ::testing::Values(Mode{"byFileHandle", true}, Mode{"bySearch", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Follows seven records through one sweep that is paused between choosing the expired records and
// deleting them. Folders of 366 days count as expired and one of 300 does not; for files the limit
// falls between 89 and 91 days.
TEST_P(EntrySettingsSweepTest, RemovesExpiredRecordsKeepsLiveFoldersAndSparesWhatWasSeenMeanwhile) {
  std::promise<void> classified;
  std::promise<void> resume;
  EntrySettingsStoreOptions options;
  // The hook must run off this thread: the test blocks on classified below without running the
  // executor, so a hook queued there would never start.
  options.afterSweepClassification = [&] {
    classified.set_value();
    // The limit keeps the sweep's thread from hanging for good if the test stops before it sets
    // resume.
    resume.get_future().wait_for(30s);
  };
  auto store = openStore(options);

  // Folders last seen 366 days before the sweep.
  std::string kept = dir_.mkdir("notes/kept");
  std::string removed = dir_.mkdir("notes/removed");
  std::string renamed = dir_.mkdir("notes/renamed");
  for (const auto& folder : {kept, removed, renamed}) save(*store, folder, EntryKind::folder);
  // The steps add up to the ages at the sweep: 66 + 209 + 2 + 89 = 366 for the first folders, 209
  // + 2 + 89 = 300 for the young one, 2 + 89 = 91 for the old files and 89 for the recent one.
  // Changing one step shifts the age of everything saved before it.
  clock_.advance(Days(66));
  std::string young = dir_.mkdir("notes/young");  // 300 days
  save(*store, young, EntryKind::folder);
  clock_.advance(Days(209));
  // This file stays on disk to the end, yet its record is expected to go: for files age alone
  // decides, while an expired folder is kept if it still exists.
  std::string oldFile = dir_.write("notes/old.md");  // 91 days
  std::string seenMeanwhile = dir_.write("notes/seen.md");
  save(*store, oldFile, EntryKind::file);
  save(*store, seenMeanwhile, EntryKind::file);
  clock_.advance(Days(2));
  std::string recentFile = dir_.write("notes/recent.md");  // 89 days
  save(*store, recentFile, EntryKind::file);
  clock_.advance(Days(89));

  std::filesystem::remove(removed);
  // The young folder is gone from disk too, but its record must survive, because only expired
  // folders are judged by whether they exist.
  std::filesystem::remove(young);
  std::string renamedTo = dir_ / "notes/renamed elsewhere";
  std::filesystem::rename(renamed, renamedTo);
  // Taken before the sweep, so that the later comparison shows the same record was renewed rather
  // than a new one made for the new name.
  std::int64_t renamedId = idOf(*store, renamedTo);

  std::optional<std::expected<SweepResult, EntrySettingsError>> outcome;
  store->sweep([&](auto result) { outcome = std::move(result); });
  // From here the sweep has already picked seen.md as expired and stands still in the hook.
  classified.get_future().wait();
  // Renews lastSeen on a record already marked for deletion. The sweep must check the record again
  // when it deletes, or settings in use would be lost.
  ASSERT_TRUE(store->noteSeen(url(seenMeanwhile), EntryKind::file));
  resume.set_value();
  ASSERT_TRUE(platform::MainExecutor::shared().runUntil([&] { return outcome.has_value(); }, 60s));

  ASSERT_TRUE(*outcome) << outcome->error().describe();
  // Acting on the classification alone would give 3 here, with seen.md among them.
  EXPECT_EQ((*outcome)->deleted, 2u) << "the 91-day file and the folder no longer on disk";
  EXPECT_EQ((*outcome)->renewed, 2u) << "the folders still on disk, one of them renamed";

  // A failed inspect also reads as "does not exist", so the EXPECT_TRUE checks below catch errors
  // as well.
  auto exists = [&](const std::string& path, EntryKind kind) {
    auto inspected = store->inspect(url(path), kind);
    return inspected && inspected->record.has_value();
  };
  EXPECT_FALSE(exists(oldFile, EntryKind::file));
  EXPECT_TRUE(exists(seenMeanwhile, EntryKind::file));
  EXPECT_TRUE(exists(recentFile, EntryKind::file));
  EXPECT_TRUE(exists(kept, EntryKind::folder));
  EXPECT_EQ(store->inspect(url(kept))->record->lastSeen, clock_.now());
  EXPECT_EQ(store->inspect(url(renamedTo))->record->id, renamedId);
  EXPECT_EQ(store->inspect(url(renamedTo))->record->lastSeen, clock_.now());
  // Seven records were saved and two deleted, which leaves kept, renamed, young, seen and recent.
  EXPECT_EQ(recordCount(*store), 5) << "removed folder gone; young folder kept (not yet expired)";
}

// Each case has one folder record 400 days old. What happens to it depends on whether the folder
// is still in place and, if not, on how far and how long the sweep may look for it.
TEST(EntrySettingsSweepFolderTest, ExpiredFolderMovedAwayIsRenewedWhenFoundRemovedWhenNotAndWaitsWhenUnchecked) {
  enum class Expect { renewed, deleted, unchecked };
  const struct {
    const char* name;
    bool moved;
    bool byHandle;
    // The last number separates two of the cases: with 2 the search finds the folder moved from
    // notes/a to notes/elsewhere, with 0 it does not and the record is deleted.
    platform::InodeSearchLimits search;
    // With 0ms a moved folder can't be looked for at all. That must count as undecided, not as
    // gone, while a folder still in place is renewed without using any budget.
    std::chrono::milliseconds budget;
    Expect expected;
  } kCases[] = {
      {"found by file handle", true, true, {1, 250ms, 0}, 10s, Expect::renewed},
      {"found by searching", true, false, {50'000, 250ms, 2}, 10s, Expect::renewed},
      {"beyond the search bounds", true, false, {50'000, 250ms, 0}, 10s, Expect::deleted},
      {"search budget spent", true, false, {50'000, 250ms, 2}, 0ms, Expect::unchecked},
      {"in place: no search needed", false, false, {50'000, 250ms, 2}, 0ms, Expect::renewed},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    testing::ManualClock clock;
    EntrySettingsStoreOptions options;
    options.resolveByFileHandle = c.byHandle;
    options.sweepSearch = c.search;
    options.sweepSearchBudget = c.budget;
    auto store = EntrySettingsStore::open(dir / "EntrySettings.sqlite", clock.nowFunction(), options);
    ASSERT_TRUE(store);
    std::string folder = dir.mkdir("notes/a/b");
    ASSERT_TRUE((*store)->save({{"k", bytes("v")}}, url(folder), EntryKind::folder));
    auto savedAt = clock.now();
    // Stays equal to the original path when nothing is moved, so the checks below serve both kinds
    // of case.
    std::string moved = folder;
    if (c.moved) {
      moved = dir.mkdir("notes/elsewhere") + "/b";
      std::filesystem::rename(folder, moved);
    }
    clock.advance(Days(400));

    auto result = sweepToEnd(**store);
    ASSERT_TRUE(result) << result.error().describe();
    auto inspected = (*store)->inspect(url(moved));
    ASSERT_TRUE(inspected);
    switch (c.expected) {
      case Expect::renewed:
        EXPECT_EQ(result->renewed, 1u);
        ASSERT_TRUE(inspected->record);
        EXPECT_EQ(inspected->record->lastSeen, clock.now());
        break;
      case Expect::deleted:
        EXPECT_EQ(result->deleted, 1u);
        EXPECT_FALSE(inspected->record);
        break;
      case Expect::unchecked:
        EXPECT_EQ(result->undecided, 1u);
        ASSERT_TRUE(inspected->record);
        // The old date must stay. Renewing it would treat an unchecked folder as found, whereas
        // now it is still expired for the next sweep.
        EXPECT_EQ(inspected->record->lastSeen, savedAt);
        break;
    }
  }
}

// Shows that deletion is split into separate commits and that other work gets the main executor
// between them, by sampling the row count while the sweep runs.
TEST_P(EntrySettingsSweepTest, CommitsInSlicesThatLetOtherMainThreadWorkRunBetween) {
  std::string path = dir_.mkdir("data") + "/EntrySettings.sqlite";
  constexpr int kRecords = 3'000;
  {
    auto db = internal::EntrySettingsDatabase::openMain(path, false, path);
    ASSERT_TRUE(db);
    // One transaction covers all the inserts, and the enclosing block closes this connection
    // before the store opens the same file.
    ASSERT_TRUE((*db)->beginWrite());
    for (int i = 0; i < kRecords; ++i) {
      EntryRecord record;
      // Nothing exists at these paths and nothing needs to, since file records expire by age.
      record.canonicalPath = "/gone/n" + std::to_string(i) + ".md";
      record.normalizedPath = record.canonicalPath;
      record.lastSeen = clock_.now();
      auto id = (*db)->insertRecord(record);
      ASSERT_TRUE(id);
      ASSERT_TRUE((*db)->upsertSetting(*id, "folds", bytes("x")));
    }
    ASSERT_TRUE((*db)->commit());
  }
  EntrySettingsStoreOptions options;
  // Far too short for 3,000 deletions, so the sweep has to stop and continue many times.
  options.sweepSliceTime = 200us;
  auto store = openStore(options);
  clock_.advance(Days(91));

  bool done = false;
  std::vector<std::int64_t> seenCounts;
  // A std::function, because the lambda posts itself again and so needs a name to capture by
  // reference.
  std::function<void()> heartbeat = [&] {
    seenCounts.push_back(recordCount(*store));
    if (!done) platform::MainExecutor::shared().postAfter(100us, heartbeat);
  };
  platform::MainExecutor::shared().post(heartbeat);
  auto result = sweepToEnd(*store);
  // Must be set before the executor runs again: a queued heartbeat refers to locals of this test
  // and has to finish while they still exist.
  done = true;
  platform::MainExecutor::shared().runFor(5ms);  // lets the last heartbeat end the chain

  ASSERT_TRUE(result) << result.error().describe();
  EXPECT_EQ(result->deleted, static_cast<std::size_t>(kRecords));
  EXPECT_GT(result->longestMainThreadSlice, 0s);
  EXPECT_EQ(recordCount(*store), 0);
  // A count such as 1,200 proves both points at once: a slice was committed, and the executor ran
  // something before the next one. A single transaction would show only 3,000 or 0.
  bool sawPartial = std::any_of(seenCounts.begin(), seenCounts.end(),
                                [](std::int64_t count) { return count > 0 && count < kRecords; });
  EXPECT_TRUE(sawPartial) << "the main executor ran nothing between the sweep's slices";
}

TEST(EntrySettingsSweepLifecycleTest, OneSweepAtATimeAndAStoreMayGoAwayMidSweep) {
  testing::TempDir dir;
  testing::ManualClock clock;
  std::promise<void> release;
  // A shared_future can be copied into the hook, which then holds no reference to the test's
  // locals.
  std::shared_future<void> released = release.get_future().share();
  EntrySettingsStoreOptions options;
  options.afterSweepClassification = [released] { released.wait_for(30s); };
  auto store = EntrySettingsStore::open(dir / "EntrySettings.sqlite", clock.nowFunction(), options);
  ASSERT_TRUE(store);
  std::string note = dir.write("n.md");
  ASSERT_TRUE((*store)->save({{"k", bytes("v")}}, url(note), EntryKind::file));
  clock.advance(Days(100));

  int completions = 0;
  std::optional<EntrySettingsError> second;
  (*store)->sweep([&](auto) { ++completions; });
  (*store)->sweep([&](auto result) {
    if (!result) second = result.error();
  });
  // The first sweep is held in its hook and can't finish meanwhile, so the second call is sure to
  // meet a running sweep.
  platform::MainExecutor::shared().runUntil([&] { return second.has_value(); }, 10s);
  ASSERT_TRUE(second);
  EXPECT_TRUE(std::holds_alternative<EntrySettingsError::SweepInProgress>(second->value));

  // Without this the hook could hold the sweep for up to 30 seconds, and the short run below would
  // prove nothing about a late completion.
  release.set_value();
  store->reset();  // the running sweep ends with its store, silently
  // Gives a completion that was wrongly queued the chance to arrive before the count is checked.
  platform::MainExecutor::shared().runFor(50ms);
  EXPECT_EQ(completions, 0);
}

TEST(EntrySettingsSweepLifecycleTest, InMemoryStoreSweepsToo) {
  testing::TempDir dir;
  testing::ManualClock clock;
  auto store = EntrySettingsStore::inMemory(clock.nowFunction());
  std::string note = dir.write("n.md");
  ASSERT_TRUE(store->save({{"k", bytes("v")}}, url(note), EntryKind::file));
  clock.advance(Days(91));
  auto result = sweepToEnd(*store);
  ASSERT_TRUE(result) << result.error().describe();
  EXPECT_EQ(result->deleted, 1u);
  // An item without a record reads as an empty map, not as an error. The note itself is still on
  // disk.
  EXPECT_TRUE(store->settings(url(note), EntryKind::file)->empty());
}

}  // namespace
}  // namespace orvane
