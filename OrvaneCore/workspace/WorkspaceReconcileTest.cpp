// The tree following the disk through real inotify events.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <set>
#include <thread>

#include "OrvaneCore/workspace/Workspace.h"
#include "testing/TempDir.h"
#include "testing/WorkspaceFixture.h"
#include "testing/Urls.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::WorkspaceFixture;

using testing::url;

using testing::titles;

// Writes the new contents beside the target and renames them over it, so the path ends up naming a
// different file with a new identifier. The stream is a temporary object, closed at the end of its
// statement, so the contents are written out before the rename. The test that calls this expects
// no added entry for the dot-named temporary.
void atomicSave(const std::string& path, const std::string& contents) {
  std::string temporary = fs::path(path).parent_path() / ".save.tmp";
  std::ofstream(temporary) << contents;
  fs::rename(temporary, path);
}

// Adding and deleting may be told in one notification or in several, so the test sums over all of
// them instead of looking at the first.
TEST(WorkspaceReconcile, NewAndDeletedFilesAreAddedAndRemovedInTheirFolder) {
  WorkspaceFixture f;
  f.dir.write("ws/Sub/old.md", "x");
  auto& workspace = f.open();
  auto sub = workspace->itemFor(url(f / "Sub"));
  f.dir.write("ws/Sub/new.md", "x");
  fs::remove(f / "Sub/old.md");
  // Only the finished state matches: {"old"}, {"new", "old"} and an empty list are all states the
  // folder can pass through on the way.
  ASSERT_TRUE(f.waitFor([&] { return titles(*sub->children()) == std::vector<std::string>{"new"}; }));
  // Gives a late or repeated announcement time to arrive, which the counts below would then show
  // as more than one.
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

// The entries are looked up once, before anything moves, and the same pointers are compared after
// each step. A client holding an entry must be able to keep it through a rename or a save.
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

  // The steps build on one another: Note.md becomes Renamed.md and then renamed.md, so their order
  // matters. Each `done` asks for the one sign its step leaves. The atomic save keeps the path, so
  // there the sign is the file identifier, which must become that of the file now on disk.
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
    // Forgets what earlier steps announced, so that a failure below belongs to the step named in
    // the trace.
    f.notifications.clear();
    step.act();
    ASSERT_TRUE(f.waitFor(step.done));
    f.settle();
    for (const auto& n : f.notifications) {
      EXPECT_TRUE(n.changes.empty()) << "no remove-plus-add";
    }
    // The lookup uses the path the entry has now, so this checks both that the tree is findable
    // under the new name and that it leads to the old object.
    EXPECT_EQ(workspace->itemFor(note->canonicalFileURL()), note);
    EXPECT_EQ(workspace->itemFor(other->canonicalFileURL()), other);
    EXPECT_EQ(workspace->itemFor(folder->canonicalFileURL()), folder);
  }
  EXPECT_EQ(note->title(), "renamed");
  // After the folder rename only paths have changed: the file inside still hangs under the same
  // folder object.
  EXPECT_EQ(inner->parent(), folder);
}

// Appending makes the first file the newest, so with ascending dates {"first", "second"} has to
// turn into {"second", "first"} while the entry object stays the same.
TEST(WorkspaceReconcile, ASavedNoteIsUpdatedInPlaceAndReorderedWhenItsKeyMoves) {
  WorkspaceFixture f({WorkspaceSortOrder::Key::modificationDate, WorkspaceSortOrder::Direction::ascending});
  f.dir.write("ws/first.md", "x");
  // Keeps the two modification dates apart; with equal dates the starting order asserted below
  // would not follow from them.
  std::this_thread::sleep_for(20ms);
  f.dir.write("ws/second.md", "x");
  auto& workspace = f.open();
  ASSERT_EQ(titles(workspace->entries()), (std::vector<std::string>{"first", "second"}));
  auto first = workspace->itemFor(url(f / "first.md"));
  std::ofstream(f / "first.md", std::ios::app) << "more";
  ASSERT_TRUE(f.waitFor([&] { return titles(workspace->entries()) == std::vector<std::string>{"second", "first"}; }));
  f.settle();
  // The update and the reorder may come in different notifications, so each is gathered over all
  // of them.
  bool updated = false, reordered = false;
  for (const auto& n : f.notifications) {
    for (const auto& e : n.updated) updated |= e == first;
    for (const auto& s : n.reorderScopes) reordered |= s.isWorkspaceRoot();
  }
  EXPECT_TRUE(updated);
  EXPECT_TRUE(reordered);
}

// The folder "outside" lies beside the workspace in the same temporary folder, so a plain rename
// carries a tree across the border. For such a move inotify reports the folder itself and nothing
// about its contents, so what is inside has to be found by reading the disk.
TEST(WorkspaceReconcile, FoldersMovedInArriveWholeAndFoldersMovedOutLeave) {
  WorkspaceFixture f;
  f.dir.write("outside/Project/notes/a.md", "x");
  f.dir.write("ws/Leaving/b.md", "x");
  auto& workspace = f.open();
  fs::rename(f.dir / "outside/Project", f / "Project");
  // Waiting for the deepest file shows that the whole tree was read, not only the folder that was
  // named.
  ASSERT_TRUE(f.waitFor([&] { return workspace->itemFor(url(f / "Project/notes/a.md")) != nullptr; }));
  fs::rename(f / "Leaving", f.dir / "outside/Leaving");
  ASSERT_TRUE(f.waitFor([&] { return workspace->itemFor(url(f / "Leaving")) == nullptr; }));
  // Written two levels below the folder that moved in: inotify watches one folder at a time, so
  // this is heard only if the nested folder got a watch as well.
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
  // Looks the path up anew on every try, since the entry there may be missing for a moment between
  // the removal and the new folder. The children are tested for null before their size is asked,
  // as a file has none.
  ASSERT_TRUE(f.waitFor([&] {
    auto now = workspace->itemFor(url(f / "thing"));
    return now && now->isDirectory() && now->children() && now->children()->size() == 1;
  }));
}

// The same path from event to notification, with batches from a fed source.
TEST(WorkspaceReconcile, EachBatchOfTheEventSourceIsReconciledAndAnnounced) {
  using Flags = FolderContentChangeEvent::Flags;
  WorkspaceFixture f;
  f.dir.write("ws/Sub/a.md", "x");
  // Asked for before the workspace is opened, so that the workspace listens to this feed. From
  // then on a change on disk goes unnoticed until an event for it is delivered.
  auto feed = f.feedEvents();
  auto& workspace = f.open();
  auto sub = workspace->itemFor(url(f / "Sub"));
  auto a = workspace->itemFor(url(f / "Sub/a.md"));
  auto event = [&](const std::string& path, std::int64_t flags) {
    return FolderContentChangeEvent::make(1, path, Flags{flags});
  };

  f.dir.write("ws/Sub/new.md", "x");
  // Two events name the same path in one batch, and the expectations below want a single change
  // with a single added entry.
  feed->deliver({event(f / "Sub/new.md", Flags::created), event(f / "Sub/new.md", Flags::modified)});
  ASSERT_TRUE(f.waitFor([&] { return !f.notifications.empty(); }));
  ASSERT_EQ(f.notifications[0].changes.size(), 1u);
  EXPECT_EQ(f.notifications[0].changes[0].parent, sub);
  EXPECT_EQ(f.notifications[0].changes[0].added.size(), 1u);

  // After lost events, a folder whose listing is unchanged has its files read again, and
  // only those: an item that appeared meanwhile waits for its own event.
  f.notifications.clear();
  // Lets the clock move on, so the append below gives a.md a modification date different from the
  // one read at opening.
  std::this_thread::sleep_for(20ms);
  std::ofstream(f / "Sub/a.md", std::ios::app) << "more";
  f.dir.write("ws/Sub/unheard.md", "x");
  feed->deliver({event(f / "Sub", Flags::isDirectory | platform::kEventMustScanSubDirs)});
  ASSERT_TRUE(f.waitFor([&] { return !f.notifications.empty(); }));
  EXPECT_TRUE(f.notifications[0].changes.empty());
  // Searched for rather than compared with a whole list, because other entries may be listed as
  // updated too.
  EXPECT_NE(std::find(f.notifications[0].updated.begin(), f.notifications[0].updated.end(), a),
            f.notifications[0].updated.end());
  EXPECT_EQ(workspace->itemFor(url(f / "Sub/unheard.md")), nullptr);
}

// One notification as a client that knows items by path reads it.
std::vector<std::string> summary(const WorkspaceEntryDidChange& n, const std::string& root) {
  // Cuts the root and the slash after it: with root "/t/ws", "/t/ws/A/a.md" becomes "A/a.md". It
  // works only for paths below the root; for the root itself the start would lie past the end and
  // substr would throw.
  auto rel = [&](const CanonicalFileURL& u) { return u.path().substr(root.size() + 1); };
  std::vector<std::string> lines;
  if (n.rootRemoved) lines.push_back("root removed");
  for (const auto& c : n.changes) {
    for (const auto& e : c.removed) lines.push_back("removed " + rel(e->canonicalFileURL()));
    for (const auto& e : c.added) {
      // Counts everything below an added entry, at all depths. The folder In holds x.md, Sub and
      // Sub/y.md, which gives "added B/In +3". An added file or empty folder gets no suffix.
      std::size_t inside = 0;
      auto count = [&](auto& self, const WorkspaceEntry& x) -> void {
        if (!x.children()) return;
        for (const auto& child : *x.children()) {
          ++inside;
          self(self, *child);
        }
      };
      count(count, *e);
      lines.push_back("added " + rel(e->canonicalFileURL()) + (inside ? " +" + std::to_string(inside) : ""));
    }
  }
  for (const auto& r : n.relocations) {
    lines.push_back((r.betweenFolders ? "moved " : "renamed ") + rel(r.from) + " -> " + rel(r.to));
    // Holds only while the entry has not moved again since the notification, because the entry
    // reports its present path and the summary is made after the test has settled.
    EXPECT_EQ(r.to, r.entry->canonicalFileURL());
  }
  for (const auto& e : n.updated) {
    // Folders are left out, so the expected lines speak of files alone: "renamed A -> Z" comes
    // without an "updated Z".
    if (!e->isDirectory()) lines.push_back("updated " + rel(e->canonicalFileURL()));
  }
  // Makes the result independent of the order inside a notification. Expected lists must therefore
  // be written in byte order, where "removed Sub" comes before "removed a.md".
  std::sort(lines.begin(), lines.end());
  return lines;
}

// What each kind of change announces, from batches of a fed source (the disk is real).
TEST(WorkspaceReconcile, EachChangeCarriesWhatAClientNeedsToFollowIt) {
  using Summary = std::vector<std::vector<std::string>>;
  // A rename within one folder is expected as a relocation alone. A move between folders also
  // lists a removed and an added entry: the removed one still reports its old path while the
  // relocated one reports the new, so they are two objects.
  struct Case {
    const char* name;
    std::function<void(WorkspaceFixture&)> act;
    std::vector<std::string> batch;  // relative paths the events name
    Summary expected;                // per notification
  } const kCases[] = {
      {"a rename within a folder", [](auto& f) { fs::rename(f / "A/a.md", f / "A/b.md"); }, {"A/a.md", "A/b.md"},
       {{"renamed A/a.md -> A/b.md", "updated A/b.md"}}},
      {"a move between folders", [](auto& f) { fs::rename(f / "A/a.md", f / "B/a.md"); }, {"A/a.md", "B/a.md"},
       {{"added B/a.md", "moved A/a.md -> B/a.md", "removed A/a.md"}}},
      {"a rename over an existing file",
       [](auto& f) { fs::rename(f / "A/a.md", f / "A/c.md"); },
       {"A/a.md", "A/c.md"},
       {{"removed A/c.md", "renamed A/a.md -> A/c.md", "updated A/c.md"}}},
      {"a folder moved in arrives whole",
       [](auto& f) { fs::rename(f.dir / "outside/In", f / "B/In"); },
       {"B/In"},
       {{"added B/In +3"}}},
      {"a folder deleted with what it holds is removed once",
       [](auto& f) { fs::remove_all(f / "A"); },
       {"A/a.md", "A/c.md", "A/Deep/d.md", "A/Deep", "A"},
       {{"removed A"}}},
      {"a folder renamed while a file in it goes",
       [](auto& f) {
         // By the time the batch arrives c.md is already gone, and its event names it by the
         // folder's old name. The first notification still carries the rename with every file
         // under its new path, c.md included; the second then removes Z/c.md.
         fs::rename(f / "A", f / "Z");
         fs::remove(f / "Z/c.md");
       },
       {"A", "Z", "A/c.md"},
       {{"renamed A -> Z", "updated Z/Deep/d.md", "updated Z/a.md", "updated Z/c.md"}, {"removed Z/c.md"}}},
  };
  // Every case starts from a fresh tree: A with a.md, c.md and Deep/d.md, an empty B, and a folder
  // In waiting outside.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WorkspaceFixture f;
    f.dir.write("ws/A/a.md", "a");
    f.dir.write("ws/A/c.md", "c");
    f.dir.write("ws/A/Deep/d.md", "d");
    f.dir.mkdir("ws/B");
    f.dir.write("outside/In/x.md", "x");
    f.dir.write("outside/In/Sub/y.md", "y");
    auto feed = f.feedEvents();
    auto& workspace = f.open();
    // Changes the disk after the tree was built and before any event is delivered, so the
    // workspace meets the finished change.
    c.act(f);
    FolderContentChangeBatch batch;
    // The events carry no flags. They tell where to look, and what happened has to be worked out
    // from the disk and the tree.
    for (const auto& path : c.batch) batch.push_back(FolderContentChangeEvent::make(1, f / path, {}));
    feed->deliver(std::move(batch));
    // Waits for at least the expected number; the settling after it lets surplus notifications in,
    // and comparing the whole list then catches them.
    ASSERT_TRUE(f.waitFor([&] { return f.notifications.size() >= c.expected.size(); }));
    f.settle(100ms);
    Summary got;
    for (const auto& n : f.notifications) got.push_back(summary(n, f.root()));
    EXPECT_EQ(got, c.expected);
    // Whatever was announced, the tree must end up holding exactly the paths found on disk,
    // folders included.
    std::set<std::string> tree, disk;
    auto walk = [&](auto& self, const WorkspaceEntryList& list) -> void {
      for (const auto& e : list) {
        tree.insert(e->canonicalFileURL().path());
        if (e->children()) self(self, *e->children());
      }
    };
    walk(walk, workspace->entries());
    for (const auto& item : fs::recursive_directory_iterator(f.root())) disk.insert(item.path());
    EXPECT_EQ(tree, disk);
  }
}

TEST(WorkspaceReconcile, TheRootGoingAwayIsAnnouncedOnceAndEndsTheTree) {
  for (bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "moved away" : "deleted");
    WorkspaceFixture f;
    f.dir.write("ws/a.md", "a");
    f.dir.write("ws/Sub/b.md", "b");
    auto& workspace = f.open();  // real events: the root's own watch reports it
    // Both branches have to be void: rename already is, while remove_all returns a count and needs
    // the cast.
    moved ? fs::rename(f.root(), f.dir / "elsewhere") : (void)fs::remove_all(f.root());
    ASSERT_TRUE(f.waitFor([&] { return workspace->isRootRemoved(); }));
    f.settle(400ms);
    ASSERT_EQ(f.notifications.size(), 1u);
    // Only the top-level entries are listed as removed; Sub/b.md goes with its folder and gets no
    // line of its own.
    EXPECT_EQ(summary(f.notifications[0], f.root()),
              (std::vector<std::string>{"removed Sub", "removed a.md", "root removed"}));
    EXPECT_TRUE(workspace->entries().empty());
    // An inotify watch follows the folder and not its name, so a watch left in place would still
    // report this write.
    if (moved) f.dir.write("elsewhere/later.md", "x");
    // Creates a folder at the old root path again, which must not bring the ended tree back to
    // life.
    f.dir.write("ws/again.md", "x");
    f.settle(500ms);
    EXPECT_EQ(f.notifications.size(), 1u) << "nothing more is heard";
  }
}

TEST(WorkspaceReconcile, DestroyingTheWorkspaceStopsItsMonitor) {
  WorkspaceFixture f;
  auto& workspace = f.open();
  std::weak_ptr<Workspace> weak = workspace;
  // The observation goes first, so the fixture no longer listens when the workspace is destroyed.
  f.observation.reset();
  // `workspace` is a reference, so this empties the very pointer that open() handed out. The weak
  // pointer then shows that nothing else, the monitor included, kept the workspace alive.
  workspace.reset();
  EXPECT_TRUE(weak.expired());
  f.dir.write("ws/late.md", "x");
  // Runs the main executor so that a callback still queued or still arriving would get its turn.
  // There is nothing to compare afterwards: the test passes by getting through this.
  platform::MainExecutor::shared().runFor(500ms);  // nothing may touch the gone workspace
}

}  // namespace
}  // namespace orvane
