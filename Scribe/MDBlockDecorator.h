#pragma once
// The seam through which styling and Markdown hiding plug into the storage, one block at a time.
//
// The storage keeps a note as a run of top-level blocks, each with the Fennel parse it came from.
// After every change it re-parses only the blocks the change touched and marks them; styling
// then asks a decorator for those blocks alone (their source in, runs and hideable ranges out),
// so the cost of a keystroke follows the block, not the note.

#include <cstdint>
#include <string_view>
#include <vector>

#include "Fennel/AST.h"
#include "Scribe/AttributedText.h"

namespace scribe {

// One top-level block as a decorator sees it. Offsets in the block's results are bytes of
// `source()`, counted from its start; `ast` offsets convert with `toBlock`.
struct MDBlock {
  const fennel::AST& ast;
  fennel::NodeIndex node;      // the block's first top-level node in `ast`; kNoNode for blank lines
  fennel::NodeIndex nodesEnd;  // its nodes are [node, nodesEnd) (normally one top-level node)
  std::uint32_t astStart;   // where the block's source starts in ast.markdown()
  std::uint32_t length;     // bytes of source, trailing blank lines included
  std::uint32_t sourceStart;  // where the block starts in the note's source

  std::string_view source() const { return std::string_view(ast.markdown()).substr(astStart, length); }
  std::uint32_t toBlock(std::uint32_t astOffset) const { return astOffset - astStart; }
};

// Attributes over a byte range of a block.
struct BlockRun {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  TextAttributes attributes;
  bool operator==(const BlockRun&) const = default;
};

struct BlockSpan {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  bool operator==(const BlockSpan&) const = default;
};

struct BlockDecoration {
  std::vector<BlockRun> runs;         // in order, not overlapping
  std::vector<BlockSpan> hideable;    // syntax hidden while the block is away from the selection
  bool operator==(const BlockDecoration&) const = default;
};

class MDBlockDecorator {
 public:
  virtual ~MDBlockDecorator() = default;
  virtual BlockDecoration decorate(const MDBlock& block) = 0;
};

}  // namespace scribe
