/*
 * Runs a table of sort orders over small lists and then checks the recursive sort on a little
 * tree. Each list is also sorted from its reversed input, which shows that the outcome depends on
 * the entries and not on where they started. Entries are compared by name where the expected order
 * is spelled out, and by pointer where equal names would hide a swap.
 */
#include "OrvaneCore/entries/WorkspaceSort.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvane {
namespace {

using Key = WorkspaceSortOrder::Key;
using Direction = WorkspaceSortOrder::Direction;

// Dates and kind are given directly, so no file has to exist for these paths.
WorkspaceEntryPtr entry(const std::string& path, bool isDirectory = false, int modified = 0,
                        std::string kind = "Markdown document") {
  FileMetadata m;
  m.isDirectory = isDirectory;
  m.modificationDate = Date(std::chrono::seconds(modified));
  // Runs against the modification date, so sorting by the wrong one shows up. With 900 and 1 as
  // arguments, "old.md" is created at 100 and "new.md" at 999, and descending order puts "new.md"
  // first.
  m.creationDate = Date(std::chrono::seconds(1000 - modified));
  m.kindDescription = std::move(kind);
  return WorkspaceEntry::make(*CanonicalFileURL::fromFilePath(path), m);
}

std::vector<std::string> names(const WorkspaceEntryList& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e->filename());
  return out;
}

// In the descending name case "a.md" still comes before "a.txt": both have the title "a", and ties
// are broken ascending by file name.
TEST(WorkspaceSort, Orders) {
  struct Case {
    const char* name;
    WorkspaceSortOrder order;
    std::vector<WorkspaceEntryPtr> input;
    std::vector<std::string> expected;
  } const kCases[] = {
      {"natural numbers", {}, {entry("/n/Note 10.md"), entry("/n/Note 2.md")}, {"Note 2.md", "Note 10.md"}},
      {"case-insensitive", {}, {entry("/n/Banana.md"), entry("/n/apple.md")}, {"apple.md", "Banana.md"}},
      {"ties ignore direction",
       {Key::name, Direction::descending, false},
       {entry("/n/a.txt"), entry("/n/b.md"), entry("/n/a.md")},
       {"b.md", "a.md", "a.txt"}},
      {"folders first, descending",
       {Key::name, Direction::descending, true},
       {entry("/n/a.md"), entry("/n/A dir", true), entry("/n/z.md"), entry("/n/Z dir", true)},
       {"Z dir", "A dir", "z.md", "a.md"}},
      {"by date, ties by title then name then id",
       {Key::modificationDate, Direction::ascending, false},
       {entry("/n/b.md", false, 5), entry("/n/late.md", false, 9), entry("/n/a.txt", false, 5),
        entry("/n/a.md", false, 5)},
       {"a.md", "a.txt", "b.md", "late.md"}},
      {"by creation date descending",
       {Key::creationDate, Direction::descending, false},
       {entry("/n/old.md", false, 900), entry("/n/new.md", false, 1)},
       {"new.md", "old.md"}},
      {"by kind",
       {Key::kind, Direction::ascending, false},
       {entry("/n/z.png", false, 0, "PNG image"), entry("/n/y.md", false, 0, "Markdown document"),
        entry("/n/x.png", false, 0, "PNG image")},
       {"y.md", "x.png", "z.png"}},
      {"same title and name differ only by case: the id decides",
       {Key::name, Direction::descending, false},
       {entry("/n/b/Same.md"), entry("/n/a/Same.md")},
       {"Same.md", "Same.md"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(names(sorted(c.input, c.order)), c.expected);
    // The order is total: any input order gives the same result.
    auto reversed = c.input;
    std::reverse(reversed.begin(), reversed.end());
    // Compares pointers, not names, so two different entries called "Same.md" cannot pass for each
    // other.
    EXPECT_EQ(sorted(reversed, c.order), sorted(c.input, c.order));
  }
  auto a = entry("/n/a/Same.md"), b = entry("/n/b/Same.md");
  // Titles and file names are equal, so the ids decide: "/n/a/same.md" is less than
  // "/n/b/same.md".
  EXPECT_EQ(sorted({b, a}, {})[0], a);
}

TEST(WorkspaceSort, RecursiveSortReplacesLoadedChildListsOnly) {
  auto loaded = entry("/r/loaded", true), empty = entry("/r/empty", true), unloaded = entry("/r/unloaded", true);
  auto c2 = entry("/r/loaded/2.md"), c1 = entry("/r/loaded/1.md");
  // Given in the wrong order, so that the recursive sort has something to change.
  loaded->setChildren(WorkspaceEntryList{c2, c1});
  // An empty list means loaded with no content, and must come out as an empty list, not as an
  // absent one.
  empty->setChildren(WorkspaceEntryList{});

  // All three are folders and go by name, whatever their children are.
  auto result = sortedRecursively({unloaded, loaded, empty}, WorkspaceSortOrder::defaultOrder());
  EXPECT_EQ(names(result), (std::vector<std::string>{"empty", "loaded", "unloaded"}));
  EXPECT_EQ(names(*loaded->children()), (std::vector<std::string>{"1.md", "2.md"}));
  // Replacing the child list must not lose the parent link of a child that stays.
  EXPECT_EQ(c1->parent(), loaded);
  ASSERT_TRUE(empty->children());
  EXPECT_TRUE(empty->children()->empty());
  EXPECT_FALSE(unloaded->children());
  EXPECT_EQ(WorkspacePermanentFilter::defaultFilter(), WorkspacePermanentFilter::unfiltered());
}

}  // namespace
}  // namespace orvane
