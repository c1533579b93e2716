#pragma once
// The part of layout the engine owns for a view: which stretches of text a display draws as one
// fold glyph. The widget lays out everything else. Main thread only; lives in its MDTextView.

#include <vector>

#include "Scribe/AttributedText.h"

namespace scribe {

class MDTextView;

class MDLayoutManager {
 public:
  explicit MDLayoutManager(MDTextView& textView) : textView_(textView) {}
  MDLayoutManager(const MDLayoutManager&) = delete;
  MDLayoutManager& operator=(const MDLayoutManager&) = delete;

  // The folded ranges meeting the lines around `range` (each drawn as one fold glyph), read
  // afresh from the storage; the view is asked to draw them again. Used after something in the
  // range changed its size (an attachment's view), which may move where a fold glyph sits.
  std::vector<Utf16Range> generateFoldGlyphsAroundCharacterRange(Utf16Range range);

 private:
  MDTextView& textView_;
};

}  // namespace scribe
