/*
 * Makes a workspace on a file or folder that is held in a security scope and hands it back wrapped
 * in that same scope. Both makers check the thread, build the workspace through its factory and
 * pass it to one helper, which derives the scoped value. A child folder takes the same route from
 * an existing workspace.
 */
#include "OrvaneCore/workspace/ScopedWorkspace.h"

#include "Platform/MainExecutor.h"

namespace orvane::scoped {
namespace {

// The workspace shares the resource's scope, so it keeps the access alive; one whose root
// left the scope is dropped.
template <class Resource>
std::expected<ScopedWorkspace, SecurityScopedAccessError> inScope(
    const SecurityScoped<Resource>& resource, std::shared_ptr<Workspace> made) {
  // The handle is a temporary holding the one reference made so far, so a refused workspace is
  // destroyed before the caller sees the error.
  return resource.deriving(WorkspaceHandle(std::move(made)));
}

}  // namespace

std::expected<ScopedWorkspace, SecurityScopedAccessError> fileWorkspace(const SecurityScoped<CanonicalFileURL>& file,
                                                                       std::optional<std::string> title,
                                                                       WorkspaceParts parts) {
  // Checked before anything is made, because the workspace's destructor asserts the main thread
  // too and may run within this very call.
  platform::MainExecutor::shared().assertCurrent();
  return inScope(file, Workspace::makeFile(file.resource(), std::move(title), std::move(parts)));
}

std::expected<ScopedWorkspace, SecurityScopedAccessError> workspace(const SecurityScoped<PlainFolder>& folder,
                                                                   std::optional<std::string> title,
                                                                   WorkspaceParts parts) {
  platform::MainExecutor::shared().assertCurrent();
  return inScope(folder, Workspace::makeFolder(folder.resource(), std::move(title), std::move(parts)));
}

std::expected<SecurityScoped<PlainFolder>, SecurityScopedAccessError> childFolder(
    const ScopedWorkspace& workspace, const PlainFolder& folder) {
  // Whether the folder lies inside the scope root is decided by the derivation, which returns the
  // error for one outside.
  return workspace.deriving(folder);
}

}  // namespace orvane::scoped
