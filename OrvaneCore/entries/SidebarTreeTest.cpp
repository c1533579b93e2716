/*
 * Checks which entries, folders and reveal lists a sidebar tree gives with and without a filter,
 * on a small tree built in memory. The last test builds each tree twice, from the entries and from
 * titles taken beforehand, and requires equal results.
 */
#include "OrvaneCore/entries/SidebarTree.h"
#include "testing/EntryTitles.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

WorkspaceEntryPtr entry(const std::string& path, bool folder = false) {
  FileMetadata m;
  m.isDirectory = folder;
  auto e = WorkspaceEntry::make(*CanonicalFileURL::fromFilePath(path), m);
  // An empty list is not the same as no list: it marks the folder as loaded, so it counts among
  // the tree's folders even with nothing in it.
  if (folder) e->setChildren(WorkspaceEntryList{});
  return e;
}

using testing::titles;

// Work holds Projects, a and b in that order, with Plan under Projects, and c and Planning under
// b. `unloaded` never gets a child list.
struct Tree {
  WorkspaceEntryPtr work = entry("/r/Work", true), projects = entry("/r/Work/Projects", true),
                    plan = entry("/r/Work/Projects/Plan.md"), a = entry("/r/Work/a.md"),
                    b = entry("/r/Work/b", true), c = entry("/r/Work/b/c.md"), cafe = entry("/r/Caf\xC3\xA9 Notes.md"),
                    planning = entry("/r/Work/b/Planning.md"), unloaded = entry("/r/Unloaded");
  Tree() {
    projects->setChildren(WorkspaceEntryList{plan});
    b->setChildren(WorkspaceEntryList{c, planning});
    work->setChildren(WorkspaceEntryList{projects, a, b});
  }
  WorkspaceEntryList top() const { return {work, cafe, unloaded}; }
};

TEST(SidebarTree, WithoutAFilterShowsEverything) {
  Tree t;
  // No text and empty text must act alike, and the empty one is not kept as a filter either.
  for (const auto& filter : {std::optional<std::string>(), std::optional<std::string>("")}) {
    SidebarTree tree(t.top(), filter);
    EXPECT_FALSE(tree.textFilter());
    EXPECT_FALSE(tree.filterReveal());
    EXPECT_EQ(tree.childrenOf(nullptr), t.top());
    // Only entries with a child list are folders here, so the café note and `unloaded` are absent.
    EXPECT_EQ(titles(tree.folders()), (std::vector<std::string>{"Work", "Projects", "b"}));
    EXPECT_TRUE(tree.childrenOf(t.unloaded.get()).empty()) << "never descended into: no record";
  }
}

TEST(SidebarTree, AFilterShowsMatchesTheirFoldersAndEverythingBelowAMatchingFolder) {
  Tree t;
  // Matches Plan and Planning whatever their case. Projects and b appear only as the way to them,
  // while a and c drop out.
  SidebarTree plan(t.top(), "plan");
  EXPECT_EQ(titles(plan.childrenOf(nullptr)), (std::vector<std::string>{"Work"}));
  EXPECT_EQ(titles(plan.childrenOf(t.work.get())), (std::vector<std::string>{"Projects", "b"}));
  EXPECT_EQ(titles(plan.childrenOf(t.projects.get())), (std::vector<std::string>{"Plan"}));
  EXPECT_EQ(titles(plan.childrenOf(t.b.get())), (std::vector<std::string>{"Planning"}));
  // Plan climbs through Projects to Work and is listed from the outside in. Planning then climbs
  // through b and stops at Work, which is already revealed, so only b is added.
  EXPECT_EQ(titles(*plan.filterReveal()), (std::vector<std::string>{"Work", "Projects", "b"}))
      << "Work is revealed once for two matches";

  SidebarTree work(t.top(), "WORK");
  EXPECT_EQ(titles(work.childrenOf(t.work.get())), (std::vector<std::string>{"Projects", "a", "b"}));
  EXPECT_EQ(titles(work.childrenOf(t.b.get())), (std::vector<std::string>{"c", "Planning"}));
  // The match is at the top level and has no folder above it to expand. The list exists but is
  // empty, unlike without a filter, where there is none.
  EXPECT_TRUE(work.filterReveal()->empty());

  SidebarTree cafe(t.top(), "caf\xC3\xA9");
  EXPECT_EQ(titles(cafe.childrenOf(nullptr)), (std::vector<std::string>{"Caf\xC3\xA9 Notes"}));
  EXPECT_TRUE(cafe.folders().empty());

  auto sameFileOtherObject = entry("/r/Work", true);
  EXPECT_TRUE(work.childrenOf(sameFileOtherObject.get()).empty()) << "identity, not URL";
}

TEST(SidebarTree, TakenTitlesGiveTheTreeTheEntriesGive) {
  Tree t;
  // Accents in both forms and a letter that folds to two: the fold taken once must search
  // as the collator does.
  auto resume = entry("/r/Work/b/Re\xCC\x81sume\xCC\x81 draft.md"), strasse = entry("/r/Stra\xC3\x9F" "e.md");
  t.b->setChildren(WorkspaceEntryList{t.c, t.planning, resume});
  WorkspaceEntryList top{t.work, t.cafe, strasse, t.unloaded};
  SidebarTitles taken(top);
  // The empty text takes the unfiltered path, and "zz" matches nothing, so both constructors must
  // also agree on an empty tree.
  for (const char* text : {"", "plan", "WORK", "r\xC3\xA9sum\xC3\xA9", "resume", "STRASSE", "b", "zz"}) {
    SidebarTree fromEntries(top, text), fromTitles(taken, text);
    // Compares the entry pointers, so both trees must hold the very same objects, not just equal
    // titles.
    EXPECT_EQ(fromTitles.childrenOf(nullptr), fromEntries.childrenOf(nullptr)) << text;
    EXPECT_EQ(fromTitles.folders(), fromEntries.folders()) << text;
    for (const auto& folder : fromEntries.folders()) {
      EXPECT_EQ(fromTitles.childrenOf(folder.get()), fromEntries.childrenOf(folder.get())) << text;
    }
    EXPECT_EQ(fromTitles.filterReveal(), fromEntries.filterReveal()) << text;
  }
  // The title spells its accents as a letter plus a combining mark and the filter uses single
  // characters; they must still match.
  EXPECT_EQ(titles(SidebarTree(taken, "r\xC3\xA9sum\xC3\xA9").childrenOf(t.b.get())),
            (std::vector<std::string>{"Re\xCC\x81sume\xCC\x81 draft"}));
  EXPECT_TRUE(SidebarTree(taken, "resume").folders().empty()) << "accents count";
  // The sharp s folds to "ss", so the upper-case filter finds it.
  EXPECT_EQ(titles(SidebarTree(taken, "STRASSE").childrenOf(nullptr)), (std::vector<std::string>{"Stra\xC3\x9F" "e"}));
}

}  // namespace
}  // namespace orvane
