/*
 * Renders a parsed Markdown document as terminal lines, either laid out or as its styled source.
 * The laid-out path walks the blocks of the tree: containers push a prefix and recurse, while leaf
 * blocks gather visible text with collect, wrap or cut it to the width the prefixes leave, and
 * write it line by line. The source path skips the tree walk and cuts the styled runs as they
 * stand. Both share one ink table, one writer and the scratch flow_, and each entry function
 * builds a new Renderer for its single pass.
 */
#include "Scribe/TerminalRenderer.h"

#include <algorithm>
#include <cctype>

#include "Scribe/HtmlText.h"
#include "Scribe/TerminalFlow.h"
#include "Scribe/TerminalText.h"

namespace scribe {
namespace {

using fennel::AST;
using fennel::Node;
using fennel::NodeFlag;
using fennel::NodeIndex;
using fennel::NodeKind;
using fennel::SourceRange;

// The drawing characters, one set for UTF-8 and one for ASCII. Both tables below are filled by
// position, so a field added or moved here has to be added or moved in both.
struct Glyphs {
  std::string_view bar, rule, heavyRule, fold, dash;
  std::string_view bullets[3];
  std::string_view openTask, doneTask;
  std::string_view horizontal, vertical;
  std::string_view topLeft, topMiddle, topRight, midLeft, midMiddle, midRight, bottomLeft, bottomMiddle, bottomRight;
};
constexpr Glyphs kUnicodeGlyphs{"│", "─", "━", "⋯", "—", {"•", "◦", "▪"}, "☐", "☑", "─", "│", "┌", "┬", "┐", "├",
                                "┼", "┤", "└", "┴", "┘"};
constexpr Glyphs kAsciiGlyphs{"|", "-", "=", "...", "-", {"*", "-", "+"}, "[ ]", "[x]", "-", "|", "+", "+", "+", "+",
                              "+", "+", "+", "+",   "+"};

// Content narrower than this is not worth indenting further: deeper containers stop
// adding to the prefix.
constexpr int kMinContentWidth = 8;

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out.append(piece);
  return out;
}

// A container's contribution to the start of each line: `first` on its first line, `rest`
// (as wide) after.
struct PrefixPart {
  std::string first;
  std::string rest;
  InkId ink = kPlainInk;
  int width = 0;
  // Set once the part has been written; from then on `rest` takes the place of `first`.
  bool used = false;
};

// An image replaced by its placeholder, or a link followed by its target.
struct InlineEvent {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  // True for an image, whose whole source range gives way to the placeholder. False for a link,
  // where begin equals end and text is inserted at that point.
  bool replaces = false;
  NodeIndex node = fennel::kNoNode;
};

// Holds references into the document and the output, which must outlive it. Folds already drawn,
// prefixes and the column are state of one pass, so an instance serves for one call of render() or
// source().
class Renderer {
 public:
  Renderer(const TerminalDocument& document, const TerminalOptions& options, std::string& out)
      : doc_(document),
        ast_(document.ast),
        runs_(document.runs.runs),
        hidden_(document.hidden),
        sheet_(document.sheet),
        utf8_(options.utf8),
        width_(std::clamp(options.width, kMinTerminalWidth, kMaxTerminalWidth)),
        color_(options.color),
        glyphs_(options.utf8 ? kUnicodeGlyphs : kAsciiGlyphs),
        writer_(inks_, options.color, out),
        folded_(document.folded.begin(), document.folded.end()) {
    runInks_.reserve(document.styles.size());
    // The list is indexed by a run's roleSet, so a missing style still has to take a slot; it gets
    // the plain ink.
    for (const ResolvedStyle* style : document.styles) runInks_.push_back(style ? inks_.intern(inkFor(*style)) : 0);
    // foldHolding searches by start, and foldShown_ uses the positions of this sorted copy, so the
    // order must not change afterwards.
    std::sort(folded_.begin(), folded_.end(), [](SourceRange a, SourceRange b) { return a.begin < b.begin; });
    foldShown_.assign(folded_.size(), false);
  }

  void render() {
    if (ast_.nodes().empty()) return;
    blocks(0, false);
  }

  void source() {
    // All runs are gathered before any line is cut, since a line may be made of several runs and a
    // run may span several lines.
    for (const RoleRun& run : runs_) {
      InkId ink = run.roleSet < runInks_.size() ? runInks_[run.roleSet] : kPlainInk;
      std::string_view text = ast_.source(run.range);
      while (!text.empty()) {
        std::size_t lineEnd = text.find_first_of("\r\n");
        column_ += flow_.appendUnsafe(text.substr(0, lineEnd), ink, utf8_, column_);
        if (lineEnd == std::string_view::npos) break;
        // A "\r\n" pair is one line end; a lone '\r' or '\n' counts as well. Each becomes a single
        // '\n' in the flow.
        std::size_t length = text.compare(lineEnd, 2, "\r\n") == 0 ? 2 : 1;
        flow_.append("\n", kPlainInk);
        column_ = 0;
        text.remove_prefix(lineEnd + length);
      }
    }
    if (flow_.empty()) return;
    Wrapped lines = cutVerbatim(flow_, width_);
    std::size_t count = lines.lineCount();
    // A final line end makes cutVerbatim add an empty last line, whose word begins at the end of
    // the text. It is dropped, so "a\n" prints one line.
    if (count > 0 && lines.words[lines.lineBegin(count - 1)].begin == flow_.text.size()) --count;
    for (std::size_t line = 0; line < count; ++line) {
      writer_.line(flow_, lines, line);
      writer_.endLine();
    }
  }

 private:
  Ink inkFor(const ResolvedStyle& style) const {
    Ink ink;
    ink.bold = style.weight >= 600;
    ink.italic = style.italic;
    ink.underline = style.underline;
    ink.strikethrough = style.strikethrough;
    ink.background = style.background;
    // Body text keeps the terminal's colour; anything on a background names its own.
    if (style.background || style.color != sheet_.text) ink.foreground = style.color;
    return ink;
  }
  // Drawn decorations follow the body-text rule too.
  InkId colorInk(Color color) {
    Ink ink;
    if (color != sheet_.text) ink.foreground = color;
    return inks_.intern(ink);
  }
  InkId fillInk(const std::optional<Color>& background) {
    Ink ink;
    // Without a background this is the default look, which interns as kPlainInk.
    ink.background = background;
    return inks_.intern(ink);
  }

  // ---- Prefixes

  int prefixWidth() const {
    int width = 0;
    for (const PrefixPart& part : prefix_) width += part.width;
    return width;
  }
  // The lower limit also keeps the width positive for the wrapping and the rules.
  int contentWidth() const { return std::max(kMinContentWidth, width_ - prefixWidth()); }

  // `repeats`: the part shows on every line (a quote's bar); otherwise later lines get as
  // many spaces (a list marker).
  void pushPrefix(std::string first, InkId ink, bool repeats) {
    PrefixPart part;
    part.width = displayWidth(first);
    // At width 40 the prefixes may take 32 columns: with 30 in use, a part of 3 is left out. An
    // empty part is pushed in its place, because callers pop one part for each push.
    if (prefixWidth() + part.width > width_ - kMinContentWidth) {
      prefix_.push_back(PrefixPart{});  // too deep to indent further
      return;
    }
    // Spaces as wide as the marker line up the later lines with the text of the first.
    part.rest = repeats ? first : std::string(static_cast<std::size_t>(part.width), ' ');
    part.first = std::move(first);
    part.ink = ink;
    prefix_.push_back(std::move(part));
  }

  // To be called once for each output line, before its content: the call itself switches the parts
  // from `first` to `rest`.
  void writePrefix() {
    for (PrefixPart& part : prefix_) {
      writer_.text(part.used ? part.rest : part.first, part.ink);
      part.used = true;
    }
  }
  // Tells whether a list marker or label is still waiting for a line to stand on. Parts of width 0
  // show nothing and don't count.
  bool prefixHasUnusedMarker() const {
    return std::any_of(prefix_.begin(), prefix_.end(), [](const PrefixPart& p) { return !p.used && p.width > 0; });
  }

  void blankLine() {
    // Trailing parts made of spaces are dropped and the last visible one is trimmed, so blank
    // lines don't end in spaces. In a list inside a quote, the bar alone remains.
    std::size_t last = prefix_.size();
    while (last > 0 && prefix_[last - 1].rest.find_first_not_of(' ') == std::string::npos) --last;
    for (std::size_t i = 0; i < last; ++i) {
      std::string_view rest = prefix_[i].rest;
      if (i + 1 == last) rest = rest.substr(0, rest.find_last_not_of(' ') + 1);
      writer_.text(rest, prefix_[i].ink);
      prefix_[i].used = true;
    }
    writer_.endLine();
  }

  void writeLines(const Flow& flow, const Wrapped& lines) {
    for (std::size_t line = 0; line < lines.lineCount(); ++line) {
      writePrefix();
      writer_.line(flow, lines, line);
      writer_.endLine();
    }
  }

  const fennel::NodeDetails& details(NodeIndex index) const {
    // Static, because a reference to it is returned. Nodes without details read as having empty
    // ranges, so callers need no check of their own.
    static const fennel::NodeDetails kNone;
    return ast_.node(index).details == Node::kNoDetails ? kNone : ast_.details(index);
  }

  // ---- Blocks

  std::vector<NodeIndex> children(NodeIndex parent) const {
    std::vector<NodeIndex> out;
    const Node& node = ast_.node(parent);
    // A node's descendants follow it directly, up to its `end`. Jumping to the child's end skips
    // the grandchildren, and the max makes sure the index moves forward.
    for (NodeIndex child = parent + 1; child < node.end; child = std::max(ast_.node(child).end, child + 1)) {
      out.push_back(child);
    }
    return out;
  }

  // The fold a block lies in, if any.
  std::optional<std::size_t> foldHolding(SourceRange range) const {
    // Finds the first fold that starts after the block; one that holds the block can only lie
    // before that.
    auto it = std::upper_bound(folded_.begin(), folded_.end(), range.begin,
                               [](std::uint32_t p, SourceRange fold) { return p < fold.begin; });
    while (it != folded_.begin()) {
      --it;
      if (it->contains(range) && !range.empty()) return static_cast<std::size_t>(it - folded_.begin());
      if (it->end <= range.begin) break;
    }
    return std::nullopt;
  }

  void blocks(NodeIndex parent, bool tight) {
    // Blank lines are written before a block, once another has been written, so none comes first
    // or last in a container.
    bool wrote = false;
    const NodeIndex end = ast_.node(parent).end;
    for (NodeIndex child = parent + 1; child < end; child = std::max(ast_.node(child).end, child + 1)) {
      const Node& node = ast_.node(child);
      if (node.kind == NodeKind::referenceDefinition) continue;  // read by links, never shown
      if (auto fold = foldHolding(node.range)) {
        // The first block of a fold draws the fold mark for all of it. The others are skipped
        // before the blank line, so they leave no gap.
        if (foldShown_[*fold]) continue;
        foldShown_[*fold] = true;
        if (wrote && !tight) blankLine();
        writePrefix();
        writer_.text(glyphs_.fold, colorInk(sheet_.foldIndicator));
        writer_.endLine();
        wrote = true;
        continue;
      }
      if (wrote && !tight) blankLine();
      block(child);
      wrote = true;
    }
    // An empty item or quote has no block to carry its prefix, so a line is written for the marker
    // alone.
    if (!wrote && prefixHasUnusedMarker()) {
      writePrefix();
      writer_.endLine();
    }
  }

  void block(NodeIndex index) {
    const Node& node = ast_.node(index);
    switch (node.kind) {
      case NodeKind::paragraph:
        paragraph(index);
        break;
      case NodeKind::heading:
        heading(index);
        break;
      case NodeKind::thematicBreak:
        writePrefix();
        writer_.text(repeated(glyphs_.rule, contentWidth()), colorInk(sheet_.horizontalRule));
        writer_.endLine();
        break;
      case NodeKind::blockQuote:
        pushPrefix(std::string(glyphs_.bar) + " ", colorInk(sheet_.quoteBar), true);
        blocks(index, false);
        prefix_.pop_back();
        break;
      case NodeKind::list:
        // The flag decides on the blank lines between items; listItem reads it again from its
        // parent for the blocks inside an item.
        blocks(index, node.has(NodeFlag::tight));
        break;
      case NodeKind::listItem:
        listItem(index);
        break;
      case NodeKind::footnoteDefinition: {
        const auto& details = this->details(index);
        std::string label = "[";
        // The label is note text, so it is made safe before it goes into the prefix.
        appendTerminalSafe(label, ast_.source(details.label), utf8_);
        label += "] ";
        pushPrefix(std::move(label), colorInk(sheet_.footnote), false);
        blocks(index, false);
        prefix_.pop_back();
        break;
      }
      case NodeKind::codeBlock:
        verbatim(index, 2, sheet_.codeBlockBackground);
        break;
      case NodeKind::frontMatter:
        verbatim(index, 2, sheet_.frontMatterBackground);
        break;
      case NodeKind::mathBlock:
        verbatim(index, 2, sheet_.mathBackground);
        break;
      case NodeKind::htmlBlock:
        verbatim(index, 0, std::nullopt);
        break;
      case NodeKind::table:
        table(index);
        break;
      default:
        break;
    }
  }

  void paragraph(NodeIndex index) {
    // collect appends, so the shared flow has to be emptied first.
    flow_.clear();
    collect(index, ast_.node(index).range, flow_, false);
    Wrapped lines = wrapFlow(flow_, contentWidth());
    writeLines(flow_, lines);
  }

  void heading(NodeIndex index) {
    const Node& node = ast_.node(index);
    flow_.clear();
    collect(index, node.range, flow_, false);
    Wrapped lines = wrapFlow(flow_, contentWidth());
    writeLines(flow_, lines);
    // Headings of levels 1 and 2 get a rule beneath, the first a heavy one. A heading with no
    // visible text gets none.
    if (node.level > 2 || lines.lineCount() == 0) return;
    int width = 0;
    // The rule is as wide as the widest wrapped line, not the whole content width.
    for (std::size_t line = 0; line < lines.lineCount(); ++line) width = std::max(width, lines.lineWidth(line));
    writePrefix();
    std::string_view glyph = node.level == 1 ? glyphs_.heavyRule : glyphs_.rule;
    writer_.text(repeated(glyph, width), colorInk(sheet_.headings[node.level == 1 ? 0 : 1].color));
    writer_.endLine();
  }

  // Builds the marker, then lets the blocks inside hang from it. A bulleted task shows its box in
  // place of the bullet, while a numbered one keeps both: a done task marked "3." starts with "3.
  // ☑ ".
  void listItem(NodeIndex index) {
    const Node& node = ast_.node(index);
    std::string_view marker = ast_.source(details(index).marker);
    // The cast matters, as isdigit is undefined for negative char values.
    bool ordered = !marker.empty() && std::isdigit(static_cast<unsigned char>(marker.front()));
    std::string first;
    InkId ink = colorInk(sheet_.listMarker);
    if (ordered) appendTerminalSafe(first, marker, utf8_);
    if (node.has(NodeFlag::task)) {
      bool done = node.has(NodeFlag::checked);
      if (!first.empty()) first += ' ';
      first += done ? glyphs_.doneTask : glyphs_.openTask;
      ink = colorInk(done ? sheet_.taskChecked : sheet_.taskBox);
    } else if (!ordered) {
      // The bullet follows the number of items around this one, numbered ones included, and starts
      // over at the fourth level.
      first += glyphs_.bullets[listDepth_ % 3];
    }
    first += ' ';
    // Raised just for the blocks inside, so that the next item of this list has the same depth
    // again.
    ++listDepth_;
    pushPrefix(std::move(first), ink, false);
    const Node& list = ast_.node(node.parent);
    blocks(index, list.has(NodeFlag::tight));
    prefix_.pop_back();
    --listDepth_;
  }

  // Code, front matter, math and HTML: lines as written, cut where too wide, indented and
  // filled to the width with the block's background.
  void verbatim(NodeIndex index, int indent, const std::optional<Color>& background) {
    flow_.clear();
    column_ = 0;
    collect(index, ast_.node(index).range, flow_, true);
    while (!flow_.text.empty() && flow_.text.back() == '\n') flow_.text.pop_back();
    int width = contentWidth();
    // The indent comes off the width before cutting, and at least one column must be left.
    Wrapped lines = cutVerbatim(flow_, std::max(1, width - indent));
    InkId fill = fillInk(background);
    // Without colour the fill would be nothing but trailing spaces, so it is left out.
    bool filled = background.has_value() && color_ != ColorMode::none;
    for (std::size_t line = 0; line < lines.lineCount(); ++line) {
      writePrefix();
      writer_.spaces(indent, fill);
      writer_.line(flow_, lines, line);
      // At a content width of 80, a line of 30 columns after an indent of 2 gets 48 spaces, so the
      // background ends in a straight edge.
      if (filled) writer_.spaces(width - indent - lines.lineWidth(line), fill);
      writer_.endLine();
    }
  }

  // ---- Tables

  void table(NodeIndex index) {
    std::vector<NodeIndex> rows = children(index);
    if (rows.empty()) return;
    std::vector<NodeIndex> header = children(rows[0]);
    // The header decides the number of columns: missing cells in later rows stay empty, and extra
    // ones are not shown.
    const std::size_t columns = header.size();
    if (columns == 0) return;
    std::vector<fennel::TableAlignment> alignments;
    // For a header cell, `level` holds the alignment of its column.
    for (NodeIndex cell : header) alignments.push_back(static_cast<fennel::TableAlignment>(ast_.node(cell).level));

    std::vector<std::vector<Flow>> cells(rows.size(), std::vector<Flow>(columns));
    std::vector<int> natural(columns, 1);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      std::vector<NodeIndex> rowCells = children(rows[r]);
      for (std::size_t c = 0; c < columns && c < rowCells.size(); ++c) {
        collect(rowCells[c], ast_.node(rowCells[c]).range, cells[r][c], false);
        // At so large a width it is mainly hard breaks that split the cell, so the widest line is
        // the width the cell would like to have.
        Wrapped one = wrapFlow(cells[r][c], kMaxTerminalWidth * 4);
        for (std::size_t line = 0; line < one.lineCount(); ++line) {
          natural[c] = std::max(natural[c], one.lineWidth(line));
        }
      }
    }

    const int width = contentWidth();
    // Each column costs a border and two spaces of padding, and one border closes the row: three
    // columns at width 40 leave 40 - 9 - 1 = 30 for text.
    const int available = width - 3 * static_cast<int>(columns) - 1;
    // With fewer than three columns of text per cell on average, the grid gives way to records.
    // The check also gives fitColumns room for at least one column each.
    if (available < 3 * static_cast<int>(columns)) {
      records(cells, width);
      return;
    }
    std::vector<int> widths = fitColumns(natural, available);
    InkId border = colorInk(sheet_.tableBorder);
    InkId headerFill = fillInk(sheet_.tableHeaderBackground);

    auto ruleLine = [&](std::string_view left, std::string_view middle, std::string_view right) {
      writePrefix();
      std::string line(left);
      for (std::size_t c = 0; c < columns; ++c) {
        if (c > 0) line += middle;
        // The 2 covers the padding on both sides of the cell, so that the corners meet the
        // vertical borders.
        line += repeated(glyphs_.horizontal, widths[c] + 2);
      }
      line += right;
      writer_.text(line, border);
      writer_.endLine();
    };
    ruleLine(glyphs_.topLeft, glyphs_.topMiddle, glyphs_.topRight);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      InkId fill = r == 0 ? headerFill : kPlainInk;
      std::vector<Wrapped> wrapped;
      // A row is as high as its highest cell, and one line high when all its cells are empty.
      std::size_t height = 1;
      for (std::size_t c = 0; c < columns; ++c) {
        wrapped.push_back(wrapFlow(cells[r][c], widths[c]));
        height = std::max(height, wrapped.back().lineCount());
      }
      for (std::size_t line = 0; line < height; ++line) {
        writePrefix();
        writer_.text(glyphs_.vertical, border);
        for (std::size_t c = 0; c < columns; ++c) {
          const Wrapped& cell = wrapped[c];
          int used = line < cell.lineCount() ? cell.lineWidth(line) : 0;
          int slack = widths[c] - used;
          // Centring puts the odd column after the text: a slack of 5 gives 2 before and 3 after,
          // each with one space of padding added.
          int before = alignments[c] == fennel::TableAlignment::right    ? slack
                       : alignments[c] == fennel::TableAlignment::center ? slack / 2
                                                                         : 0;
          writer_.spaces(1 + before, fill);
          if (line < cell.lineCount()) writer_.line(cells[r][c], cell, line);
          writer_.spaces(slack - before + 1, fill);
          writer_.text(glyphs_.vertical, border);
        }
        writer_.endLine();
      }
      // The middle rule parts the header from the rows below it, so a table with just a header
      // goes without.
      if (r == 0 && rows.size() > 1) ruleLine(glyphs_.midLeft, glyphs_.midMiddle, glyphs_.midRight);
    }
    ruleLine(glyphs_.bottomLeft, glyphs_.bottomMiddle, glyphs_.bottomRight);
  }

  // Column widths: as wide as their widest cell when that fits; otherwise every column is
  // capped at the widest cap that fits, the columns it cut sharing what is left.
  static std::vector<int> fitColumns(const std::vector<int>& natural, int available) {
    // For natural widths 4, 20 and 30 with 31 available, a cap of 13 uses 30 and a cap of 14 would
    // use 32. The cap is 13, the spare column goes to the first column cut, and the result is 4,
    // 14 and 13.
    std::vector<int> widths = natural;
    long total = 0;
    for (int w : widths) total += w;
    if (total <= available) return widths;
    // A cap of 1 has to fit for the search to hold; table() makes sure of it before calling.
    int low = 1, high = *std::max_element(natural.begin(), natural.end());
    auto capped = [&](int cap) {
      long sum = 0;
      for (int w : natural) sum += std::min(w, cap);
      return sum;
    };
    while (low < high) {
      // Rounding up is needed: with high one above low, rounding down would pick low again and the
      // loop would not end.
      int middle = (low + high + 1) / 2;
      if (capped(middle) <= available) {
        low = middle;
      } else {
        high = middle - 1;
      }
    }
    long left = available - capped(low);
    for (std::size_t c = 0; c < widths.size(); ++c) {
      widths[c] = std::min(natural[c], low);
      // One extra column each is enough, since the space left is less than the number of columns
      // cut; otherwise a higher cap would have fitted.
      if (natural[c] > low && left > 0) {
        ++widths[c];
        --left;
      }
    }
    return widths;
  }

  // A table too wide for even narrow columns: each row as "Header: value" lines.
  void records(const std::vector<std::vector<Flow>>& cells, int width) {
    InkId border = colorInk(sheet_.tableBorder);
    // Row 0 holds the headers and supplies the label in front of each value.
    for (std::size_t r = 1; r < cells.size(); ++r) {
      if (r > 1) {
        writePrefix();
        writer_.text(repeated(glyphs_.rule, width), border);
        writer_.endLine();
      }
      for (std::size_t c = 0; c < cells[r].size(); ++c) {
        Flow record;
        record.append(cells[0][c]);
        record.append(": ", kPlainInk);
        record.append(cells[r][c]);
        writeLines(record, wrapFlow(record, width));
      }
    }
  }

  // ---- Inline content

  // The text of `range` inside `node` as it shows: hidden ranges left out, images as
  // placeholders, links followed by their targets. Flowing text turns soft line ends into
  // spaces and hard breaks into '\n'; verbatim text keeps its lines.
  void collect(NodeIndex node, SourceRange range, Flow& flow, bool verbatim) {
    std::vector<InlineEvent> events;  // not a member: a placeholder collects its description
    column_ = 0;
    const Node& parent = ast_.node(node);
    for (NodeIndex d = node + 1; d < parent.end; ++d) {
      const Node& child = ast_.node(d);
      if (child.kind == NodeKind::image) {
        events.push_back({child.range.begin, child.range.end, true, d});
        // One less than the image's end, because the loop adds one.
        d = std::max(d, child.end - 1);  // nothing inside an image shows but its placeholder
      } else if ((child.kind == NodeKind::link || child.kind == NodeKind::wikiLink) && !target(d).empty()) {
        events.push_back({child.range.end, child.range.end, false, d});
      }
    }
    // Events come in tree order, but a link's target belongs at the link's end, after any image
    // inside it. Where both fall on one offset, the target comes before the image that follows.
    std::stable_sort(events.begin(), events.end(), [](const InlineEvent& a, const InlineEvent& b) {
      return a.begin < b.begin || (a.begin == b.begin && !a.replaces && b.replaces);
    });

    // `p` is the place reached in the source. The runs, hidden ranges and events each have a
    // cursor that moves forward with it, which needs all three in source order.
    std::uint32_t p = range.begin;
    std::size_t event = 0;
    auto run = std::upper_bound(runs_.begin(), runs_.end(), p,
                                [](std::uint32_t o, const RoleRun& r) { return o < r.range.end; });
    auto hidden = std::upper_bound(hidden_.begin(), hidden_.end(), p,
                                   [](std::uint32_t o, const SourceRange& r) { return o < r.end; });
    while (true) {
      // Events are handled before the test for the end, so a link that ends where the range ends
      // still gets its target.
      for (; event < events.size() && events[event].begin <= p; ++event) {
        const InlineEvent& e = events[event];
        if (e.replaces) {
          // An image that starts before the place reached was already passed over.
          if (e.begin < p) continue;
          placeholder(e.node, flow);
          // The loop goes on with the new place, so an event right at the image's end is handled
          // too.
          p = std::min(e.end, range.end);
        } else {
          suffix(e.node, flow);
        }
      }
      if (p >= range.end) break;
      while (run != runs_.end() && run->range.end <= p) ++run;
      if (run == runs_.end()) break;
      while (hidden != hidden_.end() && hidden->end <= p) ++hidden;
      if (hidden != hidden_.end() && hidden->begin <= p) {
        // A link's end may lie inside or at the end of a hidden range. Going back to the top lets
        // its target be written once that range is passed.
        p = std::min(hidden->end, range.end);
        continue;
      }
      // The stretch stops at the nearest of run end, hidden range and event. All of them lie
      // beyond `p` here, so each pass moves forward.
      std::uint32_t next = std::min(run->range.end, range.end);
      if (hidden != hidden_.end()) next = std::min(next, hidden->begin);
      if (event < events.size()) next = std::min(next, events[event].begin);
      text(*run, {p, next}, flow, verbatim);
      p = next;
    }
    // The loop can also stop because the runs are used up; targets still due are added then.
    for (; event < events.size(); ++event) {
      if (!events[event].replaces && events[event].begin <= range.end) suffix(events[event].node, flow);
    }
  }

  void text(const RoleRun& run, SourceRange range, Flow& flow, bool verbatim) {
    const RoleSet& roles = doc_.runs.roles(run);
    InkId ink = run.roleSet < runInks_.size() ? runInks_[run.roleSet] : kPlainInk;
    std::string_view text = ast_.source(range);
    // Decoding comes before the text is made safe, so a character written as a reference is
    // treated like one written out.
    if (roles.has(Role::characterReference)) text = decodedEntity(text);
    while (!text.empty()) {
      std::size_t lineEnd = text.find_first_of("\r\n");
      column_ += flow.appendUnsafe(text.substr(0, lineEnd), ink, utf8_, column_);
      if (lineEnd == std::string_view::npos) break;
      std::size_t length = text.compare(lineEnd, 2, "\r\n") == 0 ? 2 : 1;
      if (verbatim || roles.has(Role::lineBreak)) {
        flow.append("\n", kPlainInk);
        column_ = 0;
      } else {
        // The space has the look of the text around it, so an underlined link stays underlined
        // across the join.
        flow.append(" ", ink);
      }
      text.remove_prefix(lineEnd + length);
    }
  }

  // Where a link leads, when the reader cannot see it: its destination (through its
  // reference definition), or a labelled wiki link's note. Empty when the text says it.
  std::string target(NodeIndex index) const {
    const Node& node = ast_.node(index);
    const auto& details = this->details(index);
    if (node.kind == NodeKind::wikiLink) {
      // A wiki link without a label already shows its note's name.
      if (details.label.empty()) return {};
      std::string note(ast_.source(details.destination));
      if (!details.anchor.empty()) note += "#" + std::string(ast_.source(details.anchor));
      return note;
    }
    std::string destination = destinationOf(index);
    // A link whose text is its own destination would show it twice.
    if (destination == ast_.source(node.content)) return {};
    return destination;
  }

  // A link's or image's destination, through its reference definition for the reference forms.
  std::string destinationOf(NodeIndex index) const {
    const Node& node = ast_.node(index);
    if (!node.has(NodeFlag::reference)) return ast_.destination(index);
    const auto& details = this->details(index);
    // "[text][ref]" is looked up by its label, "[ref]" by its own text.
    SourceRange label = details.label.empty() ? node.content : details.label;
    auto definition = ast_.referenceDefinition(ast_.source(label));
    // Without a definition the result is empty, so a link gets no target and an image no name.
    return definition ? ast_.destination(*definition) : std::string();
  }

  void suffix(NodeIndex index, Flow& flow) {
    std::string target = this->target(index);
    flow.append(" ", kPlainInk);
    InkId ink = colorInk(sheet_.linkDestination);
    flow.append("<", ink);
    // The target comes from the note, unlike the brackets around it, and so has to be made safe.
    flow.appendUnsafe(target, ink, utf8_);
    flow.append(">", ink);
  }

  void placeholder(NodeIndex index, Flow& flow) {
    const Node& node = ast_.node(index);
    std::string name = destinationOf(index);
    if (name.starts_with("data:")) {
      // Only the media type is kept: "data:image/png;base64,..." gives "data:image/png". The limit
      // of 64 holds where no ';' or ',' comes early.
      name = name.substr(0, std::min(name.find_first_of(";,"), std::size_t{64}));
    } else {
      // "img/cat.png?w=2" loses its query and then its folder, and gives "cat.png". A path ending
      // in '/' is kept whole, as nothing would be left of it.
      name = name.substr(0, name.find_first_of("?#"));
      if (auto slash = name.find_last_of('/'); slash != std::string::npos && slash + 1 < name.size()) {
        name = name.substr(slash + 1);
      }
    }
    // The description as it shows (its marks hidden), made safe here already.
    Flow description;
    collect(index, node.content, description, false);
    std::string alt = description.text;
    std::string label = "[image: ";
    // A description equal to the name is not repeated. Otherwise both show, as in "[image: A cat —
    // cat.png]".
    if (!alt.empty() && alt != name) {
      label += alt;
      if (!name.empty()) label += " " + std::string(glyphs_.dash) + " " + name;
    } else {
      label += name;
    }
    label += "]";
    flow.appendUnsafe(label, colorInk(sheet_.imagePlaceholder), utf8_);
  }

  // A character reference decoded, as the HTML export decodes it.
  std::string_view decodedEntity(std::string_view written) { return entities_.decoded(written); }

  const TerminalDocument& doc_;
  const AST& ast_;
  // These runs and the hidden ranges below are searched by their ends in collect, so both must be
  // in source order.
  const std::vector<RoleRun>& runs_;
  const HiddenRanges& hidden_;
  const StyleSheet& sheet_;
  bool utf8_;
  int width_;
  ColorMode color_;
  const Glyphs& glyphs_;
  InkTable inks_;
  TerminalWriter writer_;
  std::vector<InkId> runInks_;
  std::vector<SourceRange> folded_;
  std::vector<bool> foldShown_;
  std::vector<PrefixPart> prefix_;
  // Scratch for the block being written, reused to save allocations. Table cells and image
  // descriptions use flows of their own, as several exist at once.
  Flow flow_;
  CharacterReferences entities_;
  int column_ = 0;  // of verbatim text on its line, for tabs
  int listDepth_ = 0;
};

}  // namespace

std::string renderForTerminal(const TerminalDocument& document, const TerminalOptions& options) {
  std::string out;
  // Room for half as much again as the source, so that prefixes and escape sequences seldom make
  // the string grow.
  out.reserve(document.ast.markdown().size() + document.ast.markdown().size() / 2);
  Renderer(document, options, out).render();
  return out;
}

// Folds and hidden ranges play no part here: the runs are written in full, marks included.
std::string renderSourceForTerminal(const TerminalDocument& document, const TerminalOptions& options) {
  std::string out;
  out.reserve(document.ast.markdown().size() + document.ast.markdown().size() / 2);
  Renderer(document, options, out).source();
  return out;
}

}  // namespace scribe
