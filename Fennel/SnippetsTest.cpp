/*
 * Checks snippets against exact strings, and the link, image and definition forms also by parsing
 * them again. readBack does the parsing: it reduces the tree to the fields of the first link-like
 * node plus a count of such nodes, so a test can compare them with the arguments it started from.
 */
#include "Fennel/Snippets.h"

#include <gtest/gtest.h>

#include "Fennel/AST.h"
#include "Fennel/internal/LinkSyntax.h"

namespace fennel {
namespace {

// The defaults stand for a parse that found nothing: `count` is 0 and `kind` stays `document`,
// which readBack gives no found node.
struct ReadBack {
  NodeKind kind = NodeKind::document;
  std::string text;
  std::string destination;
  std::string title;
  std::size_t count = 0;  // link-like nodes found
};

// What a snippet parses back to: its first link, image, autolink or definition.
ReadBack readBack(const std::string& markdown) {
  auto ast = AST::fromMarkdown(markdown);
  ReadBack result;
  for (NodeIndex i = 0; i < ast->nodes().size(); ++i) {
    const Node& node = ast->node(i);
    if (node.kind != NodeKind::link && node.kind != NodeKind::image && node.kind != NodeKind::autolink &&
        node.kind != NodeKind::referenceDefinition)
      continue;
    // Later matches are counted but not stored, so a label that breaks into a second link shows up
    // as a count of 2 while the fields still describe the first.
    if (result.count++ > 0) continue;
    result.kind = node.kind;
    // A definition's text is its label cut from the source, with any backslashes still in it; the
    // other kinds give their readable text.
    result.text = node.kind == NodeKind::referenceDefinition ? std::string(ast->source(ast->details(i).label))
                                                              : ast->humanizedText(node.content);
    result.destination = ast->destination(i);
    // This too is a source slice, so its escapes must be undone before it can equal the title
    // passed in.
    result.title = internal::unescapeMarkdown(ast->source(ast->details(i).title));
  }
  return result;
}

TEST(SnippetsTest, LinksAndImagesReadBackAsWritten) {
  // Each case serves for a link and an image. "a(1).png" stays bare because its parentheses
  // balance, while the lone one in "a(.png" needs a backslash.
  const struct {
    const char* name;
    std::optional<std::string> label;
    std::string url;
    std::optional<std::string> title;
    const char* expected;  // nullptr: only the round trip is checked
  } kCases[] = {
      {"plain", "Doc", "files/doc.pdf", std::nullopt, "[Doc](files/doc.pdf)"},
      {"title", "Doc", "a.pdf", "The doc", "[Doc](a.pdf \"The doc\")"},
      {"spaces in the path", "My file", "my file.pdf", std::nullopt, "[My file](<my file.pdf>)"},
      {"markdown in the label", "a [b] *c* `d` \\ e|f $g$ _h_ ~i~ <j> &amp;", "u.md", std::nullopt, nullptr},
      {"parentheses", "p", "a(1).png", std::nullopt, "[p](a(1).png)"},
      {"unbalanced parenthesis", "p", "a(.png", std::nullopt, "[p](a\\(.png)"},
      {"angle brackets and backslashes", "p", "<a\\b>.png", std::nullopt, "[p](<\\<a\\\\b\\>.png>)"},
      {"quotes in the title", "p", "u", "say \"hi\" \\o/", "[p](u \"say \\\"hi\\\" \\\\o/\")"},
      {"an entity-like destination", "p", "a&amp;b", std::nullopt, "[p](a\\&amp;b)"},
      {"empty destination", "p", "", std::nullopt, "[p](<>)"},
      {"non-ASCII", "Ça va 😀", "dossier/été.png", "é", "[Ça va 😀](dossier/été.png \"é\")"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string link = markdownLink(c.label, c.url, c.title, false);
    if (c.expected) {
      EXPECT_EQ(link, c.expected);
    }
    ReadBack read = readBack(link);
    EXPECT_EQ(read.count, 1u);
    EXPECT_EQ(read.kind, NodeKind::link);
    EXPECT_EQ(read.text, c.label.value_or(c.url));
    EXPECT_EQ(read.destination, c.url);
    EXPECT_EQ(read.title, c.title.value_or(""));

    std::string image = markdownImage(c.label, c.url, c.title);
    // Holds because every case has a label. Without one the link would show the URL and the image
    // an empty label.
    EXPECT_EQ(image, "!" + link);
    EXPECT_EQ(readBack(image).kind, NodeKind::image);
    EXPECT_EQ(readBack(image).destination, c.url);
  }
}

TEST(SnippetsTest, PreviewsAreEmbedsAndBareAddressesAutolinks) {
  EXPECT_EQ(markdownLink(std::nullopt, "https://example.com/a?b=c", std::nullopt, false),
            "<https://example.com/a?b=c>");
  // The space rules out an autolink, so the URL serves as the label too, and the destination needs
  // angle brackets.
  EXPECT_EQ(markdownLink(std::nullopt, "https://example.com/a b", std::nullopt, false),
            "[https://example.com/a b](<https://example.com/a b>)");
  // The preview is decided before the autolink test, so this URL does not become "<...>".
  EXPECT_EQ(markdownLink(std::nullopt, "https://example.com", std::nullopt, true), "![](https://example.com)");
  EXPECT_EQ(markdownLink("Notes", "file:///home/me/Notes", std::nullopt, false), "[Notes](file:///home/me/Notes)");
  EXPECT_EQ(markdownFile("report.pdf", "assets/report.pdf", true), "![report.pdf](assets/report.pdf)");
  EXPECT_EQ(markdownFile("archive.zip", "assets/archive.zip", false), "[archive.zip](assets/archive.zip)");
  EXPECT_EQ(markdownImage(std::nullopt, "assets/cat.png", std::nullopt), "![](assets/cat.png)");
  EXPECT_EQ(readBack("<https://example.com/a?b=c>").destination, "https://example.com/a?b=c");
}

TEST(SnippetsTest, ReferenceDefinitionsReadBack) {
  EXPECT_EQ(referenceDefinition("label", "link"), "[label]: link");
  EXPECT_EQ(referenceDefinition("Big [one]", "my target"), "[Big \\[one\\]]: <my target>");
  // Unescaped brackets cannot stand in a link label, so "[x][Big [one]]" is no link and the
  // definition is the first node found.
  ReadBack read = readBack("[x][Big [one]]\n\n" + referenceDefinition("Big [one]", "my target"));
  EXPECT_EQ(read.kind, NodeKind::referenceDefinition);
  EXPECT_EQ(read.destination, "my target");
  // Without a label there is no definition to write; the text says so by not parsing as one.
  EXPECT_EQ(readBack(referenceDefinition("", "link")).count, 0u);
}

TEST(SnippetsTest, LineEndsInLabelsAndTitlesBecomeSpaces) {
  // "\r\n" counts as one line end and leaves one space, not two.
  std::string link = markdownLink("two\nlines", "u", "a\r\ntitle", false);
  EXPECT_EQ(link, "[two lines](u \"a title\")");
}

}  // namespace
}  // namespace fennel
