// The workspace when the kernel loses events or runs out of watches.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "OrvaneCore/workspace/Workspace.h"
#include "OrvaneCore/entries/TreeBuilder.h"
#include "OrvaneCore/entries/WorkspaceSort.h"
#include "testing/CapturingLogSink.h"
#include "testing/Unprivileged.h"
#include "testing/WorkspaceFixture.h"
#include "testing/Urls.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::WorkspaceFixture;

using testing::url;

std::vector<std::string> paths(const WorkspaceEntryList& list) {
  std::vector<std::string> out;
  auto walk = [&](auto& self, const WorkspaceEntryList& l) -> void {
    for (const auto& e : l) {
      out.push_back(e->canonicalFileURL().path() + (e->isDirectory() ? "/" : ""));
      if (e->children()) self(self, *e->children());
    }
  };
  walk(walk, list);
  return out;
}

// After lost events the watcher reports every folder: those whose listing changed to be
// re-read, the others only to have their items refreshed. The workspace converges and
// re-reads only the changed folders.
TEST(WorkspaceLimits, AfterLostEventsOnlyChangedFoldersAreReread) {
  WorkspaceFixture f;
  f.dir.write("ws/Busy/a.md", "x");
  f.dir.write("ws/Quiet/b.md", "x");
  f.dir.write("ws/Quiet/Deeper/c.md", "x");
  auto& workspace = f.open();
  auto quiet = workspace->itemFor(url(f / "Quiet"));
  auto b = workspace->itemFor(url(f / "Quiet/b.md"));
  f.settle();

  // What happened while the events were lost: a listing change in Busy, a content change in Quiet.
  f.observation.reset();
  f.dir.write("ws/Busy/new.md", "x");
  std::ofstream(f / "Quiet/b.md", std::ios::app) << "edited";
  testing::ScopedLogCapture capture;
  workspace->handleChangedURLs({url(f / "Busy")}, {url(f.root()), url(f / "Quiet"), url(f / "Quiet/Deeper")});

  auto fresh = sortedRecursively(buildChildren(*PlainFolder::fromFilePath(f.root()), true, {}), {});
  EXPECT_EQ(paths(workspace->entries()), paths(fresh));
  EXPECT_EQ(b->modificationDate(), platform::readResourceValues(f / "Quiet/b.md")->modificationDate)
      << "the edit is seen although Quiet was not re-read";
  EXPECT_EQ(workspace->itemFor(url(f / "Quiet")), quiet);
  std::vector<std::string> rebuilt;
  for (const auto& line : capture.lines()) {
    if (line.starts_with("reconcile: rebuild directory ")) rebuilt.push_back(line.substr(29));
  }
  EXPECT_EQ(rebuilt, std::vector<std::string>{f / "Busy"});
}

TEST(WorkspaceLimits, AtTheWatchLimitTheTreeIsCompleteAndTheUnwatchedFoldersAreKnown) {
  WorkspaceFixture f;
  for (int i = 0; i < 6; ++i) f.dir.write("ws/f" + std::to_string(i) + "/inner/n.md", "x");
  auto result = testing::runAsNamespaceRoot([&] {
    if (!testing::writeProcSys("/proc/sys/user/max_inotify_watches", 4)) return 77;
    testing::ScopedLogCapture capture;
    auto workspace = Workspace::makeFolder(*PlainFolder::fromFilePath(f.root()), std::nullopt, f.parts());
    (void)workspace->activate();
    if (workspace->entries().size() != 6) return 10;
    if (!workspace->itemFor(url(f / "f5/inner/n.md"))) return 11;
    auto degradation = workspace->watchDegradation();
    if (degradation.unwatchedFolders.size() != 13 - 4) return 12;
    bool logged = false;
    for (const auto& line : capture.lines()) logged |= line.find("fs.inotify.max_user_watches") != std::string::npos;
    return logged ? 0 : 13;
  });
  if (!result) GTEST_SKIP() << "no user namespaces here";
  if (*result == 77) GTEST_SKIP() << "the namespace's watch limit cannot be lowered here";
  EXPECT_EQ(*result, 0);
}

}  // namespace
}  // namespace orvane
