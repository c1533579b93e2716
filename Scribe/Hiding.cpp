/*
 * Works out which Markdown marks to hide by collecting, block by block, the runs that carry the
 * hidden-syntax role, and leaving out the blocks the selection touches. A full pass builds the set
 * from nothing; a selection move finds the blocks touched before or after it and splices fresh
 * ranges for those into the existing set. The lookups are binary searches, so blocks and hidden
 * ranges must stay sorted and disjoint. Ranges are never joined across a block border, which lets
 * one block's ranges be swapped without touching its neighbours'.
 */
#include "Scribe/Hiding.h"

#include <algorithm>

namespace scribe {

using fennel::SourceRange;

namespace {

// Neighbouring ranges join only inside a block, so every range belongs to one block and a
// block's ranges can be replaced alone.
void appendHideable(HiddenRanges& out, const RoleRuns& runs, const StyledBlock& block) {
  // Where this block's ranges start in `out`. A range before that index belongs to an earlier
  // block and must not be extended, even if it ends exactly where this block begins.
  std::size_t first = out.size();
  for (std::uint32_t i = block.firstRun; i < block.endRun; ++i) {
    const RoleRun& run = runs.runs[i];
    if (!runs.roles(run).has(Role::hiddenSyntax)) continue;
    // Runs that meet become one range: [0,2) and [2,3) give [0,3).
    if (out.size() > first && out.back().end == run.range.begin) {
      out.back().end = run.range.end;
    } else {
      out.push_back(run.range);
    }
  }
}

bool touchesAny(std::optional<SourceRange> selection, const StyledBlock& block, bool isLast) {
  return selection && selectionTouches(*selection, block, isLast);
}

// The first block whose range ends after `position` (blocks partition the text in order).
std::size_t blockAt(std::span<const StyledBlock> blocks, std::uint32_t position) {
  // Returns blocks.size() when the position is at or past the last end. With blocks [0,5) and
  // [5,9), position 5 gives index 1 and position 9 gives 2, so callers must clamp before indexing.
  auto it = std::upper_bound(blocks.begin(), blocks.end(), position,
                             [](std::uint32_t p, const StyledBlock& block) { return p < block.range.end; });
  return static_cast<std::size_t>(it - blocks.begin());
}

}  // namespace

HiddenRanges hideableRanges(const RoleRuns& runs, std::size_t block) {
  HiddenRanges out;
  if (block < runs.blocks.size()) appendHideable(out, runs, runs.blocks[block]);
  return out;
}

bool selectionTouches(SourceRange selection, const StyledBlock& block, bool isLastBlock) {
  if (selection.empty()) {
    // On a border the caret belongs to the block that starts there. At the very end of the text no
    // block starts, so the last one takes it; otherwise nothing would show its source.
    return block.range.contains(selection.begin) || (isLastBlock && selection.begin == block.range.end);
  }
  return selection.begin < block.range.end && block.range.begin < selection.end;
}

std::vector<std::size_t> blocksToRehide(std::span<const StyledBlock> blocks, std::optional<SourceRange> oldSelection,
                                        std::optional<SourceRange> newSelection) {
  std::vector<std::size_t> out;
  for (auto selection : {oldSelection, newSelection}) {
    if (!selection || blocks.empty()) continue;
    // The clamp is for a caret at the end of the text, which must still reach the last block.
    std::size_t first = std::min(blockAt(blocks, selection->begin), blocks.size() - 1);
    for (std::size_t i = first; i < blocks.size(); ++i) {
      bool touched = selectionTouches(*selection, blocks[i], i + 1 == blocks.size());
      // The touch test has to come first. For a caret at 5, block [5,9) already begins at the
      // selection's end but is touched; stopping on position alone would miss it.
      if (!touched && blocks[i].range.begin >= selection->end) break;
      if (touched) out.push_back(i);
    }
  }
  // The old and new selections can share blocks, and the new one may lie earlier. The splice in
  // autoHideMarkdown needs ascending indexes without repeats.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

HiddenRanges autoHideMarkdown(const RoleRuns& runs, std::optional<SourceRange> selection) {
  HiddenRanges out;
  for (std::size_t i = 0; i < runs.blocks.size(); ++i) {
    if (!touchesAny(selection, runs.blocks[i], i + 1 == runs.blocks.size())) appendHideable(out, runs, runs.blocks[i]);
  }
  return out;
}

void autoHideMarkdown(HiddenRanges& hidden, const RoleRuns& runs, std::optional<SourceRange> oldSelection,
                      std::optional<SourceRange> newSelection) {
  // Touched blocks are few and in order: rebuild the set in one pass, copying the ranges of
  // untouched stretches and recomputing the touched blocks.
  std::vector<std::size_t> touched = blocksToRehide(runs.blocks, oldSelection, newSelection);
  if (touched.empty()) return;
  HiddenRanges out;
  out.reserve(hidden.size() + 16);
  auto next = hidden.begin();
  for (std::size_t index : touched) {
    const StyledBlock& block = runs.blocks[index];
    // `next` just moves forward. Ranges before the block are kept, and the block's old ranges are
    // then skipped so they cannot end up in the set twice.
    for (; next != hidden.end() && next->begin < block.range.begin; ++next) out.push_back(*next);
    while (next != hidden.end() && next->begin < block.range.end) ++next;
    // Only the new selection counts here: a block that was left gets its ranges back, and a block
    // that was entered gets none.
    if (!touchesAny(newSelection, block, index + 1 == runs.blocks.size())) appendHideable(out, runs, block);
  }
  out.insert(out.end(), next, hidden.end());
  hidden = std::move(out);
}

void showMarkdownInRange(HiddenRanges& hidden, SourceRange range) {
  // Needed because an empty range inside a mark would pass the overlap test: {1,1} against [0,2)
  // gives 0 < 1 and 1 < 2.
  if (range.empty()) return;
  auto overlaps = [range](const SourceRange& r) { return r.begin < range.end && range.begin < r.end; };
  // Sorted, disjoint ranges have ascending ends as well, so the search can go by end and start at
  // the first range that ends after range.begin. The overlapping ones follow each other, so one
  // erase removes them.
  auto first = std::find_if(std::lower_bound(hidden.begin(), hidden.end(), range.begin,
                                             [](const SourceRange& r, std::uint32_t p) { return r.end <= p; }),
                            hidden.end(), overlaps);
  auto last = std::find_if_not(first, hidden.end(), overlaps);
  hidden.erase(first, last);
}

bool isHidden(const HiddenRanges& hidden, std::uint32_t position) {
  // Finds the one range that could hold the position, the first that ends after it. It may also
  // start after it, when the position is in a gap, hence the contains check.
  auto it = std::upper_bound(hidden.begin(), hidden.end(), position,
                             [](std::uint32_t p, const SourceRange& r) { return p < r.end; });
  return it != hidden.end() && it->contains(position);
}

}  // namespace scribe
