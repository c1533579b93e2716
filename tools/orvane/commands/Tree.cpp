// orvane tree DIR: the folder's entries, recursively, titled and sorted.

#include <iostream>

#include "OrvaneCore/foundations/PlainFolder.h"
#include "OrvaneCore/workspace/model/TreeBuilder.h"
#include "OrvaneCore/workspace/model/WorkspaceSort.h"
#include "tools/orvane/Arguments.h"
#include "tools/orvane/Commands.h"
#include "tools/orvane/Output.h"

namespace orvane::cli {
namespace {

Json entryJson(const WorkspaceEntry& entry) {
  Json json{
      {"title", entry.title()},
      {"filename", entry.filename()},
      {"path", entry.canonicalFileURL().path()},
      {"kind", rawValue(entry.documentKind())},
      {"kindDescription", entry.kindDescription()},
      {"isDirectory", entry.isDirectory()},
      {"creationDate", isoDate(entry.creationDate())},
      {"modificationDate", isoDate(entry.modificationDate())},
  };
  if (entry.children()) {
    Json children = Json::array();
    for (const auto& child : *entry.children()) children.push_back(entryJson(*child));
    json["children"] = std::move(children);
  }
  return json;
}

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

}  // namespace

int runTree(const std::vector<std::string>& args) {
  Arguments arguments(args, {"descending", "folders-first", "hidden", "json"}, {"sort", "visible"});
  if (arguments.positional().size() != 1) throw UsageError{"expected one folder"};
  const std::string& path = arguments.positional()[0];

  WorkspaceSortOrder order;
  if (auto key = arguments.value("sort")) {
    auto parsed = sortKeyFromRawValue(*key);
    if (!parsed) throw UsageError{"unknown sort key '" + *key + "'"};
    order.key = *parsed;
  }
  if (arguments.flag("descending")) order.direction = WorkspaceSortOrder::Direction::descending;
  order.groupsFoldersFirst = arguments.flag("folders-first");

  WorkspacePermanentFilter filter;
  if (auto visible = arguments.value("visible")) {
    auto parsed = visibleDocumentsFromRawValue(*visible);
    if (!parsed) throw UsageError{"unknown --visible value '" + *visible + "'"};
    filter.visibleDocuments = *parsed;
  }
  filter.includesHiddenFiles = arguments.flag("hidden");

  auto folder = PlainFolder::fromFilePath(path);
  if (!folder) return fail("not a folder (or a package): " + path);

  WorkspaceEntryList entries = sortedRecursively(buildChildren(*folder, true, filter), order);
  if (arguments.flag("json")) {
    Json list = Json::array();
    for (const auto& entry : entries) list.push_back(entryJson(*entry));
    printJson(Json{
        {"root", folder->canonicalFileURL().path()},
        {"sortOrder",
         {{"key", rawValue(order.key)}, {"direction", rawValue(order.direction)},
          {"groupsFoldersFirst", order.groupsFoldersFirst}}},
        {"permanentFilter",
         {{"visibleDocuments", rawValue(filter.visibleDocuments)},
          {"includesHiddenFiles", filter.includesHiddenFiles}}},
        {"entries", std::move(list)},
    });
  } else {
    std::cout << folder->canonicalFileURL().path() << '\n';
    printText(entries, 1);
  }
  return kExitOK;
}

}  // namespace orvane::cli
