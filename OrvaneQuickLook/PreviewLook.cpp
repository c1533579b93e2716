/*
 * Builds a style sheet from an appearance's default theme and connects theme font names to
 * fontconfig. The family lookup applies fontconfig's substitution rules, so it sees the theme's
 * aliases only if loadThemeFonts ran first.
 */
#include "OrvaneQuickLook/PreviewLook.h"

#include <fontconfig/fontconfig.h>

#include <mutex>

#include "OrvaneCore/foundations/OrvaneLogger.h"
#include "OrvaneCore/themes/OrvaneThemeManager.h"
#include "Platform/DataFolder.h"
#include "ThemeKit/Fonts.h"

namespace orvane::quicklook {

std::expected<scribe::StyleSheet, ThemeError> styleSheetFor(platform::ColorScheme appearance) {
  OrvaneThemeManager manager;
  if (auto loaded = manager.loadDefaultTheme(appearance, manager.mainBundle()); !loaded) {
    return std::unexpected(loaded.error());
  }
  return scribe::StyleSheet::fromTheme(*manager.currentTheme());
}

void loadThemeFonts() {
  static std::once_flag once;
  // A failed load still uses up the flag, because the lambda returns normally: the failure is
  // logged once and not retried.
  std::call_once(once, [] {
    auto file = platform::DataFolder::main().resource("fonts", "conf");
    auto loaded = file ? themekit::loadFontAliases(*file)
                       : std::expected<void, std::string>(std::unexpected("no fonts.conf in the data folder"));
    if (!loaded) OrvaneLogger(LogCategory::theme).error("Loading the theme fonts failed", loaded.error());
  });
}

std::vector<std::string> fontFamiliesFor(std::string_view fontName) {
  std::vector<std::string> families;
  FcPattern* pattern = FcPatternCreate();
  std::string name(fontName);
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  // Adds the families the current configuration (nullptr) binds to the name; before this the
  // pattern holds only the name itself.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcChar8* family = nullptr;
  for (int i = 0; families.size() < 4 && FcPatternGetString(pattern, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
    std::string value(reinterpret_cast<const char*>(family));
    // Skips the requested name and the generic families, except monospace, which stays as a
    // result: "X", "A", "serif", "monospace" for "X" gives "A", "monospace".
    if (value == name || value == "sans-serif" || value == "serif" || value == "monospace") {
      if (value == "monospace") families.push_back(value);
      continue;
    }
    families.push_back(std::move(value));
  }
  // The strings read above belong to the pattern, so they are copied before it goes.
  FcPatternDestroy(pattern);
  return families;
}

}  // namespace orvane::quicklook
