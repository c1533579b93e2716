/*
 * Turns a parsed theme into a complete StyleSheet, so that a missing or unusable entry costs only
 * that one value. Reader does the lookups: it takes a key path and a fallback, and hands back one
 * of the two. fromTheme starts from a default StyleSheet and overwrites its members from top to
 * bottom. The order matters, because a member that was just read serves as the fallback for later
 * ones, as the text colour does for headings and code.
 */
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "Scribe/StyleSheet.h"

namespace scribe {
namespace {

// Holds the theme by reference, so it must not outlive it; fromTheme keeps its Reader as a local.
// Nothing is reported when a fallback is used.
class Reader {
 public:
  explicit Reader(const themekit::Theme& theme) : theme_(theme) {}

  Color color(std::string_view path, Color fallback) const { return theme_.colorForKeyPath(path).value_or(fallback); }
  // Tells an absent colour from a transparent one. With a fallback of f0f0f0, no entry gives
  // f0f0f0, while "#00000000" gives an empty optional. The fallback may itself be empty, which
  // then means transparent.
  std::optional<Color> background(std::string_view path, std::optional<Color> fallback) const {
    auto color = theme_.colorForKeyPath(path);
    if (!color) return fallback;
    if (color->alpha == 0) return std::nullopt;
    return color;
  }
  // Both bounds are inclusive, and a value outside them is replaced by the fallback, not clamped:
  // 1000 against a limit of 100 with fallback 1.0 gives 1.0, not 100. The fallback itself is not
  // checked.
  double number(std::string_view path, double fallback, double low, double high) const {
    auto value = theme_.numberForKeyPath(path);
    return value && std::isfinite(*value) && *value >= low && *value <= high ? *value : fallback;
  }
  // The range is checked before rounding, so 650.4 becomes 650, but 900.3 is refused and the
  // fallback is used although it would round to 900.
  int weight(std::string_view path, int fallback) const {
    return static_cast<int>(std::lround(number(path, fallback, 100, 900)));
  }
  bool flag(std::string_view path, bool fallback) const { return theme_.boolForKeyPath(path).value_or(fallback); }
  std::string font(std::string_view path, const std::string& fallback) const {
    auto name = theme_.stringForKeyPath(path);
    return name && !name->empty() ? *name : fallback;
  }

 private:
  const themekit::Theme& theme_;
};

// Upper bound of the text size, and also of the line width multiplier, whose default of 48 is
// already about half of kMaxMultiplier.
constexpr double kMaxSize = 1000;
constexpr double kMaxMultiplier = 100;

}  // namespace

StyleSheet StyleSheet::fromTheme(const themekit::Theme& theme) {
  Reader read(theme);
  // Members still hold their built-in defaults here, so passing a member as its own fallback means
  // "keep the default".
  StyleSheet s;
  // These two come first because many colours below fall back to them, fold indicator and links
  // among them.
  s.secondary = read.color("base.text secondary color", s.secondary);
  s.accent = read.color("base.accent color", s.accent);

  s.background = read.color("editor.background color", s.background);
  s.text = read.color("editor.text color", s.text);
  s.textFont = read.font("editor.text font", s.textFont);
  s.textSize = read.number("editor.text size", s.textSize, 1, kMaxSize);
  // Narrower than the other multipliers: a height of 0 is refused and leaves the default 1.5.
  s.lineHeightMultiplier = read.number("editor.line height multiplier", s.lineHeightMultiplier, 0.5, 10);
  s.lineWidthMultiplier = read.number("editor.line width multiplier", s.lineWidthMultiplier, 1, kMaxSize);
  s.paragraphSpacing = read.number("editor.paragraph spacing multiplier", s.paragraphSpacing, 0, kMaxMultiplier);
  s.paragraphIndent = read.number("editor.paragraph indent multiplier", s.paragraphIndent, 0, kMaxMultiplier);
  s.hiddenSyntax = read.color("editor.hidden syntax color", s.hiddenSyntax);
  // The fallback is s.secondary and not s.foldIndicator, which was initialised from the default
  // secondary colour and would miss one set by the theme. The other chained members below follow
  // the same rule.
  s.foldIndicator = read.color("editor.fold.indicator color", s.secondary);

  s.headingFont = read.font("editor.headers.font", s.headingFont);
  s.headingColor = read.color("editor.headers.color", s.text);
  s.headingWeight = read.weight("editor.headers.weight", s.headingWeight);
  for (int level = 1; level <= 6; ++level) {
    HeadingValues& h = s.headings[static_cast<std::size_t>(level - 1)];
    // Level 2 with "weight" gives "editor.headers.h2.weight". The returned string is a temporary
    // that lives until the end of the calling statement, long enough for the string_view parameter
    // it is passed to.
    auto key = [level](std::string_view name) { return fmt::format("editor.headers.h{}.{}", level, name); };
    h.sizeMultiplier = read.number(key("size multiplier"), h.sizeMultiplier, 0.1, kMaxMultiplier);
    // Weight and colour fall back to the shared heading values just read, not to h.weight and
    // h.color, which still hold the defaults. Size and spacing have no shared entry, so they keep
    // their own level's default, such as 1.6 for the size of h2.
    h.weight = read.weight(key("weight"), s.headingWeight);
    h.color = read.color(key("color"), s.headingColor);
    h.spacingBefore = read.number(key("spacing before"), h.spacingBefore, 0, kMaxMultiplier);
    h.spacingAfter = read.number(key("spacing after"), h.spacingAfter, 0, kMaxMultiplier);
  }

  s.emphasis = read.color("editor.emphasis.color", s.text);
  s.strongWeight = read.weight("editor.strong.weight", s.strongWeight);
  s.strong = read.color("editor.strong.color", s.text);
  s.strikethrough = read.color("editor.strikethrough.color", s.secondary);

  s.codeFont = read.font("editor.code.font", s.codeFont);
  s.codeSizeMultiplier = read.number("editor.code.size multiplier", s.codeSizeMultiplier, 0.1, kMaxMultiplier);
  s.code = read.color("editor.code.color", s.text);
  s.codeBackground = read.background("editor.code.background color", s.codeBackground);
  s.codeBlock = read.color("editor.code block.color", s.code);
  // Takes the inline code background as already resolved, so a theme that makes that one
  // transparent also makes code blocks transparent unless they set their own.
  s.codeBlockBackground = read.background("editor.code block.background color", s.codeBackground);
  s.codeLanguage = read.color("editor.code block.language color", s.secondary);

  s.quote = read.color("editor.quote.color", s.secondary);
  s.quoteBar = read.color("editor.quote.bar color", s.quoteBar);
  s.quoteBackground = read.background("editor.quote.background color", s.quoteBackground);
  s.quoteIndent = read.number("editor.quote.indent", s.quoteIndent, 0, kMaxMultiplier);

  s.listMarker = read.color("editor.list.marker color", s.secondary);
  s.listIndent = read.number("editor.list.indent", s.listIndent, 0, kMaxMultiplier);

  s.taskBox = read.color("editor.task.box color", s.secondary);
  s.taskChecked = read.color("editor.task.checked color", s.accent);
  s.taskDoneText = read.color("editor.task.done text color", s.secondary);
  s.taskDoneStrikethrough = read.flag("editor.task.done strikethrough", s.taskDoneStrikethrough);

  s.link = read.color("editor.link.color", s.accent);
  s.linkUnderline = read.flag("editor.link.underline", s.linkUnderline);
  s.linkDestination = read.color("editor.link.destination color", s.secondary);
  // End of a chain of three: wiki link, then link, then accent. It has to stay below the read of
  // s.link.
  s.wikiLink = read.color("editor.wiki link.color", s.link);
  s.wikiLinkUnderline = read.flag("editor.wiki link.underline", s.wikiLinkUnderline);

  // Falls back to the code font the theme chose, so s.codeFont must be read before this.
  s.mathFont = read.font("editor.math.font", s.codeFont);
  s.math = read.color("editor.math.color", s.text);
  s.mathBackground = read.background("editor.math.background color", s.mathBackground);

  s.tableBorder = read.color("editor.table.border color", s.tableBorder);
  s.tableHeaderBackground = read.background("editor.table.header background color", s.tableHeaderBackground);
  s.tableHeaderWeight = read.weight("editor.table.header weight", s.tableHeaderWeight);

  s.footnote = read.color("editor.footnote.color", s.accent);
  s.frontMatter = read.color("editor.front matter.color", s.secondary);
  s.frontMatterBackground = read.background("editor.front matter.background color", s.frontMatterBackground);
  s.horizontalRule = read.color("editor.horizontal rule.color", s.horizontalRule);
  s.imagePlaceholder = read.color("editor.image.placeholder color", s.secondary);
  s.html = read.color("editor.html.color", s.secondary);
  return s;
}

}  // namespace scribe
