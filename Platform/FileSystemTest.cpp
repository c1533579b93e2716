// Folders, files and metadata on a real file system: XDG folders, atomic writes, statx
// values and directory listings.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Platform/AtomicWrite.h"
#include "Platform/DirectoryEnumerator.h"
#include "Platform/FileHandle.h"
#include "Platform/FileStat.h"
#include "Platform/InodeSearch.h"
#include "Platform/PathOps.h"
#include "Platform/TemporaryFiles.h"
#include "Platform/VolumeInfo.h"
#include "Platform/Xdg.h"
#include "testing/TempDir.h"

namespace orvane::platform {
namespace {

// Sets a variable, or unsets it when `value` is null, until the end of the scope. Only the name's
// pointer is kept, so it must outlive the object; the string literals used here do. Nested uses on
// one variable undo in reverse order, each restoring what it found.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied at once, because the pointer from getenv may not survive the setenv below. An empty
    // optional records that the variable was unset, which differs from being set to an empty
    // value.
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Xdg, IgnoresRelativeValuesAndReadsUserDirs) {
  testing::TempDir dir;
  ScopedEnv home("HOME", dir.path().c_str());
  {
    // A relative value is ignored, so the default under HOME applies. The inner scope takes the
    // setting away again before the absolute one is made.
    ScopedEnv config("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(xdg::configHome(), dir / ".config");
  }
  ScopedEnv config("XDG_CONFIG_HOME", (dir / "cfg").c_str());
  // Unset so that a value from the machine running the test cannot decide the result.
  ScopedEnv docs("XDG_DOCUMENTS_DIR", nullptr);
  EXPECT_EQ(xdg::documentsDir(), dir.path()) << "no user-dirs file: the home folder";
  dir.write("cfg/user-dirs.dirs", "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Papiers\"\nXDG_MUSIC_DIR=\"$HOME/M\"\n");
  // `$HOME` in the file is expanded with the value set above, which gives `Papiers` inside the
  // temporary folder.
  EXPECT_EQ(xdg::documentsDir(), dir / "Papiers");
  dir.write("cfg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"relative\"\n");
  // A relative entry counts as no entry, so the answer falls back to the home folder.
  EXPECT_EQ(xdg::documentsDir(), dir.path());
  ScopedEnv data("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(xdg::dataHome(), dir / ".local/share");
}

TEST(AtomicWrite, ReplacesWholeFilesKeepingTheirModeAndLeavesNoTemporaries) {
  testing::TempDir dir;
  std::string file = dir.write("note.md", "old");
  ::chmod(file.c_str(), 0640);
  ASSERT_TRUE(writeFileAtomically(file, "new contents"));
  std::ifstream in(file);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "new contents");
  struct stat st {};
  ::stat(file.c_str(), &st);
  // The mask drops the file type bits and keeps the permission and special bits. The stat goes by
  // path, so it sees whichever file now stands under that name.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // The single entry is `note.md` itself; a leftover temporary file would make it two.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  EXPECT_FALSE(writeFileAtomically(dir / "missing/x.md", "x"));
  // The file now holds 12 bytes, over the cap of 3, and gives an error instead of the first 3
  // bytes.
  EXPECT_EQ(readWholeFile(file, 3).error(), std::errc::file_too_large);
  EXPECT_EQ(readWholeFile(dir.path(), 100).error(), std::errc::invalid_argument);
  ASSERT_TRUE(createDirectories(dir / "a/b/c"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
}

// The size the file system reports is only where reading starts: /proc files report 0.
TEST(ReadWholeFile, ReadsExactlyWhatTheFileHoldsUpToTheCap) {
  testing::TempDir dir;
  std::string file = dir.write("note.md", std::string(100'000, 'n'));
  // The cap is inclusive: 100,000 bytes pass with a cap of 100,000 and fail with 99,999.
  EXPECT_EQ(readWholeFile(file, 100'000).value(), std::string(100'000, 'n'));
  EXPECT_EQ(readWholeFile(file, 99'999).error(), std::errc::file_too_large);
  EXPECT_EQ(readWholeFile(dir.write("empty.md"), 10).value(), "");
  auto status = readWholeFile("/proc/self/status", 1 << 20);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->starts_with("Name:")) << *status;
  // The reported size of 0 would pass any cap, so this holds only if the bytes actually read are
  // counted.
  EXPECT_EQ(readWholeFile("/proc/self/status", 8).error(), std::errc::file_too_large);
}

TEST(TemporaryFiles, CopiesGoIntoNewPrivateFoldersUnderTheirOwnName) {
  testing::TempDir dir;
  ScopedEnv tmp("TMPDIR", dir.mkdir("tmp").c_str());
  auto first = temporaryUniqueDirectoryPath();
  auto second = temporaryUniqueDirectoryPath();
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(path::parent(*first), dir / "tmp");
  struct stat st {};
  ASSERT_EQ(::stat(first->c_str(), &st), 0);
  // Only the owner may enter the new folder or list it.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  dir.write("P.textbundle/text.md", "t");
  ASSERT_EQ(::symlink("/etc/passwd", (dir / "P.textbundle/link").c_str()), 0);
  auto copy = copyFileURLToTemporaryDirectory(URL::fileURL(dir / "P.textbundle"));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->lastPathComponent(), "P.textbundle");
  // The link is copied as a link, so the contents of its target do not end up in the copy.
  EXPECT_TRUE(std::filesystem::is_symlink(copy->path() + "/link"));
  std::ifstream in(copy->path() + "/text.md");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "t");

  EXPECT_FALSE(copyFileURLToTemporaryDirectory(std::nullopt));
  std::size_t before = std::distance(std::filesystem::directory_iterator(dir / "tmp"), {});
  EXPECT_FALSE(copyFileURLToTemporaryDirectory(URL::fileURL(dir / "missing.md")));
  // The count is the same before and after, so a failed copy leaves no empty folder behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "tmp"), {}), before) << "nothing left behind";

  // Covers the setting made at the top. A temporary folder that does not exist is an error, with
  // no fallback to another place.
  ScopedEnv gone("TMPDIR", (dir / "no/such/folder").c_str());
  EXPECT_FALSE(temporaryUniqueDirectoryPath());
}

TEST(DirectoryListing, ReadsValuesWithoutFollowingLinksAndSkipsHiddenNames) {
  testing::TempDir dir;
  dir.write("a.md", "x");
  dir.write(".hidden", "x");
  dir.mkdir("sub");
  std::filesystem::create_directory_symlink(dir / "sub", dir / "link");

  auto listing = listDirectory(dir.path());
  ASSERT_TRUE(listing);
  std::map<std::string, FileType> types;
  for (const auto& item : listing->items) types[item.name] = item.values.type;
  // The link has a type of its own although it points to a directory, and `.hidden` is missing
  // because hidden names must be asked for.
  EXPECT_EQ(types, (std::map<std::string, FileType>{
                       {"a.md", FileType::regular}, {"sub", FileType::directory}, {"link", FileType::symbolicLink}}));

  auto withHidden = listDirectory(dir.path(), {.includeHidden = true});
  // The three visible items and `.hidden`.
  EXPECT_EQ(withHidden->items.size(), 4u);

  EXPECT_FALSE(listDirectory(dir / "missing"));
  EXPECT_FALSE(listDirectory(dir / "a.md"));
  // With `noFollow` the listed path itself may not be a link, even one that leads to a directory.
  // `State::watchTree` lists folders with this option.
  EXPECT_FALSE(listDirectory(dir / "link", {.noFollow = true}));
}

TEST(FileStat, ReadsIdentityDatesAndExistence) {
  testing::TempDir dir;
  std::string file = dir.write("a.md", "hello");
  auto values = readResourceValues(file);
  ASSERT_TRUE(values);
  EXPECT_EQ(values->size, 5u);
  EXPECT_FALSE(values->isDirectory());
  // Not every file system records a creation time, so the order of the dates is checked only when
  // there is one.
  if (values->creationDate) {
    EXPECT_LE(*values->creationDate, values->modificationDate);
  }
  auto again = readResourceValues(file);
  EXPECT_EQ(values->identifier, again->identifier);

  EXPECT_EQ(itemExistence(file), ItemExistence::file);
  EXPECT_EQ(itemExistence(dir.path()), ItemExistence::directory);
  EXPECT_EQ(itemExistence(dir / "missing"), ItemExistence::none);
  std::filesystem::create_symlink(dir / "missing", dir / "dangling");
  EXPECT_TRUE(isSymbolicLink(dir / "dangling"));
  // Existence is judged by the link's target, which is missing here, while `isSymbolicLink` looks
  // at the link itself. A dangling link is therefore a link and yet does not exist.
  EXPECT_EQ(itemExistence(dir / "dangling"), ItemExistence::none);
  EXPECT_FALSE(isSymbolicLink(dir / "nothing-here"));
}

TEST(VolumeInfo, IdentifiesTheVolumeStably) {
  testing::TempDir dir;
  dir.mkdir("a/b");
  auto top = readVolumeInfo(dir.path());
  auto inner = readVolumeInfo(dir / "a/b");
  ASSERT_TRUE(top && inner);
  ASSERT_TRUE(top->identifier);
  // Two folders on one file system must give the same identifier, whichever path was asked about.
  EXPECT_EQ(top->identifier, inner->identifier);
  auto proc = readVolumeInfo("/proc");
  ASSERT_TRUE(proc);
  EXPECT_FALSE(proc->supportsPersistentIDs);
  EXPECT_NE(proc->identifier, top->identifier);
  EXPECT_FALSE(readVolumeInfo(dir / "missing"));
}

TEST(InodeSearch, FindsAMovedFolderNearItsFormerPlaceWithinItsBudget) {
  testing::TempDir dir;
  dir.mkdir("Notes/Projects/Garden");
  dir.mkdir("Notes/Archive");
  // Read before the move, since the search has to recognise the folder by identity after both its
  // name and its parent have changed.
  auto identifier = readResourceValues(dir / "Notes/Projects/Garden")->identifier;
  std::filesystem::rename(dir / "Notes/Projects/Garden", dir / "Notes/Archive/Old Garden");

  auto found = searchForIdentifier(identifier, dir / "Notes/Projects/Garden");
  // The search starts from a path that no longer exists. The former parent is `Notes/Projects`,
  // and the folder now lies one level up and down again through `Archive`.
  EXPECT_EQ(found.path, dir / "Notes/Archive/Old Garden");
  EXPECT_FALSE(found.budgetExhausted);

  auto tight = searchForIdentifier(identifier, dir / "Notes/Projects/Garden", {.maxItems = 1, .levelsUp = 2});
  EXPECT_FALSE(tight.path);
  EXPECT_TRUE(tight.budgetExhausted) << "absence after a spent budget proves nothing";

  // With no levels up the search stays inside `Notes/Projects`, and `Archive` is outside it.
  auto narrow = searchForIdentifier(identifier, dir / "Notes/Projects/Garden", {.levelsUp = 0});
  EXPECT_FALSE(narrow.path) << "only the former parent's own subtree";

  std::filesystem::remove_all(dir / "Notes/Archive/Old Garden");
  auto gone = searchForIdentifier(identifier, dir / "Notes/Projects/Garden");
  EXPECT_FALSE(gone.path);
  // Together with the missing path this means the searched area was covered in full, unlike the
  // `tight` case, where the budget ran out first.
  EXPECT_FALSE(gone.budgetExhausted);
}

TEST(FileHandle, FollowsAnItemAcrossRenamesWhenHandlesMayBeOpened) {
  testing::TempDir dir;
  dir.mkdir("Notes/Work");
  auto handle = fileHandleOf(dir / "Notes/Work");
  if (!handle) GTEST_SKIP() << "this file system gives no handles";
  std::filesystem::rename(dir / "Notes/Work", dir / "Moved Work");
  auto now = currentPathOf(*handle, dir.path());
  // Only the missing privilege skips the test; any other error goes on to fail the assertion below
  // with its message.
  if (!now && now.error() == std::errc::operation_not_permitted) GTEST_SKIP() << "no CAP_DAC_READ_SEARCH";
  ASSERT_TRUE(now) << now.error().message();
  EXPECT_EQ(*now, dir / "Moved Work");
  std::filesystem::remove(dir / "Moved Work");
  // A handle stands for the item and not its path, so once the folder is removed there is no path
  // left to give.
  EXPECT_FALSE(currentPathOf(*handle, dir.path()));
}

}  // namespace
}  // namespace orvane::platform
