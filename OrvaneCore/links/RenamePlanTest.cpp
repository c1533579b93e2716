/*
 * Checks the plans made for renaming and moving items and for renaming headings, against small
 * workspaces written to disk. A case writes notes with known links, builds a LinkIndex over them,
 * asks for a plan and applies the plan's edits to the note's text in memory. Files on disk keep
 * their names and text throughout, so notes are looked up by the path they had before the
 * operation. Most comparisons are of whole texts, so an edit that strays outside its link shows up
 * as well as one that is missing.
 */
#include "OrvaneCore/links/RenamePlan.h"

#include <gtest/gtest.h>

#include "OrvaneCore/workspace/Workspace.h"
#include "Platform/AtomicWrite.h"
#include "testing/WorkspaceFixture.h"

namespace orvane {
namespace {

// Dereferences the result unchecked, so the path must be one that converts to a URL.
CanonicalFileURL url(const std::string& path) {
  return *CanonicalFileURL::fromFilePath(path);
}

// Splits at newlines without adding an empty piece for a final one: "a\n\nb\n" gives "a", "", "b".
// Blank lines in the middle are kept, so positions match the rows of a case.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    // With no newline left, the count is far too large and substr cuts it to the rest of the text.
    out.push_back(text.substr(start, end - start));
    // Without this break, npos + 1 would wrap to 0 and the loop would start over without end.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// The workspace every case starts from.
//   Hub.md  Notes/Idea.md  Archive/Idea.md  Projects/Plan.md  Projects/Deep/  Pics/cat.png
struct Folder {
  // Declared before the index, so the index is destroyed first and the fixture after it.
  testing::WorkspaceFixture fixture;
  std::unique_ptr<LinkIndex> index;

  // Writes all files before the index is made, so the index starts from the complete folder.
  // Notes/Idea.md and Archive/Idea.md share a name on purpose: a bare "Idea" can mean either.
  explicit Folder(const std::vector<std::string>& hubLines, const std::string& ideaText = "# Goals\n") {
    std::string hub;
    // One link per line, so line i of Hub.md belongs to row i of a case.
    for (const auto& line : hubLines) hub += rooted(line) + "\n";
    fixture.dir.write("ws/Hub.md", hub);
    fixture.dir.write("ws/Notes/Idea.md", ideaText);
    fixture.dir.write("ws/Archive/Idea.md", "");
    fixture.dir.write("ws/Projects/Plan.md", "");
    fixture.dir.mkdir("ws/Projects/Deep");
    fixture.dir.write("ws/Pics/cat.png", "png");
    index = LinkIndex::make(fixture.open());
  }
  // "/WS" stands for the workspace's folder.
  std::string rooted(std::string text) const {
    for (auto at = text.find("/WS"); at != std::string::npos; at = text.find("/WS", at + 1)) {
      text.replace(at, 3, fixture.root());
    }
    return text;
  }
  // The note's text once the plan's edits for it are made.
  std::string after(const RenamePlan& plan, const std::string& note) {
    auto text = platform::readWholeFile(fixture / note, 1 << 20);
    for (const auto& edits : plan.notes) {
      // Edits are filed under the note's path before the operation, so a moving note is asked for
      // by its old name.
      if (edits.note == url(fixture / note)) return applyEdits(*text, edits.edits);
    }
    // A note the plan does not list comes back unchanged, which lets cases that expect no edits
    // use the same comparison.
    return *text;
  }
};

struct Operation {
  enum Kind { rename, move } kind;
  const char* item;
  const char* argument;  // new name, or the folder to move into ("" for the root)
};

// Runs one table row against the folder's index. Paths in the row are relative to the workspace
// root, and a new name is passed on untouched, so that blank or malformed names reach planRename
// as written.
std::expected<RenamePlan, RenamePlanError> plan(Folder& folder, const Operation& operation) {
  auto item = url(folder.fixture / operation.item);
  if (operation.kind == Operation::rename) return planRename(*folder.index, item, operation.argument);
  std::string into = *operation.argument ? folder.fixture / operation.argument : folder.fixture.root();
  return planMove(*folder.index, item, url(into));
}

// Every link style, under every kind of operation: what the link reads afterwards.
TEST(RenamePlan, RewritesEachLinkInItsOwnStyle) {
  // Expected wiki links show when a folder is needed. Notes/Idea.md renamed to Concept.md is the
  // sole item of that name, so "[[Concept]]" is enough; moved to Projects it still shares "Idea"
  // with Archive/Idea.md, so the link becomes "[[Projects/Idea]]". Markdown links keep their path
  // form, and one that was percent-encoded stays so, where a plain one gets angle brackets around
  // a name with spaces.
  const struct {
    const char* name;
    Operation operation;
    // Pairs of empty strings put blank lines around the reference definition, since in Markdown it
    // cannot interrupt a paragraph.
    std::vector<std::pair<std::string, std::string>> links;  // in Hub.md: before → after
  } kCases[] = {
      {"rename a note",
       {Operation::rename, "Notes/Idea.md", "Concept.md"},
       {
           {"[[Notes/Idea]]", "[[Concept]]"},
           {"[[Notes/Idea.md#Goals|see]]", "[[Concept.md#Goals|see]]"},
           {"![[/Notes/Idea]]", "![[/Notes/Concept]]"},
           {"[a](Notes/Idea.md#Goals)", "[a](Notes/Concept.md#Goals)"},
           {"[b](<./Notes/Idea.md>)", "[b](<./Notes/Concept.md>)"},
           {"", ""},
           {"[r]: Notes/Idea.md \"T\"", "[r]: Notes/Concept.md \"T\""},
           {"", ""},
           {"[[Idea]]", "[[Idea]]"},  // it meant Archive/Idea.md, which stays
           {"`[[Notes/Idea]]` $[[Notes/Idea]]$", "`[[Notes/Idea]]` $[[Notes/Idea]]$"},
           {"[[Archive/Idea]] [w](https://x.org/Notes/Idea.md)", "[[Archive/Idea]] [w](https://x.org/Notes/Idea.md)"},
       }},
      {"rename to a name with spaces and accents",
       {Operation::rename, "Notes/Idea.md", "Grand idée.md"},
       {
           {"[[Notes/Idea]]", "[[Grand idée]]"},
           {"[a](Notes/Idea.md)", "[a](<Notes/Grand idée.md>)"},
           {"[a](Notes/Idea.md?x)", "[a](<Notes/Grand idée.md?x>)"},
           {"[a](Notes%2FIdea.md)", "[a](Notes/Grand%20idée.md)"},
       }},
      {"move a note where its name is taken",
       {Operation::move, "Notes/Idea.md", "Projects"},
       {
           {"[[Notes/Idea]]", "[[Projects/Idea]]"},  // "Idea" alone would mean both
           {"[a](Notes/Idea.md)", "[a](Projects/Idea.md)"},
           {"[a](/WS/Notes/Idea.md)", "[a](/WS/Projects/Idea.md)"},
           {"[a](file:///WS/Notes/Idea.md)", "[a](file:///WS/Projects/Idea.md)"},
       }},
      {"rename a folder",
       {Operation::rename, "Notes", "Ideas"},
       {
           {"[[Notes/Idea]]", "[[Ideas/Idea]]"},
           {"[a](Notes/Idea.md)", "[a](Ideas/Idea.md)"},
           {"[f](Notes)", "[f](Ideas)"},
       }},
      {"another item would take the name",
       {Operation::rename, "Notes/Idea.md", "Plan.md"},
       {
           {"[[Plan]]", "[[Projects/Plan]]"},  // Notes/Plan.md would come first in path order
           {"[[Notes/Idea]]", "[[Notes/Plan]]"},
       }},
      {"rename an image",
       {Operation::rename, "Pics/cat.png", "dog.png"},
       {
           {"![[cat.png]]", "![[dog.png]]"},
           {"![a cat](Pics/cat.png \"title\")", "![a cat](Pics/dog.png \"title\")"},
       }},
      {"the same place: nothing to do",
       {Operation::move, "Notes/Idea.md", "Notes"},
       {{"[[Notes/Idea]]", "[[Notes/Idea]]"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> before, expected;
    for (const auto& [from, to] : c.links) {
      before.push_back(from);
      expected.push_back(to);
    }
    // Each case gets a folder of its own, as Hub.md holds that case's links.
    Folder withLinks(before);
    // The root's path is known only once the folder exists, so "/WS" in the expected lines is
    // filled in here.
    for (auto& line : expected) line = withLinks.rooted(line);
    auto made = plan(withLinks, c.operation);
    ASSERT_TRUE(made) << made.error().describe();
    EXPECT_EQ(lines(withLinks.after(*made, "Hub.md")), expected);
    // This covers the "[[Idea]]" row too: the link has two candidates, but the one it names first
    // stays in place, so there is nothing to report.
    EXPECT_TRUE(made->reported.empty());
  }
}

// The note goes one level deeper, from Notes to Projects/Deep, so its relative Markdown links need
// one more "../". Its wiki links name items or its own heading without regard to the folder and
// stay as they are.
TEST(RenamePlan, LinksOfAMovingNoteFollowIt) {
  Folder folder({"[[Notes/Idea]]"}, "[c](../Pics/cat.png) [[Plan]] [[#Goals]] [h](../Hub.md#Top) [[Idea]]\n# Goals\n");
  auto made = plan(folder, {Operation::move, "Notes/Idea.md", "Projects/Deep"});
  ASSERT_TRUE(made);
  // [[Idea]] in the note means itself, beside it, here and there alike.
  EXPECT_EQ(folder.after(*made, "Notes/Idea.md"),
            "[c](../../Pics/cat.png) [[Plan]] [[#Goals]] [h](../../Hub.md#Top) [[Idea]]\n# Goals\n");
  // "Idea" alone would mean Archive/Idea.md from the root, so the link takes the last folder as
  // well.
  EXPECT_EQ(folder.after(*made, "Hub.md"), "[[Deep/Idea]]\n");
  // Must stop the test on failure, because both elements are read below.
  ASSERT_EQ(made->notes.size(), 2u);
  // The order of the notes in the plan is not relied on.
  const NoteEdits& moving =
      made->notes[1].note == url(folder.fixture / "Notes/Idea.md") ? made->notes[1] : made->notes[0];
  EXPECT_EQ(moving.noteAfter, url(folder.fixture / "Projects/Deep/Idea.md"));
  // Both links edited in this note have targets that stay, so the reason is the note's own move.
  EXPECT_EQ(moving.edits[0].reason, LinkEditReason::noteMoved);
}

TEST(RenamePlan, ReportsWhatItWillNotGuess) {
  // "[[Idea]]" from the root means Archive/Idea.md (path order) but could mean either.
  Folder folder({"[[Idea]]", "[[Notes/Idea]]"});
  auto made = plan(folder, {Operation::rename, "Archive/Idea.md", "Other.md"});
  ASSERT_TRUE(made);
  // Only the first link is reported: "[[Notes/Idea]]" names its folder and so has a single
  // meaning.
  ASSERT_EQ(made->reported.size(), 1u);
  EXPECT_EQ(made->reported[0].why, ReportedLink::Why::ambiguous);
  EXPECT_EQ(made->reported[0].written, "Idea");
  // Candidates come best first, under the paths they have before the rename.
  EXPECT_EQ(made->reported[0].candidates, (std::vector<CanonicalFileURL>{url(folder.fixture / "Archive/Idea.md"),
                                                                         url(folder.fixture / "Notes/Idea.md")}));
  EXPECT_EQ(made->editCount(), 0u);

  // A name a wiki link cannot hold: the Markdown link still follows.
  Folder other({"[[Notes/Idea]]", "[a](Notes/Idea.md)"});
  // In a wiki link "#" starts the anchor, so "[[C# tips]]" would read as a note "C" with a
  // heading. A Markdown link can write it as %23.
  auto hash = plan(other, {Operation::rename, "Notes/Idea.md", "C# tips.md"});
  ASSERT_TRUE(hash);
  ASSERT_EQ(hash->reported.size(), 1u);
  EXPECT_EQ(hash->reported[0].why, ReportedLink::Why::unwritable);
  EXPECT_EQ(lines(other.after(*hash, "Hub.md")),
            (std::vector<std::string>{"[[Notes/Idea]]", "[a](<Notes/C%23 tips.md>)"}));
}

// Planning leaves the folder as it was, so all rows can share one. Each row gives a piece of the
// message to expect, not the whole wording.
TEST(RenamePlan, RefusesWhatCannotBeDone) {
  Folder folder({});
  const struct {
    const char* name;
    Operation operation;
    std::string error;
  } kCases[] = {
      {"taken name", {Operation::move, "Notes/Idea.md", "Archive"}, "already exists"},
      {"a slash in the name", {Operation::rename, "Notes/Idea.md", "../Hub.md"}, "can’t contain"},
      {"empty name", {Operation::rename, "Notes/Idea.md", "  "}, "can’t be empty"},
      {"into itself", {Operation::move, "Projects", "Projects/Deep"}, "into itself"},
      {"into a note", {Operation::move, "Pics", "Hub.md"}, "not a folder"},
      {"outside", {Operation::rename, "Nowhere.md", "x.md"}, "not an item"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto made = plan(folder, c.operation);
    ASSERT_FALSE(made);
    EXPECT_NE(made.error().describe().find(c.error), std::string::npos) << made.error().describe();
  }
  // Differs from the wanted "Concept.md" only in case, and that is enough for the name to count as
  // taken.
  folder.fixture.dir.write("ws/Notes/concept.md", "");
  folder.fixture.settle();
  auto taken = plan(folder, {Operation::rename, "Notes/Idea.md", "Concept.md"});
  ASSERT_FALSE(taken);
  EXPECT_TRUE(std::holds_alternative<RenamePlanError::DestinationTaken>(taken.error().value));
  // Another spelling of its own name is the item itself.
  EXPECT_TRUE(plan(folder, {Operation::rename, "Notes/Idea.md", "IDEA.md"}));
}

TEST(RenamePlan, StartsFromWhatIsOnDisk) {
  // The index sees the link on the first line, without an extension.
  Folder folder({"[[Notes/Idea]]"});
  // Edited behind the index's back (no events handled yet).
  ASSERT_TRUE(platform::writeFileAtomically(folder.fixture / "Hub.md", "new line\n[[Notes/Idea.md]]\n"));
  auto made = plan(folder, {Operation::rename, "Notes/Idea.md", "Concept.md"});
  ASSERT_TRUE(made);
  // The edit has to fit the new text: the link now sits on the second line and ends in ".md",
  // which is kept. Positions taken from the indexed text would hit "new line" instead.
  EXPECT_EQ(folder.after(*made, "Hub.md"), "new line\n[[Concept.md]]\n");
}

TEST(HeadingRename, RenamesTheHeadingAndEveryAnchorToIt) {
  testing::WorkspaceFixture fixture;
  // Both parts hold a "Goals" heading, so a bare "#Goals" means the first and the second needs its
  // part named.
  fixture.dir.write("ws/Book.md",
                    "# Part one\n## Goals\nx [[#Goals]] [[#Part one#Goals]] [[Book#Goals|g]]\n# Part two\n## Goals\n"
                    "[[#Part two#Goals]] [[#^id]]\n");
  // Besides plain anchors this holds one with other case and extra spaces, one in a code span, a
  // link without an anchor and an anchor to no heading. The last three must never change.
  fixture.dir.write("ws/Reader.md",
                    "[[Book#Goals]] [[Book#Part one]] [[Book# part one # goals ]] [[Book#Part two]]\n"
                    "`[[Book#Part one]]` [[Book]] [[Book#Missing]]\n");
  auto index = LinkIndex::make(fixture.open());
  // Reads the file afresh for each plan; none is written back, so every plan below starts from the
  // same text.
  auto text = [&](const std::string& note, const RenamePlan& plan) {
    auto bytes = platform::readWholeFile(fixture / note, 1 << 20);
    for (const auto& edits : plan.notes) {
      if (edits.note == url(fixture / note)) return applyEdits(*bytes, edits.edits);
    }
    return *bytes;
  };

  auto chapter = planHeadingRename(*index, url(fixture / "Book.md"), "Part one", "First *part*");
  ASSERT_TRUE(chapter) << chapter.error().describe();
  // The heading line keeps its markup, while anchors are written with the plain text.
  EXPECT_EQ(chapter->newHeading, "First part");
  EXPECT_EQ(text("Book.md", *chapter),
            "# First *part*\n## Goals\nx [[#Goals]] [[#First part#Goals]] [[Book#Goals|g]]\n# Part two\n## Goals\n"
            "[[#Part two#Goals]] [[#^id]]\n");
  // "# part one " matches despite case and spaces; only the name is replaced and the spaces around
  // it stay.
  EXPECT_EQ(text("Reader.md", *chapter),
            "[[Book#Goals]] [[Book#First part]] [[Book# First part # goals ]] [[Book#Part two]]\n"
            "`[[Book#Part one]]` [[Book]] [[Book#Missing]]\n");

  // The second "Goals", named through its chapter: "#Goals" alone still means the first.
  auto second = planHeadingRename(*index, url(fixture / "Book.md"), "Part two#Goals", "Aims");
  ASSERT_TRUE(second);
  // The first part's "Goals" and the links to it are untouched, though the heading text is the
  // same.
  EXPECT_EQ(text("Book.md", *second),
            "# Part one\n## Goals\nx [[#Goals]] [[#Part one#Goals]] [[Book#Goals|g]]\n# Part two\n## Aims\n"
            "[[#Part two#Aims]] [[#^id]]\n");

  // Renaming the first "Goals" would let "#Goals" fall through to the second.
  auto first = planHeadingRename(*index, url(fixture / "Book.md"), "Goals", "Aims");
  ASSERT_TRUE(first);
  // Links that reach the first "Goals" follow it, both the bare one and the one through "part
  // one".
  EXPECT_EQ(text("Reader.md", *first),
            "[[Book#Aims]] [[Book#Part one]] [[Book# part one # Aims ]] [[Book#Part two]]\n"
            "`[[Book#Part one]]` [[Book]] [[Book#Missing]]\n");

  auto unwritable = planHeadingRename(*index, url(fixture / "Book.md"), "Part two", "C# notes");
  ASSERT_TRUE(unwritable);
  // "#" separates the levels of an anchor, so these links cannot hold the new name. The plan is
  // still made, and they are reported.
  EXPECT_EQ(unwritable->reported.size(), 2u);  // [[#Part two#Goals]] and [[Book#Part two]]

  // Refused outright: a heading that does not exist, a new text of more than one line, and an
  // empty one.
  EXPECT_FALSE(planHeadingRename(*index, url(fixture / "Book.md"), "Nope", "X"));
  EXPECT_FALSE(planHeadingRename(*index, url(fixture / "Book.md"), "Goals", "two\nlines"));
  EXPECT_FALSE(planHeadingRename(*index, url(fixture / "Book.md"), "Goals", ""));
}

}  // namespace
}  // namespace orvane
