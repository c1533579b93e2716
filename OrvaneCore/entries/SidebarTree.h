#pragma once
// What the sidebar shows of a workspace's tree: the whole tree, or, with a filter text, the
// entries whose titles contain it together with the folders leading to them (to expand) and
// everything below a matching folder. An immutable value built in one depth-first pass; it
// never touches the disk or changes the entries. Main thread (it reads entries).

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "OrvaneCore/entries/SidebarTitles.h"
#include "OrvaneCore/entries/WorkspaceEntry.h"

namespace orvane {

class SidebarTree {
 public:
  struct Folder {
    WorkspaceEntryPtr entry;
    WorkspaceEntryList childrenInTree;
  };

  // `entries`: the workspace's top-level entries, sorted and filtered. An empty filter text
  // is no filter. Titles are matched case-insensitively for the process locale.
  SidebarTree(const WorkspaceEntryList& entries, const std::optional<std::string>& textFilter);
  // The same over the titles taken from those entries (as the workspace keeps them): the
  // filter reads the titles' buffer and touches only the entries it shows.
  SidebarTree(const SidebarTitles& titles, const std::optional<std::string>& textFilter);

  const std::optional<std::string>& textFilter() const { return textFilter_; }
  // With a filter: the folders to expand so every match shows, each once, in the order met.
  const std::optional<WorkspaceEntryList>& filterReveal() const { return filterReveal_; }
  // Every folder with children shown, in sidebar order (depth-first, parents first).
  const WorkspaceEntryList& folders() const { return foldersInSidebarOrder_; }
  // The top level for no entry; a folder's shown children; empty for an entry not in the tree
  // (matched by object identity, not by URL).
  const WorkspaceEntryList& childrenOf(const WorkspaceEntry* entry) const;

 private:
  void filter(const SidebarTitles& titles);
  void listFoldersInSidebarOrder();

  std::optional<std::string> textFilter_;
  std::optional<WorkspaceEntryList> filterReveal_;
  WorkspaceEntryList topLevel_;
  std::unordered_map<const WorkspaceEntry*, Folder> foldersByIdentity_;
  WorkspaceEntryList foldersInSidebarOrder_;
};

}  // namespace orvane
