#include "OrvaneCore/workspace/FileDownloader.h"

namespace orvane {

std::expected<void, std::error_code> UbiquitousFileDownloader::startDownloading(WorkspaceEntry& entry) {
  if (!entry.isOffloaded()) return {};
  entry.markAsDownloading();
  // Not a cloud item: present, nothing to fetch.
  entry.markAsDownloaded();
  return {};
}

std::shared_ptr<FileDownloader> defaultFileDownloader() { return std::make_shared<UbiquitousFileDownloader>(); }

}  // namespace orvane
