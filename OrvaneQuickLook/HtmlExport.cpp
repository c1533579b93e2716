#include "OrvaneQuickLook/HtmlExport.h"

#include <memory>

#include "OrvaneCore/access/AssetAccess.h"
#include "OrvaneCore/documents/AssetPath.h"
#include "OrvaneCore/entries/TreeBuilder.h"
#include "OrvaneCore/wikilinks/WikiLinks.h"
#include "OrvaneQuickLook/NoteDocument.h"
#include "OrvaneQuickLook/NoteStart.h"
#include "OrvaneQuickLook/PreviewFiles.h"
#include "OrvaneQuickLook/PreviewLook.h"
#include "Platform/PathOps.h"
#include "Scribe/HtmlExport.h"

namespace orvane::quicklook {
namespace {

// The notes of the note's folder, indexed when the first wiki link asks.
class WikiLinkTargets {
 public:
  explicit WikiLinkTargets(CanonicalFileURL note) : note_(std::move(note)) {}

  std::optional<std::string> href(std::string_view target) {
    if (!built_) build();
    if (!root_) return std::nullopt;
    auto resolution = resolveWikiLink(index_, *root_, target, note_);
    if (!resolution) return std::nullopt;
    return resolution->target->canonicalFileURL().url().absoluteString();
  }

 private:
  void build() {
    built_ = true;
    auto folder = PlainFolder::fromFilePath(platform::path::parent(note_.path()));
    if (!folder) return;
    root_ = folder->canonicalFileURL();
    entries_ = buildChildren(*folder, true, WorkspacePermanentFilter::unfiltered());
    index_ = OpenableFileIndex::build(entries_);
  }

  CanonicalFileURL note_;
  bool built_ = false;
  std::optional<CanonicalFileURL> root_;
  WorkspaceEntryList entries_;
  OpenableFileIndex index_;
};

}  // namespace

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
  options.title = platform::path::stem(platform::path::lastComponent(document.url.path()));
  options.callbacks.fontFamilies = fontFamiliesFor;
  options.callbacks.image = [&](std::string_view destination) -> std::optional<scribe::HtmlImage> {
    auto bytes = document.image(destination);
    if (!bytes || inlined + bytes->size() > kMaxInlinedImageBytes) return std::nullopt;
    auto type = imageMediaType(*bytes);
    if (!type) return std::nullopt;
    inlined += bytes->size();
    return scribe::HtmlImage{*type, std::move(*bytes)};
  };
  options.callbacks.wikiLink = [&](std::string_view target, std::string_view) { return targets.href(target); };
  auto html = scribe::exportHtml(document.document->string(), *light, *dark, options);
  if (!html) return std::unexpected(PreviewError{"the note " + note + " is too large to export"});
  if (auto written = writeOutput(output, *html); !written) return std::unexpected(PreviewError{written.error()});
  return {};
}

}  // namespace orvane::quicklook
