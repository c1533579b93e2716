#include "tools/orvane/Spool.h"

#include <algorithm>

namespace orvane::cli {

Spool::Spool() : file_(std::tmpfile()) {}

Spool::~Spool() {
  if (file_) std::fclose(file_);
}

void Spool::write(std::string_view text) {
  if (text.empty()) return;
  empty_ = false;
  if (file_ && std::fwrite(text.data(), 1, text.size(), file_) == text.size()) {
    written_ += text.size();
    return;
  }
  if (file_) {
    // What part of the text reached the file is dropped: all of it is kept in memory below.
    keepInMemory();
    memory_.resize(std::min(memory_.size(), written_));
  }
  memory_.append(text);
}

void Spool::keepInMemory() {
  if (!file_) return;
  std::rewind(file_);
  char buffer[1 << 16];
  for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) memory_.append(buffer, read);
  std::fclose(file_);
  file_ = nullptr;
}

bool Spool::copyTo(std::ostream& out) {
  if (!file_) {
    out << memory_;
    return true;
  }
  // A write the buffer took but the disk refused shows only now.
  if (std::fflush(file_) != 0 || std::ferror(file_)) return false;
  std::rewind(file_);
  char buffer[1 << 16];
  std::size_t copied = 0;
  for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, file_)) > 0; copied += read)
    out.write(buffer, static_cast<std::streamsize>(read));
  return copied == written_;
}

}  // namespace orvane::cli
