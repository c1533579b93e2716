/*
 * Reads destinations, titles and labels out of Markdown text, and writes strings so that they read
 * back the same. The parsers take a text and a position and return spans or positions in that text
 * with escapes still in place; unescapeMarkdown resolves those. The writers ask matchEntity about
 * an ampersand, so it is escaped just where it would start a character reference. Nothing is kept
 * between calls except in the TitleMemo a caller passes in.
 */
#include "Fennel/internal/LinkSyntax.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <vector>

#include "Fennel/internal/Entities.h"
#include "Fennel/internal/Utf8.h"

namespace fennel::internal {

namespace {

// Before a letter, or at the end of the text, a backslash is an ordinary character. The scanners
// step over both bytes of an escape, so an escaped delimiter neither closes nor nests anything.
bool isEscapable(std::string_view s, std::size_t k) {
  return s[k] == '\\' && k + 1 < s.size() && isAsciiPunctuation(static_cast<unsigned char>(s[k + 1]));
}

bool isControlOrSpace(unsigned char c) { return c <= 0x20 || c == 0x7F; }

int hexValue(unsigned char c) {
  if (isAsciiDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A space, 0x20, has high half 2 and low half 0, so it becomes "%20".
void appendPercent(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0xF]);
}

// Has to agree with the depth rule and limit in parseLinkDestination. Counting alone is not
// enough: "a)(b" fails at its first parenthesis although the numbers match.
bool hasBalancedParentheses(std::string_view url) {
  int depth = 0;
  for (char c : url) {
    if (c == '(') {
      if (++depth > kMaxDestinationParentheses) return false;
    } else if (c == ')') {
      if (--depth < 0) return false;
    }
  }
  return depth == 0;
}

// Characters that are literal in a destination but would be read as something else.
void appendDestinationCharacter(std::string& out, std::string_view url, std::size_t i,
                                bool pointy, bool escapeParentheses) {
  char c = url[i];
  if (c == '\\') {
    // Doubled whatever follows, so the backslash cannot join the next character into an escape.
    out += "\\\\";
  } else if (c == '&' && matchEntity(url, i)) {
    out += "\\&";
  } else if (pointy && (c == '<' || c == '>')) {
    out.push_back('\\');
    out.push_back(c);
  } else if (!pointy && escapeParentheses && (c == '(' || c == ')')) {
    out.push_back('\\');
    out.push_back(c);
  } else {
    out.push_back(c);
  }
}

}  // namespace

std::optional<DestinationMatch> parseLinkDestination(std::string_view s, std::size_t pos) {
  const std::size_t size = s.size();
  if (pos < size && s[pos] == '<') {
    for (std::size_t k = pos + 1; k < size;) {
      if (isEscapable(s, k)) {
        k += 2;
        continue;
      }
      char c = s[k];
      // For "<a b>" at position 0, raw is 0 to 5 and value 1 to 4.
      if (c == '>') return DestinationMatch{{pos, k + 1}, {pos + 1, k}, true};
      if (c == '<' || c == '\n' || c == '\r') return std::nullopt;
      ++k;
    }
    return std::nullopt;
  }
  std::size_t k = pos;
  // Balanced parentheses belong to the destination, while an unmatched ")" ends it, which lets an
  // inline link find its own closer: "a(b)c)" stops at offset 5.
  int depth = 0;
  while (k < size) {
    if (isEscapable(s, k)) {
      k += 2;
      continue;
    }
    auto c = static_cast<unsigned char>(s[k]);
    if (c == '(') {
      if (++depth > kMaxDestinationParentheses) return std::nullopt;
    } else if (c == ')') {
      if (depth == 0) break;
      --depth;
    } else if (isControlOrSpace(c)) {
      break;
    }
    ++k;
  }
  // A parenthesis still open at the stop, as in "a(b c", rejects the destination instead of
  // shortening it.
  if (depth != 0) return std::nullopt;
  return DestinationMatch{{pos, k}, {pos, k}, false};
}

std::optional<TitleMatch> parseLinkTitle(std::string_view s, std::size_t pos, TitleMemo* memo) {
  if (pos >= s.size()) return std::nullopt;
  char opener = s[pos];
  // The kind doubles as the index into noCloserFrom.
  int kind = opener == '"' ? 0 : opener == '\'' ? 1 : opener == '(' ? 2 : -1;
  if (kind < 0) return std::nullopt;
  // An earlier scan from this position or before it ran to the end without a closer, so this one
  // would too. That holds for one text, so a memo must not be carried over to another.
  if (memo && memo->noCloserFrom[kind] != std::string_view::npos &&
      pos >= memo->noCloserFrom[kind])
    return std::nullopt;
  char closer = opener == '(' ? ')' : opener;
  for (std::size_t k = pos + 1; k < s.size();) {
    if (isEscapable(s, k)) {
      k += 2;
      continue;
    }
    char c = s[k];
    if (c == closer) return TitleMatch{{pos, k + 1}, {pos + 1, k}};
    // Leaves the memo alone: stopping at a nested "(" proves nothing about a ")" further on.
    if (opener == '(' && c == '(') return std::nullopt;
    ++k;
  }
  if (memo) memo->noCloserFrom[kind] = pos;
  return std::nullopt;
}

std::optional<std::size_t> scanLinkLabel(std::string_view s, std::size_t pos) {
  bool nonBlank = false;
  std::size_t characters = 0;
  for (std::size_t k = pos + 1; k < s.size();) {
    // Tested before the closer is looked at, so 999 characters and then "]" pass, while 1000 fail.
    if (characters > kMaxLabelLength) return std::nullopt;
    if (isEscapable(s, k)) {
      nonBlank = true;
      characters += 2;
      k += 2;
      continue;
    }
    auto c = static_cast<unsigned char>(s[k]);
    if (c == '[') return std::nullopt;
    if (c == ']') {
      if (!nonBlank) return std::nullopt;
      return k + 1;
    }
    if (!isAsciiWhitespace(c)) nonBlank = true;
    // UTF-8 continuation bytes are not counted, so "é" takes two bytes but adds one. An escape
    // above adds two, its backslash included.
    if ((c & 0xC0) != 0x80) ++characters;
    ++k;
  }
  return std::nullopt;
}

std::size_t skipSpacesAndOneLineEnd(std::string_view s, std::size_t pos) {
  while (pos < s.size() && isSpaceOrTab(static_cast<unsigned char>(s[pos]))) ++pos;
  // A second line end stops the skip, so a blank line stays visible to the caller: for " \n\nx"
  // the result is 2, the second "\n".
  if (pos < s.size() && isLineEnd(static_cast<unsigned char>(s[pos]))) {
    if (s[pos] == '\r' && pos + 1 < s.size() && s[pos + 1] == '\n') ++pos;
    ++pos;
    while (pos < s.size() && isSpaceOrTab(static_cast<unsigned char>(s[pos]))) ++pos;
  }
  return pos;
}

std::string unescapeMarkdown(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    // Escapes are tried before references, so "\&amp;" yields the literal text "&amp;" and not
    // "&".
    if (isEscapable(raw, i)) {
      out.push_back(raw[i + 1]);
      i += 2;
      continue;
    }
    if (raw[i] == '&') {
      if (auto entity = matchEntity(raw, i)) {
        out += entity->decoded;
        i += entity->length;
        continue;
      }
    }
    out.push_back(raw[i]);
    ++i;
  }
  return out;
}

std::string normalizeLabel(std::string_view label) {
  std::string collapsed;
  collapsed.reserve(label.size());
  bool ascii = true;
  bool pendingSpace = false;
  for (char ch : label) {
    auto c = static_cast<unsigned char>(ch);
    if (isAsciiWhitespace(c)) {
      // The space is held back until another character follows, which drops trailing whitespace;
      // the empty test drops leading whitespace. "  A \n b " becomes "a b".
      pendingSpace = !collapsed.empty();
      continue;
    }
    if (pendingSpace) collapsed.push_back(' ');
    pendingSpace = false;
    if (c >= 0x80) ascii = false;
    collapsed.push_back(static_cast<char>(asciiLower(c)));
  }
  // For ASCII, lowercasing is already the full case folding, so ICU is needed just for the rest.
  if (ascii) return collapsed;

  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  // With no buffer this call measures the length and reports an overflow, which is why the status
  // is reset before the real conversion. Malformed UTF-8 becomes U+FFFD instead of failing.
  u_strFromUTF8WithSub(nullptr, 0, &length, collapsed.data(), static_cast<int32_t>(collapsed.size()),
                       0xFFFD, nullptr, &status);
  status = U_ZERO_ERROR;
  std::vector<UChar> wide(static_cast<std::size_t>(length) + 1);
  u_strFromUTF8WithSub(wide.data(), length + 1, &length, collapsed.data(),
                       static_cast<int32_t>(collapsed.size()), 0xFFFD, nullptr, &status);
  // If ICU fails here or below, the label keeps its collapsed form with ASCII letters lowercased.
  if (U_FAILURE(status)) return collapsed;
  // Folding can lengthen text, as "ß" becomes "ss"; three units for each UTF-16 unit is the most
  // it needs.
  std::vector<UChar> folded(static_cast<std::size_t>(length) * 3 + 1);
  status = U_ZERO_ERROR;
  int32_t foldedLength = u_strFoldCase(folded.data(), static_cast<int32_t>(folded.size()),
                                       wide.data(), length, U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) return collapsed;
  // One UTF-16 unit takes at most three UTF-8 bytes; a surrogate pair takes four for its two
  // units.
  std::string out(static_cast<std::size_t>(foldedLength) * 3 + 1, '\0');
  int32_t outLength = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &outLength, folded.data(),
              foldedLength, &status);
  if (U_FAILURE(status)) return collapsed;
  out.resize(static_cast<std::size_t>(outLength));
  return out;
}

std::optional<std::string> percentDecoded(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (std::size_t i = 0; i < url.size(); ++i) {
    if (url[i] != '%') {
      out.push_back(url[i]);
      continue;
    }
    // Both digits must exist: in "a%2" the "%" is at 1, and 1 + 2 reaches the size, 3.
    if (i + 2 >= url.size()) return std::nullopt;
    int high = hexValue(static_cast<unsigned char>(url[i + 1]));
    int low = hexValue(static_cast<unsigned char>(url[i + 2]));
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  // Validity is checked after decoding because one character can span several escapes: "%C3%A9"
  // makes "é", while "%C3" alone is rejected.
  for (std::size_t i = 0; i < out.size();) {
    Decoded d = decodeAt(out, i);
    if (!d.valid) return std::nullopt;
    i += d.length;
  }
  return out;
}

std::string formatLinkDestination(std::string_view url, bool preferPointy,
                                  bool preferPercentEncoding) {
  std::string source(url);
  // Written bare, an empty url would leave nothing to read, and a leading "<" would open a pointy
  // destination.
  bool needsPointy = url.empty() || url.front() == '<';
  for (char c : url) {
    if (isControlOrSpace(static_cast<unsigned char>(c))) needsPointy = true;
  }
  // Percent-encoding replaces the brackets when spaces or control characters are the sole reason
  // for them: "my note.md" becomes "my%20note.md". An empty url or a leading "<" still gets
  // brackets.
  if (needsPointy && preferPercentEncoding && !url.empty() && url.front() != '<') {
    source.clear();
    for (char c : url) {
      if (isControlOrSpace(static_cast<unsigned char>(c))) appendPercent(source, static_cast<unsigned char>(c));
      else source.push_back(c);
    }
    needsPointy = false;
  }
  std::string out;
  out.reserve(source.size() + 2);
  if (needsPointy || preferPointy) {
    out.push_back('<');
    for (std::size_t i = 0; i < source.size(); ++i) {
      char c = source[i];
      // The parser refuses line ends inside angle brackets and a backslash cannot escape them, so
      // they become %0A or %0D.
      if (c == '\n' || c == '\r') appendPercent(out, static_cast<unsigned char>(c));
      else appendDestinationCharacter(out, source, i, true, false);
    }
    out.push_back('>');
    return out;
  }
  // Balanced parentheses read back as they are. Otherwise all of them are escaped, so "a(b"
  // becomes "a\(b".
  bool escapeParentheses = !hasBalancedParentheses(source);
  for (std::size_t i = 0; i < source.size(); ++i) {
    appendDestinationCharacter(out, source, i, false, escapeParentheses);
  }
  return out;
}

std::string escapeLinkText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    switch (c) {
      case '\\':
      case '[':
      case ']':
      case '`':
      case '*':
      case '_':
      case '~':
      case '$':
      case '<':
      case '|':
        out.push_back('\\');
        out.push_back(c);
        break;
      case '&':
        if (matchEntity(text, i)) out.push_back('\\');
        out.push_back(c);
        break;
      case '\r':
        // Skipping to the "\n" makes the pair one space, not two.
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        out.push_back(' ');
        break;
      case '\n':
        out.push_back(' ');
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string formatLinkTitle(std::string_view title) {
  std::string out;
  out.reserve(title.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < title.size(); ++i) {
    char c = title[i];
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '&' && matchEntity(title, i)) {
      out += "\\&";
    } else if (c == '\n' || c == '\r') {
      // Line ends turn into spaces, so the title stays on one line and cannot contain a blank one.
      if (c == '\r' && i + 1 < title.size() && title[i + 1] == '\n') ++i;
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

bool canBeAutolink(std::string_view url) {
  std::size_t colon = url.find(':');
  // The colon's offset is the scheme's length: "c:/x" gives 1 and is refused, "ftp:" gives 3.
  if (colon == std::string_view::npos || colon < 2 || colon > 32) return false;
  if (!isAsciiAlpha(static_cast<unsigned char>(url[0]))) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    auto c = static_cast<unsigned char>(url[i]);
    if (!(isAsciiAlnum(c) || c == '+' || c == '.' || c == '-')) return false;
  }
  for (char ch : url) {
    auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F || c == '<' || c == '>') return false;
  }
  return true;
}

}  // namespace fennel::internal
