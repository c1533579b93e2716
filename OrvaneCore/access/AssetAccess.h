#pragma once
// Whether a file that a note refers to is reachable now, and making it reachable through a
// remembered folder grant. One per workspace (rooted at its root) or per lone document
// (draft). Started scopes are kept for the object's life, so each folder opens once.
// Main thread; `resolveAccess` may read the bookmark file.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "OrvaneCore/access/Bookmark.h"
#include "OrvaneCore/access/BookmarkRepository.h"
#include "OrvaneCore/access/SecurityScoped.h"
#include "OrvaneCore/foundations/FileAccess.h"

namespace orvane {

struct AssetAccessGrantFailure {
  // The folder is already an active scope; the first one stays in use.
  struct ScopeExists {
    SecurityScoped<PlainFolder> offered;
    SecurityScoped<PlainFolder> existing;
  };
  // Making or storing the bookmark failed; the scope is held all the same.
  struct BookmarkingFailed {
    std::variant<BookmarkError, BookmarkRepository::TransactionError> error;
  };
  std::variant<ScopeExists, BookmarkingFailed> value;
  std::string describe() const;
};

class AssetAccess {
 public:
  // `rooted`: the workspace root (a folder, or the file of a single-file workspace), whose
  // access the workspace's own scope holds. `draft`: no workspace.
  struct Scope {
    std::optional<CanonicalFileURL> root;
    static Scope rooted(CanonicalFileURL root) { return {std::move(root)}; }
    static Scope draft() { return {}; }
    bool isDraft() const { return !root; }
  };

  AssetAccess(Scope scope, BookmarkRepository bookmarkRepository)
      : scope_(std::move(scope)), bookmarkRepository_(std::move(bookmarkRepository)) {}
  AssetAccess(const AssetAccess&) = delete;
  AssetAccess& operator=(const AssetAccess&) = delete;

  const Scope& scope() const { return scope_; }
  const BookmarkRepository& bookmarkRepository() const { return bookmarkRepository_; }
  const std::unordered_map<CanonicalFileURL, SecurityScoped<PlainFolder>>& activeScopes() const {
    return activeScopes_;
  }

  // available / missing inside the root or an active scope (starting one from a stored
  // bookmark when needed), else restricted with the folder to ask access for. Never fails;
  // bookmark problems are logged.
  FileAccess resolveAccess(const CanonicalFileURL& url);
  // The same for a reference as written in a note, resolved against the note's URL
  // (RFC 3986). A reference that is no file URL is restricted for the note's location.
  FileAccess resolveAccessToAssetPath(std::string_view assetPath, const CanonicalFileURL& documentURL);
  // True exactly when the folder is `available`.
  bool canStoreAssets(const CanonicalFileURL& folder);
  // Keeps a folder the user just granted and stores a bookmark for later launches.
  [[nodiscard]] std::expected<void, AssetAccessGrantFailure> rememberAndBookmark(SecurityScoped<PlainFolder> folder);

 private:
  FileAccess restrictedFor(const CanonicalFileURL& url) const;

  Scope scope_;
  BookmarkRepository bookmarkRepository_;
  std::unordered_map<CanonicalFileURL, SecurityScoped<PlainFolder>> activeScopes_;
};

}  // namespace orvane
