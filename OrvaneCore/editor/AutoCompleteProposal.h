#pragma once
// A completion offered at a caret: what the user has typed so far, the text the chosen
// item replaces, the text it was computed for, and the provider that made it.
//
// An immutable value once made, shared by the items made for it (AutoCompleteProposalPtr).
// Any thread may read it.

#include <memory>
#include <optional>
#include <string>

#include "Fennel/AnnotatedText.h"
#include "Platform/Text.h"

namespace scribe {

using Utf16Range = orvane::platform::Utf16Range;

class AutoCompleteBaseItemsProvider;

struct AutoCompleteProposal {
  // The text between the construct's opening and the caret, as the note writes it.
  std::string typedText;
  // What accepting an item replaces, in UTF-16 units of `attributedString`: the opening, the
  // typed text and whatever already closes the construct after the caret.
  Utf16Range completionRange;
  // The edited text as it was when the proposal was made. Held strongly: an annotated text
  // is an immutable snapshot sharing its parse, so holding it costs no copy and keeps what
  // the proposal's ranges and the provider's later reads (the headings of the edited note)
  // refer to, even after the editor has moved on to a newer text.
  std::optional<fennel::AnnotatedText> attributedString;
  // The provider that made the proposal and answers its items. Weak: a proposal left in a
  // completion list must not keep a replaced provider (and its workspace) alive.
  std::weak_ptr<AutoCompleteBaseItemsProvider> itemsProvider;
};

using AutoCompleteProposalPtr = std::shared_ptr<const AutoCompleteProposal>;

}  // namespace scribe
