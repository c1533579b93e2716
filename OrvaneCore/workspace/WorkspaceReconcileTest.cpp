// The tree following the disk through real inotify events.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "OrvaneCore/workspace/Workspace.h"
#include "testing/TempDir.h"
#include "testing/WorkspaceFixture.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::WorkspaceFixture;

CanonicalFileURL url(const std::string& path) { return *CanonicalFileURL::fromFilePath(path); }

std::vector<std::string> titles(const WorkspaceEntryList& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e->title());
  return out;
}

void atomicSave(const std::string& path, const std::string& contents) {
  std::string temporary = fs::path(path).parent_path() / ".save.tmp";
  std::ofstream(temporary) << contents;
  fs::rename(temporary, path);
}

TEST(WorkspaceReconcile, NewAndDeletedFilesAreAddedAndRemovedInTheirFolder) {
  WorkspaceFixture f;
  f.dir.write("ws/Sub/old.md", "x");
  auto& workspace = f.open();
  auto sub = workspace->itemFor(url(f / "Sub"));
  f.dir.write("ws/Sub/new.md", "x");
  fs::remove(f / "Sub/old.md");
  ASSERT_TRUE(f.waitFor([&] { return titles(*sub->children()) == std::vector<std::string>{"new"}; }));
  f.settle();
  std::size_t added = 0, removed = 0;
  for (const auto& n : f.notifications) {
    for (const auto& change : n.changes) {
      EXPECT_EQ(change.parent, sub);
      added += change.added.size();
      removed += change.removed.size();
    }
  }
  EXPECT_EQ(added, 1u);
  EXPECT_EQ(removed, 1u);
}

TEST(WorkspaceReconcile, RenamesCaseOnlyRenamesAndAtomicSavesKeepTheEntryObject) {
  WorkspaceFixture f;
  f.dir.write("ws/Note.md", "one");
  f.dir.write("ws/Other.md", "x");
  f.dir.write("ws/Folder/inner.md", "x");
  auto& workspace = f.open();
  auto note = workspace->itemFor(url(f / "Note.md"));
  auto folder = workspace->itemFor(url(f / "Folder"));
  auto inner = workspace->itemFor(url(f / "Folder/inner.md"));
  auto other = workspace->itemFor(url(f / "Other.md"));

  struct Step {
    const char* name;
    std::function<void()> act;
    std::function<bool()> done;
  } const kSteps[] = {
      {"rename", [&] { fs::rename(f / "Note.md", f / "Renamed.md"); },
       [&] { return note->canonicalFileURL().path() == f / "Renamed.md"; }},
      {"case-only rename", [&] { fs::rename(f / "Renamed.md", f / "renamed.md"); },
       [&] { return note->canonicalFileURL().path() == f / "renamed.md"; }},
      {"atomic save", [&] { atomicSave(f / "Other.md", "saved"); },
       [&] { return other->fileIdentifier() == platform::readResourceValues(f / "Other.md")->identifier; }},
      {"folder rename", [&] { fs::rename(f / "Folder", f / "Moved Folder"); },
       [&] { return inner->canonicalFileURL().path() == f / "Moved Folder/inner.md"; }},
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.name);
    f.notifications.clear();
    step.act();
    ASSERT_TRUE(f.waitFor(step.done));
    f.settle();
    for (const auto& n : f.notifications) {
      EXPECT_TRUE(n.changes.empty()) << "no remove-plus-add";
    }
    EXPECT_EQ(workspace->itemFor(note->canonicalFileURL()), note);
    EXPECT_EQ(workspace->itemFor(other->canonicalFileURL()), other);
    EXPECT_EQ(workspace->itemFor(folder->canonicalFileURL()), folder);
  }
  EXPECT_EQ(note->title(), "renamed");
  EXPECT_EQ(inner->parent(), folder);
}

TEST(WorkspaceReconcile, ASavedNoteIsUpdatedInPlaceAndReorderedWhenItsKeyMoves) {
  WorkspaceFixture f({WorkspaceSortOrder::Key::modificationDate, WorkspaceSortOrder::Direction::ascending});
  f.dir.write("ws/first.md", "x");
  std::this_thread::sleep_for(20ms);
  f.dir.write("ws/second.md", "x");
  auto& workspace = f.open();
  ASSERT_EQ(titles(workspace->entries()), (std::vector<std::string>{"first", "second"}));
  auto first = workspace->itemFor(url(f / "first.md"));
  std::ofstream(f / "first.md", std::ios::app) << "more";
  ASSERT_TRUE(f.waitFor([&] { return titles(workspace->entries()) == std::vector<std::string>{"second", "first"}; }));
  f.settle();
  bool updated = false, reordered = false;
  for (const auto& n : f.notifications) {
    for (const auto& e : n.updated) updated |= e == first;
    for (const auto& s : n.reorderScopes) reordered |= s.isWorkspaceRoot();
  }
  EXPECT_TRUE(updated);
  EXPECT_TRUE(reordered);
}

TEST(WorkspaceReconcile, FoldersMovedInArriveWholeAndFoldersMovedOutLeave) {
  WorkspaceFixture f;
  f.dir.write("outside/Project/notes/a.md", "x");
  f.dir.write("ws/Leaving/b.md", "x");
  auto& workspace = f.open();
  fs::rename(f.dir / "outside/Project", f / "Project");
  ASSERT_TRUE(f.waitFor([&] { return workspace->itemFor(url(f / "Project/notes/a.md")) != nullptr; }));
  fs::rename(f / "Leaving", f.dir / "outside/Leaving");
  ASSERT_TRUE(f.waitFor([&] { return workspace->itemFor(url(f / "Leaving")) == nullptr; }));
  f.dir.write("ws/Project/notes/later.md", "x");
  EXPECT_TRUE(f.waitFor([&] { return workspace->itemFor(url(f / "Project/notes/later.md")) != nullptr; }))
      << "a folder moved in is watched";
}

TEST(WorkspaceReconcile, AFileReplacedByAFolderKeepsItsEntry) {
  WorkspaceFixture f;
  f.dir.write("ws/thing", "a file");
  auto& workspace = f.open();
  auto thing = workspace->itemFor(url(f / "thing"));
  ASSERT_FALSE(thing->isDirectory());
  fs::remove(f / "thing");
  f.dir.write("ws/thing/inside.md", "x");
  ASSERT_TRUE(f.waitFor([&] {
    auto now = workspace->itemFor(url(f / "thing"));
    return now && now->isDirectory() && now->children() && now->children()->size() == 1;
  }));
}

TEST(WorkspaceReconcile, DestroyingTheWorkspaceStopsItsMonitor) {
  WorkspaceFixture f;
  auto& workspace = f.open();
  std::weak_ptr<Workspace> weak = workspace;
  f.observation.reset();
  workspace.reset();
  EXPECT_TRUE(weak.expired());
  f.dir.write("ws/late.md", "x");
  platform::MainExecutor::shared().runFor(500ms);  // nothing may touch the gone workspace
}

}  // namespace
}  // namespace orvane
