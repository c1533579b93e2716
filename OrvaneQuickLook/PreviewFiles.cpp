/*
 * Reads files under a size cap, tells image types from their bytes, makes paths absolute and
 * writes output files. The helpers share no state; a failed read answers none without a reason,
 * while a failed write says why.
 */
#include "OrvaneQuickLook/PreviewFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>

#include "Platform/AtomicWrite.h"
#include "Platform/PathOps.h"
#include "Scribe/Pango/PangoImages.h"

namespace orvane::quicklook {

std::optional<std::vector<std::uint8_t>> readCappedFile(const std::string& path, std::size_t limit, bool followLinks) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW));
  if (fd < 0) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> out;
  struct stat info {};
  // The size is checked before the buffer is allocated, so a huge file costs no memory. Folders,
  // pipes and devices are turned away here as well.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) <= limit) {
    // The extra byte makes growth visible: a file of exactly `limit` bytes that gains one while
    // being read gives limit + 1 and is refused below.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t got = 0;
    bool failed = false;
    while (got < bytes.size()) {
      ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failed = true;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // A file that grew past the limit while read is not taken either.
    if (!failed && got <= limit) {
      bytes.resize(got);
      out = std::move(bytes);
    }
  }
  ::close(fd);
  return out;
}

std::optional<std::string> imageMediaType(const std::vector<std::uint8_t>& bytes) {
  // Bytes 4 to 7 of a RIFF file hold its length, so they are skipped; the name alone would also
  // match other RIFF formats, such as WAV.
  if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
      std::memcmp(bytes.data() + 8, "WEBP", 4) == 0) {
    return "image/webp";
  }
  auto kind = scribe::sniffImageKind(bytes);
  if (!kind) return std::nullopt;
  switch (*kind) {
    case scribe::ImageKind::png:
      return "image/png";
    case scribe::ImageKind::jpeg:
      return "image/jpeg";
    case scribe::ImageKind::gif:
      return "image/gif";
    case scribe::ImageKind::bmp:
      return "image/bmp";
    case scribe::ImageKind::svg:
      return "image/svg+xml";
  }
  return std::nullopt;
}

std::string absolutePath(const std::string& path) {
  // The working folder is asked for only when the path is relative.
  std::string absolute =
      path.starts_with('/') ? path : platform::path::appending(std::filesystem::current_path().string(), path);
  return platform::path::fullStandardized(absolute);
}

std::expected<void, std::string> writeOutput(const std::string& path, std::string_view bytes) {
  if (auto written = platform::writeFileAtomically(path, bytes); !written) {
    // The path is added because the system's message does not name the file.
    return std::unexpected("cannot write " + path + ": " + written.error().message());
  }
  return {};
}

}  // namespace orvane::quicklook
