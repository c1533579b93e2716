#pragma once
// Block structure from cmark-gfm, with cmark's line/column positions turned into byte
// offsets of the original text.
//
// cmark-gfm parses inline content too, and its inline parser costs gigabytes and minutes on a
// 50 MB line of "[" (it allocates per bracket). Nothing of its inline output is used here, so
// it is given a copy in which every character that only matters to inline syntax is replaced
// by a letter. The copy keeps each line's length and every character block structure depends
// on (container marks, fences, HTML block starts and ends, thematic breaks, footnote labels),
// so cmark's positions hold for the original.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "Fennel/Node.h"
#include "Fennel/internal/LineTable.h"

namespace fennel::internal {

inline constexpr std::uint32_t kNoBlock = 0xFFFFFFFF;

struct CmarkBlock {
  NodeKind kind = NodeKind::paragraph;
  std::uint32_t parent = kNoBlock;  // kNoBlock: a child of the document
  std::uint32_t begin = 0;          // byte offsets in the original text
  std::uint32_t end = 0;
  std::uint32_t firstLine = 0;      // line indexes in the original text
  std::uint32_t lastLine = 0;
  std::uint8_t headingLevel = 0;
  bool fenced = false;
  bool ordered = false;
  bool tight = false;
  std::int32_t listStart = 0;
  bool movedToEnd = false;  // a footnote definition cmark moved to the document's end
};

struct FrontMatterBlock {
  SourceRange range;
  SourceRange content;
  SourceRange opening;
  SourceRange closing;
};

struct BlockParse {
  std::optional<FrontMatterBlock> frontMatter;
  // Parents come before their children. cmark moves footnote definitions to the document's
  // end (flag movedToEnd); their place is found by position.
  std::vector<CmarkBlock> blocks;
};

BlockParse parseBlocks(std::string_view text, const LineTable& lines);

// Columns beyond which block quote marks, list markers and footnote labels no longer open
// containers. cmark-gfm rechecks every open list item on each blank line and walks every
// ancestor of a paragraph for each of its inline nodes, so unbounded nesting is quadratic.
inline constexpr std::uint32_t kMaxContainerColumn = 128;

}  // namespace fennel::internal
