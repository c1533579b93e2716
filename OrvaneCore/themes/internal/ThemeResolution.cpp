/*
 * Finds a shipped theme by name in a data folder and folds it into the theme it inherits from.
 * Resolving reads the named file first, then the base that file names, and writes the derived
 * values into the base, so the object handed back is the base one. A theme that names no base is
 * returned as read.
 */
#include "OrvaneCore/themes/internal/ThemeResolution.h"

#include "Platform/PathOps.h"
#include "Platform/Text.h"

namespace orvane::themes {
namespace {

constexpr std::string_view kBaseThemeKeyPath = "meta.base theme";

void overlayItems(const std::vector<themekit::ThemeItem>& items, const std::string& prefix, themekit::Theme& base) {
  for (const auto& item : items) {
    std::string keyPath = prefix + item.key;
    // Recursion turns nesting into dotted paths: an item `font` under `editor` reaches the base as
    // "editor.font".
    if (!item.childItems.empty()) {
      overlayItems(item.childItems, keyPath + ".", base);
    } else {
      base.setThemeValue(item.value, keyPath);
    }
  }
}

}  // namespace

std::vector<ShippedThemeFile> shippedThemeFiles(const platform::DataFolder& bundle) {
  std::vector<ShippedThemeFile> files;
  for (auto& path : bundle.resources("theme")) {
    // Braced initialisers run left to right, so the stem is taken before `path` is moved from.
    files.push_back({platform::nfc(platform::path::stem(path)), std::move(path)});
  }
  return files;
}

std::expected<std::shared_ptr<themekit::Theme>, ThemeError> readShippedTheme(std::string_view name,
                                                                             const platform::DataFolder& bundle) {
  const std::string wanted = platform::nfc(name);
  for (const auto& file : shippedThemeFiles(bundle)) {
    if (file.name != wanted) continue;
    auto theme = themekit::Theme::fromFile(file.path);
    if (!theme) return std::unexpected(ThemeError::unreadable(file.path, theme.error().describe()));
    return *theme;
  }
  return std::unexpected(ThemeError::missing(std::string(name)));
}

std::expected<std::shared_ptr<themekit::Theme>, ThemeError> resolveTheme(std::string_view name,
                                                                         const platform::DataFolder& bundle) {
  auto derived = readShippedTheme(name, bundle);
  if (!derived) return derived;
  std::optional<std::string> baseName = (*derived)->stringForKeyPath(kBaseThemeKeyPath);
  if (!baseName) return derived;
  auto base = readShippedTheme(*baseName, bundle);
  // A missing base is reported under the base's name, not the one asked for.
  if (!base) return base;
  overlay(**derived, **base);
  return base;
}

void overlay(const themekit::Theme& derived, themekit::Theme& base) {
  overlayItems(derived.themeItems(), "", base);
}

}  // namespace orvane::themes
