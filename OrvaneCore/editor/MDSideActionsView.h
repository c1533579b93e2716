#pragma once
// The editor's side column: a fold indicator beside each heading and list item that has
// something to fold, showing whether it is folded. A click on an indicator reports the
// heading's or item's index to the editor, which folds it. A GTK gutter binds to this model
// and draws the indicators in the colour it holds; headless it is the list and the clicks.
//
// Main thread only.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "OrvaneCore/editor/EditorTextView.h"
#include "Scribe/MDEditorController.h"
#include "Scribe/StyleSheet.h"
#include "ThemeKit/ThemeManager.h"

namespace orvane {

class MDSideActionsView {
 public:
  struct FoldIndicator {
    std::size_t line = 0;    // display index where the heading's or item's line starts
    std::size_t anchor = 0;  // display index of the heading or item (what a click folds)
    bool isHeading = false;
    bool isFolded = false;
    bool operator==(const FoldIndicator&) const = default;
  };

  // `hostingView`: the editor's text view; `toggleFolding` hears the index a click folds. The
  // editor's engine is not kept: the model reads the view's storage.
  MDSideActionsView(std::shared_ptr<EditorTextView> hostingView, scribe::MDEditorController& editorController,
                    std::function<void(std::size_t)> toggleFolding);

  // The indicators of the lines starting in `range` (display), in text order. Lines hidden
  // inside a fold have none.
  std::vector<FoldIndicator> foldIndicators(scribe::Utf16Range range) const;
  // A click beside the line holding `index`: folds or unfolds its heading or item. False
  // when that line shows no indicator.
  bool clickOnLine(std::size_t index);

  // The theme's fold-indicator colour; the fallback style's until styled.
  void styleWithThemeManager(themekit::ThemeManager& manager);
  const themekit::Color& indicatorColor() const { return color_; }

 private:
  std::optional<FoldIndicator> indicatorForLine(std::size_t lineStart, std::size_t lineEnd) const;

  std::shared_ptr<EditorTextView> view_;
  std::function<void(std::size_t)> toggleFolding_;
  themekit::Color color_ = scribe::StyleSheet().foldIndicator;
};

}  // namespace orvane
