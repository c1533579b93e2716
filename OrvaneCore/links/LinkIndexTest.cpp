/*
 * Checks the link index on real files in a temporary workspace. One test compares the answers to
 * "who links here" with a small hand-written set of notes, one makes a chain of changes on disk
 * and compares the index that followed them with one built afresh, and one covers a note that
 * cannot be read. The comparison goes through `dump`, which prints an index as text, and
 * `fixture.settle()` has to come between a change on disk and the checks that depend on it.
 */
#include "OrvaneCore/links/LinkIndex.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "OrvaneCore/links/testhelper/RandomNotes.h"
#include "OrvaneCore/workspace/Workspace.h"
#include "Platform/AtomicWrite.h"
#include "testing/WorkspaceFixture.h"

namespace orvane {
namespace {

// Every note with every link and what it resolves to, as text: two indexes of the same
// folder must print the same.
std::string dump(const LinkIndex& index) {
  std::vector<std::string> lines;
  index.forEachNote([&](const LinkIndex::Note& note) {
    std::string line = note.url.path() + (note.unreadable ? " (unreadable)" : "") + ":";
    for (const auto& link : note.links) {
      line += fmt::format(" [{} {}:{} '{}' → '{}'{}]", describe(link.at.kind), link.at.line, link.at.column,
                          note.target(link), note.resolvedID(link), link.isAmbiguous ? " ambiguous" : "");
    }
    line += fmt::format(" headings={} ids={}", note.headings.size(), note.blockIDs.size());
    lines.push_back(std::move(line));
  });
  // `forEachNote` goes by slot, and an index that followed changes fills its slots in another
  // order than a fresh one, so the lines are sorted before comparing.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

// Gives each link as file name and line, such as "A.md:1", in the order `linksTo` returns them.
std::vector<std::string> linkingNotes(const LinkIndex& index, const std::string& path, bool inside = false) {
  std::vector<std::string> notes;
  for (const auto& ref : index.linksTo(*CanonicalFileURL::fromFilePath(path), inside)) {
    const auto& note = index.note(ref.note);
    notes.push_back(note.url.path().substr(note.url.path().rfind('/') + 1) + ":" +
                    std::to_string(index.link(ref).at.line));
  }
  return notes;
}

TEST(LinkIndex, ResolvesEveryStyleAndAnswersWhoLinksToAnItem) {
  testing::WorkspaceFixture fixture;
  // Only the first two lines lead to B.md. The code span is no link, "[[Sub]]" names a folder,
  // "[[#Top]]" is filed under A.md itself and the web address leads to no file.
  fixture.dir.write("ws/A.md",
                    "[[B]]\n[b](B.md)\n![[cat.png]]\n`[[B]]`\n[[Sub]]\n[[#Top]]\n[w](https://example.com/B.md)\n");
  fixture.dir.write("ws/B.md", "# Intro\n");
  // From Sub, "../B.md" reads as the B.md beside A.md, so both the wiki link and the Markdown link
  // here count for it.
  fixture.dir.write("ws/Sub/C.md", "[[B#Intro]]\n[x](<../B.md#Intro>)\n![](../cat.png)\n[[Gone]]\n");
  fixture.dir.write("ws/cat.png", "png");
  auto index = LinkIndex::make(fixture.open());
  EXPECT_EQ(index->noteCount(), 3u);
  // Ordered by full path and then position, so A.md comes before Sub/C.md.
  EXPECT_EQ(linkingNotes(*index, fixture / "B.md"), (std::vector<std::string>{"A.md:1", "A.md:2", "C.md:1", "C.md:2"}));
  EXPECT_EQ(linkingNotes(*index, fixture / "cat.png"), (std::vector<std::string>{"A.md:3", "C.md:3"}));
  // A folder is no wiki-link target; links into it are found with `inside`.
  EXPECT_TRUE(linkingNotes(*index, fixture / "Sub").empty());
  // Written after the index was made, so this link is found through `handle` and not through the
  // first reading.
  fixture.dir.write("ws/D.md", "[[Sub/C]]");
  fixture.settle();
  EXPECT_EQ(linkingNotes(*index, fixture / "Sub", true), (std::vector<std::string>{"D.md:1"}));
  const auto* c = index->note(*CanonicalFileURL::fromFilePath(fixture / "Sub/C.md"));
  ASSERT_TRUE(c);
  // The dead "[[Gone]]" still counts as a link of the note; it just has no resolved id.
  EXPECT_EQ(c->links.size(), 4u);
  EXPECT_EQ(c->resolvedID(c->links[3]), "");  // [[Gone]] names nothing
  EXPECT_EQ(c->anchor(c->links[0]), "Intro");
  EXPECT_EQ(c->destinationSuffix(c->links[1]), "#Intro");
}

// After every kind of change, the index that followed the events equals one built afresh;
// an edit of one note reads that note only.
TEST(LinkIndex, FollowsTheWorkspace) {
  testing::WorkspaceFixture fixture;
  testing::RandomNotes random(7);
  random.setRoot(fixture.root());
  random.write(fixture.root());
  // Links to names that the changes below give to notes and images, take away again or make
  // ambiguous.
  fixture.dir.write("ws/Hub.md", "[[Idea]] [[Plan]] [[Projects/Idea]] ![[Idea.png]] [p](Plan.md)\n");
  auto index = LinkIndex::make(fixture.open());
  // Opens a second workspace on the same folder, so nothing is shared with the index under test.
  auto fresh = [&] {
    auto workspace = Workspace::makeFolder(*PlainFolder::fromFilePath(fixture.root()), std::nullopt, fixture.parts());
    EXPECT_TRUE(workspace->activate());
    return dump(*LinkIndex::make(workspace));
  };
  // Shows that both agree before any change, so a later difference comes from following events.
  ASSERT_EQ(dump(*index), fresh());

  // The steps build on each other: the Plan.md deleted at the end is the renamed Idea.md. Keep
  // their order.
  const struct {
    const char* name;
    std::function<void()> change;
  } kChanges[] = {
      {"edit one note", [&] { ASSERT_TRUE(platform::writeFileAtomically(fixture / "Hub.md", "[[Plan]] [[Hub]]\n")); }},
      {"a new note takes a name", [&] { fixture.dir.write("ws/Idea.md", "[[Plan]]"); }},
      {"an image takes a name", [&] { fixture.dir.write("ws/Idea.png", "png"); }},
      {"rename a note", [&] { std::filesystem::rename(fixture / "Idea.md", fixture / "Plan.md"); }},
      {"new folder with notes",
       [&] {
         // "../Hub.md" still reaches Hub.md when the folder is renamed, but leads outside the
         // workspace once the note moves up to the root.
         fixture.dir.write("ws/Projects/Idea.md", "[[Hub]] [h](../Hub.md)");
         fixture.dir.write("ws/Projects/Deep/Plan.txt", "[[Idea]]");
       }},
      {"rename the folder", [&] { std::filesystem::rename(fixture / "Projects", fixture / "Work"); }},
      {"move a note out of it", [&] { std::filesystem::rename(fixture / "Work/Idea.md", fixture / "Idea.md"); }},
      {"rename the image", [&] { std::filesystem::rename(fixture / "Idea.png", fixture / "Plan.png"); }},
      {"delete notes",
       [&] {
         std::filesystem::remove(fixture / "Plan.md");
         std::filesystem::remove_all(fixture / "Work");
       }},
  };
  for (const auto& c : kChanges) {
    SCOPED_TRACE(c.name);
    std::size_t readBefore = index->notesRead();
    c.change();
    fixture.settle();
    if (std::string_view(c.name) == "edit one note") {
      // Hub.md is the one note whose text changed; any other reading would raise the count
      // further.
      EXPECT_EQ(index->notesRead(), readBefore + 1);
    }
    // Stops at the first difference, as the following steps start from this state.
    ASSERT_EQ(dump(*index), fresh());
  }
}

TEST(LinkIndex, KeepsUnreadableNotesWithoutLinks) {
  testing::WorkspaceFixture fixture;
  fixture.dir.write("ws/ok.md", "[[locked]]");
  std::string locked = fixture.dir.write("ws/locked.md", "[[ok]]");
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  auto index = LinkIndex::make(fixture.open());
  const auto* note = index->note(*CanonicalFileURL::fromFilePath(locked));
  ASSERT_TRUE(note);
  // Root can read the file despite its permissions, so the error is expected only for other users.
  if (::geteuid() != 0) {
    EXPECT_TRUE(note->unreadable);
  }
  // An unreadable note keeps its place as a target, because links resolve by name and not by its
  // contents.
  EXPECT_EQ(linkingNotes(*index, locked), (std::vector<std::string>{"ok.md:1"}));
  std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace orvane
