#pragma once
// A source of completions for an editor: asked at every caret move whether the caret is
// inside something it completes (a proposal), and for a proposal which items to offer.
// The base answers nothing; each kind of completion derives from it.
//
// Reference objects held by std::shared_ptr (a proposal points back to its provider
// weakly). Main thread, unless a derived provider says otherwise.

#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "Fennel/AnnotatedText.h"
#include "OrvaneCore/editor/AutoCompleteItem.h"
#include "OrvaneCore/editor/AutoCompleteProposal.h"

namespace scribe {

class AutoCompleteBaseItemsProvider : public std::enable_shared_from_this<AutoCompleteBaseItemsProvider> {
 public:
  virtual ~AutoCompleteBaseItemsProvider() = default;
  AutoCompleteBaseItemsProvider(const AutoCompleteBaseItemsProvider&) = delete;
  AutoCompleteBaseItemsProvider& operator=(const AutoCompleteBaseItemsProvider&) = delete;

  // The longest list the provider answers (and the completion list shows). Unbounded in the
  // base; derived providers set their own.
  std::size_t maxNumberOfCompletions() const { return maxNumberOfCompletions_; }
  void setMaxNumberOfCompletions(std::size_t count) { maxNumberOfCompletions_ = count; }

  // Whether the caret range `caret` (UTF-16 units) of `text` lies in something this provider
  // completes: null when not. The base answers null.
  virtual AutoCompleteProposalPtr completionProposal(const fennel::AnnotatedText& text, Utf16Range caret);
  // The items for the typed text, best first, at most maxNumberOfCompletions(); no value
  // when there is nothing to offer. The base answers no value.
  [[nodiscard]] virtual std::optional<std::vector<AutoCompleteItem>> completionItems(
      std::string_view typedText, const AutoCompleteProposalPtr& proposal);

 protected:
  AutoCompleteBaseItemsProvider() = default;

 private:
  std::size_t maxNumberOfCompletions_ = std::numeric_limits<std::size_t>::max();
};

using AutoCompleteItemsProviderPtr = std::shared_ptr<AutoCompleteBaseItemsProvider>;

}  // namespace scribe
