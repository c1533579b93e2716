/*
 * Turns the set of roles a piece of text carries into the font, colours, spacing and indents it is
 * drawn with. resolveStyle() does this without state: it checks the heading level first, then
 * picks values from the sheet by a fixed precedence, with colorFor() and backgroundFor() answering
 * with the first role that matches. StyleResolver puts a cache in front of it and hands out
 * references into that cache, so role sets that differ only in language share one style.
 */
#include "Scribe/StyleResolver.h"

#include <algorithm>

namespace scribe {
namespace {

// The colour of a run: marks that stay meaningful when shown (destinations, languages,
// bullets, boxes) first, then other marks, then the innermost kind of inline, then the
// block. A strong word inside a link is a link. Emphasis and strong text keep the colour of
// what holds them (a heading, a quote, a done task) unless the theme gives them a colour of
// their own, other than the body text's.
Color colorFor(const StyleSheet& s, const RoleSet& r) {
  if (r.has(Role::linkDestination)) return s.linkDestination;
  if (r.has(Role::codeLanguage)) return s.codeLanguage;
  if (r.has(Role::taskBox)) return r.has(Role::taskDone) ? s.taskChecked : s.taskBox;
  if (r.has(Role::listMarker)) return s.listMarker;
  if (r.has(Role::hiddenSyntax)) return s.hiddenSyntax;
  if (r.has(Role::inlineCode)) return s.code;
  if (r.has(Role::inlineMath) || r.has(Role::mathBlock)) return s.math;
  if (r.has(Role::wikiLink)) return s.wikiLink;
  if (r.has(Role::link)) return s.link;
  if (r.has(Role::image)) return s.imagePlaceholder;
  if (r.has(Role::footnoteReference)) return s.footnote;
  if (r.has(Role::html)) return s.html;
  if (r.has(Role::strikethrough)) return s.strikethrough;
  if (r.has(Role::taskDone)) return s.taskDoneText;
  if (r.has(Role::strong) && s.strong != s.text) return s.strong;
  if (r.has(Role::emphasis) && s.emphasis != s.text) return s.emphasis;
  // The index stays within 0 to 5 because resolveStyle() drops the heading role for any other
  // level before calling.
  if (r.has(Role::heading)) return s.headings[r.headingLevel - 1].color;
  if (r.has(Role::codeBlock)) return s.codeBlock;
  if (r.has(Role::frontMatter)) return s.frontMatter;
  if (r.has(Role::horizontalRule)) return s.horizontalRule;
  if (r.has(Role::referenceDefinition)) return s.secondary;
  if (r.has(Role::quote)) return s.quote;
  return s.text;
}

// No value lets the page show through. The first match wins, so inline code inside a quote takes
// the code background.
std::optional<Color> backgroundFor(const StyleSheet& s, const RoleSet& r) {
  if (r.has(Role::inlineCode)) return s.codeBackground;
  if (r.has(Role::codeBlock)) return s.codeBlockBackground;
  if (r.has(Role::inlineMath) || r.has(Role::mathBlock)) return s.mathBackground;
  if (r.has(Role::frontMatter)) return s.frontMatterBackground;
  if (r.has(Role::tableHeader)) return s.tableHeaderBackground;
  if (r.has(Role::quote)) return s.quoteBackground;
  return std::nullopt;
}

}  // namespace

ResolvedStyle resolveStyle(const StyleSheet& s, const RoleSet& r) {
  ResolvedStyle style;
  const bool heading = r.has(Role::heading) && r.headingLevel >= 1 && r.headingLevel <= 6;
  const HeadingValues* h = heading ? &s.headings[r.headingLevel - 1] : nullptr;
  RoleSet roles = r;
  if (!heading) roles.bits &= ~RoleSet::bit(Role::heading);

  const bool code = r.has(Role::inlineCode) || r.has(Role::codeBlock) || r.has(Role::frontMatter);
  const bool math = r.has(Role::inlineMath) || r.has(Role::mathBlock);
  style.fontFamily = code ? s.codeFont : math ? s.mathFont : heading ? s.headingFont : s.textFont;
  // The multipliers combine: code in a heading 1 gets both, and with 15-point text and a product
  // of 1.8 it comes to 27 points.
  style.fontSize = s.textSize * (h ? h->sizeMultiplier : 1.0) * (code ? s.codeSizeMultiplier : 1.0);

  style.weight = 400;
  // Each step from here can only raise the weight, so strong text in a heading is never lighter
  // than the heading.
  if (h) style.weight = std::max(style.weight, h->weight);
  if (r.has(Role::tableHeader)) style.weight = std::max(style.weight, s.tableHeaderWeight);
  if (r.has(Role::strong)) style.weight = std::max(style.weight, s.strongWeight);
  style.italic = r.has(Role::emphasis);

  style.color = colorFor(s, roles);
  style.background = backgroundFor(s, r);
  // Wiki links are decided first, and their marks take the underline setting too; an ordinary
  // link's marks stay plain.
  if (r.has(Role::wikiLink)) {
    style.underline = s.wikiLinkUnderline;
  } else if (r.has(Role::link) && !r.has(Role::hiddenSyntax)) {
    style.underline = s.linkUnderline;
  }
  // The strikethrough role leaves its own marks unstruck; a done task does the same for its box
  // and bullet.
  style.strikethrough =
      (r.has(Role::strikethrough) && !r.has(Role::hiddenSyntax)) ||
      (r.has(Role::taskDone) && s.taskDoneStrikethrough && !r.has(Role::taskBox) && !r.has(Role::listMarker));

  style.lineHeightMultiple = s.lineHeightMultiplier;
  if (h) {
    // Spacing is in multiples of the body size, not the heading's own: 1.2 × 15 = 18 points
    // however large the heading is.
    style.spacingBefore = h->spacingBefore * s.textSize;
    style.spacingAfter = h->spacingAfter * s.textSize;
  } else {
    style.spacingAfter = s.paragraphSpacing * s.textSize;
  }
  // Levels add up: two quotes at 1.0 and one list at 1.5 give 3.5 × 15 = 52.5 points.
  style.headIndent = (r.quoteLevel * s.quoteIndent + r.listLevel * s.listIndent) * s.textSize;
  style.firstLineIndent = style.headIndent;
  if (r.has(Role::paragraph) && r.listLevel == 0 && r.quoteLevel == 0) {
    style.firstLineIndent += s.paragraphIndent * s.textSize;
  }
  return style;
}

const ResolvedStyle& StyleResolver::resolve(const RoleSet& roles) {
  RoleSet key = roles;
  key.language = 0;  // languages name code blocks; they do not change how code looks
  auto it = cache_.find(key);
  // The map keeps its elements in place when it grows, so references and pointers given out
  // earlier stay valid as styles are added.
  if (it == cache_.end()) it = cache_.emplace(key, resolveStyle(sheet_, key)).first;
  return it->second;
}

std::vector<const ResolvedStyle*> StyleResolver::resolve(const RoleRuns& runs) {
  std::vector<const ResolvedStyle*> styles;
  styles.reserve(runs.roleSets.size());
  for (const RoleSet& set : runs.roleSets) styles.push_back(&resolve(set));
  return styles;
}

}  // namespace scribe
