/*
 * Draws the first screen of a note to a PNG, or checks that a note could be previewed. Both
 * drawing modes go through draw, which takes the style sheet, reads the start of the note, draws,
 * encodes and writes, and gives up at the first step that fails. They differ in the appearance and
 * in what an empty note means.
 */
#include "OrvaneQuickLook/FirstScreen.h"

#include <algorithm>

#include "OrvaneQuickLook/NoteDocument.h"
#include "OrvaneQuickLook/NoteStart.h"
#include "OrvaneQuickLook/PreviewFiles.h"
#include "OrvaneQuickLook/PreviewLook.h"
#include "Scribe/Pango/PangoPreview.h"

namespace orvane::quicklook {
namespace {

constexpr double kPageWidth = 480;
constexpr double kPageHeight = 600;

std::expected<void, PreviewError> draw(const std::string& note, const std::string& output, int size,
                                       platform::ColorScheme appearance, bool emptyIsAnError) {
  auto sheet = styleSheetFor(appearance);
  if (!sheet) return std::unexpected(PreviewError{sheet.error().describe()});
  auto start = NoteStart::read(note);
  std::string_view text;
  if (start) {
    text = start->text();
  } else if (start.error().kind != NoteReadError::Kind::empty || emptyIsAnError) {
    return std::unexpected(PreviewError{start.error().describe()});
  }
  loadThemeFonts();
  scribe::PangoOptions options;
  options.pageWidth = kPageWidth;
  options.pageHeight = kPageHeight;
  // The page keeps its 480 by 600 layout and is only scaled: size 300 gives 0.5, so 240 by 300
  // pixels, and 5000 is taken as 4096. kPageHeight is a double, which keeps the division from
  // dropping the fraction.
  options.scale = std::clamp(size, kMinPreviewSize, kMaxPreviewSize) / kPageHeight;
  // The callback refers to start, which lives until draw returns; an empty note has none to ask.
  if (start) options.image = [&](std::string_view destination) { return start->image(destination); };
  scribe::PangoPicture picture = scribe::drawFirstScreen(text, *sheet, options);
  auto png = picture.encodePng();
  if (!png) return std::unexpected(PreviewError{"cannot encode the preview: " + png.error()});
  std::string_view bytes(reinterpret_cast<const char*>(png->data()), png->size());
  if (auto written = writeOutput(output, bytes); !written) return std::unexpected(PreviewError{written.error()});
  return {};
}

}  // namespace

std::expected<void, PreviewError> drawPng(const std::string& note, const std::string& output, int size,
                                          std::optional<platform::ColorScheme> appearance) {
  return draw(note, output, size, appearance.value_or(platform::desktopColorScheme()), false);
}

std::expected<void, PreviewError> drawThumbnail(const std::string& note, const std::string& output, int size) {
  return draw(note, output, size, platform::ColorScheme::preferLight, true);
}

std::expected<void, PreviewError> checkNote(const std::string& note, std::optional<platform::ColorScheme> appearance) {
  auto sheet = styleSheetFor(appearance.value_or(platform::desktopColorScheme()));
  if (!sheet) return std::unexpected(PreviewError{sheet.error().describe()});
  // Opened only to learn whether it can be read; the document is dropped on return.
  auto opened = openNoteDocument(note);
  if (!opened) return std::unexpected(opened.error());
  return {};
}

}  // namespace orvane::quicklook
