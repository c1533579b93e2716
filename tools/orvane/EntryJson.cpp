/*
 * Builds the JSON forms of entries, trees and tree changes, and opens the workspace they are read
 * from. workspaceJson and changeJson gather their parts from the smaller functions, with entryJson
 * and entriesJson calling each other down the tree and handing on the same Titles. openWorkspace
 * settles the order and filter before the workspace is made: without overrides it hands over the
 * production settings store, with overrides it merges them over what storedPresentation reads and
 * gives the run an in-memory store.
 */
#include "tools/orvane/EntryJson.h"

#include <iostream>

#include "OrvaneCore/entries/SortOrderPayload.h"
#include "OrvaneCore/settings/Settings.h"
#include "OrvaneCore/workspace/WorkspacePresentation.h"

namespace orvane::cli {

// A folder gets its title either way; showExtensions changes only the entries that are not
// folders.
std::string Titles::of(const WorkspaceEntry& entry) const {
  return showExtensions && !entry.isDirectory() ? entry.filename() : entry.title();
}

Json entryJson(const WorkspaceEntry& entry, bool recursive, Titles titles) {
  Json json{
      {"title", titles.of(entry)},
      {"filename", entry.filename()},
      {"path", entry.canonicalFileURL().path()},
      {"kind", rawValue(entry.documentKind())},
      {"kindDescription", entry.kindDescription()},
      {"isDirectory", entry.isDirectory()},
      {"creationDate", isoDate(entry.creationDate())},
      {"modificationDate", isoDate(entry.modificationDate())},
  };
  // The key is left out when the entry has no list of children, while an empty list gives [], so a
  // reader can tell the two apart.
  if (recursive && entry.children()) json["children"] = entriesJson(*entry.children(), true, titles);
  return json;
}

Json entriesJson(const WorkspaceEntryList& entries, bool recursive, Titles titles) {
  // Starts as an array so that an empty list prints as [] and not as null.
  Json list = Json::array();
  for (const auto& entry : entries) list.push_back(entryJson(*entry, recursive, titles));
  return list;
}

Json sortOrderJson(const WorkspaceSortOrder& order) {
  return {{"key", rawValue(order.key)},
          {"direction", rawValue(order.direction)},
          {"groupsFoldersFirst", order.groupsFoldersFirst}};
}

Json filterJson(const WorkspacePermanentFilter& filter) {
  return {{"visibleDocuments", rawValue(filter.visibleDocuments)}, {"includesHiddenFiles", filter.includesHiddenFiles}};
}

Json workspaceJson(const Workspace& workspace, Titles titles) {
  Json json{{"root", workspace.rootURL().path()},
            {"title", workspace.title()},
            {"sortOrder", sortOrderJson(workspace.sortOrder())},
            {"permanentFilter", filterJson(workspace.permanentFilter())},
            {"entries", entriesJson(workspace.entries(), true, titles)}};
  auto degradation = workspace.watchDegradation();
  // Both keys appear only when watching is degraded, so a reader tests for their presence.
  if (degradation.isDegraded()) {
    json["unwatchedFolders"] = degradation.unwatchedFolders;
    json["watchError"] = degradation.error.message();
  }
  return json;
}

Json changeJson(const WorkspaceEntryDidChange& change, Titles titles) {
  auto paths = [](const WorkspaceEntryList& list) {
    Json out = Json::array();
    for (const auto& e : list) out.push_back(e->canonicalFileURL().path());
    return out;
  };
  Json changes = Json::array();
  for (const auto& c : change.changes) {
    // Both branches are wrapped in Json because ?: needs one type for the path and the null.
    changes.push_back({{"parent", c.parent ? Json(c.parent->canonicalFileURL().path()) : Json(nullptr)},
                       {"added", entriesJson(c.added, true, titles)},
                       {"removed", paths(c.removed)}});
  }
  Json relocations = Json::array();
  for (const auto& r : change.relocations) {
    relocations.push_back({{"from", r.from.path()}, {"to", r.to.path()}, {"betweenFolders", r.betweenFolders}});
  }
  Json reordered = Json::array();
  for (const auto& scope : change.reorderScopes) {
    // null stands for the root of the workspace; that test comes first so that folder is read only
    // for the other scopes.
    reordered.push_back(scope.isWorkspaceRoot() ? Json(nullptr) : Json(scope.folder->canonicalFileURL().path()));
  }
  Json json{{"changes", changes},
            {"relocations", relocations},
            {"reordered", reordered},
            {"updated", entriesJson(change.updated, false, titles)}};
  if (change.rootRemoved) json["rootRemoved"] = true;
  return json;
}

namespace {

auto now() {
  return std::chrono::system_clock::now();
}

// What the folder shows without overrides: the presentation's order and filter, refined by
// what is stored for the folder. Read without creating or changing the store.
std::pair<WorkspaceSortOrder, WorkspacePermanentFilter> storedPresentation(const CanonicalFileURL& folder) {
  WorkspacePresentation presentation = WorkspacePresentationSettings::shared().current();
  std::pair result{presentation.sortOrder, presentation.permanentFilter};
  // Each step that fails, from opening the store to decoding a payload, leaves the presentation's
  // value in place. Order and filter are looked up apart, so a folder with only a stored order
  // keeps the presentation's filter.
  auto store = EntrySettingsStore::openForReading(EntrySettingsStore::productionDatabasePath(), now);
  if (!store) return result;
  auto stored = (*store)->settings(folder, EntryKind::folder);
  if (!stored) return result;
  if (auto it = stored->find(std::string(kSortOrderSettingKey)); it != stored->end()) {
    if (auto order = decodeSortOrderPayload(it->second)) result.first = *order;
  }
  if (auto it = stored->find(std::string(kPermanentFilterSettingKey)); it != stored->end()) {
    if (auto filter = decodePermanentFilterPayload(it->second)) result.second = *filter;
  }
  return result;
}

}  // namespace

std::expected<std::shared_ptr<Workspace>, Failure> openWorkspace(const std::string& path,
                                                                 const TreeOverrides& overrides) {
  auto folder = PlainFolder::fromFilePath(path);
  if (!folder) return std::unexpected(Failure{ErrorCode::notAFolder, "not a folder (or a package): " + path, path});
  // Reading a folder is not granting it: only `grant add` and `default-folder choose` do.
  auto parts =
      Workspace::Parts::standard().withEntrySettings(EntrySettingsStore::production()).withoutGrantOnActivation();
  if (overrides.any()) {
    // Overrides win over the folder's stored order and filter for this run only: the run
    // reads through a store of its own.
    auto [order, filter] = storedPresentation(folder->canonicalFileURL());
    // Each override replaces one field: a run that gives only a direction still sorts by the
    // stored key, in that direction.
    if (overrides.key) order.key = *overrides.key;
    if (overrides.direction) order.direction = *overrides.direction;
    if (overrides.groupsFoldersFirst) order.groupsFoldersFirst = *overrides.groupsFoldersFirst;
    if (overrides.visibleDocuments) filter.visibleDocuments = *overrides.visibleDocuments;
    if (overrides.includesHiddenFiles) filter.includesHiddenFiles = *overrides.includesHiddenFiles;
    parts.sortOrder = order;
    parts.permanentFilter = filter;
    // The new store knows nothing of this folder, so no stored value can replace the merged order
    // and filter, and what the run writes to it is not kept.
    parts.entrySettings = EntrySettingsStore::inMemory(now);
  }
  auto workspace = Workspace::makeFolder(*folder, std::nullopt, std::move(parts));
  // A failed activation is only a warning and the workspace is still answered. The message goes to
  // stderr, which leaves stdout to the command's own output.
  if (auto activated = workspace->activate(); !activated) {
    std::cerr << "orvane: warning: " << std::visit([](const auto& e) { return e.describe(); }, activated.error())
              << '\n';
  }
  return workspace;
}

}  // namespace orvane::cli
