#pragma once
// The seam through which styling and Markdown hiding plug into the storage.
//
// The storage keeps a note as a run of top-level blocks, each a slice of the Fennel parse it
// came from. After every change it re-parses only the blocks the change touched and marks them;
// styling then asks the decorator about those blocks alone — the blocks of one parse in one
// call, their source in, runs and hideable ranges out — so the cost of a keystroke follows the
// block, not the note.

#include <cstdint>
#include <span>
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
  std::uint32_t astStart;      // where the block's source starts in ast.markdown()
  std::uint32_t length;        // bytes of source, trailing blank lines included
  std::uint32_t sourceStart;   // where the block starts in the note's source

  std::string_view source() const { return std::string_view(ast.markdown()).substr(astStart, length); }
  std::uint32_t toBlock(std::uint32_t astOffset) const { return astOffset - astStart; }
};

struct BlockSpan {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  bool operator==(const BlockSpan&) const = default;
};

// A styled byte range of a block; `style` names one of the decorator's styles.
struct BlockRun {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  std::uint32_t style = 0;
  bool operator==(const BlockRun&) const = default;
};

// A unit of Markdown hiding inside a block (one leaf block: a paragraph, a list item's line, a
// table): its syntax shows while the selection touches the unit. Its hideable ranges are
// BlockDecoration::hideable[firstHidden, endHidden).
struct HidingUnit {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  std::uint32_t firstHidden = 0;
  std::uint32_t endHidden = 0;
  bool operator==(const HidingUnit&) const = default;
};

struct BlockDecoration {
  std::vector<BlockRun> runs;       // in order, not overlapping
  std::vector<HidingUnit> units;    // in order, covering the block
  std::vector<BlockSpan> hideable;  // by unit, in order
  bool operator==(const BlockDecoration&) const = default;
};

class MDBlockDecorator {
 public:
  virtual ~MDBlockDecorator() = default;
  // The decorations of blocks of one parse, in the order given.
  virtual std::vector<BlockDecoration> decorate(const fennel::AST& ast, std::span<const MDBlock> blocks) = 0;
  // The attributes a run's style stands for.
  virtual TextAttributes attributesOfStyle(std::uint32_t style) const = 0;
};

}  // namespace scribe
