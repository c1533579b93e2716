#pragma once
// Role runs from a parse tree: one linear pass over the nodes, no Markdown read again.

#include <cstdint>

#include "Fennel/AST.h"
#include "Scribe/StyleRoles.h"

namespace scribe {

// The role runs of every byte of the tree's text, and its hiding blocks. `byteOffset` is
// where that text starts in the caller's source (the tree may be of a slice of whole
// blocks); every range in the answer is shifted by it. Time and memory are linear in the
// text's size. An empty text has no runs and no blocks.
//
// Nested constructs combine their roles (strong inside a heading inside a quote). Which
// marks are hidden syntax, per construct, is written in STYLING.md.
[[nodiscard]] RoleRuns computeRoleRuns(const fennel::AST& ast, std::uint32_t byteOffset = 0);

}  // namespace scribe
