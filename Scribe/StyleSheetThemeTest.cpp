/*
 * Checks fromTheme from three sides: values that inherit from others, values that must be refused,
 * and the theme files loaded from the data folder. The first two tests build small themes from
 * JSON through the helper theme. The last one also runs the sheet through StyleResolver, so it
 * covers the way from a theme file to a resolved style.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Platform/DataFolder.h"
#include "Scribe/StyleResolver.h"
#include "Scribe/StyleSheet.h"

namespace scribe {
namespace {

// The returned pointer may be a temporary in the caller's expression, because fromTheme copies
// what it needs and the StyleSheet keeps no reference to the theme.
std::shared_ptr<themekit::Theme> theme(const char* json) {
  auto parsed = themekit::Theme::fromJSONObject(themekit::ThemeValue::parse(json));
  EXPECT_TRUE(parsed.has_value());
  return parsed.value_or(nullptr);
}

TEST(StyleSheetThemeTest, ValuesFallBackAlongTheDocumentedChains) {
  // Only the body text and the accent are set: what falls back to them follows them.
  StyleSheet s = StyleSheet::fromTheme(*theme(R"({
    "base": { "accent color": "#102030" },
    "editor": { "text color": "#111111", "code": { "background color": "#222222" } }
  })"));
  const Color text{0x11, 0x11, 0x11}, accent{0x10, 0x20, 0x30}, code{0x22, 0x22, 0x22};
  EXPECT_EQ(s.strong, text);
  EXPECT_EQ(s.emphasis, text);
  EXPECT_EQ(s.headingColor, text);
  // Index 3 is h4. Its colour goes through two steps, the shared heading colour and then the text
  // colour, and neither heading entry is set here.
  EXPECT_EQ(s.headings[3].color, text);
  EXPECT_EQ(s.code, text);
  EXPECT_EQ(s.codeBlock, text);
  EXPECT_EQ(s.link, accent);
  EXPECT_EQ(s.wikiLink, accent);
  EXPECT_EQ(s.footnote, accent);
  EXPECT_EQ(s.taskChecked, accent);
  // The block background is not in the JSON; it follows the inline code background.
  EXPECT_EQ(s.codeBlockBackground, code);
  EXPECT_EQ(s.secondary, (Color{0x8a, 0x8a, 0x8a}));
  EXPECT_EQ(s.quoteBackground, std::nullopt);
  EXPECT_EQ(s.mathFont, "RobotoMono-Regular");
}

// Mixes wrong types, values out of range and malformed colours. 1e308 is a finite number and is
// refused only by the upper bound of 100. The entry "h2" is a string where an object is expected,
// so lookups below it find nothing.
TEST(StyleSheetThemeTest, HostileValuesFallBack) {
  StyleSheet s = StyleSheet::fromTheme(*theme(R"({
    "editor": {
      "text size": "huge",
      "line height multiplier": 0,
      "text color": 12,
      "text font": "",
      "code": { "font": ["a"], "size multiplier": 1e308, "background color": "#00000000" },
      "headers": { "weight": 950, "h1": { "size multiplier": -2, "weight": 650.4 }, "h2": "not an object" },
      "strong": { "weight": "bold" },
      "link": { "underline": "yes", "color": "#zzz" },
      "quote": { "indent": 1000 },
      "list": { "indent": 3 }
    }
  })"));
  StyleSheet fallback;
  EXPECT_EQ(s.textSize, fallback.textSize);
  EXPECT_EQ(s.lineHeightMultiplier, fallback.lineHeightMultiplier);
  EXPECT_EQ(s.text, fallback.text);
  EXPECT_EQ(s.textFont, fallback.textFont);
  EXPECT_EQ(s.codeFont, fallback.codeFont);
  EXPECT_EQ(s.codeSizeMultiplier, fallback.codeSizeMultiplier);
  EXPECT_EQ(s.codeBackground, std::nullopt);  // alpha 00: transparent
  EXPECT_EQ(s.headingWeight, 700);
  EXPECT_EQ(s.headings[0].sizeMultiplier, 2.0);
  // The 650.4 of h1 is in range and is rounded, even though the size multiplier beside it is
  // refused: each key stands alone.
  EXPECT_EQ(s.headings[0].weight, 650);
  EXPECT_EQ(s.headings[1].sizeMultiplier, 1.6);
  EXPECT_EQ(s.strongWeight, 700);
  EXPECT_TRUE(s.linkUnderline);
  EXPECT_EQ(s.link, fallback.accent);
  EXPECT_EQ(s.quoteIndent, 1.0);
  // The one plain valid number, which shows that bad neighbours do not discard the rest of the
  // theme.
  EXPECT_EQ(s.listIndent, 3.0);
}

TEST(StyleSheetThemeTest, ShippedThemesStyleForTheirAppearance) {
  auto folder = orvane::platform::DataFolder::main();
  for (const char* name : {"nimbo", "dark"}) {
    // Adds the theme's name to failure messages, since both passes run the same assertions.
    SCOPED_TRACE(name);
    auto path = folder.resource(name, "theme");
    // An ASSERT and not an EXPECT, because the path is dereferenced next. A failure ends the whole
    // test, so a theme later in the list is then not tried.
    ASSERT_TRUE(path.has_value()) << folder.path();
    auto loaded = themekit::Theme::fromFile(*path);
    ASSERT_TRUE(loaded.has_value());
    StyleSheet sheet = StyleSheet::fromTheme(**loaded);
    bool dark = std::string_view(name) == "dark";
    EXPECT_EQ(sheet.background.isLightColor(), !dark);
    EXPECT_EQ(sheet.text.isLightColor(), dark);

    // What the theme file says reaches the styles.
    StyleResolver resolver(sheet);
    RoleSet code;
    code.add(Role::codeBlock);
    EXPECT_EQ(resolver.resolve(code).background, (*loaded)->colorForKeyPath("editor.code block.background color"));
    RoleSet heading;
    heading.add(Role::heading);
    heading.headingLevel = 1;
    // Expects the h1 size to be the text size times the h1 multiplier, so a text size of 15 and a
    // multiplier of 2 would give 30. Both numbers are dereferenced directly, so each theme listed
    // above must set them itself and not rely on fallbacks.
    EXPECT_DOUBLE_EQ(resolver.resolve(heading).fontSize,
                     *(*loaded)->numberForKeyPath("editor.text size") *
                         *(*loaded)->numberForKeyPath("editor.headers.h1.size multiplier"));
  }
}

}  // namespace
}  // namespace scribe
