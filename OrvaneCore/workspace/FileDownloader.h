#pragma once
// Bringing offloaded files back to the disk before they are opened.

#include <expected>
#include <memory>
#include <system_error>

#include "OrvaneCore/entries/WorkspaceEntry.h"

namespace orvane {

class FileDownloader {
 public:
  virtual ~FileDownloader() = default;
  // Starts bringing the entry's file to the disk; its arrival shows as file-system events.
  // Main thread.
  [[nodiscard]] virtual std::expected<void, std::error_code> startDownloading(WorkspaceEntry& entry) = 0;
};

// The platform's downloader. Linux keeps no files in the cloud: every item is local, so an
// entry marked offloaded is simply marked present again.
class UbiquitousFileDownloader final : public FileDownloader {
 public:
  [[nodiscard]] std::expected<void, std::error_code> startDownloading(WorkspaceEntry& entry) override;
};

std::shared_ptr<FileDownloader> defaultFileDownloader();

}  // namespace orvane
