#pragma once
// A real folder opened as a workspace, with an in-memory settings store, a bookmark file in
// the temporary folder and the notifications it posts collected.

#include <chrono>
#include <memory>
#include <vector>

#include "OrvaneCore/workspace/Workspace.h"
#include "Platform/MainExecutor.h"
#include "testing/EntryTitles.h"
#include "testing/TempDir.h"

namespace orvane::testing {

class WorkspaceFixture {
 public:
  explicit WorkspaceFixture(WorkspaceSortOrder order = {}, WorkspacePermanentFilter filter = {})
      : store(EntrySettingsStore::inMemory([] { return std::chrono::system_clock::now(); })) {
    dir.mkdir("ws");
    order_ = order;
    filter_ = filter;
  }

  std::string root() const { return dir / "ws"; }
  std::string operator/(std::string_view relative) const { return root() + "/" + std::string(relative); }

  Workspace::Parts parts() const {
    Workspace::Parts p{BookmarkRepository(*CanonicalFileURL::fromFilePath(dir / "support/bookmarks.plist"))};
    p.sortOrder = order_;
    p.permanentFilter = filter_;
    p.entrySettings = store;
    p.fileOperationHooks = hooks;
    if (eventSource) p.eventSource = eventSource;
    return p;
  }

  // Workspaces made from now on read their events from the returned feed, not from the
  // file system: a test says exactly which batches arrive, and waits for none.
  std::shared_ptr<FolderEventFeed> feedEvents() {
    auto feed = std::make_shared<FolderEventFeed>();
    eventSource = [feed](const PlainFolder&) {
      auto [stream, made] = FolderMonitor::makeFedStream();
      *feed = made;
      return std::move(stream);
    };
    return feed;
  }

  // Makes and activates the workspace and starts collecting its notifications.
  std::shared_ptr<Workspace>& open() {
    workspace = Workspace::makeFolder(*PlainFolder::fromFilePath(root()), std::nullopt, parts());
    observation = platform::NotificationCenter::shared().observe<WorkspaceEntryDidChange>(
        workspace.get(), [this](const WorkspaceEntryDidChange& change) {
          notifications.push_back(change);
          lastChange = std::chrono::steady_clock::now();
        });
    auto activated = workspace->activate();
    EXPECT_TRUE(activated);
    return workspace;
  }

  // Runs the main executor until `done()` or the timeout.
  bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return platform::MainExecutor::shared().runUntil(done, timeout);
  }

  // Runs until no change has been posted for `quiet` (and at least `quiet` has passed), so
  // every batch of what happened before has been handled.
  void settle(std::chrono::milliseconds quiet = std::chrono::milliseconds(800)) {
    auto start = std::chrono::steady_clock::now();
    lastChange = start;
    auto& main = platform::MainExecutor::shared();
    while (true) {
      main.runFor(std::chrono::milliseconds(50));
      auto now = std::chrono::steady_clock::now();
      if (now - lastChange >= quiet && now - start >= quiet) return;
      if (now - start > std::chrono::seconds(60)) return;
    }
  }

  TempDir dir;
  std::shared_ptr<EntrySettingsStore> store;
  FileOperationHooks hooks;          // for the workspaces made after it is set
  WorkspaceEventSource eventSource;  // none: the file system's events
  std::shared_ptr<Workspace> workspace;
  std::vector<WorkspaceEntryDidChange> notifications;
  platform::NotificationCenter::Observation observation;
  std::chrono::steady_clock::time_point lastChange;

 private:
  WorkspaceSortOrder order_;
  WorkspacePermanentFilter filter_;
};

}  // namespace orvane::testing
