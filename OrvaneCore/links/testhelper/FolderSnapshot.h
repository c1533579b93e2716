#pragma once
// Every file's bytes below a folder, for tests that compare a whole tree byte for byte.

#include <filesystem>
#include <map>
#include <string>

#include "Platform/AtomicWrite.h"

namespace orvane::testing {

inline std::string readOrMissing(const std::string& path) {
  auto text = platform::readWholeFile(path, 1 << 24);
  return text ? *text : "<missing>";
}

// Every regular file below the folder (hidden ones too) by relative path, with its bytes.
inline std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    if (item.is_regular_file())
      files[std::filesystem::relative(item.path(), root).string()] = readOrMissing(item.path());
  }
  return files;
}

}  // namespace orvane::testing
