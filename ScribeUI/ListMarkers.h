#pragma once
// What a list item shows before its text: a bullet (a disc, a circle, then a square as lists
// nest), its number as written, or a task's box. The text view keeps a list indent's width free
// before the item's text and draws the mark there, ending where the text starts. Main thread.

#include <gtk/gtk.h>

#include <string>

#include "Scribe/StyleSheet.h"
#include "Scribe/TNTextAttachment.h"

namespace scribeui {

// Points a marker takes before the item's text: the list indent in body text.
double listMarkerWidth(const scribe::StyleSheet& sheet);

// Draws the mark of a list marker or task box attachment. `textStart`: where the item's text
// starts; `lineTop`, `lineHeight`: the line of text it stands on (buffer pixels).
void drawListMark(cairo_t* cr, GtkWidget* widget, const scribe::TNTextAttachment& attachment,
                  const scribe::StyleSheet& sheet, double textStart, double lineTop, double lineHeight);

}  // namespace scribeui
