/*
 * Builds archive errors, writes blocks to descriptors and judges entry names. checkEntryName looks
 * at one name alone and splits it into components; NameRegistry::add takes such components and
 * compares them with the paths added before. The registry's map is the only state kept between
 * calls, so the answer for a name depends on what was added earlier.
 */
#include "Satchel/internal/ZipCommon.h"


#include <cctype>
#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "Platform/Text.h"
#include "Satchel/internal/SatchelLog.h"

namespace satchel::internal {

std::unexpected<ZipError> failure(ZipError::Code code, std::string path, std::string entry,
                                  std::error_code cause, std::string detail) {
  return std::unexpected(
      ZipError{code, std::move(path), std::move(entry), cause, std::move(detail)});
}

std::string joinComponents(const std::vector<std::string>& components, std::size_t count) {
  std::string joined;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) joined += '/';
    joined += components[i];
  }
  return joined;
}

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // write may take only part of the data, so the loop moves on by what was accepted; a call
    // interrupted by a signal is simply repeated.
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::expected<CheckedName, std::string> checkEntryName(std::string_view name) {
  if (name.empty()) return std::unexpected("the name is empty");
  if (name.find('\0') != std::string_view::npos)
    return std::unexpected("the name holds a NUL byte");
  if (!orvane::platform::isValidUtf8(name)) return std::unexpected("the name is not valid UTF-8");
  if (name.find('\\') != std::string_view::npos)
    return std::unexpected("the name holds a backslash");
  if (name.front() == '/') return std::unexpected("the name is an absolute path");
  if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') {
    return std::unexpected("the name starts with a drive letter");
  }
  if (name.size() > ZipLimits::kMaxNameBytes) return std::unexpected("the name is too long");
  CheckedName checked;
  checked.isDirectory = name.back() == '/';
  std::size_t start = 0;
  // The bound is inclusive so that a trailing slash ends cleanly: for "a/" start reaches 2, the
  // size, and the last component is empty and dropped.
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    std::string_view component = name.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // Compares whole components, so "a..b" passes and "a/../b" does not.
    if (component == "..") return std::unexpected("the name climbs out of its folder (\"..\")");
    if (!component.empty() && component != ".") {
      if (component.size() > 255)
        return std::unexpected("a name component is longer than 255 bytes");
      checked.components.emplace_back(component);
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (checked.components.size() > ZipLimits::kMaxNameDepth) {
    return std::unexpected("the name is nested too deeply");
  }
  return checked;
}

// Registers each leading path in turn, keyed by its folded form. After "Docs/a.txt", adding
// "docs/b.txt" clashes at its first component, because "docs" is already held with the spelling
// "Docs". Paths registered before a clash is found stay in the map.
std::optional<std::string> NameRegistry::add(const std::vector<std::string>& components,
                                             bool isDirectory) {
  std::string exact, folded;
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i) {
      exact += '/';
      folded += '/';
    }
    exact += components[i];
    folded += internal::foldedName(components[i]);
    bool isLeaf = i + 1 == components.size();
    bool actsAsFolder = !isLeaf || isDirectory;
    auto [it, inserted] = seen_.try_emplace(folded, Seen{exact, actsAsFolder});
    if (inserted) continue;
    if (it->second.exact != exact) {
      return fmt::format("\"{}\" differs from \"{}\" only in letter case or Unicode form", exact,
                         it->second.exact);
    }
    // The spelling is the same here, so only folder meeting folder is fine, as when two files
    // share a parent. Otherwise at least one side is a file: equal kinds mean the same file twice,
    // unequal ones a file and a folder.
    if (!actsAsFolder || !it->second.isDirectory) {
      return it->second.isDirectory == actsAsFolder
                 ? fmt::format("\"{}\" appears twice", exact)
                 : fmt::format("\"{}\" is both a file and a folder", exact);
    }
  }
  return std::nullopt;
}

}  // namespace satchel::internal
