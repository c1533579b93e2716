#include "OrvaneCore/editor/WikiLinkCompletionProposal.h"

#include <gtest/gtest.h>

#include "Fennel/AST.h"

namespace orvane {
namespace {

using platform::Utf16Range;

constexpr std::string_view kCaret = "\u2038";  // ‸ marks the caret in the cases below

fennel::AnnotatedText annotated(std::string text) {
  return fennel::AST::fromMarkdown(std::move(text))->annotatedText();
}

// The text without its caret mark, and the caret's UTF-16 offset.
std::pair<std::string, std::size_t> withCaret(std::string_view marked) {
  std::size_t at = marked.find(kCaret);
  std::string text = std::string(marked.substr(0, at)) + std::string(marked.substr(at + kCaret.size()));
  return {text, platform::utf16Length(marked.substr(0, at))};
}

// The part of `text` a UTF-16 range covers.
std::string covered(const fennel::AnnotatedText& text, Utf16Range range) {
  auto bytes = text.sourceRange(range);
  return text.string().substr(bytes.begin, bytes.length());
}

TEST(WikiLinkCompletionProposal, CaretsInAndOutOfLinksBeingTyped) {
  const struct {
    const char* name;
    std::string_view marked;
    std::optional<std::string> typed;  // none: no proposal
    std::string replaced;              // what the completion range covers
  } kCases[] = {
      {"typed after the opening", "See [[Pl\u2038", "Pl", "[[Pl"},
      {"closing brackets after the caret", "See [[Pl\u2038]]", "Pl", "[[Pl]]"},
      {"the rest of the link", "See [[Pl\u2038an|Alias]] x", "Pl", "[[Plan|Alias]]"},
      {"one closing bracket", "See [[Pl\u2038] x", "Pl", "[[Pl]"},
      {"the typed text is taken as written", "[[Projects/2024/Pl\u00E1n#Go\u2038", "Projects/2024/Pl\u00E1n#Go",
       "[[Projects/2024/Pl\u00E1n#Go"},
      {"a third bracket before the opening", "x [[[Pl\u2038", "Pl", "[[Pl"},
      {"a link right behind the caret stays", "[[Pl\u2038[[Other]]", "Pl", "[[Pl"},
      {"the opening of input methods", "See \u3010\u3010Pl\u2038", "Pl", "\u3010\u3010Pl"},
      {"the same, closed after the caret", "\u3010\u3010Pl\u2038]] x", "Pl", "\u3010\u3010Pl]]"},
      {"astral characters before the link", "\U0001F600 [[Pl\u2038", "Pl", "[[Pl"},
      {"nothing typed yet", "See [[Plan]] and [[\u2038", std::nullopt, ""},
      {"the last opening is closed", "[[Plan]] x\u2038", std::nullopt, ""},
      {"no opening", "Plan\u2038", std::nullopt, ""},
      {"an opening in the previous paragraph", "[[Pl\nan\u2038", std::nullopt, ""},
      {"an opening before a carriage return", "[[Pl\ran\u2038", std::nullopt, ""},
      {"an opening before a paragraph separator", "[[Pl\u2029an\u2038", std::nullopt, ""},
      {"in a code span", "`[[Pl\u2038`", std::nullopt, ""},
      {"in a code block", "```\n[[Pl\u2038\n```\n", std::nullopt, ""},
      {"in inline math", "$[[Pl\u2038$", std::nullopt, ""},
      {"in a math block", "$$\n[[Pl\u2038\n$$\n", std::nullopt, ""},
      {"right after a code span", "`x` [[Pl\u2038", "Pl", "[[Pl"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto [source, caret] = withCaret(c.marked);
    auto text = annotated(source);
    auto proposal = wikiLinkCompletionRange(text, {caret, 0});
    ASSERT_EQ(proposal.has_value(), c.typed.has_value());
    if (!proposal) continue;
    EXPECT_EQ(proposal->typedText, *c.typed);
    EXPECT_EQ(covered(text, proposal->completionRange), c.replaced);
  }
}

TEST(WikiLinkCompletionProposal, CaretsOutsideTheTextOrInsideACharacter) {
  auto text = annotated("[[\U0001F600");
  // A caret past the end stands at the end.
  auto past = wikiLinkCompletionRange(text, {100, 5});
  ASSERT_TRUE(past);
  EXPECT_EQ(past->typedText, "\U0001F600");
  EXPECT_EQ(past->completionRange, (Utf16Range{0, 4}));
  // Inside the surrogate pair the caret stands before the character: nothing typed yet.
  EXPECT_FALSE(wikiLinkCompletionRange(text, {3, 0}));
  EXPECT_FALSE(wikiLinkCompletionRange(annotated(""), {0, 0}));
}

TEST(WikiLinkCompletionProposal, HostileParagraphs) {
  std::string openings;
  for (int i = 0; i < 50000; ++i) openings += "[[";
  // Thousands of openings on one line: the last one counts.
  auto many = annotated(openings + "x");
  auto last = wikiLinkCompletionRange(many, {many.length(), 0});
  ASSERT_TRUE(last);
  EXPECT_EQ(last->completionRange, (Utf16Range{99998, 3}));
  // Unterminated links everywhere, each closed by the next one's text.
  std::string unterminated;
  for (int i = 0; i < 20000; ++i) unterminated += "[[a]] [[b ";
  auto open = annotated(unterminated + "[[c");
  auto typed = wikiLinkCompletionRange(open, {open.length(), 0});
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->typedText, "c");
  // Invalid UTF-8 around the caret is typed text like any other; the range stays on the
  // text's own character boundaries (one unit per ill-formed sequence).
  auto invalid = annotated("[[\xFF\xC3Pl\xE2\x82");
  auto broken = wikiLinkCompletionRange(invalid, {invalid.length(), 0});
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->typedText, "\xFF\xC3Pl\xE2\x82");
  EXPECT_EQ(broken->completionRange, (Utf16Range{0, invalid.length()}));
  // Every kind of white space is text too.
  std::string spaces = "[[\t\v\f \u00A0\u1680\u2000\u2007\u200A\u202F\u205F\u3000\u0085\u2028";
  auto white = annotated(spaces);
  auto blank = wikiLinkCompletionRange(white, {white.length(), 0});
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->typedText, spaces.substr(2));
}

}  // namespace
}  // namespace orvane
