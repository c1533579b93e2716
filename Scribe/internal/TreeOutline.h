#pragma once
// A storage's parse flattened into absolute terms (for tests and fuzz targets): every node of
// every block with its depth and its ranges in the note's source, in document order. A fresh
// parse of the same text flattens to the same list when the incremental parse is right.

#include <string>
#include <vector>

#include "Fennel/AST.h"
#include "Scribe/MDTextStorage.h"

namespace scribe::internal {

struct OutlineNode {
  fennel::NodeKind kind;
  int level;
  unsigned flags;
  int depth;
  std::vector<std::uint32_t> ranges;  // range, content, then every detail range; number last
  bool operator==(const OutlineNode&) const = default;
};

inline void appendOutline(const fennel::AST& ast, fennel::NodeIndex first, fennel::NodeIndex end,
                          std::uint32_t astStart, std::uint32_t sourceStart, std::vector<OutlineNode>& out) {
  auto at = [&](std::uint32_t offset) { return sourceStart + (offset - astStart); };
  for (fennel::NodeIndex i = first; i < end; ++i) {
    const fennel::Node& node = ast.node(i);
    int depth = 0;
    for (fennel::NodeIndex p = node.parent; p != fennel::kNoNode && p != 0; p = ast.node(p).parent) ++depth;
    const fennel::NodeDetails& d = ast.details(i);
    std::vector<std::uint32_t> ranges;
    for (fennel::SourceRange r : {node.range, node.content, d.marker, d.closingMarker, d.destination, d.title, d.label,
                                  d.anchor, d.info, d.checkbox}) {
      ranges.push_back(r.empty() ? 0 : at(r.begin));
      ranges.push_back(r.empty() ? 0 : at(r.end));
    }
    ranges.push_back(d.number);
    out.push_back({node.kind, node.level, node.flags, depth, std::move(ranges)});
  }
}

inline std::vector<OutlineNode> outlineOf(const MDTextStorage& storage) {
  std::vector<OutlineNode> out;
  for (std::size_t k = 0; k < storage.blockCount(); ++k) {
    MDBlock block = storage.block(k);
    if (block.node == fennel::kNoNode) continue;
    appendOutline(block.ast, block.node, block.nodesEnd, block.astStart, block.sourceStart, out);
  }
  return out;
}

inline std::vector<OutlineNode> outlineOf(const fennel::AST& ast) {
  std::vector<OutlineNode> out;
  if (ast.nodes().size() > 1) appendOutline(ast, 1, static_cast<fennel::NodeIndex>(ast.nodes().size()), 0, 0, out);
  return out;
}

inline std::string describe(const OutlineNode& node) {
  std::string out(fennel::nodeKindName(node.kind));
  out += " depth " + std::to_string(node.depth) + " [";
  for (std::uint32_t r : node.ranges) out += std::to_string(r) + ",";
  return out + "]";
}

}  // namespace scribe::internal
