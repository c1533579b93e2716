/*
 * Draws the first page of a parsed and styled note with Pango and Cairo. renderFirstScreen makes
 * the surface and a Painter that lives for one call; the Painter walks the syntax tree block by
 * block and moves y_ down until the page is full. The text of a leaf or table cell goes through
 * collect, which follows role runs, hidden ranges and images side by side and fills a StyledText,
 * and layout turns that into a Pango layout. A stack of containers gives nested content its left
 * edge and remembers which list items still need a marker. Coordinates are points, except that
 * images are placed in device pixels.
 */
#include "Scribe/Pango/PangoRenderer.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <string>

#include "Fennel/DataURI.h"
#include "Scribe/HtmlText.h"
#include "Scribe/Pango/CairoShapes.h"
#include "Scribe/Pango/PangoImages.h"

namespace scribe {
namespace {

using fennel::AST;
using fennel::Node;
using fennel::NodeFlag;
using fennel::NodeIndex;
using fennel::NodeKind;
using fennel::SourceRange;

constexpr double kTopInset = 24;  // points above the first block, as the preview window has
constexpr double kSideMargin = 24;
constexpr double kCodePadding = 8;
constexpr double kCellPadding = 6;
// No page shows more text than this of one block (about 70 characters on 40 lines) or one table
// cell; laying out more would
// only cost time (Pango's cost grows faster than the text with many styled runs or one long word).
constexpr std::size_t kMaxBlockBytes = 3 * 1024;
constexpr std::size_t kMaxCellBytes = 512;
constexpr std::size_t kMaxTableColumns = 64;
constexpr int kBulletsCount = 3;
constexpr const char* kBullets[kBulletsCount] = {"\xE2\x80\xA2", "\xE2\x97\xA6", "\xE2\x96\xAA"};  // • ◦ ▪

struct LayoutDeleter {
  void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using Layout = std::unique_ptr<PangoLayout, LayoutDeleter>;

struct AttrListDeleter {
  void operator()(PangoAttrList* list) const { pango_attr_list_unref(list); }
};

// Widens 8 bits to Pango's 16 so that both ends match: 0 stays 0, 255 becomes 255 * 257 = 65535.
guint16 channel(std::uint8_t value) {
  return static_cast<guint16>(value * 257);
}

// Text with its attributes, built piece by piece.
class StyledText {
 public:
  StyledText() : attributes_(pango_attr_list_new()) {}

  const std::string& text() const { return text_; }
  bool empty() const { return text_.empty(); }

  // Neighbouring pieces of one style share their attributes.
  void append(std::string_view piece, const ResolvedStyle* style) {
    // Styles are compared by address, so neighbouring runs share attributes when they point to the
    // same ResolvedStyle. A null style adds no attributes, and the layout's default font shows.
    if (style != pendingStyle_) {
      flush();
      pendingStyle_ = style;
      pendingBegin_ = text_.size();
    }
    appendDisplayText(text_, piece);
  }
  void appendPlain(std::string_view piece) {
    // The open piece must be closed first, or its style would spread over the plain text.
    flush();
    pendingStyle_ = nullptr;
    text_ += piece;
  }
  // Attributes of the last piece go in; call before the text is laid out.
  PangoAttrList* finished() {
    // Calling this again adds nothing, because flush leaves no pending style; table relies on that
    // when it lays out each cell twice. The list stays owned here, and a layout takes its own
    // reference.
    flush();
    return attributes_.get();
  }

  void styled(std::size_t begin, std::size_t end, const ResolvedStyle& style) {
    // Pango counts attribute ranges in bytes of the UTF-8 text, end excluded, which is what
    // text_.size() gives. The list takes ownership of each inserted attribute, so nothing is freed
    // here.
    auto add = [&](PangoAttribute* attribute) {
      attribute->start_index = static_cast<guint>(begin);
      attribute->end_index = static_cast<guint>(end);
      pango_attr_list_insert(attributes_.get(), attribute);
    };
    add(pango_attr_family_new(style.fontFamily.c_str()));
    add(pango_attr_size_new_absolute(static_cast<int>(style.fontSize * PANGO_SCALE)));
    add(pango_attr_weight_new(static_cast<PangoWeight>(style.weight)));
    if (style.italic) add(pango_attr_style_new(PANGO_STYLE_ITALIC));
    add(pango_attr_foreground_new(channel(style.color.red), channel(style.color.green), channel(style.color.blue)));
    if (style.color.alpha != 255) add(pango_attr_foreground_alpha_new(channel(style.color.alpha)));
    if (style.background && style.background->alpha != 0) {
      const Color& b = *style.background;
      add(pango_attr_background_new(channel(b.red), channel(b.green), channel(b.blue)));
      if (b.alpha != 255) add(pango_attr_background_alpha_new(channel(b.alpha)));
    }
    if (style.underline) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (style.strikethrough) add(pango_attr_strikethrough_new(TRUE));
    add(pango_attr_line_height_new_absolute(static_cast<int>(style.fontSize * style.lineHeightMultiple * PANGO_SCALE)));
  }

 private:
  void flush() {
    // The style pointer is read here, not when the piece was appended, so a style must outlive the
    // text until the next flush.
    if (pendingStyle_ && text_.size() > pendingBegin_) styled(pendingBegin_, text_.size(), *pendingStyle_);
    pendingStyle_ = nullptr;
    pendingBegin_ = text_.size();
  }

  std::string text_;
  std::unique_ptr<PangoAttrList, AttrListDeleter> attributes_;
  const ResolvedStyle* pendingStyle_ = nullptr;
  std::size_t pendingBegin_ = 0;
};

// A container around the blocks being drawn.
struct Container {
  enum class Kind { quote, item, footnote };
  Kind kind;
  double left;          // where its content starts
  double top;           // where it started on the page
  bool marked = false;  // an item's marker has been drawn
  NodeIndex node;
};

// Paints one page, once. It keeps references to the document and the options and borrows the Cairo
// context, so all three must outlive it; the Pango context is its own and is released in the
// destructor.
class Painter {
 public:
  Painter(const PangoDocument& document, const PangoOptions& options, cairo_t* cr)
      : doc_(document),
        ast_(document.ast),
        runs_(document.runs.runs),
        hidden_(document.hidden),
        sheet_(document.sheet),
        options_(options),
        cr_(cr),
        context_(pango_cairo_create_context(cr)) {
    pango_cairo_context_set_resolution(context_, 72);  // one point per unit
    cairo_font_options_t* fontOptions = cairo_font_options_create();
    cairo_font_options_set_antialias(fontOptions, CAIRO_ANTIALIAS_GRAY);
    // Without hinting, glyph widths are not rounded to whole pixels, so lines break alike at
    // different scales.
    cairo_font_options_set_hint_style(fontOptions, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(fontOptions, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context_, fontOptions);
    cairo_font_options_destroy(fontOptions);
    // The text column is centred and limited by both page and theme: a page 600 wide with a
    // multiplier of 40 and 16 point text gives min(552, 640) = 552 and a left edge of 24. A page
    // 60 wide would leave 12, so the column is raised to 40 and starts at 10.
    double column = std::min(options.pageWidth - 2 * kSideMargin, sheet_.lineWidthMultiplier * sheet_.textSize);
    column = std::max(column, 40.0);
    left_ = (options.pageWidth - column) / 2;
    right_ = left_ + column;
  }
  ~Painter() { g_object_unref(context_); }

  void paint() {
    setCairoColor(cr_, sheet_.background);
    cairo_paint(cr_);
    y_ = kTopInset;
    // Node 0 is the root of the tree, so its children are the top-level blocks.
    if (!ast_.nodes().empty()) blocks(0);
  }

 private:
  // Asked before a block, a picture or a table row is started. Whatever has begun is drawn whole,
  // and the surface clips what passes the bottom.
  bool full() const { return y_ >= options_.pageHeight; }
  double contentLeft() const { return containers_.empty() ? left_ : containers_.back().left; }
  // Deep nesting can push the left edge close to or past right_; the floor keeps the width
  // positive, at the price of running over the right edge.
  double contentWidth() const { return std::max(20.0, right_ - contentLeft()); }

  const fennel::NodeDetails& details(NodeIndex index) const {
    static const fennel::NodeDetails kNone;
    return ast_.node(index).details == Node::kNoDetails ? kNone : ast_.details(index);
  }
  // A node's `end` is the index just after its subtree, so this jumps over all descendants. The
  // max makes the loops advance by at least one node whatever `end` holds.
  NodeIndex nextSibling(NodeIndex index) const { return std::max(ast_.node(index).end, index + 1); }
  const ResolvedStyle* styleOf(const RoleRun& run) const {
    return run.roleSet < doc_.styles.size() ? doc_.styles[run.roleSet] : nullptr;
  }

  // ---- Blocks

  // Blocks, with the blank lines between them as a text view shows them.
  void blocks(NodeIndex parent) {
    const NodeIndex end = ast_.node(parent).end;
    std::optional<std::uint32_t> previousEnd;
    for (NodeIndex child = parent + 1; child < end && !full(); child = nextSibling(child)) {
      const Node& node = ast_.node(child);
      // Skipped without touching previousEnd, so the next gap is measured from the last block that
      // was drawn.
      if (node.kind == NodeKind::referenceDefinition) continue;
      if (previousEnd) {
        y_ += static_cast<double>(blankLinesBetween(ast_.markdown(), *previousEnd, node.range.begin)) *
              sheet_.textSize * sheet_.lineHeightMultiplier;
      }
      block(child);
      previousEnd = node.range.end;
    }
  }

  void block(NodeIndex index) {
    const Node& node = ast_.node(index);
    double size = sheet_.textSize;
    // Leaves and tables draw text, while quotes, lists, items and footnotes recurse through
    // blocks. Kinds not named here draw nothing and leave y_ where it was.
    switch (node.kind) {
      case NodeKind::paragraph:
      case NodeKind::heading:
        leaf(index, false, std::nullopt);
        break;
      case NodeKind::codeBlock:
        leaf(index, true, sheet_.codeBlockBackground);
        break;
      case NodeKind::mathBlock:
        leaf(index, true, sheet_.mathBackground);
        break;
      case NodeKind::frontMatter:
        leaf(index, true, sheet_.frontMatterBackground);
        break;
      case NodeKind::htmlBlock:
        leaf(index, true, std::nullopt);
        break;
      case NodeKind::thematicBreak: {
        y_ += size * 0.6;
        setCairoColor(cr_, sheet_.horizontalRule);
        cairo_rectangle(cr_, contentLeft(), std::round(y_), contentWidth(), 1);
        cairo_fill(cr_);
        y_ += size * 0.6;
        break;
      }
      case NodeKind::blockQuote: {
        double top = y_;
        containers_.push_back({Container::Kind::quote, contentLeft() + sheet_.quoteIndent * size, top, false, index});
        blocks(index);
        // With the quote popped, contentLeft() is the edge outside the quote again, which is where
        // the bar belongs.
        containers_.pop_back();
        double barX = contentLeft();
        if (sheet_.quoteBackground && sheet_.quoteBackground->alpha != 0) {
          cairo_save(cr_);
          cairo_set_operator(cr_, CAIRO_OPERATOR_DEST_OVER);
          setCairoColor(cr_, *sheet_.quoteBackground);
          cairo_rectangle(cr_, barX, top, right_ - barX, y_ - top);
          cairo_fill(cr_);
          cairo_restore(cr_);
        }
        setCairoColor(cr_, sheet_.quoteBar);
        // The bar can only be drawn once the content has moved y_. It is cut at the page: from top
        // 700 with y_ at 900 on a page 800 high it is 100 long.
        cairo_rectangle(cr_, barX, top, 3, std::max(0.0, std::min(y_, options_.pageHeight) - top));
        cairo_fill(cr_);
        break;
      }
      case NodeKind::list:
        blocks(index);
        break;
      case NodeKind::listItem:
        // The marker is not drawn here, because its baseline is known only when the first leaf or
        // table inside has been measured; that block calls markItems.
        containers_.push_back({Container::Kind::item, contentLeft() + sheet_.listIndent * size, y_, false, index});
        ++listDepth_;
        blocks(index);
        // Nested containers have been popped by now, so back() is this item again. This must run
        // before listDepth_ drops, since the depth picks the bullet.
        if (!containers_.back().marked) drawMarker(containers_.back(), y_ + size, size);  // an empty item
        --listDepth_;
        containers_.pop_back();
        break;
      case NodeKind::footnoteDefinition:
        containers_.push_back({Container::Kind::footnote, contentLeft(), y_, false, index});
        // The first leaf inside takes the label and clears it, so later paragraphs do not repeat
        // it. The reset after blocks covers a footnote in which no leaf was drawn.
        prefix_ = details(index).marker;
        blocks(index);
        prefix_ = {};
        containers_.pop_back();
        break;
      case NodeKind::table:
        table(index);
        break;
      default:
        break;
    }
  }

  // The first visible run of a range: its style spaces the block.
  const ResolvedStyle* blockStyle(SourceRange range) const {
    // Binary search for the first run that ends after the range begins, which needs runs sorted by
    // position. Markers, task boxes and hidden syntax are passed over so that their styles do not
    // set the spacing; null means no visible run, and callers then add no spacing.
    auto run = std::upper_bound(runs_.begin(), runs_.end(), range.begin,
                                [](std::uint32_t o, const RoleRun& r) { return o < r.range.end; });
    for (; run != runs_.end() && run->range.begin < range.end; ++run) {
      const RoleSet& roles = doc_.runs.roles(*run);
      if (roles.has(Role::hiddenSyntax) || roles.has(Role::listMarker) || roles.has(Role::taskBox)) continue;
      return styleOf(*run);
    }
    return nullptr;
  }

  Layout layout(StyledText& text, double width, bool verbatim) {
    Layout layout(pango_layout_new(context_));
    pango_layout_set_text(layout.get(), text.text().data(), static_cast<int>(text.text().size()));
    pango_layout_set_attributes(layout.get(), text.finished());
    pango_layout_set_width(layout.get(), static_cast<int>(width * PANGO_SCALE));
    // Verbatim text may break at any character, while flowing text breaks between words and splits
    // a word only when it does not fit a line.
    pango_layout_set_wrap(layout.get(), verbatim ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    // The default for text without attributes, such as the space after a footnote label;
    // attributes from StyledText override it. The layout copies the description, so it is freed at
    // once.
    PangoFontDescription* font = pango_font_description_from_string(sheet_.textFont.c_str());
    pango_font_description_set_family(font, sheet_.textFont.c_str());
    pango_font_description_set_absolute_size(font, sheet_.textSize * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font);
    pango_font_description_free(font);
    return layout;
  }

  double height(PangoLayout* layout) const {
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    return static_cast<double>(h) / PANGO_SCALE;
  }

  // Paragraphs, headings and the verbatim blocks: their text, then their images below.
  void leaf(NodeIndex index, bool verbatim, const std::optional<Color>& background) {
    const Node& node = ast_.node(index);
    const ResolvedStyle* style = blockStyle(node.range);
    double size = style ? style->fontSize : sheet_.textSize;
    // The first block on the page gets no space above it, only the top inset.
    if (y_ > kTopInset && style) y_ += style->spacingBefore;
    // Only an extra first-line indent is used: 20 against a head indent of 0 gives 20, while 0
    // against 20 gives 0.
    double indent = style ? std::max(0.0, style->firstLineIndent - style->headIndent) : 0;

    StyledText text;
    std::vector<PangoPicture> pictures;
    if (!prefix_.empty()) {
      collect(prefix_, text, false, nullptr);
      text.appendPlain(" ");
      prefix_ = {};
    }
    // Text goes into `text`, and decoded images into `pictures`, to be drawn below it. This runs
    // before y_ moves past the text, so image measures the room left from the top of this block.
    collect(node.range, text, verbatim, &pictures);

    double padding = verbatim && background ? kCodePadding : 0;
    double x = contentLeft();
    if (!text.empty()) {
      Layout laidOut = layout(text, contentWidth() - 2 * padding, verbatim);
      if (indent > 0) pango_layout_set_indent(laidOut.get(), static_cast<int>(indent * PANGO_SCALE));
      double h = height(laidOut.get());
      if (background && background->alpha != 0) {
        // The box needs the measured text height, yet must be painted before the text, or it would
        // cover it.
        setCairoColor(cr_, *background);
        roundedRectangle(x, y_, contentWidth(), h + 2 * padding, 4);
        cairo_fill(cr_);
      }
      // The baseline of the first line, so that a marker sits level with it however tall the line
      // is.
      double baseline = y_ + padding + static_cast<double>(pango_layout_get_baseline(laidOut.get())) / PANGO_SCALE;
      markItems(baseline, size);
      cairo_move_to(cr_, x + padding, y_ + padding);
      pango_cairo_show_layout(cr_, laidOut.get());
      y_ += h + 2 * padding;
    } else {
      // A leaf with only images still owes its items a marker, placed one text size below the top.
      markItems(y_ + size, size);
    }
    for (const PangoPicture& picture : pictures) {
      if (full()) break;
      y_ += size * 0.3;
      // Pixel for pixel, on whole device pixels.
      cairo_save(cr_);
      // The pixels were already decoded at the page's scale; drawing them through the scaled
      // matrix would enlarge them twice. Position therefore converts from points to pixels by
      // hand, and height converts back: 300 pixels at scale 2 move y_ by 150.
      cairo_identity_matrix(cr_);
      cairo_set_source_surface(cr_, picture.surface(), std::round(x * options_.scale), std::round(y_ * options_.scale));
      cairo_paint(cr_);
      cairo_restore(cr_);
      y_ += picture.height() / options_.scale;
    }
    if (style) y_ += style->spacingAfter;
  }

  // ---- Markers

  // Every item that has not drawn its marker yet draws it beside this first line.
  void markItems(double baseline, double size) {
    // The whole stack is searched, not just the innermost container: when an item begins with
    // another list, both items put their markers beside the same first line.
    for (Container& container : containers_) {
      if (container.kind != Container::Kind::item || container.marked) continue;
      drawMarker(container, baseline, size);
    }
  }

  void drawMarker(Container& item, double baseline, double size) {
    item.marked = true;
    const Node& node = ast_.node(item.node);
    // Markers end 0.45 of the text size left of the content, 7.2 points for 16 point text, and
    // grow leftwards from there.
    double right = item.left - size * 0.45;
    if (node.has(NodeFlag::task)) {
      double box = size * 0.85;
      // For 16 point text the box is 13.6 high and starts 12.24 above the baseline, so it reaches
      // slightly below it.
      double top = baseline - box * 0.9;
      bool done = node.has(NodeFlag::checked);
      // Only builds the path. The branches below fill or stroke it, which also clears it, so the
      // tick starts a path of its own.
      roundedRectangle(right - box, top, box, box, box * 0.2);
      if (done) {
        setCairoColor(cr_, sheet_.taskChecked);
        cairo_fill(cr_);
        cairo_set_source_rgb(cr_, 1, 1, 1);
        cairo_set_line_width(cr_, box * 0.14);
        cairo_move_to(cr_, right - box * 0.78, top + box * 0.52);
        cairo_line_to(cr_, right - box * 0.58, top + box * 0.74);
        cairo_line_to(cr_, right - box * 0.2, top + box * 0.28);
        cairo_stroke(cr_);
      } else {
        setCairoColor(cr_, sheet_.taskBox);
        cairo_set_line_width(cr_, std::max(1.0, box * 0.09));
        cairo_stroke(cr_);
      }
      return;
    }
    std::string marker;
    std::string_view written = ast_.source(details(item.node).marker);
    // The marker as written decides: "3." starts with a digit and is shown as text, anything else
    // becomes a bullet. The cast matters because isdigit is undefined for negative char values.
    bool ordered = !written.empty() && std::isdigit(static_cast<unsigned char>(written.front()));
    if (ordered) {
      appendDisplayText(marker, written);
    } else {
      // Bullets repeat every three levels: depth 1 gives index 0 and depth 4 gives 0 again. Adding
      // the count keeps the index from going negative.
      marker = kBullets[(listDepth_ - 1 + kBulletsCount) % kBulletsCount];
    }
    StyledText text;
    text.appendPlain(marker);
    Layout laidOut = layout(text, 1000, false);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, sheet_.textFont.c_str());
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_layout_set_font_description(laidOut.get(), font);
    pango_font_description_free(font);
    PangoRectangle logical;
    pango_layout_get_extents(laidOut.get(), nullptr, &logical);
    double width = static_cast<double>(logical.width) / PANGO_SCALE;
    double markerBaseline = static_cast<double>(pango_layout_get_baseline(laidOut.get())) / PANGO_SCALE;
    setCairoColor(cr_, sheet_.listMarker);
    // Right-aligned by its measured width, and lowered so that both baselines meet: a text
    // baseline of 100 and a marker baseline of 12 put the layout's top at 88.
    cairo_move_to(cr_, right - width, baseline - markerBaseline);
    pango_cairo_show_layout(cr_, laidOut.get());
  }

  void roundedRectangle(double x, double y, double width, double height, double radius) {
    roundedRectanglePath(cr_, x, y, width, height, radius);
  }

  // ---- Tables

  void table(NodeIndex index) {
    const Node& node = ast_.node(index);
    std::vector<NodeIndex> rows;
    for (NodeIndex row = index + 1; row < node.end; row = nextSibling(row)) rows.push_back(row);
    if (rows.empty()) return;
    std::vector<fennel::TableAlignment> alignments;
    const Node& header = ast_.node(rows[0]);
    for (NodeIndex cell = rows[0] + 1; cell < header.end; cell = nextSibling(cell)) {
      // The header row sets the number of columns and their alignment, which is stored in each
      // header cell's `level`. Shorter rows leave empty cells, and extra cells are dropped.
      alignments.push_back(static_cast<fennel::TableAlignment>(ast_.node(cell).level));
    }
    const std::size_t columns = std::min(alignments.size(), kMaxTableColumns);
    if (columns == 0) return;
    // Only the rows that can reach the page are laid out.
    std::size_t shownRows = std::min<std::size_t>(rows.size(), static_cast<std::size_t>(options_.pageHeight / 10) + 1);
    // A page 800 high keeps at most 81 rows. That is enough to fill it, as the padding alone makes
    // each row 12 high.
    std::vector<std::vector<StyledText>> cells(shownRows);
    std::vector<double> natural(columns, 10);
    for (std::size_t r = 0; r < shownRows; ++r) {
      cells[r].resize(columns);
      const Node& row = ast_.node(rows[r]);
      std::size_t c = 0;
      for (NodeIndex cell = rows[r] + 1; cell < row.end && c < columns; cell = nextSibling(cell), ++c) {
        // No picture list is passed, so images in cells are not drawn; what remains visible of
        // their text is shown.
        collect(ast_.node(cell).range, cells[r][c], false, nullptr, kMaxCellBytes);
        Layout laidOut = layout(cells[r][c], -1, false);
        // The call above multiplied -1 by PANGO_SCALE, while Pango's documented value for no
        // wrapping is exactly -1.
        pango_layout_set_width(laidOut.get(), -1);
        int w = 0, h = 0;
        pango_layout_get_size(laidOut.get(), &w, &h);
        natural[c] = std::max(natural[c], static_cast<double>(w) / PANGO_SCALE);
      }
    }
    double available = contentWidth() - 2 * kCellPadding * static_cast<double>(columns);
    double total = 0;
    for (double w : natural) total += w;
    std::vector<double> widths = natural;
    if (total > available && available > 0) {
      // Columns shrink in proportion to their natural widths: 300 and 100 in a space of 200 become
      // 150 and 50. The floor of 8 can make the sum exceed the space. A table that fits is not
      // stretched.
      for (double& w : widths) w = std::max(8.0, w * available / total);
    }

    const ResolvedStyle* style = blockStyle(node.range);
    if (y_ > kTopInset && style) y_ += style->spacingBefore;
    markItems(y_ + sheet_.textSize, sheet_.textSize);
    for (std::size_t r = 0; r < shownRows && !full(); ++r) {
      std::vector<Layout> laidOut;
      double rowHeight = 0;
      for (std::size_t c = 0; c < columns; ++c) {
        // Laid out again at the final width, where wrapped text may be taller; the row takes the
        // height of its tallest cell, so every cell is measured before one is drawn.
        laidOut.push_back(layout(cells[r][c], widths[c], false));
        PangoAlignment alignment = alignments[c] == fennel::TableAlignment::right    ? PANGO_ALIGN_RIGHT
                                   : alignments[c] == fennel::TableAlignment::center ? PANGO_ALIGN_CENTER
                                                                                     : PANGO_ALIGN_LEFT;
        pango_layout_set_alignment(laidOut.back().get(), alignment);
        rowHeight = std::max(rowHeight, height(laidOut.back().get()));
      }
      rowHeight += 2 * kCellPadding;
      double x = contentLeft();
      if (r == 0 && sheet_.tableHeaderBackground && sheet_.tableHeaderBackground->alpha != 0) {
        setCairoColor(cr_, *sheet_.tableHeaderBackground);
        double rowWidth = 0;
        for (double w : widths) rowWidth += w + 2 * kCellPadding;
        cairo_rectangle(cr_, x, y_, rowWidth, rowHeight);
        cairo_fill(cr_);
      }
      for (std::size_t c = 0; c < columns; ++c) {
        cairo_move_to(cr_, x + kCellPadding, y_ + kCellPadding);
        pango_cairo_show_layout(cr_, laidOut[c].get());
        setCairoColor(cr_, sheet_.tableBorder);
        cairo_set_line_width(cr_, 1);
        // The half-unit offset centres a line one unit wide on a pixel at scale 1. Neighbouring
        // cells draw their shared edge in the same place.
        cairo_rectangle(cr_, x + 0.5, y_ + 0.5, widths[c] + 2 * kCellPadding, rowHeight);
        cairo_stroke(cr_);
        x += widths[c] + 2 * kCellPadding;
      }
      y_ += rowHeight;
    }
    if (style) y_ += style->spacingAfter;
  }

  // ---- Text through the runs

  // The shown text of a range: hidden marks, bullets and boxes left out, references decoded,
  // soft line ends as spaces (verbatim text keeps its lines), images drawn when they can be
  // read (into `pictures`) or named in a placeholder.
  void collect(SourceRange range, StyledText& out, bool verbatim, std::vector<PangoPicture>* pictures,
               std::size_t limit = kMaxBlockBytes) {
    struct Inline {
      SourceRange range;
      NodeIndex node;
    };
    std::vector<Inline> images;
    // Without a picture list no images are gathered, so their visible text runs through like any
    // other.
    if (pictures) {
      auto nodes = ast_.nodes();
      auto first = std::lower_bound(nodes.begin(), nodes.end(), range.begin,
                                    [](const Node& n, std::uint32_t p) { return n.range.begin < p; });
      // Nodes are in document order; the leaf's own inlines follow it.
      for (auto it = first; it != nodes.end() && it->range.begin < range.end; ++it) {
        if (it->kind == NodeKind::image && range.contains(it->range)) {
          images.push_back({it->range, static_cast<NodeIndex>(it - nodes.begin())});
        }
      }
    }
    std::size_t nextImage = 0;
    auto run = std::upper_bound(runs_.begin(), runs_.end(), range.begin,
                                [](std::uint32_t o, const RoleRun& r) { return o < r.range.end; });
    // The cursors for runs, hidden ranges and images only move forward with p, so all three lists
    // must be sorted by position.
    auto hidden = std::upper_bound(hidden_.begin(), hidden_.end(), range.begin,
                                   [](std::uint32_t o, const SourceRange& r) { return o < r.end; });
    std::uint32_t p = range.begin;
    while (p < range.end && out.text().size() < limit) {
      while (nextImage < images.size() && images[nextImage].range.end <= p) ++nextImage;
      // Handled as a unit before runs and hidden ranges, so the image's source does not reach the
      // text. Moving p to its end also passes over images nested in its description.
      if (nextImage < images.size() && images[nextImage].range.begin <= p) {
        image(images[nextImage].node, out, *pictures);
        p = images[nextImage].range.end;
        ++nextImage;
        continue;
      }
      while (run != runs_.end() && run->range.end <= p) ++run;
      if (run == runs_.end()) break;
      while (hidden != hidden_.end() && hidden->end <= p) ++hidden;
      if (hidden != hidden_.end() && hidden->begin <= p) {
        p = std::min(hidden->end, range.end);
        continue;
      }
      // The piece ends at the nearest boundary, so it has one style and nothing hidden inside: a
      // run of 0 to 20 with a hidden range from 8 gives 0 to 8 first.
      std::uint32_t next = std::min(run->range.end, range.end);
      if (hidden != hidden_.end()) next = std::min(next, hidden->begin);
      if (nextImage < images.size()) next = std::min(next, images[nextImage].range.begin);
      if (next - p > limit - out.text().size()) {  // the rest would not show: cut at a character
        // The limit counts bytes already in `out`: with 3070 of 3072 used, a piece of 10 bytes is
        // cut to 2. If those fall inside a three-byte character, next steps back to p, and the
        // loop must stop or it would spin.
        next = p + static_cast<std::uint32_t>(limit - out.text().size());
        while (next > p && (static_cast<unsigned char>(ast_.markdown()[next]) & 0xC0) == 0x80) --next;
        if (next == p) break;
      }
      const RoleSet& roles = doc_.runs.roles(*run);
      // List markers and task boxes are skipped here because drawMarker draws them beside the
      // text.
      if (!roles.has(Role::listMarker) && !roles.has(Role::taskBox)) {
        std::string_view piece = ast_.source({p, next});
        if (roles.has(Role::characterReference)) {
          out.append(entities_.decoded(piece), styleOf(*run));
        } else if (verbatim || roles.has(Role::lineBreak)) {
          // Line ends survive in verbatim text and in explicit line breaks; elsewhere "one\ntwo"
          // flows as "one two".
          out.append(piece, styleOf(*run));
        } else {
          std::string flowing(piece);
          std::replace(flowing.begin(), flowing.end(), '\n', ' ');
          std::replace(flowing.begin(), flowing.end(), '\r', ' ');
          out.append(flowing, styleOf(*run));
        }
      }
      p = next;
    }
  }

  void image(NodeIndex index, StyledText& out, std::vector<PangoPicture>& pictures) {
    std::string destination = linkDestination(ast_, index);
    // An image's pixels are points, as a text view shows it; drawn at the picture's scale.
    int maxWidth = static_cast<int>(contentWidth() * options_.scale);
    int maxHeight = static_cast<int>(std::max(1.0, (options_.pageHeight - y_)) * options_.scale);
    const double scale = options_.scale;
    std::optional<PangoPicture> picture;
    if (!full()) {
      // A reference that yields no picture, whether remote, unreadable or lacking a loader in the
      // options, falls through to the placeholder.
      switch (classifyImageReference(destination)) {
        case ImageReference::embedded:
          if (auto uri = fennel::DataURI::fromString(destination); uri && uri->isImage()) {
            picture = decodeImage(uri->data(), maxWidth, maxHeight, scale);
          }
          break;
        case ImageReference::local:
          if (options_.image) {
            if (auto bytes = options_.image(destination)) picture = decodeImage(*bytes, maxWidth, maxHeight, scale);
          }
          break;
        case ImageReference::remote:  // never fetched
          break;
      }
    }
    if (picture) {
      pictures.push_back(std::move(*picture));
      return;
    }
    // The placeholder names the picture: its description and its file (or address).
    std::string name = destination.starts_with("data:") ? destination.substr(0, destination.find_first_of(";,"))
                                                        : destination.substr(0, destination.find_first_of("?#"));
    // For a local file only the last part is kept: "pics/cat.png?x=1" has already lost its query
    // and becomes "cat.png". A name ending in a slash stays whole, and so do remote addresses.
    if (auto slash = name.find_last_of('/'); slash != std::string::npos && slash + 1 < name.size() &&
                                             classifyImageReference(destination) == ImageReference::local) {
      name = name.substr(slash + 1);
    }
    StyledText description;
    // Passing no picture list ends the recursion here, because collect then does not call image
    // again.
    collect(ast_.node(index).content, description, false, nullptr);
    std::string label = "[image: ";
    // Gives "[image: A cat — cat.png]", or the name alone when there is no description or it
    // equals the name.
    if (!description.empty() && description.text() != name) {
      label += description.text();
      if (!name.empty()) label += " \xE2\x80\x94 " + name;
    } else {
      label += name;
    }
    label += "]";
    out.append(label, &placeholderStyle_);
  }

  static ResolvedStyle placeholderStyleOf(const StyleSheet& sheet) {
    ResolvedStyle style;
    style.fontFamily = sheet.textFont;
    style.fontSize = sheet.textSize;
    style.color = sheet.imagePlaceholder;
    style.lineHeightMultiple = sheet.lineHeightMultiplier;
    return style;
  }

  const PangoDocument& doc_;
  const AST& ast_;
  const std::vector<RoleRun>& runs_;
  const HiddenRanges& hidden_;
  const StyleSheet& sheet_;
  const PangoOptions& options_;
  cairo_t* cr_;
  PangoContext* context_;
  CharacterReferences entities_;
  // Built from sheet_, which must stay declared above it, since members are initialised in that
  // order. Placeholders refer to it by address, so it has to live as long as the Painter.
  const ResolvedStyle placeholderStyle_ = placeholderStyleOf(sheet_);
  std::vector<Container> containers_;
  SourceRange prefix_;  // a footnote's label, shown before its first block
  double left_ = 0;
  double right_ = 0;
  double y_ = 0;
  int listDepth_ = 0;
};

}  // namespace

PangoPicture renderFirstScreen(const PangoDocument& document, const PangoOptions& options) {
  // The size in pixels follows from the clamped scale: 600 × 800 points at scale 2 make 1200 ×
  // 1600.
  double scale = std::clamp(options.scale, 0.01, 16.0);
  PangoPicture picture(static_cast<int>(std::lround(options.pageWidth * scale)),
                       static_cast<int>(std::lround(options.pageHeight * scale)));
  cairo_t* cr = cairo_create(picture.surface());
  cairo_scale(cr, scale, scale);
  PangoOptions scaled = options;
  // Images are placed with options_.scale rather than the matrix, so the Painter must see the
  // clamped value.
  scaled.scale = scale;
  // The temporary Painter is gone at the end of this statement, before the Cairo context it draws
  // on is destroyed.
  Painter(document, scaled, cr).paint();
  cairo_destroy(cr);
  return picture;
}

}  // namespace scribe
