#pragma once
// The text view widget: a GtkTextView in a scrolled window, bound to the engine's view model
// (scribe::MDTextView). It shows the model's display text with its attribute runs as text
// tags, hides what the model hides (Markdown syntax, folded ranges: the `invisible` tag
// property), puts a widget at each attachment (images drawn from their bytes, scaled to the
// column; task boxes; list markers; tables as a grid; formulas and diagrams show their source,
// which stays in the text), keeps its text in a column no wider than the theme allows, and
// draws a gutter of fold indicators on the left. Selections go back to the model.
//
// The widget does not edit: it is bound to views that are not editable. The owner tells it when
// the model changed (reload, refreshFolds) and hears clicks, fold indicator clicks and copies
// through its delegate.
//
// Main thread only. The C++ object belongs to its GTK widget and goes with it: hold `widget()`
// (a GtkWidget reference) to keep both.

#include <gtk/gtk.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Scribe/MDTextView.h"
#include "Scribe/StyleSheet.h"
#include "ScribeUI/BlockFrames.h"
#include "ScribeUI/TextOffsets.h"

namespace scribeui {

class MDTextView {
 public:
  struct Delegate {
    // A primary click that selected nothing, at a display index; `commandHeld`: with Ctrl.
    std::function<void(std::size_t index, bool commandHeld)> clicked;
    // A fold indicator of the gutter, with the display index of its heading or item.
    std::function<void(std::size_t index)> didClickFoldIndicatorAt;
    // Copy: the text for the clipboard, or none to let the view copy its own (shown) text.
    std::function<std::optional<std::string>()> copySelection;
    // The buffer's text changed without the owner asking (it never should: the view does not
    // edit); the owner puts its text back.
    std::function<void()> textDidChange;
    // Every part of the text has its styles now (they come in parts after the first frame).
    std::function<void()> didFinishStyling;
  };
  // The encoded bytes of the image an attachment names (its destination as written), when
  // the owner's access rules allow reading it.
  using ImageProvider = std::function<std::optional<std::vector<std::uint8_t>>(std::string_view destination)>;

  // A new widget over `model`; its GtkWidget is floating until the caller adds it somewhere.
  static MDTextView& create(std::shared_ptr<scribe::MDTextView> model);
  // The object of a widget made by create(), or null.
  static MDTextView* fromWidget(GtkWidget* widget);
  ~MDTextView();
  MDTextView(const MDTextView&) = delete;
  MDTextView& operator=(const MDTextView&) = delete;

  GtkWidget* widget() const { return scrolled_; }
  GtkTextView* textView() const { return textView_; }
  const std::shared_ptr<scribe::MDTextView>& model() const { return model_; }

  void setDelegate(Delegate delegate) { delegate_ = std::move(delegate); }
  void setImageProvider(ImageProvider provider) { images_ = std::move(provider); }
  // Points around the text: left and right of the column, above and below the text.
  void setInsets(double horizontal, double vertical);
  void setSideActionsVisible(bool visible);

  // Shows the model's text again, styled with `sheet` (the page, and what attachments draw),
  // in a column at most `maxColumnWidth` points wide (0: the whole width).
  void reload(const scribe::StyleSheet& sheet, double maxColumnWidth);
  // Only the folds changed: shows or hides the folded ranges again.
  void refreshFolds();
  // Hiding changed: hides the model's hidden ranges again.
  void refreshHiding();

  // Scrolls the range into view; `completion` runs once the view has drawn it there.
  void scrollRangeToVisible(scribe::Utf16Range range, std::function<void()> completion);
  // Draws attention to the range for a moment.
  void showFindIndicatorForRange(scribe::Utf16Range range);

  // Marks every match of a search (none: no marks); the current one is marked more strongly,
  // selected and scrolled into view.
  void showMatches(const std::vector<scribe::Utf16Range>& matches, std::optional<std::size_t> current);

  // Times reload() ran; for tests that count restyles.
  std::size_t reloadCount() const { return reloads_; }
  // Whether every part of the text has its styles (they come in parts after the first frame).
  bool isFullyStyled() const;

 private:
  explicit MDTextView(std::shared_ptr<scribe::MDTextView> model);
  struct Signals;
  friend struct Signals;

  GtkTextTag* tagForAttributes(const scribe::TextAttributes& attributes);
  GtkTextTag* paragraphTag(const scribe::TextAttributes& attributes, bool hangsMarker, const BlockFrame* code,
                           bool firstOfCode, bool lastOfCode);
  void styleParagraphs(scribe::Utf16Range range, const std::vector<scribe::AttributedText::Run>& runs,
                       const std::vector<scribe::Utf16Range>& hidden);
  const BlockFrame* codeFrameAt(std::size_t index) const;
  void styleChunk(std::size_t chunk);
  void styleCharacters(std::size_t from, std::size_t to);
  void scheduleStyling();
  void paintBelowText(GtkSnapshot* snapshot);
  void paintListMarks(GtkSnapshot* snapshot, std::size_t from, std::size_t to);
  std::pair<std::size_t, std::size_t> reachableCharacters() const;
  GtkWidget* widgetForAttachment(const scribe::TNTextAttachment& attachment, const scribe::TextAttributes& attributes);
  GtkWidget* imageWidget(const scribe::TNTextAttachment& attachment);
  void applyRanges(GtkTextTag* tag, const std::vector<scribe::Utf16Range>& ranges);
  void iterAt(GtkTextIter* iter, std::size_t utf16) const;
  std::size_t indexOf(const GtkTextIter* iter) const;
  void updateColumn();
  void placeVisibleAttachments();
  void schedulePlacement();
  void updateCss();
  void syncSelection();
  void copy();
  void click(double x, double y, GdkModifierType state);
  void drawGutter(cairo_t* cr, int width, int height);
  void gutterClick(double y);
  std::optional<std::size_t> foldAnchorAtLine(const GtkTextIter* lineStart) const;

  std::shared_ptr<scribe::MDTextView> model_;
  GtkWidget* scrolled_ = nullptr;
  GtkTextView* textView_ = nullptr;
  GtkTextBuffer* buffer_ = nullptr;
  GtkWidget* gutter_ = nullptr;
  GtkCssProvider* css_ = nullptr;
  std::string cssClass_;
  Delegate delegate_;
  ImageProvider images_;
  scribe::StyleSheet sheet_;
  double maxColumnWidth_ = 0;
  double horizontalInset_ = 0;
  double verticalInset_ = 0;
  double columnPadding_ = -1;
  double columnWidth_ = 0;
  TextOffsets offsets_;
  std::unordered_map<std::string, GtkTextTag*> styleTags_;  // by their attributes; the tag table owns them
  // Margins and spacing of lines, the same way; the margins are within the column, whose own
  // margin is added to every tag (a tag's margin replaces the view's).
  struct ParagraphTag {
    GtkTextTag* tag;
    int left, right;
  };
  std::unordered_map<std::string, ParagraphTag> paragraphTags_;
  std::vector<BlockFrame> frames_;
  std::vector<std::size_t> codeFrames_;  // indexes into frames_, in text order (code never nests)
  // Every attachment by display index; its anchor is made when its part of the text is styled.
  std::vector<std::pair<std::size_t, std::shared_ptr<scribe::TNTextAttachment>>> attachments_;
  std::vector<bool> chunkStyled_;  // parts of kStyleChunk display units
  std::size_t chunksLeft_ = 0;
  guint styleIdle_ = 0;
  bool painted_ = false;
  GtkTextTag* hiddenTag_ = nullptr;
  GtkTextTag* foldedTag_ = nullptr;
  GtkTextTag* highlightTag_ = nullptr;
  GtkTextTag* matchTag_ = nullptr;
  GtkTextTag* currentMatchTag_ = nullptr;
  guint highlightTimeout_ = 0;
  double pressX_ = 0, pressY_ = 0;
  // Anchors still waiting for their widget, by character offset.
  struct PendingAttachment {
    std::size_t offset;
    GtkTextChildAnchor* anchor;
    std::shared_ptr<scribe::TNTextAttachment> attachment;  // none: draws nothing
    scribe::TextAttributes attributes;
  };
  std::vector<PendingAttachment> pending_;
  bool placementPending_ = false;
  bool columnStale_ = false;
  gint64 scrollSettlesUntil_ = 0;  // monotonic time until which a scroll target is kept in view
  bool loading_ = false;
  std::size_t reloads_ = 0;
};

}  // namespace scribeui
