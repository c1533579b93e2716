/*
 * Exports a whole note to one HTML file styled for light and dark. Both style sheets and the note
 * must load before anything is rendered, and the output is written only once the HTML is complete.
 * While rendering, the exporter calls back for fonts, images and wiki links; these callbacks refer
 * to local variables here, so they are good only during this call.
 */
#include "OrvaneQuickLook/HtmlExport.h"

#include <memory>

#include "OrvaneCore/access/AssetAccess.h"
#include "OrvaneCore/documents/AssetPath.h"
#include "OrvaneQuickLook/NoteDocument.h"
#include "OrvaneQuickLook/NoteStart.h"
#include "OrvaneQuickLook/PreviewFiles.h"
#include "OrvaneQuickLook/PreviewLook.h"
#include "OrvaneQuickLook/WikiLinkTargets.h"
#include "Platform/PathOps.h"
#include "Scribe/HtmlExport.h"

namespace orvane::quicklook {

std::expected<void, PreviewError> exportHtml(const std::string& note, const std::string& output) {
  auto light = styleSheetFor(platform::ColorScheme::preferLight);
  if (!light) return std::unexpected(PreviewError{light.error().describe()});
  auto dark = styleSheetFor(platform::ColorScheme::preferDark);
  if (!dark) return std::unexpected(PreviewError{dark.error().describe()});
  auto opened = openNoteDocument(note);
  if (!opened) return std::unexpected(opened.error());
  NoteDocument& document = *opened;
  loadThemeFonts();

  std::size_t inlined = 0;
  WikiLinkTargets targets(document.url);
  scribe::HtmlOptions options;
  // The file name without its extension: Plan.md gives the title Plan.
  options.title = platform::path::stem(platform::path::lastComponent(document.url.path()));
  options.callbacks.fontFamilies = fontFamiliesFor;
  options.callbacks.image = [&](std::string_view destination) -> std::optional<scribe::HtmlImage> {
    auto bytes = document.image(destination);
    // An image that would pass the limit is left out and not counted, so a smaller one after it
    // can still fit. With 100 MiB inlined, a 40 MiB image is refused and a 20 MiB one is then
    // taken.
    if (!bytes || inlined + bytes->size() > kMaxInlinedImageBytes) return std::nullopt;
    auto type = imageMediaType(*bytes);
    if (!type) return std::nullopt;
    // Added before the bytes are moved away in the next statement, which leaves no size to read.
    inlined += bytes->size();
    return scribe::HtmlImage{*type, std::move(*bytes)};
  };
  options.callbacks.wikiLink = [&](std::string_view target, std::string_view) -> std::optional<std::string> {
    auto resolved = targets.resolve(target);
    if (!resolved) return std::nullopt;
    return resolved->url().absoluteString();
  };
  auto html = scribe::exportHtml(document.document->string(), *light, *dark, options);
  if (!html) return std::unexpected(PreviewError{"the note " + note + " is too large to export"});
  if (auto written = writeOutput(output, *html); !written) return std::unexpected(PreviewError{written.error()});
  return {};
}

}  // namespace orvane::quicklook
