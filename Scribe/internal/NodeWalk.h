#pragma once
// Walking the parse nodes of the storage's blocks, and their display ranges: what the storage's
// structure queries and its parse attributes share.

#include <algorithm>
#include <cstddef>
#include <utility>

#include "Scribe/internal/SourceScan.h"
#include "Scribe/internal/StorageParts.h"

namespace scribe::internal {

// Whether an item's display range meets a query range; an empty query meets what holds it.
inline bool meets(Utf16Range item, Utf16Range range) {
  if (range.length == 0) return item.location <= range.location && range.location < item.end();
  return item.location < range.end() && range.location < item.end();
}

inline bool holds(Utf16Range item, std::size_t index) {
  return item.location <= index && index < item.end();
}

// Calls `visit(blockIndex, nodeIndex)` for every node of blocks [span.first, span.second), in
// order (blocks reversed when asked) until `visit` answers false.
template <typename Visit>
void walkNodes(const StorageParts& parts, std::pair<std::size_t, std::size_t> span, bool reverse, Visit&& visit) {
  auto walkBlock = [&](std::size_t k) {
    const Block& block = parts.blocks[k];
    if (block.node == fennel::kNoNode) return true;
    if (!reverse) {
      for (fennel::NodeIndex i = block.node; i < block.nodesEnd; ++i) {
        if (!visit(k, i)) return false;
      }
    } else {
      for (fennel::NodeIndex i = block.nodesEnd; i-- > block.node;) {
        if (!visit(k, i)) return false;
      }
    }
    return true;
  };
  if (!reverse) {
    for (std::size_t k = span.first; k < span.second; ++k) {
      if (!walkBlock(k)) return;
    }
  } else {
    for (std::size_t k = span.second; k-- > span.first;) {
      if (!walkBlock(k)) return;
    }
  }
}

inline Utf16Range displayOfNode(const StorageParts& parts, std::size_t k, fennel::SourceRange range) {
  return parts.displayRange(parts.absolute(k, range.begin), parts.absolute(k, range.end));
}

// A block construct with its final line end, as editors mark blocks.
inline Utf16Range displayThroughLineEnd(const StorageParts& parts, std::size_t k, fennel::SourceRange range) {
  const Block& block = parts.blocks[k];
  std::string_view text = block.ast().markdown();
  const std::uint32_t end = std::min(nextLineStart(text, range.end), block.astStart + block.length);
  return parts.displayRange(parts.absolute(k, range.begin), parts.absolute(k, std::max(end, range.end)));
}

}  // namespace scribe::internal
