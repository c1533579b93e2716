#pragma once
// The folder of files the application ships (themes, font aliases, icons): the platform's
// "application bundle resources". Installed, it is <prefix>/share/orvane, found from the
// running executable (<prefix>/bin/<program> → <prefix>/share/orvane), so a relocated install
// still finds its own files. ORVANE_DATA_DIR overrides it for a run. A program run from the
// build tree, where no installed folder sits beside it, uses the source tree's data/ folder.
//
// A value: a path, compared as text. Reading the folder touches the file system each time.
// Thread-safe.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

class DataFolder {
 public:
  explicit DataFolder(std::string path) : path_(std::move(path)) {}

  // The process's data folder, looked up in this order: ORVANE_DATA_DIR when set (a relative
  // value is taken from the working folder); the executable's ../share/orvane when it is a
  // folder; the source tree's data/ when it is a folder (uninstalled builds); the configured
  // install location. The last answer may not exist: reading it then finds nothing.
  static DataFolder main();

  const std::string& path() const { return path_; }

  // The top-level regular files (or links to them) named "NAME.<extension>" with a non-empty
  // NAME, hidden files left out, as full paths sorted by their names' bytes (the listing order
  // of the file system is not stable, the answer is). Nothing when the folder is unreadable.
  std::vector<std::string> resources(std::string_view extension) const;
  // The file "<name>.<extension>" at the top level when it is a regular file (or a link to one).
  [[nodiscard]] std::optional<std::string> resource(std::string_view name, std::string_view extension) const;

  bool operator==(const DataFolder&) const = default;

 private:
  std::string path_;
};

}  // namespace orvane::platform
