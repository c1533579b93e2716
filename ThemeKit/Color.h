#pragma once
// Colours as themes write them. Accepted forms (case-insensitive hex digits):
// "#RGB", "#RGBA", "#RRGGBB", "#RRGGBBAA". Anything else is no colour.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace themekit {

struct Color {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;

  [[nodiscard]] static std::optional<Color> parse(std::string_view text);
  // "#rrggbb", or "#rrggbbaa" when not opaque.
  std::string hex() const;
  // Relative luminance of the sRGB colour (alpha ignored), 0 (black) … 1 (white).
  double relativeLuminance() const;
  // A colour is light when its relative luminance is above 0.5 (see THEMES.md).
  bool isLightColor() const;

  bool operator==(const Color&) const = default;
};

}  // namespace themekit
