/*
 * Collects the folded ranges that overlap the paragraphs around a display range and invalidates
 * each one in the view.
 */
#include "Scribe/MDLayoutManager.h"

#include <algorithm>

#include "Scribe/MDTextView.h"

namespace scribe {

std::vector<Utf16Range> MDLayoutManager::generateFoldGlyphsAroundCharacterRange(Utf16Range range) {
  std::vector<Utf16Range> out;
  const auto& storage = textView_.textStorage();
  if (!storage) return out;
  const std::size_t length = storage->length();
  const std::size_t from = std::min(range.location, length);
  // The length is cut before it is added, so a huge one cannot wrap: location 5 in a text of 20
  // gives 5 + 15.
  const std::size_t to = std::min(from + std::min(range.length, length - from), length);
  const Utf16Range first = storage->paragraphRangeForIndex(from);
  const Utf16Range last = storage->paragraphRangeForIndex(to);
  const std::size_t begin = first.location;
  const std::size_t end = std::max(last.end(), to);
  for (const Utf16Range& folded : storage->foldedRanges()) {
    // Ranges come sorted and merged, so the search can stop here.
    if (folded.location >= end) break;
    if (folded.end() <= begin) continue;
    out.push_back(folded);
    textView_.invalidateRange(folded);
  }
  return out;
}

}  // namespace scribe
