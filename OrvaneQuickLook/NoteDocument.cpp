/*
 * Opens a note for previewing and reads the images it refers to. openNoteDocument checks the path,
 * reads the document and, for a note that is not a bundle, sets up access to its folder. Image
 * reads then take one of two ways, from the bundle's own contents or through the access rules to a
 * file on disk, with the same size limit on both.
 */
#include "OrvaneQuickLook/NoteDocument.h"

#include <sys/stat.h>

#include "OrvaneCore/access/BookmarkRepository.h"
#include "OrvaneQuickLook/NoteStart.h"
#include "OrvaneQuickLook/PreviewFiles.h"
#include "Platform/PathOps.h"
#include "Platform/Url.h"

namespace orvane::quicklook {

std::optional<PreviewError> missingNote(const std::string& path) {
  struct stat info {};
  // Any failure of stat counts as missing, also a parent folder that may not be searched. Links
  // are followed, so one that leads nowhere is missing too.
  if (::stat(path.c_str(), &info) == 0) return std::nullopt;
  return PreviewError{NoteReadError{NoteReadError::Kind::missing, path, {}}.describe()};
}

std::expected<NoteDocument, PreviewError> openNoteDocument(const std::string& path) {
  if (auto missing = missingNote(path)) return std::unexpected(*missing);
  auto url = CanonicalFileURL::fromFilePath(absolutePath(path));
  if (!url) return std::unexpected(PreviewError{"not a usable path: " + path});
  NoteDocument note{MarkdownCoreDocument::make(), *url, nullptr};
  note.document->setFileURL(url->url());
  if (auto read = note.document->coreRead(url->url()); !read) {
    return std::unexpected(PreviewError{read.error().describe()});
  }
  // A bundle gets no access object, as its images come from its own contents. For other notes
  // access stays null when the parent folder gives no usable URL, and the note still opens.
  if (!note.document->isBundle()) {
    if (auto folder = CanonicalFileURL::fromFilePath(platform::path::parent(url->path()))) {
      note.access = std::make_unique<AssetAccess>(AssetAccess::Scope::rooted(*folder), BookmarkRepository::standard());
    }
  }
  return note;
}

std::optional<std::vector<std::uint8_t>> NoteDocument::image(std::string_view destination) {
  return readNoteImage(*document, access.get(), destination);
}

std::optional<std::vector<std::uint8_t>> readNoteImage(MarkdownCoreDocument& document, AssetAccess* access,
                                                       std::string_view destination) {
  AttachmentSource source = AttachmentSource::fromMarkdown(destination);
  const AssetPath* path = source.assetPath();
  if (!path) return std::nullopt;
  if (document.isBundle()) {
    auto wrapper = document.fileWrapperTo(*path, nullptr);
    // Three cases end here: the lookup failed, it succeeded without finding an item, or the item
    // is not a regular file.
    if (!wrapper || !*wrapper || !(*wrapper)->isRegularFile()) return std::nullopt;
    const std::string& contents = (*wrapper)->regularFileContents();
    // Checked before the copy below, so an oversized image is not duplicated in memory first.
    if (contents.size() > kMaxPreviewImageBytes) return std::nullopt;
    return std::vector<std::uint8_t>(contents.begin(), contents.end());
  }
  auto resolution = document.resolveAsset(*path, access);
  if (!resolution || !resolution->fileAccess()) return std::nullopt;
  const FileAccess& verdict = *resolution->fileAccess();
  // A file the rules do not report as available is treated like an absent image, without a reason
  // given to the caller.
  if (verdict.kind() != FileAccess::Case::available) return std::nullopt;
  return readCappedFile(verdict.url().path(), kMaxPreviewImageBytes);
}

}  // namespace orvane::quicklook
