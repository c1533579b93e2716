#pragma once
// A theme the application ships, as a list of themes shows it: its name (the file's name without
// ".theme", in composed Unicode form) and whether it is dark (its background colour is not
// light). Compared and hashed by both fields.

#include <cstddef>
#include <functional>
#include <string>

namespace orvane {

struct Theme {
  std::string name;
  bool isDark = false;

  // "nimbo" and "dark", the themes of the two appearances when the user chose none.
  bool isDefault() const { return name == "nimbo" || name == "dark"; }
  bool operator==(const Theme&) const = default;
};

}  // namespace orvane

template <>
struct std::hash<orvane::Theme> {
  std::size_t operator()(const orvane::Theme& theme) const noexcept {
    return std::hash<std::string>{}(theme.name) * 31 + (theme.isDark ? 1 : 0);
  }
};
