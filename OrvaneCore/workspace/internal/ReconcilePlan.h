#pragma once
// Planning one batch of changed paths: which entries get their attributes read again and
// which folders are re-read. Pure: the tree and the disk's answers are given, nothing is read
// or changed here, so every rule can be shown by a table of cases (see RECONCILIATION.md).

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "OrvaneCore/entries/WorkspaceEntry.h"
#include "OrvaneCore/foundations/FileExistence.h"

namespace orvane::internal {

// Read the item at `url` again and apply what it says to `entry`.
struct RefreshEntry {
  WorkspaceEntryPtr entry;
  CanonicalFileURL url;
};
// Re-read this folder's listing and merge it into the tree.
struct RebuildDirectory {
  CanonicalFileURL url;
};
using ReconcileStep = std::variant<RefreshEntry, RebuildDirectory>;

// "refresh entry <path>" / "rebuild directory <path>", as the log shows a step.
std::string describe(const ReconcileStep& step);

struct ReconcileInput {
  const CanonicalFileURL& root;       // the workspace's folder
  const WorkspaceEntryList& entries;  // its top-level entries
  // What is at a path now; the planner asks once or twice per changed path.
  std::function<FileExistence(const CanonicalFileURL&)> existence;
};

// The steps for `changed` (each path once; duplicates are the caller's to drop), then for
// `refreshInside`: folders whose listing is known to be unchanged but whose items may have
// changed unseen, whose files are refreshed without re-reading the folder. Each folder is
// rebuilt once, and the entries of a rebuilt folder and of the folder of every changed item
// are refreshed (their dates change with their contents), each once. Logs each decision at
// debug level.
std::vector<ReconcileStep> planReconciliation(const ReconcileInput& input, const std::vector<CanonicalFileURL>& changed,
                                              const std::vector<CanonicalFileURL>& refreshInside = {});

}  // namespace orvane::internal
