/*
 * Joins two change records of the same folder into one, and rebuilds the typed tree-change payload
 * from a notification's keyed values, the reverse of `userInfo()`, so an observer gets either a
 * whole payload or none.
 */
#include "OrvaneCore/workspace/WorkspaceChange.h"

#include <cstdio>
#include <cstdlib>

namespace orvane {

WorkspaceEntryChange WorkspaceEntryChange::merged(const WorkspaceEntryChange& other) const {
  // Parents are compared by identity, so two changes of the root, both with a null parent, do
  // merge.
  if (parent != other.parent) {
    std::fputs("orvane: WorkspaceEntryChange merged with a change of another folder\n", stderr);
    std::abort();
  }
  WorkspaceEntryChange result = *this;
  result.added.insert(result.added.end(), other.added.begin(), other.added.end());
  result.removed.insert(result.removed.end(), other.removed.begin(), other.removed.end());
  return result;
}

std::optional<WorkspaceEntryDidChange> WorkspaceEntryDidChange::from(const platform::Notification& notification) {
  auto changes = platform::userInfoValue<std::vector<WorkspaceEntryChange>>(notification.userInfo, "changes");
  auto scopes = platform::userInfoValue<std::vector<ReorderScope>>(notification.userInfo, "reorderScopes");
  auto updated = platform::userInfoValue<WorkspaceEntryList>(notification.userInfo, "updated");
  if (!changes || !scopes || !updated) return std::nullopt;
  WorkspaceEntryDidChange payload{std::move(*changes), std::move(*scopes), std::move(*updated)};
  // An empty optional alone would not tell an absent key from a value of another type, so presence
  // is tested first; an absent key leaves the member's default in place.
  if (notification.userInfo.contains("relocations")) {
    auto relocations =
        platform::userInfoValue<std::vector<WorkspaceEntryRelocation>>(notification.userInfo, "relocations");
    if (!relocations) return std::nullopt;
    payload.relocations = std::move(*relocations);
  }
  if (notification.userInfo.contains("rootRemoved")) {
    auto rootRemoved = platform::userInfoValue<bool>(notification.userInfo, "rootRemoved");
    if (!rootRemoved) return std::nullopt;
    payload.rootRemoved = *rootRemoved;
  }
  return payload;
}

}  // namespace orvane
