/*
 * Runs tables of colour texts through the parser, the hex writer and the luminance test, covering
 * valid forms, rejected ones, and greys on both sides of the light threshold.
 */
#include "ThemeKit/Color.h"

#include <gtest/gtest.h>

namespace themekit {
namespace {

TEST(Color, ParsesTheFourHexForms) {
  struct Case {
    const char* text;
    std::optional<Color> color;
  } const kCases[] = {
      {"#abc", Color{0xaa, 0xbb, 0xcc, 255}},
      {"#ABCD", Color{0xaa, 0xbb, 0xcc, 0xdd}},
      {"#1a2B3c", Color{0x1a, 0x2b, 0x3c, 255}},
      {"#1a2b3c80", Color{0x1a, 0x2b, 0x3c, 0x80}},
      {"#00000000", Color{0, 0, 0, 0}},
      {"", std::nullopt},
      {"#", std::nullopt},
      {"abc", std::nullopt},
      {"112233", std::nullopt},
      {"#12", std::nullopt},
      {"#12345", std::nullopt},
      {"#1234567", std::nullopt},
      {"#123456789", std::nullopt},
      {"#gg0000", std::nullopt},
      {" #112233", std::nullopt},
      {"#112233 ", std::nullopt},
      {"#-12345", std::nullopt},
      {"rgb(1,2,3)", std::nullopt},
  };
  for (const auto& c : kCases) {
    // Names the text in any failure message, since the cases share the same assertion lines.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Color::parse(c.text), c.color);
  }
  // Writing does not keep the form that was read: short forms come back expanded and capitals in
  // lower case.
  EXPECT_EQ(Color::parse("#ABC")->hex(), "#aabbcc");
  EXPECT_EQ(Color::parse("#1A2B3C80")->hex(), "#1a2b3c80");
}

TEST(Color, LightMeansRelativeLuminanceAboveOneHalf) {
  struct Case {
    const char* text;
    double luminance;
    bool light;
  } const kCases[] = {
      {"#ffffff", 1.0, true},     {"#000000", 0.0, false},
      {"#808080", 0.2159, false},                             // mid grey is dark: luminance is not lightness
      {"#bbbbbb", 0.4969, false},                             // the two greys either side of the line
      {"#bcbcbc", 0.5029, true},  {"#00ff00", 0.7152, true},  // green weighs most, blue least
      {"#0000ff", 0.0722, false}, {"#ffffff00", 1.0, true},   // alpha plays no part
      {"#0a0a0a", 0.0030, false},                             // below the linear segment's end
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    // Dereferenced without a check, so a text added to this table must be one the parser accepts.
    Color color = *Color::parse(c.text);
    // The tolerance suits expected values rounded to four decimals. For "#0a0a0a", 10 / 255 is
    // about 0.0392, and divided by 12.92 that gives about 0.0030.
    EXPECT_NEAR(color.relativeLuminance(), c.luminance, 5e-4);
    EXPECT_EQ(color.isLightColor(), c.light);
  }
}

}  // namespace
}  // namespace themekit
