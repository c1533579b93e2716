#pragma once
// Path text operations with the rules of file URLs: components, standardization, extension.
// Pure text except `resolvingSymlinks`, which asks the file system.

#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform::path {

// Components of a path: the root "/" is the first component of an absolute path; empty
// components (from "//" or a trailing "/") are skipped.
std::vector<std::string> components(std::string_view path);
std::size_t componentCount(std::string_view path);

// Removes "." components and folds each ".." with a preceding name, on the text only.
// Repeated and trailing "/" stay as they are; a ".." directly below the root stays.
std::string lightStandardized(std::string_view path);

// The light standardization plus: repeated "/" collapsed, a trailing "/" dropped (the
// root stays "/"), ".." directly below the root dropped.
std::string fullStandardized(std::string_view path);

// The path with every symbolic link resolved; the path unchanged when that fails
// (missing item, link loop, no permission).
std::string resolvingSymlinks(std::string_view path);

// Joins a component onto a path with exactly one "/".
std::string appending(std::string_view path, std::string_view component);

std::string lastComponent(std::string_view path);
// The last component's extension: the text after its last ".", when that dot is neither
// its first nor its last character; empty otherwise.
std::string extension(std::string_view path);
// The last component without its extension.
std::string stem(std::string_view path);
// The path without its last component; "/" for the root and for top-level items.
std::string parent(std::string_view path);

}  // namespace orvane::platform::path
