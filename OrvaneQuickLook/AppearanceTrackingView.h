#pragma once
// The previewer's root view: a plain container that knows the appearance it is shown in and
// says when that changes. On Linux the effective appearance is the desktop's colour-scheme
// preference (the settings portal, else GSettings; ORVANE_APPEARANCE fixes it), followed live
// while GLib's main loop runs. GTK's own widgets (scroll bars, check boxes) follow it through
// GtkSettings:gtk-application-prefer-dark-theme, which GTK 4 leaves to the application.
//
// Main thread only; owns its GTK widget reference.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>

#include "Platform/Appearance.h"

namespace orvane::quicklook {

class AppearanceTrackingView {
 public:
  // `fixed`: an appearance given for the run, which is then not followed.
  explicit AppearanceTrackingView(std::optional<platform::ColorScheme> fixed = std::nullopt);
  ~AppearanceTrackingView();
  AppearanceTrackingView(const AppearanceTrackingView&) = delete;
  AppearanceTrackingView& operator=(const AppearanceTrackingView&) = delete;

  // A vertical box; its child fills it.
  GtkWidget* widget() const { return box_; }
  void setChild(GtkWidget* child);
  platform::ColorScheme effectiveAppearance() const { return scheme_; }

  // Runs after each change of the effective appearance (none at first).
  std::function<void()> effectiveAppearanceDidChange;
  // A change: GTK's widgets follow it, then effectiveAppearanceDidChange runs.
  void viewDidChangeEffectiveAppearance(platform::ColorScheme scheme);

 private:
  GtkWidget* box_ = nullptr;
  GtkWidget* child_ = nullptr;
  platform::ColorScheme scheme_ = platform::ColorScheme::noPreference;
  std::unique_ptr<platform::ColorSchemeMonitor> monitor_;
};

}  // namespace orvane::quicklook
