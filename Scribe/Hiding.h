#pragma once
// Markdown hiding: the marks of every block hide except in the blocks the selection touches,
// where the source shows as written. Ranges and selections are source byte ranges (the
// caller converts display indexes); the rules per construct are in STYLING.md.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "Fennel/Node.h"
#include "Scribe/StyleRoles.h"

namespace scribe {

// Sorted, disjoint source ranges; each lies in one block (StyledBlock), neighbours in a
// block joined.
using HiddenRanges = std::vector<fennel::SourceRange>;

// What a block hides when the selection stays away: its hidden-syntax runs, neighbours joined.
[[nodiscard]] HiddenRanges hideableRanges(const RoleRuns& runs, std::size_t block);

// Whether a selection touches a block. A non-empty selection touches the blocks it overlaps;
// a caret touches the block it stands in, and a caret at the end of the text the last block.
[[nodiscard]] bool selectionTouches(fennel::SourceRange selection, const StyledBlock& block, bool isLastBlock);

// The blocks whose hidden state can change when the selection moves from `oldSelection` to
// `newSelection` (none: no selection): those either touches, in order, each once. Nothing
// else needs recomputing.
[[nodiscard]] std::vector<std::size_t> blocksToRehide(std::span<const StyledBlock> blocks,
                                                      std::optional<fennel::SourceRange> oldSelection,
                                                      std::optional<fennel::SourceRange> newSelection);

// Everything hidden for a selection: the hideable ranges of every block it does not touch.
[[nodiscard]] HiddenRanges autoHideMarkdown(const RoleRuns& runs, std::optional<fennel::SourceRange> selection);

// Moves the selection: recomputes only the blocks the old and the new selection touch.
// `hidden` must be what autoHideMarkdown (or earlier moves) gave for these runs.
void autoHideMarkdown(HiddenRanges& hidden, const RoleRuns& runs, std::optional<fennel::SourceRange> oldSelection,
                      std::optional<fennel::SourceRange> newSelection);

// Shows every hidden range that overlaps `range`, whole, so nothing in the range stays hidden
// and no mark is cut in two.
void showMarkdownInRange(HiddenRanges& hidden, fennel::SourceRange range);

// Whether `position` lies in a hidden range.
[[nodiscard]] bool isHidden(const HiddenRanges& hidden, std::uint32_t position);

}  // namespace scribe
