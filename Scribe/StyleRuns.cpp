/*
 * Turns a parse tree into an ordered list of role runs and cuts that list into blocks. Builder
 * walks the nodes in index order with a stack of frames for the open ones; a frame's cursor marks
 * how far its text is written, so text between children comes from the parent and no byte is
 * written twice. Marks are queued as pieces when a node is pushed, and emit uses the stack of
 * containers to give quote marks and indent on later lines their own roles. pieces_ and chain_
 * shrink in step with frames_, and splitIntoBlocks must come last.
 */
#include "Scribe/StyleRuns.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace scribe {
namespace {

using fennel::AST;
using fennel::Node;
using fennel::NodeFlag;
using fennel::NodeIndex;
using fennel::NodeKind;
using fennel::SourceRange;

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kHidden = RoleSet::bit(Role::hiddenSyntax);
// How far back a block's line start is looked for; container marks never come near it.
constexpr std::uint32_t kMaxLinePrefix = 4096;

bool isLineEnd(char c) {
  return c == '\n' || c == '\r';
}
bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

std::uint8_t deeper(std::uint8_t level) {
  return level == 255 ? level : static_cast<std::uint8_t>(level + 1);
}

// Distinct role sets are few (hundreds in a large note), so an open-addressing table of
// indexes keeps interning to a hash and a compare.
class RoleSetTable {
 public:
  // The slot count starts at 64 and doubles, so it stays a power of two; the masks in intern and
  // grow depend on that.
  explicit RoleSetTable(std::vector<RoleSet>& sets) : sets_(sets), slots_(64, kNone) {}

  // Equal sets get the same id, so the builder can compare ids instead of sets. An id is the set's
  // position in sets_ and does not change when the slots grow.
  std::uint32_t intern(const RoleSet& set) {
    std::size_t mask = slots_.size() - 1;
    for (std::size_t h = RoleSetHash{}(set)&mask;; h = (h + 1) & mask) {
      if (slots_[h] == kNone) {
        auto id = static_cast<std::uint32_t>(sets_.size());
        sets_.push_back(set);
        slots_[h] = id;
        // At most half of the slots stay filled, so a probe for a new set meets an empty slot and
        // the loop ends. The 33rd set takes 64 slots to 128.
        if (sets_.size() * 2 > slots_.size()) grow();
        return id;
      }
      if (sets_[slots_[h]] == set) return slots_[h];
    }
  }

 private:
  void grow() {
    std::vector<std::uint32_t> slots(slots_.size() * 2, kNone);
    std::size_t mask = slots.size() - 1;
    for (std::uint32_t id = 0; id < sets_.size(); ++id) {
      std::size_t h = RoleSetHash{}(sets_[id]) & mask;
      while (slots[h] != kNone) h = (h + 1) & mask;
      slots[h] = id;
    }
    slots_ = std::move(slots);
  }

  std::vector<RoleSet>& sets_;
  std::vector<std::uint32_t> slots_;
};

// A stretch of a node's own text with roles beyond the node's (its marks).
struct Piece {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  std::uint32_t set = 0;
};

// What a container takes from the start of each of its lines after the first.
struct Container {
  enum class Kind : std::uint8_t { quote, indent };
  Kind kind = Kind::quote;
  std::uint32_t width = 0;         // indent: columns
  std::uint32_t firstLine = 0;     // start of the line the container begins on
  std::uint32_t contentStart = 0;  // where its content begins on that line
};

// One open node, or the whole text for the frame at the bottom. Bytes before cursor are already
// written; the node's pieces are [firstPiece, endPiece) in pieces_.
struct Frame {
  NodeIndex subtreeEnd = 0;
  std::uint32_t end = 0;
  std::uint32_t cursor = 0;
  std::uint32_t set = 0;
  std::uint32_t firstPiece = 0;
  std::uint32_t nextPiece = 0;
  std::uint32_t endPiece = 0;
  bool pipes = false;      // a table row: '|' between cells is a delimiter
  bool container = false;  // pushed a Container
};

class Builder {
 public:
  Builder(const AST& ast, RoleRuns& out) : ast_(ast), text_(ast.markdown()), out_(out), table_(out.roleSets) {}

  void build() {
    out_.languages.assign(1, std::string());
    auto size = static_cast<std::uint32_t>(text_.size());
    if (size == 0) return;
    // The bottom frame spans the whole text without roles and stands in for node 0, so the loop
    // starts at 1. It is not popped: the text after the last top-level node is emitted from it.
    frames_.push_back(
        Frame{.subtreeEnd = static_cast<NodeIndex>(ast_.nodes().size()), .end = size, .set = table_.intern(RoleSet{})});
    auto nodes = ast_.nodes();
    for (NodeIndex i = 1; i < nodes.size(); ++i) {
      while (frames_.size() > 1 && i >= frames_.back().subtreeEnd) pop();
      push(i);
    }
    while (frames_.size() > 1) pop();
    emitGap(frames_.back(), size);
    splitIntoBlocks(size);
  }

 private:
  const RoleSet& roles(std::uint32_t set) const { return out_.roleSets[set]; }
  std::uint32_t with(std::uint32_t set, std::uint64_t bits) {
    // A copy is needed: intern may append to roleSets and move its storage, which would leave a
    // reference dangling.
    RoleSet next = roles(set);
    next.bits |= bits;
    return table_.intern(next);
  }

  // Pieces must be added from left to right. A range is trimmed to the frame and to what earlier
  // pieces took, and an empty one is dropped, so callers may pass ranges that turn out empty.
  void addPiece(Frame& frame, std::uint32_t begin, std::uint32_t end, std::uint64_t bits) {
    if (!pieces_.empty() && frame.endPiece > frame.firstPiece) begin = std::max(begin, pieces_.back().end);
    begin = std::max(begin, frame.cursor);
    end = std::min(end, frame.end);
    if (begin >= end) return;
    pieces_.push_back(Piece{begin, end, with(frame.set, bits)});
    frame.endPiece = static_cast<std::uint32_t>(pieces_.size());
  }
  // The node's marks before and after its content.
  void addEnds(Frame& frame, SourceRange content) {
    addPiece(frame, frame.cursor, content.begin, kHidden);
    addPiece(frame, content.end, frame.end, kHidden);
  }

  // Looks back at most 4096 bytes, which bounds the cost on a very long line. When no line end is
  // found in that reach, the position itself is returned instead of a point in mid-line.
  std::uint32_t lineStart(std::uint32_t position) const {
    std::uint32_t floor = position > kMaxLinePrefix ? position - kMaxLinePrefix : 0;
    std::uint32_t p = position;
    while (p > floor && !isLineEnd(text_[p - 1])) --p;
    return (p == floor && p > 0 && !isLineEnd(text_[p - 1])) ? position : p;
  }
  std::uint32_t skipBlanks(std::uint32_t p, std::uint32_t limit) const {
    while (p < limit && isBlank(text_[p])) ++p;
    return p;
  }
  std::uint32_t lineEndLength(std::uint32_t p) const {
    if (p >= text_.size() || !isLineEnd(text_[p])) return 0;
    return (text_[p] == '\r' && p + 1 < text_.size() && text_[p + 1] == '\n') ? 2 : 1;
  }
  // Content of a fenced construct without the line end that ends its last line, so the
  // closing fence hides together with the break before it.
  std::uint32_t withoutFinalLineEnd(std::uint32_t begin, std::uint32_t end) const {
    if (end > begin && text_[end - 1] == '\n') --end;
    if (end > begin && text_[end - 1] == '\r') --end;
    return end;
  }

  // Opens a node: writes the parent's text up to it, derives its role set from the parent's,
  // queues its marks and joins chain_ if it is a container. The parent's text has to go first,
  // because emit uses chain_ as it stands and the new container must not affect earlier lines.
  void push(NodeIndex index) {
    const Node& node = ast_.node(index);
    Frame& parent = frames_.back();
    // Ranges are trusted to nest; clamping keeps runs ordered even if they did not.
    std::uint32_t begin = std::clamp(node.range.begin, parent.cursor, parent.end);
    std::uint32_t end = std::clamp(node.range.end, begin, parent.end);
    SourceRange content{std::clamp(node.content.begin, begin, end), 0};
    content.end = std::clamp(node.content.end, content.begin, end);
    const fennel::NodeDetails* details = node.details != Node::kNoDetails ? &ast_.details(index) : nullptr;

    if (isLeafBlock(node, index)) markBlockStart(begin);
    // Indented code also claims up to four blanks just before its begin, which would otherwise go
    // to the parent's gap. With begin at 4 in "    code", p walks back to 0 and leadingIndent is
    // 4. The walk stops at parent.cursor because bytes before it are already written.
    std::uint32_t leadingIndent = 0;
    if (node.kind == NodeKind::codeBlock && !node.has(NodeFlag::fenced)) {
      std::uint32_t p = begin;
      while (p > parent.cursor && begin - p < 4 && isBlank(text_[p - 1])) --p;
      leadingIndent = begin - p;
    }
    emitGap(parent, begin - leadingIndent);

    RoleSet set = roles(parent.set);
    Frame frame{.subtreeEnd = node.end, .end = end, .cursor = begin};
    frame.firstPiece = frame.nextPiece = frame.endPiece = static_cast<std::uint32_t>(pieces_.size());
    std::optional<Container> container;
    switch (node.kind) {
      case NodeKind::document:
        break;
      case NodeKind::frontMatter:
        set.add(Role::frontMatter);
        break;
      case NodeKind::paragraph:
        set.add(Role::paragraph);
        break;
      case NodeKind::heading:
        set.add(Role::heading);
        set.headingLevel = static_cast<std::uint8_t>(std::clamp<int>(node.level, 1, 6));
        break;
      case NodeKind::thematicBreak:
        set.add(Role::horizontalRule);
        break;
      case NodeKind::blockQuote:
        set.add(Role::quote);
        set.quoteLevel = deeper(set.quoteLevel);
        break;
      case NodeKind::list:
        // A nested list is not part of the task whose item holds it.
        set.bits &= ~(RoleSet::bit(Role::taskOpen) | RoleSet::bit(Role::taskDone));
        break;
      case NodeKind::listItem:
        set.listLevel = deeper(set.listLevel);
        set.bits &= ~(RoleSet::bit(Role::taskOpen) | RoleSet::bit(Role::taskDone));
        if (node.has(NodeFlag::task)) set.add(node.has(NodeFlag::checked) ? Role::taskDone : Role::taskOpen);
        break;
      case NodeKind::codeBlock:
        set.add(Role::codeBlock);
        set.language = details ? language(details->info) : 0;
        break;
      case NodeKind::htmlBlock:
      case NodeKind::inlineHTML:
        set.add(Role::html);
        break;
      case NodeKind::mathBlock:
      case NodeKind::displayMath:
        set.add(Role::mathBlock);
        break;
      case NodeKind::table:
        set.add(Role::table);
        break;
      case NodeKind::tableRow:
        if (node.has(NodeFlag::header)) set.add(Role::tableHeader);
        frame.pipes = true;
        break;
      case NodeKind::tableCell:
        set.add(Role::tableCell);
        break;
      case NodeKind::footnoteDefinition:
        set.add(Role::footnoteDefinition);
        break;
      case NodeKind::referenceDefinition:
        set.add(Role::referenceDefinition);
        break;
      case NodeKind::emphasis:
        set.add(Role::emphasis);
        break;
      case NodeKind::strong:
        set.add(Role::strong);
        break;
      case NodeKind::strikethrough:
        set.add(Role::strikethrough);
        break;
      case NodeKind::codeSpan:
        set.add(Role::inlineCode);
        break;
      case NodeKind::inlineMath:
        set.add(Role::inlineMath);
        break;
      case NodeKind::link:
      case NodeKind::autolink:
        set.add(Role::link);
        break;
      case NodeKind::image:
        set.add(Role::image);
        break;
      case NodeKind::wikiLink:
        set.add(Role::wikiLink);
        break;
      case NodeKind::footnoteReference:
        set.add(Role::footnoteReference);
        break;
      case NodeKind::entity:
        set.add(Role::characterReference);
        break;
      case NodeKind::hardBreak:
        set.add(Role::lineBreak);
        break;
      case NodeKind::escape:
        break;
    }
    // Interned before the marks are queued, since addPiece builds each piece's set on top of
    // frame.set.
    frame.set = table_.intern(set);
    if (leadingIndent > 0) {
      frame.cursor = begin - leadingIndent;
      emit(frame.cursor, begin, with(frame.set, RoleSet::bit(Role::indentation) | kHidden));
      frame.cursor = begin;
    }

    switch (node.kind) {
      case NodeKind::heading:
        if (node.has(NodeFlag::setext)) {
          // The hidden part starts at the end of the title, so it takes in the line break: in
          // "Title\n===" the content ends at 5 and the piece covers 5 to 9.
          addPiece(frame, content.end, end, kHidden);
        } else {
          addEnds(frame, content);
        }
        break;
      case NodeKind::frontMatter:
      case NodeKind::mathBlock:
        addPiece(frame, begin, content.begin, kHidden);
        if (node.has(NodeFlag::closed)) addPiece(frame, withoutFinalLineEnd(content.begin, content.end), end, kHidden);
        break;
      case NodeKind::codeBlock:
        if (node.has(NodeFlag::fenced)) {
          SourceRange info = details ? details->info : SourceRange{};
          // An info string that is absent or outside the opening line becomes an empty range at
          // content.begin, and the whole line is then one hidden piece. For "```py\n" at 0, info
          // is 3 to 5 and the content starts at 6, which gives "```", "py" and "\n" as three
          // pieces.
          if (info.empty() || info.begin < begin || info.end > content.begin) info = {content.begin, content.begin};
          addPiece(frame, begin, info.begin, kHidden);
          addPiece(frame, info.begin, info.end, kHidden | RoleSet::bit(Role::codeLanguage));
          addPiece(frame, info.end, content.begin, kHidden);
          if (node.has(NodeFlag::closed)) {
            addPiece(frame, withoutFinalLineEnd(content.begin, content.end), end, kHidden);
          }
        } else {
          container = Container{.kind = Container::Kind::indent, .width = 4};
        }
        break;
      case NodeKind::thematicBreak:
        addPiece(frame, begin, end, kHidden);
        break;
      case NodeKind::blockQuote: {
        std::uint32_t p = skipBlanks(begin, end);
        if (p < end && text_[p] == '>') ++p;
        if (p < end && isBlank(text_[p])) ++p;
        addPiece(frame, begin, p, kHidden | RoleSet::bit(Role::quoteMarker));
        container = Container{.kind = Container::Kind::quote, .contentStart = p};
        break;
      }
      case NodeKind::listItem:
        container = listItem(frame, node, details);
        break;
      case NodeKind::footnoteDefinition:
        if (details && details->marker.length() > 1 && text_[details->marker.begin + 1] == '^') {
          addPiece(frame, details->marker.begin + 1, details->marker.begin + 2, kHidden);
        }
        container = Container{
            .kind = Container::Kind::indent, .width = 4, .contentStart = details ? details->marker.end : begin};
        break;
      case NodeKind::referenceDefinition:
        if (details)
          addPiece(frame, details->destination.begin, details->destination.end, RoleSet::bit(Role::linkDestination));
        break;
      case NodeKind::table:
        if (details && !details->marker.empty()) {
          std::uint32_t rowEnd = details->marker.end;
          addPiece(frame, details->marker.begin, rowEnd + lineEndLength(rowEnd),
                   kHidden | RoleSet::bit(Role::tableDelimiter));
        }
        break;
      case NodeKind::link:
      case NodeKind::image: {
        addPiece(frame, begin, content.begin, kHidden);
        SourceRange destination = details ? details->destination : SourceRange{};
        // A destination that is missing or lies outside the node becomes an empty range at end, so
        // all that follows the text is one piece, such as "][lab]". Otherwise there are three:
        // "](", "i.png" and ")" for "![alt](i.png)".
        if (destination.begin < content.end || destination.end > end) destination = {end, end};
        addPiece(frame, content.end, destination.begin, kHidden);
        addPiece(frame, destination.begin, destination.end, kHidden | RoleSet::bit(Role::linkDestination));
        addPiece(frame, destination.end, end, kHidden);
        break;
      }
      case NodeKind::emphasis:
      case NodeKind::strong:
      case NodeKind::strikethrough:
      case NodeKind::codeSpan:
      case NodeKind::inlineMath:
      case NodeKind::displayMath:
      case NodeKind::autolink:
      case NodeKind::wikiLink:
      case NodeKind::escape:
      case NodeKind::hardBreak:
        addEnds(frame, content);
        break;
      case NodeKind::footnoteReference:
        if (begin + 1 < end && text_[begin + 1] == '^') addPiece(frame, begin + 1, begin + 2, kHidden);
        break;
      default:
        break;
    }

    if (container) {
      container->firstLine = lineStart(begin);
      frame.container = true;
      chain_.push_back(*container);
      // This node's marks on its first line are queued as pieces already. A pending line start at
      // or before begin would make emit look for the new container's prefix on the line where it
      // opens.
      if (pendingLineStart_ != kNone && pendingLineStart_ <= begin) pendingLineStart_ = kNone;
    }
    // push_back may move the frames, so parent must not be used after this.
    frames_.push_back(frame);
  }

  // A list item's marks, and the indent its later lines carry.
  Container listItem(Frame& frame, const Node& node, const fennel::NodeDetails* details) {
    std::uint32_t begin = frame.cursor;
    SourceRange marker = details ? details->marker : SourceRange{begin, begin};
    marker.begin = std::clamp(marker.begin, begin, frame.end);
    marker.end = std::clamp(marker.end, marker.begin, frame.end);
    std::uint32_t afterMarker = skipBlanks(marker.end, frame.end);
    // The ordered flag sits on the list; an item's marker says it directly.
    bool ordered = !marker.empty() && text_[marker.begin] >= '0' && text_[marker.begin] <= '9';
    SourceRange checkbox = details && node.has(NodeFlag::task) ? details->checkbox : SourceRange{};
    // A bullet hides along with the blanks after it, while a number stays visible and its piece
    // stops at marker.end. In "- [x] done" the marker piece is 0 to 2 and the box piece 2 to 6.
    std::uint64_t markerBits = RoleSet::bit(Role::listMarker) | (ordered ? 0 : kHidden);
    if (!checkbox.empty() && checkbox.begin >= marker.end) {
      addPiece(frame, marker.begin, ordered ? marker.end : checkbox.begin, markerBits);
      addPiece(frame, checkbox.begin, skipBlanks(checkbox.end, frame.end), kHidden | RoleSet::bit(Role::taskBox));
    } else {
      addPiece(frame, marker.begin, ordered ? marker.end : afterMarker, markerBits);
    }

    // Later lines are indented to where the content starts (one column past the marker
    // when the content starts on a later line or behind a code indent).
    std::uint32_t spaces = afterMarker - marker.end;
    bool contentOnFirstLine = afterMarker < frame.end && !isLineEnd(text_[afterMarker]);
    // For "- a" the marker ends at 1 and the text starts at 2, so spaces is 1 and the width 2; "1.
    // one" gives 3.
    if (!contentOnFirstLine || spaces > 4 || spaces == 0) spaces = 1;
    // floor moves from the line's start past what outer containers own on this line: the prefix
    // consumePrefix took, or the first-line marks of the enclosing container. The blanks from
    // there to begin are the marker's own indent. In "  - sub" below "- [x] done" the outer item's
    // prefix covers both blanks, so markerIndent is 0 and the width is 2 rather than 4.
    std::uint32_t floor = lineStart(begin);
    if (linePrefixLine_ == floor) floor = std::max(floor, linePrefixEnd_);
    if (!chain_.empty() && chain_.back().firstLine == floor) floor = std::max(floor, chain_.back().contentStart);
    std::uint32_t markerIndent = 0;
    for (std::uint32_t p = floor; p < begin && isBlank(text_[p]); ++p) ++markerIndent;
    if (floor > begin || markerIndent != begin - floor) markerIndent = 0;
    std::uint32_t contentStart = contentOnFirstLine ? afterMarker : marker.end;
    return Container{.kind = Container::Kind::indent,
                     .width = markerIndent + (marker.end - begin) + spaces,
                     .contentStart = contentStart};
  }

  static bool isLeafBlock(const Node& node, NodeIndex index) {
    switch (node.kind) {
      case NodeKind::frontMatter:
      case NodeKind::paragraph:
      case NodeKind::heading:
      case NodeKind::thematicBreak:
      case NodeKind::codeBlock:
      case NodeKind::htmlBlock:
      case NodeKind::mathBlock:
      case NodeKind::table:
      case NodeKind::referenceDefinition:
        return true;
      case NodeKind::blockQuote:
      case NodeKind::listItem:
      case NodeKind::footnoteDefinition:
        return node.end == index + 1;  // a container with nothing inside stands for its line
      default:
        return false;
    }
  }

  // The list must stay ascending for splitIntoBlocks, so a block that begins on the same line as
  // the one before adds nothing.
  void markBlockStart(std::uint32_t begin) {
    std::uint32_t start = lineStart(begin);
    if (blockStarts_.empty() || start > blockStarts_.back()) blockStarts_.push_back(start);
  }

  // Takes the first word of the info string, up to a blank or '{', and gives equal words one
  // index: "rust title=x" and "rust" share theirs. Returns 0 if no word is left.
  std::uint16_t language(SourceRange info) {
    if (info.empty() || info.end > text_.size()) return 0;
    std::string_view text(text_.data() + info.begin, info.length());
    text = text.substr(0, text.find_first_of(" \t{"));
    if (text.empty()) return 0;
    auto [it, inserted] = languages_.try_emplace(std::string(text), 0);
    if (inserted) {
      if (out_.languages.size() > std::numeric_limits<std::uint16_t>::max()) {
        it->second = 0;  // a hostile note's millionth language: styled as code without one
      } else {
        it->second = static_cast<std::uint16_t>(out_.languages.size());
        out_.languages.push_back(it->first);
      }
    }
    return it->second;
  }

  // The rest of the node's text is written while its pieces and container are still in place.
  // After that the parent's cursor jumps to the node's end, so the parent does not write these
  // bytes again.
  void pop() {
    Frame frame = frames_.back();
    emitGap(frame, frame.end);
    frames_.pop_back();
    frames_.back().cursor = frame.end;
    pieces_.resize(frame.firstPiece);
    if (frame.container) chain_.pop_back();
  }

  // The frame's own text from its cursor up to `to`, its marks in their roles.
  void emitGap(Frame& frame, std::uint32_t to) {
    while (frame.cursor < to) {
      while (frame.nextPiece < frame.endPiece && pieces_[frame.nextPiece].end <= frame.cursor) ++frame.nextPiece;
      if (frame.nextPiece == frame.endPiece || pieces_[frame.nextPiece].begin >= to) {
        emitOwn(frame, frame.cursor, to);
        frame.cursor = to;
        return;
      }
      const Piece& piece = pieces_[frame.nextPiece];
      if (piece.begin > frame.cursor) {
        emitOwn(frame, frame.cursor, piece.begin);
        frame.cursor = piece.begin;
      }
      std::uint32_t stop = std::min(piece.end, to);
      emit(frame.cursor, stop, piece.set);
      frame.cursor = stop;
    }
  }

  void emitOwn(const Frame& frame, std::uint32_t begin, std::uint32_t end) {
    if (!frame.pipes) {
      emit(begin, end, frame.set);
      return;
    }
    // A '|' inside a cell belongs to the cell's frame and does not reach this scan. The
    // delimiter's set is interned at the first pipe and reused for the rest of the stretch.
    std::uint32_t pipe = kNone;
    for (std::uint32_t p = begin; p < end; ++p) {
      if (text_[p] != '|') continue;
      if (p > begin) emit(begin, p, frame.set);
      if (pipe == kNone) pipe = with(frame.set, kHidden | RoleSet::bit(Role::tableDelimiter));
      emit(p, p + 1, pipe);
      begin = p + 1;
    }
    if (begin < end) emit(begin, end, frame.set);
  }

  // Text in one role set; inside containers, each new line first gives up its container marks.
  void emit(std::uint32_t begin, std::uint32_t end, std::uint32_t set) {
    if (chain_.empty()) {
      run(begin, end, set);
      return;
    }
    while (begin < end) {
      // pendingLineStart_ outlives the call, since a line may end in one node's text and the next
      // begin in another's. It is cleared before consumePrefix, which can return begin unchanged;
      // otherwise this loop would not move on.
      if (begin == pendingLineStart_) {
        pendingLineStart_ = kNone;
        begin = consumePrefix(begin, end, set);
        continue;
      }
      const char* p = std::find_if(text_.data() + begin, text_.data() + end, isLineEnd);
      auto lineEnd = static_cast<std::uint32_t>(p - text_.data());
      if (lineEnd == end) {
        run(begin, end, set);
        return;
      }
      std::uint32_t next = lineEnd + lineEndLength(lineEnd);
      // A range can end between \r and \n. stop keeps the run inside it, while pendingLineStart_
      // points past both characters, so no prefix is looked for between them.
      std::uint32_t stop = std::min(next, end);
      run(begin, stop, set);
      begin = stop;
      pendingLineStart_ = next;
    }
  }

  // Gives the start of a line to the containers in chain_, outermost first, and returns where the
  // line's content starts. A container whose mark is missing ends the search, so inner ones get
  // nothing.
  std::uint32_t consumePrefix(std::uint32_t position, std::uint32_t limit, std::uint32_t set) {
    std::uint32_t p = position;
    std::uint32_t column = 0;
    for (const Container& container : chain_) {
      std::uint32_t q = p;
      std::uint32_t c = column;
      if (container.kind == Container::Kind::quote) {
        while (q < limit && text_[q] == ' ' && c - column < 3) ++q, ++c;
        // p still stands before the spaces just skipped, so they stay with the text. This is how
        // "lazy" after "> c" remains in the paragraph's run.
        if (q >= limit || text_[q] != '>') break;  // a lazy line: no further marks
        ++q, ++c;
        if (q < limit && isBlank(text_[q])) ++q, ++c;
        run(p, q, with(set, kHidden | RoleSet::bit(Role::quoteMarker)));
      } else {
        std::uint32_t target = column + container.width;
        while (q < limit && c < target && isBlank(text_[q])) {
          // A tab counts up to the next multiple of 4: at column 2 it adds 2. It may carry c past
          // target, and the next container then measures from there.
          c += text_[q] == '\t' ? 4 - c % 4 : 1;
          ++q;
        }
        if (q > p) run(p, q, with(set, kHidden | RoleSet::bit(Role::indentation)));
        if (c < target) {
          p = q;
          break;
        }
      }
      p = q;
      column = c;
    }
    linePrefixLine_ = position;
    linePrefixEnd_ = p;
    return p;
  }

  // Joins text to the last run when the two touch and share a set; comparing ids is enough because
  // table_ keeps sets distinct.
  void run(std::uint32_t begin, std::uint32_t end, std::uint32_t set) {
    if (begin >= end) return;
    if (!out_.runs.empty() && out_.runs.back().roleSet == set && out_.runs.back().range.end == begin) {
      out_.runs.back().range.end = end;
      return;
    }
    out_.runs.push_back(RoleRun{{begin, end}, set});
  }

  // Cuts runs at block starts and lists each block's runs.
  void splitIntoBlocks(std::uint32_t size) {
    if (blockStarts_.empty() || blockStarts_.front() != 0) blockStarts_.insert(blockStarts_.begin(), 0);
    std::vector<RoleRun> runs;
    runs.reserve(out_.runs.size() + blockStarts_.size());
    out_.blocks.reserve(blockStarts_.size());
    std::size_t next = 0;
    for (RoleRun run : out_.runs) {
      // Runs and starts are both ascending, so one forward pass is enough. A run of 3 to 10 with
      // starts at 5 and 8 becomes 3 to 5, 5 to 8 and 8 to 10, all with the same set.
      while (next < blockStarts_.size() && blockStarts_[next] < run.range.end) {
        std::uint32_t start = blockStarts_[next];
        if (start > run.range.begin) {
          runs.push_back(RoleRun{{run.range.begin, start}, run.roleSet});
          run.range.begin = start;
        }
        if (!out_.blocks.empty()) out_.blocks.back().endRun = static_cast<std::uint32_t>(runs.size());
        // The end and endRun are provisional: the next block's start settles them, while the last
        // block keeps size as its end and gets its endRun after the loop.
        out_.blocks.push_back(StyledBlock{{start, size}, static_cast<std::uint32_t>(runs.size()), 0});
        if (out_.blocks.size() > 1) out_.blocks[out_.blocks.size() - 2].range.end = start;
        ++next;
      }
      runs.push_back(run);
    }
    if (!out_.blocks.empty()) out_.blocks.back().endRun = static_cast<std::uint32_t>(runs.size());
    out_.runs = std::move(runs);
  }

  const AST& ast_;
  const std::string& text_;
  RoleRuns& out_;
  RoleSetTable table_;
  std::vector<Frame> frames_;
  std::vector<Piece> pieces_;
  std::vector<Container> chain_;
  std::vector<std::uint32_t> blockStarts_;
  std::unordered_map<std::string, std::uint16_t> languages_;
  std::uint32_t pendingLineStart_ = kNone;  // a line start whose container marks are still to take
  std::uint32_t linePrefixLine_ = kNone;    // the last line whose marks were taken, and where they ended
  std::uint32_t linePrefixEnd_ = 0;
};

}  // namespace

RoleRuns computeRoleRuns(const fennel::AST& ast, std::uint32_t byteOffset) {
  RoleRuns out;
  Builder(ast, out).build();
  // Shifted after the build, because Builder uses the same numbers to index the tree's text.
  if (byteOffset != 0) {
    for (RoleRun& run : out.runs) run.range = {run.range.begin + byteOffset, run.range.end + byteOffset};
    for (StyledBlock& block : out.blocks) block.range = {block.range.begin + byteOffset, block.range.end + byteOffset};
  }
  return out;
}

}  // namespace scribe
