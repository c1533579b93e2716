#include "Platform/DirectoryEnumerator.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvane::platform {

std::expected<DirectoryListing, std::error_code> listDirectory(const std::string& path,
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
  DirectoryListing listing;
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
    if (auto values = readResourceValuesAt(fd, name)) {
      listing.items.push_back(DirectoryItem{name, *values});
    } else {
      listing.unreadable.emplace_back(name);
    }
  }
  ::closedir(dir);
  return listing;
}

}  // namespace orvane::platform
