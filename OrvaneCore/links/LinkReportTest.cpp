/*
 * Runs the link report and the anchor check over small workspaces written to a temporary directory
 * and compares the findings with hand-made expectations. In the report tests the files are written
 * first, then the workspace is opened, then makeLinkReport collects everything into one
 * LinkReport. Expectations about positions in its lists rest on the order of notes in the tree and
 * of links in each note, so adding a file or link can shift indexes and counts further down. The
 * last test needs no workspace: it calls checkAnchor with the URL of a note on disk.
 */
#include "OrvaneCore/links/LinkReport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "OrvaneCore/workspace/Workspace.h"
#include "testing/WorkspaceFixture.h"

namespace orvane {
namespace {

using ::testing::ElementsAre;
using testing::WorkspaceFixture;

TEST(LinkReport, FindsDeadAmbiguousAndHeadinglessLinks) {
  WorkspaceFixture f;
  f.dir.write("ws/Home.md",
              "# Home\n\nSee [[Plan]], [[Plan#Goals]] and [[Plan#Nowhere]].\n\n"
              "Gone: [[Missing note]]\n\n`[[Not a link]]`\n");
  f.dir.write("ws/Plan.md", "# Plan\n\n## Goals\n");
  f.dir.write("ws/Old/Plan.md", "# Old plan\n");
  f.dir.write("ws/Bundle.textbundle/text.md", "Back to [[Home]] and [[Lost]].\n");
  f.dir.write("ws/Packed.textpack", "zip bytes");
  auto& workspace = f.open();
  auto report = makeLinkReport(*workspace);

  // Home, the two Plans and the bundle. Packed.textpack is skipped before the note count goes up.
  EXPECT_EQ(report.notes, 4u);
  // Four links in Home and two in the bundle; the one in backticks gives no wiki link node.
  EXPECT_EQ(report.links, 6u) << "code spans hold no links";
  // The bundle comes ahead of Home in the tree, so "Lost" is first although Home was written
  // first.
  ASSERT_EQ(report.dead.size(), 2u) << "in tree order";
  EXPECT_EQ(report.dead[0].target, "Lost");
  EXPECT_EQ(report.dead[0].note.filename(), "Bundle.textbundle");
  EXPECT_EQ(report.dead[1].target, "Missing note");
  EXPECT_EQ(report.dead[1].line, 5u);
  EXPECT_EQ(report.dead[1].written, "[[Missing note]]");

  // [[Plan]], [[Plan#Goals]] and [[Plan#Nowhere]] each count, since an anchor does not narrow the
  // choice of note. The last one therefore gives two findings, this one and a missing heading.
  ASSERT_EQ(report.ambiguous.size(), 3u) << "every [[Plan]] could also mean Old/Plan";
  EXPECT_EQ(report.ambiguous[0].target.path(), f / "Plan.md");
  EXPECT_EQ(report.ambiguous[0].alternatives,
            std::vector<CanonicalFileURL>{*CanonicalFileURL::fromFilePath(f / "Old/Plan.md")});
  // Home.md and the winning Plan.md both lie directly in ws, while the other candidate is one
  // folder down.
  EXPECT_EQ(report.ambiguous[0].reason, WikiLinkReason::sameFolder);

  ASSERT_EQ(report.missingHeadings.size(), 1u);
  EXPECT_EQ(report.missingHeadings[0].link.anchor, "Nowhere");
  ASSERT_EQ(report.skipped.size(), 1u);
  EXPECT_EQ(report.skipped[0].filename(), "Packed.textpack");
  EXPECT_THAT(report.unreadable, ::testing::IsEmpty()) << "a zipped package is skipped, not unreadable";
}

// Anchors into other notes are checked after every note was read, those into the note itself
// as it is read: the report still lists them as the notes write them, and a target read later
// or unreadable changes nothing.
TEST(LinkReport, MissingAnchorsComeInTheOrderTheLinksAreWritten) {
  WorkspaceFixture f;
  // Eight links, two of which are fine: [[Z#Intro]] and [[#A]]. [[#Nowhere]] is found missing
  // while A is read, [[Z#Nope]] only after the pass, yet the latter is written first and must be
  // listed first.
  f.dir.write("ws/A.md", "# A\n[[Z#Nope]] [[#Nowhere]] [[Z#Intro]] [[Z#^gone]]\n[[#A]] [[B#Missing]]\n");
  f.dir.write("ws/B.md", "# B\n[[A#Absent]] [[#Lost]]\n");
  f.dir.write("ws/Z.md", "# Intro\n");
  auto& workspace = f.open();
  auto report = makeLinkReport(*workspace);
  std::vector<std::string> written;
  for (const auto& missing : report.missingHeadings) written.push_back(missing.link.written);
  // Holds only because the report sorts by each link's place among all links. Unsorted,
  // [[#Nowhere]] and [[#Lost]] would lead, followed by the rest in the order of a hash map.
  EXPECT_THAT(written,
              ElementsAre("[[Z#Nope]]", "[[#Nowhere]]", "[[Z#^gone]]", "[[B#Missing]]", "[[A#Absent]]", "[[#Lost]]"));
  ASSERT_EQ(report.missingHeadings.size(), 6u);
  EXPECT_EQ(report.missingHeadings[2].kind, AnchorKind::block);
  EXPECT_EQ(report.missingHeadings[3].target.path(), f / "B.md");
  // The target is the note linked into, not the one holding the link: B.md links to A.md here.
  EXPECT_EQ(report.missingHeadings[4].target.path(), f / "A.md");
}

// One link a line in Home.md, each with what the report must make of it.
TEST(LinkReport, ReadsLinksAsUsersWriteThem) {
  WorkspaceFixture f;
  f.dir.write("ws/Plan.md",
              "# Plan\n"
              "## **Bold** heading\n"
              "## `code` heading\n"
              "# Chapter\n"
              "## Setup\n"
              "### Section\n"
              "Closing words ^para-1\n"
              "\n"
              "- item ^item\n");
  f.dir.write("ws/Pics/diagram.svg", "<svg/>");
  f.dir.write("ws/Papers/paper.pdf", "%PDF");
  // Two files of one name in sibling folders make the photo links below ambiguous; neither lies in
  // Home's folder.
  f.dir.write("ws/A/photo.png", "png");
  f.dir.write("ws/B/photo.png", "png");
  // "ok" stands for no finding at all, so it never enters the map of verdicts.
  enum Verdict { ok, dead, ambiguous, missingHeading, missingBlock };
  const struct {
    const char* link;
    Verdict verdict;
  } kCases[] = {
      {"[[#Intro]]", ok},  // a heading of the linking note
      {"[[#Nowhere]]", missingHeading},
      {"[[#^home]]", ok},        // a block of the linking note
      {"![[diagram.svg]]", ok},  // files other than notes
      {"[[Papers/paper.pdf]]", ok},
      {"[[paper.pdf#page=2]]", ok},  // a file's anchor is no heading
      {"[[/paper.pdf]]", dead},      // folder narrowing as for notes
      {"[[diagram]]", dead},         // a file is named with its extension
      {"![[photo.png]]", ambiguous},
      {"\\![[photo.png]]", ambiguous},    // an escaped "!": a link, no embed
      {"[[Plan#**Bold** heading]]", ok},  // headings written with inline marks
      {"[[Plan#Bold heading]]", ok},
      {"[[Plan#`code` heading|the code]]", ok},
      {"[[Plan#^para-1]]", ok},  // block references
      {"[[Plan#^ITEM]]", ok},
      {"[[Plan#^nope]]", missingBlock},
      {"[[Plan#Chapter#Section]]", ok},  // nested headings
      {"[[Plan#Chapter#Setup#Section]]", ok},
      {"[[Plan#Section#Chapter]]", missingHeading},
      {"[[Plan#Plan#Section]]", missingHeading},
  };
  std::string home = "# Intro\n\nA paragraph with an id ^home\n\n";
  const std::size_t firstLine = 5;
  for (const auto& c : kCases) home += std::string(c.link) + "\n";
  f.dir.write("ws/Home.md", home);
  auto& workspace = f.open();
  auto report = makeLinkReport(*workspace);

  // A list per line rather than a single verdict, so that a link reported twice fails the
  // comparison instead of overwriting its first finding.
  std::map<std::size_t, std::vector<Verdict>> verdicts;  // by line
  for (const auto& link : report.dead) verdicts[link.line].push_back(dead);
  for (const auto& item : report.ambiguous) verdicts[item.link.line].push_back(ambiguous);
  for (const auto& item : report.missingHeadings) {
    verdicts[item.link.line].push_back(item.kind == AnchorKind::block ? missingBlock : missingHeading);
    // An empty target means the anchor was looked up in the linking note. The other missing
    // anchors in the table all point into Plan.md.
    EXPECT_EQ(item.target.path(), f / (item.link.target.empty() ? "Home.md" : "Plan.md"));
  }
  EXPECT_EQ(report.links, std::size(kCases));
  for (std::size_t k = 0; k < std::size(kCases); ++k) {
    SCOPED_TRACE(kCases[k].link);
    auto found = verdicts.find(firstLine + k);
    std::vector<Verdict> seen = found == verdicts.end() ? std::vector<Verdict>{} : found->second;
    EXPECT_EQ(seen, kCases[k].verdict == ok ? std::vector<Verdict>{} : std::vector<Verdict>{kCases[k].verdict});
  }
  // What a printer needs of a link into its own note and of an embed.
  ASSERT_FALSE(report.missingHeadings.empty());
  EXPECT_EQ(report.missingHeadings[0].link.written, "[[#Nowhere]]");
  EXPECT_EQ(report.missingHeadings[0].link.target, "");
  ASSERT_EQ(report.ambiguous.size(), 2u);
  EXPECT_EQ(report.ambiguous[0].link.written, "![[photo.png]]");
  EXPECT_TRUE(report.ambiguous[0].link.isEmbed);
  EXPECT_EQ(report.ambiguous[0].target.path(), f / "A/photo.png");
  // The backslash turns the "!" into plain text, so the written link starts at "[[".
  EXPECT_EQ(report.ambiguous[1].link.written, "[[photo.png]]");
  EXPECT_FALSE(report.ambiguous[1].link.isEmbed);
}

TEST(LinkReport, CountsLinesAtEveryKindOfLineEnd) {
  WorkspaceFixture f;
  f.dir.write("ws/CR.md", "One\r[[Gone 2]]\r\n[[Gone 3]]\n\r[[Gone 5]]\r");
  auto& workspace = f.open();
  auto report = makeLinkReport(*workspace);
  std::vector<std::size_t> lines;
  for (const auto& link : report.dead) lines.push_back(link.line);
  EXPECT_THAT(lines, ElementsAre(2u, 3u, 5u));
}

TEST(LinkReport, ListsNotesItCouldNotReadWithTheReason) {
  WorkspaceFixture f;
  f.dir.write("ws/Fine.md", "[[Textless]]");
  // A bundle with an asset but no text file: it is in the tree as a note, yet reading it fails.
  f.dir.write("ws/Textless.textbundle/assets/a.png", "png");
  f.dir.write("ws/Packed.textpack", "zip bytes");
  auto& workspace = f.open();
  auto report = makeLinkReport(*workspace);
  EXPECT_EQ(report.notes, 1u);
  ASSERT_EQ(report.unreadable.size(), 1u);
  EXPECT_EQ(report.unreadable[0].note.filename(), "Textless.textbundle");
  EXPECT_EQ(report.unreadable[0].error, std::errc::no_such_file_or_directory);
  // Both go into skipped, but only a note handed over with an error code also goes into
  // unreadable.
  EXPECT_EQ(report.skipped.size(), 2u) << "the unreadable note and the zipped package";
  // Resolving goes by the tree and does not read the target, so a bundle without text still counts
  // as found.
  EXPECT_THAT(report.dead, ::testing::IsEmpty()) << "the link names a note that exists";
}

TEST(AnchorCheck, ChecksANoteOnDiskByTheReportsRules) {
  testing::TempDir dir;
  dir.write("Plan.md", "# Chapter\n## **Bold** part\nText ^id\n");
  // The bundle's text may carry the extension "markdown" as well as the "md" used further up.
  dir.write("Bundle.textbundle/text.markdown", "# Inside\n");
  dir.write("Packed.textpack", "zip bytes");
  auto url = [&](const char* name) { return *CanonicalFileURL::fromFilePath(dir / name); };
  // Anchors are given without their leading "#". "^ID" must find "^id", so block ids match
  // regardless of case.
  const struct {
    const char* note;
    const char* anchor;
    AnchorCheck expected;
  } kCases[] = {
      {"Plan.md", "Chapter#Bold part", {AnchorKind::heading, true}},
      {"Plan.md", "**Bold** part", {AnchorKind::heading, true}},
      {"Plan.md", "Missing", {AnchorKind::heading, false}},
      {"Plan.md", "^ID", {AnchorKind::block, true}},
      {"Plan.md", "^other", {AnchorKind::block, false}},
      {"Bundle.textbundle", "Inside", {AnchorKind::heading, true}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.note) + "#" + c.anchor);
    auto check = checkAnchor(url(c.note), c.anchor);
    ASSERT_TRUE(check) << check.error().message();
    EXPECT_EQ(*check, c.expected);
  }
  // A note that cannot be read gives an error, which callers can tell apart from an anchor that is
  // merely missing.
  EXPECT_EQ(checkAnchor(url("Nowhere.md"), "x").error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(checkAnchor(url("Packed.textpack"), "x").error(), std::errc::operation_not_supported);
}

}  // namespace
}  // namespace orvane
