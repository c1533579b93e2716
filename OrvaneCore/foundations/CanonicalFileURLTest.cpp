/*
 * Checks how file identities are built, compared and derived from one another, and along with them
 * the plain-folder test and the path order that take the same values. The cases compare `path()`
 * where spelling or normalization matters, and `==` or `id()` where only identity does. Tests of
 * links and folders create real items in a temporary directory, because the answer depends on what
 * is on disk.
 */
#include "OrvaneCore/foundations/CanonicalFileURL.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unordered_set>

#include "OrvaneCore/foundations/FileExistence.h"
#include "OrvaneCore/foundations/PathOrder.h"
#include "OrvaneCore/foundations/PlainFolder.h"
#include "testing/TempDir.h"
#include "testing/Urls.h"

namespace orvane {
namespace {

using testing::url;

TEST(CanonicalFileURL, IdentityIgnoresCaseAndUnicodeFormButKeepsTheSpelling) {
  // Here the accent is a plain `e` followed by the combining mark U+0301 (bytes CC 81); the next
  // line uses the single capital letter U+00C9 (bytes C3 89).
  auto decomposed = url("/home/me/Notes/Cafe\xCC\x81.md");
  auto precomposed = url("/home/me/notes/CAF\xC3\x89.md");
  EXPECT_EQ(decomposed, precomposed);
  // Equal values must hash alike, or a hash set could hold one file twice.
  EXPECT_EQ(std::hash<CanonicalFileURL>{}(decomposed), std::hash<CanonicalFileURL>{}(precomposed));
  // Composing turns `e` plus CC 81 into C3 A9, and lower-casing turns C3 89 into the same C3 A9,
  // so both spellings end in one id.
  EXPECT_EQ(decomposed.id(), "/home/me/notes/caf\xC3\xA9.md");
  EXPECT_EQ(decomposed.path(), "/home/me/Notes/Cafe\xCC\x81.md");
  EXPECT_EQ(precomposed.path(), "/home/me/notes/CAF\xC3\x89.md");
  EXPECT_EQ(decomposed.filename(), "Cafe\xCC\x81.md");
  EXPECT_EQ(decomposed.filenameStem(), "Cafe\xCC\x81");
  EXPECT_EQ(decomposed.pathExtension(), "md");

  // Names that are not UTF-8 keep their bytes: two of them never collapse into one id.
  auto a = url("/n/caf\xE9.md"), b = url("/n/caf\xE8.md");
  // E9 and E8 alone are not valid UTF-8. Swapping each for a common replacement character would
  // give both names the same id and merge two different files.
  EXPECT_NE(a, b);
}

TEST(CanonicalFileURL, RefusesWhatIsNotAnAbsoluteFileURL) {
  EXPECT_FALSE(CanonicalFileURL::fromFilePath("notes/a.md"));
  EXPECT_FALSE(CanonicalFileURL::fromFilePath(""));
  EXPECT_FALSE(CanonicalFileURL::fromURL(*platform::URL::parse("https://example.org/a.md")));
  // `%00` decodes to a NUL byte inside the path, which is refused although the URL itself parses.
  EXPECT_FALSE(CanonicalFileURL::fromURL(*platform::URL::parse("file:///a%00b.md")));
  // The base is marked as a folder, so `b/c.md` resolves below `/a/`.
  auto relative = platform::URL::parse("b/c.md", platform::URL::fileURL("/a/", true));
  ASSERT_TRUE(relative);
  EXPECT_EQ(CanonicalFileURL::fromURL(*relative)->path(), "/a/b/c.md");
}

TEST(CanonicalFileURL, Normalization) {
  struct Case {
    const char* input;
    const char* path;
  } const kCases[] = {
      {"/a/./b/../c.md", "/a/c.md"},
      {"/a//b", "/a/b"},
      {"/a/b/", "/a/b"},
      {"/../x", "/x"},
      {"/", "/"},
      {"/private/tmp//x", "/private/tmp/x"},  // no aliased /private folders on Linux
  };
  // Among the rows, `..` at the root has nowhere to climb and is dropped, and a trailing slash
  // goes from `/a/b/` but stays for `/` itself.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(url(c.input).path(), c.path);
  }
}

TEST(CanonicalFileURL, ResolvesALinkGivenAsTheItemButNotIntermediateLinks) {
  testing::TempDir dir;
  dir.write("real/note.md", "x");
  std::filesystem::create_symlink(dir / "real/note.md", dir / "link.md");
  std::filesystem::create_directory_symlink(dir / "real", dir / "alias");

  EXPECT_EQ(url(dir / "link.md").path(), dir / "real/note.md");
  // `alias` is a link in the middle of the path and stays as written, so the note reached through
  // it has another identity than `real/note.md`. On the next line the same link is the item itself
  // and is resolved.
  EXPECT_EQ(url(dir / "alias/note.md").path(), dir / "alias/note.md");
  EXPECT_EQ(url(dir / "alias").path(), dir / "real");

  // A link loop and a dangling link keep their standardized path.
  std::filesystem::create_symlink(dir / "loop2", dir / "loop1");
  // This closes the circle: `loop1` points to `loop2` and `loop2` back to `loop1`, so following
  // them never reaches an item.
  std::filesystem::create_symlink(dir / "loop1", dir / "loop2");
  EXPECT_EQ(url(dir / "loop1").path(), dir / "loop1");
  std::filesystem::create_symlink(dir / "gone", dir / "dangling");
  // The `./` still disappears, since tidying the path does not depend on the link having a target.
  EXPECT_EQ(url(dir / "./dangling").path(), dir / "dangling");
}

TEST(CanonicalFileURL, ContainmentAncestorsAndRelativePaths) {
  EXPECT_TRUE(url("/").contains(url("/anything/below")));
  // A shared text prefix is not enough: `/ab` begins with `/a`, but the match must end at a
  // component boundary.
  EXPECT_FALSE(url("/a").contains(url("/ab")));
  EXPECT_TRUE(url("/a").contains(url("/a")));
  EXPECT_TRUE(url("/A").contains(url("/a/B")));

  // The first two components match without regard to case, and the result takes the receiver's
  // letters: `/A/b`, not `/a/B`.
  EXPECT_EQ(url("/A/b/c").commonAncestor(url("/a/B/d")).path(), "/A/b");
  EXPECT_EQ(url("/x").commonAncestor(url("/y")).path(), "/");
  EXPECT_EQ(url("/a/b").commonAncestor(url("/a/b")).path(), "/a/b");

  EXPECT_EQ(url("/a/b/c").relativePathFrom(url("/a")), "b/c");
  // An empty string means the base itself, while the next line's missing value means the item lies
  // elsewhere; callers must keep the two apart.
  EXPECT_EQ(url("/a/b/c").relativePathFrom(url("/a/b/c")), "");
  EXPECT_EQ(url("/a/b/c").relativePathFrom(url("/z")), std::nullopt);
  EXPECT_EQ(url("/a/B/c").relativePathFrom(url("/A/b")), "c");
  EXPECT_EQ(url("/a/b").relativePathFrom(url("/")), "a/b");

  struct Case {
    const char* receiver;
    const char* directory;
    const char* expected;
  } const kCases[] = {
      {"/a/b/c.md", "/a/x/y", "../../b/c.md"},
      {"/a/b/c.md", "/a", "b/c.md"},
      {"/a/b", "/a/b/c", ".."},
      {"/a/b", "/a/b", ""},
      {"/p/q.md", "/x/y", "../../p/q.md"},
  };
  // In the first row the shared folder is `/a`; leaving `/a/x/y` for it takes two `..` steps, and
  // `b/c.md` then leads down to the item.
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.receiver) + " from " + c.directory);
    EXPECT_EQ(url(c.receiver).relativePathFromDirectory(url(c.directory)), c.expected);
  }
}

TEST(CanonicalFileURL, CheapDerivations) {
  EXPECT_EQ(url("/").deletingLastPathComponent().path(), "/");
  EXPECT_EQ(url("/a").deletingLastPathComponent().path(), "/");
  EXPECT_EQ(url("/a/b.md").deletingLastPathComponent().path(), "/a");
  EXPECT_EQ(url("/a").appendingComponent("b.md").path(), "/a/b.md");
  EXPECT_EQ(url("/").appendingComponent("b").path(), "/b");
  EXPECT_EQ(url("/a").appendingRelativePath("x/../y/z.md").path(), "/a/y/z.md");
  EXPECT_EQ(url("/a/note").appendingPathExtension("md").path(), "/a/note.md");

  // `/old` matches `/Old` by identity, and the remainder `Sub/n.md` keeps its own capitals under
  // the new folder.
  auto moved = url("/Old/Sub/n.md").replacingAncestor(url("/old"), url("/New Place"));
  EXPECT_EQ(moved.path(), "/New Place/Sub/n.md");
  // Only items strictly below the old folder move, so the folder itself comes back unchanged.
  EXPECT_EQ(url("/old").replacingAncestor(url("/old"), url("/new")).path(), "/old");
  EXPECT_EQ(url("/other/n.md").replacingAncestor(url("/old"), url("/new")).path(), "/other/n.md");
}

TEST(PlainFolder, AcceptsOnlyExistingDirectoriesThatAreNotPackages) {
  testing::TempDir dir;
  dir.write("file.md", "x");
  dir.mkdir("Notes");
  dir.mkdir("A.textbundle");
  // The mixed-case extension shows that a package is recognized whatever its letter case.
  dir.mkdir("B.TextBundle");
  EXPECT_TRUE(PlainFolder::fromFilePath(dir / "Notes"));
  EXPECT_EQ(PlainFolder::fromFilePath(dir / "Notes")->folderName(), "Notes");
  for (const char* refused : {"file.md", "missing", "A.textbundle", "B.TextBundle"}) {
    EXPECT_FALSE(PlainFolder::fromFilePath(dir / refused)) << refused;
  }
  EXPECT_EQ(fileAtURL(url(dir / "file.md")), FileExistence::fileExists);
  EXPECT_EQ(fileAtURL(url(dir / "Notes")), FileExistence::directoryExists);
  EXPECT_FALSE(exists(fileAtURL(url(dir / "missing"))));
}

TEST(PathOrder, ComparesComponentByComponentNaturally) {
  // Digits compare as numbers, so 2 precedes 10; character by character, `1` would sort before
  // `2`.
  EXPECT_TRUE(precedesInPathOrder(url("/a/Note 2"), url("/a/Note 10")));
  EXPECT_TRUE(precedesInPathOrder(url("/a"), url("/a/b")));
  EXPECT_FALSE(precedesInPathOrder(url("/a/b"), url("/a")));
  // An item never precedes itself, as standard sorting requires of a comparison.
  EXPECT_FALSE(precedesInPathOrder(url("/a/b"), url("/a/b")));
  // Case is ignored: by byte value `B` (0x42) would come before `a` (0x61).
  EXPECT_TRUE(precedesInPathOrder(url("/apple/z"), url("/Banana/a")));
}

}  // namespace
}  // namespace orvane
