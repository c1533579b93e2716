#pragma once
// Whether a note has what a wiki link's "#anchor" names: "#^id" a block with that id,
// anything else a heading, by its readable text, its text as written, or its place in the
// outline ("#Chapter#Section"). The rules are Fennel's (Fennel/DIALECT.md, "Wiki links"),
// under its anchor setting; the link report checks every anchor this way.

#include <expected>
#include <string_view>
#include <system_error>

#include "Fennel/AST.h"
#include "OrvaneCore/foundations/CanonicalFileURL.h"

namespace orvane {

enum class AnchorKind {
  heading,
  block,  // the anchor starts with "^"
};

struct AnchorCheck {
  AnchorKind kind = AnchorKind::heading;  // what the anchor asks for
  bool found = false;
  bool operator==(const AnchorCheck&) const = default;
};

// In a parsed note. Any thread.
AnchorCheck checkAnchor(const fennel::AST& note, std::string_view anchor);
// In a note on disk (a plain file or a TextBundle folder); fails as readNote (NoteText.h).
[[nodiscard]] std::expected<AnchorCheck, std::error_code> checkAnchor(const CanonicalFileURL& note,
                                                                      std::string_view anchor);

}  // namespace orvane
