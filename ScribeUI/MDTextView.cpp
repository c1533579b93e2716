#include "ScribeUI/MDTextView.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <variant>

#include <fmt/format.h>

#include "Fennel/DataURI.h"
#include "Scribe/MDThemeDecorator.h"
#include "Scribe/Pango/PangoImages.h"
#include "Scribe/TNTextAttachment.h"
#include "ScribeUI/LayeredTextView.h"
#include "ScribeUI/ListMarkers.h"
#include "ScribeUI/TableGrid.h"

namespace scribeui {
namespace {

using scribe::TextAttributes;
using scribe::Utf16Range;
namespace attribute = scribe::attribute;

constexpr const char* kObjectKey = "scribeui-md-text-view";
constexpr const char* kScrollTargetMark = "scribeui-scroll-target";
constexpr gint64 kScrollSettleMicroseconds = 2'000'000;
constexpr int kGutterWidth = 22;
constexpr guint kHighlightMilliseconds = 1200;
constexpr std::size_t kReachCharacters = 40000;  // far more than three screens hold
// Text is styled in parts of this many display units: those in reach before the first frame,
// the others after it, a few at a turn of the main loop.
constexpr std::size_t kStyleChunk = 8192;
constexpr gint64 kStyleSliceMicroseconds = 8000;
// After a frame's drawing, before the text view lays out the lines off screen (which it would
// otherwise do twice: unstyled, then styled).
constexpr int kStylePriority = GDK_PRIORITY_REDRAW + 3;
constexpr double kClickSlop = 4;  // pixels the pointer may move between press and release of a click
// Taller pictures are scaled down to this many points: a page of text should stay in reach.
constexpr int kMaxImageHeight = 4000;

std::optional<double> number(const TextAttributes& attributes, std::string_view key) {
  auto found = attributes.find(key);
  if (found == attributes.end()) return std::nullopt;
  if (auto* value = std::get_if<double>(&found->second)) return *value;
  return std::nullopt;
}

const std::string* text(const TextAttributes& attributes, std::string_view key) {
  auto found = attributes.find(key);
  if (found == attributes.end()) return nullptr;
  return std::get_if<std::string>(&found->second);
}

bool flag(const TextAttributes& attributes, std::string_view key) {
  auto found = attributes.find(key);
  if (found == attributes.end()) return false;
  auto* value = std::get_if<bool>(&found->second);
  return value && *value;
}

std::string css(const themekit::Color& color) {
  return fmt::format("rgba({},{},{},{:.3f})", color.red, color.green, color.blue, color.alpha / 255.0);
}

// The attributes that change how text looks, as one key (the parse's link and code values
// only say what a click does).
std::string styleKey(const TextAttributes& attributes) {
  std::string key;
  for (const auto& [name, value] : attributes) {
    if (name == attribute::kLink || name == attribute::kFencedCode) continue;
    key += name;
    key += '=';
    std::visit(
        [&](const auto& v) {
          if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>) {
            key += v;
          } else {
            key += fmt::format("{}", v);
          }
        },
        value);
    key += ';';
  }
  return key;
}

GtkWidget* emptyWidget() {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_can_target(box, FALSE);
  return box;
}

// A label in the text's size and a colour of the theme.
GtkWidget* markLabel(const std::string& content, double size, const themekit::Color& color) {
  GtkWidget* label = gtk_label_new(content.c_str());
  PangoAttrList* list = pango_attr_list_new();
  pango_attr_list_insert(list, pango_attr_size_new_absolute(static_cast<int>(size * PANGO_SCALE)));
  pango_attr_list_insert(list, pango_attr_foreground_new(color.red * 257, color.green * 257, color.blue * 257));
  gtk_label_set_attributes(GTK_LABEL(label), list);
  pango_attr_list_unref(list);
  gtk_widget_set_can_target(label, FALSE);
  return label;
}

GdkTexture* textureOf(const scribe::PangoPicture& picture) {
  cairo_surface_t* surface = picture.surface();
  cairo_surface_flush(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const int height = cairo_image_surface_get_height(surface);
  GBytes* bytes = g_bytes_new(cairo_image_surface_get_data(surface), static_cast<gsize>(stride) * height);
  // Cairo's ARGB32 is premultiplied, in native byte order: GDK_MEMORY_DEFAULT.
  GdkTexture* texture = gdk_memory_texture_new(picture.width(), height, GDK_MEMORY_DEFAULT, bytes, stride);
  g_bytes_unref(bytes);
  return texture;
}

}  // namespace

// GTK's C callbacks, each finding its object again.
struct MDTextView::Signals {
  // Heard while the view is being allocated, when changing its margins would lay out again
  // what it is validating (GTK aborts): the column follows on the next turn.
  static void pageSizeChanged(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<MDTextView*>(data);
    // Before the first frame nothing is validated yet, and that frame shows the column.
    if (!self->painted_) {
      self->updateColumn();
      self->schedulePlacement();
      return;
    }
    self->columnStale_ = true;
    self->schedulePlacement();
  }
  static void markSet(GtkTextBuffer*, const GtkTextIter*, GtkTextMark* mark, gpointer data) {
    auto* self = static_cast<MDTextView*>(data);
    if (self->loading_) return;
    if (mark == gtk_text_buffer_get_insert(self->buffer_) || mark == gtk_text_buffer_get_selection_bound(self->buffer_))
      self->syncSelection();
  }
  static void changed(GtkTextBuffer*, gpointer data) {
    auto* self = static_cast<MDTextView*>(data);
    if (!self->loading_ && self->delegate_.textDidChange) self->delegate_.textDidChange();
  }
  static void copy(GtkTextView* view, gpointer data) {
    auto* self = static_cast<MDTextView*>(data);
    if (!self->delegate_.copySelection) return;
    auto text = self->delegate_.copySelection();
    if (!text) return;  // the view copies its own text
    g_signal_stop_emission_by_name(view, "copy-clipboard");
    gdk_clipboard_set_text(gtk_widget_get_clipboard(GTK_WIDGET(view)), text->c_str());
  }
  static void pressed(GtkGestureClick*, int, double x, double y, gpointer data) {
    auto* self = static_cast<MDTextView*>(data);
    self->pressX_ = x;
    self->pressY_ = y;
  }
  static void released(GtkGestureClick* gesture, int presses, double x, double y, gpointer data) {
    auto* self = static_cast<MDTextView*>(data);
    // A drag selects; a second press in a row selects a word, unless Ctrl makes it a command.
    const auto state = gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(gesture));
    const bool moved = std::abs(x - self->pressX_) > kClickSlop || std::abs(y - self->pressY_) > kClickSlop;
    if (moved || (presses > 1 && !(state & GDK_CONTROL_MASK))) return;
    self->click(x, y, state);
  }
  static void gutterReleased(GtkGestureClick*, int, double, double y, gpointer data) {
    static_cast<MDTextView*>(data)->gutterClick(y);
  }
  static void drawGutter(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer data) {
    static_cast<MDTextView*>(data)->drawGutter(cr, width, height);
  }
  static void heightChanged(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<MDTextView*>(data);
    if (g_get_monotonic_time() > self->scrollSettlesUntil_) return;
    if (GtkTextMark* target = gtk_text_buffer_get_mark(self->buffer_, kScrollTargetMark))
      gtk_text_view_scroll_to_mark(self->textView_, target, 0.1, FALSE, 0, 0);
  }
  static void scrolled(GtkAdjustment*, gpointer data) {
    auto* self = static_cast<MDTextView*>(data);
    gtk_widget_queue_draw(self->gutter_);
    self->schedulePlacement();
  }
};

MDTextView& MDTextView::create(std::shared_ptr<scribe::MDTextView> model) {
  auto* self = new MDTextView(std::move(model));
  g_object_set_data_full(G_OBJECT(self->scrolled_), kObjectKey, self,
                         [](gpointer object) { delete static_cast<MDTextView*>(object); });
  return *self;
}

MDTextView* MDTextView::fromWidget(GtkWidget* widget) {
  return widget ? static_cast<MDTextView*>(g_object_get_data(G_OBJECT(widget), kObjectKey)) : nullptr;
}

MDTextView::MDTextView(std::shared_ptr<scribe::MDTextView> model) : model_(std::move(model)) {
  static int count = 0;
  cssClass_ = fmt::format("scribe-text-{}", ++count);
  scrolled_ = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled_), GTK_POLICY_NEVER, GTK_POLICY_ALWAYS);
  gtk_widget_set_hexpand(scrolled_, TRUE);
  gtk_widget_set_vexpand(scrolled_, TRUE);
  GtkWidget* view = layeredTextViewNew([this](GtkSnapshot* snapshot) { paintBelowText(snapshot); });
  textView_ = GTK_TEXT_VIEW(view);
  buffer_ = gtk_text_view_get_buffer(textView_);
  gtk_text_view_set_editable(textView_, FALSE);
  gtk_text_view_set_cursor_visible(textView_, FALSE);
  gtk_text_view_set_wrap_mode(textView_, GTK_WRAP_WORD_CHAR);
  gtk_widget_add_css_class(view, cssClass_.c_str());
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled_), view);

  hiddenTag_ = gtk_text_buffer_create_tag(buffer_, nullptr, "invisible", TRUE, nullptr);
  foldedTag_ = gtk_text_buffer_create_tag(buffer_, nullptr, "invisible", TRUE, nullptr);
  matchTag_ = gtk_text_buffer_create_tag(buffer_, nullptr, nullptr);
  currentMatchTag_ = gtk_text_buffer_create_tag(buffer_, nullptr, nullptr);
  highlightTag_ = gtk_text_buffer_create_tag(buffer_, nullptr, nullptr);

  gutter_ = gtk_drawing_area_new();
  gtk_widget_set_size_request(gutter_, kGutterWidth, -1);
  gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(gutter_), &Signals::drawGutter, this, nullptr);
  GtkGesture* gutterClick = gtk_gesture_click_new();
  g_signal_connect(gutterClick, "released", G_CALLBACK(&Signals::gutterReleased), this);
  gtk_widget_add_controller(gutter_, GTK_EVENT_CONTROLLER(gutterClick));
  gtk_text_view_set_gutter(textView_, GTK_TEXT_WINDOW_LEFT, gutter_);

  GtkGesture* click = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_PRIMARY);
  // Before the view's own gestures, which would claim the click for the cursor.
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
  g_signal_connect(click, "pressed", G_CALLBACK(&Signals::pressed), this);
  g_signal_connect(click, "released", G_CALLBACK(&Signals::released), this);
  gtk_widget_add_controller(view, GTK_EVENT_CONTROLLER(click));

  g_signal_connect(buffer_, "mark-set", G_CALLBACK(&Signals::markSet), this);
  g_signal_connect(buffer_, "changed", G_CALLBACK(&Signals::changed), this);
  g_signal_connect(view, "copy-clipboard", G_CALLBACK(&Signals::copy), this);
  g_signal_connect(gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(view)), "notify::page-size",
                   G_CALLBACK(&Signals::pageSizeChanged), this);
  g_signal_connect(gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view)), "value-changed",
                   G_CALLBACK(&Signals::scrolled), this);
  g_signal_connect(gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view)), "notify::upper",
                   G_CALLBACK(&Signals::heightChanged), this);

  css_ = gtk_css_provider_new();
  gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css_),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  updateCss();
}

MDTextView::~MDTextView() {
  if (highlightTimeout_) g_source_remove(highlightTimeout_);
  if (styleIdle_) g_source_remove(styleIdle_);
  if (GdkDisplay* display = gdk_display_get_default())
    gtk_style_context_remove_provider_for_display(display, GTK_STYLE_PROVIDER(css_));
  g_object_unref(css_);
}

void MDTextView::setInsets(double horizontal, double vertical) {
  horizontalInset_ = horizontal;
  verticalInset_ = vertical;
  gtk_text_view_set_top_margin(textView_, static_cast<int>(std::lround(vertical)));
  gtk_text_view_set_bottom_margin(textView_, static_cast<int>(std::lround(vertical)));
  updateColumn();
}

void MDTextView::setSideActionsVisible(bool visible) {
  gtk_widget_set_visible(gutter_, visible);
}

// ---- Text ---------------------------------------------------------------------------------

void MDTextView::iterAt(GtkTextIter* iter, std::size_t utf16) const {
  gtk_text_buffer_get_iter_at_offset(buffer_, iter, static_cast<int>(offsets_.characterFromUtf16(utf16)));
}

std::size_t MDTextView::indexOf(const GtkTextIter* iter) const {
  return offsets_.utf16FromCharacter(static_cast<std::size_t>(gtk_text_iter_get_offset(iter)));
}

GtkTextTag* MDTextView::tagForAttributes(const TextAttributes& attributes) {
  std::string key = styleKey(attributes);
  if (key.empty()) return nullptr;
  if (auto found = styleTags_.find(key); found != styleTags_.end()) return found->second;

  GtkTextTag* tag = gtk_text_buffer_create_tag(buffer_, nullptr, nullptr);
  PangoFontDescription* font = pango_font_description_new();
  if (const std::string* family = text(attributes, attribute::kFontName))
    pango_font_description_set_family(font, family->c_str());
  // Points are pixels here, as the engine lays text out.
  const double size = scribe::fontSizeOf(attributes).value_or(scribe::kDefaultFontSize);
  pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
  if (auto weight = number(attributes, attribute::kFontWeight))
    pango_font_description_set_weight(font, static_cast<PangoWeight>(std::clamp(*weight, 100.0, 1000.0)));
  if (flag(attributes, attribute::kItalic)) pango_font_description_set_style(font, PANGO_STYLE_ITALIC);
  g_object_set(tag, "font-desc", font, nullptr);

  GdkRGBA rgba;
  if (const std::string* color = text(attributes, attribute::kColor); color && gdk_rgba_parse(&rgba, color->c_str()))
    g_object_set(tag, "foreground-rgba", &rgba, nullptr);
  if (const std::string* color = text(attributes, attribute::kBackground);
      color && gdk_rgba_parse(&rgba, color->c_str()))
    g_object_set(tag, "background-rgba", &rgba, nullptr);
  if (flag(attributes, attribute::kUnderline)) g_object_set(tag, "underline", PANGO_UNDERLINE_SINGLE, nullptr);
  if (flag(attributes, attribute::kStrikethrough)) g_object_set(tag, "strikethrough", TRUE, nullptr);
  // A multiple of the text size, as the page and the thumbnail read it; a tag's factor is of the
  // font's own line height, which is taller.
  if (auto multiple = number(attributes, attribute::kLineHeightMultiple); multiple && *multiple > 0) {
    PangoLayout* layout = gtk_widget_create_pango_layout(GTK_WIDGET(textView_), "X");
    pango_layout_set_font_description(layout, font);
    int natural = 0;
    pango_layout_get_size(layout, nullptr, &natural);
    g_object_unref(layout);
    const double factor = natural > 0 ? *multiple * size * PANGO_SCALE / natural : *multiple;
    g_object_set(tag, "line-height", static_cast<float>(std::clamp(factor, 0.1, 10.0)), nullptr);
  }
  pango_font_description_free(font);
  styleTags_.emplace(std::move(key), tag);
  return tag;
}

// A line's margins and spacing. A text view takes them from the tags at the line's start,
// which is often hidden syntax (a quote's ">", a nested item's indent) styled for what holds
// it; so they come from the line's first shown text and cover the whole line.
GtkTextTag* MDTextView::paragraphTag(const TextAttributes& attributes, bool hangsMarker, const BlockFrame* code,
                                     bool firstOfCode, bool lastOfCode) {
  auto pixels = [](double points) { return static_cast<int>(std::lround(std::clamp(points, 0.0, 1000.0))); };
  const double head = number(attributes, attribute::kHeadIndent).value_or(0);
  double indent = number(attributes, attribute::kFirstLineIndent).value_or(head) - head;
  int left = pixels(head), right = 0;
  // The item's mark is drawn in the indent before its text (paintListMarks), as the exported
  // page draws it outside the item: its first line starts where the later ones do.
  if (hangsMarker) indent = 0;
  int above = pixels(number(attributes, attribute::kSpacingBefore).value_or(0));
  int below = pixels(number(attributes, attribute::kSpacingAfter).value_or(0));
  if (code) {
    left = pixels(code->left + kCodePaddingX);
    right = pixels(kCodePaddingX);
    if (firstOfCode) above += pixels(kCodePaddingY);
    if (lastOfCode) below += pixels(kCodePaddingY);
  }
  const std::string* alignment = text(attributes, attribute::kAlignment);
  const int justify = !alignment              ? -1
                      : *alignment == "left"  ? GTK_JUSTIFY_LEFT
                      : *alignment == "right" ? GTK_JUSTIFY_RIGHT
                                              : -1;
  const int first = static_cast<int>(std::lround(std::clamp(indent, -1000.0, 1000.0)));
  std::string key = fmt::format("{} {} {} {} {} {}", left, right, first, above, below, justify);
  if (auto found = paragraphTags_.find(key); found != paragraphTags_.end()) return found->second.tag;
  const int column = static_cast<int>(std::max(0.0, columnPadding_));
  GtkTextTag* tag = gtk_text_buffer_create_tag(buffer_, nullptr, "left-margin", column + left, "right-margin",
                                               column + right, "indent", first, nullptr);
  if (above > 0) g_object_set(tag, "pixels-above-lines", above, nullptr);
  if (below > 0) g_object_set(tag, "pixels-below-lines", below, nullptr);
  if (justify >= 0) g_object_set(tag, "justification", justify, nullptr);
  paragraphTags_.emplace(std::move(key), ParagraphTag{tag, left, right});
  return tag;
}

void MDTextView::applyRanges(GtkTextTag* tag, const std::vector<Utf16Range>& ranges) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer_, &start, &end);
  gtk_text_buffer_remove_tag(buffer_, tag, &start, &end);
  for (const Utf16Range& range : ranges) {
    iterAt(&start, range.location);
    iterAt(&end, range.end());
    gtk_text_buffer_apply_tag(buffer_, tag, &start, &end);
  }
}

void MDTextView::reload(const scribe::StyleSheet& sheet, double maxColumnWidth) {
  ++reloads_;
  sheet_ = sheet;
  maxColumnWidth_ = maxColumnWidth;
  loading_ = true;
  if (styleIdle_) g_source_remove(styleIdle_);
  styleIdle_ = 0;
  GtkTextTagTable* table = gtk_text_buffer_get_tag_table(buffer_);
  for (auto& [key, tag] : styleTags_) gtk_text_tag_table_remove(table, tag);
  styleTags_.clear();
  for (auto& [key, paragraph] : paragraphTags_) gtk_text_tag_table_remove(table, paragraph.tag);
  paragraphTags_.clear();
  GdkRGBA highlight{sheet.accent.red / 255.f, sheet.accent.green / 255.f, sheet.accent.blue / 255.f, 0.35f};
  g_object_set(highlightTag_, "background-rgba", &highlight, nullptr);
  GdkRGBA match = highlight, current = highlight;
  match.alpha = 0.22f;
  current.alpha = 0.55f;
  g_object_set(matchTag_, "background-rgba", &match, nullptr);
  g_object_set(currentMatchTag_, "background-rgba", &current, nullptr);

  const auto& storage = model_->textStorage();
  offsets_ = TextOffsets(storage ? storage->string() : std::string());
  gtk_text_buffer_set_text(buffer_, offsets_.displayable().c_str(), static_cast<int>(offsets_.displayable().size()));
  pending_.clear();
  attachments_.clear();
  frames_.clear();
  codeFrames_.clear();
  chunkStyled_.clear();
  chunksLeft_ = 0;
  if (storage) {
    storage->enumerateAttachments({0, storage->length()}, [&](const auto& attachment, std::size_t index, bool&) {
      attachments_.emplace_back(index, attachment);
    });
    frames_ = blockFrames(*storage, sheet_);
    for (std::size_t i = 0; i < frames_.size(); ++i) {
      if (frames_[i].kind == BlockFrame::Kind::code) codeFrames_.push_back(i);
    }
    chunksLeft_ = (storage->length() + kStyleChunk - 1) / kStyleChunk;
    chunkStyled_.assign(chunksLeft_, false);
    applyRanges(foldedTag_, storage->foldedRanges());
  }
  loading_ = false;
  updateCss();
  updateColumn();
  // What shows first; the rest once it has been drawn.
  placeVisibleAttachments();
  if (painted_) scheduleStyling();
  gtk_widget_queue_draw(gutter_);
}

bool MDTextView::isFullyStyled() const {
  return chunksLeft_ == 0;
}

void MDTextView::styleCharacters(std::size_t from, std::size_t to) {
  const std::size_t first = offsets_.utf16FromCharacter(from) / kStyleChunk;
  const std::size_t last = offsets_.utf16FromCharacter(to) / kStyleChunk;
  for (std::size_t chunk = first; chunk <= last && chunk < chunkStyled_.size(); ++chunk) styleChunk(chunk);
}

// Anchors, style tags, hiding and line tags of one part of the text. Runs and hidden ranges
// are cut at the part's edges; a line belongs to the part its start is in.
void MDTextView::styleChunk(std::size_t chunk) {
  const auto& storage = model_->textStorage();
  if (!storage || chunk >= chunkStyled_.size() || chunkStyled_[chunk]) return;
  chunkStyled_[chunk] = true;
  --chunksLeft_;
  const std::size_t length = storage->length();
  const Utf16Range range{chunk * kStyleChunk, std::min(kStyleChunk, length - chunk * kStyleChunk)};
  loading_ = true;

  // Each attachment's U+FFFC becomes an anchor holding its widget: one character either way.
  auto first = std::lower_bound(attachments_.begin(), attachments_.end(), range.location,
                                [](const auto& item, std::size_t index) { return item.first < index; });
  std::vector<PendingAttachment> placed;
  for (auto item = first; item != attachments_.end() && item->first < range.end(); ++item) {
    const auto& [index, attachment] = *item;
    // A task item's box stands for its bullet: the bullet draws nothing.
    const auto next = item + 1;
    const bool bulletOfTask =
        attachment->isList() && next != attachments_.end() && next->second->isTask() && next->first <= index + 2;
    GtkTextIter start, end;
    iterAt(&start, index);
    end = start;
    if (!gtk_text_iter_forward_char(&end)) continue;
    gtk_text_buffer_delete(buffer_, &start, &end);
    GtkTextChildAnchor* anchor = gtk_text_buffer_create_child_anchor(buffer_, &start);
    placed.push_back(PendingAttachment{offsets_.characterFromUtf16(index), anchor, bulletOfTask ? nullptr : attachment,
                                       storage->attributesAtIndex(index)});
  }
  if (!placed.empty()) {
    auto at = std::lower_bound(pending_.begin(), pending_.end(), placed.front().offset,
                               [](const PendingAttachment& item, std::size_t offset) { return item.offset < offset; });
    pending_.insert(at, std::make_move_iterator(placed.begin()), std::make_move_iterator(placed.end()));
  }

  const auto runs = storage->attributeRuns(range);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const std::size_t end = i + 1 < runs.size() ? runs[i + 1].location : range.end();
    const TextAttributes* attributes = &runs[i].attributes;
    // A code block's frame draws its background across the column; its characters draw none.
    TextAttributes withoutBackground;
    if (const BlockFrame* code = codeFrameAt(runs[i].location)) {
      if (const std::string* background = text(*attributes, attribute::kBackground);
          background && code->background && *background == code->background->hex()) {
        withoutBackground = *attributes;
        withoutBackground.erase(withoutBackground.find(attribute::kBackground));
        attributes = &withoutBackground;
      }
    }
    GtkTextTag* tag = tagForAttributes(*attributes);
    if (!tag) continue;
    GtkTextIter from, to;
    iterAt(&from, runs[i].location);
    iterAt(&to, end);
    gtk_text_buffer_apply_tag(buffer_, tag, &from, &to);
  }
  const auto hidden = storage->hiddenRanges(range);
  for (const Utf16Range& h : hidden) {
    const std::size_t from = std::max(h.location, range.location), to = std::min(h.end(), range.end());
    if (from >= to) continue;
    GtkTextIter start, end;
    iterAt(&start, from);
    iterAt(&end, to);
    gtk_text_buffer_apply_tag(buffer_, hiddenTag_, &start, &end);
  }
  styleParagraphs(range, runs, hidden);
  // Marks outrank every style tag, those just made too.
  const int top = gtk_text_tag_table_get_size(gtk_text_buffer_get_tag_table(buffer_)) - 1;
  for (GtkTextTag* mark : {matchTag_, currentMatchTag_, highlightTag_}) gtk_text_tag_set_priority(mark, top);
  loading_ = false;
}

const BlockFrame* MDTextView::codeFrameAt(std::size_t index) const {
  auto after = std::upper_bound(codeFrames_.begin(), codeFrames_.end(), index,
                                [&](std::size_t at, std::size_t frame) { return at < frames_[frame].range.location; });
  if (after == codeFrames_.begin()) return nullptr;
  const BlockFrame& frame = frames_[*(after - 1)];
  return index < frame.range.end() ? &frame : nullptr;
}

void MDTextView::styleParagraphs(Utf16Range range, const std::vector<scribe::AttributedText::Run>& runs,
                                 const std::vector<Utf16Range>& hidden) {
  const auto& storage = model_->textStorage();
  const std::size_t length = storage->length();
  GtkTextIter line;
  iterAt(&line, range.location);
  if (!gtk_text_iter_starts_line(&line) && !gtk_text_iter_forward_line(&line)) return;
  auto isAttachment = [&](std::size_t index) {
    auto found = std::lower_bound(attachments_.begin(), attachments_.end(), index,
                                  [](const auto& item, std::size_t at) { return item.first < at; });
    return found != attachments_.end() && found->first == index ? found->second.get() : nullptr;
  };
  auto hiddenEnd = [&](std::size_t index) -> std::optional<std::size_t> {
    auto after = std::upper_bound(hidden.begin(), hidden.end(), index,
                                  [](std::size_t at, const Utf16Range& h) { return at < h.location; });
    if (after == hidden.begin() || index >= (after - 1)->end()) return std::nullopt;
    return (after - 1)->end();
  };
  do {
    const std::size_t start = indexOf(&line);
    if (start >= range.end()) break;
    GtkTextIter lineEnd = line;
    if (!gtk_text_iter_ends_line(&lineEnd)) gtk_text_iter_forward_to_line_end(&lineEnd);
    const std::size_t end = indexOf(&lineEnd);
    // The first character shown that is not an attachment.
    std::size_t shown = start;
    bool hangs = false;
    while (shown < end) {
      if (auto skip = hiddenEnd(shown)) {
        shown = *skip;
      } else if (const auto* attachment = isAttachment(shown)) {
        hangs = hangs || attachment->isList() || attachment->isTask();
        ++shown;
      } else {
        break;
      }
    }
    if (shown >= end) shown = start;
    // A line hidden from the line end before it on (a closing fence) would show as an empty
    // line: its own line end goes with it.
    if (end > start && end < length) {
      auto covering = std::upper_bound(hidden.begin(), hidden.end(), start,
                                       [](std::size_t at, const Utf16Range& h) { return at < h.location; });
      if (covering != hidden.begin() && (covering - 1)->location < start && (covering - 1)->end() >= end) {
        GtkTextIter next = lineEnd;
        gtk_text_iter_forward_char(&next);
        gtk_text_buffer_apply_tag(buffer_, hiddenTag_, &lineEnd, &next);
      }
    }
    TextAttributes attributes;
    if (shown >= range.location && shown < range.end()) {
      auto run = std::upper_bound(runs.begin(), runs.end(), shown,
                                  [](std::size_t at, const scribe::AttributedText::Run& r) { return at < r.location; });
      if (run != runs.begin()) attributes = (run - 1)->attributes;
    } else if (shown < length) {
      attributes = storage->attributesAtIndex(shown);
    }
    const BlockFrame* code = codeFrameAt(shown);
    const bool firstOfCode = code && start <= code->range.location;
    const bool lastOfCode = code && end + 1 >= code->range.end();
    GtkTextTag* tag = paragraphTag(attributes, hangs, code, firstOfCode, lastOfCode);
    GtkTextIter next = lineEnd;
    gtk_text_iter_forward_char(&next);  // with its line end
    gtk_text_buffer_apply_tag(buffer_, tag, &line, &next);
  } while (gtk_text_iter_forward_line(&line));
}

// The parts not styled yet, a few at a turn of the main loop, nearest the start first.
void MDTextView::scheduleStyling() {
  if (styleIdle_ || chunksLeft_ == 0) return;
  styleIdle_ = g_idle_add_full(
      kStylePriority,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<MDTextView*>(data);
        const gint64 until = g_get_monotonic_time() + kStyleSliceMicroseconds;
        std::size_t chunk = 0;
        while (self->chunksLeft_ > 0 && g_get_monotonic_time() < until) {
          while (chunk < self->chunkStyled_.size() && self->chunkStyled_[chunk]) ++chunk;
          self->styleChunk(chunk);
        }
        self->schedulePlacement();
        if (self->chunksLeft_ > 0) return G_SOURCE_CONTINUE;
        self->styleIdle_ = 0;
        if (self->delegate_.didFinishStyling) self->delegate_.didFinishStyling();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

// Widgets may not be added, nor margins changed, while the view lays itself out (where size
// changes are heard).
void MDTextView::schedulePlacement() {
  if (placementPending_) return;
  placementPending_ = true;
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      +[](gpointer widget) -> gboolean {
        if (MDTextView* self = fromWidget(GTK_WIDGET(widget))) {
          self->placementPending_ = false;
          if (self->columnStale_) {
            self->columnStale_ = false;
            self->updateColumn();
          }
          self->placeVisibleAttachments();
        }
        return G_SOURCE_REMOVE;
      },
      g_object_ref(scrolled_), g_object_unref);
}

// The characters on screen and a screen above and below.
std::pair<std::size_t, std::size_t> MDTextView::reachableCharacters() const {
  GdkRectangle visible;
  gtk_text_view_get_visible_rect(textView_, &visible);
  // Before the first layout no line has a height yet: the start of the text is what shows.
  if (visible.height <= 0) return {0, kReachCharacters};
  const int reach = std::max(visible.height, 1000);
  GtkTextIter top, bottom;
  gtk_text_view_get_line_at_y(textView_, &top, std::max(0, visible.y - reach), nullptr);
  gtk_text_view_get_line_at_y(textView_, &bottom, visible.y + visible.height + reach, nullptr);
  gtk_text_iter_forward_line(&bottom);
  const auto first = static_cast<std::size_t>(gtk_text_iter_get_offset(&top));
  // Lines not laid out yet have no height either: a few screens of characters bound the reach.
  return {first, std::min(static_cast<std::size_t>(gtk_text_iter_get_offset(&bottom)), first + kReachCharacters)};
}

// The text in reach is styled before it shows. A widget at an anchor makes the view lay out
// that anchor's line at once, so widgets for the whole of a long note would lay out all of it
// before the first frame: they are made for the lines in reach, and more as the view scrolls.
void MDTextView::placeVisibleAttachments() {
  auto [first, last] = reachableCharacters();
  if (chunksLeft_ > 0) {
    styleCharacters(first, last);
    std::tie(first, last) = reachableCharacters();  // styling moves lines (hidden text, sizes)
  }
  if (pending_.empty()) return;
  auto from = std::lower_bound(pending_.begin(), pending_.end(), first,
                               [](const PendingAttachment& item, std::size_t offset) { return item.offset < offset; });
  auto to = std::upper_bound(from, pending_.end(), last,
                             [](std::size_t offset, const PendingAttachment& item) { return offset < item.offset; });
  for (auto item = from; item != to; ++item) {
    GtkWidget* widget = item->attachment ? widgetForAttachment(*item->attachment, item->attributes) : emptyWidget();
    gtk_text_view_add_child_at_anchor(textView_, widget, item->anchor);
  }
  pending_.erase(from, to);
}

void MDTextView::refreshFolds() {
  if (const auto& storage = model_->textStorage()) applyRanges(foldedTag_, storage->foldedRanges());
  gtk_widget_queue_draw(gutter_);
}

void MDTextView::refreshHiding() {
  if (const auto& storage = model_->textStorage()) applyRanges(hiddenTag_, storage->hiddenRanges({0, 0}));
}

// ---- Attachments --------------------------------------------------------------------------

GtkWidget* MDTextView::widgetForAttachment(const scribe::TNTextAttachment& attachment,
                                           const TextAttributes& attributes) {
  const double size = scribe::fontSizeOf(attributes).value_or(sheet_.textSize);
  // The mark is drawn in the indent before the item's text (paintListMarks), not as a child:
  // a view places its children at the line's start whatever the line's margin.
  if (attachment.isTask() || attachment.isList()) return emptyWidget();
  if (attachment.isTable()) return tableGrid(attachment.representedText(), sheet_);
  if (attachment.isFileBacked()) {
    if (attachment.kind() == scribe::AttachmentKind::image) return imageWidget(attachment);
    auto& file = static_cast<const scribe::TNTextAttachmentFileBackedView&>(attachment);
    std::string name = file.filePath().value_or(attachment.representedText());
    if (auto slash = name.find_last_of('/'); slash != std::string::npos) name = name.substr(slash + 1);
    return markLabel("\U0001F4C4 " + name, size, sheet_.link);
  }
  // Headings' "#" runs draw nothing; formulas and diagrams show their source, which is text.
  return emptyWidget();
}

GtkWidget* MDTextView::imageWidget(const scribe::TNTextAttachment& attachment) {
  auto& image = static_cast<const scribe::TNTextAttachmentFileBackedView&>(attachment);
  const std::string destination = image.filePath().value_or("");
  std::optional<std::vector<std::uint8_t>> bytes;
  if (auto uri = fennel::DataURI::fromString(destination); uri && uri->isImage()) {
    bytes = uri->data();
  } else if (images_ && !destination.empty()) {
    bytes = images_(destination);
  }
  const double column = columnWidth_ > 0 ? columnWidth_ : (maxColumnWidth_ > 0 ? maxColumnWidth_ : 720);
  std::optional<scribe::PangoPicture> picture;
  if (bytes) picture = scribe::decodeImage(*bytes, static_cast<int>(column), kMaxImageHeight);
  if (!picture) {
    // What a reader can still use: where the picture should have come from.
    return markLabel("\U0001F5BC " + (destination.empty() ? attachment.representedText() : destination),
                     sheet_.textSize, sheet_.secondary);
  }
  GdkTexture* texture = textureOf(*picture);
  GtkWidget* widget = gtk_picture_new_for_paintable(GDK_PAINTABLE(texture));
  g_object_unref(texture);
  gtk_picture_set_can_shrink(GTK_PICTURE(widget), FALSE);
  gtk_widget_set_size_request(widget, picture->width(), picture->height());
  gtk_widget_set_can_target(widget, FALSE);
  return widget;
}

// ---- Column, page, selection, clipboard ---------------------------------------------------

void MDTextView::updateColumn() {
  // From the scrolled window's width, which the padding set here cannot change (the text
  // view's own width is being re-allocated while it is asked, and would swing back and forth).
  int width = gtk_widget_get_width(scrolled_);
  if (gtk_widget_get_visible(gutter_)) width -= kGutterWidth;
  if (GtkWidget* bar = gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(scrolled_))) {
    width -= gtk_widget_get_width(bar);
  }
  double padding = horizontalInset_;
  if (maxColumnWidth_ > 0 && width > 0) padding = std::max(padding, (width - maxColumnWidth_) / 2);
  padding = std::floor(padding);
  columnWidth_ = width > 0 ? std::max(0.0, width - 2 * padding) : 0;
  if (padding == columnPadding_) return;
  columnPadding_ = padding;
  updateCss();
}

void MDTextView::updateCss() {
  const double padding = std::max(0.0, columnPadding_);
  std::string rules = fmt::format(
      ".{0}, .{0} > text {{ background-color: {1}; color: {2}; }}\n"
      ".{0} > text selection {{ background-color: {3}; }}\n"
      ".{0} > border {{ background-color: {1}; }}\n",
      cssClass_, css(sheet_.background), css(sheet_.text),
      css(themekit::Color{sheet_.accent.red, sheet_.accent.green, sheet_.accent.blue, 90}));
  gtk_css_provider_load_from_data(css_, rules.c_str(), static_cast<gssize>(rules.size()));
  // The column is the view's margin; a line's own margin replaces it, so it has it added.
  const int column = static_cast<int>(padding);
  gtk_text_view_set_left_margin(textView_, column);
  gtk_text_view_set_right_margin(textView_, column);
  for (auto& [key, paragraph] : paragraphTags_) {
    g_object_set(paragraph.tag, "left-margin", column + paragraph.left, "right-margin", column + paragraph.right,
                 nullptr);
  }
}

void MDTextView::syncSelection() {
  GtkTextIter start, end;
  gtk_text_buffer_get_selection_bounds(buffer_, &start, &end);
  const std::size_t from = indexOf(&start), to = indexOf(&end);
  model_->setSelectedRange({from, to - from});
}

void MDTextView::click(double x, double y, GdkModifierType state) {
  if (!delegate_.clicked) return;
  int bufferX = 0, bufferY = 0;
  gtk_text_view_window_to_buffer_coords(textView_, GTK_TEXT_WINDOW_WIDGET, static_cast<int>(x), static_cast<int>(y),
                                        &bufferX, &bufferY);
  GtkTextIter iter;
  if (!gtk_text_view_get_iter_at_location(textView_, &iter, bufferX, bufferY)) return;
  delegate_.clicked(indexOf(&iter), (state & GDK_CONTROL_MASK) != 0);
}

// ---- Scrolling and highlight --------------------------------------------------------------

void MDTextView::scrollRangeToVisible(Utf16Range range, std::function<void()> completion) {
  // Styled before the view measures where it lies.
  const std::size_t at = offsets_.characterFromUtf16(range.location);
  styleCharacters(at > kReachCharacters / 2 ? at - kReachCharacters / 2 : 0, at + kReachCharacters / 2);
  GtkTextIter iter;
  iterAt(&iter, range.location);
  GtkTextMark* mark = gtk_text_buffer_get_mark(buffer_, kScrollTargetMark);
  if (mark) {
    gtk_text_buffer_move_mark(buffer_, mark, &iter);
  } else {
    mark = gtk_text_buffer_create_mark(buffer_, kScrollTargetMark, &iter, TRUE);
  }
  gtk_text_view_scroll_to_mark(textView_, mark, 0.1, FALSE, 0, 0);
  // Lines not laid out yet have estimated heights, which the view corrects as it lays them
  // out: until it has settled, it keeps the target in view as the text's height changes.
  scrollSettlesUntil_ = g_get_monotonic_time() + kScrollSettleMicroseconds;
  if (!completion) return;
  // The view scrolls when it lays out next; the completion waits for the frame after that.
  auto* pending = new std::function<void()>(std::move(completion));
  gtk_widget_add_tick_callback(
      GTK_WIDGET(textView_),
      [](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      pending, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void MDTextView::showMatches(const std::vector<Utf16Range>& matches, std::optional<std::size_t> current) {
  applyRanges(matchTag_, matches);
  if (!current || *current >= matches.size()) {
    applyRanges(currentMatchTag_, {});
    return;
  }
  const Utf16Range range = matches[*current];
  applyRanges(currentMatchTag_, {range});
  scrollRangeToVisible(range, nullptr);
  GtkTextIter start, end;
  iterAt(&start, range.location);
  iterAt(&end, range.end());
  gtk_text_buffer_select_range(buffer_, &start, &end);
}

void MDTextView::showFindIndicatorForRange(Utf16Range range) {
  applyRanges(highlightTag_, {range});
  if (highlightTimeout_) g_source_remove(highlightTimeout_);
  highlightTimeout_ = g_timeout_add(
      kHighlightMilliseconds,
      [](gpointer data) {
        auto* self = static_cast<MDTextView*>(data);
        self->highlightTimeout_ = 0;
        self->applyRanges(self->highlightTag_, {});
        return G_SOURCE_REMOVE;
      },
      this);
}

// ---- Block frames -------------------------------------------------------------------------

void MDTextView::paintBelowText(GtkSnapshot* snapshot) {
  // Once the first frame is drawn, the rest of the text gets its styles.
  if (!painted_) {
    painted_ = true;
    scheduleStyling();
  }
  const auto& storage = model_->textStorage();
  if (!storage) return;
  GdkRectangle visible;
  gtk_text_view_get_visible_rect(textView_, &visible);
  GtkTextIter top, bottom;
  gtk_text_view_get_line_at_y(textView_, &top, visible.y, nullptr);
  gtk_text_view_get_line_at_y(textView_, &bottom, visible.y + visible.height, nullptr);
  gtk_text_iter_forward_to_line_end(&bottom);
  const std::size_t from = indexOf(&top), to = indexOf(&bottom);
  // Buffer coordinates start at the view's edge; the column starts at its margin.
  const double column = std::max(0.0, columnPadding_);
  const double right = column + (columnWidth_ > 0 ? columnWidth_ : visible.width);
  auto rgba = [](const themekit::Color& c) {
    return GdkRGBA{c.red / 255.f, c.green / 255.f, c.blue / 255.f, c.alpha / 255.f};
  };
  for (const BlockFrame& frame : frames_) {
    if (frame.range.location > to) break;
    if (frame.range.end() < from) continue;
    GtkTextIter first, last;
    iterAt(&first, frame.range.location);
    iterAt(&last, frame.range.end() - 1);
    int y = 0, height = 0, lastY = 0, lastHeight = 0;
    gtk_text_view_get_line_yrange(textView_, &first, &y, &height);
    gtk_text_view_get_line_yrange(textView_, &last, &lastY, &lastHeight);
    double topY = y, bottomY = lastY + lastHeight;
    // Inside the lines' spacing before and after, as the page spaces blocks.
    const auto attributes = storage->attributesAtIndex(frame.range.location);
    topY += std::round(number(attributes, attribute::kSpacingBefore).value_or(0));
    const auto lastAttributes = storage->attributesAtIndex(frame.range.end() - 1);
    bottomY -= std::round(number(lastAttributes, attribute::kSpacingAfter).value_or(0));
    if (bottomY <= topY) continue;
    const auto left = static_cast<float>(std::round(column + frame.left));
    graphene_rect_t box;
    graphene_rect_init(&box, left, static_cast<float>(topY), static_cast<float>(right) - left,
                       static_cast<float>(bottomY - topY));
    if (frame.kind == BlockFrame::Kind::code) {
      const GdkRGBA color = rgba(*frame.background);
      GskRoundedRect rounded;
      gsk_rounded_rect_init_from_rect(&rounded, &box, 4);
      gtk_snapshot_push_rounded_clip(snapshot, &rounded);
      gtk_snapshot_append_color(snapshot, &color, &box);
      gtk_snapshot_pop(snapshot);
      continue;
    }
    if (frame.background && frame.background->alpha != 0) {
      const GdkRGBA color = rgba(*frame.background);
      gtk_snapshot_append_color(snapshot, &color, &box);
    }
    const GdkRGBA bar = rgba(sheet_.quoteBar);
    box.size.width = static_cast<float>(kQuoteBarWidth);
    gtk_snapshot_append_color(snapshot, &bar, &box);
  }
  paintListMarks(snapshot, from, to);
}

// Bullets, numbers and task boxes, in the room their attachments keep before the item's text.
void MDTextView::paintListMarks(GtkSnapshot* snapshot, std::size_t from, std::size_t to) {
  const auto& storage = model_->textStorage();
  const double width = listMarkerWidth(sheet_);
  auto item = std::lower_bound(attachments_.begin(), attachments_.end(), from,
                               [](const auto& entry, std::size_t index) { return entry.first < index; });
  for (; item != attachments_.end() && item->first <= to; ++item) {
    const auto& [index, attachment] = *item;
    if (!attachment->isList() && !attachment->isTask()) continue;
    // A task item's box stands for its bullet.
    const auto next = item + 1;
    if (attachment->isList() && next != attachments_.end() && next->second->isTask() && next->first <= index + 2)
      continue;
    if (!chunkStyled_[index / kStyleChunk]) continue;
    GtkTextIter at;
    iterAt(&at, index);
    if (gtk_text_iter_has_tag(&at, foldedTag_) || gtk_text_iter_has_tag(&at, hiddenTag_)) continue;
    GtkTextIter after = at;
    gtk_text_iter_forward_char(&after);
    GdkRectangle text;
    gtk_text_view_get_iter_location(textView_, &after, &text);
    if (text.height <= 0) continue;
    // The text starts at the line's margin (the marks take no room). The view's locations are
    // off by the hidden characters before them on their line (a nested item's indent, a
    // quote's ">"), so only the line's height is taken from there.
    const auto attributes = storage->attributesAtIndex(std::min(index + 1, storage->length() - 1));
    text.x = static_cast<int>(std::max(0.0, columnPadding_)) +
             static_cast<int>(std::lround(number(attributes, attribute::kHeadIndent).value_or(width)));
    graphene_rect_t bounds;
    graphene_rect_init(&bounds, static_cast<float>(text.x - 2 * width), static_cast<float>(text.y),
                       static_cast<float>(2 * width), static_cast<float>(text.height));
    cairo_t* cr = gtk_snapshot_append_cairo(snapshot, &bounds);
    drawListMark(cr, GTK_WIDGET(textView_), *attachment, sheet_, text.x, text.y, text.height);
    cairo_destroy(cr);
  }
}

// ---- Gutter -------------------------------------------------------------------------------

std::optional<std::size_t> MDTextView::foldAnchorAtLine(const GtkTextIter* lineStart) const {
  const auto& storage = model_->textStorage();
  if (!storage) return std::nullopt;
  auto fold = storage->foldAtIndex(indexOf(lineStart));
  if (!fold || !(fold->isHeading || fold->isFolded)) return std::nullopt;
  return fold->anchor;
}

void MDTextView::drawGutter(cairo_t* cr, int width, int height) {
  const auto& storage = model_->textStorage();
  if (!storage) return;
  GdkRectangle visible;
  gtk_text_view_get_visible_rect(textView_, &visible);
  GtkTextIter line;
  gtk_text_view_get_line_at_y(textView_, &line, visible.y, nullptr);
  PangoLayout* layout = gtk_widget_create_pango_layout(gutter_, nullptr);
  PangoFontDescription* font = pango_font_description_from_string("sans");
  pango_font_description_set_absolute_size(font, 11 * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  const themekit::Color& color = sheet_.foldIndicator;
  cairo_set_source_rgba(cr, color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0);
  do {
    int y = 0, lineHeight = 0;
    gtk_text_view_get_line_yrange(textView_, &line, &y, &lineHeight);
    if (y > visible.y + visible.height) break;
    auto anchor = lineHeight > 0 ? foldAnchorAtLine(&line) : std::nullopt;
    if (!anchor) continue;
    const bool folded = storage->foldAtIndex(*anchor)->isFolded;
    int windowY = 0;
    gtk_text_view_buffer_to_window_coords(textView_, GTK_TEXT_WINDOW_LEFT, 0, y, nullptr, &windowY);
    // The first line of a tall paragraph: where its first text line sits, read at its first
    // shown character (a heading's mark or a hidden one has no height of its own).
    GtkTextIter shown = line;
    while (!gtk_text_iter_ends_line(&shown) &&
           (gtk_text_iter_get_child_anchor(&shown) || gtk_text_iter_has_tag(&shown, hiddenTag_)))
      gtk_text_iter_forward_char(&shown);
    GdkRectangle first;
    gtk_text_view_get_iter_location(textView_, &shown, &first);
    pango_layout_set_text(layout, folded ? "\u25B8" : "\u25BE", -1);
    int textWidth = 0, textHeight = 0;
    pango_layout_get_pixel_size(layout, &textWidth, &textHeight);
    const int top = windowY + (first.y - y) + std::max(0, (first.height - textHeight) / 2);
    if (top > height) break;
    cairo_move_to(cr, (width - textWidth) / 2.0, top);
    pango_cairo_show_layout(cr, layout);
  } while (gtk_text_iter_forward_line(&line));
  g_object_unref(layout);
}

void MDTextView::gutterClick(double y) {
  if (!delegate_.didClickFoldIndicatorAt) return;
  int bufferY = 0;
  gtk_text_view_window_to_buffer_coords(textView_, GTK_TEXT_WINDOW_LEFT, 0, static_cast<int>(y), nullptr, &bufferY);
  GtkTextIter line;
  gtk_text_view_get_line_at_y(textView_, &line, bufferY, nullptr);
  if (auto anchor = foldAnchorAtLine(&line)) delegate_.didClickFoldIndicatorAt(*anchor);
}

}  // namespace scribeui
