#include "OrvaneCore/documents/ZipManager.h"

#include <set>
#include <utility>

#include "Platform/PathOps.h"
#include "Platform/Url.h"

namespace orvane {

std::string ZipManagerError::describe() const {
  if (const auto* unzip = std::get_if<UnzipError>(&value)) return unzip->text;
  return std::get<satchel::ZipError>(value).describe();
}

ZipManager::ZipManager() {
  satchel::addValidZipFileExtension("textpack");
  satchel::addValidZipFileExtension("nimbo");
}

const ZipManager& ZipManager::shared() {
  static const ZipManager instance;
  return instance;
}

std::expected<void, ZipManagerError> ZipManager::zipFile(
    const std::string& path, const std::string& zipFilePath,
    const satchel::ZipWriteOptions& options) const {
  std::string paths[] = {path};
  if (auto zipped = satchel::zipFiles(paths, zipFilePath, options); !zipped) {
    return std::unexpected(ZipManagerError{zipped.error()});
  }
  return {};
}

std::expected<std::string, ZipManagerError> ZipManager::unzipFile(
    const std::string& archivePath, const std::string& destination) const {
  std::string cannot = "Cannot unzip " + platform::URL::fileURL(archivePath).absoluteString();
  auto unpacked = satchel::unzipFile(archivePath, destination);
  if (!unpacked) return std::unexpected(ZipManagerError{unpacked.error()});
  // The package is chosen among what this archive put there, never among items that were
  // in the destination before. Listing order is the archive's; a stray top-level file (a
  // read-me beside the package folder) must not be taken for the package, so folders come
  // first, then names in byte order.
  std::set<std::pair<bool, std::string>> items;  // (not a folder, name)
  for (const auto& entry : unpacked->entries) {
    std::size_t slash = entry.name.find('/');
    std::string top = entry.name.substr(0, slash);
    if (top.empty() || top.starts_with(".")) continue;
    items.emplace(!(entry.isDirectory || slash != std::string::npos), std::move(top));
  }
  if (items.empty()) return std::unexpected(ZipManagerError{ZipManagerError::UnzipError{cannot}});
  return platform::path::appending(destination, items.begin()->second);
}

}  // namespace orvane
