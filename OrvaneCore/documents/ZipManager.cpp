#include "OrvaneCore/documents/ZipManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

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

std::expected<void, ZipManagerError> ZipManager::zipFile(const std::string& path, const std::string& zipFilePath,
                                                         const satchel::ZipWriteOptions& options) const {
  std::string paths[] = {path};
  if (auto zipped = satchel::zipFiles(paths, zipFilePath, options); !zipped) {
    return std::unexpected(ZipManagerError{zipped.error()});
  }
  return {};
}

std::expected<std::string, ZipManagerError> ZipManager::unzipFile(const std::string& archivePath,
                                                                  const std::string& destination) const {
  std::string cannot = "Cannot unzip " + platform::URL::fileURL(archivePath).absoluteString();
  if (auto unpacked = satchel::unzipFile(archivePath, destination); !unpacked) {
    return std::unexpected(ZipManagerError{unpacked.error()});
  }
  DIR* dir = ::opendir(destination.c_str());
  if (!dir) return std::unexpected(ZipManagerError{ZipManagerError::UnzipError{cannot}});
  std::vector<std::pair<bool, std::string>> items;  // (not a folder, name): folders sort first
  while (struct dirent* item = ::readdir(dir)) {
    std::string name = item->d_name;
    if (name.starts_with(".")) continue;
    struct stat st {};
    bool isFolder = ::fstatat(::dirfd(dir), item->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    items.emplace_back(!isFolder, std::move(name));
  }
  ::closedir(dir);
  if (items.empty()) return std::unexpected(ZipManagerError{ZipManagerError::UnzipError{cannot}});
  // Listing order is the file system's; a stray top-level file (a read-me beside the
  // package folder) must not be taken for the package.
  auto first = std::min_element(items.begin(), items.end());
  return platform::path::appending(destination, first->second);
}

}  // namespace orvane
