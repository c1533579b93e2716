#pragma once
// The visible stretches of a leaf block's lines: where each line's text starts once the
// marks of the enclosing containers (block quote ">", list item and footnote indentation)
// are skipped.

#include <cstdint>
#include <string_view>
#include <vector>

#include "Fennel/Node.h"
#include "Fennel/internal/LineTable.h"

namespace fennel::internal {

// Block quotes, list items and footnote definitions: the blocks whose marks precede their
// children's lines.
bool isContainer(NodeKind kind);

// Where the text of `line` starts inside the containers of `chain` (outermost first). A
// block quote needs its ">"; when it is missing (a lazy line) the walk stops.
std::uint32_t continuationStart(std::string_view text, const LineTable& lines, std::uint32_t line,
                                const std::vector<NodeKind>& chain);

// Appends the stretches of [begin, end): the first line from `begin`, later lines from their
// continuation start, each up to its line end.
void appendSegments(std::string_view text, const LineTable& lines, std::uint32_t begin, std::uint32_t end,
                    const std::vector<NodeKind>& chain, std::vector<SourceRange>& segments);

}  // namespace fennel::internal
