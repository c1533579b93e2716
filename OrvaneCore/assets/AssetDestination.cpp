/*
 * Makes wanted names into plain single components, and finds where one file goes through a folder
 * index built afresh for each call.
 */
#include "OrvaneCore/assets/AssetDestination.h"

#include "OrvaneCore/assets/AssetFolderIndex.h"

namespace orvane {

std::string AssetDestination::safeFilename(std::string_view filename) {
  std::string name;
  for (char c : filename) {
    if (c == '\0') continue;
    name.push_back(c == '/' ? '-' : c);
  }
  // Tested after the loop, because dropping NUL bytes can leave an empty name.
  if (name.empty() || name == "." || name == "..") return "asset";
  return name;
}

AssetDestination AssetDestination::resolve(std::string_view filename, const CanonicalFileURL& folder,
                                           const std::function<std::optional<std::string>()>& contents) {
  return AssetFolderIndex(folder).resolve(filename, contents);
}

}  // namespace orvane
