/*
 * Makes a uniquely named folder and builds files and folders beneath it from relative paths. The
 * constructor stores the resolved path, which the other methods extend. The destructor gives the
 * owner full access to the folders inside before removing the tree, and ignores file system errors
 * on the way.
 */
#include "testing/TempDir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace orvane::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvane-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = std::filesystem::canonical(pattern).string();
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Make read-only or unreadable folders made by a test removable again.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Changing permissions follows symbolic links, so links are skipped; otherwise a folder
    // outside the tree could be altered.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

// Only joins the strings; the result may name something that does not exist yet.
std::string TempDir::operator/(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

std::string TempDir::write(std::string_view relative, std::string_view contents) const {
  std::filesystem::path file = std::filesystem::path(path_) / std::string(relative);
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  return file.string();
}

std::string TempDir::mkdir(std::string_view relative) const {
  std::filesystem::path folder = std::filesystem::path(path_) / std::string(relative);
  std::filesystem::create_directories(folder);
  return folder.string();
}

}  // namespace orvane::testing
