#pragma once
// Which side of a footnote a marker is, as the editor engine reports it when a footnote
// marker is clicked: the reference in the text ("[^1]") or the definition ("[^1]: …").

#include <cstdint>
#include <optional>

#include "Fennel/Node.h"

namespace fennel {

enum class FootnoteType : std::uint8_t { reference, definition };

// The footnote side a node is, or none for nodes that are not footnotes.
[[nodiscard]] inline std::optional<FootnoteType> footnoteTypeOf(NodeKind kind) {
  if (kind == NodeKind::footnoteReference) return FootnoteType::reference;
  if (kind == NodeKind::footnoteDefinition) return FootnoteType::definition;
  return std::nullopt;
}

}  // namespace fennel
