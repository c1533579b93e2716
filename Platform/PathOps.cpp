/*
 * Handles paths as text: folds dot segments, splits and counts components, joins, and takes names
 * and parents apart. Only resolvingSymlinks asks the file system. Both standardized forms go
 * through standardize, which splits at slashes, folds the segments into a second list and joins
 * that again. lastComponent, extension and stem share two view helpers and so agree on what the
 * name is.
 */
#include "Platform/PathOps.h"

#include <climits>
#include <cstdlib>
#include <memory>

namespace orvane::platform::path {
namespace {

// Empty segments are kept: "a//b/" gives "a", "", "b", "". The views point into the caller's text,
// which must outlive them.
std::vector<std::string_view> splitSegments(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (true) {
    auto slash = path.find('/', start);
    segments.push_back(path.substr(start, slash == std::string_view::npos ? path.npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return segments;
}

// Folds "." and ".." over segments. `collapse` also drops empty segments (repeated "/")
// and ".." at the root.
std::string standardize(std::string_view path, bool collapse) {
  if (path.empty()) return {};
  bool absolute = path.front() == '/';
  // The leading slash is cut off so that it does not yield an empty first segment; the result gets
  // it back below.
  auto segments = splitSegments(absolute ? path.substr(1) : path);
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    std::string_view segment = segments[i];
    bool last = i + 1 == segments.size();
    if (segment == ".") continue;
    if (segment.empty()) {
      // A trailing "/" is kept by the light form; inner empties only without collapsing.
      if (!collapse) out.push_back(segment);
      (void)last;
      continue;
    }
    if (segment == "..") {
      // Find the nearest real name to fold with (skipping empty segments left by "//").
      auto it = out.rbegin();
      while (it != out.rend() && it->empty()) ++it;
      if (it != out.rend() && *it != "..") {
        // next(it).base() points at the found name itself, so the name goes together with the
        // empty segments after it: "/a/b//../c" becomes "/a/c".
        out.erase(std::next(it).base(), out.end());
        continue;
      }
      if (absolute && collapse && it == out.rend()) continue;  // "/.." is "/"
      // With no name left to fold, ".." stays: "a/../.." gives "..", and the light form keeps
      // "/..".
      out.push_back(segment);
      continue;
    }
    out.push_back(segment);
  }
  std::string result = absolute ? "/" : "";
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0) result += '/';
    result.append(out[i]);
  }
  // The light form keeps a trailing "/" that the input had.
  if (!collapse && path.size() > 1 && path.back() == '/' && !result.empty() && result.back() != '/') {
    result += '/';
  }
  // A relative path that folds away, such as "a/..", becomes "."; an empty input was returned
  // empty at the top.
  if (result.empty()) return std::string(absolute ? "/" : ".");
  return result;
}

}  // namespace

std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> result;
  if (!path.empty() && path.front() == '/') result.emplace_back("/");
  for (std::string_view segment : splitSegments(path)) {
    if (!segment.empty()) result.emplace_back(segment);
  }
  return result;
}

// Gives the size of components(path) without building strings: "/a//b" counts the root, "a" and
// "b", so 3.
std::size_t componentCount(std::string_view path) {
  std::size_t count = (!path.empty() && path.front() == '/') ? 1 : 0;
  bool inName = false;
  for (char c : path) {
    if (c == '/') {
      inName = false;
    } else if (!inName) {
      inName = true;
      ++count;
    }
  }
  return count;
}

std::string lightStandardized(std::string_view path) { return standardize(path, false); }

std::string fullStandardized(std::string_view path) { return standardize(path, true); }

std::string resolvingSymlinks(std::string_view path) {
  std::string input(path);
  // Given a null buffer, realpath allocates the result, which must be released with free. It fails
  // for a path that does not exist, for example, and the input then comes back unchanged.
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(input.c_str(), nullptr), &std::free);
  if (!resolved) return input;
  return std::string(resolved.get());
}

std::string appending(std::string_view path, std::string_view component) {
  std::string result(path);
  while (!component.empty() && component.front() == '/') component.remove_prefix(1);
  // Adds a slash only where one is missing: "/a" with "/b" gives "/a/b". An empty path also gets
  // one, so "" with "b" gives "/b".
  if (result.empty() || result.back() != '/') result += '/';
  result.append(component);
  return result;
}

namespace {

// Views into the caller's text: these run for every item of a listing.
std::string_view lastComponentView(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // Without this the root would give an empty name, as nothing follows its slash.
  if (path == "/") return path;
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view extensionView(std::string_view name) {
  auto dot = name.rfind('.');
  // A dot at either end of the name starts no extension, so ".profile" and "a." have none, while
  // "a.tar.gz" has "gz".
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
  return name.substr(dot + 1);
}

}  // namespace

std::string lastComponent(std::string_view path) { return std::string(lastComponentView(path)); }

std::string extension(std::string_view path) { return std::string(extensionView(lastComponentView(path))); }

std::string stem(std::string_view path) {
  std::string_view name = lastComponentView(path);
  std::string_view ext = extensionView(name);
  if (ext.empty()) return std::string(name);
  // The extra 1 is the dot: "a.tar.gz" has 8 characters, and 8 - 2 - 1 leaves the 5 of "a.tar".
  return std::string(name.substr(0, name.size() - ext.size() - 1));
}

std::string parent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // Covers both "/a" and "/" itself, so the root is its own parent.
  if (slash == 0) return "/";
  std::string_view head = path.substr(0, slash);
  while (head.size() > 1 && head.back() == '/') head.remove_suffix(1);
  // Repeated slashes before the last name are gone by now: "/a//b" gives "/a", not "/a/".
  return std::string(head);
}

}  // namespace orvane::platform::path
