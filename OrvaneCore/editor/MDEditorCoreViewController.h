#pragma once
// The editor's controller: binds one note document to the text engine, and holds what every
// editor shares — Markdown hiding by selection and by the "hideMarkdown" user default,
// folding, task lists ("autoSortTodos"), zoom through the theme manager, the typing
// alignment, arrow keys into tables, copying the Markdown source, wiki-link completion over
// the workspace, and what clicks on the engine's own links and attachments do.
//
// A base class: the application's editor and the read-only preview derive from it and supply
// the abstract members. Life cycle: make it (std::make_shared of the subclass), set
// `textView`, call viewDidLoad(), then setupScribe(for:) with the view; the owner then sets
// the document, workspace and theme manager. See CONTROLLER.md for what the platform parts
// mean on Linux.
//
// Main thread only (entry points check). User-default changes, from any thread, reach the
// controller as tasks on the main executor.

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Fennel/TaskToggles.h"
#include "OrvaneCore/documents/AssetPath.h"
#include "OrvaneCore/documents/MarkdownCoreDocument.h"
#include "OrvaneCore/editor/FileInsertion.h"
#include "OrvaneCore/editor/MDAttachmentCoreViewController.h"
#include "OrvaneCore/editor/AutoCompleteUIController.h"
#include "OrvaneCore/editor/EditorCompanions.h"
#include "OrvaneCore/editor/EditorTextView.h"
#include "OrvaneCore/editor/MDSideActionsView.h"
#include "OrvaneCore/editor/TextSearchClient.h"
#include "OrvaneCore/editor/WikiLinkAutoCompleteItemsProvider.h"
#include "Platform/Document.h"
#include "Platform/OperationQueue.h"
#include "Platform/UserDefaults.h"
#include "Scribe/MDEditorController.h"
#include "ThemeKit/ThemeManager.h"

namespace orvane {

class AssetAccess;
class OrvaneThemeManager;
class Workspace;

class MDEditorCoreViewController : public std::enable_shared_from_this<MDEditorCoreViewController>,
                                   public scribe::MDTextAttachmentConfigurator,
                                   public scribe::MDTextStorageDelegate,
                                   public themekit::Stylable,
                                   public WikiLinkAutoCompleteItemsProviderDelegate,
                                   public MDAttachmentViewControllerDelegate {
 public:
  // User defaults the controller reads: the process's own unless a test gives another store.
  explicit MDEditorCoreViewController(platform::UserDefaults& userDefaults = platform::UserDefaults::standard());
  ~MDEditorCoreViewController() override;
  MDEditorCoreViewController(const MDEditorCoreViewController&) = delete;
  MDEditorCoreViewController& operator=(const MDEditorCoreViewController&) = delete;

  // ---- Fields -----------------------------------------------------------------------------

  std::shared_ptr<MarkdownCoreDocument> markdownDocument;
  std::shared_ptr<AssetAccess> assetAccess;
  // Set by the subclass before viewDidLoad.
  std::shared_ptr<EditorTextView> textView;
  // A package may hold assets the text no longer uses; updateDocument() cleans up once.
  bool needAssetsCleanup = false;
  // Not owned.
  std::weak_ptr<OrvaneThemeManager> themeManager;
  // Background work of the attachments' view controllers; at most 3 operations at once.
  const std::shared_ptr<platform::OperationQueue> attachmentsOperationQueue =
      std::make_shared<platform::OperationQueue>(3);

  // Made on first use: this controller configures its attachments; hiding on.
  scribe::MDEditorController& editorController();

  const std::shared_ptr<Workspace>& workspace() const { return workspace_; }
  // Every assignment sets up wiki-link completion again (setupAutoComplete).
  void setWorkspace(std::shared_ptr<Workspace> workspace);

  scribe::MDAutoCompleteUIController& autoCompleteUIController() { return autoCompleteUIController_; }
  const std::vector<scribe::AutoCompleteItemsProviderPtr>& autoCompleteItemsProviders() const {
    return autoCompleteItemsProviders_;
  }
  const std::shared_ptr<WikiLinkAutoCompleteItemsProvider>& wikiLinkAutoCompleteItemsProvider() const {
    return wikiLinkProvider_;
  }
  const std::shared_ptr<KeyboardInputController>& keyboardInputController() const { return keyboardInputController_; }

  bool autoHideMarkdown() const { return autoHideMarkdown_; }
  // Every assignment applies hiding again, tables included.
  void setAutoHideMarkdown(bool hide);

  scribe::Utf16Range markdownHidingOldSelectionRange() const { return markdownHidingOldSelectionRange_; }

  // Made by setupSideActions() and createSearchClientIfNeeded(); none until then.
  std::shared_ptr<MDSideActionsView> sideActionsView;
  std::shared_ptr<TextSearchClient> searchClient;

  // ---- Set-up -----------------------------------------------------------------------------

  // Reads "hideMarkdown", then the keyboard controller, observers and typewriter mode.
  virtual void viewDidLoad();
  void setupEditorController();
  // Installs a new container (the view's size), storage and layout on `view`; this
  // controller becomes the storage's delegate and the view gets insets (0, 10).
  void setupScribe(EditorTextView& view);
  void setupObservers();
  void setupAutoComplete();
  void setupKeyboardLayoutController();
  // The fold indicators beside the text view; a click folds through toggleFolding. Needs
  // `textView`.
  void setupSideActions();
  // Find in the note, once: the client asks this editor whether its search field shows and
  // for the field's controller. Needs `textView`.
  void createSearchClientIfNeeded();
  // A hook for subclasses; the base has no typewriter mode.
  virtual void setupTypewriterMode() {}

  // ---- Document ---------------------------------------------------------------------------

  // The document's text becomes the storage's Markdown source (attachments written back).
  // When the document still holds the text this editor last gave it, only the edits made
  // since are replaced in it (each marks it edited); otherwise — another document, a reload,
  // text set from elsewhere, a new storage, or many edits at once — it takes the whole text.
  void updateDocument();
  // Records a change and autosaves in place; `completion` hears the error, or none, on the
  // main executor. Without a document nothing happens; without a file nothing is written and
  // the completion hears no error (the document stays edited).
  void autoSave(std::function<void(std::optional<platform::DocumentError>)> completion = {});
  // One undo group: the replacement and its styling; then updateDocument(). Nothing when the
  // editor is not editable.
  void replaceCharacters(scribe::Utf16Range range, const scribe::AttributedText& text);

  // ---- Behaviour --------------------------------------------------------------------------

  // Writes the opposite of the current hiding into "hideMarkdown"; the observer applies it.
  void toggleMarkdownHiding();
  void adjustMarkdownHidingForCurrentSelection();
  // Call when the selection changes: re-hides the blocks the old and the new selection touch
  // (not while input-method text is being composed), then remembers `range`.
  void adjustMarkdownHiding(scribe::Utf16Range range);
  void resetMarkdownHidingOldSelectionRange() { markdownHidingOldSelectionRange_ = scribe::kNotFoundRange; }

  void toggleFolding(std::size_t index);
  // Toggles the tasks of the range; then, when `sort` (else "autoSortTodos", default true)
  // says so, orders them: animated unless `animate` is false.
  void toggleTasks(scribe::Utf16Range range, fennel::TaskToggles style, std::optional<bool> sort = std::nullopt,
                   std::optional<bool> animate = std::nullopt);
  const std::shared_ptr<TaskSortingController>& lastTaskSortingController() const { return taskSorting_; }

  // Without a theme manager these do nothing.
  void zoomIn();
  void zoomOut();
  void actualSize();

  // The renderer's typing alignment from the keyboard layout; the typing attributes follow on
  // the next turn of the main executor.
  void updatePreferredTypingAlignment();

  // With an empty selection next to a table: the table takes keyboard focus from its end
  // (left arrow) or start (right arrow); true when the key was handled.
  bool handleLeftArrow(EditorTextView& view);
  bool handleRightArrow(EditorTextView& view);

  // The selection's Markdown source as plain text.
  bool writeSelectedText(EditorTextView& view, Pasteboard& pasteboard);

  // ---- Engine callbacks -------------------------------------------------------------------

  // The display finished laying out; `atEnd`: up to the end of the text.
  void layoutManagerDidCompleteLayout(bool atEnd);

  // Attachment configuration: see "Attachments" below.
  bool isTextAttachmentValid(scribe::TNTextAttachment& attachment) override;
  scribe::AttributedText replacementAttributedStringForTextAttachment(scribe::TNTextAttachment& attachment) override;
  void didAddAttachment(scribe::TNTextAttachment& attachment) override;
  void didRemoveAttachment(scribe::TNTextAttachment& attachment) override;
  void textStorageDidAddAttachment(scribe::MDTextStorage& storage, scribe::TNTextAttachment& attachment) override;
  void textStorageDidRemoveAttachment(scribe::MDTextStorage& storage, scribe::TNTextAttachment& attachment) override;

  // The theme manager styles the editor through styleObject.
  void styleObjectWithThemeManager(themekit::ThemeManager& manager) override { styleObject(manager); }

  // The workspace's root (its folder, or its single file); none without a workspace.
  std::optional<CanonicalFileURL> wikiLinkAutoCompleteBaseFolderURL() override;

  // ---- Links and attachment clicks ---------------------------------------------------------

  // True when the link is to be opened normally (by the text view's owner); false when it
  // was one of the engine's own links, handled here.
  bool textViewShouldOpen(EditorTextView& view, std::string_view url, std::size_t index);
  // True when the click on the attachment was handled.
  bool didInteract(scribe::TNTextAttachment& attachment, std::size_t index);
  void toggleFolding(scribe::TNTextAttachment& clickedOn, std::size_t index);
  bool viewControllerShouldOpenLink(std::string_view) { return true; }

  // How a reference definition's URL is opened: set by the application.
  void setOpenURLHandler(std::function<void(const std::string&)> handler) { openURL_ = std::move(handler); }

  // ---- Overridable ------------------------------------------------------------------------

  virtual bool isEditable() const { return true; }
  // The "hideMarkdown" user default changed: hiding follows it (a preview that always hides
  // ignores it).
  virtual void hideMarkdownDefaultDidChange();
  virtual void styleObject(themekit::ThemeManager&) {}

  // ---- Files and assets (MDEditorCoreViewControllerFiles.cpp) ------------------------------

  // What dropping the file inserts: a link to a saved web location's address, a link to a
  // folder, or the embed of the file stored as an asset; no Markdown for a file of no known
  // type or one that cannot be stored (logged). The files of one drop share `indexes`.
  FileInsertion insertionForFileAt(const platform::URL& url, AssetFolderIndexes* indexes = nullptr);
  // Stores the file as an asset of the document (by the workspace's rule, else into the
  // package or beside the note); without a document, only the file's name.
  [[nodiscard]] std::expected<StoredFile, StoreFileError> storeFileAt(const platform::URL& url,
                                                                     AssetFolderIndexes* indexes = nullptr);
  // Replaces `range` with the files' Markdown (one replacement), asking access first when an
  // asset's folder is not reachable; the answer may come later. `inserted`, when given, hears
  // the insertions used, once they are in the text (never when the editor is gone first).
  // `ownLine`: the range follows text that does not end its line, and the Markdown must not
  // join that line.
  void addFiles(const std::vector<platform::URL>& urls, scribe::Utf16Range range,
                std::function<void(const std::vector<FileInsertion>&)> inserted = {}, bool ownLine = false);
  // The Markdown present, joined with single newlines (and led by one with `ownLine`),
  // replaces `range`; then an autosave.
  void insert(const std::vector<FileInsertion>& insertions, scribe::Utf16Range range, bool ownLine = false);
  // The file's Markdown, inserting nothing.
  std::optional<std::string> addFile(const platform::URL& url);
  // Asks the user for access to `folder`; the base answers false at once. `completion` runs
  // on the main thread, once.
  virtual void requestAccessToStoreAssets(const CanonicalFileURL& folder, std::function<void(bool)> completion);
  // Stores the data the attachment carries as an asset and points its Markdown at it.
  void storeAsset(scribe::TNTextAttachmentFileBackedView& attachment);
  // The attachment's file was edited in place: its data is written back (over the previous
  // asset where the rules allow), and a reference-style image in a package gets undoable
  // restores of both versions.
  void writeBackEditedAsset(scribe::TNTextAttachmentFileBackedView& attachment,
                            const std::optional<AssetPath>& previousPath);
  // Packages only: removes the package's assets that nothing in the text uses (no
  // attachment, link, image or reference definition).
  virtual void cleanupAssets();
  // What a package written from this note carries: each asset path of the text once, with
  // its contents (the attachment's own data when the file cannot be read).
  std::vector<MarkdownCoreDocument::CarriedAsset> assetsForBundle();

  // ---- Attachments (MDEditorCoreViewControllerAttachments.cpp) -----------------------------

  void configure(scribe::TNTextAttachment& attachment);
  void tearDown(scribe::TNTextAttachment& attachment);
  // Links a file-backed attachment to the document's asset (a document is required).
  void setupFileTextAttachment(scribe::TNTextAttachmentFileBackedView& attachment);
  // A new controller for a view attachment; none without a theme manager.
  std::shared_ptr<MDAttachmentCoreViewController> viewControllerFor(scribe::TNTextAttachmentView& attachment);
  // The attachment view controllers this editor holds as children, in the order added.
  const std::vector<std::shared_ptr<MDAttachmentCoreViewController>>& childViewControllers() const {
    return childViewControllers_;
  }
  // Whether the window's keyboard focus sits in one of its views; when it does not, focus
  // left with a removed attachment returns to the text view. Headless there is no window.
  virtual bool windowHasFocusedView() const { return false; }
  // Called when an attachment starts editing while the search client's field shows: the
  // application closes its search interface.
  virtual void closeSearchInterface() {}

  // MDAttachmentViewControllerDelegate
  void viewControllerNeedsLayout(MDAttachmentCoreViewController& controller,
                                 scribe::TNTextAttachment& attachment) override;
  void viewControllerDidUpdate(MDAttachmentCoreViewController& controller, scribe::TNTextAttachment& attachment,
                               std::optional<std::string> previousRepresentedText, bool fileChanged) override;
  bool viewControllerShouldBeginEditing(MDAttachmentCoreViewController& controller,
                                        scribe::TNTextAttachment& attachment) override;
  void viewControllerWillBeginEditing(MDAttachmentCoreViewController& controller,
                                      scribe::TNTextAttachment& attachment) override;
  double maxAvailableTextContainerWidth(MDAttachmentCoreViewController& controller) override;
  std::optional<platform::URL> attachmentFileURL(MDAttachmentCoreViewController& controller) override;
  void replaceTextAttachment(scribe::TNTextAttachment& attachment, const scribe::AttributedText& text) override;
  std::vector<std::shared_ptr<MDAttachmentCoreViewController>> siblingAttachmentViewControllers(
      MDAttachmentCoreViewController& controller) override;
  bool viewControllerDidRequestSelection(MDAttachmentCoreViewController& controller) override;
  void viewControllerDidChangeFocusRect(MDAttachmentCoreViewController& controller, Rect rect,
                                        std::function<void()> completion) override;
  void viewControllerDidChangeFocusRect(MDAttachmentCoreViewController& controller, Rect rect, bool animated,
                                        std::function<void()> completion) override;

  // ---- Abstract ---------------------------------------------------------------------------

  virtual bool makeFirstResponder(EditorTextView& view) = 0;
  // The search client's two questions. Reaching the base is a programming error: it stops
  // with a message (virtual rather than pure, so that editors without find still build).
  virtual bool isSearchFieldVisible() const;
  virtual std::shared_ptr<TextSearchCoreViewController> createNoteEditorSearchViewController();

 private:
  bool readBool(const std::string& key, bool fallback) const;
  void applyMarkdownHiding();
  void sortTasks(scribe::Utf16Range range);
  bool handleArrow(EditorTextView& view, bool left);
  void jump(scribe::Utf16Range range, std::optional<scribe::Utf16Range> selection, scribe::Utf16Range highlight);
  void openReference(EditorTextView& view, std::size_t index);
  void openReferenceLabel(EditorTextView& view, std::size_t index);
  void openFootnote(EditorTextView& view, std::size_t index);
  void registerBundledAssetRestore(std::shared_ptr<platform::FileWrapper> wrapper, bool whileRedoing);
  std::optional<AssetResolution> resolveAssetOfAttachment(const std::string& filePath);
  void removeAttachmentViewController(scribe::TNTextAttachmentView& attachment);
  // `animated` given: the variant that lays the attachment out first.
  void focusAttachment(MDAttachmentCoreViewController& controller, Rect rect, std::optional<bool> animated,
                       std::function<void()> completion);

  platform::UserDefaults& userDefaults_;
  std::unique_ptr<scribe::MDEditorController> editorController_;
  std::shared_ptr<Workspace> workspace_;
  scribe::MDAutoCompleteUIController autoCompleteUIController_;
  std::vector<scribe::AutoCompleteItemsProviderPtr> autoCompleteItemsProviders_;
  std::shared_ptr<WikiLinkAutoCompleteItemsProvider> wikiLinkProvider_;
  std::shared_ptr<KeyboardInputController> keyboardInputController_;
  std::shared_ptr<TaskSortingController> taskSorting_;
  bool autoHideMarkdown_ = true;
  scribe::Utf16Range markdownHidingOldSelectionRange_ = scribe::kNotFoundRange;
  std::vector<platform::UserDefaults::Observation> observations_;
  std::shared_ptr<scribe::MDTextStorage> observedStorage_;
  std::size_t storageObserverToken_ = 0;
  std::function<void(const std::string&)> openURL_;

  // The source edits made since updateDocument() last gave `syncedDocument_` its text (at
  // its `syncedRevision_`), to replay there; `wholeText_` when only the whole text will do.
  struct SourceEdit {
    scribe::Utf16Range range;
    std::string text;
  };
  void recordSourceEdit(const scribe::MDTextStorage& storage, const scribe::EditInfo& info);
  std::vector<SourceEdit> sourceEdits_;
  std::size_t sourceEditBytes_ = 0;
  bool wholeText_ = true;
  std::weak_ptr<MarkdownCoreDocument> syncedDocument_;
  std::uint64_t syncedRevision_ = 0;
  std::vector<std::shared_ptr<MDAttachmentCoreViewController>> childViewControllers_;
};

}  // namespace orvane
