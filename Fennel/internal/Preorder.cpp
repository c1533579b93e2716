// The tree as one array in document order (preorder), with each node's subtree end.

#include "Fennel/internal/TreeBuilder.h"

namespace fennel::internal {

// Details are copied along with their node, so their indices are renumbered in output order. The
// subtree end is left to the callers, who know it once the descendants are out.
NodeIndex TreeBuilder::emit(Node node, std::uint32_t details, NodeIndex parent) {
  node.parent = parent;
  if (details != kNoIndex) {
    node.details = static_cast<std::uint32_t>(doc_.details.size());
    doc_.details.push_back(details_[details]);
  } else {
    node.details = Node::kNoDetails;
  }
  doc_.nodes.push_back(node);
  return static_cast<NodeIndex>(doc_.nodes.size() - 1);
}

// Walks the blocks depth first from built_[0], the root, with its own stack, so deep nesting does
// not use up the call stack.
void TreeBuilder::flatten() {
  doc_.nodes.reserve(built_.size() + inlines_.size());
  doc_.details.reserve(details_.size());
  // Translates positions in built_ to output positions, for parents and for the three lookup
  // tables at the end.
  std::vector<NodeIndex> finalIndex(built_.size(), kNoNode);
  struct Frame {
    std::uint32_t built;
    std::uint32_t cursor;
  };
  std::vector<Frame> stack;
  finalIndex[0] = emit(built_[0].node, built_[0].details, kNoNode);
  stack.push_back({0, built_[0].firstChild});
  std::vector<NodeIndex> inlineFinal;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.cursor != kNoIndex) {
      std::uint32_t child = frame.cursor;
      // Advanced before the push below, which may reallocate the stack and invalidate `frame`.
      frame.cursor = built_[child].nextSibling;
      NodeIndex index = emit(built_[child].node, built_[child].details, finalIndex[frame.built]);
      finalIndex[child] = index;
      // A block's inlines directly follow it, ahead of its child blocks.
      emitInlines(built_[child], index, inlineFinal);
      stack.push_back({child, built_[child].firstChild});
      continue;
    }
    // All descendants are out, so the size is one past the last: node 3 with two descendants ends
    // at 6.
    doc_.nodes[finalIndex[frame.built]].end = static_cast<NodeIndex>(doc_.nodes.size());
    stack.pop_back();
  }
  for (auto& [label, built] : references_) doc_.references.emplace(label, finalIndex[built]);
  for (auto& [label, built] : footnotes_) doc_.footnotes.emplace(label, finalIndex[built]);
  for (auto& [id, built] : blockIDs_) doc_.blockIDs.emplace(id, finalIndex[built]);
}

void TreeBuilder::emitInlines(const Built& leaf, NodeIndex leafIndex, std::vector<NodeIndex>& finalOf) {
  if (leaf.inlineBegin == leaf.inlineEnd) return;
  finalOf.assign(leaf.inlineEnd - leaf.inlineBegin, kNoNode);
  open_.clear();
  for (std::uint32_t k = leaf.inlineBegin; k < leaf.inlineEnd; ++k) {
    const InlineNode& inlineNode = inlines_[k];
    std::uint32_t relative = k - leaf.inlineBegin;
    // Inline parents count from the leaf's first inline, and a parent must come before its
    // children for its entry to be filled.
    NodeIndex parent = inlineNode.node.parent == kNoNode ? leafIndex : finalOf[inlineNode.node.parent];
    // Closes finished nodes until the parent is on top. With parents none, 0, 0, the third node
    // closes the second; a top-level node closes all that are open.
    while (!open_.empty() && open_.back() != inlineNode.node.parent) {
      doc_.nodes[finalOf[open_.back()]].end = static_cast<NodeIndex>(doc_.nodes.size());
      open_.pop_back();
    }
    finalOf[relative] = emit(inlineNode.node, inlineNode.details, parent);
    open_.push_back(relative);
  }
  while (!open_.empty()) {
    doc_.nodes[finalOf[open_.back()]].end = static_cast<NodeIndex>(doc_.nodes.size());
    open_.pop_back();
  }
}

}  // namespace fennel::internal
