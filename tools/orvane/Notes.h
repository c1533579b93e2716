#pragma once
// A note named on the command line, opened as the editor would: a Markdown file, or a
// TextBundle, TextPack or nimbo package.

#include <expected>
#include <memory>
#include <string>

#include "OrvaneCore/documents/MarkdownCoreDocument.h"
#include "tools/orvane/Output.h"

namespace orvane::cli {

// The note read as the type its extension names; the failure says why it cannot be.
std::expected<std::shared_ptr<MarkdownCoreDocument>, Failure> openNote(const std::string& argument);

// The folder a note's links are resolved in without --workspace: the outermost granted
// folder or default notes folder that holds the note, else the note's own folder.
std::string resolutionFolder(const CanonicalFileURL& note);

}  // namespace orvane::cli
