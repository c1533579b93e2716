/*
 * Builds the CSS of an exported note from two themes. A fixed base comes first and takes away the
 * browser's own looks; one Writer then appends the light theme's rules and, inside a media query,
 * the same selectors again for the dark theme. The order matters, since among rules of equal
 * weight the later one wins. For that reason each theme writes its values out in full, including
 * "none" and "transparent", or a light value would show through in the dark page.
 */
#include "Scribe/HtmlStyleBlock.h"

#include <fmt/format.h>

#include <unordered_map>

namespace scribe {
namespace {

// Numbers as CSS reads them, without trailing zeros.
std::string number(double value) {
  // Fixed notation with three decimals always has a point, so stripping zeros cannot eat into the
  // whole part: 16 becomes "16.000", then "16.", then "16". A tiny negative value rounds to "-0",
  // which the last line turns into "0".
  std::string text = fmt::format("{:.3f}", value);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text == "-0" ? "0" : text;
}

std::string px(double value) {
  return number(value) + "px";
}

std::string color(const Color& c) {
  if (c.alpha == 255) return fmt::format("#{:02x}{:02x}{:02x}", c.red, c.green, c.blue);
  // The alpha byte is scaled to the range 0 to 1: 128 gives 0.502.
  return fmt::format("rgba({},{},{},{})", c.red, c.green, c.blue, number(c.alpha / 255.0));
}

std::string background(const std::optional<Color>& c) {
  // An absent colour is written out rather than left off, so that a dark theme without a
  // background overrides a light theme that has one.
  return c ? color(*c) : "transparent";
}

// A CSS string: font names come from theme files, so quotes and backslashes are escaped and
// anything that could end the style block or the declaration is left out.
std::string cssString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    // The comparison uses the unsigned value; with a signed char, the bytes of non-ASCII names
    // would count as below 0x20 and be lost.
    if (u < 0x20 || c == '<' || c == '>' || c == '\x7f') continue;
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// Appends one theme's rules at a time to a string it does not own; the string and the callbacks
// must outlive it. One instance serves both themes, so font lists found for the first are reused
// for the second.
class Writer {
 public:
  Writer(std::string& out, const HtmlCallbacks& callbacks) : out_(out), callbacks_(callbacks) {}

  void theme(const HtmlTheme& theme, std::span<const std::uint32_t> spanSets,
             std::span<const std::uint32_t> blockSets) {
    const StyleSheet& s = theme.sheet;
    double size = s.textSize;
    rule("html,body", fmt::format("background:{};color:{}", color(s.background), color(s.text)));
    rule("body", fmt::format("font-family:{};font-size:{};line-height:{}", families(s.textFont, false), px(size),
                             number(s.lineHeightMultiplier)));
    // Widths and heights in the sheet are multiples of the text size: a line width of 40 at size
    // 16 gives 640px.
    rule("main", fmt::format("max-width:{}", px(s.lineWidthMultiplier * size)));
    rule(".blank", fmt::format("height:{}", px(s.lineHeightMultiplier * size)));
    // The 3px bar is part of the indent, so it is taken off the padding: an indent of 1.5 at size
    // 16 is 24px, which leaves 21px. CSS rejects negative padding, hence the floor of 0.
    rule("blockquote", fmt::format("border-left:3px solid {};padding-left:{};background:{}", color(s.quoteBar),
                                   px(std::max(0.0, s.quoteIndent * size - 3)), background(s.quoteBackground)));
    rule("ul,ol", fmt::format("padding-left:{}", px(s.listIndent * size)));
    rule("li::marker", fmt::format("color:{}", color(s.listMarker)));
    rule("input.task", fmt::format("accent-color:{};outline:1px solid {}", color(s.taskChecked), color(s.taskBox)));
    rule("pre.code", fmt::format("background:{}", background(s.codeBlockBackground)));
    rule(".math-block", fmt::format("background:{}", background(s.mathBackground)));
    rule("pre.front-matter", fmt::format("background:{}", background(s.frontMatterBackground)));
    rule("th,td", fmt::format("border:1px solid {}", color(s.tableBorder)));
    rule("thead th", fmt::format("background:{}", background(s.tableHeaderBackground)));
    rule("hr", fmt::format("border-top:1px solid {}", color(s.horizontalRule)));
    rule(".image-placeholder",
         fmt::format("color:{};border-color:{}", color(s.imagePlaceholder), color(s.imagePlaceholder)));
    rule("a.footnote-back", fmt::format("color:{}", color(s.footnote)));

    for (std::uint32_t set : spanSets) {
      // A set beyond the theme's table, or one with no style, gets no rule from this theme.
      const ResolvedStyle* style = set < theme.styles.size() ? theme.styles[set] : nullptr;
      if (!style) continue;
      // Each decoration is added with a leading space, which substr(1) removes again: both
      // together give "underline line-through".
      std::string decoration;
      if (style->underline) decoration += " underline";
      if (style->strikethrough) decoration += " line-through";
      rule("." + spanClass(set),
           fmt::format("font-family:{};font-size:{};font-weight:{};font-style:{};color:{};background:{};"
                       "text-decoration-line:{}",
                       fontFor(style->fontFamily), px(style->fontSize), style->weight,
                       style->italic ? "italic" : "normal", color(style->color), background(style->background),
                       decoration.empty() ? "none" : decoration.substr(1)));
    }
    for (std::uint32_t set : blockSets) {
      const ResolvedStyle* style = set < theme.styles.size() ? theme.styles[set] : nullptr;
      if (!style) continue;
      // The line height is a plain number that multiplies the font size, so both stand in the same
      // rule. The first-line indent is measured from the indent of the other lines: 24 against 10
      // gives 14px, and a first line further left than the rest gives 0.
      rule("." + blockClass(set),
           fmt::format("font-size:{};line-height:{};margin-top:{};margin-bottom:{};text-indent:{}", px(style->fontSize),
                       number(style->lineHeightMultiple), px(style->spacingBefore), px(style->spacingAfter),
                       px(std::max(0.0, style->firstLineIndent - style->headIndent))));
    }
  }

 private:
  // Writes both parts as they are, so text from a theme must have gone through cssString before it
  // gets here.
  void rule(std::string_view selector, std::string_view declarations) {
    out_ += selector;
    out_ += '{';
    out_ += declarations;
    out_ += "}\n";
  }

  // The theme's name, the fonts it stands for, then the generic family; one lookup per name.
  const std::string& fontFor(const std::string& name) {
    // try_emplace finds or adds the entry in one step, and the list is built only when it was
    // added. The returned reference stays valid as the map grows, because unordered_map does not
    // move its elements.
    auto [it, inserted] = fonts_.try_emplace(name);
    if (inserted) {
      bool monospace = name.find("Mono") != std::string::npos || name.find("mono") != std::string::npos;
      it->second = families(name, monospace);
    }
    return it->second;
  }

  std::string families(const std::string& name, bool monospace) const {
    std::string list = cssString(name);
    if (callbacks_.fontFamilies) {
      for (const std::string& family : callbacks_.fontFamilies(name)) {
        // The caller can turn the list monospaced by naming that family, but cannot turn it back.
        // Generic names are left out of the quoted list, since in quotes they would mean a font of
        // that name; one is added unquoted at the end.
        if (family == "monospace") monospace = true;
        if (family == "sans-serif" || family == "serif" || family == "monospace") continue;
        list += ',' + cssString(family);
      }
    }
    list += monospace ? ",monospace" : ",sans-serif";
    return list;
  }

  std::string& out_;
  const HtmlCallbacks& callbacks_;
  std::unordered_map<std::string, std::string> fonts_;
};

// What no theme changes: the page's frame and the browser's own looks taken away, so every
// look comes from the classes.
constexpr std::string_view kBase =
    ":root{color-scheme:light dark}\n"
    "body{margin:0}\n"
    "main{box-sizing:content-box;margin:0 auto;padding:24px}\n"
    "h1,h2,h3,h4,h5,h6,p,pre,blockquote,ul,ol,table,figure,div{margin:0}\n"
    "h1,h2,h3,h4,h5,h6,strong,b,th{font-weight:inherit}\n"
    "h1,h2,h3,h4,h5,h6{font-size:inherit}\n"
    "em,i{font-style:inherit}\n"
    "code,kbd,pre{font-family:inherit;font-size:inherit}\n"
    "a{color:inherit;text-decoration:none}\n"
    "del.md{text-decoration:none}\n"
    "a:hover{opacity:.8}\n"
    "pre{white-space:pre-wrap;overflow-wrap:anywhere;padding:8px 12px;border-radius:4px}\n"
    "pre.html-block{padding:0}\n"
    ".math-block{white-space:pre-wrap;padding:8px 12px;border-radius:4px}\n"
    "blockquote{box-sizing:border-box}\n"
    "li.task{list-style:none}\n"
    "input.task{margin:0 .45em 0 -1.35em;vertical-align:middle;pointer-events:none}\n"
    "table{border-collapse:collapse}\n"
    "th,td{padding:4px 10px}\n"
    "td.al,th.al{text-align:left}td.ac,th.ac{text-align:center}td.ar,th.ar{text-align:right}\n"
    "hr{border:0;height:0;margin:1em 0}\n"
    "img{max-width:100%;height:auto}\n"
    ".image-placeholder{display:inline-block;border:1px dashed;border-radius:4px;padding:2px 6px}\n"
    "a.footnote-back{margin-left:.3em}\n"
    "kbd{border:1px solid currentColor;border-radius:3px;padding:0 .25em}\n";

}  // namespace

std::string spanClass(std::uint32_t roleSet) {
  return "s" + std::to_string(roleSet);
}

std::string blockClass(std::uint32_t roleSet) {
  return "b" + std::to_string(roleSet);
}

std::string htmlStyleBlock(const HtmlTheme& light, const HtmlTheme& dark, std::span<const std::uint32_t> spanSets,
                           std::span<const std::uint32_t> blockSets, const HtmlCallbacks& callbacks) {
  // The base must stand before the themes: its "hr" rule removes the border that the theme's "hr"
  // rule, of equal weight, then draws.
  std::string out(kBase);
  Writer writer(out, callbacks);
  writer.theme(light, spanSets, blockSets);
  out += "@media (prefers-color-scheme: dark){\n";
  writer.theme(dark, spanSets, blockSets);
  out += "}\n";
  return out;
}

}  // namespace scribe
