#pragma once
// The completion list of one editor, as a model the view binds to: the providers it asks,
// the proposal at the caret, the items shown and the selected one, and what choosing an
// item does to the text. The popover draws `items()` and forwards keys and clicks here.
//
// Main thread only (entry points check).

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrvaneCore/editor/AutoCompleteBaseItemsProvider.h"

namespace scribe {

class MDAutoCompleteUIController {
 public:
  MDAutoCompleteUIController() = default;
  MDAutoCompleteUIController(const MDAutoCompleteUIController&) = delete;
  MDAutoCompleteUIController& operator=(const MDAutoCompleteUIController&) = delete;

  // Asked in this order; the first that proposes something provides the list.
  const std::vector<AutoCompleteItemsProviderPtr>& itemsProviders() const { return providers_; }
  void setItemsProviders(std::vector<AutoCompleteItemsProviderPtr> providers);
  // Adds providers after those already held (which stay).
  void appendItemsProviders(const std::vector<AutoCompleteItemsProviderPtr>& providers);

  // Characters that ask the providers the moment one is typed, even where typing
  // punctuation would otherwise close the list. The editor sets "#", so that "#" typed after
  // a note's name in a wiki link moves straight from the notes to that note's headings.
  const std::string& triggerCharacters() const { return triggerCharacters_; }
  void setTriggerCharacters(std::string characters) { triggerCharacters_ = std::move(characters); }
  // Whether `typed` (the text just inserted) ends with one of the trigger characters.
  bool endsWithTriggerCharacter(std::string_view typed) const;

  // Asks the providers about the caret in `text` and shows the items of the first one that
  // proposes something and has items for it, the first item selected; otherwise the list is
  // dismissed. Answers whether a list shows.
  bool update(const fennel::AnnotatedText& text, Utf16Range caret);
  void dismiss();

  bool isShowing() const { return !items_.empty(); }
  const AutoCompleteProposalPtr& proposal() const { return proposal_; }
  const std::vector<AutoCompleteItem>& items() const { return items_; }
  std::optional<std::size_t> selectedIndex() const { return selected_; }
  const AutoCompleteItem* selectedItem() const { return selected_ ? &items_[*selected_] : nullptr; }
  // Moves the selection, wrapping around at either end; nothing without a list.
  void selectNext();
  void selectPrevious();
  // Out-of-range indexes are ignored.
  void select(std::size_t index);

  enum class InsertionForm { plain, alias, heading };
  // The edit that choosing an item makes: replace `replacementRange` of the proposal's text
  // with `text`, then put the caret at `caret` (UTF-16 units of the text after the edit).
  struct Insertion {
    Utf16Range replacementRange;
    std::string text;
    Utf16Range caret;
    bool operator==(const Insertion&) const = default;
  };
  // For the selected item in the given form; no value without a selection or when the item
  // has no such form.
  [[nodiscard]] std::optional<Insertion> insertionForSelectedItem(InsertionForm form = InsertionForm::plain) const;

  // Called after every change of the list or the selection (the view redraws).
  void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

 private:
  void notify();

  std::vector<AutoCompleteItemsProviderPtr> providers_;
  std::string triggerCharacters_;
  AutoCompleteProposalPtr proposal_;
  std::vector<AutoCompleteItem> items_;
  std::optional<std::size_t> selected_;
  std::function<void()> changed_;
};

}  // namespace scribe
