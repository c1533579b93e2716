#pragma once
// A text kept with a gap at the place it was last edited, so that a run of nearby edits
// (typing) each cost in proportion to their size and to how far the edit moved, not to the
// text. Positions are UTF-8 bytes; a position cache converts UTF-16 offsets walking from the
// previous edit. Not thread-safe.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::internal {

class GapText {
 public:
  // The text, the gap at its end.
  void assign(std::string text);
  std::size_t size() const { return buffer_.size() - (gapEnd_ - gapBegin_); }
  unsigned char at(std::size_t i) const {
    return static_cast<unsigned char>(buffer_[i < gapBegin_ ? i : i + (gapEnd_ - gapBegin_)]);
  }
  // Replaces bytes [begin, end) with `text`; requires begin <= end <= size().
  void replace(std::size_t begin, std::size_t end, std::string_view text);
  std::string str() const;

  // The byte where the UTF-16 offset `units` starts; none when it lies past the end or
  // between the two halves of a surrogate pair. Walks from the previous answer or edit.
  std::optional<std::size_t> byteOfUtf16(std::size_t units);
  // Replaces UTF-16 units [location, location + length) with `text` (`textUnits` long in
  // UTF-16); false, changing nothing, when either end is not a character start in the text.
  bool replaceUtf16(std::size_t location, std::size_t length, std::string_view text, std::size_t textUnits);

 private:
  void moveGap(std::size_t to);

  std::string buffer_;
  std::size_t gapBegin_ = 0;
  std::size_t gapEnd_ = 0;
  // A known (UTF-16 offset, byte) pair: a character start.
  std::size_t anchorUnits_ = 0;
  std::size_t anchorByte_ = 0;
};

}  // namespace orvane::internal
