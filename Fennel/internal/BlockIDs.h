#pragma once
// Block ids: "^id" at the end of a paragraph names the paragraph (or the list item whose
// first paragraph it ends), so that a wiki link "[[Note#^id]]" can point at it.

#include <optional>
#include <string>
#include <string_view>

#include "Fennel/Node.h"
#include "Fennel/internal/Document.h"

namespace fennel::internal {

// The id (without its "^") ending `line`, a byte range of `text`: "^" after white space or at
// the line's start, then ASCII letters, digits and "-", then nothing but spaces and tabs.
std::optional<SourceRange> blockIDAtEnd(std::string_view text, SourceRange line);

// The form in which ids are compared: ASCII letters lower-cased.
std::string blockIDKey(std::string_view id);

// The first paragraph or list item carrying the id (given without "^").
std::optional<NodeIndex> blockWithID(const DocumentData& document, std::string_view id);

}  // namespace fennel::internal
