#pragma once
// What a text shows line by line, for tests that compare rendered output.

#include <string>
#include <string_view>
#include <vector>

namespace orvane::testing {

// The lines of a text, without their line ends and without trailing empty lines.
inline std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    out.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

}  // namespace orvane::testing
