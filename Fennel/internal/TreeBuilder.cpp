// Assembles a DocumentData: cmark's blocks, then what cmark is not asked for (reference
// definitions, tables, task checkboxes, fences and labels), then the inline content of every
// leaf block, flattened into one preorder array.

#include <algorithm>
#include <optional>
#include <span>

#include "Fennel/internal/BlockSource.h"
#include "Fennel/internal/Document.h"
#include "Fennel/internal/InlineScanner.h"
#include "Fennel/internal/LinkSyntax.h"
#include "Fennel/internal/Log.h"
#include "Fennel/internal/Utf8.h"

namespace fennel::internal {

namespace {

constexpr std::uint32_t kNoIndex = 0xFFFFFFFF;

bool isContainer(NodeKind kind) {
  return kind == NodeKind::blockQuote || kind == NodeKind::listItem ||
         kind == NodeKind::footnoteDefinition;
}

// Where a continuation line's text starts once the marks of the enclosing containers are
// skipped. A block quote needs its ">"; when it is missing (a lazy line) the walk stops.
std::uint32_t continuationStart(std::string_view text, const LineTable& lines, std::uint32_t line,
                                const std::vector<NodeKind>& chain) {
  std::uint32_t p = lines.start(line);
  const std::uint32_t end = lines.contentEnd(line);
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

void appendSegments(std::string_view text, const LineTable& lines, std::uint32_t begin,
                    std::uint32_t end, const std::vector<NodeKind>& chain,
                    std::vector<SourceRange>& segments) {
  if (end <= begin) return;
  std::uint32_t first = lines.lineOf(begin);
  std::uint32_t last = lines.lineOf(end - 1);
  segments.push_back({begin, std::min(lines.contentEnd(first), end)});
  for (std::uint32_t line = first + 1; line <= last; ++line) {
    std::uint32_t lineEnd = std::min(lines.contentEnd(line), end);
    std::uint32_t start = std::min(continuationStart(text, lines, line, chain), lineEnd);
    segments.push_back({start, lineEnd});
  }
}

// Segments joined by "\n", and the way back from offsets in the joined text to the source.
class JoinedText {
 public:
  void assign(std::string_view source, std::span<const SourceRange> segments) {
    segments_.assign(segments.begin(), segments.end());
    starts_.clear();
    if (segments_.size() == 1) {
      view_ = source.substr(segments_[0].begin, segments_[0].length());
      starts_.push_back(0);
      return;
    }
    joined_.clear();
    for (std::size_t k = 0; k < segments_.size(); ++k) {
      if (k > 0) joined_.push_back('\n');
      starts_.push_back(static_cast<std::uint32_t>(joined_.size()));
      joined_.append(source.substr(segments_[k].begin, segments_[k].length()));
    }
    view_ = joined_;
  }

  std::string_view view() const { return view_; }
  const std::vector<SourceRange>& segments() const { return segments_; }
  std::size_t segmentOf(std::uint32_t offset) const {
    auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
    return static_cast<std::size_t>(it - starts_.begin()) - 1;
  }
  std::uint32_t segmentStart(std::size_t k) const { return starts_[k]; }

  std::uint32_t toSource(std::uint32_t offset) const {
    std::size_t k = segmentOf(offset);
    std::uint32_t within = std::min(offset - starts_[k], segments_[k].length());
    return segments_[k].begin + within;
  }
  SourceRange toSource(Span span) const {
    return {toSource(static_cast<std::uint32_t>(span.begin)), toSource(static_cast<std::uint32_t>(span.end))};
  }

 private:
  std::vector<SourceRange> segments_;
  std::vector<std::uint32_t> starts_;
  std::string joined_;
  std::string_view view_;
};

// A block while the tree is assembled. Plain data, so growing the vector is a memcpy.
struct Built {
  Node node;
  std::uint32_t details = kNoIndex;     // into the builder's details
  std::uint32_t firstChild = kNoIndex;  // children as a linked list
  std::uint32_t lastChild = kNoIndex;
  std::uint32_t nextSibling = kNoIndex;
  std::uint32_t segmentsBegin = 0;      // leaves whose inline content is scanned: their
  std::uint32_t segmentsCount = 0;      // visible stretches in the segment pool
  std::uint32_t inlineBegin = 0;
  std::uint32_t inlineEnd = 0;
};

struct ReferenceDefinitionMatch {
  Span label;
  DestinationMatch destination;
  std::optional<TitleMatch> title;
  std::size_t end = 0;  // after the line end that closes it
};

std::size_t lineEndAfter(std::string_view s, std::size_t k) {
  while (k < s.size() && isSpaceOrTab(static_cast<unsigned char>(s[k]))) ++k;
  if (k >= s.size()) return k;
  if (s[k] == '\n') return k + 1;
  return std::string_view::npos;
}

std::optional<ReferenceDefinitionMatch> referenceDefinitionAt(std::string_view s, std::size_t pos,
                                                              TitleMemo& memo) {
  if (pos >= s.size() || s[pos] != '[') return std::nullopt;
  auto labelEnd = scanLinkLabel(s, pos);
  if (!labelEnd || *labelEnd >= s.size() || s[*labelEnd] != ':') return std::nullopt;
  ReferenceDefinitionMatch match;
  match.label = {pos + 1, *labelEnd - 1};
  std::size_t k = skipSpacesAndOneLineEnd(s, *labelEnd + 1);
  auto destination = parseLinkDestination(s, k);
  if (!destination || (!destination->pointy && destination->raw.begin == destination->raw.end))
    return std::nullopt;
  match.destination = *destination;
  std::size_t afterDestination = destination->raw.end;
  std::size_t t = skipSpacesAndOneLineEnd(s, afterDestination);
  if (t > afterDestination && t < s.size() && (s[t] == '"' || s[t] == '\'' || s[t] == '(')) {
    if (auto title = parseLinkTitle(s, t, &memo)) {
      std::size_t end = lineEndAfter(s, title->raw.end);
      if (end != std::string_view::npos) {
        match.title = title;
        match.end = end;
        return match;
      }
    }
  }
  std::size_t end = lineEndAfter(s, afterDestination);
  if (end == std::string_view::npos) return std::nullopt;
  match.end = end;
  return match;
}

bool isDelimiterCell(std::string_view cell, TableAlignment& alignment) {
  if (cell.empty()) return false;
  bool left = cell.front() == ':';
  bool right = cell.back() == ':';
  std::size_t begin = left ? 1 : 0;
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

// Cells of a table row: trimmed ranges between unescaped pipes, the outer pipes optional.
std::vector<SourceRange> splitRow(std::string_view text, SourceRange row) {
  std::vector<SourceRange> cells;
  std::uint32_t b = row.begin, e = row.end;
  while (b < e && isSpaceOrTab(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && isSpaceOrTab(static_cast<unsigned char>(text[e - 1]))) --e;
  if (b < e && text[b] == '|') ++b;
  if (e > b && text[e - 1] == '|' && !(e - 1 > b && text[e - 2] == '\\')) --e;
  std::uint32_t cellStart = b;
  auto push = [&](std::uint32_t from, std::uint32_t to) {
    while (from < to && isSpaceOrTab(static_cast<unsigned char>(text[from]))) ++from;
    while (to > from && isSpaceOrTab(static_cast<unsigned char>(text[to - 1]))) --to;
    cells.push_back({from, to});
  };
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
  push(cellStart, e);
  return cells;
}

bool rowHasPipe(std::string_view text, SourceRange row) {
  return text.substr(row.begin, row.length()).find('|') != std::string_view::npos;
}

class Builder final : public InlineContext {
 public:
  explicit Builder(DocumentData& document) : doc_(document), text_(document.text) {}

  void build() {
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

  bool isReferenceDefined(std::string_view label) const override {
    return !references_.empty() && references_.contains(normalizeLabel(label));
  }
  bool isFootnoteDefined(std::string_view label) const override {
    return !footnotes_.empty() && footnotes_.contains(normalizeLabel(label));
  }

 private:
  // ---- storage ----

  std::uint32_t add(NodeKind kind, SourceRange range, SourceRange content) {
    Built built;
    built.node.kind = kind;
    built.node.range = range;
    built.node.content = content;
    built_.push_back(built);
    return static_cast<std::uint32_t>(built_.size() - 1);
  }

  NodeDetails& detailsOf(std::uint32_t index) {
    if (built_[index].details == kNoIndex) {
      built_[index].details = static_cast<std::uint32_t>(details_.size());
      details_.emplace_back();
    }
    return details_[built_[index].details];
  }

  void appendChild(std::uint32_t parent, std::uint32_t child) {
    Built& p = built_[parent];
    built_[child].nextSibling = kNoIndex;
    if (p.lastChild == kNoIndex) p.firstChild = child;
    else built_[p.lastChild].nextSibling = child;
    p.lastChild = child;
  }

  void setSegments(std::uint32_t index, std::span<const SourceRange> segments) {
    built_[index].segmentsBegin = static_cast<std::uint32_t>(segmentPool_.size());
    built_[index].segmentsCount = static_cast<std::uint32_t>(segments.size());
    segmentPool_.insert(segmentPool_.end(), segments.begin(), segments.end());
  }

  std::span<const SourceRange> segmentsOf(const Built& built) const {
    return std::span<const SourceRange>(segmentPool_).subspan(built.segmentsBegin, built.segmentsCount);
  }

  void addFrontMatter(const FrontMatterBlock& block) {
    std::uint32_t index = add(NodeKind::frontMatter, block.range, block.content);
    built_[index].node.flags = static_cast<std::uint16_t>(NodeFlag::closed);
    NodeDetails& details = detailsOf(index);
    details.marker = block.opening;
    details.closingMarker = block.closing;
    appendChild(0, index);
  }

  // ---- blocks from cmark ----

  // cmark moves footnote definitions to the document's end. Merging them back by position,
  // with a stack of the containers open at each point, puts each definition in the deepest
  // container that holds it, in one pass.
  void attachBlocks(const std::vector<CmarkBlock>& blocks) {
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
    for (std::size_t k = mainCount; k < blocks.size();) {
      std::size_t end = k + 1;
      while (end < blocks.size() && !blocks[end].movedToEnd) ++end;
      definitions.push_back({k, end});
      k = end;
    }
    std::stable_sort(definitions.begin(), definitions.end(), [&blocks](const Subtree& a, const Subtree& b) {
      return blocks[a.begin].begin < blocks[b.begin].begin;
    });

    std::vector<std::uint32_t> builtIndex(blocks.size(), kNoIndex);
    std::vector<std::uint32_t> open{0};  // containers around the current position
    auto place = [&](std::size_t k, bool definitionRoot) {
      const CmarkBlock& block = blocks[k];
      while (open.size() > 1 && built_[open.back()].node.range.end <= block.begin) open.pop_back();
      std::uint32_t index = addCmarkBlock(block);
      builtIndex[k] = index;
      std::uint32_t parent = 0;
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
      while (next < definitions.size() && blocks[definitions[next].begin].begin < blocks[k].begin) {
        for (std::size_t d = definitions[next].begin; d < definitions[next].end; ++d) place(d, d == definitions[next].begin);
        ++next;
      }
      place(k, false);
    }
    for (; next < definitions.size(); ++next) {
      for (std::size_t d = definitions[next].begin; d < definitions[next].end; ++d) place(d, d == definitions[next].begin);
    }
  }

  std::uint32_t addCmarkBlock(const CmarkBlock& block) {
    std::uint32_t index = add(block.kind, {block.begin, block.end}, {block.begin, block.end});
    Node& node = built_[index].node;
    node.level = block.headingLevel;
    if (block.kind == NodeKind::list) {
      std::uint16_t flags = 0;
      if (block.ordered) flags |= static_cast<std::uint16_t>(NodeFlag::ordered);
      if (block.tight) flags |= static_cast<std::uint16_t>(NodeFlag::tight);
      node.flags = flags;
      detailsOf(index).number = static_cast<std::uint32_t>(std::max(block.listStart, 0));
    }
    if (block.kind == NodeKind::listItem && block.ordered) node.flags = static_cast<std::uint16_t>(NodeFlag::ordered);
    if (block.kind == NodeKind::codeBlock && block.fenced) node.flags = static_cast<std::uint16_t>(NodeFlag::fenced);
    return index;
  }

  // ---- where cmark's end positions are off by a line ----

  // cmark ends an HTML block closed by its end condition ("-->", "</script>", …) on the line
  // before that condition, and a setext heading or a fenced code block closed by what follows
  // it on that following line. The first is extended here; all are then kept before their
  // next sibling and inside their parent.
  void repairEnds() {
    for (std::uint32_t index = 0; index < built_.size(); ++index) {
      Node& node = built_[index].node;
      if (node.kind == NodeKind::htmlBlock) extendHtmlBlock(index);
      if (node.kind == NodeKind::heading) {
        // cmark ends an ATX heading before its closing "#"s (or, when empty, before itself);
        // the heading owns its whole line.
        std::uint32_t line = doc_.lines.lineOf(node.range.begin);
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
          std::uint32_t end = limit;
          while (end > node.range.begin && isAsciiWhitespace(static_cast<unsigned char>(text_[end - 1]))) --end;
          node.range.end = node.content.end = end;
        }
        node.range.begin = std::min(node.range.begin, node.range.end);
        node.content.begin = std::min(node.content.begin, node.content.end);
        if (built_[child].firstChild != kNoIndex) stack.push_back(child);
      }
    }
  }

  void extendHtmlBlock(std::uint32_t index) {
    Node& node = built_[index].node;
    std::string_view text = text_;
    const std::uint32_t lastLine = doc_.lines.lineOf(node.range.end > node.range.begin ? node.range.end - 1 : node.range.begin);
    if (lastLine + 1 >= doc_.lines.lineCount()) return;
    std::string_view opening = text.substr(node.range.begin, doc_.lines.contentEnd(doc_.lines.lineOf(node.range.begin)) - node.range.begin);
    std::string_view condition;
    if (startsWithAsciiNoCase(opening, 0, "<!--")) condition = "-->";
    else if (startsWithAsciiNoCase(opening, 0, "<?")) condition = "?>";
    else if (startsWithAsciiNoCase(opening, 0, "<![cdata[")) condition = "]]>";
    else if (opening.size() > 2 && opening[1] == '!' && isAsciiAlpha(static_cast<unsigned char>(opening[2]))) condition = ">";
    else if (startsWithAsciiNoCase(opening, 0, "<script") || startsWithAsciiNoCase(opening, 0, "<pre") ||
             startsWithAsciiNoCase(opening, 0, "<style") || startsWithAsciiNoCase(opening, 0, "<textarea")) condition = "</";
    if (condition.empty()) return;
    const std::uint32_t next = lastLine + 1;
    std::string_view line = text.substr(doc_.lines.start(next), doc_.lines.contentEnd(next) - doc_.lines.start(next));
    bool ends = condition == "</" ? (line.find("</") != std::string_view::npos) : line.find(condition) != std::string_view::npos;
    if (ends) node.range.end = node.content.end = doc_.lines.contentEnd(next);
  }

  // ---- shapes cmark does not give ----

  void shapeBlocks() {
    struct Frame {
      std::uint32_t index;
      std::uint32_t cursor;
      bool expanded;
    };
    std::vector<Frame> stack{{0, kNoIndex, false}};
    chain_.clear();
    while (!stack.empty()) {
      Frame& frame = stack.back();
      if (!frame.expanded) {
        frame.expanded = true;
        expandChildren(frame.index);
        frame.cursor = built_[frame.index].firstChild;
      }
      if (frame.cursor == kNoIndex) {
        if (isContainer(built_[frame.index].node.kind)) chain_.pop_back();
        stack.pop_back();
        continue;
      }
      std::uint32_t child = frame.cursor;
      frame.cursor = built_[child].nextSibling;
      NodeKind kind = built_[child].node.kind;
      if (isContainer(kind) || kind == NodeKind::list) {
        if (isContainer(kind)) chain_.push_back(kind);
        stack.push_back({child, kNoIndex, false});
      }
    }
  }

  // Replaces the children of `parent` by their shaped forms (a paragraph may become
  // reference definitions, a paragraph and a table).
  void expandChildren(std::uint32_t parent) {
    expanded_.clear();
    for (std::uint32_t child = built_[parent].firstChild; child != kNoIndex; child = built_[child].nextSibling) {
      expanded_.push_back(child);
    }
    std::vector<std::uint32_t> children;
    children.swap(expanded_);
    built_[parent].firstChild = built_[parent].lastChild = kNoIndex;
    for (std::uint32_t child : children) {
      output_.clear();
      shapeChild(parent, child, children.front() == child);
      for (std::uint32_t shaped : output_) appendChild(parent, shaped);
    }
    children.clear();
    expanded_.swap(children);
  }

  void shapeChild(std::uint32_t parent, std::uint32_t child, bool firstChild) {
    switch (built_[child].node.kind) {
      case NodeKind::paragraph:
        shapeParagraph(parent, child, firstChild);
        return;
      case NodeKind::heading:
        shapeHeading(child);
        return;
      case NodeKind::codeBlock:
        if (built_[child].node.has(NodeFlag::fenced)) shapeFencedBlock(child, 0, 3);
        break;
      case NodeKind::mathBlock:
        shapeFencedBlock(child, '$', 2);
        break;
      case NodeKind::listItem:
        shapeListItem(child);
        break;
      case NodeKind::footnoteDefinition:
        shapeFootnoteDefinition(child);
        break;
      default:
        break;
    }
    output_.push_back(child);
  }

  void shapeListItem(std::uint32_t index) {
    std::uint32_t p = built_[index].node.range.begin;
    std::uint32_t lineEnd = doc_.lines.contentEnd(doc_.lines.lineOf(p));
    std::uint32_t q = p;
    if (q < lineEnd && (text_[q] == '-' || text_[q] == '+' || text_[q] == '*')) {
      ++q;
    } else {
      while (q < lineEnd && isAsciiDigit(static_cast<unsigned char>(text_[q]))) ++q;
      if (q < lineEnd && (text_[q] == '.' || text_[q] == ')')) ++q;
    }
    detailsOf(index).marker = {p, q};
  }

  void shapeFootnoteDefinition(std::uint32_t index) {
    std::uint32_t p = built_[index].node.range.begin;
    std::uint32_t lineEnd = doc_.lines.contentEnd(doc_.lines.lineOf(p));
    std::string_view line = std::string_view(text_).substr(p, lineEnd - p);
    std::size_t close = line.find("]:");
    SourceRange marker{p, p};
    if (line.starts_with("[^") && close != std::string_view::npos) {
      NodeDetails& details = detailsOf(index);
      details.label = {p + 2, p + static_cast<std::uint32_t>(close)};
      details.marker = marker = {p, p + static_cast<std::uint32_t>(close) + 2};
      footnotes_.emplace(normalizeLabel(doc_.slice(details.label)), index);
    }
    Node& node = built_[index].node;
    node.content = {std::min(marker.end, node.range.end), node.range.end};
  }

  // A fence run at the block's start; the closing fence is its last line when that line is
  // a run of enough fence characters and nothing else.
  void shapeFencedBlock(std::uint32_t index, char fenceChar, std::uint32_t minimum) {
    const SourceRange range = built_[index].node.range;
    const std::uint32_t begin = range.begin;
    const std::uint32_t end = range.end;
    const std::uint32_t firstLine = doc_.lines.lineOf(begin);
    const std::uint32_t firstEnd = std::min(doc_.lines.contentEnd(firstLine), std::max(end, begin));
    char c = fenceChar ? fenceChar : (begin < firstEnd ? text_[begin] : '`');
    std::uint32_t run = begin;
    while (run < firstEnd && text_[run] == c) ++run;
    NodeDetails details;
    details.marker = {begin, run};
    std::uint32_t infoBegin = run, infoEnd = firstEnd;
    while (infoBegin < infoEnd && isSpaceOrTab(static_cast<unsigned char>(text_[infoBegin]))) ++infoBegin;
    while (infoEnd > infoBegin && isSpaceOrTab(static_cast<unsigned char>(text_[infoEnd - 1]))) --infoEnd;
    if (fenceChar != '$') details.info = {infoBegin, infoEnd};

    const std::uint32_t lastLine = end > begin ? doc_.lines.lineOf(end - 1) : firstLine;
    std::uint32_t contentLast = lastLine;
    bool closed = false;
    if (lastLine > firstLine) {
      std::uint32_t p = continuationStart(text_, doc_.lines, lastLine, chain_);
      std::uint32_t lineEnd = std::min(doc_.lines.contentEnd(lastLine), end);
      std::uint32_t q = p;
      while (q < lineEnd && text_[q] == c) ++q;
      std::uint32_t r = q;
      while (r < lineEnd && isSpaceOrTab(static_cast<unsigned char>(text_[r]))) ++r;
      std::uint32_t length = q - p;
      bool closes = fenceChar == '$' ? length == minimum : length >= std::max(minimum, run - begin);
      if (closes && r == lineEnd) {
        closed = true;
        details.closingMarker = {p, q};
        contentLast = lastLine - 1;
      }
    }
    std::uint32_t contentBegin = end;
    std::uint32_t contentEnd = end;
    if (firstLine + 1 <= contentLast) {
      contentBegin = std::min(continuationStartKeepingIndent(firstLine + 1), end);
      contentEnd = std::max(contentBegin, std::min(doc_.lines.contentEnd(contentLast), end));
    } else if (firstLine + 1 < doc_.lines.lineCount()) {
      contentBegin = contentEnd = std::min(doc_.lines.start(firstLine + 1), end);
    }
    Node& node = built_[index].node;
    node.content = {contentBegin, contentEnd};
    if (closed) node.flags |= static_cast<std::uint16_t>(NodeFlag::closed);
    detailsOf(index) = details;
  }

  // For code lines the indentation is content; only block quote marks are skipped.
  std::uint32_t continuationStartKeepingIndent(std::uint32_t line) const {
    std::uint32_t p = doc_.lines.start(line);
    const std::uint32_t end = doc_.lines.contentEnd(line);
    for (NodeKind kind : chain_) {
      if (kind != NodeKind::blockQuote) continue;
      std::uint32_t q = p;
      while (q < end && isSpaceOrTab(static_cast<unsigned char>(text_[q]))) ++q;
      if (q >= end || text_[q] != '>') break;
      p = q + 1;
      if (p < end && isSpaceOrTab(static_cast<unsigned char>(text_[p]))) ++p;
    }
    return p;
  }

  void shapeHeading(std::uint32_t index) {
    const SourceRange range = built_[index].node.range;
    const std::uint32_t begin = range.begin;
    const std::uint32_t end = range.end;
    const std::uint32_t firstLine = doc_.lines.lineOf(begin);
    const std::uint32_t lastLine = end > begin ? doc_.lines.lineOf(end - 1) : firstLine;
    if (lastLine > firstLine) {
      // Setext: the last line is the underline.
      built_[index].node.flags |= static_cast<std::uint16_t>(NodeFlag::setext);
      std::uint32_t underline = std::min(continuationStart(text_, doc_.lines, lastLine, chain_), end);
      SourceRange marker{underline, end};
      segments_.clear();
      appendSegments(text_, doc_.lines, begin, doc_.lines.contentEnd(lastLine - 1), chain_, segments_);
      std::size_t consumed = takeReferenceDefinitions(segments_);
      if (consumed >= segments_.size()) {
        // Only definitions: the underline is a paragraph of its own.
        std::uint32_t paragraph = add(NodeKind::paragraph, marker, marker);
        setSegments(paragraph, std::span<const SourceRange>(&marker, 1));
        output_.push_back(paragraph);
        return;
      }
      std::span<const SourceRange> rest = std::span<const SourceRange>(segments_).subspan(consumed);
      Node& node = built_[index].node;
      node.range.begin = rest.front().begin;
      node.content = {rest.front().begin, rest.back().end};
      setSegments(index, rest);
      detailsOf(index).marker = marker;
      output_.push_back(index);
      return;
    }
    // cmark ends an ATX heading before its closing "#"s; the heading owns its whole line.
    std::uint32_t lineEnd = std::max(end, doc_.lines.contentEnd(firstLine));
    while (lineEnd > end && isAsciiWhitespace(static_cast<unsigned char>(text_[lineEnd - 1]))) --lineEnd;
    std::uint32_t p = begin;
    while (p < lineEnd && text_[p] == '#') ++p;
    std::uint32_t contentBegin = p;
    while (contentBegin < lineEnd && isSpaceOrTab(static_cast<unsigned char>(text_[contentBegin]))) ++contentBegin;
    std::uint32_t contentEnd = lineEnd;
    std::uint32_t hashes = contentEnd;
    while (hashes > contentBegin && text_[hashes - 1] == '#') --hashes;
    if (hashes < contentEnd &&
        (hashes == contentBegin || isSpaceOrTab(static_cast<unsigned char>(text_[hashes - 1])))) {
      contentEnd = hashes;
      while (contentEnd > contentBegin && isSpaceOrTab(static_cast<unsigned char>(text_[contentEnd - 1]))) --contentEnd;
    }
    Node& node = built_[index].node;
    node.range.end = lineEnd;
    node.content = {contentBegin, contentEnd};
    detailsOf(index).marker = {begin, p};
    if (contentEnd > contentBegin) {
      SourceRange content = built_[index].node.content;
      setSegments(index, std::span<const SourceRange>(&content, 1));
    }
    output_.push_back(index);
  }

  // Reference definitions at the start of a leaf's segments, added to output_; returns how
  // many whole segments they took (a definition always ends at a line end).
  std::size_t takeReferenceDefinitions(std::span<const SourceRange> segments) {
    if (segments.empty() || segments.front().empty() || text_[segments.front().begin] != '[') return 0;
    joined_.assign(text_, segments);
    std::string_view s = joined_.view();
    TitleMemo memo;
    std::size_t pos = 0;
    while (auto definition = referenceDefinitionAt(s, pos, memo)) {
      std::size_t definitionEnd = definition->end;
      if (definitionEnd > pos && s[definitionEnd - 1] == '\n') --definitionEnd;
      SourceRange range = joined_.toSource(Span{pos, definitionEnd});
      while (range.end > range.begin && isAsciiWhitespace(static_cast<unsigned char>(text_[range.end - 1]))) --range.end;
      std::uint32_t index = add(NodeKind::referenceDefinition, range, range);
      NodeDetails& details = detailsOf(index);
      details.label = joined_.toSource(definition->label);
      details.destination = joined_.toSource(definition->destination.value);
      if (definition->title) details.title = joined_.toSource(definition->title->content);
      if (definition->destination.pointy) built_[index].node.flags = static_cast<std::uint16_t>(NodeFlag::pointy);
      references_.emplace(normalizeLabel(doc_.slice(details.label)), index);
      output_.push_back(index);
      pos = definition->end;
      if (pos >= s.size()) return segments.size();
    }
    if (pos == 0) return 0;
    return joined_.segmentOf(static_cast<std::uint32_t>(pos));
  }

  void shapeParagraph(std::uint32_t parent, std::uint32_t index, bool firstChild) {
    const SourceRange range = built_[index].node.range;
    segments_.clear();
    appendSegments(text_, doc_.lines, range.begin, range.end, chain_, segments_);
    if (segments_.empty()) return;

    // A task checkbox opens the first paragraph of a list item.
    if (firstChild && built_[parent].node.kind == NodeKind::listItem) {
      SourceRange& first = segments_.front();
      std::string_view head = std::string_view(text_).substr(first.begin, first.length());
      if (head.size() >= 3 && head[0] == '[' && head[2] == ']' &&
          (head[1] == ' ' || head[1] == 'x' || head[1] == 'X') &&
          (head.size() == 3 || isSpaceOrTab(static_cast<unsigned char>(head[3])))) {
        detailsOf(parent).checkbox = {first.begin, first.begin + 3};
        built_[parent].node.flags |= static_cast<std::uint16_t>(NodeFlag::task);
        if (head[1] != ' ') built_[parent].node.flags |= static_cast<std::uint16_t>(NodeFlag::checked);
        first.begin += 3;
        while (first.begin < first.end && isSpaceOrTab(static_cast<unsigned char>(text_[first.begin]))) ++first.begin;
        if (first.begin == first.end) {
          if (segments_.size() == 1) return;
          segments_.erase(segments_.begin());
        }
      }
    }

    std::size_t consumed = takeReferenceDefinitions(segments_);
    if (consumed >= segments_.size()) return;
    std::span<const SourceRange> rest = std::span<const SourceRange>(segments_).subspan(consumed);

    // A table starts at a header line followed by a delimiter row with as many cells.
    for (std::size_t k = 1; k < rest.size(); ++k) {
      if (rest[k].empty()) continue;
      auto c = static_cast<unsigned char>(text_[rest[k].begin]);
      if (c != '|' && c != ':' && c != '-') continue;
      if (!rowHasPipe(text_, rest[k])) continue;
      std::vector<SourceRange> delimiters = splitRow(text_, rest[k]);
      std::vector<TableAlignment> alignments(delimiters.size());
      bool valid = true;
      for (std::size_t d = 0; d < delimiters.size() && valid; ++d) {
        valid = isDelimiterCell(doc_.slice(delimiters[d]), alignments[d]);
      }
      if (!valid) continue;
      if (splitRow(text_, rest[k - 1]).size() != delimiters.size()) continue;
      if (k > 1) output_.push_back(addParagraph(rest.subspan(0, k - 1)));
      output_.push_back(addTable(rest, k, alignments));
      return;
    }
    output_.push_back(addParagraph(rest));
  }

  std::uint32_t addParagraph(std::span<const SourceRange> segments) {
    SourceRange range{segments.front().begin, segments.back().end};
    std::uint32_t index = add(NodeKind::paragraph, range, range);
    setSegments(index, segments);
    return index;
  }

  std::uint32_t addTable(std::span<const SourceRange> segments, std::size_t delimiterRow,
                         const std::vector<TableAlignment>& alignments) {
    SourceRange range{segments[delimiterRow - 1].begin, segments.back().end};
    std::uint32_t table = add(NodeKind::table, range, range);
    detailsOf(table).marker = segments[delimiterRow];
    for (std::size_t k = delimiterRow - 1; k < segments.size(); ++k) {
      if (k == delimiterRow) continue;
      SourceRange rowRange = segments[k];
      std::uint32_t row = add(NodeKind::tableRow, rowRange, rowRange);
      if (k + 1 == delimiterRow) built_[row].node.flags = static_cast<std::uint16_t>(NodeFlag::header);
      appendChild(table, row);
      std::vector<SourceRange> cells = splitRow(text_, rowRange);
      for (std::size_t c = 0; c < cells.size() && c < alignments.size(); ++c) {
        std::uint32_t cell = add(NodeKind::tableCell, cells[c], cells[c]);
        built_[cell].node.level = static_cast<std::uint8_t>(alignments[c]);
        if (!cells[c].empty()) setSegments(cell, std::span<const SourceRange>(&cells[c], 1));
        appendChild(row, cell);
      }
    }
    return table;
  }

  // ---- inline content ----

  void scanLeaves() {
    const std::size_t blocks = built_.size();
    InlineScan scan;
    for (std::uint32_t index = 0; index < built_.size(); ++index) {
      Built& leaf = built_[index];
      leaf.inlineBegin = leaf.inlineEnd = static_cast<std::uint32_t>(inlines_.size());
      if (leaf.segmentsCount == 0 || doc_.inlineBudgetExhausted) continue;
      joined_.assign(text_, segmentsOf(leaf));
      std::size_t used = blocks + inlines_.size();
      std::size_t budget = kMaxNodes > used ? kMaxNodes - used : 0;
      scanner_.scan(joined_.view(), *this, scan, budget);
      if (scan.exhausted) {
        doc_.inlineBudgetExhausted = true;
        logNotice("A note has more inline Markdown than a tree holds; the rest is read as plain text");
      }
      appendInlines(scan);
      built_[index].inlineEnd = static_cast<std::uint32_t>(inlines_.size());
    }
  }

  struct InlineNode {
    Node node;  // parent: index relative to the leaf's first inline node, or kNoNode
    std::uint32_t details = kNoIndex;
  };

  void appendInlines(const InlineScan& scan) {
    order_.resize(scan.items.size());
    for (std::uint32_t k = 0; k < order_.size(); ++k) order_[k] = k;
    std::sort(order_.begin(), order_.end(), [&scan](std::uint32_t a, std::uint32_t b) {
      const InlineItem& x = scan.items[a];
      const InlineItem& y = scan.items[b];
      if (x.begin != y.begin) return x.begin < y.begin;
      return x.end > y.end;
    });
    const auto base = static_cast<std::uint32_t>(inlines_.size());
    open_.clear();  // relative indexes
    itemEnd_.clear();
    for (std::uint32_t k : order_) {
      const InlineItem& item = scan.items[k];
      if (item.end <= item.begin) continue;
      while (!open_.empty() && item.begin >= itemEnd_[open_.back()]) open_.pop_back();
      if (!open_.empty() && item.end > itemEnd_[open_.back()]) continue;  // crossing: never expected
      if (item.kind == NodeKind::autolink && (item.flags & static_cast<std::uint16_t>(NodeFlag::extended))) {
        bool insideLink = false;
        for (std::uint32_t ancestor : open_) {
          NodeKind kind = inlines_[base + ancestor].node.kind;
          insideLink |= kind == NodeKind::link || kind == NodeKind::image;
        }
        if (insideLink) continue;
      }
      InlineNode inlineNode;
      inlineNode.node.kind = item.kind;
      inlineNode.node.flags = item.flags;
      inlineNode.node.parent = open_.empty() ? kNoNode : open_.back();
      inlineNode.node.range = {joined_.toSource(item.begin), joined_.toSource(item.end)};
      inlineNode.node.content = {joined_.toSource(item.contentBegin), joined_.toSource(item.contentEnd)};
      if (item.details >= 0) {
        const InlineDetails& d = scan.details[static_cast<std::size_t>(item.details)];
        inlineNode.details = static_cast<std::uint32_t>(details_.size());
        NodeDetails& details = details_.emplace_back();
        details.destination = joined_.toSource(d.destination);
        details.title = joined_.toSource(d.title);
        details.label = joined_.toSource(d.label);
        details.anchor = joined_.toSource(d.anchor);
      }
      auto relative = static_cast<std::uint32_t>(inlines_.size() - base);
      inlines_.push_back(inlineNode);
      itemEnd_.push_back(item.end);
      open_.push_back(relative);
    }
  }

  // ---- preorder ----

  NodeIndex emit(Node node, std::uint32_t details, NodeIndex parent) {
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

  void flatten() {
    doc_.nodes.reserve(built_.size() + inlines_.size());
    doc_.details.reserve(details_.size());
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
        frame.cursor = built_[child].nextSibling;
        NodeIndex index = emit(built_[child].node, built_[child].details, finalIndex[frame.built]);
        finalIndex[child] = index;
        emitInlines(built_[child], index, inlineFinal);
        stack.push_back({child, built_[child].firstChild});
        continue;
      }
      doc_.nodes[finalIndex[frame.built]].end = static_cast<NodeIndex>(doc_.nodes.size());
      stack.pop_back();
    }
    for (auto& [label, built] : references_) doc_.references.emplace(label, finalIndex[built]);
    for (auto& [label, built] : footnotes_) doc_.footnotes.emplace(label, finalIndex[built]);
  }

  void emitInlines(const Built& leaf, NodeIndex leafIndex, std::vector<NodeIndex>& finalOf) {
    if (leaf.inlineBegin == leaf.inlineEnd) return;
    finalOf.assign(leaf.inlineEnd - leaf.inlineBegin, kNoNode);
    open_.clear();
    for (std::uint32_t k = leaf.inlineBegin; k < leaf.inlineEnd; ++k) {
      const InlineNode& inlineNode = inlines_[k];
      std::uint32_t relative = k - leaf.inlineBegin;
      NodeIndex parent = inlineNode.node.parent == kNoNode ? leafIndex : finalOf[inlineNode.node.parent];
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

  DocumentData& doc_;
  const std::string& text_;
  std::vector<Built> built_;
  std::vector<NodeDetails> details_;
  std::vector<SourceRange> segmentPool_;
  std::vector<NodeKind> chain_;  // container kinds around the block being shaped
  JoinedText joined_;
  InlineScanner scanner_;
  std::vector<InlineNode> inlines_;
  std::unordered_map<std::string, std::uint32_t> references_;
  std::unordered_map<std::string, std::uint32_t> footnotes_;
  // Scratch, kept for its capacity.
  std::vector<std::uint32_t> expanded_;
  std::vector<std::uint32_t> output_;
  std::vector<SourceRange> segments_;
  std::vector<std::uint32_t> order_;
  std::vector<std::uint32_t> open_;
  std::vector<std::uint32_t> itemEnd_;
};
}  // namespace

std::shared_ptr<const DocumentData> buildDocument(std::string text) {
  auto document = std::make_shared<DocumentData>();
  document->text = std::move(text);
  document->lines = LineTable(document->text);
  Builder(*document).build();
  document->utf16 = Utf16Index(document->text);
  return document;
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
