/*
 * Checks a finished tree through its public interface and collects the faults as readable strings,
 * so an empty result means that no check failed. A broken root stops the run at once, because the
 * later loops rely on it. After that come the nodes one by one, then the sibling chains, and last
 * the annotated text, whose ranges count UTF-16 units where the tree's count bytes.
 */
#pragma once
// The promises every tree keeps, checked from the outside (tests and fuzz targets): ranges
// inside the text and on character boundaries, children inside their parents and in order,
// and an annotated text whose UTF-16 answers stay inside the text. Returns what is broken.

#include <string>
#include <vector>

#include "Fennel/AST.h"
#include "Fennel/AnnotatedText.h"
#include "Fennel/internal/Utf8.h"

namespace fennel::internal {

inline std::vector<std::string> treeViolations(const AST& ast) {
  std::vector<std::string> problems;
  const std::string& text = ast.markdown();
  const auto size = static_cast<std::uint32_t>(text.size());
  auto nodes = ast.nodes();
  auto complain = [&](NodeIndex i, const std::string& what) {
    // The cap keeps one badly broken tree from flooding the output. It applies to messages sent
    // through this helper; the direct push_back calls below are not limited.
    if (problems.size() < 20) {
      problems.push_back(std::string(nodeKindName(nodes[i].kind)) + " #" + std::to_string(i) + ": " + what);
    }
  };
  auto checkRange = [&](NodeIndex i, SourceRange range, const char* name) {
    // Returning here keeps the character boundary test from being asked about offsets beyond the
    // text.
    if (range.begin > range.end || range.end > size) {
      complain(i, std::string(name) + " outside the text");
      return;
    }
    if (!isCharacterBoundary(text, range.begin) || !isCharacterBoundary(text, range.end)) {
      complain(i, std::string(name) + " splits a character");
    }
  };
  // The empty test comes first so that nodes[0] is not read from an empty tree. A node's `end` is
  // the index just past its subtree, so the root's equals the node count.
  if (nodes.empty() || nodes[0].kind != NodeKind::document || nodes[0].range != SourceRange{0, size} ||
      nodes[0].end != nodes.size()) {
    problems.push_back("the document node does not span the text and the tree");
    return problems;
  }
  for (NodeIndex i = 0; i < nodes.size(); ++i) {
    const Node& node = nodes[i];
    checkRange(i, node.range, "range");
    checkRange(i, node.content, "content");
    const NodeDetails& details = ast.details(i);
    for (SourceRange part : {details.marker, details.closingMarker, details.destination, details.title,
                             details.label, details.anchor, details.info, details.checkbox, details.blockID}) {
      checkRange(i, part, "detail");
      // An empty part still needs a valid range, but it may lie anywhere in the text.
      if (!part.empty() && !node.range.contains(part)) complain(i, "a detail lies outside the node");
    }
    if (!node.range.contains(node.content) && !node.content.empty()) complain(i, "content outside range");
    // A subtree includes its own node, so a leaf at index 7 has end 8 and anything lower is wrong.
    if (node.end <= i || node.end > nodes.size()) complain(i, "bad subtree end");
    if (i == 0) continue;
    // Preorder puts parents before their children. Skipping the rest also keeps an out-of-range
    // parent from being used as an index just below.
    if (node.parent >= i) {
      complain(i, "parent after child");
      continue;
    }
    const Node& parent = nodes[node.parent];
    if (node.end > parent.end) complain(i, "subtree leaves its parent's");
    if (!parent.range.contains(node.range)) complain(i, "range outside the parent's");
  }
  for (NodeIndex i = 0; i < nodes.size(); ++i) {
    NodeIndex previous = kNoNode;
    // Jumping to a child's `end` skips its descendants. If node 0 ends at 5 and node 1 at 4, the
    // children of node 0 are 1 and 4.
    for (NodeIndex child = i + 1; child < nodes[i].end; child = nodes[child].end) {
      if (nodes[child].parent != i) {
        complain(child, "child does not name its parent");
        break;
      }
      // Siblings may touch, one ending where the next begins, and gaps between them are fine.
      if (previous != kNoNode && nodes[previous].range.end > nodes[child].range.begin) {
        complain(child, "overlaps or precedes its previous sibling");
      }
      previous = child;
    }
  }

  AnnotatedText annotated = ast.annotatedText();
  const std::size_t length = annotated.length();
  if (length != orvane::platform::utf16Length(text)) problems.push_back("UTF-16 length disagrees with Platform");
  // The first comparison makes the subtraction safe from wrapping, and comparing against the
  // remainder avoids a sum of location and length that could overflow.
  auto inside = [length](Utf16Range range) { return range.location <= length && range.length <= length - range.location; };
  annotated.enumerateHeadings({0, length}, [&](const AnnotatedText::Heading& heading, bool&) {
    if (!inside(heading.range)) problems.push_back("a heading range leaves the text");
    if (!inside(annotated.rangeByTrimmingTrailingNewlineOrFold(heading.range))) problems.push_back("a trimmed heading leaves the text");
  });
  annotated.enumerateFencedCode({0, length}, [&](const AnnotatedText::FencedCode& code, bool&) {
    if (!inside(code.range) || !inside(code.content)) problems.push_back("a fenced code range leaves the text");
  });
  return problems;
}

}  // namespace fennel::internal
