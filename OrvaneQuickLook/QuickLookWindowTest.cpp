// The previewer's window as a person meets it: on an X server of the test's own (Xvfb), drawn by
// GTK's Cairo renderer, looked at through its own screenshots, clicked and typed at with
// xdotool, its clipboard read with xclip.

#include <cairo.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/PngImage.h"
#include "testing/Subprocess.h"
#include "testing/TempDir.h"
#include "testing/XvfbDisplay.h"

namespace {

using orvane::testing::PngImage;
using orvane::testing::Rgb;
using orvane::testing::Subprocess;
using namespace std::chrono_literals;

constexpr Rgb kLightBackground{0xfd, 0xfd, 0xfc};
constexpr Rgb kDarkBackground{0x1d, 0x1e, 0x22};
constexpr Rgb kRed{0xe0, 0x10, 0x10};
// The light theme's colours of what a view draws around blocks.
constexpr Rgb kQuoteBar{0xd6, 0xd9, 0xdf};
constexpr Rgb kCodeBlockBackground{0xf5, 0xf6, 0xf8};
constexpr Rgb kTableBorder{0xdc, 0xdf, 0xe4};
constexpr Rgb kTableHeaderBackground{0xf3, 0xf4, 0xf6};
constexpr Rgb kAccent{0x2f, 0x6f, 0xde};
// The reference screenshots: a small note in each appearance. ORVANE_UPDATE_REFERENCES=1 writes
// them again (after a deliberate change of the look).
const std::string kReferences = std::string(ORVANE_SOURCE_DIR) + "/OrvaneQuickLook/testdata/";
constexpr const char* kReferenceNote =
    "# A heading\n\nSome **strong** and *emphasised* words, `code` and a [link](https://example.org).\n\n"
    "- one\n- two\n  - nested\n- [x] done\n\n> quoted\n\n```\ncode line\n```\n\n"
    "| Left | Right |\n|---|--:|\n| a | 12 |\n";

std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
    ::pclose(pipe);
  }
  return out;
}

void writeRedPng(const std::string& path, int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, kRed[0] / 255.0, kRed[1] / 255.0, kRed[2] / 255.0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
}

class QuickLookWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    server_ = new std::optional<orvane::testing::XvfbDisplay>(orvane::testing::XvfbDisplay::start(&why));
    if (!*server_) skipWhy_ = new std::string(why);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!*server_) GTEST_SKIP() << *skipWhy_;
  }

  // The window's environment: this test's display, a renderer that draws the same everywhere,
  // no session bus (so no portal: the appearance comes from ORVANE_APPEARANCE or GSettings).
  std::vector<std::string> environment(const char* appearance) const {
    // Under the sanitizers, the statistics of used leak suppressions would read as output.
    const char* lsan = std::getenv("LSAN_OPTIONS");
    return {"LSAN_OPTIONS=" + std::string(lsan ? lsan : "") + ":print_suppressions=0",
            "DISPLAY=" + (*server_)->display(),
            "GDK_BACKEND=x11",
            "GSK_RENDERER=cairo",
            "NO_AT_BRIDGE=1",
            "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent",
            "ORVANE_LOG=quickLook:debug",
            appearance ? std::string("ORVANE_APPEARANCE=") + appearance : std::string("ORVANE_APPEARANCE=")};
  }
  // Runs the window until its screenshot is written and it closes; answers its exit status.
  int screenshot(const std::string& note, const std::string& out, const char* appearance = "light") {
    Subprocess window({ORVANE_QUICKLOOK, note, "--screenshot", out}, environment(appearance));
    const int status = window.wait(30s);
    for (const auto& line : window.lines()) {
      // GTK warns once that there is no session bus to register with; nothing else is expected.
      if (!line.empty() && line.find("quickLook") == std::string::npos && line.find("session bus") == std::string::npos)
        ADD_FAILURE() << line;
    }
    return status;
  }
  std::string xdotool(const std::string& arguments) const {
    return run("DISPLAY=" + (*server_)->display() + " xdotool " + arguments + " 2>&1");
  }
  // The X window showing `name` (its title).
  std::string windowOf(const std::string& name) const {
    std::string id = xdotool("search --sync --name '^" + name + "$'");
    return id.substr(0, id.find('\n'));
  }

  orvane::testing::TempDir dir;
  static std::optional<orvane::testing::XvfbDisplay>* server_;
  static std::string* skipWhy_;
};

std::optional<orvane::testing::XvfbDisplay>* QuickLookWindowTest::server_ = nullptr;
std::string* QuickLookWindowTest::skipWhy_ = nullptr;

TEST_F(QuickLookWindowTest, LooksAsTheThemeSaysInEachAppearance) {
  const std::string note = dir.write("Reference.md", kReferenceNote);
  const struct {
    const char* appearance;
    Rgb background;
  } kCases[] = {{"light", kLightBackground}, {"dark", kDarkBackground}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.appearance);
    const std::string out = dir / (std::string(c.appearance) + ".png");
    ASSERT_EQ(screenshot(note, out, c.appearance), 0);
    PngImage shot(out);
    ASSERT_TRUE(shot.valid());
    EXPECT_EQ(shot.width(), 800);
    EXPECT_EQ(shot.height(), 1000);
    // The page is the theme's background, margins and all.
    for (auto [x, y] : {std::pair{40, 5}, std::pair{790, 500}, std::pair{400, 990}}) {
      EXPECT_TRUE(PngImage::near(shot.pixel(x, y), c.background, 2)) << x << "," << y;
    }
    const std::string reference = kReferences + "window-" + c.appearance + ".png";
    if (std::getenv("ORVANE_UPDATE_REFERENCES"))
      std::filesystem::copy_file(out, reference, std::filesystem::copy_options::overwrite_existing);
    PngImage expected(reference);
    ASSERT_TRUE(expected.valid()) << reference;
    // Antialiasing may differ a little; a changed layout, colour or font differs a lot.
    EXPECT_LT(shot.differingFraction(expected, 48), 0.01);
  }
}

TEST_F(QuickLookWindowTest, ShowsHeadingsLargerSyntaxHiddenAndImages) {
  writeRedPng(dir / "red.png", 200, 100);
  const struct {
    const char* name;
    const char* text;
  } kNotes[] = {
      {"heading", "# Heading\n\nbody text\n"},
      {"marked", "Plain words then **strong** words\n"},
      {"unmarked", "Plain words then strong words\n"},
      {"image", "Before\n\n![red](red.png)\n\nAfter\n"},
  };
  for (const auto& n : kNotes) {
    ASSERT_EQ(screenshot(dir.write(std::string(n.name) + ".md", n.text), dir / (std::string(n.name) + ".png")), 0)
        << n.name;
  }
  // The text column, left of any scroll bar and right of the fold indicators.
  constexpr int kLeft = 44, kRight = 760;  // right of the fold indicators, left of the scroll bar
  PngImage heading(dir / "heading.png");
  auto rows = heading.inkRows(kLightBackground, 60, kLeft, kRight);
  ASSERT_EQ(rows.size(), 2u) << "the heading and the body line";
  EXPECT_GT(rows[0].second - rows[0].first, 1.4 * (rows[1].second - rows[1].first)) << "a heading's text is taller";

  // "**" hidden: the line is as long as the same words without the marks (strong letters are a
  // little wider; four asterisks would be much wider).
  PngImage marked(dir / "marked.png"), unmarked(dir / "unmarked.png");
  auto line = [](const PngImage& png) {
    auto found = png.inkRows(kLightBackground, 60, kLeft, kRight);
    return found.empty() ? -1 : png.inkRight(kLightBackground, found[0].first, found[0].second);
  };
  ASSERT_GT(line(unmarked), 0);
  EXPECT_LE(line(marked), line(unmarked) + 8);
  EXPECT_GE(line(marked), line(unmarked));

  PngImage image(dir / "image.png");
  EXPECT_GT(image.count(kRed, 30), 200 * 100 * 9 / 10) << "the picture, whole";
}

TEST_F(QuickLookWindowTest, ANoteThatCannotBeReadShowsWhyAndExits1) {
  const std::string out = dir / "missing.png";
  EXPECT_EQ(screenshot(dir / "Missing.md", out), 1);
  PngImage shot(out);
  ASSERT_TRUE(shot.valid());
  EXPECT_FALSE(shot.inkRows(kLightBackground).empty()) << "the reason is shown";
}

TEST_F(QuickLookWindowTest, RestylesOncePerAppearanceSwitch) {
  // GSettings' keyfile backend in a folder of the test's own: the desktop's preference is a
  // file the test writes, and GSettings hears each write, as it hears the desktop.
  const std::string config = dir.mkdir("config");
  const std::string keyfile = dir.mkdir("config/glib-2.0") + "/settings";
  std::filesystem::create_directories(keyfile);
  auto prefer = [&](const char* scheme) {
    std::ofstream(keyfile + "/keyfile.new") << "[org/gnome/desktop/interface]\ncolor-scheme='" << scheme << "'\n";
    std::filesystem::rename(keyfile + "/keyfile.new", keyfile + "/keyfile");
  };
  prefer("default");
  auto env = environment(nullptr);
  env.push_back("GSETTINGS_BACKEND=keyfile");
  env.push_back("XDG_CONFIG_HOME=" + config);
  Subprocess window({ORVANE_QUICKLOOK, dir.write("Note.md", "# Note\n\ntext\n")}, env);
  ASSERT_TRUE(window.waitForLine("Drew Note.md"));

  prefer("prefer-dark");
  EXPECT_TRUE(window.waitForLine("Restyled the preview for dark"));
  prefer("prefer-dark");  // the same preference again: nothing to do
  window.readFor(1500ms);
  prefer("prefer-light");
  EXPECT_TRUE(window.waitForLine("Restyled the preview for light"));
  prefer("default");  // still light
  window.readFor(1500ms);
  window.signal(SIGTERM);
  EXPECT_EQ(window.wait(), 0);
  EXPECT_EQ(window.countLines("Restyled the preview"), 2u);
}

TEST_F(QuickLookWindowTest, CtrlClickFoldsAHeadingAndCopyGivesTheMarkdown) {
  writeRedPng(dir / "red.png", 60, 40);
  const std::string out = dir / "fold.png";
  Subprocess window({ORVANE_QUICKLOOK, dir.write("Fold.md", "# First\n\nbody line\n\n![red](red.png)\n\n# Second\n"),
                     "--screenshot", out, "--keep-open"},
                    environment("light"));
  ASSERT_TRUE(window.waitForLine("Saved a screenshot"));
  const std::string id = windowOf("Fold.md");
  ASSERT_FALSE(id.empty());
  std::size_t before = 0;
  {
    PngImage shot(out);
    auto rows = shot.inkRows(kLightBackground, 60, 44, 760);
    ASSERT_EQ(rows.size(), 4u) << "heading, body, picture, heading";
    before = rows.size();
    // A plain click on the heading does nothing; Ctrl and a click fold it.
    const int y = (rows[0].first + rows[0].second) / 2;
    xdotool("mousemove --window " + id + " 60 " + std::to_string(y) + " click 1");
    window.signal(SIGUSR1);
    ASSERT_TRUE(window.waitForLine("Saved a screenshot", 10s, 1));
    EXPECT_EQ(PngImage(out).inkRows(kLightBackground, 60, 44, 760).size(), before);
    xdotool("mousemove --window " + id + " 60 " + std::to_string(y) + " keydown ctrl click 1 keyup ctrl");
  }
  window.readFor(500ms);  // the click reaches the window, which folds and draws again
  window.signal(SIGUSR1);
  ASSERT_TRUE(window.waitForLine("Saved a screenshot", 10s, 2));
  PngImage folded(out);
  auto rows = folded.inkRows(kLightBackground, 60, 44, 760);
  ASSERT_EQ(rows.size(), 2u) << "the body and the picture are folded away";
  EXPECT_EQ(folded.count(kRed, 30), 0);

  // Copying everything gives the Markdown source, the picture's included (folded text too:
  // folding hides, it does not remove).
  xdotool("windowfocus --sync " + id + " key ctrl+a ctrl+c");
  std::string copied;
  for (int attempt = 0; attempt < 50 && copied.empty(); ++attempt) {
    std::this_thread::sleep_for(100ms);
    copied = run("DISPLAY=" + (*server_)->display() + " timeout 5 xclip -o -selection clipboard 2>/dev/null");
  }
  EXPECT_EQ(copied, "# First\n\nbody line\n\n![red](red.png)\n\n# Second\n");

  // Escape closes the window.
  xdotool("key Escape");
  EXPECT_EQ(window.wait(), 0);
}

TEST_F(QuickLookWindowTest, AWikiLinkOpensItsNoteInTheSameWindowAndAltLeftGoesBack) {
  dir.write("Target.md", "# Target\n\nthe linked note\n");
  const std::string out = dir / "link.png";
  Subprocess window({ORVANE_QUICKLOOK, dir.write("Start.md", "[[Target]]\n"), "--screenshot", out, "--keep-open"},
                    environment("light"));
  ASSERT_TRUE(window.waitForLine("Saved a screenshot"));
  const std::string id = windowOf("Start.md");
  ASSERT_FALSE(id.empty());
  auto rows = PngImage(out).inkRows(kLightBackground, 60, 44, 760);
  ASSERT_EQ(rows.size(), 1u);
  xdotool("mousemove --window " + id + " 60 " + std::to_string((rows[0].first + rows[0].second) / 2) + " click 1");
  ASSERT_TRUE(window.waitForLine("Drew Target.md"));
  EXPECT_EQ(xdotool("getwindowname " + id), "Target.md\n");
  xdotool("key alt+Left");
  ASSERT_TRUE(window.waitForLine("Drew Start.md", 10s, 1));
  EXPECT_EQ(xdotool("getwindowname " + id), "Start.md\n");
  window.signal(SIGTERM);
  EXPECT_EQ(window.wait(), 0);
}

// Where the exported page and the window should agree: marks beside list items (the nested one
// further in, centred on the letters), a bar along a quote, a code block shaded across the
// column, a table with its grid and header in the theme's colours.
TEST_F(QuickLookWindowTest, DrawsListsQuotesCodeAndTablesAsThePageDoes) {
  const std::string out = dir / "blocks.png";
  ASSERT_EQ(screenshot(dir.write("Blocks.md",
                                 "- outer\n  - nested\n\n> quoted\n> twice\n\n```\ncode\n```\n\n"
                                 "| Head | Other |\n|---|---|\n| a | b |\n"),
                       out),
            0);
  PngImage shot(out);
  ASSERT_TRUE(shot.valid());
  auto inkLeft = [&](int top, int bottom) {
    for (int x = 30; x < shot.width(); ++x) {
      for (int y = top; y <= bottom; ++y) {
        if (!PngImage::near(shot.pixel(x, y), kLightBackground, 60)) return x;
      }
    }
    return -1;
  };
  const auto rows = shot.inkRows(kLightBackground, 60, 30, 760);
  ASSERT_GE(rows.size(), 2u);
  const int outer = inkLeft(rows[0].first, rows[0].second), nested = inkLeft(rows[1].first, rows[1].second);
  EXPECT_GE(nested - outer, 15) << "a nested item's mark is indented";
  // The outer bullet: a dot as wide as a third of the text size, on the letters, not above them.
  int dotTop = -1, dotBottom = -1, dotRight = outer;
  for (int y = rows[0].first; y <= rows[0].second; ++y) {
    for (int x = outer; x < outer + 12; ++x) {
      if (PngImage::near(shot.pixel(x, y), kLightBackground, 60)) continue;
      if (dotTop < 0) dotTop = y;
      dotBottom = y;
      dotRight = std::max(dotRight, x);
    }
  }
  EXPECT_GE(dotRight - outer + 1, 4) << "the bullet is not a speck";
  const int middle = (dotTop + dotBottom) / 2;
  EXPECT_GT(middle, rows[0].first + (rows[0].second - rows[0].first) / 3) << "the bullet is not raised";

  // The longest vertical run of the quote bar's colour: two lines of it.
  int bar = 0;
  for (int x = 0; x < shot.width(); ++x) {
    int run = 0;
    for (int y = 0; y < shot.height(); ++y) {
      run = PngImage::near(shot.pixel(x, y), kQuoteBar, 2) ? run + 1 : 0;
      bar = std::max(bar, run);
    }
  }
  EXPECT_GE(bar, 36) << "a bar along the quote";
  int widest = 0;
  for (int y = 0; y < shot.height(); ++y) {
    int n = 0;
    for (int x = 0; x < shot.width(); ++x) n += PngImage::near(shot.pixel(x, y), kCodeBlockBackground, 1);
    widest = std::max(widest, n);
  }
  EXPECT_GE(widest, 700) << "the code block is shaded across the column, not behind its text";
  EXPECT_GE(shot.count(kTableBorder, 1), 200) << "the table's grid";
  EXPECT_GE(shot.count(kTableHeaderBackground, 1), 300) << "the table's header";
}

// A long note is styled in parts, what shows first before the first frame, the rest after it:
// its end, found and shown, is styled too.
TEST_F(QuickLookWindowTest, ALongNoteIsStyledToItsEnd) {
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "Words in **paragraph** " + std::to_string(i) + ".\n\n";
  text += "# The end\n";
  const std::string out = dir / "long.png";
  Subprocess window({ORVANE_QUICKLOOK, dir.write("Long.md", text), "--screenshot", out, "--keep-open"},
                    environment("light"));
  ASSERT_TRUE(window.waitForLine("Saved a screenshot"));
  ASSERT_TRUE(window.waitForLine("Styled all of Long.md"));
  const std::string id = windowOf("Long.md");
  ASSERT_FALSE(id.empty());
  xdotool("windowfocus --sync " + id + " key ctrl+f");
  xdotool("type --delay 30 'the end'");
  ASSERT_TRUE(window.waitForLine("Match 1 of 1"));
  window.readFor(2500ms);  // scrolled there once the lines on the way are laid out
  window.signal(SIGUSR1);
  ASSERT_TRUE(window.waitForLine("Saved a screenshot", 10s, 1));
  auto rows = PngImage(out).inkRows(kLightBackground, 60, 44, 760);
  ASSERT_GE(rows.size(), 3u);
  const auto& last = rows.back();
  const auto& before = rows[rows.size() - 2];
  EXPECT_GT(last.second - last.first, 1.4 * (before.second - before.first)) << "the last heading is a heading";
  window.signal(SIGTERM);
  EXPECT_EQ(window.wait(), 0);
}

// Find as a person uses it: Ctrl+F, a query typed, Enter and Shift+Enter through the matches
// (wrapping), every match marked; Escape closes the bar, a second Escape the window.
TEST_F(QuickLookWindowTest, CtrlFFindsMatchesAndEscapeClosesTheBarFirst) {
  const std::string out = dir / "find.png";
  Subprocess window({ORVANE_QUICKLOOK, dir.write("Find.md", "alpha one\n\nGamma Alpha two\n\nthree ALPHA\n"),
                     "--screenshot", out, "--keep-open"},
                    environment("light"));
  ASSERT_TRUE(window.waitForLine("Saved a screenshot"));
  const std::string id = windowOf("Find.md");
  ASSERT_FALSE(id.empty());
  xdotool("windowfocus --sync " + id + " key ctrl+f");
  xdotool("type --delay 30 alpha");
  ASSERT_TRUE(window.waitForLine("Match 1 of 3"));
  xdotool("key Return");
  ASSERT_TRUE(window.waitForLine("Match 2 of 3"));
  xdotool("key Return Return");
  ASSERT_TRUE(window.waitForLine("Match 3 of 3"));
  ASSERT_TRUE(window.waitForLine("Match 1 of 3", 10s, 1)) << "wraps to the first";
  xdotool("key shift+Return");
  ASSERT_TRUE(window.waitForLine("Match 3 of 3", 10s, 1)) << "and back to the last";

  window.signal(SIGUSR1);
  ASSERT_TRUE(window.waitForLine("Saved a screenshot", 10s, 1));
  // The two matches not current are marked in the accent, a fifth of it over the page.
  auto over = [](std::uint8_t accent, std::uint8_t page) {
    return static_cast<std::uint8_t>(std::lround(0.22 * accent + 0.78 * page));
  };
  const Rgb marked{over(kAccent[0], kLightBackground[0]), over(kAccent[1], kLightBackground[1]),
                   over(kAccent[2], kLightBackground[2])};
  EXPECT_GE(PngImage(out).count(marked, 4), 2 * 150);

  xdotool("key Escape");
  window.readFor(1000ms);
  EXPECT_EQ(xdotool("getwindowname " + id), "Find.md\n") << "the first Escape closes only the bar";
  xdotool("windowfocus --sync " + id + " key Escape");
  EXPECT_EQ(window.wait(), 0);
}

}  // namespace
