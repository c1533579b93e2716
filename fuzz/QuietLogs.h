#pragma once
// Malformed input is logged as it is read; millions of such lines would only slow a run.

#include <memory>
#include <string_view>

#include "Platform/Log.h"

namespace orvane::fuzz {

// Drops every log record from now on. Cheap to call on every input: only the first call
// installs the sink.
inline void silenceLogs() {
  class SilentSink final : public platform::LogSink {
   public:
    bool isEnabled(platform::LogLevel, std::string_view) const override { return false; }
    void write(platform::LogLevel, std::string_view, std::string_view, std::string_view) override {}
  };
  static const bool silenced = [] {
    platform::setLogSink(std::make_shared<SilentSink>());
    return true;
  }();
  (void)silenced;
}

}  // namespace orvane::fuzz
