#include "OrvaneCore/workspace/Workspace.h"

#include <gtest/gtest.h>

#include "testing/WorkspaceFixture.h"
#include "testing/Urls.h"

namespace orvane {
namespace {

using testing::WorkspaceFixture;

using testing::url;

// The workspace keeps its name index no longer than its tree: notes that arrive later are
// found by the next resolution, and the winner among equals is chosen as the rules say.
TEST(WorkspaceWikiLinks, TheIndexFollowsTheTree) {
  WorkspaceFixture f;
  f.dir.write("ws/Top.md", "x");
  f.open();
  auto top = f.workspace->resolveWikiLink("Top", url(f / "Top.md"));
  ASSERT_TRUE(top);
  EXPECT_EQ(top->reason, WikiLinkReason::onlyCandidate);
  EXPECT_FALSE(f.workspace->resolveWikiLink("Same", url(f / "Top.md")));

  f.dir.write("ws/A/Same.md", "x");
  f.dir.write("ws/B/Same.md", "x");
  ASSERT_TRUE(f.waitFor([&] { return f.workspace->itemFor(url(f / "B/Same.md")) != nullptr; }));
  auto tie = f.workspace->resolveWikiLink("Same", url(f / "Top.md"));
  ASSERT_TRUE(tie);
  EXPECT_EQ(tie->reason, WikiLinkReason::pathOrder);
  EXPECT_EQ(tie->target->canonicalFileURL(), url(f / "A/Same.md")) << "the index followed the new notes";
}

}  // namespace
}  // namespace orvane
