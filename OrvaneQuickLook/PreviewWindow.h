#pragma once
// `orvane-quicklook NOTE`: the note in a window of 800 × 1000, read-only, in the default theme
// of the desktop's appearance, followed live. Escape, Space and Ctrl+W close it. Web links
// (http, https, mailto) open in the desktop's browser; wiki links and links to notes open the
// note in the same window, and Alt+Left goes back. Links of any other kind are not opened (a
// note from anywhere must not start programs). SIGINT and SIGTERM close the window too.
//
// A note that cannot be read shows the reason in the window; the program then exits 1 when the
// window is closed. With `screenshot`, the window's contents are saved as PNG after the first
// frame and the window closes (`keepOpen`: it stays, and SIGUSR1 saves the PNG again). Each
// first frame of a note logs "Drew NAME in SECONDS seconds" (quickLook, debug).
//
// Main thread; runs GTK's main loop until the window is closed.

#include "OrvaneQuickLook/Preview.h"

namespace orvane::quicklook {

// 0 when closed after showing the note, 1 when the note could not be shown or there is no
// display to open a window on.
int runWindow(const PreviewRequest& request);

}  // namespace orvane::quicklook
