/*
 * Checks backlinks and unlinked mentions against small workspaces written to disk, and the
 * per-note search against literal texts. The workspace tests write their files first and then
 * build the index from the opened fixture, since the index has to see them.
 */
#include "OrvaneCore/links/Backlinks.h"

#include <gtest/gtest.h>

#include "testing/WorkspaceFixture.h"

namespace orvane {
namespace {

// Dereferences the result unchecked, so the path must be one that fromFilePath accepts.
CanonicalFileURL url(const std::string& path) {
  return *CanonicalFileURL::fromFilePath(path);
}

// Three links lead to Idea.md: two from Hub.md and one from the note itself. The "[[Idea]]" in a
// code span is not a link and must not be counted.
TEST(Backlinks, ListsEveryLinkToTheItemWithItsLine) {
  testing::WorkspaceFixture fixture;
  fixture.dir.write("ws/Notes/Idea.md", "# Goals\nSee [[#Goals]].\n");
  fixture.dir.write("ws/Hub.md", "Intro\r\n![[Idea#Goals]] and [md](Notes/Idea.md)\r\n`[[Idea]]`\n");
  fixture.dir.write("ws/Other.md", "[[Elsewhere]] [[Notes]]\n");
  fixture.dir.write("ws/Notes/pic.png", "png");
  fixture.dir.write("ws/Gallery.md", "![p](Notes/pic.png)\n");
  auto index = LinkIndex::make(fixture.open());

  auto found = backlinks(*index, url(fixture / "Notes/Idea.md"));
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].note, url(fixture / "Hub.md"));
  EXPECT_TRUE(found[0].isEmbed);
  EXPECT_EQ(found[0].target, "Idea");
  EXPECT_EQ(found[0].anchor, "Goals");
  EXPECT_EQ(found[0].line, 2u);
  // The context stops before the "\r\n" that ends the line.
  EXPECT_EQ(found[0].context, "![[Idea#Goals]] and [md](Notes/Idea.md)");
  EXPECT_EQ(found[1].kind, NoteLinkKind::inlineLink);
  EXPECT_EQ(found[1].target, "Notes/Idea.md");
  // The note's own "[[#Goals]]" links to itself, as "[[Idea#Goals]]" written there would.
  EXPECT_EQ(found[2].note, url(fixture / "Notes/Idea.md"));
  EXPECT_EQ(found[2].target, "");
  EXPECT_EQ(found[2].anchor, "Goals");
  EXPECT_EQ(found[2].resolvesTo, url(fixture / "Notes/Idea.md"));
  EXPECT_EQ(found[2].line, 2u);

  // A folder's backlinks are the links into it ("[[Notes]]" names no note).
  auto into = backlinks(*index, url(fixture / "Notes"));
  // The three links to Idea.md plus the one to pic.png. They come in the order of the linking
  // notes, Gallery.md, Hub.md, Notes/Idea.md, so the picture is first.
  EXPECT_EQ(into.size(), 4u);
  EXPECT_EQ(into.front().resolvesTo.path(), fixture / "Notes/pic.png");
  EXPECT_EQ(into.back().resolvesTo.path(), fixture / "Notes/Idea.md");
}

TEST(Backlinks, UnlinkedMentionsAreWholeWordsOutsideCodeAndLinks) {
  struct Case {
    const char* text;
    std::vector<std::uint32_t> lines;  // of each mention found
  } cases[] = {
      {"Meeting notes are here.\n", {1}},
      {"about MEETING NOTES, and meeting notes.\n", {1, 1}},
      {"The Méeting Nótes said so\n", {1}},        // accents ignored
      {"premeeting notes, meeting notesy\n", {}},  // not whole words
      {"`meeting notes`\n\n```\nmeeting notes\n```\n$meeting notes$\n", {}},
      {"[[Meeting notes]] [meeting notes](x.md) <b title=\"meeting notes\">\n", {}},
      {"---\ntitle: meeting notes\n---\n# Meeting notes\r\nline\rmeeting notes!\n", {4, 6}},
      {"Ünïcode: «meeting notes» and 会议meeting notes\n", {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::uint32_t> lines;
    for (const auto& mention :
         unlinkedMentionsIn(CanonicalFileURL::fromNormalizedPath("/n.md"), c.text, "Meeting notes")) {
      // Cutting the text at the reported bytes shows whether the conversion from UTF-16 units
      // held, which matters where characters beyond ASCII precede the match.
      std::string_view found = std::string_view(c.text).substr(mention.begin, mention.end - mention.begin);
      EXPECT_TRUE(found.starts_with("M") || found.starts_with("m")) << found;
      EXPECT_TRUE(found.ends_with("s") || found.ends_with("S")) << found;
      lines.push_back(mention.line);
    }
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(Backlinks, UnlinkedMentionsOverTheWorkspaceLeaveTheNoteItselfOut) {
  testing::WorkspaceFixture fixture;
  fixture.dir.write("ws/Idea.md", "Idea is mentioned here too.\n");
  fixture.dir.write("ws/A.md", "An idea.\n");
  fixture.dir.write("ws/B.md", "[[Idea]] is linked, but this Idea is not.\n");
  fixture.dir.write("ws/C.md", "Ideas\n");
  auto index = LinkIndex::make(fixture.open());
  // With no title given, the file name's stem "Idea" is searched. "Ideas" in C.md fails as a whole
  // word, and the linked "[[Idea]]" in B.md is skipped.
  auto found = unlinkedMentions(*index, url(fixture / "Idea.md"));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].note, url(fixture / "A.md"));
  EXPECT_EQ(found[1].note, url(fixture / "B.md"));
  // Columns count from 1: 29 characters stand before the unlinked "Idea".
  EXPECT_EQ(found[1].column, 30u);
  EXPECT_EQ(unlinkedMentions(*index, url(fixture / "Idea.md"), {}, 1).size(), 1u);
}

}  // namespace
}  // namespace orvane
