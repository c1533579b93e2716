/*
 * Gives the neutral answers, a null proposal and no items, so a provider that overrides neither
 * method offers no completions.
 */
#include "OrvaneCore/editor/AutoCompleteBaseItemsProvider.h"

namespace scribe {

AutoCompleteProposalPtr AutoCompleteBaseItemsProvider::completionProposal(const fennel::AnnotatedText&, Utf16Range) {
  return nullptr;
}

std::optional<std::vector<AutoCompleteItem>> AutoCompleteBaseItemsProvider::completionItems(
    std::string_view, const AutoCompleteProposalPtr&) {
  return std::nullopt;
}

}  // namespace scribe
