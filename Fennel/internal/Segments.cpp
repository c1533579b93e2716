/*
 * Turns a byte range that spans several lines into one stretch per line, leaving out the container
 * marks in front of the later lines. leafSegments gathers the kinds of a leaf's container
 * ancestors and hands them to appendSegments, which asks continuationStart where the text of each
 * line after the first begins. The kinds must run from the outermost container inwards, because
 * marks are consumed from left to right.
 */
#include "Fennel/internal/Segments.h"

#include <algorithm>

#include "Fennel/internal/Document.h"
#include "Fennel/internal/Utf8.h"

namespace fennel::internal {

bool isContainer(NodeKind kind) {
  return kind == NodeKind::blockQuote || kind == NodeKind::listItem || kind == NodeKind::footnoteDefinition;
}

std::uint32_t continuationStart(std::string_view text, const LineTable& lines, std::uint32_t line,
                                const std::vector<NodeKind>& chain) {
  std::uint32_t p = lines.start(line);
  const std::uint32_t end = lines.contentEnd(line);
  // With the chain block quote, list item, the line ">   more" gives offset 4: the quote takes ">"
  // and one blank, the item takes the other two.
  for (NodeKind kind : chain) {
    std::uint32_t q = p;
    while (q < end && isSpaceOrTab(static_cast<unsigned char>(text[q]))) ++q;
    if (kind != NodeKind::blockQuote) {
      p = q;
      continue;
    }
    if (q >= end || text[q] != '>') break;
    p = q + 1;
    if (p < end && isSpaceOrTab(static_cast<unsigned char>(text[p]))) ++p;
  }
  while (p < end && isSpaceOrTab(static_cast<unsigned char>(text[p]))) ++p;
  return p;
}

void appendSegments(std::string_view text, const LineTable& lines, std::uint32_t begin, std::uint32_t end,
                    const std::vector<NodeKind>& chain, std::vector<SourceRange>& segments) {
  if (end <= begin) return;
  std::uint32_t first = lines.lineOf(begin);
  std::uint32_t last = lines.lineOf(end - 1);
  segments.push_back({begin, std::min(lines.contentEnd(first), end)});
  for (std::uint32_t line = first + 1; line <= last; ++line) {
    std::uint32_t lineEnd = std::min(lines.contentEnd(line), end);
    // When `end` falls within a line's marks, the text start lies past it; the clamp turns that
    // into an empty stretch, so there is still one entry per line.
    std::uint32_t start = std::min(continuationStart(text, lines, line, chain), lineEnd);
    segments.push_back({start, lineEnd});
  }
}

std::vector<SourceRange> leafSegments(const DocumentData& document, NodeIndex leaf) {
  const Node& node = document.nodes[leaf];
  std::vector<NodeKind> chain;
  for (NodeIndex p = node.parent; p != kNoNode; p = document.nodes[p].parent) {
    if (isContainer(document.nodes[p].kind)) chain.push_back(document.nodes[p].kind);
  }
  std::reverse(chain.begin(), chain.end());
  SourceRange content = node.content;
  if (node.kind == NodeKind::paragraph) content = node.range;
  std::vector<SourceRange> segments;
  appendSegments(document.text, document.lines, content.begin, content.end, chain, segments);
  return segments;
}

}  // namespace fennel::internal
