// orvane tree DIR: the folder opened as a workspace, its whole tree titled and sorted.

#include <iostream>
#include <unordered_set>

#include "OrvaneCore/entries/SidebarTree.h"
#include "OrvaneCore/workspace/WorkspacePresentation.h"
#include "tools/orvane/CommandLine.h"
#include "tools/orvane/EntryJson.h"
#include "tools/orvane/Paths.h"
#include "tools/orvane/commands/TreeOptions.h"

namespace orvane::cli {

// Each folder's line comes before those of its contents, which the recursion prints one level
// deeper. An entry at depth 1 is indented two spaces and its child at depth 2 four; depth must not
// be negative, as the cast would turn it into an enormous width.
void printTree(const WorkspaceEntryList& entries, Titles titles, int depth) {
  for (const auto& entry : entries) {
    std::cout << std::string(static_cast<std::size_t>(depth) * 2, ' ') << titles.of(*entry)
              << (entry->isDirectory() ? "/" : "") << "  [" << rawValue(entry->documentKind());
    // Without a kind description the bracket holds the document kind alone, with no trailing
    // comma.
    if (!entry->kindDescription().empty()) std::cout << ", " << entry->kindDescription();
    std::cout << "]  created " << isoDate(entry->creationDate()) << "  modified " << isoDate(entry->modificationDate())
              << '\n';
    if (entry->children()) printTree(*entry->children(), titles, depth + 1);
  }
}

namespace {

// What the sidebar shows for a filter: the matching entries, the folders leading to them
// (marked to be expanded) and everything below a matching folder.
void printSidebar(const SidebarTree& tree, const WorkspaceEntry* folder, int depth,
                  const std::unordered_set<const WorkspaceEntry*>& expand, Titles titles) {
  for (const auto& entry : tree.childrenOf(folder)) {
    std::cout << std::string(static_cast<std::size_t>(depth) * 2, ' ') << titles.of(*entry)
              << (entry->isDirectory() ? "/" : "") << (expand.contains(entry.get()) ? "  (expand)" : "") << '\n';
    // Called for files as well as folders: the recursion ends wherever the tree returns no
    // children.
    printSidebar(tree, entry.get(), depth + 1, expand, titles);
  }
}

Json sidebarJson(const SidebarTree& tree, const WorkspaceEntry* folder, Titles titles) {
  Json list = Json::array();
  for (const auto& entry : tree.childrenOf(folder)) {
    Json json = entryJson(*entry, false, titles);
    // The nested list comes from the filtered tree; entry->children() only decides whether the key
    // is present. A folder with nothing to show therefore gets an empty array, and an entry
    // without a child list gets no key.
    if (entry->children()) json["children"] = sidebarJson(tree, entry.get(), titles);
    list.push_back(std::move(json));
  }
  return list;
}

int showSidebar(const Workspace& workspace, const std::string& filter, Titles titles, Session& session) {
  SidebarTree tree(workspace.entries(), filter);
  // One branch is a temporary, so the conditional yields a new list and the reference keeps it
  // alive until the function returns. With no reveal list, nothing is marked to expand.
  const WorkspaceEntryList& reveal = tree.filterReveal() ? *tree.filterReveal() : WorkspaceEntryList{};
  if (session.json) {
    Json expand = Json::array();
    for (const auto& folder : reveal) expand.push_back(folder->canonicalFileURL().path());
    session.answer(Json{{"root", workspace.rootURL().path()},
                        {"title", workspace.title()},
                        {"filter", filter},
                        {"entries", sidebarJson(tree, nullptr, titles)},
                        {"expand", expand}});
    return kExitOK;
  }
  // Folders are matched by address, so an entry is marked only if childrenOf hands out the same
  // object the reveal list holds.
  std::unordered_set<const WorkspaceEntry*> expand;
  for (const auto& folder : reveal) expand.insert(folder.get());
  std::cout << workspace.rootURL().path() << '\n';
  printSidebar(tree, nullptr, 1, expand, titles);
  return kExitOK;
}

// Parsed arguments of one command. For watch, filter stays null, so its instance must not be
// passed to runTree, which dereferences that pointer.
struct TreeCommand {
  std::string folder;
  TreeOptions options;
  CLI::Option* filter = nullptr;
  std::string filterText;
};

int runTree(const TreeCommand& command, Session& session) {
  auto folder = existingFolder(command.folder);
  if (!folder) return session.fail(folder.error());
  auto workspace = openWorkspace(*folder, command.options.overrides());
  if (!workspace) return session.fail(workspace.error());
  Titles titles{WorkspacePresentationSettings::shared().current().showsFileExtensions};
  // Counting occurrences, not testing the text, lets a filter given as an empty string still take
  // the sidebar path.
  if (command.filter->count()) return showSidebar(**workspace, command.filterText, titles, session);
  if (session.json) {
    session.answer(workspaceJson(**workspace, titles));
  } else {
    std::cout << (*workspace)->rootURL().path() << '\n';
    printTree((*workspace)->entries(), titles);
  }
  return kExitOK;
}

}  // namespace

// Defined in Watch.cpp; the signature here must match it or the program will not link.
int runWatch(const std::string& folder, const TreeOptions& options, Session& session);

void addTreeCommands(CommandLine& cli) {
  // The options write into this struct during parsing, after this function has returned; the
  // callback's copy of the pointer keeps it alive until then.
  auto tree = std::make_shared<TreeCommand>();
  CLI::App* command = cli.add(cli.root(), "tree", "The folder's tree, titled, sorted and filtered as stored for it.",
                              [tree](Session& session) { return runTree(*tree, session); });
  command->add_option("DIR", tree->folder, "The folder")->required();
  tree->options.addTo(*command);
  tree->filter = command->add_option("--filter", tree->filterText,
                                     "Only what the sidebar shows for this filter text: matches, the folders "
                                     "leading to them (marked to expand), and all inside a matching folder");

  auto watch = std::make_shared<TreeCommand>();
  command = cli.add(cli.root(), "watch", "The tree, then every change as it happens, until interrupted.",
                    [watch](Session& session) { return runWatch(watch->folder, watch->options, session); });
  command->add_option("DIR", watch->folder, "The folder")->required();
  watch->options.addTo(*command);
}

}  // namespace orvane::cli
