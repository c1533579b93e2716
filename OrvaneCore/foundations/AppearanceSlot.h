#pragma once

namespace orvane {

// The two appearances a theme is chosen for.
enum class AppearanceSlot { light, dark };

}  // namespace orvane
