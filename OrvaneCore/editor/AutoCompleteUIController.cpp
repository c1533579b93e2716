/*
 * Turns caret moves into a completion list and a chosen item into an edit for the caller to apply.
 * An update asks the providers in order and keeps the proposal, items and selection of the first
 * one with something to offer; selection moves and insertions then work on that kept state. State
 * is changed before the callback runs, so a listener reads the new values. Methods that change
 * state must run on the main thread.
 */
#include "OrvaneCore/editor/AutoCompleteUIController.h"

#include "Platform/MainExecutor.h"

namespace scribe {
namespace {

void assertMainThread() {
  orvane::platform::MainExecutor::shared().assertCurrent();
}

}  // namespace

// A list already showing stays as it is; the new providers are first asked at the next update.
void MDAutoCompleteUIController::setItemsProviders(std::vector<AutoCompleteItemsProviderPtr> providers) {
  assertMainThread();
  providers_ = std::move(providers);
}

void MDAutoCompleteUIController::appendItemsProviders(const std::vector<AutoCompleteItemsProviderPtr>& providers) {
  assertMainThread();
  providers_.insert(providers_.end(), providers.begin(), providers.end());
}

bool MDAutoCompleteUIController::endsWithTriggerCharacter(std::string_view typed) const {
  if (typed.empty()) return false;
  // Trigger characters may be any UTF-8 text: compare the last character as a whole.
  std::size_t start = typed.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(typed[start]) & 0xC0) == 0x80) --start;
  // Stepping back over continuation bytes (10xxxxxx) keeps a multi-byte character whole, so "é" is
  // compared as two bytes and never matches on its last byte alone.
  std::string_view last = typed.substr(start);
  for (std::size_t i = 0; i < triggerCharacters_.size();) {
    std::size_t length = 1;
    while (i + length < triggerCharacters_.size() &&
           (static_cast<unsigned char>(triggerCharacters_[i + length]) & 0xC0) == 0x80)
      ++length;
    if (std::string_view(triggerCharacters_).substr(i, length) == last) return true;
    i += length;
  }
  return false;
}

bool MDAutoCompleteUIController::update(const fennel::AnnotatedText& text, Utf16Range caret) {
  assertMainThread();
  for (const auto& provider : providers_) {
    AutoCompleteProposalPtr proposal = provider->completionProposal(text, caret);
    if (!proposal) continue;
    auto items = provider->completionItems(proposal->typedText, proposal);
    // A proposal without items does not end the search; a later provider may still answer for the
    // same caret.
    if (!items || items->empty()) continue;
    if (items->size() > provider->maxNumberOfCompletions()) items->resize(provider->maxNumberOfCompletions());
    proposal_ = std::move(proposal);
    items_ = std::move(*items);
    // A provider limit of zero empties the list in the resize above, and then nothing is selected.
    selected_ = items_.empty() ? std::nullopt : std::optional<std::size_t>(0);
    notify();
    return isShowing();
  }
  dismiss();
  return false;
}

void MDAutoCompleteUIController::dismiss() {
  assertMainThread();
  bool wasShowing = isShowing();
  proposal_.reset();
  items_.clear();
  selected_.reset();
  // Dismissing an empty controller stays silent, so updates that find nothing do not call the
  // listener each time.
  if (wasShowing) notify();
}

void MDAutoCompleteUIController::selectNext() {
  assertMainThread();
  if (items_.empty()) return;
  // Wraps at the end: with three items, index 2 goes to 0. Without a selection it starts at the
  // first.
  selected_ = selected_ ? (*selected_ + 1) % items_.size() : 0;
  notify();
}

void MDAutoCompleteUIController::selectPrevious() {
  assertMainThread();
  if (items_.empty()) return;
  // Wraps the other way: with three items, index 0 or no selection goes to 2.
  selected_ = (selected_ && *selected_ > 0) ? *selected_ - 1 : items_.size() - 1;
  notify();
}

void MDAutoCompleteUIController::select(std::size_t index) {
  assertMainThread();
  if (index >= items_.size() || selected_ == index) return;
  selected_ = index;
  notify();
}

std::optional<MDAutoCompleteUIController::Insertion> MDAutoCompleteUIController::insertionForSelectedItem(
    InsertionForm form) const {
  const AutoCompleteItem* item = selectedItem();
  if (!item || !proposal_) return std::nullopt;
  const Utf16Range range = proposal_->completionRange;
  switch (form) {
    case InsertionForm::plain:
      return Insertion{
          range, item->insertionText, {range.location + orvane::platform::utf16Length(item->insertionText), 0}};
    case InsertionForm::alias:
      if (!item->aliasInsertionText) return std::nullopt;
      // The item's caret counts from the start of its own text, so it is shifted by the range:
      // location 10 and caret 5 give 15.
      return Insertion{range, *item->aliasInsertionText, {range.location + item->aliasCaretLocation.location, 0}};
    case InsertionForm::heading:
      if (!item->headingInsertionText) return std::nullopt;
      return Insertion{range, *item->headingInsertionText, {range.location + item->headingCaretLocation.location, 0}};
  }
  return std::nullopt;
}

void MDAutoCompleteUIController::notify() {
  if (changed_) changed_();
}

}  // namespace scribe
