#pragma once
// Our inline parser: one left-to-right pass over the text of one leaf block (a paragraph, a
// heading, a table cell) with its lines joined by "\n". Code spans, math, wiki links, raw
// HTML and autolinks are taken whole where they start; brackets and emphasis runs go on two
// stacks resolved as CommonMark describes. Every scan that can fail remembers how far it got,
// so no text is rescanned more than a constant number of times.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "Fennel/Node.h"
#include "Fennel/internal/LinkSyntax.h"

namespace fennel::internal {

struct InlineItem {
  NodeKind kind = NodeKind::emphasis;
  std::uint16_t flags = 0;
  std::uint32_t begin = 0;  // offsets in the scanned text
  std::uint32_t end = 0;
  std::uint32_t contentBegin = 0;
  std::uint32_t contentEnd = 0;
  std::int32_t details = -1;  // index into InlineScan::details
};

struct InlineDetails {
  Span destination;
  Span title;
  Span label;
  Span anchor;
};

struct InlineScan {
  std::vector<InlineItem> items;  // in no particular order; nested items never cross
  std::vector<InlineDetails> details;
  bool exhausted = false;         // the item budget ran out before the end
};

class InlineContext {
 public:
  virtual ~InlineContext() = default;
  // Labels as written (not yet normalized).
  virtual bool isReferenceDefined(std::string_view label) const = 0;
  virtual bool isFootnoteDefined(std::string_view label) const = 0;
};

// Scans leaf after leaf, keeping its working memory between them. Not thread-safe.
class InlineScanner {
 public:
  InlineScanner();
  ~InlineScanner();
  InlineScanner(const InlineScanner&) = delete;
  InlineScanner& operator=(const InlineScanner&) = delete;

  // Fills `out` (cleared first) with what `text` holds. Stops adding items once `budget`
  // items were made, and says so in `out.exhausted`.
  void scan(std::string_view text, const InlineContext& context, InlineScan& out, std::size_t budget);

 private:
  class State;
  std::unique_ptr<State> state_;
};

}  // namespace fennel::internal
