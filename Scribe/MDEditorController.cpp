/*
 * Connects a text view with its storage and the renderer: the renderer holds the decorator and
 * metrics, the storage the blocks, the view the selection and undo manager. Loading or a new theme
 * restyles the whole note, while a text change restyles only the blocks marked for it; in both
 * cases hiding is applied after styling, against the current selection, and the view is
 * invalidated last. Selection moves touch just the blocks of the old and new selection. Operations
 * that rewrite the source go through the storage inside an undo group.
 */
#include "Scribe/MDEditorController.h"

#include <algorithm>

#include "Fennel/AnnotatedText.h"
#include "Fennel/Labels.h"
#include "Scribe/MDThemeDecorator.h"

namespace scribe {

std::string_view typingAlignmentName(TypingAlignment alignment) {
  switch (alignment) {
    case TypingAlignment::natural:
      return "natural";
    case TypingAlignment::left:
      return "left";
    case TypingAlignment::right:
      return "right";
  }
  // Reached only by a value outside the enumerators, or by a new one not yet given a case.
  return "natural";
}

namespace {

// The blocks a selection touches: the one holding a caret, those meeting a range.
std::pair<std::size_t, std::size_t> touchedBlocks(const MDTextStorage& storage, Utf16Range selection) {
  // The empty span {0, 0} makes the callers' loops do nothing.
  if (selection.location == kNotFound || storage.blockCount() == 0) return {0, 0};
  const std::size_t first = storage.blockAtIndex(selection.location);
  // The end is exclusive, so the last character decides: a selection of 5 to 8 looks up index 7,
  // and a block starting at 8 stays untouched.
  const std::size_t last = selection.length == 0 ? first : storage.blockAtIndex(selection.end() - 1);
  return {first, std::max(first, last) + 1};
}

// One undo group around an operation's edits.
class UndoGroup {
 public:
  explicit UndoGroup(MDTextView& view) : undo_(view.undoManager()) { undo_.beginUndoGrouping(); }
  // Closing in the destructor ends the group on each way out of the scope, early returns included,
  // so begin and end stay paired.
  ~UndoGroup() { undo_.endUndoGrouping(); }

 private:
  UndoManager& undo_;
};

}  // namespace

MDEditorController::MDEditorController() {
  // With a decorator from the start, text loaded before any theme is applied is not left
  // undecorated.
  renderer_.setDecorator(std::make_shared<MDThemeDecorator>());
}

// ---- Text and styling -------------------------------------------------------------------

void MDEditorController::styleTextView(MDTextView& textView, themekit::ThemeManager& themeManager) {
  auto decorator = MDThemeDecorator::fromTheme(themeManager.currentTheme().get());
  const StyleSheet& sheet = decorator->sheet();
  // The values are matched by position to the LayoutMetrics fields, which are all doubles, so a
  // swapped pair would still compile.
  renderer_.setMetrics({sheet.textSize, sheet.lineWidthMultiplier, sheet.paragraphIndent, sheet.listIndent});
  renderer_.setDecorator(std::move(decorator));
  textView.textContainer().setMaximumColumnWidth(textContainerMaxWidth());
  performStylingInTextView(textView);
}

bool MDEditorController::loadString(std::string markdown, MDTextView& textView) {
  auto storage = textView.textStorage();
  storage->setAttachmentConfigurator(configurator_);
  storage->setDecorator(renderer_.decorator());
  // Filling the view is not something the user can undo. Registration is switched on again before
  // the result is tested, so a refused load does not leave undo off.
  textView.undoManager().disableUndoRegistration();
  const bool loaded = storage->setString(std::move(markdown));
  textView.undoManager().enableUndoRegistration();
  if (!loaded) return false;
  // Recorded actions belong to the replaced text and would be applied to the wrong content.
  textView.undoManager().removeAllActions();
  // Reset before styling, because hiding is computed from the selection and the old one may lie
  // beyond the new text.
  textView.setSelectedRange({0, 0});
  textView.textContainer().setMaximumColumnWidth(textContainerMaxWidth());
  performStylingInTextView(textView);
  return true;
}

void MDEditorController::performStylingInTextView(MDTextView& textView) {
  MDTextStorage& storage = *textView.textStorage();
  storage.setDecorator(renderer_.decorator());
  storage.styleBlocks(true);
  storage.revalidateAttachments({0, storage.length()});
  applyHiding(storage, 0, storage.blockCount(), textView.selectedRange());
  textView.invalidateRange({0, storage.length()});
}

void MDEditorController::notifyTextChangesInTextView(MDTextView& textView) {
  MDTextStorage& storage = *textView.textStorage();
  // Nothing marked means nothing to restyle or redraw, so repeated calls cost little.
  if (!storage.hasBlocksNeedingStyle()) return;
  const Utf16Range restyled = storage.styleBlocks(false);
  // A note emptied by the edit has no block to look up.
  if (storage.blockCount() == 0) return;
  const std::size_t first = storage.blockAtIndex(restyled.location);
  // As for a selection, the last restyled character is looked up rather than the exclusive end,
  // which could belong to the next block.
  const std::size_t last = restyled.length == 0 ? first : storage.blockAtIndex(restyled.end() - 1);
  applyHiding(storage, first, last + 1, textView.selectedRange());
  textView.invalidateRange(restyled);
}

void MDEditorController::notifyTextAttributesChangesInTextView(MDTextView& textView) {
  textView.setNeedsDisplay(true);
}

// ---- Markdown hiding --------------------------------------------------------------------

void MDEditorController::applyHiding(MDTextStorage& storage, std::size_t firstBlock, std::size_t endBlock,
                                     Utf16Range selection) {
  for (std::size_t k = firstBlock; k < endBlock && k < storage.blockCount(); ++k) {
    if (autoHideMarkdown_) {
      storage.setHidingSelection(k, selection);
    } else {
      // With automatic hiding off, the selection plays no part and the block's syntax is shown
      // throughout.
      storage.setMarkdownShown(k, true);
    }
  }
}

void MDEditorController::autoHideMarkdownInAttributedString(MDTextStorage& storage, Utf16Range selectionRange) {
  for (std::size_t k = 0; k < storage.blockCount(); ++k) storage.setHidingSelection(k, selectionRange);
}

void MDEditorController::autoHideMarkdownInTextView(MDTextView& textView, Utf16Range oldSelectionRange,
                                                    Utf16Range newSelectionRange) {
  MDTextStorage& storage = *textView.textStorage();
  const auto before = touchedBlocks(storage, oldSelectionRange);
  const auto after = touchedBlocks(storage, newSelectionRange);
  // Blocks just left are also measured against the new selection, which lets their syntax hide
  // again. A block in both spans is set twice with the same selection.
  for (auto span : {before, after}) {
    for (std::size_t k = span.first; k < span.second && k < storage.blockCount(); ++k) {
      storage.setHidingSelection(k, newSelectionRange);
      textView.invalidateRange(storage.displayRangeOfBlock(k));
    }
  }
}

void MDEditorController::showMarkdownInRange(Utf16Range range, MDTextStorage& storage) {
  if (storage.blockCount() == 0) return;
  auto [first, last] = storage.blocksInRange(range);
  for (std::size_t k = first; k < last; ++k) storage.showMarkdownInRange(k, range);
}

// ---- Folding ----------------------------------------------------------------------------

bool MDEditorController::toggleFoldingAtIndex(std::size_t index, MDTextView& textView) {
  MDTextStorage& storage = *textView.textStorage();
  auto anchor = storage.toggleFoldingAtIndex(index);
  if (!anchor) return false;
  redrawFoldsForStringIndexes({*anchor}, textView);
  return true;
}

void MDEditorController::redrawFoldsForStringIndexes(const std::vector<std::size_t>& indexes, MDTextView& textView) {
  MDTextStorage& storage = *textView.textStorage();
  for (std::size_t index : indexes) {
    auto fold = storage.foldAtIndex(index);
    if (!fold) continue;
    // Covers the anchor to the end of the folded text: anchor 10 and end 40 give a length of 30.
    // The minimum keeps the unsigned subtraction from wrapping, so an end before the anchor gives
    // 0.
    textView.invalidateRange({fold->anchor, fold->foldedRange.end() - std::min(fold->anchor, fold->foldedRange.end())});
  }
  textView.setNeedsDisplay(true);
}

// ---- Attachments, definitions, footnotes ------------------------------------------------

void MDEditorController::rearrangeAttachmentsViewsInTextView(MDTextView& textView, Utf16Range range) {
  std::vector<AttachmentPlacement> placements;
  textView.textStorage()->enumerateAttachments(range, [&](const auto& attachment, std::size_t index, bool&) {
    // Other attachments get no placement, and the list handed over is rebuilt from this range on
    // each call.
    if (attachment->isViewAttachment()) placements.push_back({attachment, index});
  });
  textView.setAttachmentPlacements(std::move(placements));
}

void MDEditorController::fixTypingAttributesInTextView(MDTextView& textView) {
  MDTextStorage& storage = *textView.textStorage();
  const std::size_t at = textView.selectedRange().location;
  // Typing continues the style of the character before the caret; at the start of the text the
  // first character serves, and an empty note starts with no attributes. The alignment is then
  // overwritten with the preferred one in each case.
  TextAttributes attributes = storage.length() > 0 ? storage.attributesAtIndex(at > 0 ? at - 1 : 0) : TextAttributes{};
  attributes[std::string(attribute::kAlignment)] =
      std::string(typingAlignmentName(renderer_.preferredTypingAlignment()));
  textView.setTypingAttributes(std::move(attributes));
}

bool MDEditorController::textViewDidChangeAttachmentTextRepresentation(MDTextView& textView,
                                                                       TNTextAttachment& attachment, std::string_view) {
  MDTextStorage& storage = *textView.textStorage();
  const Utf16Range range = storage.rangeOfTextAttachment(attachment);
  // An attachment no longer in the text, or one that does not stand for source, has nothing to
  // rewrite.
  if (range.location == kNotFound || !attachment.replacesSource()) return false;
  auto [begin, end] = storage.sourceBytesFromDisplayRange(range);
  UndoGroup group(textView);
  storage.replaceSourceBytes(begin, end,
                             AttributedText::withAttachment(attachment.shared_from_this(), attachment.attributes()));
  return true;
}

bool MDEditorController::repointReferenceDefinitionWithLabel(std::string_view label, std::string_view filePath,
                                                             MDTextView& textView) {
  MDTextStorage& storage = *textView.textStorage();
  // Both labels are compared in normalized form, so spellings that normalize alike match. The
  // first matching definition in note order is the one changed.
  const std::string key = fennel::normalizedLabel(label);
  for (std::size_t k = 0; k < storage.blockCount(); ++k) {
    const MDBlock block = storage.block(k);
    for (fennel::NodeIndex i = block.node; block.node != fennel::kNoNode && i < block.nodesEnd; ++i) {
      const fennel::Node& node = block.ast.node(i);
      if (node.kind != fennel::NodeKind::referenceDefinition ||
          fennel::normalizedLabel(block.ast.source(block.ast.details(i).label)) != key) {
        continue;
      }
      // The parser rewrites the destination in the form the definition writes it.
      fennel::AnnotatedText text = block.ast.annotatedText();
      auto results = block.ast.updateLinks(block.ast.destination(i), filePath, text.utf16Range(node.range));
      UndoGroup group(textView);
      // Working from the last replacement to the first keeps the offsets of those still to come
      // valid, since an edit moves only what follows it.
      for (auto it = results.rbegin(); it != results.rend(); ++it) {
        const fennel::SourceRange bytes = text.sourceRange(it->replacementRange);
        if (!node.range.contains(bytes)) continue;
        // Parse offsets are moved to the block's present place in the note: with astStart 100 and
        // sourceStart 340, offset 112 becomes 352.
        const std::uint32_t begin = block.sourceStart + (bytes.begin - block.astStart);
        const std::uint32_t end = block.sourceStart + (bytes.end - block.astStart);
        // A destination already written this way causes no edit.
        if (storage.sourceBytes(begin, end) != it->replacement) {
          storage.replaceSourceBytes(begin, end, AttributedText(it->replacement));
        }
      }
      return true;
    }
  }
  return false;
}

bool MDEditorController::insertFootnoteDefinitionForReferenceInRange(Utf16Range range, MDTextView& textView) {
  MDTextStorage& storage = *textView.textStorage();
  std::optional<std::string> label;
  storage.enumerateFootnotesInRange(range, EnumerationOptions::none, [&](const FootnoteInfo& info, bool& stop) {
    if (info.type != fennel::FootnoteType::reference) return;
    label = info.label;
    stop = true;
  });
  // Without a reference in the range, or with its definition already present, the note stays as it
  // is.
  if (!label || storage.ast().footnoteDefinitionRangeForLabel(*label)) return false;
  const auto size = static_cast<std::uint32_t>(storage.sourceSize());
  // Four bytes are enough to recognise the longest blank-line ending, two CRLFs.
  const std::string tail = storage.sourceBytes(size >= 4 ? size - 4 : 0, size);
  // The note's own line end, and a blank line in front of the definition.
  const std::string lineEnd = tail.ends_with("\r\n") ? "\r\n" : (tail.ends_with("\r") ? "\r" : "\n");
  std::string text;
  if (size > 0 && !tail.ends_with(lineEnd + lineEnd)) {
    // A note ending in "text" gets two line ends, one ending in "text\n" gets one, and one ending
    // in "\n\n" none; an empty note starts directly with the definition.
    text = tail.ends_with(lineEnd) ? lineEnd : lineEnd + lineEnd;
  }
  text += "[^" + *label + "]: ";
  UndoGroup group(textView);
  storage.replaceSourceBytes(size, size, AttributedText(text));
  // The length is read after the insertion, so the caret lands behind "]: ", ready for the
  // footnote's text.
  textView.setSelectedRange({storage.length(), 0});
  return true;
}

}  // namespace scribe
