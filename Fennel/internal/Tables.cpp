/*
 * Finds a table inside a paragraph's lines and builds its nodes. findTableStart looks for a
 * delimiter row and compares its cell count with that of the line above, using splitTableRow for
 * both. TreeBuilder::addTable then splits the rows with the same function, so detection and
 * construction agree on where cells lie. Cell ranges are byte offsets into the whole text, not
 * into the row.
 */
#include "Fennel/internal/Tables.h"

#include "Fennel/internal/TreeBuilder.h"
#include "Fennel/internal/Utf8.h"

namespace fennel::internal {

namespace {

bool isDelimiterCell(std::string_view cell, TableAlignment& alignment) {
  if (cell.empty()) return false;
  bool left = cell.front() == ':';
  bool right = cell.back() == ':';
  std::size_t begin = left ? 1 : 0;
  // ":-:" leaves the range 1 to 2, one dash, and is centered. A lone ":" counts as left and right
  // at once but leaves 1 to 1, which the next check rejects.
  std::size_t end = cell.size() - (right && cell.size() > 1 ? 1 : 0);
  if (end <= begin) return false;
  for (std::size_t k = begin; k < end; ++k) {
    if (cell[k] != '-') return false;
  }
  alignment = left && right ? TableAlignment::center
              : left        ? TableAlignment::left
              : right       ? TableAlignment::right
                            : TableAlignment::none;
  return true;
}

bool rowHasPipe(std::string_view text, SourceRange row) {
  return text.substr(row.begin, row.length()).find('|') != std::string_view::npos;
}

}  // namespace

std::vector<SourceRange> splitTableRow(std::string_view text, SourceRange row) {
  std::vector<SourceRange> cells;
  std::uint32_t b = row.begin, e = row.end;
  while (b < e && isSpaceOrTab(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && isSpaceOrTab(static_cast<unsigned char>(text[e - 1]))) --e;
  if (b < e && text[b] == '|') ++b;
  // A closing pipe after a backslash belongs to the last cell. The test `e - 1 > b` keeps the look
  // at text[e - 2] inside the row.
  if (e > b && text[e - 1] == '|' && !(e - 1 > b && text[e - 2] == '\\')) --e;
  std::uint32_t cellStart = b;
  auto push = [&](std::uint32_t from, std::uint32_t to) {
    while (from < to && isSpaceOrTab(static_cast<unsigned char>(text[from]))) ++from;
    while (to > from && isSpaceOrTab(static_cast<unsigned char>(text[to - 1]))) --to;
    cells.push_back({from, to});
  };
  // A backslash hides the byte after it, so "a \| b | c" has two cells, "a \| b" and "c".
  for (std::uint32_t k = b; k < e; ++k) {
    if (text[k] == '\\') {
      ++k;
      continue;
    }
    if (text[k] == '|') {
      push(cellStart, k);
      cellStart = k + 1;
    }
  }
  // The last cell has no pipe left to end it. Pushing it unconditionally also means a blank row
  // yields one empty cell, never zero.
  push(cellStart, e);
  return cells;
}

std::optional<TableStart> findTableStart(std::string_view text, std::span<const SourceRange> lines) {
  for (std::size_t k = 1; k < lines.size(); ++k) {
    if (lines[k].empty()) continue;
    auto c = static_cast<unsigned char>(text[lines[k].begin]);
    if (c != '|' && c != ':' && c != '-') continue;
    // Without this, a plain "---" would pass as a one-cell delimiter row.
    if (!rowHasPipe(text, lines[k])) continue;
    std::vector<SourceRange> delimiters = splitTableRow(text, lines[k]);
    TableStart start{k, std::vector<TableAlignment>(delimiters.size())};
    bool valid = true;
    for (std::size_t d = 0; d < delimiters.size() && valid; ++d) {
      valid = isDelimiterCell(text.substr(delimiters[d].begin, delimiters[d].length()), start.alignments[d]);
    }
    if (!valid) continue;
    if (splitTableRow(text, lines[k - 1]).size() != delimiters.size()) continue;
    return start;
  }
  return std::nullopt;
}

std::uint32_t TreeBuilder::addTable(std::span<const SourceRange> segments, const TableStart& start) {
  const std::size_t delimiterRow = start.delimiterRow;
  SourceRange range{segments[delimiterRow - 1].begin, segments.back().end};
  std::uint32_t table = add(NodeKind::table, range, range);
  detailsOf(table).marker = segments[delimiterRow];
  for (std::size_t k = delimiterRow - 1; k < segments.size(); ++k) {
    if (k == delimiterRow) continue;
    SourceRange rowRange = segments[k];
    std::uint32_t row = add(NodeKind::tableRow, rowRange, rowRange);
    if (k + 1 == delimiterRow) built_[row].node.flags = static_cast<std::uint16_t>(NodeFlag::header);
    appendChild(table, row);
    std::vector<SourceRange> cells = splitTableRow(text_, rowRange);
    // Cells beyond the header's count are dropped, and a shorter row simply gets fewer cell nodes;
    // no padding is added.
    for (std::size_t c = 0; c < cells.size() && c < start.alignments.size(); ++c) {
      std::uint32_t cell = add(NodeKind::tableCell, cells[c], cells[c]);
      built_[cell].node.level = static_cast<std::uint8_t>(start.alignments[c]);
      if (!cells[c].empty()) setSegments(cell, std::span<const SourceRange>(&cells[c], 1));
      appendChild(row, cell);
    }
  }
  return table;
}

}  // namespace fennel::internal
