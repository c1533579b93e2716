#pragma once
// The Markdown text of a note as the link report and anchor checks read it: a plain file's
// contents, or a TextBundle folder's text file. Zipped packages (TextPack, nimbo) are not
// opened. Any thread; reads the disk.

#include <expected>
#include <optional>
#include <string>
#include <system_error>

#include "OrvaneCore/entries/DocumentKind.h"
#include "OrvaneCore/entries/WorkspaceEntry.h"
#include "OrvaneCore/foundations/CanonicalFileURL.h"

namespace orvane {

// Notes larger than this are not read: no one links from a 64 MiB note, and holding it would
// cost more than a report is worth.
inline constexpr std::size_t kMaxLinkedNoteBytes = 64 * 1024 * 1024;

// The text of a note of the tree. Fails with the OS error, or with
// std::errc::operation_not_supported for a zipped package, std::errc::invalid_argument for an
// entry that is no note, std::errc::no_such_file_or_directory for a TextBundle without a text
// file and std::errc::file_too_large past kMaxLinkedNoteBytes.
[[nodiscard]] std::expected<std::string, std::error_code> readNote(const WorkspaceEntry& note);
// The same for a note named by its file, its kind read from the disk.
[[nodiscard]] std::expected<std::string, std::error_code> readNote(const CanonicalFileURL& note);

// The file that holds a note's text: the note itself, or a TextBundle folder's text file.
// Fails as readNote does, without reading the text.
[[nodiscard]] std::expected<std::string, std::error_code> noteTextPath(const std::string& path, DocumentKind kind);

// readNote without the reason.
std::optional<std::string> readNoteText(const WorkspaceEntry& note);

}  // namespace orvane
