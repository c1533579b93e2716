/*
 * Decodes a single HTML character reference and writes code points as UTF-8. matchEntity reads
 * either a number or a name, looks names up in a sorted table, and hands the code point to
 * appendUtf8, which substitutes values that cannot be encoded. Nothing is kept between calls, and
 * a failed match is an empty optional.
 */
#include "Fennel/internal/Entities.h"

#include <algorithm>
#include <array>

#include "Fennel/internal/Utf8.h"

namespace fennel::internal {

namespace {

// `name` is stored without the "&" and ";", as matchEntity cuts it out of the text.
struct Named {
  std::string_view name;
  char32_t codePoint;
};

// Sorted by name for binary search.
constexpr std::array kNamed = {
    Named{"AElig", 0xC6},   Named{"Aacute", 0xC1}, Named{"Agrave", 0xC0}, Named{"Auml", 0xC4},
    Named{"Ccedil", 0xC7},  Named{"Eacute", 0xC9}, Named{"Egrave", 0xC8}, Named{"Ntilde", 0xD1},
    Named{"Ouml", 0xD6},    Named{"Uuml", 0xDC},   Named{"aacute", 0xE1}, Named{"aelig", 0xE6},
    Named{"agrave", 0xE0},  Named{"amp", 0x26},    Named{"apos", 0x27},   Named{"auml", 0xE4},
    Named{"bull", 0x2022},  Named{"ccedil", 0xE7}, Named{"cent", 0xA2},   Named{"copy", 0xA9},
    Named{"deg", 0xB0},     Named{"divide", 0xF7}, Named{"eacute", 0xE9}, Named{"egrave", 0xE8},
    Named{"euro", 0x20AC},  Named{"gt", 0x3E},     Named{"hellip", 0x2026}, Named{"iexcl", 0xA1},
    Named{"laquo", 0xAB},   Named{"larr", 0x2190}, Named{"ldquo", 0x201C}, Named{"lsquo", 0x2018},
    Named{"lt", 0x3C},      Named{"mdash", 0x2014}, Named{"middot", 0xB7}, Named{"nbsp", 0xA0},
    Named{"ndash", 0x2013}, Named{"ntilde", 0xF1}, Named{"ouml", 0xF6},   Named{"para", 0xB6},
    Named{"plusmn", 0xB1},  Named{"pound", 0xA3},  Named{"quot", 0x22},   Named{"raquo", 0xBB},
    Named{"rarr", 0x2192},  Named{"rdquo", 0x201D}, Named{"reg", 0xAE},   Named{"rsquo", 0x2019},
    Named{"sect", 0xA7},    Named{"shy", 0xAD},    Named{"szlig", 0xDF},  Named{"times", 0xD7},
    Named{"trade", 0x2122}, Named{"uuml", 0xFC},   Named{"yen", 0xA5},
};
// A misplaced entry stops the build instead of making lookups fail. The order is by byte, so
// capitals come first: "Uuml" stands before "aacute".
static_assert(std::is_sorted(kNamed.begin(), kNamed.end(),
                             [](const Named& a, const Named& b) { return a.name < b.name; }));

}  // namespace

void appendUtf8(std::string& out, char32_t c) {
  if (c == 0 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // U+20AC, for example, becomes E2 82 AC: 2 goes in the lead byte, then 0x02 and 0x2C in the
    // two that follow.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::optional<EntityMatch> matchEntity(std::string_view text, std::size_t offset) {
  // Steps over the "&" without checking it; the caller vouches for it.
  std::size_t i = offset + 1;
  const std::size_t size = text.size();
  if (i >= size) return std::nullopt;
  if (text[i] == '#') {
    ++i;
    bool hex = i < size && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    std::size_t digitsStart = i;
    char32_t value = 0;
    // These limits keep `value` far below overflow, at most 0xFFFFFF or 9,999,999. A further digit
    // then stands where ";" is required, so the match fails.
    const std::size_t maxDigits = hex ? 6 : 7;
    while (i < size && i - digitsStart < maxDigits) {
      auto c = static_cast<unsigned char>(text[i]);
      int digit;
      if (isAsciiDigit(c)) digit = c - '0';
      else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else break;
      value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
      ++i;
    }
    // Rejects "&#;" and "&#x;", which have no digits, as well as a missing semicolon.
    if (i == digitsStart || i >= size || text[i] != ';') return std::nullopt;
    // `i` is on the ";". For "&#65;" at offset 10 it is 14, so the length is 14 + 1 - 10 = 5.
    EntityMatch match{i + 1 - offset, {}};
    appendUtf8(match.decoded, value);
    return match;
  }
  std::size_t nameStart = i;
  while (i < size && i - nameStart < 32 && isAsciiAlnum(static_cast<unsigned char>(text[i]))) ++i;
  if (i == nameStart || i >= size || text[i] != ';') return std::nullopt;
  std::string_view name = text.substr(nameStart, i - nameStart);
  auto it = std::lower_bound(kNamed.begin(), kNamed.end(), name,
                             [](const Named& entry, std::string_view key) { return entry.name < key; });
  // lower_bound gives the first name not below the key, which may be a different one, so equality
  // is checked. Case counts: "&amp;" matches, "&AMP;" does not.
  if (it == kNamed.end() || it->name != name) return std::nullopt;
  EntityMatch match{i + 1 - offset, {}};
  appendUtf8(match.decoded, it->codePoint);
  return match;
}

}  // namespace fennel::internal
