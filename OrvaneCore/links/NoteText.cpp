/*
 * Finds the file that holds a note's text and reads it, up to the size limit. Both readNote forms
 * settle on a path and a kind, then go through noteTextPath, which turns a TextBundle folder into
 * the text file inside it. Errors pass up unchanged, and readNoteText drops them.
 */
#include "OrvaneCore/links/NoteText.h"

#include "OrvaneCore/entries/DocumentKind.h"
#include "Platform/AtomicWrite.h"
#include "Platform/DirectoryEnumerator.h"
#include "Platform/FileStat.h"
#include "Platform/PathOps.h"
#include "Platform/Text.h"

namespace orvane {
namespace {

// `kind` as the tree names the item: a TextBundle by its extension, whether a folder or zipped.
std::expected<std::string, std::error_code> readNoteAt(const std::string& path, DocumentKind kind) {
  auto textPath = noteTextPath(path, kind);
  if (!textPath) return std::unexpected(textPath.error());
  return platform::readWholeFile(*textPath, kMaxLinkedNoteBytes);
}

}  // namespace

std::expected<std::string, std::error_code> noteTextPath(const std::string& path, DocumentKind kind) {
  // A plain file is its own text file; the disk is not touched, so a missing one fails at the
  // read.
  if (kind == DocumentKind::plainTextDocument) return path;
  if (kind != DocumentKind::textbundleDocument) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  // A TextBundle folder holds its text as "text.<extension>"; a zipped package is no folder.
  auto listing = platform::listDirectory(path, {.includeHidden = false, .noFollow = true});
  if (!listing) {
    if (listing.error() == std::errc::not_a_directory) {
      return std::unexpected(std::make_error_code(std::errc::operation_not_supported));
    }
    return std::unexpected(listing.error());
  }
  for (const auto& item : listing->items) {
    if (item.values.type != platform::FileType::regular) continue;
    // The extension is free and the case ignored, so "Text.markdown" matches too; the first match
    // in listing order wins.
    if (platform::lowercased(platform::path::stem(item.name)) != "text") continue;
    return platform::path::appending(path, item.name);
  }
  return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
}

std::expected<std::string, std::error_code> readNote(const WorkspaceEntry& note) {
  return readNoteAt(note.canonicalFileURL().path(), note.documentKind());
}

std::expected<std::string, std::error_code> readNote(const CanonicalFileURL& note) {
  const std::string& path = note.path();
  // Checked before the kind is worked out, so that a missing item reports
  // no_such_file_or_directory and not invalid_argument for its name.
  if (platform::itemExistence(path) == platform::ItemExistence::none) {
    return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  }
  return readNoteAt(path, DocumentKinds::kindFor(path, /*isDirectory=*/false));
}

std::optional<std::string> readNoteText(const WorkspaceEntry& note) {
  auto text = readNote(note);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace orvane
