/*
 * Turns Markdown text into terminal output and works out the layout options that output is drawn
 * with. The text is parsed, role runs are computed from the tree, styles are resolved for the
 * runs, and one document with the hidden ranges goes to one of two renderers. Apart from that, the
 * process environment is first captured as plain values and then turned into options, so the
 * decisions can be tested without a real terminal.
 */
#include "Scribe/TerminalShow.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>

#include "Scribe/Hiding.h"
#include "Scribe/StyleRuns.h"

namespace scribe {
namespace {

constexpr int kDefaultWidth = 80;

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// The whole text must be a number: from_chars stops at the "x" of "90x", short of the end, so it
// is refused, as are "0", "-5", an empty text and a value too large for int.
std::optional<int> positiveNumber(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  int value = 0;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size() || value <= 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> showMarkdown(std::string markdown, const StyleSheet& sheet, const ShowOptions& options) {
  auto ast = fennel::AST::fromMarkdown(std::move(markdown));
  if (!ast) return std::nullopt;
  RoleRuns runs = computeRoleRuns(*ast);
  StyleResolver resolver(sheet);
  std::vector<const ResolvedStyle*> styles = resolver.resolve(runs);
  // Source output keeps its marks, so its set of hidden ranges stays empty.
  HiddenRanges hidden = options.source ? HiddenRanges{} : autoHideMarkdown(runs, std::nullopt);
  TerminalDocument document{*ast, runs, styles, resolver.sheet(), hidden};
  return options.source ? renderSourceForTerminal(document, options.terminal)
                        : renderForTerminal(document, options.terminal);
}

ShowEnvironment ShowEnvironment::current(int fd) {
  ShowEnvironment environment;
  environment.isTerminal = ::isatty(fd) == 1;
  // A terminal may report zero columns when it doesn't know its size; the field then stays empty
  // and the width falls through to COLUMNS.
  winsize size{};
  if (environment.isTerminal && ::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    environment.terminalColumns = size.ws_col;
  }
  environment.noColor = variable("NO_COLOR");
  environment.colorTerm = variable("COLORTERM");
  environment.term = variable("TERM");
  environment.lcAll = variable("LC_ALL");
  environment.lcCtype = variable("LC_CTYPE");
  environment.lang = variable("LANG");
  environment.columns = variable("COLUMNS");
  environment.colorFgBg = variable("COLORFGBG");
  return environment;
}

TerminalOptions terminalOptionsFor(ColorChoice choice, std::optional<int> width, const ShowEnvironment& environment) {
  TerminalOptions options;
  // A previewer gives the width of its pane; a terminal knows its own; a shell exports COLUMNS.
  options.width =
      width.value_or(environment.terminalColumns.value_or(positiveNumber(environment.columns).value_or(kDefaultWidth)));
  options.color =
      chooseColorMode(choice, {environment.isTerminal, environment.noColor, environment.colorTerm, environment.term});
  options.utf8 = localeIsUtf8(environment.lcAll, environment.lcCtype, environment.lang);
  return options;
}

}  // namespace scribe
