/*
 * Finds the block structure of a Markdown text by letting cmark-gfm parse a rewritten copy of
 * equal length, then reports the blocks as byte ranges of the original. parseBlocks cuts off a
 * byte order mark and front matter, and neutralizeLine rewrites the copy line by line while
 * collecting footnote labels. Those labels become a short paragraph fed to cmark ahead of the
 * body, so cmark's line numbers may be shifted; PositionMap undoes that shift. "$$" blocks come
 * from a cmark extension whose node type lives in a process-wide variable, which is why it is
 * created and used under the mutex.
 */
#include "Fennel/internal/BlockSource.h"

#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>

#include "Fennel/internal/Utf8.h"

namespace fennel::internal {

namespace {

// ---- "$$" math blocks --------------------------------------------------------------------
// A block extension: a line holding only "$$" opens the block, the next such line closes it.
// The block takes its lines whole (nothing inside is parsed), like a fenced code block.

cmark_node_type gMathBlockType = CMARK_NODE_NONE;
int gClosedMark = 0;  // its address marks a math block whose closing line has been seen

// An empty range counts as blank, so a fence that ends exactly at `len` is accepted.
bool restIsBlank(const unsigned char* input, int from, int len) {
  for (int k = from; k < len; ++k) {
    if (!isAsciiWhitespace(input[k])) return false;
  }
  return true;
}

// `first + 1 < len` guards the read of the second "$". "$$" followed by spaces passes; "$$$" and
// "$$ x" fail because something other than white space follows the pair.
bool isMathFence(const unsigned char* input, int first, int len) {
  return first + 1 < len && input[first] == '$' && input[first + 1] == '$' &&
         restIsBlank(input, first + 2, len);
}

// Moves cmark to the last byte of the line, the line end, so the block starters it tries next find
// nothing in the text. With len 5 and offset 0 it advances 4. The final 0 makes cmark count bytes,
// not tab-expanded columns.
void consumeLine(cmark_parser* parser, const unsigned char* input, int len) {
  int count = len - 1 - cmark_parser_get_offset(parser);
  if (count > 0) cmark_parser_advance_offset(parser, reinterpret_cast<const char*>(input), count, 0);
}

// Returning nullptr tells cmark that no block starts here. A line indented far enough for indented
// code is refused, so "$$" can still appear inside such code.
cmark_node* openMathBlock(cmark_syntax_extension* extension, int indented, cmark_parser* parser,
                          cmark_node* parent, unsigned char* input, int len) {
  if (indented) return nullptr;
  int first = cmark_parser_get_first_nonspace(parser);
  if (!isMathFence(input, first, len)) return nullptr;
  // `first` is a 0-based index while cmark's columns are 1-based, hence the + 1.
  cmark_node* node = cmark_parser_add_child(parser, parent, gMathBlockType, first + 1);
  if (node == nullptr) return nullptr;
  cmark_node_set_syntax_extension(node, extension);
  consumeLine(parser, input, len);
  return node;
}

// Decides for every new line whether an open math block goes on: 1 keeps it open, 0 ends it. An
// unclosed block therefore runs to the end of its container.
int matchMathBlock(cmark_syntax_extension*, cmark_parser* parser, unsigned char* input, int len,
                   cmark_node* container) {
  // The closing fence was the previous line. Ending the block one line late makes cmark count the
  // fence itself as part of the block, so the reported end covers it.
  if (cmark_node_get_user_data(container) == &gClosedMark) return 0;
  int first = cmark_parser_get_first_nonspace(parser);
  // A "$$" indented by four or more columns is content and does not close the block.
  if (cmark_parser_get_indent(parser) <= 3 && isMathFence(input, first, len)) {
    cmark_node_set_user_data(container, &gClosedMark);
  }
  consumeLine(parser, input, len);
  return 1;
}

// Refusing every child type keeps cmark from nesting other blocks in the math block.
int mathBlockCanContain(cmark_syntax_extension*, cmark_node*, cmark_node_type) { return 0; }

const char* mathBlockTypeString(cmark_syntax_extension*, cmark_node*) { return "math_block"; }

// The static initializer runs once, on the first call, and also sets gMathBlockType. It has to run
// before that variable is compared with a node's type; parseBlocks calls it with the mutex held.
cmark_syntax_extension* mathExtension() {
  static cmark_syntax_extension* extension = [] {
    // The argument 0 asks for a block type rather than an inline one.
    gMathBlockType = cmark_syntax_extension_add_node(0);
    cmark_syntax_extension* made = cmark_syntax_extension_new("fennel_math_block");
    cmark_syntax_extension_set_open_block_func(made, openMathBlock);
    cmark_syntax_extension_set_match_block_func(made, matchMathBlock);
    cmark_syntax_extension_set_can_contain_func(made, mathBlockCanContain);
    cmark_syntax_extension_set_get_type_string_func(made, mathBlockTypeString);
    return made;  // lives as long as the process, like cmark's own extensions
  }();
  return extension;
}

// cmark-gfm keeps process-wide state for extensions; one parse at a time keeps it consistent.
std::mutex& cmarkMutex() {
  static std::mutex mutex;
  return mutex;
}

// ---- Front matter ------------------------------------------------------------------------

bool isFenceLine(std::string_view line, char fenceChar) {
  // Exactly three fence characters, then nothing but spaces or tabs: "---  " is a fence, "----" is
  // not.
  if (line.size() < 3 || line[0] != fenceChar || line[1] != fenceChar || line[2] != fenceChar)
    return false;
  for (std::size_t i = 3; i < line.size(); ++i) {
    if (!isSpaceOrTab(static_cast<unsigned char>(line[i]))) return false;
  }
  return true;
}

// Front matter must open on the first line of the body. For "---\na: 1\n---\n" the lines start at
// 0, 4 and 9, giving opening [0,3), content [4,9), closing [9,12) and range [0,12).
std::optional<FrontMatterBlock> findFrontMatter(std::string_view text, const LineTable& lines,
                                                std::uint32_t bodyStart) {
  std::uint32_t first = lines.lineOf(bodyStart);
  std::string_view opening = text.substr(bodyStart, lines.contentEnd(first) - bodyStart);
  // A fence on the last line has no room for a closing one, so it is left to cmark as ordinary
  // Markdown.
  if (!isFenceLine(opening, '-') || first + 1 >= lines.lineCount()) return std::nullopt;
  for (std::uint32_t line = first + 1; line < lines.lineCount(); ++line) {
    std::string_view content =
        text.substr(lines.start(line), lines.contentEnd(line) - lines.start(line));
    // Either "---" or "..." closes the block, and the first such line wins.
    if (isFenceLine(content, '-') || isFenceLine(content, '.')) {
      FrontMatterBlock block;
      block.opening = {bodyStart, bodyStart + 3};
      block.closing = {lines.start(line), lines.start(line) + 3};
      block.range = {bodyStart, lines.contentEnd(line)};
      // The content includes the line end before the closing fence, and is empty when the closing
      // fence directly follows the opening one.
      block.content = {lines.start(first + 1), lines.start(line)};
      return block;
    }
  }
  return std::nullopt;
}

// ---- The copy cmark reads ----------------------------------------------------------------

bool looksLikeThematicBreak(const char* s, std::size_t len) {
  // Reads s[0] unchecked, so the caller must pass at least one byte. "- - -" counts three marks
  // and passes; "--- a" stops at the letter.
  char mark = s[0];
  int count = 0;
  for (std::size_t i = 0; i < len; ++i) {
    if (s[i] == mark) ++count;
    else if (!isSpaceOrTab(static_cast<unsigned char>(s[i]))) return false;
  }
  return count >= 3;
}

// These tags may end an HTML block anywhere in a line, so a "<" that begins one has to survive.
bool isType1ClosingTag(const char* s, std::size_t k, std::size_t len) {
  std::string_view rest(s + k, len - k);
  for (std::string_view tag : {"</script>", "</pre>", "</style>", "</textarea>"}) {
    if (startsWithAsciiNoCase(rest, 0, tag)) return true;
  }
  return false;
}

// Replaces the characters of s[from, len) that only inline syntax reads. Kept: what HTML
// blocks need to start and end ("<!", "<![", "]]>", "</script>" and its kin).
constexpr std::array<bool, 256> makeInlineOnlyTable() {
  std::array<bool, 256> table{};
  for (unsigned char c : std::string_view("\\&*_`![]<")) table[c] = true;
  return table;
}
// Bytes from 0x80 up are false in this table, so multi-byte UTF-8 characters pass through
// unchanged.
constexpr std::array<bool, 256> kInlineOnly = makeInlineOnlyTable();

// Works in place and swaps one byte for one letter, so cmark's columns stay valid for the
// original. Going left to right matters: the tests on s[k - 1] see bytes that have already been
// rewritten.
void neutralizeRest(char* s, std::size_t from, std::size_t len, bool keepFirstBacktick) {
  for (std::size_t k = from; k < len; ++k) {
    if (!kInlineOnly[static_cast<unsigned char>(s[k])]) continue;
    switch (s[k]) {
      case '\\':
      case '&':
      case '*':
      case '_':
        s[k] = 'a';
        break;
      case '`':
        // A backtick after the opening run means the line is no code fence. One is enough to tell
        // cmark so: "```a`b`" becomes "```a`ba".
        if (keepFirstBacktick) keepFirstBacktick = false;
        else s[k] = 'a';
        break;
      case '!':
        // An earlier "<" in this range has normally become a letter by now, so this keeps the "!"
        // after the line-leading "<" that neutralizeLine stepped over.
        if (!(k > 0 && s[k - 1] == '<')) s[k] = 'a';
        break;
      case '[':
        if (!(k >= 2 && s[k - 1] == '!' && s[k - 2] == '<')) s[k] = 'a';
        break;
      case ']': {
        // The first test recognizes the first bracket of "]]>", the second test the second one. In
        // "]]]>" the extra leading bracket fails both, giving "a]]>".
        bool cdataEnd = (k + 2 < len && s[k + 1] == ']' && s[k + 2] == '>') ||
                        (k >= 1 && s[k - 1] == ']' && k + 1 < len && s[k + 1] == '>');
        if (!cdataEnd) s[k] = 'a';
        break;
      }
      case '<':
        if (!isType1ClosingTag(s, k, len)) s[k] = 'a';
        break;
      default:
        break;
    }
  }
}

// Walks the container marks at the start of a line (block quotes, list markers, footnote
// labels), then neutralizes what follows. Thematic breaks are kept whole when short or
// unindented, since cmark tests them before list markers.
void neutralizeLine(char* s, std::size_t len, std::vector<std::string_view>& footnoteLabels) {
  std::size_t i = 0;
  // `column` runs from the start of the line, while `indent` is reset after each container mark
  // and measures the white space before the next one.
  std::uint32_t column = 0;
  std::uint32_t indent = 0;
  while (true) {
    indent = 0;
    while (i < len && isSpaceOrTab(static_cast<unsigned char>(s[i]))) {
      // A tab reaches the next multiple of four: at column 2 it is 4 - 2 % 4 = 2 wide.
      std::uint32_t width = s[i] == '\t' ? 4 - column % 4 : 1;
      column += width;
      indent += width;
      ++i;
    }
    if (i >= len) return;
    char c = s[i];
    // A longer run that is indented by four or more falls through to the tests below, where a "*"
    // or "_" that opens no container ends up as a letter.
    if ((c == '*' || c == '-' || c == '_') && looksLikeThematicBreak(s + i, len - i) &&
        (indent < 4 || len - i <= 256)) {
      return;
    }
    // A block quote mark, or a bullet followed by white space or the line end.
    if (c == '>' || ((c == '-' || c == '+' || c == '*') &&
                     (i + 1 == len || isSpaceOrTab(static_cast<unsigned char>(s[i + 1]))))) {
      // Turning the mark into a letter makes cmark see plain text here, which caps how deep
      // containers can nest.
      if (column >= kMaxContainerColumn) {
        s[i] = 'a';
        break;
      }
      ++i;
      ++column;
      continue;
    }
    // cmark accepts at most nine digits in a list number. With ten, the scan stops on the tenth
    // digit instead of "." or ")", and the line is treated as text.
    if (isAsciiDigit(static_cast<unsigned char>(c))) {
      std::size_t j = i;
      while (j < len && j - i < 9 && isAsciiDigit(static_cast<unsigned char>(s[j]))) ++j;
      if (j < len && (s[j] == '.' || s[j] == ')') &&
          (j + 1 == len || isSpaceOrTab(static_cast<unsigned char>(s[j + 1])))) {
        if (column >= kMaxContainerColumn) {
          // Changing the delimiter is enough: "7." becomes "7a", which starts no list.
          s[j] = 'a';
          break;
        }
        column += static_cast<std::uint32_t>(j + 1 - i);
        i = j + 1;
        continue;
      }
      break;
    }
    if (c == '[' && i + 1 < len && s[i + 1] == '^' && column < kMaxContainerColumn) {
      std::size_t k = i + 2;
      while (k < len && s[k] != ']' && !isSpaceOrTab(static_cast<unsigned char>(s[k]))) ++k;
      // The label must not be empty or contain white space, and "]:" must follow it directly.
      if (k > i + 2 && k + 1 < len && s[k] == ']' && s[k + 1] == ':') {
        // The label is rewritten before it is recorded, so the reference made from it later is
        // spelled as cmark reads the definition. "[^a_b]: x" is recorded as "aab".
        neutralizeRest(s, i + 2, k, false);
        // The view points into the caller's buffer, so that buffer must not be resized or freed
        // while the labels are in use.
        footnoteLabels.emplace_back(s + i + 2, k - i - 2);
        column += static_cast<std::uint32_t>(k + 2 - i);
        i = k + 2;
        continue;
      }
    }
    break;
  }
  if (i < len && s[i] == '`') {
    std::size_t run = i;
    while (run < len && s[run] == '`') ++run;
    // Three or more backticks may open or close a code fence and are kept. A shorter run is left
    // to the call at the end, which turns it into letters.
    if (run - i >= 3) {
      neutralizeRest(s, run, len, true);
      return;
    }
  }
  // Stepping over a leading "<" lets an HTML block start here: "<!-- *x* -->" becomes "<!-- axa
  // -->" and is still a comment to cmark.
  if (i < len && s[i] == '<') ++i;
  // Link definitions lose their brackets as well: "[a]: b" turns into "aaa: b", so cmark reports a
  // paragraph instead of consuming the line.
  neutralizeRest(s, i, len, false);
}

// ---- Positions ---------------------------------------------------------------------------

struct PositionMap {
  std::string_view text;
  const LineTable* lines;
  int prefixLines;           // synthetic lines cmark read before the text
  std::uint32_t firstLine;   // the original line the body starts on
  std::uint32_t bodyStart;   // byte where the body starts (after a byte order mark or front matter)

  bool isSynthetic(int cmarkLine) const { return cmarkLine <= prefixLines; }

  std::uint32_t lineIndex(int cmarkLine) const {
    std::int64_t line = static_cast<std::int64_t>(firstLine) + (cmarkLine - prefixLines - 1);
    line = std::clamp<std::int64_t>(line, 0, lines->lineCount() - 1);
    return static_cast<std::uint32_t>(line);
  }
  std::uint32_t base(std::uint32_t line) const {
    // cmark never saw the bytes before bodyStart, so columns on the first body line count from
    // there. After a byte order mark, column 1 is byte 3.
    return line == firstLine ? bodyStart : lines->start(line);
  }
  // cmark columns are 1-based bytes; the start of a block is the byte at its column.
  std::uint32_t startOffset(int cmarkLine, int column) const {
    std::uint32_t line = lineIndex(cmarkLine);
    std::int64_t offset = static_cast<std::int64_t>(base(line)) + std::max(column - 1, 0);
    return static_cast<std::uint32_t>(std::min<std::int64_t>(offset, lines->contentEnd(line)));
  }
  // The end column is the last byte, inclusive; column 0 means "before this line".
  std::uint32_t endOffset(int cmarkLine, int column) const {
    std::uint32_t line = lineIndex(cmarkLine);
    // A 1-based inclusive column equals a 0-based exclusive end, so nothing is subtracted. On a
    // line starting at byte 10, column 3 starts at 12 but ends at 13.
    std::int64_t offset = static_cast<std::int64_t>(base(line)) + std::max(column, 0);
    return static_cast<std::uint32_t>(std::min<std::int64_t>(offset, lines->contentEnd(line)));
  }
};

std::uint32_t trimTrailingWhitespace(std::string_view text, std::uint32_t begin, std::uint32_t end) {
  while (end > begin && isAsciiWhitespace(static_cast<unsigned char>(text[end - 1]))) --end;
  return end;
}

// cmark places a footnote definition after its label, so this looks back on the same line for the
// "[^". Taking the last one before `at` gives each definition its own label in "[^a]: [^b]: x".
std::uint32_t footnoteTokenStart(std::string_view text, const LineTable& lines, std::uint32_t at) {
  std::uint32_t lineStart = lines.start(lines.lineOf(at));
  std::string_view before = text.substr(lineStart, at - lineStart);
  std::size_t found = before.rfind("[^");
  return found == std::string_view::npos ? at : lineStart + static_cast<std::uint32_t>(found);
}

// cmark's iterator sends no exit event for these types, so they must not be pushed on the stack of
// open containers.
bool isLeaf(cmark_node_type type) {
  return type == CMARK_NODE_CODE_BLOCK || type == CMARK_NODE_HTML_BLOCK ||
         type == CMARK_NODE_THEMATIC_BREAK;
}

}  // namespace

// `lines` must describe this same `text`, because offsets from one are used to index the other.
// The copy is prepared before the lock is taken, which keeps that work out of the serialized part.
BlockParse parseBlocks(std::string_view text, const LineTable& lines) {
  BlockParse result;
  std::uint32_t bodyStart = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  if (auto frontMatter = findFrontMatter(text, lines, bodyStart)) {
    bodyStart = lines.next(lines.lineOf(frontMatter->closing.begin));
    result.frontMatter = frontMatter;
  }
  std::uint32_t firstLine = lines.lineOf(bodyStart);

  // The label views point into this string, so it must keep its size until the prefix has been
  // built.
  std::string body(text.substr(bodyStart));
  std::vector<std::string_view> footnoteLabels;
  {
    char* data = body.data();
    const std::size_t size = body.size();
    // cmark widens NUL to U+FFFD, which would move every later column of its line.
    for (void* nul = std::memchr(data, '\0', size); nul != nullptr;
         nul = std::memchr(nul, '\0', size - static_cast<std::size_t>(static_cast<char*>(nul) - data))) {
      *static_cast<char*>(nul) = '\x01';
    }
    // Without carriage returns the line ends can be found with memchr, which is faster than
    // testing each byte.
    const bool carriageReturns = std::memchr(data, '\r', size) != nullptr;
    std::size_t lineStart = 0;
    while (lineStart <= size) {
      std::size_t lineEnd;
      if (carriageReturns) {
        lineEnd = lineStart;
        while (lineEnd < size && !isLineEnd(static_cast<unsigned char>(data[lineEnd]))) ++lineEnd;
      } else {
        const void* found = std::memchr(data + lineStart, '\n', size - lineStart);
        lineEnd = found ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : size;
      }
      neutralizeLine(data + lineStart, lineEnd - lineStart, footnoteLabels);
      if (lineEnd >= size) break;
      // "\r\n" is one line end: in "a\r\nb" the end is found at 1 and the next line starts at 3.
      lineStart = lineEnd + (data[lineEnd] == '\r' && lineEnd + 1 < size && data[lineEnd + 1] == '\n' ? 2 : 1);
    }
  }

  // cmark-gfm drops footnote definitions that nothing refers to, and it cannot see references
  // in the neutralized copy; a synthetic paragraph ahead of the text refers to every label.
  std::string prefix;
  {
    std::unordered_set<std::string_view> seen;
    for (std::string_view label : footnoteLabels) {
      if (!seen.insert(label).second) continue;
      prefix += "[^";
      prefix += label;
      prefix += "] ";
    }
    // The blank line ends the synthetic paragraph; otherwise the first line of the body could
    // continue it.
    if (!prefix.empty()) prefix += "\n\n";
  }

  // The prefix takes two lines, the references and the blank line, since a label cannot contain a
  // line end. Changing the prefix's line ends means changing this number.
  PositionMap map{text, &lines, prefix.empty() ? 0 : 2, firstLine, bodyStart};

  std::lock_guard lock(cmarkMutex());
  cmark_syntax_extension* math = mathExtension();
  cmark_parser* parser = cmark_parser_new(CMARK_OPT_FOOTNOTES);
  cmark_parser_attach_syntax_extension(parser, math);
  if (!prefix.empty()) cmark_parser_feed(parser, prefix.data(), prefix.size());
  cmark_parser_feed(parser, body.data(), body.size());
  cmark_node* document = cmark_parser_finish(parser);

  constexpr std::uint32_t kSkipped = kNoBlock - 1;
  std::vector<std::uint32_t> open;  // our index of each open container; kSkipped if dropped
  cmark_iter* iter = cmark_iter_new(document);
  cmark_event_type event;
  while ((event = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
    cmark_node* node = cmark_iter_get_node(iter);
    auto type = cmark_node_get_type(node);
    if (type == CMARK_NODE_DOCUMENT) continue;
    if (event == CMARK_EVENT_EXIT) {
      // Containers push exactly one entry when entered, dropped ones included, so each exit
      // removes the entry of its own node.
      if (!open.empty()) open.pop_back();
      continue;
    }
    bool container = !isLeaf(type);
    bool skipInlines = type == CMARK_NODE_PARAGRAPH || type == CMARK_NODE_HEADING;
    if (skipInlines) {
      // The reset makes the node's exit the current event, so the next step is already past it and
      // past the inline children. With no exit event to come, nothing may be pushed for this node.
      cmark_iter_reset(iter, node, CMARK_EVENT_EXIT);
      container = false;
    }

    CmarkBlock block;
    bool known = true;
    switch (type) {
      case CMARK_NODE_PARAGRAPH: block.kind = NodeKind::paragraph; break;
      case CMARK_NODE_HEADING:
        block.kind = NodeKind::heading;
        block.headingLevel = static_cast<std::uint8_t>(std::clamp(cmark_node_get_heading_level(node), 1, 6));
        break;
      case CMARK_NODE_THEMATIC_BREAK: block.kind = NodeKind::thematicBreak; break;
      case CMARK_NODE_BLOCK_QUOTE: block.kind = NodeKind::blockQuote; break;
      case CMARK_NODE_LIST:
        block.kind = NodeKind::list;
        block.ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
        block.tight = cmark_node_get_list_tight(node) != 0;
        block.listStart = cmark_node_get_list_start(node);
        break;
      case CMARK_NODE_ITEM: block.kind = NodeKind::listItem; break;
      case CMARK_NODE_CODE_BLOCK: {
        block.kind = NodeKind::codeBlock;
        int length = 0, offset = 0;
        char character = 0;
        // cmark writes the fence details through these pointers; the yes-or-no result is what gets
        // stored.
        block.fenced = cmark_node_get_fenced(node, &length, &offset, &character) != 0;
        break;
      }
      case CMARK_NODE_HTML_BLOCK: block.kind = NodeKind::htmlBlock; break;
      case CMARK_NODE_FOOTNOTE_DEFINITION: block.kind = NodeKind::footnoteDefinition; break;
      default:
        // The type is assigned at run time, so it cannot be a case label.
        if (type == gMathBlockType) block.kind = NodeKind::mathBlock;
        else known = false;
    }

    int startLine = cmark_node_get_start_line(node);
    if (!known || map.isSynthetic(startLine)) {
      // Keeps the stack in step with the exit event that will follow for this dropped container.
      if (container) open.push_back(kSkipped);
      continue;
    }
    std::uint32_t parent = kNoBlock;
    // The innermost kept container becomes the parent, so children of a dropped one attach to its
    // nearest kept ancestor.
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
      if (*it != kSkipped) {
        parent = *it;
        break;
      }
    }
    block.parent = parent;
    block.begin = map.startOffset(startLine, cmark_node_get_start_column(node));
    std::uint32_t end = map.endOffset(cmark_node_get_end_line(node), cmark_node_get_end_column(node));
    if (block.kind == NodeKind::footnoteDefinition) block.begin = footnoteTokenStart(text, lines, block.begin);
    // A block cmark closes on its own first line (an HTML comment on one line) reports an end
    // before its start: it ends with that line.
    if (cmark_node_get_end_line(node) < startLine || end <= block.begin) {
      end = std::max(end, lines.contentEnd(lines.lineOf(block.begin)));
    }
    // Trailing blank lines and line ends do not belong to the block; the end never moves before
    // its beginning.
    block.end = trimTrailingWhitespace(text, block.begin, end);
    block.firstLine = lines.lineOf(block.begin);
    // `end` is exclusive, so the last byte is at end - 1. An empty block has no last byte and
    // stays on its first line.
    block.lastLine = block.end > block.begin ? lines.lineOf(block.end - 1) : block.firstLine;
    auto index = static_cast<std::uint32_t>(result.blocks.size());
    result.blocks.push_back(block);
    if (container) open.push_back(index);
  }
  cmark_iter_free(iter);
  // The finished tree belongs to the caller and is not released with the parser.
  cmark_node_free(document);
  cmark_parser_free(parser);

  // The document's last children, when they are footnote definitions, are the ones cmark
  // moved there.
  for (std::size_t k = result.blocks.size(); k-- > 0;) {
    const CmarkBlock& block = result.blocks[k];
    // Nested blocks are passed over, so the backward walk compares top-level blocks alone and
    // stops at the first that is no footnote definition.
    if (block.parent != kNoBlock) continue;
    if (block.kind != NodeKind::footnoteDefinition) break;
    result.blocks[k].movedToEnd = true;
  }
  return result;
}

}  // namespace fennel::internal
