/*
 * Checks wiki link resolution and link destinations against real files in temporary folders. Each
 * workspace test writes its files, builds the entry tree from disk, indexes that tree and then
 * looks names up, in that order, since the index is a snapshot that points into the tree. Expected
 * targets are mostly written as paths below the workspace root, best first, so one list covers
 * both the target and the ranking of its alternatives.
 */
#include "OrvaneCore/wikilinks/WikiLinks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "OrvaneCore/entries/TreeBuilder.h"
#include "testing/TempDir.h"
#include "testing/Urls.h"

namespace orvane {
namespace {

using testing::url;

class WikiLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* file : {"Notes/Idea.md", "Archive/Notes/Idea.md", "Top.md", "Pair/Twin.md", "Pair/Twin.txt",
                             "Pair/Twin.textbundle/text.md", "Other/Twin.txt", "Caf\xC3\xA9.md", "Pics/Idea.png",
                             "Loose/notes.pdf"}) {
      f.dir.write(std::string("ws/") + file, "x");
    }
    // A folder named like the notes: it must not turn up among the candidates for "Idea".
    f.dir.mkdir("ws/Idea");
    entries = buildChildren(*PlainFolder::fromFilePath(f.root()), /*recursive=*/true, {});
    index = OpenableFileIndex::build(entries);
  }
  // `from` need not exist on disk, as only its parent path is used to find siblings; "Notes/x.md"
  // stands for any note in Notes. Without `in` the fixture's own index is searched.
  std::optional<WikiLinkResolution<WorkspaceEntryPtr>> resolution(const std::string& link, const std::string& from,
                                                                  const OpenableFileIndex* in = nullptr) {
    return resolveWikiLink(in ? *in : index, url(f.root()), link, url(f / from));
  }
  // Target and alternatives as paths below the root.
  std::vector<std::string> resolve(const std::string& link, const std::string& from,
                                   const OpenableFileIndex* in = nullptr) {
    auto resolved = resolution(link, from, in);
    std::vector<std::string> out;
    if (!resolved) return out;
    out.push_back(*resolved->target->canonicalFileURL().relativePathFrom(url(f.root())));
    for (const auto& e : resolved->alternatives) out.push_back(*e->canonicalFileURL().relativePathFrom(url(f.root())));
    return out;
  }
  // A notes folder "ws" inside a temporary folder.
  struct Folder {
    testing::TempDir dir;
    std::string root() const { return dir / "ws"; }
    std::string operator/(std::string_view relative) const { return root() + "/" + std::string(relative); }
  } f;
  // The index keeps plain pointers into this tree, so it is declared after it and destroyed first.
  // A test that reassigns `entries` must rebuild `index` before using it again.
  WorkspaceEntryList entries;
  OpenableFileIndex index;
};

// "Twin" shows the steps together: the variants in Pair collapse to Twin.md, which ties in depth
// with Other/Twin.txt, and "other" sorts before "pair". "Twin.txt" is looked up as a whole name,
// so Twin.md is no candidate and cannot hide Pair/Twin.txt. "/Idea" fails because an absolute link
// without folders accepts items directly in the root only.
TEST_F(WikiLinksTest, ResolvesByNameFoldersAndCloseness) {
  struct Case {
    const char* link;
    const char* from;
    std::vector<std::string> expected;
  } const kCases[] = {
      {"Idea", "Notes/x.md", {"Notes/Idea.md", "Archive/Notes/Idea.md"}},
      {"Idea", "Archive/Notes/x.md", {"Archive/Notes/Idea.md", "Notes/Idea.md"}},
      {"Idea", "Top.md", {"Notes/Idea.md", "Archive/Notes/Idea.md"}},
      {"Archive/Notes/Idea", "Top.md", {"Archive/Notes/Idea.md"}},
      {"Notes/Idea", "Top.md", {"Notes/Idea.md", "Archive/Notes/Idea.md"}},
      {"/Notes/Idea", "Top.md", {"Notes/Idea.md"}},
      {"/Idea", "Top.md", {}},
      {"/Top", "Notes/x.md", {"Top.md"}},
      {"IDEA.MD", "Notes/x.md", {"Notes/Idea.md", "Archive/Notes/Idea.md"}},
      {"cafe\xCC\x81", "Top.md", {"Caf\xC3\xA9.md"}},
      {"Twin", "Top.md", {"Other/Twin.txt", "Pair/Twin.md"}},  // equal depth: path order
      {"Twin.txt", "Top.md", {"Other/Twin.txt", "Pair/Twin.txt"}},
      {"Twin.textbundle", "Top.md", {"Pair/Twin.textbundle"}},
      {"//Notes//Idea/", "Top.md", {"Notes/Idea.md"}},
      {"Long/Archive/Notes/Idea", "Top.md", {}},
      {"notes", "Top.md", {}},
      {"", "Top.md", {}},
      {"/", "Top.md", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.link) + " from " + c.from);
    EXPECT_EQ(resolve(c.link, c.from), c.expected);
  }
}

// The reason compares just the first two candidates. From Top.md neither Idea.md has the linking
// note beside it, and Notes/Idea.md wins with one path component fewer than Archive/Notes/Idea.md.
TEST_F(WikiLinksTest, SaysWhyTheTargetWon) {
  struct Case {
    const char* link;
    const char* from;
    WikiLinkReason reason;
  } const kCases[] = {
      {"Idea", "Notes/x.md", WikiLinkReason::sameFolder},
      {"Idea", "Top.md", WikiLinkReason::fewerComponents},
      {"Top", "Top.md", WikiLinkReason::onlyCandidate},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(resolution(c.link, c.from)->reason, c.reason);
  }
  // Two notes of equal depth, neither beside Top.md, leave only the path to decide, and "a" sorts
  // before "b".
  f.dir.write("ws/A/Same.md", "x");
  f.dir.write("ws/B/Same.md", "x");
  entries = buildChildren(*PlainFolder::fromFilePath(f.root()), true, {});
  index = OpenableFileIndex::build(entries);
  auto tie = resolution("Same", "Top.md");
  ASSERT_TRUE(tie);
  EXPECT_EQ(tie->reason, WikiLinkReason::pathOrder);
  EXPECT_EQ(tie->target->canonicalFileURL(), url(f / "A/Same.md"));
}

TEST_F(WikiLinksTest, OtherFilesAreNamedWithTheirExtensionUnderTheSameRules) {
  f.dir.write("ws/Notes/Idea.png", "x");
  entries = buildChildren(*PlainFolder::fromFilePath(f.root()), true, {});
  // Lookups below pass this index explicitly; the fixture's `index` was built from the tree just
  // replaced.
  const OpenableFileIndex files = OpenableFileIndex::buildOfOtherFiles(entries);
  struct Case {
    const char* link;
    std::vector<std::string> expected;
  } const kCases[] = {
      {"Idea.png", {"Notes/Idea.png", "Pics/Idea.png"}},  // beside the linking note first
      {"Pics/IDEA.PNG", {"Pics/Idea.png"}},
      {"/Loose/notes.pdf", {"Loose/notes.pdf"}},
      {"/notes.pdf", {}},
      {"Idea", {}},     // a file is named with its extension
      {"Top.md", {}},   // notes are the other index's
      {"Notes", {}},    // folders are never candidates
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(resolve(c.link, "Notes/x.md", &files), c.expected);
  }
}

// One name in the whole index: its single bucket must still be searched.
TEST(WikiLinks, AnIndexOfOneNameFindsIt) {
  testing::TempDir dir;
  dir.write("ws/cat.png", "x");
  dir.write("ws/Note.md", "x");
  auto entries = buildChildren(*PlainFolder::fromFilePath(dir / "ws"), true, {});
  auto files = OpenableFileIndex::buildOfOtherFiles(entries);
  // The size counts keys, not files. Other files get one key each, while a note with an extension
  // gets two, so Note.md would show here if it were indexed.
  ASSERT_EQ(files.size(), 1u);
  auto found = resolveWikiLink(files, url(dir / "ws"), "cat.png", url(dir / "ws/Note.md"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->target->canonicalFileURL(), url(dir / "ws/cat.png"));
}

// Many notes under one name share one key: all are candidates, in tree order, and names
// hashed next to that crowd are still found on their own.
TEST(WikiLinks, ManyNotesOfOneNameAreOneKey) {
  testing::TempDir dir;
  for (int i = 0; i < 400; ++i) {
    char folder[16];
    // Zero padding gives every folder a three-digit name, from "000" to "399", which also makes
    // each second note's name unique.
    std::snprintf(folder, sizeof folder, "%03d", i);
    dir.write(std::string("ws/") + folder + "/README.md", "x");
    dir.write(std::string("ws/") + folder + "/note " + folder + ".md", "x");
  }
  auto entries = buildChildren(*PlainFolder::fromFilePath(dir / "ws"), true, {});
  auto index = OpenableFileIndex::build(entries);
  std::vector<const OpenableFileIndex::Note*> found;
  // `candidates` compares names as given, so they must already be folded: "readme", not "README".
  index.candidates("readme", found);
  // The expected order is read from the tree itself, so the test does not depend on how the
  // builder sorts folders.
  std::vector<const WorkspaceEntry*> inTreeOrder;
  for (const auto& folder : entries) {
    for (const auto& child : *folder->children()) {
      if (child->filename() == "README.md") inTreeOrder.push_back(child.get());
    }
  }
  ASSERT_EQ(inTreeOrder.size(), 400u);
  // Equal sizes are asserted first because the loop indexes both lists by `found`'s length.
  ASSERT_EQ(found.size(), 400u);
  for (std::size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i]->entry, inTreeOrder[i]) << i;
  index.candidates("readme.md", found);
  EXPECT_EQ(found.size(), 400u);
  for (const char* name : {"note 000", "note 399.md"}) {
    index.candidates(name, found);
    EXPECT_EQ(found.size(), 1u) << name;
  }
  // A name nobody has must end its probe at a free slot. The 1600 keys ask for a table of 4096
  // slots, of which the 802 distinct names take one each.
  index.candidates("note 400", found);
  EXPECT_TRUE(found.empty());
}

// The fragment is split from the path on reading and put back by `urlString`. An empty one, as in
// "Plan.md#", still gives a destination but no anchor, whereas an https URL gives none at all.
TEST(LinkDestination, CarriesAHeadingAnchor) {
  auto withAnchor = LinkDestination::fromURL(*platform::URL::parse("file:///notes/Plan.md#Intro"));
  ASSERT_TRUE(withAnchor);
  EXPECT_EQ(withAnchor->file.path(), "/notes/Plan.md");
  EXPECT_EQ(withAnchor->headingAnchor, "Intro");
  EXPECT_EQ(withAnchor->urlString(), "file:///notes/Plan.md#Intro");
  auto empty = LinkDestination::fromURL(*platform::URL::parse("file:///notes/Plan.md#"));
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->headingAnchor);
  EXPECT_FALSE(LinkDestination::fromURL(*platform::URL::parse("https://example.org/Plan.md#Intro")));
}

}  // namespace
}  // namespace orvane
