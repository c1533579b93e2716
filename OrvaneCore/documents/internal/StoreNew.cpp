/*
 * Both ways of adding an item, writing out a wrapper and streaming a copy, build it under a random
 * sibling name and then hand that name to one shared move step. The sibling lies in the
 * destination's own folder, so the last step can be a rename or a link instead of a second copy.
 * If the move is refused, the temporary item is removed and the caller gets the move's error.
 */
#include "OrvaneCore/documents/internal/StoreNew.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include <fmt/format.h>

#include "Platform/PathOps.h"
#include "Platform/Posix.h"

namespace orvane::internal {
namespace {

using platform::lastError;

std::string hiddenSibling(const std::string& destination) {
  std::string name = platform::path::lastComponent(destination);
  // The cut bounds the name: a dot, at most 160 bytes, 5 for ".new-" and 36 for the UUID make 202,
  // under the usual 255-byte limit.
  return platform::path::appending(platform::path::parent(destination),
                                   "." + name.substr(0, 160) + ".new-" + makeUUIDString());
}

// Moves `from` to `to` unless something is at `to`.
std::expected<void, std::error_code> moveIntoPlace(const std::string& from, const std::string& to,
                                                   bool isFile) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // Only these two codes lead on to the fallbacks; others, such as EEXIST for a taken name, go
  // straight to the caller.
  if (errno != EINVAL && errno != ENOSYS) return std::unexpected(lastError());
  // File systems without RENAME_NOREPLACE: a hard link refuses an existing name as well.
  if (isFile) {
    if (::link(from.c_str(), to.c_str()) != 0) return std::unexpected(lastError());
    ::unlink(from.c_str());
    return {};
  }
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0)
    return std::unexpected(std::make_error_code(std::errc::file_exists));
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(lastError());
  return {};
}

}  // namespace

std::string makeUUIDString() {
  unsigned char bytes[16];
  // A failed or short read refills all 16 bytes from the other source.
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    std::random_device device;
    for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(device());
  }
  // Version and variant bits overwrite random ones: 0xab becomes 0x4b here, and 0xff in byte 8
  // becomes 0xbf.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  std::string text;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += fmt::format("{:02x}", bytes[i]);
  }
  return text;
}

std::expected<void, std::error_code> storeNewItem(const platform::FileWrapper& wrapper,
                                                  const std::string& destination) {
  std::string temporary = hiddenSibling(destination);
  if (auto written = wrapper.write(temporary); !written) {
    // An empty cause would carry code zero, which reads as no error, so a generic one replaces it.
    return std::unexpected(written.error().cause
                               ? written.error().cause
                               : std::make_error_code(std::errc::invalid_argument));
  }
  auto moved = moveIntoPlace(temporary, destination, !wrapper.isDirectory());
  if (!moved) (void)platform::removeItem(temporary);
  return moved;
}

std::expected<void, std::error_code> copyNewFile(const std::string& source,
                                                 const std::string& destination, bool sync) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the regular-file test
  // below then turns it away.
  platform::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (in.get() < 0) return std::unexpected(lastError());
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return std::unexpected(lastError());
  if (!S_ISREG(st.st_mode))
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));

  std::string temporary = hiddenSibling(destination);
  platform::UniqueFd out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (out.get() < 0) return std::unexpected(lastError());
  auto fail = [&](std::error_code error) -> std::expected<void, std::error_code> {
    ::unlink(temporary.c_str());
    return std::unexpected(error);
  };
  bool plainCopy = false;
  for (;;) {
    // Null offsets make both descriptors advance, so a fallback after a partial copy carries on at
    // the same byte.
    ssize_t n =
        plainCopy ? -1 : ::copy_file_range(in.get(), nullptr, out.get(), nullptr, 1 << 30, 0);
    if (n == 0) break;
    if (n > 0) continue;
    if (!plainCopy &&
        (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
      plainCopy = true;
    }
    if (!plainCopy) {
      if (errno == EINTR) continue;
      return fail(lastError());
    }
    char buffer[1 << 16];
    ssize_t got = ::read(in.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(lastError());
    }
    if (got == 0) break;
    // A write may take less than asked: if 40000 of 65536 bytes go out, the next round sends the
    // other 25536.
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::write(out.get(), buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return fail(lastError());
      }
      done += put;
    }
  }
  if (sync && ::fsync(out.get()) != 0) return fail(lastError());
  // Released first, so that the wrapper does not close it again; close itself can still report a
  // write error.
  if (::close(out.release()) != 0) return fail(lastError());
  auto moved = moveIntoPlace(temporary, destination, true);
  if (!moved) ::unlink(temporary.c_str());
  return moved;
}

}  // namespace orvane::internal
