// The show program in a real terminal: tmux runs it in a pane of a fixed size, and the
// pane's cells are read back, with their colours, as a person would see them.

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "Platform/DataFolder.h"
#include "Scribe/StyleSheet.h"
#include "Scribe/StyleTestSupport.h"
#include "Scribe/TerminalText.h"
#include "testing/TempDir.h"

namespace scribe {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::lines;

// Only standard output is captured, which is why the tmux commands add 2>&1. The exit status is
// dropped and a failed popen gives an empty string, so callers judge by the text they get.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buffer;
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  pclose(pipe);
  return out;
}

// Nothing is special to the shell inside single quotes except the quote itself, which closes the
// string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct Screen {
  std::vector<std::string> text;  // what the cells show
  std::string escapes;            // the same with the cells' colours and attributes as SGR
};

class TerminalTmuxTest : public ::testing::Test {
 protected:
  // Runs `scribe_show ARGS` with `environment` in a WIDTH×HEIGHT pane of a private tmux
  // server and reads the pane (its history included, wrapped lines joined).
  Screen show(const std::string& arguments, const std::string& environment, int width, int height = 60) {
    // The process id keeps test processes running side by side apart, and the counter does so for
    // the screens of one test. With /dev/null as the configuration, a user's own tmux settings
    // cannot change the result.
    std::string socket = "scribe-test-" + std::to_string(getpid()) + "-" + std::to_string(++sessions_);
    std::string tmux = "tmux -L " + socket + " -f /dev/null ";
    // The marker is echoed after a semicolon, so it appears even when the program fails. The sleep
    // keeps the pane open for reading, since the session would otherwise end with its command; it
    // outlasts the 30 second deadline below.
    std::string program =
        "env " + environment + " " + shellQuoted(SCRIBE_SHOW) + " " + arguments + "; echo __DONE__; sleep 60";
    run(tmux + "new-session -d -s show -x " + std::to_string(width) + " -y " + std::to_string(height) + " " +
        shellQuoted(program) + " 2>&1");
    Screen screen;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string plain;
    // The program runs on its own in the pane, so the screen is polled until the marker turns up.
    // On a timeout the last capture is kept and the expectation below reports it.
    while (std::chrono::steady_clock::now() < deadline) {
      plain = run(tmux + "capture-pane -p -J -S - -t show 2>&1");
      if (plain.find("__DONE__") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Must come before kill-server, which takes the pane and its history away.
    screen.escapes = run(tmux + "capture-pane -p -J -e -S - -t show 2>&1");
    run(tmux + "kill-server 2>&1");
    EXPECT_THAT(plain, HasSubstr("__DONE__")) << "the program did not finish in the pane";
    // Without the marker, find gives npos and the whole capture is kept, so a failing test can
    // still show what was on the screen. The escapes are not cut and still hold the marker.
    plain = plain.substr(0, plain.find("__DONE__"));
    screen.text = lines(plain);
    return screen;
  }

  static std::string example(const std::string& relative) {
    return shellQuoted(std::string(SCRIBE_EXAMPLES) + "/" + relative);
  }

  int sessions_ = 0;
};

// Arguments for env: NO_COLOR is unset because one inherited from the developer's shell would turn
// the colours off.
constexpr const char* kTrueColor = "-u NO_COLOR LANG=C.UTF-8 COLORTERM=truecolor";

TEST_F(TerminalTmuxTest, SampleNotesShowWithoutTheirMarks) {
  const struct {
    std::string note;
    std::vector<std::string> expected;
  } kNotes[] = {
      {"Welcome.md", {"Welcome", "☐ Read Daily/2026-12-14", "☑ Open this folder"}},
      {"Projects/Garden/Garden Plan.md", {"Garden Plan", "[image: Beds — bed-layout.png]", "Spring"}},
      {"Recipes.textbundle/text.md", {"Pancakes", "[image: pancakes.png]", "Flour, milk, eggs, a pinch of salt."}},
      {"Daily/2026-12-14.md", {"14 December", "Quiet day. Finished the Garden Plan."}},
  };
  for (const auto& note : kNotes) {
    SCOPED_TRACE(note.note);
    Screen screen = show(example(note.note), kTrueColor, 60);
    // Contains compares whole lines here, so "Welcome" also proves that nothing is left of the
    // heading's mark on that line.
    for (const std::string& line : note.expected) EXPECT_THAT(screen.text, Contains(line));
    for (const std::string& line : screen.text) {
      EXPECT_THAT(line, AllOf(Not(HasSubstr("**")), Not(HasSubstr("[[")), Not(HasSubstr("](")), Not(HasSubstr("# "))));
      // Measured in columns, not bytes: "☐" is three bytes long but takes one column.
      EXPECT_LE(displayWidth(line), 60);
    }
    EXPECT_THAT(screen.escapes, HasSubstr("\x1b[38;2;"));  // 24-bit colours reached the cells
  }
  // The link text stays and its note shows after it: wiki links never print brackets.
  Screen welcome = show(example("Welcome.md"), kTrueColor, 100);
  // The matcher looks within single lines, so this pane is 100 columns wide to keep the sentence
  // unbroken.
  EXPECT_THAT(welcome.text, Contains(HasSubstr("link them by name with Garden Plan or a recipe <Recipes>.")));
}

TEST_F(TerminalTmuxTest, EachAppearanceShowsItsThemesColours) {
  for (const char* appearance : {"light", "dark"}) {
    SCOPED_TRACE(appearance);
    auto path =
        orvane::platform::DataFolder::main().resource(appearance == std::string("dark") ? "dark" : "nimbo", "theme");
    // An assertion rather than an expectation, because the path is dereferenced next.
    ASSERT_TRUE(path.has_value());
    // The expected colours are read from the theme itself, so editing a theme's colours does not
    // break the test.
    StyleSheet sheet = StyleSheet::fromTheme(**themekit::Theme::fromFile(*path));
    auto sgr = [](Color c) { return fmt::format("\x1b[38;2;{};{};{}m", c.red, c.green, c.blue); };

    Screen screen = show(example("Welcome.md") + " --appearance " + appearance, kTrueColor, 60);
    EXPECT_THAT(screen.text, Contains("☐ Read Daily/2026-12-14"));
    // The colour sequence must stand directly before the text, which ties the colour to that link
    // and not merely to the screen.
    EXPECT_THAT(screen.escapes, HasSubstr(sgr(sheet.wikiLink) + "Garden Plan"));
    EXPECT_THAT(screen.escapes, HasSubstr(sgr(sheet.taskChecked) + "☑"));
  }
}

TEST_F(TerminalTmuxTest, ColoursFollowTheEnvironment) {
  // COLORTERM asks for true colour at the same time, so this shows NO_COLOR winning. Bold and
  // other attributes have to be absent as well, since no sequence may appear.
  Screen none = show(example("Welcome.md"), "NO_COLOR=1 LANG=C.UTF-8 COLORTERM=truecolor", 60);
  EXPECT_THAT(none.text, Contains("☐ Read Daily/2026-12-14"));
  EXPECT_THAT(none.escapes, Not(HasSubstr("\x1b[")));

  Screen palette = show(example("Welcome.md"), "-u NO_COLOR -u COLORTERM LANG=C.UTF-8", 60);
  EXPECT_THAT(palette.escapes, HasSubstr("\x1b[38;5;"));
  EXPECT_THAT(palette.escapes, Not(HasSubstr("\x1b[38;2;")));

  // LC_ALL and LC_CTYPE take precedence over LANG, so they have to be unset for LANG=C to count.
  Screen ascii = show(example("Welcome.md"), "-u NO_COLOR -u LC_ALL -u LC_CTYPE LANG=C", 60);
  EXPECT_THAT(ascii.text, Contains("[ ] Read Daily/2026-12-14"));
  EXPECT_THAT(ascii.text, Contains("[x] Open this folder"));
}

TEST_F(TerminalTmuxTest, TablesAlignAndEverythingFitsThePane) {
  orvane::testing::TempDir dir;
  // The table mixes a right-aligned column, a cell too long for the pane and double-width
  // characters, each of which could push the bars out of line.
  std::string note = dir.write("Plan.md",
                               "# Seeds **to** order\n\n"
                               "| Seed | Count | Where it goes in the garden this year |\n"
                               "|:-----|------:|:-----------------------------------|\n"
                               "| Peas | 120 | the long bed by the fence, two rows |\n"
                               "| 大根 | 8 | between the *garlic* and the onions |\n\n"
                               "A paragraph long enough to wrap several times inside a pane that is only forty "
                               "columns wide, with `code` and [a link](https://example.org/a/long/path).\n");
  // The pane is 40 columns wide both times; the second run shows that --width 32 outranks the
  // terminal's own width.
  for (const auto& [arguments, width] :
       {std::pair{shellQuoted(note), 40}, std::pair{shellQuoted(note) + " --width 32", 32}}) {
    SCOPED_TRACE(arguments);
    Screen screen = show(arguments, kTrueColor, 40);
    EXPECT_THAT(screen.text, Contains("Seeds to order"));
    std::vector<std::size_t> bars;
    for (const std::string& line : screen.text) {
      EXPECT_LE(displayWidth(line), width) << line;
      EXPECT_THAT(line, Not(HasSubstr("**")));
      if (!line.starts_with("│")) continue;
      // Every table row has its bars in the same columns.
      std::vector<std::size_t> columns;
      int column = 0;
      for (std::size_t i = 0; i < line.size();) {
        // Steps over one whole UTF-8 character, whose continuation bytes have the form 10xxxxxx.
        // Bars can then be placed by column: "大根" is six bytes but four columns.
        std::size_t next = i + 1;
        while (next < line.size() && (static_cast<unsigned char>(line[next]) & 0xC0) == 0x80) ++next;
        std::string_view character(line.data() + i, next - i);
        if (character == "│") columns.push_back(static_cast<std::size_t>(column));
        column += displayWidth(character);
        i = next;
      }
      // The first row found sets the positions that later rows are held to.
      if (bars.empty()) bars = columns;
      EXPECT_EQ(columns, bars) << line;
    }
    // Three columns have four bars; this also fails when no table row was found and the loop
    // compared nothing.
    EXPECT_EQ(bars.size(), 4u);
    EXPECT_THAT(screen.text, Contains(HasSubstr("大根")));
  }
}

}  // namespace
}  // namespace scribe
