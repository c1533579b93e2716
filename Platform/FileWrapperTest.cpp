/*
 * Exercises in-memory file trees against a real file system: trees are read from disk or built in
 * memory, changed, written out, and the outcome is compared as a whole map of paths to contents.
 * Because the map covers the entire temporary folder, a stray or lost item fails a test just as
 * wrong bytes do. Inode numbers and permission bits do not appear in that map, so two small
 * helpers read them separately. Tests that touch the disk make their own temporary folder and
 * share nothing; the naming test works purely in memory.
 */
#include "Platform/FileWrapper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "testing/CapturingLogSink.h"
#include "testing/TempDir.h"
#include "testing/Unprivileged.h"
#include "testing/FileTree.h"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Every item below `root`: relative path -> contents, "<dir>" or "-> target".
using testing::snapshot;

// Equal inode numbers before and after a save show that a file was hard-linked, since a rewritten
// copy would be a new file. A failed lstat fails the test but still returns, giving 0 from the
// zeroed struct.
ino_t inodeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

// The mask drops the file type bits and keeps set-id and sticky bits beside the permissions:
// 0100600 becomes 0600. With lstat, a symbolic link would report its own mode, not its target's.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(FileWrapperTest, ReadsATreeWithoutFollowingLinks) {
  TempDir tmp;
  tmp.write("outside/secret", "secret");
  tmp.write("tree/a.txt", "alpha");
  ::chmod((tmp / "tree/a.txt").c_str(), 0640);
  // 3 MiB, so that the size check below would catch a reader that stops after a first, smaller
  // block.
  tmp.write("tree/sub/deeper/c.bin", std::string(3 << 20, 'c'));
  fs::create_directory_symlink(tmp / "outside", tmp / "tree/sub/link");
  // Opening a FIFO for reading normally blocks until a writer appears, so a reader that opened
  // this one carelessly would hang the test.
  ASSERT_EQ(::mkfifo((tmp / "tree/pipe").c_str(), 0600), 0);

  // The capture has to exist before the read, or the message about the skipped pipe would be
  // missed.
  testing::ScopedLogCapture logs;
  auto read = FileWrapper::read(tmp / "tree");
  ASSERT_TRUE(read.has_value()) << read.error().describe();
  const auto& tree = *read;
  EXPECT_TRUE(tree->isDirectory());
  EXPECT_EQ(tree->filename(), "tree");
  EXPECT_EQ(tree->fileWrapper("a.txt")->regularFileContents(), "alpha");
  EXPECT_EQ(tree->fileWrapper("a.txt")->posixPermissions(), 0640u);
  auto sub = tree->fileWrapper("sub");
  EXPECT_EQ(sub->fileWrapper("deeper")->fileWrapper("c.bin")->regularFileContents().size(),
            3u << 20);
  auto link = sub->fileWrapper("link");
  ASSERT_TRUE(link->isSymbolicLink());
  // The destination is kept as the text stored in the link, and the empty child map shows that
  // nothing behind it was loaded.
  EXPECT_EQ(link->symbolicLinkDestination(), tmp / "outside");
  EXPECT_TRUE(link->fileWrappers().empty());
  EXPECT_EQ(tree->fileWrapper("pipe"), nullptr);  // skipped, and reading it did not block
  // Only the pipe is reported; the symbolic link is ordinary content and must not add a line.
  EXPECT_EQ(logs.lines().size(), 1u);
}

// The tree below the root holds five items (a, b, b/c, b/d, b/d/e) and 15 bytes, with folder d two
// levels down. Each case sets one cap just too low and leaves the others at their defaults, so the
// error code can come from that cap alone.
TEST(FileWrapperTest, ReadingStopsAtItsCaps) {
  TempDir tmp;
  tmp.write("tree/a", "12345");
  tmp.write("tree/b/c", "12345");
  tmp.write("tree/b/d/e", "12345");
  const struct {
    const char* label;
    FileReadingOptions options;
    FileWrapperError::Code code;
  } kCases[] = {
      {"items", {.maxItems = 4}, FileWrapperError::Code::tooManyItems},
      {"bytes", {.maxTotalBytes = 12}, FileWrapperError::Code::tooLarge},
      {"depth", {.maxDepth = 1}, FileWrapperError::Code::tooDeep},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    auto read = FileWrapper::read(tmp / "tree", c.options);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().code, c.code);
  }
  // Caps equal to the tree's real figures must pass: the limits are inclusive, so an off-by-one in
  // any of the three would show here.
  EXPECT_TRUE(FileWrapper::read(tmp / "tree", {.maxTotalBytes = 15, .maxItems = 5, .maxDepth = 2}));
}

TEST(FileWrapperTest, AnUnreadableItemFailsTheReadInsteadOfBeingDropped) {
  TempDir tmp;
  tmp.write("tree/ok.txt", "ok");
  tmp.write("tree/locked.txt", "locked");
  ::chmod(tmp.path().c_str(), 0755);
  ::chmod((tmp / "tree").c_str(), 0755);
  ::chmod((tmp / "tree/ok.txt").c_str(), 0644);
  ::chmod((tmp / "tree/locked.txt").c_str(), 0);
  // Root ignores permission bits and could read the mode 0 file, so the read runs without
  // privileges. The folders above were opened to 0755 so that this reader can still reach it. The
  // lambda's number tells the outcomes apart: 1 for a read that wrongly succeeded, 2 for the wrong
  // error or path.
  auto status = testing::runUnprivileged([&] {
    auto read = FileWrapper::read(tmp / "tree");
    if (read) return 1;
    if (read.error().code != FileWrapperError::Code::io ||
        read.error().path != tmp / "tree/locked.txt")
      return 2;
    return 0;
  });
  // No status means the unprivileged run could not be set up, which says nothing about the reader,
  // hence a skip and not a failure.
  if (!status) GTEST_SKIP() << "no user namespaces";
  EXPECT_EQ(*status, 0);
}

TEST(FileWrapperTest, WritesWhatItReadsBack) {
  TempDir tmp;
  auto root = FileWrapper::makeDirectory();
  ASSERT_TRUE(root->addFileWrapper(FileWrapper::makeRegularFile("text", "text.md")));
  ASSERT_TRUE(root->addFileWrapper(FileWrapper::makeRegularFile("", "empty")));
  auto secret = FileWrapper::makeRegularFile("s", "secret");
  secret->setPosixPermissions(0600);
  ASSERT_TRUE(root->addFileWrapper(secret));
  auto locked = FileWrapper::makeDirectory();
  // An ordinary user cannot create files in a 0555 folder, so the writer can only put this mode in
  // place after in.txt has been written.
  locked->setPosixPermissions(0555);
  ASSERT_TRUE(locked->addFileWrapper(FileWrapper::makeRegularFile("inside", "in.txt")));
  ASSERT_TRUE(root->addFileWrapper(locked, "locked"));
  ASSERT_TRUE(root->addFileWrapper(FileWrapper::makeSymbolicLink("../elsewhere"), "link"));

  ASSERT_TRUE(root->write(tmp / "out").has_value());
  EXPECT_EQ(snapshot(tmp.path()),
            (std::map<std::string, std::string>{{"out", "<dir>"},
                                                {"out/empty", ""},
                                                {"out/link", "-> ../elsewhere"},
                                                {"out/locked", "<dir>"},
                                                {"out/locked/in.txt", "inside"},
                                                {"out/secret", "s"},
                                                {"out/text.md", "text"}}));
  EXPECT_EQ(modeOf(tmp / "out/secret"), 0600u);
  EXPECT_EQ(modeOf(tmp / "out/locked"), 0555u);

  auto back = FileWrapper::read(tmp / "out");
  ASSERT_TRUE(back.has_value());
  // Writing the tree that was just read closes the circle: anything lost in reading, such as the
  // empty file or the link, would make the two snapshots differ.
  ASSERT_TRUE((*back)->write(tmp / "copy").has_value());
  EXPECT_EQ(snapshot(tmp / "copy"), snapshot(tmp / "out"));
}

TEST(FileWrapperTest, ReplacesTheDestinationInOneStep) {
  TempDir tmp;
  tmp.write("dest/old.txt", "old");
  tmp.write("elsewhere/keep.txt", "keep");
  fs::create_directory_symlink(tmp / "elsewhere", tmp / "linked");
  auto root = FileWrapper::makeDirectory();
  ASSERT_TRUE(root->addFileWrapper(FileWrapper::makeRegularFile("new", "new.txt")));

  // old.txt has to vanish: writing a folder replaces the whole item and does not merge into what
  // was there.
  ASSERT_TRUE(root->write(tmp / "dest").has_value());
  ASSERT_TRUE(root->write(tmp / "linked").has_value());  // replaces the link, not its target
  EXPECT_EQ(snapshot(tmp.path()),
            (std::map<std::string, std::string>{{"dest", "<dir>"},
                                                {"dest/new.txt", "new"},
                                                {"elsewhere", "<dir>"},
                                                {"elsewhere/keep.txt", "keep"},
                                                {"linked", "<dir>"},
                                                {"linked/new.txt", "new"}}));

  // A single file replaces a file the same way.
  tmp.write("note.md", "old note");
  ::chmod((tmp / "note.md").c_str(), 0604);
  // This wrapper carries no permissions of its own, so the mode must come from the file being
  // replaced. 0604 is used because the usual umasks would not produce it.
  ASSERT_TRUE(FileWrapper::makeRegularFile("new note")->write(tmp / "note.md").has_value());
  EXPECT_EQ(snapshot(tmp.path()).at("note.md"), "new note");
  EXPECT_EQ(modeOf(tmp / "note.md"), 0604u);  // the replaced file's mode is kept
}

TEST(FileWrapperTest, AFailedWriteLeavesTheOldItemAndNoLeftovers) {
  TempDir tmp;
  tmp.write("dest/a.bin", "old a");
  tmp.write("dest/b.bin", "old b");
  tmp.write("single.bin", "old single");
  auto root = FileWrapper::makeDirectory();
  ASSERT_TRUE(
      root->addFileWrapper(FileWrapper::makeRegularFile(std::string(3 << 20, 'a'), "a.bin")));
  ASSERT_TRUE(
      root->addFileWrapper(FileWrapper::makeRegularFile(std::string(3 << 20, 'b'), "b.bin")));
  auto single = FileWrapper::makeRegularFile(std::string(3 << 20, 's'));

  // The disk "fills up" in the middle of the second file (or of the single file).
  FileWritingOptions failing{.faultHook = [](const std::string& path, std::uint64_t offset) {
    // Half of 3 MiB is 1,572,864 bytes. Exempting a.bin lets it be written completely, so the
    // folder write fails with one finished and one partial file to clean up.
    bool half = offset >= (3u << 20) / 2 && !path.ends_with("a.bin");
    return half ? std::make_error_code(std::errc::no_space_on_device) : std::error_code{};
  }};
  // Taken over the whole temporary folder, so a partial item left under a hidden name beside the
  // destination would be noticed too. One snapshot serves both rounds, as neither may change
  // anything.
  auto before = snapshot(tmp.path());
  for (auto [wrapper, path] :
       {std::pair{root, tmp / "dest"}, std::pair{single, tmp / "single.bin"}}) {
    SCOPED_TRACE(path);
    auto written = wrapper->write(path, failing);
    ASSERT_FALSE(written.has_value());
    // Error codes compare by category as well as number, so the hook's error has to arrive
    // unchanged.
    EXPECT_EQ(written.error().cause, std::make_error_code(std::errc::no_space_on_device));
    EXPECT_EQ(snapshot(tmp.path()), before);
  }
}

TEST(FileWrapperTest, UnchangedFilesOfTheReplacedItemAreLinkedNotRewritten) {
  TempDir tmp;
  tmp.write("bundle/keep.png", std::string(100'000, 'k'));
  tmp.write("bundle/edit.md", "before");
  tmp.write("bundle/touched.txt", "on disk, read");
  auto bundle = FileWrapper::read(tmp / "bundle");
  ASSERT_TRUE(bundle.has_value());
  // Noted before the save, because afterwards this path belongs to the new folder.
  ino_t keep = inodeOf(tmp / "bundle/keep.png");
  // The replacement is a fresh wrapper never tied to a file on disk, so its bytes have to be
  // written out.
  ASSERT_TRUE((*bundle)->setFileWrapper("edit.md", FileWrapper::makeRegularFile("after")));
  // Another program rewrites a file in place after we read it: our bytes must win, not its.
  { std::ofstream(tmp / "bundle/touched.txt") << "changed meanwhile"; }

  FileWritingOptions options{.originalContentsPath = tmp / "bundle"};
  ASSERT_TRUE((*bundle)->write(tmp / "bundle", options).has_value());
  EXPECT_EQ(inodeOf(tmp / "bundle/keep.png"), keep);
  // touched.txt went from 13 to 17 bytes on disk, so it no longer matches the identity recorded at
  // reading and is written from memory instead of linked.
  EXPECT_EQ(snapshot(tmp.path()),
            (std::map<std::string, std::string>{{"bundle", "<dir>"},
                                                {"bundle/edit.md", "after"},
                                                {"bundle/keep.png", testing::fingerprint(std::string(100'000, 'k'))},
                                                {"bundle/touched.txt", "on disk, read"}}));

  // The next save of the same wrapper links again, also the file written last time.
  ino_t edited = inodeOf(tmp / "bundle/edit.md");
  // The first save recorded the new edit.md as the holder of its bytes, which is what makes it
  // linkable now. The inode outlives the removal of the old folder because the new link still
  // refers to it.
  ASSERT_TRUE((*bundle)->write(tmp / "bundle", options).has_value());
  EXPECT_EQ(inodeOf(tmp / "bundle/keep.png"), keep);
  EXPECT_EQ(inodeOf(tmp / "bundle/edit.md"), edited);
}

TEST(FileWrapperTest, AddingAChildPicksAFreeName) {
  auto folder = FileWrapper::makeDirectory();
  ASSERT_EQ(folder->addFileWrapper(FileWrapper::makeRegularFile("1", "cat.png")), "cat.png");
  // The cases build on each other in one folder, so their order matters: CAT.PNG gets 3 because
  // "cat.png" and "cat 2.png" are both taken by then. The 256-byte name is one byte over the
  // limit.
  const struct {
    std::string requested;
    std::optional<std::string> stored;
  } kCases[] = {
      {"cat.png", "cat 2.png"},
      {"CAT.PNG", "CAT 3.PNG"},  // letter case does not make a name free
      {"caf\xC3\xA9.png", "caf\xC3\xA9.png"},
      {"cafe\xCC\x81.png", "cafe\xCC\x81 2.png"},  // nor does the Unicode form
      {"README", "README"},
      {"README", "README 2"},
      {"", std::nullopt},
      {".", std::nullopt},
      {"..", std::nullopt},
      {"a/b", std::nullopt},
      {std::string(256, 'x'), std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.requested);
    auto child = FileWrapper::makeRegularFile("x", c.requested);
    EXPECT_EQ(folder->addFileWrapper(child), c.stored);
    if (c.stored) {
      EXPECT_EQ(child->filename(), *c.stored);
      EXPECT_EQ(child->preferredFilename(), *c.stored);
      EXPECT_EQ(folder->addFileWrapper(child), c.stored);  // already there: same key
    }
  }
  auto cat = folder->fileWrapper("cat.png");
  ASSERT_TRUE(folder->removeFileWrapper(*cat));
  // Removal must also free the folded form of the name. "Cat.png" folds to "cat.png", which is
  // free again although "cat 2.png" is still there.
  EXPECT_EQ(folder->addFileWrapper(FileWrapper::makeRegularFile("2", "Cat.png")), "Cat.png");

  auto inner = FileWrapper::makeDirectory();
  ASSERT_TRUE(folder->addFileWrapper(inner, "inner"));
  // The folder already holds inner, so accepting it here would close a ring of shared pointers
  // that never frees itself and has no end for anything walking the tree.
  EXPECT_EQ(inner->addFileWrapper(folder, "loop"), std::nullopt);  // would contain itself
  EXPECT_FALSE(inner->setFileWrapper("loop", folder));
}

TEST(FileWrapperTest, RemovingNeverFollowsLinks) {
  TempDir tmp;
  tmp.write("outside/keep.txt", "keep");
  tmp.write("item/a/b.txt", "b");
  ::chmod((tmp / "item/a").c_str(), 0500);
  fs::create_directory_symlink(tmp / "outside", tmp / "item/link");
  fs::create_directory_symlink(tmp / "outside", tmp / "toplink");

  // Folder item/a has mode 0500, which stops an ordinary user from deleting b.txt, so removal has
  // to cope with read-only folders. The link beside it must go while its target stays.
  ASSERT_TRUE(removeItem(tmp / "item").has_value());
  ASSERT_TRUE(removeItem(tmp / "toplink").has_value());
  ASSERT_TRUE(removeItem(tmp / "missing").has_value());
  EXPECT_EQ(snapshot(tmp.path()), (std::map<std::string, std::string>{
                                      {"outside", "<dir>"}, {"outside/keep.txt", "keep"}}));
}

TEST(FileWrapperTest, ReplaceItemSwapsInTheReplacement) {
  TempDir tmp;
  tmp.write("copy/text.md", "old");
  tmp.write("staging/new/text.md", "new");
  // The replacement comes from another folder on the same file system; afterwards staging remains,
  // empty, and the old text is gone.
  ASSERT_TRUE(replaceItem(tmp / "copy", tmp / "staging/new").has_value());
  ASSERT_TRUE(replaceItem(tmp / "fresh", tmp / "copy").has_value());  // nothing there: a move
  EXPECT_EQ(snapshot(tmp.path()),
            (std::map<std::string, std::string>{
                {"fresh", "<dir>"}, {"fresh/text.md", "new"}, {"staging", "<dir>"}}));
}

}  // namespace
}  // namespace orvane::platform
