#pragma once
// Output put aside and copied out later, for a command whose first lines depend on everything
// found after them: it lies in an unlinked temporary file, so a long report costs no memory.

#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>

namespace orvane::cli {

class Spool {
 public:
  Spool();
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  void write(std::string_view text);
  bool empty() const { return empty_; }
  // Everything written, in order; false when the temporary file lost some of it.
  [[nodiscard]] bool copyTo(std::ostream& out);

 private:
  // Moves what the file holds into memory, where writing goes on (no temporary file could be
  // made, or the disk is full): the output stays whole either way.
  void keepInMemory();

  std::FILE* file_ = nullptr;
  std::size_t written_ = 0;  // to the file, whole
  std::string memory_;
  bool empty_ = true;
};

}  // namespace orvane::cli
