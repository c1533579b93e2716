#pragma once
// JSON forms of workspace values shared by the commands, and the workspace a command reads.

#include <expected>

#include "OrvaneCore/workspace/Workspace.h"
#include "tools/orvane/Output.h"

namespace orvane::cli {

// How entries are titled: as the sidebar titles them, or with their file names' extensions
// (the "showsFileExtensions" presentation setting).
struct Titles {
  bool showExtensions = false;
  std::string of(const WorkspaceEntry& entry) const;
};

// An entry with its attributes; with `recursive`, its children too.
Json entryJson(const WorkspaceEntry& entry, bool recursive, Titles titles = {});
Json entriesJson(const WorkspaceEntryList& entries, bool recursive, Titles titles = {});
Json sortOrderJson(const WorkspaceSortOrder& order);
Json filterJson(const WorkspacePermanentFilter& filter);
// The whole tree of a workspace, with its order, filter and watch state.
Json workspaceJson(const Workspace& workspace, Titles titles = {});
// One tree change as the watch command prints it: added entries with their subtrees,
// relocations as from/to, and "rootRemoved" when the folder itself went away.
Json changeJson(const WorkspaceEntryDidChange& change, Titles titles = {});

// Overrides of a folder's stored order and filter for one run; an absent field keeps what
// is stored.
struct TreeOverrides {
  std::optional<WorkspaceSortOrder::Key> key;
  std::optional<WorkspaceSortOrder::Direction> direction;
  std::optional<bool> groupsFoldersFirst;
  std::optional<WorkspacePermanentFilter::VisibleDocuments> visibleDocuments;
  std::optional<bool> includesHiddenFiles;
  bool any() const { return key || direction || groupsFoldersFirst || visibleDocuments || includesHiddenFiles; }
};

// The folder at `path` opened and activated as a workspace, read-only: no grant is recorded
// and overrides are not stored. The path must name an existing folder.
std::expected<std::shared_ptr<Workspace>, Failure> openWorkspace(const std::string& path,
                                                                 const TreeOverrides& overrides = {});

}  // namespace orvane::cli
