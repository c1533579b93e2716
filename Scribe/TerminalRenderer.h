#pragma once
// A note laid out for a terminal from its parse tree, role runs, resolved styles and hidden
// set: headings, emphasis, code blocks on their background, quotes with a bar, lists and
// task boxes, tables fitted to the width, links with their targets, images as placeholders.
// Pure: text and options in, a string out.

#include <span>
#include <string>

#include "Fennel/AST.h"
#include "Scribe/Hiding.h"
#include "Scribe/StyleResolver.h"
#include "Scribe/TerminalColor.h"

namespace scribe {

inline constexpr int kMinTerminalWidth = 10;
inline constexpr int kMaxTerminalWidth = 10'000;

struct TerminalOptions {
  int width = 80;  // columns, clamped to [kMinTerminalWidth, kMaxTerminalWidth]
  ColorMode color = ColorMode::trueColor;
  bool utf8 = true;  // box drawing, bullets and task boxes; ASCII stand-ins otherwise
};

struct TerminalDocument {
  const fennel::AST& ast;
  const RoleRuns& runs;                              // of `ast`, at byte offset 0
  std::span<const ResolvedStyle* const> styles;      // one per role set of `runs`
  const StyleSheet& sheet;                           // what is drawn without a run: bars, rules, borders
  const HiddenRanges& hidden;                        // source ranges not printed
  std::span<const fennel::SourceRange> folded = {};  // source folded away; each shows as one "⋯" line
};

// The laid-out note. Every line ends with "\n" in the terminal's default look and is at most
// `width` columns wide (East Asian wide characters count two). Body text takes the
// terminal's own colour; other text takes its style's colour, and text on a background
// always does, so a theme stays readable on a terminal of the other appearance. Control
// characters and invalid UTF-8 in the note print as U+FFFD.
[[nodiscard]] std::string renderForTerminal(const TerminalDocument& document, const TerminalOptions& options);

// The Markdown source as written, each run in its style, cut into lines of at most `width`
// columns; nothing hidden, nothing folded.
[[nodiscard]] std::string renderSourceForTerminal(const TerminalDocument& document, const TerminalOptions& options);

}  // namespace scribe
