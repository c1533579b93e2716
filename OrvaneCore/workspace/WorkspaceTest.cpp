/*
 * Opens workspaces over small real folders and checks what they hold and announce when they are
 * called directly: activation, lookups, stored settings, changes of sort order and filter, and
 * sidebar filtering. Files and settings are put in place before activation, because that is when
 * the workspace reads them. Workspaces made by hand from the fixture's parts share its store,
 * while the collected notifications come from the one it opened itself. Entry pointers are
 * compared as well as titles, to show whether an object was kept or made anew.
 */
#include "OrvaneCore/workspace/Workspace.h"
#include "OrvaneCore/entries/SidebarTree.h"
#include "OrvaneCore/entries/SortOrderPayload.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/CapturingLogSink.h"
#include "testing/WorkspaceFixture.h"
#include "testing/Urls.h"

namespace orvane {
namespace {

using testing::WorkspaceFixture;

using testing::url;

using testing::titles;

// Activation succeeds although there is nothing to list, and even the file's own URL finds no
// entry. The sort order can be changed too, but leaves no trace in the store.
TEST(Workspace, ASingleFileWorkspaceHasNoTree) {
  WorkspaceFixture f;
  f.dir.write("Note.md", "x");
  auto workspace = Workspace::makeFile(url(f.dir / "Note.md"), std::nullopt, f.parts());
  EXPECT_TRUE(workspace->activate());
  EXPECT_TRUE(workspace->entries().empty());
  EXPECT_FALSE(workspace->itemFor(url(f.dir / "Note.md")));
  EXPECT_FALSE(workspace->restorationIdentifier());
  EXPECT_EQ(workspace->title(), "Note");
  EXPECT_TRUE(workspace->changeSortOrder({WorkspaceSortOrder::Key::kind}));
  EXPECT_TRUE(f.store->settings(url(f.dir / "Note.md"), EntryKind::file)->empty()) << "nothing stored";
}

TEST(Workspace, ActivationBuildsTheSortedTreeOnceAndRecordsAGrant) {
  WorkspaceFixture f;
  f.dir.write("ws/b.md", "x");
  f.dir.write("ws/Sub/a.md", "x");
  f.dir.write("ws/.hidden.md", "x");
  f.dir.write("ws/Notes.textbundle/text.md", "x");
  auto& workspace = f.open();
  // The default order mixes folders with files and ignores case; in byte order "Notes" and "Sub"
  // would come before "b". The dot-named file is missing, and titles come without their extension.
  EXPECT_EQ(titles(workspace->entries()), (std::vector<std::string>{"b", "Notes", "Sub"}));
  auto bundle = workspace->itemFor(url(f / "Notes.textbundle"));
  ASSERT_TRUE(bundle);
  // A text bundle is a folder on disk but counts as one document here, so it has no children to
  // walk into.
  EXPECT_FALSE(bundle->children());
  EXPECT_EQ(workspace->title(), "ws");
  EXPECT_EQ(workspace->restorationIdentifier(), f.root());
  // The result has two layers: the outer one tells whether the repository could be read, the inner
  // one whether a grant was found.
  auto granted = workspace->assetAccess().bookmarkRepository().bookmarkGrantingAccessTo(url(f.root()), false);
  ASSERT_TRUE(granted && *granted);

  auto sub = workspace->itemFor(url(f / "Sub"));
  EXPECT_TRUE(workspace->activate());  // a second call does nothing
  // Building the tree a second time would have made a new object for Sub.
  EXPECT_EQ(workspace->itemFor(url(f / "Sub")), sub);
}

TEST(Workspace, AReadOnlyCallerActivatesWithoutRecordingAGrant) {
  WorkspaceFixture f;
  f.dir.write("ws/a.md", "x");
  auto parts = f.parts();
  parts.recordsGrantOnActivation = false;
  auto workspace = Workspace::makeFolder(*PlainFolder::fromFilePath(f.root()), std::nullopt, std::move(parts));
  ASSERT_TRUE(workspace->activate());
  EXPECT_EQ(workspace->entries().size(), 1u);
  auto granted = workspace->assetAccess().bookmarkRepository().bookmarkGrantingAccessTo(url(f.root()), false);
  // The lookup itself must succeed, so that the missing grant below is a real answer and not a
  // failed read.
  ASSERT_TRUE(granted);
  EXPECT_FALSE(*granted);
}

TEST(Workspace, LookupsWalkOnlyWhatTheyNeed) {
  WorkspaceFixture f;
  f.dir.write("ws/a/c.md", "x");
  f.dir.write("ws/a/b.md", "x");
  f.dir.write("ws/z.png", "x");
  f.dir.write("ws/a/deeper/x.txt", "x");
  auto& workspace = f.open();
  // Two of the four URLs can have no result: the root, which is not an entry of its own tree, and
  // a file outside it. The set has no order, so the sorted answer comes from the tree.
  std::unordered_set<CanonicalFileURL> wanted{url(f.root()), url(f / "a/b.md"), url(f / "a/c.md"),
                                              url(f.dir / "outside/x.md")};
  EXPECT_EQ(titles(workspace->itemsFor(wanted)), (std::vector<std::string>{"b", "c"}));
  // Both .md and .txt count as plain text, and the search goes down into nested folders; the
  // picture and the folders stay out.
  EXPECT_EQ(titles(workspace->entriesOfKinds({DocumentKind::plainTextDocument})),
            (std::vector<std::string>{"b", "c", "x"}));
  // Differs from the name on disk in case only, in the folder as well as in the file, and still
  // finds the entry.
  auto entry = workspace->itemFor(url(f / "A/B.MD"));
  ASSERT_TRUE(entry);
  EXPECT_TRUE(workspace->contains(*entry));
  // Membership goes by object: an equal URL is not enough.
  auto stranger = WorkspaceEntry::make(url(f / "a/b.md"));
  EXPECT_FALSE(workspace->contains(*stranger)) << "another object for the same file";
}

// One unreadable setting must not spoil the others: the stored sort order still applies, while the
// filter falls back to its default.
TEST(Workspace, StoredFolderSettingsApplyAtActivationAndBadOnesAreLogged) {
  WorkspaceFixture f;
  f.dir.write("ws/a.md", "x");
  f.dir.write("ws/b.md", "x");
  auto root = url(f.root());
  ASSERT_TRUE(f.store->save({{"sortOrder", encodeSortOrderPayload({WorkspaceSortOrder::Key::name,
                                                                    WorkspaceSortOrder::Direction::descending})}},
                            root, EntryKind::folder));
  std::string bad = R"({"version":2,"visibleDocuments":"everything","includesHiddenFiles":false})";
  // Saving a second key leaves the first in place, as the descending order below shows.
  ASSERT_TRUE(f.store->save({{"permanentFilter", SettingBytes(bad.begin(), bad.end())}}, root, EntryKind::folder));
  // Starts after the saves and before the activation, so the one expected line comes from reading
  // the settings.
  testing::ScopedLogCapture capture;
  auto& workspace = f.open();
  EXPECT_EQ(titles(workspace->entries()), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(workspace->permanentFilter(), WorkspacePermanentFilter{});
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_TRUE(capture.lines()[0].starts_with("Could not read an entry setting \u2014 "));
  EXPECT_TRUE(capture.lines()[0].ends_with("| key=permanentFilter"));
}

TEST(Workspace, ChangingTheSortOrderReordersEveryWorkspaceOnThatFolderAndStore) {
  WorkspaceFixture f;
  f.dir.write("ws/a.md", "x");
  f.dir.write("ws/Sub/1.md", "x");
  f.dir.write("ws/Sub/2.md", "x");
  auto& first = f.open();
  auto second = Workspace::makeFolder(*PlainFolder::fromFilePath(f.root()), std::nullopt, f.parts());
  ASSERT_TRUE(second->activate());
  // The same folder with a store of its own, to show that sharing the folder alone does not pass a
  // change on.
  auto otherStore = f.parts();
  otherStore.entrySettings = EntrySettingsStore::inMemory([] { return std::chrono::system_clock::now(); });
  auto unrelated = Workspace::makeFolder(*PlainFolder::fromFilePath(f.root()), std::nullopt, otherStore);
  ASSERT_TRUE(unrelated->activate());

  WorkspaceSortOrder descending{WorkspaceSortOrder::Key::name, WorkspaceSortOrder::Direction::descending};
  ASSERT_TRUE(first->changeSortOrder(descending));
  EXPECT_EQ(first->sortOrder(), descending);
  EXPECT_EQ(second->sortOrder(), descending);
  EXPECT_EQ(unrelated->sortOrder(), WorkspaceSortOrder{}) << "another store's workspace is not told";
  // The new order applies at every level, so the children of Sub are turned around as well.
  EXPECT_EQ(titles(first->entries()), (std::vector<std::string>{"Sub", "a"}));
  EXPECT_EQ(titles(*first->itemFor(url(f / "Sub"))->children()), (std::vector<std::string>{"2", "1"}));
  ASSERT_EQ(f.notifications.size(), 1u);
  // One scope for the root and one for Sub. The second workspace was reordered too, but the
  // fixture does not collect its notifications.
  EXPECT_EQ(f.notifications[0].reorderScopes.size(), 2u);
  EXPECT_TRUE(f.notifications[0].changes.empty());

  auto stored = f.store->settings(url(f.root()), EntryKind::folder);
  ASSERT_TRUE(stored && stored->contains("sortOrder"));
  EXPECT_EQ(decodeSortOrderPayload(stored->at("sortOrder")), descending);

  ASSERT_TRUE(first->changeSortOrder(descending));
  EXPECT_EQ(f.notifications.size(), 1u) << "the same order again changes nothing";
}

// At the root pic.png goes and in Sub b.zip goes, which makes two changes in one notification, one
// for each folder.
TEST(Workspace, ChangingTheFilterRebuildsEveryFolder) {
  WorkspaceFixture f;
  f.dir.write("ws/a.md", "x");
  f.dir.write("ws/pic.png", "x");
  f.dir.write("ws/Sub/b.zip", "x");
  f.dir.write("ws/Sub/c.md", "x");
  auto& workspace = f.open();
  auto sub = workspace->itemFor(url(f / "Sub"));
  WorkspacePermanentFilter markdownOnly{WorkspacePermanentFilter::VisibleDocuments::markdownOnly, false};
  ASSERT_TRUE(workspace->changePermanentFilter(markdownOnly));
  EXPECT_EQ(titles(workspace->entries()), (std::vector<std::string>{"a", "Sub"}));
  EXPECT_EQ(titles(*sub->children()), (std::vector<std::string>{"c"}));
  EXPECT_EQ(workspace->itemFor(url(f / "Sub")), sub) << "folders keep their entry objects";
  ASSERT_EQ(f.notifications.size(), 1u);
  EXPECT_EQ(f.notifications[0].changes.size(), 2u);

  ASSERT_TRUE(workspace->changePermanentFilter(markdownOnly));
  EXPECT_EQ(f.notifications.size(), 1u) << "the same filter again changes nothing";
}

TEST(Workspace, TheSidebarFilterReadsTitlesTakenAfterTheLastChange) {
  WorkspaceFixture f;
  // Puts a fed source in place that delivers nothing, so the tree changes only through the direct
  // call below.
  f.feedEvents();
  f.dir.write("ws/Work/Plan.md", "x");
  f.dir.write("ws/Old plan.md", "x");
  auto& workspace = f.open();
  // Builds the sidebar tree from freshly fetched titles on each call; a null parent stands for the
  // top level.
  auto shown = [&](const char* text) { return titles(SidebarTree(workspace->sidebarTitles(), text).childrenOf(nullptr)); };
  // Matching ignores case, and Work is shown although its own title does not match, because Plan
  // lies inside it.
  EXPECT_EQ(shown("plan"), (std::vector<std::string>{"Old plan", "Work"}));

  f.dir.write("ws/Work/Planning.md", "x");
  std::filesystem::rename(f / "Old plan.md", f / "Old draft.md");
  // A rename is reported by both its old and its new path. The call does its work before it
  // returns, so the checks follow without waiting.
  workspace->handleChangedURLs({url(f / "Work/Planning.md"), url(f / "Old plan.md"), url(f / "Old draft.md")});
  EXPECT_EQ(shown("plan"), (std::vector<std::string>{"Work"})) << "the renamed note no longer matches";
  auto work = workspace->itemFor(url(f / "Work"));
  ASSERT_TRUE(work);
  EXPECT_EQ(titles(SidebarTree(workspace->sidebarTitles(), "plan").childrenOf(work.get())),
            (std::vector<std::string>{"Plan", "Planning"}))
      << "the added note is found";
  EXPECT_EQ(shown("draft"), (std::vector<std::string>{"Old draft"}));
}

}  // namespace
}  // namespace orvane
