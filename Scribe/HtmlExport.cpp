/*
 * Runs the export steps in dependency order: the parse feeds the role runs, and these feed both
 * themes' styles, the hidden ranges and the renderer.
 */
#include "Scribe/HtmlExport.h"

#include "Scribe/Hiding.h"
#include "Scribe/StyleRuns.h"

namespace scribe {

std::optional<std::string> exportHtml(std::string markdown, const StyleSheet& light, const StyleSheet& dark,
                                      const HtmlOptions& options) {
  auto ast = fennel::AST::fromMarkdown(std::move(markdown));
  if (!ast) return std::nullopt;
  RoleRuns runs = computeRoleRuns(*ast);
  StyleResolver lightResolver(light);
  StyleResolver darkResolver(dark);
  // Both themes resolve the same runs, so one role set number indexes either vector.
  std::vector<const ResolvedStyle*> lightStyles = lightResolver.resolve(runs);
  std::vector<const ResolvedStyle*> darkStyles = darkResolver.resolve(runs);
  HiddenRanges hidden = autoHideMarkdown(runs, std::nullopt);
  HtmlDocument document{*ast, runs, hidden, {lightResolver.sheet(), lightStyles}, {darkResolver.sheet(), darkStyles}};
  return renderHtml(document, options);
}

}  // namespace scribe
