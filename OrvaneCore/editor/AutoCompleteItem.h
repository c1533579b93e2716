#pragma once
// One line of a completion list: the text to insert, what the list shows, and two
// alternative insertions that continue the construct (for a wiki link: with an alias or a
// heading) with the caret placed where the user goes on typing.
//
// A plain value; made empty and filled in by a provider.

#include <optional>
#include <string>
#include <vector>

#include "OrvaneCore/editor/AutoCompleteProposal.h"

namespace scribe {

// A symbol image as data: its name in the icon theme the view draws from, and the text a
// screen reader says for it.
struct AutoCompleteSymbol {
  std::string symbolName;
  std::string accessibilityDescription;
  bool operator==(const AutoCompleteSymbol&) const = default;
};

struct AutoCompleteItem {
  // Replaces the proposal's completion range when the item is chosen.
  std::string insertionText;
  std::string title;
  std::optional<std::string> subtitle;
  std::optional<AutoCompleteSymbol> image;
  // A named image of the view's own set (for example a heading level's badge).
  std::optional<std::string> imageName;
  AutoCompleteProposalPtr proposal;

  // Alternatives to `insertionText`; each caret location is an empty range in UTF-16 units
  // of its text, meaningful only when the text is present.
  std::optional<std::string> aliasInsertionText;
  Utf16Range aliasCaretLocation;
  std::optional<std::string> headingInsertionText;
  Utf16Range headingCaretLocation;

  // Matched parts to emphasise, in UTF-16 units of `title` and of `subtitle`.
  std::vector<Utf16Range> titleHighlightRanges;
  std::vector<Utf16Range> subtitleHighlightRanges;
};

}  // namespace scribe
