// Settings follow items across renames, moves and replacing saves, on real files.

#include "OrvaneCore/access/EntrySettingsStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "OrvaneCore/access/internal/EntrySettingsDatabase.h"
#include "OrvaneCore/entries/SortOrderPayload.h"
#include "testing/ManualClock.h"
#include "testing/TempDir.h"
#include "testing/Urls.h"

namespace orvane {
namespace {

using testing::url;

using namespace std::chrono_literals;

SettingBytes bytes(std::string_view text) { return SettingBytes(text.begin(), text.end()); }

// The inverse of bytes(), used so that failed comparisons print readable strings.
std::string text(const SettingBytes& value) { return std::string(value.begin(), value.end()); }

// Uses lstat, so a symbolic link would give its own inode rather than that of its target.
std::uint64_t inodeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

// rename() keeps the inode and silently replaces an existing target. The tests of replacing saves
// and of taking over a name rely on both.
void move(const std::string& from, const std::string& to) {
  ASSERT_EQ(std::rename(from.c_str(), to.c_str()), 0) << from << " -> " << to;
}

// The two ways a moved item is found: the kernel's file handle (this process may open
// handles when it has CAP_DAC_READ_SEARCH) and the bounded search every user has.
struct Mode {
  const char* name;
  bool byHandle;
};
constexpr Mode kModes[] = {{"byFileHandle", true}, {"bySearch", false}};
void PrintTo(const Mode& mode, std::ostream* out) { *out << mode.name; }

// Each test runs once by file handle and once by search. Expectations that don't ask for the mode
// must therefore hold for both ways of finding a moved item.
class EntrySettingsStoreTest : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override { store_ = openStore(); }

  // Uses the same database path on each call, so a second call gives a store with other options
  // over the records already saved.
  std::shared_ptr<EntrySettingsStore> openStore(EntrySettingsStoreOptions options = {}) {
    options.resolveByFileHandle = GetParam().byHandle;
    auto opened = EntrySettingsStore::open(dir_.mkdir("data") + "/EntrySettings.sqlite", clock_.nowFunction(), options);
    EXPECT_TRUE(opened) << opened.error().describe();
    return opened ? *opened : nullptr;
  }


  // The value of "k" as the store reads it for the item, or "-" when there is none.
  std::string valueAt(const std::string& path, EntryKind kind = EntryKind::file) {
    auto read = store_->settings(url(path), kind);
    EXPECT_TRUE(read) << read.error().describe();
    // Checked first because at() throws when the key is missing.
    if (!read || !read->contains("k")) return "-";
    return text(read->at("k"));
  }

  // Writes only the key "k", so other keys of the same record are left as they are.
  void saveValue(const std::string& path, std::string_view value, EntryKind kind = EntryKind::file) {
    auto saved = store_->save({{"k", bytes(value)}}, url(path), kind);
    ASSERT_TRUE(saved) << saved.error().describe();
  }

  // Shows which case the store sees without changing the record: a moved item goes on being
  // reported as moved until a save or noteSeen re-points it.
  Lookup lookupOf(const std::string& path, EntryKind kind = EntryKind::file) {
    auto found = store_->lookup(url(path), kind);
    EXPECT_TRUE(found) << found.error().describe();
    return found ? *found : Lookup{Lookup::NoRecord{}};
  }

  std::optional<EntryRecord> recordAt(const std::string& path) {
    auto inspected = store_->inspect(url(path));
    EXPECT_TRUE(inspected) << inspected.error().describe();
    return inspected ? inspected->record : std::nullopt;
  }

  testing::TempDir dir_;
  testing::ManualClock clock_;
  // Declared last, so it is destroyed first, before the clock it reads and the directory that
  // holds its database.
  std::shared_ptr<EntrySettingsStore> store_;
};

INSTANTIATE_TEST_SUITE_P(Modes, EntrySettingsStoreTest, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(EntrySettingsStoreTest, SaveUpsertsGivenKeysAndKeepsTheOthers) {
  std::string note = dir_.write("notes/a.md", "text");
  ASSERT_TRUE(store_->save({{"k", bytes("1")}, {"other", bytes("x")}}, url(note), EntryKind::file));
  ASSERT_TRUE(store_->save({{"k", bytes("2")}}, url(note), EntryKind::file));
  // Saves an unchanged value along with an empty one. The empty value must come back as a present
  // key with no bytes, not as a missing key.
  ASSERT_TRUE(store_->save({{"k", bytes("2")}, {"empty", {}}}, url(note), EntryKind::file));

  auto inspected = store_->inspect(url(note));
  ASSERT_TRUE(inspected);
  // Compares the whole map: "other" appears only in the first save, so it would be missing if a
  // save replaced the full set.
  EXPECT_EQ(inspected->settings, (EntrySettings{{"k", bytes("2")}, {"other", bytes("x")}, {"empty", {}}}));
  EXPECT_EQ(inspected->lookup.caseName(), "recordOfEntry");
  EXPECT_EQ(inspected->record->canonicalPath, note);
}

TEST_P(EntrySettingsStoreTest, MissingItemReadsEmptyIsNotNotedAndCannotBeSaved) {
  std::string gone = dir_ / "notes/never.md";
  EXPECT_EQ(valueAt(gone), "-");
  // Noting a missing item succeeds and does nothing, whereas saving to it is an error that carries
  // the path.
  EXPECT_TRUE(store_->noteSeen(url(gone), EntryKind::file));
  auto saved = store_->save({{"k", bytes("1")}}, url(gone), EntryKind::file);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), (EntrySettingsError{EntrySettingsError::NoSuchFile{gone}}));
  // NoEntry means nothing is at the path. An item that exists but was never saved gives noRecord
  // instead.
  EXPECT_TRUE(std::holds_alternative<Lookup::NoEntry>(lookupOf(gone).value));

  // noteSeen never creates a record either.
  std::string note = dir_.write("notes/unsaved.md");
  ASSERT_TRUE(store_->noteSeen(url(note), EntryKind::file));
  EXPECT_FALSE(recordAt(note));
}

TEST_P(EntrySettingsStoreTest, FolderRenamedWithinItsParentKeepsItsSortOrder) {
  std::string before = dir_.mkdir("notes/Projects");
  auto order = encodeSortOrderPayload({WorkspaceSortOrder::Key::modificationDate,
                                       WorkspaceSortOrder::Direction::descending, true});
  ASSERT_TRUE(store_->save({{std::string(kSortOrderSettingKey), order}}, url(before), EntryKind::folder));
  std::string after = dir_ / "notes/Archive";
  // The old name stays free here. When another file takes it within the same folder, the store
  // leaves the settings with the name, as the backup test below shows.
  move(before, after);

  auto read = store_->settings(url(after), EntryKind::folder);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->at(std::string(kSortOrderSettingKey)), order);
  // The settings() call just above found the record but left it at its old path, so the lookup
  // still says moved. Reading does not write.
  EXPECT_EQ(lookupOf(after, EntryKind::folder).caseName(), "recordOfMovedEntry");

  // Noting it re-points the record to the new path.
  ASSERT_TRUE(store_->noteSeen(url(after), EntryKind::folder));
  EXPECT_EQ(lookupOf(after, EntryKind::folder).caseName(), "recordOfEntry");
  EXPECT_EQ(recordAt(after)->canonicalPath, after);
}

TEST_P(EntrySettingsStoreTest, FileMovedAwayKeepsSettingsAndTheNewFileAtItsOldPathGetsNone) {
  std::string old = dir_.write("notes/inbox/n.md", "moved one");
  saveValue(old, "mine");
  // The move has to cross folders. Within one folder, a newcomer at the old name would look like
  // an editor's backup and keep the settings.
  std::string moved = dir_.mkdir("notes/done") + "/n.md";
  move(old, moved);
  dir_.write("notes/inbox/n.md", "a different note");

  // Asked first at the old path: the record's item is found elsewhere.
  auto atOld = lookupOf(old);
  ASSERT_TRUE(std::holds_alternative<Lookup::RecordOfEntryMovedAway>(atOld.value)) << atOld.caseName();
  EXPECT_EQ(std::get<Lookup::RecordOfEntryMovedAway>(atOld.value).newPath, url(moved));
  // A record does lie at this path, but it belongs to the moved file, so the newcomer must read
  // nothing from it.
  EXPECT_EQ(valueAt(old), "-");
  EXPECT_EQ(valueAt(moved), "mine");

  // Saving the newcomer re-points the old record and gives the newcomer its own.
  saveValue(old, "newcomer");
  EXPECT_EQ(valueAt(old), "newcomer");
  EXPECT_EQ(valueAt(moved), "mine");
  // The save at the old path wrote the moved file's new path into its record, though that file was
  // never saved or noted itself.
  EXPECT_EQ(recordAt(moved)->canonicalPath, moved);
}

// The mirror of the test above: the first question comes from the new path, so the record has to
// be found by the item's identity, as no record has that path yet.
TEST_P(EntrySettingsStoreTest, FileMovedAwayIsFollowedWhenAskedAtItsNewPathFirst) {
  std::string old = dir_.write("notes/inbox/n.md", "moved one");
  saveValue(old, "mine");
  std::string moved = dir_.mkdir("notes/done") + "/n.md";
  move(old, moved);
  dir_.write("notes/inbox/n.md", "a different note");

  EXPECT_EQ(valueAt(moved), "mine");
  // Re-points the record to the new path and so leaves the old path without one. The newcomer
  // there then reads as having no settings.
  saveValue(moved, "mine, again");
  EXPECT_EQ(valueAt(old), "-");
  EXPECT_EQ(valueAt(moved), "mine, again");
}

TEST_P(EntrySettingsStoreTest, ReplacingSaveKeepsSettingsAndTakesTheNewInode) {
  std::string note = dir_.write("notes/n.md", "v1");
  saveValue(note, "folded");
  std::uint64_t before = inodeOf(note);
  // An editor's atomic save: a new file beside it, renamed over it.
  std::string temporary = dir_.write("notes/.n.md.tmp", "v2");
  move(temporary, note);
  // A precondition of the test: with the same inode the checks below would pass without showing
  // anything.
  ASSERT_NE(inodeOf(note), before);

  // The old inode no longer exists anywhere, so the record stays with the name and counts as the
  // entry's own despite the new inode.
  EXPECT_EQ(lookupOf(note).caseName(), "recordOfEntry");
  EXPECT_EQ(valueAt(note), "folded");
  ASSERT_TRUE(store_->noteSeen(url(note), EntryKind::file));
  // The clock has not moved since the save, so the once-a-day limit on renewing lastSeen must not
  // hold back a changed inode.
  EXPECT_EQ(recordAt(note)->inode, inodeOf(note));
}

TEST_P(EntrySettingsStoreTest, BackupStyleSaveInOneFolderIsNotFollowedByInode) {
  // Renaming a file within its folder while another file takes the old name is how some
  // editors keep a backup: the settings stay with the name.
  std::string note = dir_.write("notes/n.md", "v1");
  saveValue(note, "folded");
  std::string backup = dir_ / "notes/n.md~";
  // The backup keeps the inode the record knows, so going by the inode alone would take the
  // settings away from the note being edited.
  move(note, backup);
  dir_.write("notes/n.md", "v2");

  EXPECT_EQ(lookupOf(backup).caseName(), "noRecord");
  EXPECT_EQ(valueAt(backup), "-");
  EXPECT_EQ(lookupOf(note).caseName(), "recordOfEntry");
  EXPECT_EQ(valueAt(note), "folded");
}

TEST_P(EntrySettingsStoreTest, HardLinkedFileIsNotFollowedOnAGuess) {
  const struct {
    const char* name;
    bool extraLink;
    const char* expected;
  } kCases[] = {{"single link", false, "recordOfMovedEntry"}, {"two links", true, "noRecord"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folders, so the files and records of the first can't affect the
    // second.
    std::string root = std::string("links/") + (c.extraLink ? "two" : "one");
    std::string original = dir_.write(root + "/x/a.md", "linked");
    saveValue(original, "linked");
    std::string elsewhere = dir_.mkdir(root + "/y") + "/b.md";
    // Link and then unlink is a move done in two steps. The inode's link count goes 1, 2, 1 with a
    // single link, and 1, 2, 3, 2 with the extra one.
    ASSERT_EQ(::link(original.c_str(), elsewhere.c_str()), 0);
    if (c.extraLink) {
      // After the unlink two names share the inode and nothing tells which of them the item moved
      // to, so the store must not choose.
      ASSERT_EQ(::link(original.c_str(), (elsewhere + ".2").c_str()), 0);
    }
    ASSERT_EQ(::unlink(original.c_str()), 0);
    // Takes the old path, so the record's path now leads to a different item. The newcomer can't
    // get the same inode number, because the link elsewhere still holds it.
    dir_.write(root + "/x/a.md", "another file at the old path");
    EXPECT_EQ(lookupOf(elsewhere).caseName(), c.expected);
  }
}

TEST_P(EntrySettingsStoreTest, RecordOfAnotherKindIsReplacedBySaving) {
  std::string item = dir_.mkdir("notes/thing");
  // Saves a folder under the kind file. The store accepts this, which gives a record whose kind
  // differs from the one asked for next.
  saveValue(item, "as a file", EntryKind::file);
  EXPECT_EQ(lookupOf(item, EntryKind::folder).caseName(), "recordOfAnotherEntry");
  EXPECT_EQ(valueAt(item, EntryKind::folder), "-");

  ASSERT_TRUE(store_->save({{"other", bytes("as a folder")}}, url(item), EntryKind::folder));
  auto inspected = store_->inspect(url(item), EntryKind::folder);
  ASSERT_TRUE(inspected);
  // "k" must be gone: a record of another kind is replaced whole, not merged as in a second save
  // of the same kind.
  EXPECT_EQ(inspected->settings, (EntrySettings{{"other", bytes("as a folder")}}));
  EXPECT_EQ(inspected->record->kind, EntryKind::folder);
  EXPECT_EQ(valueAt(item, EntryKind::file), "-");
}

TEST_P(EntrySettingsStoreTest, ItemsThatSwappedFoldersEachKeepTheirOwnSettings) {
  std::string a = dir_.write("notes/x/a.md", "A");
  std::string b = dir_.write("notes/y/b.md", "B");
  saveValue(a, "A");
  saveValue(b, "B");
  // The swap needs a third name, since renaming a straight onto b would destroy b.
  std::string parked = dir_ / "notes/parked.md";
  move(a, parked);
  move(b, a);
  move(parked, b);

  // The item now at a is known by the record for y/b.md, while the path a is still held by the
  // other item's record. The lookup has to report both: the record that moves in and the one it
  // displaces.
  auto found = lookupOf(a);
  ASSERT_TRUE(std::holds_alternative<Lookup::RecordOfMovedEntry>(found.value)) << found.caseName();
  const auto& moved = std::get<Lookup::RecordOfMovedEntry>(found.value);
  ASSERT_TRUE(moved.displacing);
  ASSERT_TRUE(std::holds_alternative<Displaced::Moved>(moved.displacing->value));
  EXPECT_EQ(std::get<Displaced::Moved>(moved.displacing->value).to, url(b));

  EXPECT_EQ(valueAt(a), "B");
  saveValue(a, "B2");  // applies both re-pointings
  EXPECT_EQ(valueAt(a), "B2");
  EXPECT_EQ(valueAt(b), "A");
  // b was never saved after the swap, so only the save at a can have re-pointed its record.
  EXPECT_EQ(lookupOf(b).caseName(), "recordOfEntry");
}

TEST_P(EntrySettingsStoreTest, ItemMovedOntoTheNameOfADeletedOneTakesItsPlace) {
  std::string a = dir_.write("notes/x/a.md", "A");
  std::string b = dir_.write("notes/y/b.md", "B");
  saveValue(a, "A");
  saveValue(b, "B");
  ASSERT_EQ(::unlink(a.c_str()), 0);
  // Unlike the swap, the item that had this name no longer exists, so its record has nowhere to be
  // re-pointed to.
  move(b, a);

  auto found = lookupOf(a);
  ASSERT_TRUE(std::holds_alternative<Lookup::RecordOfMovedEntry>(found.value)) << found.caseName();
  const auto& moved = std::get<Lookup::RecordOfMovedEntry>(found.value);
  ASSERT_TRUE(moved.displacing);
  // The kernel proves the old item gone; a search that does not find it proves nothing,
  // so then the old record is only detached from the path, its settings kept.
  if (GetParam().byHandle) {
    EXPECT_TRUE(std::holds_alternative<Displaced::Deleted>(moved.displacing->value));
  } else {
    EXPECT_TRUE(std::holds_alternative<Displaced::Detached>(moved.displacing->value));
  }
  EXPECT_EQ(valueAt(a), "B");
  saveValue(a, "B2");
  auto record = recordAt(a);
  ASSERT_TRUE(record);
  // The record left at the path is that of the item moved in, known by its inode, and not the
  // deleted item's record brought up to date.
  EXPECT_EQ(record->inode, inodeOf(a));
  EXPECT_EQ(valueAt(a), "B2");
}

TEST_P(EntrySettingsStoreTest, DetachedRecordIsStillFollowedToWhereItsItemWent) {
  // The search may not reach far enough: the item at the path is taken by another, and the
  // old record must survive to be found when its own item shows up.
  EntrySettingsStoreOptions tight;
  tight.lookupSearch = {1, 25ms, 0};
  // Replaces the store from SetUp with one over the same database whose lookups search within much
  // narrower bounds.
  store_ = openStore(tight);
  std::string a = dir_.write("notes/x/a.md", "A");
  std::string b = dir_.write("notes/y/b.md", "B");
  saveValue(a, "A");
  saveValue(b, "B");
  // Far enough from notes/x that the narrow search misses it, while a file handle finds it at any
  // depth.
  std::string far = dir_.mkdir("far/away/deep") + "/a.md";
  move(a, far);
  move(b, a);

  EXPECT_EQ(valueAt(a), "B");
  saveValue(a, "B2");
  // Holds in both modes: taking over the path must not cost the displaced record its settings,
  // even when its item could not be found at that moment.
  EXPECT_EQ(valueAt(far), "A");
  // The kernel's handle found it at once and the save re-pointed it; the search left it
  // detached, to be followed by identity now.
  EXPECT_EQ(lookupOf(far).caseName(), GetParam().byHandle ? "recordOfEntry" : "recordOfMovedEntry");
}

TEST_P(EntrySettingsStoreTest, NewItemThatReusesAFreedInodeDoesNotInheritItsRecord) {
  std::string old = dir_.write("notes/x/old.md", "old");
  saveValue(old, "old settings");
  std::uint64_t freed = inodeOf(old);
  ASSERT_EQ(::unlink(old.c_str()), 0);
  // File systems hand freed inode numbers out again, often at once.
  std::string reused;
  // The candidates are left on disk, so each keeps its inode and the next file has to take
  // another. The loop ends at the first match or after 200 files.
  for (int i = 0; i < 200 && reused.empty(); ++i) {
    std::string candidate = dir_.write("notes/x/new" + std::to_string(i) + ".md", "new");
    if (inodeOf(candidate) == freed) reused = candidate;
  }
  // Without a reused inode the case never arises, so the test is skipped rather than passed.
  if (reused.empty()) GTEST_SKIP() << "the file system did not reuse the inode";

  // The folder and the inode number both match the old record, yet the file is a different one. An
  // inode number alone is therefore not enough to follow an item.
  EXPECT_EQ(lookupOf(reused).caseName(), "noRecord");
  EXPECT_EQ(valueAt(reused), "-");
}

TEST_P(EntrySettingsStoreTest, NoteSeenRenewsLastSeenAtMostOnceADay) {
  std::string note = dir_.write("notes/n.md");
  saveValue(note, "v");
  auto saved = clock_.now();
  EXPECT_EQ(recordAt(note)->lastSeen, saved);

  // The limit is strict: at exactly 86,400 seconds after the save nothing is written, and the one
  // second added below makes it 86,401 and renews the date.
  clock_.advance(24h);
  ASSERT_TRUE(store_->noteSeen(url(note), EntryKind::file));
  EXPECT_EQ(recordAt(note)->lastSeen, saved) << "exactly a day later is not more than a day";

  clock_.advance(1s);
  ASSERT_TRUE(store_->noteSeen(url(note), EntryKind::file));
  EXPECT_EQ(recordAt(note)->lastSeen, clock_.now());

  clock_.advance(1h);
  // Only an hour has passed since the last renewal, too little for noteSeen, so the new date can
  // only come from the save.
  saveValue(note, "w");
  EXPECT_EQ(recordAt(note)->lastSeen, clock_.now()) << "every save renews it";
}

// Not parameterized by Mode: the store is opened with its default options, because where items are
// tracked by path alone there is nothing to find by identity.
class PathOnlyVolumeTest : public ::testing::Test {};

TEST_F(PathOnlyVolumeTest, ItemsOnAVolumeWithoutPersistentIDsAreTrackedByPathAlone) {
  // tmpfs keeps no inode numbers across mounts: the store must not follow them there.
  std::error_code ignored;
  // The overload with an error code reports a missing directory as false instead of throwing.
  if (!std::filesystem::is_directory("/dev/shm", ignored)) GTEST_SKIP() << "no /dev/shm";
  std::string base = "/dev/shm/orvane-settings-XXXXXX";
  // mkdtemp writes the generated name over the X's in place, so base holds the real path
  // afterwards.
  ASSERT_TRUE(::mkdtemp(base.data()));
  struct Cleanup {
    std::string path;
    // Runs however the test ends, including the early returns of a failed ASSERT or a skip, so
    // nothing stays behind in shared memory.
    ~Cleanup() { std::filesystem::remove_all(path); }
  } cleanup{base};
  auto vi = EntrySettingsStore::readVolumeAndInode(*CanonicalFileURL::fromFilePath(base));
  ASSERT_TRUE(vi);
  if (vi->volumeSupportsPersistentIDs) GTEST_SKIP() << "/dev/shm is not tmpfs here";

  testing::TempDir data;
  testing::ManualClock clock;
  // The database lies in a separate temporary directory, so only the items are on the volume under
  // test.
  auto store = EntrySettingsStore::open(data / "EntrySettings.sqlite", clock.nowFunction());
  ASSERT_TRUE(store);
  std::filesystem::create_directories(base + "/x");
  std::filesystem::create_directories(base + "/y");
  std::string a = base + "/x/a.md";
  { std::FILE* f = std::fopen(a.c_str(), "w"); std::fclose(f); }
  ASSERT_TRUE((*store)->save({{"k", bytes("a")}}, url(a), EntryKind::file));

  std::string moved = base + "/y/a.md";
  // The same steps as in the moved-away test above, with the opposite outcome: the moved file
  // loses its settings and the newcomer at the old path takes them over.
  move(a, moved);
  { std::FILE* f = std::fopen(a.c_str(), "w"); std::fclose(f); }
  auto atMoved = (*store)->lookup(url(moved), EntryKind::file);
  ASSERT_TRUE(atMoved);
  EXPECT_EQ(atMoved->caseName(), "noRecord");
  auto atOld = (*store)->lookup(url(a), EntryKind::file);
  ASSERT_TRUE(atOld);
  EXPECT_EQ(atOld->caseName(), "recordOfEntry") << "a record at the path is the entry's own";
  // The newcomer reads the value saved for the first file, as the path is the only identity the
  // store has on this volume.
  EXPECT_EQ((*store)->settings(url(a), EntryKind::file)->at("k"), bytes("a"));
}

// The setting entity cannot exist without its record.
TEST(EntrySettingsDatabaseTest, SettingWithoutItsRecordFailsValidationAndRecordsCascade) {
  testing::TempDir dir;
  // Works on the database class directly, since the store's save makes the record itself and gives
  // no way to name a missing one.
  auto db = internal::EntrySettingsDatabase::openMain(dir / "db.sqlite", false, dir / "db.sqlite");
  ASSERT_TRUE(db) << db.error().describe();
  EntryRecord record;
  record.canonicalPath = "/n.md";
  record.normalizedPath = "/n.md";
  auto id = (*db)->insertRecord(record);
  ASSERT_TRUE(id);

  const struct {
    const char* name;
    // Two ways to lack a record: no id at all, and an id that no row has. This database holds a
    // single record, so *id + 100 can't exist.
    std::optional<std::int64_t> record;
  } kMissing[] = {{"no record", std::nullopt}, {"no such record", *id + 100}};
  for (const auto& c : kMissing) {
    SCOPED_TRACE(c.name);
    auto stored = (*db)->upsertSetting(c.record, "folds", bytes("x"));
    ASSERT_FALSE(stored);
    // Both cases must give the same error, which names the setting's key rather than the record.
    EXPECT_EQ(stored.error(), (EntrySettingsError{EntrySettingsError::MissingRecord{"folds"}}));
    EXPECT_NE(stored.error().describe().find("1570"), std::string::npos);
  }

  // The same key and value succeed with a valid id, so the refusals above were due to the record
  // alone and left the connection usable.
  ASSERT_TRUE((*db)->upsertSetting(*id, "folds", bytes("x")));
  ASSERT_TRUE((*db)->deleteRecord(*id));
  // Counts the whole table without a filter. That also shows the two refused settings left no rows
  // behind.
  auto orphans = (*db)->connection().queryInt64("SELECT count(*) FROM entry_setting");
  ASSERT_TRUE(orphans);
  EXPECT_EQ(*orphans, 0) << "deleting a record deletes its settings";
}

}  // namespace
}  // namespace orvane
