/*
 * Connects the read-only editor to a view that reports appearance changes. The views are built on
 * first use; preparing a note applies the theme, checks the file and shows it, in that order,
 * while an appearance change only reapplies the theme. Each failure in preparing is logged at the
 * point where it is returned, so callers need only display it.
 */
#include "OrvaneQuickLook/QuickLookPreviewViewController.h"

#include "OrvaneQuickLook/NoteDocument.h"
#include "OrvaneQuickLook/PreviewFiles.h"
#include "Platform/MainExecutor.h"

namespace orvane::quicklook {

std::shared_ptr<QuickLookPreviewViewController> QuickLookPreviewViewController::make(
    std::optional<platform::ColorScheme> fixedAppearance) {
  return std::make_shared<QuickLookPreviewViewController>(fixedAppearance);
}

// Builds no views: weak_from_this gives an empty pointer until a shared_ptr owns the object, so
// loadView has to wait until after construction.
QuickLookPreviewViewController::QuickLookPreviewViewController(std::optional<platform::ColorScheme> fixedAppearance)
    : editor(ReadOnlyEditorViewController::make(BookmarkRepository::standard())), fixedAppearance_(fixedAppearance) {}

void QuickLookPreviewViewController::loadView() {
  if (trackingView_) return;
  trackingView_ = std::make_unique<AppearanceTrackingView>(fixedAppearance_);
  // The controller owns the view that stores this callback; a shared pointer here would form a
  // cycle and neither would be freed.
  std::weak_ptr<QuickLookPreviewViewController> weak = weak_from_this();
  trackingView_->effectiveAppearanceDidChange = [weak] {
    if (auto self = weak.lock()) self->restyle();
  };
  editorView_ = std::make_unique<ReadOnlyEditorView>(editor);
  trackingView_->setChild(editorView_->widget());
}

AppearanceTrackingView& QuickLookPreviewViewController::view() {
  loadView();
  return *trackingView_;
}

ReadOnlyEditorView& QuickLookPreviewViewController::editorView() {
  loadView();
  return *editorView_;
}

void QuickLookPreviewViewController::restyle() {
  auto applied = editor->applyDefaultTheme(view().effectiveAppearance());
  if (!applied) {
    quickLookLogger().error("Restyling a previewed note failed", applied.error());
    return;
  }
  // Tests count restyles by this line: one per switch between light and dark.
  if (*applied) {
    // False means the appearance was already applied, so nothing is logged.
    quickLookLogger().debug([&] {
      return std::string("Restyled the preview for ") +
             std::string(platform::describe(*editor->defaultThemeAppearance()));
    });
  }
}

void QuickLookPreviewViewController::preparePreviewOfFile(const std::string& path,
                                                          std::function<void(std::optional<PreviewError>)> completion) {
  std::weak_ptr<QuickLookPreviewViewController> weak = weak_from_this();
  platform::MainExecutor::shared().post([weak, path, completion = std::move(completion)] {
    // If the controller is gone by then, the work is dropped and `completion` is not called.
    auto self = weak.lock();
    if (!self) return;
    auto prepared = self->preparePreviewOfFile(path);
    if (completion) completion(prepared ? std::nullopt : std::optional<PreviewError>(prepared.error()));
  });
}

std::expected<void, PreviewError> QuickLookPreviewViewController::preparePreviewOfFile(const std::string& path) {
  // Taken before the theme is applied, so the logged time includes styling.
  const auto start = std::chrono::steady_clock::now();
  auto fail = [&](PreviewError error) -> std::expected<void, PreviewError> {
    logPreviewFailed(error, path);
    return std::unexpected(std::move(error));
  };
  // The view's appearance is read anew for each note, which also builds the views if nothing has
  // yet.
  if (auto applied = editor->applyDefaultTheme(view().effectiveAppearance()); !applied) {
    return fail(PreviewError{applied.error().describe()});
  }
  if (auto missing = missingNote(path)) return fail(*missing);
  auto url = CanonicalFileURL::fromFilePath(absolutePath(path));
  if (!url) return fail(PreviewError{"not a usable path: " + path});
  if (auto shown = editor->show(*url); !shown) return fail(PreviewError{shown.error().describe()});
  logPreviewed(path, start);
  return {};
}

}  // namespace orvane::quicklook
