/*
 * Reads hex colours into four 8-bit channels, writes them back, and computes the luminance that
 * decides whether a colour is light. Parsing is strict: a wrong length, a stray blank or a digit
 * that is not hex gives no colour.
 */
#include "ThemeKit/Color.h"

#include <cmath>

#include <fmt/format.h>

namespace themekit {
namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// sRGB component (0…255) to linear light, as the WCAG 2 definition of relative luminance says
// (with the sRGB standard's 0.04045 threshold).
double linear(std::uint8_t component) {
  double c = component / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

std::optional<Color> Color::parse(std::string_view text) {
  if (text.empty() || text.front() != '#') return std::nullopt;
  text.remove_prefix(1);
  const std::size_t n = text.size();
  if (n != 3 && n != 4 && n != 6 && n != 8) return std::nullopt;
  // Alpha starts at 255, so forms without an alpha part come out opaque.
  std::uint8_t channels[4] = {0, 0, 0, 255};
  const bool shortForm = n <= 4;
  const std::size_t count = shortForm ? n : n / 2;
  for (std::size_t i = 0; i < count; ++i) {
    // In the short form both digits are the same character: "a" gives 10 * 16 + 10 = 170, or 0xaa.
    int high = hexDigit(text[shortForm ? i : 2 * i]);
    int low = hexDigit(text[shortForm ? i : 2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    channels[i] = static_cast<std::uint8_t>(high * 16 + low);  // "#abc" is "#aabbcc"
  }
  return Color{channels[0], channels[1], channels[2], channels[3]};
}

std::string Color::hex() const {
  if (alpha == 255) return fmt::format("#{:02x}{:02x}{:02x}", red, green, blue);
  return fmt::format("#{:02x}{:02x}{:02x}{:02x}", red, green, blue, alpha);
}

double Color::relativeLuminance() const {
  // The weights add up to 1, so white gives 1.
  return 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue);
}

bool Color::isLightColor() const {
  return relativeLuminance() > 0.5;
}

}  // namespace themekit
