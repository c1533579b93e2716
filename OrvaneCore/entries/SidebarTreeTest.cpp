#include "OrvaneCore/entries/SidebarTree.h"
#include "testing/EntryTitles.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

WorkspaceEntryPtr entry(const std::string& path, bool folder = false) {
  FileMetadata m;
  m.isDirectory = folder;
  auto e = WorkspaceEntry::make(*CanonicalFileURL::fromFilePath(path), m);
  if (folder) e->setChildren(WorkspaceEntryList{});
  return e;
}

using testing::titles;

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
  for (const auto& filter : {std::optional<std::string>(), std::optional<std::string>("")}) {
    SidebarTree tree(t.top(), filter);
    EXPECT_FALSE(tree.textFilter());
    EXPECT_FALSE(tree.filterReveal());
    EXPECT_EQ(tree.childrenOf(nullptr), t.top());
    EXPECT_EQ(titles(tree.folders()), (std::vector<std::string>{"Work", "Projects", "b"}));
    EXPECT_TRUE(tree.childrenOf(t.unloaded.get()).empty()) << "never descended into: no record";
  }
}

TEST(SidebarTree, AFilterShowsMatchesTheirFoldersAndEverythingBelowAMatchingFolder) {
  Tree t;
  SidebarTree plan(t.top(), "plan");
  EXPECT_EQ(titles(plan.childrenOf(nullptr)), (std::vector<std::string>{"Work"}));
  EXPECT_EQ(titles(plan.childrenOf(t.work.get())), (std::vector<std::string>{"Projects", "b"}));
  EXPECT_EQ(titles(plan.childrenOf(t.projects.get())), (std::vector<std::string>{"Plan"}));
  EXPECT_EQ(titles(plan.childrenOf(t.b.get())), (std::vector<std::string>{"Planning"}));
  EXPECT_EQ(titles(*plan.filterReveal()), (std::vector<std::string>{"Work", "Projects", "b"}))
      << "Work is revealed once for two matches";

  SidebarTree work(t.top(), "WORK");
  EXPECT_EQ(titles(work.childrenOf(t.work.get())), (std::vector<std::string>{"Projects", "a", "b"}));
  EXPECT_EQ(titles(work.childrenOf(t.b.get())), (std::vector<std::string>{"c", "Planning"}));
  EXPECT_TRUE(work.filterReveal()->empty());

  SidebarTree cafe(t.top(), "caf\xC3\xA9");
  EXPECT_EQ(titles(cafe.childrenOf(nullptr)), (std::vector<std::string>{"Caf\xC3\xA9 Notes"}));
  EXPECT_TRUE(cafe.folders().empty());

  auto sameFileOtherObject = entry("/r/Work", true);
  EXPECT_TRUE(work.childrenOf(sameFileOtherObject.get()).empty()) << "identity, not URL";
}

}  // namespace
}  // namespace orvane
