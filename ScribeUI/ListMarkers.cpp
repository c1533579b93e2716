/*
 * Draws the mark of one list attachment with cairo, placed back from the x where the item's text
 * starts. drawListMark first works out the body text's baseline and the middle of its lower-case
 * letters, then takes one of three paths: a task box, a bullet shape chosen by nesting level, or
 * the marker's text set in the body font.
 */
#include "ScribeUI/ListMarkers.h"

#include <algorithm>
#include <cmath>

#include "Scribe/Pango/CairoShapes.h"

namespace scribeui {
namespace {

// The caller owns the returned layout and must unref it. The absolute size makes textSize count in
// device units, not in points scaled by the screen's resolution.
PangoLayout* bodyLayout(GtkWidget* widget, const scribe::StyleSheet& sheet, const std::string& text) {
  PangoLayout* layout = gtk_widget_create_pango_layout(widget, text.c_str());
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, sheet.textFont.c_str());
  pango_font_description_set_absolute_size(font, sheet.textSize * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  return layout;
}

}  // namespace

double listMarkerWidth(const scribe::StyleSheet& sheet) {
  return sheet.listIndent * sheet.textSize;
}

void drawListMark(cairo_t* cr, GtkWidget* widget, const scribe::TNTextAttachment& attachment,
                  const scribe::StyleSheet& sheet, double textStart, double lineTop, double lineHeight) {
  const double size = sheet.textSize;
  // The body text's baseline on this line: its font's box centred in the line's height, as
  // Pango spreads a line height's extra space; marks centre on the lower-case letters.
  PangoLayout* x = bodyLayout(widget, sheet, "x");
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(x, &ink, &logical);
  const double ascent = static_cast<double>(pango_layout_get_baseline(x)) / PANGO_SCALE;
  g_object_unref(x);
  // With lineTop 100, lineHeight 24, a logical height of 18 and an ascent of 14, the baseline is
  // 100 + 3 + 14 = 117; an x 8 pixels tall then puts the middle at 113.
  const double baseline = lineTop + (lineHeight - logical.height) / 2 + ascent;
  const double middle = baseline - (ink.height > 0 ? ink.height : size * 0.5) / 2;

  if (attachment.isTask()) {
    const double side = std::round(size * 0.87);
    const double left = std::round(textStart - size * 1.35);
    const double top = std::round(middle - side / 2);
    scribe::roundedRectanglePath(cr, left + 0.5, top + 0.5, side - 1, side - 1, 3);
    if (attachment.isChecked()) {
      scribe::setCairoColor(cr, sheet.taskChecked);
      cairo_fill(cr);
      // The tick, in the page's colour.
      scribe::setCairoColor(cr, sheet.background);
      cairo_set_line_width(cr, std::max(1.5, side / 8));
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      cairo_move_to(cr, left + side * 0.24, top + side * 0.52);
      cairo_line_to(cr, left + side * 0.42, top + side * 0.70);
      cairo_line_to(cr, left + side * 0.76, top + side * 0.30);
      cairo_stroke(cr);
    } else {
      scribe::setCairoColor(cr, sheet.taskBox);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
    }
    return;
  }

  std::string marker = attachment.representedText();
  // Blanks go first, so that the bullet comparison matches and a number's measured width holds no
  // padding.
  marker.erase(std::remove_if(marker.begin(), marker.end(), [](char c) { return c == ' ' || c == '\t'; }),
               marker.end());
  scribe::setCairoColor(cr, sheet.listMarker);
  if (marker == "-" || marker == "*" || marker == "+") {
    const int level = attachment.level();
    const double side = std::round(size * 0.36);
    // At size 16 the side is round(5.76) = 6 and the shape's right edge lies 8.8 before the text.
    const double left = textStart - size * 0.55 - side;
    if (level >= 2) {
      cairo_rectangle(cr, left, std::round(middle - side / 2), side, side);
      cairo_fill(cr);
    } else if (level == 1) {
      // The radius is half a pixel smaller because the stroke adds that much outside, giving the
      // circle the disc's outer size.
      cairo_arc(cr, left + side / 2, middle, side / 2 - 0.5, 0, 2 * M_PI);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
    } else {
      cairo_arc(cr, left + side / 2, middle, side / 2, 0, 2 * M_PI);
      cairo_fill(cr);
    }
    return;
  }
  // A number as written, ending a space before the text (the space after it is the note's).
  PangoLayout* layout = bodyLayout(widget, sheet, marker);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  // Cairo shows a layout from its top-left corner, so its own ascent is taken off to set the
  // number on the body's baseline.
  const double top = baseline - static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE;
  cairo_move_to(cr, std::round(textStart - width), std::round(top));
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

}  // namespace scribeui
