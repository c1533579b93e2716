/*
 * Turns a list of source ranges into one text and maps offsets in it back through the recorded
 * segment starts. The lookups index those starts, so assign must run first.
 */
#include "Fennel/internal/JoinedText.h"

#include <algorithm>

namespace fennel::internal {

void JoinedText::assign(std::string_view source, std::span<const SourceRange> segments) {
  segments_.assign(segments.begin(), segments.end());
  starts_.clear();
  if (segments_.size() == 1) {
    // One line: the source itself, no copy.
    view_ = source.substr(segments_[0].begin, segments_[0].length());
    starts_.push_back(0);
    return;
  }
  joined_.clear();
  for (std::size_t k = 0; k < segments_.size(); ++k) {
    if (k > 0) joined_.push_back('\n');
    starts_.push_back(static_cast<std::uint32_t>(joined_.size()));
    joined_.append(source.substr(segments_[k].begin, segments_[k].length()));
  }
  view_ = joined_;
}

std::size_t JoinedText::segmentOf(std::uint32_t offset) const {
  // The entry before the first start beyond the offset holds it: with starts 0 and 6, offset 5,
  // the separator, gives segment 0.
  auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
  return static_cast<std::size_t>(it - starts_.begin()) - 1;
}

std::uint32_t JoinedText::toSource(std::uint32_t offset) const {
  std::size_t k = segmentOf(offset);
  // The clamp puts a separator at its segment's end.
  std::uint32_t within = std::min(offset - starts_[k], segments_[k].length());
  return segments_[k].begin + within;
}

}  // namespace fennel::internal
