/*
 * Shows one note in a text view that refuses edits, with its Markdown syntax hidden, and handles
 * its theme, folding and copying. Loading a note, applying a theme and restoring changed text all
 * end the same way: the syntax is hidden again, then the display is told that the text changed.
 * Folding skips the hiding and reports only folds. Showing a note and applying the default theme
 * build the view on demand, while the other paths check that it exists. When the text is changed,
 * a task posted to the main executor reloads it from the current document, which is therefore the
 * reference the screen returns to.
 */
#include "OrvaneCore/editor/ReadOnlyEditorViewController.h"

#include <utility>

#include <cerrno>

#include "OrvaneCore/access/AssetAccess.h"
#include "OrvaneCore/themes/OrvaneThemeManager.h"
#include "Platform/MainExecutor.h"
#include "Scribe/MDThemeDecorator.h"

namespace orvane {

namespace {

// The view's size as the previewer first lays it out, in points.
constexpr double kViewWidth = 800;
constexpr double kViewHeight = 600;
constexpr TextInsets kInsets{0, 24};

}  // namespace

// The editor has to be owned by a shared_ptr: viewDidLoad calls shared_from_this, which throws
// without an owner, and textDidChange hands a weak pointer to its posted task.
std::shared_ptr<ReadOnlyEditorViewController> ReadOnlyEditorViewController::make(BookmarkRepository bookmarkRepository,
                                                                                 platform::UserDefaults& userDefaults,
                                                                                 platform::DataFolder bundle) {
  return std::make_shared<ReadOnlyEditorViewController>(std::move(bookmarkRepository), userDefaults, std::move(bundle));
}

// The theme manager receives a copy of `bundle` before the folder is moved into bundle_. Members
// initialise in declaration order, so defaultThemeManager_ must stay declared ahead of bundle_.
ReadOnlyEditorViewController::ReadOnlyEditorViewController(BookmarkRepository bookmarkRepository,
                                                           platform::UserDefaults& userDefaults,
                                                           platform::DataFolder bundle)
    : MDEditorCoreViewController(userDefaults),
      bookmarkRepository_(std::move(bookmarkRepository)),
      defaultThemeManager_(std::make_shared<OrvaneThemeManager>(userDefaults, bundle)),
      bundle_(std::move(bundle)) {}

// ---- The view -------------------------------------------------------------------------------

void ReadOnlyEditorViewController::loadViewIfNeeded() {
  // textView counts as loaded as soon as loadView assigns it; loadingView_ also covers the time
  // before that. A nested call during set-up returns at once instead of building a second view.
  if (isViewLoaded() || loadingView_) return;
  loadingView_ = true;
  loadView();
  viewDidLoad();
  loadingView_ = false;
}

void ReadOnlyEditorViewController::loadView() {
  auto view = EditorTextView::create({kViewWidth, kViewHeight});
  // Selectable (the selection is kept) but never edited: the view refuses edits.
  view->setEditable(false);
  textView = std::move(view);
}

// Dereferences textView, so loadView must have run first.
void ReadOnlyEditorViewController::viewDidLoad() {
  MDEditorCoreViewController::viewDidLoad();
  setupScribe(*textView);
  editorController().attributedStringRenderer().linkStyler().setDisablePreview(true);
  textView->setTextContainerInset(kInsets);
  editorController().performStylingInTextView(*textView);
  setAutoHideMarkdown(true);
  showsSideActions_ = true;
  // Text size steps of the theme manager restyle this editor too.
  defaultThemeManager_->registerStylableObject(std::static_pointer_cast<themekit::Stylable>(shared_from_this()));
}

bool ReadOnlyEditorViewController::makeFirstResponder(EditorTextView& view) {
  return firstResponder_ ? firstResponder_(view) : false;
}

// The fallback sheet is static because a reference is returned and must outlive the call. It
// answers when the renderer has no decorator, or one that is not an MDThemeDecorator.
const scribe::StyleSheet& ReadOnlyEditorViewController::styleSheet() {
  static const scribe::StyleSheet kFallbacks;
  auto* decorator =
      dynamic_cast<scribe::MDThemeDecorator*>(editorController().attributedStringRenderer().decorator().get());
  return decorator ? decorator->sheet() : kFallbacks;
}

// ---- Showing --------------------------------------------------------------------------------

std::expected<void, MarkdownDocumentError> ReadOnlyEditorViewController::show(const CanonicalFileURL& url) {
  loadViewIfNeeded();
  // Reading goes into a new document, so an unreadable file returns before the shown note or its
  // asset access is touched.
  auto document = MarkdownCoreDocument::make();
  document->setFileURL(url.url());
  if (auto read = document->coreRead(url.url()); !read) return std::unexpected(read.error());
  // A plain note's folder is what the previewer was pointed at, so its images show; a
  // package's assets are read from the package and need no access.
  auto scope =
      document->isBundle() ? AssetAccess::Scope::draft() : AssetAccess::Scope::rooted(url.deletingLastPathComponent());
  // Attachments ask the document and its asset access whether their files are there while
  // the text loads, so both are in place first; a refused load puts the previous ones back.
  auto previousAccess =
      std::exchange(assetAccess, std::make_shared<AssetAccess>(std::move(scope), bookmarkRepository_));
  auto previousDocument = std::exchange(markdownDocument, document);
  if (!editorController().loadString(document->string(), *textView)) {
    assetAccess = std::move(previousAccess);
    markdownDocument = std::move(previousDocument);
    // Whatever makes loadString refuse the text, the caller receives file_too_large with the
    // note's path.
    return std::unexpected(MarkdownDocumentError{
        MarkdownDocumentError::FileSystem{url.path(), std::make_error_code(std::errc::file_too_large)}});
  }
  rehide();
  redisplay(DisplayChange::text);
  return {};
}

std::expected<bool, ThemeError> ReadOnlyEditorViewController::applyDefaultTheme(platform::ColorScheme matching) {
  loadViewIfNeeded();
  // Only preferDark selects dark; preferLight and noPreference both give light.
  const platform::Appearance best =
      matching == platform::ColorScheme::preferDark ? platform::Appearance::dark : platform::Appearance::light;
  // An empty optional equals no appearance, so the first call gets past this check.
  if (defaultThemeAppearance_ == best) return false;
  if (auto loaded = defaultThemeManager_->loadDefaultTheme(matching, bundle_); !loaded) {
    return std::unexpected(loaded.error());
  }
  // Recorded only once the load has succeeded, so after a failure the same appearance can be tried
  // again.
  defaultThemeAppearance_ = best;
  themeManager = defaultThemeManager_;
  editorController().styleTextView(*textView, *defaultThemeManager_);
  ++restyles_;
  rehide();
  redisplay(DisplayChange::text);
  return true;
}

// Reached through the registration made in viewDidLoad. It leaves restyles_ alone, so text size
// steps do not count as applied themes.
void ReadOnlyEditorViewController::styleObject(themekit::ThemeManager& manager) {
  if (!textView) return;
  editorController().styleTextView(*textView, manager);
  rehide();
  redisplay(DisplayChange::text);
}

void ReadOnlyEditorViewController::rehide() {
  if (!textView || !textView->textStorage()) return;
  // kNotFoundRange is passed in place of the view's selection, so selecting text does not bring
  // its syntax back.
  editorController().autoHideMarkdownInAttributedString(*textView->textStorage(), scribe::kNotFoundRange);
  textView->setNeedsDisplay(true);
}

void ReadOnlyEditorViewController::redisplay(DisplayChange change) {
  if (display_) display_(change);
}

// ---- Delegate answers -----------------------------------------------------------------------

void ReadOnlyEditorViewController::textDidChange() {
  // The first change queues the restore; later ones return here until that task has run.
  if (isRestoringNote_) return;
  isRestoringNote_ = true;
  std::vector<std::uint8_t> folds;
  // Folds are saved now, because the posted task reloads the text before it restores them.
  if (textView && textView->textStorage()) folds = textView->textStorage()->ast().foldStateBlob();
  // A weak pointer keeps the queued task from prolonging the editor's life.
  std::weak_ptr<MDEditorCoreViewController> weak = weak_from_this();
  platform::MainExecutor::shared().post([weak, folds = std::move(folds)] {
    auto self = std::static_pointer_cast<ReadOnlyEditorViewController>(weak.lock());
    if (!self) return;
    // Cleared before any early return below, so the flag cannot stay set and block later restores.
    // A change reported from here on queues another one.
    self->isRestoringNote_ = false;
    if (!self->textView) return;
    if (self->markdownDocument)
      (void)self->editorController().loadString(self->markdownDocument->string(), *self->textView);
    if (const auto& storage = self->textView->textStorage()) {
      // Folds go back only after the reload, and just the indexes reported as changed are redrawn.
      auto changed = storage->ast().restoreFoldStateBlob(folds);
      self->editorController().redrawFoldsForStringIndexes(changed, *self->textView);
    }
    self->rehide();
    self->redisplay(DisplayChange::text);
  });
}

void ReadOnlyEditorViewController::clickedOnAttachment(const scribe::TNTextAttachment& attachment, std::size_t index,
                                                       bool commandHeld) {
  if (!commandHeld || !(attachment.isHeader() || attachment.isList())) return;
  toggleFoldingAndRedisplay(index);
}

void ReadOnlyEditorViewController::didClickFoldIndicatorAt(std::size_t index) {
  toggleFoldingAndRedisplay(index);
}

void ReadOnlyEditorViewController::toggleFoldingAndRedisplay(std::size_t index) {
  // The index must name an existing character: with a length of 10, 9 passes and 10 is ignored. An
  // empty note ignores every index.
  if (!textView || !textView->textStorage() || index >= textView->textStorage()->length()) return;
  toggleFolding(index);
  redisplay(DisplayChange::folds);
}

bool ReadOnlyEditorViewController::shouldWriteSelectionTo(Pasteboard& pasteboard, PasteboardType type) {
  if (type != PasteboardType::plainText || !textView) return true;
  // The answer is inverted: a successful write returns false, so nothing else writes the
  // selection.
  return !writeSelectedText(*textView, pasteboard);
}

}  // namespace orvane
