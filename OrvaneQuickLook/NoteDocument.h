#pragma once
// A whole note read as the editor reads it (MarkdownCoreDocument: plain UTF-8 notes,
// TextBundles, TextPacks and nimbo packages), with the images it names read through the asset
// rules: for a plain note, its folder is the workspace and folders the user granted are
// reachable too; a package's own assets always are. Main thread.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrvaneCore/access/AssetAccess.h"
#include "OrvaneCore/documents/MarkdownCoreDocument.h"
#include "OrvaneQuickLook/Preview.h"

namespace orvane::quicklook {

struct NoteDocument {
  std::shared_ptr<MarkdownCoreDocument> document;
  CanonicalFileURL url;
  std::unique_ptr<AssetAccess> access;

  // The bytes of the image a reference names, when reachable and no larger than
  // kMaxPreviewImageBytes.
  [[nodiscard]] std::optional<std::vector<std::uint8_t>> image(std::string_view destination);
};

[[nodiscard]] std::expected<NoteDocument, PreviewError> openNoteDocument(const std::string& path);

// The same reading for any document: a package's own asset, or a plain note's image when
// `access` finds it available; none when it is larger than kMaxPreviewImageBytes.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> readNoteImage(MarkdownCoreDocument& document,
                                                                     AssetAccess* access,
                                                                     std::string_view destination);

// Why a note cannot be previewed when nothing is at its path; none when something is.
[[nodiscard]] std::optional<PreviewError> missingNote(const std::string& path);

}  // namespace orvane::quicklook
