/*
 * Works out which lines of the text view show a fold indicator and turns a click on a line into a
 * fold toggle. Both paths ask the storage for the fold at an index and skip folds that would hide
 * nothing or lie inside a folded range, so a click acts on what an indicator can show. Folding
 * itself is left to the callback given at construction. Queries and clicks must come on the main
 * executor.
 */
#include "OrvaneCore/editor/MDSideActionsView.h"

#include <algorithm>
#include <string>

#include "Platform/MainExecutor.h"

namespace orvane {

using scribe::Utf16Range;

MDSideActionsView::MDSideActionsView(std::shared_ptr<EditorTextView> hostingView,
                                     scribe::MDEditorController& /*editorController*/,
                                     std::function<void(std::size_t)> toggleFolding)
    : view_(std::move(hostingView)), toggleFolding_(std::move(toggleFolding)) {}

std::optional<MDSideActionsView::FoldIndicator> MDSideActionsView::indicatorForLine(std::size_t lineStart,
                                                                                    std::size_t lineEnd) const {
  // The caller must have checked the view and its storage. The fold found may start on an earlier
  // line, which the anchor test rules out.
  auto fold = view_->textStorage()->foldAtIndex(lineStart);
  // Only the line a heading or item starts on carries its indicator, and only when folding
  // would hide something.
  if (!fold || fold->anchor < lineStart || fold->anchor > lineEnd) return std::nullopt;
  if (fold->foldedRange.length == 0) return std::nullopt;
  return FoldIndicator{lineStart, fold->anchor, fold->isHeading, fold->isFolded};
}

std::vector<MDSideActionsView::FoldIndicator> MDSideActionsView::foldIndicators(Utf16Range range) const {
  platform::MainExecutor::shared().assertCurrent();
  std::vector<FoldIndicator> out;
  if (!view_ || !view_->textStorage()) return out;
  const scribe::MDTextStorage& storage = *view_->textStorage();
  const std::size_t length = storage.length();
  // Clamping lets callers pass a range that reaches past the end of the text.
  const std::size_t begin = std::min(range.location, length);
  const std::size_t end = std::min(range.end(), length);
  const std::vector<Utf16Range> hidden = storage.foldedRanges();
  auto isHidden = [&](std::size_t index) {
    return std::any_of(hidden.begin(), hidden.end(),
                       [&](const Utf16Range& r) { return index >= r.location && index < r.end(); });
  };

  // Lines starting in the range: a line the range begins inside of is left to the range before.
  const bool startsALine = begin == 0 || storage.attributedSubstring({begin - 1, 1}).string() == "\n";
  const std::string text = storage.attributedSubstring({begin, end - begin}).string();
  std::size_t units = begin;
  std::size_t byte = 0;
  bool first = true;
  while (true) {
    const std::size_t newline = text.find('\n', byte);
    const std::size_t lineBytesEnd = newline == std::string::npos ? text.size() : newline;
    std::size_t lineUnits = 0;
    for (std::size_t b = byte; b < lineBytesEnd; ++b) {
      const auto c = static_cast<unsigned char>(text[b]);
      // Positions count UTF-16 units but the text is UTF-8. Continuation bytes add nothing and
      // four-byte characters add two: "aé😀" is 7 bytes and 4 units.
      if ((c & 0xC0) != 0x80) lineUnits += c >= 0xF0 ? 2 : 1;
    }
    const std::size_t lineEnd = units + lineUnits;
    // The length test leaves out the empty line after a final line break.
    if ((!first || startsALine) && units < length && !isHidden(units)) {
      if (auto indicator = indicatorForLine(units, lineEnd)) out.push_back(*indicator);
    }
    if (newline == std::string::npos) break;
    units = lineEnd + 1;
    byte = newline + 1;
    first = false;
    // A line starting exactly at the end belongs to the next range.
    if (units >= end) break;
  }
  return out;
}

bool MDSideActionsView::clickOnLine(std::size_t index) {
  platform::MainExecutor::shared().assertCurrent();
  if (!view_ || !view_->textStorage()) return false;
  // The heading or item whose line holds the index: the same one its indicator shows.
  auto fold = view_->textStorage()->foldAtIndex(index);
  if (!fold || fold->foldedRange.length == 0) return false;
  // A heading or item inside a folded range isn't visible, so it can't be toggled.
  for (const Utf16Range& hidden : view_->textStorage()->foldedRanges()) {
    if (fold->anchor >= hidden.location && fold->anchor < hidden.end()) return false;
  }
  // Passes the anchor, not the clicked index, which may be anywhere in the line.
  if (toggleFolding_) toggleFolding_(fold->anchor);
  return true;
}

void MDSideActionsView::styleWithThemeManager(themekit::ThemeManager& manager) {
  // Without a current theme the previous color stays.
  if (const auto& theme = manager.currentTheme()) color_ = scribe::StyleSheet::fromTheme(*theme).foldIndicator;
}

}  // namespace orvane
