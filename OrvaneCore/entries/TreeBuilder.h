#pragma once
// Reads a folder's contents into entries: one listing per folder and one metadata read per
// item, filtered by a permanent filter, recursing into ordinary folders only (never through
// a symbolic link, never into a package, never into a folder already on the way down).
// Synchronous on the calling thread; the entries it answers are not yet owned by anyone.

#include "OrvaneCore/foundations/PlainFolder.h"
#include "OrvaneCore/entries/WorkspaceEntry.h"
#include "OrvaneCore/entries/WorkspaceSortOrder.h"

namespace orvane {

// Whether the filter lets an entry of `kind` through.
bool filterAdmits(const WorkspacePermanentFilter& filter, DocumentKind kind);

// The folder's entries in the order the file system lists them, unsorted. With `recursive`,
// folder entries get their children the same way; otherwise their children stay absent.
// Items that cannot be read, and names that are not valid UTF-8, are left out (the latter
// logged once per folder); an unreadable folder has no children and is logged.
// Told about every folder before it is listed, and about every package met (whose interior
// is not listed): how a monitor learns which folders to watch from the one walk made.
struct FolderVisitor {
  virtual ~FolderVisitor() = default;
  virtual void willList(const std::string& folder) = 0;
  virtual void sawPackage(const std::string& package) = 0;
};

WorkspaceEntryList buildChildren(const PlainFolder& folder, bool recursive,
                                 const WorkspacePermanentFilter& filter, FolderVisitor* visitor = nullptr);

}  // namespace orvane
