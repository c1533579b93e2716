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

// Posted with the workspace as sender, on the main thread, after the tree reflects it.
struct WorkspaceEntryDidChange {
  static constexpr std::string_view name = "WorkspaceEntryDidChange";
  std::vector<WorkspaceEntryChange> changes;
  std::vector<ReorderScope> reorderScopes;
  WorkspaceEntryList updated;  // entries whose attributes changed in place

  platform::UserInfo userInfo() const {
    return {{"changes", changes}, {"reorderScopes", reorderScopes}, {"updated", updated}};
  }
  // No payload when any of the three entries is missing or of another type.
  static std::optional<WorkspaceEntryDidChange> from(const platform::Notification& notification);
};

}  // namespace orvane
