#pragma once
// The values of a theme that styling reads, each with its fallback, as ThemeKit/THEMES.md
// lists them. A default StyleSheet holds the fallbacks; fromTheme reads a theme once, so
// styling a keystroke never goes back to the theme.

#include <array>
#include <optional>
#include <string>

#include "ThemeKit/Color.h"
#include "ThemeKit/Theme.h"

namespace scribe {

using themekit::Color;

struct HeadingValues {
  double sizeMultiplier = 1.0;
  int weight = 700;
  Color color;
  double spacingBefore = 0.6;  // multipliers of the text size
  double spacingAfter = 0.4;
};

// Members whose fallback is another member ("text colour") are declared after it; fromTheme
// reads in the same order, so a theme that sets the text colour also colours what falls
// back to it. Backgrounds that fall back to transparent are empty optionals.
struct StyleSheet {
  Color secondary{0x8a, 0x8a, 0x8a};
  Color accent{0x34, 0x78, 0xf6};

  Color background{0xff, 0xff, 0xff};
  Color text{0x1f, 0x1f, 0x1f};
  std::string textFont = "MossSansUI-Regular";
  double textSize = 15;
  double lineHeightMultiplier = 1.5;
  double lineWidthMultiplier = 48;
  double paragraphSpacing = 0;  // multipliers of the text size
  double paragraphIndent = 0;
  Color hiddenSyntax{0xa0, 0xa0, 0xa0};
  Color foldIndicator = secondary;

  std::string headingFont = "MossSansUIHeading-Regular";
  Color headingColor = text;
  int headingWeight = 700;
  std::array<HeadingValues, 6> headings{{
      {2.0, headingWeight, headingColor, 1.2, 0.4},
      {1.6, headingWeight, headingColor, 1.0, 0.4},
      {1.3, headingWeight, headingColor, 0.8, 0.4},
      {1.15, headingWeight, headingColor, 0.6, 0.4},
      {1.0, headingWeight, headingColor, 0.6, 0.4},
      {0.9, headingWeight, headingColor, 0.6, 0.4},
  }};

  Color emphasis = text;
  int strongWeight = 700;
  Color strong = text;
  Color strikethrough = secondary;

  std::string codeFont = "RobotoMono-Regular";
  double codeSizeMultiplier = 0.9;
  Color code = text;
  std::optional<Color> codeBackground = Color{0xf0, 0xf0, 0xf0};
  Color codeBlock = code;
  std::optional<Color> codeBlockBackground = codeBackground;
  Color codeLanguage = secondary;

  Color quote = secondary;
  Color quoteBar{0xd0, 0xd0, 0xd0};
  std::optional<Color> quoteBackground;
  double quoteIndent = 1.0;

  Color listMarker = secondary;
  double listIndent = 1.5;

  Color taskBox = secondary;
  Color taskChecked = accent;
  Color taskDoneText = secondary;
  bool taskDoneStrikethrough = false;

  Color link = accent;
  bool linkUnderline = true;
  Color linkDestination = secondary;
  Color wikiLink = link;
  bool wikiLinkUnderline = false;

  std::string mathFont = codeFont;
  Color math = text;
  std::optional<Color> mathBackground;

  Color tableBorder{0xd0, 0xd0, 0xd0};
  std::optional<Color> tableHeaderBackground = Color{0xf5, 0xf5, 0xf5};
  int tableHeaderWeight = 700;

  Color footnote = accent;
  Color frontMatter = secondary;
  std::optional<Color> frontMatterBackground;
  Color horizontalRule{0xd0, 0xd0, 0xd0};
  Color imagePlaceholder = secondary;
  Color html = secondary;

  // Reads every key path above from the theme. A missing value, a value of the wrong type
  // or one outside its sensible range (sizes 1–1000, multipliers 0–100, weights 100–900)
  // falls back; a colour with alpha 00 as a background is transparent.
  static StyleSheet fromTheme(const themekit::Theme& theme);
};

}  // namespace scribe
