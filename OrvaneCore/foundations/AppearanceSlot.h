#pragma once
// The two appearances a theme is chosen for, in this order: light, dark.

#include <array>
#include <string_view>

#include "Platform/Appearance.h"

namespace orvane {

enum class AppearanceSlot { light, dark };

inline constexpr std::array<AppearanceSlot, 2> kAllAppearanceSlots{AppearanceSlot::light, AppearanceSlot::dark};

// The slot for the desktop's colour-scheme preference: `dark` when it prefers dark, `light`
// for a light preference and for none.
constexpr AppearanceSlot appearanceSlotFor(platform::ColorScheme scheme) {
  return scheme == platform::ColorScheme::preferDark ? AppearanceSlot::dark : AppearanceSlot::light;
}

// The shipped theme of each slot: "nimbo" for light, "dark" for dark.
constexpr std::string_view defaultThemeName(AppearanceSlot slot) {
  return slot == AppearanceSlot::dark ? "dark" : "nimbo";
}

// "light" or "dark", as log lines show a slot.
constexpr std::string_view rawValue(AppearanceSlot slot) {
  return slot == AppearanceSlot::dark ? "dark" : "light";
}

}  // namespace orvane
