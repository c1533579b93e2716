#include "Platform/DirectoryEnumerator.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvane::platform {

std::expected<void, std::error_code> forEachDirectoryItem(
    const std::string& path, ListingOptions options,
    const std::function<void(std::string_view name, const ResourceValues* values)>& visit) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (options.noFollow ? O_NOFOLLOW : 0);
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    int error = errno;
    ::close(fd);
    return std::unexpected(std::error_code(error, std::generic_category()));
  }
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno != 0) {
        int error = errno;
        ::closedir(dir);
        return std::unexpected(std::error_code(error, std::generic_category()));
      }
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (!options.includeHidden && name[0] == '.') continue;
    auto values = readResourceValuesAt(fd, name);
    visit(name, values ? &*values : nullptr);
  }
  ::closedir(dir);
  return {};
}

std::expected<DirectoryListing, std::error_code> listDirectory(const std::string& path, ListingOptions options) {
  DirectoryListing listing;
  auto visited = forEachDirectoryItem(path, options, [&](std::string_view name, const ResourceValues* values) {
    if (values) {
      listing.items.push_back(DirectoryItem{std::string(name), *values});
    } else {
      listing.unreadable.emplace_back(name);
    }
  });
  if (!visited) return std::unexpected(visited.error());
  return listing;
}

std::expected<std::vector<DirectoryName>, std::error_code> listDirectoryNames(const std::string& path,
                                                                            ListingOptions options) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (options.noFollow ? O_NOFOLLOW : 0);
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    int error = errno;
    ::close(fd);
    return std::unexpected(std::error_code(error, std::generic_category()));
  }
  std::vector<DirectoryName> names;
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno != 0) {
        int error = errno;
        ::closedir(dir);
        return std::unexpected(std::error_code(error, std::generic_category()));
      }
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (!options.includeHidden && name[0] == '.') continue;
    FileType type = FileType::other;
    switch (entry->d_type) {
      case DT_REG: type = FileType::regular; break;
      case DT_DIR: type = FileType::directory; break;
      case DT_LNK: type = FileType::symbolicLink; break;
      case DT_UNKNOWN:
        if (auto values = readResourceValuesAt(fd, name)) type = values->type;
        break;
      default: break;
    }
    names.push_back({name, type});
  }
  ::closedir(dir);
  return names;
}

}  // namespace orvane::platform
