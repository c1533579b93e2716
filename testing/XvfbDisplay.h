#pragma once
// An X server of the test's own: Xvfb on a free display (it picks the number itself), with one
// 1280 × 1100 screen of 24-bit colour, stopped when the value goes. Tests start a window on
// `display()` (as DISPLAY). Tests only.

#include <sys/types.h>

#include <optional>
#include <string>

namespace orvane::testing {

class XvfbDisplay {
 public:
  // None when Xvfb is not installed or did not come up within a few seconds; `why` says which.
  static std::optional<XvfbDisplay> start(std::string* why = nullptr);
  XvfbDisplay(XvfbDisplay&& other) noexcept : pid_(other.pid_), display_(std::move(other.display_)) { other.pid_ = -1; }
  XvfbDisplay& operator=(XvfbDisplay&&) = delete;
  XvfbDisplay(const XvfbDisplay&) = delete;
  ~XvfbDisplay();

  // ":N".
  const std::string& display() const { return display_; }

 private:
  XvfbDisplay(pid_t pid, std::string display) : pid_(pid), display_(std::move(display)) {}
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace orvane::testing
