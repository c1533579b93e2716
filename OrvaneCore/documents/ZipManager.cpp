#include "OrvaneCore/documents/ZipManager.h"

#include <set>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "Platform/PathOps.h"
#include "Platform/Posix.h"
#include "Platform/Text.h"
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

namespace {

// Whether the archive holds a package's contents at its root (a top-level "text.*" file and
// no package folder) rather than one package folder.
bool holdsBundleAtRoot(const satchel::ArchiveManifest& manifest) {
  bool textAtRoot = false;
  for (const auto& entry : manifest.entries) {
    std::size_t slash = entry.name.find('/');
    std::string top = platform::lowercased(entry.name.substr(0, slash));
    if (top.ends_with(".textbundle")) return false;
    if (slash == std::string::npos && !entry.isDirectory && top.starts_with("text.") && top.size() > 5) {
      textAtRoot = true;
    }
  }
  return textAtRoot;
}

}  // namespace

std::expected<std::string, ZipManagerError> ZipManager::unzipFile(
    const std::string& archivePath, const std::string& destination) const {
  std::string cannot = "Cannot unzip " + platform::URL::fileURL(archivePath).absoluteString();
  auto manifest = satchel::inspectArchive(archivePath);
  if (!manifest) return std::unexpected(ZipManagerError{manifest.error()});
  if (holdsBundleAtRoot(*manifest)) {
    std::string folder = platform::path::appending(
        destination, platform::path::stem(platform::path::lastComponent(archivePath)) + ".textbundle");
    // Made here, so it is this archive's alone; an item of that name fails as any clash does.
    if (::mkdir(folder.c_str(), 0777) != 0) {
      return std::unexpected(ZipManagerError{
          satchel::ZipError{satchel::ZipError::Code::destination, folder, {}, platform::lastError()}});
    }
    if (auto unpacked = satchel::unzipFile(archivePath, folder); !unpacked) {
      ::rmdir(folder.c_str());
      return std::unexpected(ZipManagerError{unpacked.error()});
    }
    return folder;
  }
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
