/*
 * Walks a folder tree and describes its items in a map, reading regular files whole and passing
 * their bytes through fingerprint, so that two states of a tree can be compared with ==.
 */
#include "testing/FileTree.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace orvane::testing {

std::string fingerprint(std::string bytes) {
  // 64 bytes are still kept as they are; 65 become "65 bytes, hash ...".
  if (bytes.size() <= 64) return bytes;
  char text[64];
  std::snprintf(text, sizeof text, "%zu bytes, hash %zx", bytes.size(), std::hash<std::string>{}(bytes));
  return text;
}

std::map<std::string, std::string> snapshot(const std::string& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> items;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string relative = fs::relative(it->path(), root).string();
    // is_directory() follows links, so this test comes first; otherwise a link to a folder would
    // be noted as "<dir>".
    if (it->is_symlink()) {
      items[relative] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      items[relative] = "<dir>";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      items[relative] = fingerprint(std::string(std::istreambuf_iterator<char>(in), {}));
    }
  }
  return items;
}

}  // namespace orvane::testing
