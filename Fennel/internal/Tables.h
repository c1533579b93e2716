#pragma once
// GitHub's tables: a paragraph line followed by a delimiter row ("| --- | :-: |") with as
// many cells starts a table, and every later line of the paragraph is a row.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "Fennel/Node.h"

namespace fennel::internal {

struct TableStart {
  std::size_t delimiterRow = 0;  // index of the delimiter row among the lines; the header precedes it
  std::vector<TableAlignment> alignments;
};

// The first table among a paragraph's lines (byte ranges of `text`, one per line), if any.
std::optional<TableStart> findTableStart(std::string_view text, std::span<const SourceRange> lines);

// Cells of a table row: trimmed ranges between unescaped pipes, the outer pipes optional.
std::vector<SourceRange> splitTableRow(std::string_view text, SourceRange row);

}  // namespace fennel::internal
