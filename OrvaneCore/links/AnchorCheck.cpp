/*
 * Tells the kind of an anchor from its first character and leaves the search to the parsed note.
 * The overload for a file reads and parses the note, then passes it to the other one.
 */
#include "OrvaneCore/links/AnchorCheck.h"

#include "Fennel/AnnotatedText.h"
#include "OrvaneCore/links/NoteText.h"

namespace orvane {

AnchorCheck checkAnchor(const fennel::AST& note, std::string_view anchor) {
  AnchorCheck check;
  check.kind = anchor.starts_with('^') ? AnchorKind::block : AnchorKind::heading;
  check.found = note.annotatedText().targetForAnchor(anchor).has_value();
  return check;
}

std::expected<AnchorCheck, std::error_code> checkAnchor(const CanonicalFileURL& note, std::string_view anchor) {
  auto text = readNote(note);
  if (!text) return std::unexpected(text.error());
  auto ast = fennel::AST::fromMarkdown(std::move(*text));
  if (!ast) return std::unexpected(std::make_error_code(std::errc::file_too_large));
  return checkAnchor(*ast, anchor);
}

}  // namespace orvane
