#pragma once
// A GtkTextView that lets its owner draw below the text: block backgrounds and bars that no
// text tag can draw (a tag's background covers only its characters). The painter draws in
// buffer coordinates, before the text and the selection. Main thread only.

#include <gtk/gtk.h>

#include <functional>

namespace scribeui {

using BelowTextPainter = std::function<void(GtkSnapshot* snapshot)>;

// A new (floating) text view; `painter` lives as long as the widget.
GtkWidget* layeredTextViewNew(BelowTextPainter painter);

}  // namespace scribeui
