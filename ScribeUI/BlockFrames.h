#pragma once
// The frames a text view draws around blocks, below their text: a bar along each block quote
// and the background of each code block, math block and front matter, as wide as the column
// (a tag's background covers only its characters). Read from the storage's parse; headless.

#include <optional>
#include <vector>

#include "Scribe/MDTextStorage.h"
#include "Scribe/StyleSheet.h"

namespace scribeui {

struct BlockFrame {
  enum class Kind { quote, code };
  Kind kind = Kind::quote;
  scribe::Utf16Range range;                   // display range: a quote's lines, or the code lines without fences
  double left = 0;                            // points right of the column's start: the indent of what holds it
  std::optional<themekit::Color> background;  // a code block's; a quote's, when the theme gives one
};

// In document order (an outer quote before what it holds). Empty blocks have no frame.
std::vector<BlockFrame> blockFrames(const scribe::MDTextStorage& storage, const scribe::StyleSheet& sheet);

// Points a code frame's text keeps from its edges, as the exported page pads it.
inline constexpr double kCodePaddingX = 12;
inline constexpr double kCodePaddingY = 8;
inline constexpr double kQuoteBarWidth = 3;

}  // namespace scribeui
