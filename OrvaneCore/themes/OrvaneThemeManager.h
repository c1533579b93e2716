#pragma once
// The application's theme manager: finds the themes shipped in a data folder by name, lets a
// theme derive from another ("meta.base theme", one level), writes the user's typography
// preferences into every theme before it becomes current, picks a theme per appearance, steps
// the text size, and sets the application's appearance from the theme's background.
//
// On Linux:
// - a "bundle" is a data folder (`platform::DataFolder`); its themes are the top-level
//   "*.theme" files, named by the file name without the extension in composed Unicode form.
//   The main bundle is `DataFolder::main()`: <prefix>/share/orvane beside the executable,
//   ORVANE_DATA_DIR for a run, or the source tree's data/ in an uninstalled build.
// - the platform appearance is the desktop's colour-scheme preference
//   (`platform::desktopColorScheme()`: the settings portal, else GSettings
//   org.gnome.desktop.interface color-scheme, overridable with ORVANE_APPEARANCE=light|dark);
//   "prefer dark" gives the dark slot, anything else the light one. The current user-interface
//   style is that preference too: the application appearance set here is an output for the
//   window layer and never decides which theme loads.
// - setting the application's appearance sets `platform::setApplicationAppearance`, which the
//   window layer maps to GTK's prefer-dark setting.
//
// Every operation runs on the main executor and stops the process when called elsewhere
// (`themes(in:)` excepted: it touches no manager).

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "OrvaneCore/foundations/AppearanceSlot.h"
#include "OrvaneCore/themes/Theme.h"
#include "OrvaneCore/themes/ThemeError.h"
#include "Platform/Appearance.h"
#include "Platform/DataFolder.h"
#include "Platform/UserDefaults.h"
#include "ThemeKit/ThemeManager.h"

namespace orvane {

class OrvaneThemeManager : public themekit::ThemeManager {
 public:
  // No theme loaded. The typography preferences and the per-appearance choices are read from
  // `userDefaults` (the text size steps write there); the loads without a bundle argument use
  // `mainBundle`. Both are the process's own unless a test gives others.
  explicit OrvaneThemeManager(platform::UserDefaults& userDefaults = platform::UserDefaults::standard(),
                              platform::DataFolder mainBundle = platform::DataFolder::main());

  // The named theme of `bundle`, resolved, with the preferences written in, made current.
  // Nothing changes on failure.
  [[nodiscard]] std::expected<void, ThemeError> loadThemeNamed(std::string_view name,
                                                               const platform::DataFolder& bundle);
  // The theme the user chose for the slot ("lightAppearanceTheme" / "darkAppearanceTheme").
  // A chosen theme that is no longer shipped gives way to the slot's default theme, with a
  // warning; the choice itself is kept. Other failures, and the default's, are returned.
  [[nodiscard]] std::expected<void, ThemeError> loadChosenTheme(AppearanceSlot slot,
                                                                const platform::DataFolder& bundle);
  // The slot's default theme ("nimbo" or "dark") for the colour-scheme preference.
  [[nodiscard]] std::expected<void, ThemeError> loadDefaultTheme(platform::ColorScheme matching,
                                                                 const platform::DataFolder& bundle);

  // "dark" or "nimbo" of the main bundle for the desktop's current preference, read without
  // inheritance, then the application appearance set from whatever theme is current. A missing
  // file does nothing at all; an unreadable one is logged and keeps the previous theme.
  void loadThemeForCurrentUserInterfaceStyle();
  // "nimbo" of the main bundle, for exports; keeps the previous theme when it cannot be read.
  void loadDefaultThemeForExport();
  // The theme file at `path` (any file, not only shipped ones, no inheritance); keeps the
  // previous theme, with an error logged, when it cannot be read.
  void loadThemeWithContentOf(const std::string& path);

  // Writes the eight typography preferences into `theme`: "editor.text font",
  // "editor.headers.font", "editor.code.font", "editor.text size", "editor.line height
  // multiplier", "editor.line width multiplier", "editor.paragraph spacing multiplier",
  // "editor.paragraph indent multiplier", in that order.
  void loadThemePreferencesForCurrentUser(themekit::Theme& theme) const;

  // Sets the application appearance: light when the current theme's "editor.background color"
  // is light, dark otherwise; nothing without that colour.
  void customizeAppAppearance();

  // Move the text size preference by 2 points, within 10…50 (a step that would leave that
  // range does nothing), or back to its default; then write the preferences into the current
  // theme and restyle the registered objects. Without a current theme they do nothing.
  void increaseTextSize();
  void decreaseTextSize();
  void resetTextSize();

  // The themes of `bundle`, each resolved in a manager of its own: "nimbo" first, then "dark",
  // then the others by the file browser's name order (stable). A theme that cannot be resolved
  // is logged and left out. Any thread.
  static std::vector<Theme> themes(const platform::DataFolder& bundle);

  platform::UserDefaults& userDefaults() const { return userDefaults_; }
  const platform::DataFolder& mainBundle() const { return mainBundle_; }

 private:
  void makeCurrent(std::shared_ptr<themekit::Theme> theme);
  void stepTextSize(int step);
  void applyPreferencesAndRestyle();

  platform::UserDefaults& userDefaults_;
  platform::DataFolder mainBundle_;
};

}  // namespace orvane
