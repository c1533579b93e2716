#include "OrvaneCore/workspace/ScopedWorkspace.h"

#include "Platform/MainExecutor.h"

namespace orvane::scoped {
namespace {

Workspace::Parts partsFor(BookmarkRepository bookmarkRepository, WorkspaceSortOrder sortOrder,
                          WorkspacePermanentFilter permanentFilter, AssetFolder assetFolder,
                          std::shared_ptr<EntrySettingsStore> entrySettings) {
  Workspace::Parts parts{std::move(bookmarkRepository)};
  parts.fileDownloader = std::make_shared<UbiquitousFileDownloader>();
  parts.sortOrder = sortOrder;
  parts.permanentFilter = permanentFilter;
  parts.assetFolder = std::move(assetFolder);
  parts.entrySettings = std::move(entrySettings);
  return parts;
}

// The workspace shares the resource's scope, so it keeps the access alive; one whose root
// left the scope is dropped.
template <class Resource>
std::expected<ScopedWorkspace, SecurityScopedAccessError> inScope(
    const SecurityScoped<Resource>& resource, std::shared_ptr<Workspace> made) {
  return resource.deriving(WorkspaceHandle(std::move(made)));
}

}  // namespace

std::expected<ScopedWorkspace, SecurityScopedAccessError> fileWorkspace(
    const SecurityScoped<CanonicalFileURL>& file, std::optional<std::string> title,
    BookmarkRepository bookmarkRepository, WorkspaceSortOrder sortOrder,
    WorkspacePermanentFilter permanentFilter, AssetFolder assetFolder,
    std::shared_ptr<EntrySettingsStore> entrySettings) {
  platform::MainExecutor::shared().assertCurrent();
  return inScope(
      file, Workspace::makeFile(file.resource(), std::move(title),
                                partsFor(std::move(bookmarkRepository), sortOrder, permanentFilter,
                                         std::move(assetFolder), std::move(entrySettings))));
}

std::expected<ScopedWorkspace, SecurityScopedAccessError> fileWorkspace(
    const SecurityScoped<CanonicalFileURL>& file, std::optional<std::string> title,
    BookmarkRepository bookmarkRepository, const WorkspacePresentation& presentation,
    AssetFolder assetFolder) {
  return fileWorkspace(file, std::move(title), std::move(bookmarkRepository),
                       presentation.sortOrder, presentation.permanentFilter, std::move(assetFolder),
                       EntrySettingsStore::current());
}

std::expected<ScopedWorkspace, SecurityScopedAccessError> workspace(
    const SecurityScoped<PlainFolder>& folder, std::optional<std::string> title,
    BookmarkRepository bookmarkRepository, WorkspaceSortOrder sortOrder,
    WorkspacePermanentFilter permanentFilter, AssetFolder assetFolder,
    std::shared_ptr<EntrySettingsStore> entrySettings) {
  platform::MainExecutor::shared().assertCurrent();
  return inScope(folder, Workspace::makeFolder(
                             folder.resource(), std::move(title),
                             partsFor(std::move(bookmarkRepository), sortOrder, permanentFilter,
                                      std::move(assetFolder), std::move(entrySettings))));
}

std::expected<ScopedWorkspace, SecurityScopedAccessError> workspace(
    const SecurityScoped<PlainFolder>& folder, std::optional<std::string> title,
    BookmarkRepository bookmarkRepository, const WorkspacePresentation& presentation,
    AssetFolder assetFolder, std::shared_ptr<EntrySettingsStore> entrySettings) {
  return workspace(folder, std::move(title), std::move(bookmarkRepository), presentation.sortOrder,
                   presentation.permanentFilter, std::move(assetFolder), std::move(entrySettings));
}

std::expected<SecurityScoped<PlainFolder>, SecurityScopedAccessError> childFolder(
    const ScopedWorkspace& workspace, const PlainFolder& folder) {
  return workspace.deriving(folder);
}

}  // namespace orvane::scoped
