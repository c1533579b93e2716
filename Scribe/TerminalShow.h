#pragma once
// The whole way from a note's text to the terminal: parse, role runs, styles from the
// sheet, every mark hidden as a read-only view hides them, laid out by TerminalRenderer.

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

}  // namespace scribe
