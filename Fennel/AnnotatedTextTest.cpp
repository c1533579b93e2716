/*
 * Checks that answers given in UTF-16 units point at the right pieces of UTF-8 text. A test parses
 * a short Markdown string with annotate(), finds positions in it with at(), queries the
 * AnnotatedText and turns a returned range back into text with slice(), so expectations can be
 * readable strings instead of offsets. Tables of cases name the current row through SCOPED_TRACE.
 * The two anchor tests also switch a static setting on AST and put the earlier value back after
 * their last row.
 */
#include "Fennel/AnnotatedText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace fennel {
namespace {

using ::testing::ElementsAre;

AnnotatedText annotate(std::string text) {
  // The AST is local to this function; the returned handle keeps the parsed text alive by itself.
  auto ast = AST::fromMarkdown(std::move(text));
  EXPECT_TRUE(ast);
  return ast->annotatedText();
}

// UTF-16 helpers for expectations written against plain strings.
std::size_t at(const AnnotatedText& text, std::string_view needle, std::size_t add = 0) {
  // Finds the first occurrence only, so a needle must be long enough to be unique up to the place
  // meant, as in "` b" for a closing backtick.
  std::size_t byte = text.string().find(needle);
  // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
  // value.
  EXPECT_NE(byte, std::string::npos) << needle;
  // The UTF-16 length of everything before the needle is the needle's UTF-16 offset. After "😀 " a
  // needle is at byte 5 but at unit 3.
  return text.utf16Range({0, static_cast<std::uint32_t>(byte)}).length + add;
}

std::string slice(const AnnotatedText& text, Utf16Range range) {
  // UTF-16 offsets can't index the UTF-8 string directly, so the range goes back to bytes first.
  // This makes the helper depend on sourceRange(), which the last test checks with plain numbers.
  SourceRange bytes = text.sourceRange(range);
  return text.string().substr(bytes.begin, bytes.length());
}

// The defaulted comparison lets ElementsAre compare whole entries, text and level together.
struct SeenHeading {
  std::string text;
  int level;
  bool operator==(const SeenHeading&) const = default;
};

std::vector<SeenHeading> headings(const AnnotatedText& text, Utf16Range range,
                                  EnumerationOrder order = EnumerationOrder::forward, int stopAfter = 100) {
  std::vector<SeenHeading> seen;
  text.enumerateHeadings(
      range,
      [&](const AnnotatedText::Heading& heading, bool& stop) {
        seen.push_back({slice(text, heading.range), heading.level});
        // Set after the push, so the heading that reaches the limit is still part of the result.
        stop = static_cast<int>(seen.size()) >= stopAfter;
      },
      order);
  return seen;
}

TEST(AnnotatedTextTest, HeadingsCoverTheirLinesInUtf16Units) {
  // The emoji before the headings takes two UTF-16 units, the é one.
  AnnotatedText text = annotate("😀 café\n\n# One\n\nText\n\nTwo\n---\n\n### Three ###");
  // In units, "# One\n" covers 9 to 15, "Text" starts at 16 and the setext heading "Two" at 22.
  // The range checks below are built on these numbers.
  const std::size_t length = text.length();
  // Compares with a separate count over the same string, so the index isn't only checked against
  // itself.
  EXPECT_EQ(length, orvane::platform::utf16Length(text.string()));
  EXPECT_THAT(headings(text, {0, length}),
              ElementsAre(SeenHeading{"# One\n", 1}, SeenHeading{"Two\n---\n", 2}, SeenHeading{"### Three ###", 3}));
  // Stopping after two in reverse shows that the order is reversed before the limit applies: the
  // last two headings come back, not the first two.
  EXPECT_THAT(headings(text, {0, length}, EnumerationOrder::reverse, 2),
              ElementsAre(SeenHeading{"### Three ###", 3}, SeenHeading{"Two\n---\n", 2}));
  EXPECT_THAT(headings(text, {0, length}, EnumerationOrder::forward, 1), ElementsAre(SeenHeading{"# One\n", 1}));
  // A range meets the headings it overlaps; an empty one, the heading holding it.
  EXPECT_THAT(headings(text, {at(text, "Text"), 7}), ElementsAre(SeenHeading{"Two\n---\n", 2}));
  // Units 16 to 22 only touch the heading that starts at 22, and touching isn't meeting; the line
  // above reaches one unit further and finds it.
  EXPECT_THAT(headings(text, {at(text, "Text"), 6}), ElementsAre());
  // An empty range at unit 11, in the middle of the heading's 9 to 15.
  EXPECT_THAT(headings(text, {at(text, "One"), 0}), ElementsAre(SeenHeading{"# One\n", 1}));
  EXPECT_THAT(headings(text, {at(text, "Text"), 0}), ElementsAre());
  EXPECT_THAT(headings(text, {length + 10, 5}), ElementsAre());
}

TEST(AnnotatedTextTest, TrimmingDropsLineEndsAndFoldMarks) {
  // Units: "# A" at 0 to 3, CR LF at 3 and 4, a line end at 5, "B" at 6, the fold mark at 7, a
  // line end at 8, the line separator at 9, a line end at 10 and "C" at 11. U+FFFC and U+2028 take
  // three bytes each but one unit.
  AnnotatedText text = annotate("# A\r\n\nB\xEF\xBF\xBC\n\xE2\x80\xA8\nC");
  const struct {
    const char* name;
    std::string from;
    std::size_t length;
    std::string expected;
  } kCases[] = {
      {"CRLF", "# A", 5, "# A"},
      {"fold mark and line end", "B", 5, "B"},
      {"line separator", "\xE2\x80\xA8", 2, ""},
      {"nothing to trim", "C", 1, "C"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Utf16Range trimmed = text.rangeByTrimmingTrailingNewlineOrFold({at(text, c.from), c.length});
    EXPECT_EQ(slice(text, trimmed), c.expected);
    // Trimming must move only the end. This matters most in the line separator row, where nothing
    // is left and the empty range has to stay at its start.
    EXPECT_EQ(trimmed.location, at(text, c.from));
  }
}

TEST(AnnotatedTextTest, HumanizedHeadingsLeaveTheMarkdownOut) {
  const struct {
    const char* name;
    const char* text;
    const char* expected;
  } kCases[] = {
      {"marks", "## **Bold** `code` [link](u \"t\") ![alt](i.png) ##\n", "Bold code link alt"},
      {"wiki links show their label or target", "# [[Plan|the plan]] and [[Notes#Goals]]\n", "the plan and Notes#Goals"},
      {"escapes and entities", "# a \\* b &amp; c &#x41;\n", "a * b & c A"},
      {"math and footnotes", "# Energy $E=mc^2$[^1]\n\n[^1]: x\n", "Energy E=mc^2"},
      {"setext over two lines", "Multi *line*\nheading\n===\n", "Multi line\nheading"},
      {"in a block quote", "> # Quoted *h*\n", "Quoted h"},
      {"code span line ends are spaces", "Title `a\nb`\n---\n", "Title a b"},
      {"setext without trailing spaces", "Spaced \t \n===\n", "Spaced"},
      {"setext over two lines without trailing spaces", "One  \ntwo  \n---\n", "One\ntwo"},
      {"setext in a block quote", "> Quoted   \n> ---\n", "Quoted"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    AnnotatedText text = annotate(c.text);
    std::vector<std::string> found;
    text.enumerateHeadings({0, text.length()}, [&](const AnnotatedText::Heading& heading, bool&) {
      // Heading ranges include their line end, and humanizing keeps white space as it is, so the
      // line end is trimmed first to match the expected strings.
      found.push_back(text.humanizedStringForRange(text.rangeByTrimmingTrailingNewlineOrFold(heading.range)));
    });
    // Fatal, since found[0] below needs an entry. It also shows that the footnote definition in
    // the math row adds no heading.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], c.expected);
  }
  // Any range reads the same way: here part of a paragraph and the start of the next one.
  AnnotatedText text = annotate("Some **bold** text\n\nNext *one*");
  // "one" plus 4 takes in the closing star, so the range ends with the text. The blank line
  // between the two paragraphs comes out as a single line end.
  EXPECT_EQ(text.humanizedStringForRange({at(text, "**bold"), at(text, "one") + 4 - at(text, "**bold")}),
            "bold text\nNext one");
}

TEST(AnnotatedTextTest, WikiLinkAtIndex) {
  AnnotatedText text = annotate("See [[Projects/Plan#Goals|plan]] and [[#Intro]]; `[[not]]`");
  // The first link covers units 4 to 32, with its closing brackets at 30 and 31. Index 31 is
  // therefore still on the link and 32 is not.
  const std::size_t open = at(text, "[[Projects");
  const std::size_t close = at(text, "]] and");
  const struct {
    const char* name;
    std::size_t index;
    bool found;
  } kCases[] = {
      {"before", open - 1, false}, {"at the opening", open, true},   {"inside", open + 5, true},
      {"on the closing", close + 1, true}, {"after", close + 2, false}, {"in code", at(text, "not"), false},
      {"past the end", text.length() + 3, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto range = text.wikiLinkRangeAtIndex(c.index);
    ASSERT_EQ(range.has_value(), c.found);
    if (c.found) {
      EXPECT_EQ(slice(text, *range), "[[Projects/Plan#Goals|plan]]");
    }
  }
  // Any index within the link will do; this one falls in the target, yet all of the link's parts
  // are returned.
  auto link = text.wikiLinkAtIndex(open + 3);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->target, "Projects/Plan");
  EXPECT_EQ(link->anchor, "Goals");
  EXPECT_EQ(link->label, "plan");
  EXPECT_TRUE(link->hasLabel);
  // A link with only an anchor is still a link: its target is empty, and without a bar hasLabel
  // stays false.
  auto local = text.wikiLinkAtIndex(at(text, "#Intro"));
  ASSERT_TRUE(local);
  EXPECT_EQ(local->target, "");
  EXPECT_EQ(local->anchor, "Intro");
  EXPECT_FALSE(local->hasLabel);
}

TEST(AnnotatedTextTest, InsideCodeAndMath) {
  AnnotatedText text = annotate("a `co[[de` b $x+[[y$ c\n\n```\n[[block\n```\n\n$$\nm\n$$\n\nplain [[");
  // The span runs from 2 to 10 in units and inline math starts at 13. The row "selection leaving
  // the span" covers 3 to 11, one unit too far, while "the whole span" covers exactly 2 to 10.
  const std::size_t tick = at(text, "`co");
  const std::size_t tickEnd = at(text, "` b") + 1;
  const std::size_t dollar = at(text, "$x");
  const struct {
    const char* name;
    Utf16Range range;
    bool code;
    bool math;
  } kCases[] = {
      {"caret before the opening backtick", {tick, 0}, false, false},
      {"caret after the opening backtick", {tick + 1, 0}, true, false},
      {"caret before the closing backtick", {tickEnd - 1, 0}, true, false},
      {"caret after the closing backtick", {tickEnd, 0}, false, false},
      {"selection inside the span", {tick + 1, 3}, true, false},
      {"selection leaving the span", {tick + 1, 8}, false, false},
      {"the whole span", {tick, tickEnd - tick}, true, false},
      {"caret in inline math", {dollar + 2, 0}, false, true},
      {"caret before inline math", {dollar, 0}, false, false},
      {"caret in a fenced block", {at(text, "block"), 0}, true, false},
      {"caret in a math block", {at(text, "m\n$$"), 0}, false, true},
      {"plain text", {at(text, "plain"), 2}, false, false},
      {"past the end", {text.length() + 4, 0}, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Both questions are asked for every row, so a place in code is also shown to be outside math
    // and the other way round.
    EXPECT_EQ(text.isRangeInsideCode(c.range), c.code);
    EXPECT_EQ(text.isRangeInsideMath(c.range), c.math);
  }
}

TEST(AnnotatedTextTest, FencedCodeAnnotationCoversTheBlockAndItsLineEnd) {
  AnnotatedText text = annotate("Intro\n\n```mermaid\ngraph TD\n  A-->B\n```\nafter\n\n    indented\n");
  const std::size_t fence = at(text, "```mermaid");
  // Unit 12 after the fence falls in "graph TD", so an index in the code finds the whole block,
  // fences included.
  auto run = text.fencedCodeRangeAtIndex(fence + 12);
  ASSERT_TRUE(run);
  EXPECT_EQ(slice(text, *run), "```mermaid\ngraph TD\n  A-->B\n```\n");
  EXPECT_TRUE(text.fencedCodeRangeAtIndex(run->end() - 1));  // the final line end
  // The block covers units 7 to 39: 38 is the line end after the closing fence and still belongs
  // to it, while 39 is the "a" of "after".
  EXPECT_FALSE(text.fencedCodeRangeAtIndex(run->end()));
  EXPECT_FALSE(text.fencedCodeRangeAtIndex(at(text, "indented")));  // not fenced
  std::vector<std::string> blocks;
  text.enumerateFencedCode(*run, [&](const AnnotatedText::FencedCode& code, bool&) {
    blocks.push_back(code.info + ":" + slice(text, code.content));
  });
  // The content leaves out the line end before the closing fence, unlike the block's range, which
  // includes the one after it.
  EXPECT_THAT(blocks, ElementsAre("mermaid:graph TD\n  A-->B"));
}

TEST(AnnotatedTextTest, WikiLinkAnchorsMatchHeadingsUnderEitherSetting) {
  AnnotatedText text = annotate("# Intro\n\n## Next *steps*!\n");
  const bool before = AST::usesStandardWikiLinkAnchor();
  // Without the standard setting, letter case and runs of spaces don't matter but punctuation
  // does, so "next-steps" finds nothing. With it, the hyphenated and the spaced form both name the
  // heading, and "!!!" names none.
  const struct {
    bool standard;
    const char* anchor;
    const char* heading;  // nullptr: none
  } kCases[] = {
      {false, "next  STEPS!", "## Next *steps*!\n"}, {false, "next-steps", nullptr},
      {false, "intro", "# Intro\n"},                   {true, "next-steps", "## Next *steps*!\n"},
      {true, "Next steps", "## Next *steps*!\n"},      {true, "NEXT  STEPS", "## Next *steps*!\n"},
      {true, "!!!", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.anchor) + (c.standard ? " (standard)" : ""));
    // The text was annotated before this switch, so the rows also show that one handle answers
    // under whichever setting holds at the time of the call.
    AST::setUsesStandardWikiLinkAnchor(c.standard);
    auto heading = text.headingForAnchor(c.anchor);
    ASSERT_EQ(heading.has_value(), c.heading != nullptr);
    if (c.heading) {
      EXPECT_EQ(slice(text, heading->range), c.heading);
    }
  }
  AST::setUsesStandardWikiLinkAnchor(before);
}

TEST(AnnotatedTextTest, AnchorsNameHeadingsByEitherTextOrPathAndBlocksByID) {
  AnnotatedText text = annotate(
      "# Intro\n"
      "## **Bold** heading\n"
      "## `code` heading\n"
      "# C# tips\n"
      "# Chapter\n"
      "## Setup\n"
      "### Section\n"
      "# Appendix\n"
      "## Section\n"
      "Closing words ^para-1\n"
      "\n"
      "- item ^item\n");
  const bool before = AST::usesStandardWikiLinkAnchor();
  using Kind = AnnotatedText::AnchorTarget::Kind;
  // The rows fix the order of lookup. "C# tips" is found as a whole before "#" is taken as a path
  // separator, and plain "Section" is the first of two. "Chapter#Section" may skip the level
  // "Setup" between them, but "Setup#Chapter" fails because the order must go down the outline,
  // and "Intro#Section" because Intro isn't above either Section. Empty pieces, as in
  // "##Appendix##Section#", are ignored.
  const struct {
    bool standard;
    const char* anchor;
    const char* target;  // the named heading's line or block; nullptr: none
    // Compared only in rows that expect a target; in the others it has no effect.
    Kind kind;
  } kCases[] = {
      {false, "**Bold** heading", "## **Bold** heading\n", Kind::heading},
      {false, "Bold heading", "## **Bold** heading\n", Kind::heading},
      {false, "`code` heading", "## `code` heading\n", Kind::heading},
      {false, "code  HEADING", "## `code` heading\n", Kind::heading},
      {false, "C# tips", "# C# tips\n", Kind::heading},
      {false, "Section", "### Section\n", Kind::heading},
      {false, "Chapter#Section", "### Section\n", Kind::heading},
      {false, "Appendix # Section", "## Section\n", Kind::heading},
      {false, "Chapter#Setup#Section", "### Section\n", Kind::heading},
      {false, "##Appendix##Section#", "## Section\n", Kind::heading},
      {false, "Setup#Chapter", nullptr, Kind::heading},
      {false, "Intro#Section", nullptr, Kind::heading},
      {false, "Setup#Chapter#Section", nullptr, Kind::heading},
      {false, "Chapter#Nowhere", nullptr, Kind::heading},
      {false, "Intro#Intro#Intro#Intro#Intro#Intro#Intro", nullptr, Kind::heading},
      {false, "^para-1", "Closing words ^para-1", Kind::block},
      {false, "^ITEM", "- item ^item", Kind::block},
      {false, "^missing", nullptr, Kind::block},
      {false, "Nowhere", nullptr, Kind::heading},
      {true, "bold-heading", "## **Bold** heading\n", Kind::heading},
      {true, "appendix#section", "## Section\n", Kind::heading},
      {true, "^item", "- item ^item", Kind::block},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.anchor) + (c.standard ? " (standard)" : ""));
    AST::setUsesStandardWikiLinkAnchor(c.standard);
    auto target = text.targetForAnchor(c.anchor);
    ASSERT_EQ(target.has_value(), c.target != nullptr);
    if (c.target) {
      // A heading's range includes its line end and a block's does not, hence the missing "\n" in
      // the block rows.
      EXPECT_EQ(slice(text, target->range), c.target);
      EXPECT_EQ(target->kind, c.kind);
    }
  }
  AST::setUsesStandardWikiLinkAnchor(before);
}

TEST(AnnotatedTextTest, ConversionsRoundDownInsideSurrogatePairsAndClampAtTheEnd) {
  AnnotatedText text = annotate("a😀b");
  // In bytes "a" is at 0, the emoji at 1 to 5 and "b" at 5; in units they are at 0, 1 to 3 and 3.
  EXPECT_EQ(text.length(), 4u);
  EXPECT_EQ(text.sourceRange({1, 2}), (SourceRange{1, 5}));
  EXPECT_EQ(text.sourceRange({2, 1}), (SourceRange{1, 5}));  // starts on the second half of the pair
  // SourceRange holds begin and end, Utf16Range location and length. Here the end, unit 103, is
  // cut to the end of the text, byte 6.
  EXPECT_EQ(text.sourceRange({3, 100}), (SourceRange{5, 6}));
  EXPECT_EQ(text.utf16Range({2, 5}), (Utf16Range{1, 2}));    // a byte inside the emoji
  // Byte 60 is cut to the end of the text, which is unit 4, so one unit remains after 3.
  EXPECT_EQ(text.utf16Range({5, 60}), (Utf16Range{3, 1}));
}

}  // namespace
}  // namespace fennel
