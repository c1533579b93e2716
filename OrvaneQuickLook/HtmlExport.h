#pragma once
// orvane-quicklook NOTE --html OUT: the whole note as one self-contained, safe HTML file in both
// default themes (Scribe/HtmlRenderer.h). Local images are inlined when the asset rules make
// them reachable (the note's folder, folders the user granted, the package's own assets); wiki
// links lead to the notes they resolve to in the note's folder.

#include <expected>
#include <string>

#include "OrvaneQuickLook/Preview.h"

namespace orvane::quicklook {

// Inlined images stop at this many bytes in all; later ones show their placeholder.
inline constexpr std::size_t kMaxInlinedImageBytes = 128u << 20;

[[nodiscard]] std::expected<void, PreviewError> exportHtml(const std::string& note, const std::string& output);

}  // namespace orvane::quicklook
