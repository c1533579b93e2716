#pragma once
// The stretches of a leaf block joined by "\n" into the one text the inline scanner and the
// reference-definition matcher read, and the way back from offsets in it to the source.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Fennel/Node.h"
#include "Fennel/internal/LinkSyntax.h"

namespace fennel::internal {

class JoinedText {
 public:
  // `segments` are byte ranges of `source`, which must outlive every later call.
  void assign(std::string_view source, std::span<const SourceRange> segments);

  std::string_view view() const { return view_; }
  const std::vector<SourceRange>& segments() const { return segments_; }
  // The segment holding a joined offset (a separator belongs to the segment before it).
  std::size_t segmentOf(std::uint32_t offset) const;
  std::uint32_t segmentStart(std::size_t k) const { return starts_[k]; }

  std::uint32_t toSource(std::uint32_t offset) const;
  SourceRange toSource(Span span) const {
    return {toSource(static_cast<std::uint32_t>(span.begin)), toSource(static_cast<std::uint32_t>(span.end))};
  }

 private:
  std::vector<SourceRange> segments_;
  std::vector<std::uint32_t> starts_;
  std::string joined_;
  std::string_view view_;
};

}  // namespace fennel::internal
