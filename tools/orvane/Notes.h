#pragma once
// A note named on the command line: a Markdown file, or a TextBundle, TextPack or nimbo
// package.

#include <expected>
#include <memory>
#include <string>

#include "OrvaneCore/documents/MarkdownCoreDocument.h"
#include "tools/orvane/Output.h"

namespace orvane {
class Workspace;
}

namespace orvane::cli {

// The note opened as the editor opens it, as the type its extension names (for commands
// that change it or its assets); the failure says why it cannot be.
std::expected<std::shared_ptr<MarkdownCoreDocument>, Failure> openNote(const std::string& argument);

// The folder a note's links are resolved in without --workspace: the outermost granted
// folder or default notes folder that holds the note, else the note's own folder.
std::string resolutionFolder(const CanonicalFileURL& note);

// The workspace a note's assets are judged in: `argument` (--workspace), else the note's
// folder. It is not activated: placement and access need its root and rule, not its tree.
std::expected<std::shared_ptr<Workspace>, Failure> workspaceFor(const std::string& argument,
                                                                const MarkdownCoreDocument& document);

struct NoteText {
  std::string path;  // absolute
  std::string text;  // the Markdown as stored, byte for byte
};

// The note's text only, read as the link report reads notes (a plain file or a TextBundle's
// text file, at most kMaxLinkedNoteBytes); a zipped package is opened as openNote opens it.
std::expected<NoteText, Failure> readNoteText(const std::string& argument);

}  // namespace orvane::cli
