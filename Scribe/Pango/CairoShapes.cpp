/*
 * Sets a theme colour as the Cairo source and traces rounded rectangles; neither function paints,
 * so filling or stroking is up to the caller.
 */
#include "Scribe/Pango/CairoShapes.h"

#include <algorithm>
#include <cmath>

namespace scribe {

void setCairoColor(cairo_t* cr, const themekit::Color& color) {
  cairo_set_source_rgba(cr, color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0);
}

void roundedRectanglePath(cairo_t* cr, double x, double y, double width, double height, double radius) {
  // A 10 by 4 rectangle asked for radius 5 gets 2; a negative radius becomes 0.
  radius = std::max(0.0, std::min({radius, width / 2, height / 2}));
  // Keeps Cairo from drawing a line from the previous current point to the first arc.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + width - radius, y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, x + width - radius, y + height - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, x + radius, y + height - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

}  // namespace scribe
