#include "OrvaneCore/workspace/WorkspaceParts.h"

#include "OrvaneCore/settings/Settings.h"
#include "OrvaneCore/workspace/WorkspacePresentation.h"

namespace orvane {

WorkspaceEventSource folderMonitorEventSource() {
  return [](const PlainFolder& root) {
    // Not crawled: the workspace's own tree read names every folder as it lists it.
    return FolderMonitor::makeEventStream({root}, kWorkspaceEventLatency, FolderMonitor::kSinceNow,
                                          FolderMonitor::Granularity::file, /*crawl=*/false);
  };
}

WorkspaceParts WorkspaceParts::standard(platform::UserDefaults& defaults) {
  WorkspaceParts parts{BookmarkRepository::standard()};
  WorkspacePresentation presentation = WorkspacePresentationSettings(defaults).current();
  parts.sortOrder = presentation.sortOrder;
  parts.permanentFilter = presentation.permanentFilter;
  parts.assetFolder = Settings::assetFolder(defaults);
  return parts;
}

}  // namespace orvane
