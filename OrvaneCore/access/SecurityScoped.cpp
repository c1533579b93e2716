/*
 * Supplies the process-wide access layer and the shared scope records that scoped values hold on
 * to. The layer sits in one slot guarded by a mutex, so starting and stopping access go through
 * the same object until it is replaced. A scope record gets a custom deleter that deletes it on
 * the main executor, and its destructor then runs the release action. The documents helper creates
 * a folder on disk and wraps it in a scope that has no release action.
 */
#include "OrvaneCore/access/SecurityScoped.h"

#include <mutex>
#include <utility>

#include "Platform/AtomicWrite.h"
#include "Platform/MainExecutor.h"
#include "Platform/PathOps.h"
#include "Platform/Xdg.h"

namespace orvane {
namespace {

class LinuxAccess final : public SecurityScopeAccess {
 public:
  bool startAccessing(const CanonicalFileURL&) override { return true; }
  void stopAccessing(const CanonicalFileURL&) override {}
};

std::mutex gAccessMutex;
std::shared_ptr<SecurityScopeAccess>& accessSlot() {
  // Built on first use, so the slot is ready even for a call made while other static objects are
  // still being initialised.
  static std::shared_ptr<SecurityScopeAccess> slot = std::make_shared<LinuxAccess>();
  return slot;
}

}  // namespace

SecurityScopeAccess& SecurityScopeAccess::current() {
  std::lock_guard lock(gAccessMutex);
  return *accessSlot();
}

std::shared_ptr<SecurityScopeAccess> SecurityScopeAccess::setCurrent(std::shared_ptr<SecurityScopeAccess> access) {
  std::lock_guard lock(gAccessMutex);
  // Null is replaced before the exchange, which keeps the slot filled: current() dereferences it
  // without a test.
  if (!access) access = std::make_shared<LinuxAccess>();
  return std::exchange(accessSlot(), std::move(access));
}

std::string SecurityScopedAccessError::describe() const {
  if (const auto* denied = std::get_if<AccessDenied>(&value)) return "accessDenied(" + denied->url.path() + ")";
  const auto& outside = std::get<ResourceNotWithinScope>(value);
  return "resourceNotWithinScope(scopeURL: " + outside.scopeURL.path() + ", resource: " + outside.resource.path() + ")";
}

namespace internal {

std::shared_ptr<const SecurityScopeBox> SecurityScopeBox::make(CanonicalFileURL root, std::function<void()> onRelease) {
  // The release action belongs to the main thread: a last copy dropped elsewhere is
  // handed over to it.
  return std::shared_ptr<const SecurityScopeBox>(
      new SecurityScopeBox(std::move(root), std::move(onRelease)), [](const SecurityScopeBox* box) {
        auto& main = platform::MainExecutor::shared();
        if (main.isCurrent()) {
          delete box;
        } else {
          main.post([box] { delete box; });
        }
      });
}

bool scopeContains(const CanonicalFileURL& root, const CanonicalFileURL& resource) {
  return root.contains(resource);
}

}  // namespace internal

std::expected<SecurityScoped<PlainFolder>, std::error_code> makeSandboxDocumentsSubfolder(const std::string& name) {
  std::string path = platform::path::appending(platform::xdg::documentsDir(), name);
  if (auto made = platform::createDirectories(path, 0755); !made) return std::unexpected(made.error());
  // Neither conversion below gives a reason when it yields no value, so both outcomes are reported
  // with this one code.
  auto missing = std::make_error_code(std::errc::no_such_file_or_directory);
  auto url = CanonicalFileURL::fromFilePath(path);
  if (!url) return std::unexpected(missing);
  auto folder = PlainFolder::fromCanonicalFileURL(*url);
  if (!folder) return std::unexpected(missing);
  return SecurityScoped<PlainFolder>::unscoped(*folder);
}

std::optional<SecurityScoped<PlainFolder>> makeUbiquityDocumentsFolder(const std::optional<std::string>&) {
  return std::nullopt;
}

}  // namespace orvane
