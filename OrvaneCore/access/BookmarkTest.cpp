#include "OrvaneCore/access/Bookmark.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "OrvaneCore/access/internal/BookmarkBlob.h"
#include "Platform/MainExecutor.h"
#include "testing/TempDir.h"
#include "testing/Unprivileged.h"

namespace orvane {
namespace {

class CountingAccess final : public SecurityScopeAccess {
 public:
  // Counts the attempt even when it is refused, so starts can exceed stops without a leak.
  bool startAccessing(const CanonicalFileURL&) override {
    ++starts;
    return !refuse;
  }
  void stopAccessing(const CanonicalFileURL&) override { ++stops; }
  bool refuse = false;
  int starts = 0, stops = 0;
};

PlainFolder folderAt(const std::string& path) {
  auto folder = PlainFolder::fromFilePath(path);
  if (!folder) throw std::runtime_error("not a plain folder: " + path);
  return *folder;
}

// The folder must exist, since making a bookmark records details of the folder on disk.
Bookmark bookmarkOf(const std::string& path) {
  auto bookmark = Bookmark::make(folderAt(path));
  if (!bookmark) throw std::runtime_error(bookmark.error().describe());
  return *bookmark;
}

// Expects data that Bookmark::make() produced: the decoded result is used without a check, so
// damaged data must not be passed in.
internal::BookmarkRecord recordOf(const Bookmark& bookmark) { return *internal::decodeBookmarkRecord(bookmark.data()); }

// What resolving answered, as a small number, so that a child process can report it.
enum Outcome : int { kNone = 10, kFresh, kStale, kElsewhere, kFailed };
const char* outcomeName(int outcome) {
  switch (outcome) {
    case kNone: return "no resolution";
    case kFresh: return "found in place";
    case kStale: return "found moved (stale)";
    case kElsewhere: return "found at an unexpected place";
    case kFailed: return "failed";
    default: return "child did not report";
  }
}

// Failure, no resolution and wrong place are checked before staleness, so kFresh and kStale both
// imply the expected path. The resolution is dropped on return, and its access with it.
int resolveOutcome(const Bookmark& bookmark, const std::string& expectedPath) {
  auto resolved = bookmark.resolve();
  if (!resolved) return kFailed;
  if (!*resolved) return kNone;
  if ((*resolved)->folder().canonicalFileURL().path() != expectedPath) return kElsewhere;
  return (*resolved)->isStale ? kStale : kFresh;
}

class BookmarkTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = SecurityScopeAccess::setCurrent(access_); }
  void TearDown() override {
    // Work still queued on the main executor runs while the counting access is installed, not
    // against the one restored below.
    platform::MainExecutor::shared().runUntilIdle();
    SecurityScopeAccess::setCurrent(previous_);
  }
  CountingAccess& access() { return *access_; }
  testing::TempDir dir;

 private:
  std::shared_ptr<CountingAccess> access_ = std::make_shared<CountingAccess>();
  std::shared_ptr<SecurityScopeAccess> previous_;
};

TEST_F(BookmarkTest, ResolvesTheSameFolderWithOneStartedScope) {
  auto bookmark = bookmarkOf(dir.mkdir("Notes"));
  {
    // The block limits the lifetime of the resolution: access must last as long as it does and end
    // with it.
    auto resolved = bookmark.resolve();
    ASSERT_TRUE(resolved) << resolved.error().describe();
    ASSERT_TRUE(*resolved);
    EXPECT_EQ((*resolved)->folder(), bookmark.plainFolder());
    EXPECT_FALSE((*resolved)->isStale);
    EXPECT_EQ(access().starts, 1);
    EXPECT_EQ(access().stops, 0);
  }
  EXPECT_EQ(access().stops, 1) << "releasing the resolution ends the access";
}

TEST_F(BookmarkTest, RefusedAccessOrAPackageIsNoResolution) {
  auto notes = bookmarkOf(dir.mkdir("Notes"));
  // A refusal is not an error: resolve() succeeds with an empty optional.
  access().refuse = true;
  auto refused = notes.resolve();
  ASSERT_TRUE(refused);
  EXPECT_FALSE(*refused);
  EXPECT_EQ(access().stops, 0) << "nothing was started";

  access().refuse = false;
  // The bookmark is made while the folder is still a plain one; the rename then turns it into a
  // package. It is found there, access is started, and only then is it turned down.
  auto bundle = bookmarkOf(dir.mkdir("Draft"));
  std::filesystem::rename(dir / "Draft", dir / "Draft.textbundle");
  auto package = bundle.resolve();
  ASSERT_TRUE(package);
  EXPECT_FALSE(*package);
  // One refused and one granted start make two, and only the granted one has to be stopped.
  EXPECT_EQ(access().starts, 2);
  EXPECT_EQ(access().stops, 1) << "the scope of a folder that is not plain is let go";
}

// Each case moves a bookmarked folder for real, then resolves it once in this process
// (which may open file handles, as root can) and once in a child without privileges
// (which must search).
TEST_F(BookmarkTest, FindsMovedFoldersWithinTheBound) {
  // The two last columns differ in one case: from "a/b/c/d/Notes" to "x/Notes" is too far for the
  // search, while the file handle still leads there. The shorter move from "a/Notes" to
  // "b/c/Archive" is found both ways.
  const struct {
    const char* name;
    const char* folder;
    const char* movedTo;  // null: deleted; same as folder: left or replaced in place
    bool replaceInPlace;
    int withHandle;
    int bySearch;
  } kCases[] = {
      {"left in place", "Notes", "Notes", false, kFresh, kFresh},
      {"renamed in place", "Notes", "Renamed", false, kStale, kStale},
      {"moved into a sibling folder", "a/Notes", "b/Notes", false, kStale, kStale},
      {"moved and renamed into a cousin", "a/Notes", "b/c/Archive", false, kStale, kStale},
      {"moved beyond the search bound", "a/b/c/d/Notes", "x/Notes", false, kStale, kNone},
      {"deleted", "Notes", nullptr, false, kNone, kNone},
      {"replaced by another folder of its name", "Notes", "Notes", true, kNone, kNone},
  };
  // Without user namespaces the search cannot be isolated from the handle.
  const bool canDropPrivileges = testing::runUnprivileged([] { return 0; }).has_value();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new root for each case, so that a search cannot come across folders of an earlier one.
    testing::TempDir root;
    const std::string original = root.mkdir(c.folder);
    root.write(std::string(c.folder) + "/note.md", "# hello");
    const Bookmark bookmark = bookmarkOf(original);
    const auto record = recordOf(bookmark);
    ASSERT_TRUE(record.identityIsDurable) << "the temporary folder's volume cannot follow folders";
    if (c.replaceInPlace && !record.fileHandle) continue;  // a reused inode number looks the same

    std::string expected = root / (c.movedTo ? c.movedTo : c.folder);
    if (!c.movedTo) {
      std::filesystem::remove_all(original);
    } else if (c.replaceInPlace) {
      std::filesystem::remove_all(original);
      // The new folder has the old path but another identity, so the path alone must not count as
      // finding it.
      root.mkdir(c.folder);
    } else if (expected != original) {
      // rename() does not create missing parents such as "b/c".
      std::filesystem::create_directories(std::filesystem::path(expected).parent_path());
      std::filesystem::rename(original, expected);
    }

    // A record without a file handle leaves this process nothing but the search, so the search
    // column applies to it too.
    const int withHandle = record.fileHandle ? c.withHandle : c.bySearch;
    EXPECT_EQ(resolveOutcome(bookmark, expected), withHandle) << outcomeName(resolveOutcome(bookmark, expected));
    if (!canDropPrivileges) continue;
    // The child can hand back only its exit code. The outcomes start at 10, which keeps them apart
    // from the usual 0 and 1.
    auto bySearch = testing::runUnprivileged([&] { return resolveOutcome(bookmark, expected); });
    ASSERT_TRUE(bySearch);
    EXPECT_EQ(*bySearch, c.bySearch) << outcomeName(*bySearch);
  }
  if (!canDropPrivileges) GTEST_SKIP() << "no user namespaces: resolving by search was not tried alone";
}

TEST_F(BookmarkTest, RefreshedBookmarkOfAMovedFolderResolvesInPlace) {
  const Bookmark bookmark = bookmarkOf(dir.mkdir("Notes"));
  std::filesystem::rename(dir / "Notes", dir / "Moved");
  auto resolved = bookmark.resolve();
  ASSERT_TRUE(resolved && *resolved);
  ASSERT_TRUE((*resolved)->isStale);
  // Made from the folder as found, so it carries the new path, and resolving it is no longer
  // stale.
  auto refreshed = (*resolved)->refreshedBookmark();
  ASSERT_TRUE(refreshed) << refreshed.error().describe();
  EXPECT_EQ(refreshed->canonicalFileURL().path(), dir / "Moved");
  EXPECT_EQ(resolveOutcome(*refreshed, dir / "Moved"), kFresh);
}

TEST_F(BookmarkTest, WhereInodesAreNotDurableOnlyThePathCounts) {
  const std::string notes = dir.mkdir("Notes");
  auto record = recordOf(bookmarkOf(notes));
  // The inode is made wrong and the handle removed, so neither can help. The path alone must find
  // the folder, and after the rename nothing may be found, although a durable record would be
  // followed to a sibling name.
  record.identityIsDurable = false;
  record.inode += 1;  // as after a remount that numbered the folder afresh
  record.fileHandle.reset();
  const Bookmark remounted(folderAt(notes), *internal::encodeBookmarkRecord(record));
  EXPECT_EQ(resolveOutcome(remounted, notes), kFresh);
  std::filesystem::rename(notes, dir / "Renamed");
  EXPECT_EQ(resolveOutcome(remounted, notes), kNone) << "an inode found elsewhere proves nothing there";
}

TEST_F(BookmarkTest, DamagedOrForeignDataIsAResolutionError) {
  const Bookmark good = bookmarkOf(dir.mkdir("Notes"));
  const struct {
    const char* name;
    // The foreign sample is the PNG signature, with its length given explicitly. In the newer one
    // the space after \x07 ends the escape; a hex digit there would be read as part of it.
    std::string data;
    BookmarkDataError::Defect defect;
  } kCases[] = {
      {"foreign", std::string("\x89PNG\r\n\x1a\n", 8), BookmarkDataError::Defect::unknownFormat},
      {"empty", "", BookmarkDataError::Defect::truncated},
      {"cut short", good.data().substr(0, good.data().size() - 3), BookmarkDataError::Defect::truncated},
      {"newer", std::string(internal::kBookmarkMagic) + "\x07 future layout", BookmarkDataError::Defect::unsupportedVersion},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto resolved = Bookmark(good.plainFolder(), c.data).resolve();
    ASSERT_FALSE(resolved);
    const auto* failed = std::get_if<BookmarkError::ResolutionFailed>(&resolved.error().value);
    ASSERT_TRUE(failed) << resolved.error().describe();
    EXPECT_EQ(failed->error.defect, c.defect);
  }
  // The data is checked before access is requested, so bad data starts no scope.
  EXPECT_EQ(access().starts, 0);
}

TEST_F(BookmarkTest, MakeFailsForFoldersItCannotRecord) {
  const std::string gone = dir.mkdir("Gone");
  // Obtained while the folder exists; the folder is removed afterwards, so the failure comes from
  // making the bookmark and not from naming the folder.
  const PlainFolder goneFolder = folderAt(gone);
  ::rmdir(gone.c_str());
  auto missing = Bookmark::make(goneFolder);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (BookmarkError{BookmarkError::CreationFailed{goneFolder.canonicalFileURL(),
                                                                        std::error_code(ENOENT, std::generic_category())}}));

  // The byte 0xE9 is "é" in Latin-1 but not valid UTF-8 here. The file system accepts such a name,
  // while the bookmark cannot record it as text.
  const std::string latin1 = dir / "Caf\xe9";
  ASSERT_EQ(::mkdir(latin1.c_str(), 0700), 0);
  auto notText = Bookmark::make(folderAt(latin1));
  ASSERT_FALSE(notText);
  EXPECT_EQ(std::get<BookmarkError::CreationFailed>(notText.error().value).error,
            std::make_error_code(std::errc::illegal_byte_sequence));
}

TEST(BookmarkValueTest, EqualityIsFolderIdentityAndData) {
  testing::TempDir dir;
  const PlainFolder notes = folderAt(dir.mkdir("Notes"));
  // "elsewhere" is not created, so the two spellings have to be reduced to the same path. Equal
  // bookmarks must also hash alike, or a hash set would keep both.
  const PlainFolder sameSpelledOtherwise = folderAt(dir / "elsewhere/../Notes");
  EXPECT_EQ(Bookmark(notes, "a"), Bookmark(sameSpelledOtherwise, "a"));
  EXPECT_NE(Bookmark(notes, "a"), Bookmark(notes, "b"));
  EXPECT_EQ(std::hash<Bookmark>{}(Bookmark(notes, "a")), std::hash<Bookmark>{}(Bookmark(sameSpelledOtherwise, "a")));
}

}  // namespace
}  // namespace orvane
