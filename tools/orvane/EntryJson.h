#pragma once
// JSON forms of workspace values shared by the commands.

#include "OrvaneCore/workspace/Workspace.h"
#include "tools/orvane/Output.h"

namespace orvane::cli {

// An entry with its attributes; with `recursive`, its children too.
Json entryJson(const WorkspaceEntry& entry, bool recursive);
Json entriesJson(const WorkspaceEntryList& entries, bool recursive);
Json sortOrderJson(const WorkspaceSortOrder& order);
Json filterJson(const WorkspacePermanentFilter& filter);
// The whole tree of a workspace, with its order, filter and watch state.
Json workspaceJson(const Workspace& workspace);
// One tree change as the watch command prints it.
Json changeJson(const WorkspaceEntryDidChange& change);

// The folder for a command's --workspace option or positional folder; prints the error.
std::shared_ptr<Workspace> openWorkspace(const std::string& path, std::optional<WorkspaceSortOrder> order,
                                         std::optional<WorkspacePermanentFilter> filter);

}  // namespace orvane::cli
