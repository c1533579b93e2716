/*
 * Loads editor themes and keeps the current one in line with the user's preferences. The loaders
 * resolve or read a theme and hand it to makeCurrent, which copies the font and spacing
 * preferences into it before loadTheme takes it. Text size changes store the preference first,
 * then copy the preferences into the current theme again and restyle. The list of themes is built
 * apart from the current theme. Loaders and text size changes assert that they run on the main
 * executor.
 */
#include "OrvaneCore/themes/OrvaneThemeManager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "OrvaneCore/foundations/OrvaneLogger.h"
#include "OrvaneCore/settings/Settings.h"
#include "OrvaneCore/themes/internal/ThemeResolution.h"
#include "Platform/MainExecutor.h"
#include "Platform/Text.h"

namespace orvane {
namespace {

constexpr std::string_view kBackgroundColor = "editor.background color";
constexpr std::string_view kTextSize = "editor.text size";
// Both limits are inclusive.
constexpr std::int64_t kLargestTextSize = 50;
constexpr std::int64_t kSmallestTextSize = 10;

const OrvaneLogger& logger() {
  static const OrvaneLogger instance(LogCategory::theme);
  return instance;
}

void assertMain() {
  platform::MainExecutor::shared().assertCurrent();
}

// A float preference as the number a person would write: 1.1f becomes 1.1, not 1.100000023841858.
double asNumber(float value) {
  // fmt writes the shortest digits that identify the float, and parsing them gives the double
  // nearest to those digits; a plain cast would carry the float's rounding error along.
  return std::strtod(fmt::format("{}", value).c_str(), nullptr);
}

// The current text size as a whole number; a missing or non-numeric value counts as 0.
std::int64_t textSizeOf(const themekit::Theme& theme) {
  std::optional<double> size = theme.numberForKeyPath(kTextSize);
  if (!size) return 0;
  // Drops the fraction, so 15.9 counts as 15. The clamp keeps a huge or infinite size within range
  // for the cast and for the step added later.
  return static_cast<std::int64_t>(std::clamp(std::trunc(*size), -1e9, 1e9));
}

bool isDarkBackground(const themekit::ThemeManager& manager) {
  std::optional<themekit::Color> background = manager.colorForKey(kBackgroundColor);
  // A theme without a background color counts as not dark.
  return background && !background->isLightColor();
}

}  // namespace

OrvaneThemeManager::OrvaneThemeManager(platform::UserDefaults& userDefaults, platform::DataFolder mainBundle)
    : userDefaults_(userDefaults), mainBundle_(std::move(mainBundle)) {
  assertMain();
}

void OrvaneThemeManager::makeCurrent(std::shared_ptr<themekit::Theme> theme) {
  // Must come before loadTheme, which takes the theme over by move. The theme is dereferenced
  // here, so it must not be null.
  loadThemePreferencesForCurrentUser(*theme);
  loadTheme(std::move(theme));
}

std::expected<void, ThemeError> OrvaneThemeManager::loadThemeNamed(std::string_view name,
                                                                   const platform::DataFolder& bundle) {
  assertMain();
  auto theme = themes::resolveTheme(name, bundle);
  // Returning before makeCurrent leaves the current theme as it was.
  if (!theme) return std::unexpected(theme.error());
  makeCurrent(std::move(*theme));
  return {};
}

std::expected<void, ThemeError> OrvaneThemeManager::loadChosenTheme(AppearanceSlot slot,
                                                                    const platform::DataFolder& bundle) {
  assertMain();
  const std::string chosen = Settings::themeName(slot, userDefaults_);
  auto theme = themes::resolveTheme(chosen, bundle);
  if (!theme) {
    const ThemeError::Missing* missing = theme.error().asMissing();
    // Falls back only when the chosen theme itself is missing. Other errors, or a missing theme of
    // another name, go to the caller, and so does a missing default theme, for which a second try
    // would look up the same name.
    if (!missing || missing->name != chosen || chosen == defaultThemeName(slot)) {
      return std::unexpected(theme.error());
    }
    logger().warning("The theme chosen for the appearance is no longer bundled; using the Default Theme",
                     LogContext{{"theme", chosen}, {"slot", std::string(rawValue(slot))}});
    // The stored choice is not rewritten, so the chosen theme loads again once a bundle contains
    // it.
    theme = themes::resolveTheme(defaultThemeName(slot), bundle);
    if (!theme) return std::unexpected(theme.error());
  }
  makeCurrent(std::move(*theme));
  return {};
}

std::expected<void, ThemeError> OrvaneThemeManager::loadDefaultTheme(platform::ColorScheme matching,
                                                                     const platform::DataFolder& bundle) {
  assertMain();
  auto theme = themes::resolveTheme(defaultThemeName(appearanceSlotFor(matching)), bundle);
  if (!theme) return std::unexpected(theme.error());
  makeCurrent(std::move(*theme));
  return {};
}

// Takes the file from mainBundle_ directly, without resolveTheme, and reports no error: if there
// is no such file, nothing changes. If the file cannot be read, the appearance is set from the
// theme that was already current.
void OrvaneThemeManager::loadThemeForCurrentUserInterfaceStyle() {
  assertMain();
  bool dark = appearanceSlotFor(platform::desktopColorScheme()) == AppearanceSlot::dark;
  std::optional<std::string> file = mainBundle_.resource(dark ? "dark" : "nimbo", "theme");
  if (!file) return;
  loadThemeWithContentOf(*file);
  customizeAppAppearance();
}

void OrvaneThemeManager::loadDefaultThemeForExport() {
  assertMain();
  // Uses this file whatever the desktop's color scheme is, and does not call
  // customizeAppAppearance.
  if (std::optional<std::string> file = mainBundle_.resource("nimbo", "theme")) loadThemeWithContentOf(*file);
}

void OrvaneThemeManager::loadThemeWithContentOf(const std::string& path) {
  assertMain();
  auto theme = themekit::Theme::fromFile(path);
  if (!theme) {
    logger().error("Could not read a theme file", theme.error(), LogContext{{"path", path}});
    return;
  }
  makeCurrent(std::move(*theme));
}

// Overwrites the theme's own fonts, text size and spacing in place, so the preferences win over
// what the theme file says.
void OrvaneThemeManager::loadThemePreferencesForCurrentUser(themekit::Theme& theme) const {
  const platform::UserDefaults& d = userDefaults_;
  theme.setThemeValue(Settings::editorFont(d), "editor.text font");
  theme.setThemeValue(Settings::editorHeadingFont(d), "editor.headers.font");
  theme.setThemeValue(Settings::editorCodeFont(d), "editor.code.font");
  theme.setThemeValue(Settings::editorFontSize(d), kTextSize);
  theme.setThemeValue(asNumber(Settings::editorLineHeight(d)), "editor.line height multiplier");
  theme.setThemeValue(Settings::editorLineWidth(d), "editor.line width multiplier");
  theme.setThemeValue(asNumber(Settings::editorParagraphSpacing(d)), "editor.paragraph spacing multiplier");
  theme.setThemeValue(asNumber(Settings::editorParagraphIndent(d)), "editor.paragraph indent multiplier");
}

void OrvaneThemeManager::customizeAppAppearance() {
  assertMain();
  // The appearance follows the current theme's background and not the desktop's scheme. Without
  // that color the appearance stays as it is.
  std::optional<themekit::Color> background = colorForKey(kBackgroundColor);
  if (!background) return;
  platform::setApplicationAppearance(background->isLightColor() ? platform::Appearance::light
                                                                : platform::Appearance::dark);
}

void OrvaneThemeManager::applyPreferencesAndRestyle() {
  // Dereferences the current theme, so callers check it first. The values must be in the theme
  // before the objects are restyled from it.
  loadThemePreferencesForCurrentUser(*currentTheme());
  styleRegisteredStylableObjects();
}

void OrvaneThemeManager::stepTextSize(int step) {
  assertMain();
  if (!currentTheme()) return;
  // Steps from the size in the current theme, not from the stored preference. A step past a limit
  // is refused, not cut to it: from 15, steps of 2 end at 49 and at 11.
  std::int64_t size = textSizeOf(*currentTheme()) + step;
  if (size > kLargestTextSize || size < kSmallestTextSize) return;
  // Stored first because applyPreferencesAndRestyle reads the size back from the preferences.
  Settings::setEditorFontSize(size, userDefaults_);
  applyPreferencesAndRestyle();
}

void OrvaneThemeManager::increaseTextSize() {
  stepTextSize(+2);
}
void OrvaneThemeManager::decreaseTextSize() {
  stepTextSize(-2);
}

void OrvaneThemeManager::resetTextSize() {
  assertMain();
  if (!currentTheme()) return;
  // With the stored size gone, the built-in 15 is what gets copied into the theme.
  Settings::reset(Settings::Keys::editorFontSize, userDefaults_);
  applyPreferencesAndRestyle();
}

std::vector<Theme> OrvaneThemeManager::themes(const platform::DataFolder& bundle) {
  std::vector<Theme> found;
  for (const auto& file : themes::shippedThemeFiles(bundle)) {
    auto resolved = themes::resolveTheme(file.name, bundle);
    if (!resolved) {
      logger().error("Could not read a bundled theme", resolved.error(), LogContext{{"theme", file.name}});
      // A theme that does not resolve is logged and left out; the rest are still listed.
      continue;
    }
    // A temporary manager reads the background color, so the current theme stays untouched.
    themekit::ThemeManager manager;
    manager.loadTheme(std::move(*resolved));
    found.push_back({file.name, isDarkBackground(manager)});
  }

  std::vector<Theme> ordered;
  // Fixes the order of the two defaults; one that was not found is skipped.
  for (std::string_view first : {"nimbo", "dark"}) {
    auto it = std::find_if(found.begin(), found.end(), [&](const Theme& theme) { return theme.name == first; });
    if (it != found.end()) ordered.push_back(*it);
  }
  std::vector<Theme> others;
  // isDefault() has to agree with the two names above, or a theme would be listed twice or not at
  // all.
  std::copy_if(found.begin(), found.end(), std::back_inserter(others),
               [](const Theme& theme) { return !theme.isDefault(); });
  // Stable, so names that compare as equal keep the order of shippedThemeFiles.
  std::stable_sort(others.begin(), others.end(), [](const Theme& a, const Theme& b) {
    return platform::localizedStandardCompare(a.name, b.name) < 0;
  });
  ordered.insert(ordered.end(), others.begin(), others.end());
  return ordered;
}

}  // namespace orvane
