/*
 * Finds the line starts once, in order, and answers queries from that sorted table. The table
 * keeps a view of the text, which must outlive calls to contentEnd.
 */
#include "Fennel/internal/LineTable.h"

#include <algorithm>
#include <cstring>

namespace fennel::internal {

LineTable::LineTable(std::string_view text)
    : text_(text), size_(static_cast<std::uint32_t>(text.size())) {
  const char* data = text.data();
  const std::size_t size = text.size();
  // starts_ already holds 0 from its member initializer, so the loops add just the starts that
  // follow a terminator; "a\n" therefore has an empty second line.
  starts_.reserve(size / 40 + 1);
  if (std::memchr(data, '\r', size) == nullptr) {
    // The common case: memchr runs far faster than a byte loop.
    const char* at = data;
    const char* end = data + size;
    while (at < end) {
      const void* found = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
      if (found == nullptr) break;
      at = static_cast<const char*>(found) + 1;
      starts_.push_back(static_cast<std::uint32_t>(at - data));
    }
    return;
  }
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      starts_.push_back(static_cast<std::uint32_t>(i + 1));
    } else if (data[i] == '\r') {
      // Stepping onto the "\n" makes the pair one line end.
      if (i + 1 < size && data[i + 1] == '\n') ++i;
      starts_.push_back(static_cast<std::uint32_t>(i + 1));
    }
  }
}

std::uint32_t LineTable::contentEnd(std::uint32_t line) const {
  std::uint32_t end = next(line);
  std::uint32_t begin = starts_[line];
  if (end > begin && line + 1 < starts_.size()) {
    --end;  // the terminator's last byte
    // For "ab\r\n" the end goes from 4 to 3, then here to 2.
    if (end > begin && text_[end] == '\n' && text_[end - 1] == '\r') --end;
  }
  return end;
}

std::uint32_t LineTable::lineOf(std::uint32_t offset) const {
  auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
  return static_cast<std::uint32_t>(it - starts_.begin()) - 1;
}

}  // namespace fennel::internal
