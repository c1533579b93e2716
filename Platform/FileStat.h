#pragma once
// File metadata through statx: the resource values the core reads for an item.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::platform {

using SystemTime = std::chrono::system_clock::time_point;

// Identity of an item on this machine: its device and inode, and its birth time where the
// file system keeps one. File systems hand a freed inode number to the next new item at
// once; the birth time tells a folder that was renamed (same item) from one that was
// deleted and another made (new item, same number). Opaque to callers.
struct FileIdentifier {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t birthNanoseconds = 0;  // 0: unknown, and then not compared
  bool operator==(const FileIdentifier& other) const {
    return device == other.device && inode == other.inode &&
           (birthNanoseconds == 0 || other.birthNanoseconds == 0 || birthNanoseconds == other.birthNanoseconds);
  }
};

enum class FileType { regular, directory, symbolicLink, other };

struct ResourceValues {
  FileType type = FileType::other;
  SystemTime modificationDate;
  // Only when the kernel and the file system report a birth time.
  std::optional<SystemTime> creationDate;
  FileIdentifier identifier;
  std::uint64_t size = 0;
  std::uint32_t mode = 0;
  bool isDirectory() const { return type == FileType::directory; }
  bool isSymbolicLink() const { return type == FileType::symbolicLink; }
};

// Reads an item's own values (a symbolic link is described, not followed). No value when
// the item cannot be read (missing, no permission, path not usable).
[[nodiscard]] std::optional<ResourceValues> readResourceValues(const std::string& path);
// The same relative to an open directory descriptor, as an enumeration reads its items.
[[nodiscard]] std::optional<ResourceValues> readResourceValuesAt(int directoryFd, const char* name);

// Whether the item at `path` is itself a symbolic link. A failed read answers false.
bool isSymbolicLink(const std::string& path);

enum class ItemExistence { none, file, directory };
// Existence, following symbolic links, as the file manager's existence query does.
ItemExistence itemExistence(const std::string& path);

}  // namespace orvane::platform
