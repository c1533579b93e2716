#pragma once
// A widget as it is drawn now, saved as PNG: its snapshot rendered by its window's own
// renderer. For tests and bug reports. The file is written whole or not at all. Main thread;
// the widget must be in a realized window.

#include <gtk/gtk.h>

#include <expected>
#include <string>

namespace scribeui {

[[nodiscard]] std::expected<void, std::string> saveWidgetScreenshot(GtkWidget* widget, const std::string& path);

}  // namespace scribeui
