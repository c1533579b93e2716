// Keeping an activated workspace's tree in step with the disk: planning a batch of changed
// paths, rebuilding folders, reordering, and announcing the result (RECONCILIATION.md).

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "OrvaneCore/foundations/FileExistence.h"
#include "OrvaneCore/foundations/OrvaneLogger.h"
#include "OrvaneCore/workspace/Workspace.h"
#include "OrvaneCore/entries/DirectoryMerge.h"
#include "OrvaneCore/entries/TreeBuilder.h"
#include "OrvaneCore/entries/WorkspaceSort.h"
#include "OrvaneCore/entries/EntryMutation.h"
#include "OrvaneCore/workspace/internal/ReconcilePlan.h"
#include "Platform/MainExecutor.h"
#include "Platform/Text.h"

namespace orvane {
namespace {

using internal::EntryMutation;

const OrvaneLogger& logger() {
  static const OrvaneLogger instance(LogCategory::workspace);
  return instance;
}

// The apply-metadata flags that can move an entry among its siblings under `order`.
internal::MetadataChanges sortRelevantMask(const WorkspaceSortOrder& order) {
  // The title bit is set for every key. With modificationDate and folders grouped first, for
  // instance, the mask is title, modification date and is-directory; a changed creation date then
  // updates the entry but triggers no re-sort.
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

}  // namespace

bool Workspace::resort(WorkspaceEntryList& list) const {
  WorkspaceEntryList sortedList = sorted(list, sortOrder_);
  bool changed = sortedList != list;
  list = std::move(sortedList);
  return changed;
}

// Runs a batch in rounds: plan and apply, post, then repeat with only the paths that lie below
// folders renamed in that round. The loop ends when no such paths are left or after
// kMaxReconcileRounds.
void Workspace::handleChangedURLs(const std::vector<CanonicalFileURL>& urls,
                                  const std::vector<CanonicalFileURL>& refreshInside) {
  platform::MainExecutor::shared().assertCurrent();
  if (rootRemoved_) return;
  sidebarTitles_.reset();
  // Checked before any planning: with the root gone, or another folder now at its path, the batch
  // would be reconciled against the wrong contents.
  if (!rootIsStillOpened()) {
    announceRootRemoved();
    return;
  }
  std::vector<CanonicalFileURL> pass = urls;
  const std::vector<CanonicalFileURL>* inside = &refreshInside;
  for (int round = 0; round < kMaxReconcileRounds && (!pass.empty() || !inside->empty()); ++round) {
    RebuildOutcome outcome = reconcileOnce(pass, *inside);
    inside = &kNoURLs;
    // A folder renamed in this round carried its old contents along; what the batch says
    // happened inside it, under its old or its new path, is reconciled again under the new
    // path. Its own notification follows this round's, so that each names one tree state.
    pass = urlsBelowRelocatedFolders(urls, outcome.relocations);
    if (!outcome.isEmpty()) post(std::move(outcome));
  }
}

std::vector<CanonicalFileURL> Workspace::urlsBelowRelocatedFolders(
    const std::vector<CanonicalFileURL>& urls, const std::vector<WorkspaceEntryRelocation>& relocations) {
  std::vector<CanonicalFileURL> again;
  std::unordered_set<std::string> seen;  // by spelling, as the batch's paths are
  for (const auto& relocation : relocations) {
    if (!relocation.entry->isDirectory()) continue;
    for (const auto& url : urls) {
      std::optional<CanonicalFileURL> now;
      if (relocation.to.contains(url) && url != relocation.to) {
        now = url;
      } else if (relocation.from.contains(url) && url != relocation.from) {
        now = CanonicalFileURL::fromFilePath(relocation.to.path() + url.path().substr(relocation.from.path().size()));
      }
      if (now && seen.insert(now->path()).second) again.push_back(*now);
    }
  }
  return again;
}

// Applies one round: refreshes metadata, re-sorts the lists this disturbed, then rebuilds folders,
// and gathers all effects in one outcome without posting it. Rebuilds are only collected in the
// loop, so the refresh steps still work on the tree the plan was made from.
Workspace::RebuildOutcome Workspace::reconcileOnce(const std::vector<CanonicalFileURL>& urls,
                                                   const std::vector<CanonicalFileURL>& refreshInside) {
  auto steps = internal::planReconciliation(
      {rootURL(), entries_, [](const CanonicalFileURL& url) { return fileAtURL(url); }}, urls, refreshInside);

  RebuildOutcome outcome;
  std::vector<CanonicalFileURL> toRebuild;
  WorkspaceEntryList mayHaveMoved;
  std::size_t refreshed = 0;
  const auto mask = sortRelevantMask(sortOrder_);
  for (auto& step : steps) {
    if (auto* rebuild = std::get_if<internal::RebuildDirectory>(&step)) {
      toRebuild.push_back(rebuild->url);
      continue;
    }
    auto& refresh = std::get<internal::RefreshEntry>(step);
    auto values = platform::readResourceValues(refresh.url.path());
    if (!values) {
      // Saved at once, since the logging calls may overwrite errno before the message is built.
      // The entry keeps its old metadata.
      int error = errno;
      logger().warning(
          [&] { return "Planned no refresh, could not read metadata: " + std::string(std::strerror(error)); },
          [&] {
            return LogContext{{"url", refresh.url.path()}};
          });
      continue;
    }
    ++refreshed;
    auto changes =
        EntryMutation::applyMetadata(*refresh.entry, FileMetadata::fromResourceValues(refresh.url, *values));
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
    // The insert fails for a parent already handled, so ten changed files in one folder cost one
    // sort.
    if (!resortedParents.insert(parent.get()).second || !parent->children()) continue;
    WorkspaceEntryList children = *parent->children();
    if (resort(children)) outcome.reorderScopes.push_back(ReorderScope::of(parent));
    parent->setChildren(std::move(children));
  }
  if (topLevelMayHaveMoved && resort(entries_)) outcome.reorderScopes.push_back(ReorderScope::workspaceRoot());

  RebuildOutcome rebuilt = rebuildDirectories(toRebuild);
  outcome.append(std::move(rebuilt));

  logger().debug("Handled directory change", [&] {
    return LogContext{{"changedURLs", ctx(urls.size())},
                      {"refreshed", ctx(refreshed)},
                      {"mayHaveMoved", ctx(mayHaveMoved.size())},
                      {"reordered", ctx(outcome.reorderScopes.size())},
                      {"rebuiltDirectories", ctx(toRebuild.size())},
                      {"addedOrRemoved", ctx(outcome.changes.size())},
                      {"renamed", ctx(outcome.renamed.size())}};
  });
  return outcome;
}

// Compares the file identifier as well as the path, so a different folder created under the old
// name counts as gone. Workspaces without a folder or a recorded identifier have nothing to
// compare and pass.
bool Workspace::rootIsStillOpened() const {
  if (!kind_.isFolder() || !rootIdentifier_) return true;
  auto values = platform::readResourceValues(rootURL().path());
  // ENOENT and ENOTDIR mean that the path no longer leads to anything; with another error, such as
  // EACCES, the tree is kept.
  if (!values) return errno != ENOENT && errno != ENOTDIR;  // unreadable for now is not gone
  return values->isDirectory() && values->identifier == *rootIdentifier_;
}

// Empties the tree and reports the former top-level entries as removed from the root, for which
// the parent is null. handleChangedURLs ignores later batches once rootRemoved_ is set, so the
// flag goes up before observers hear of it.
void Workspace::announceRootRemoved() {
  logger().warning("The workspace's folder was deleted or moved away; its tree is no longer followed",
                   [&] { return LogContext{{"path", rootURL().path()}}; });
  rootRemoved_ = true;
  monitorTask_.request_stop();
  RebuildOutcome outcome;
  if (!entries_.empty()) outcome.changes.push_back(WorkspaceEntryChange{nullptr, {}, entries_});
  entries_.clear();
  outcome.rootRemoved = true;
  post(std::move(outcome));
}

// Lists the given folders again and merges each fresh listing into the existing children, so that
// entries that are still there stay the same objects. Returns the effects without posting them;
// that is left to the callers.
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
    for (const auto& [from, to] : effects.renamed) {
      // Looked up by the new path in the merged list. The last field is false for a rename within
      // one folder; makeConsistent adds relocations with true for the moves it pairs up. This has
      // to run before effects.renamed is moved from below.
      auto kept = std::find_if(merge.merged.begin(), merge.merged.end(),
                               [&](const WorkspaceEntryPtr& e) { return e->canonicalFileURL().path() == to.path(); });
      if (kept != merge.merged.end()) outcome.relocations.push_back({from, to, *kept, false});
    }
    std::move(effects.renamed.begin(), effects.renamed.end(), std::back_inserter(outcome.renamed));

    bool listChanged = !merge.added.empty() || !merge.removed.empty() || merge.reordered;
    if (listChanged) {
      for (const auto& added : merge.added) {
        // Only new entries need their subtree read. The disk is asked again because the item may
        // have vanished meanwhile or be a package, and either gets no children here.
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
      // merged and fresh run in parallel, index by index. The same pointer in both means a newly
      // added entry, which already has the fresh metadata.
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
      // No list at all, as opposed to an empty one: the entry is no longer a directory.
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

void Workspace::RebuildOutcome::append(RebuildOutcome&& other) {
  auto move = [](auto& from, auto& to) { std::move(from.begin(), from.end(), std::back_inserter(to)); };
  move(other.changes, changes);
  move(other.reorderScopes, reorderScopes);
  move(other.updated, updated);
  move(other.renamed, renamed);
  move(other.relocations, relocations);
  rootRemoved = rootRemoved || other.rootRemoved;
}

namespace {

bool isWithinAny(const WorkspaceEntry& entry, const std::unordered_set<const WorkspaceEntry*>& subtrees) {
  if (subtrees.contains(&entry)) return true;
  for (auto parent = entry.parent(); parent; parent = parent->parent()) {
    if (subtrees.contains(parent.get())) return true;
  }
  return false;
}

std::size_t depth(const CanonicalFileURL& url) { return std::count(url.path().begin(), url.path().end(), '/'); }

}  // namespace

// Prunes and completes the outcome against the tree as it stands now, in an order that matters:
// first drop what is gone or lies within an added entry, then refresh and sort the relocations,
// and only then append the moves between folders. Those moves end at added entries, so the pruning
// would delete them if it ran later.
void Workspace::makeConsistent(RebuildOutcome& outcome) const {
  // What an added entry's subtree shows, as it is now, needs no other mention.
  std::unordered_set<const WorkspaceEntry*> added;
  for (const auto& change : outcome.changes) {
    for (const auto& entry : change.added) added.insert(entry.get());
  }
  auto goneOrShown = [&](const WorkspaceEntry& entry) { return !contains(entry) || isWithinAny(entry, added); };
  // A folder's own change goes with the folder when it was removed, or shown whole.
  std::erase_if(outcome.changes, [&](const WorkspaceEntryChange& change) {
    return change.parent && (!contains(*change.parent) || isWithinAny(*change.parent, added));
  });
  std::unordered_set<const WorkspaceEntry*> seen;
  std::erase_if(outcome.updated,
                [&](const WorkspaceEntryPtr& e) { return !seen.insert(e.get()).second || goneOrShown(*e); });
  std::erase_if(outcome.relocations, [&](const WorkspaceEntryRelocation& r) { return goneOrShown(*r.entry); });
  // Where each relocated entry ended up, once everything in this round happened; outer
  // folders first, so that each `to` has its parent in place.
  for (auto& relocation : outcome.relocations) relocation.to = relocation.entry->canonicalFileURL();
  // If x became y inside /w/A and A became /w/B in the same round, the deepest-first rebuild
  // recorded the inner rename first. Its target now reads /w/B/y, and the sort puts /w/B with 2
  // slashes ahead of it with 3.
  std::stable_sort(outcome.relocations.begin(), outcome.relocations.end(),
                   [](const auto& a, const auto& b) { return depth(a.to) < depth(b.to); });

  // A move between folders: the one removed item and the one added item with its identity.
  std::unordered_map<std::string, std::pair<const WorkspaceEntryPtr*, int>> removedByIdentity;
  // The entry must have a file identifier. Device 8 and inode 42 give "8:42d" for a folder and
  // "8:42f" for a file, so a file that reuses a folder's inode number is not taken for it.
  auto key = [](const WorkspaceEntry& e) {
    const auto& id = *e.fileIdentifier();
    return std::to_string(id.device) + ":" + std::to_string(id.inode) + (e.isDirectory() ? "d" : "f");
  };
  for (const auto& change : outcome.changes) {
    for (const auto& entry : change.removed) {
      if (!entry->fileIdentifier()) continue;
      auto& slot = removedByIdentity[key(*entry)];
      // A new slot starts at null and 0. The stored pointer refers into outcome.changes, which
      // must not be altered until the pairing below is done.
      slot = {&entry, slot.second + 1};
    }
  }
  std::unordered_map<std::string, int> addedCount;
  for (const auto& change : outcome.changes) {
    for (const auto& entry : change.added) {
      if (entry->fileIdentifier()) ++addedCount[key(*entry)];
    }
  }
  for (const auto& change : outcome.changes) {
    for (const auto& entry : change.added) {
      if (!entry->fileIdentifier()) continue;
      auto it = removedByIdentity.find(key(*entry));
      // Pairs only when the identity was removed once and added once. Two hard links to one file
      // share device and inode, so with a count of 2 there is no telling which name became which.
      if (it == removedByIdentity.end() || it->second.second != 1 || addedCount[key(*entry)] != 1) continue;
      outcome.relocations.push_back({(*it->second.first)->canonicalFileURL(), entry->canonicalFileURL(), entry, true});
    }
  }
}

// Tidies the outcome, drops the caches it makes stale, and notifies only if something is left. The
// caches go before the post, so a lookup made by an observer does not meet old names.
void Workspace::post(RebuildOutcome outcome) {
  platform::MainExecutor::shared().assertCurrent();
  sidebarTitles_.reset();  // any change may move, retitle or reorder entries
  makeConsistent(outcome);
  bool namesChanged = !outcome.changes.empty();
  for (const auto& [from, to] : outcome.renamed) {
    if (namesChanged) break;
    // Folded forms are compared, so a rename that leaves both the folded name and the folded stem
    // as they were does not cost the index.
    namesChanged = platform::identityFolded(from.filename()) != platform::identityFolded(to.filename()) ||
                   platform::identityFolded(from.filenameStem()) != platform::identityFolded(to.filenameStem());
  }
  if (namesChanged) dropOpenableFileIndex();
  // What was left after naming each entry once may be nothing to tell.
  if (outcome.changes.empty() && outcome.reorderScopes.empty() && outcome.updated.empty() &&
      outcome.relocations.empty() && !outcome.rootRemoved) {
    return;
  }
  platform::NotificationCenter::shared().post(
      WorkspaceEntryDidChange{std::move(outcome.changes), std::move(outcome.reorderScopes), std::move(outcome.updated),
                              std::move(outcome.relocations), outcome.rootRemoved},
      this);
}

// The sort order is applied before the filter, so a rebuild caused by the filter already sorts by
// the new order. Each part may post its own notification.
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
    // The new filter is stored even when this returns; without an activated folder there is no
    // tree to reread.
    if (!isActivated_ || !kind_.isFolder()) return;
    // URLs are gathered before anything is rebuilt, because the rebuild replaces the lists this
    // walk goes through. Directories at every depth are included, since a filter can show or hide
    // items in each of them.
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
