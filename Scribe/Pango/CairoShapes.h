#pragma once
// Small Cairo helpers shared by what draws a note: a theme colour as the source, and the path
// of a rectangle with rounded corners.

#include <cairo.h>

#include "ThemeKit/Color.h"

namespace scribe {

void setCairoColor(cairo_t* cr, const themekit::Color& color);
// A closed sub-path; the radius is clamped to half the shorter side.
void roundedRectanglePath(cairo_t* cr, double x, double y, double width, double height, double radius);

}  // namespace scribe
