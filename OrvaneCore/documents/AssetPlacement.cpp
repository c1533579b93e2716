#include "OrvaneCore/documents/AssetPlacement.h"

#include <sys/stat.h>

#include "OrvaneCore/documents/internal/StoreNew.h"
#include "OrvaneCore/assets/AssetDestination.h"
#include "OrvaneCore/assets/AssetFolderIndex.h"
#include "OrvaneCore/foundations/FileExistence.h"
#include "OrvaneCore/foundations/OrvaneLogger.h"
#include "OrvaneCore/workspace/Workspace.h"
#include "Platform/AtomicWrite.h"
#include "Platform/FileStat.h"
#include "Platform/MainExecutor.h"
#include "Platform/PathOps.h"

namespace orvane {
namespace {

const OrvaneLogger& logger() {
  static const OrvaneLogger instance(LogCategory::workspace);
  return instance;
}

// The folder holding the document, and the document's name without its extension.
struct DocumentAssetLocation {
  CanonicalFileURL directory;
  std::string title;
};

std::optional<DocumentAssetLocation> locationOf(const MarkdownCoreDocument& document) {
  auto url = document.canonicalFileURL();
  if (!url) return std::nullopt;
  return DocumentAssetLocation{url->deletingLastPathComponent(), url->filenameStem()};
}

std::string nameOf(const platform::FileWrapper* wrapper) {
  if (!wrapper) return {};
  return !wrapper->filename().empty() ? wrapper->filename() : wrapper->preferredFilename();
}

// A file the document may refer to without copying: inside the folder workspace, or for a
// single-file workspace inside the document's own folder.
CanonicalFileURL containingRoot(const Workspace& workspace, const DocumentAssetLocation& location) {
  if (workspace.kind().isFolder()) return workspace.rootURL();
  return location.directory;
}

AssetPlacement notStored(std::string assetPath, AssetNotStoredReason reason) {
  return AssetPlacement{AssetPlacement::NotStored{std::move(assetPath), std::move(reason)}};
}

AssetPlacement writeFailed(std::string assetPath) {
  return notStored(std::move(assetPath), AssetNotStoredReason{AssetNotStoredReason::WriteFailed{}});
}

void logStoringFailed(const std::error_code& error, const std::string& asset,
                      const CanonicalFileURL& folder) {
  logger().error("Storing an asset for the document failed", error, [&] {
    return LogContext{{"asset", asset}, {"destination", folder.path()}};
  });
}

// The asset folder for the document, made when the rule puts it below the document's folder.
std::expected<CanonicalFileURL, std::error_code> targetFolder(
    const Workspace& workspace, const DocumentAssetLocation& location) {
  CanonicalFileURL folder =
      workspace.assetFolder().directoryForDocumentIn(location.directory, location.title);
  if (folder != location.directory) {
    if (auto made = platform::createDirectories(folder.path(), 0777); !made)
      return std::unexpected(made.error());
  }
  return folder;
}

// Stores a new item under the first free name (or finds its bytes already there). Another
// program may take the chosen name between the choice and the write; the item is never
// written over it but under the next free name.
struct StoredItem {
  CanonicalFileURL url;
  bool reused = false;
};
std::expected<StoredItem, std::error_code> storeUnderFreeName(
    const std::string& name, const CanonicalFileURL& folder,
    const std::function<std::optional<std::string>()>& bytes,
    const std::function<std::expected<void, std::error_code>(const std::string&)>& store,
    AssetFolderIndexes* indexes, std::optional<std::size_t> size) {
  std::optional<std::optional<std::string>> cached;
  auto contents = [&] {
    if (!cached) cached = bytes();
    return *cached;
  };
  std::optional<AssetFolderIndex> oneShot;
  AssetFolderIndex* index = indexes ? &indexes->of(folder) : &oneShot.emplace(folder);
  for (int attempt = 0;; ++attempt) {
    AssetDestination destination = index->resolve(name, contents, size);
    if (destination.kind() == AssetDestination::Case::alreadyStored) return StoredItem{destination.url(), true};
    auto stored = store(destination.url().path());
    if (stored) {
      static const std::optional<std::string> unknown;
      index->didStore(destination.url().filename(), cached ? *cached : unknown);
      return StoredItem{destination.url()};
    }
    if (stored.error() != std::errc::file_exists || attempt == 3)
      return std::unexpected(stored.error());
    index->didFindTaken(destination.url().filename());
  }
}

// Placement by the folder rule, shared by files and wrappers: the note's folder must be
// reachable, then the item is stored under a free name in the folder the rule gives.
AssetPlacement placeByRule(
    Workspace& workspace, const DocumentAssetLocation& location, const std::string& name,
    const std::function<std::optional<std::string>()>& bytes,
    const std::function<std::expected<void, std::error_code>(const std::string&)>& store,
    AssetFolderIndexes* indexes = nullptr, std::optional<std::size_t> size = std::nullopt) {
  if (workspace.assetAccess().resolveAccess(location.directory).kind() !=
      FileAccess::Case::available) {
    return notStored(
        name, AssetNotStoredReason{AssetNotStoredReason::FolderNotGranted{location.directory}});
  }
  auto folder = targetFolder(workspace, location);
  if (!folder) {
    logStoringFailed(
        folder.error(), name,
        workspace.assetFolder().directoryForDocumentIn(location.directory, location.title));
    return writeFailed(name);
  }
  auto stored = storeUnderFreeName(name, *folder, bytes, store, indexes, size);
  if (!stored) {
    logStoringFailed(stored.error(), name, *folder);
    return writeFailed(name);
  }
  return AssetPlacement{AssetPlacement::Stored{stored->url, stored->url.relativePathFromDirectory(location.directory),
                                               stored->reused}};
}

}  // namespace

std::string_view AssetNotStoredReason::caseName() const {
  switch (value.index()) {
    case 0:
      return "folderNotGranted";
    case 1:
      return "writeFailed";
    default:
      return "documentNeverSaved";
  }
}

const std::string& AssetPlacement::assetPath() const {
  return std::visit([](const auto& c) -> const std::string& { return c.assetPath; }, value);
}

std::string_view AssetPlacement::caseName() const {
  switch (value.index()) {
    case 0:
      return "bundled";
    case 1:
      return "stored";
    case 2:
      return "leftInPlace";
    default:
      return "notStored";
  }
}

std::expected<AssetPlacement, platform::FileWrapperError> addAssetAt(
    Workspace& workspace, const CanonicalFileURL& source, MarkdownCoreDocument& document,
    AssetFolderIndexes* indexes) {
  platform::MainExecutor::shared().assertCurrent();
  std::string name = source.filename();
  if (document.isBundle()) {
    auto wrapper = platform::FileWrapper::read(source.path());
    if (!wrapper) return std::unexpected(wrapper.error());
    return AssetPlacement{AssetPlacement::Bundled{document.addAssetFileWrapper(*wrapper)}};
  }
  auto location = locationOf(document);
  if (!location)
    return notStored(name, AssetNotStoredReason{AssetNotStoredReason::DocumentNeverSaved{}});
  if (containingRoot(workspace, *location).contains(source)) {
    return AssetPlacement{
        AssetPlacement::LeftInPlace{source, source.relativePathFromDirectory(location->directory)}};
  }
  bool isFolder = fileAtURL(source) == FileExistence::directoryExists;
  auto bytes = [&]() -> std::optional<std::string> {
    if (isFolder) return std::nullopt;
    auto read =
        platform::readWholeFile(source.path(), platform::FileReadingOptions::kDefaultMaxTotalBytes);
    if (!read) return std::nullopt;
    return std::move(*read);
  };
  auto store = [&](const std::string& destination) -> std::expected<void, std::error_code> {
    if (!isFolder) {
      // Many files at once are made durable together, before the note refers to them.
      if (!indexes) return internal::copyNewFile(source.path(), destination);
      auto copied = internal::copyNewFile(source.path(), destination, false);
      if (copied) indexes->didWriteUnsynced(platform::path::parent(destination));
      return copied;
    }
    // A dropped folder is copied whole, without following links inside it.
    auto wrapper = platform::FileWrapper::read(source.path());
    if (!wrapper)
      return std::unexpected(wrapper.error().cause
                                 ? wrapper.error().cause
                                 : std::make_error_code(std::errc::invalid_argument));
    return internal::storeNewItem(**wrapper, destination);
  };
  // Within one drop, the source's size spares reading it when no stored file has that size.
  std::optional<std::size_t> size;
  if (struct stat st {}; indexes && !isFolder && ::stat(source.path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
    size = static_cast<std::size_t>(st.st_size);
  return placeByRule(workspace, *location, name, bytes, store, indexes, size);
}

AssetPlacement addAsset(Workspace& workspace, const std::shared_ptr<platform::FileWrapper>& wrapper,
                        MarkdownCoreDocument& document) {
  platform::MainExecutor::shared().assertCurrent();
  std::string name = nameOf(wrapper.get());
  if (document.isBundle())
    return AssetPlacement{AssetPlacement::Bundled{document.addAssetFileWrapper(wrapper)}};
  auto location = locationOf(document);
  if (!location)
    return notStored(name, AssetNotStoredReason{AssetNotStoredReason::DocumentNeverSaved{}});
  auto bytes = [&]() -> std::optional<std::string> {
    if (!wrapper || !wrapper->isRegularFile()) return std::nullopt;
    return wrapper->regularFileContents();
  };
  auto store = [&](const std::string& destination) -> std::expected<void, std::error_code> {
    // A link carried in from a package would point wherever its maker chose: never stored.
    if (!wrapper || wrapper->isSymbolicLink())
      return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    return internal::storeNewItem(*wrapper, destination);
  };
  return placeByRule(workspace, *location, name, bytes, store);
}

AssetPlacement updateAsset(Workspace& workspace, const AssetPath& path,
                           MarkdownCoreDocument& document,
                           const std::shared_ptr<platform::FileWrapper>& wrapper) {
  platform::MainExecutor::shared().assertCurrent();
  auto resolution = document.resolveAsset(path, &workspace.assetAccess());
  if (resolution && resolution->isBundled()) {
    return AssetPlacement{
        AssetPlacement::Bundled{document.replaceBundledAsset(path.rawValue(), wrapper)}};
  }
  const FileAccess* access = resolution ? resolution->fileAccess() : nullptr;
  auto location = locationOf(document);
  if (access && access->kind() == FileAccess::Case::available && location && wrapper &&
      wrapper->isRegularFile() && fileAtURL(access->url()) == FileExistence::fileExists) {
    const CanonicalFileURL& target = access->url();
    // The reference comes from the note, which anyone may have written: only a file of the
    // note's own folder or workspace is written over; anything else is stored as new.
    if (location->directory.contains(target) ||
        containingRoot(workspace, *location).contains(target)) {
      if (auto written =
              platform::writeFileAtomically(target.path(), wrapper->regularFileContents());
          !written) {
        logger().error("Writing an edited asset failed", written.error(), [&] {
          return LogContext{{"asset", target.path()}};
        });
        return writeFailed(path.rawValue());
      }
      return AssetPlacement{AssetPlacement::LeftInPlace{target, path.rawValue()}};
    }
  }
  return addAsset(workspace, wrapper, document);
}

}  // namespace orvane
