/*
 * Holds the preview's child widget in a GTK box and passes on the colour scheme. The constructor
 * sets the first scheme; after that the monitor, started only when no scheme is fixed, brings each
 * change through viewDidChangeEffectiveAppearance.
 */
#include "OrvaneQuickLook/AppearanceTrackingView.h"

namespace orvane::quicklook {
namespace {

void followInGtk(platform::ColorScheme scheme) {
  // Without a default display GTK has no default settings.
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_object_set(settings, "gtk-application-prefer-dark-theme", scheme == platform::ColorScheme::preferDark, nullptr);
  }
}

}  // namespace

AppearanceTrackingView::AppearanceTrackingView(std::optional<platform::ColorScheme> fixed) {
  // Sinking the floating reference makes this object an owner; the destructor gives it back.
  box_ = GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)));
  scheme_ = fixed.value_or(platform::desktopColorScheme());
  followInGtk(scheme_);
  if (!fixed) {
    monitor_ = platform::ColorSchemeMonitor::start(
        [this](platform::ColorScheme scheme) { viewDidChangeEffectiveAppearance(scheme); });
  }
}

AppearanceTrackingView::~AppearanceTrackingView() {
  // The monitor's callback uses this object, so the monitor goes first.
  monitor_.reset();
  g_object_unref(box_);
}

void AppearanceTrackingView::setChild(GtkWidget* child) {
  if (child_) gtk_box_remove(GTK_BOX(box_), child_);
  child_ = child;
  if (!child) return;
  gtk_widget_set_hexpand(child, TRUE);
  gtk_widget_set_vexpand(child, TRUE);
  gtk_box_append(GTK_BOX(box_), child);
}

void AppearanceTrackingView::viewDidChangeEffectiveAppearance(platform::ColorScheme scheme) {
  // Set before the callback runs, so effectiveAppearance() already answers the new scheme there.
  scheme_ = scheme;
  followInGtk(scheme);
  if (effectiveAppearanceDidChange) effectiveAppearanceDidChange();
}

}  // namespace orvane::quicklook
