/*
 * Works out from environment values how many colours to use, whether the locale is UTF-8 and
 * whether the background is dark, and writes text looks as SGR sequences. The functions keep no
 * state: the caller passes in the environment values, and the mode picked by chooseColorMode goes
 * to sgr and sgrReset. In palette mode sgr maps each colour through nearestPaletteIndex first.
 */
#include "Scribe/TerminalColor.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>

#include <fmt/format.h>

namespace scribe {

ColorMode chooseColorMode(ColorChoice choice, const TerminalEnvironment& environment) {
  if (choice == ColorChoice::never) return ColorMode::none;
  if (choice == ColorChoice::automatic) {
    if (environment.noColor && !environment.noColor->empty()) return ColorMode::none;
    if (!environment.isTerminal) return ColorMode::none;
    if (environment.term && *environment.term == "dumb") return ColorMode::none;
  }
  // value_or returns a temporary, which the const reference keeps alive to the end of the
  // function.
  const std::string& colorTerm = environment.colorTerm.value_or(std::string());
  return colorTerm == "truecolor" || colorTerm == "24bit" ? ColorMode::trueColor : ColorMode::palette256;
}

bool localeIsUtf8(std::optional<std::string_view> lcAll, std::optional<std::string_view> lcCtype,
                  std::optional<std::string_view> lang) {
  for (auto value : {lcAll, lcCtype, lang}) {
    // An empty value counts as unset, but the first one with text decides alone: "C" followed by
    // "en_US.UTF-8" gives false.
    if (!value || value->empty()) continue;
    std::string lower(*value);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
  }
  return false;
}

std::optional<bool> terminalBackgroundIsDark(std::optional<std::string_view> colorFgBg) {
  if (!colorFgBg) return std::nullopt;
  // Without a ';' the search gives npos, and adding 1 wraps to 0, so the whole value is taken.
  std::string_view last = colorFgBg->substr(colorFgBg->find_last_of(';') + 1);
  // One or two digits are let through, so stoi can neither throw nor overflow; "default" gives no
  // value.
  if (last.empty() || last.size() > 2 ||
      !std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  int index = std::stoi(std::string(last));
  if (index > 15) return std::nullopt;
  return index <= 6 || index == 8;
}

int nearestPaletteIndex(themekit::Color color) {
  // The cube's levels, as xterm sets them.
  static constexpr std::array<int, 6> kLevels = {0, 95, 135, 175, 215, 255};
  // On a tie the lower level stays: 115 is 20 away from both 95 and 135 and gives 95.
  auto nearestLevel = [](int value) {
    int best = 0;
    for (int i = 1; i < 6; ++i) {
      if (std::abs(kLevels[i] - value) < std::abs(kLevels[best] - value)) best = i;
    }
    return best;
  };
  auto distance = [&](int r, int g, int b) {
    int dr = r - color.red, dg = g - color.green, db = b - color.blue;
    return dr * dr + dg * dg + db * db;
  };
  int r = nearestLevel(color.red), g = nearestLevel(color.green), b = nearestLevel(color.blue);
  // Pure red has levels 5, 0, 0 and gives 16 + 180 = 196.
  int cube = 16 + 36 * r + 6 * g + b;
  int cubeDistance = distance(kLevels[r], kLevels[g], kLevels[b]);
  // The grey ramp: 24 steps from 8 to 238.
  int average = (color.red + color.green + color.blue) / 3;
  // Adding 5 rounds to the nearest step: an average of 128 gives 125 / 10 = 12, the grey 128 and
  // index 244. The clamp keeps near-black and near-white on the ramp.
  int step = std::clamp((average - 8 + 5) / 10, 0, 23);
  int grey = 8 + 10 * step;
  return distance(grey, grey, grey) < cubeDistance ? 232 + step : cube;
}

std::string sgr(const Ink& ink, ColorMode mode) {
  // Past this check at least one code is added, so the sequence is never an empty "\x1b[m".
  if (mode == ColorMode::none || ink == Ink{}) return {};
  std::string codes;
  auto add = [&codes](std::string_view code) {
    if (!codes.empty()) codes += ';';
    codes += code;
  };
  if (ink.bold) add("1");
  if (ink.italic) add("3");
  if (ink.underline) add("4");
  if (ink.strikethrough) add("9");
  auto color = [&](int base, const themekit::Color& c) {
    if (mode == ColorMode::trueColor) {
      add(fmt::format("{};2;{};{};{}", base, c.red, c.green, c.blue));
    } else {
      add(fmt::format("{};5;{}", base, nearestPaletteIndex(c)));
    }
  };
  if (ink.foreground) color(38, *ink.foreground);
  if (ink.background) color(48, *ink.background);
  return "\x1b[" + codes + "m";
}

std::string_view sgrReset(ColorMode mode) {
  return mode == ColorMode::none ? "" : "\x1b[0m";
}

}  // namespace scribe
