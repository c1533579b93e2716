#pragma once
// The fixed set of log categories; the raw value is the case name.

#include <optional>
#include <string_view>

namespace orvane {

enum class LogCategory {
  app,
  document,
  editor,
  iCloud,
  quickLook,
  settings,
  sidebar,
  theme,
  windowRestoration,
  workspace,
};

std::string_view rawValue(LogCategory category);
// No value unless `raw` is exactly one of the ten raw values.
[[nodiscard]] std::optional<LogCategory> logCategoryFromRawValue(std::string_view raw);

}  // namespace orvane

template <>
struct std::hash<orvane::LogCategory> {
  std::size_t operator()(orvane::LogCategory category) const noexcept {
    return std::hash<std::string_view>{}(orvane::rawValue(category));
  }
};
