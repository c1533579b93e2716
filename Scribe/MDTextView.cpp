/*
 * Applies edits to a text storage and keeps the selection on the same text while that storage
 * changes. An edit goes down to the storage, whose observer calls back into followEdit, which
 * queues the range to redraw and works out the new selection. The selection is held twice: as a
 * display range for callers and as source bytes, the form that can be carried across an edit.
 */
#include "Scribe/MDTextView.h"

#include <algorithm>
#include <utility>

namespace scribe {

double MDTextContainer::currentColumnWidth() const {
  return maximumColumnWidth_ > 0 ? std::min(width_, maximumColumnWidth_) : width_;
}

std::shared_ptr<MDTextView> MDTextView::create(MDTextContainer container) {
  // The constructor is protected, so std::make_shared could not reach it.
  return std::shared_ptr<MDTextView>(new MDTextView(container));
}

MDTextView::MDTextView(MDTextContainer container)
    : container_(container), undoManager_(std::make_shared<UndoManager>()) {
  replaceTextStorage(MDTextStorage::create());
}

MDTextView::~MDTextView() {
  if (storage_) storage_->removeEditObserver(observerToken_);
}

void MDTextView::replaceTextStorage(std::shared_ptr<MDTextStorage> storage) {
  if (storage_) {
    // The token belongs to the old storage, so it is handed back before storage_ is overwritten.
    storage_->removeEditObserver(observerToken_);
    storage_->setUndoManager({});
  }
  storage_ = std::move(storage);
  if (!storage_) return;
  storage_->setUndoManager(undoManager_);
  // The storage outlives no view that observes it: the destructor removes the observer.
  observerToken_ = storage_->addEditObserver([this](MDTextStorage&, const EditInfo& info) { followEdit(info); });
  setSelectedRange({0, 0});
}

void MDTextView::setSelectedRange(Utf16Range range) {
  const std::size_t length = storage_ ? storage_->length() : 0;
  const std::size_t location = std::min(range.location, length);
  // With 10 units of text, a request for location 8 and length 5 becomes location 8, length 2.
  selection_ = {location, std::min(range.length, length - location)};
  if (storage_) {
    auto [begin, end] = storage_->sourceBytesFromDisplayRange(selection_);
    selectionBegin_ = begin;
    selectionEnd_ = end;
  }
}

void MDTextView::followEdit(const EditInfo& info) {
  if (!hasEdit(info.mask, EditMask::characters)) return;
  needsDisplay_ = true;
  invalidated_.push_back(info.editedRange);
  if (undoManager_->isUndoing() || undoManager_->isRedoing()) {
    // False only when the old and new source ranges are both empty at the same place; then there
    // is nothing to select and the selection is carried instead.
    if (info.sourceNewEnd != info.sourceOldEnd || info.sourceBegin != info.sourceOldEnd) {
      setSelectedRange(storage_->displayRangeFromSourceBytes(info.sourceBegin, info.sourceNewEnd));
      return;
    }
  }
  // Carry the selection across the replaced source bytes.
  auto carry = [&](std::uint32_t p) {
    if (p < info.sourceBegin) return p;
    // If bytes 4 to 6 became 4 to 9, position 3 stays, 5 goes to 9 and 8 goes to 11. A caret
    // exactly at an insertion point also lands here and moves behind the new text.
    if (p >= info.sourceOldEnd) return p - info.sourceOldEnd + info.sourceNewEnd;
    return info.sourceNewEnd;
  };
  const std::uint32_t begin = carry(selectionBegin_);
  const std::uint32_t end = std::max(begin, carry(selectionEnd_));
  const Utf16Range range = storage_->displayRangeFromSourceBytes(begin, end);
  const std::size_t length = storage_->length();
  selection_ = {std::min(range.location, length), std::min(range.length, length - std::min(range.location, length))};
  selectionBegin_ = begin;
  selectionEnd_ = end;
}

Utf16Range MDTextView::replaceCharacters(Utf16Range range, const AttributedText& text) {
  if (!editable_ || !storage_) return kNotFoundRange;
  return storage_->replaceCharacters(range, text);
}

void MDTextView::insertText(std::string_view text) {
  Utf16Range inserted = replaceCharacters(selection_, AttributedText(std::string(text), typingAttributes_));
  // The edit has already moved the selection through followEdit; this collapses it to a caret. A
  // refused edit leaves it alone.
  if (inserted.location != kNotFound) setSelectedRange({inserted.end(), 0});
}

void MDTextView::invalidateRange(Utf16Range range) {
  invalidated_.push_back(range);
  needsDisplay_ = true;
}

std::vector<Utf16Range> MDTextView::takeInvalidatedRanges() {
  return std::exchange(invalidated_, {});
}

}  // namespace scribe
