#include "Scribe/TerminalShow.h"

#include "Scribe/Hiding.h"
#include "Scribe/StyleRuns.h"

namespace scribe {

std::optional<std::string> showMarkdown(std::string markdown, const StyleSheet& sheet, const ShowOptions& options) {
  auto ast = fennel::AST::fromMarkdown(std::move(markdown));
  if (!ast) return std::nullopt;
  RoleRuns runs = computeRoleRuns(*ast);
  StyleResolver resolver(sheet);
  std::vector<const ResolvedStyle*> styles = resolver.resolve(runs);
  HiddenRanges hidden = options.source ? HiddenRanges{} : autoHideMarkdown(runs, std::nullopt);
  TerminalDocument document{*ast, runs, styles, resolver.sheet(), hidden};
  return options.source ? renderSourceForTerminal(document, options.terminal)
                        : renderForTerminal(document, options.terminal);
}

}  // namespace scribe
