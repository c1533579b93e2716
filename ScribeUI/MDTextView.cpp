#include "ScribeUI/MDTextView.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "Fennel/DataURI.h"
#include "Scribe/MDThemeDecorator.h"
#include "Scribe/Pango/PangoImages.h"
#include "Scribe/TNTextAttachment.h"
#include "ScribeUI/TableGrid.h"

namespace scribeui {
namespace {

using scribe::TextAttributes;
using scribe::Utf16Range;
namespace attribute = scribe::attribute;

constexpr const char* kObjectKey = "scribeui-md-text-view";
constexpr int kGutterWidth = 22;
constexpr guint kHighlightMilliseconds = 1200;
constexpr std::size_t kReachCharacters = 40000;  // far more than three screens hold
constexpr double kClickSlop = 4;                 // pixels the pointer may move between press and release of a click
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
  static void pageSizeChanged(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<MDTextView*>(data);
    self->updateColumn();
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
  GtkWidget* view = gtk_text_view_new();
  textView_ = GTK_TEXT_VIEW(view);
  buffer_ = gtk_text_view_get_buffer(textView_);
  gtk_text_view_set_editable(textView_, FALSE);
  gtk_text_view_set_cursor_visible(textView_, FALSE);
  gtk_text_view_set_wrap_mode(textView_, GTK_WRAP_WORD_CHAR);
  gtk_widget_add_css_class(view, cssClass_.c_str());
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled_), view);

  hiddenTag_ = gtk_text_buffer_create_tag(buffer_, nullptr, "invisible", TRUE, nullptr);
  foldedTag_ = gtk_text_buffer_create_tag(buffer_, nullptr, "invisible", TRUE, nullptr);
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

  css_ = gtk_css_provider_new();
  gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css_),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  updateCss();
}

MDTextView::~MDTextView() {
  if (highlightTimeout_) g_source_remove(highlightTimeout_);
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
  pango_font_description_free(font);

  GdkRGBA rgba;
  if (const std::string* color = text(attributes, attribute::kColor); color && gdk_rgba_parse(&rgba, color->c_str()))
    g_object_set(tag, "foreground-rgba", &rgba, nullptr);
  if (const std::string* color = text(attributes, attribute::kBackground);
      color && gdk_rgba_parse(&rgba, color->c_str()))
    g_object_set(tag, "background-rgba", &rgba, nullptr);
  if (flag(attributes, attribute::kUnderline)) g_object_set(tag, "underline", PANGO_UNDERLINE_SINGLE, nullptr);
  if (flag(attributes, attribute::kStrikethrough)) g_object_set(tag, "strikethrough", TRUE, nullptr);
  if (auto multiple = number(attributes, attribute::kLineHeightMultiple); multiple && *multiple > 0)
    g_object_set(tag, "line-height", static_cast<float>(std::min(*multiple, 10.0)), nullptr);
  auto pixels = [](double points) { return static_cast<int>(std::lround(std::clamp(points, 0.0, 1000.0))); };
  if (auto before = number(attributes, attribute::kSpacingBefore))
    g_object_set(tag, "pixels-above-lines", pixels(*before), nullptr);
  if (auto after = number(attributes, attribute::kSpacingAfter))
    g_object_set(tag, "pixels-below-lines", pixels(*after), nullptr);
  const double head = number(attributes, attribute::kHeadIndent).value_or(0);
  if (head > 0) g_object_set(tag, "left-margin", pixels(head), nullptr);
  if (auto first = number(attributes, attribute::kFirstLineIndent))
    g_object_set(tag, "indent", static_cast<int>(std::lround(std::clamp(*first - head, -1000.0, 1000.0))), nullptr);
  if (const std::string* alignment = text(attributes, attribute::kAlignment)) {
    if (*alignment == "left") g_object_set(tag, "justification", GTK_JUSTIFY_LEFT, nullptr);
    if (*alignment == "right") g_object_set(tag, "justification", GTK_JUSTIFY_RIGHT, nullptr);
  }
  styleTags_.emplace(std::move(key), tag);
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
  GtkTextTagTable* table = gtk_text_buffer_get_tag_table(buffer_);
  for (auto& [key, tag] : styleTags_) gtk_text_tag_table_remove(table, tag);
  styleTags_.clear();
  GdkRGBA highlight{sheet.accent.red / 255.f, sheet.accent.green / 255.f, sheet.accent.blue / 255.f, 0.35f};
  g_object_set(highlightTag_, "background-rgba", &highlight, nullptr);

  const auto& storage = model_->textStorage();
  offsets_ = TextOffsets(storage ? storage->string() : std::string());
  gtk_text_buffer_set_text(buffer_, offsets_.displayable().c_str(), static_cast<int>(offsets_.displayable().size()));
  if (storage) {
    const Utf16Range all{0, storage->length()};
    // Each attachment's U+FFFC becomes an anchor holding its widget: one character either way.
    std::vector<std::pair<std::size_t, std::shared_ptr<scribe::TNTextAttachment>>> attachments;
    storage->enumerateAttachments(
        all, [&](const auto& attachment, std::size_t index, bool&) { attachments.emplace_back(index, attachment); });
    pending_.clear();
    for (std::size_t i = 0; i < attachments.size(); ++i) {
      const auto& [index, attachment] = attachments[i];
      // A task item's box stands for its bullet: the bullet draws nothing.
      const bool bulletOfTask = attachment->isList() && i + 1 < attachments.size() &&
                                attachments[i + 1].second->isTask() && attachments[i + 1].first <= index + 2;
      GtkTextIter start, end;
      iterAt(&start, index);
      end = start;
      if (!gtk_text_iter_forward_char(&end)) continue;
      gtk_text_buffer_delete(buffer_, &start, &end);
      GtkTextChildAnchor* anchor = gtk_text_buffer_create_child_anchor(buffer_, &start);
      pending_.push_back(PendingAttachment{offsets_.characterFromUtf16(index), anchor,
                                           bulletOfTask ? nullptr : attachment, storage->attributesAtIndex(index)});
    }
    const auto runs = storage->attributeRuns(all);
    for (std::size_t i = 0; i < runs.size(); ++i) {
      GtkTextTag* tag = tagForAttributes(runs[i].attributes);
      if (!tag) continue;
      const std::size_t end = i + 1 < runs.size() ? runs[i + 1].location : all.end();
      GtkTextIter from, to;
      iterAt(&from, runs[i].location);
      iterAt(&to, end);
      gtk_text_buffer_apply_tag(buffer_, tag, &from, &to);
    }
    applyRanges(hiddenTag_, storage->hiddenRanges({0, 0}));
    applyRanges(foldedTag_, storage->foldedRanges());
  }
  // The hiding and fold tags outrank every style tag, the highlight outranks them all.
  const int size = gtk_text_tag_table_get_size(table);
  gtk_text_tag_set_priority(hiddenTag_, size - 1);
  gtk_text_tag_set_priority(foldedTag_, size - 1);
  gtk_text_tag_set_priority(highlightTag_, size - 1);
  loading_ = false;
  updateCss();
  updateColumn();
  placeVisibleAttachments();
  gtk_widget_queue_draw(gutter_);
}

// Widgets may not be added while the view lays itself out (where size changes are heard).
void MDTextView::schedulePlacement() {
  if (placementPending_ || pending_.empty()) return;
  placementPending_ = true;
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      +[](gpointer widget) -> gboolean {
        if (MDTextView* self = fromWidget(GTK_WIDGET(widget))) {
          self->placementPending_ = false;
          self->placeVisibleAttachments();
        }
        return G_SOURCE_REMOVE;
      },
      g_object_ref(scrolled_), g_object_unref);
}

// A widget at an anchor makes the view lay out that anchor's line at once, so widgets for the
// whole of a long note would lay out all of it before the first frame. They are made for the
// lines on screen and a screen above and below, and more as the view scrolls.
void MDTextView::placeVisibleAttachments() {
  if (pending_.empty()) return;
  GdkRectangle visible;
  gtk_text_view_get_visible_rect(textView_, &visible);
  std::size_t first = 0, last = kReachCharacters;
  // Before the first layout no line has a height yet: the start of the text is what shows.
  if (visible.height > 0) {
    const int reach = std::max(visible.height, 1000);
    GtkTextIter top, bottom;
    gtk_text_view_get_line_at_y(textView_, &top, std::max(0, visible.y - reach), nullptr);
    gtk_text_view_get_line_at_y(textView_, &bottom, visible.y + visible.height + reach, nullptr);
    gtk_text_iter_forward_line(&bottom);
    first = static_cast<std::size_t>(gtk_text_iter_get_offset(&top));
    // Lines not laid out yet have no height either: a few screens of characters bound the reach.
    last = std::min(static_cast<std::size_t>(gtk_text_iter_get_offset(&bottom)), first + kReachCharacters);
  }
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
  if (attachment.isTask()) {
    GtkWidget* box = gtk_check_button_new();
    gtk_check_button_set_active(GTK_CHECK_BUTTON(box), attachment.isChecked());
    // Shown, never toggled: the view does not edit.
    gtk_widget_set_can_target(box, FALSE);
    gtk_widget_set_focusable(box, FALSE);
    return box;
  }
  if (attachment.isList()) {
    std::string marker = attachment.representedText();
    marker.erase(std::remove_if(marker.begin(), marker.end(), [](char c) { return c == ' ' || c == '\t'; }),
                 marker.end());
    if (marker == "-" || marker == "*" || marker == "+") marker = attachment.level() % 2 ? "\u25E6" : "\u2022";
    // In the body's size: the marker's own run is the hidden syntax's, which may be smaller.
    return markLabel(marker + " ", std::max(size, sheet_.textSize), sheet_.listMarker);
  }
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
      ".{0} {{ padding-left: {3}px; padding-right: {3}px; }}\n"
      ".{0} > text selection {{ background-color: {4}; }}\n"
      ".{0} > border {{ background-color: {1}; }}\n",
      cssClass_, css(sheet_.background), css(sheet_.text), padding,
      css(themekit::Color{sheet_.accent.red, sheet_.accent.green, sheet_.accent.blue, 90}));
  gtk_css_provider_load_from_data(css_, rules.c_str(), static_cast<gssize>(rules.size()));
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
  GtkTextIter iter;
  iterAt(&iter, range.location);
  GtkTextMark* mark = gtk_text_buffer_create_mark(buffer_, nullptr, &iter, TRUE);
  gtk_text_view_scroll_to_mark(textView_, mark, 0.1, FALSE, 0, 0);
  gtk_text_buffer_delete_mark(buffer_, mark);
  if (!completion) return;
  // The view scrolls when it lays out next; the completion waits for the frame after that.
  auto* pending = new std::function<void()>(std::move(completion));
  gtk_widget_add_tick_callback(
      GTK_WIDGET(textView_),
      [](GtkWidget*, GdkFrameClock*, gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      pending, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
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
    // The first line of a tall paragraph: where its first text line sits.
    GdkRectangle first;
    gtk_text_view_get_iter_location(textView_, &line, &first);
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
