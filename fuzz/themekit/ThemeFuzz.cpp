// Theme files come from anywhere: reading one, walking its items, reading the key paths the
// engine reads, and overlaying it onto itself must never crash, hang or blow the stack.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "OrvaneCore/themes/internal/ThemeResolution.h"
#include "ThemeKit/Theme.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)themekit::Color::parse(bytes.substr(0, 16));
  auto theme = themekit::Theme::fromBytes(bytes);
  if (!theme) {
    (void)theme.error().describe();
    return 0;
  }
  themekit::Theme& t = **theme;
  for (std::string_view keyPath : {"editor.background color", "editor.text size", "meta.base theme",
                                   "editor.headers.h1.size multiplier", "editor.link.underline", "editor"}) {
    (void)t.stringForKeyPath(keyPath);
    (void)t.numberForKeyPath(keyPath);
    (void)t.boolForKeyPath(keyPath);
    if (auto color = t.colorForKeyPath(keyPath)) (void)color->isLightColor();
    (void)t.themeItemForKeyPath(keyPath);
  }
  // The overlay a derived theme gets, onto a copy of itself.
  auto copy = themekit::Theme::fromJSONObject(t.json());
  if (copy) orvane::themes::overlay(t, **copy);
  return 0;
}
