#pragma once
// Light and dark: what the desktop prefers, and what the application shows.
//
// The desktop's preference is the freedesktop colour-scheme setting: the XDG settings
// portal's "org.freedesktop.appearance" "color-scheme" when a session bus and the portal
// answer, else GSettings "org.gnome.desktop.interface" "color-scheme" when that schema (with
// that key) is installed, else no preference. ORVANE_APPEARANCE=light|dark fixes it for a run.
//
// The application's appearance is a process-wide value the theme layer sets from the current
// theme's background; the window layer follows it (GTK's prefer-dark setting). Headless it is
// only state that can be read and observed. It never feeds back into the desktop's preference.
//
// Main thread, except where said.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace orvane::platform {

// The desktop setting's three values (the portal's 0, 1, 2).
enum class ColorScheme { noPreference, preferDark, preferLight };

enum class Appearance { light, dark };

std::string_view describe(ColorScheme scheme);     // "noPreference", "preferDark", "preferLight"
std::string_view describe(Appearance appearance);  // "light", "dark"

// The desktop's current preference, read now (a portal call waits at most a second).
// Any thread.
ColorScheme desktopColorScheme();

// The readings of each source, for the ones above and for tests. Any thread.
// ORVANE_APPEARANCE's value: "light" and "dark" (any letter case) fix the scheme; anything
// else fixes nothing.
[[nodiscard]] std::optional<ColorScheme> colorSchemeFromOverride(std::string_view value);
ColorScheme colorSchemeFromPortalValue(std::uint32_t value);        // unknown numbers: none
ColorScheme colorSchemeFromGSettingsValue(std::string_view value);  // "prefer-dark", …
// The GSettings reading alone; no value when the schema or its key is not installed.
[[nodiscard]] std::optional<ColorScheme> gsettingsColorScheme();

// Calls `changed` with the new preference each time the desktop's changes, from the thread-
// default GLib main context that was current when it was made (so only while a GLib main loop
// runs there). Follows the portal when it answered the first read, else GSettings; with
// ORVANE_APPEARANCE set, or with neither source, it never calls. Stops when released.
class ColorSchemeMonitor {
 public:
  using Changed = std::function<void(ColorScheme)>;
  [[nodiscard]] static std::unique_ptr<ColorSchemeMonitor> start(Changed changed);
  ~ColorSchemeMonitor();
  ColorSchemeMonitor(const ColorSchemeMonitor&) = delete;
  ColorSchemeMonitor& operator=(const ColorSchemeMonitor&) = delete;

 private:
  struct State;
  explicit ColorSchemeMonitor(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The application's appearance; none until first set (the window then follows the desktop).
[[nodiscard]] std::optional<Appearance> applicationAppearance();
// Sets it and tells the observers when it changed.
void setApplicationAppearance(Appearance appearance);
// Observers hear each change until the returned token is released.
using AppearanceObservation = std::shared_ptr<void>;
[[nodiscard]] AppearanceObservation observeApplicationAppearance(std::function<void(Appearance)> observer);

}  // namespace orvane::platform
