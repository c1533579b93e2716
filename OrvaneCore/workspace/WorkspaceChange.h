#pragma once
// What a change of the workspace tree looks like to its observers.

#include <optional>
#include <string_view>
#include <vector>

#include "OrvaneCore/entries/WorkspaceEntry.h"
#include "Platform/NotificationCenter.h"

namespace orvane {

// The entries a folder gained and lost. No parent: the workspace root.
struct WorkspaceEntryChange {
  WorkspaceEntryPtr parent;
  WorkspaceEntryList added;    // in their new list order
  WorkspaceEntryList removed;  // in their former order

  bool isEmpty() const { return added.empty() && removed.empty(); }
  // Both lists concatenated, this change's first. The parents must be the same object.
  WorkspaceEntryChange merged(const WorkspaceEntryChange& other) const;
};

// A list whose kept entries changed order: a folder's children, or the top level.
struct ReorderScope {
  WorkspaceEntryPtr folder;  // null: the workspace root
  static ReorderScope workspaceRoot() { return {}; }
  static ReorderScope of(WorkspaceEntryPtr folder) { return {std::move(folder)}; }
  bool isWorkspaceRoot() const { return folder == nullptr; }
  bool operator==(const ReorderScope& other) const { return folder == other.folder; }
};

// An item the tree now holds under another path, listed once for a whole relocated
// subtree (the items below it moved with it).
struct WorkspaceEntryRelocation {
  CanonicalFileURL from;
  CanonicalFileURL to;
  WorkspaceEntryPtr entry;  // the entry now at `to`
  // False: renamed within its folder; the entry object was kept (re-rooted with its
  // subtree) and is listed in `updated`, not in `changes`. True: moved to another folder;
  // the old entry is among its old folder's `removed` and `entry` among the new folder's
  // `added`, so observers that follow `changes` alone stay right.
  bool betweenFolders = false;
  bool operator==(const WorkspaceEntryRelocation&) const = default;
};

// Posted with the workspace as sender, on the main thread, after the tree reflects it.
//
// One notification never names an entry twice: a removed folder is listed once (nothing
// below it is listed as removed, added or updated), an entry in `updated` is in the tree,
// and paths are consistent in this order: the `removed` paths and the `from` of relocations
// within a folder name the tree before the change (take them all out first), `to` paths,
// `added` entries (each with its whole subtree) and `updated` entries name it after.
struct WorkspaceEntryDidChange {
  static constexpr std::string_view name = "WorkspaceEntryDidChange";
  std::vector<WorkspaceEntryChange> changes;
  std::vector<ReorderScope> reorderScopes;
  WorkspaceEntryList updated;  // entries whose attributes changed in place
  std::vector<WorkspaceEntryRelocation> relocations;
  // The workspace's folder was deleted or moved away: the tree was emptied (every top-level
  // entry is in `changes` as removed) and nothing more will be heard of it.
  bool rootRemoved = false;

  platform::UserInfo userInfo() const {
    return {{"changes", changes},
            {"reorderScopes", reorderScopes},
            {"updated", updated},
            {"relocations", relocations},
            {"rootRemoved", rootRemoved}};
  }
  // No payload when "changes", "reorderScopes" or "updated" is missing or of another type;
  // "relocations" and "rootRemoved" are optional (empty, false) but must have their type.
  static std::optional<WorkspaceEntryDidChange> from(const platform::Notification& notification);
};

}  // namespace orvane
