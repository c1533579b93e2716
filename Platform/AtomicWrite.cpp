/*
 * Replaces files so that a reader sees either the old content or the new, reads whole files up to
 * a limit, and creates folder chains. A write goes to a temporary file beside the target, is
 * flushed, and only then renamed over it. Failures come back as error codes.
 */
#include "Platform/AtomicWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "Platform/PathOps.h"
#include "Platform/Posix.h"

namespace orvane::platform {
namespace {

}  // namespace

std::expected<void, std::error_code> writeFileAtomically(const std::string& path,
                                                         std::string_view bytes,
                                                         unsigned newFileMode) {
  std::string folder = path::parent(path);
  std::string name = path::lastComponent(path);
  // Same folder as the target, because a rename cannot cross file systems: "note.md" becomes
  // ".note.md." plus six characters that mkostemp fills in.
  std::string temporary = path::appending(folder, "." + name + ".XXXXXX");
  UniqueFd fd(mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(lastError());

  auto fail = [&](std::error_code error) -> std::expected<void, std::error_code> {
    ::unlink(temporary.c_str());
    return std::unexpected(error);
  };

  struct stat existing {};
  mode_t mode = newFileMode;
  if (::stat(path.c_str(), &existing) == 0) {
    // An existing file keeps its permissions; `newFileMode` is for new ones, less the umask: 0666
    // under 022 gives 0644.
    mode = existing.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  if (::fchmod(fd.get(), mode) != 0) return fail(lastError());

  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(lastError());
    }
    // A write may take only part of the bytes, so the next one starts where it stopped.
    written += static_cast<std::size_t>(n);
  }
  // Flushed before the rename, or a crash could leave the name on incomplete data.
  if (::fsync(fd.get()) != 0) return fail(lastError());
  // release() gives up ownership, so the descriptor is not closed a second time.
  if (::close(fd.release()) != 0) return fail(lastError());
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(lastError());

  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());  // best effort: the data is already in place
  return {};
}

std::expected<std::string, std::error_code> readWholeFile(const std::string& path,
                                                          std::size_t maxBytes) {
  // O_NONBLOCK keeps the open from waiting on a pipe with no writer; the type check below then
  // rejects it.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return std::unexpected(lastError());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(lastError());
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  if (static_cast<std::size_t>(st.st_size) > maxBytes) {
    return std::unexpected(std::make_error_code(std::errc::file_too_large));
  }
  // Read straight into a string of the file's size: growing it chunk by chunk copies a
  // large note several times over and costs more than the read itself. The file may still
  // grow or shrink meanwhile, so the size is only where reading starts.
  std::string content(static_cast<std::size_t>(st.st_size) + 1, '\0');
  // The spare byte saves a resize: a steady 100-byte file fills 100 of 101, and the next read
  // returns 0.
  std::size_t got = 0;
  for (;;) {
    if (got == content.size()) {
      if (content.size() > maxBytes) return std::unexpected(std::make_error_code(std::errc::file_too_large));
      // Capped one byte above the limit, enough to notice a file that outgrew it.
      content.resize(std::min(maxBytes + 1, std::max<std::size_t>(content.size() * 2, 65536)));
    }
    ssize_t n = ::read(fd.get(), content.data() + got, content.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(lastError());
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > maxBytes) return std::unexpected(std::make_error_code(std::errc::file_too_large));
  content.resize(got);
  return content;
}

std::expected<void, std::error_code> createDirectories(const std::string& path, unsigned mode) {
  if (path.empty()) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(std::make_error_code(std::errc::not_a_directory));
  }
  std::string parentPath = path::parent(path);
  if (parentPath != path && parentPath != "." && parentPath != "/") {
    if (auto made = createDirectories(parentPath, mode); !made) return made;
  }
  // EEXIST is accepted because someone else may create the folder after the stat above.
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return std::unexpected(lastError());
  return {};
}

}  // namespace orvane::platform
