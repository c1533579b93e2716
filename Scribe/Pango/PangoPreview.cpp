/*
 * Turns the start of a note into its first-screen picture. The text is cut at a block boundary,
 * parsed, split into role runs and styled, and the result goes to renderFirstScreen along with the
 * ranges to hide.
 */
#include "Scribe/Pango/PangoPreview.h"

#include "Scribe/Hiding.h"
#include "Scribe/StyleResolver.h"
#include "Scribe/StyleRuns.h"

namespace scribe {

std::size_t firstScreenCut(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::string_view head = text.substr(0, limit);
  for (std::size_t end = head.size(); end > 0;) {
    // Walks back from the last line end: "ab\n\ncdef" with limit 6 fails at offset 3, then matches
    // at 2 and returns 4.
    std::size_t lineEnd = head.rfind('\n', end - 1);
    if (lineEnd == std::string_view::npos) break;
    // A line end followed by a line of nothing but spaces (or by another line end).
    std::size_t next = head.find_first_not_of(" \t\r", lineEnd + 1);
    if (next != std::string_view::npos && head[next] == '\n') return next + 1;
    end = lineEnd;
  }
  if (std::size_t lineEnd = head.rfind('\n'); lineEnd != std::string_view::npos) return lineEnd + 1;
  std::size_t cut = head.size();
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

PangoPicture drawFirstScreen(std::string_view start, const StyleSheet& sheet, const PangoOptions& options) {
  std::string text(start.substr(0, firstScreenCut(start)));
  auto ast = fennel::AST::fromMarkdown(std::move(text));  // never refused: far below the parser's limit
  RoleRuns runs = computeRoleRuns(*ast);
  StyleResolver resolver(sheet);
  // The styles are plain pointers, so the resolver stays in scope until the drawing is done.
  std::vector<const ResolvedStyle*> styles = resolver.resolve(runs);
  HiddenRanges hidden = autoHideMarkdown(runs, std::nullopt);
  PangoDocument document{*ast, runs, styles, resolver.sheet(), hidden};
  return renderFirstScreen(document, options);
}

}  // namespace scribe
