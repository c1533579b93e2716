/*
 * Decides an item's kind from its path and whether it is a folder, and converts kinds to and from
 * their raw strings. A folder is answered at once; otherwise the extension is looked up in a
 * process-wide cache, and a miss goes through the extension tables and then the type registry. The
 * cache is guarded by a reader-writer lock, so lookups may come from several threads.
 */
#include "OrvaneCore/entries/DocumentKind.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "OrvaneCore/foundations/DocumentTypes.h"
#include "Platform/PathOps.h"
#include "Platform/Text.h"
#include "Platform/TypeRegistry.h"

namespace orvane {
namespace {

bool containsExtension(const std::vector<std::string>& table, const std::string& extension) {
  return std::find(table.begin(), table.end(), extension) != table.end();
}

// Both conversions read this table, so a kind left out would turn into an empty string and could
// not be read back.
constexpr std::array<std::pair<DocumentKind, std::string_view>, 7> kRawValues{{
    {DocumentKind::folder, "folder"},
    {DocumentKind::zipArchive, "zipArchive"},
    {DocumentKind::plainTextDocument, "plainTextDocument"},
    {DocumentKind::textbundleDocument, "textbundleDocument"},
    {DocumentKind::image, "image"},
    {DocumentKind::video, "video"},
    {DocumentKind::genericDocument, "genericDocument"},
}};

}  // namespace

std::string_view rawValue(DocumentKind kind) {
  for (const auto& [k, raw] : kRawValues) {
    if (k == kind) return raw;
  }
  return {};
}

std::optional<DocumentKind> documentKindFromRawValue(std::string_view raw) {
  for (const auto& [k, value] : kRawValues) {
    if (value == raw) return k;
  }
  return std::nullopt;
}

namespace {
// Kinds by exact extension: a tree of a hundred thousand items has a few dozen extensions.
struct KindCache {
  std::shared_mutex mutex;
  std::unordered_map<std::string, DocumentKind> kinds;
};
KindCache& kindCache() {
  // Allocated once and not deleted, so it stays usable while other static objects are destroyed at
  // exit.
  static auto* cache = new KindCache();
  return *cache;
}
}  // namespace

DocumentKind DocumentKinds::kindFor(std::string_view path, bool isDirectory) {
  if (isDirectory) return DocumentKind::folder;
  std::string extension = platform::path::extension(path);
  KindCache& cache = kindCache();
  {
    std::shared_lock lock(cache.mutex);
    // The key keeps its letter case: "MD" and "md" take separate slots, though both resolve to a
    // plain text document.
    if (auto it = cache.kinds.find(extension); it != cache.kinds.end()) return it->second;
  }
  // Worked out with no lock held, so a slow registry lookup does not block readers. Two threads
  // may both miss and compute the same extension; emplace then keeps the first result.
  DocumentKind kind = kindForExtension(extension);
  std::unique_lock lock(cache.mutex);
  cache.kinds.emplace(std::move(extension), kind);
  return kind;
}

DocumentKind DocumentKinds::kindForExtension(const std::string& extension) {
  // The tables are lower case, so they need the folded form; the registry below is given the
  // original spelling.
  std::string lower = platform::lowercased(extension);
  if (containsExtension(plainTextDocumentExtensions(), lower)) return DocumentKind::plainTextDocument;
  if (containsExtension(textbundleDocumentExtensions(), lower)) return DocumentKind::textbundleDocument;
  if (lower == "zip") return DocumentKind::zipArchive;

  DocumentTypes::markdown();  // make sure our own types are declared
  auto& registry = platform::TypeRegistry::shared();
  auto type = registry.typeForExtension(extension);
  if (!type) return DocumentKind::genericDocument;
  // The first conformance that holds wins, so a type that conforms to several of these gets the
  // earliest kind.
  if (registry.conforms(*type, platform::kImageType)) return DocumentKind::image;
  if (registry.conforms(*type, platform::kMovieType)) return DocumentKind::video;
  if (registry.conforms(*type, platform::kAudiovisualContentType)) return DocumentKind::video;
  if (registry.conforms(*type, platform::kZipArchiveType)) return DocumentKind::zipArchive;
  return DocumentKind::genericDocument;
}

DocumentKind DocumentKinds::kindFor(const platform::URL& url, bool isDirectory) {
  return kindFor(url.path(), isDirectory);
}

}  // namespace orvane
