// The editor's side of files and assets: dropped files into Markdown, attachment data into
// assets, in-place edits written back, unused package assets removed, and the assets a package
// written from the note carries.

#include <unordered_map>
#include <unordered_set>

#include "Fennel/AST.h"
#include "Fennel/Snippets.h"
#include "OrvaneCore/access/AssetAccess.h"
#include "OrvaneCore/assets/AssetFolderIndex.h"
#include "OrvaneCore/documents/AssetPlacement.h"
#include "OrvaneCore/editor/MDEditorCoreViewController.h"
#include "OrvaneCore/editor/SavedWebLocation.h"
#include "OrvaneCore/foundations/FileExistence.h"
#include "OrvaneCore/foundations/OrvaneLogger.h"
#include "OrvaneCore/workspace/Workspace.h"
#include "Platform/FileStat.h"
#include "Platform/MainExecutor.h"
#include "Platform/TypeRegistry.h"

namespace orvane {

using platform::FileWrapper;
using platform::URL;
using scribe::Utf16Range;

namespace {

const OrvaneLogger& logger() {
  static const OrvaneLogger instance(LogCategory::editor);
  return instance;
}

constexpr std::string_view kPDFType = "application/pdf";

// The saved-web-location type is declared before the lookup, or the registry might not know its
// extension. Gives nullopt for an extension without a type.
std::optional<std::string> typeOf(const URL& url) {
  declareSavedWebLocationType();
  return platform::TypeRegistry::shared().typeForExtension(url.pathExtension());
}

// Every destination the Markdown writes that is an asset path: links, images, autolinks and
// reference definitions. A plain link to a dropped archive is no attachment, yet its file is
// just as much in use.
std::vector<AssetPath> assetPathsWritten(const std::string& markdown) {
  std::vector<AssetPath> paths;
  auto ast = fennel::AST::fromMarkdown(markdown);
  if (!ast) return paths;
  auto nodes = ast->nodes();
  for (fennel::NodeIndex i = 0; i < nodes.size(); ++i) {
    const auto kind = nodes[i].kind;
    // Reference-style links and images are passed over because their destination stands in the
    // definition, which the loop meets as a node of its own.
    const bool inlineForm = (kind == fennel::NodeKind::link || kind == fennel::NodeKind::image) &&
                            !nodes[i].has(fennel::NodeFlag::reference);
    if (!inlineForm && kind != fennel::NodeKind::autolink && kind != fennel::NodeKind::referenceDefinition) continue;
    const std::string destination = ast->destination(i);
    const AttachmentSource source = AttachmentSource::fromMarkdown(destination);
    if (const AssetPath* path = source.assetPath()) paths.push_back(*path);
  }
  return paths;
}

// The copies of one drop reach the disk together, before the note refers to them; when they
// cannot, nothing of the drop is inserted.
void settleCopies(AssetFolderIndexes& indexes, std::vector<FileInsertion>& insertions) {
  auto failed = indexes.syncWritten();
  if (!failed) return;
  logger().error("Adding file failed", *failed);
  // An empty insertion has neither Markdown nor a folder to grant, so insert writes nothing for it
  // and addFiles asks for no access. The list keeps its length, one entry per file.
  for (auto& insertion : insertions) insertion = FileInsertion{};
}

// A dropped symbolic link stands for the file it names only when the asset rules reach that
// file (the workspace, or a granted folder): a link inside a downloaded folder must not carry
// a private file into the notes. No access to judge by reaches nothing.
std::optional<StoreFileError> linkOutOfReach(const URL& url, AssetAccess* access) {
  // nullopt means there is no objection. Only a symbolic link is judged here; an ordinary file
  // passes at once.
  if (!url.isFileURL() || !platform::isSymbolicLink(url.path())) return std::nullopt;
  auto target = CanonicalFileURL::fromURL(url);
  if (access && target && access->resolveAccess(*target).kind() == FileAccess::Case::available) return std::nullopt;
  return StoreFileError{StoreFileError::LinkOutOfReach{url.path(), target ? target->path() : std::string()}};
}

}  // namespace

std::string StoreFileError::describe() const {
  if (const auto* error = std::get_if<platform::FileWrapperError>(&value)) return error->describe();
  if (const auto* error = std::get_if<NotAFileURL>(&value)) return "not a file URL: " + error->url;
  if (const auto* error = std::get_if<LinkOutOfReach>(&value)) {
    return "the symbolic link " + error->link + " names " + (error->target.empty() ? "nothing" : error->target) +
           ", which is no file of the workspace or of a granted folder";
  }
  // WriteFailed is the alternative that is left. A new alternative in the variant needs its own
  // branch above, since std::get throws on a mismatch.
  return "the copy of " + std::get<WriteFailed>(value).file + " could not be written";
}

// ---- Dropped files ------------------------------------------------------------------------

FileInsertion MDEditorCoreViewController::insertionForFileAt(const URL& url, AssetFolderIndexes* indexes) {
  // Turns one dropped file into Markdown, from the special case to the general: a saved web
  // location becomes its address, a folder a link to its place, a file of a known type a stored
  // asset. An empty result means that nothing is inserted. Storing happens before the text
  // changes, because the Markdown needs the final asset path.
  platform::MainExecutor::shared().assertCurrent();
  const std::optional<std::string> type = typeOf(url);
  if (type && isSavedWebLocationType(*type)) {
    auto address = readSavedWebLocation(url.path(), *type);
    if (address) {
      // A link the reader can click must lead somewhere a browser goes, never run script or
      // open a local file: anything else is written as the text it is.
      if (isNavigableAddress(*address)) {
        return FileInsertion{fennel::markdownLink(std::nullopt, *address, std::nullopt, true), std::nullopt};
      }
      return FileInsertion{markdownPlainText(*address), std::nullopt};
    }
    // A web location that cannot be read is not given up: it goes on below like another file.
    logger().error("Parsing webloc plist failed", address.error(), [&] { return LogContext{{"url", url.path()}}; });
  }
  if (fileAtURL(url) == FileExistence::directoryExists) {
    // A folder is linked where it is, never copied.
    return FileInsertion{fennel::markdownLink(url.lastPathComponent(), "file://" + url.path(), std::nullopt, false),
                         std::nullopt};
  }
  // An extension the registry does not know gives an empty insertion. Folders are dealt with above
  // because they need no type.
  if (!type) return {};
  auto stored = storeFileAt(url, indexes);
  if (!stored) {
    logger().error("Adding file failed", stored.error(), [&] { return LogContext{{"url", url.path()}}; });
    return {};
  }
  // Taken from the stored path and not from the URL, as the copy may have been given another name.
  const std::string name = platform::URL::fileURL(stored->assetPath).lastPathComponent();
  auto& registry = platform::TypeRegistry::shared();
  std::string markdown = registry.conforms(*type, platform::kImageType)
                             ? fennel::markdownImage(std::nullopt, stored->assetPath, std::nullopt)
                             : fennel::markdownFile(name, stored->assetPath, registry.conforms(*type, kPDFType));
  // folderToGrant is set when the file was not stored because a folder is not granted; addFiles
  // uses it to ask for access.
  return FileInsertion{std::move(markdown), stored->folderToGrant};
}

std::expected<StoredFile, StoreFileError> MDEditorCoreViewController::storeFileAt(const URL& url,
                                                                                AssetFolderIndexes* indexes) {
  // Without a document there is nowhere to store, so the bare file name serves as the path.
  if (!markdownDocument) return StoredFile{url.lastPathComponent(), std::nullopt};
  // Checked before the file is stored. The workspace's access decides when there is a workspace,
  // otherwise the editor's own.
  if (auto refused = linkOutOfReach(url, workspace_ ? &workspace_->assetAccess() : assetAccess.get()))
    return std::unexpected(std::move(*refused));
  if (workspace_) {
    if (auto source = CanonicalFileURL::fromURL(url)) {
      // With a workspace the placement decides where the asset goes. NotStored is not an error in
      // itself: the placement still gives a path to link to, and a missing grant also hands back
      // the folder. Among its reasons, only a failed write is turned into an error.
      auto placement = addAssetAt(*workspace_, *source, *markdownDocument, indexes);
      if (!placement) return std::unexpected(StoreFileError{placement.error()});
      if (std::holds_alternative<AssetPlacement::Bundled>(placement->value)) needAssetsCleanup = true;
      std::optional<CanonicalFileURL> folder;
      if (const auto* notStored = std::get_if<AssetPlacement::NotStored>(&placement->value)) {
        if (const auto* f = std::get_if<AssetNotStoredReason::FolderNotGranted>(&notStored->reason.value)) {
          folder = f->folder;
        } else if (std::holds_alternative<AssetNotStoredReason::WriteFailed>(notStored->reason.value)) {
          // The copy is not there: a link to it would lead nowhere.
          return std::unexpected(StoreFileError{StoreFileError::WriteFailed{source->path()}});
        }
      }
      return StoredFile{placement->assetPath(), std::move(folder)};
    }
  }
  if (!url.isFileURL()) return std::unexpected(StoreFileError{StoreFileError::NotAFileURL{url.absoluteString()}});
  if (markdownDocument->isBundle()) needAssetsCleanup = true;
  // A link is read as the file it names, under that file's name, as the workspace's rule does.
  auto source = CanonicalFileURL::fromURL(url);
  // The path as dropped is read only when it has no canonical form.
  auto wrapper = FileWrapper::read(source ? source->path() : url.path());
  if (!wrapper) return std::unexpected(StoreFileError{wrapper.error()});
  return StoredFile{markdownDocument->addAssetFileWrapper(*wrapper), std::nullopt};
}

void MDEditorCoreViewController::addFiles(const std::vector<URL>& urls, Utf16Range range,
                                          std::function<void(const std::vector<FileInsertion>&)> inserted,
                                          bool ownLine) {
  platform::MainExecutor::shared().assertCurrent();
  std::vector<FileInsertion> insertions;
  insertions.reserve(urls.size());
  // One set of indexes serves the whole drop, so that settleCopies can sync its copies in one go.
  AssetFolderIndexes indexes;
  for (const auto& url : urls) insertions.push_back(insertionForFileAt(url, &indexes));
  // Must come before the insertion: a failed sync empties the insertions, so the text does not
  // come to name copies that did not reach the disk.
  settleCopies(indexes, insertions);
  // Only the first folder without a grant is asked about, in one request for the whole drop.
  const FileInsertion* needsGrant = nullptr;
  for (const auto& insertion : insertions) {
    if (insertion.folderToGrant) {
      needsGrant = &insertion;
      break;
    }
  }
  if (!needsGrant) {
    insert(insertions, range, ownLine);
    if (inserted) inserted(insertions);
    return;
  }
  // The answer may come after the editor is gone. The callback does not keep the editor alive, and
  // in that case neither the insertion nor the inserted call happens.
  auto self = weak_from_this();
  requestAccessToStoreAssets(*needsGrant->folderToGrant, [self, urls, range, ownLine, insertions = std::move(insertions),
                                                          inserted = std::move(inserted)](bool granted) mutable {
    auto controller = self.lock();
    if (!controller) return;
    if (granted) {
      insertions.clear();
      AssetFolderIndexes indexes;  // the folder may have changed while the user answered
      for (const auto& url : urls) insertions.push_back(controller->insertionForFileAt(url, &indexes));
      settleCopies(indexes, insertions);
    }
    // After a refusal the insertions of the first pass are used, with the paths they already had.
    controller->insert(insertions, range, ownLine);
    if (inserted) inserted(insertions);
  });
}

void MDEditorCoreViewController::insert(const std::vector<FileInsertion>& insertions, Utf16Range range,
                                        bool ownLine) {
  platform::MainExecutor::shared().assertCurrent();
  std::string text;
  bool first = true;
  for (const auto& insertion : insertions) {
    if (!insertion.markdown) continue;
    // Line breaks go between entries, and before the first one only with ownLine. Two files A and
    // B give A, break, B, or break, A, break, B with ownLine; an entry without Markdown leaves no
    // blank line behind.
    if (!first || ownLine) text += '\n';
    text += *insertion.markdown;
    first = false;
  }
  replaceCharacters(range, scribe::AttributedText(std::move(text)));
  autoSave();
}

// May store the file but leaves the text alone: placing the returned Markdown is up to the caller.
std::optional<std::string> MDEditorCoreViewController::addFile(const URL& url) {
  return insertionForFileAt(url).markdown;
}

// Answers no at once, so with this body addFiles finishes its insertion before it returns.
void MDEditorCoreViewController::requestAccessToStoreAssets(const CanonicalFileURL&,
                                                            std::function<void(bool)> completion) {
  if (completion) completion(false);
}

// ---- Attachment data ----------------------------------------------------------------------

void MDEditorCoreViewController::storeAsset(scribe::TNTextAttachmentFileBackedView& attachment) {
  if (!markdownDocument || !attachment.attachmentFileWrapper()) return;
  const auto& wrapper = attachment.attachmentFileWrapper();
  std::string path = workspace_ ? addAsset(*workspace_, wrapper, *markdownDocument).assetPath()
                                : markdownDocument->addAssetFileWrapper(wrapper);
  if (attachment.filePath() == path) return;
  // Taken before the path changes, because the represented text can contain the path.
  const std::string previous = attachment.representedText();
  attachment.setFilePath(std::move(path));
  if (textView) editorController().textViewDidChangeAttachmentTextRepresentation(*textView, attachment, previous);
}

void MDEditorCoreViewController::writeBackEditedAsset(scribe::TNTextAttachmentFileBackedView& attachment,
                                                      const std::optional<AssetPath>& previousPath) {
  // Puts edited data in place of the asset at previousPath, or adds it as new when there is none.
  // The path may change in the process, and then the attachment, and for a reference image its
  // definition, must follow.
  if (!markdownDocument) return;
  MarkdownCoreDocument& document = *markdownDocument;
  const bool isBundle = document.isBundle();
  std::shared_ptr<FileWrapper> previousWrapper;
  if (previousPath && isBundle) {
    // Fetched before the update, which may take the old file out of the package; undo needs it.
    previousWrapper = document.textBundleWrapper()->assetFileWrapperAtPath(previousPath->rawValue());
  }
  const auto& wrapper = attachment.attachmentFileWrapper();
  std::string path;
  if (workspace_) {
    path = previousPath ? updateAsset(*workspace_, *previousPath, document, wrapper).assetPath()
                        : addAsset(*workspace_, wrapper, document).assetPath();
  } else if (previousPath && isBundle) {
    path = document.replaceBundledAsset(previousPath->rawValue(), wrapper);
  } else {
    path = document.addAssetFileWrapper(wrapper);
  }
  attachment.setFilePath(path);

  auto* image = dynamic_cast<scribe::MDImageTextAttachment*>(&attachment);
  // An image with the path in its own text is done here; viewControllerDidUpdate reports its
  // change of text. Only a reference image needs its definition rewritten as well.
  if (!image || !image->referenceLabel() || !textView) return;
  if (previousPath && previousPath->rawValue() == path) return;
  // The definition now names the new file; undo must bring the old file back into the
  // package along with the old definition, and redo the new one.
  scribe::UndoManager& undo = textView->undoManager();
  // Registration order matters, since a group is undone last to first. Undo restores the old file,
  // then the old definition. Redo runs the other way round: the new file, then the new definition.
  // Either way the file is in the package before the text names it.
  undo.beginUndoGrouping();
  if (isBundle) registerBundledAssetRestore(wrapper, true);
  editorController().repointReferenceDefinitionWithLabel(*image->referenceLabel(), path, *textView);
  if (previousWrapper) registerBundledAssetRestore(previousWrapper, false);
  undo.endUndoGrouping();
}

void MDEditorCoreViewController::registerBundledAssetRestore(std::shared_ptr<FileWrapper> wrapper, bool whileRedoing) {
  if (!textView) return;
  auto self = weak_from_this();
  // The closure holds the wrapper strongly, so the file outlives its removal from the package, and
  // the editor weakly, so the undo stack does not keep the editor alive.
  textView->undoManager().registerUndo([self, wrapper = std::move(wrapper), whileRedoing] {
    auto controller = self.lock();
    if (!controller || !controller->textView) return;
    // One registration acts in one direction: with whileRedoing false it restores on undo and
    // passes on redo, with true the reverse.
    if (controller->textView->undoManager().isRedoing() == whileRedoing && controller->markdownDocument) {
      controller->markdownDocument->restoreBundledAsset(wrapper);
      // The version the text no longer shows goes on the next clean-up.
      controller->needAssetsCleanup = true;
    }
    // Registering again keeps the restore for every later undo and redo.
    controller->registerBundledAssetRestore(wrapper, whileRedoing);
  });
}

// ---- Package assets -----------------------------------------------------------------------

void MDEditorCoreViewController::cleanupAssets() {
  // Only a package with its text loaded is cleaned: without the storage there is nothing to tell
  // used assets from unused ones.
  if (!markdownDocument || !markdownDocument->isBundle() || !textView || !textView->textStorage()) return;
  MarkdownCoreDocument& document = *markdownDocument;
  scribe::MDTextStorage& storage = *textView->textStorage();
  // Wrappers are compared by identity, not by name, so the pointers collected here must be those
  // the document's own asset list holds.
  std::unordered_set<const FileWrapper*> used;
  auto use = [&](const AssetPath& path) {
    auto wrapper = document.fileWrapperTo(path, assetAccess.get());
    if (wrapper && *wrapper) used.insert(wrapper->get());
  };
  storage.enumerateFileBackedAttachmentInRange({0, storage.length()}, scribe::EnumerationOptions::none,
                                               [&](const auto& attachment, Utf16Range, bool&) {
                                                 // What an attachment shows from memory is in use even when its path
                                                 // says otherwise.
                                                 if (attachment->attachmentFileWrapper())
                                                   used.insert(attachment->attachmentFileWrapper().get());
                                                 if (!attachment->filePath()) return;
                                                 if (auto path = AssetPath::make(*attachment->filePath())) use(*path);
                                               });
  // Expanding turns attachments back into Markdown, so the parser sees the note as it would be
  // written, including links and definitions that are no attachment.
  for (const auto& path : assetPathsWritten(storage.stringByExpandingTextAttachments())) use(path);
  auto folder = document.textBundleWrapper()->assetsFileWrapper();
  if (!folder) return;
  for (const auto& asset : document.assetsFileWrappers()) {
    if (!used.contains(asset.get())) folder->removeFileWrapper(*asset);
  }
}

// Collects at most one entry per distinct path in the text, with the file to pack under it. A file
// on disk is preferred; the attachment's own data is the fallback when the file is missing or
// cannot be resolved. Remote images are left out.
std::vector<MarkdownCoreDocument::CarriedAsset> MDEditorCoreViewController::assetsForBundle() {
  std::vector<MarkdownCoreDocument::CarriedAsset> assets;
  if (!markdownDocument || !textView || !textView->textStorage()) return assets;
  MarkdownCoreDocument& document = *markdownDocument;
  scribe::MDTextStorage& storage = *textView->textStorage();
  std::unordered_set<std::string> seen;
  // Two paths can name one file. The second finds it by location and shares the wrapper, so the
  // file is read once and listed under both paths.
  std::unordered_map<std::string, std::shared_ptr<FileWrapper>> byLocation;
  const std::optional<CanonicalFileURL> documentURL = document.canonicalFileURL();
  storage.enumerateFileBackedAttachmentInRange(
      {0, storage.length()}, scribe::EnumerationOptions::none, [&](const auto& attachment, Utf16Range, bool&) {
        if (!attachment->filePath() || !seen.insert(*attachment->filePath()).second) return;
        const std::string& path = *attachment->filePath();
        auto source = AttachmentSource::fromMarkdown(path);
        if (source.foreignImage() == ForeignImage::remote) return;
        std::optional<AssetResolution> resolution;
        if (const AssetPath* assetPath = source.assetPath()) {
          auto resolved = document.resolveAsset(*assetPath, assetAccess.get(), &documentURL);
          if (resolved) {
            resolution = std::move(*resolved);
          } else {
            logger().error("Resolving a file for a bundle failed", resolved.error(), [&] {
              return LogContext{{"assetPath", path}};
            });
          }
        }
        // Null for a data URI and for a failed resolution; these go on to the data held in memory.
        const FileAccess* access = resolution ? resolution->fileAccess() : nullptr;
        if (access && access->kind() == FileAccess::Case::available) {
          const CanonicalFileURL& location = access->url();
          if (auto found = byLocation.find(location.id()); found != byLocation.end()) {
            assets.emplace_back(path, found->second);
            return;
          }
          if (fileAtURL(location) == FileExistence::fileExists) {
            auto read = FileWrapper::read(location.path());
            if (!read) {
              logger().error("Referencing a file for a bundle failed", read.error(), [&] {
                return LogContext{{"url", location.path()}};
              });
              return;
            }
            byLocation.emplace(location.id(), *read);
            assets.emplace_back(path, std::move(*read));
            return;
          }
        }
        const auto& own = attachment->attachmentFileWrapper();
        if (!own || !own->isRegularFile() || own->regularFileContents().empty()) return;
        // The preferred name wins over the current one; data without either name cannot be packed
        // and is left out.
        std::string name = !own->preferredFilename().empty() ? own->preferredFilename() : own->filename();
        if (name.empty()) return;
        // A new wrapper is made from the contents, so the entry and the attachment do not share
        // one.
        assets.emplace_back(path, FileWrapper::makeRegularFile(own->regularFileContents(), std::move(name)));
      });
  return assets;
}

}  // namespace orvane
