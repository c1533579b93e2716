/*
 * Picks the folder that holds the shipped files and answers queries about it. The choice runs down
 * a fixed list of candidates; the first and the last are taken without a check that they exist.
 * Queries go to the disk on each call: a listing filters directory entries by type and name, while
 * a single lookup builds the path and stats it.
 */
#include "Platform/DataFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "Platform/DirectoryEnumerator.h"
#include "Platform/PathOps.h"

namespace orvane::platform {
namespace {

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The value must not be empty, since its first character is read. With the working folder /home/u,
// "data" becomes /home/u/data; if getcwd fails, / is the base.
std::string absolute(std::string_view value) {
  if (value.front() == '/') return path::fullStandardized(value);
  char* cwd = ::getcwd(nullptr, 0);
  std::string base = cwd ? cwd : "/";
  std::free(cwd);
  return path::fullStandardized(path::appending(base, value));
}

std::string executablePath() {
  std::string buffer(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink adds no terminator and cuts a long target silently, so a completely filled buffer
  // counts as failure.
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return {};
  buffer.resize(static_cast<std::size_t>(n));
  return buffer;
}

}  // namespace

DataFolder DataFolder::main() {
  if (const char* value = std::getenv("ORVANE_DATA_DIR"); value && *value) return DataFolder(absolute(value));
  std::string besideExecutable;
  if (std::string exe = executablePath(); !exe.empty()) {
    // Two parents up: /opt/x/bin/app gives /opt/x, then /opt/x/share/orvane.
    besideExecutable = path::appending(path::parent(path::parent(exe)), "share/orvane");
    if (isDirectory(besideExecutable)) return DataFolder(besideExecutable);
  }
#ifdef ORVANE_SOURCE_DATA_DIR
  if (isDirectory(ORVANE_SOURCE_DATA_DIR)) return DataFolder(ORVANE_SOURCE_DATA_DIR);
#endif
  return DataFolder(ORVANE_INSTALLED_DATA_DIR);
}

std::vector<std::string> DataFolder::resources(std::string_view extension) const {
  std::vector<std::string> names;
  auto listed = listDirectoryNames(path_);
  if (!listed) return {};
  for (const auto& item : *listed) {
    if (item.type == FileType::directory || item.type == FileType::other) continue;
    if (path::extension(item.name) != extension || path::stem(item.name).empty()) continue;
    // The listing does not follow links, so a link's target is checked here and a dangling one is
    // dropped.
    if (item.type == FileType::symbolicLink && !isRegularFile(path::appending(path_, item.name))) continue;
    names.push_back(item.name);
  }
  std::sort(names.begin(), names.end());
  for (auto& name : names) name = path::appending(path_, name);
  return names;
}

std::optional<std::string> DataFolder::resource(std::string_view name, std::string_view extension) const {
  // Refusing slashes and a leading dot keeps the lookup to visible top-level names.
  if (name.empty() || name.find('/') != std::string_view::npos || name.front() == '.') return std::nullopt;
  std::string file = path::appending(path_, std::string(name) + "." + std::string(extension));
  if (!isRegularFile(file)) return std::nullopt;
  return file;
}

}  // namespace orvane::platform
