#pragma once
// The read-only editor: one note shown exactly as the editor renders it, without editing — what
// the previewer puts on screen. It builds its own text view (800 × 600 points, not editable,
// selectable), hides Markdown syntax always (whatever "hideMarkdown" says), styles itself with
// the default theme of an appearance from a theme manager of its own, and puts the note's text
// back, with its folds, whenever something changes the text.
//
// It has no widget: a display layer binds one to `textView`, redraws when the display handler
// says so, and forwards the text view's events to the delegate answers below (clicks on
// attachments, fold indicator clicks, copy). Ctrl is the Command key of those clicks.
//
// Main thread only; made with make() and held by std::shared_ptr.

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "OrvaneCore/access/BookmarkRepository.h"
#include "OrvaneCore/documents/MarkdownCoreDocument.h"
#include "OrvaneCore/editor/MDEditorCoreViewController.h"
#include "OrvaneCore/foundations/CanonicalFileURL.h"
#include "OrvaneCore/themes/ThemeError.h"
#include "Platform/Appearance.h"
#include "Platform/DataFolder.h"
#include "Scribe/StyleSheet.h"

namespace orvane {

class ReadOnlyEditorViewController final : public MDEditorCoreViewController {
 public:
  // What the display has to draw again.
  enum class DisplayChange {
    text,   // the text, its look or its hiding: everything
    folds,  // only which ranges are folded
  };
  // The kinds of data a copy is asked to write.
  enum class PasteboardType { plainText, other };

  // Themes load from `bundle` (the data folder); user defaults are the process's own unless a
  // test gives others.
  static std::shared_ptr<ReadOnlyEditorViewController> make(
      BookmarkRepository bookmarkRepository, platform::UserDefaults& userDefaults = platform::UserDefaults::standard(),
      platform::DataFolder bundle = platform::DataFolder::main());

  // Backs the asset access of the shown notes.
  const BookmarkRepository& bookmarkRepository() const { return bookmarkRepository_; }
  // The appearance the current theme was chosen for; none before the first theme.
  const std::optional<platform::Appearance>& defaultThemeAppearance() const { return defaultThemeAppearance_; }
  // True from a text change until the text has been put back.
  bool isRestoringNote() const { return isRestoringNote_; }
  const std::shared_ptr<OrvaneThemeManager>& defaultThemeManager() const { return defaultThemeManager_; }

  // ---- The view -----------------------------------------------------------------------------

  bool isViewLoaded() const { return textView != nullptr; }
  // Builds the text view and runs viewDidLoad, once.
  void loadViewIfNeeded();
  // The base's set-up; then link previews off, insets 0 × 24, hiding on, the side actions.
  void viewDidLoad() override;
  // The fold indicators' column shows (set up by viewDidLoad).
  bool showsSideActions() const { return showsSideActions_; }

  // ---- Showing ------------------------------------------------------------------------------

  // Reads the note (a plain note or a package) and shows it, syntax hidden. A plain note's own
  // folder is reachable for its images, as folders the user granted are; a package's assets
  // are its own. On failure nothing changes and the reading error comes back.
  [[nodiscard]] std::expected<void, MarkdownDocumentError> show(const CanonicalFileURL& url);
  // Loads and applies the default theme of the appearance that best matches `matching`
  // ("nimbo" for light, "dark"); nothing happens when the current theme was chosen for that
  // appearance already. Answers whether the text was restyled; a theme that cannot be loaded
  // comes back as the error, and the previous theme stays.
  [[nodiscard]] std::expected<bool, ThemeError> applyDefaultTheme(platform::ColorScheme matching);
  // How many times a theme was applied: one per appearance switch.
  std::size_t restyleCount() const { return restyles_; }

  // The page's look (background, colours, widths) of the current theme, for the display.
  const scribe::StyleSheet& styleSheet();

  // ---- Overrides ----------------------------------------------------------------------------

  bool isEditable() const override { return false; }
  // Asks the window to focus the view (setFirstResponderHandler); false without a window.
  bool makeFirstResponder(EditorTextView& view) override;
  // Hiding never follows "hideMarkdown" here.
  void hideMarkdownDefaultDidChange() override {}
  // The theme manager's text size steps restyle the shown note.
  void styleObject(themekit::ThemeManager& manager) override;

  // ---- Text view delegate answers -------------------------------------------------------------

  // The text changed (it should not: the view does not edit). The note's text comes back with
  // its folds on the next turn of the main executor; several changes before then make one
  // restore.
  void textDidChange();
  // A click on an attachment at a display index: with Command (Ctrl) on a heading or list
  // marker, its folding toggles; anything else does nothing.
  void clickedOnAttachment(const scribe::TNTextAttachment& attachment, std::size_t index, bool commandHeld);
  bool shouldProcessKeyDown() const { return true; }
  // A fold indicator: toggles the folding at the index.
  void didClickFoldIndicatorAt(std::size_t index);
  // Copy: for plain text, writes the selection's Markdown source to the pasteboard and answers
  // false (nothing else is to be written), true when that failed; true for every other type.
  bool shouldWriteSelectionTo(Pasteboard& pasteboard, PasteboardType type);

  // ---- The display layer --------------------------------------------------------------------

  void setDisplayHandler(std::function<void(DisplayChange)> handler) { display_ = std::move(handler); }
  // Focuses the view in its window: answers whether it took focus. None: no window.
  void setFirstResponderHandler(std::function<bool(EditorTextView&)> handler) { firstResponder_ = std::move(handler); }

  ReadOnlyEditorViewController(BookmarkRepository bookmarkRepository, platform::UserDefaults& userDefaults,
                               platform::DataFolder bundle);

 private:
  void loadView();
  void rehide();
  void redisplay(DisplayChange change);
  void toggleFoldingAndRedisplay(std::size_t index);

  BookmarkRepository bookmarkRepository_;
  std::shared_ptr<OrvaneThemeManager> defaultThemeManager_;
  std::optional<platform::Appearance> defaultThemeAppearance_;
  bool isRestoringNote_ = false;
  platform::DataFolder bundle_;
  bool showsSideActions_ = false;
  bool loadingView_ = false;
  std::size_t restyles_ = 0;
  std::function<void(DisplayChange)> display_;
  std::function<bool(EditorTextView&)> firstResponder_;
};

}  // namespace orvane
