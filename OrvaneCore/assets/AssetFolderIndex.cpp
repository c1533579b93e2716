#include "OrvaneCore/assets/AssetFolderIndex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

#include <fmt/format.h>

#include "Platform/PathOps.h"
#include "Platform/Text.h"

namespace orvane {
namespace {

std::string kindOf(std::string_view name) { return platform::lowercased(platform::path::extension(name)); }

std::size_t hashOf(std::string_view bytes) { return std::hash<std::string_view>{}(bytes); }

void insertSorted(std::vector<std::string>& names, std::string name) {
  names.insert(std::upper_bound(names.begin(), names.end(), name), std::move(name));
}

// Reads the regular file at `path` (never through a link) when it holds at most `limit`
// bytes; no value for anything else.
std::optional<std::string> readRegularFile(const std::string& path, std::size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> contents;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) <= limit) {
    contents.emplace();
    contents->resize(limit + 1);  // one more, to see a file that grew
    std::size_t offset = 0;
    while (offset < contents->size()) {
      ssize_t n = ::read(fd, contents->data() + offset, contents->size() - offset);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        contents.reset();
        break;
      }
      if (n == 0) break;
      offset += static_cast<std::size_t>(n);
    }
    if (contents) contents->resize(offset);
  }
  ::close(fd);
  return contents;
}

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

std::string numbered(const std::string& stem, const std::string& extension, long long k) {
  return extension.empty() ? fmt::format("{} {}", stem, k) : fmt::format("{} {}.{}", stem, k, extension);
}

}  // namespace

AssetFolderIndex::AssetFolderIndex(const CanonicalFileURL& folder) : folder_(folder), names_(folder) {
  for (const auto& name : names_.names()) {
    Kind& kind = kinds_[kindOf(name)];
    kind.members.insert(name);
    kind.unmeasured.push_back(name);
  }
}

void AssetFolderIndex::add(const std::string& name, const std::optional<std::string>& bytes) {
  names_.insert(name);
  Kind& kind = kinds_[kindOf(name)];
  if (!kind.members.insert(name).second) return;
  if (bytes) {
    insertSorted(kind.bySize[bytes->size()].byHash[hashOf(*bytes)], name);
  } else {
    kind.unmeasured.push_back(name);
  }
}

void AssetFolderIndex::didStore(const std::string& name, const std::optional<std::string>& bytes) {
  add(name, bytes);
}

void AssetFolderIndex::didFindTaken(const std::string& name) { add(name, std::nullopt); }

void AssetFolderIndex::measure(Kind& kind) {
  for (auto& name : kind.unmeasured) {
    struct stat st {};
    const std::string path = folder_.appendingComponent(name).path();
    // Links and folders never hold the bytes of a new file.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    kind.bySize[static_cast<std::size_t>(st.st_size)].unhashed.push_back(std::move(name));
  }
  kind.unmeasured.clear();
}

std::optional<std::string> AssetFolderIndex::sameBytes(Kind& kind, const std::string& bytes) {
  measure(kind);
  auto bucket = kind.bySize.find(bytes.size());
  if (bucket == kind.bySize.end()) return std::nullopt;
  SameSize& sameSize = bucket->second;
  for (auto& name : sameSize.unhashed) {
    auto contents = readRegularFile(folder_.appendingComponent(name).path(), bytes.size());
    if (contents && contents->size() == bytes.size()) insertSorted(sameSize.byHash[hashOf(*contents)], std::move(name));
  }
  sameSize.unhashed.clear();
  auto candidates = sameSize.byHash.find(hashOf(bytes));
  if (candidates == sameSize.byHash.end()) return std::nullopt;
  for (const auto& name : candidates->second) {
    if (holdsSameBytes(folder_.appendingComponent(name).path(), bytes)) return name;
  }
  return std::nullopt;
}

AssetDestination AssetFolderIndex::resolve(std::string_view filename,
                                           const std::function<std::optional<std::string>()>& contents,
                                           std::optional<std::size_t> size) {
  const std::string name = AssetDestination::safeFilename(filename);
  const std::string extension = platform::path::extension(name);
  const std::string stem = platform::path::stem(name);
  Kind& kind = kinds_[platform::lowercased(extension)];

  std::optional<std::optional<std::string>> bytes;  // asked for once, when first needed
  // Any file of the kind may hold the bytes already, whatever its name: reusing it keeps the
  // folder from filling with copies.
  bool sizeMatches = !kind.members.empty();
  if (sizeMatches && size) {
    measure(kind);
    sizeMatches = kind.bySize.contains(*size);
  }
  if (sizeMatches) {
    bytes = contents();
    if (*bytes) {
      if (auto same = sameBytes(kind, **bytes)) return AssetDestination::alreadyStored(folder_.appendingComponent(*same));
    }
  }
  // The names before the first one found free last time are still taken: this index only
  // ever learns of more.
  long long& next = nextNumber_[name];
  for (long long k = std::max(next, 1LL);; ++k) {
    const std::string candidate = k == 1 ? name : numbered(stem, extension, k);
    auto taken = names_.takenName(candidate);
    if (!taken || k == LLONG_MAX) {
      next = k;
      return AssetDestination::free(folder_.appendingComponent(candidate));
    }
    // A file of the kind the index knows was compared above; one it does not know (another
    // program's, or spelled with another extension of the same identity) is compared now.
    if (kind.members.contains(*taken)) continue;
    if (!bytes) bytes = contents();
    CanonicalFileURL existing = folder_.appendingComponent(*taken);
    if (*bytes && holdsSameBytes(existing.path(), **bytes)) return AssetDestination::alreadyStored(existing);
    didFindTaken(*taken);
  }
}

AssetFolderIndex& AssetFolderIndexes::of(const CanonicalFileURL& folder) {
  auto& index = byFolder_[folder.id()];
  if (!index) index = std::make_unique<AssetFolderIndex>(folder);
  return *index;
}

}  // namespace orvane

namespace orvane {

void AssetFolderIndexes::didWriteUnsynced(std::string path) {
  if (std::find(unsynced_.begin(), unsynced_.end(), path) == unsynced_.end()) unsynced_.push_back(std::move(path));
}

std::optional<std::error_code> AssetFolderIndexes::syncWritten() {
  std::optional<std::error_code> failure;
  std::vector<dev_t> synced;
  for (const auto& folder : std::exchange(unsynced_, {})) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      if (!failure) failure = std::error_code(errno, std::generic_category());
    } else if (std::find(synced.begin(), synced.end(), st.st_dev) == synced.end()) {
      if (::syncfs(fd) != 0 && !failure) failure = std::error_code(errno, std::generic_category());
      synced.push_back(st.st_dev);
    }
    if (fd >= 0) ::close(fd);
  }
  return failure;
}

}  // namespace orvane
