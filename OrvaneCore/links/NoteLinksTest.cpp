/*
 * Checks the link index by what a rename depends on: the Markdown is parsed with fennel, scanned
 * by scanNoteLinks, and the byte ranges it returns are cut out of the same text and compared with
 * what a person would mark. The later tests cover the one-line snippets shown for a link and the
 * reading of a Markdown destination as a local path. The last one joins both halves: it scans a
 * note, swaps the target range for a newly written destination, then scans the result again and
 * expects the new path back.
 */
#include "OrvaneCore/links/NoteLinks.h"

#include <gtest/gtest.h>

#include "OrvaneCore/links/LinkDestinations.h"

namespace orvane {
namespace {

// A link with its ranges already cut out as text, so that a case can be written by hand and a
// wrong offset shows up as wrong text.
struct Found {
  NoteLinkKind kind;
  std::string target;
  std::string anchor;
  bool isEmbed;
  std::uint32_t line;
  std::uint32_t column;
  bool operator==(const Found&) const = default;
};

// Lets a failed EXPECT_EQ print the links in readable form.
std::ostream& operator<<(std::ostream& out, const Found& found) {
  return out << describe(found.kind) << " '" << found.target << "' #'" << found.anchor << "' embed=" << found.isEmbed
             << " " << found.line << ":" << found.column;
}

std::vector<Found> linksIn(const std::string& text) {
  auto ast = fennel::AST::fromMarkdown(text);
  EXPECT_TRUE(ast);
  std::vector<Found> found;
  for (const NoteLink& link : scanNoteLinks(*ast).links) {
    // The ranges are byte offsets into the very text that was parsed, so they cut it directly; an
    // absent anchor has equal ends and gives an empty string.
    found.push_back({link.kind, text.substr(link.targetBegin, link.targetEnd - link.targetBegin),
                     text.substr(link.anchorBegin, link.anchorEnd - link.anchorBegin), link.isEmbed, link.line,
                     link.column});
  }
  return found;
}

TEST(NoteLinks, FindsEveryLinkStyleWithItsRanges) {
  using K = NoteLinkKind;
  // Lines and columns point at the first character of the construct. In the first case the embed's
  // "!" is character 56, so the column is 56; behind an escaped "!" the link itself starts at 3. A
  // wiki target stops before "#", while a Markdown target keeps its fragment and its angle
  // brackets. In the last case "é" is two bytes but one column, and the stray byte is another, so
  // "[[" at byte offset 4 is column 4 and not 5.
  const struct {
    const char* name;
    std::string text;
    std::vector<Found> links;
  } kCases[] = {
      {"wiki forms",
       "See [[Idea]], [[Projects/Idea.md#Goals|the goals]] and ![[cat.png]].\n",
       {{K::wikiLink, "Idea", "", false, 1, 5},
        {K::wikiLink, "Projects/Idea.md", "Goals", false, 1, 15},
        {K::wikiLink, "cat.png", "", true, 1, 56}}},
      {"same-note anchor and nested anchor",
       "[[#Intro]] [[Book#Part one#Intro]]",
       {{K::wikiLink, "", "Intro", false, 1, 1}, {K::wikiLink, "Book", "Part one#Intro", false, 1, 12}}},
      {"escaped bang makes no embed", "\\![[Idea]]", {{K::wikiLink, "Idea", "", false, 1, 3}}},
      {"markdown forms",
       "[a](Other.md#Plan) ![b](<img/my cat.png>)\n\n[ref]: ../x%20y.md \"T\"\n",
       {{K::inlineLink, "Other.md#Plan", "Plan", false, 1, 1},
        {K::image, "<img/my cat.png>", "", false, 1, 20},
        {K::referenceDefinition, "../x%20y.md", "", false, 3, 1}}},
      {"code, math and HTML hold no links",
       "`[[A]]` $[[B]]$ <a href=\"[[C]]\">\n\n```\n[[D]] [e](f.md)\n```\n\n$$\n[[E]]\n$$\n\n    [[F]]\n",
       {}},
      {"reference uses carry no destination",
       "[text][r] [r]\n\n[r]: r.md\n",
       {{K::referenceDefinition, "r.md", "", false, 3, 1}}},
      {"CRLF and lone CR count lines",
       "a\r\nb\r[[X]]\r\n[[Y]]",
       {{K::wikiLink, "X", "", false, 3, 1}, {K::wikiLink, "Y", "", false, 4, 1}}},
      {"columns count characters, an ill-formed byte as one", "é\xff [[X]]", {{K::wikiLink, "X", "", false, 1, 4}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(linksIn(c.text), c.links);
  }
}

TEST(NoteLinks, HeadingsAndBlockIDs) {
  std::string text = "# One *big* idea\n\nText ^para-1\n\n- item ^Item\n\nSetext `x`\n---\n";
  auto ast = fennel::AST::fromMarkdown(text);
  NoteLinks links = scanNoteLinks(*ast);
  // ASSERT rather than EXPECT, because the lines below index into the vector.
  ASSERT_EQ(links.headings.size(), 2u);
  EXPECT_EQ(links.headings[0].text, "One big idea");
  EXPECT_EQ(text.substr(links.headings[0].contentBegin, links.headings[0].contentEnd - links.headings[0].contentBegin),
            "One *big* idea");
  EXPECT_EQ(links.headings[1].text, "Setext x");
  EXPECT_EQ(links.headings[1].line, 7u);
  ASSERT_EQ(links.blockIDs.size(), 2u);
  // The range leaves out the "^", and the id keeps its case, as "Item" shows.
  EXPECT_EQ(text.substr(links.blockIDs[0].begin, links.blockIDs[0].end - links.blockIDs[0].begin), "para-1");
  EXPECT_EQ(text.substr(links.blockIDs[1].begin, links.blockIDs[1].end - links.blockIDs[1].begin), "Item");
}

TEST(NoteLinks, SnippetsAreOneReadableLine) {
  // Offset 10 is the "[[": six bytes of first line with its LF, then "see ". The CR before the LF
  // is left out as well.
  EXPECT_EQ(lineSnippet("first\nsee [[X]] here\r\nlast", 10), "see [[X]] here");
  // The ill-formed byte comes back as U+FFFD, so a snippet can be shown as valid UTF-8.
  EXPECT_EQ(lineSnippet("bad \xff byte [[X]]", 11), "bad \xEF\xBF\xBD byte [[X]]");
  // 605 characters with the link at 300, cut to about 40: text goes missing on both sides, so both
  // ends carry the mark.
  std::string longLine = std::string(300, 'a') + "[[X]]" + std::string(300, 'b');
  std::string cut = lineSnippet(longLine, 300, 40);
  EXPECT_TRUE(cut.starts_with("…") && cut.ends_with("…")) << cut;
  EXPECT_NE(cut.find("[[X]]"), std::string::npos) << cut;
}

TEST(LinkDestinations, ReadsLocalPathsOnly) {
  using F = DestinationStyle::Form;
  // Paths are resolved against the folder "/n/a": "../My%20Plan.md?v=1#A" climbs to "/n", is
  // unescaped, and leaves "?v=1#A" as the suffix. Too many ".." stop at the root, and a "%"
  // without two hex digits stays as it is. For rows without a path the form is a filler that the
  // loop never compares.
  const struct {
    const char* destination;
    std::optional<std::string> path;
    F form;
    std::string suffix;
  } kCases[] = {
      {"Other.md", "/n/a/Other.md", F::relative, ""},
      {"./sub/../x y.md#Plan", "/n/a/x y.md", F::relative, "#Plan"},
      {"../My%20Plan.md?v=1#A", "/n/My Plan.md", F::relative, "?v=1#A"},
      {"100%.md", "/n/a/100%.md", F::relative, ""},
      {"/abs/Note.md", "/abs/Note.md", F::absolute, ""},
      {"file:///abs/Caf%C3%A9.md", "/abs/Café.md", F::fileURL, ""},
      {"FILE://localhost/abs/x.md", "/abs/x.md", F::fileURL, ""},
      {"file://server/share/x.md", std::nullopt, F::relative, ""},
      {"https://example.com/x.md", std::nullopt, F::relative, ""},
      {"mailto:me@example.com", std::nullopt, F::relative, ""},
      {"#Intro", std::nullopt, F::relative, ""},
      {"C:/x.md", std::nullopt, F::relative, ""},
      {"../../../../up.md", "/up.md", F::relative, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.destination);
    // The first argument is the destination with its Markdown escapes resolved, the second the one
    // written in the note; here the two are the same.
    auto found = localDestination(c.destination, c.destination, "/n/a");
    ASSERT_EQ(found.has_value(), c.path.has_value());
    if (!found) continue;
    EXPECT_EQ(found->path, *c.path);
    EXPECT_EQ(found->style.form, c.form);
    EXPECT_EQ(found->suffix, c.suffix);
  }
}

// Whatever a file is called, the destination written for it reads back as its path, in the
// form and escaping the note used.
TEST(LinkDestinations, WrittenDestinationsReadBackAsThePath) {
  // Names whose characters mean something in Markdown or in a URL. Written raw, "#" would start a
  // fragment and a space would end a bare destination.
  const char* kNames[] = {"plain.md",     "with space.md", "hash#tag.md",    "100%.md", "what?.md",
                          "paren (1).md", "a<b>.md",       "back\\slash.md", "Café.md", "a]b[c.md"};
  const struct {
    const char* name;
    const char* written;  // the link the note had, to the same folder
  } kStyles[] = {
      {"bare relative", "[x](old.md)"},        {"pointy", "[x](<old file.md>)"},
      {"percent", "[x](old%20file.md)"},       {"percent beyond ASCII", "[x](Caf%C3%A9.md)"},
      {"dot slash", "[x](./old.md#Sec)"},      {"absolute", "[x](/n/a/old.md)"},
      {"file URL", "[x](file:///n/a/old.md)"},
  };
  for (const auto& style : kStyles) {
    for (const char* name : kNames) {
      SCOPED_TRACE(std::string(style.name) + " → " + name);
      std::string note = std::string(style.written) + "\n";
      auto ast = fennel::AST::fromMarkdown(note);
      NoteLinks links = scanNoteLinks(*ast);
      ASSERT_EQ(links.links.size(), 1u);
      const NoteLink& link = links.links[0];
      std::string written = note.substr(link.targetBegin, link.targetEnd - link.targetBegin);
      auto old = localDestination(links.destinations[0], written, "/n/a");
      ASSERT_TRUE(old);
      // A sibling of the base folder "/n/a", so a relative destination has to climb out of it
      // first.
      std::string path = std::string("/n/b/") + name;
      std::string reference = destinationReference(path, "/n/a", old->style, old->suffix);
      // Only the target range is replaced. It includes the angle brackets of a pointy destination,
      // which is why writtenDestination is told whether there were any.
      std::string rewritten = note.substr(0, link.targetBegin) +
                              writtenDestination(reference, link.isPointy, old->style) + note.substr(link.targetEnd);
      auto again = fennel::AST::fromMarkdown(rewritten);
      NoteLinks reread = scanNoteLinks(*again);
      ASSERT_EQ(reread.links.size(), 1u) << rewritten;
      const NoteLink& now = reread.links[0];
      // Uses the ranges of the second scan: the new destination may differ in length, so the old
      // end no longer fits.
      auto back = localDestination(reread.destinations[0],
                                   rewritten.substr(now.targetBegin, now.targetEnd - now.targetBegin), "/n/a");
      ASSERT_TRUE(back) << rewritten;
      EXPECT_EQ(back->path, path) << rewritten;
      EXPECT_EQ(back->suffix, old->suffix) << rewritten;
      EXPECT_EQ(back->style.form, old->style.form) << rewritten;
      // Outside the destination nothing moved.
      EXPECT_EQ(rewritten.substr(0, now.targetBegin), note.substr(0, link.targetBegin));
      // Each text is cut at its own end offset, so the rest must match although it may have
      // shifted.
      EXPECT_EQ(rewritten.substr(now.targetEnd), note.substr(link.targetEnd));
    }
  }
}

}  // namespace
}  // namespace orvane
