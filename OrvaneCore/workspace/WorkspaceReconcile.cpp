// Keeping an activated workspace's tree in step with the disk: planning a batch of changed
// paths, rebuilding folders, reordering, and announcing the result. See RECONCILIATION.md.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "OrvaneCore/foundations/FileExistence.h"
#include "OrvaneCore/foundations/OrvaneLogger.h"
#include "OrvaneCore/workspace/Workspace.h"
#include "OrvaneCore/entries/DirectoryMerge.h"
#include "OrvaneCore/entries/TreeBuilder.h"
#include "OrvaneCore/entries/WorkspaceSort.h"
#include "OrvaneCore/entries/EntryMutation.h"
#include "Platform/MainExecutor.h"
#include "Platform/Text.h"

namespace orvane {
namespace {

using internal::EntryMutation;

const OrvaneLogger& logger() {
  static const OrvaneLogger instance(LogCategory::workspace);
  return instance;
}

struct RefreshEntry {
  WorkspaceEntryPtr entry;
  FileMetadata metadata;
};
struct RebuildDirectory {
  CanonicalFileURL url;
};
using ReconcileStep = std::variant<RefreshEntry, RebuildDirectory>;

std::string describe(const ReconcileStep& step) {
  if (const auto* refresh = std::get_if<RefreshEntry>(&step)) {
    return "refresh entry " + refresh->entry->canonicalFileURL().path();
  }
  return "rebuild directory " + std::get<RebuildDirectory>(step).url.path();
}

// The apply-metadata flags that can move an entry among its siblings under `order`.
internal::MetadataChanges sortRelevantMask(const WorkspaceSortOrder& order) {
  internal::MetadataChanges mask = internal::kTitleChanged;
  switch (order.key) {
    case WorkspaceSortOrder::Key::name: break;
    case WorkspaceSortOrder::Key::creationDate: mask |= internal::kCreationDateChanged; break;
    case WorkspaceSortOrder::Key::modificationDate: mask |= internal::kModificationDateChanged; break;
    case WorkspaceSortOrder::Key::kind: mask |= internal::kKindDescriptionChanged; break;
  }
  if (order.groupsFoldersFirst) mask |= internal::kIsDirectoryChanged;
  return mask;
}

bool isPlainFolderOnDisk(const CanonicalFileURL& url) {
  return fileAtURL(url) == FileExistence::directoryExists && !looksLikePackage(url);
}

class Planner {
 public:
  explicit Planner(const Workspace& workspace) : workspace_(workspace) {}

  void plan(const CanonicalFileURL& url) {
    WorkspaceEntryPtr entry = workspace_.itemFor(url);
    FileExistence existence = fileAtURL(url);
    bool isFolder = existence == FileExistence::directoryExists && !looksLikePackage(url);
    if (entry && exists(existence)) {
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
    const CanonicalFileURL& root = workspace_.rootURL();
    if (url == root) {
      planRebuild(root);
      return;
    }
    if (!entry && existence == FileExistence::doesNotExist) {
      logger().debug([&] { return "reconcile: skip " + url.path() + ", never tracked and already gone"; });
      return;
    }
    CanonicalFileURL ancestor = url.deletingLastPathComponent();
    while (ancestor != root && ancestor.path() != "/" && !exists(fileAtURL(ancestor))) {
      ancestor = ancestor.deletingLastPathComponent();
    }
    logger().debug([&] {
      return "reconcile: " + url.path() + " is untracked or gone, rebuilding " + ancestor.path() + " instead";
    });
    planRebuild(ancestor);
  }

  // Refreshes of every child of a folder whose listing is unchanged.
  void planRefreshInside(const CanonicalFileURL& folder) {
    WorkspaceEntryPtr entry = folder == workspace_.rootURL() ? nullptr : workspace_.itemFor(folder);
    if (folder != workspace_.rootURL() && (!entry || !entry->children())) {
      plan(folder);
      return;
    }
    const WorkspaceEntryList& children = entry ? *entry->children() : workspace_.entries();
    for (const auto& child : children) {
      if (!child->isDirectory()) planRefresh(child, child->canonicalFileURL());
    }
  }

  std::vector<ReconcileStep>& steps() { return steps_; }

 private:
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
    if (url == workspace_.rootURL()) return;
    if (auto entry = workspace_.itemFor(url); entry && !refreshed_.contains(entry.get())) planRefresh(entry, url);
  }

  void planRefresh(const WorkspaceEntryPtr& entry, const CanonicalFileURL& url) {
    auto values = platform::readResourceValues(url.path());
    if (!values) {
      int error = errno;
      logger().warning([&] { return "Planned no refresh, could not read metadata: " + std::string(std::strerror(error)); },
                       [&] { return LogContext{{"url", url.path()}}; });
      return;
    }
    ReconcileStep step = RefreshEntry{entry, FileMetadata::fromResourceValues(url, *values)};
    logger().debug([&] { return "reconcile: " + describe(step); });
    steps_.push_back(std::move(step));
    refreshed_.insert(entry.get());
  }

  const Workspace& workspace_;
  std::vector<ReconcileStep> steps_;
  std::unordered_set<CanonicalFileURL> planned_;
  std::unordered_set<const WorkspaceEntry*> refreshed_;
};

}  // namespace

bool Workspace::resort(WorkspaceEntryList& list) const {
  WorkspaceEntryList sortedList = sorted(list, sortOrder_);
  bool changed = sortedList != list;
  list = std::move(sortedList);
  return changed;
}

void Workspace::handleChangedURLs(const std::vector<CanonicalFileURL>& urls,
                                  const std::vector<CanonicalFileURL>& refreshInside) {
  platform::MainExecutor::shared().assertCurrent();
  Planner planner(*this);
  for (const auto& url : urls) planner.plan(url);
  for (const auto& folder : refreshInside) planner.planRefreshInside(folder);

  RebuildOutcome outcome;
  std::vector<CanonicalFileURL> toRebuild;
  WorkspaceEntryList mayHaveMoved;
  std::size_t refreshed = 0;
  const auto mask = sortRelevantMask(sortOrder_);
  for (auto& step : planner.steps()) {
    if (auto* rebuild = std::get_if<RebuildDirectory>(&step)) {
      toRebuild.push_back(rebuild->url);
      continue;
    }
    auto& refresh = std::get<RefreshEntry>(step);
    ++refreshed;
    auto changes = EntryMutation::applyMetadata(*refresh.entry, refresh.metadata);
    if (changes) outcome.updated.push_back(refresh.entry);
    if (changes & mask) mayHaveMoved.push_back(refresh.entry);
  }

  // Re-sort only the lists that hold entries whose sort-relevant attributes changed.
  std::unordered_set<const WorkspaceEntry*> resortedParents;
  bool topLevelMayHaveMoved = false;
  for (const auto& entry : mayHaveMoved) {
    auto parent = entry->parent();
    if (!parent) {
      topLevelMayHaveMoved = true;
      continue;
    }
    if (!resortedParents.insert(parent.get()).second || !parent->children()) continue;
    WorkspaceEntryList children = *parent->children();
    if (resort(children)) outcome.reorderScopes.push_back(ReorderScope::of(parent));
    parent->setChildren(std::move(children));
  }
  if (topLevelMayHaveMoved && resort(entries_)) outcome.reorderScopes.push_back(ReorderScope::workspaceRoot());

  RebuildOutcome rebuilt = rebuildDirectories(toRebuild);
  std::move(rebuilt.changes.begin(), rebuilt.changes.end(), std::back_inserter(outcome.changes));
  std::move(rebuilt.reorderScopes.begin(), rebuilt.reorderScopes.end(), std::back_inserter(outcome.reorderScopes));
  std::move(rebuilt.updated.begin(), rebuilt.updated.end(), std::back_inserter(outcome.updated));
  std::move(rebuilt.renamed.begin(), rebuilt.renamed.end(), std::back_inserter(outcome.renamed));

  logger().debug("Handled directory change", [&] {
    return LogContext{{"changedURLs", ctx(urls.size())},
                      {"refreshed", ctx(refreshed)},
                      {"mayHaveMoved", ctx(mayHaveMoved.size())},
                      {"reordered", ctx(outcome.reorderScopes.size())},
                      {"rebuiltDirectories", ctx(toRebuild.size())},
                      {"addedOrRemoved", ctx(outcome.changes.size())},
                      {"renamed", ctx(outcome.renamed.size())}};
  });
  if (!outcome.isEmpty()) post(std::move(outcome));
}

Workspace::RebuildOutcome Workspace::rebuildDirectories(const std::vector<CanonicalFileURL>& folders) {
  platform::MainExecutor::shared().assertCurrent();
  RebuildOutcome outcome;
  std::vector<CanonicalFileURL> ordered = folders;
  // Deepest first, so a folder's own rebuild never sees a parent's fresh objects.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a.path().size() > b.path().size(); });
  const bool isFolderWorkspace = kind_.isFolder();
  for (const auto& url : ordered) {
    WorkspaceEntryPtr parent;
    WorkspaceEntryList current;
    bool isRoot = isFolderWorkspace && url == rootURL();
    if (isRoot) {
      current = entries_;
    } else {
      parent = itemFor(url);
      if (!parent) continue;
      if (parent->children()) current = *parent->children();
    }

    WorkspaceEntryList fresh;
    if (auto plain = PlainFolder::fromCanonicalFileURL(url)) {
      // Folders and packages that appear are watched by the monitor as they appear.
      fresh = sorted(orvane::buildChildren(*plain, false, permanentFilter_), sortOrder_);
    }
    MergeEffects effects;
    MergeOutcome merge = mergeChildren(fresh, current, effects);
    std::move(effects.updated.begin(), effects.updated.end(), std::back_inserter(outcome.updated));
    std::move(effects.renamed.begin(), effects.renamed.end(), std::back_inserter(outcome.renamed));

    bool listChanged = !merge.added.empty() || !merge.removed.empty() || merge.reordered;
    if (listChanged) {
      for (const auto& added : merge.added) {
        if (!added->isDirectory() || !isPlainFolderOnDisk(added->canonicalFileURL())) continue;
        auto plain = PlainFolder::fromCanonicalFileURL(added->canonicalFileURL());
        if (plain) {
          added->setChildren(sortedRecursively(
              orvane::buildChildren(*plain, true, permanentFilter_, folderVisitor()), sortOrder_));
        }
      }
    }
    // The kept entries take the fresh metadata.
    for (std::size_t i = 0; i < merge.merged.size(); ++i) {
      if (merge.merged[i] == fresh[i]) continue;
      if (EntryMutation::applyMetadata(*merge.merged[i], fresh[i]->metadata())) {
        outcome.updated.push_back(merge.merged[i]);
      }
    }
    if (!listChanged) continue;
    if (isRoot) {
      entries_ = merge.merged;
    } else if (parent->isDirectory()) {
      parent->setChildren(merge.merged);
    } else {
      parent->setChildren(std::nullopt);
    }
    if (!merge.added.empty() || !merge.removed.empty()) {
      outcome.changes.push_back(WorkspaceEntryChange{parent, merge.added, merge.removed});
    }
    if (merge.reordered) {
      outcome.reorderScopes.push_back(isRoot ? ReorderScope::workspaceRoot() : ReorderScope::of(parent));
    }
  }
  // An entry may have been refreshed and relocated in one pass: list it once.
  std::unordered_set<const WorkspaceEntry*> seen;
  std::erase_if(outcome.updated, [&](const WorkspaceEntryPtr& e) { return !seen.insert(e.get()).second; });
  return outcome;
}

void Workspace::post(RebuildOutcome outcome) {
  platform::MainExecutor::shared().assertCurrent();
  bool namesChanged = !outcome.changes.empty();
  for (const auto& [from, to] : outcome.renamed) {
    if (namesChanged) break;
    namesChanged = platform::identityFolded(from.filename()) != platform::identityFolded(to.filename()) ||
                   platform::identityFolded(from.filenameStem()) != platform::identityFolded(to.filenameStem());
  }
  if (namesChanged) dropOpenableFileIndex();
  platform::NotificationCenter::shared().post(
      WorkspaceEntryDidChange{std::move(outcome.changes), std::move(outcome.reorderScopes), std::move(outcome.updated)},
      this);
}

void Workspace::applyFolderSettings(const FolderSettings& settings) {
  platform::MainExecutor::shared().assertCurrent();
  if (settings.sortOrder && *settings.sortOrder != sortOrder_) {
    sortOrder_ = *settings.sortOrder;
    RebuildOutcome outcome;
    if (resort(entries_)) outcome.reorderScopes.push_back(ReorderScope::workspaceRoot());
    auto walk = [&](auto& self, const WorkspaceEntryList& list) -> void {
      for (const auto& entry : list) {
        if (!entry->children()) continue;
        WorkspaceEntryList children = *entry->children();
        if (resort(children)) outcome.reorderScopes.push_back(ReorderScope::of(entry));
        entry->setChildren(children);
        self(self, children);
      }
    };
    walk(walk, entries_);
    if (!outcome.reorderScopes.empty()) post(std::move(outcome));
  }
  if (settings.permanentFilter && *settings.permanentFilter != permanentFilter_) {
    permanentFilter_ = *settings.permanentFilter;
    if (!isActivated_ || !kind_.isFolder()) return;
    std::vector<CanonicalFileURL> folders{rootURL()};
    auto walk = [&](auto& self, const WorkspaceEntryList& list) -> void {
      for (const auto& entry : list) {
        if (entry->isDirectory()) folders.push_back(entry->canonicalFileURL());
        if (entry->children()) self(self, *entry->children());
      }
    };
    walk(walk, entries_);
    RebuildOutcome outcome = rebuildDirectories(folders);
    if (!outcome.isEmpty()) post(std::move(outcome));
  }
}

}  // namespace orvane
