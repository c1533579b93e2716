// Hostile and broken notes: each must parse into a well-formed tree whose queries stay in the
// text. Their running time is measured in bench/fennel (ParsePathological), not here.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Fennel/AST.h"
#include "Fennel/AnnotatedText.h"
#include "Fennel/internal/TreeChecks.h"

namespace fennel {
namespace {

using ::testing::IsEmpty;

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  // Reserves the full size first, so the megabyte texts are built without repeated reallocation.
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out.append(piece);
  return out;
}

// The text is a std::string because some notes contain NUL bytes, which would cut a C string
// short.
struct Case {
  const char* name;
  std::string text;
};

std::vector<Case> pathologicalNotes() {
  std::string nestedIndentedLists;
  // Each line is indented two columns more than the one before, which is the width of "- ", so
  // every item starts where the content of the item above starts and nests one level deeper.
  for (int i = 0; i < 300; ++i) nestedIndentedLists += std::string(static_cast<std::size_t>(2 * i), ' ') + "- a\n";
  // An array rather than a pointer, so that `sizeof` gives the full length across the NUL in the
  // middle; the `- 1` where it is used drops the terminator.
  static constexpr char kBroken[] = "# \xFF\xFE head\0ing\n\n[\xC3](\xE2\x82) `\xF0\x9F` $\xED\xA0\x80$ [[\x80]]\n";
  std::string noise;
  // Repeatable noise: 7919 is odd, so any 256 steps in a row produce each byte value once,
  // starting 0, 239, 222. The largest product is about 158 million and fits an int.
  for (int i = 0; i < 20000; ++i) noise.push_back(static_cast<char>((i * 7919) % 256));
  // Most rows repeat an opening that is never closed, or nest very deeply, where a parser might
  // rescan or recurse for each piece. In the table row, 20,000 lines of one cell meet 5,000
  // columns; filling up every line would mean 100 million cells.
  return {
      {"10,000 nested brackets", repeat("[", 10000) + "a" + repeat("]", 10000)},
      {"10,000 unclosed link openings", repeat("[a](", 10000)},
      {"10,000 link attempts with parentheses", repeat("[a](b", 10000)},
      {"10,000 nested block quotes", repeat("> ", 10000) + "a\n" + repeat("lazy\n", 1000)},
      {"10,000 nested list markers and blank lines", repeat("- ", 10000) + "a\n" + repeat("\n", 10000)},
      {"300 lists nested by indentation", nestedIndentedLists + repeat("\n", 5000)},
      {"1 MB line of brackets", repeat("[", 1 << 20)},
      {"1 MB line of emphasis openers", repeat("*a ", 1 << 18)},
      {"1 MB line of code spans", repeat("`a` ", 1 << 18)},
      {"1 MB line of unmatched backtick runs", repeat("`` ` ", 1 << 18)},
      {"1 MB line of dollars", repeat("$5 a", 1 << 18)},
      {"1 MB line of comment openings", repeat("<!--", 1 << 18)},
      {"1 MB line of tag attempts", repeat("<a b=\"", 1 << 17)},
      {"1 MB line of bare addresses", repeat("www.a_ http://b. ", 1 << 16)},
      {"1 MB line of wiki openings", repeat("[[a", 1 << 18)},
      {"1 MB line of escapes", repeat("\\*", 1 << 19)},
      {"unterminated fences", repeat("```\nx\n", 2000) + repeat("~~~~\n", 2000) + "$$\n" + repeat("y\n", 1000)},
      {"table with 5,000 columns and many rows",
       repeat("|a", 5000) + "\n" + repeat("|-", 5000) + "\n" + repeat("x\n", 20000)},
      {"10,000 footnotes and references", repeat("[^n]: x\n", 5000) + repeat("[^n] [^m]:\n", 5000)},
      {"10,000 reference definitions", repeat("[a]: /u \"t\"\n", 10000) + repeat("[a] ", 10000)},
      {"deep emphasis", repeat("*a **b ***c ", 20000) + repeat(" c*** b** a*", 20000)},
      {"invalid UTF-8 and NUL bytes", std::string(kBroken, sizeof kBroken - 1) + noise},
      {"only line ends", repeat("\r\n\r", 5000)},
      {"100,000 hashes in one wiki link", "[[a" + repeat("#", 100000) + "b]]"},
      {"100,000 carets in one wiki link", "[[a#" + repeat("^", 100000) + "]]"},
      {"50,000 pieces of a nested anchor", "[[#" + repeat("a#", 50000) + "b]]"},
      {"1 MB line of carets", repeat(" ^", 1 << 19) + repeat("^", 1 << 19) + "a"},
      {"100,000 paragraphs with block ids", repeat("a ^b\n\n", 100000)},
      {"5,000 headings named by 20,000 anchors",
       repeat("# a\n## b\n### c\n", 5000) + repeat("[[#a#b]] [[#b#a]] [[#a#b#c]] [[#^b]]\n", 5000)},
  };
}

TEST(PathologicalTest, HostileNotesParseIntoWellFormedTrees) {
  for (const Case& c : pathologicalNotes()) {
    SCOPED_TRACE(c.name);
    auto ast = AST::fromMarkdown(c.text);
    ASSERT_TRUE(ast);
    EXPECT_THAT(internal::treeViolations(*ast), IsEmpty());
    AnnotatedText text = ast->annotatedText();
    const std::size_t length = text.length();
    // Probes the start, a third, the middle and the last position. Subtracting the comparison
    // gives 0 for an empty text instead of wrapping the unsigned length around.
    for (std::size_t index : {std::size_t{0}, length / 3, length / 2, length - (length > 0)}) {
      // Whether a link is found depends on the note, so only its end is checked. The results of
      // the two calls after it are dropped: they just have to cope with the position, and the
      // range of up to 5 is clamped to the text.
      auto link = text.wikiLinkRangeAtIndex(index);
      if (link) {
        EXPECT_LE(link->end(), length);
      }
      (void)text.isRangeInsideCode({index, 0});
      (void)text.isRangeInsideMath({index, std::min<std::size_t>(5, length - index)});
    }
    // The range runs from a quarter to at most half of the text, so it is always inside. Dropping
    // marks may shorten the text, but it must not come out longer than the source.
    EXPECT_LE(text.humanizedStringForRange({length / 4, length / 4}).size(), c.text.size());
    for (NodeIndex i = 0; i < ast->nodes().size(); ++i) {
      // Other kinds may have no details to index, and only wiki links fill in an anchor.
      if (ast->node(i).kind != NodeKind::wikiLink) continue;
      if (auto target = text.targetForAnchor(ast->source(ast->details(i).anchor))) {
        EXPECT_LE(target->range.end(), length);
      }
    }
    auto results = ast->updateLinks("u", "v w", {0, 0});
    // Applying edits changes a tree in place, so a copy takes them and is checked on its own. An
    // empty list of results has to be accepted as well.
    AST copy = *ast;
    ASSERT_TRUE(copy.applyTextOperationResults(results));
    EXPECT_THAT(internal::treeViolations(copy), IsEmpty());
  }
}

TEST(PathologicalTest, TooMuchInlineSyntaxIsCutOffWithANotice) {
  // Four million code spans: past the node budget, the rest stays plain text.
  std::string text = repeat("`a` ", (std::size_t{1} << 22) + 100);
  // Going over the budget is not a parse error: a tree still comes back, flagged as truncated, and
  // it must be as well formed as a complete one.
  auto ast = AST::fromMarkdown(text);
  ASSERT_TRUE(ast);
  EXPECT_TRUE(ast->isTruncated());
  EXPECT_THAT(internal::treeViolations(*ast), IsEmpty());
  // The counter-check: a flag that was always set would pass the test above but fail here.
  EXPECT_FALSE(AST::fromMarkdown("`a`")->isTruncated());
}

}  // namespace
}  // namespace fennel
