#pragma once
// Finding a shipped theme by name and resolving its inheritance.

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "OrvaneCore/themes/ThemeError.h"
#include "Platform/DataFolder.h"
#include "ThemeKit/Theme.h"

namespace orvane::themes {

// The data folder's themes as (composed name, file) pairs, in the folder's listing order.
struct ShippedThemeFile {
  std::string name;
  std::string path;
};
std::vector<ShippedThemeFile> shippedThemeFiles(const platform::DataFolder& bundle);

// The first shipped theme whose composed name equals the composed `name`, read as it is.
// Fails with `missing` carrying `name` as given, or `unreadable` with the file's path.
[[nodiscard]] std::expected<std::shared_ptr<themekit::Theme>, ThemeError> readShippedTheme(
    std::string_view name, const platform::DataFolder& bundle);

// The named theme laid over its base when "meta.base theme" names one (one level: the base's
// own base is not followed). The base's errors are the result's.
[[nodiscard]] std::expected<std::shared_ptr<themekit::Theme>, ThemeError> resolveTheme(
    std::string_view name, const platform::DataFolder& bundle);

// Sets every value of `derived` that is not a non-empty object on `base`, at its key path.
void overlay(const themekit::Theme& derived, themekit::Theme& base);

}  // namespace orvane::themes
