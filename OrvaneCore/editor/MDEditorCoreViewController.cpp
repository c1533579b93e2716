/*
 * Ties a text view and its storage to the Markdown engine, the user defaults, the workspace and
 * the document. The object must be owned by a std::shared_ptr, because set-up hands out references
 * to itself. viewDidLoad applies the preferences, and setupScribe gives the view a new storage
 * whose observer tells the engine about edits and queues changes to the source. updateDocument
 * brings the document up to date from that queue, or from the whole text when the two are out of
 * step. autoSave writes what the document holds and does not call updateDocument itself.
 */
#include "OrvaneCore/editor/MDEditorCoreViewController.h"

#include <cstdio>
#include <cstdlib>
#include <variant>

#include "Fennel/AST.h"
#include "OrvaneCore/documents/MarkdownCoreDocument.h"
#include "OrvaneCore/themes/OrvaneThemeManager.h"
#include "OrvaneCore/workspace/Workspace.h"
#include "Platform/MainExecutor.h"

namespace orvane {

using scribe::Utf16Range;

namespace {

constexpr const char* kHideMarkdown = "hideMarkdown";
constexpr const char* kTypewriterMode = "typewriterMode";
constexpr const char* kAutoSortTodos = "autoSortTodos";

void assertMain() {
  platform::MainExecutor::shared().assertCurrent();
}

// Being [[noreturn]], this lets the value-returning methods below end without a return statement.
[[noreturn]] void stop(const char* message) {
  std::fprintf(stderr, "orvane: %s\n", message);
  std::abort();
}

}  // namespace

MDEditorCoreViewController::MDEditorCoreViewController(platform::UserDefaults& userDefaults)
    : userDefaults_(userDefaults) {
  // "#" typed after a note's name moves the list from notes to that note's headings.
  autoCompleteUIController_.setTriggerCharacters("#");
}

MDEditorCoreViewController::~MDEditorCoreViewController() {
  // Dropping the observations stops the user-default callbacks.
  observations_.clear();
  // The storage is shared with the text view and may outlive this controller. The token removes
  // just the observer that setupScribe added.
  if (observedStorage_) observedStorage_->removeEditObserver(storageObserverToken_);
}

// Accepts a flag stored as a boolean or as an integer: a stored 0 reads as false even when the
// fallback is true. A missing key or a value of another type gives the fallback.
bool MDEditorCoreViewController::readBool(const std::string& key, bool fallback) const {
  auto value = userDefaults_.object(key);
  if (!value) return fallback;
  if (auto* flag = std::get_if<bool>(&*value)) return *flag;
  if (auto* number = std::get_if<std::int64_t>(&*value)) return *number != 0;
  return fallback;
}

// Creates the engine on first use. It calls shared_from_this(), so it must not be reached from the
// constructor or before a std::shared_ptr owns this object.
scribe::MDEditorController& MDEditorCoreViewController::editorController() {
  if (!editorController_) {
    editorController_ = std::make_unique<scribe::MDEditorController>();
    editorController_->setTextAttachmentConfigurator(
        std::static_pointer_cast<scribe::MDTextAttachmentConfigurator>(shared_from_this()));
    editorController_->setAutoHideMarkdown(true);
  }
  return *editorController_;
}

// ---- Set-up -------------------------------------------------------------------------------

void MDEditorCoreViewController::viewDidLoad() {
  assertMain();
  setupEditorController();
  // Works before the view has a storage: applyMarkdownHiding then sets the engine's flag and
  // stops.
  setAutoHideMarkdown(readBool(kHideMarkdown, true));
  setupKeyboardLayoutController();
  setupObservers();
  setupTypewriterMode();
}

void MDEditorCoreViewController::setupEditorController() {
  // A static call, so it is not tied to this editor or its storage.
  fennel::AST::setUsesStandardWikiLinkAnchor(true);
}

void MDEditorCoreViewController::setupScribe(EditorTextView& view) {
  assertMain();
  const scribe::MDTextContainer& current = view.textContainer();
  // Keeps the current size, read before replaceTextContainer swaps the container that `current`
  // refers to.
  scribe::MDTextContainer container(current.width(), current.height());
  container.setTracksTextViewWidth(true);
  auto storage = scribe::MDTextStorage::create();
  // The parser is configured before the storage reaches the view, so text loaded later is parsed
  // under these settings.
  storage->ast().disableRule("Hashtag");
  storage->ast().enableFoldSidecar();
  view.replaceTextContainer(container);
  view.replaceTextStorage(storage);

  auto self = weak_from_this();
  storage->setDelegate(std::static_pointer_cast<scribe::MDTextStorageDelegate>(shared_from_this()));
  // Without this, a second set-up would leave the old storage feeding its edits into the queue of
  // the new one.
  if (observedStorage_) observedStorage_->removeEditObserver(storageObserverToken_);
  observedStorage_ = storage;
  // A new storage: the document takes its whole text next time.
  sourceEdits_.clear();
  wholeText_ = true;
  storageObserverToken_ = storage->addEditObserver([self](scribe::MDTextStorage& edited, const scribe::EditInfo& info) {
    auto controller = self.lock();
    if (!controller) return;
    // Recorded before the view check, because the document needs the edit even when no view is
    // set.
    if (scribe::hasEdit(info.mask, scribe::EditMask::characters)) controller->recordSourceEdit(edited, info);
    if (!controller->textView) return;
    auto& engine = controller->editorController();
    // An edit that changes both characters and attributes is reported once, as a text change.
    if (scribe::hasEdit(info.mask, scribe::EditMask::characters)) {
      engine.notifyTextChangesInTextView(*controller->textView);
    } else if (scribe::hasEdit(info.mask, scribe::EditMask::attributes)) {
      engine.notifyTextAttributesChangesInTextView(*controller->textView);
    }
  });
  view.setTextContainerInset({0, 10});
}

void MDEditorCoreViewController::setupObservers() {
  assertMain();
  auto self = weak_from_this();
  // Clearing first keeps a repeated call from registering each callback twice.
  observations_.clear();
  observations_.push_back(userDefaults_.observe(kHideMarkdown, [self](const std::string&) {
    // The callback ignores what it is passed and only posts. The preference is read again when the
    // task runs, so several quick changes all end on the latest value.
    platform::MainExecutor::shared().post([self] {
      if (auto controller = self.lock()) controller->hideMarkdownDefaultDidChange();
    });
  }));
  observations_.push_back(userDefaults_.observe(kTypewriterMode, [self](const std::string&) {
    platform::MainExecutor::shared().post([self] {
      if (auto controller = self.lock()) controller->setupTypewriterMode();
    });
  }));
}

void MDEditorCoreViewController::hideMarkdownDefaultDidChange() {
  setAutoHideMarkdown(readBool(kHideMarkdown, true));
}

void MDEditorCoreViewController::setWorkspace(std::shared_ptr<Workspace> workspace) {
  workspace_ = std::move(workspace);
  setupAutoComplete();
}

void MDEditorCoreViewController::setupAutoComplete() {
  assertMain();
  // Clearing the workspace returns here and leaves the providers as they were.
  if (!workspace_) return;
  auto provider = WikiLinkAutoCompleteItemsProvider::make(workspace_);
  provider->setDelegate(std::static_pointer_cast<WikiLinkAutoCompleteItemsProviderDelegate>(shared_from_this()));
  autoCompleteItemsProviders_ = {provider};
  autoCompleteUIController_.appendItemsProviders(autoCompleteItemsProviders_);
  wikiLinkProvider_ = std::move(provider);
}

std::optional<CanonicalFileURL> MDEditorCoreViewController::wikiLinkAutoCompleteBaseFolderURL() {
  if (!workspace_) return std::nullopt;
  return workspace_->rootURL();
}

void MDEditorCoreViewController::setupKeyboardLayoutController() {
  keyboardInputController_ = std::make_shared<KeyboardInputController>();
  // The handler is stored in an object this controller owns, so a strong reference would form a
  // cycle and neither would be freed.
  auto self = weak_from_this();
  keyboardInputController_->setInputSourceChangeHandler([self] {
    if (auto controller = self.lock()) controller->updatePreferredTypingAlignment();
  });
}

void MDEditorCoreViewController::setupSideActions() {
  assertMain();
  // The text view has to be set before this call; otherwise the process aborts.
  if (!textView) stop("setupSideActions needs the text view");
  auto self = weak_from_this();
  sideActionsView = std::make_shared<MDSideActionsView>(textView, editorController(), [self](std::size_t index) {
    if (auto controller = self.lock()) controller->toggleFolding(index);
  });
}

void MDEditorCoreViewController::createSearchClientIfNeeded() {
  assertMain();
  // Repeated calls keep the existing client together with its hooks.
  if (searchClient) return;
  if (!textView) stop("createSearchClientIfNeeded needs the text view");
  searchClient = TextSearchClient::make(textView, editorController());
  auto self = weak_from_this();
  searchClient->setSearchFieldVisibilityProvider([self] {
    auto controller = self.lock();
    // Once the controller is gone the hooks answer false and null instead of reaching into it.
    return controller && controller->isSearchFieldVisible();
  });
  searchClient->setSearchViewControllerFactory([self]() -> std::shared_ptr<TextSearchCoreViewController> {
    auto controller = self.lock();
    return controller ? controller->createNoteEditorSearchViewController() : nullptr;
  });
}

// The search client's hooks lead here and to the factory below, so a subclass that creates a
// search client must override both; these versions abort.
bool MDEditorCoreViewController::isSearchFieldVisible() const {
  stop("Implement in sub-classes");
}

std::shared_ptr<TextSearchCoreViewController> MDEditorCoreViewController::createNoteEditorSearchViewController() {
  stop("Should be implemented in subclasses");
}

// ---- Markdown hiding ----------------------------------------------------------------------

void MDEditorCoreViewController::setAutoHideMarkdown(bool hide) {
  assertMain();
  autoHideMarkdown_ = hide;
  applyMarkdownHiding();
}

void MDEditorCoreViewController::applyMarkdownHiding() {
  auto& engine = editorController();
  // The engine gets the flag even without a view, so text attached later follows it.
  engine.setAutoHideMarkdown(autoHideMarkdown_);
  if (!textView || !textView->textStorage()) return;
  scribe::MDTextStorage& storage = *textView->textStorage();
  const std::size_t length = storage.length();
  // Hiding takes the selection into account, while showing covers the whole text.
  if (autoHideMarkdown_) {
    engine.autoHideMarkdownInAttributedString(storage, textView->selectedRange());
  } else {
    engine.showMarkdownInRange({0, length}, storage);
  }
  textView->setNeedsDisplay(true);
  storage.enumerateAttachments({0, length}, [&](const auto& attachment, std::size_t, bool&) {
    // Tables hold their own copy of the flag, so each one has to be told. Attachments without a
    // view or with another controller are skipped.
    auto* view = dynamic_cast<scribe::TNTextAttachmentView*>(attachment.get());
    if (!view) return;
    if (auto* table = dynamic_cast<TableAttachmentViewController*>(view->attachmentViewController().get())) {
      table->setAutoHideMarkdown(autoHideMarkdown_);
    }
  });
}

void MDEditorCoreViewController::toggleMarkdownHiding() {
  assertMain();
  // Only the preference is written. The observer from setupObservers applies it on a later turn of
  // the main executor, so autoHideMarkdown_ still has its old value on return.
  userDefaults_.set(kHideMarkdown, !autoHideMarkdown_);
}

void MDEditorCoreViewController::adjustMarkdownHidingForCurrentSelection() {
  if (textView) adjustMarkdownHiding(textView->selectedRange());
}

void MDEditorCoreViewController::adjustMarkdownHiding(Utf16Range range) {
  assertMain();
  // Marked text is input still being composed by an input method, so hiding waits until it is
  // committed.
  if (autoHideMarkdown_ && textView && !textView->hasMarkedText()) {
    editorController().autoHideMarkdownInTextView(*textView, markdownHidingOldSelectionRange_, range);
  }
  // Remembered even when nothing was adjusted, so the next call starts from the latest selection
  // and not from a stale one.
  markdownHidingOldSelectionRange_ = range;
}

// ---- Document -----------------------------------------------------------------------------

void MDEditorCoreViewController::recordSourceEdit(const scribe::MDTextStorage& storage, const scribe::EditInfo& info) {
  if (info.stringRange.length == 0 && info.stringNewLength == 0) return;  // the source did not change
  // The whole text is already due at the next updateDocument, so single edits no longer matter.
  if (wholeText_) return;
  // Past a bound, replaying costs more than taking the whole text once.
  constexpr std::size_t kMaxEdits = 256;
  constexpr std::size_t kMaxBytes = 64 * 1024;
  // Counts inserted bytes only; a pure deletion adds 0 here but still takes up one of the 256
  // entries.
  sourceEditBytes_ += info.sourceNewEnd - info.sourceBegin;
  // With 256 edits queued, the next one drops the queue. A total of exactly 65536 bytes still
  // fits, and one byte more does not.
  if (sourceEdits_.size() >= kMaxEdits || sourceEditBytes_ > kMaxBytes) {
    sourceEdits_.clear();
    wholeText_ = true;
    return;
  }
  // The text is copied now because later edits shift the byte offsets. Each range refers to the
  // text as it stood before that edit: typing "a" then "b" after "x" queues {1,0} and {2,0}, which
  // is valid only when replayed in that order.
  sourceEdits_.push_back({info.stringRange, storage.sourceBytes(info.sourceBegin, info.sourceNewEnd)});
}

void MDEditorCoreViewController::updateDocument() {
  assertMain();
  if (markdownDocument) {
    const auto& storage = textView ? textView->textStorage() : nullptr;
    // Replay needs the same document as at the last sync, with its text revision unchanged. If
    // anything else changed its text, the queued ranges would no longer point at the right places.
    const bool inStep = !wholeText_ && storage && syncedDocument_.lock() == markdownDocument &&
                        syncedRevision_ == markdownDocument->textRevision();
    // With an empty queue this stays true, and the document's text is left untouched.
    bool replayed = inStep;
    for (std::size_t i = 0; replayed && i < sourceEdits_.size(); ++i) {
      // A refused edit ends the loop, and the whole text assigned below then replaces whatever was
      // partly replayed.
      replayed = markdownDocument->replaceCharactersInRange(sourceEdits_[i].range, sourceEdits_[i].text);
    }
    if (!replayed) {
      // Assigning the text forwards it to the package's text as well.
      markdownDocument->setString(storage ? storage->stringByExpandingTextAttachments() : std::string());
    }
    sourceEdits_.clear();
    sourceEditBytes_ = 0;
    // Without a storage the document was just emptied, so the next sync has to take the whole
    // text.
    wholeText_ = !storage;
    syncedDocument_ = markdownDocument;
    // Read after the writes above, so that this method's own changes are not mistaken for someone
    // else's next time.
    syncedRevision_ = markdownDocument->textRevision();
  }
  // Comes after the text sync and runs even without a document.
  if (needAssetsCleanup) {
    cleanupAssets();
    needAssetsCleanup = false;
  }
}

// Saves before returning but posts the completion, so callers never see it run inside this call. A
// document without a file URL is marked edited, nothing is written, and the completion receives no
// error.
void MDEditorCoreViewController::autoSave(std::function<void(std::optional<platform::DocumentError>)> completion) {
  assertMain();
  if (!markdownDocument) return;
  markdownDocument->setDocumentEdited(true);
  std::optional<platform::DocumentError> error;
  if (const auto& url = markdownDocument->fileURL()) {
    auto saved =
        markdownDocument->saveToURL(*url, markdownDocument->fileType(), platform::SaveOperation::autosaveInPlace);
    if (!saved) error = saved.error();
  }
  if (completion) {
    platform::MainExecutor::shared().post([completion = std::move(completion), error] { completion(error); });
  }
}

void MDEditorCoreViewController::replaceCharacters(Utf16Range range, const scribe::AttributedText& text) {
  assertMain();
  if (!isEditable() || !textView) return;
  scribe::UndoManager& undo = textView->undoManager();
  // The group joins the replacement and its restyling, so one undo reverts both. The document is
  // updated only after the group has closed.
  undo.beginUndoGrouping();
  textView->replaceCharacters(range, text);
  editorController().performStylingInTextView(*textView);
  undo.endUndoGrouping();
  updateDocument();
}

// ---- Folding, tasks -----------------------------------------------------------------------

void MDEditorCoreViewController::toggleFolding(std::size_t index) {
  assertMain();
  if (!textView) return;
  editorController().toggleFoldingAtIndex(index, *textView);
  textView->setNeedsDisplay(true);
}

void MDEditorCoreViewController::toggleTasks(Utf16Range range, fennel::TaskToggles style, std::optional<bool> sort,
                                             std::optional<bool> animate) {
  assertMain();
  if (!textView) return;
  editorController().toggleTaskInTextView(*textView, range, style);
  // An explicit `sort` wins over the preference, which counts as on when unset. `animate` also
  // defaults to true, so toggleTasks(range, style) alone sorts with animation.
  const bool shouldSort = sort.value_or(readBool(kAutoSortTodos, true));
  if (!shouldSort) return;
  if (animate.value_or(true)) {
    sortTasks(range);
  } else {
    editorController().orderTasksInTextView(*textView, range);
  }
}

void MDEditorCoreViewController::sortTasks(Utf16Range range) {
  // A new controller for each sort means animatedRanges() holds just the latest range. The text
  // view is not checked here, so callers must have done so.
  taskSorting_ = std::make_shared<TaskSortingController>(editorController());
  taskSorting_->sortTasks(*textView, range);
}

// ---- Zoom, typing alignment, tables, copy -------------------------------------------------

void MDEditorCoreViewController::zoomIn() {
  if (auto manager = themeManager.lock()) manager->increaseTextSize();
}

void MDEditorCoreViewController::zoomOut() {
  if (auto manager = themeManager.lock()) manager->decreaseTextSize();
}

void MDEditorCoreViewController::actualSize() {
  // Removes the size preference, then writes the preferences into the theme and restyles.
  if (auto manager = themeManager.lock()) manager->resetTextSize();
}

void MDEditorCoreViewController::updatePreferredTypingAlignment() {
  assertMain();
  if (!keyboardInputController_ || !textView) return;
  editorController().setPreferredTypingAlignment(keyboardInputController_->typingAlignment(*textView));
  auto self = weak_from_this();
  // The typing attributes are corrected on a later turn, by which time the controller or its view
  // may be gone, hence both checks.
  platform::MainExecutor::shared().post([self] {
    auto controller = self.lock();
    if (controller && controller->textView)
      controller->editorController().fixTypingAttributesInTextView(*controller->textView);
  });
}

bool MDEditorCoreViewController::handleLeftArrow(EditorTextView& view) {
  return handleArrow(view, true);
}

bool MDEditorCoreViewController::handleRightArrow(EditorTextView& view) {
  return handleArrow(view, false);
}

bool MDEditorCoreViewController::handleArrow(EditorTextView& view, bool left) {
  assertMain();
  const auto& storage = view.textStorage();
  const Utf16Range selection = view.selectedRange();
  // A selection with length is refused; false tells the caller that the key was not used.
  if (!storage || selection.length != 0) return false;
  const std::size_t at = selection.location;
  // Keeps the index in range: moving left needs a unit before the caret, moving right one after
  // it.
  if (left ? at < 1 : at >= storage->length()) return false;
  // With "a", a table and "b" at display indexes 0, 1 and 2, left from caret 2 and right from
  // caret 1 both look at index 1. The first enters the table's last cell, the second its first.
  auto table = storage->tableAttachmentAtIndex(left ? at - 1 : at);
  auto* attachment = dynamic_cast<scribe::TNTextAttachmentView*>(table.get());
  if (!attachment) return false;
  auto* controller = dynamic_cast<TableAttachmentViewController*>(attachment->attachmentViewController().get());
  if (!controller) return false;
  controller->takeKeyboardFocus(
      left ? TableAttachmentViewController::Edge::end : TableAttachmentViewController::Edge::start, this);
  return true;
}

bool MDEditorCoreViewController::writeSelectedText(EditorTextView& view, Pasteboard& pasteboard) {
  assertMain();
  if (!view.textStorage()) return false;
  // Expanding attachments puts their source text on the clipboard, so a copied table arrives as
  // Markdown.
  return pasteboard.setString(view.textStorage()->stringByExpandingTextAttachmentsInRange(view.selectedRange()));
}

// ---- Engine callbacks ---------------------------------------------------------------------

void MDEditorCoreViewController::layoutManagerDidCompleteLayout(bool atEnd) {
  // Attachment views are placed over the whole text, so this waits until layout has reached the
  // end.
  if (!atEnd || !textView || !textView->textStorage()) return;
  editorController().rearrangeAttachmentsViewsInTextView(*textView, {0, textView->textStorage()->length()});
}

void MDEditorCoreViewController::textStorageDidAddAttachment(scribe::MDTextStorage&,
                                                             scribe::TNTextAttachment& attachment) {
  // The configurator is the one editorController() installed, which is this object unless another
  // was set since, so the storage's callback goes through the engine's setting.
  if (auto configurator = editorController().textAttachmentConfigurator()) configurator->didAddAttachment(attachment);
}

void MDEditorCoreViewController::textStorageDidRemoveAttachment(scribe::MDTextStorage&,
                                                                scribe::TNTextAttachment& attachment) {
  if (auto configurator = editorController().textAttachmentConfigurator()) {
    configurator->didRemoveAttachment(attachment);
  }
}

}  // namespace orvane
