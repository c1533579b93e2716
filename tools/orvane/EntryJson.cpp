#include "tools/orvane/EntryJson.h"

#include <iostream>


namespace orvane::cli {

Json entryJson(const WorkspaceEntry& entry, bool recursive) {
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
  if (recursive && entry.children()) json["children"] = entriesJson(*entry.children(), true);
  return json;
}

Json entriesJson(const WorkspaceEntryList& entries, bool recursive) {
  Json list = Json::array();
  for (const auto& entry : entries) list.push_back(entryJson(*entry, recursive));
  return list;
}

Json sortOrderJson(const WorkspaceSortOrder& order) {
  return {{"key", rawValue(order.key)},
          {"direction", rawValue(order.direction)},
          {"groupsFoldersFirst", order.groupsFoldersFirst}};
}

Json filterJson(const WorkspacePermanentFilter& filter) {
  return {{"visibleDocuments", rawValue(filter.visibleDocuments)},
          {"includesHiddenFiles", filter.includesHiddenFiles}};
}

Json workspaceJson(const Workspace& workspace) {
  Json json{{"root", workspace.rootURL().path()},
            {"title", workspace.title()},
            {"sortOrder", sortOrderJson(workspace.sortOrder())},
            {"permanentFilter", filterJson(workspace.permanentFilter())},
            {"entries", entriesJson(workspace.entries(), true)}};
  auto degradation = workspace.watchDegradation();
  if (degradation.isDegraded()) {
    json["unwatchedFolders"] = degradation.unwatchedFolders;
    json["watchError"] = degradation.error.message();
  }
  return json;
}

Json changeJson(const WorkspaceEntryDidChange& change) {
  auto paths = [](const WorkspaceEntryList& list) {
    Json out = Json::array();
    for (const auto& e : list) out.push_back(e->canonicalFileURL().path());
    return out;
  };
  Json changes = Json::array();
  for (const auto& c : change.changes) {
    changes.push_back({{"parent", c.parent ? Json(c.parent->canonicalFileURL().path()) : Json(nullptr)},
                       {"added", entriesJson(c.added, false)},
                       {"removed", paths(c.removed)}});
  }
  Json reordered = Json::array();
  for (const auto& scope : change.reorderScopes) {
    reordered.push_back(scope.isWorkspaceRoot() ? Json(nullptr) : Json(scope.folder->canonicalFileURL().path()));
  }
  return {{"changes", changes}, {"reordered", reordered}, {"updated", entriesJson(change.updated, false)}};
}

std::shared_ptr<Workspace> openWorkspace(const std::string& path, std::optional<WorkspaceSortOrder> order,
                                         std::optional<WorkspacePermanentFilter> filter) {
  auto folder = PlainFolder::fromFilePath(path);
  if (!folder) {
    fail("not a folder (or a package): " + path);
    return nullptr;
  }
  auto parts = Workspace::Parts::standard();
  if (order) parts.sortOrder = *order;
  if (filter) parts.permanentFilter = *filter;
  // Orders and filters asked for on the command line win over the folder's stored ones,
  // and are not stored: such a run reads through a store of its own.
  if (order || filter) parts.entrySettings = EntrySettingsStore::inMemory([] { return std::chrono::system_clock::now(); });
  auto workspace = Workspace::makeFolder(*folder, std::nullopt, std::move(parts));
  if (auto activated = workspace->activate(); !activated) {
    std::cerr << "orvane: warning: "
              << std::visit([](const auto& e) { return e.describe(); }, activated.error()) << '\n';
  }
  return workspace;
}

}  // namespace orvane::cli
