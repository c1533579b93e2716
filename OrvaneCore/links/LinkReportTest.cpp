#include "OrvaneCore/links/LinkReport.h"

#include <gtest/gtest.h>

#include "OrvaneCore/workspace/Workspace.h"
#include "testing/WorkspaceFixture.h"

namespace orvane {
namespace {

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

  EXPECT_EQ(report.notes, 4u);
  EXPECT_EQ(report.links, 6u) << "code spans hold no links";
  ASSERT_EQ(report.dead.size(), 2u) << "in tree order";
  EXPECT_EQ(report.dead[0].target, "Lost");
  EXPECT_EQ(report.dead[0].note.filename(), "Bundle.textbundle");
  EXPECT_EQ(report.dead[1].target, "Missing note");
  EXPECT_EQ(report.dead[1].line, 5u);

  ASSERT_EQ(report.ambiguous.size(), 3u) << "every [[Plan]] could also mean Old/Plan";
  EXPECT_EQ(report.ambiguous[0].target.path(), f / "Plan.md");
  EXPECT_EQ(report.ambiguous[0].alternatives, std::vector<CanonicalFileURL>{*CanonicalFileURL::fromFilePath(f / "Old/Plan.md")});
  EXPECT_EQ(report.ambiguous[0].reason, WikiLinkReason::sameFolder);

  ASSERT_EQ(report.missingHeadings.size(), 1u);
  EXPECT_EQ(report.missingHeadings[0].link.anchor, "Nowhere");
  ASSERT_EQ(report.skipped.size(), 1u);
  EXPECT_EQ(report.skipped[0].filename(), "Packed.textpack");
}

}  // namespace
}  // namespace orvane
