/*
 * Parses short Markdown texts and checks the resulting tree, its ranges and its lookups. Most
 * tests go through parse, which also demands that the tree has no structural violations, and then
 * either flatten the tree with outline or pick nodes by kind with nodesOf. Expectations compare
 * slices of the source instead of byte numbers, so they stay readable and still fail when a range
 * is one byte off. The tests share no state and leave the process-wide anchor setting alone, so
 * their order does not matter.
 */
#include "Fennel/AST.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Fennel/internal/TreeChecks.h"

namespace fennel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// For texts within kMaxMarkdownBytes only: the first expectation records a refusal but does not
// return, and the lines after it need a value. A test of the refusal calls fromMarkdown directly.
AST parse(std::string text) {
  auto ast = AST::fromMarkdown(std::move(text));
  EXPECT_TRUE(ast.has_value());
  EXPECT_THAT(internal::treeViolations(*ast), IsEmpty());
  return std::move(*ast);
}

// "kind:source" for every node of the given kinds, in document order, with its depth as
// leading dots: a compact picture of what the parser saw.
std::vector<std::string> outline(const AST& ast, std::initializer_list<NodeKind> kinds = {}) {
  std::vector<std::string> lines;
  auto nodes = ast.nodes();
  std::vector<int> depth(nodes.size(), 0);
  // Starts at 1 because node 0 is the document, which is not listed. A parent comes before its
  // children, so its depth is already known when a child reads it.
  for (NodeIndex i = 1; i < nodes.size(); ++i) {
    depth[i] = depth[nodes[i].parent] + 1;
    // Filtering comes after the depth is stored, so nodes that are left out still count towards
    // the dots of those below them. An empty list of kinds lets every node through.
    if (kinds.size() && std::find(kinds.begin(), kinds.end(), nodes[i].kind) == kinds.end()) continue;
    // Children of the document have depth 1 and get no dot; a paragraph in a list item has depth 3
    // and gets two.
    lines.push_back(std::string(static_cast<std::size_t>(depth[i] - 1), '.') +
                    std::string(nodeKindName(nodes[i].kind)) + ":" + std::string(ast.source(nodes[i].range)));
  }
  return lines;
}

// Indices come out in ascending order, so element 0 is the first such node in the document.
std::vector<NodeIndex> nodesOf(const AST& ast, NodeKind kind) {
  std::vector<NodeIndex> found;
  for (NodeIndex i = 0; i < ast.nodes().size(); ++i) {
    if (ast.node(i).kind == kind) found.push_back(i);
  }
  return found;
}

TEST(ASTTest, BlocksComeFromCommonMarkWithExactRanges) {
  AST ast = parse(
      "# Title #\n"
      "\n"
      "Setext\n"
      "===\n"
      "\n"
      "> quote\n"
      "> - item\n"
      "\n"
      "    indented\n"
      "\n"
      "1. one\n"
      "2. two\n"
      "\n"
      "***\n"
      "<div>\n"
      "html\n"
      "</div>\n");
  // A range is one unbroken slice of the source. The quote therefore keeps the "> " that starts
  // its second line, while the paragraph inside it begins after the mark and the indented code
  // after its four spaces.
  EXPECT_THAT(outline(ast, {NodeKind::heading, NodeKind::paragraph, NodeKind::blockQuote, NodeKind::list,
                            NodeKind::listItem, NodeKind::codeBlock, NodeKind::thematicBreak, NodeKind::htmlBlock}),
              ElementsAre("heading:# Title #", "heading:Setext\n===", "blockQuote:> quote\n> - item",
                          ".paragraph:quote", ".list:- item", "..listItem:- item", "...paragraph:item",
                          "codeBlock:indented", "list:1. one\n2. two", ".listItem:1. one", "..paragraph:one",
                          ".listItem:2. two", "..paragraph:two", "thematicBreak:***",
                          "htmlBlock:<div>\nhtml\n</div>"));
  NodeIndex atx = nodesOf(ast, NodeKind::heading)[0];
  // The content of an ATX heading leaves out both the opening marks and the closing run of "#".
  EXPECT_EQ(ast.source(ast.node(atx).content), "Title");
  EXPECT_EQ(ast.source(ast.details(atx).marker), "#");
  NodeIndex setext = nodesOf(ast, NodeKind::heading)[1];
  EXPECT_EQ(ast.node(setext).level, 1);
  EXPECT_TRUE(ast.node(setext).has(NodeFlag::setext));
  EXPECT_EQ(ast.source(ast.node(setext).content), "Setext");
  AST spaced = parse("Spaced  \t\n---\n");
  EXPECT_EQ(spaced.source(spaced.node(nodesOf(spaced, NodeKind::heading)[0]).content), "Spaced")
      << "trailing white space is not part of the text";
  // Element 1, because element 0 is the bullet list inside the quote.
  NodeIndex ordered = nodesOf(ast, NodeKind::list)[1];
  EXPECT_TRUE(ast.node(ordered).has(NodeFlag::ordered));
  // For an ordered list, `number` is the one its first item is written with.
  EXPECT_EQ(ast.details(ordered).number, 1u);
}

TEST(ASTTest, BlockEndsAreExactWhereCmarkIsALineOff) {
  // cmark-gfm reports an HTML block closed by its end condition as ending a line early, and a
  // setext heading or a fenced code block closed by the next line as ending on that line.
  AST ast = parse(
      "<!-- one line -->\n"
      "<!--\n"
      "x\n"
      "-->\n"
      "para\n"
      "\n"
      "- ```\n"
      "  code\n"
      "not in the list\n"
      "\n"
      "Title\n"
      "===\n"
      "next\n");
  // An end that is a line early would drop "-->" from the second HTML block; one that is a line
  // late would pull "not in the list" into the code block or "next" into the heading. The fence
  // inside the list item is never closed: it ends because the next line is not indented enough to
  // belong to the item.
  EXPECT_THAT(outline(ast, {NodeKind::htmlBlock, NodeKind::paragraph, NodeKind::codeBlock, NodeKind::heading}),
              ElementsAre("htmlBlock:<!-- one line -->", "htmlBlock:<!--\nx\n-->", "paragraph:para",
                          "..codeBlock:```\n  code", "paragraph:not in the list", "heading:Title\n===",
                          "paragraph:next"));
}

TEST(ASTTest, FencedCodeAndMathBlocksKnowTheirFencesAndContent) {
  // `content` is the slice between the fences without its last line break. It is a single range
  // too, so code inside a quote keeps the "> " of its inner lines: "a\n> b".
  const struct {
    const char* name;
    const char* text;
    NodeKind kind;
    const char* content;
    const char* info;
    bool closed;
  } kCases[] = {
      {"closed code", "```swift\nlet a = 1\n```\n", NodeKind::codeBlock, "let a = 1", "swift", true},
      {"unclosed code runs to the end", "~~~\nx\ny\n", NodeKind::codeBlock, "x\ny", "", false},
      {"longer closing fence", "```\na\n`````\n", NodeKind::codeBlock, "a", "", true},
      {"empty code", "```\n```\n", NodeKind::codeBlock, "", "", true},
      {"code in a quote", "> ```\n> a\n> b\n> ```\n", NodeKind::codeBlock, "a\n> b", "", true},
      {"math block", "$$\n\\frac{a}{b}\n+ c\n$$\n", NodeKind::mathBlock, "\\frac{a}{b}\n+ c", "", true},
      {"math block interrupts a paragraph", "text\n$$\nx\n$$\n", NodeKind::mathBlock, "x", "", true},
      {"unclosed math block", "$$\nx\n", NodeKind::mathBlock, "x", "", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    AST ast = parse(c.text);
    auto blocks = nodesOf(ast, c.kind);
    // Fatal, because blocks[0] is read next. A failure here leaves the whole test, so the cases
    // after it do not run.
    ASSERT_EQ(blocks.size(), 1u);
    const Node& block = ast.node(blocks[0]);
    EXPECT_EQ(ast.source(block.content), c.content);
    EXPECT_EQ(ast.source(ast.details(blocks[0]).info), c.info);
    EXPECT_EQ(block.has(NodeFlag::closed), c.closed);
  }
  // What is inside a math block is never read as Markdown.
  AST ast = parse("$$\n- not a list\n# not a heading\n$$\n");
  EXPECT_THAT(nodesOf(ast, NodeKind::list), IsEmpty());
  EXPECT_THAT(nodesOf(ast, NodeKind::heading), IsEmpty());
}

TEST(ASTTest, InlineConstructsHaveExactRanges) {
  const struct {
    const char* name;
    const char* text;
    std::vector<std::string> expected;
  } kCases[] = {
      {"code span", "a `b` c", {"codeSpan:`b`"}},
      {"code span with double backticks", "``a ` b``", {"codeSpan:``a ` b``"}},
      {"unmatched backticks stay text", "``a`", {}},
      {"inline math", "area $\\pi r^2$ here", {"inlineMath:$\\pi r^2$"}},
      {"prices are not math", "costs $5 and $6", {}},
      {"display math", "x $$a+b$$ y", {"displayMath:$$a+b$$"}},
      {"escaped dollar", "\\$a$", {"escape:\\$"}},
      {"wiki link", "see [[Note#Intro|the intro]]", {"wikiLink:[[Note#Intro|the intro]]"}},
      {"wiki link needs a target or anchor", "[[]] [[ ]]", {}},
      {"wiki link stays on one line", "[[a\nb]]", {}},
      {"link", "[a](b.md \"T\")", {"link:[a](b.md \"T\")"}},
      {"image in a link", "[![a](i.png)](u)", {"link:[![a](i.png)](u)", ".image:![a](i.png)"}},
      {"emphasis", "*a* **b** ~~c~~", {"emphasis:*a*", "strong:**b**", "strikethrough:~~c~~"}},
      {"nested emphasis", "***a***", {"emphasis:***a***", ".strong:**a**"}},
      {"intraword underscores stay text", "snake_case_name", {}},
      {"autolink", "<https://a.b/c>", {"autolink:<https://a.b/c>"}},
      {"bare address", "see www.example.com.", {"autolink:www.example.com"}},
      {"bare address in a link is the link's", "[http://a.com](http://b.com)", {"link:[http://a.com](http://b.com)"}},
      {"raw HTML", "a <span class=\"x\">b</span>", {"inlineHTML:<span class=\"x\">", "inlineHTML:</span>"}},
      {"entity", "&copy; &bogus;", {"entity:&copy;"}},
      {"hard break", "a  \nb", {"hardBreak:  \n"}},
      {"code span wins over a link", "[a `]`](b)", {"link:[a `]`](b)", ".codeSpan:`]`"}},
      {"math wins over emphasis inside it", "$a*b*c$", {"inlineMath:$a*b*c$"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    AST ast = parse(c.text);
    std::vector<std::string> lines;
    // With no kinds given, outline lists everything below the document. The paragraph itself is
    // skipped and its inline nodes lose the one dot it adds, so a dot still left in `expected`
    // means nesting inside another inline node, as with the image in a link.
    for (std::string& line : outline(ast)) {
      if (line.starts_with("paragraph:")) continue;
      lines.push_back(line.substr(1));  // inside the paragraph
    }
    EXPECT_EQ(lines, c.expected);
  }
}

TEST(ASTTest, LinksKnowTheirDestinationTitleAndForm) {
  // Five links in written order: [a], [b], [d][ref], [ref] and [e](). The image has its own kind
  // and is not among them, and "[e]()" is a link although its destination is empty.
  AST ast = parse(
      "[a](<my file.png> 'T') [b](x\\(1\\).png) ![c](../p/a%20b.png)\n"
      "[d][ref] [ref] [e]()\n"
      "\n"
      "[Ref]: <dest 1> \"Title\"\n");
  auto links = nodesOf(ast, NodeKind::link);
  ASSERT_EQ(links.size(), 5u);
  // The details give the destination as written but without its angle brackets. The unescaped form
  // comes from AST::destination, which turns "x\\(1\\).png" into "x(1).png".
  EXPECT_EQ(ast.source(ast.details(links[0]).destination), "my file.png");
  EXPECT_TRUE(ast.node(links[0]).has(NodeFlag::pointy));
  EXPECT_EQ(ast.source(ast.details(links[0]).title), "T");
  EXPECT_EQ(ast.destination(links[1]), "x(1).png");
  EXPECT_TRUE(ast.node(links[2]).has(NodeFlag::reference));
  // The label is the second bracket, the one that is looked up, not the link text "d".
  EXPECT_EQ(ast.source(ast.details(links[2]).label), "ref");
  EXPECT_TRUE(ast.node(links[3]).has(NodeFlag::reference));
  EXPECT_EQ(ast.destination(links[4]), "");
  NodeIndex image = nodesOf(ast, NodeKind::image)[0];
  // Percent escapes are left as they are: destination() resolves Markdown escapes, not URL
  // encoding.
  EXPECT_EQ(ast.destination(image), "../p/a%20b.png");

  // The definition is written "[Ref]" and the links say "ref"; labels are folded before the
  // lookup, so "REF" finds it as well.
  auto definition = ast.referenceDefinition("REF");
  ASSERT_TRUE(definition);
  EXPECT_EQ(ast.destination(*definition), "dest 1");
  EXPECT_EQ(ast.source(ast.details(*definition).title), "Title");
  EXPECT_TRUE(ast.node(*definition).has(NodeFlag::pointy));
}

TEST(ASTTest, ReferenceDefinitionsLeaveTheParagraphAndResolveLaterLinks) {
  AST ast = parse(
      "[a]: /one\n"
      "[b]:\n"
      "  /two\n"
      "  'title'\n"
      "text [a] [b]\n"
      "\n"
      "- [c]: /three\n"
      "\n"
      "[c] [undefined]\n");
  // The paragraph starts only after the two definitions, though no blank line separates them. The
  // definition of [c] carries two dots because it sits in a list item in a list.
  EXPECT_THAT(outline(ast, {NodeKind::referenceDefinition, NodeKind::paragraph}),
              ElementsAre("referenceDefinition:[a]: /one", "referenceDefinition:[b]:\n  /two\n  'title'",
                          "paragraph:text [a] [b]", "..referenceDefinition:[c]: /three", "paragraph:[c] [undefined]"));
  // The three are [a], [b] and [c]. A definition inside a list item serves the whole document,
  // while [undefined] has none and stays text.
  EXPECT_EQ(nodesOf(ast, NodeKind::link).size(), 3u);
  EXPECT_EQ(ast.destination(*ast.referenceDefinition("b")), "/two");
  // The first definition of a label wins.
  AST twice = parse("[x]: /first\n[X]: /second\n");
  // [X] and [x] fold to the same label, so the second definition is a duplicate and does not
  // replace the first.
  EXPECT_EQ(twice.destination(*twice.referenceDefinition("x")), "/first");
}

TEST(ASTTest, FootnotesStayWhereTheyAreWrittenEvenWhenUnused) {
  AST ast = parse(
      "Text[^1] and [^missing].\n"
      "\n"
      "> [^q]: inside a quote\n"
      "\n"
      "[^1]: The note\n"
      "    continues here.\n"
      "\n"
      "[^unused]: Never referred to\n"
      "\n"
      "After.\n");
  // Definitions are listed where they are written, whether or not something refers to them, and
  // the one in the quote stays the quote's child. [^missing] has no definition, so it gets no
  // node, which is also why the lookup at the end finds nothing.
  EXPECT_THAT(outline(ast, {NodeKind::footnoteDefinition, NodeKind::footnoteReference, NodeKind::blockQuote}),
              ElementsAre(".footnoteReference:[^1]", "blockQuote:> [^q]: inside a quote",
                          ".footnoteDefinition:[^q]: inside a quote",
                          "footnoteDefinition:[^1]: The note\n    continues here.",
                          "footnoteDefinition:[^unused]: Never referred to"));
  auto definition = ast.footnoteDefinition("1");
  ASSERT_TRUE(definition);
  EXPECT_EQ(ast.source(ast.details(*definition).label), "1");
  auto reference = ast.footnoteReference("1");
  ASSERT_TRUE(reference);
  EXPECT_EQ(ast.source(ast.node(*reference).range), "[^1]");
  EXPECT_FALSE(ast.footnoteReference("missing"));
}

TEST(ASTTest, TablesTasksAndFrontMatter) {
  AST ast = parse(
      "---\n"
      "title: Trip\n"
      "---\n"
      "Intro line\n"
      "| Item | Qty |\n"
      "|:-----|----:|\n"
      "| `a|b` | [[Note]] |\n"
      "| only |\n"
      "\n"
      "- [ ] open\n"
      "- [x] done\n"
      "- [y] not a task\n");
  // The table takes its header line even without a blank line after "Intro line", and the
  // delimiter row gets no tableRow. Cells are split at "|" before inline content is read, so
  // "`a|b`" becomes two cells; that fills both columns and the "[[Note]]" cell is dropped. The
  // short row has one cell, with no node for the missing one. A checkbox is not part of its
  // paragraph, but "[y]" is ordinary text and stays in it.
  EXPECT_THAT(outline(ast, {NodeKind::frontMatter, NodeKind::paragraph, NodeKind::table, NodeKind::tableRow,
                            NodeKind::tableCell}),
              ElementsAre("frontMatter:---\ntitle: Trip\n---", "paragraph:Intro line",
                          "table:| Item | Qty |\n|:-----|----:|\n| `a|b` | [[Note]] |\n| only |",
                          ".tableRow:| Item | Qty |", "..tableCell:Item", "..tableCell:Qty",
                          ".tableRow:| `a|b` | [[Note]] |", "..tableCell:`a", "..tableCell:b`",
                          ".tableRow:| only |", "..tableCell:only", "..paragraph:open", "..paragraph:done",
                          "..paragraph:[y] not a task"));
  auto fm = nodesOf(ast, NodeKind::frontMatter);
  // Front matter content keeps its last line break, unlike the content of a code block.
  EXPECT_EQ(ast.source(ast.node(fm[0]).content), "title: Trip\n");
  auto cells = nodesOf(ast, NodeKind::tableCell);
  // For a table cell, `level` holds the column's alignment, hence the cast; for a heading it is
  // the heading level.
  EXPECT_EQ(static_cast<TableAlignment>(ast.node(cells[0]).level), TableAlignment::left);
  EXPECT_EQ(static_cast<TableAlignment>(ast.node(cells[1]).level), TableAlignment::right);
  EXPECT_TRUE(ast.node(nodesOf(ast, NodeKind::tableRow)[0]).has(NodeFlag::header));
  auto items = nodesOf(ast, NodeKind::listItem);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_TRUE(ast.node(items[0]).has(NodeFlag::task));
  EXPECT_FALSE(ast.node(items[0]).has(NodeFlag::checked));
  EXPECT_TRUE(ast.node(items[1]).has(NodeFlag::checked));
  EXPECT_EQ(ast.source(ast.details(items[1]).checkbox), "[x]");
  EXPECT_FALSE(ast.node(items[2]).has(NodeFlag::task));
}

TEST(ASTTest, ByteOrderMarkLineEndingsTabsAndNulKeepPositionsExact) {
  // `text` is a std::string built with an explicit length where it holds a NUL, since a plain
  // literal would stop there: "a\0b\n\n# Title\n" is 13 bytes. The byte order mark takes three
  // bytes at the front and must stay outside the heading's range without shifting it.
  const struct {
    const char* name;
    std::string text;
    const char* heading;
  } kCases[] = {
      {"byte order mark", "\xEF\xBB\xBF# Title\n", "# Title"},
      {"CRLF", "para\r\n\r\n## Title\r\n", "## Title"},
      {"lone CR", "para\r\r### Title\r", "### Title"},
      {"tab after the marks", "#\tTitle\n", "#\tTitle"},
      {"NUL before the heading", std::string("a\0b\n\n# Title\n", 13), "# Title"},
      {"NUL in the heading", std::string("# Ti\0tle\n", 9), nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    AST ast = parse(c.text);
    auto headings = nodesOf(ast, NodeKind::heading);
    ASSERT_EQ(headings.size(), 1u);
    if (c.heading) {
      EXPECT_EQ(ast.source(ast.node(headings[0]).range), c.heading);
    } else {
      // A null `heading` marks the case whose expected text itself contains a NUL, which a const
      // char* cannot carry. The 8 bytes are the 9 of the input without the line break.
      EXPECT_EQ(ast.source(ast.node(headings[0]).range), std::string("# Ti\0tle", 8));
    }
  }
}

TEST(ASTTest, LineNumbersCountEveryKindOfLineEnd) {
  AST ast = parse("a\rb\r\nc\nd\r\r");
  const std::string& text = ast.markdown();
  for (auto [letter, line] : {std::pair{'a', 1u}, {'b', 2u}, {'c', 3u}, {'d', 4u}}) {
    EXPECT_EQ(ast.lineNumber(static_cast<std::uint32_t>(text.find(letter))), line) << letter;
  }
  EXPECT_EQ(ast.lineNumber(static_cast<std::uint32_t>(text.size()) + 10), 6u) << "past the end: the last line";
}

TEST(ASTTest, BlockIDsEndParagraphsAndNameListItemsByTheirFirstParagraph) {
  // An id at the end of an item's first paragraph belongs to the list item; one in a later
  // paragraph belongs to that paragraph. In the cases with a null `id`, `owner` is only a filler,
  // because no node may carry an id there.
  const struct {
    const char* name;
    const char* text;
    NodeKind owner;  // document: no id
    const char* id;
  } kCases[] = {
      {"paragraph", "Some text ^abc-1", NodeKind::paragraph, "abc-1"},
      {"on the last line, spaces after", "Two\nlines ^x \t", NodeKind::paragraph, "x"},
      {"alone on its line", "Text\n^own", NodeKind::paragraph, "own"},
      {"list item", "- item ^li\n", NodeKind::listItem, "li"},
      {"task item", "- [ ] task ^t\n", NodeKind::listItem, "t"},
      {"a later paragraph of an item", "- item\n\n  more ^p\n", NodeKind::paragraph, "p"},
      {"quoted", "> quoted ^q\n", NodeKind::paragraph, "q"},
      {"before a table", "Lead ^lead\n| a |\n| - |\n", NodeKind::paragraph, "lead"},
      {"glued to a word", "no^id", NodeKind::document, nullptr},
      {"empty", "text ^", NodeKind::document, nullptr},
      {"other characters", "text ^a_b", NodeKind::document, nullptr},
      {"inside code", "`code ^c`", NodeKind::document, nullptr},
      {"footnote reference", "text [^1]\n\n[^1]: x", NodeKind::document, nullptr},
      {"not on the last line", "text ^a\nmore", NodeKind::document, nullptr},
      {"headings carry none", "# Title ^h\n", NodeKind::document, nullptr},
      {"table cells carry none", "| a |\n| - |\n| b ^t |\n", NodeKind::document, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    AST ast = parse(c.text);
    std::vector<std::string> ids;
    for (NodeIndex i = 0; i < ast.nodes().size(); ++i) {
      // Every node is visited, not just paragraphs and items, so an id attached to an unexpected
      // kind of node is caught by the check below.
      if (ast.details(i).blockID.empty()) continue;
      EXPECT_EQ(ast.node(i).kind, c.owner);
      ids.emplace_back(ast.source(ast.details(i).blockID));
    }
    if (c.id == nullptr) {
      EXPECT_THAT(ids, IsEmpty());
      continue;
    }
    // Exactly one entry: a list item and its first paragraph must not both carry the id.
    EXPECT_THAT(ids, ElementsAre(c.id));
    auto found = ast.blockWithID(c.id);
    ASSERT_TRUE(found);
    EXPECT_EQ(ast.node(*found).kind, c.owner);
  }
  // Ids compare ignoring ASCII case; the first block with an id keeps it.
  AST ast = parse("First ^Same\n\nSecond ^same\n");
  auto found = ast.blockWithID("SAME");
  ASSERT_TRUE(found);
  // Both blocks carry the id once case is ignored, so the range shows which of them the lookup
  // returned.
  EXPECT_EQ(ast.source(ast.node(*found).range), "First ^Same");
  EXPECT_FALSE(ast.blockWithID("^same")) << "the id is given without its caret";
  EXPECT_FALSE(ast.blockWithID("other"));
}

TEST(ASTTest, RefusesOnlyTextsLargerThanTheLimit) {
  EXPECT_TRUE(AST::fromMarkdown(""));
  // These bytes are not valid UTF-8; encoding is no reason for a refusal, only size is.
  EXPECT_TRUE(AST::fromMarkdown("\xFF\xFE invalid \xC3"));
  // One byte over the limit. The size is checked before parsing, so the test costs the allocation
  // of the string but no parse of it.
  std::string huge(kMaxMarkdownBytes + 1, 'a');
  EXPECT_FALSE(AST::fromMarkdown(std::move(huge)));
}

TEST(ASTTest, CopiesShareTheTextAndChildrenAreListedInOrder) {
  AST ast = parse("- a\n- b\n- c\n");
  AST copy = ast;
  // Comparing addresses shows that both ASTs hold the very same string; equal contents would also
  // pass for a deep copy.
  EXPECT_EQ(&copy.markdown(), &ast.markdown());
  NodeIndex list = nodesOf(ast, NodeKind::list)[0];
  std::vector<std::string> items;
  // Only the items appear, not the paragraphs inside them, because children() steps over whole
  // subtrees.
  for (NodeIndex child : ast.children(list)) items.push_back(std::string(ast.source(ast.node(child).range)));
  EXPECT_THAT(items, ElementsAre("- a", "- b", "- c"));
}

}  // namespace
}  // namespace fennel
