#pragma once
// What the archive reader and writer share: descriptors, errors, and the rules for entry
// names, so that packing refuses exactly what unpacking would.

#include <unistd.h>
#include <zip.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Platform/Posix.h"
#include "Satchel/Zip.h"

namespace satchel::internal {

// Entries are streamed through one buffer of this size, and archives are written in blocks
// of it: big enough that a 50 MiB asset takes a few dozen system calls, small enough to keep
// the process's footprint far below the archive's.
inline constexpr std::size_t kBlockBytes = 1 << 20;

using orvane::platform::lastError;
using orvane::platform::randomSuffix;
using orvane::platform::UniqueFd;

// An open libzip archive, discarded (never written) unless closed on purpose before.
struct ZipHandle {
  zip_t* archive = nullptr;
  ZipHandle() = default;
  ZipHandle(ZipHandle&& other) noexcept : archive(std::exchange(other.archive, nullptr)) {}
  ~ZipHandle() {
    if (archive) zip_discard(archive);
  }
};

std::unexpected<ZipError> failure(ZipError::Code code, std::string path, std::string entry = {},
                                  std::error_code cause = {}, std::string detail = {});

std::string joinComponents(const std::vector<std::string>& components, std::size_t count);
// write(2) until all is written; false with errno set otherwise.
bool writeAll(int fd, const char* data, std::size_t size);

struct CheckedName {
  std::vector<std::string> components;
  bool isDirectory = false;
};

// Turns an entry name into path components, or says which rule it breaks. "." components and
// empty ones ("a//b") are dropped: they name nothing and some writers produce them.
std::expected<CheckedName, std::string> checkEntryName(std::string_view name);

// Remembers every path an archive names (and the folders those imply), to refuse two that
// would be the same file on a case-insensitive disk or to the core's path identity, and a
// name used both as a file and as a folder.
class NameRegistry {
 public:
  // A description of the clash, or none.
  std::optional<std::string> add(const std::vector<std::string>& components, bool isDirectory);

 private:
  struct Seen {
    std::string exact;
    bool isDirectory;
  };
  std::unordered_map<std::string, Seen> seen_;
};

}  // namespace satchel::internal
