#pragma once
// Matching a folder's freshly read entries against the entries the tree already has, so that
// entry objects survive renames, case-only renames and replaced files: first by file
// identity (device and inode), then by URL. See DIRECTORY_MERGE.md.

#include <utility>
#include <vector>

#include "OrvaneCore/entries/WorkspaceEntry.h"

namespace orvane {

struct MergeOutcome {
  WorkspaceEntryList merged;   // in the fresh list's order, old objects where matched
  WorkspaceEntryList added;    // fresh entries that matched nothing, in fresh order
  WorkspaceEntryList removed;  // old entries nobody claimed, in old order
  bool reordered = false;      // the kept entries changed their relative order
};

struct MergeEffects {
  WorkspaceEntryList updated;                                      // touched by a relocation
  std::vector<std::pair<CanonicalFileURL, CanonicalFileURL>> renamed;  // (old, new)
};

// `fresh` is the folder as read now, sorted; `current` is its child list in the tree. Old
// entries whose URL changed are relocated (with their subtree) to the fresh URL and metadata.
MergeOutcome mergeChildren(const WorkspaceEntryList& fresh, const WorkspaceEntryList& current,
                           MergeEffects& effects);

}  // namespace orvane
