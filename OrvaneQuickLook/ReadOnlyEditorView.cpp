/*
 * Joins an editor controller to a GTK text view in both directions. Widget events go to the
 * controller through the delegate, and the controller's display changes come back as a fold
 * refresh or a full reload. A click is tried in turn as a Ctrl click on an attachment, an
 * interaction, a URL and a wiki link. Jumps the controller makes stay as ranges on its text view
 * model until a short timer copies them to the widget.
 */
#include "OrvaneQuickLook/ReadOnlyEditorView.h"

#include "Fennel/AST.h"
#include "Fennel/AnnotatedText.h"
#include "OrvaneQuickLook/NoteDocument.h"

namespace orvane::quicklook {

using Change = ReadOnlyEditorViewController::DisplayChange;

ReadOnlyEditorView::ReadOnlyEditorView(std::shared_ptr<ReadOnlyEditorViewController> editor)
    : editor_(std::move(editor)) {
  editor_->loadViewIfNeeded();
  textView_ = &scribeui::MDTextView::create(editor_->textView);
  // Takes over the new widget's floating reference, so the raw textView_ pointer stays good until
  // the destructor's unref, even if a container drops the widget earlier.
  g_object_ref_sink(textView_->widget());
  const TextInsets insets = editor_->textView->textContainerInset();
  textView_->setInsets(insets.horizontal, insets.vertical);
  textView_->setSideActionsVisible(editor_->showsSideActions());

  // The widget holds the image provider, so a strong pointer here would let it keep the editor
  // alive; an image asked for after the editor is gone gets nullopt.
  std::weak_ptr<ReadOnlyEditorViewController> weak = editor_;
  textView_->setImageProvider([weak](std::string_view destination) -> std::optional<std::vector<std::uint8_t>> {
    auto editor = weak.lock();
    if (!editor || !editor->markdownDocument) return std::nullopt;
    return readNoteImage(*editor->markdownDocument, editor->assetAccess.get(), destination);
  });
  scribeui::MDTextView::Delegate delegate;
  delegate.clicked = [this](std::size_t index, bool commandHeld) { clicked(index, commandHeld); };
  delegate.didClickFoldIndicatorAt = [this](std::size_t index) { editor_->didClickFoldIndicatorAt(index); };
  delegate.copySelection = [this]() -> std::optional<std::string> {
    Pasteboard pasteboard;
    // True means the pasteboard is not used and nullopt is returned; on false the controller has
    // supplied the text itself.
    if (editor_->shouldWriteSelectionTo(pasteboard, ReadOnlyEditorViewController::PasteboardType::plainText))
      return std::nullopt;
    return pasteboard.string();
  };
  delegate.textDidChange = [this] { editor_->textDidChange(); };
  delegate.didFinishStyling = [this] {
    if (didFinishStyling) didFinishStyling();
  };
  textView_->setDelegate(std::move(delegate));

  // Folds alone need no new styles. For other changes the style sheet and width are asked for
  // anew, so the reload uses the current ones.
  editor_->setDisplayHandler([this](Change change) {
    if (change == Change::folds) {
      textView_->refreshFolds();
    } else {
      textView_->reload(editor_->styleSheet(), editor_->editorController().textContainerMaxWidth());
    }
  });
  editor_->setFirstResponderHandler([this](EditorTextView&) {
    // Without a root the widget is in no window and cannot take the focus, so the request is
    // refused.
    if (!gtk_widget_get_root(widget())) return false;
    return gtk_widget_grab_focus(GTK_WIDGET(textView_->textView())) != FALSE;
  });
}

// The controller is shared and may outlive this view, and its handlers capture `this`, so they are
// cleared before the widget is released.
ReadOnlyEditorView::~ReadOnlyEditorView() {
  editor_->setDisplayHandler(nullptr);
  editor_->setFirstResponderHandler(nullptr);
  g_object_unref(textView_->widget());
}

void ReadOnlyEditorView::clicked(std::size_t index, bool commandHeld) {
  const auto& storage = editor_->textView->textStorage();
  if (!storage || index >= storage->length()) return;
  // The attachment clicked on; for a click on a heading's or list item's text, the heading
  // mark or list marker that heads its line (the view draws the "#" run as nothing).
  std::size_t attachmentIndex = index;
  auto attachment = storage->attachmentAtIndex(index);
  if (!attachment || !(attachment->isHeader() || attachment->isList())) {
    const std::size_t lineStart = storage->paragraphRangeForIndex(index).location;
    // The range includes the clicked character: with a line start of 10 and an index of 14 it is
    // {10, 5}, covering 10 to 14. The first heading or list mark found wins; with none, the
    // attachment under the click, if there is one, is kept.
    storage->enumerateAttachments({lineStart, index + 1 - lineStart},
                                  [&](const auto& found, std::size_t at, bool& stop) {
                                    if (found->isHeader() || found->isList()) {
                                      attachment = found;
                                      attachmentIndex = at;
                                      stop = true;
                                    }
                                  });
  }
  // Comes before the link lookup, so a Ctrl click on a link inside a heading goes to the heading's
  // mark.
  if (attachment && commandHeld) {
    editor_->clickedOnAttachment(*attachment, attachmentIndex, commandHeld);
    return;
  }
  // Looks at the clicked index again, because `attachment` may by now be the mark at the head of
  // the line, which a plain click on the text must not trigger.
  if (auto at = storage->attachmentAtIndex(index); at && editor_->didInteract(*at, index)) {
    scheduleFollow();
    return;
  }
  auto link = storage->attributeAtIndex(scribe::attribute::kLink, index);
  if (link && std::holds_alternative<std::string>(*link)) {
    const std::string url = std::get<std::string>(*link);
    // True leaves the URL to the owner; on false the editor has dealt with it, perhaps by a jump
    // that must be followed.
    if (editor_->textViewShouldOpen(*editor_->textView, url, index)) {
      if (openLink) openLink(url);
    } else {
      scheduleFollow();
    }
    return;
  }
  // Wiki links carry no URL: their target is resolved by the owner.
  const std::string markdown = storage->stringByExpandingTextAttachments();
  if (auto ast = fennel::AST::fromMarkdown(markdown)) {
    // The tree is parsed from the expanded Markdown, where attachments are replaced by their
    // source text, so the click's index has to be converted to a source position first.
    const std::size_t source = storage->stringRangeFromAttributedStringRange({index, 0}).location;
    if (auto wikiLink = ast->annotatedText().wikiLinkAtIndex(source); wikiLink && openWikiLink) {
      openWikiLink(wikiLink->target);
    }
  }
}

// The editor's jump scrolls first and highlights a turn of the main executor later, so the
// view looks a moment after the click.
void ReadOnlyEditorView::scheduleFollow() {
  struct Pending {
    std::weak_ptr<bool> alive;
    ReadOnlyEditorView* view;
  };
  constexpr guint kFollowMilliseconds = 30;
  // Runs once; the destroy notify frees Pending when the source goes away. If the view was
  // destroyed meanwhile, alive_ went with it, the lock fails and `view` is not touched.
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kFollowMilliseconds,
      [](gpointer data) {
        auto* pending = static_cast<Pending*>(data);
        if (pending->alive.lock()) pending->view->followModelRequests();
        return G_SOURCE_REMOVE;
      },
      new Pending{alive_, this}, [](gpointer data) { delete static_cast<Pending*>(data); });
}

// Jumps the editor made (a footnote, a definition) are requests on its text view model.
void ReadOnlyEditorView::followModelRequests() {
  const auto& view = *editor_->textView;
  // Requests stay on the model, so the last one followed is remembered; otherwise a later click
  // that makes no jump would scroll back to an old one.
  if (view.lastScrollRequest() && view.lastScrollRequest() != scrolled_) {
    scrolled_ = view.lastScrollRequest();
    textView_->scrollRangeToVisible(*scrolled_, nullptr);
  }
  if (view.lastHighlightedRange() && view.lastHighlightedRange() != highlighted_) {
    highlighted_ = view.lastHighlightedRange();
    textView_->showFindIndicatorForRange(*highlighted_);
  }
}

}  // namespace orvane::quicklook
