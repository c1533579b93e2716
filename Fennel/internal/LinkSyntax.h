#pragma once
// The pieces of link syntax shared by inline links, reference definitions, rewriting and the
// snippet builders: destinations, titles, labels, and their escaping.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace fennel::internal {

inline constexpr std::size_t kMaxLabelLength = 999;  // CommonMark's limit
inline constexpr int kMaxDestinationParentheses = 32;

struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

struct DestinationMatch {
  Span raw;    // as written, angle brackets included
  Span value;  // inside the angle brackets
  bool pointy = false;
};

// A destination starting at `pos`. A bare destination may be empty (the caller decides
// whether that is allowed); a pointy one may not contain line ends or unescaped "<".
std::optional<DestinationMatch> parseLinkDestination(std::string_view s, std::size_t pos);

// Remembers, per quote kind, a position after which no closing quote exists, so failed title
// scans never repeat over the same text.
struct TitleMemo {
  std::size_t noCloserFrom[3] = {std::string_view::npos, std::string_view::npos,
                                 std::string_view::npos};
};

struct TitleMatch {
  Span raw;      // quotes included
  Span content;  // inside the quotes
};

// A title starting at `pos` ('"', '\'' or '('). Titles never contain a blank line.
std::optional<TitleMatch> parseLinkTitle(std::string_view s, std::size_t pos, TitleMemo* memo);

// A link label "[…]" starting at `pos` (s[pos] == '['): the position after its "]", when it
// is at most 999 characters, has no unescaped brackets and is not blank.
std::optional<std::size_t> scanLinkLabel(std::string_view s, std::size_t pos);

// Skips spaces and tabs, and at most one line end (with the spaces and tabs after it).
std::size_t skipSpacesAndOneLineEnd(std::string_view s, std::size_t pos);

// The text a reader sees: backslash escapes and character references resolved.
std::string unescapeMarkdown(std::string_view raw);

// The form in which labels are compared: Unicode case folding, inner whitespace runs as one
// space, no leading or trailing whitespace.
std::string normalizeLabel(std::string_view label);

// Percent-decodes a URL; none when an escape is malformed or the result is not UTF-8.
std::optional<std::string> percentDecoded(std::string_view url);

// A destination that reads back as `url`: bare when it can be, otherwise in angle brackets.
// `preferPercentEncoding` writes spaces and control characters as %XX instead of switching
// to angle brackets (for notes that already write their paths that way).
std::string formatLinkDestination(std::string_view url, bool preferPointy = false,
                                  bool preferPercentEncoding = false);

// Text for a link label or link text that reads back as `text`: brackets, backslashes and
// characters that would start inline syntax are escaped; line ends become spaces.
std::string escapeLinkText(std::string_view text);

// A double-quoted title that reads back as `title`.
std::string formatLinkTitle(std::string_view title);

// Whether `url` can be written as an autolink "<url>": a scheme (a letter, then letters,
// digits, "+", "." or "-", 2 to 32 in all), a colon, and no spaces, control characters or
// angle brackets anywhere.
bool canBeAutolink(std::string_view url);

}  // namespace fennel::internal
