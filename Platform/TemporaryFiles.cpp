/*
 * Makes scratch folders and copies items into them. The path function finds the temporary
 * directory and creates the folder there; the URL and copy functions both build on it. The copy
 * accepts only file URLs and hands back where the copy lies.
 */
#include "Platform/TemporaryFiles.h"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>

#include "Platform/FileWrapper.h"
#include "Platform/PathOps.h"

namespace orvane::platform {

namespace fs = std::filesystem;

std::expected<std::string, std::error_code> temporaryUniqueDirectoryPath() {
  std::error_code error;
  fs::path base = fs::temp_directory_path(error);
  if (error) return std::unexpected(error);
  std::string pattern = path::appending(base.string(), "TMP.XXXXXX");
  // mkdtemp writes the chosen characters over the X's in place, so on success pattern itself is
  // the new folder's path.
  if (!::mkdtemp(pattern.data()))
    return std::unexpected(std::error_code(errno, std::generic_category()));
  return pattern;
}

std::expected<URL, std::error_code> temporaryUniqueDirectoryURL() {
  auto folder = temporaryUniqueDirectoryPath();
  if (!folder) return std::unexpected(folder.error());
  return URL::fileURL(*folder, true);
}

std::optional<URL> copyFileURLToTemporaryDirectory(const std::optional<URL>& url) {
  if (!url || !url->isFileURL()) return std::nullopt;
  std::string source = url->path();
  std::string name = path::lastComponent(source);
  // Checked before a folder is made, so a refused name leaves nothing to remove.
  if (!isValidFileName(name)) return std::nullopt;
  auto folder = temporaryUniqueDirectoryPath();
  if (!folder) return std::nullopt;
  std::string destination = path::appending(*folder, name);
  std::error_code error;
  fs::copy(source, destination, fs::copy_options::recursive | fs::copy_options::copy_symlinks,
           error);
  if (error) {
    (void)removeItem(*folder);
    return std::nullopt;
  }
  return URL::fileURL(destination);
}

}  // namespace orvane::platform
