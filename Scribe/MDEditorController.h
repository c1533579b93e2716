#pragma once
// The engine's controller for one editor: loads text into a view, styles it, hides and shows
// Markdown syntax around the selection, folds, toggles and orders tasks, and rewrites the
// Markdown of attachments, definitions and footnotes. Operations act on an MDTextView; edits
// go through it (so they are undoable, one undo group per operation) and are then re-styled
// block by block (notifyTextChangesInTextView).
//
// Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Fennel/TaskToggles.h"
#include "Scribe/MDAttributedStringRenderer.h"
#include "Scribe/MDTextAttachmentConfigurator.h"
#include "Scribe/MDTextView.h"
#include "ThemeKit/ThemeManager.h"

namespace scribe {

class MDEditorController {
 public:
  // Styles with the themes' fallback values until a theme is given (styleTextView).
  MDEditorController();
  MDEditorController(const MDEditorController&) = delete;
  MDEditorController& operator=(const MDEditorController&) = delete;

  // ---- Settings ---------------------------------------------------------------------------

  // Asked about attachments as they enter the text of the views this controller loads.
  void setTextAttachmentConfigurator(std::weak_ptr<MDTextAttachmentConfigurator> configurator) {
    configurator_ = std::move(configurator);
  }
  std::shared_ptr<MDTextAttachmentConfigurator> textAttachmentConfigurator() const { return configurator_.lock(); }
  bool autoHideMarkdown() const { return autoHideMarkdown_; }
  void setAutoHideMarkdown(bool hide) { autoHideMarkdown_ = hide; }

  MDAttributedStringRenderer& attributedStringRenderer() { return renderer_; }
  const MDAttributedStringRenderer& attributedStringRenderer() const { return renderer_; }
  double textContainerMaxWidth() const { return renderer_.textContainerMaxWidth(); }
  double defaultParagraphIndent() const { return renderer_.defaultParagraphIndent(); }
  double tabSize() const { return renderer_.tabSize(); }
  void setPreferredTypingAlignment(TypingAlignment alignment) { renderer_.setPreferredTypingAlignment(alignment); }

  // ---- Text and styling -------------------------------------------------------------------

  // Loads Markdown into the view's storage (not undoable; the undo history is cleared), puts
  // the caret at the start, styles and hides. False for a note too large to load.
  bool loadString(std::string markdown, MDTextView& textView);
  // Styles every block, asks the configurator again about attachments shown as invalid, and
  // applies hiding for the current selection.
  void performStylingInTextView(MDTextView& textView);
  // Styles with the manager's current theme (its values with their fallbacks; the fallbacks
  // alone without a theme): the decorator, the layout metrics, then performStylingInTextView.
  void styleTextView(MDTextView& textView, themekit::ThemeManager& themeManager);
  // Re-styles the blocks changed since they were last styled and re-hides them.
  void notifyTextChangesInTextView(MDTextView& textView);
  void notifyTextAttributesChangesInTextView(MDTextView& textView);

  // ---- Markdown hiding --------------------------------------------------------------------

  // Every block's syntax hidden, except in the blocks the selection touches (none for a
  // not-found selection).
  void autoHideMarkdownInAttributedString(MDTextStorage& storage, Utf16Range selectionRange);
  // Only the blocks the old or the new selection touches change.
  void autoHideMarkdownInTextView(MDTextView& textView, Utf16Range oldSelectionRange, Utf16Range newSelectionRange);
  void showMarkdownInRange(Utf16Range range, MDTextStorage& storage);

  // ---- Folding ----------------------------------------------------------------------------

  // Folds or unfolds the heading or list item at the index; false when nothing there folds.
  bool toggleFoldingAtIndex(std::size_t index, MDTextView& textView);
  void redrawFoldsForStringIndexes(const std::vector<std::size_t>& indexes, MDTextView& textView);

  // ---- Tasks ------------------------------------------------------------------------------

  // Changes the checkboxes of the tasks whose first line meets the range, as the style says
  // (ENGINE.md); one undo group. Answers how many checkboxes changed.
  std::size_t toggleTaskInTextView(MDTextView& textView, Utf16Range range, fennel::TaskToggles style);
  // In each list the range meets, and the lists inside it, done tasks move after the other
  // items, each group keeping its order; one undo group. Answers whether anything moved.
  bool orderTasksInTextView(MDTextView& textView, Utf16Range range);

  // ---- Attachments, definitions, footnotes ------------------------------------------------

  // Lays out view attachments: records where each view attachment in the range sits.
  void rearrangeAttachmentsViewsInTextView(MDTextView& textView, Utf16Range range);
  // Typing attributes: those of the text before the caret, with the preferred alignment.
  void fixTypingAttributesInTextView(MDTextView& textView);
  // Writes the attachment's (new) represented text over its Markdown; one undo group.
  // False when the attachment is not in the text.
  bool textViewDidChangeAttachmentTextRepresentation(MDTextView& textView, TNTextAttachment& attachment,
                                                     std::string_view previousRepresentedText);
  // Points the first reference definition of the label (compared as Fennel compares labels) at
  // `filePath`, keeping its form; one undo group. False when no definition has the label.
  bool repointReferenceDefinitionWithLabel(std::string_view label, std::string_view filePath, MDTextView& textView);
  // Appends a definition "[^label]: " for the footnote reference in the range, after a blank
  // line, and puts the caret after it; one undo group. False when the range holds no footnote
  // reference or its label is already defined.
  bool insertFootnoteDefinitionForReferenceInRange(Utf16Range range, MDTextView& textView);

 private:
  void applyHiding(MDTextStorage& storage, std::size_t firstBlock, std::size_t endBlock, Utf16Range selection);

  std::weak_ptr<MDTextAttachmentConfigurator> configurator_;
  bool autoHideMarkdown_ = true;
  MDAttributedStringRenderer renderer_;
};

}  // namespace scribe
