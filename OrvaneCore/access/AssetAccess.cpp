/*
 * Answers whether a file can be reached by trying the scope's root first, then the folders already
 * opened, then a stored bookmark. A bookmark that resolves joins activeScopes_, so later files
 * under that folder skip the repository. rememberAndBookmark fills the same map from a folder the
 * user granted. The map has no lock; both ways into it assert the main executor.
 */
#include "OrvaneCore/access/AssetAccess.h"

#include "OrvaneCore/foundations/FileExistence.h"
#include "OrvaneCore/foundations/OrvaneLogger.h"
#include "Platform/MainExecutor.h"

namespace orvane {
namespace {

const OrvaneLogger& logger() {
  static const OrvaneLogger instance(LogCategory::workspace);
  return instance;
}

FileAccess byExistence(const CanonicalFileURL& url) {
  return exists(fileAtURL(url)) ? FileAccess::available(url) : FileAccess::missing(url);
}

template <class Error>
void logFailure(const Error& error, const CanonicalFileURL& url) {
  logger().error("Resolving asset access failed", error, [&] { return LogContext{{"url", url.path()}}; });
}

}  // namespace

std::string AssetAccessGrantFailure::describe() const {
  if (const auto* exists = std::get_if<ScopeExists>(&value)) {
    return "scopeExists(" + exists->offered.resource().description() + ")";
  }
  const auto& failed = std::get<BookmarkingFailed>(value);
  return "bookmarkingFailed(" + std::visit([](const auto& e) { return e.describe(); }, failed.error) + ")";
}

FileAccess AssetAccess::restrictedFor(const CanonicalFileURL& url) const {
  // With a root, the folder to ask for is one that covers both the root and the file. A draft has
  // no root, so the file's own parent is enough.
  if (scope_.root) return FileAccess::restricted(scope_.root->commonAncestor(url));
  return FileAccess::restricted(url.deletingLastPathComponent());
}

FileAccess AssetAccess::resolveAccess(const CanonicalFileURL& url) {
  platform::MainExecutor::shared().assertCurrent();
  if (scope_.root && scope_.root->contains(url)) return byExistence(url);
  // Scanned one by one because the match is containment, which a hash lookup of the file's URL
  // can't find.
  for (const auto& [folder, scoped] : activeScopes_) {
    if (folder.contains(url)) return byExistence(url);
  }
  auto chosen = bookmarkRepository_.bookmarkGrantingAccessTo(url, false);
  // The outer result fails when the lookup itself went wrong, which is logged. An empty inner
  // value just means that no bookmark applies, so it is restricted without a log line. The
  // resolution below has the same two layers.
  if (!chosen) {
    logFailure(chosen.error(), url);
    return restrictedFor(url);
  }
  if (!*chosen) return restrictedFor(url);
  const Bookmark& bookmark = **chosen;
  auto resolution = bookmark.resolve();
  if (!resolution) {
    logFailure(resolution.error(), url);
    return restrictedFor(url);
  }
  if (!*resolution) return restrictedFor(url);
  // Kept under the folder the bookmark names, which a move may have made differ from the
  // resolved one: the asset paths of notes still name the old place.
  activeScopes_.insert_or_assign(bookmark.canonicalFileURL(), (*resolution)->scopedFolder);
  return byExistence(url);
}

FileAccess AssetAccess::resolveAccessToAssetPath(std::string_view assetPath, const CanonicalFileURL& documentURL) {
  // A relative path is taken from the note's place. Text that doesn't parse, and a URL of another
  // scheme such as https, both fall through to the restricted answer.
  auto reference = platform::URL::parse(assetPath, documentURL.url());
  if (reference && reference->isFileURL()) {
    if (auto url = CanonicalFileURL::fromURL(reference->absoluteURL())) return resolveAccess(*url);
  }
  return restrictedFor(documentURL);
}

bool AssetAccess::canStoreAssets(const CanonicalFileURL& folder) {
  return resolveAccess(folder).kind() == FileAccess::Case::available;
}

std::expected<void, AssetAccessGrantFailure> AssetAccess::rememberAndBookmark(SecurityScoped<PlainFolder> folder) {
  platform::MainExecutor::shared().assertCurrent();
  const CanonicalFileURL& url = folder.resource().canonicalFileURL();
  // The refused scope is moved into the error with a copy of the one in use, and nothing is
  // stored. The key is the folder itself, so a subfolder of an active folder isn't a duplicate.
  if (auto existing = activeScopes_.find(url); existing != activeScopes_.end()) {
    return std::unexpected(
        AssetAccessGrantFailure{AssetAccessGrantFailure::ScopeExists{std::move(folder), existing->second}});
  }
  // Copied before the move below, because the bookmark is made after folder has been given away.
  // The reference url points into folder too, so don't use it past the emplace.
  PlainFolder plain = folder.resource();
  // Held before bookmarking, so a failure further down costs the stored bookmark but not the
  // access in this run.
  activeScopes_.emplace(url, std::move(folder));
  auto bookmark = Bookmark::make(plain);
  if (!bookmark) {
    return std::unexpected(AssetAccessGrantFailure{AssetAccessGrantFailure::BookmarkingFailed{bookmark.error()}});
  }
  if (auto inserted = bookmarkRepository_.insert({*bookmark}); !inserted) {
    return std::unexpected(AssetAccessGrantFailure{AssetAccessGrantFailure::BookmarkingFailed{inserted.error()}});
  }
  return {};
}

}  // namespace orvane
