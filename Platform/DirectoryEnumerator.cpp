/*
 * Reads one folder through a single loop over its entries, shared by the public functions, which
 * differ in what they do per entry. forEachDirectoryItem reads metadata for each one,
 * listDirectory gathers those results, and listDirectoryNames relies on the type stored in the
 * entry where there is one. Failing to open or read the folder ends the call with an error,
 * whereas an entry whose metadata cannot be read does not stop the listing.
 */
#include "Platform/DirectoryEnumerator.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvane::platform {

namespace {

// Every listed entry of the folder but "." and ".." (and hidden ones unless asked), with the
// folder's descriptor for reading them relative to it.
template <class Visit>
std::expected<void, std::error_code> forEachDirent(const std::string& path, ListingOptions options,
                                                   Visit&& visit) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (options.noFollow ? O_NOFOLLOW : 0);
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  // On success fdopendir takes over the descriptor and closedir closes it too, so only the failure
  // branch closes it directly.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    int error = errno;
    ::close(fd);
    return std::unexpected(std::error_code(error, std::generic_category()));
  }
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared each round because the visitor's own calls may have set it.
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
    // The descriptor and the entry are good only during this call: the next readdir may overwrite
    // the entry, so visitors copy what they keep.
    visit(fd, *entry);
  }
  ::closedir(dir);
  return {};
}

}  // namespace

std::expected<void, std::error_code> forEachDirectoryItem(
    const std::string& path, ListingOptions options,
    const std::function<void(std::string_view name, const ResourceValues* values)>& visit) {
  return forEachDirent(path, options, [&](int folder, const dirent& entry) {
    auto values = readResourceValuesAt(folder, entry.d_name);
    // The pointer refers to a local, so the visitor must copy the values to keep them.
    visit(entry.d_name, values ? &*values : nullptr);
  });
}

std::expected<DirectoryListing, std::error_code> listDirectory(const std::string& path,
                                                               ListingOptions options) {
  DirectoryListing listing;
  auto visited =
      forEachDirectoryItem(path, options, [&](std::string_view name, const ResourceValues* values) {
        if (values) {
          listing.items.push_back(DirectoryItem{std::string(name), *values});
        } else {
          listing.unreadable.emplace_back(name);
        }
      });
  // An error midway discards the items gathered so far.
  if (!visited) return std::unexpected(visited.error());
  return listing;
}

std::expected<std::vector<DirectoryName>, std::error_code> listDirectoryNames(
    const std::string& path, ListingOptions options) {
  std::vector<DirectoryName> names;
  auto listed = forEachDirent(path, options, [&](int folder, const dirent& entry) {
    const char* name = entry.d_name;
    FileType type = FileType::other;
    switch (entry.d_type) {
      case DT_REG:
        type = FileType::regular;
        break;
      case DT_DIR:
        type = FileType::directory;
        break;
      case DT_LNK:
        type = FileType::symbolicLink;
        break;
      // Some file systems leave the type out of the entry. If the metadata cannot be read either,
      // the type stays other.
      case DT_UNKNOWN:
        if (auto values = readResourceValuesAt(folder, name)) type = values->type;
        break;
      default:
        break;
    }
    names.push_back({name, type});
  });
  if (!listed) return std::unexpected(listed.error());
  return names;
}

}  // namespace orvane::platform
