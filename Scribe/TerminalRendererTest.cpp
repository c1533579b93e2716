/*
 * Checks terminal output by rendering small Markdown notes and comparing the printed lines with
 * the expected ones. Most notes go through show(), which splits off a width, a colour mode and a
 * character set; layout is compared without colour so that the expected lines stay plain text. The
 * folding test builds the parse tree, role runs, styles and hidden ranges itself, in that order,
 * and calls the renderer directly. The last two tests call the functions for colour choice,
 * locale, background and character width on their own. No state is shared between tests.
 */
#include "Scribe/TerminalRenderer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Scribe/StyleRuns.h"
#include "Scribe/StyleTestSupport.h"
#include "Scribe/TerminalShow.h"
#include "Scribe/TerminalText.h"

namespace scribe {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::lines;

std::string show(const std::string& markdown, int width, ColorMode color = ColorMode::none, bool utf8 = true,
                 const StyleSheet& sheet = StyleSheet{}) {
  ShowOptions options;
  options.terminal = {width, color, utf8};
  auto shown = showMarkdown(markdown, sheet, options);
  // EXPECT rather than ASSERT, because ASSERT macros return void and cannot be used in a function
  // returning a string. On failure the empty string goes back, so the caller's comparison fails
  // too instead of reading a missing value.
  EXPECT_TRUE(shown.has_value());
  return shown.value_or("");
}

// Columns of a printed line, escape sequences left out.
int columns(std::string_view line) {
  std::string plain;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Skips from the escape character to the "m" that ends a colour sequence; the loop's own ++i
    // then steps past the "m". A sequence ending in any other letter would swallow text up to the
    // next "m".
    if (line[i] == '\x1b') {
      i = line.find('m', i);
      // Without this break, ++i would wrap npos round to 0 and the loop would start the line again
      // without end.
      if (i == std::string_view::npos) break;
      continue;
    }
    plain += line[i];
  }
  // Counted in columns, not bytes: "日本" is six bytes but four columns.
  return displayWidth(plain);
}

struct LayoutCase {
  const char* name;
  std::string markdown;
  int width;
  std::vector<std::string> shown;
};

// Expected lines sit right at the limits. At width 20, "text that wraps here" fills the line
// exactly, while "Some bold and em" is 16 columns and " text" would make it 21. At width 12, "5)
// other list" needs 13, so "list" moves down and hangs three columns in, under the text after the
// marker. At width 10, the 26 letters are cut into 10, 10 and 6.
TEST(TerminalRendererTest, LaysOutEachConstruct) {
  const LayoutCase kCases[] = {
      {"paragraphs wrap at the width, marks hidden, soft breaks are spaces",
       "Some **bold** and *em*\ntext that wraps `here` at twenty.\n\nNext.",
       20,
       {"Some bold and em", "text that wraps here", "at twenty.", "", "Next."}},
      {"hard breaks and a word wider than the line",
       "a\\\nb  \nc\n\nabcdefghijklmnopqrstuvwxyz",
       10,
       {"a", "b", "c", "", "abcdefghij", "klmnopqrst", "uvwxyz"}},
      {"headings 1 and 2 are underlined",
       "# Title\n\n## Sub *part*\n\n### Small",
       30,
       {"Title", "━━━━━", "", "Sub part", "────────", "", "Small"}},
      {"links show their targets; autolinks and labelled wiki links as they need",
       "[docs](https://x.org/a \"T\") <https://y.org> [[Note]] [[Note#Top|here]] [r]\n\n[r]: /ref",
       80,
       {"docs <https://x.org/a> https://y.org Note here <Note#Top> r </ref>"}},
      {"images are placeholders with their names",
       "![Beds](img/bed-layout.png?v=2) ![](pancakes.png) ![x](data:image/png;base64,AAAA)",
       80,
       {"[image: Beds — bed-layout.png] [image: pancakes.png] [image: x — data:image/png]"}},
      {"lists: bullets by level, numbers as written, task boxes, hanging indents",
       "- one\n- two words\n  - nested\n- [ ] open\n- [x] done\n\n3. three\n4. four\n5) other list",
       12,
       {"• one", "• two words", "  ◦ nested", "☐ open", "☑ done", "", "3. three", "4. four", "", "5) other",
        "   list"}},
      {"loose lists keep blank lines; continuation lines hang under the text",
       "- a long item text\n\n- b",
       10,
       {"• a long", "  item", "  text", "", "• b"}},
      {"quotes get a bar on every line, blank lines too", "> one\n>\n> > two", 20, {"│ one", "│", "│ │ two"}},
      {"code keeps its lines and indentation; fences and container indents go",
       "- item\n\n  ```py\n  def f():\n  \treturn 1\n  ```",
       30,
       {"• item", "", "    def f():", "        return 1"}},
      {"front matter, math and rules",
       "---\nkey: v\n---\n$$\nE=mc^2\n$$\n\n***",
       12,
       {"  key: v", "", "  E=mc^2", "", "────────────"}},
      {"footnotes, entities and escapes",
       "See[^n] &amp; \\*.\n\n[^n]: The note\n    goes on.",
       30,
       {"See[n] & *.", "", "[n] The note goes on."}},
      {"control characters never reach the terminal",
       "bell\x07 esc\x1b[31m tab\there",
       40,
       {"bell\xEF\xBF\xBD esc\xEF\xBF\xBD[31m tab here"}},
  };
  for (const LayoutCase& c : kCases) {
    // Names the failing case, since all cases share one assertion.
    SCOPED_TRACE(c.name);
    EXPECT_THAT(lines(show(c.markdown, c.width)), ElementsAreArray(c.shown));
  }
}

// Each column costs two columns of padding, plus one border more than there are columns. Three
// columns with contents 6, 3 and 9 wide take 18 + 6 + 4 = 28. At width 23, 13 remain for contents,
// so 6 and 9 both shrink to 5 and 3 stays. Four columns need 13 for borders and padding alone,
// which at width 14 leaves one column for four cells, hence the "header: value" form.
TEST(TerminalRendererTest, TablesAlignToTheirColumnsAndFitTheWidth) {
  const std::string table =
      "| Name | Qty | Notes |\n"
      "|:-----|----:|:-----:|\n"
      "| Peas | 12 | sow early |\n"
      "| 日本語 | 3 | wide |\n";
  EXPECT_THAT(lines(show(table, 80)), ElementsAreArray({
                                          "┌────────┬─────┬───────────┐",
                                          "│ Name   │ Qty │   Notes   │",
                                          "├────────┼─────┼───────────┤",
                                          "│ Peas   │  12 │ sow early │",
                                          "│ 日本語 │   3 │   wide    │",
                                          "└────────┴─────┴───────────┘",
                                      }));
  // Too narrow: the widest columns give way and their cells wrap.
  EXPECT_THAT(lines(show(table, 23)), ElementsAreArray({
                                          "┌───────┬─────┬───────┐",
                                          "│ Name  │ Qty │ Notes │",
                                          "├───────┼─────┼───────┤",
                                          "│ Peas  │  12 │  sow  │",
                                          "│       │     │ early │",
                                          "│ 日本  │   3 │ wide  │",
                                          "│ 語    │     │       │",
                                          "└───────┴─────┴───────┘",
                                      }));
  // Without UTF-8 the borders change but the cell text does not, and the layout is the same as
  // above.
  EXPECT_THAT(lines(show(table, 23, ColorMode::none, false)),
              ElementsAreArray({"+-------+-----+-------+", "| Name  | Qty | Notes |", "+-------+-----+-------+",
                                "| Peas  |  12 |  sow  |", "|       |     | early |", "| 日本  |   3 | wide  |",
                                "| 語    |     |       |", "+-------+-----+-------+"}));
  // Far too many columns for the width: one "header: value" line per cell instead.
  EXPECT_THAT(lines(show("| a | b | c | d |\n|-|-|-|-|\n| 1 | 2 | 3 | 4 |\n| 5 | 6 | 7 | 8 |", 14)),
              ElementsAreArray({"a: 1", "b: 2", "c: 3", "d: 4", "──────────────", "a: 5", "b: 6", "c: 7", "d: 8"}));
}

TEST(TerminalRendererTest, NoLineIsWiderThanAskedWhateverTheNote) {
  std::vector<testsupport::NamedText> notes = testsupport::pathologicalNotes();
  // Forty nested quotes and lists have markers far wider than either width tested, so the prefix
  // has to be limited as well as the text.
  notes.push_back({"nested containers", testsupport::repeat("> - ", 40) + "deep " + testsupport::repeat("word ", 50)});
  notes.push_back({"wide characters", testsupport::repeat("日本語の文章と絵文字😀", 40)});
  notes.push_back({"long table cells", "| a | b |\n|-|-|\n| " + testsupport::repeat("x", 300) + " | 日本" + " |"});
  for (const auto& note : notes) {
    SCOPED_TRACE(note.name);
    // 10 is the smallest width the renderer accepts. 37 is odd, so two-column characters can fill
    // at most 36 of it. The two widths also cover both character sets, UTF-8 at 10 and ASCII at
    // 37.
    for (int width : {10, 37}) {
      std::string shown = show(note.text, width, ColorMode::trueColor, width == 10);
      // ASSERT ends the test at the first line that is too wide, which keeps a long note from
      // printing hundreds of failures.
      for (const std::string& line : lines(shown)) ASSERT_LE(columns(line), width) << line;
    }
  }
}

TEST(TerminalRendererTest, ColoursFollowTheModeAndTheBodyTextKeepsTheTerminals) {
  StyleSheet sheet;
  sheet.link = Color{0x12, 0x34, 0x56};
  const std::string note = "plain [link](u) `code`";
  std::string trueColor = show(note, 80, ColorMode::trueColor, true, sheet);
  // 4 is underline and 38;2 a 24-bit foreground; 0x12, 0x34, 0x56 are 18, 52, 86 in decimal. The
  // reset must follow the text directly, or the style would run on.
  EXPECT_THAT(trueColor, HasSubstr("\x1b[4;38;2;18;52;86mlink\x1b[0m"));
  EXPECT_THAT(trueColor, HasSubstr("48;2;240;240;240mcode"));
  EXPECT_TRUE(trueColor.starts_with("plain "));  // body text: no colour of its own

  std::string palette = show(note, 80, ColorMode::palette256, true, sheet);
  EXPECT_THAT(palette, HasSubstr("\x1b[4;38;5;" + std::to_string(nearestPaletteIndex(sheet.link)) + "mlink"));
  // ";2;" occurs in 24-bit foreground and background sequences alike, so this covers the code
  // background too.
  EXPECT_THAT(palette, Not(HasSubstr(";2;")));

  // No escape at all, so the underline goes along with the colours.
  EXPECT_THAT(show(note, 80, ColorMode::none, true, sheet), Not(HasSubstr("\x1b")));
}

TEST(TerminalRendererTest, FoldedSectionsShowAsOneLine) {
  const std::string text = "# A\n\nhidden one\n\n- hidden two\n\n# B\n\nshown";
  auto ast = testsupport::parse(text);
  RoleRuns runs = computeRoleRuns(ast);
  StyleResolver resolver{StyleSheet{}};
  auto styles = resolver.resolve(runs);
  HiddenRanges hidden = autoHideMarkdown(runs, std::nullopt);
  // Starts at byte 3, just after "# A", and ends where "# B" begins, so a paragraph and a list
  // collapse into a single marker line.
  std::vector<fennel::SourceRange> folded = {{3, static_cast<std::uint32_t>(text.find("# B"))}};
  // Holds references and spans, not copies, so the locals above must outlive it.
  TerminalDocument document{ast, runs, styles, resolver.sheet(), hidden, folded};
  EXPECT_THAT(lines(renderForTerminal(document, {40, ColorMode::none, true})),
              ElementsAreArray({"A", "━", "", "⋯", "", "B", "━", "", "shown"}));
  EXPECT_THAT(lines(renderForTerminal(document, {40, ColorMode::none, false})), testing::Contains("..."));
}

TEST(TerminalRendererTest, SourceModeShowsTheMarkdownAsWritten) {
  ShowOptions options;
  options.terminal = {12, ColorMode::none, true};
  options.source = true;
  // The cut falls after exactly 12 columns, and the space at the end of the first line is kept,
  // unlike in the laid-out form.
  EXPECT_THAT(lines(showMarkdown("# **Title** here\n\n> q", StyleSheet{}, options).value()),
              ElementsAreArray({"# **Title** ", "here", "", "> q"}));
}

TEST(TerminalRendererTest, ColourChoiceFollowsFlagsAndEnvironment) {
  const struct {
    const char* name;
    ColorChoice choice;
    // Filled by position: whether output is a terminal, then NO_COLOR, COLORTERM and TERM. Empty
    // braces mean unset, which differs from an empty string.
    TerminalEnvironment environment;
    ColorMode mode;
  } kCases[] = {
      {"a terminal with 24-bit colour",
       ColorChoice::automatic,
       {true, {}, "truecolor", "xterm-256color"},
       ColorMode::trueColor},
      {"a terminal without COLORTERM", ColorChoice::automatic, {true, {}, {}, "xterm-256color"}, ColorMode::palette256},
      {"NO_COLOR", ColorChoice::automatic, {true, "1", "truecolor", {}}, ColorMode::none},
      {"an empty NO_COLOR counts as unset", ColorChoice::automatic, {true, "", "24bit", {}}, ColorMode::trueColor},
      {"a pipe", ColorChoice::automatic, {false, {}, "truecolor", {}}, ColorMode::none},
      {"a dumb terminal", ColorChoice::automatic, {true, {}, {}, "dumb"}, ColorMode::none},
      {"always, into a pipe with NO_COLOR", ColorChoice::always, {false, "1", "truecolor", {}}, ColorMode::trueColor},
      {"never", ColorChoice::never, {true, {}, "truecolor", {}}, ColorMode::none},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chooseColorMode(c.choice, c.environment), c.mode);
  }
  EXPECT_TRUE(localeIsUtf8({}, {}, "en_US.UTF-8"));
  // The spelling without a hyphen and in lower case counts too.
  EXPECT_TRUE(localeIsUtf8("C.utf8", {}, "C"));
  EXPECT_FALSE(localeIsUtf8("C", {}, "en_US.UTF-8"));  // LC_ALL wins
  EXPECT_FALSE(localeIsUtf8({}, {}, {}));

  // The last field is the background, whether there are two or three.
  EXPECT_EQ(terminalBackgroundIsDark("15;0"), true);
  EXPECT_EQ(terminalBackgroundIsDark("0;default;15"), false);
  // Not a plain threshold: 8 is dark although 7 is light.
  EXPECT_EQ(terminalBackgroundIsDark("12;8"), true);
  EXPECT_EQ(terminalBackgroundIsDark("0;7"), false);
  // No answer is distinct from "light", so callers can tell an unknown background apart.
  EXPECT_EQ(terminalBackgroundIsDark("default;default"), std::nullopt);
  EXPECT_EQ(terminalBackgroundIsDark("1;255"), std::nullopt);
  EXPECT_EQ(terminalBackgroundIsDark(std::nullopt), std::nullopt);
}

TEST(TerminalRendererTest, CharactersHaveTheirTerminalWidths) {
  EXPECT_EQ(columnWidth(U'a'), 1);
  EXPECT_EQ(columnWidth(U'日'), 2);
  EXPECT_EQ(columnWidth(U'\u0301'), 0);  // combining acute accent
  EXPECT_EQ(columnWidth(U'\u200D'), 0);  // zero-width joiner
  EXPECT_EQ(columnWidth(U'😀'), 2);
  EXPECT_EQ(columnWidth(U'é'), 1);
  // Six bytes: e is 1, the combining accent 0, t 1 and é 1.
  EXPECT_EQ(displayWidth("e\xCC\x81t\xC3\xA9"), 3);
  // Black maps to 16, the first entry of the colour cube, not to 0, whose colour depends on the
  // terminal's theme. Red is 16 + 36 * 5 = 196, and grey 128 is step 12 of the ramp that starts at
  // 232.
  EXPECT_EQ(nearestPaletteIndex({0, 0, 0}), 16);
  EXPECT_EQ(nearestPaletteIndex({255, 0, 0}), 196);
  EXPECT_EQ(nearestPaletteIndex({0x80, 0x80, 0x80}), 244);
}

}  // namespace
}  // namespace scribe
