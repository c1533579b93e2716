#pragma once
// Everything below a folder as one comparable value: relative path → "<dir>", "-> target"
// for a symbolic link, or the file's bytes (a size and hash past 64 bytes, so that a failure
// message stays readable). Links are not followed.

#include <map>
#include <string>

namespace orvane::testing {

std::map<std::string, std::string> snapshot(const std::string& root);
// A file's bytes as `snapshot` shows them.
std::string fingerprint(std::string bytes);

}  // namespace orvane::testing
