#pragma once
// What a workspace is made with, and the one place that assembles it from the user's
// settings.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "OrvaneCore/access/BookmarkRepository.h"
#include "OrvaneCore/access/EntrySettingsStore.h"
#include "OrvaneCore/assets/AssetFolder.h"
#include "OrvaneCore/entries/FolderMonitor.h"
#include "OrvaneCore/entries/WorkspaceSortOrder.h"
#include "OrvaneCore/workspace/FileDownloader.h"
#include "Platform/UserDefaults.h"

namespace orvane {

// How long the monitor gathers events before it hands them over as one batch.
inline constexpr std::chrono::milliseconds kWorkspaceEventLatency{300};

// Makes the event stream an activated folder workspace reads. It is made before the tree is
// read, which names each folder to it (`watchFolder`) before listing it.
using WorkspaceEventSource = std::function<std::unique_ptr<FolderEventStream>(const PlainFolder& root)>;
// The file system's events under the root (inotify), gathered for `kWorkspaceEventLatency`.
WorkspaceEventSource folderMonitorEventSource();

// For what reality cannot stage on demand: another program taking a name between the
// workspace's last check and its write, and a file system without no-replace renames. An
// application leaves them as they are.
struct FileOperationHooks {
  // Called with the destination path after every check and right before an operation
  // creates or places an item there. Main thread.
  std::function<void(const std::string& destination)> beforePlacing;
  // Every no-replace rename behaves as on a file system without it, so the fallback (a hard
  // link for files, a checked rename for folders) runs.
  bool noReplaceUnsupported = false;
};

struct WorkspaceParts {
  BookmarkRepository bookmarkRepository;
  std::shared_ptr<FileDownloader> fileDownloader = defaultFileDownloader();
  WorkspaceSortOrder sortOrder;
  WorkspacePermanentFilter permanentFilter;
  AssetFolder assetFolder = AssetFolder::defaultFolder();
  std::shared_ptr<EntrySettingsStore> entrySettings;  // none: `EntrySettingsStore::current()`
  WorkspaceEventSource eventSource = folderMonitorEventSource();
  FileOperationHooks fileOperationHooks;
  // Whether activation records a grant (a bookmark) of the folder. True for a folder the
  // user picked to open; false for a caller that only reads a folder it was named (the
  // command line), since reading a folder is not granting it.
  bool recordsGrantOnActivation = true;

  // What an application opens a folder with: the standard bookmark file, the order and
  // filter of the presentation settings and the asset folder of the user's settings (the
  // entry settings store is left to the workspace: the current one). Reads `defaults`.
  static WorkspaceParts standard(platform::UserDefaults& defaults = platform::UserDefaults::standard());

  // Chained adjustments of a value being built, e.g.
  // `WorkspaceParts::standard().withEntrySettings(store)`.
  WorkspaceParts&& withSortOrder(const WorkspaceSortOrder& order) && {
    sortOrder = order;
    return std::move(*this);
  }
  WorkspaceParts&& withPermanentFilter(const WorkspacePermanentFilter& filter) && {
    permanentFilter = filter;
    return std::move(*this);
  }
  WorkspaceParts&& withAssetFolder(AssetFolder folder) && {
    assetFolder = std::move(folder);
    return std::move(*this);
  }
  WorkspaceParts&& withEntrySettings(std::shared_ptr<EntrySettingsStore> store) && {
    entrySettings = std::move(store);
    return std::move(*this);
  }
  WorkspaceParts&& withoutGrantOnActivation() && {
    recordsGrantOnActivation = false;
    return std::move(*this);
  }
};

}  // namespace orvane
