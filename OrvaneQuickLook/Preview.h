#pragma once
// What orvane-quicklook is asked to do, and the preparation every mode goes through: the
// theme first, then the note, then the output; timed and logged in the "quickLook" category
// ("Previewed <name> in <time>" at debug level, "Previewing a note failed" at error level
// with the note's path).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "OrvaneCore/foundations/OrvaneLogger.h"
#include "Platform/Appearance.h"

namespace orvane::quicklook {

struct PreviewRequest {
  enum class Mode {
    window,     // the note in a window (the default; needs a display)
    check,      // prepare only, and answer whether that worked
    png,        // the first screen as PNG
    html,       // the whole note as one safe HTML file
    thumbnail,  // the freedesktop thumbnailer: the first screen, light, `size` pixels at most
  };
  Mode mode = Mode::window;
  std::string note;                                 // a path (a thumbnailer's file:// URI already decoded)
  std::string output;                               // png, html, thumbnail
  int size = 600;                                   // png and thumbnail: the longer side in pixels
  std::optional<platform::ColorScheme> appearance;  // none: the desktop's preference
  std::string screenshot;                           // window: a PNG of the window after its first frame
  bool keepOpen = false;                            // window with a screenshot: stay open (SIGUSR1 takes another)
};

// Why a preview could not be made: one sentence for the error line and standard error.
struct PreviewError {
  std::string description;
  std::string describe() const { return description; }
};

// The previewer's logger, category "quickLook".
const OrvaneLogger& quickLookLogger();
// "Previewed NAME in SECONDS seconds" (debug), timed from `start`.
void logPreviewed(std::string_view note, std::chrono::steady_clock::time_point start);
// "Previewing a note failed" (error) with the reason and the note's path.
void logPreviewFailed(const PreviewError& error, const std::string& note);

// Runs a headless mode: 0 when the output was written (or, for check, the note could be
// prepared), 1 otherwise, with nothing written. (The window is PreviewWindow.h's.)
int runPreview(const PreviewRequest& request);

}  // namespace orvane::quicklook
