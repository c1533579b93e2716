/*
 * Turns a path into a kernel handle, and a handle back into the item's current path. The kernel's
 * structure ends in a variable-length array, so both directions lay it over a byte buffer sized
 * for the header plus the handle. The way back opens the handle with the help of a descriptor on
 * the same volume, then asks /proc where the resulting descriptor points.
 */
#include "Platform/FileHandle.h"
#include "Platform/Posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace orvane::platform {
namespace {
constexpr std::size_t kMaxHandleBytes = MAX_HANDLE_SZ;

}  // namespace

std::optional<FileHandle> fileHandleOf(const std::string& path) {
  std::vector<unsigned char> storage(sizeof(file_handle) + kMaxHandleBytes);
  auto* handle = reinterpret_cast<file_handle*>(storage.data());
  // Goes in as the room available and comes back as the size used, which is why the result below
  // is built from the updated field.
  handle->handle_bytes = kMaxHandleBytes;
  int mountId = 0;
  if (::name_to_handle_at(AT_FDCWD, path.c_str(), handle, &mountId, 0) != 0) return std::nullopt;
  return FileHandle{handle->handle_type,
                    std::string(reinterpret_cast<const char*>(handle->f_handle), handle->handle_bytes)};
}

std::expected<std::string, std::error_code> currentPathOf(const FileHandle& handle,
                                                          const std::string& pathOnVolume) {
  if (handle.bytes.size() > kMaxHandleBytes) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  // open_by_handle_at refuses an O_PATH descriptor for the mount.
  int mountFd = ::open(pathOnVolume.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (mountFd < 0) return std::unexpected(lastError());
  std::vector<unsigned char> storage(sizeof(file_handle) + handle.bytes.size());
  auto* raw = reinterpret_cast<file_handle*>(storage.data());
  raw->handle_bytes = static_cast<unsigned>(handle.bytes.size());
  raw->handle_type = handle.type;
  std::memcpy(raw->f_handle, handle.bytes.data(), handle.bytes.size());
  // O_PATH is enough, as the descriptor serves only to find the item's path and its contents are
  // not read.
  int fd = ::open_by_handle_at(mountFd, raw, O_PATH | O_CLOEXEC);
  // Saved before close, which may change errno; readError below is kept for the same reason.
  int openError = errno;
  ::close(mountFd);
  if (fd < 0) return std::unexpected(std::error_code(openError, std::generic_category()));
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string target(4096, '\0');
  ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
  int readError = errno;
  ::close(fd);
  if (length < 0) return std::unexpected(std::error_code(readError, std::generic_category()));
  target.resize(static_cast<std::size_t>(length));
  // An unlinked item still opens by handle while something holds it; it has no path.
  if (target.ends_with(" (deleted)") || target.empty() || target.front() != '/') {
    return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  }
  return target;
}

}  // namespace orvane::platform
