#pragma once
// The first screen of a note drawn with Pango and Cairo, without a display: the page in the
// theme's background, text in its fonts, sizes, colours and spacing, bars, bullets, task boxes,
// code and table backgrounds, and the images the caller lets it read. Drawing stops at the
// bottom of the page, so its cost is bounded by the page, not the note. Pure apart from
// fontconfig, which the caller configures first (ThemeKit/Fonts.h). Any thread; one call at a
// time per process (fontconfig and Pango's font map are shared).

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "Fennel/AST.h"
#include "Scribe/Hiding.h"
#include "Scribe/Pango/PangoPicture.h"
#include "Scribe/StyleResolver.h"

namespace scribe {

struct PangoDocument {
  const fennel::AST& ast;
  const RoleRuns& runs;                          // of `ast`, at byte offset 0
  std::span<const ResolvedStyle* const> styles;  // one per role set of `runs`
  const StyleSheet& sheet;                       // the page, bars, rules, borders, boxes
  const HiddenRanges& hidden;                    // source ranges not drawn
};

struct PangoOptions {
  // The page in points, and the pixels per point of the picture.
  double pageWidth = 480;
  double pageHeight = 600;
  double scale = 1.0;
  // The encoded bytes of an image a local reference (neither a web address nor a data URI)
  // names, as written in the note, when the caller's access rules allow reading it; none
  // draws a placeholder. Asked only for images on the page.
  std::function<std::optional<std::vector<std::uint8_t>>(std::string_view destination)> image;
};

// The page, lround(pageWidth × scale) × lround(pageHeight × scale) pixels, opaque.
[[nodiscard]] PangoPicture renderFirstScreen(const PangoDocument& document, const PangoOptions& options);

}  // namespace scribe
