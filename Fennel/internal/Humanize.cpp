/*
 * Turns parts of a parsed document into the text a reader sees, without Markdown marks, and makes
 * slugs from heading text. humanize walks the preorder node array, passes text-bearing leaves to
 * appendLeaf and copies the content of code, math and HTML blocks as it stands. appendLeaf lays a
 * sorted list of hidden or replaced ranges over the leaf's visible segments. headingSlug stands
 * apart and works on a plain string.
 */
#include <unicode/uchar.h>

#include <algorithm>

#include "Fennel/internal/Annotations.h"
#include "Fennel/internal/Entities.h"
#include "Fennel/internal/Utf8.h"
#include "Platform/Text.h"

namespace fennel::internal {

namespace {

bool isLeaf(NodeKind kind) {
  return kind == NodeKind::paragraph || kind == NodeKind::heading || kind == NodeKind::tableCell;
}

// Ranges are half-open, so neighbours such as [0,5) and [5,8) do not intersect.
bool intersects(SourceRange node, SourceRange range) {
  return node.begin < range.end && node.end > range.begin;
}

struct Mark {
  std::uint32_t begin;
  std::uint32_t end;
  std::string replacement;  // what the reader sees instead; empty hides the range
};

// Nodes without an opening or closing mark yield empty ranges, which are dropped here.
void addHidden(std::vector<Mark>& marks, std::uint32_t begin, std::uint32_t end) {
  if (end > begin) marks.push_back({begin, end, {}});
}

void appendLeaf(const DocumentData& document, NodeIndex leaf, SourceRange range, std::string& out) {
  const std::string_view text = document.text;
  std::vector<SourceRange> segments = leafSegments(document, leaf);
  std::vector<Mark> marks;
  std::vector<SourceRange> codeContents;
  // Nodes are in preorder, so the leaf's descendants are exactly those between it and its `end`.
  for (NodeIndex d = leaf + 1; d < document.nodes[leaf].end; ++d) {
    const Node& node = document.nodes[d];
    switch (node.kind) {
      case NodeKind::entity:
        // If the reference cannot be decoded, no mark is added and its source text stays visible.
        if (auto entity = matchEntity(text, node.range.begin)) {
          marks.push_back({node.range.begin, node.range.end, entity->decoded});
        }
        break;
      case NodeKind::footnoteReference:
      case NodeKind::inlineHTML:
      case NodeKind::hardBreak:
        addHidden(marks, node.range.begin, node.range.end);
        break;
      case NodeKind::codeSpan:
        codeContents.push_back(node.content);
        [[fallthrough]];
      default:
        // Hides the delimiters and leaves the content: "**bold**" at [0,8) with content [2,6)
        // hides [0,2) and [6,8). Nested nodes add their own marks.
        addHidden(marks, node.range.begin, node.content.begin);
        addHidden(marks, node.content.end, node.range.end);
    }
  }
  // A parent's closing mark is added before its children's marks, so the list is out of order
  // until sorted. The loops below rely on the order to stop early.
  std::sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.begin < b.begin; });

  std::size_t cursor = 0;
  for (std::size_t k = 0; k < segments.size(); ++k) {
    const SourceRange segment = segments[k];
    if (k > 0) {
      std::uint32_t gapBegin = segments[k - 1].end;
      if (gapBegin >= range.begin && gapBegin < range.end) {
        // A line end inside a code span reads as a space; elsewhere it stays a line break.
        bool inCode = std::any_of(codeContents.begin(), codeContents.end(), [&](SourceRange code) {
          return code.begin <= gapBegin && segment.begin <= code.end;
        });
        // A hard break's marks are hidden; the line end itself is this separator.
        out.push_back(inCode ? ' ' : '\n');
      }
    }
    std::uint32_t p = std::max(segment.begin, range.begin);
    const std::uint32_t b = std::min(segment.end, range.end);
    if (p >= b) continue;
    while (cursor < marks.size() && marks[cursor].end <= segment.begin) ++cursor;
    for (std::size_t m = cursor; m < marks.size() && marks[m].begin < b; ++m) {
      const Mark& mark = marks[m];
      // Skips marks that already lie behind the output position, such as one nested in a hidden
      // range.
      if (mark.end <= p) continue;
      if (mark.begin > p) out.append(text.substr(p, mark.begin - p));
      // A replacement is written where its mark begins, so an entity cut by the start of the range
      // adds nothing.
      if (!mark.replacement.empty() && mark.begin >= std::max(segment.begin, range.begin)) out += mark.replacement;
      p = std::max(p, std::min(mark.end, b));
    }
    if (p < b) out.append(text.substr(p, b - p));
  }
}

}  // namespace

std::string humanizeLeaf(const DocumentData& document, NodeIndex leaf) {
  std::string out;
  appendLeaf(document, leaf, document.nodes[leaf].content, out);
  return out;
}

std::string humanize(const DocumentData& document, SourceRange range) {
  std::string out;
  if (range.begin >= range.end) return out;
  bool first = true;
  const auto& nodes = document.nodes;
  // nodes[0] is the document itself, so the walk starts at its first child.
  NodeIndex i = 1;
  while (i < nodes.size()) {
    const Node& node = nodes[i];
    if (!intersects(node.range, range)) {
      // Jumps over the whole subtree; the maximum guarantees progress.
      i = std::max(node.end, i + 1);
      continue;
    }
    if (isLeaf(node.kind)) {
      if (!first) out.push_back('\n');
      first = false;
      appendLeaf(document, i, range, out);
      i = std::max(node.end, i + 1);
      continue;
    }
    if (node.kind == NodeKind::codeBlock || node.kind == NodeKind::mathBlock ||
        node.kind == NodeKind::htmlBlock) {
      // Clips the content to the range. Fences lie outside `content` and so never appear.
      SourceRange visible{std::max(node.content.begin, range.begin), std::min(node.content.end, range.end)};
      if (visible.begin < visible.end) {
        if (!first) out.push_back('\n');
        first = false;
        out.append(document.slice(visible));
      }
      i = std::max(node.end, i + 1);
      continue;
    }
    // A container that intersects the range is entered by stepping to its first child.
    ++i;
  }
  return out;
}

// "Hello,  World!" gives "hello-world": punctuation is dropped and a run of white space becomes
// one dash. A dash in the text is kept besides, so "a - b" gives "a---b".
std::string headingSlug(std::string_view text) {
  std::string lowered = orvane::platform::lowercased(text);
  std::string slug;
  slug.reserve(lowered.size());
  bool pendingDash = false;
  for (std::size_t i = 0; i < lowered.size();) {
    Decoded d = decodeAt(lowered, i);
    std::string_view character = std::string_view(lowered).substr(i, d.length);
    i += d.length;
    if (isUnicodeWhitespace(d.codePoint)) {
      // The dash waits for the next kept character, so white space at either end leaves none.
      pendingDash = !slug.empty();
      continue;
    }
    // Non-spacing marks are kept so that a letter followed by a combining accent does not lose it.
    bool keep = d.codePoint == '-' || d.codePoint == '_' ||
                (d.valid && (u_isalnum(static_cast<UChar32>(d.codePoint)) ||
                             u_charType(static_cast<UChar32>(d.codePoint)) == U_NON_SPACING_MARK));
    if (!keep) continue;
    if (pendingDash) slug.push_back('-');
    pendingDash = false;
    slug.append(character);
  }
  return slug;
}

}  // namespace fennel::internal
