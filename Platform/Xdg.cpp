/*
 * Resolves the user's base folders in layers: an absolute environment value wins, then a per-user
 * source, then a fixed default. The config, data and state folders fall back to a path under
 * home(), while the documents folder first consults user-dirs.dirs in configHome() and then
 * settles for home() itself. The process environment is read again on each call, so nothing is
 * cached here.
 */
#include "Platform/Xdg.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "Platform/AppInfo.h"
#include "Platform/PathOps.h"

namespace orvane::platform::xdg {
namespace {

std::string absoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value && value[0] == '/') return path::fullStandardized(value);
  return {};
}

std::string fromHome(const char* name, const char* fallback) {
  std::string value = absoluteEnv(name);
  return value.empty() ? path::appending(home(), fallback) : value;
}

// Reads one entry of user-dirs.dirs: XDG_X_DIR="$HOME/Name" or an absolute path.
std::string userDir(const std::string& key) {
  // A file that cannot be opened ends the loop at once and gives an empty result. Of several valid
  // entries for the key the last one wins.
  std::ifstream file(path::appending(configHome(), "user-dirs.dirs"));
  std::string line;
  std::string found;
  while (std::getline(file, line)) {
    if (line.rfind(key + "=", 0) != 0) continue;
    std::string value = line.substr(key.size() + 1);
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) {
      std::string rest = value.substr(5);
      // "$HOME" must end there or be followed by a slash, so "$HOMEX/Docs" is skipped, while
      // "$HOME/Docs" with home "/home/u" becomes "/home/u/Docs".
      if (!rest.empty() && rest.front() != '/') continue;
      value = home() + rest;
    }
    if (value.empty() || value.front() != '/') continue;
    found = path::fullStandardized(value);
  }
  return found;
}

}  // namespace

std::string home() {
  std::string value = absoluteEnv("HOME");
  if (!value.empty()) return value;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/') {
    return entry->pw_dir;
  }
  // The root keeps the result absolute for callers that append to it.
  return "/";
}

std::string configHome() { return fromHome("XDG_CONFIG_HOME", ".config"); }
std::string dataHome() { return fromHome("XDG_DATA_HOME", ".local/share"); }
std::string stateHome() { return fromHome("XDG_STATE_HOME", ".local/state"); }

std::string documentsDir() {
  std::string value = absoluteEnv("XDG_DOCUMENTS_DIR");
  if (value.empty()) value = userDir("XDG_DOCUMENTS_DIR");
  return value.empty() ? home() : value;
}

std::string applicationFolder(const std::string& base) {
  return path::appending(base, applicationIdentifier());
}

}  // namespace orvane::platform::xdg
