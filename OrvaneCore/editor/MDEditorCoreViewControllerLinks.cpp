// What clicks on the engine's own links and on task, formula and diagram attachments do.

#include <algorithm>

#include "Fennel/Labels.h"
#include "Fennel/Snippets.h"
#include "OrvaneCore/editor/MDEditorCoreViewController.h"
#include "Platform/Localization.h"
#include "Platform/MainExecutor.h"
#include "Platform/Text.h"

namespace orvane {

using scribe::Utf16Range;

namespace {
void assertMain() {
  platform::MainExecutor::shared().assertCurrent();
}
}  // namespace

namespace {

// Gives the form in which labels are compared, or an empty key when there is no label at the
// position. Attachments are expanded first, because in the storage they stand in for their source
// text.
std::string labelKey(const scribe::MDTextStorage& storage, Utf16Range labelRange) {
  if (labelRange.location == scribe::kNotFound) return {};
  return fennel::normalizedLabel(storage.stringByExpandingTextAttachmentsInRange(labelRange));
}

// Ranges count UTF-16 units while std::string counts bytes: "é" is two bytes in UTF-8 but one
// unit, so size() would give wrong positions.
std::size_t utf16Length(std::string_view text) {
  return platform::utf16Length(text);
}

}  // namespace

// Scrolls first, then sets the selection in the scroll's completion, then posts the highlight as a
// separate task. Passing no selection leaves the current one alone, and the highlight may cover a
// different range from the one scrolled to.
void MDEditorCoreViewController::jump(Utf16Range range, std::optional<Utf16Range> selection, Utf16Range highlight) {
  auto self = weak_from_this();
  std::weak_ptr<EditorTextView> view = textView;
  // Weak references are captured because the completion may run after the editor or its view is
  // gone; in that case it does nothing.
  textView->scrollRangeToVisible(range, [self, view, selection, highlight] {
    auto controller = self.lock();
    auto textView = view.lock();
    if (!controller || !textView) return;
    if (selection) textView->setSelectedRange(*selection);
    platform::MainExecutor::shared().post([view, highlight] {
      if (auto textView = view.lock()) textView->showFindIndicatorForRange(highlight);
    });
  });
}

// Returns false when the address is one of the engine's three markers and has been dealt with
// here, and true to leave the link to the caller.
bool MDEditorCoreViewController::textViewShouldOpen(EditorTextView& view, std::string_view url, std::size_t index) {
  assertMain();
  // The handlers move this controller's own text view, so a click reported by another view is not
  // acted on.
  if (!view.textStorage() || &view != textView.get()) return true;
  if (url == scribe::kMDReferenceURLString) {
    openReference(view, index);
    return false;
  }
  if (url == scribe::kMDReferenceURLLabel) {
    openReferenceLabel(view, index);
    return false;
  }
  if (url == scribe::kMDFootnoteURLString) {
    openFootnote(view, index);
    return false;
  }
  return true;
}

// Follows a reference to the address in its definition. If no definition matches and the note is
// editable, it appends one with a placeholder address and selects the placeholder for typing.
void MDEditorCoreViewController::openReference(EditorTextView& view, std::size_t index) {
  scribe::MDTextStorage& storage = *view.textStorage();
  const Utf16Range labelRange = storage.referenceLabelRangeForReferenceAtIndex(index);
  const std::string label = labelRange.location == scribe::kNotFound
                                ? std::string()
                                : storage.stringByExpandingTextAttachmentsInRange(labelRange);
  const std::string key = fennel::normalizedLabel(label);

  std::optional<scribe::ReferenceDefinitionInfo> target;
  // The search stops at the first match, in line with Markdown's rule that the earliest of several
  // definitions with the same label wins.
  storage.enumerateReferenceDefinitionInRange({0, storage.length()}, scribe::EnumerationOptions::none,
                                              [&](const scribe::ReferenceDefinitionInfo& definition, bool& stop) {
                                                if (fennel::normalizedLabel(definition.label) != key) return;
                                                target = definition;
                                                stop = true;
                                              });
  if (target) {
    // The address comes from the link attribute at the start of the destination, not from the raw
    // text. Once a definition exists, the method ends here even if nothing could be opened, so no
    // duplicate is appended.
    auto link = storage.attributeAtIndex(scribe::attribute::kLink, target->destinationRange.location);
    if (link && std::holds_alternative<std::string>(*link) && openURL_) openURL_(std::get<std::string>(*link));
    return;
  }
  if (!isEditable() || label.empty()) return;

  const std::string placeholder = platform::localized("link", "The placeholder of a new reference definition's URL");
  const std::string source = storage.stringByExpandingTextAttachments();
  // A definition must not run on from a paragraph, so a blank line is put before it: text ending
  // in a newline needs one more, other text needs two.
  std::string addition = source.empty() || source.back() == '\n' ? "\n" : "\n\n";
  addition += fennel::referenceDefinition(label, placeholder);
  replaceCharacters({storage.length(), 0}, scribe::AttributedText(addition));
  // The length is read again because the insertion has changed it. The placeholder is taken to be
  // the last thing in the new text: with a length of 30 and a placeholder of 4 units, the range is
  // {26, 4}. The minimum keeps the unsigned subtraction from wrapping.
  const std::size_t length = storage.length();
  const std::size_t placeholderLength = std::min(length, utf16Length(placeholder));
  const Utf16Range placeholderRange{length - placeholderLength, placeholderLength};
  jump(placeholderRange, placeholderRange, storage.paragraphRangeForIndex(placeholderRange.location));
}

// Works in both directions: from a use it goes to the matching definition, and from a definition
// to the earliest use. Without a match the view stays where it is.
void MDEditorCoreViewController::openReferenceLabel(EditorTextView& view, std::size_t index) {
  scribe::MDTextStorage& storage = *view.textStorage();
  const std::string key = labelKey(storage, storage.referenceLabelRangeForReferenceAtIndex(index));
  const Utf16Range whole{0, storage.length()};

  if (storage.isRangeInsideReference({index, 0})) {
    storage.enumerateReferenceDefinitionInRange(
        whole, scribe::EnumerationOptions::none, [&](const scribe::ReferenceDefinitionInfo& definition, bool& stop) {
          if (fennel::normalizedLabel(definition.label) != key) return;
          // Scrolls to the label and highlights it, but puts the caret after the destination,
          // ready for editing the address.
          jump({definition.labelRange.location, 0}, Utf16Range{definition.destinationRange.end(), 0},
               definition.labelRange);
          stop = true;
        });
    return;
  }

  // A definition's label: its earliest use, a reference-style link or image.
  std::optional<Utf16Range> use;
  storage.enumerateReferenceInRange(whole, scribe::EnumerationOptions::none,
                                    [&](const scribe::ReferenceInfo& reference, bool& stop) {
                                      if (fennel::normalizedLabel(reference.label) != key) return;
                                      use = reference.range;
                                      stop = true;
                                    });
  // Reference-style images are attachments and need a search of their own. Only the text before
  // the first link is searched, so an image found here is the earlier use and replaces it: with a
  // link at 20, an image at 5 wins and one at 30 is not visited.
  storage.enumerateAttachments(
      use ? Utf16Range{0, use->location} : whole, [&](const auto& attachment, std::size_t at, bool& stop) {
        auto* image = dynamic_cast<scribe::MDImageTextAttachment*>(attachment.get());
        if (!image || !image->referenceLabel() || fennel::normalizedLabel(*image->referenceLabel()) != key) {
          return;
        }
        use = Utf16Range{at, 1};
        stop = true;
      });
  if (use) jump(*use, Utf16Range{use->end(), 0}, *use);
}

// Moves between a footnote reference and its definition. A reference without a definition gets a
// new one if the note is editable; a definition without a reference does nothing.
void MDEditorCoreViewController::openFootnote(EditorTextView& view, std::size_t index) {
  scribe::MDTextStorage& storage = *view.textStorage();
  const Utf16Range range = storage.footnoteRangeAtIndex(index);
  if (range.location == scribe::kNotFound) return;
  std::optional<scribe::FootnoteInfo> footnote;
  storage.enumerateFootnotesInRange(range, scribe::EnumerationOptions::none,
                                    [&](const scribe::FootnoteInfo& info, bool& stop) {
                                      footnote = info;
                                      stop = true;
                                    });
  if (!footnote) return;

  if (footnote->type == fennel::FootnoteType::definition) {
    if (auto reference = storage.ast().footnoteReferenceRangeForLabel(footnote->label)) {
      // The syntax tree gives positions in the Markdown source. They must be converted because an
      // attachment takes a single character in the storage, however long its source is.
      const Utf16Range target = storage.attributedStringRangeFromStringRange(*reference);
      jump(target, Utf16Range{target.end(), 0}, target);
    }
    return;
  }
  if (auto definition = storage.ast().footnoteDefinitionRangeForLabel(footnote->label)) {
    Utf16Range target = storage.attributedStringRangeFromStringRange(*definition);
    const std::string text = storage.stringByExpandingTextAttachmentsInRange(target);
    // Leaving out the final newline keeps the caret on the definition's last line: {40, 12}
    // becomes {40, 11}, with the caret at 51 rather than at the start of the next line.
    if (!text.empty() && text.back() == '\n' && target.length > 0) --target.length;
    jump(target, Utf16Range{target.end(), 0}, target);
    return;
  }
  if (!isEditable()) return;
  if (!editorController().insertFootnoteDefinitionForReferenceInRange(range, view)) return;
  // This relies on the insertion having moved the selection into the new definition, and for the
  // same reason no selection is passed to the jump.
  const Utf16Range paragraph = storage.paragraphRangeForIndex(view.selectedRange().location);
  jump(paragraph, std::nullopt, paragraph);
}

// ---- Attachment clicks ----------------------------------------------------------------------

bool MDEditorCoreViewController::didInteract(scribe::TNTextAttachment& attachment, std::size_t index) {
  assertMain();
  if (!textView || !textView->textStorage()) return false;
  scribe::MDTextStorage& storage = *textView->textStorage();
  if (attachment.isTask()) {
    if (!isEditable()) return false;
    toggleTasks({index, 1}, fennel::TaskToggles::toggleEach);
    return true;
  }
  if (attachment.isMath()) {
    const Utf16Range range = storage.mathRangeAtIndex(index);
    if (range.location == scribe::kNotFound) return false;
    std::optional<Utf16Range> target;
    storage.enumerateMathBlockInRange(
        range, scribe::EnumerationOptions::none, [&](const scribe::MathInfo& math, bool&) {
          // The block's last unit is left out of the selection, and the check keeps a zero length
          // from wrapping around.
          Utf16Range block{math.range.location, math.range.length > 0 ? math.range.length - 1 : 0};
          if (auto item = storage.listOrBlockquoteItemInfoAtIndex(block.location)) {
            // A list or quote marker at the start of the block is skipped while the end stays
            // fixed: {10, 20} with a marker ending at 12 becomes {12, 18}. The minimum stops the
            // start from passing the block's end.
            const std::size_t start = std::min(item->markerRange.end(), block.end());
            if (start > block.location) block = {start, block.end() - start};
          }
          target = block;
        });
    // This runs second and overwrites the target, so an inline formula takes precedence over a
    // block found in the same range.
    storage.enumerateInlineMathInRange(range, scribe::EnumerationOptions::none,
                                       [&](const scribe::MathInfo& math, bool&) { target = math.range; });
    if (!target) return false;
    makeFirstResponder(*textView);
    textView->setSelectedRange(*target);
    return true;
  }
  if (attachment.isMermaid()) {
    // The diagram's code is looked up at the character just before the attachment, so an
    // attachment at position 0 has none, and the subtraction below would wrap.
    if (index < 1) return false;
    Utf16Range fenced;
    if (!storage.attributeAtIndex(scribe::attribute::kFencedCode, index - 1, &fenced)) return false;
    std::optional<Utf16Range> target;
    storage.enumerateFencedCodeInRange(
        fenced, scribe::EnumerationOptions::none, [&](const scribe::FencedCodeInfo& code, bool& stop) {
          Utf16Range content = code.content;
          const std::string text = storage.stringByExpandingTextAttachmentsInRange(content);
          // Trailing whitespace is dropped from the selection: for "graph TD\n\n" the last visible
          // character is at 7, so keep is 8 and two units are removed. If the content is blank,
          // keep is 0 and the selection collapses to its start.
          std::size_t keep = text.find_last_not_of(" \t\r\n\f\v");
          keep = keep == std::string::npos ? 0 : keep + 1;
          content.length -= utf16Length(std::string_view(text).substr(keep));
          target = content;
          stop = true;
        });
    if (!target) return false;
    makeFirstResponder(*textView);
    textView->setSelectedRange(*target);
    return true;
  }
  return false;
}

void MDEditorCoreViewController::toggleFolding(scribe::TNTextAttachment& clickedOn, std::size_t index) {
  // Clicks on other kinds of attachment are ignored; lists and headers go on to the overload that
  // works from the position alone.
  if (clickedOn.isList() || clickedOn.isHeader()) toggleFolding(index);
}

}  // namespace orvane
