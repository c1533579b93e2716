/*
 * Parses small notes, computes their role runs and compares the outcome with expectations written
 * out by hand. The tests share three helpers: parse makes the tree, picture turns runs into lines
 * of text and roles, and expectWellFormed is given the byte range the runs belong to. The large
 * table covers how constructs are split into marks and text, while the smaller tests look at
 * languages, block cuts, shifted offsets, an empty note and pathological ones.
 */
#include "Scribe/StyleRuns.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "Scribe/StyleTestSupport.h"

namespace scribe {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testsupport::expectWellFormed;
using testsupport::parse;
using testsupport::picture;

// The name appears in the trace of a failure, and runs lists the expected lines in text order.
struct PictureCase {
  const char* name;
  std::string markdown;
  std::vector<std::string> runs;
};

// The cases are compared as whole lists, so a run split in two or two runs wrongly joined will
// fail here, not just a missing role.
TEST(StyleRunsTest, EachConstructHasItsRolesAndItsMarksHidden) {
  // A line is the run's text, a colon and a space, then its roles in declaration order with the
  // list level last. Line ends are spelled \n and \r, and nothing after the colon means no roles.
  // So "- : listMarker hiddenSyntax list1" is the two bytes "- ". The texts of a case joined
  // together give its whole markdown, which also shows lost or repeated bytes. Neighbouring bytes
  // with equal roles share a line: "c\nlazy" is one run because its second line has no '>' to take
  // out.
  const PictureCase kCases[] = {
      {"ATX heading with closing marks and emphasis",
       "## Head *em* ##\n",
       {"## : heading2 hiddenSyntax", "Head : heading2", "*: heading2 emphasis hiddenSyntax", "em: heading2 emphasis",
        "*: heading2 emphasis hiddenSyntax", " ##: heading2 hiddenSyntax", "\\n: "}},
      {"setext heading: the underline hides with the break before it",
       "Title\n===",
       {"Title: heading1", "\\n===: heading1 hiddenSyntax"}},
      {"nested quotes mark every line's '>' and keep lazy lines",
       "> a **b**\n> c\nlazy\n>\n> > d",
       {"> : quote1 quoteMarker hiddenSyntax", "a : paragraph quote1", "**: paragraph strong quote1 hiddenSyntax",
        "b: paragraph strong quote1", "**: paragraph strong quote1 hiddenSyntax", "\\n: paragraph quote1",
        "> : paragraph quote1 quoteMarker hiddenSyntax", "c\\nlazy: paragraph quote1", "\\n: quote1",
        ">: quote1 quoteMarker hiddenSyntax", "\\n: quote1", "> : quote1 quoteMarker hiddenSyntax",
        "> : quote2 quoteMarker hiddenSyntax", "d: paragraph quote2"}},
      {"bullets and checkboxes hide, numbers stay; a task's nested list is not the task",
       "- [x] done\n  - sub\n1. one\n   two",
       {"- : listMarker taskDone hiddenSyntax list1", "[x] : taskBox taskDone hiddenSyntax list1",
        "done: paragraph taskDone list1", "\\n: taskDone list1", "  : taskDone indentation hiddenSyntax list1",
        "- : listMarker hiddenSyntax list2", "sub: paragraph list2", "\\n: ", "1.: listMarker list1", " : list1",
        "one\\n: paragraph list1", "   : paragraph indentation hiddenSyntax list1", "two: paragraph list1"}},
      {"fenced code in a list item: fences, language and the item's indent are syntax",
       "- a\n\n  ```py\n  code\n    more\n  ```",
       {"- : listMarker hiddenSyntax list1", "a: paragraph list1", "\\n\\n: list1",
        "  : indentation hiddenSyntax list1", "```: codeBlock hiddenSyntax list1",
        "py: codeBlock codeLanguage hiddenSyntax list1", "\\n: codeBlock hiddenSyntax list1",
        "  : codeBlock indentation hiddenSyntax list1", "code\\n: codeBlock list1",
        "  : codeBlock indentation hiddenSyntax list1", "  more: codeBlock list1", "\\n: codeBlock hiddenSyntax list1",
        "  : codeBlock indentation hiddenSyntax list1", "```: codeBlock hiddenSyntax list1"}},
      {"indented code: four columns of each line are syntax, the rest is code",
       "    code\n     more",
       {"    : codeBlock indentation hiddenSyntax", "code\\n: codeBlock", "    : codeBlock indentation hiddenSyntax",
        " more: codeBlock"}},
      {"table: pipes and the delimiter row are syntax, the first row is the header",
       "| A | *B* |\n|:-|--:|\n| c | d |",
       {"|: table tableHeader tableDelimiter hiddenSyntax",
        " : table tableHeader",
        "A: table tableHeader tableCell",
        " : table tableHeader",
        "|: table tableHeader tableDelimiter hiddenSyntax",
        " : table tableHeader",
        "*: emphasis table tableHeader tableCell hiddenSyntax",
        "B: emphasis table tableHeader tableCell",
        "*: emphasis table tableHeader tableCell hiddenSyntax",
        " : table tableHeader",
        "|: table tableHeader tableDelimiter hiddenSyntax",
        "\\n: table",
        "|:-|--:|\\n|: table tableDelimiter hiddenSyntax",
        " : table",
        "c: table tableCell",
        " : table",
        "|: table tableDelimiter hiddenSyntax",
        " : table",
        "d: table tableCell",
        " : table",
        "|: table tableDelimiter hiddenSyntax"}},
      {"links keep their text; brackets and destinations hide",
       "[t](http://x.y \"T\") ![alt](i.png) [r][lab] <http://a.b> www.c.d\n\n[lab]: /u",
       {"[: paragraph link hiddenSyntax",
        "t: paragraph link",
        "](: paragraph link hiddenSyntax",
        "http://x.y: paragraph link linkDestination hiddenSyntax",
        " \"T\"): paragraph link hiddenSyntax",
        " : paragraph",
        "![: paragraph image hiddenSyntax",
        "alt: paragraph image",
        "](: paragraph image hiddenSyntax",
        "i.png: paragraph linkDestination image hiddenSyntax",
        "): paragraph image hiddenSyntax",
        " : paragraph",
        "[: paragraph link hiddenSyntax",
        "r: paragraph link",
        "][lab]: paragraph link hiddenSyntax",
        " : paragraph",
        "<: paragraph link hiddenSyntax",
        "http://a.b: paragraph link",
        ">: paragraph link hiddenSyntax",
        " : paragraph",
        "www.c.d: paragraph link",
        "\\n\\n: ",
        "[lab]: : referenceDefinition",
        "/u: linkDestination referenceDefinition"}},
      {"wiki links show their label, or their target",
       "[[A#b|l]] [[W]]",
       {"[[A#b|: paragraph wikiLink hiddenSyntax", "l: paragraph wikiLink", "]]: paragraph wikiLink hiddenSyntax",
        " : paragraph", "[[: paragraph wikiLink hiddenSyntax", "W: paragraph wikiLink",
        "]]: paragraph wikiLink hiddenSyntax"}},
      {"code spans, math, strikes, footnotes, escapes, entities and breaks",
       "`c` $x$ $$y$$ ~~s~~ [^1] \\* &amp; <b>\\\nz\n\n[^1]: n",
       {"`: paragraph inlineCode hiddenSyntax",
        "c: paragraph inlineCode",
        "`: paragraph inlineCode hiddenSyntax",
        " : paragraph",
        "$: paragraph inlineMath hiddenSyntax",
        "x: paragraph inlineMath",
        "$: paragraph inlineMath hiddenSyntax",
        " : paragraph",
        "$$: paragraph mathBlock hiddenSyntax",
        "y: paragraph mathBlock",
        "$$: paragraph mathBlock hiddenSyntax",
        " : paragraph",
        "~~: paragraph strikethrough hiddenSyntax",
        "s: paragraph strikethrough",
        "~~: paragraph strikethrough hiddenSyntax",
        " : paragraph",
        "[: paragraph footnoteReference",
        "^: paragraph footnoteReference hiddenSyntax",
        "1]: paragraph footnoteReference",
        " : paragraph",
        "\\: paragraph hiddenSyntax",
        "* : paragraph",
        "&amp;: paragraph characterReference",
        " : paragraph",
        "<b>: paragraph html",
        "\\: paragraph lineBreak hiddenSyntax",
        "\\n: paragraph lineBreak",
        "z: paragraph",
        "\\n\\n: ",
        "[: footnoteDefinition",
        "^: footnoteDefinition hiddenSyntax",
        "1]: : footnoteDefinition",
        "n: paragraph footnoteDefinition"}},
      {"front matter, math blocks and rules hide their fences; HTML stays",
       "---\na: b\n---\n$$\nE\n$$\n\n***\n\n<div>\n</div>",
       {"---\\n: frontMatter hiddenSyntax", "a: b: frontMatter", "\\n---: frontMatter hiddenSyntax",
        "\\n: ", "$$\\n: mathBlock hiddenSyntax", "E: mathBlock", "\\n$$: mathBlock hiddenSyntax",
        "\\n\\n: ", "***: horizontalRule hiddenSyntax", "\\n\\n: ", "<div>\\n</div>: html"}},
      {"CRLF line ends inside a quote",
       "> a\r\n> b\r\n",
       {"> : quote1 quoteMarker hiddenSyntax", "a\\r\\n: paragraph quote1",
        "> : paragraph quote1 quoteMarker hiddenSyntax", "b: paragraph quote1", "\\r\\n: "}},
  };
  for (const PictureCase& c : kCases) {
    // Names the case in a failure message, since all of them share this loop.
    SCOPED_TRACE(c.name);
    auto ast = parse(c.markdown);
    RoleRuns runs = computeRoleRuns(ast);
    expectWellFormed(runs, 0, static_cast<std::uint32_t>(c.markdown.size()));
    EXPECT_THAT(picture(ast, runs), ElementsAreArray(c.runs));
  }
}

TEST(StyleRunsTest, CodeBlocksCarryTheirLanguage) {
  // Three blocks: a first word followed by more text, no info string at all, and a tilde fence
  // with a blank before the word.
  auto ast = parse("```rust title=x\nfn\n```\n\n```\nplain\n```\n\n~~~ rust\nlet\n~~~\n");
  RoleRuns runs = computeRoleRuns(ast);
  std::vector<std::string> languages;
  for (const RoleRun& run : runs.runs) {
    const RoleSet& set = runs.roles(run);
    // Fence lines carry codeBlock and the language as well; leaving out hidden runs keeps one run
    // per block here, the code itself.
    if (set.has(Role::codeBlock) && !set.has(Role::hiddenSyntax)) {
      languages.push_back(std::string(runs.language(set)));
    }
  }
  EXPECT_THAT(languages, ElementsAre("rust", "", "rust"));
  // The two "rust" blocks share index 1, and the block without an info string uses index 0, the
  // empty name.
  EXPECT_THAT(runs.languages, ElementsAre("", "rust"));
}

TEST(StyleRunsTest, BlocksStartAtTheLinesOfLeafBlocks) {
  // The blocks start at 0, 5, 11, 16, 20 and 25. The last paragraph's text begins at 27, but its
  // block starts at 25 because lineStart goes back over the item's indent.
  const std::string text = "# T\n\n> q\n>\n> r\n\n- a\n- b\n\n  c\n";
  auto ast = parse(text);
  RoleRuns runs = computeRoleRuns(ast);
  expectWellFormed(runs, 0, static_cast<std::uint32_t>(text.size()));
  std::vector<std::string> blocks;
  for (const StyledBlock& block : runs.blocks) blocks.push_back(std::string(ast.source(block.range)));
  // Blank lines go to the block before them, container marks to the block of their line, and the
  // item with two paragraphs gives two blocks.
  EXPECT_THAT(blocks, ElementsAre("# T\n\n", "> q\n>\n", "> r\n\n", "- a\n", "- b\n\n", "  c\n"));
}

TEST(StyleRunsTest, SliceOffsetsShiftEveryRange) {
  const std::string text = "para *em*\n\n> q\n";
  auto ast = parse(text);
  RoleRuns whole = computeRoleRuns(ast);
  // The tree is the same as for the first call; the offset is added to the ranges and leaves roles
  // and run borders as they were.
  RoleRuns shifted = computeRoleRuns(ast, 1000);
  expectWellFormed(shifted, 1000, 1000 + static_cast<std::uint32_t>(text.size()));
  // picture gets the offset too, so that the shifted ranges lead back to the same text.
  EXPECT_EQ(picture(ast, whole), picture(ast, shifted, 1000));
  // ASSERT ends the test here if the counts differ, before blocks[1] is read from both results
  // below.
  ASSERT_EQ(whole.blocks.size(), shifted.blocks.size());
  // The quote's block starts at 11 in the text, after the nine bytes of "para *em*" and two line
  // ends, so it is at 1011 when shifted.
  EXPECT_EQ(shifted.blocks[1].range.begin, whole.blocks[1].range.begin + 1000);
}

TEST(StyleRunsTest, EmptyTextHasNoRuns) {
  // For an empty text, build returns before the first frame is made, so neither list gets an
  // entry.
  RoleRuns runs = computeRoleRuns(parse(""));
  EXPECT_THAT(runs.runs, IsEmpty());
  EXPECT_THAT(runs.blocks, IsEmpty());
}

TEST(StyleRunsTest, HostileNotesGiveWellFormedRuns) {
  // The shape of the result is what counts here, since these notes come without expected pictures.
  // It rests on the clamping in push and addPiece, which keeps runs ordered, and on
  // splitIntoBlocks putting a block at 0.
  for (const testsupport::NamedText& note : testsupport::pathologicalNotes()) {
    SCOPED_TRACE(note.name);
    auto ast = parse(note.text);
    RoleRuns runs = computeRoleRuns(ast);
    expectWellFormed(runs, 0, static_cast<std::uint32_t>(note.text.size()));
  }
}

}  // namespace
}  // namespace scribe
