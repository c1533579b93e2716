#pragma once
// Text kept once for the whole process, for the few values that thousands of objects share
// (kinds of document): copies are a pointer, equality is a pointer comparison. Interned
// texts live until the process ends, so only intern texts from a small, bounded set.

#include <string>
#include <string_view>

namespace orvane::platform {

class InternedString {
 public:
  InternedString();  // the empty text
  InternedString(std::string_view text);
  InternedString(const std::string& text) : InternedString(std::string_view(text)) {}
  InternedString(const char* text) : InternedString(std::string_view(text)) {}

  const std::string& str() const { return *text_; }
  operator const std::string&() const { return *text_; }
  bool empty() const { return text_->empty(); }
  bool operator==(const InternedString& other) const { return text_ == other.text_; }

 private:
  const std::string* text_;
};

}  // namespace orvane::platform
