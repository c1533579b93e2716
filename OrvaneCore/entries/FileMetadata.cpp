/*
 * Turns the raw values read for a file system item into the metadata an entry carries, including a
 * localized description of its kind. Values come from a fresh read or from a listing and pass
 * through the same conversion, which settles whether the item counts as a folder before asking for
 * its description. Descriptions of regular files with an extension are kept in a process-wide
 * cache behind a reader-writer lock.
 */
#include "OrvaneCore/entries/FileMetadata.h"

#include <gio/gio.h>

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "OrvaneCore/foundations/DocumentTypes.h"
#include "OrvaneCore/foundations/PlainFolder.h"
#include "Platform/Localization.h"
#include "Platform/PathOps.h"
#include "Platform/Text.h"
#include "Platform/TypeRegistry.h"

namespace orvane {

namespace {
// Descriptions of regular files by exact extension, as kinds are few and items many.
struct DescriptionCache {
  std::shared_mutex mutex;
  std::unordered_map<std::string, platform::InternedString> descriptions;
};
DescriptionCache& descriptionCache() {
  static auto* cache = new DescriptionCache();
  return *cache;
}
}  // namespace

platform::InternedString FileMetadata::kindDescriptionFor(const std::string& path, platform::FileType type,
                                                          bool isDirectory) {
  std::string extension = platform::path::extension(path);
  // Folders and links stay out because they can be described differently from a regular file with
  // the same extension. Names without an extension stay out because the whole name decides:
  // "Makefile" and "README" would otherwise share the empty key.
  bool cacheable = !isDirectory && type == platform::FileType::regular && !extension.empty();
  if (cacheable) {
    DescriptionCache& cache = descriptionCache();
    {
      std::shared_lock lock(cache.mutex);
      if (auto it = cache.descriptions.find(extension); it != cache.descriptions.end()) return it->second;
    }
    // Computed between the two locks, so readers are not held up; if two threads miss together,
    // the first stored description stays.
    platform::InternedString description = describe(path, extension, type, isDirectory);
    std::unique_lock lock(cache.mutex);
    cache.descriptions.emplace(extension, description);
    return description;
  }
  return describe(path, extension, type, isDirectory);
}

platform::InternedString FileMetadata::describe(const std::string& path, const std::string& extension,
                                                platform::FileType type, bool isDirectory) {
  std::string lower = platform::lowercased(extension);
  // The package names are tested before the folder and link branches, so they apply whatever the
  // item is on disk.
  if (lower == "textbundle") {
    return platform::localized("Text Bundle",
                               "Kind description for .textbundle packages, matching the document type name.");
  }
  if (lower == "textpack") {
    return platform::localized("Text Pack",
                               "Kind description for .textpack packages, matching the document type name.");
  }
  if (lower == "nimbo") {
    return platform::localized("Nimbo", "Kind description for .nimbo packages, matching the document type name.");
  }
  auto& registry = platform::TypeRegistry::shared();
  if (isDirectory) return registry.description(platform::kDirectoryType);
  if (type == platform::FileType::symbolicLink) return registry.description("inode/symlink");
  // Must come before the lookup below, which can only find types already declared.
  DocumentTypes::markdown();  // our own types answer first
  if (auto declared = registry.typeForExtension(extension)) return registry.description(*declared);
  // No extension the registry knows: let the MIME database judge the whole name
  // ("Makefile", "README"); no content is read.
  std::string name = platform::path::lastComponent(path);
  gboolean uncertain = FALSE;
  // Null data with size 0 makes GLib judge by name alone. The returned string belongs to the
  // caller, so it is copied before being freed.
  gchar* guessed = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
  std::string guessedType = guessed ? guessed : "application/octet-stream";
  g_free(guessed);
  return registry.description(guessedType);
}

FileMetadata FileMetadata::fromResourceValues(const CanonicalFileURL& url,
                                              const platform::ResourceValues& values) {
  FileMetadata metadata;
  // A package stored as a directory becomes false here, and the description below is chosen from
  // this result rather than from the raw value.
  metadata.isDirectory = values.isDirectory() && !looksLikePackage(url);
  metadata.modificationDate = values.modificationDate;
  metadata.creationDate = values.creationDate.value_or(values.modificationDate);
  metadata.isOffloaded = false;
  metadata.kindDescription = kindDescriptionFor(url.path(), values.type, metadata.isDirectory);
  metadata.fileIdentifier = values.identifier;
  return metadata;
}

std::optional<FileMetadata> FileMetadata::read(const CanonicalFileURL& url) {
  auto values = platform::readResourceValues(url.path());
  // An unreadable item gives no value, leaving the caller to choose whether to use fallback().
  if (!values) return std::nullopt;
  return fromResourceValues(url, *values);
}

FileMetadata FileMetadata::fallback() {
  // The identifier stays unset, so mergeChildren can match an entry with this metadata only by
  // URL; the kind description keeps its default too.
  FileMetadata metadata;
  metadata.isDirectory = true;
  metadata.modificationDate = Date{};
  metadata.creationDate = Date{};
  return metadata;
}

}  // namespace orvane
