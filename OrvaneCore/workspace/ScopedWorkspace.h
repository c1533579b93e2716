#pragma once
// Workspaces made on a folder or file held in a security scope, handed back in that same
// scope: the access lasts exactly as long as the workspace and every other value derived
// from the scope.
//
// `SecurityScoped` carries its resource by value, and a workspace is a reference object, so
// the scope carries a `WorkspaceHandle`: a small value whose copies share one workspace.
// Main thread: the workspace is made here, and its last handle must go there too.

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "OrvaneCore/access/SecurityScoped.h"
#include "OrvaneCore/workspace/Workspace.h"

namespace orvane {

class WorkspaceHandle {
 public:
  explicit WorkspaceHandle(std::shared_ptr<Workspace> workspace)
      : workspace_(std::move(workspace)) {}
  Workspace& operator*() const { return *workspace_; }
  Workspace* operator->() const { return workspace_.get(); }
  const std::shared_ptr<Workspace>& shared() const { return workspace_; }
  const CanonicalFileURL& canonicalFileURL() const { return workspace_->canonicalFileURL(); }

 private:
  std::shared_ptr<Workspace> workspace_;
};

using ScopedWorkspace = SecurityScoped<WorkspaceHandle>;

namespace scoped {

// A single-file workspace on the scoped file (not activated), in the same scope, titled
// `title` (none: the file's name).
[[nodiscard]] std::expected<ScopedWorkspace, SecurityScopedAccessError> fileWorkspace(
    const SecurityScoped<CanonicalFileURL>& file, std::optional<std::string> title, WorkspaceParts parts);

// A folder workspace on the scoped folder (not activated), in the same scope. Without a
// title, a built-in folder gets its built-in title and any other folder shows its name.
[[nodiscard]] std::expected<ScopedWorkspace, SecurityScopedAccessError> workspace(
    const SecurityScoped<PlainFolder>& folder, std::optional<std::string> title, WorkspaceParts parts);

// A folder inside the workspace's scope root, sharing the scope; `resourceNotWithinScope`
// for any other folder.
[[nodiscard]] std::expected<SecurityScoped<PlainFolder>, SecurityScopedAccessError> childFolder(
    const ScopedWorkspace& workspace, const PlainFolder& folder);

}  // namespace scoped
}  // namespace orvane
