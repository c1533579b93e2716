/*
 * Runs buildChildren against real files in temporary folders and checks which items become
 * entries, which folders are entered and what is logged. Most tests write a small tree, open it as
 * a PlainFolder and compare names, paths or titles with the expected ones. Since the listing comes
 * unsorted, they compare sets or sort the entries first. One test does part of its work without
 * privileges, because file permissions do not hold back root.
 */
#include "OrvaneCore/entries/TreeBuilder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "OrvaneCore/entries/WorkspaceSort.h"
#include "testing/CapturingLogSink.h"
#include "testing/TempDir.h"
#include "testing/Unprivileged.h"

namespace orvane {
namespace {

using V = WorkspacePermanentFilter::VisibleDocuments;

// Collects into a set, so the order of the listing does not matter to the comparison.
std::set<std::string> names(const WorkspaceEntryList& entries) {
  std::set<std::string> out;
  for (const auto& e : entries) out.insert(e->filename());
  return out;
}

// One set of files is listed under four filters. The folder Sub is expected in each row, and
// .hidden.md only where the second field is true, although its kind would pass markdownOnly.
TEST(TreeBuilder, FiltersByKindAndHiddenNames) {
  testing::TempDir dir;
  for (const char* file : {"a.md", "b.txt", "c.png", "d.zip", "e.mov", "f.pdf", ".hidden.md"}) dir.write(file, "x");
  dir.mkdir("Sub");
  auto folder = *PlainFolder::fromFilePath(dir.path());
  struct Case {
    WorkspacePermanentFilter filter;
    std::set<std::string> expected;
  } const kCases[] = {
      {{V::markdownOnly, false}, {"a.md", "b.txt", "Sub"}},
      {{V::markdownAndImages, false}, {"a.md", "b.txt", "c.png", "e.mov", "Sub"}},
      {{V::everything, false}, {"a.md", "b.txt", "c.png", "d.zip", "e.mov", "f.pdf", "Sub"}},
      {{V::markdownOnly, true}, {"a.md", "b.txt", ".hidden.md", "Sub"}},
  };
  // The listing is not recursive, so just the top level is compared.
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(rawValue(c.filter.visibleDocuments)));
    EXPECT_EQ(names(buildChildren(folder, false, c.filter)), c.expected);
  }
}

// The tree has one of each thing a walk must not enter: a package, a link to a sibling folder and
// a link back to the top.
TEST(TreeBuilder, DescendsIntoOrdinaryFoldersOnly) {
  testing::TempDir dir;
  dir.write("Notes.textbundle/text.md", "x");
  dir.write("Sub/Inner/deep.md", "x");
  dir.write("Elsewhere/far.md", "x");
  std::filesystem::create_directory_symlink(dir / "Elsewhere", dir / "Sub/link");
  std::filesystem::create_directory_symlink(dir.path(), dir / "Sub/loop");

  auto entries = buildChildren(*PlainFolder::fromFilePath(dir.path()), true, {});
  // buildChildren gives the contents without the folder itself, so a root entry is made by hand to
  // have something to search with itemFor.
  auto root = WorkspaceEntry::make(*CanonicalFileURL::fromFilePath(dir.path()));
  root->setChildren(entries);

  auto bundle = root->itemFor(*CanonicalFileURL::fromFilePath(dir / "Notes.textbundle"));
  ASSERT_TRUE(bundle);
  // A textbundle is a folder on disk but counts as a document, so it has no child list at all, not
  // even an empty one.
  EXPECT_FALSE(bundle->isDirectory());
  EXPECT_FALSE(bundle->children());
  EXPECT_TRUE(root->itemFor(*CanonicalFileURL::fromFilePath(dir / "Sub/Inner/deep.md")));

  // Links are listed as items (named by where they point) but never entered.
  auto sub = root->itemFor(*CanonicalFileURL::fromFilePath(dir / "Sub"));
  ASSERT_TRUE(sub && sub->children());
  std::set<std::string> paths;
  for (const auto& e : *sub->children()) {
    paths.insert(e->canonicalFileURL().path());
    if (e->filename() != "Inner") {
      EXPECT_FALSE(e->children()) << e->canonicalFileURL().path();
    }
  }
  // Links are made with their resolved path: Sub/link shows up as Elsewhere and Sub/loop as the
  // top folder itself.
  EXPECT_EQ(paths, (std::set<std::string>{dir / "Sub/Inner", dir / "Elsewhere", dir.path()}));
}

TEST(TreeBuilder, LeavesOutUndecodableNamesAndUnreadableFoldersWithOneLogLine) {
  testing::TempDir dir;
  dir.write("good.md", "x");
  dir.write("bad\xE9.md", "x");
  dir.write("worse\xFF.md", "x");
  dir.write("Locked/secret.md", "x");
  ::chmod((dir / "Locked").c_str(), 0);

  // The capture has to be in place before the walk, or its log line would be missed.
  testing::ScopedLogCapture capture;
  auto entries = buildChildren(*PlainFolder::fromFilePath(dir.path()), false, {});
  EXPECT_EQ(names(entries), (std::set<std::string>{"good.md", "Locked"}));
  // The two badly named files share a single line with count=2. Locked adds none, since a walk
  // that is not recursive does not open it.
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_NE(capture.lines()[0].find("count=2"), std::string::npos);

  // Permission checks do not apply to root; list the locked folder as nobody.
  auto folder = *PlainFolder::fromFilePath(dir.path());
  // The result is passed back as a number: 0 for an empty child list, 1 for absent or non-empty
  // children, 2 if Locked was not listed at all.
  auto result = testing::runUnprivileged([&] {
    auto tree = buildChildren(folder, true, {});
    for (const auto& e : tree) {
      if (e->filename() == "Locked") return e->children() && e->children()->empty() ? 0 : 1;
    }
    return 2;
  });
  if (!result) GTEST_SKIP() << "no user namespaces here";
  EXPECT_EQ(*result, 0) << "an unreadable folder has no children";
}

// The expected order shows each rule at work: the folder z comes before the files, apple before
// Banana regardless of case, and Note 2 before Note 10 by number. File titles have lost their
// ".md".
TEST(TreeBuilder, SortedTreeIsTitledAndOrdered) {
  testing::TempDir dir;
  for (const char* file : {"Note 10.md", "Note 2.md", "apple.md", "Banana.md", "z/inner.md"}) dir.write(file, "x");
  auto entries = sortedRecursively(buildChildren(*PlainFolder::fromFilePath(dir.path()), true, {}),
                                   {WorkspaceSortOrder::Key::name, WorkspaceSortOrder::Direction::ascending, true});
  std::vector<std::string> titles;
  for (const auto& e : entries) titles.push_back(e->title());
  EXPECT_EQ(titles, (std::vector<std::string>{"z", "apple", "Banana", "Note 2", "Note 10"}));
}

TEST(TreeBuilder, CanonicallyEquivalentSiblingNamesStayListedInAStableOrder) {
  // Linux keeps both spellings as two files; both are shown, titled as written.
  testing::TempDir dir;
  // The first name holds é as one code point, the second as e followed by a combining accent, so
  // the two look alike but differ in their bytes.
  dir.write("Caf\xC3\xA9.md", "nfc");
  dir.write("Cafe\xCC\x81.md", "nfd");
  dir.write("cafe.md", "plain");
  auto folder = *PlainFolder::fromFilePath(dir.path());
  // Two separate listings are sorted, so that a tie left to chance between the two spellings could
  // show up as a difference.
  auto first = sorted(buildChildren(folder, false, {}), {});
  auto second = sorted(buildChildren(folder, false, {}), {});
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0]->title(), "cafe");
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i]->filename(), second[i]->filename());
}

TEST(TreeBuilder, ListedItemsHaveTheIdentityAFullNormalizationGives) {
  testing::TempDir dir;
  // Folded per name, below a folder whose own name folds: decomposed accents, a final
  // sigma, letters that fold to several, title case.
  const char* const kNames[] = {"Cafe\xCC\x81.md", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3.md", "\xC4\xB0stanbul.md",
                                "Stra\xC3\x9F" "e.md", "\xC7\x85ungla.txt", "\xCE\xA3.md", "PLAIN.md"};
  // The name with \x9F is written as two literals because a hex escape takes in the hex digits
  // after it and would swallow the "e".
  for (const char* name : kNames) dir.write(std::string("\xC3\x9Cber \xCE\xA3/") + name, "x");
  auto folder = *PlainFolder::fromFilePath(dir.path());
  auto tree = buildChildren(folder, true, {});
  ASSERT_EQ(tree.size(), 1u);
  std::vector<WorkspaceEntryPtr> all{tree[0]};
  all.insert(all.end(), tree[0]->children()->begin(), tree[0]->children()->end());
  // Seven files and the folder they are in, 8 entries; a name lost in the listing would otherwise
  // go unchecked.
  ASSERT_EQ(all.size(), std::size(kNames) + 1);
  for (const auto& entry : all) {
    const auto& url = entry->canonicalFileURL();
    // The left side was built by appending a listed name to its folder, the right side by
    // normalizing the full path. Both must give the same id, or lookups by URL would miss listed
    // items.
    EXPECT_EQ(url.id(), CanonicalFileURL::fromFilePath(url.path())->id()) << url.path();
  }
}

}  // namespace
}  // namespace orvane
