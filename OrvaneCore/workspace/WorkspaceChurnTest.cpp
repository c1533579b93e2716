// Property test: whatever happens to the folder, once things are quiet the workspace tree
// equals a fresh read of the disk, and so does what a client holds that knows items by path
// and applies every notification. A failure names its seed; ORVANE_CHURN_SEED replays one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "OrvaneCore/workspace/Workspace.h"
#include "OrvaneCore/entries/TreeBuilder.h"
#include "OrvaneCore/entries/WorkspaceSort.h"
#include "testing/FolderChurn.h"
#include "testing/WorkspaceFixture.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::WorkspaceFixture;

// The tree as text: one line per entry with what the comparison cares about.
void describe(const WorkspaceEntryList& list, int depth, std::ostringstream& out) {
  for (const auto& e : list) {
    // The indentation is part of the compared text, two spaces per level, so an entry hung at the
    // wrong depth differs even if its path and dates agree. Dates are written as raw clock ticks,
    // which makes the comparison exact rather than rounded to seconds.
    out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << e->canonicalFileURL().path() << " | " << e->title()
        << " | dir=" << e->isDirectory() << " | kind=" << e->kindDescription()
        << " | m=" << e->modificationDate().time_since_epoch().count()
        << " | c=" << e->creationDate().time_since_epoch().count() << "\n";
    if (e->children()) describe(*e->children(), depth + 1, out);
  }
}

std::string treeText(const WorkspaceEntryList& list) {
  std::ostringstream out;
  describe(list, 0, out);
  return out.str();
}

// The lines only one side has, for a readable failure.
std::string difference(const std::string& tree, const std::string& disk) {
  auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  };
  auto a = lines(tree), b = lines(disk);
  std::string report;
  for (const auto& line : a) {
    if (std::find(b.begin(), b.end(), line) == b.end()) report += "tree only: " + line + "\n";
  }
  for (const auto& line : b) {
    if (std::find(a.begin(), a.end(), line) == a.end()) report += "disk only: " + line + "\n";
  }
  return report.empty() ? "same lines, another order" : report;
}

// The fields of `describe` without the path, which is the key in `ReplayedTree`; a relocated item
// can therefore take its stored values to a new key unchanged.
std::string attributes(const WorkspaceEntry& e) {
  return e.title() + " | dir=" + std::to_string(e.isDirectory()) + " | kind=" + e.kindDescription() +
         " | m=" + std::to_string(e.modificationDate().time_since_epoch().count()) +
         " | c=" + std::to_string(e.creationDate().time_since_epoch().count());
}

// What a client that knows items by path alone holds, told only what the notifications say,
// applied in the order their contract gives.
class ReplayedTree {
 public:
  // `root`: the workspace's folder, where top-level items go.
  ReplayedTree(const WorkspaceEntryList& entries, std::string root) : root_(std::move(root)) {
    for (const auto& e : entries) add(*e, "initial tree");
  }

  // Works in phases: take out everything named by an old path, put relocated items back, add new
  // ones, then refresh attributes. Mismatches are collected in `problems` instead of stopping, and
  // the test checks them after each round.
  void apply(const WorkspaceEntryDidChange& change) {
    struct Out {
      std::string path;
      bool relocated;
    };
    std::vector<Out> out;
    for (const auto& c : change.changes) {
      for (const auto& e : c.removed) out.push_back({e->canonicalFileURL().path(), false});
    }
    for (const auto& r : change.relocations) {
      // A move between folders already has its old path among the `removed` entries, so listing it
      // here too would take it out twice and report a false problem.
      if (!r.betweenFolders) out.push_back({r.from.path(), true});
    }
    std::stable_sort(out.begin(), out.end(), [](const Out& a, const Out& b) { return depth(a.path) > depth(b.path); });
    // Relocated items wait here until all old paths are gone. With a.md and b.md swapping names,
    // putting one back at once would collide with the other, which still holds that path.
    std::map<std::string, std::map<std::string, std::string>> detached;
    for (const auto& o : out) {
      if (!items_.contains(o.path)) {
        problems.push_back("took out what it does not hold: " + o.path);
        continue;
      }
      auto subtree = takeOut(o.path);
      if (o.relocated) detached[o.path] = std::move(subtree);
    }
    for (const auto& r : change.relocations) {
      if (r.betweenFolders) continue;
      // Relocations are put back in the order listed, so one whose new parent is itself relocated
      // passes only if the parent comes earlier.
      expectParent(r.to.path(), "relocated");
      // The item itself has the empty suffix and lands exactly on `to`; for a child the suffix
      // starts with a slash, as in "/x.md". A `from` that was not held gives an empty map here,
      // its problem having been recorded above.
      for (const auto& [suffix, values] : detached[r.from.path()]) put(r.to.path() + suffix, values, "relocated");
    }
    for (const auto& c : change.changes) {
      for (const auto& e : c.added) {
        // Checked after the relocations, so an entry added to a folder renamed in the same
        // notification finds that folder under its new path.
        expectParent(e->canonicalFileURL().path(), "added");
        add(*e, "added");
      }
    }
    for (const auto& e : change.updated) {
      auto it = items_.find(e->canonicalFileURL().path());
      if (it == items_.end()) {
        problems.push_back("updated what it does not hold: " + e->canonicalFileURL().path());
        continue;
      }
      // Comes last because updated entries are named by their new paths. A renamed item still
      // carries its old title from the detached values until this line replaces it.
      it->second = attributes(*e);
    }
  }

  std::string text() const {
    std::string out;
    for (const auto& [path, values] : items_) out += path + " | " + values + "\n";
    return out;
  }

  std::vector<std::string> problems;

 private:
  static std::size_t depth(const std::string& path) { return std::count(path.begin(), path.end(), '/'); }

  // Walks the children too, because a notification lists an added folder once and leaves its
  // contents to be read from the entry.
  void add(const WorkspaceEntry& e, const char* how) {
    put(e.canonicalFileURL().path(), attributes(e), how);
    if (e.children()) {
      for (const auto& child : *e.children()) add(*child, how);
    }
  }
  void put(const std::string& path, const std::string& values, const char* how) {
    // `emplace` never overwrites, so an item announced twice shows up as a problem and the first
    // values stay.
    if (!items_.emplace(path, values).second) problems.push_back(std::string(how) + " over what it holds: " + path);
  }
  void expectParent(const std::string& path, const char* how) {
    std::string parent = fs::path(path).parent_path();
    // The root has no item of its own in `items_`, so it is accepted by comparing paths.
    if (parent != root_ && !items_.contains(parent)) {
      problems.push_back(std::string(how) + " into a folder it does not hold: " + path);
    }
  }
  // The item and everything below it, by their paths relative to it.
  std::map<std::string, std::string> takeOut(const std::string& path) {
    std::map<std::string, std::string> subtree;
    auto it = items_.lower_bound(path);
    while (it != items_.end() && (it->first == path || it->first.starts_with(path + "/"))) {
      subtree.emplace(it->first.substr(path.size()), it->second);
      it = items_.erase(it);
    }
    return subtree;
  }

  std::string root_;
  std::map<std::string, std::string> items_;
};

// Passing the disk's entries through the same class gives both sides the same format. The map
// sorts by path, so this comparison ignores list order; `treeText` is the one that checks it.
std::string flatText(const WorkspaceEntryList& entries, const std::string& root) {
  return ReplayedTree(entries, root).text();
}

TEST(WorkspaceChurn, TheTreeAndAClientReplayingItsNotificationsConvergeToTheDisk) {
  std::vector<std::uint64_t> seeds{1, 2, 3, 4};
  // Replaces all four default seeds with the single one given.
  if (const char* replay = std::getenv("ORVANE_CHURN_SEED")) seeds = {std::strtoull(replay, nullptr, 10)};
  for (auto seed : seeds) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " (replay with ORVANE_CHURN_SEED)");
    WorkspaceSortOrder order{WorkspaceSortOrder::Key::name, WorkspaceSortOrder::Direction::ascending, true};
    WorkspaceFixture f(order);
    f.dir.write("ws/Start/a.md", "x");
    auto& workspace = f.open();
    // Copies the tree before the observer is registered, so the notifications that follow apply to
    // a known starting state.
    ReplayedTree client(workspace->entries(), f.root());
    // The observation must stay in scope for the rounds. Being declared after `client`, it is
    // destroyed before it, so the callback cannot outlive the object it refers to.
    auto listening = platform::NotificationCenter::shared().observe<WorkspaceEntryDidChange>(
        workspace.get(), [&](const WorkspaceEntryDidChange& change) { client.apply(change); });
    testing::FolderChurn churn(f.root(), f.dir / "outside", seed);
    for (int round = 0; round < 12; ++round) {
      for (int i = 0; i < 10; ++i) churn.step();
      // Both comparisons below assume a quiet folder; without this wait, changes still pending
      // would look like differences.
      f.settle();
      // Read with the workspace's own filter and sort order, so a mismatch comes from following
      // the changes and not from different settings.
      auto fresh = sortedRecursively(
          buildChildren(*PlainFolder::fromFilePath(f.root()), true, workspace->permanentFilter()), order);
      std::string tree = treeText(workspace->entries()), disk = treeText(fresh);
      // `ASSERT_TRUE` on the equality keeps the two full texts out of the failure message, leaving
      // just the differing lines.
      ASSERT_TRUE(tree == disk) << "after round " << round << "\n" << difference(tree, disk);
      // Checked before the texts because a broken notification explains a later mismatch; the
      // first problem is shown since others may follow from it.
      ASSERT_TRUE(client.problems.empty()) << "after round " << round << ": " << client.problems.front();
      std::string replayed = client.text(), flatDisk = flatText(fresh, f.root());
      ASSERT_TRUE(replayed == flatDisk) << "the client, after round " << round << "\n"
                                        << difference(replayed, flatDisk);
    }
  }
}

}  // namespace
}  // namespace orvane
