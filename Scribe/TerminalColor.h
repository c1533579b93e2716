#pragma once
// Terminal colours and text attributes as SGR escape sequences, and the choice of how many
// colours a terminal gets.

#include <optional>
#include <string>
#include <string_view>

#include "ThemeKit/Color.h"

namespace scribe {

enum class ColorMode {
  none,        // no escape sequences at all
  palette256,  // xterm's 256 colours (SGR 38;5 / 48;5)
  trueColor,   // 24-bit (SGR 38;2 / 48;2)
};

enum class ColorChoice { automatic, always, never };

// What the caller knows about where the text goes.
struct TerminalEnvironment {
  bool isTerminal = false;               // standard output is a terminal
  std::optional<std::string> noColor;    // $NO_COLOR
  std::optional<std::string> colorTerm;  // $COLORTERM
  std::optional<std::string> term;       // $TERM
};

// `never` gives none; `always` gives colour whatever the environment says. `automatic`
// gives none when NO_COLOR is set to anything but the empty text, when the output is not a
// terminal, or when TERM is "dumb". Colour means 24-bit when COLORTERM is "truecolor" or
// "24bit", 256 colours otherwise.
[[nodiscard]] ColorMode chooseColorMode(ColorChoice choice, const TerminalEnvironment& environment);

// Whether the locale's character set is UTF-8: the first set of LC_ALL, LC_CTYPE and LANG
// names it ("C.UTF-8", "en_US.utf8"). No locale at all is the POSIX one: not UTF-8.
[[nodiscard]] bool localeIsUtf8(std::optional<std::string_view> lcAll, std::optional<std::string_view> lcCtype,
                                std::optional<std::string_view> lang);

// Whether the terminal's background is dark, from $COLORFGBG ("15;0", "default;default;0"):
// its last field is the background's palette index; 0–6 and 8 are dark, 7 and 9–15 light.
// No value when the variable is absent or says nothing usable.
[[nodiscard]] std::optional<bool> terminalBackgroundIsDark(std::optional<std::string_view> colorFgBg);

// The xterm palette entry nearest to a colour: the 6×6×6 cube or the grey ramp.
[[nodiscard]] int nearestPaletteIndex(themekit::Color color);

// How a stretch of text looks on a terminal. No colour means the terminal's own.
struct Ink {
  std::optional<themekit::Color> foreground;
  std::optional<themekit::Color> background;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikethrough = false;
  bool operator==(const Ink&) const = default;
};

// The escape sequence that turns the default look into `ink` ("" for the default look, and
// always "" in ColorMode::none, where attributes are dropped too).
[[nodiscard]] std::string sgr(const Ink& ink, ColorMode mode);
// Back to the default look.
[[nodiscard]] std::string_view sgrReset(ColorMode mode);

}  // namespace scribe
