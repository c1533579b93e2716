/*
 * Searches one table of category and text pairs in both directions, so the two conversions cannot
 * disagree.
 */
#include "OrvaneCore/foundations/LogCategory.h"

#include <array>
#include <utility>

namespace orvane {
namespace {
// A new category needs a row here and a larger array size. Without a row its raw value comes out
// empty and no text maps back to it.
constexpr std::array<std::pair<LogCategory, std::string_view>, 10> kRawValues{{
    {LogCategory::app, "app"},
    {LogCategory::document, "document"},
    {LogCategory::editor, "editor"},
    {LogCategory::iCloud, "iCloud"},
    {LogCategory::quickLook, "quickLook"},
    {LogCategory::settings, "settings"},
    {LogCategory::sidebar, "sidebar"},
    {LogCategory::theme, "theme"},
    {LogCategory::windowRestoration, "windowRestoration"},
    {LogCategory::workspace, "workspace"},
}};
}  // namespace

std::string_view rawValue(LogCategory category) {
  for (const auto& [c, raw] : kRawValues) {
    if (c == category) return raw;
  }
  return {};
}

std::optional<LogCategory> logCategoryFromRawValue(std::string_view raw) {
  for (const auto& [c, value] : kRawValues) {
    if (value == raw) return c;
  }
  return std::nullopt;
}

}  // namespace orvane
