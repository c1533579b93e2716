// The shapes cmark does not give: list item markers and task checkboxes, footnote labels,
// fences, heading marks and text, paragraphs that turn out to be reference definitions or
// tables, and block ids.

#include <algorithm>

#include "Fennel/internal/BlockIDs.h"
#include "Fennel/internal/LinkSyntax.h"
#include "Fennel/internal/Segments.h"
#include "Fennel/internal/TreeBuilder.h"
#include "Fennel/internal/Utf8.h"

namespace fennel::internal {

// Walks the tree from the top with its own stack, so deep nesting does not use up the call stack.
// A node's children are reshaped on the first visit to its frame and only then descended into, so
// the walk sees the shaped nodes. chain_ holds the containers around the children being shaped,
// which the line helpers need to skip container marks.
void TreeBuilder::shapeBlocks() {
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
      // Read only after expandChildren, which relinks the children and may drop or replace the
      // first one.
      frame.cursor = built_[frame.index].firstChild;
    }
    if (frame.cursor == kNoIndex) {
      if (isContainer(built_[frame.index].node.kind)) chain_.pop_back();
      stack.pop_back();
      continue;
    }
    std::uint32_t child = frame.cursor;
    // The cursor moves on before the push below, because push_back may move the stack's storage
    // and leave `frame` dangling.
    frame.cursor = built_[child].nextSibling;
    NodeKind kind = built_[child].node.kind;
    if (isContainer(kind) || kind == NodeKind::list) {
      // This push is matched by the pop when the child's frame ends; both must use the same test
      // or chain_ gets out of step.
      if (isContainer(kind)) chain_.push_back(kind);
      stack.push_back({child, kNoIndex, false});
    }
  }
}

// Replaces the children of `parent` by their shaped forms (a paragraph may become
// reference definitions, a paragraph and a table).
void TreeBuilder::expandChildren(std::uint32_t parent) {
  expanded_.clear();
  // The children are listed first, since appendChild rewrites the sibling links this loop follows.
  for (std::uint32_t child = built_[parent].firstChild; child != kNoIndex; child = built_[child].nextSibling) {
    expanded_.push_back(child);
  }
  std::vector<std::uint32_t> children;
  // The list lives in a local while the children are shaped and is swapped back, emptied, at the
  // end, so its storage serves the next call.
  children.swap(expanded_);
  built_[parent].firstChild = built_[parent].lastChild = kNoIndex;
  for (std::uint32_t child : children) {
    output_.clear();
    shapeChild(parent, child, children.front() == child);
    // One child may yield several nodes or none; with none it is simply no longer linked to the
    // parent.
    for (std::uint32_t shaped : output_) appendChild(parent, shaped);
  }
  children.clear();
  expanded_.swap(children);
}

// Leaves in output_ what takes the child's place. Paragraphs and headings push their own results
// and return; the other kinds are at most filled in where they are and pushed at the end.
void TreeBuilder::shapeChild(std::uint32_t parent, std::uint32_t child, bool firstChild) {
  switch (built_[child].node.kind) {
    case NodeKind::paragraph:
      shapeParagraph(parent, child, firstChild);
      return;
    case NodeKind::heading:
      shapeHeading(child);
      return;
    case NodeKind::codeBlock:
      // The 0 asks for the fence character to be read from the text. Code blocks without the flag
      // have no fence and are passed on as they are.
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

// Finds the marker again from the item's first line: one bullet character, or digits and their "."
// or ")". The space after it is left out, so "12) x" gives the three bytes "12)".
void TreeBuilder::shapeListItem(std::uint32_t index) {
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

void TreeBuilder::shapeFootnoteDefinition(std::uint32_t index) {
  std::uint32_t p = built_[index].node.range.begin;
  std::uint32_t lineEnd = doc_.lines.contentEnd(doc_.lines.lineOf(p));
  std::string_view line = std::string_view(text_).substr(p, lineEnd - p);
  std::size_t close = line.find("]:");
  SourceRange marker{p, p};
  // For "[^a]: text" starting at p, `close` is 3, so the label is {p + 2, p + 3} and the marker
  // {p, p + 5}. Without this shape the marker stays empty and the content below is the whole
  // range.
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
void TreeBuilder::shapeFencedBlock(std::uint32_t index, char fenceChar, std::uint32_t minimum) {
  const SourceRange range = built_[index].node.range;
  const std::uint32_t begin = range.begin;
  const std::uint32_t end = range.end;
  const std::uint32_t firstLine = doc_.lines.lineOf(begin);
  const std::uint32_t firstEnd = std::min(doc_.lines.contentEnd(firstLine), std::max(end, begin));
  // The closing fence must use the character found here, so "~~~" does not close a block opened
  // with backticks. The backtick is only a fallback for an empty first line.
  char c = fenceChar ? fenceChar : (begin < firstEnd ? text_[begin] : '`');
  std::uint32_t run = begin;
  while (run < firstEnd && text_[run] == c) ++run;
  NodeDetails details;
  details.marker = {begin, run};
  std::uint32_t infoBegin = run, infoEnd = firstEnd;
  while (infoBegin < infoEnd && isSpaceOrTab(static_cast<unsigned char>(text_[infoBegin]))) ++infoBegin;
  while (infoEnd > infoBegin && isSpaceOrTab(static_cast<unsigned char>(text_[infoEnd - 1]))) --infoEnd;
  if (fenceChar != '$') details.info = {infoBegin, infoEnd};

  // `end` is exclusive: when it lies at the start of the next line, end - 1 still belongs to the
  // block's last line.
  const std::uint32_t lastLine = end > begin ? doc_.lines.lineOf(end - 1) : firstLine;
  std::uint32_t contentLast = lastLine;
  bool closed = false;
  // A block of one line has only its opening fence, which must not be taken for the closing one
  // too.
  if (lastLine > firstLine) {
    std::uint32_t p = continuationStart(text_, doc_.lines, lastLine, chain_);
    std::uint32_t lineEnd = std::min(doc_.lines.contentEnd(lastLine), end);
    std::uint32_t q = p;
    while (q < lineEnd && text_[q] == c) ++q;
    std::uint32_t r = q;
    while (r < lineEnd && isSpaceOrTab(static_cast<unsigned char>(text_[r]))) ++r;
    std::uint32_t length = q - p;
    // A code fence closes with a run at least as long as the opening one: four backticks are not
    // closed by three, but are by five. Math needs exactly `minimum` dollars.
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
  // This replaces the whole record, so a field set through detailsOf(index) earlier in the method
  // would be lost.
  detailsOf(index) = details;
}

// For code lines the indentation is content; only block quote marks are skipped.
std::uint32_t TreeBuilder::continuationStartKeepingIndent(std::uint32_t line) const {
  std::uint32_t p = doc_.lines.start(line);
  const std::uint32_t end = doc_.lines.contentEnd(line);
  for (NodeKind kind : chain_) {
    if (kind != NodeKind::blockQuote) continue;
    // `p` moves only once a ">" is found, so on a line without the mark the leading white space
    // stays part of the code.
    std::uint32_t q = p;
    while (q < end && isSpaceOrTab(static_cast<unsigned char>(text_[q]))) ++q;
    if (q >= end || text_[q] != '>') break;
    p = q + 1;
    // One space belongs to the mark and the rest is code: ">   x" leaves "  x".
    if (p < end && isSpaceOrTab(static_cast<unsigned char>(text_[p]))) ++p;
  }
  return p;
}

// Tells the two heading forms apart by their lines: an ATX heading fits on one, a setext heading
// has text above its underline. It pushes one node itself, the heading or, when definitions use up
// the text, a paragraph made of the underline.
void TreeBuilder::shapeHeading(std::uint32_t index) {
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
    // Stops at the line before the underline, which would otherwise be read as heading text.
    appendSegments(text_, doc_.lines, begin, doc_.lines.contentEnd(lastLine - 1), chain_, segments_);
    std::size_t consumed = takeReferenceDefinitions(segments_);
    if (consumed >= segments_.size()) {
      // Only definitions: the underline is a paragraph of its own.
      std::uint32_t paragraph = add(NodeKind::paragraph, marker, marker);
      setSegments(paragraph, std::span<const SourceRange>(&marker, 1));
      output_.push_back(paragraph);
      return;
    }
    // White space ending the text is not part of it, as for paragraphs (an underline below
    // is no line break).
    SourceRange& lastText = segments_.back();
    while (lastText.end > lastText.begin && isSpaceOrTab(static_cast<unsigned char>(text_[lastText.end - 1])))
      --lastText.end;
    std::span<const SourceRange> rest = std::span<const SourceRange>(segments_).subspan(consumed);
    Node& node = built_[index].node;
    // Definitions taken from the front are no longer part of the heading. With "[a]: b" above
    // "Title", one segment is consumed and the heading begins at "Title".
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
  // Closing "#"s count only after white space or when nothing else is there: "# a #" has the
  // content "a", "# C#" keeps "C#", and "# #" is empty.
  if (hashes < contentEnd && (hashes == contentBegin || isSpaceOrTab(static_cast<unsigned char>(text_[hashes - 1])))) {
    contentEnd = hashes;
    while (contentEnd > contentBegin && isSpaceOrTab(static_cast<unsigned char>(text_[contentEnd - 1]))) --contentEnd;
  }
  Node& node = built_[index].node;
  node.range.end = lineEnd;
  node.content = {contentBegin, contentEnd};
  detailsOf(index).marker = {begin, p};
  // An empty heading gets no segment, rather than one of length zero.
  if (contentEnd > contentBegin) {
    SourceRange content = built_[index].node.content;
    setSegments(index, std::span<const SourceRange>(&content, 1));
  }
  output_.push_back(index);
}

// Peels the paragraph from the front: first a task checkbox, then reference definitions, and what
// is left becomes a table, a paragraph or both. The order matters, as each step reads the segments
// the one before has left. When nothing is left, no paragraph is added.
void TreeBuilder::shapeParagraph(std::uint32_t parent, std::uint32_t index, bool firstChild) {
  const SourceRange range = built_[index].node.range;
  segments_.clear();
  appendSegments(text_, doc_.lines, range.begin, range.end, chain_, segments_);
  if (segments_.empty()) return;

  // A task checkbox opens the first paragraph of a list item.
  if (firstChild && built_[parent].node.kind == NodeKind::listItem) {
    SourceRange& first = segments_.front();
    std::string_view head = std::string_view(text_).substr(first.begin, first.length());
    // The box must end the line or be followed by a space or tab, so "[x](url)" stays a link. The
    // checks on size come first because they guard the indexing.
    if (head.size() >= 3 && head[0] == '[' && head[2] == ']' && (head[1] == ' ' || head[1] == 'x' || head[1] == 'X') &&
        (head.size() == 3 || isSpaceOrTab(static_cast<unsigned char>(head[3])))) {
      detailsOf(parent).checkbox = {first.begin, first.begin + 3};
      built_[parent].node.flags |= static_cast<std::uint16_t>(NodeFlag::task);
      if (head[1] != ' ') built_[parent].node.flags |= static_cast<std::uint16_t>(NodeFlag::checked);
      first.begin += 3;
      while (first.begin < first.end && isSpaceOrTab(static_cast<unsigned char>(text_[first.begin]))) ++first.begin;
      if (first.begin == first.end) {
        // A box alone on its line leaves an empty segment. If that was the only one, the item has
        // no paragraph; otherwise the text starts on the next line.
        if (segments_.size() == 1) return;
        segments_.erase(segments_.begin());
      }
    }
  }

  std::size_t consumed = takeReferenceDefinitions(segments_);
  if (consumed >= segments_.size()) return;
  // `rest` points into segments_, so that vector must not change until the table or paragraph has
  // been built from it.
  std::span<const SourceRange> rest = std::span<const SourceRange>(segments_).subspan(consumed);
  // The paragraph that opens a list item carries the item's text, and so its block id.
  const std::uint32_t item =
      firstChild && output_.empty() && built_[parent].node.kind == NodeKind::listItem ? parent : kNoIndex;

  if (auto table = findTableStart(text_, rest)) {
    // The row before the delimiter row is the table's header; lines above that are a paragraph.
    // With delimiterRow 3, rows 0 and 1 form the paragraph and row 2 is the header; with 1 there
    // is no paragraph.
    if (table->delimiterRow > 1) output_.push_back(addParagraph(rest.subspan(0, table->delimiterRow - 1), item));
    output_.push_back(addTable(rest, *table));
    return;
  }
  output_.push_back(addParagraph(rest, item));
}

std::uint32_t TreeBuilder::addParagraph(std::span<const SourceRange> segments, std::uint32_t listItem) {
  SourceRange range{segments.front().begin, segments.back().end};
  std::uint32_t index = add(NodeKind::paragraph, range, range);
  setSegments(index, segments);
  // Only the last line is searched, so a "^id" ending an earlier line stays plain text. For "- Buy
  // milk ^m1" the id "m1" goes to the list item, not to the paragraph inside it.
  if (auto id = blockIDAtEnd(text_, segments.back())) {
    std::uint32_t owner = listItem == kNoIndex ? index : listItem;
    detailsOf(owner).blockID = *id;
    // Stored under blockIDKey, the same form blockWithID looks up, so "^Ab" is found as "ab".
    blockIDs_.emplace(blockIDKey(doc_.slice(*id)), owner);
  }
  return index;
}

}  // namespace fennel::internal
