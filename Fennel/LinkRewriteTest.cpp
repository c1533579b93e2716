// Rewriting link destinations, as packing a note into a bundle does: every reference to
// ../Photos/cat.png becomes assets/cat.png, and nothing else in the note changes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "Fennel/AST.h"
#include "Fennel/AnnotatedText.h"
#include "Fennel/internal/TreeChecks.h"

namespace fennel {
namespace {

using ::testing::IsEmpty;

// Computes the rewrites for each (from, to) pair, orders them as the packing code does
// (location, largest first, stable) and applies them.
std::string rewrite(const std::string& text, std::vector<std::pair<std::string, std::string>> rewrites,
                    Utf16Range selection = {0, 0}) {
  auto ast = AST::fromMarkdown(text);
  EXPECT_TRUE(ast);
  std::vector<OperationResult> results;
  // Every pair is looked up in the same unchanged tree, so all ranges refer to the original text
  // and can be applied in one go.
  for (const auto& [from, to] : rewrites) {
    auto found = ast->updateLinks(from, to, selection);
    results.insert(results.end(), found.begin(), found.end());
  }
  // Going from the end of the text to its start, a replacement of another length never shifts a
  // range still to be applied. Stability matters for edits at one location, whose list order
  // decides the result.
  std::stable_sort(results.begin(), results.end(), [](const OperationResult& a, const OperationResult& b) {
    return a.replacementRange.location > b.replacementRange.location;
  });
  auto applied = ast->applyTextOperationResults(results);
  EXPECT_TRUE(applied.has_value());
  // Runs for every row that goes through this helper, so each text comparison also checks that the
  // edited tree is well formed.
  EXPECT_THAT(internal::treeViolations(*ast), IsEmpty());
  return ast->markdown();
}

TEST(LinkRewriteTest, DestinationsChangeAndEverythingElseStays) {
  // The new destination follows the way the old one was written: angle brackets and percent
  // escapes are kept, and brackets or a backslash are added only where the new path needs them, as
  // for a space or an unpaired parenthesis. An autolink needs a scheme, so a relative path leaves
  // it as it is. For a reference image the edit falls in the definition, where the path is
  // written.
  const struct {
    const char* name;
    const char* text;
    const char* from;
    const char* to;
    const char* expected;
  } kCases[] = {
      {"image", "A ![cat](../Photos/cat.png) here.\n", "../Photos/cat.png", "assets/cat.png",
       "A ![cat](assets/cat.png) here.\n"},
      {"link with title and odd spacing", "[doc]( ../a.pdf   'The \"doc\"' )", "../a.pdf", "assets/a.pdf",
       "[doc]( assets/a.pdf   'The \"doc\"' )"},
      {"angle brackets stay", "![c](<../Photos/my cat.png> \"T\")", "../Photos/my cat.png", "assets/my cat.png",
       "![c](<assets/my cat.png> \"T\")"},
      {"a space needs angle brackets", "![c](old.png)", "old.png", "assets/my cat.png", "![c](<assets/my cat.png>)"},
      {"percent escapes stay", "![c](../Photos/my%20cat.png)", "../Photos/my cat.png", "assets/my cat.png",
       "![c](assets/my%20cat.png)"},
      {"the written form matches too", "![c](../Photos/my%20cat.png)", "../Photos/my%20cat.png", "assets/c.png",
       "![c](assets/c.png)"},
      {"escapes are read", "![c](a\\_b.png)", "a_b.png", "assets/a_b.png", "![c](assets/a_b.png)"},
      {"parentheses", "![c](old.png)", "old.png", "assets/a(1).png", "![c](assets/a(1).png)"},
      {"unbalanced parenthesis", "![c](old.png)", "old.png", "assets/a(.png", "![c](assets/a\\(.png)"},
      {"reference definition", "![c][cat]\n\n[cat]: ../Photos/cat.png \"Cat\"\n", "../Photos/cat.png",
       "assets/cat.png", "![c][cat]\n\n[cat]: assets/cat.png \"Cat\"\n"},
      {"autolink", "<file:///Photos/cat.png>", "file:///Photos/cat.png", "file:///Notes/assets/cat.png",
       "<file:///Notes/assets/cat.png>"},
      {"an autolink cannot take a relative path", "<file:///Photos/cat.png>", "file:///Photos/cat.png",
       "assets/cat.png", "<file:///Photos/cat.png>"},
      {"code and other links are left alone",
       "`![c](old.png)` [x](other.png) ![y](old.png)\n\n```\n![z](old.png)\n```\n", "old.png", "new.png",
       "`![c](old.png)` [x](other.png) ![y](new.png)\n\n```\n![z](old.png)\n```\n"},
      {"every occurrence, other lines untouched", "a\r\n![1](old.png)\r\n> ![2](old.png 'x')\r\n", "old.png",
       "new.png", "a\r\n![1](new.png)\r\n> ![2](new.png 'x')\r\n"},
      {"non-ASCII text around", "Ça 😀 ![é](vieux.png) ✓", "vieux.png", "assets/neuf.png",
       "Ça 😀 ![é](assets/neuf.png) ✓"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rewrite(c.text, {{c.from, c.to}}), c.expected);
  }
}

TEST(LinkRewriteTest, SeveralRewritesOfOneNoteApplyTogether) {
  // The replacements differ in length from what they replace ("../A.png" has 8 characters,
  // "assets/A.png" 12), so an edit applied with shifted offsets would garble the text. The space
  // in "B 2.png" brings angle brackets to both the image and the definition.
  std::string text =
      "![a](../A.png) and ![b](../B.png)\n"
      "![a again](../A.png)\n"
      "\n"
      "[ref]: ../B.png\n";
  EXPECT_EQ(rewrite(text, {{"../A.png", "assets/A.png"}, {"../B.png", "assets/B 2.png"}}),
            "![a](assets/A.png) and ![b](<assets/B 2.png>)\n"
            "![a again](assets/A.png)\n"
            "\n"
            "[ref]: <assets/B 2.png>\n");
}

TEST(LinkRewriteTest, ASelectionLimitsTheRewrite) {
  std::string text = "![1](x.png)\n\n![2](x.png)\n";
  auto ast = AST::fromMarkdown(text);
  // Covers just "![2", not the destination: touching the image is enough to select it. Byte
  // offsets from `find` serve as UTF-16 offsets here because the text is ASCII. Elsewhere in these
  // tests, the empty selection {0, 0} stands for the whole note.
  Utf16Range second{text.find("![2]"), 3};
  auto results = ast->updateLinks("x.png", "y.png", second);
  // Must stop the test on a wrong count, as the next line reads the first element.
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].replacementRange, (Utf16Range{text.rfind("x.png"), 5}));
  EXPECT_EQ(rewrite(text, {{"x.png", "y.png"}}, second), "![1](x.png)\n\n![2](y.png)\n");
}

TEST(LinkRewriteTest, RangesAreInUtf16Units) {
  std::string text = "😀 ![c](old.png)";
  auto ast = AST::fromMarkdown(text);
  auto results = ast->updateLinks("old.png", "n.png", {0, 0});
  ASSERT_EQ(results.size(), 1u);
  // Two units for the emoji, one for the space and five for "![c](" give 8; counted in UTF-8 bytes
  // the start would be 10.
  EXPECT_EQ(results[0].replacementRange, (Utf16Range{8, 7}));  // the emoji counts two
}

TEST(LinkRewriteTest, ApplyingChecksRangesAndKeepsListOrderAtOneLocation) {
  // Six UTF-16 units: "a" 0, "b" 1, the emoji 2 and 3, "c" 4, "d" 5. So {5, 3} would end at 8, {3,
  // 1} starts at the emoji's second half, and {0, 2} and {1, 1} share unit 1.
  auto ast = AST::fromMarkdown("ab😀cd");
  const struct {
    const char* name;
    std::vector<OperationResult> results;
    std::optional<TextOperationError> error;
  } kCases[] = {
      {"past the end", {{{5, 3}, "x"}}, TextOperationError::rangeOutsideText},
      {"inside a surrogate pair", {{{3, 1}, "x"}}, TextOperationError::rangeSplitsCharacter},
      {"overlapping", {{{0, 2}, "x"}, {{1, 1}, "y"}}, TextOperationError::rangesOverlap},
  };
  // All rows use the same tree, so each refused list must leave it untouched for the next row too.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto applied = ast->applyTextOperationResults(c.results);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error(), *c.error);
    EXPECT_FALSE(describe(applied.error()).empty());
    EXPECT_EQ(ast->markdown(), "ab😀cd");  // nothing applied
  }
  // Largest location first, equal locations in list order: the later insertion lands first.
  std::vector<OperationResult> results = {{{6, 0}, "!"}, {{0, 1}, "A"}, {{4, 0}, "1"}, {{4, 0}, "2"}};
  // The list is deliberately unsorted. The steps are "!" at 6, which is the end of the text and
  // valid for an insertion, then "1" at 4, then "2" at 4 in front of it, and last "A" over "a".
  ASSERT_TRUE(ast->applyTextOperationResults(results));
  EXPECT_EQ(ast->markdown(), "Ab😀21cd!");
}

TEST(LinkRewriteTest, TheTreeFollowsTheNewText) {
  auto ast = AST::fromMarkdown("# Title\n\n![c](old.png)\n");
  auto results = ast->updateLinks("old.png", "assets/new image.png", {0, 0});
  ASSERT_TRUE(ast->applyTextOperationResults(results));
  std::vector<std::string> destinations;
  // Nodes lie in one preorder array, so a flat loop reaches images at any depth.
  for (NodeIndex i = 0; i < ast->nodes().size(); ++i) {
    if (ast->node(i).kind == NodeKind::image) destinations.push_back(ast->destination(i));
  }
  // The destination reads back without the angle brackets that its space requires in the text.
  EXPECT_EQ(destinations, std::vector<std::string>{"assets/new image.png"});
  // A tree still holding ranges or destinations of the old text could find "old.png" again.
  EXPECT_TRUE(ast->updateLinks("old.png", "x", {0, 0}).empty());
}

}  // namespace
}  // namespace fennel
