#pragma once
// Access to a user-chosen item tied to the lifetime of ordinary values.
//
// A `SecurityScoped<Resource>` carries a resource together with a shared record of the
// scope it lives in. Copies, and every value derived from one, share that record; when the
// last of them goes, the scope's release action (stopping access on the root) runs once, on
// the main executor, whichever thread dropped it. Derived values are made only for items
// inside the scope's root, so a value never claims access it does not have.
//
// Linux has no sandbox: starting access succeeds and stopping does nothing, but both go
// through `SecurityScopeAccess`, a seam that tests replace to count calls.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "OrvaneCore/foundations/CanonicalFileURL.h"
#include "OrvaneCore/foundations/PlainFolder.h"

namespace orvane {

// The platform's start/stop of access on an item.
class SecurityScopeAccess {
 public:
  virtual ~SecurityScopeAccess() = default;
  // False when the platform refuses.
  virtual bool startAccessing(const CanonicalFileURL& url) = 0;
  virtual void stopAccessing(const CanonicalFileURL& url) = 0;

  // The layer in use: on Linux, one that always grants and never needs to stop.
  // Process-wide, as the facility it stands for is: every scoped value, wherever it was
  // made and however it was copied, starts and stops access through it, and its last holder
  // stops it on the main executor long after any caller could have passed a layer along.
  static SecurityScopeAccess& current();
  // Replaces the layer (tests that count or refuse access); null restores the default.
  // Main executor. Answers the previous one.
  static std::shared_ptr<SecurityScopeAccess> setCurrent(std::shared_ptr<SecurityScopeAccess> access);
};

struct SecurityScopedAccessError {
  struct AccessDenied {
    CanonicalFileURL url;
    bool operator==(const AccessDenied&) const = default;
  };
  struct ResourceNotWithinScope {
    CanonicalFileURL scopeURL;
    CanonicalFileURL resource;
    bool operator==(const ResourceNotWithinScope&) const = default;
  };
  std::variant<AccessDenied, ResourceNotWithinScope> value;
  bool operator==(const SecurityScopedAccessError&) const = default;
  std::string describe() const;
};

namespace internal {
// The shared scope record. Immutable; its release action runs when the last holder goes.
class SecurityScopeBox {
 public:
  SecurityScopeBox(CanonicalFileURL root, std::function<void()> onRelease)
      : root_(std::move(root)), onRelease_(std::move(onRelease)) {}
  ~SecurityScopeBox() {
    if (onRelease_) onRelease_();
  }
  SecurityScopeBox(const SecurityScopeBox&) = delete;
  SecurityScopeBox& operator=(const SecurityScopeBox&) = delete;
  const CanonicalFileURL& root() const { return root_; }

  // A box whose destruction always happens on the main executor.
  static std::shared_ptr<const SecurityScopeBox> make(CanonicalFileURL root, std::function<void()> onRelease);

 private:
  CanonicalFileURL root_;
  std::function<void()> onRelease_;
};

// Whether `resource` is the scope root or lies inside it (by identity).
bool scopeContains(const CanonicalFileURL& root, const CanonicalFileURL& resource);
}  // namespace internal

template <class Resource>
class SecurityScoped {
 public:
  const Resource& resource() const { return resource_; }
  const CanonicalFileURL& scopeRoot() const { return box_->root(); }

  // The same scope for another resource inside its root.
  template <CanonicalFileURLConvertible Other>
  [[nodiscard]] std::expected<SecurityScoped<Other>, SecurityScopedAccessError> deriving(Other other) const {
    if (!internal::scopeContains(box_->root(), other.canonicalFileURL())) {
      return std::unexpected(SecurityScopedAccessError{
          SecurityScopedAccessError::ResourceNotWithinScope{box_->root(), other.canonicalFileURL()}});
    }
    return SecurityScoped<Other>(box_, std::move(other));
  }

  // Starts access on `url`: a new scope rooted there whose release stops the access.
  [[nodiscard]] static std::expected<SecurityScoped<CanonicalFileURL>, SecurityScopedAccessError> start(
      const CanonicalFileURL& url)
    requires std::same_as<Resource, CanonicalFileURL>;

  // The resource as a plain folder in the same scope; no value when it is not one.
  [[nodiscard]] std::expected<std::optional<SecurityScoped<PlainFolder>>, SecurityScopedAccessError> plainFolder()
      const
    requires std::same_as<Resource, CanonicalFileURL>
  {
    auto folder = PlainFolder::fromCanonicalFileURL(resource_);
    if (!folder) return std::optional<SecurityScoped<PlainFolder>>();
    auto derived = deriving(*folder);
    if (!derived) return std::unexpected(derived.error());
    return std::optional<SecurityScoped<PlainFolder>>(std::move(*derived));
  }

  // Another folder of the same scope; checked against the scope root, not this folder.
  [[nodiscard]] std::expected<SecurityScoped<PlainFolder>, SecurityScopedAccessError> childFolder(
      const PlainFolder& folder) const
    requires std::same_as<Resource, PlainFolder>
  {
    return deriving(folder);
  }

  // A scope that needs no access to be started (the application's own folders).
  static SecurityScoped<Resource> unscoped(Resource resource)
    requires CanonicalFileURLConvertible<Resource>
  {
    return SecurityScoped(internal::SecurityScopeBox::make(resource.canonicalFileURL(), nullptr),
                          std::move(resource));
  }

 private:
  template <class>
  friend class SecurityScoped;
  SecurityScoped(std::shared_ptr<const internal::SecurityScopeBox> box, Resource resource)
      : box_(std::move(box)), resource_(std::move(resource)) {}

  std::shared_ptr<const internal::SecurityScopeBox> box_;
  Resource resource_;
};

template <class Resource>
std::expected<SecurityScoped<CanonicalFileURL>, SecurityScopedAccessError> SecurityScoped<Resource>::start(
    const CanonicalFileURL& url)
  requires std::same_as<Resource, CanonicalFileURL>
{
  if (!SecurityScopeAccess::current().startAccessing(url)) {
    return std::unexpected(SecurityScopedAccessError{SecurityScopedAccessError::AccessDenied{url}});
  }
  auto box = internal::SecurityScopeBox::make(url, [url] { SecurityScopeAccess::current().stopAccessing(url); });
  return SecurityScoped<CanonicalFileURL>(std::move(box), url);
}

// The built-in folder "<documents>/<name>" (created with its missing parents), in a scope of
// its own with nothing to release. Fails with the OS error when it cannot be created or is
// not a plain folder.
[[nodiscard]] std::expected<SecurityScoped<PlainFolder>, std::error_code> makeSandboxDocumentsSubfolder(
    const std::string& name);

// The cloud container's documents folder: Linux has no cloud container, so never a value.
std::optional<SecurityScoped<PlainFolder>> makeUbiquityDocumentsFolder(
    const std::optional<std::string>& containerIdentifier);

}  // namespace orvane
