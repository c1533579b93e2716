/*
 * Builds the document tree in an index-linked vector, `built_`, and drives the stages that
 * complete it. cmark's flat block list is attached under a root at index 0, block ends are
 * corrected, and the later stages then shape blocks, scan leaves and flatten the result. Nodes
 * refer to each other by index because adding one can move the vector's storage. buildDocument
 * runs the builder between making the line table, which the builder reads, and the UTF-16 index.
 */
#include "Fennel/internal/TreeBuilder.h"

#include <algorithm>

#include "Fennel/internal/LinkSyntax.h"
#include "Fennel/internal/Segments.h"
#include "Fennel/internal/Utf8.h"

namespace fennel::internal {

// The order matters: repairEnds walks the child links attachBlocks makes, and shaping and scanning
// work from the corrected ranges. Front matter is added before cmark's blocks so that it becomes
// the root's first child.
void TreeBuilder::build() {
  BlockParse parse = parseBlocks(text_, doc_.lines);
  built_.reserve(parse.blocks.size() + parse.blocks.size() / 2 + 2);
  Built root;
  root.node.kind = NodeKind::document;
  root.node.range = root.node.content = {0, static_cast<std::uint32_t>(text_.size())};
  built_.push_back(root);
  if (parse.frontMatter) addFrontMatter(*parse.frontMatter);
  attachBlocks(parse.blocks);
  repairEnds();
  shapeBlocks();
  scanLeaves();
  flatten();
}

bool TreeBuilder::isReferenceDefined(std::string_view label) const {
  // The empty check saves normalizing a label when nothing is defined. Keys have to be stored in
  // the same normalized form for the lookup to match.
  return !references_.empty() && references_.contains(normalizeLabel(label));
}

bool TreeBuilder::isFootnoteDefined(std::string_view label) const {
  return !footnotes_.empty() && footnotes_.contains(normalizeLabel(label));
}

// The new node is not linked to anything yet. The index returned stays valid, but references into
// `built_` do not survive a call that makes the vector grow.
std::uint32_t TreeBuilder::add(NodeKind kind, SourceRange range, SourceRange content) {
  Built built;
  built.node.kind = kind;
  built.node.range = range;
  built.node.content = content;
  built_.push_back(built);
  return static_cast<std::uint32_t>(built_.size() - 1);
}

// Creates the details on first use, so nodes that need none take no space. Don't hold the
// reference across a call for another node, which may grow `details_` and move it.
NodeDetails& TreeBuilder::detailsOf(std::uint32_t index) {
  if (built_[index].details == kNoIndex) {
    built_[index].details = static_cast<std::uint32_t>(details_.size());
    details_.emplace_back();
  }
  return details_[built_[index].details];
}

void TreeBuilder::appendChild(std::uint32_t parent, std::uint32_t child) {
  Built& p = built_[parent];
  // A child moved from another chain would otherwise drag its old siblings along.
  built_[child].nextSibling = kNoIndex;
  if (p.lastChild == kNoIndex)
    p.firstChild = child;
  else
    built_[p.lastChild].nextSibling = child;
  p.lastChild = child;
}

// The stretches are copied to the pool's end. `segments` must not point into the pool itself,
// since the insertion may move the storage being read.
void TreeBuilder::setSegments(std::uint32_t index, std::span<const SourceRange> segments) {
  built_[index].segmentsBegin = static_cast<std::uint32_t>(segmentPool_.size());
  built_[index].segmentsCount = static_cast<std::uint32_t>(segments.size());
  segmentPool_.insert(segmentPool_.end(), segments.begin(), segments.end());
}

// The span points into the pool and is valid until the pool next grows.
std::span<const SourceRange> TreeBuilder::segmentsOf(const Built& built) const {
  return std::span<const SourceRange>(segmentPool_).subspan(built.segmentsBegin, built.segmentsCount);
}

void TreeBuilder::addFrontMatter(const FrontMatterBlock& block) {
  std::uint32_t index = add(NodeKind::frontMatter, block.range, block.content);
  built_[index].node.flags = static_cast<std::uint16_t>(NodeFlag::closed);
  NodeDetails& details = detailsOf(index);
  details.marker = block.opening;
  details.closingMarker = block.closing;
  appendChild(0, index);
}

// cmark moves footnote definitions to the document's end. Merging them back by position,
// with a stack of the containers open at each point, puts each definition in the deepest
// container that holds it, in one pass.
void TreeBuilder::attachBlocks(const std::vector<CmarkBlock>& blocks) {
  std::size_t mainCount = blocks.size();
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    if (blocks[k].movedToEnd) {
      mainCount = k;
      break;
    }
  }
  struct Subtree {
    std::size_t begin;
    std::size_t end;
  };
  std::vector<Subtree> definitions;
  // A definition's subtree is the moved block plus the unmoved blocks up to the next moved one.
  // With moved flags 0, 0, 1, 0, 1, mainCount is 2 and the subtrees are 2 to 4 and 4 to 5, ends
  // excluded.
  for (std::size_t k = mainCount; k < blocks.size();) {
    std::size_t end = k + 1;
    while (end < blocks.size() && !blocks[end].movedToEnd) ++end;
    definitions.push_back({k, end});
    k = end;
  }
  // The merge below takes definitions in source order, which need not be the order they arrive in.
  std::stable_sort(definitions.begin(), definitions.end(), [&blocks](const Subtree& a, const Subtree& b) {
    return blocks[a.begin].begin < blocks[b.begin].begin;
  });

  std::vector<std::uint32_t> builtIndex(blocks.size(), kNoIndex);
  std::vector<std::uint32_t> open{0};  // containers around the current position
  auto place = [&](std::size_t k, bool definitionRoot) {
    // Containers that end at or before this block can no longer hold it. The root stays, so
    // open.back() always exists.
    const CmarkBlock& block = blocks[k];
    while (open.size() > 1 && built_[open.back()].node.range.end <= block.begin) open.pop_back();
    std::uint32_t index = addCmarkBlock(block);
    builtIndex[k] = index;
    std::uint32_t parent = 0;
    // The parent given for a moved definition is not its place in the source, so the open stack
    // decides. Other blocks keep cmark's parent, which has been placed already; a block whose
    // parent was not placed goes under the root.
    if (definitionRoot) {
      parent = open.back();
    } else if (block.parent != kNoBlock && builtIndex[block.parent] != kNoIndex) {
      parent = builtIndex[block.parent];
    }
    appendChild(parent, index);
    NodeKind kind = block.kind;
    if (isContainer(kind) || kind == NodeKind::list) open.push_back(index);
  };
  std::size_t next = 0;
  for (std::size_t k = 0; k < mainCount; ++k) {
    // With main blocks starting at 0 and 40 and a definition at 20, the definition is placed just
    // before the block at 40. On equal starts the main block goes first.
    while (next < definitions.size() && blocks[definitions[next].begin].begin < blocks[k].begin) {
      for (std::size_t d = definitions[next].begin; d < definitions[next].end; ++d)
        place(d, d == definitions[next].begin);
      ++next;
    }
    place(k, false);
  }
  for (; next < definitions.size(); ++next) {
    for (std::size_t d = definitions[next].begin; d < definitions[next].end; ++d)
      place(d, d == definitions[next].begin);
  }
}

std::uint32_t TreeBuilder::addCmarkBlock(const CmarkBlock& block) {
  std::uint32_t index = add(block.kind, {block.begin, block.end}, {block.begin, block.end});
  // This reference stays good to the end of the function: detailsOf may grow `details_`, but
  // nothing here grows `built_`.
  Node& node = built_[index].node;
  node.level = block.headingLevel;
  if (block.kind == NodeKind::list) {
    std::uint16_t flags = 0;
    if (block.ordered) flags |= static_cast<std::uint16_t>(NodeFlag::ordered);
    if (block.tight) flags |= static_cast<std::uint16_t>(NodeFlag::tight);
    node.flags = flags;
    // A negative start would become a huge number in the unsigned field, so it is raised to 0
    // first.
    detailsOf(index).number = static_cast<std::uint32_t>(std::max(block.listStart, 0));
  }
  if (block.kind == NodeKind::listItem && block.ordered) node.flags = static_cast<std::uint16_t>(NodeFlag::ordered);
  if (block.kind == NodeKind::codeBlock && block.fenced) node.flags = static_cast<std::uint16_t>(NodeFlag::fenced);
  return index;
}

// cmark ends an HTML block closed by its end condition ("-->", "</script>", …) on the line
// before that condition, and a setext heading or a fenced code block closed by what follows
// it on that following line. The first is extended here; all are then kept before their
// next sibling and inside their parent.
void TreeBuilder::repairEnds() {
  for (std::uint32_t index = 0; index < built_.size(); ++index) {
    Node& node = built_[index].node;
    if (node.kind == NodeKind::htmlBlock) extendHtmlBlock(index);
    if (node.kind == NodeKind::heading) {
      // cmark ends an ATX heading before its closing "#"s (or, when empty, before itself);
      // the heading owns its whole line.
      std::uint32_t line = doc_.lines.lineOf(node.range.begin);
      // A heading whose range already ends beyond its first line, such as a setext one, is left
      // alone. For "# Title ##" at offset 0 the end becomes 10, taking in the closing marks.
      if (node.range.end <= doc_.lines.contentEnd(line)) {
        std::uint32_t end = doc_.lines.contentEnd(line);
        while (end > node.range.end && isAsciiWhitespace(static_cast<unsigned char>(text_[end - 1]))) --end;
        node.range.end = node.content.end = end;
      }
    }
  }
  // A container holds its children (cmark can end a block quote before an empty heading in
  // it); children come after their parents in built_, so one backward pass suffices.
  for (std::uint32_t index = static_cast<std::uint32_t>(built_.size()); index-- > 0;) {
    for (std::uint32_t child = built_[index].firstChild; child != kNoIndex; child = built_[child].nextSibling) {
      Node& parent = built_[index].node;
      parent.range.end = std::max(parent.range.end, built_[child].node.range.end);
      parent.content.end = std::max(parent.content.end, built_[child].node.range.end);
    }
  }
  // The second pass runs from the top down: a node is pushed after its own range has been cut, so
  // its children are measured against final bounds. The pass above had to finish first, since it
  // can still widen parents.
  std::vector<std::uint32_t> stack{0};
  while (!stack.empty()) {
    std::uint32_t parent = stack.back();
    stack.pop_back();
    const SourceRange bounds = built_[parent].node.range;
    for (std::uint32_t child = built_[parent].firstChild; child != kNoIndex; child = built_[child].nextSibling) {
      Node& node = built_[child].node;
      std::uint32_t limit = bounds.end;
      if (built_[child].nextSibling != kNoIndex) {
        limit = std::min(limit, built_[built_[child].nextSibling].node.range.begin);
      }
      if (node.range.end > limit) {
        // Blanks and line ends before the limit are given back too. A node from 10 to 30 whose
        // sibling starts at 25, after one newline at 24, ends at 24.
        std::uint32_t end = limit;
        while (end > node.range.begin && isAsciiWhitespace(static_cast<unsigned char>(text_[end - 1]))) --end;
        node.range.end = node.content.end = end;
      }
      // If the limit lies before the node's start, the end is now smaller than the start; moving
      // the start down leaves an empty range instead of a reversed one.
      node.range.begin = std::min(node.range.begin, node.range.end);
      node.content.begin = std::min(node.content.begin, node.content.end);
      if (built_[child].firstChild != kNoIndex) stack.push_back(child);
    }
  }
}

void TreeBuilder::extendHtmlBlock(std::uint32_t index) {
  Node& node = built_[index].node;
  std::string_view text = text_;
  // The end is exclusive, so the last byte inside decides the line. An empty range has no such
  // byte and uses its start.
  const std::uint32_t lastLine =
      doc_.lines.lineOf(node.range.end > node.range.begin ? node.range.end - 1 : node.range.begin);
  if (lastLine + 1 >= doc_.lines.lineCount()) return;
  std::string_view opening =
      text.substr(node.range.begin, doc_.lines.contentEnd(doc_.lines.lineOf(node.range.begin)) - node.range.begin);
  std::string_view condition;
  if (startsWithAsciiNoCase(opening, 0, "<!--"))
    condition = "-->";
  else if (startsWithAsciiNoCase(opening, 0, "<?"))
    condition = "?>";
  else if (startsWithAsciiNoCase(opening, 0, "<![cdata["))
    condition = "]]>";
  else if (opening.size() > 2 && opening[1] == '!' && isAsciiAlpha(static_cast<unsigned char>(opening[2])))
    condition = ">";
  else if (startsWithAsciiNoCase(opening, 0, "<script") || startsWithAsciiNoCase(opening, 0, "<pre") ||
           startsWithAsciiNoCase(opening, 0, "<style") || startsWithAsciiNoCase(opening, 0, "<textarea"))
    condition = "</";
  // HTML blocks opened in other ways have no end condition here and keep cmark's end.
  if (condition.empty()) return;
  const std::uint32_t next = lastLine + 1;
  // One further line is looked at. For "<!-- a" followed by "b -->", a block ending on the first
  // line is extended to offset 12, the end of the second.
  std::string_view line = text.substr(doc_.lines.start(next), doc_.lines.contentEnd(next) - doc_.lines.start(next));
  bool ends =
      condition == "</" ? (line.find("</") != std::string_view::npos) : line.find(condition) != std::string_view::npos;
  if (ends) node.range.end = node.content.end = doc_.lines.contentEnd(next);
}

std::shared_ptr<const DocumentData> buildDocument(std::string text) {
  auto document = std::make_shared<DocumentData>();
  // The text moves into its final home first, since the line table, the builder and the UTF-16
  // index are all made from the stored string rather than the parameter.
  document->text = std::move(text);
  document->lines = LineTable(document->text);
  TreeBuilder(*document).build();
  document->utf16 = Utf16Index(document->text);
  return document;
}

}  // namespace fennel::internal
