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

}  // namespace orvane::cli
