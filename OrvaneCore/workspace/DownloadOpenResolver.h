#pragma once
// Turns a request to open an entry into one of three answers for the user interface: open
// it now; show that it is downloading (and open it once the workspace reports it present);
// or the failure to start the download.
//
// Main thread only: requests, cancellation and the notification handler (which checks).

#include <expected>
#include <functional>
#include <memory>
#include <system_error>
#include <variant>

#include "OrvaneCore/workspace/Workspace.h"
#include "Platform/NotificationCenter.h"

namespace orvane {

class DownloadOpenResolver {
 public:
  struct Resolution {
    struct OpenNow {
      WorkspaceEntryPtr entry;
    };
    struct ShowDownloading {
      WorkspaceEntryPtr entry;
    };
    struct Failed {
      WorkspaceEntryPtr entry;
      std::error_code error;
    };
    std::variant<OpenNow, ShowDownloading, Failed> value;
  };
  using OnResolution = std::function<void(const Resolution&)>;
  using StartDownloading = std::function<std::expected<void, std::error_code>(WorkspaceEntry&)>;

  // Holds the workspace weakly: once it is gone, downloads start nothing (and a pending
  // request waits until cancelled). Listens to the workspace's WorkspaceEntryDidChange for
  // as long as the resolver lives.
  static std::shared_ptr<DownloadOpenResolver> make(const std::shared_ptr<Workspace>& workspace,
                                                    OnResolution onResolution);
  DownloadOpenResolver(const DownloadOpenResolver&) = delete;
  DownloadOpenResolver& operator=(const DownloadOpenResolver&) = delete;

  // The entry waiting for its download, if any.
  const WorkspaceEntryPtr& pendingEntry() const { return pendingEntry_; }

  // A present entry: `openNow` at once (forgetting any pending one). An offloaded entry: its
  // download is started; `showDownloading` and it becomes the pending entry (replacing
  // another), or `failed` when the start fails (the pending entry stays as it was). The
  // answer comes through `onResolution` before this returns.
  void requestOpen(const WorkspaceEntryPtr& entry);
  // Forgets the pending entry; its arrival will deliver nothing.
  void cancelPendingRequest();

 private:
  DownloadOpenResolver(StartDownloading startDownloading, OnResolution onResolution)
      : startDownloading_(std::move(startDownloading)), onResolution_(std::move(onResolution)) {}
  void handleUpdated(const WorkspaceEntryList& updated);
  void deliver(const Resolution& resolution);

  WorkspaceEntryPtr pendingEntry_;
  StartDownloading startDownloading_;
  OnResolution onResolution_;
  platform::NotificationCenter::Observation observationToken_;
};

}  // namespace orvane
