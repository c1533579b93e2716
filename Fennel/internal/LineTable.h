#pragma once
// Where each line of a text starts. Line ends are "\n", "\r\n" and a lone "\r", as
// CommonMark (and cmark-gfm) count them.

#include <cstdint>
#include <string_view>
#include <vector>

namespace fennel::internal {

class LineTable {
 public:
  LineTable() = default;
  explicit LineTable(std::string_view text);

  std::uint32_t lineCount() const { return static_cast<std::uint32_t>(starts_.size()); }
  std::uint32_t start(std::uint32_t line) const { return starts_[line]; }
  // One past the last character before the line's terminator.
  std::uint32_t contentEnd(std::uint32_t line) const;
  // Start of the next line, or the text's end for the last line.
  std::uint32_t next(std::uint32_t line) const {
    return line + 1 < starts_.size() ? starts_[line + 1] : size_;
  }
  // The line holding `offset` (the last line for the text's end).
  std::uint32_t lineOf(std::uint32_t offset) const;

 private:
  std::string_view text_;
  std::uint32_t size_ = 0;
  std::vector<std::uint32_t> starts_{0};
};

}  // namespace fennel::internal
