#pragma once
// The whole way from a note's text to the terminal: parse, role runs, styles from the
// sheet, every mark hidden as a read-only view hides them, laid out by TerminalRenderer.
// And how a program that prints a note reads its terminal: the width, the colours and the
// character set standard output gets, and whether its background is dark.

#include <optional>
#include <string>

#include "Scribe/StyleSheet.h"
#include "Scribe/TerminalRenderer.h"

namespace scribe {

struct ShowOptions {
  TerminalOptions terminal;
  bool source = false;  // the Markdown as written, styled, instead of laid out
};

// The note as a terminal shows it. No value for a text the parser refuses (over its size limit).
[[nodiscard]] std::optional<std::string> showMarkdown(std::string markdown, const StyleSheet& sheet,
                                                      const ShowOptions& options);

// What a process knows about the terminal its output goes to.
struct ShowEnvironment {
  bool isTerminal = false;                              // the output is a terminal
  std::optional<int> terminalColumns;                   // the terminal's width (TIOCGWINSZ), when it tells one
  std::optional<std::string> noColor, colorTerm, term;  // $NO_COLOR, $COLORTERM, $TERM
  std::optional<std::string> lcAll, lcCtype, lang;      // the locale's variables
  std::optional<std::string> columns;                   // $COLUMNS
  std::optional<std::string> colorFgBg;                 // $COLORFGBG

  // The environment of this process for output on `fd`. Any thread.
  static ShowEnvironment current(int fd);
};

// The layout options for the environment: `width` when given, else the terminal's columns,
// else $COLUMNS when it is a positive number, else 80; colours as chooseColorMode picks them
// for `choice`; UTF-8 glyphs when the locale says UTF-8.
[[nodiscard]] TerminalOptions terminalOptionsFor(ColorChoice choice, std::optional<int> width,
                                                 const ShowEnvironment& environment);

}  // namespace scribe
