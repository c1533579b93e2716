// orvane-quicklook as a desktop runs it: a real process on real files, its PNGs read back and
// looked at pixel by pixel.

#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Url.h"
#include "Satchel/Zip.h"
#include "testing/PngImage.h"
#include "testing/TempDir.h"

namespace {

// Outcome of one run: the exit code, or -1 when the shell did not exit normally, and all that was
// written to stderr.
struct Result {
  int status;
  std::string err;
};

// Every run gets XDG folders of its own, so no test reads the user's grants or preferences.
class IsolatedHome : public ::testing::Environment {
 public:
  // Set in the test process itself, since popen's children inherit its environment.
  void SetUp() override {
    home_ = std::make_unique<orvane::testing::TempDir>();
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
      ::setenv(name, (*home_ / name).c_str(), 1);
    }
    ::setenv("ORVANE_APPEARANCE", "light", 1);
  }
  // Drops the temporary home after the last test.
  void TearDown() override { home_.reset(); }

 private:
  std::unique_ptr<orvane::testing::TempDir> home_;
};
// The initializer does the work: it registers the environment before main runs the tests.
// GoogleTest takes ownership of the object, so it is not deleted here.
const auto* const kIsolatedHome = ::testing::AddGlobalTestEnvironment(new IsolatedHome);

// Wraps the text for the shell. A single quote cannot stand inside single quotes, so each one
// closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// `environment` goes in front of the command unquoted, so it may hold assignments or a whole "cd …
// &&" prefix; the arguments are quoted one by one.
Result run(const std::vector<std::string>& arguments, const std::string& environment = "ORVANE_LOG=quickLook:error") {
  std::string command = environment + " " + ORVANE_QUICKLOOK;
  for (const auto& argument : arguments) command += " " + quoted(argument);
  // The order matters: stderr is first pointed at the pipe, then stdout is discarded. The other
  // way round, both would be lost.
  command += " 2>&1 >/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string err;
  std::array<char, 4096> buffer;
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) err.append(buffer.data(), n);
  // pclose waits for the command and returns a wait status, from which the exit code has to be
  // extracted.
  int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, err};
}

// A file that cannot be opened reads as an empty string, so a test looking for text in it fails at
// that check.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

using Png = orvane::testing::PngImage;

// The shipped light theme's page and text ("nimbo"), and the dark one's page.
constexpr std::array<int, 3> kLightBackground{0xfd, 0xfd, 0xfc};
constexpr std::array<int, 3> kLightText{0x25, 0x27, 0x2c};
constexpr std::array<int, 3> kDarkBackground{0x1d, 0x1e, 0x22};
// The test images' colour, far from the page and text colours, so that counting it shows whether
// an image was drawn.
constexpr std::array<int, 3> kRed{0xe0, 0x10, 0x10};

// A square PNG of one colour.
std::string redPng(int side = 64) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, side, side);
  cairo_t* cr = cairo_create(surface);
  // Cairo takes components from 0 to 1: 0xe0 is 224, and 224 / 255 is about 0.878.
  cairo_set_source_rgb(cr, kRed[0] / 255.0, kRed[1] / 255.0, kRed[2] / 255.0);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::string bytes;
  cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        // Cairo delivers the file in pieces, so each call appends to the string passed as closure.
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &bytes);
  cairo_surface_destroy(surface);
  return bytes;
}

const std::string kNote = "# Garden Plan\n\nBeds for the **spring**, with *notes*.\n\n- [ ] Order seeds\n- [x] Dig\n";

// Adds whole paragraphs until the size is reached, so the result may run over by part of one.
std::string bigNote(std::size_t bytes) {
  std::string note = kNote;
  while (note.size() < bytes) note += "\nA paragraph of the long note, with **strong** words and `code` in it.\n";
  return note;
}

class QuickLookTest : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture for each test, so files from one test do not reach another.
  orvane::testing::TempDir dir;
};

// Runs the thumbnailer over each form a note can take and checks size, page colour, text and image
// in the PNG.
TEST_F(QuickLookTest, ThumbnailsEveryKindOfNote) {
  const std::string red = redPng();
  dir.write("notes/note.md", kNote);
  // 10u << 20 is 10,485,760 bytes.
  dir.write("notes/big.md", bigNote(10u << 20));
  dir.write("notes/My Bundle.textbundle/text.md", kNote + "\n![](assets/red.png)\n");
  dir.write("notes/My Bundle.textbundle/assets/red.png", red);
  dir.write("pack/Packed.textbundle/text.markdown", kNote + "\n![red](assets/red.png)\n");
  dir.write("pack/Packed.textbundle/assets/red.png", red);
  dir.write("pack/Packed.textbundle/info.json", "{}");
  std::vector<std::string> packed{dir / "pack/Packed.textbundle"};
  // Packs the bundle folder into a zip with the TextPack extension. The unpacked source stays
  // under pack/, away from the archive in notes/.
  ASSERT_TRUE(satchel::zipFiles(packed, dir / "notes/Packed.textpack").has_value());
  dir.write("notes/image.md", kNote + "\n![](img/red.png)\n");
  dir.write("notes/img/red.png", red);

  const struct {
    const char* name;
    std::string input;
    // Checked both ways: cases with false must not show the red either.
    bool showsImage;
  } kCases[] = {
      {"a plain note", dir / "notes/note.md", false},
      {"a 10 MB note", dir / "notes/big.md", false},
      {"a TextBundle, with its image", dir / "notes/My Bundle.textbundle", true},
      {"a TextPack, its image read inside the archive", dir / "notes/Packed.textpack", true},
      {"a note with an image beside it", dir / "notes/image.md", true},
      {"a file:// URI, percent-encoded",
       orvane::platform::URL::fileURL(dir / "notes/My Bundle.textbundle").absoluteString(), true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string out = dir / "thumb.png";
    // All cases share one output path; without the removal, a run that wrote nothing could pass on
    // the previous case's picture.
    std::filesystem::remove(out);
    Result result = run({"--thumbnail", "-s", "256", c.input, out});
    ASSERT_EQ(result.status, 0) << result.err;
    Png png(out);
    ASSERT_TRUE(png.valid());
    EXPECT_EQ(png.height(), 256);
    // The expected page is 4 wide to 5 high: 256 × 0.8 = 204.8, rounded to 205.
    EXPECT_EQ(png.width(), 205);
    EXPECT_EQ(png.pixel(1, 1), kLightBackground);
    EXPECT_GT(png.count(kLightText, 40), 40) << "no text drawn";
    // Compares two truth values: over 100 red pixels where an image belongs, at most 100
    // elsewhere.
    EXPECT_EQ(png.count(kRed, 30) > 100, c.showsImage);
  }
  // A relative path is taken from the working folder, and so are the images it names.
  Result relative = run({"--thumbnail", "-s", "256", "notes/image.md", "thumb.png"},
                        "cd " + quoted(dir.path()) + " && ORVANE_LOG=quickLook:error");
  ASSERT_EQ(relative.status, 0) << relative.err;
  EXPECT_GT(Png(dir / "thumb.png").count(kRed, 30), 100);
  // Unpacking for a preview leaves nothing behind in the state folder.
  EXPECT_FALSE(std::filesystem::exists(std::string(std::getenv("XDG_STATE_HOME")) + "/org.orvane.Orvane/textbundles"));
}

// Each case must exit with an error, leave no output file and give its reason on stderr.
TEST_F(QuickLookTest, NothingIsWrittenForANoteThatCannotBePreviewed) {
  dir.write("empty.md", "");
  // The byte 0xe9 opens a three-byte sequence in UTF-8, but a newline follows it, so the file is
  // not valid UTF-8.
  dir.write("latin1.md", "# Caf\xe9\n");
  dir.write("bad.textpack", "not a zip");
  dir.mkdir("folder");
  const struct {
    const char* name;
    std::string input;
    const char* says;
  } kCases[] = {
      {"a missing file", dir / "missing.md", "no note at"},
      {"an empty file", dir / "empty.md", "is empty"},
      {"a file that is not UTF-8", dir / "latin1.md", "not UTF-8"},
      {"a damaged TextPack", dir / "bad.textpack", "cannot be read"},
      {"a folder", dir / "folder", "cannot be read"},
      {"a URI of another scheme", "sftp://host/note.md", "not a local file"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string out = dir / "thumb.png";
    Result result = run({"--thumbnail", "-s", "256", c.input, out});
    EXPECT_NE(result.status, 0);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
  }
  // The failure is logged once, with the note's path.
  Result missing = run({"--check", dir / "missing.md"});
  EXPECT_EQ(missing.status, 1);
  // Expects the reason and the path as a separate url field. The line is visible because run()
  // enables the quickLook logger at error level by default.
  EXPECT_NE(missing.err.find("[quickLook] error: Previewing a note failed — There is no note at " + dir / "missing.md" +
                             " | url=" + dir / "missing.md"),
            std::string::npos)
      << missing.err;
}

TEST_F(QuickLookTest, PngFollowsTheAppearanceAndTheSize) {
  std::string note = dir.write("note.md", kNote);
  for (const auto& [appearance, background] : std::vector<std::pair<std::string, std::array<int, 3>>>{
           {"light", kLightBackground}, {"dark", kDarkBackground}}) {
    SCOPED_TRACE(appearance);
    Result result = run({note, "--png", dir / "p.png", "--size", "400", "--appearance", appearance});
    ASSERT_EQ(result.status, 0) << result.err;
    Png png(dir / "p.png");
    // The size sets the height, and the width follows at 4 to 5: 400 × 0.8 = 320.
    EXPECT_EQ(png.width(), 320);
    EXPECT_EQ(png.height(), 400);
    // A pixel near the corner lies in the margin, so it shows the page colour and no text.
    EXPECT_EQ(png.pixel(2, 2), background);
  }
  // An empty note is a blank page, not an error, when asked for explicitly.
  dir.write("empty.md", "");
  // The same kind of file is refused by --thumbnail in the test above.
  EXPECT_EQ(run({dir / "empty.md", "--png", dir / "e.png"}).status, 0);
  EXPECT_EQ(Png(dir / "e.png").count(kLightText, 40), 0);
}

TEST_F(QuickLookTest, HtmlInlinesOnlyReachableImagesAndLinksNotes) {
  // Two pixels a side are enough here, as the test looks at the HTML and not at the picture.
  const std::string red = redPng(2);
  dir.write("notes/img/red.png", red);
  dir.write("outside.png", red);
  dir.write("notes/Other Note.md", "# Other\n");
  // Covers an image within the note's folder, one outside it and one on the web, then a wiki link
  // that resolves and one that does not.
  dir.write("notes/note.md",
            "# Note\n\n![in](img/red.png) ![out](../outside.png) ![web](https://example.org/a.png)\n\n"
            "[[Other Note]] [[Nowhere]]\n");
  // The "Previewed" line is logged at debug level, which the default setting of run() would hide.
  Result result = run({dir / "notes/note.md", "--html", dir / "note.html"}, "ORVANE_LOG=quickLook:debug");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("[quickLook] debug: Previewed note.md in "), std::string::npos) << result.err;
  std::string html = readFile(dir / "note.html");
  EXPECT_NE(html.find("<img src=\"data:image/png;base64,"), std::string::npos);
  // The search starts at the first image's alt text, past its own src, so only a second inlined
  // image could match.
  EXPECT_EQ(html.find("<img src=\"data:image/png;base64,", html.find("alt=\"in\"")), std::string::npos)
      << "the image outside the note's folder is inlined";
  // The escapes are the UTF-8 bytes of an em dash; the image that is not inlined leaves this text
  // in its place.
  EXPECT_NE(html.find("[image: out \xE2\x80\x94 outside.png]"), std::string::npos);
  EXPECT_NE(html.find("href=\"https://example.org/a.png\""), std::string::npos);
  // The resolved wiki link must carry the file URI, in which the space of "Other Note.md" is
  // percent-encoded.
  EXPECT_NE(html.find("href=\"" + orvane::platform::URL::fileURL(dir / "notes/Other Note.md").absoluteString() + "\""),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<span class=\"wiki\">"), std::string::npos);

  // An empty note exports an empty page; a missing one nothing at all.
  dir.write("empty.md", "");
  EXPECT_EQ(run({dir / "empty.md", "--html", dir / "empty.html"}).status, 0);
  EXPECT_NE(readFile(dir / "empty.html").find("<main>\n</main>"), std::string::npos);
  EXPECT_NE(run({dir / "gone.md", "--html", dir / "gone.html"}).status, 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "gone.html"));
}

// Usage errors exit with 2, apart from the 1 of a note that cannot be previewed. The cases cover
// missing arguments, conflicting outputs, bad values, an unknown option and a size with no output
// to apply it to.
TEST_F(QuickLookTest, CommandLineMistakesAreUsageErrors) {
  std::string note = dir.write("note.md", kNote);
  const std::vector<std::vector<std::string>> kMistakes = {
      {},
      {note, "--png"},
      {note, "--png", dir / "a.png", "--html", dir / "a.html"},
      {note, "--png", dir / "a.png", "--size", "5"},
      {note, "--png", dir / "a.png", "--appearance", "blue"},
      {"--thumbnail", note, dir / "a.png"},
      {"--thumbnail", "-s", "256", note},
      {note, "--size", "100"},
      {note, "--png", dir / "a.png", "--size", "abc"},
      {note, "--no-such-option"},
  };
  for (const auto& arguments : kMistakes) {
    // Names the failing command line in the test's output, as the cases carry no names.
    std::string joined;
    for (const auto& a : arguments) joined += a + " ";
    SCOPED_TRACE(joined);
    EXPECT_EQ(run(arguments).status, 2);
  }
  // No rejected command line may have written its output before the mistake was found.
  EXPECT_FALSE(std::filesystem::exists(dir / "a.png"));
  EXPECT_EQ(run({"--version"}).status, 0);
  // The same note passes with valid arguments, so the failures above come from the command lines
  // and not from the file.
  EXPECT_EQ(run({note, "--check"}).status, 0);
}

}  // namespace
