/*
 * Draws short notes and judges the pixels that come out by size and count, not against stored
 * pictures. A note goes through draw() to a finished picture, and inkOf() reduces that to the box
 * around everything that differs from the page's colour. The image test supplies a callback that
 * records which destinations it is asked for. The tests outside the fixture check where a long
 * text is cut and how image bytes are recognised and scaled; they draw no text, so they need no
 * font setup.
 */
#include "Scribe/Pango/PangoRenderer.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <string>

#include "Scribe/Pango/PangoImages.h"
#include "Scribe/Pango/PangoPreview.h"
#include "Scribe/StyleTestSupport.h"
#include "ThemeKit/Fonts.h"

namespace scribe {
namespace {

class PangoRendererTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite, because rendering expects fontconfig to be
  // configured already.
  static void SetUpTestSuite() { ASSERT_TRUE(themekit::loadFontAliases(ORVANE_SOURCE_DIR "/data/fonts.conf")); }
};

// The rows and columns where anything but the page's colour was drawn.
struct Ink {
  // -1 means no ink yet, so a blank page measures 0 by 0. The edges are inclusive: ink on rows 4
  // to 9 is 9 - 4 + 1 = 6 high.
  int top = -1, bottom = -1, left = -1, right = -1;
  int height() const { return top < 0 ? 0 : bottom - top + 1; }
  int width() const { return left < 0 ? 0 : right - left + 1; }
};

Ink inkOf(const PangoPicture& picture, const Color& page) {
  Ink ink;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      Rgba p = picture.pixel(x, y);
      // The three channel differences are summed: 9 on each gives 27 and counts as page, 10 on
      // each gives 30 and counts as ink. Very faint antialiased edges therefore do not widen the
      // box.
      if (std::abs(p.red - page.red) + std::abs(p.green - page.green) + std::abs(p.blue - page.blue) < 30) continue;
      if (ink.top < 0) ink.top = y;
      ink.bottom = y;
      // The left edge needs its own test for -1, which min would otherwise keep; the right edge
      // can start from -1 because max replaces it.
      ink.left = ink.left < 0 ? x : std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
    }
  }
  return ink;
}

PangoPicture draw(std::string_view markdown, const StyleSheet& sheet = StyleSheet{}, PangoOptions options = {}) {
  return drawFirstScreen(markdown, sheet, options);
}

TEST_F(PangoRendererTest, DrawsWhatAReaderSees) {
  StyleSheet sheet;
  sheet.background = Color{0x20, 0x30, 0x40};
  sheet.text = Color{0xf0, 0xf0, 0xe0};
  PangoPicture page = draw("Body text", sheet);
  EXPECT_EQ(page.width(), 480);
  EXPECT_EQ(page.height(), 600);
  EXPECT_EQ(page.pixel(0, 0), (Rgba{0x20, 0x30, 0x40, 255}));
  EXPECT_GT(inkOf(page, sheet.background).height(), 5);

  // A heading's text is taller than the same text as body.
  EXPECT_GT(inkOf(draw("# Title"), StyleSheet{}.background).height(),
            inkOf(draw("Title"), StyleSheet{}.background).height() * 3 / 2);
  // Marks are not drawn: strong text is narrower than its source written out.
  EXPECT_LT(inkOf(draw("**word**"), StyleSheet{}.background).width(),
            inkOf(draw("\\*\\*word\\*\\*"), StyleSheet{}.background).width() * 3 / 4);
  // Blocks below the page are never reached.
  std::string tall;
  // At 15 points and a line height of 1.5 a paragraph takes at least 22.5 points, so 200 of them
  // need 4,500 or more against a page of 600.
  for (int i = 0; i < 200; ++i) tall += "Line\n\n";
  EXPECT_LT(inkOf(draw(tall + "# Far below"), StyleSheet{}.background).bottom, 600);
}

TEST_F(PangoRendererTest, DrawsImagesThroughTheCaller) {
  cairo_surface_t* red = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40, 20);
  cairo_t* cr = cairo_create(red);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  PangoPicture redPicture(red);
  auto png = redPicture.encodePng();
  ASSERT_TRUE(png.has_value());

  std::vector<std::string> asked;
  PangoOptions options;
  options.scale = 0.5;
  options.image = [&](std::string_view destination) -> std::optional<std::vector<std::uint8_t>> {
    asked.emplace_back(destination);
    if (destination == "red.png") return *png;
    return std::nullopt;
  };
  PangoPicture page = draw("![a](red.png) ![b](gone.png) ![c](https://x.org/c.png)", StyleSheet{}, options);
  EXPECT_EQ(page.width(), 240);
  // The whole list is compared, so asking twice for an image, or in another order, fails too.
  EXPECT_EQ(asked, (std::vector<std::string>{"red.png", "gone.png"}));  // a web address is never asked for
  int redPixels = 0;
  for (int y = 0; y < page.height(); ++y) {
    // The match is exact, so an edge pixel blended with the page would not count and the total
    // would fall short of 200.
    for (int x = 0; x < page.width(); ++x) redPixels += page.pixel(x, y) == Rgba{255, 0, 0, 255};
  }
  EXPECT_EQ(redPixels, 20 * 10);  // drawn at its size, at half a pixel per point
}

TEST_F(PangoRendererTest, HostileNotesDrawAPage) {
  PangoOptions options;
  options.scale = 0.25;
  for (const auto& note : testsupport::pathologicalNotes()) {
    SCOPED_TRACE(note.name);
    PangoPicture page = draw(note.text, StyleSheet{}, options);
    // 600 points × 0.25 = 150 pixels: the page keeps its size whatever the note holds.
    EXPECT_EQ(page.height(), 150);
  }
}

TEST(PangoPreviewTest, CutsTheStartAtABlockBoundary) {
  const struct {
    const char* name;
    std::string text;
    std::size_t limit;
    std::size_t cut;
  } kCases[] = {
      {"short texts whole", "# A\n\nb", 10, 6},
      {"after the last blank line within the limit", "para one\n\npara two\nmore\n", 20, 10},
      {"a blank line of spaces counts", "a\n  \nb\nccccccccccc", 10, 5},
      {"else after the last line end", "line one\nline two is long", 12, 9},
      {"else before a whole character", "ab\xC3\xA9\xC3\xA9", 4, 4},
      {"never inside a character", "ab\xC3\xA9\xC3\xA9", 5, 4},
  };
  // In the second case a line ends at byte 19, nearer the limit of 20, yet the cut is 10, because
  // a blank line wins over a plain line end. In the last, a cut at 5 would split the second é,
  // which takes bytes 4 and 5, so it moves back to 4.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(firstScreenCut(c.text, c.limit), c.cut);
  }
}

std::vector<std::uint8_t> bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(PangoImagesTest, DecodesByContentWithinLimits) {
  // A JPEG and a GIF made by gdk-pixbuf from one 30 × 10 picture.
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 30, 10);
  // A new pixbuf's memory is not initialised, so it is filled before being encoded.
  gdk_pixbuf_fill(pixbuf, 0x00ff00ff);
  gchar* jpeg = nullptr;
  gsize jpegSize = 0;
  ASSERT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &jpeg, &jpegSize, "jpeg", nullptr, nullptr));
  std::vector<std::uint8_t> jpegBytes(jpeg, jpeg + jpegSize);
  g_free(jpeg);
  g_object_unref(pixbuf);
  // A PNG header claiming 100,000 × 100,000 pixels: signature, IHDR chunk and its CRC.
  std::string huge("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\x01\x86\xa0\0\x01\x86\xa0\x08\x06\0\0\0\xa8\x52\x0b\xc8", 33);
  const std::string svg =
      "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"40\">"
      "<rect width=\"20\" height=\"40\" fill=\"blue\"/></svg>";

  // The box is 15 × 16 and proportions are kept: the 30 × 10 JPEG is bound by its width, a factor
  // of 0.5, and the 20 × 40 SVG by its height, a factor of 0.4. The 1 × 1 GIF is not enlarged.
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::optional<ImageKind> kind;
    int width, height;  // 0: refused
  } kCases[] = {
      {"JPEG, scaled to the box", jpegBytes, ImageKind::jpeg, 15, 5},
      {"SVG, fitted to the box", bytes(svg), ImageKind::svg, 8, 16},
      {"GIF",
       bytes(std::string("GIF89a\x01\0\x01\0\x80\0\0\xff\xff\xff\0\0\0!\xf9\x04\x01\0\0\0\0,\0\0\0\0\x01\0"
                         "\x01\0\0\x02\x02"
                         "D\x01\0;",
                         43)),
       ImageKind::gif, 1, 1},
      {"a PNG too large to decode", bytes(huge), ImageKind::png, 0, 0},
      {"damaged SVG", bytes("<svg><rect"), ImageKind::svg, 0, 0},
      {"text", bytes("hello"), std::nullopt, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The kind is expected even where decoding is refused, as for the oversized PNG and the
    // damaged SVG.
    EXPECT_EQ(sniffImageKind(c.bytes), c.kind);
    auto picture = decodeImage(c.bytes, 15, 16);
    ASSERT_EQ(picture.has_value(), c.width > 0);
    if (picture) {
      EXPECT_EQ(picture->width(), c.width);
      EXPECT_EQ(picture->height(), c.height);
    }
  }
}

}  // namespace
}  // namespace scribe
