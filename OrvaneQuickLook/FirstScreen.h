#pragma once
// The modes that draw a note's first screen (Scribe/Pango): --png, the thumbnailer, and
// --check, which prepares a preview without drawing it. Drawing reads only the start of the
// note (NoteStart), so its cost does not grow with the note.

#include <expected>
#include <optional>
#include <string>

#include "OrvaneQuickLook/Preview.h"
#include "Platform/Appearance.h"

namespace orvane::quicklook {

// The page is 4 wide by 5 high; `size` is its height in pixels, within these bounds.
inline constexpr int kMinPreviewSize = 16;
inline constexpr int kMaxPreviewSize = 4096;

// The first screen in the appearance's default theme (the desktop's preference when none).
[[nodiscard]] std::expected<void, PreviewError> drawPng(const std::string& note, const std::string& output, int size,
                                                        std::optional<platform::ColorScheme> appearance);

// The first screen in the light default theme, as file managers cache thumbnails whatever
// the appearance. An empty note has no thumbnail: the file manager's own icon says more
// than a blank page.
[[nodiscard]] std::expected<void, PreviewError> drawThumbnail(const std::string& note, const std::string& output,
                                                              int size);

// The theme and the whole note, read as the previewer reads them; nothing is written.
[[nodiscard]] std::expected<void, PreviewError> checkNote(const std::string& note,
                                                          std::optional<platform::ColorScheme> appearance);

}  // namespace orvane::quicklook
