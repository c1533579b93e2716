#pragma once
// The whole way from the start of a note to its first screen: the text is cut to what a page
// can show, parsed, styled through a theme, every mark hidden as a read-only view hides them,
// and drawn by PangoRenderer. Its cost does not grow with the note.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Scribe/Pango/PangoRenderer.h"
#include "Scribe/StyleSheet.h"

namespace scribe {

// More text than any first screen shows, with room for long link addresses and hidden marks.
inline constexpr std::size_t kFirstScreenBytes = 64 * 1024;

// Where to cut a note's start so that no more than `limit` bytes remain and the cut falls on
// a block boundary: after the last blank line within the limit, else after the last line end,
// else before the last whole character. The whole text when it is no longer than the limit.
[[nodiscard]] std::size_t firstScreenCut(std::string_view text, std::size_t limit = kFirstScreenBytes);

// The first screen of a note whose text starts with `start` (at most kFirstScreenBytes are
// read of it; cut with firstScreenCut when it is longer).
[[nodiscard]] PangoPicture drawFirstScreen(std::string_view start, const StyleSheet& sheet,
                                           const PangoOptions& options);

}  // namespace scribe
