#pragma once
// Ordering entries under a sort order. The order is total for the entries of one folder:
// ties on the key fall back to title, file name and finally `id`, always ascending,
// whatever the direction. Stable sorts; main thread (entries are not thread-safe).

#include "OrvaneCore/entries/WorkspaceEntry.h"
#include "OrvaneCore/entries/WorkspaceSortOrder.h"

namespace orvane {

// Whether `a` orders before `b` under `order`.
bool ordersBefore(const WorkspaceEntry& a, const WorkspaceEntry& b, const WorkspaceSortOrder& order);

// A new list with the same entries in order; the entries are not changed.
WorkspaceEntryList sorted(const WorkspaceEntryList& entries, const WorkspaceSortOrder& order);

// The list sorted and, for every entry with loaded children, its child list replaced by the
// children sorted the same way, all the way down (parents are re-linked by the setter).
WorkspaceEntryList sortedRecursively(const WorkspaceEntryList& entries, const WorkspaceSortOrder& order);

}  // namespace orvane
