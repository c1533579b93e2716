// How the show pipeline reads its terminal: width, colours and character set.

#include <gtest/gtest.h>

#include "Scribe/TerminalShow.h"

namespace scribe {
namespace {

TEST(TerminalShowTest, WidthComesFromTheFlagThenTheTerminalThenColumns) {
  // COLUMNS is set here as well, so the second case shows that the terminal's own 120 outranks the
  // exported 100.
  ShowEnvironment terminal{.isTerminal = true, .terminalColumns = 120, .columns = "100"};
  ShowEnvironment pipe{.columns = "100"};
  const struct {
    const char* name;
    std::optional<int> width;
    ShowEnvironment environment;
    int expected;
  } kCases[] = {
      {"the flag wins", 42, terminal, 42},
      {"the terminal's own width", std::nullopt, terminal, 120},
      {"COLUMNS through a pipe", std::nullopt, pipe, 100},
      {"nothing known", std::nullopt, {}, 80},
      {"COLUMNS that is no number", std::nullopt, {.columns = "wide"}, 80},
      {"COLUMNS of zero", std::nullopt, {.columns = "0"}, 80},
      {"COLUMNS with trailing text", std::nullopt, {.columns = "90x"}, 80},
  };
  // Each case names itself in the trace, since the expectation alone would not tell which row
  // failed.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(terminalOptionsFor(ColorChoice::automatic, c.width, c.environment).width, c.expected);
  }
}

TEST(TerminalShowTest, ColoursAndGlyphsFollowTheEnvironment) {
  ShowEnvironment truecolor{.isTerminal = true, .colorTerm = "truecolor", .lang = "C.UTF-8"};
  EXPECT_EQ(terminalOptionsFor(ColorChoice::automatic, {}, truecolor).color, ColorMode::trueColor);
  EXPECT_TRUE(terminalOptionsFor(ColorChoice::automatic, {}, truecolor).utf8);

  // A copy that differs in one variable, so the change from true colour to none can only come from
  // NO_COLOR.
  ShowEnvironment noColor = truecolor;
  noColor.noColor = "1";
  EXPECT_EQ(terminalOptionsFor(ColorChoice::automatic, {}, noColor).color, ColorMode::none);
  // An explicit request for colour outranks NO_COLOR, and the depth still comes from COLORTERM.
  EXPECT_EQ(terminalOptionsFor(ColorChoice::always, {}, noColor).color, ColorMode::trueColor);

  ShowEnvironment previewer{.lang = "C"};  // a pipe, as file managers' previewers read it
  EXPECT_EQ(terminalOptionsFor(ColorChoice::automatic, {}, previewer).color, ColorMode::none);
  // With neither COLORTERM nor TERM to go by, forced colour settles on the 256-colour palette, and
  // the glyphs still follow the locale: colour and character set are decided apart.
  EXPECT_EQ(terminalOptionsFor(ColorChoice::always, {}, previewer).color, ColorMode::palette256);
  EXPECT_FALSE(terminalOptionsFor(ColorChoice::always, {}, previewer).utf8);
}

}  // namespace
}  // namespace scribe
