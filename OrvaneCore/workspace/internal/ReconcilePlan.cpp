/*
 * Turns a batch of changed paths into an ordered list of refresh and rebuild steps. For each path
 * it compares the tracked tree with the disk's answer, then adds a refresh of the enclosing
 * folder's entry where one is due. Both lists of paths run through one planner, whose sets of what
 * is already planned carry over from path to path, so a later path adds no second rebuild of the
 * same folder.
 */
#include "OrvaneCore/workspace/internal/ReconcilePlan.h"

#include <unordered_set>

#include "OrvaneCore/foundations/OrvaneLogger.h"
#include "OrvaneCore/foundations/PlainFolder.h"

namespace orvane::internal {
namespace {

const OrvaneLogger& logger() {
  static const OrvaneLogger instance(LogCategory::workspace);
  return instance;
}

class Planner {
 public:
  explicit Planner(const ReconcileInput& input) : input_(input) {}

  void plan(const CanonicalFileURL& url) {
    planItem(url);
    // Whatever happened to an item (made, gone, renamed, moved in or out, even when it is
    // back as it was by now) may have changed its folder's dates: refresh the folder's entry.
    CanonicalFileURL folder = url.deletingLastPathComponent();
    // input_.entries starts with what is inside the root, so the root has no entry of its own to
    // refresh.
    if (url == input_.root || folder == input_.root) return;
    // The parent is refreshed only if it is tracked, still on disk and not refreshed before: two
    // changed files in /w/a give one refresh of /w/a.
    if (auto parent = itemFor(folder);
        parent && !refreshed_.contains(parent.get()) && exists(input_.existence(folder))) {
      planRefresh(parent, folder);
    }
  }

  void planItem(const CanonicalFileURL& url) {
    WorkspaceEntryPtr entry = itemFor(url);
    FileExistence existence = input_.existence(url);
    bool isFolder = existence == FileExistence::directoryExists && !looksLikePackage(url);
    if (entry && exists(existence)) {
      // A file became a folder or the reverse. Refreshing first also marks the entry in
      // refreshed_, so planRebuild does not add a second refresh.
      if (isFolder != entry->isDirectory()) {
        planRefresh(entry, url);
        planRebuild(url);
      } else if (!entry->isDirectory()) {
        planRefresh(entry, url);
      } else {
        planRebuild(url);
      }
      return;
    }
    const CanonicalFileURL& root = input_.root;
    if (url == root) {
      planRebuild(root);
      return;
    }
    if (!entry && existence == FileExistence::doesNotExist) {
      logger().debug([&] { return "reconcile: skip " + url.path() + ", never tracked and already gone"; });
      return;
    }
    // Climbs to the nearest folder still on disk, as a missing one cannot be listed. With root /w
    // and /w/a/b gone, a change to /w/a/b/c.md rebuilds /w/a. The root ends the climb without
    // being asked about, and "/" ends it for a path outside the root.
    CanonicalFileURL ancestor = url.deletingLastPathComponent();
    while (ancestor != root && ancestor.path() != "/" && !exists(input_.existence(ancestor))) {
      ancestor = ancestor.deletingLastPathComponent();
    }
    logger().debug([&] {
      return "reconcile: " + url.path() + " is untracked or gone, rebuilding " + ancestor.path() + " instead";
    });
    planRebuild(ancestor);
  }

  void planRefreshInside(const CanonicalFileURL& folder) {
    bool isRoot = folder == input_.root;
    WorkspaceEntryPtr entry = isRoot ? nullptr : itemFor(folder);
    // Without a loaded child list there are no files to refresh one by one, so the folder is
    // planned like a changed path.
    if (!isRoot && (!entry || !entry->children())) {
      plan(folder);
      return;
    }
    const WorkspaceEntryList& children = entry ? *entry->children() : input_.entries;
    for (const auto& child : children) {
      if (!child->isDirectory()) planRefresh(child, child->canonicalFileURL());
    }
  }

  std::vector<ReconcileStep> take() { return std::move(steps_); }

 private:
  WorkspaceEntryPtr itemFor(const CanonicalFileURL& url) const {
    for (const auto& entry : input_.entries) {
      if (auto found = entry->itemFor(url)) return found;
    }
    return nullptr;
  }

  void planRebuild(const CanonicalFileURL& url) {
    ReconcileStep step = RebuildDirectory{url};
    if (!planned_.insert(url).second) {
      logger().debug([&] { return "reconcile: " + describe(step) + ", already planned"; });
      return;
    }
    logger().debug([&] { return "reconcile: " + describe(step); });
    steps_.push_back(std::move(step));
    // A folder whose contents changed has a new modification date of its own, and the events
    // name only the items inside it: refresh the folder's entry too.
    if (url == input_.root) return;
    // A folder that is not in the tree yet has no entry to refresh.
    if (auto entry = itemFor(url); entry && !refreshed_.contains(entry.get())) planRefresh(entry, url);
  }

  void planRefresh(const WorkspaceEntryPtr& entry, const CanonicalFileURL& url) {
    ReconcileStep step = RefreshEntry{entry, url};
    logger().debug([&] { return "reconcile: " + describe(step); });
    steps_.push_back(std::move(step));
    refreshed_.insert(entry.get());
  }

  const ReconcileInput& input_;
  std::vector<ReconcileStep> steps_;
  std::unordered_set<CanonicalFileURL> planned_;
  // Entries by address, which identifies them during planning because the tree is not changed
  // here.
  std::unordered_set<const WorkspaceEntry*> refreshed_;
};

}  // namespace

std::string describe(const ReconcileStep& step) {
  if (const auto* refresh = std::get_if<RefreshEntry>(&step)) {
    return "refresh entry " + refresh->entry->canonicalFileURL().path();
  }
  return "rebuild directory " + std::get<RebuildDirectory>(step).url.path();
}

std::vector<ReconcileStep> planReconciliation(const ReconcileInput& input, const std::vector<CanonicalFileURL>& changed,
                                              const std::vector<CanonicalFileURL>& refreshInside) {
  Planner planner(input);
  for (const auto& url : changed) planner.plan(url);
  for (const auto& folder : refreshInside) planner.planRefreshInside(folder);
  return planner.take();
}

}  // namespace orvane::internal
