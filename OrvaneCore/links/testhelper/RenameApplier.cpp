// A second process for the crash tests: opens the notes folder, plans renaming one item and
// applies the plan, so the test can kill it at any moment with SIGKILL.
//
//   orvane_rename_applier ROOT ITEM NEW-NAME JOURNAL-FOLDER
//
// Exit 0 when the plan was applied in full, 1 otherwise.

#include <chrono>
#include <cstdio>

#include "OrvaneCore/links/ApplyRename.h"
#include "OrvaneCore/links/LinkIndex.h"
#include "OrvaneCore/workspace/Workspace.h"

int main(int argc, char** argv) {
  using namespace orvane;
  if (argc != 5) return 2;
  Workspace::Parts parts{
      BookmarkRepository(*CanonicalFileURL::fromFilePath(std::string(argv[4]) + "/bookmarks.plist"))};
  parts.entrySettings = EntrySettingsStore::inMemory([] { return std::chrono::system_clock::now(); });
  auto workspace = Workspace::makeFolder(*PlainFolder::fromFilePath(argv[1]), std::nullopt, std::move(parts));
  (void)workspace->activate();
  auto index = LinkIndex::make(workspace);
  auto plan = planRename(*index, *CanonicalFileURL::fromFilePath(argv[2]), argv[3]);
  if (!plan) return 1;
  auto applied = applyRenamePlan(*workspace, *plan, {.journalFolder = argv[4]});
  if (!applied || !applied->skipped.empty()) return 1;
  std::puts("applied");
  return 0;
}
