#pragma once
// Whether a caret stands in a wiki link being typed: after an unclosed "[[" (or "【【", as
// Asian input methods type it) in the caret's paragraph, outside code and math, with
// something typed after the opening.
//
// Reads only the text it is given; any thread. Work is proportional to the length of the
// paragraph before the caret.

#include <optional>
#include <string>

#include "Fennel/AnnotatedText.h"
#include "Platform/Text.h"

namespace orvane {

struct WikiLinkCompletionRange {
  // From the end of the opening to the caret.
  std::string typedText;
  // From the start of the opening to the caret, extended over what already closes the link
  // (the rest of a wiki link the caret stands in, else "]" or "]]" right at the caret).
  platform::Utf16Range completionRange;
  bool operator==(const WikiLinkCompletionRange&) const = default;
};

// `caret` in UTF-16 units; a caret past the end stands at the end, one inside a surrogate
// pair at the pair's start. No value when the caret is not in a wiki link being typed.
[[nodiscard]] std::optional<WikiLinkCompletionRange> wikiLinkCompletionRange(const fennel::AnnotatedText& text,
                                                                             platform::Utf16Range caret);

}  // namespace orvane
