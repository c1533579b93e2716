/*
 * Turns command-line arguments into opened notes, note text, link folders and workspaces, or into
 * a Failure carrying a code, a message and the path. Opening a note and reading its text both
 * begin with an absolute path and an existence check; the text route is the lighter one and falls
 * back to opening the document for zipped packages. The other two functions choose the folder in
 * which a note's links or assets are judged, from the note's place and from grants and settings.
 */
#include "tools/orvane/Notes.h"

#include "OrvaneCore/foundations/DocumentTypes.h"
#include "OrvaneCore/access/BookmarkRepository.h"
#include "OrvaneCore/foundations/FileExistence.h"
#include "OrvaneCore/links/NoteText.h"
#include "OrvaneCore/settings/Settings.h"
#include "OrvaneCore/workspace/Workspace.h"
#include "Platform/PathOps.h"
#include "Platform/TypeRegistry.h"
#include "Platform/Xdg.h"
#include "tools/orvane/Paths.h"

namespace orvane::cli {

std::expected<std::shared_ptr<MarkdownCoreDocument>, Failure> openNote(const std::string& argument) {
  std::string path = absolutePath(argument);
  auto url = CanonicalFileURL::fromURL(platform::URL::fileURL(path));
  if (!url || fileAtURL(*url) == FileExistence::doesNotExist) {
    return std::unexpected(Failure{ErrorCode::notFound, "no such note: " + path, path});
  }
  DocumentTypes::markdown();  // the note types are declared before the registry is asked
  // An extension the registry does not know becomes an empty type instead of a failure, so the
  // checks below and readFromURL decide what happens to the file.
  std::string type = platform::TypeRegistry::shared().typeForExtension(url->url().pathExtension()).value_or("");
  // Packages such as a TextBundle are directories too, so a directory is refused here only when
  // its extension has no type.
  if (type.empty() && fileAtURL(*url) == FileExistence::directoryExists) {
    return std::unexpected(Failure{ErrorCode::notANote, "not a note: " + path + " is a folder", path});
  }
  auto document = MarkdownCoreDocument::make();
  if (auto read = document->readFromURL(url->url(), type); !read) {
    return std::unexpected(Failure{ErrorCode::notANote, "cannot read " + path + " — " + read.error().describe(), path});
  }
  return document;
}

std::string resolutionFolder(const CanonicalFileURL& note) {
  std::string chosen = platform::path::parent(note.path());
  // The whole file system or home folder is never walked for a link unless named.
  auto tooWide = [](const CanonicalFileURL& folder) {
    return folder.path() == "/" || CanonicalFileURL::fromFilePath(platform::xdg::home()) == folder;
  };
  auto consider = [&](const std::optional<CanonicalFileURL>& folder) {
    if (!folder || tooWide(*folder) || !PlainFolder::fromCanonicalFileURL(*folder) || !folder->contains(note)) return;
    // Candidates that reach this line hold the note, so they are ancestors of it and the shorter
    // path is the outer one: /n replaces /n/Deep/Sub.
    if (folder->path().size() < chosen.size()) chosen = folder->path();
  };
  if (auto grant = BookmarkRepository::standard().bookmarkGrantingAccessTo(note, true); grant && *grant) {
    consider((*grant)->canonicalFileURL());
  }
  consider(Settings::defaultWorkspaceFolder());
  consider(CanonicalFileURL::fromFilePath(platform::path::appending(platform::xdg::documentsDir(), "Orvane")));
  return chosen;
}

std::expected<NoteText, Failure> readNoteText(const std::string& argument) {
  std::string path = absolutePath(argument);
  auto url = CanonicalFileURL::fromURL(platform::URL::fileURL(path));
  if (!url || fileAtURL(*url) == FileExistence::doesNotExist) {
    return std::unexpected(Failure{ErrorCode::notFound, "no such note: " + path, path});
  }
  auto text = readNote(*url);
  if (text) return NoteText{path, std::move(*text)};
  if (text.error() == std::errc::operation_not_supported) {
    // A TextPack or nimbo archive: its text is inside the zip.
    auto document = openNote(path);
    // The failure already names the path and the reason, so it is passed on as it is.
    if (!document) return std::unexpected(document.error());
    return NoteText{path, (*document)->string()};
  }
  if (text.error() == std::errc::invalid_argument) {
    return std::unexpected(Failure{ErrorCode::notANote, "not a note: " + path, path});
  }
  return std::unexpected(Failure{ErrorCode::notANote, "cannot read " + path + " — " + text.error().message(), path});
}

std::expected<std::shared_ptr<Workspace>, Failure> workspaceFor(const std::string& argument,
                                                                const MarkdownCoreDocument& document) {
  // Without an argument the document must have an asset directory, since the result is
  // dereferenced directly.
  auto folder = existingFolder(argument.empty() ? document.assetDirectoryURL()->path() : argument);
  if (!folder) return std::unexpected(folder.error());
  auto plain = PlainFolder::fromFilePath(*folder);
  if (!plain)
    return std::unexpected(Failure{ErrorCode::notAFolder, "not a folder (or a package): " + *folder, *folder});
  return Workspace::makeFolder(*plain, std::nullopt,
                               Workspace::Parts::standard()
                                   .withEntrySettings(EntrySettingsStore::inMemory([] { return std::chrono::system_clock::now(); }))
                                   .withoutGrantOnActivation());
}

}  // namespace orvane::cli
