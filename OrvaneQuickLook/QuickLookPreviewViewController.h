#pragma once
// The previewer's controller: the read-only editor inside a view that follows the desktop's
// appearance, restyled once per switch between light and dark. preparePreviewOfFile styles
// the editor for the current appearance and shows the note, timed and logged on the
// "quickLook" logger ("Previewed NAME in SECONDS seconds" at debug level; "Previewing a note
// failed" at error level with the note's path). A restyle that fails is logged ("Restyling a
// previewed note failed") and the preview keeps its look.
//
// Main thread only; made with make() and held by std::shared_ptr.

#include <gtk/gtk.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "OrvaneCore/editor/ReadOnlyEditorViewController.h"
#include "OrvaneQuickLook/AppearanceTrackingView.h"
#include "OrvaneQuickLook/Preview.h"
#include "OrvaneQuickLook/ReadOnlyEditorView.h"

namespace orvane::quicklook {

class QuickLookPreviewViewController : public std::enable_shared_from_this<QuickLookPreviewViewController> {
 public:
  static constexpr int kPreferredWidth = 800;
  static constexpr int kPreferredHeight = 1000;

  // `fixedAppearance`: an appearance given for the run instead of the desktop's.
  static std::shared_ptr<QuickLookPreviewViewController> make(
      std::optional<platform::ColorScheme> fixedAppearance = std::nullopt);
  QuickLookPreviewViewController(const QuickLookPreviewViewController&) = delete;
  QuickLookPreviewViewController& operator=(const QuickLookPreviewViewController&) = delete;

  // Owned; its bookmarks are the user's (the default storage location).
  const std::shared_ptr<ReadOnlyEditorViewController> editor;

  // Builds the view hierarchy once: the appearance-tracking root holding the editor's view.
  void loadView();
  AppearanceTrackingView& view();
  ReadOnlyEditorView& editorView();

  // Starts preparing on the next turn of the main executor and returns; `completion` hears
  // the outcome (no error on success).
  void preparePreviewOfFile(const std::string& path, std::function<void(std::optional<PreviewError>)> completion);
  // Prepares now: the theme of the current appearance, then the note. A theme failure stops
  // before the note is read.
  [[nodiscard]] std::expected<void, PreviewError> preparePreviewOfFile(const std::string& path);

  // The appearance changed: the editor restyles (it skips the work for the same appearance).
  void restyle();

  explicit QuickLookPreviewViewController(std::optional<platform::ColorScheme> fixedAppearance);

 private:
  std::optional<platform::ColorScheme> fixedAppearance_;
  std::unique_ptr<AppearanceTrackingView> trackingView_;
  std::unique_ptr<ReadOnlyEditorView> editorView_;
};

}  // namespace orvane::quicklook
