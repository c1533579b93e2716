#pragma once
// The pieces of safe HTML the HTML renderer is made of: escaped text, link targets a reader
// may follow, the few raw tags a note may keep, identifiers, and base64. Pure functions of
// their arguments; any thread.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Fennel/AST.h"
#include "Scribe/Hiding.h"
#include "Scribe/StyleRoles.h"

namespace scribe {

// Appends `text` escaped for element content and for a double-quoted attribute value
// (& < > " '). Invalid UTF-8, NUL and the other C0 controls but tab and line ends, DEL and
// C1 controls become U+FFFD, so the document stays valid UTF-8 whatever the note holds.
void appendHtmlEscaped(std::string& out, std::string_view text);

// The same characters replaced, nothing escaped: text for a drawing library, which wants
// valid UTF-8 and draws control characters as boxes or not at all.
void appendDisplayText(std::string& out, std::string_view text);

// The address a link may lead to, or none. A reference without a scheme (a path, a
// fragment, a query) is kept; with a scheme, only http, https, mailto and file are: every
// other (javascript:, vbscript:, data:, blob:, custom application schemes) is refused. The
// scheme is found as a browser finds it: tabs and line ends anywhere are dropped and leading
// and trailing controls and spaces trimmed first ("java\tscript:" is refused). The answer
// is the trimmed text, not yet escaped.
[[nodiscard]] std::optional<std::string> navigableHref(std::string_view destination);

// The raw HTML a note may keep, as written in the note: an opening tag without attributes
// of kbd, sub, sup, mark, ins, del, s, u or small, its closing tag, or <br> (also <br/>).
// Names in any letter case; the answer is the lower-cased name, or none.
struct AllowedTag {
  std::string name;
  bool closing = false;
  bool isVoid() const { return name == "br"; }
};
[[nodiscard]] std::optional<AllowedTag> allowedInlineTag(std::string_view raw);

// A fragment identifier made of a heading's text: lower-cased ASCII letters and digits,
// other letters (bytes ≥ 0x80) kept, spaces and hyphens as "-", everything else dropped.
// "section" when nothing is left.
std::string headingSlug(std::string_view text);

// An identifier made of any label: ASCII letters, digits, "-" and "_" kept, every other
// byte as "." and two hexadecimal digits, so distinct labels give distinct identifiers.
std::string identifierFor(std::string_view label);

// Character references ("&amp;", "&#x41;") decoded to UTF-8: numeric ones directly (an
// invalid code point gives U+FFFD), named ones through a parse of the reference alone,
// remembered per name (the parser knows a bounded set of names, so the memory is bounded too).
// Not thread-safe; one per renderer.
class CharacterReferences {
 public:
  std::string_view decoded(std::string_view written);

 private:
  std::unordered_map<std::string, std::string> named_;
  std::string numeric_;
};

// The blank lines a reader sees between a block ending at `end` and the next one starting at
// `begin` (a text view shows each as an empty line): the line ends between them, less the one
// that ends the first block's last line. Lines holding only container marks count as blank.
std::size_t blankLinesBetween(std::string_view text, std::uint32_t end, std::uint32_t begin);

// What a renderer shows of a range of the note, in order: `piece(run, stretch)` for each
// stretch of a run outside the hidden ranges. `piece` answers false to stop early.
template <class Piece>
void forEachShownPiece(const RoleRuns& runs, const HiddenRanges& hidden, fennel::SourceRange range, Piece&& piece) {
  auto run = std::upper_bound(runs.runs.begin(), runs.runs.end(), range.begin,
                              [](std::uint32_t o, const RoleRun& r) { return o < r.range.end; });
  auto mark = std::upper_bound(hidden.begin(), hidden.end(), range.begin,
                               [](std::uint32_t o, const fennel::SourceRange& r) { return o < r.end; });
  for (std::uint32_t p = range.begin; p < range.end;) {
    while (run != runs.runs.end() && run->range.end <= p) ++run;
    if (run == runs.runs.end()) return;
    while (mark != hidden.end() && mark->end <= p) ++mark;
    if (mark != hidden.end() && mark->begin <= p) {
      p = std::min(mark->end, range.end);
      continue;
    }
    std::uint32_t next = std::min(run->range.end, range.end);
    if (mark != hidden.end()) next = std::min(next, mark->begin);
    if (!piece(*run, fennel::SourceRange{p, next})) return;
    p = next;
  }
}

// How an image reference is classified, as the asset rules classify it: the text before the
// first ":" among its first 16 characters, lower-cased, "data" (embedded) or "http"/"https"
// (remote); anything else names a local file.
enum class ImageReference { local, remote, embedded };
ImageReference classifyImageReference(std::string_view destination);

// The destination of a link or image as a reader sees it, through its reference definition
// for the reference forms ("" when that is not defined).
std::string linkDestination(const fennel::AST& ast, fennel::NodeIndex index);

// Standard base64 with padding.
void appendBase64(std::string& out, std::span<const std::uint8_t> bytes);

// The image media types an <img> may show: png, jpeg, gif, webp, bmp, avif, svg+xml and
// x-icon ("image/…", lower-case).
bool isDisplayableImageType(std::string_view mediaType);

}  // namespace scribe
