#pragma once
// Note text made safe for a terminal, and measured in its columns.

#include <cstddef>
#include <string>
#include <string_view>

namespace scribe {

// Columns a code point takes: 0 for combining marks, joiners, variation selectors and other
// format characters; 2 for East Asian wide and fullwidth characters and emoji presented as
// pictures; 1 otherwise.
[[nodiscard]] int columnWidth(char32_t c);

// Appends `text` so that printing it cannot drive the terminal: invalid UTF-8 and control
// characters (C0 but for tab, which becomes spaces to the next multiple of 4 columns from
// `column`, DEL and C1; line ends included) become U+FFFD, or '?' when the terminal is not
// UTF-8. Answers the columns appended.
int appendTerminalSafe(std::string& out, std::string_view text, bool utf8, int column = 0);

// Columns of text already made safe.
[[nodiscard]] int displayWidth(std::string_view safeText);

// The length in bytes of the longest start of `safeText` that fits in `columns`, zero-width
// characters kept with the character before them. `width` receives its columns.
[[nodiscard]] std::size_t fittingPrefix(std::string_view safeText, int columns, int& width);

}  // namespace scribe
