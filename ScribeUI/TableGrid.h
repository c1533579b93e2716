#pragma once
// A table attachment drawn as a grid: one label per cell, the header row in the theme's header
// weight on its background, borders in the table border colour. Cells show their text as
// written (GFM splits cells at unescaped pipes, even inside code spans, and so does this).
// Main thread only.

#include <gtk/gtk.h>

#include <string>
#include <string_view>
#include <vector>

#include "Scribe/StyleSheet.h"

namespace scribeui {

// The rows of a pipe table's Markdown, without its delimiter row; cells trimmed, "\|" read as
// "|". A row has as many cells as it was written with.
std::vector<std::vector<std::string>> tableRows(std::string_view markdown);

// A new (floating) widget for the table.
GtkWidget* tableGrid(std::string_view markdown, const scribe::StyleSheet& sheet);

}  // namespace scribeui
