#include "OrvaneCore/assets/AssetDestination.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include <fmt/format.h>

#include "OrvaneCore/foundations/SiblingNames.h"
#include "Platform/PathOps.h"
#include "Platform/Text.h"

namespace orvane {
namespace {

// Whether the regular file at `path` holds exactly `bytes`; any read failure means no.
bool holdsSameBytes(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) == bytes.size();
  std::size_t offset = 0;
  char buffer[65536];
  while (same && offset < bytes.size()) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || offset + static_cast<std::size_t>(n) > bytes.size() ||
        bytes.compare(offset, static_cast<std::size_t>(n), buffer, static_cast<std::size_t>(n)) != 0) {
      same = false;
      break;
    }
    offset += static_cast<std::size_t>(n);
  }
  if (same) {
    char extra;
    same = ::read(fd, &extra, 1) == 0;  // the file did not grow meanwhile
  }
  ::close(fd);
  return same;
}

}  // namespace

std::string AssetDestination::safeFilename(std::string_view filename) {
  std::string name;
  for (char c : filename) {
    if (c == '\0') continue;
    name.push_back(c == '/' ? '-' : c);
  }
  if (name.empty() || name == "." || name == "..") return "asset";
  return name;
}

AssetDestination AssetDestination::resolve(std::string_view filename, const CanonicalFileURL& folder,
                                           const std::function<std::optional<std::string>()>& contents) {
  std::string name = safeFilename(filename);
  std::string extension = platform::path::extension(name);
  std::string stem = platform::path::stem(name);

  SiblingNames siblings(folder);
  std::optional<std::optional<std::string>> bytes;  // asked for once, when first needed
  // Any file of the kind may hold the bytes already, whatever its name: reusing it keeps the
  // folder from filling with copies.
  const std::string kind = platform::lowercased(extension);
  for (const auto& sibling : siblings.names()) {
    if (platform::lowercased(platform::path::extension(sibling)) != kind) continue;
    if (!bytes) bytes = contents();
    if (!*bytes) break;
    CanonicalFileURL existing = folder.appendingComponent(sibling);
    if (holdsSameBytes(existing.path(), **bytes)) return alreadyStored(existing);
  }
  std::string candidate = name;
  for (long long k = 2;; ++k) {
    auto taken = siblings.takenName(candidate);
    if (!taken) return free(folder.appendingComponent(candidate));
    if (!bytes) bytes = contents();
    CanonicalFileURL existing = folder.appendingComponent(*taken);
    if (*bytes && holdsSameBytes(existing.path(), **bytes)) return alreadyStored(existing);
    if (k == LLONG_MAX) return free(folder.appendingComponent(candidate));  // unreachable in practice
    candidate = extension.empty() ? fmt::format("{} {}", stem, k) : fmt::format("{} {}.{}", stem, k, extension);
  }
}

}  // namespace orvane
