/*
 * Answers open requests for workspace entries, holding back those whose file is not present yet.
 * `requestOpen` starts the download and remembers one pending entry; the workspace's change
 * notifications reach `handleUpdated`, which delivers that entry once it is present.
 */
#include "OrvaneCore/workspace/DownloadOpenResolver.h"

#include "Platform/MainExecutor.h"

namespace orvane {

std::shared_ptr<DownloadOpenResolver> DownloadOpenResolver::make(
    const std::shared_ptr<Workspace>& workspace, OnResolution onResolution) {
  std::weak_ptr<Workspace> weakWorkspace = workspace;
  auto start = [weakWorkspace](WorkspaceEntry& entry) -> std::expected<void, std::error_code> {
    // With the workspace gone this still reports success, so `requestOpen` answers
    // `ShowDownloading` and not `Failed`.
    if (auto held = weakWorkspace.lock()) return held->startDownloading(entry);
    return {};
  };
  std::shared_ptr<DownloadOpenResolver> resolver(
      new DownloadOpenResolver(std::move(start), std::move(onResolution)));
  std::weak_ptr<DownloadOpenResolver> weakResolver = resolver;
  // The handler holds the resolver weakly, so the observation that the resolver owns does not keep
  // it alive.
  resolver->observationToken_ =
      platform::NotificationCenter::shared().observe<WorkspaceEntryDidChange>(
          workspace.get(), [weakResolver](const WorkspaceEntryDidChange& change) {
            platform::MainExecutor::shared().assertCurrent();
            if (auto held = weakResolver.lock()) held->handleUpdated(change.updated);
          });
  return resolver;
}

void DownloadOpenResolver::requestOpen(const WorkspaceEntryPtr& entry) {
  platform::MainExecutor::shared().assertCurrent();
  if (!entry->isOffloaded()) {
    pendingEntry_ = nullptr;
    deliver({Resolution::OpenNow{entry}});
    return;
  }
  if (auto started = startDownloading_(*entry); !started) {
    deliver({Resolution::Failed{entry, started.error()}});
    return;
  }
  // Set before delivering, since the resolver may no longer exist afterwards.
  pendingEntry_ = entry;
  deliver({Resolution::ShowDownloading{entry}});
}

void DownloadOpenResolver::deliver(const Resolution& resolution) {
  // The handler may release this resolver: nothing of it is touched during or after the call.
  auto onResolution = onResolution_;
  onResolution(resolution);
}

void DownloadOpenResolver::cancelPendingRequest() {
  platform::MainExecutor::shared().assertCurrent();
  pendingEntry_ = nullptr;
}

void DownloadOpenResolver::handleUpdated(const WorkspaceEntryList& updated) {
  if (!pendingEntry_) return;
  for (const auto& entry : updated) {
    // Matched by URL, so the workspace may report a different entry object for the same file.
    if (entry->canonicalFileURL() != pendingEntry_->canonicalFileURL() || entry->isOffloaded())
      continue;
    // Cleared first, so a handler may make a new request; the return then ends the loop, which
    // needs a pending entry.
    pendingEntry_ = nullptr;
    deliver({Resolution::OpenNow{entry}});
    return;
  }
}

}  // namespace orvane
