/*
 * Checks how role sets become styles, mostly against a sheet whose greys differ, so the colour in
 * a result tells which rule chose it. roles() builds the input by hand, and summary() turns the
 * font, colours and decorations into one line of text, which makes a failing case readable.
 * Indents and spacing, which that line leaves out, have their own test. The last test runs parsed
 * Markdown through a resolver and compares the addresses of the cached styles.
 */
#include "Scribe/StyleResolver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "Scribe/StyleRuns.h"
#include "Scribe/StyleTestSupport.h"

namespace scribe {
namespace {

Color grey(std::uint8_t v) {
  return Color{v, v, v};
}

// Every colour distinct, so a case shows which value a role set took.
StyleSheet distinctSheet() {
  StyleSheet s;
  s.text = grey(0x11);
  // Index 1 is heading level 2; the other levels keep their default colours.
  s.headings[1].color = grey(0x22);
  // Differs from the body text's colour, so strong text takes it even inside a heading.
  s.strong = grey(0x33);
  s.link = grey(0x44);
  s.hiddenSyntax = grey(0x55);
  s.linkDestination = grey(0x66);
  s.code = grey(0x77);
  s.quote = grey(0x88);
  s.taskDoneText = grey(0x99);
  s.taskChecked = grey(0xaa);
  s.listMarker = grey(0xbb);
  s.quoteBackground = grey(0xcc);
  s.taskDoneStrikethrough = true;
  s.paragraphIndent = 2;
  return s;
}

RoleSet roles(std::initializer_list<Role> list, std::uint8_t heading = 0, std::uint8_t quote = 0,
              std::uint8_t listLevel = 0) {
  RoleSet set;
  for (Role role : list) set.add(role);
  // Levels are stored as given, whatever the roles, which lets a case ask for heading level 9.
  set.headingLevel = heading;
  set.quoteLevel = quote;
  set.listLevel = listLevel;
  return set;
}

std::string hex(Color c) {
  return fmt::format("#{:02x}{:02x}{:02x}", c.red, c.green, c.blue);
}

// "font size weight #colour [on #background] [italic] [underline] [struck]"
std::string summary(const ResolvedStyle& style) {
  // {:g} drops trailing zeros, so a size of 24.0 prints as 24.
  std::string out = fmt::format("{} {:g} {} {}", style.fontFamily, style.fontSize, style.weight, hex(style.color));
  if (style.background) out += " on " + hex(*style.background);
  if (style.italic) out += " italic";
  if (style.underline) out += " underline";
  if (style.strikethrough) out += " struck";
  return out;
}

TEST(StyleResolverTest, NestedRolesCombine) {
  StyleSheet sheet = distinctSheet();
  // The cases pin down precedence: in the quoted heading strong decides the colour while the quote
  // still gives the background, and a link's destination wins over its being a hidden mark. The 24
  // of heading 2 is 15 × 1.6.
  const struct {
    const char* name;
    RoleSet roles;
    std::string style;
  } kCases[] = {
      {"body text", roles({Role::paragraph}), "MossSansUI-Regular 15 400 #111111"},
      {"heading 2", roles({Role::heading}, 2), "MossSansUIHeading-Regular 24 700 #222222"},
      {"strong emphasis in a heading in a quote",
       roles({Role::heading, Role::strong, Role::emphasis, Role::quote}, 2, 1),
       "MossSansUIHeading-Regular 24 700 #333333 on #cccccc italic"},
      {"strong link", roles({Role::paragraph, Role::link, Role::strong}),
       "MossSansUI-Regular 15 700 #444444 underline"},
      {"a link's brackets", roles({Role::paragraph, Role::link, Role::hiddenSyntax}),
       "MossSansUI-Regular 15 400 #555555"},
      {"a link's destination", roles({Role::link, Role::linkDestination, Role::hiddenSyntax}),
       "MossSansUI-Regular 15 400 #666666"},
      {"code in a heading 1", roles({Role::heading, Role::inlineCode}, 1),
       "RobotoMono-Regular 27 700 #777777 on #f0f0f0"},
      {"done task text", roles({Role::paragraph, Role::taskDone}, 0, 0, 1), "MossSansUI-Regular 15 400 #999999 struck"},
      {"done task box", roles({Role::taskBox, Role::taskDone, Role::hiddenSyntax}, 0, 0, 1),
       "MossSansUI-Regular 15 400 #aaaaaa"},
      {"a struck word's tildes", roles({Role::strikethrough, Role::hiddenSyntax}), "MossSansUI-Regular 15 400 #555555"},
      {"a bullet, when shown", roles({Role::listMarker, Role::hiddenSyntax}, 0, 0, 2),
       "MossSansUI-Regular 15 400 #bbbbbb"},
      {"a heading level out of range is body text", roles({Role::heading}, 9), "MossSansUI-Regular 15 400 #111111"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(summary(resolveStyle(sheet, c.roles)), c.style);
  }
  // Strong text without a colour of its own keeps the heading's.
  StyleSheet plain;
  // Strong has the body text's colour in the default sheet, so the choice passes on to the
  // heading; in distinctSheet() it would stop at strong.
  plain.headings[0].color = grey(0x22);
  EXPECT_EQ(resolveStyle(plain, roles({Role::heading, Role::strong}, 1)).color, grey(0x22));
}

TEST(StyleResolverTest, IndentsAndSpacingFollowLevels) {
  StyleSheet sheet = distinctSheet();
  // Quote level 2 and list level 1 indent by 52.5 points. The sheet's paragraph indent of 2 must
  // not be added on top here.
  ResolvedStyle nested = resolveStyle(sheet, roles({Role::paragraph, Role::quote}, 0, 2, 1));
  EXPECT_DOUBLE_EQ(nested.headIndent, (2 * 1.0 + 1 * 1.5) * 15);
  EXPECT_DOUBLE_EQ(nested.firstLineIndent, nested.headIndent);

  ResolvedStyle plain = resolveStyle(sheet, roles({Role::paragraph}));
  EXPECT_DOUBLE_EQ(plain.headIndent, 0);
  EXPECT_DOUBLE_EQ(plain.firstLineIndent, 30);  // the paragraph indent, outside lists and quotes

  ResolvedStyle heading = resolveStyle(sheet, roles({Role::heading}, 1));
  // 18 points before and 6 after: the body size of 15 scales them, not the heading's larger size.
  EXPECT_DOUBLE_EQ(heading.spacingBefore, 1.2 * 15);
  EXPECT_DOUBLE_EQ(heading.spacingAfter, 0.4 * 15);
  EXPECT_DOUBLE_EQ(heading.lineHeightMultiple, 1.5);
}

TEST(StyleResolverTest, StylesAreCachedPerRoleSetAndLanguagesShareOne) {
  // The two code blocks differ in language alone, so they give separate role sets that must
  // resolve to one cached style.
  auto ast = testsupport::parse("```c\nx\n```\n\n```rust\ny\n```\n\n**a** b **c**\n");
  RoleRuns runs = computeRoleRuns(ast);
  StyleResolver resolver{StyleSheet{}};
  std::vector<const ResolvedStyle*> styles = resolver.resolve(runs);
  ASSERT_EQ(styles.size(), runs.roleSets.size());

  const ResolvedStyle* c = nullptr;
  const ResolvedStyle* rust = nullptr;
  for (const RoleRun& run : runs.runs) {
    const RoleSet& set = runs.roles(run);
    // Addresses are compared, not values: a second lookup must find the cached style, not build an
    // equal one.
    EXPECT_EQ(styles[run.roleSet], &resolver.resolve(set));
    // Leaving out hidden syntax passes over the fences and picks the code itself.
    if (runs.language(set) == "c" && !set.has(Role::hiddenSyntax)) c = styles[run.roleSet];
    if (runs.language(set) == "rust" && !set.has(Role::hiddenSyntax)) rust = styles[run.roleSet];
  }
  // Without this check two null pointers would compare equal below.
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c, rust);
  EXPECT_EQ(c->fontFamily, "RobotoMono-Regular");
}

}  // namespace
}  // namespace scribe
