#pragma once
// The editor's text view model: the engine's view with what the editor asks of a display on
// top — the text insets, an animated scroll of a range into view, and a brief highlight. A
// GTK widget binds to it and performs the requests; headless, a scroll completes on the next
// turn of the main executor and a highlight is only recorded.
//
// Main thread only; held by std::shared_ptr.

#include <functional>
#include <memory>
#include <optional>

#include "Scribe/MDTextView.h"

namespace orvane {

struct TextInsets {
  double horizontal = 0;
  double vertical = 0;
  bool operator==(const TextInsets&) const = default;
};

// A rectangle in points, in the coordinates of the view that names it.
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

class EditorTextView : public scribe::MDTextView {
 public:
  static std::shared_ptr<EditorTextView> create(scribe::MDTextContainer container = {});

  const TextInsets& textContainerInset() const { return inset_; }
  void setTextContainerInset(TextInsets inset) { inset_ = inset; }

  // Scrolls `range` into view; `completion` runs once the scroll has ended (posted to the
  // main executor, so never before this returns). A newer request replaces the range shown.
  void scrollRangeToVisible(scribe::Utf16Range range, std::function<void()> completion);
  const std::optional<scribe::Utf16Range>& lastScrollRequest() const { return scrolled_; }
  // The same for a rectangle of the text view (an attachment's focused part); `animated`
  // is the widget's to honour.
  void scrollRectToVisible(Rect rect, bool animated, std::function<void()> completion);
  const std::optional<Rect>& lastScrolledRect() const { return scrolledRect_; }

  // Draws attention to a range for a moment.
  void showFindIndicatorForRange(scribe::Utf16Range range) { highlighted_ = range; }
  const std::optional<scribe::Utf16Range>& lastHighlightedRange() const { return highlighted_; }

 private:
  using MDTextView::MDTextView;

  TextInsets inset_;
  std::optional<scribe::Utf16Range> scrolled_;
  std::optional<Rect> scrolledRect_;
  std::optional<scribe::Utf16Range> highlighted_;
};

}  // namespace orvane
