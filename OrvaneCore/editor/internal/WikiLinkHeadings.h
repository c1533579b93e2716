#pragma once
// The heading half of wiki-link completion: a note's headings as a link names them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Fennel/AnnotatedText.h"
#include "OrvaneCore/foundations/CanonicalFileURL.h"

namespace orvane::internal {

struct HeadingMatch {
  // The readable text on one line: trimmed, line breaks inside it written as spaces (a wiki
  // link must stay on one line).
  std::string text;
  int level = 1;
  // Where the query occurs in `text`; none for an empty query.
  std::optional<platform::Utf16Range> highlight;
};

// Headings read at most for one list (a logged notice when a note has more).
inline constexpr std::size_t kMaxHeadingsRead = 2000;

// The headings of the whole text that hold `query` (letter case and accents ignored; every
// non-empty heading for an empty query), in document order, at most `limit`, from the first
// kMaxHeadingsRead headings.
std::vector<HeadingMatch> matchingHeadings(const fennel::AnnotatedText& text, std::string_view query,
                                           std::size_t limit);

// The note at `url` (plain or package) read and parsed; none when it cannot be read or is
// too large to parse. Main thread.
std::optional<fennel::AnnotatedText> readNote(const CanonicalFileURL& url);

}  // namespace orvane::internal
