#pragma once
// Reference definitions ("[label]: destination "title"") at the start of a paragraph, as
// CommonMark reads them.

#include <cstddef>
#include <optional>
#include <string_view>

#include "Fennel/internal/LinkSyntax.h"

namespace fennel::internal {

struct ReferenceDefinitionMatch {
  Span label;
  DestinationMatch destination;
  std::optional<TitleMatch> title;
  std::size_t end = 0;  // after the line end that closes it
};

// The definition starting at `pos` of a paragraph's joined lines, if one does. `memo`
// carries what failed title scans learnt to the next call over the same text.
std::optional<ReferenceDefinitionMatch> referenceDefinitionAt(std::string_view s, std::size_t pos, TitleMemo& memo);

}  // namespace fennel::internal
