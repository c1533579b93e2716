// `orvane show` in a real terminal: tmux runs it in a pane of a fixed size, and the pane's
// cells are read back, with their colours, as a person would see them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "Platform/DataFolder.h"
#include "Scribe/StyleSheet.h"
#include "Scribe/TerminalText.h"
#include "testing/TempDir.h"
#include "testing/TmuxPane.h"

namespace {

using orvane::testing::shellQuoted;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs `orvane show` in tmux panes and compares what lands there with what a reader should see.
// Each test calls show(), which joins an env(1) prefix, private settings folders and the arguments
// into one shell command, then returns the pane in two forms: `text`, its lines, and `escapes`,
// the output with colour sequences. Layout is checked on the first, colour on the second. The
// prefix below clears variables inherited from the developer's own terminal, so that a colour or
// appearance choice made there cannot change the result.
constexpr const char* kTrueColor = "-u NO_COLOR -u COLORFGBG -u ORVANE_APPEARANCE LANG=C.UTF-8 COLORTERM=truecolor";

class ShowTmuxTest : public ::testing::Test {
 protected:
  // `orvane show ARGUMENTS` with `environment` (arguments of env(1)) in a WIDTH-column pane,
  // with settings of its own.
  orvane::testing::TmuxScreen show(const std::string& arguments, const std::string& environment, int width) {
    // env(1) reads its `-u` options before the first NAME=VALUE, so `environment` has to come
    // first. `arguments` is pasted in as it is: callers quote their own paths.
    std::string command = "env " + environment + " XDG_CONFIG_HOME=" + shellQuoted(home / "config") +
                          " XDG_DATA_HOME=" + shellQuoted(home / "data") + " " + shellQuoted(ORVANE_CLI_PATH) +
                          " show " + arguments;
    auto screen = orvane::testing::runInTmuxPane(command, width);
    // EXPECT rather than ASSERT, since ASSERT returns without a value and this method returns the
    // screen.
    EXPECT_TRUE(screen.finished) << "the program did not finish in the pane";
    return screen;
  }
  // Quoted because the result goes straight into a shell command and names such as `Garden
  // Plan.md` hold spaces.
  static std::string example(const std::string& relative) {
    return shellQuoted(std::string(ORVANE_EXAMPLES_DIR) + "/Notes/" + relative);
  }
  // googletest builds a new fixture for each test, so settings are shared by the runs inside one
  // test but not between tests.
  orvane::testing::TempDir home;
};

TEST_F(ShowTmuxTest, SampleNotesShowWithoutTheirMarks) {
  const struct {
    std::string note;
    std::vector<std::string> expected;
  } kNotes[] = {
      {"Welcome.md", {"Welcome", "☐ Read Daily/2026-12-14", "☑ Open this folder"}},
      {"Projects/Garden/Garden Plan.md", {"Garden Plan", "[image: Beds — bed-layout.png]", "Spring"}},
      {"Recipes.textbundle", {"Pancakes", "[image: pancakes.png]", "Flour, milk, eggs, a pinch of salt."}},
      {"Daily/2026-12-14.md", {"14 December", "Quiet day. Finished the Garden Plan."}},
  };
  for (const auto& note : kNotes) {
    SCOPED_TRACE(note.note);
    auto screen = show(example(note.note), kTrueColor, 60);
    // Contains with a plain string wants a whole line equal to it, so a stray mark or indent
    // around the text fails too.
    for (const std::string& line : note.expected) EXPECT_THAT(screen.text, Contains(line));
    for (const std::string& line : screen.text) {
      // `# ` also catches deeper headings, as `## ` ends in it. A single `[` is allowed, since
      // image placeholders begin with one.
      EXPECT_THAT(line, AllOf(Not(HasSubstr("**")), Not(HasSubstr("[[")), Not(HasSubstr("](")), Not(HasSubstr("# "))));
      EXPECT_LE(scribe::displayWidth(line), 60);
    }
    EXPECT_THAT(screen.escapes, HasSubstr("\x1b[38;2;"));  // 24-bit colours reached the cells
  }
  // The link text stays and its note shows after it: wiki links never print brackets.
  auto welcome = show(example("Welcome.md"), kTrueColor, 100);
  // A wider pane keeps this sentence on one line; wrapped at 60 columns, it might not be found by
  // a search within single lines.
  EXPECT_THAT(welcome.text, Contains(HasSubstr("link them by name with Garden Plan or a recipe <Recipes>.")));
}

TEST_F(ShowTmuxTest, EachAppearanceShowsItsThemesColours) {
  for (const std::string appearance : {"light", "dark"}) {
    SCOPED_TRACE(appearance);
    // The expected colours come from the theme file itself, so editing a theme does not break the
    // test. The light appearance uses the theme named `nimbo`.
    auto path = orvane::platform::DataFolder::main().resource(appearance == "dark" ? "dark" : "nimbo", "theme");
    ASSERT_TRUE(path.has_value());
    auto sheet = scribe::StyleSheet::fromTheme(**themekit::Theme::fromFile(*path));
    // A colour of 10, 20, 30 becomes `ESC[38;2;10;20;30m`, the 24-bit foreground sequence.
    auto sgr = [](scribe::Color c) { return fmt::format("\x1b[38;2;{};{};{}m", c.red, c.green, c.blue); };

    auto screen = show(example("Welcome.md") + " --appearance " + appearance, kTrueColor, 60);
    EXPECT_THAT(screen.text, Contains("☐ Read Daily/2026-12-14"));
    // The sequence must stand directly before the words, which ties the colour to the link and not
    // to some other text.
    EXPECT_THAT(screen.escapes, HasSubstr(sgr(sheet.wikiLink) + "Garden Plan"));
    EXPECT_THAT(screen.escapes, HasSubstr(sgr(sheet.taskChecked) + "☑"));
    // Without the flag, the terminal's background chooses the same theme.
    auto chosen =
        show(example("Welcome.md"), fmt::format("{} COLORFGBG='15;{}'", kTrueColor, appearance == "dark" ? 0 : 15), 60);
    // COLORFGBG is `15;0` for dark and `15;15` for light, so the background field alone differs.
    // env(1) unsets before it assigns, so this value survives the `-u COLORFGBG` in the prefix.
    EXPECT_THAT(chosen.escapes, HasSubstr(sgr(sheet.wikiLink) + "Garden Plan"));
  }
}

TEST_F(ShowTmuxTest, ColoursFollowTheEnvironment) {
  auto none = show(example("Welcome.md"), "NO_COLOR=1 LANG=C.UTF-8 COLORTERM=truecolor", 60);
  EXPECT_THAT(none.text, Contains("☐ Read Daily/2026-12-14"));
  // Stricter than a lack of colour: bold or underline sequences would fail here as well.
  EXPECT_THAT(none.escapes, Not(HasSubstr("\x1b[")));

  // With COLORTERM gone, colours are expected from the 256-colour palette (`38;5;n`) and none as
  // 24-bit values.
  auto palette = show(example("Welcome.md"), "-u NO_COLOR -u COLORTERM LANG=C.UTF-8", 60);
  EXPECT_THAT(palette.escapes, HasSubstr("\x1b[38;5;"));
  EXPECT_THAT(palette.escapes, Not(HasSubstr("\x1b[38;2;")));

  // LC_ALL and LC_CTYPE take precedence over LANG, so both are cleared for LANG=C to decide the
  // character set.
  auto ascii = show(example("Welcome.md"), "-u NO_COLOR -u LC_ALL -u LC_CTYPE LANG=C", 60);
  EXPECT_THAT(ascii.text, Contains("[ ] Read Daily/2026-12-14"));
  EXPECT_THAT(ascii.text, Contains("[x] Open this folder"));
}

TEST_F(ShowTmuxTest, TablesAlignAndEverythingFitsThePane) {
  orvane::testing::TempDir dir;
  // The third header alone is 37 columns wide, so the table has to be narrowed or wrapped to fit.
  // 大根 is two characters, six bytes and four columns, so padding counted in bytes or characters
  // would push its bars out of line.
  std::string note = dir.write("Plan.md",
                               "# Seeds **to** order\n\n"
                               "| Seed | Count | Where it goes in the garden this year |\n"
                               "|:-----|------:|:-----------------------------------|\n"
                               "| Peas | 120 | the long bed by the fence, two rows |\n"
                               "| 大根 | 8 | between the *garlic* and the onions |\n\n"
                               "A paragraph long enough to wrap several times inside a pane that is only forty "
                               "columns wide, with `code` and [a link](https://example.org/a/long/path).\n");
  // The pane's own width, then a narrower one given as a previewer gives it.
  for (const auto& [arguments, width] :
       {std::pair{shellQuoted(note), 40}, std::pair{shellQuoted(note) + " --width 32", 32}}) {
    SCOPED_TRACE(arguments);
    // The pane stays 40 columns wide in both runs; in the second, the limit of 32 is met only if
    // the program obeys --width.
    auto screen = show(arguments, kTrueColor, 40);
    EXPECT_THAT(screen.text, Contains("Seeds to order"));
    std::vector<int> bars;
    for (const std::string& line : screen.text) {
      EXPECT_LE(scribe::displayWidth(line), width) << line;
      EXPECT_THAT(line, Not(HasSubstr("**")));
      if (!line.starts_with("│")) continue;
      // Every table row has its bars in the same columns.
      std::vector<int> columns;
      int column = 0;
      // Walks the line one UTF-8 character at a time, taking in continuation bytes (10xxxxxx), and
      // advances `column` by cells. In `│ 大│` the bars are found at columns 0 and 4.
      for (std::size_t i = 0; i < line.size();) {
        std::size_t next = i + 1;
        while (next < line.size() && (static_cast<unsigned char>(line[next]) & 0xC0) == 0x80) ++next;
        std::string_view character(line.data() + i, next - i);
        if (character == "│") columns.push_back(column);
        column += scribe::displayWidth(character);
        i = next;
      }
      // The first row sets the columns that later rows are held to.
      if (bars.empty()) bars = columns;
      EXPECT_EQ(columns, bars) << line;
    }
    // Three columns have four bars. This also fails when no table row was found, as `bars` is then
    // still empty.
    EXPECT_EQ(bars.size(), 4u);
    EXPECT_THAT(screen.text, Contains(HasSubstr("大根")));
  }
}

}  // namespace
