#pragma once
// What a preview looks like: the default theme of an appearance ("nimbo" for light, "dark"),
// with the user's typography preferences written in, read as a style sheet; and the theme
// fonts, aliased to installed ones by the data folder's fonts.conf.
//
// Main thread (the theme manager is confined to it).

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "OrvaneCore/themes/ThemeError.h"
#include "Platform/Appearance.h"
#include "Scribe/StyleSheet.h"

namespace orvane::quicklook {

// The style sheet of the appearance's default theme. Fails when the theme cannot be loaded.
[[nodiscard]] std::expected<scribe::StyleSheet, ThemeError> styleSheetFor(platform::ColorScheme appearance);

// Loads the data folder's font aliases into fontconfig, once per process, before anything
// is drawn. A missing or unreadable file is logged; drawing then falls back to fontconfig's
// own choices.
void loadThemeFonts();

// The installed families a theme's font name stands for, in fontconfig's order of preference
// (at most a few, generic names left out).
std::vector<std::string> fontFamiliesFor(std::string_view fontName);

}  // namespace orvane::quicklook
