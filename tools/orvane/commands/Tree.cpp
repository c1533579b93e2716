// orvane tree DIR: the folder opened as a workspace, its whole tree titled and sorted.

#include <iostream>

#include <unordered_set>

#include "OrvaneCore/entries/SidebarTree.h"
#include "tools/orvane/Arguments.h"
#include "tools/orvane/Commands.h"
#include "tools/orvane/EntryJson.h"

namespace orvane::cli {
namespace {

void printText(const WorkspaceEntryList& entries, int depth) {
  for (const auto& entry : entries) {
    std::cout << std::string(static_cast<std::size_t>(depth) * 2, ' ') << entry->title()
              << (entry->isDirectory() ? "/" : "") << "  [" << rawValue(entry->documentKind());
    if (!entry->kindDescription().empty()) std::cout << ", " << entry->kindDescription();
    std::cout << "]  created " << isoDate(entry->creationDate()) << "  modified "
              << isoDate(entry->modificationDate()) << '\n';
    if (entry->children()) printText(*entry->children(), depth + 1);
  }
}

// What the sidebar shows for a filter: the matching entries, the folders leading to them
// (marked to be expanded) and everything below a matching folder.
void printSidebar(const SidebarTree& tree, const WorkspaceEntry* folder, int depth,
                  const std::unordered_set<const WorkspaceEntry*>& expand) {
  for (const auto& entry : tree.childrenOf(folder)) {
    std::cout << std::string(static_cast<std::size_t>(depth) * 2, ' ') << entry->title()
              << (entry->isDirectory() ? "/" : "")
              << (expand.contains(entry.get()) ? "  (expand)" : "") << '\n';
    printSidebar(tree, entry.get(), depth + 1, expand);
  }
}

Json sidebarJson(const SidebarTree& tree, const WorkspaceEntry* folder) {
  Json list = Json::array();
  for (const auto& entry : tree.childrenOf(folder)) {
    Json json = entryJson(*entry, false);
    if (entry->children()) json["children"] = sidebarJson(tree, entry.get());
    list.push_back(std::move(json));
  }
  return list;
}

int showSidebar(const Workspace& workspace, const std::string& filter, bool json) {
  SidebarTree tree(workspace.entries(), filter);
  const WorkspaceEntryList& reveal =
      tree.filterReveal() ? *tree.filterReveal() : WorkspaceEntryList{};
  if (json) {
    Json expand = Json::array();
    for (const auto& folder : reveal) expand.push_back(folder->canonicalFileURL().path());
    printJson(Json{{"root", workspace.rootURL().path()},
                   {"title", workspace.title()},
                   {"filter", filter},
                   {"entries", sidebarJson(tree, nullptr)},
                   {"expand", expand}});
    return kExitOK;
  }
  std::unordered_set<const WorkspaceEntry*> expand;
  for (const auto& folder : reveal) expand.insert(folder.get());
  std::cout << workspace.rootURL().path() << '\n';
  printSidebar(tree, nullptr, 1, expand);
  return kExitOK;
}

}  // namespace

// Options shared by the commands that show a tree.
std::pair<std::optional<WorkspaceSortOrder>, std::optional<WorkspacePermanentFilter>> treeOptions(
    const Arguments& arguments) {
  std::optional<WorkspaceSortOrder> order;
  if (arguments.value("sort") || arguments.flag("descending") || arguments.flag("folders-first")) {
    order = WorkspaceSortOrder{};
    if (auto key = arguments.value("sort")) {
      auto parsed = sortKeyFromRawValue(*key);
      if (!parsed) throw UsageError{"unknown sort key '" + *key + "'"};
      order->key = *parsed;
    }
    if (arguments.flag("descending")) order->direction = WorkspaceSortOrder::Direction::descending;
    order->groupsFoldersFirst = arguments.flag("folders-first");
  }
  std::optional<WorkspacePermanentFilter> filter;
  if (arguments.value("visible") || arguments.flag("hidden")) {
    filter = WorkspacePermanentFilter{};
    if (auto visible = arguments.value("visible")) {
      auto parsed = visibleDocumentsFromRawValue(*visible);
      if (!parsed) throw UsageError{"unknown --visible value '" + *visible + "'"};
      filter->visibleDocuments = *parsed;
    }
    filter->includesHiddenFiles = arguments.flag("hidden");
  }
  return {order, filter};
}

int runTree(const std::vector<std::string>& args) {
  Arguments arguments(args, {"descending", "folders-first", "hidden", "json"},
                      {"sort", "visible", "filter"});
  if (arguments.positional().size() != 1) throw UsageError{"expected one folder"};
  auto [order, filter] = treeOptions(arguments);
  auto workspace = openWorkspace(arguments.positional()[0], order, filter);
  if (!workspace) return kExitFailure;
  if (auto text = arguments.value("filter"))
    return showSidebar(*workspace, *text, arguments.flag("json"));
  if (arguments.flag("json")) {
    printJson(workspaceJson(*workspace));
  } else {
    std::cout << workspace->rootURL().path() << '\n';
    printText(workspace->entries(), 1);
  }
  return kExitOK;
}

}  // namespace orvane::cli
